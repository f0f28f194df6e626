// Hue, saturation and value by the hexcone model, shared by the maps and the colour-mapping
// operators. Both directions take and give unclamped values: a saturation above 1 turns into
// negative channels on the way back, and the operators rely on that to undo themselves. Also the
// power with the sign kept, for gamma steps over colours that may be negative.
#pragma once

#include <algorithm>
#include <cmath>

#include "sources/VerrinLib/math/value_types.h"
#include "sources/VerrinLib/math/vector_math.h"

namespace Verrin {

// Hue in degrees in [0, 360) (0 for grey), saturation chroma / value (0 for black), value the
// largest channel.
inline Hsv rgbToHsv(const Rgb& c) noexcept {
    const float value = std::max(c.x, std::max(c.y, c.z));
    const float chroma = value - std::min(c.x, std::min(c.y, c.z));
    const float saturation = value == 0.0f ? 0.0f : chroma / value;
    float hue = 0.0f;
    if (chroma != 0.0f) {
        if (value == c.x) {
            hue = 60.0f * (c.y - c.z) / chroma;
            if (hue < 0.0f) hue += 360.0f;
        } else if (value == c.y) {
            hue = 120.0f + 60.0f * (c.z - c.x) / chroma;
        } else {
            hue = 240.0f + 60.0f * (c.x - c.y) / chroma;
        }
    }
    return Hsv{hue, saturation, value, 0.0f};
}

// Any hue (it wraps at whole turns), any saturation and value.
inline Rgb hsvToRgb(float hueDegrees, float saturation, float value) noexcept {
    const float x = hueDegrees * 0.0027777778f;
    const auto channel = [&](float offset) {
        const float p = x + offset;
        const float f = p - std::floor(p);
        const float q = std::min(1.0f, std::fabs(6.0f * f - 3.0f) - 1.0f);
        return value * ((std::max(0.0f, q) - 1.0f) * saturation + 1.0f);
    };
    return Rgb{channel(1.0f), channel(2.0f / 3.0f), channel(1.0f / 3.0f), 0.0f};
}
inline Rgb hsvToRgb(const Hsv& hsv) noexcept { return hsvToRgb(hsv.x, hsv.y, hsv.z); }

// sign(c) powApprox(|c|, exponent) per lane. powApprox ignores the sign bit: negative inputs
// keep their sign, and 0 stays 0, instead of turning into meaningless magnitudes.
inline Float4 signedPowApprox(const Float4& c, float exponent) {
    const Float4 magnitude{std::fabs(c.x), std::fabs(c.y), std::fabs(c.z), std::fabs(c.w)};
    const Float4 r = powApprox(magnitude, Float4{exponent, exponent, exponent, exponent});
    const auto lane = [](float v, float p) { return v > 0 ? p : v < 0 ? -p : 0.0f; };
    return Float4{lane(c.x, r.x), lane(c.y, r.y), lane(c.z, r.z), lane(c.w, r.w)};
}

}  // namespace Verrin
