/*
 * Converts single texels between their stored bytes and a float4, with one decode and one encode
 * function per supported format. codecFunctions picks the pair for a format, and texelCodec, the
 * entry point, serves it from a table filled on first use together with the texel's size in bytes.
 * Decoders give channels the format lacks as 0 and a lacking alpha as 1; encoders ignore
 * components the format has no room for. Apart from that constant table the functions keep no
 * state, so a texel's result depends only on its bytes or its float4.
 */
#include "platform/softgpu/texel_format.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/softgpu/format.h"
#include "platform/softgpu/half4.h"

namespace softgpu {

// The straight segment near black also takes negative input, so pow gets a negative base in
// neither this function nor linearToSrgb.
float srgbToLinear(float c) {
    if (c <= 0.04045f) return c / 12.92f;
    return std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float linearToSrgb(float c) {
    if (c <= 0.0031308f) return c * 12.92f;
    return 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

namespace {

using kxmath::saturate;

// Copying through memcpy lets p have any alignment and avoids reading the bytes through a pointer
// of another type; write does the same in the other direction.
template <class T>
T read(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}
template <class T>
void write(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof(T));
}

// Adding 0.5 before the truncating cast rounds to the nearest step: 0.5 with max 255 gives 127.5 +
// 0.5 = 128. The clamp comes first so that the result stays within max, which the packed encoders
// rely on to keep one channel's bits out of the next.
uint32_t toUnorm(float v, uint32_t max) { return static_cast<uint32_t>(saturate(v) * float(max) + 0.5f); }
int32_t toSnorm(float v, int32_t max) {
    float c = v > -1.0f ? (v < 1.0f ? v : 1.0f) : -1.0f;
    if (c != c) c = 0.0f;
    // lround takes halves away from zero, so the two signs mirror each other: with max 127, 0.5
    // becomes 64 and -0.5 becomes -64. As -1 maps to -max, the type's lowest value is not
    // produced.
    return static_cast<int32_t>(std::lround(c * float(max)));
}
// A signed type has one more negative value than positive: -128 / 127 is about -1.008, which the
// max lifts to -1. Both -128 and -127 therefore decode to -1, and encoding that again stores -127.
float fromSnorm(int32_t v, int32_t max) { return std::max(float(v) / float(max), -1.0f); }

// ---- Channels of plain numbers: 32-bit floats, and integers of any width as their values

template <int N, class T>
float4 decodePlain(const uint8_t* p) {
    // The loop overwrites only the first N channels, so a two-channel texel comes out as (r, g, 0,
    // 1). A float holds integers exactly up to 2^24; a 32-bit channel of 16777217 reads as
    // 16777216.
    float4 r{0, 0, 0, 1};
    for (int i = 0; i < N; ++i) r[i] = static_cast<float>(read<T>(p + sizeof(T) * i));
    return r;
}
template <int N, class T>
void encodePlain(uint8_t* p, const float4& v) {
    // For integer channels the cast drops the fraction, 2.9 becoming 2 and -2.9 becoming -2.
    // Unlike in the normalized encoders nothing is clamped here, so v must already lie within T's
    // range.
    for (int i = 0; i < N; ++i) write<T>(p + sizeof(T) * i, static_cast<T>(v[i]));
}

// Fractions in integers of 8 or 16 bits: [0, 1] over the unsigned range, [-1, 1] over the
// signed one (its lowest value read as -1 too).
template <int N, class T>
float4 decodeUnorm(const uint8_t* p) {
    // The largest value of T stands for 1.0, so an 8-bit 51 decodes to 51 / 255 = 0.2. Holding it
    // in 32 bits lets the same code serve both channel widths.
    constexpr uint32_t kMax = std::numeric_limits<T>::max();
    float4 r{0, 0, 0, 1};
    for (int i = 0; i < N; ++i) r[i] = float(read<T>(p + sizeof(T) * i)) / float(kMax);
    return r;
}
template <int N, class T>
void encodeUnorm(uint8_t* p, const float4& v) {
    for (int i = 0; i < N; ++i)
        write<T>(p + sizeof(T) * i, static_cast<T>(toUnorm(v[i], std::numeric_limits<T>::max())));
}
template <int N, class T>
float4 decodeSnorm(const uint8_t* p) {
    constexpr int32_t kMax = std::numeric_limits<T>::max();
    float4 r{0, 0, 0, 1};
    for (int i = 0; i < N; ++i) r[i] = fromSnorm(read<T>(p + sizeof(T) * i), kMax);
    return r;
}
template <int N, class T>
void encodeSnorm(uint8_t* p, const float4& v) {
    for (int i = 0; i < N; ++i)
        write<T>(p + sizeof(T) * i, static_cast<T>(toSnorm(v[i], std::numeric_limits<T>::max())));
}

// ---- 16-bit channels

template <int N>
float4 decodeFloat16(const uint8_t* p) {
    float4 r{0, 0, 0, 1};
    if constexpr (N == 4) {
        uint16_t h[4];
        std::memcpy(h, p, sizeof h);
        // Writes all four channels starting at r.x, which needs float4's components to lie next to
        // each other in memory; encodeFloat16 needs the same for its read from v.x.
        halfBitsToFloats(h, &r.x);
    } else {
        for (int i = 0; i < N; ++i) r[i] = halfBitsToFloat(read<uint16_t>(p + 2 * i));
    }
    return r;
}
template <int N>
void encodeFloat16(uint8_t* p, const float4& v) {
    if constexpr (N == 4) {
        // Four channels converted at once, the same bits.
        encodeHalfTexel(p, &v.x);
    } else {
        for (int i = 0; i < N; ++i) write<uint16_t>(p + 2 * i, floatToHalfBits(v[i]));
    }
}

// ---- 8-bit channels

float4 decodeSrgb8(const uint8_t* p) {
    // Only the colour channels go through the curve; alpha is stored linearly and is just scaled.
    return {srgbToLinear(p[0] / 255.0f), srgbToLinear(p[1] / 255.0f), srgbToLinear(p[2] / 255.0f),
            p[3] / 255.0f};
}
void encodeSrgb8(uint8_t* p, const float4& v) {
    // Clamping comes before the curve, so the curve sees only displayable values. Linear 0.5
    // becomes about 0.7354 on the curve and is stored as 188, where a plain unorm channel would
    // hold 128.
    for (int i = 0; i < 3; ++i) p[i] = static_cast<uint8_t>(toUnorm(linearToSrgb(saturate(v[i])), 255));
    p[3] = static_cast<uint8_t>(toUnorm(v.w, 255));
}
// Blue lies in the lowest byte, so bytes 0 and 2 trade places on the way to x and z.
float4 decodeBgra8(const uint8_t* p) { return {p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f, p[3] / 255.0f}; }
void encodeBgra8(uint8_t* p, const float4& v) {
    p[0] = static_cast<uint8_t>(toUnorm(v.z, 255));
    p[1] = static_cast<uint8_t>(toUnorm(v.y, 255));
    p[2] = static_cast<uint8_t>(toUnorm(v.x, 255));
    p[3] = static_cast<uint8_t>(toUnorm(v.w, 255));
}
float4 decodeBgrx8(const uint8_t* p) { return {p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f, 1.0f}; }
void encodeBgrx8(uint8_t* p, const float4& v) {
    encodeBgra8(p, v);
    // Must follow encodeBgra8, which has just put v.w into this byte. The decoder ignores the byte
    // and reports alpha as 1, and storing 255 keeps the bytes in agreement with that.
    p[3] = 255;
}
float4 decodeBgraSrgb8(const uint8_t* p) {
    return {srgbToLinear(p[2] / 255.0f), srgbToLinear(p[1] / 255.0f), srgbToLinear(p[0] / 255.0f),
            p[3] / 255.0f};
}
void encodeBgraSrgb8(uint8_t* p, const float4& v) {
    // The texel is built in red-first order in a temporary and then swizzled, so the curve and
    // rounding stay the same as in encodeSrgb8.
    uint8_t rgba[4];
    encodeSrgb8(rgba, v);
    p[0] = rgba[2];
    p[1] = rgba[1];
    p[2] = rgba[0];
    p[3] = rgba[3];
}
float4 decodeA8(const uint8_t* p) { return {0, 0, 0, p[0] / 255.0f}; }
void encodeA8(uint8_t* p, const float4& v) { p[0] = static_cast<uint8_t>(toUnorm(v.w, 255)); }

// ---- packed formats

float4 decodeRgb10A2(const uint8_t* p) {
    // Red takes the lowest ten bits and alpha the top two. Alpha thus has four levels, 0, 1/3, 2/3
    // and 1; encoding 0.5 gives 3 * 0.5 + 0.5 = 2, which reads back as 2/3.
    uint32_t v = read<uint32_t>(p);
    return {float(v & 1023u) / 1023.0f, float((v >> 10) & 1023u) / 1023.0f,
            float((v >> 20) & 1023u) / 1023.0f, float(v >> 30) / 3.0f};
}
void encodeRgb10A2(uint8_t* p, const float4& v) {
    write<uint32_t>(p, toUnorm(v.x, 1023) | (toUnorm(v.y, 1023) << 10) | (toUnorm(v.z, 1023) << 20) |
                           (toUnorm(v.w, 3) << 30));
}

// Unsigned small floats of the R11G11B10 format: 5 exponent bits, 6 or 5 mantissa bits.
float decodeSmallFloat(uint32_t bits, int mantissaBits) {
    // There is no sign bit and the exponent isn't masked, so bits must hold nothing above the five
    // exponent bits. With 6 mantissa bits, 960 splits into e = 15 and m = 0, which is 1.0.
    uint32_t e = bits >> mantissaBits;
    uint32_t m = bits & ((1u << mantissaBits) - 1);
    if (e == 31) return m ? NAN : INFINITY;
    // A zero exponent means a denormal: no implied leading 1, and the exponent stays at -14, so
    // values go evenly down to zero. With 6 mantissa bits the smallest step is 2^-20.
    if (e == 0) return std::ldexp(float(m), -14 - mantissaBits);
    return std::ldexp(1.0f + float(m) / float(1u << mantissaBits), int(e) - 15);
}
uint32_t encodeSmallFloat(float v, int mantissaBits) {
    if (!(v > 0.0f)) return 0;  // negatives and NaN
    uint32_t h = floatToHalfBits(v);
    // Infinity, and finite values too large for a half, become the small format's infinity.
    if ((h & 0x7FFFu) >= 0x7C00u) return 31u << mantissaBits;
    // Half has 10 mantissa bits and the same exponent range: round the extra bits away.
    int drop = 10 - mantissaBits;
    // Rounds to nearest, ties to even: it adds just under half of the dropped range, plus one if
    // the lowest kept bit is odd. With four bits dropped, the tie 0x3C08 gains 7 and stays at
    // 0x3C0, while 0x3C18 gains 8 and goes up to 0x3C2. A carry out of the mantissa runs into the
    // exponent, which is the correct next value.
    uint32_t rounded = (h + (1u << (drop - 1)) - 1 + ((h >> drop) & 1u)) >> drop;
    // Rounding must not turn a finite value into infinity. With 6 mantissa bits, 65504 is 0x7BFF
    // as a half and would round to 0x7C0, the pattern of infinity; the min holds it at 0x7BF,
    // which is 65024.
    uint32_t maxFinite = (30u << mantissaBits) | ((1u << mantissaBits) - 1);
    return std::min(rounded, maxFinite);
}
float4 decodeR11G11B10(const uint8_t* p) {
    uint32_t v = read<uint32_t>(p);
    // Red and green have 11 bits each and blue the remaining 10, hence its 5 mantissa bits. The
    // shift by 22 leaves only blue's bits, so it needs no mask.
    return {decodeSmallFloat(v & 0x7FFu, 6), decodeSmallFloat((v >> 11) & 0x7FFu, 6),
            decodeSmallFloat(v >> 22, 5), 1.0f};
}
void encodeR11G11B10(uint8_t* p, const float4& v) {
    write<uint32_t>(
        p, encodeSmallFloat(v.x, 6) | (encodeSmallFloat(v.y, 6) << 11) | (encodeSmallFloat(v.z, 5) << 22));
}

// Gives only the two functions; texelCodec adds the byte size. A new format needs a case here, and
// its functions must touch exactly the bytes that formatInfo reports for one block.
TexelCodec codecFunctions(Format format) {
    switch (format) {
        case Format::R32G32B32A32Float:
            return {decodePlain<4, float>, encodePlain<4, float>};
        case Format::R32G32B32A32Uint:
            return {decodePlain<4, uint32_t>, encodePlain<4, uint32_t>};
        case Format::R32G32B32A32Sint:
            return {decodePlain<4, int32_t>, encodePlain<4, int32_t>};
        case Format::R32G32B32Float:
            return {decodePlain<3, float>, encodePlain<3, float>};
        case Format::R32G32B32Uint:
            return {decodePlain<3, uint32_t>, encodePlain<3, uint32_t>};
        case Format::R32G32B32Sint:
            return {decodePlain<3, int32_t>, encodePlain<3, int32_t>};
        case Format::R16G16B16A16Float:
            return {decodeFloat16<4>, encodeFloat16<4>};
        case Format::R16G16B16A16Unorm:
            return {decodeUnorm<4, uint16_t>, encodeUnorm<4, uint16_t>};
        case Format::R16G16B16A16Snorm:
            return {decodeSnorm<4, int16_t>, encodeSnorm<4, int16_t>};
        case Format::R16G16B16A16Uint:
            return {decodePlain<4, uint16_t>, encodePlain<4, uint16_t>};
        case Format::R16G16B16A16Sint:
            return {decodePlain<4, int16_t>, encodePlain<4, int16_t>};
        case Format::R32G32Float:
            return {decodePlain<2, float>, encodePlain<2, float>};
        case Format::R32G32Uint:
            return {decodePlain<2, uint32_t>, encodePlain<2, uint32_t>};
        case Format::R32G32Sint:
            return {decodePlain<2, int32_t>, encodePlain<2, int32_t>};
        case Format::R10G10B10A2Unorm:
            return {decodeRgb10A2, encodeRgb10A2};
        case Format::R11G11B10Float:
            return {decodeR11G11B10, encodeR11G11B10};
        case Format::R8G8B8A8Unorm:
            return {decodeUnorm<4, uint8_t>, encodeUnorm<4, uint8_t>};
        case Format::R8G8B8A8UnormSrgb:
            return {decodeSrgb8, encodeSrgb8};
        case Format::R8G8B8A8Snorm:
            return {decodeSnorm<4, int8_t>, encodeSnorm<4, int8_t>};
        // Integer formats keep their values instead of being scaled to fractions: a byte of 200
        // decodes to 200.0 here and to about 0.784 as Unorm.
        case Format::R8G8B8A8Uint:
            return {decodePlain<4, uint8_t>, encodePlain<4, uint8_t>};
        case Format::R8G8B8A8Sint:
            return {decodePlain<4, int8_t>, encodePlain<4, int8_t>};
        case Format::B8G8R8A8Unorm:
            return {decodeBgra8, encodeBgra8};
        case Format::B8G8R8A8UnormSrgb:
            return {decodeBgraSrgb8, encodeBgraSrgb8};
        case Format::B8G8R8X8Unorm:
            return {decodeBgrx8, encodeBgrx8};
        case Format::R16G16Float:
            return {decodeFloat16<2>, encodeFloat16<2>};
        case Format::R16G16Unorm:
            return {decodeUnorm<2, uint16_t>, encodeUnorm<2, uint16_t>};
        case Format::R16G16Snorm:
            return {decodeSnorm<2, int16_t>, encodeSnorm<2, int16_t>};
        case Format::R16G16Uint:
            return {decodePlain<2, uint16_t>, encodePlain<2, uint16_t>};
        case Format::R16G16Sint:
            return {decodePlain<2, int16_t>, encodePlain<2, int16_t>};
        case Format::R32Float:
        // Depth formats share the codec of the one-channel colour format with the same bits, so a
        // depth d decodes to (d, 0, 0, 1).
        case Format::D32Float:
            return {decodePlain<1, float>, encodePlain<1, float>};
        case Format::R32Uint:
            return {decodePlain<1, uint32_t>, encodePlain<1, uint32_t>};
        case Format::R32Sint:
            return {decodePlain<1, int32_t>, encodePlain<1, int32_t>};
        case Format::R8G8Unorm:
            return {decodeUnorm<2, uint8_t>, encodeUnorm<2, uint8_t>};
        case Format::R8G8Snorm:
            return {decodeSnorm<2, int8_t>, encodeSnorm<2, int8_t>};
        case Format::R8G8Uint:
            return {decodePlain<2, uint8_t>, encodePlain<2, uint8_t>};
        case Format::R8G8Sint:
            return {decodePlain<2, int8_t>, encodePlain<2, int8_t>};
        case Format::R16Float:
            return {decodeFloat16<1>, encodeFloat16<1>};
        case Format::R16Unorm:
        case Format::D16Unorm:
            return {decodeUnorm<1, uint16_t>, encodeUnorm<1, uint16_t>};
        case Format::R16Snorm:
            return {decodeSnorm<1, int16_t>, encodeSnorm<1, int16_t>};
        case Format::R16Uint:
            return {decodePlain<1, uint16_t>, encodePlain<1, uint16_t>};
        case Format::R16Sint:
            return {decodePlain<1, int16_t>, encodePlain<1, int16_t>};
        case Format::R8Unorm:
            return {decodeUnorm<1, uint8_t>, encodeUnorm<1, uint8_t>};
        case Format::R8Snorm:
            return {decodeSnorm<1, int8_t>, encodeSnorm<1, int8_t>};
        case Format::R8Uint:
            return {decodePlain<1, uint8_t>, encodePlain<1, uint8_t>};
        case Format::R8Sint:
            return {decodePlain<1, int8_t>, encodePlain<1, int8_t>};
        case Format::A8Unorm:
            return {decodeA8, encodeA8};
        default:
            // The empty codec marks a format that can't be read or written texel by texel;
            // texelCodec tests decode to recognise it.
            return {};
    }
}

}  // namespace

TexelCodec texelCodec(Format format) {
    // Views are set up for every sample, so the codecs are looked up once into a table that
    // covers every format value there is.
    constexpr uint32_t kFormats = 256;
    // A function-local static is initialised once even when several threads make the first call
    // together, and it is only read afterwards, so lookups need no lock of their own.
    static const std::array<TexelCodec, kFormats> kCodecs = [] {
        std::array<TexelCodec, kFormats> codecs{};
        for (uint32_t f = 0; f < kFormats; ++f) {
            // The loop also visits numbers that name no format; these fall to the default case and
            // keep an empty entry, and formatInfo is asked only about formats that have a codec.
            TexelCodec codec = codecFunctions(static_cast<Format>(f));
            // One texel of a plain format is one block of it.
            if (codec.decode) codec.bytes = formatInfo(static_cast<Format>(f)).bytesPerBlock;
            codecs[f] = codec;
        }
        return codecs;
    }();
    const auto index = static_cast<uint32_t>(format);
    // A value beyond the table gets the same empty codec as an unsupported format, so callers have
    // one case to check for.
    return index < kFormats ? kCodecs[index] : TexelCodec{};
}

}  // namespace softgpu
