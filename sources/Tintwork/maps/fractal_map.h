// Escape-time fractals over the UV square: the orbit of a complex map started from the point's
// wrapped UV, and the share of the iteration budget it stays bounded as a grey level (1 for an
// orbit that never escapes). The Mandelbrot set of any power (the plain square, with its cardioid
// and period-2 bulb answered without iterating, when the power is 2), the box-and-ball folding
// "mandelrect" and a Julia set. Outside a "NoTiling" axis the map is transparent black; it has no
// bump.
#pragma once

#include <cstdint>

#include "sources/Tintwork/map.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/Tintwork/uv_mapper.h"
#include "sources/VerrinLib/model/dataObjects/data_object.h"
#include "sources/VerrinLib/utility/enumeration.h"

namespace Verrin {

class TINTWORK_API FractalMap final : public IMap {
public:
    // Stored by the names "mandelbrot", "mandelrect", "julia".
    enum class Type : int32_t { Mandelbrot = 0, Mandelrect = 1, Julia = 2 };

    struct TINTWORK_API Data {
        DataObjects::DataObject<Data> group;
        DataObjects::Property<EntityHolder<UvMapper>> uvMapper;
        DataObjects::Property<Type> type;
        DataObjects::Property<int32_t> iterations;      // [1, 999]
        DataObjects::Property<float> mandelbrot_power;  // [0, 64]
        DataObjects::Property<float> mandelrect_s;      // [-99, 99]
        DataObjects::Property<float> mandelrect_r;      // [0.001, 1]
        DataObjects::Property<float> mandelrect_f;      // [0.1, 10]
        DataObjects::Property<Vector2> julia_constant;  // each in [-2, 2]
        Data();
    };

    struct Prepared {
        EntityHolder<UvMapper> uvMapper;
        Type type = Type::Mandelbrot;
        float iterations = kUnpreparedFloat;
        float power = kUnpreparedFloat;
        bool powerIsTwo = false;
        float s = kUnpreparedFloat, r = kUnpreparedFloat, f = kUnpreparedFloat;
        Vector2 juliaConstant{kUnpreparedFloat, kUnpreparedFloat};
    };

    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override;

    // The grey level at the wrapped coordinate (u, v); prepares first when needed. A type
    // outside the three stops at "sources/Tintwork/maps/FractalMap" line 152.
    float computeValue(float u, float v) const;
    // What evaluation reads; prepares first when needed.
    const Prepared& prepared() const;

private:
    KESTRIX_MAP_EVALUATIONS;

    // The value at the shading point; nothing outside a "NoTiling" axis.
    Optional<float> valueAt(const IShadeContext& context) const;

    mutable Prepared m_prepared;
};

TINTWORK_API EnumItems getEnumItems(FractalMap::Type);

}  // namespace Verrin
