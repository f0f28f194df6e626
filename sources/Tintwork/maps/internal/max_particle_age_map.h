// The particle-age map of imported particle systems: colours each particle by its age over its
// lifespan, blending three keys placed at positions. The host hands it the hit particle through
// the two user properties below, whose payloads every host stores the same way.
#pragma once

#include <cstdint>

#include "sources/Tintwork/color_or_map.h"
#include "sources/Tintwork/map.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/VerrinLib/model/dataObjects/data_object.h"

namespace Verrin {

// One particle as the host stores it; the first integer is the host's own.
struct MaxParticleRecord {
    int32_t unused = 0;
    int32_t age = 0;
    int32_t lifespan = 0;  // in the unit of the age
};
static_assert(sizeof(MaxParticleRecord) == 12);

// The payloads, each a UserPropertyValue of type Records with recordSize 12:
// - "max.pflow.prim": data points to one record per primitive of the hit geometry and count
//   holds how many; the hit's primitive id (getId(0), its low 32 bits taken as signed) indexes it.
// - "max.pflow.inst": data points to the one record of the whole hit object (count 1).
// A payload of another type, record size or an empty one holds no record.
inline constexpr const char* kMaxParticlePrimProperty = "max.pflow.prim";
inline constexpr const char* kMaxParticleInstProperty = "max.pflow.inst";

// The hit particle's record: the primitive's when "max.pflow.prim" holds one for the hit's
// primitive id, else the one of "max.pflow.inst"; none when neither does.
TINTWORK_API Optional<MaxParticleRecord> findMaxParticleRecord(const IShadeContext& context);

class TINTWORK_API MaxParticleAgeMap final : public IMap {
public:
    struct TINTWORK_API Key {
        DataObjects::DataObject<Key> group;
        DataObjects::Property<float> position;  // [0, 100], compared with the age fraction as is
        DataObjects::Property<ColorOrMap> map;
        Key();
    };
    struct TINTWORK_API Data {
        DataObjects::DataObject<Data> group;
        DataObjects::ListProperty<Key> keys;
        Data();
    };

    MaxParticleAgeMap();
    ~MaxParticleAgeMap() override;

    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override;

private:
    KESTRIX_MAP_EVALUATIONS;

    // The two keys and the weight of the second that the age fraction selects; a surface hit only.
    struct Selection {
        int32_t first, second;
        float t;  // 0: the first key alone
    };
    Selection select(const IShadeContext& context) const;

    // The prepared record: the first three keys by position.
    mutable float m_positions[3] = {0, 0, 0};
    mutable ColorOrMap::Evaluator m_keys[3];
};

}  // namespace Verrin
