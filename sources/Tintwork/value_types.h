// The shading library's result and position records beside the general-purpose library's
// vector types: a double-precision position, a colour with alpha and a mono value with alpha.
#pragma once

#include "sources/VerrinLib/math/value_types.h"

namespace Verrin {

struct PrecisePos {
    double x = 0, y = 0, z = 0;
};
// Red, green, blue and alpha.
struct alignas(16) RgbAlpha {
    float x = 0, y = 0, z = 0, w = 0;
};
struct MonoAlpha {
    float mono = 0, alpha = 0;
};

static_assert(sizeof(PrecisePos) == 24 && sizeof(RgbAlpha) == 16 && sizeof(MonoAlpha) == 8);

// The mono value of a colour: the mean of its three components as a dot product, so that every
// caller rounds alike.
constexpr float kOneThird = 0.33333334f;
inline float monoOf(const Rgb& c) noexcept { return c.x * kOneThird + c.y * kOneThird + c.z * kOneThird; }

}  // namespace Verrin
