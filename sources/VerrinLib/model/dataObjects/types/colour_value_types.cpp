// The colour value types: gradient control points, gradients and float-to-colour mappings.
// Positions and scales compare within 0.0001, colours on their three meaningful lanes exactly.
#include <cmath>

#include "sources/VerrinLib/math/colour_science.h"
#include "sources/VerrinLib/model/dataObjects/types/composite_value_types.h"
#include "sources/VerrinLib/model/dataObjects/types/type_operators.h"
#include "sources/VerrinLib/utility/float_to_color_mapping.h"

namespace Verrin::DataObjects::Detail {

namespace {

// The bound is inclusive, and a NaN on either side gives false. Closeness does not chain: 0
// matches 0.00008 and 0.00008 matches 0.00016, yet 0 and 0.00016 differ.
inline bool withinTolerance(float a, float b) noexcept { return std::fabs(a - b) <= 0.0001f; }

}  // namespace

// Points order by position; a NaN position makes either order true, so never sort by it.
template <>
struct ValueOperations<ColorGradient::ControlPoint> {
    using Point = ColorGradient::ControlPoint;
    static constexpr bool hasLess = true;
    static constexpr bool hasInterpolate = false;
    static bool equal(const Point& a, const Point& b) {
        return a.color.x == b.color.x && a.color.y == b.color.y && a.color.z == b.color.z &&
               withinTolerance(a.position, b.position);
    }
    // No tolerance here, unlike equal: 0.5 is less than 0.50009 and also equal to it, so neither
    // answer can be derived from the other.
    static bool less(const Point& a, const Point& b) { return !(a.position >= b.position); }
};

template <>
struct ValueOperations<ColorGradient> {
    using PointOperations = ValueOperations<ColorGradient::ControlPoint>;
    static constexpr bool hasLess = false;
    static constexpr bool hasInterpolate = false;
    static bool equal(const ColorGradient& a, const ColorGradient& b) {
        const auto& p = a.points();
        const auto& q = b.points();
        // The counts must agree first, since the loop indexes both arrays up to the size of p.
        if (p.size() != q.size()) return false;
        // Shared storage skips the walk. This also decides the answer when a point holds a NaN,
        // which the point comparison would reject.
        if (p.data() == q.data()) return true;
        for (int32_t i = 0; i < p.size(); ++i)
            if (!PointOperations::equal(p[i], q[i])) return false;
        return true;
    }
};

template <>
struct ValueOperations<FloatToColorMapping> {
    static constexpr bool hasLess = false;
    static constexpr bool hasInterpolate = false;
    static bool equal(const FloatToColorMapping& a, const FloatToColorMapping& b) {
        // The scales 2 and 2.00009 match, 2 and 2.0002 do not; the curve is left to its own
        // operator.
        return ValueOperations<ColorGradient>::equal(a.colorGradient, b.colorGradient) &&
               a.curve == b.curve && withinTolerance(a.scale, b.scale);
    }
};

// The specialisations stand above these functions because C++ wants an explicit specialisation
// declared before any use that would instantiate the template.
bool registerControlPointValueType() {
    return registerValueTypeByCanonicalName<ColorGradient::ControlPoint>();
}
bool registerColorGradientValueType() { return registerValueTypeByCanonicalName<ColorGradient>(); }
bool registerFloatToColorMappingValueType() {
    return registerValueTypeByCanonicalName<FloatToColorMapping>();
}

}  // namespace Verrin::DataObjects::Detail
