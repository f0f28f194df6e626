// The checker map: a board of squares half a UV unit wide that alternate between two inputs,
// box-filtered by a soften width so that edges become ramps (a width of 1 gives the even mix
// everywhere). Colour, mono and bump all blend the inputs' own results; the board adds no slope.
#pragma once

#include <memory>

#include "sources/Tintwork/color_or_map.h"
#include "sources/Tintwork/map.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/Tintwork/uv_mapper.h"
#include "sources/VerrinLib/model/dataObjects/data_object.h"

namespace Verrin {

class TINTWORK_API CheckerMap final : public IMap {
public:
    struct TINTWORK_API Data {
        DataObjects::DataObject<Data> group;
        DataObjects::Property<EntityHolder<UvMapper>> uvMapper;
        DataObjects::Property<float> softenFactor;  // [0, 1]
        DataObjects::Property<ColorOrMap> color1;   // the squares where floor(2u) + floor(2v) is odd
        DataObjects::Property<ColorOrMap> color2;   // ... and where it is even
        Data();
    };

    struct Prepared {
        EntityHolder<UvMapper> uvMapper;
        float softenFactor = kUnpreparedFloat;
        ColorOrMap::Evaluator color1, color2;
    };

    // The share of color2 at (u, v): 0 or 1 on the hard board (soften 0 or NaN), else the mean
    // of the hard board over a window of the soften width, in [0, 1].
    static float color2Weight(float u, float v, float soften) noexcept;

    // Holds a new default mapper.
    CheckerMap();
    ~CheckerMap() override;

    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override;

private:
    KESTRIX_MAP_EVALUATIONS;

    float weightAt(const IShadeContext& context) const;

    mutable std::unique_ptr<Prepared> m_prepared;
};

}  // namespace Verrin
