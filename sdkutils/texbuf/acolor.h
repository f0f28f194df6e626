// AColor: the float colour with alpha that every texel read and look-up produces.
#pragma once

namespace TsUtils {

// The one colour-with-alpha type: the SDK parameter model's values are this type too.
struct AColor {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
    friend constexpr bool operator==(const AColor&, const AColor&) = default;
};

// The answer of a look-up on a buffer that holds no image: alpha is the float nearest -1e18.
inline constexpr AColor kNoDataColor = {0.0f, 0.0f, 0.0f, -1e18f};
inline constexpr AColor kZeroColor = {0.0f, 0.0f, 0.0f, 0.0f};

// The luminance weights of the "Maya" types, summed in this order in single precision.
inline float colorLuminance(float r, float g, float b) { return (0.59f * g + 0.3f * r) + 0.11f * b; }

}  // namespace TsUtils
