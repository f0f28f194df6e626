// The pixel types of the texture buffers: their storage, their names and numbers, and the
// conversions between a stored pixel and an AColor.
//
//   fromPixel(p)      stored pixel -> normalised colour (integers times their factor)
//   toPixel(c, out)   colour -> stored pixel (clamped and floored as each type says)
//   rawTexel(p)       stored pixel -> colour in storage units (0..255, -128..127, ...);
//                     the group conversions leave the factor to their callers
//   tableTexel(p, t)  unsigned 8/16-bit types: colour codes looked up in a transfer table
//
// The "Maya" variants store exactly what their plain types store and only derive alpha
// from the colour. Multi-byte fields are little-endian, as the machine stores them.
#pragma once

#include <cmath>
#include <cstdint>

#include "sdkutils/texbuf/acolor.h"
#include "sdkutils/texbuf/half_float.h"

namespace TsUtils {

// ---- Storage -------------------------------------------------------------------------

struct RGB32Bmp {  // 0xAARRGGBB: blue, green, red, alpha in memory
    uint32_t v;
};
struct RGB32BmpSigned {  // the same word with signed 8-bit components
    uint32_t v;
};
struct RGB24Bmp {
    uint8_t b, g, r;
};
struct RGB24BmpMaya {
    uint8_t b, g, r;
};
struct RGB24BmpSigned {  // red first, unlike the unsigned form
    int8_t r, g, b;
};
struct RGB24BmpMayaSigned {
    int8_t r, g, b;
};
struct RGB64Bmp {
    uint16_t r, g, b, a;
};
struct RGB64BmpSigned {
    int16_t r, g, b, a;
};
struct AColorBmp {
    float r, g, b, a;
};
struct HalfBmp {
    half r, g, b, a;
};
struct MonoFPBmp {
    float v;
};
struct MonoFPBmpMaya {
    float v;
};
struct MonoHalfBmp {
    half v;
};
struct MonoHalfBmpMaya {
    half v;
};
struct MonoU8Bmp {
    uint8_t v;
};
struct MonoU8BmpMaya {
    uint8_t v;
};
struct MonoS8Bmp {
    int8_t v;
};
struct MonoS8BmpMaya {
    int8_t v;
};
// Shared-exponent colour; maya = 1 derives alpha from the colour.
template <int maya>
struct RGBE32Bmp {
    uint8_t r, g, b, e;
};
// The element of summed-area tables: levels exist for it, no buffer and no fromPixel.
template <class F>
struct IColorT {
    F r, g, b, a;
};

static_assert(sizeof(RGB24Bmp) == 3 && sizeof(RGB24BmpSigned) == 3 && sizeof(RGB64Bmp) == 8 &&
              sizeof(HalfBmp) == 8 && sizeof(RGBE32Bmp<0>) == 4 && sizeof(IColorT<double>) == 32);

// The types with tiled levels (tiled_array2d.h): every type but the shared-exponent ones and the
// summed-area element. Buffers in memory (mip_map_buffer.h) take the shared-exponent ones too,
// plain levels (array2d.h) all three.
#define KX_FOR_EACH_TILED_TYPE(X) \
    X(RGB32Bmp)                   \
    X(RGB32BmpSigned)             \
    X(RGB24Bmp)                   \
    X(RGB24BmpMaya)               \
    X(RGB24BmpSigned)             \
    X(RGB24BmpMayaSigned)         \
    X(RGB64Bmp)                   \
    X(RGB64BmpSigned)             \
    X(AColorBmp)                  \
    X(HalfBmp)                    \
    X(MonoFPBmp)                  \
    X(MonoFPBmpMaya)              \
    X(MonoHalfBmp) X(MonoHalfBmpMaya) X(MonoU8Bmp) X(MonoU8BmpMaya) X(MonoS8Bmp) X(MonoS8BmpMaya)

// ---- Scale constants -------------------------------------------------------------------

inline constexpr float kFactorU8 = 0.0039215689f;    // 1/255
inline constexpr float kFactorS8 = 0.0078740157f;    // 1/127
inline constexpr float kFactorU16 = 1.5259022e-05f;  // 1/65535
inline constexpr float kFactorS16 = 3.0518509e-05f;  // 1/32767

// How a buffer of the type applies a transfer curve.
enum class TransferRule {
    kKeepCurveOnly,     // float and shared-exponent types: the curve is baked in at load
    kConverterNoTable,  // signed and half types: the curve runs per texel
    kConverterTable8,   // unsigned 8-bit types: 256-entry look-up table
    kConverterTable16,  // unsigned 16-bit type: 65536-entry look-up table
};

// Per-type facts: format number (-1 for none; the Maya variants share their plain type's
// number), the printed type name, the normalising factor and the transfer rule.
template <class T>
struct PixelTraits;

#define KX_PIXEL_TRAITS(T, format, maya, name, factor, rule)      \
    template <>                                                   \
    struct PixelTraits<T> {                                       \
        static constexpr int kFormat = format;                    \
        static constexpr bool kMaya = maya;                       \
        static constexpr const char* kTypeName = name;            \
        static constexpr float kFactor = factor;                  \
        static constexpr TransferRule kRule = TransferRule::rule; \
    }
KX_PIXEL_TRAITS(RGB32Bmp, 0, false, "RBG32Bmp", kFactorU8, kConverterTable8);
KX_PIXEL_TRAITS(AColorBmp, 1, false, "AColorBmp", 1.0f, kKeepCurveOnly);
KX_PIXEL_TRAITS(RGBE32Bmp<0>, 2, false, "RGBE32Bmp", 1.0f, kKeepCurveOnly);
KX_PIXEL_TRAITS(RGB64Bmp, 3, false, "RGB64Bmp", kFactorU16, kConverterTable16);
KX_PIXEL_TRAITS(RGB24Bmp, 4, false, "RGB24Bmp", kFactorU8, kConverterTable8);
KX_PIXEL_TRAITS(HalfBmp, 5, false, "HalfBmp", 1.0f, kConverterNoTable);
KX_PIXEL_TRAITS(MonoFPBmp, 6, false, "MonoFPBmp", 1.0f, kKeepCurveOnly);
KX_PIXEL_TRAITS(MonoU8Bmp, 7, false, "MonoU8Bmp", kFactorU8, kConverterTable8);
KX_PIXEL_TRAITS(MonoHalfBmp, 8, false, "MonoHalfBmp", 1.0f, kConverterNoTable);
KX_PIXEL_TRAITS(MonoS8Bmp, 9, false, "MonoS8Bmp", kFactorS8, kConverterNoTable);
KX_PIXEL_TRAITS(RGB24BmpSigned, 10, false, "RGB24BmpSigned", kFactorS8, kConverterNoTable);
KX_PIXEL_TRAITS(RGB32BmpSigned, 11, false, "RBG32BmpSigned", kFactorS8, kConverterNoTable);
KX_PIXEL_TRAITS(RGB64BmpSigned, 12, false, "RGB64BmpSigned", kFactorS16, kConverterNoTable);
KX_PIXEL_TRAITS(RGB24BmpMaya, 4, true, "RGB24BmpMaya", kFactorU8, kConverterTable8);
KX_PIXEL_TRAITS(RGB24BmpMayaSigned, 10, true, "RGB24BmpMayaSigned", kFactorS8, kConverterNoTable);
KX_PIXEL_TRAITS(RGBE32Bmp<1>, 2, true, "RGBE32BmpMaya", 1.0f, kKeepCurveOnly);
KX_PIXEL_TRAITS(MonoFPBmpMaya, 6, true, "MonoFPBmpMaya", 1.0f, kKeepCurveOnly);
KX_PIXEL_TRAITS(MonoHalfBmpMaya, 8, true, "MonoHalfBmpMaya", 1.0f, kConverterNoTable);
KX_PIXEL_TRAITS(MonoU8BmpMaya, 7, true, "MonoU8BmpMaya", kFactorU8, kConverterTable8);
KX_PIXEL_TRAITS(MonoS8BmpMaya, 9, true, "MonoS8BmpMaya", kFactorS8, kConverterNoTable);
KX_PIXEL_TRAITS(IColorT<double>, -1, false, "", 1.0f, kKeepCurveOnly);
#undef KX_PIXEL_TRAITS

// The look-up table kind of a type: 0 none, 1 256 entries, 2 65536 entries.
template <class T>
constexpr int transferTableKind() {
    return PixelTraits<T>::kRule == TransferRule::kConverterTable8    ? 1
           : PixelTraits<T>::kRule == TransferRule::kConverterTable16 ? 2
                                                                      : 0;
}

// ---- Helpers -------------------------------------------------------------------------

namespace pixel_detail {

inline int8_t sbyte(uint32_t word, int shift) { return static_cast<int8_t>((word >> shift) & 0xffu); }
inline uint32_t ubyte(uint32_t word, int shift) { return (word >> shift) & 0xffu; }

// floor(v) clamped to [lo, hi]; NaN gives 0 (or lo when 0 is outside the range).
inline int floorClamp(float v, int lo, int hi) {
    if (!(v == v)) return lo > 0 ? lo : 0;
    v = std::floor(v);
    if (v <= static_cast<float>(lo)) return lo;
    if (v >= static_cast<float>(hi)) return hi;
    return static_cast<int>(v);
}
// x * 256 clamped to [0, 255], truncated: the unsigned 8-bit writers.
inline uint32_t toU8(float x) { return static_cast<uint32_t>(floorClamp(x * 256.0f, 0, 255)); }
inline int8_t toS8(float x) { return static_cast<int8_t>(floorClamp(x * 128.0f, -127, 127)); }
inline float mean3(const AColor& c) { return (c.r + c.g + c.b) * 0.33333334f; }

// 2^(e - 136) for the exponent byte e (0 for e = 0), formed in double and narrowed.
float rgbeScale(uint32_t e);

}  // namespace pixel_detail

// RGBE bytes of a float colour: negative channels count as 0, a largest channel below
// 1e-32 (or NaN) gives four zero bytes, the exponent byte wraps modulo 256.
void encodeRgbe(float r, float g, float b, uint8_t out[4]);
// (r, g, b) of RGBE bytes; exponent 0 is black.
void decodeRgbe(const uint8_t in[4], float& r, float& g, float& b);

// ---- fromPixel -------------------------------------------------------------------------

using pixel_detail::sbyte;
using pixel_detail::ubyte;

inline AColor fromPixel(const RGB32Bmp& p) {
    return {ubyte(p.v, 16) * kFactorU8, ubyte(p.v, 8) * kFactorU8, ubyte(p.v, 0) * kFactorU8,
            ubyte(p.v, 24) * kFactorU8};
}
inline AColor fromPixel(const RGB32BmpSigned& p) {
    return {sbyte(p.v, 16) * kFactorS8, sbyte(p.v, 8) * kFactorS8, sbyte(p.v, 0) * kFactorS8,
            sbyte(p.v, 24) * kFactorS8};
}
inline AColor fromPixel(const RGB24Bmp& p) {
    return {p.r * kFactorU8, p.g * kFactorU8, p.b * kFactorU8, 1.0f};
}
inline AColor fromPixel(const RGB24BmpMaya& p) {
    float r = p.r * kFactorU8, g = p.g * kFactorU8, b = p.b * kFactorU8;
    return {r, g, b, colorLuminance(r, g, b)};
}
inline AColor fromPixel(const RGB24BmpSigned& p) {
    return {p.r * kFactorS8, p.g * kFactorS8, p.b * kFactorS8, 1.0f};
}
inline AColor fromPixel(const RGB24BmpMayaSigned& p) {
    float r = p.r * kFactorS8, g = p.g * kFactorS8, b = p.b * kFactorS8;
    return {r, g, b, colorLuminance(r, g, b)};
}
inline AColor fromPixel(const RGB64Bmp& p) {
    return {p.r * kFactorU16, p.g * kFactorU16, p.b * kFactorU16, p.a * kFactorU16};
}
inline AColor fromPixel(const RGB64BmpSigned& p) {
    return {p.r * kFactorS16, p.g * kFactorS16, p.b * kFactorS16, p.a * kFactorS16};
}
inline AColor fromPixel(const AColorBmp& p) { return {p.r, p.g, p.b, p.a}; }
inline AColor fromPixel(const HalfBmp& p) {
    return {halfToFloat(p.r), halfToFloat(p.g), halfToFloat(p.b), halfToFloat(p.a)};
}
inline AColor fromPixel(const MonoFPBmp& p) { return {p.v, p.v, p.v, 1.0f}; }
inline AColor fromPixel(const MonoFPBmpMaya& p) { return {p.v, p.v, p.v, p.v}; }
inline AColor fromPixel(const MonoHalfBmp& p) {
    float h = halfToFloat(p.v);
    return {h, h, h, 1.0f};
}
inline AColor fromPixel(const MonoHalfBmpMaya& p) {
    float h = halfToFloat(p.v);
    return {h, h, h, h};
}
inline AColor fromPixel(const MonoU8Bmp& p) {
    float x = p.v * kFactorU8;
    return {x, x, x, 1.0f};
}
inline AColor fromPixel(const MonoU8BmpMaya& p) {
    float x = p.v * kFactorU8;
    return {x, x, x, x};
}
inline AColor fromPixel(const MonoS8Bmp& p) {
    float x = p.v * kFactorS8;
    return {x, x, x, 1.0f};
}
inline AColor fromPixel(const MonoS8BmpMaya& p) {
    float x = p.v * kFactorS8;
    return {x, x, x, x};
}
template <int maya>
inline AColor fromPixel(const RGBE32Bmp<maya>& p) {
    const float s = pixel_detail::rgbeScale(p.e);
    AColor c = {p.r * s, p.g * s, p.b * s, 1.0f};
    if (p.e == 0) c.r = c.g = c.b = 0.0f;
    if (maya) c.a = p.e == 0 ? 0.0f : colorLuminance(c.r, c.g, c.b);
    return c;
}

// ---- rawTexel: storage units -----------------------------------------------------------

inline AColor rawTexel(const RGB32Bmp& p) {
    return {float(ubyte(p.v, 16)), float(ubyte(p.v, 8)), float(ubyte(p.v, 0)), float(ubyte(p.v, 24))};
}
inline AColor rawTexel(const RGB32BmpSigned& p) {
    return {float(sbyte(p.v, 16)), float(sbyte(p.v, 8)), float(sbyte(p.v, 0)), float(sbyte(p.v, 24))};
}
inline AColor rawTexel(const RGB24Bmp& p) { return {float(p.r), float(p.g), float(p.b), 255.0f}; }
inline AColor rawTexel(const RGB24BmpMaya& p) {
    float r = p.r, g = p.g, b = p.b;
    return {r, g, b, colorLuminance(r, g, b)};
}
inline AColor rawTexel(const RGB24BmpSigned& p) { return {float(p.r), float(p.g), float(p.b), 127.0f}; }
inline AColor rawTexel(const RGB24BmpMayaSigned& p) {
    float r = p.r, g = p.g, b = p.b;
    return {r, g, b, colorLuminance(r, g, b)};
}
inline AColor rawTexel(const RGB64Bmp& p) { return {float(p.r), float(p.g), float(p.b), float(p.a)}; }
inline AColor rawTexel(const RGB64BmpSigned& p) { return {float(p.r), float(p.g), float(p.b), float(p.a)}; }
inline AColor rawTexel(const MonoU8Bmp& p) { return {float(p.v), float(p.v), float(p.v), 255.0f}; }
inline AColor rawTexel(const MonoU8BmpMaya& p) { return {float(p.v), float(p.v), float(p.v), float(p.v)}; }
inline AColor rawTexel(const MonoS8Bmp& p) { return {float(p.v), float(p.v), float(p.v), 127.0f}; }
inline AColor rawTexel(const MonoS8BmpMaya& p) { return {float(p.v), float(p.v), float(p.v), float(p.v)}; }
// Float, half and shared-exponent types have no factor: raw is the normalised value.
template <class T>
inline AColor rawTexel(const T& p) {
    return fromPixel(p);
}

// ---- tableTexel: unsigned colour codes through a transfer table ------------------------

inline AColor tableTexel(const RGB32Bmp& p, const float* t) {
    return {t[ubyte(p.v, 16)], t[ubyte(p.v, 8)], t[ubyte(p.v, 0)], ubyte(p.v, 24) * kFactorU8};
}
inline AColor tableTexel(const RGB24Bmp& p, const float* t) { return {t[p.r], t[p.g], t[p.b], 1.0f}; }
inline AColor tableTexel(const RGB24BmpMaya& p, const float* t) {
    float r = t[p.r], g = t[p.g], b = t[p.b];
    return {r, g, b, colorLuminance(r, g, b)};
}
inline AColor tableTexel(const RGB64Bmp& p, const float* t) {
    return {t[p.r], t[p.g], t[p.b], p.a * kFactorU16};
}
inline AColor tableTexel(const MonoU8Bmp& p, const float* t) { return {t[p.v], t[p.v], t[p.v], 1.0f}; }
inline AColor tableTexel(const MonoU8BmpMaya& p, const float* t) { return {t[p.v], t[p.v], t[p.v], t[p.v]}; }
// Types without a table read as the scaled path without the curve.
template <class T>
inline AColor tableTexel(const T& p, const float*) {
    return fromPixel(p);
}

// ---- toPixel ---------------------------------------------------------------------------

using pixel_detail::floorClamp;
using pixel_detail::toS8;
using pixel_detail::toU8;

inline void toPixel(const AColor& c, RGB32Bmp& p) {
    p.v = (toU8(c.a) << 24) | (toU8(c.r) << 16) | (toU8(c.g) << 8) | toU8(c.b);
}
inline void toPixel(const AColor& c, RGB32BmpSigned& p) {
    auto u = [](float x) { return static_cast<uint32_t>(static_cast<uint8_t>(toS8(x))); };
    p.v = (u(c.a) << 24) | (u(c.r) << 16) | (u(c.g) << 8) | u(c.b);
}
inline void toPixel(const AColor& c, RGB24Bmp& p) {
    p.r = uint8_t(toU8(c.r)), p.g = uint8_t(toU8(c.g)), p.b = uint8_t(toU8(c.b));
}
inline void toPixel(const AColor& c, RGB24BmpMaya& p) {
    p.r = uint8_t(toU8(c.r)), p.g = uint8_t(toU8(c.g)), p.b = uint8_t(toU8(c.b));
}
inline void toPixel(const AColor& c, RGB24BmpSigned& p) { p.r = toS8(c.r), p.g = toS8(c.g), p.b = toS8(c.b); }
inline void toPixel(const AColor& c, RGB24BmpMayaSigned& p) {
    p.r = toS8(c.r), p.g = toS8(c.g), p.b = toS8(c.b);
}
inline void toPixel(const AColor& c, RGB64Bmp& p) {
    auto u = [](float x) { return static_cast<uint16_t>(floorClamp(x * 65536.0f, 0, 65535)); };
    p.r = u(c.r), p.g = u(c.g), p.b = u(c.b), p.a = u(c.a);
}
inline void toPixel(const AColor& c, RGB64BmpSigned& p) {
    auto s = [](float x) { return static_cast<int16_t>(floorClamp(x * 32768.0f, -32767, 32767)); };
    p.r = s(c.r), p.g = s(c.g), p.b = s(c.b), p.a = s(c.a);
}
inline void toPixel(const AColor& c, AColorBmp& p) { p = {c.r, c.g, c.b, c.a}; }
inline void toPixel(const AColor& c, HalfBmp& p) {
    p = {floatToHalf(c.r), floatToHalf(c.g), floatToHalf(c.b), floatToHalf(c.a)};
}
inline void toPixel(const AColor& c, MonoFPBmp& p) { p.v = pixel_detail::mean3(c); }
inline void toPixel(const AColor& c, MonoFPBmpMaya& p) { p.v = pixel_detail::mean3(c); }
inline void toPixel(const AColor& c, MonoHalfBmp& p) { p.v = floatToHalf(pixel_detail::mean3(c)); }
inline void toPixel(const AColor& c, MonoHalfBmpMaya& p) { p.v = floatToHalf(pixel_detail::mean3(c)); }
inline void toPixel(const AColor& c, MonoU8Bmp& p) {
    p.v = static_cast<uint8_t>(floorClamp((c.r + c.g + c.b) * 85.333336f, 0, 255));
}
inline void toPixel(const AColor& c, MonoU8BmpMaya& p) {
    p.v = static_cast<uint8_t>(floorClamp((c.r + c.g + c.b) * 85.333336f, 0, 255));
}
inline void toPixel(const AColor& c, MonoS8Bmp& p) {
    p.v = static_cast<int8_t>(floorClamp((c.r + c.g + c.b) * 42.666668f, -127, 127));
}
inline void toPixel(const AColor& c, MonoS8BmpMaya& p) {
    p.v = static_cast<int8_t>(floorClamp((c.r + c.g + c.b) * 42.666668f, -127, 127));
}
template <int maya>
inline void toPixel(const AColor& c, RGBE32Bmp<maya>& p) {
    uint8_t bytes[4];
    encodeRgbe(c.r, c.g, c.b, bytes);
    p = {bytes[0], bytes[1], bytes[2], bytes[3]};
}
inline void toPixel(const AColor& c, IColorT<double>& p) { p = {c.r, c.g, c.b, c.a}; }

template <class T>
inline T toPixel(const AColor& c) {
    T p;
    toPixel(c, p);
    return p;
}

// ---- Pixels handed over in memory ------------------------------------------------------

// Bytes blue, green, red, exponent; exponent 0 gives (0, 0, 0, 1).
AColor readBGRE32(const uint8_t bytes[4]);
// Three halves r, g, b of a four-half record, with a separate half alpha.
AColor readHalfColor(const half rgb[3], half alpha);
AColor readMonoHalf(half value, half alpha);

}  // namespace TsUtils
