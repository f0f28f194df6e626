/*
 * Turns the stored bytes of one mip level into a filtered colour. sampleLevel first asks
 * clipRectangle which texels [0, 1]^2 covers, scales u and v to that rectangle, then folds each
 * column and row it needs with wrapTexelIndex and decodes the texel found there. Gamma is applied
 * to each texel before any blending, so the filters weigh converted values. The only shared state
 * is the gamma table, which is filled during static initialization and only read afterwards. The
 * texture pointer and the level are used unchecked, so both must be valid on entry.
 */
#include "sources/Tintwork/maps/texture_sampling.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sources/Tintwork/float_to_int.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/math/vector_math.h"

namespace Verrin {

namespace {

// The image library's stop for a format outside its table.
constexpr const char* kFormatStopSource = "sources/VerrinLibImage/Image";
// Both constants end up in the exception's text, which the tests compare literally; the number is
// not a position in this source.
constexpr int32_t kFormatStopLine = 389;

constexpr float kInv255 = 0.003921569f;
constexpr float kInv65535 = 1.5259022e-05f;

// Holds the conversion of 8-bit lanes for the one gamma pair decodeTexel looks up instead of
// computing. Entry 128 is (128 / 255)^2.2, printed as 0.21952 and read back as the nearest float.
struct GammaTable {
    float entries[256];
    GammaTable() {
        // Rounded through text so the table holds what six significant digits say.
        char text[32];
        for (int i = 0; i < 256; ++i) {
            std::snprintf(text, sizeof text, "%.6g", std::pow(i / 255.0, 2.2));
            entries[i] = std::strtof(text, nullptr);
        }
    }
};
// Filled by a constructor at run time, so initializers of static objects in other translation
// units must not count on its entries.
const GammaTable s_gammaTable;

// Copies instead of casting the pointer, because a texel's address need not be aligned for T. The
// index counts values, not bytes: load<uint16_t>(p, 2) reads bytes 4 and 5, in the machine's byte
// order.
template <class T>
T load(const std::byte* p, int index) {
    T value;
    std::memcpy(&value, p + index * int(sizeof(T)), sizeof(T));
    return value;
}

float sharedExponent(uint8_t m, uint8_t e) {
    // The half puts the value in the middle of the mantissa's step: m = 128, e = 129 gives 128.5 *
    // 2^-7 = 1.00390625. An exponent of 0 means zero whatever the mantissa; without the test, m =
    // 200 would leave a tiny positive value.
    return e == 0 ? 0.0f : (float(m) + 0.5f) * float(std::ldexp(1.0, int(e) - 136));
}

// The floor of the float as the level's arithmetic wants it; far or NaN values stay huge
// negative and the wrap folds them.
int64_t floorIndex(float x) {
    int64_t i = saturatingFloatToInt64(double(x));
    // The conversion drops the fraction towards zero, so a negative value with a fraction needs
    // one less: -0.25 converts to 0 and becomes -1. Whole negatives compare equal and stay.
    // INT64_MIN is excluded because decrementing it would overflow.
    if (x < 0 && float(i) != x && i != INT64_MIN) --i;
    return i;
}

// Column and row count from the rectangle's corner, and wrapping uses the rectangle's extent, so
// Repeat tiles the clipped part and not the whole level. The row stride is still the full level's
// width, with no padding between rows.
const std::byte* texelAt(const ImageTexture& texture, int32_t level, const TexelRectangle& r, int64_t column,
                         int64_t row, const TextureSamplerInputs& in, int32_t bytesPerPixel) {
    const ImageTexture::Level& l = texture.getMipLevels()[level];
    const int64_t x = r.x0 + wrapTexelIndex(column, r.width, in.wrapU);
    const int64_t y = r.y0 + wrapTexelIndex(row, r.height, in.wrapV);
    return l.pixelData + (y * l.levelSize.x + x) * bytesPerPixel;
}

// Alpha is scaled with the colour, which is why the Rgb16 case of decodeTexel sets its alpha after
// the call.
RgbAlpha scaled(const RgbAlpha& c, float s) { return RgbAlpha{c.x * s, c.y * s, c.z * s, c.w * s}; }
RgbAlpha plus(const RgbAlpha& a, const RgbAlpha& b) {
    return RgbAlpha{a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}

// The uniform cubic B-spline.
float bSpline(float s) {
    const float a = std::fabs(s);
    if (a <= 1.0f) return 0.6666667f - s * s + a * a * a * 0.5f;
    // Valid for distances from 1 to 2: at 1 both branches give 1/6, at 2 this one reaches 0, and
    // beyond that it would turn negative. The offsets -1 to 2 less a fraction in [0, 1) stay
    // within that range.
    const float t = 2.0f - a;
    return t * t * t * 0.16666667f;
}

}  // namespace

float gammaTableEntry(int32_t i) { return s_gammaTable.entries[i < 0 ? 0 : i > 255 ? 255 : i]; }

TexelRectangle clipRectangle(const TextureSamplerInputs& in, Pixel size) {
    if (!in.transformEnabled || in.transformMode != 0) return TexelRectangle{0, 0, size.x, size.y};
    // A corner below 0 (or NaN, which converts to INT_MIN) would address texels before the level.
    const auto origin = [](float corner, int32_t extent) {
        // The fraction is cut off: a corner at 0.5 of 3 texels is 1.5 and starts at texel 1. A
        // corner past the end is held at the last texel.
        const int32_t o = saturatingFloatToInt(corner * float(extent));
        return o < 0 ? 0 : o > extent - 1 ? extent - 1 : o;
    };
    const auto span = [](float from, float to, int32_t extent, int32_t o) {
        // The extent comes from the corners as given, not from the held origin: -0.5 to 0.5 over 3
        // texels starts at 0 and spans 3.
        const int32_t s = saturatingFloatToInt((to - from) * float(extent));
        const int32_t held = s < extent - o ? s : extent - o;
        // At least one texel remains even for equal or swapped corners, since wrapTexelIndex
        // divides by this extent.
        return held > 1 ? held : 1;
    };
    TexelRectangle r;
    r.x0 = origin(in.lowerLeft.x, size.x);
    r.y0 = origin(in.lowerLeft.y, size.y);
    r.width = span(in.lowerLeft.x, in.upperRight.x, size.x, r.x0);
    r.height = span(in.lowerLeft.y, in.upperRight.y, size.y, r.y0);
    return r;
}

int64_t wrapTexelIndex(int64_t i, int64_t n, UvMapper::WrapMode mode) {
    // The integer remainder: what i - n floor(i / n) gives, also where a double quotient of a
    // huge index would round across a period.
    const auto repeat = [n](int64_t v) {
        // The remainder takes the sign of v, so -1 % 4 is -1 and needs one period added to become
        // 3.
        const int64_t r = v % n;
        return r < 0 ? r + n : r;
    };
    switch (mode) {
        case UvMapper::WrapMode::NoTiling:
        case UvMapper::WrapMode::Clamp:
            return i < 0 ? 0 : i > n - 1 ? n - 1 : i;
        case UvMapper::WrapMode::Repeat:
            return repeat(i);
        case UvMapper::WrapMode::Mirror: {
            // INT64_MIN has no positive counterpart, so INT64_MAX takes its place.
            const int64_t m = i < 0 ? (i == INT64_MIN ? INT64_MAX : -i) : i;
            const int64_t r = repeat(m);
            // Odd periods run backwards: 5 of 4 has remainder 1 in period 1 and gives 4 - 1 - 1 =
            // 2.
            return (m / n) % 2 == 1 ? n - 1 - r : r;
        }
        default:
            return 0;
    }
}

RgbAlpha decodeTexel(Image::PixelFormat format, const std::byte* p, float gamma, float pixelGamma,
                     float pixelGammaInverse) {
    using PF = Image::PixelFormat;
    const auto byte = [p](int i) { return std::to_integer<uint8_t>(p[i]); };
    RgbAlpha c;
    // While this is set the lanes still hold 0 to 255, so the raw byte can index the gamma table
    // before any scaling.
    bool eightBit = false;
    switch (format) {
        case PF::None:
            return RgbAlpha{NAN, NAN, NAN, NAN};
        case PF::Rgb8:
            c = RgbAlpha{float(byte(0)), float(byte(1)), float(byte(2)), 255.0f}, eightBit = true;
            break;
        case PF::Rgba8:
            c = RgbAlpha{float(byte(0)), float(byte(1)), float(byte(2)), float(byte(3))}, eightBit = true;
            break;
        case PF::RgbFloat:
            c = RgbAlpha{load<float>(p, 0), load<float>(p, 1), load<float>(p, 2), 1.0f};
            break;
        case PF::RgbaFloat:
            c = RgbAlpha{load<float>(p, 0), load<float>(p, 1), load<float>(p, 2), load<float>(p, 3)};
            break;
        // The 8- and 16-bit greys carry their value as alpha too: an opaque grey picture turns
        // transparent where it is dark, as the format table has it.
        case PF::Mono8:
            c = RgbAlpha{float(byte(0)), float(byte(0)), float(byte(0)), float(byte(0))}, eightBit = true;
            break;
        case PF::MonoFloat: {
            const float g = load<float>(p, 0);
            c = RgbAlpha{g, g, g, 1.0f};
            break;
        }
        case PF::Rgbe:
            c = RgbAlpha{sharedExponent(byte(0), byte(3)), sharedExponent(byte(1), byte(3)),
                         sharedExponent(byte(2), byte(3)), 1.0f};
            break;
        case PF::MonoAlpha8:
            c = RgbAlpha{float(byte(0)), float(byte(0)), float(byte(0)), float(byte(1))}, eightBit = true;
            break;
        case PF::MonoAlphaFloat: {
            const float g = load<float>(p, 0);
            c = RgbAlpha{g, g, g, load<float>(p, 1)};
            break;
        }
        case PF::MonoExp: {
            const float v = sharedExponent(byte(0), byte(1));
            c = RgbAlpha{v, v, v, 1.0f};
            break;
        }
        case PF::Rgb16:
            c = scaled(RgbAlpha{float(load<uint16_t>(p, 0)), float(load<uint16_t>(p, 1)),
                                float(load<uint16_t>(p, 2)), 0},
                       kInv65535);
            c.w = 1.0f;
            break;
        case PF::Rgba16:
            c = scaled(RgbAlpha{float(load<uint16_t>(p, 0)), float(load<uint16_t>(p, 1)),
                                float(load<uint16_t>(p, 2)), float(load<uint16_t>(p, 3))},
                       kInv65535);
            break;
        case PF::Mono16: {
            const float g = float(load<uint16_t>(p, 0)) * kInv65535;
            c = RgbAlpha{g, g, g, g};
            break;
        }
        case PF::MonoAlpha16: {
            const float g = float(load<uint16_t>(p, 0)) * kInv65535;
            c = RgbAlpha{g, g, g, float(load<uint16_t>(p, 1)) * kInv65535};
            break;
        }
        default:
            Detail::throwStopException(kFormatStopSource, kFormatStopLine);
    }
    if (eightBit) {
        // The table fits this pair alone, where the exponent is exactly 2.2. Alpha skips the table
        // and is only scaled.
        if (gamma == 2.2f && pixelGamma == 1.0f)
            return RgbAlpha{gammaTableEntry(int32_t(c.x)), gammaTableEntry(int32_t(c.y)),
                            gammaTableEntry(int32_t(c.z)), c.w * kInv255};
        c = scaled(c, kInv255);
    }
    // Equal gammas would mean an exponent of 1; returning here keeps the loaded values exact.
    if (gamma == pixelGamma) return c;
    // Magnitudes are raised and the signs put back, because a negative base has no real fractional
    // power: -0.5 with exponent 2 gives -0.25. The fourth lane is a filler, and alpha comes from c
    // unchanged.
    const float e = gamma * pixelGammaInverse;
    const Float4 powered =
        powApprox(Float4{std::fabs(c.x), std::fabs(c.y), std::fabs(c.z), 1.0f}, Float4{e, e, e, e});
    const auto sign = [](float v) { return v >= 0 ? 1.0f : -1.0f; };
    return RgbAlpha{sign(c.x) * powered.x, sign(c.y) * powered.y, sign(c.z) * powered.z, c.w};
}

RgbAlpha sampleLevel(const TextureSamplerInputs& in, float u, float v, int32_t level) {
    const ImageTexture& texture = *in.texture;
    const Image::PixelFormat format = texture.getImageDescriptor().pixelFormat;
    const int32_t bytesPerPixel = Image::getPixelFormatBytesPerPixel(format);
    const TexelRectangle r = clipRectangle(in, texture.getMipLevels()[level].levelSize);
    const float p = texture.getStoredGamma(), q = texture.getStoredGammaInverse();
    const auto texel = [&](int64_t column, int64_t row) {
        return decodeTexel(format, texelAt(texture, level, r, column, row, in, bytesPerPixel), in.gamma, p,
                           q);
    };
    // Nearest takes the texel containing the position, without the half-texel shift: u = 0.74 over
    // 4 texels is 2.96, texel 2.
    if (in.interpolation != 0 && in.interpolation != 1)
        return texel(floorIndex(float(r.width) * u), floorIndex(float(r.height) * v));
    // Texel centres lie at half positions, so the shift makes a centre a whole number: u = 0.375
    // over 4 texels gives x = 1 and fraction 0, texel 1 alone.
    const float x = float(r.width) * u - 0.5f, y = float(r.height) * v - 0.5f;
    const int64_t i = floorIndex(x), j = floorIndex(y);
    const float fx = x - float(i), fy = y - float(j);
    if (in.interpolation == 0) {
        const RgbAlpha top = plus(scaled(texel(i, j), 1.0f - fx), scaled(texel(i + 1, j), fx));
        const RgbAlpha bottom = plus(scaled(texel(i, j + 1), 1.0f - fx), scaled(texel(i + 1, j + 1), fx));
        return plus(scaled(top, 1.0f - fy), scaled(bottom, fy));
    }
    RgbAlpha sum;
    float weights = 0;
    for (int l = -1; l <= 2; ++l)
        for (int k = -1; k <= 2; ++k) {
            const float w = bSpline(float(k) - fx) * bSpline(float(l) - fy);
            sum = plus(sum, scaled(texel(i + k, j + l), w));
            weights += w;
        }
    // The rounded spline constants need not add up to exactly 1, so dividing by the summed weights
    // keeps a constant picture constant.
    return RgbAlpha{sum.x / weights, sum.y / weights, sum.z / weights, sum.w / weights};
}

RgbAlpha sampleNearest(const TextureSamplerInputs& inputs, float u, float v, int32_t level) {
    TextureSamplerInputs nearest = inputs;
    // Works on a copy, so the caller's record keeps its mode; clipping, wrapping and gamma still
    // apply.
    nearest.interpolation = 2;
    return sampleLevel(nearest, u, v, level);
}

}  // namespace Verrin
