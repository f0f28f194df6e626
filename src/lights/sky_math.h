// The sun and sky code's arithmetic: vectors and RGB or XYZ colours (SkyColor).
#pragma once

#include <algorithm>
#include <cmath>

#include "src/lights/sun_geometry.h"

namespace nebx {

// Pi and half pi to the digits the sky models were worked out with.
namespace sky_math {
inline constexpr float kPi = 3.14159265f;
inline constexpr float kHalfPi = 1.5707964f;
}  // namespace sky_math

// Three channels: R, G, B of the working colour space, or X, Y, Z.
struct SkyColor {
    float r = 0, g = 0, b = 0;
};

inline SkyColor scaled(const SkyColor& c, float s) { return {c.r * s, c.g * s, c.b * s}; }
inline SkyColor times(const SkyColor& a, const SkyColor& b) { return {a.r * b.r, a.g * b.g, a.b * b.b}; }
inline float mean(const SkyColor& c) { return (c.r + c.g + c.b) * 0.33333334f; }
inline SkyColor grey(float v) { return {v, v, v}; }
inline SkyColor clampedAtZero(const SkyColor& c) {
    return {std::max(0.0f, c.r), std::max(0.0f, c.g), std::max(0.0f, c.b)};
}

// A unit vector perpendicular to v: in the x-z plane when v leans more that way, else in the
// x-y plane.
inline kxmath::float3 perpendicular(const kxmath::float3& v) {
    const float xz = v.x * v.x + v.z * v.z, xy = v.x * v.x + v.y * v.y;
    if (xz > xy) {
        const float s = std::sqrt(xz);
        return {-v.z / s, 0, v.x / s};
    }
    const float s = std::sqrt(xy);
    return {v.y / s, -v.x / s, 0};
}

}  // namespace nebx
