// The sun and sky code's arithmetic: vectors (SunVec) and RGB or XYZ colours (SkyColor).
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

inline SunVec operator+(const SunVec& a, const SunVec& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline SunVec operator-(const SunVec& a, const SunVec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline SunVec operator*(const SunVec& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float dot(const SunVec& a, const SunVec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline SunVec cross(const SunVec& a, const SunVec& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Left as it is when too short to normalise safely.
inline SunVec normalised(const SunVec& v) {
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    const float largest = std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
    if (len * 1e18f <= largest) return v;
    return {v.x / len, v.y / len, v.z / len};
}

// A unit vector perpendicular to v: in the x-z plane when v leans more that way, else in the
// x-y plane.
inline SunVec perpendicular(const SunVec& v) {
    const float xz = v.x * v.x + v.z * v.z, xy = v.x * v.x + v.y * v.y;
    if (xz > xy) {
        const float s = std::sqrt(xz);
        return {-v.z / s, 0, v.x / s};
    }
    const float s = std::sqrt(xy);
    return {v.y / s, -v.x / s, 0};
}

}  // namespace nebx
