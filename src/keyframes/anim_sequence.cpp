/*
 * Stores keyframes as two parallel tables, times and values, and turns a scene frame into one
 * value written to a property or handed to a destination. Keys must be in ascending time before
 * sampling, because locate finds the pair around a frame by binary search; sample and apply then
 * blend that pair. The manager owns its sequences and the cells that owners chain into lists,
 * recycling cells through a free list. Deleting a sequence clears its owner's pointer and releases
 * its destination, whichever way the deletion was started.
 */
#include "src/keyframes/anim_sequence.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/zelk/value_types.h"
#include "sdkutils/proxy/def_mesh_file.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/variant.h"

namespace nebx {

// The arguments run start, length, offset, speed, which is not the order of the fields in
// AnimPlayback.
double AnimPlayback::frameAt(double time) const {
    if (!animationOverride) return time;
    return TsUtils::getAnimatedFrame(time, animationType, start, length, offset, speed, nullptr);
}

AnimSequence::~AnimSequence() {
    // The owner may have pointed its link at another sequence since, so it is cleared only while
    // it still names this one.
    if (ownerLink && *ownerLink == this) *ownerLink = nullptr;
    setDestination(nullptr);
}

// Both tables get the same count, since index i addresses the time in one and the value in the
// other. A negative count becomes 0.
void AnimSequence::resize(int32_t n) {
    n = n < 0 ? 0 : n;
    m_times.setCount(n, true);
    m_values.setCount(n, true);
}

void AnimSequence::completeKeys() {
    const int32_t n = m_times.count();
    bool ordered = true;
    for (int32_t i = 0; i + 1 < n && ordered; ++i) ordered = !(m_times[i] > m_times[i + 1]);
    if (ordered) return;
    // Sorting indices instead of keys lets both tables follow one permutation: times {5, 1, 3}
    // give order {1, 2, 0}. The sort is stable, so keys with equal times keep the order in which
    // they were stored.
    std::vector<int32_t> order(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) order[size_t(i)] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](int32_t x, int32_t y) { return m_times[x] < m_times[y]; });
    TsUtils::Table<double> times{-1};
    TsUtils::Table<AnimValue> values{-1};
    times.setCount(n, true);
    values.setCount(n, true);
    for (int32_t i = 0; i < n; ++i) {
        times[i] = m_times[order[size_t(i)]];
        // Each index occurs once in order, so no value is moved from twice.
        values[i] = std::move(m_values[order[size_t(i)]]);
    }
    m_times = std::move(times);
    m_values = std::move(values);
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
        // Zero makes the component loops do nothing for ints, strings and float arrays, which are
        // blended elsewhere.
        default:
            return 0;
    }
}

// A dynamic_cast is needed because AnimDestinationBase is a virtual base, from which static_cast
// cannot go down. The result is null when the destination does not derive from the face for T.
template <class T>
void* faceOf(AnimDestinationBase* destination) {
    return static_cast<void*>(dynamic_cast<AnimDestination<T>*>(destination));
}

// T is deduced from value and must be the type whose face setDestination stored, since the void
// pointer carries no type to check. The constant true lets apply return the call directly.
template <class T>
bool applyTo(void* face, const T& value) {
    static_cast<AnimDestination<T>*>(face)->apply(value);
    return true;
}

// The result has a's length and is a new array, so the keys keep theirs. Elements beyond b's end
// are taken from a: {1, 2, 3} and {3, 4} at f = 0.5 give {2, 3, 3}.
TsUtils::SharedArray<float> blendArrays(const AnimValue& a, const AnimValue& b, float f) {
    const int32_t length = a.array.count();
    TsUtils::SharedArray<float> mixed;
    mixed.allocate(length);
    for (int32_t i = 0; i < length; ++i)
        mixed.data()[i] =
            i < b.array.count() ? f * b.array.data()[i] + (1.0f - f) * a.array.data()[i] : a.array.data()[i];
    return mixed;
}

}  // namespace

void AnimSequence::setDestination(AnimDestinationBase* dst) {
    // Passing the current destination again must not release it, as it is kept; passing null only
    // releases, which is how the destructor uses this.
    if (m_destination && m_destination != dst) m_destination->release();
    m_destination = dst;
    m_face = nullptr;
    if (!dst) return;
    // The face the destination shows for each value type that has one.
    static const struct {
        int32_t type;
        void* (*face)(AnimDestinationBase*);
    } kFaces[] = {
        {kAnimInt, faceOf<int32_t>},
        {kAnimFloat, faceOf<float>},
        {kAnimVector, faceOf<TsUtils::Vector>},
        {kAnimColor, faceOf<TsUtils::Color>},
        {kAnimAColor, faceOf<TsUtils::AColor>},
        {kAnimMatrix, faceOf<TsUtils::Matrix>},
        {kAnimTransform, faceOf<TsUtils::FloatTransform>},
        {kAnimString, faceOf<TsUtils::CharString>},
        {kAnimFloatArray, faceOf<TsUtils::SharedArray<float>>},
    };
    // Looking the face up once is enough, as valueType is const. Without a matching face m_face
    // stays null and apply returns false, but the destination is still held and released later.
    for (const auto& f : kFaces)
        if (f.type == valueType) m_face = f.face(dst);
}

bool AnimSequence::locate(double t, int32_t& a, int32_t& b, float& f) const {
    const int32_t n = m_times.count();
    if (n == 0) return false;
    const double* times = m_times.items();
    int32_t lo = 0, hi = n;
    // Finds the first key whose time is not below t; lo ends as n when t is past them all. With
    // times {0, 1, 1, 2} and t = 1 it stops at index 1, the earlier of the equal keys.
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (t > times[mid])
            lo = mid + 1;
        else
            hi = mid;
    }
    f = 0.0f;
    if (lo == 0 || lo == n) {
        a = b = lo == 0 ? 0 : n - 1;
        return true;
    }
    a = lo - 1;
    b = lo;
    // Here times[a] < t <= times[b], so the division below never has a zero divisor. For times {0,
    // 10} and t = 2.5 it gives a = 0, b = 1, f = 0.25.
    if (std::fabs(times[a] - t) < kSameTime)
        b = a;
    else if (std::fabs(times[b] - t) < kSameTime)
        a = b;
    else
        f = float((t - times[a]) / (times[b] - times[a]));
    return true;
}

bool AnimSequence::sample(double t, AnimValue& out) const {
    int32_t a, b;
    float f;
    if (!locate(t, a, b, f)) return false;
    const AnimValue& va = m_values[a];
    const AnimValue& vb = m_values[b];
    // Copying the whole earlier key first settles the string case and the exact hit; the branches
    // below overwrite only the member that is blended.
    out = va;
    if (a == b || valueType == kAnimString) return true;
    if (valueType == kAnimInt) {
        // The blend is done in float and cut toward zero: 0 and 10 at f = 0.25 give 2.5, stored as
        // 2.
        out.i = int32_t(float(va.i) * (1.0f - f) + float(vb.i) * f);
    } else if (valueType == kAnimFloatArray) {
        out.array = blendArrays(va, vb, f);
    } else {
        for (int32_t i = 0, c = floatCount(valueType); i < c; ++i)
            out.f[i] = va.f[i] * (1.0f - f) + vb.f[i] * f;
    }
    return true;
}

bool AnimSequence::applyToProperty(const AnimValue& value) const {
    const float* f = value.f;
    // Bool is decided by the property's type before the sequence's own type is looked at. The
    // caller must have checked that property is set.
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
        // A float array sets nothing, so the default-constructed Variant goes to the property.
        default:
            break;
    }
    property->setValue(std::move(v));
    return true;
}

bool AnimSequence::apply(double t) const {
    if (!property && !m_destination) return false;
    const double at = playback.frameAt(t);
    // A property takes precedence: with both targets set, the destination gets nothing.
    if (property) {
        AnimValue value;
        return sample(at, value) && applyToProperty(value);
    }
    if (!m_face) return false;
    int32_t a, b;
    float f;
    if (!locate(at, a, b, f)) return false;
    // The destination path reads the keys in place instead of going through sample, which would
    // copy a whole AnimValue with its string and array.
    const AnimValue& va = m_values[a];
    const AnimValue& vb = m_values[b];
    switch (valueType) {
        case kAnimInt:
            return applyTo(m_face, a == b ? va.i : int32_t(float(va.i) * (1.0f - f) + float(vb.i) * f));
        case kAnimString:
            return applyTo(m_face, va.text);
        case kAnimFloatArray:
            return a == b ? applyTo(m_face, va.array) : applyTo(m_face, blendArrays(va, vb, f));
        default:
            break;
    }
    // Twelve floats hold the largest kind, a transform. Only the first count entries are filled,
    // and the cases below read no further.
    float v[12];
    const int32_t count = floatCount(valueType);
    for (int32_t i = 0; i < count; ++i) v[i] = a == b ? va.f[i] : va.f[i] * (1.0f - f) + vb.f[i] * f;
    switch (valueType) {
        case kAnimFloat:
            return applyTo(m_face, v[0]);
        case kAnimVector:
            return applyTo(m_face, TsUtils::Vector{v[0], v[1], v[2]});
        case kAnimColor:
            return applyTo(m_face, TsUtils::Color{v[0], v[1], v[2]});
        case kAnimAColor:
            return applyTo(m_face, TsUtils::AColor{v[0], v[1], v[2], v[3]});
        case kAnimMatrix:
        case kAnimTransform: {
            TsUtils::FloatTransform m;
            // Column c comes from v[3c] to v[3c + 2], so column 1 takes entries 3, 4 and 5; a
            // transform's offset follows at 9.
            for (int c = 0; c < 3; ++c)
                m.matrix.col[c] = TsUtils::Vector{v[3 * c], v[3 * c + 1], v[3 * c + 2]};
            if (valueType == kAnimMatrix) return applyTo(m_face, m.matrix);
            m.offset = TsUtils::Vector{v[9], v[10], v[11]};
            return applyTo(m_face, m);
        }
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

// Without a manager the list must not be walked, because its cells were freed with the manager's
// pool.
void AnimSequenceManager::releaseDestinations(const Ref& ref, Cell*& head) {
    if (AnimSequenceManager* manager = ref.get())
        manager->releaseDestinations(head);
    else
        head = nullptr;
}

AnimSequence* AnimSequenceManager::createSequence(int32_t kind, int32_t valueType) {
    if (valueType < 0 || valueType >= kAnimValueTypeCount) return nullptr;
    // Only the low byte of kind is kept, so 0x104 is stored as 4. The manager owns the result and
    // the caller must not delete it.
    auto* sequence = new AnimSequence(kind & 0xFF, valueType);
    m_sequences.add(sequence);
    return sequence;
}

void AnimSequenceManager::clear() {
    // Otherwise a later releaseDestinations would delete these sequences a second time. The cells
    // stay in their owners' lists, so m_linked does not change.
    for (const std::unique_ptr<Cell>& cell : m_cellPool) cell->sequence = nullptr;
    // The registry is empty (as new) before any sequence goes.
    TsUtils::Table<AnimSequence*> sequences(std::move(m_sequences));
    for (AnimSequence* s : sequences) delete s;
}

void AnimSequenceManager::linkDestination(Cell*& head, AnimSequence* sequence) {
    if (!sequence) return;
    Cell* cell = m_freeCells;
    if (cell) {
        m_freeCells = cell->next;
    } else {
        // The pool holds pointers to separately allocated cells, so the addresses kept in owners'
        // lists stay valid when the pool grows.
        m_cellPool.add(std::make_unique<Cell>());
        cell = m_cellPool[m_cellPool.count() - 1].get();
    }
    cell->sequence = sequence;
    cell->next = head;
    head = cell;
    ++m_linked;
}

// After clear a cell passes null here: the search finds nothing and deleting null has no effect.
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
    for (AnimSequence* s : m_sequences)
        if ((s->kind & mask & 0xFF) != 0 && s->apply(time)) applied = true;
    return applied;
}

void AnimSequenceManager::releaseDestinations(Cell*& head) {
    while (Cell* cell = head) {
        // The next pointer is read before the cell joins the free list, which overwrites it.
        head = cell->next;
        removeSequence(cell->sequence);
        cell->sequence = nullptr;
        cell->next = m_freeCells;
        m_freeCells = cell;
        --m_linked;
    }
}

}  // namespace nebx
