// The noise map: two inputs blended by a solid gradient noise of the UV mapper's coordinate
// (by default the object-space position), one octave or a sum of octaves with a fractional
// last one, turned into a blend weight by two thresholds. The same weight mixes colours, mono
// values and bump directions.
#pragma once

#include <cstdint>

#include "sources/Tintwork/color_or_map.h"
#include "sources/Tintwork/map.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/Tintwork/uv_mapper.h"
#include "sources/VerrinLib/model/dataObjects/data_object.h"
#include "sources/VerrinLib/utility/enumeration.h"

namespace Verrin {

class TINTWORK_API NoiseMap final : public IMap {
public:
    enum class Type : int32_t { Regular = 0, Fractal = 1 };

    struct TINTWORK_API Data {
        DataObjects::DataObject<Data> group;
        DataObjects::Property<EntityHolder<UvMapper>> uvMapper;
        DataObjects::Property<ColorOrMap> color1;
        DataObjects::Property<ColorOrMap> color2;
        DataObjects::Property<Type> type;
        DataObjects::Property<float> size;          // at least 0.001
        DataObjects::Property<float> levels;        // [1, 20]
        DataObjects::Property<float> minThreshold;  // [0, 1]
        DataObjects::Property<float> maxThreshold;  // [0, 1]
        Data();
    };

    // Fills "uvMapper" with a new mapper in "local" mode.
    NoiseMap();
    ~NoiseMap() override;
    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override;

    // The noise at the shading point, about 0 to 1 and not clamped; the map must be prepared.
    float computeNoise(const IShadeContext& context, MapCache* cache) const;

    // One octave of improved gradient noise, about -1 to 1; 0 on the integer lattice.
    static float improvedNoise(float x, float y, float z) noexcept;

private:
    KESTRIX_MAP_EVALUATIONS;
    // The weight of color2 at the shading point, in [0, 1].
    float blendWeight(const IShadeContext& context) const;

    mutable EntityHolder<UvMapper> m_mapper;
    mutable ColorOrMap::Evaluator m_color1;
    mutable ColorOrMap::Evaluator m_color2;
    mutable float m_size = kUnpreparedFloat;
    mutable float m_levels = kUnpreparedFloat;
    mutable float m_minThreshold = kUnpreparedFloat;
    mutable float m_maxThreshold = kUnpreparedFloat;
};

TINTWORK_API EnumItems getEnumItems(NoiseMap::Type);

}  // namespace Verrin
