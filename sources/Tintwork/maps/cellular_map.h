// Cellular noise: space in the mapper's UVW, scaled by 1 / size, cut into unit cells that each
// hold a pseudo-random number of feature points drawn from the cell's integer coordinates. The
// noise is the distance to the nearest point (CIRCULAR) or the gap between the two nearest
// (CHIPS), in cell units; it blends low to mid over [0, 0.5) and mid to high from 0.5 on, without
// clamping, so values past 1 extrapolate beyond the high input.
#pragma once

#include <cstdint>

#include "sources/Tintwork/color_or_map.h"
#include "sources/Tintwork/map.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/Tintwork/uv_mapper.h"
#include "sources/VerrinLib/model/dataObjects/data_object.h"
#include "sources/VerrinLib/utility/enumeration.h"

namespace Verrin {

class TINTWORK_API CellularMap final : public IMap {
public:
    enum class CellShape : int32_t { Circular = 0, Chips = 1 };

    struct TINTWORK_API Data {
        DataObjects::DataObject<Data> group;
        DataObjects::Property<CellShape> shape;
        DataObjects::Property<ColorOrMap> highColor;
        DataObjects::Property<ColorOrMap> midColor;
        DataObjects::Property<ColorOrMap> lowColor;
        DataObjects::Property<EntityHolder<UvMapper>> uvMapper;
        DataObjects::Property<float> size;  // UVW units per cell, [0.1, 50]
        Data();
    };

    // Holds a mapper of its own in "local" mode: the pattern follows the object.
    CellularMap();
    ~CellularMap() override;

    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override;

    // The noise at the shading point; prepares first when needed. A coordinate that is not
    // finite counts as 0 on its axis.
    float computeNoise(const IShadeContext& context, MapCache* cache) const;

private:
    RgbAlpha evalColorImpl(const IShadeContext& context, MapCache* cache) const override;
    MonoAlpha evalMonoImpl(const IShadeContext& context, MapCache* cache) const override;
    Dir evalBumpImpl(const IShadeContext& context, MapCache* cache) const override;
    // An unknown shape stops at "sources/Tintwork/maps/CellularMap" line 230.
    void prepareForRendering() const override;

    mutable ColorOrMap::Evaluator m_high, m_mid, m_low;
    mutable EntityHolder<UvMapper> m_mapper;
    mutable float m_weights[4] = {1, 1, 1, 1};
    mutable float m_inverseSize = 1;
};

TINTWORK_API EnumItems getEnumItems(CellularMap::CellShape);

namespace Detail {

// The feature points of one cell, for the tests: the cell's seed, the uniform number that chose
// the count, and the points in the order they are drawn.
struct CellularCell {
    uint32_t seed = 0;
    float countSample = 0;
    int32_t count = 0;
    Pos points[9];
};
TINTWORK_API CellularCell cellularCell(float x, float y, float z);
// The probability of i + 1 points per cell, i in [0, 8).
TINTWORK_API float cellularCountProbability(int32_t i);

}  // namespace Detail

}  // namespace Verrin
