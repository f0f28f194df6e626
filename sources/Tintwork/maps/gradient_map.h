// The gradient map: a scalar parameter of the shading point, from its UV coordinates through
// one of eight shapes or from the mono value of a source map, turned into a colour through a
// list of stops; each segment between two stops is shaped by its left stop's interpolation.
// With fewer than two stops the map answers a constant (or its one stop's map) when a caller
// asks to optimise it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sources/Tintwork/color_or_map.h"
#include "sources/Tintwork/map.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/Tintwork/uv_mapper.h"
#include "sources/VerrinLib/model/dataObjects/data_object.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/utility/enumeration.h"

namespace Verrin {

class TINTWORK_API GradientMap final : public IMap {
public:
    enum class Type : int32_t {
        Box = 0,
        Diagonal = 1,
        Linear = 2,
        Mapped = 3,
        Pong = 4,
        Radial = 5,
        Spiral = 6,
        Sweep = 7,
        Tartan = 8,
    };
    enum class Interpolation : int32_t { EaseIn = 0, EaseOut = 1, EaseInOut = 2, Linear = 3, Solid = 4 };

    // The stop exception names the map's unit by its folder, with one line per check.
    static constexpr const char* kStopSource = "sources/Tintwork/maps/GradientMap";
    static constexpr int32_t kTypeStopLine = 301;           // a type outside the table
    static constexpr int32_t kInterpolationStopLine = 339;  // an interpolation outside the table

    struct TINTWORK_API GradientStop {
        DataObjects::DataObject<GradientStop> group;
        DataObjects::Property<String> name;  // for the user only
        DataObjects::Property<ColorOrMap> color;
        DataObjects::Property<float> position;  // [0, 1]
        DataObjects::Property<Interpolation> interpolation;
        GradientStop();
    };

    struct TINTWORK_API Data {
        DataObjects::DataObject<Data> group;
        DataObjects::Property<EntityHolder<UvMapper>> uvMapper;
        DataObjects::Property<Type> type;
        DataObjects::Property<Interpolation> defaultInterpolation;
        // On: each stop's own interpolation, else defaultInterpolation for all.
        DataObjects::Property<bool> customInterpolation;
        // In any order; evaluation orders them by position.
        DataObjects::ListProperty<GradientStop> stops;
        DataObjects::Property<ColorOrMap> sourceMap;  // the parameter of "mapped"
        Data();
    };

    struct PreparedStop {
        float position;
        Interpolation interpolation;
        ColorOrMap::Evaluator input;
    };
    struct Prepared {
        Type type = Type::Linear;
        EntityHolder<UvMapper> uvMapper;
        std::unique_ptr<ColorOrMap::Evaluator> sourceMap;  // only for "mapped"
        std::vector<PreparedStop> stops;                   // by position, never empty
    };

    // The parameter of a shape at p (each coordinate in [0, 1)); NaN where the shape has no
    // direction. "mapped" and values outside the table throw the stop exception.
    static float shapeParameter(Type type, float pu, float pv, float pw);
    // The weight of the right-hand stop at t in [0, 1]; outside the table, the stop exception.
    static float interpolationWeight(Interpolation interpolation, float t);

    // Reads mapping channel 1 and holds three stops: black at 0, grey at 0.5, white at 1.
    GradientMap();
    ~GradientMap() override;

    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override;
    Optional<OptimizedResult> tryToOptimize() const override;

private:
    KESTRIX_MAP_EVALUATIONS;

    // The parameter at the shading point; nothing outside a "NoTiling" axis.
    Optional<float> parameterAt(const IShadeContext& context, MapCache* cache) const;
    template <class T>
    T evaluate(const IShadeContext& context, MapCache* cache, const T& outside) const;

    mutable std::unique_ptr<Prepared> m_prepared;
};

TINTWORK_API EnumItems getEnumItems(GradientMap::Type);
TINTWORK_API EnumItems getEnumItems(GradientMap::Interpolation);

}  // namespace Verrin
