/*
 * Plays keyed values onto properties and destinations. A manager creates and owns the sequences; a
 * caller sizes one, fills its keys and calls completeKeys, after which evaluate hands a time to
 * each sequence whose kind is in the mask. There apply maps the time to a frame, sample mixes the
 * keys around it, and the result goes to the property or, without one, to the destination. Lists
 * of cells name the sequences that belong to an owner, and releasing such a list deletes them.
 */
#include "src/materials/anim_sequence.h"

#include <algorithm>
#include <cmath>

#include "platform/zelk/value_types.h"
#include "sdkutils/proxy/def_mesh_file.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/variant.h"

namespace nebx {

double AnimPlayback::frameAt(double time) const {
    if (!animationOverride) return time;
    return TsUtils::getAnimatedFrame(time, animationType, start, length, offset, speed, nullptr);
}

// ownerLink points at a pointer that names this sequence; it is nulled so that it does not dangle,
// but left alone if it already names another one.
AnimSequence::~AnimSequence() {
    if (ownerLink && *ownerLink == this) *ownerLink = nullptr;
    setDestination(nullptr);
}

void AnimSequence::resize(int32_t n) { m_keys.setCount(n < 0 ? 0 : n, true); }

// sample searches by halves and needs ascending times; the stable sort keeps keys of equal time in
// the order they were set.
void AnimSequence::completeKeys() {
    std::stable_sort(m_keys.begin(), m_keys.end(),
                     [](const Key& a, const Key& b) { return a.time < b.time; });
}

void AnimSequence::setDestination(AnimDestinationBase* dst) {
    if (m_destination && m_destination != dst) m_destination->release();
    m_destination = dst;
}

namespace {

constexpr double kSameTime = 1e-9;

// Float components a value type carries in AnimValue::f.
int32_t floatCount(int32_t valueType) {
    switch (valueType) {
        case kAnimFloat:
            return 1;
        case kAnimVector:
        case kAnimColor:
            return 3;
        case kAnimAColor:
            return 4;
        case kAnimMatrix:
            return 9;
        case kAnimTransform:
            return 12;
        default:
            return 0;
    }
}

template <class T>
bool applyTo(AnimDestinationBase* destination, const T& value) {
    // Null for a missing destination and for one that takes another type, so a mismatch ends as
    // false and writes nothing.
    auto* face = dynamic_cast<AnimDestination<T>*>(destination);
    if (!face) return false;
    face->apply(value);
    return true;
}

}  // namespace

bool AnimSequence::sample(double t, AnimValue& out) const {
    const int32_t n = m_keys.count();
    if (n == 0) return false;
    // Finds the first key at or after t. With keys at 0, 10 and 20 and t = 15, mid 1 moves lo to 2
    // and mid 2 moves hi to 2, so keys 1 and 2 are mixed with f = 0.5.
    int32_t lo = 0, hi = n;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (t > m_keys[mid].time)
            lo = mid + 1;
        else
            hi = mid;
    }
    // There is no extrapolation: a time at or before the first key gives the first value, one past
    // the last key the last.
    if (lo == 0 || lo == n) {
        out = m_keys[lo == 0 ? 0 : n - 1].value;
        return true;
    }
    const Key& a = m_keys[lo - 1];
    const Key& b = m_keys[lo];
    if (std::fabs(a.time - t) < kSameTime) {
        out = a.value;
        return true;
    }
    if (std::fabs(b.time - t) < kSameTime) {
        out = b.value;
        return true;
    }
    if (valueType == kAnimString) {
        out = a.value;
        return true;
    }
    // The search left a.time < t <= b.time, so the divisor is above zero even when other keys
    // share a time.
    const float f = float((t - a.time) / (b.time - a.time));
    out = a.value;
    if (valueType == kAnimInt) {
        // The mix is cut toward zero, not rounded: 3 and 4 at f = 0.75 give 3.75 and so 3.
        out.i = int32_t(float(a.value.i) * (1.0f - f) + float(b.value.i) * f);
    } else if (valueType == kAnimFloatArray) {
        // The earlier key sets the length: elements that b lacks keep a's value, and extra ones in
        // b are ignored.
        const int32_t length = a.value.array.count();
        TsUtils::SharedArray<float> mixed;
        mixed.allocate(length);
        for (int32_t i = 0; i < length; ++i)
            mixed.data()[i] = i < b.value.array.count()
                                  ? f * b.value.array.data()[i] + (1.0f - f) * a.value.array.data()[i]
                                  : a.value.array.data()[i];
        out.array = mixed;
    } else {
        for (int32_t i = 0, c = floatCount(valueType); i < c; ++i)
            out.f[i] = a.value.f[i] * (1.0f - f) + b.value.f[i] * f;
    }
    return true;
}

bool AnimSequence::applyToProperty(const AnimValue& value) const {
    const float* f = value.f;
    if (property->description().type == VariantType::Bool) {
        // Only an int sequence can switch a bool on.
        property->setValue(Variant(valueType == kAnimInt && value.i != 0));
        return true;
    }
    Variant v;
    switch (valueType) {
        case kAnimInt:
            v.setInt(value.i);
            break;
        case kAnimFloat:
            v.setFloat(f[0]);
            break;
        case kAnimVector:
            v.setVector3(f[0], f[1], f[2]);
            break;
        case kAnimColor:
            v.setColor(f[0], f[1], f[2]);
            break;
        case kAnimAColor:
            v.setFloat4(f[0], f[1], f[2], f[3]);
            break;
        case kAnimMatrix:  // the three axes one after the other
            v.setMatrix(f);
            break;
        case kAnimTransform:  // the axes, then the offset
            v.setTransform(f);
            break;
        case kAnimString:
            v.setString(value.text);
            break;
        default:
            break;
    }
    property->setValue(std::move(v));
    return true;
}

// A property wins over a destination when both are set. False means that nothing was set: no
// target, no keys, or a destination that does not take the type.
bool AnimSequence::apply(double t) const {
    if (!property && !m_destination) return false;
    AnimValue value;
    if (!sample(playback.frameAt(t), value)) return false;
    if (property) return applyToProperty(value);
    const float* f = value.f;
    switch (valueType) {
        case kAnimInt:
            return applyTo(m_destination, value.i);
        case kAnimFloat:
            return applyTo(m_destination, f[0]);
        case kAnimVector:
            return applyTo(m_destination, TsUtils::Vector{f[0], f[1], f[2]});
        case kAnimColor:
            return applyTo(m_destination, TsUtils::Color{f[0], f[1], f[2]});
        case kAnimAColor:
            return applyTo(m_destination, TsUtils::AColor{f[0], f[1], f[2], f[3]});
        case kAnimMatrix:
        case kAnimTransform: {
            TsUtils::FloatTransform m;
            // Column c sits in f[3c] to f[3c + 2], so column 1 is f[3], f[4] and f[5]. A transform
            // also takes its offset from f[9] on.
            for (int c = 0; c < 3; ++c)
                m.matrix.col[c] = TsUtils::Vector{f[3 * c], f[3 * c + 1], f[3 * c + 2]};
            if (valueType == kAnimMatrix) return applyTo(m_destination, m.matrix);
            m.offset = TsUtils::Vector{f[9], f[10], f[11]};
            return applyTo(m_destination, m);
        }
        case kAnimString:
            return applyTo(m_destination, value.text);
        case kAnimFloatArray:
            return applyTo(m_destination, value.array);
        default:
            return false;
    }
}

AnimSequenceManager::~AnimSequenceManager() {
    // Owners' references answer null from here on; the sequences release their
    // destinations as they go.
    m_self.reset();
    for (AnimSequence* s : m_sequences) delete s;
}

void AnimSequenceManager::releaseDestinations(const Ref& ref, Cell*& head) {
    // Once the manager is gone its cell pool is gone too, so head must not be followed and is
    // simply dropped.
    if (AnimSequenceManager* manager = ref.get())
        manager->releaseDestinations(head);
    else
        head = nullptr;
}

AnimSequence* AnimSequenceManager::createSequence(int32_t kind, int32_t valueType) {
    if (valueType < 0 || valueType >= kAnimValueTypeCount) return nullptr;
    auto* sequence = new AnimSequence(kind & 0xFF, valueType);
    m_sequences.add(sequence);
    return sequence;
}

void AnimSequenceManager::clear() {
    // Owners may still hold lists of these cells. With the sequence nulled, a later
    // releaseDestinations deletes nothing and just recycles the cell.
    for (const std::unique_ptr<Cell>& cell : m_cellPool) cell->sequence = nullptr;
    // The registry is empty (as new) before any sequence goes.
    TsUtils::Table<AnimSequence*> sequences(std::move(m_sequences));
    for (AnimSequence* s : sequences) delete s;
}

void AnimSequenceManager::linkDestination(Cell*& head, AnimSequence* sequence) {
    if (!sequence) return;
    // Recycled cells are used first. The pool holds its cells by pointer, so those already linked
    // stay in place when it grows.
    Cell* cell = m_freeCells;
    if (cell) {
        m_freeCells = cell->next;
    } else {
        m_cellPool.add(std::make_unique<Cell>());
        cell = m_cellPool[m_cellPool.count() - 1].get();
    }
    cell->sequence = sequence;
    cell->next = head;
    head = cell;
    ++m_linked;
}

// The entry leaves the registry before the delete, so evaluate cannot meet a dead sequence; null
// is accepted and does nothing.
void AnimSequenceManager::removeSequence(AnimSequence* sequence) {
    for (int32_t i = 0; i < m_sequences.count(); ++i)
        if (m_sequences[i] == sequence) {
            m_sequences.remove(i);
            break;
        }
    delete sequence;
}

bool AnimSequenceManager::evaluate(double time, int32_t mask) {
    bool applied = false;
    // All matching sequences are applied, not just those up to the first success; mask 6 selects
    // kinds 2 and 4 and passes over 8.
    for (AnimSequence* s : m_sequences)
        if ((s->kind & mask & 0xFF) != 0 && s->apply(time)) applied = true;
    return applied;
}

void AnimSequenceManager::releaseDestinations(Cell*& head) {
    while (Cell* cell = head) {
        head = cell->next;
        removeSequence(cell->sequence);
        cell->sequence = nullptr;
        cell->next = m_freeCells;
        m_freeCells = cell;
        --m_linked;
    }
}

}  // namespace nebx
