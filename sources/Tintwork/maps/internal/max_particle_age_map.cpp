/*
 * Picks one or two of three keys from the hit particle's age divided by its lifespan and blends
 * them for colour, mono and bump. Preparation sorts the keys, keeps the three lowest and stores
 * their positions and evaluators in mutable members, so it has to run before an evaluation reads
 * them. Each evaluation turns away non-surface hits first, then asks select for two key indices
 * and a weight, and evaluates the second key only when the indices differ.
 */
#include "sources/Tintwork/maps/internal/max_particle_age_map.h"

#include <algorithm>
#include <cstring>

#include "sources/Tintwork/entity_registration.h"
#include "sources/Tintwork/maps/internal/map_data.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/VerrinLib/common/stack.h"

namespace Verrin {

namespace {

constexpr UserPropertyKey kPrimKey{nullptr, stringHash64(kMaxParticlePrimProperty)};
constexpr UserPropertyKey kInstKey{nullptr, stringHash64(kMaxParticleInstProperty)};

// Record index of the payload, when it holds one there.
Optional<MaxParticleRecord> recordOf(const UserPropertyValue* payload, int64_t index) {
    // The record size must match exactly, since it is also the stride used below. An empty result
    // is what sends the caller on to the object's record.
    if (!payload || payload->type != UserPropertyType::Records ||
        payload->recordSize != sizeof(MaxParticleRecord) || !payload->data || index < 0 ||
        index >= payload->count)
        return nullOptional;
    MaxParticleRecord record;
    // Copies the bytes out instead of casting the pointer, because the payload is untyped memory
    // and its alignment is not known here. Record 2 starts at byte 24.
    std::memcpy(&record, static_cast<const unsigned char*>(payload->data) + index * sizeof record,
                sizeof record);
    return record;
}

}  // namespace

Optional<MaxParticleRecord> findMaxParticleRecord(const IShadeContext& context) {
    if (const UserPropertyValue* prim = context.getUserProperty(kPrimKey)) {
        const Optional<int64_t> id = context.getId(0);
        if (id) {
            // An id of 0xffffffff becomes -1 and is refused by recordOf, while (5 << 32) | 1
            // becomes 1.
            const int32_t index = static_cast<int32_t>(static_cast<uint32_t>(*id));
            if (Optional<MaxParticleRecord> record = recordOf(prim, index)) return record;
        }
    }
    return recordOf(context.getUserProperty(kInstKey), 0);
}

MaxParticleAgeMap::Key::Key() {
    registerClampedFloatProperty(position, u"position", 0.0f, 0.0f, 100.0f);
    registerProperty(map, u"map", ColorOrMap{});
}

MaxParticleAgeMap::Data::Data() { registerListProperty(keys, u"keys"); }

namespace {
// The keys' group registers before the map's, whose list holds them.
const DataObjects::GroupRegistration<MaxParticleAgeMap::Key> s_keyGroup;
const EntityRegistration<MaxParticleAgeMap> s_particleAgeClass;
}  // namespace

MaxParticleAgeMap::MaxParticleAgeMap() = default;
MaxParticleAgeMap::~MaxParticleAgeMap() = default;

KESTRIX_ENTITY_CLASS(MaxParticleAgeMap, s_particleAgeClass)

void MaxParticleAgeMap::prepareForRendering() const {
    const Data data = dataOf<Data>(*this);
    struct Entry {
        float position;
        ColorOrMap map;
    };
    Stack<Entry> entries;
    for (int64_t i = 0; i < data.keys.getSize(); ++i) {
        const Key key = data.keys.getRecord(i);
        entries.add(Entry{*key.position.get(), *key.map.get()});
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.position < b.position; });
    // Fewer than three keys: the last one repeats (no key at all: black throughout), so that a
    // single key colours every particle.
    const Entry none{0.0f, ColorOrMap{}};
    for (int32_t i = 0; i < 3; ++i) {
        const int64_t size = entries.size();
        // Two keys fill the slots as 0, 1, 1. With four, the one at the highest position is
        // dropped, wherever it stood in the list.
        const Entry& entry = size == 0 ? none : entries[std::min<int64_t>(i, size - 1)];
        m_positions[i] = entry.position;
        m_keys[i] = ColorOrMap::Evaluator(entry.map);
    }
}

MaxParticleAgeMap::Selection MaxParticleAgeMap::select(const IShadeContext& context) const {
    const Optional<MaxParticleRecord> record = findMaxParticleRecord(context);
    float a = 0.0f;
    // A lifespan of 0 is let through: a positive age then gives infinity and ends at the last key,
    // and 0 / 0 gives NaN. The comparisons below are negated so that NaN fails the first one and
    // selects the first key instead of falling through to the last.
    if (record && record->age >= 0 && record->lifespan >= 0) a = float(record->age) / float(record->lifespan);
    const float* p = m_positions;
    // In this order, so that equal positions never divide by zero: the later key wins.
    if (!(a >= p[0])) return {0, 0, 0.0f};
    // Here p[0] <= a < p[1], so the weight stays below 1: an a of 0.25 between 0 and 0.5 gives
    // 0.5.
    if (!(a >= p[1])) return {0, 1, (a - p[0]) / (p[1] - p[0])};
    if (!(a >= p[2])) return {1, 2, (a - p[1]) / (p[2] - p[1])};
    return {2, 2, 0.0f};
}

RgbAlpha MaxParticleAgeMap::evalColorImpl(const IShadeContext& context, MapCache* cache) const {
    if (context.getHitKind() != HitKind::Surface) return RgbAlpha{0, 0, 0, 1};
    const Selection s = select(context);
    RgbAlpha value = m_keys[s.first].evalColor(context, cache);
    // Equal indices mean a single key, whose map is then evaluated once and not blended with
    // itself.
    if (s.second != s.first) {
        const RgbAlpha k = m_keys[s.second].evalColor(context, cache);
        const float keep = 1.0f - s.t;
        value = RgbAlpha{keep * value.x + s.t * k.x, keep * value.y + s.t * k.y, keep * value.z + s.t * k.z,
                         keep * value.w + s.t * k.w};
    }
    // The result is opaque whatever alpha the keys' maps return.
    value.w = 1.0f;
    return value;
}

// Blends the keys' own mono evaluations instead of reducing a blended colour, so a map's mono
// result counts as it is.
MonoAlpha MaxParticleAgeMap::evalMonoImpl(const IShadeContext& context, MapCache* cache) const {
    if (context.getHitKind() != HitKind::Surface) return MonoAlpha{0, 1};
    const Selection s = select(context);
    float value = m_keys[s.first].evalMono(context, cache).mono;
    if (s.second != s.first)
        value = (1.0f - s.t) * value + s.t * m_keys[s.second].evalMono(context, cache).mono;
    return MonoAlpha{value, 1.0f};
}

Dir MaxParticleAgeMap::evalBumpImpl(const IShadeContext& context, MapCache* cache) const {
    if (context.getHitKind() != HitKind::Surface) return Dir{};
    const Selection s = select(context);
    Dir value = m_keys[s.first].evalBump(context, cache);
    if (s.second != s.first) value = value * (1.0f - s.t) + m_keys[s.second].evalBump(context, cache) * s.t;
    return value;
}

}  // namespace Verrin
