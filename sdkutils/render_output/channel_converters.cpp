/*
 * Converts runs of render elements into pixels of a numbered format. convertPixels packs its
 * arguments into a Run and picks the element kind, convertKind turns the format number into a
 * template argument, and the loops read through Source and write through store. Formats 100 to 104
 * write one value per pixel, 200 to 203 three and 300 to 303 four. No state is kept between calls;
 * the destination must have room for offset + n pixels.
 */
#include "sdkutils/render_output/channel_converters.h"

#include <cmath>
#include <cstring>

#include "sdkutils/bitmaps/encoding_routines.h"
#include "sdkutils/texbuf/half_float.h"

namespace TsUtils {

namespace {

constexpr float kThird = 0.33333334f;
constexpr float kSixth = 0.16666667f;

// Copies the bytes, so the source needs no particular alignment.
float readFloat(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

int32_t readInt(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// One source kind: the element size, its single value and its three components.
template <ElementKind K>
struct Source;

template <>
struct Source<ElementKind::kInt> {
    static constexpr int32_t kBytes = 4;
    static float single(const uint8_t* e) { return float(readInt(e)); }
    // An integer has no components of its own, so it is shown as a colour derived from its bits.
    static void components(const uint8_t* e, float c[3], bool) { renderIdToColor(readInt(e), c); }
};

template <>
struct Source<ElementKind::kFloat> {
    static constexpr int32_t kBytes = 4;
    static float single(const uint8_t* e) { return readFloat(e); }
    static void components(const uint8_t* e, float c[3], bool) { c[0] = c[1] = c[2] = readFloat(e); }
};

template <>
struct Source<ElementKind::kColor> {
    static constexpr int32_t kBytes = 12;
    static float single(const uint8_t* e) {
        return (readFloat(e) + readFloat(e + 4) + readFloat(e + 8)) * kThird;
    }
    static void components(const uint8_t* e, float c[3], bool) {
        c[0] = readFloat(e);
        c[1] = readFloat(e + 4);
        c[2] = readFloat(e + 8);
    }
};

template <>
struct Source<ElementKind::kVector2> {
    static constexpr int32_t kBytes = 8;
    static float single(const uint8_t* e) { return (readFloat(e) + readFloat(e + 4)) * 0.5f; }
    static void components(const uint8_t* e, float c[3], bool) {
        c[0] = readFloat(e);
        c[1] = readFloat(e + 4);
        c[2] = 0.0f;
    }
};

// Maps components from -1..1 to 0..1. The single value is the mean of the mapped components: (1,
// 0) gives 1 * 0.25 + 0.5 = 0.75, the mean of 1 and 0.5.
template <>
struct Source<ElementKind::kDisplayVector2> {
    static constexpr int32_t kBytes = 8;
    static float single(const uint8_t* e) { return (readFloat(e) + readFloat(e + 4)) * 0.25f + 0.5f; }
    static void components(const uint8_t* e, float c[3], bool floatFormat) {
        c[0] = (readFloat(e) + 1.0f) * 0.5f;
        c[1] = (readFloat(e + 4) + 1.0f) * 0.5f;
        // Float formats get 0.5, which is what a zero component maps to; integer formats get 0.
        c[2] = floatFormat ? 0.5f : 0.0f;
    }
};

// Signed vectors read as colours do.
template <>
struct Source<ElementKind::kVector> : Source<ElementKind::kColor> {};

template <>
struct Source<ElementKind::kDisplayVector> {
    static constexpr int32_t kBytes = 12;
    static float single(const uint8_t* e) {
        // Equals the mean of the three mapped components: (1, 0, 0) gives about 0.667, as do 1,
        // 0.5 and 0.5 averaged.
        return (readFloat(e) + readFloat(e + 4) + readFloat(e + 8)) * kSixth + 0.5f;
    }
    static void components(const uint8_t* e, float c[3], bool) {
        c[0] = (readFloat(e) + 1.0f) * 0.5f;
        c[1] = (readFloat(e + 4) + 1.0f) * 0.5f;
        c[2] = (readFloat(e + 8) + 1.0f) * 0.5f;
    }
};

// Alpha comes as three floats per pixel and is averaged; without an alpha array the pixel is
// opaque. The index counts from the start of the run, without the destination offset.
float alphaOf(const float* alpha, int32_t k) {
    if (!alpha) return 1.0f;
    const float* a = alpha + 3 * int64_t(k);
    return (a[0] + a[1] + a[2]) * kThird;
}

// floor(v) as a 32-bit integer; NaN gives 0 and values beyond the range saturate.
int32_t floorToInt(float v) {
    if (std::isnan(v)) return 0;
    // Computed in double, which holds INT32_MAX exactly, whereas float would round it up to
    // 2147483648. Flooring takes -0.5 to -1, not 0.
    const double f = std::floor(double(v));
    if (f <= double(INT32_MIN)) return INT32_MIN;
    if (f >= double(INT32_MAX)) return INT32_MAX;
    return int32_t(f);
}

// The index counts samples of T, not bytes.
template <class T>
void store(void* dst, int64_t index, T value) {
    std::memcpy(static_cast<uint8_t*>(dst) + index * int64_t(sizeof(T)), &value, sizeof(T));
}

// The offset is in pixels and applies to the destination only; source and alpha start at the run's
// first pixel.
struct Run {
    const uint8_t* source;
    const float* alpha;
    void* dst;
    int64_t offset;
    int32_t n;
    bool bgr;
    const float* dither;  // the table itself, or null
    int32_t x, y;
};

const float* ditherEntry(const Run& r, int32_t k) {
    // The table repeats every 128 pixels in both directions, with four floats per entry. The
    // second modulo keeps negative positions in range: x = -3 gives -3, then 125. Position (130,
    // 1) becomes column 2 of row 1 and starts at float 4 * 130 = 520.
    const int32_t dx = ((r.x + k) % 128 + 128) % 128;
    const int32_t dy = (r.y % 128 + 128) % 128;
    return r.dither + 4 * (int64_t(dy) * 128 + dx);
}

template <ElementKind K>
void convertSingle(const Run& r, int32_t format) {
    using S = Source<K>;
    const bool isInt = K == ElementKind::kInt;
    for (int32_t k = 0; k < r.n; ++k) {
        const uint8_t* e = r.source + int64_t(k) * S::kBytes;
        const int64_t at = r.offset + k;
        switch (format) {
            case 100:
                // Integers keep their low bits instead of being clamped or scaled, so 300 is
                // stored as 44 in 8 bits.
                store<uint8_t>(r.dst, at, isInt ? uint8_t(readInt(e)) : quantize8(S::single(e)));
                break;
            case 101:
                store<uint16_t>(r.dst, at, isInt ? uint16_t(readInt(e)) : quantize16(S::single(e)));
                break;
            case 102:
                store<int32_t>(r.dst, at, isInt ? readInt(e) : floorToInt(S::single(e)));
                break;
            case 103:
                store<half>(r.dst, at, floatToHalf(S::single(e)));
                break;
            case 104:
                store<float>(r.dst, at, S::single(e));
                break;
        }
    }
}

template <ElementKind K, int32_t Format>
void convertComponents(const Run& r) {
    using S = Source<K>;
    constexpr int32_t kComponents = Format >= 300 ? 4 : 3;
    constexpr int32_t kSample = Format % 100;  // 0 bytes, 1 16-bit, 2 half, 3 float
    constexpr bool kFloatFormat = kSample >= 2;
    // For bgr the components are read backwards, c[2] first; alpha stays fourth. The dither values
    // follow the same index, so each colour gets the same dither in either order.
    const int32_t first = r.bgr ? 2 : 0;
    const int32_t step = r.bgr ? -1 : 1;
    for (int32_t k = 0; k < r.n; ++k) {
        float c[3];
        S::components(r.source + int64_t(k) * S::kBytes, c, kFloatFormat);
        const float a = alphaOf(r.alpha, k);
        // Counted in samples: with offset 10 and three components, pixel 2 of the run starts at
        // sample 36.
        const int64_t base = (r.offset + k) * kComponents;
        const float* d = kSample == 0 && r.dither ? ditherEntry(r, k) : nullptr;
        for (int32_t j = 0; j < 3; ++j) {
            const float v = c[first + step * j];
            if constexpr (kSample == 0)
                store<uint8_t>(r.dst, base + j, d ? dither8(v, d[first + step * j]) : quantize8(v));
            else if constexpr (kSample == 1)
                store<uint16_t>(r.dst, base + j, quantize16(v));
            else if constexpr (kSample == 2)
                store<half>(r.dst, base + j, floatToHalf(v));
            else
                store<float>(r.dst, base + j, v);
        }
        if constexpr (kComponents == 4) {
            // A missing alpha is written as exactly 255 without dither, because a dither value of
            // -1.5 would turn 1.0 into 254.
            if constexpr (kSample == 0)
                store<uint8_t>(r.dst, base + 3,
                               !r.alpha ? uint8_t(255)
                               : d      ? dither8(a, d[3])
                                        : quantize8(a));
            else if constexpr (kSample == 1)
                store<uint16_t>(r.dst, base + 3, r.alpha ? quantize16(a) : uint16_t(65535));
            else if constexpr (kSample == 2)
                store<half>(r.dst, base + 3, floatToHalf(a));
            else
                store<float>(r.dst, base + 3, a);
        }
    }
}

// Makes the format a compile-time value, so the sample type is settled outside the pixel loop. An
// unknown format writes nothing.
template <ElementKind K>
void convertKind(const Run& r, int32_t format) {
    switch (format) {
        case 100:
        case 101:
        case 102:
        case 103:
        case 104:
            return convertSingle<K>(r, format);
        case 200:
            return convertComponents<K, 200>(r);
        case 201:
            return convertComponents<K, 201>(r);
        case 202:
            return convertComponents<K, 202>(r);
        case 203:
            return convertComponents<K, 203>(r);
        case 300:
            return convertComponents<K, 300>(r);
        case 301:
            return convertComponents<K, 301>(r);
        case 302:
            return convertComponents<K, 302>(r);
        case 303:
            return convertComponents<K, 303>(r);
        default:
            return;
    }
}

}  // namespace

// Must agree with kBytes of the matching Source, which sets the step through the source data.
int32_t elementBytes(ElementKind kind) {
    switch (kind) {
        case ElementKind::kInt:
        case ElementKind::kFloat:
            return 4;
        case ElementKind::kVector2:
        case ElementKind::kDisplayVector2:
            return 8;
        default:
            return 12;
    }
}

int32_t bytesPerPixel(int32_t format) { return pixelTypeSize(format); }

uint8_t quantize8(float v) {
    if (!(v > 0.0f)) return 0;  // NaN too
    if (v >= 1.0f) return 255;
    // Splits 0..1 into 256 equal steps rather than rounding to 255ths: 0.5 gives 128 and 0.999
    // gives 255.
    const int32_t q = int32_t(std::floor(v * 256.0f));
    return uint8_t(q > 255 ? 255 : q);
}

uint16_t quantize16(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 65535;
    // The same scheme with 65536 steps, so 0.5 gives 32768.
    const int32_t q = int32_t(std::floor(v * 65536.0f));
    return uint16_t(q > 65535 ? 65535 : q);
}

uint8_t dither8(float v, float d) {
    // The dither is added in units of one output step: 0.3 with 0.5 gives 76.8 + 0.5 = 77.3 and
    // stores 77, where quantize8 gives 76.
    const float t = v * 256.0f + d;
    // Tested before the cast, since converting a float outside the int range is undefined. Such
    // sums give 0, while those within the range are clamped to 0..255.
    if (std::isnan(t) || t >= 2147483648.0f || t < -2147483648.0f) return 0;
    const int32_t i = int32_t(t);
    return uint8_t(i < 0 ? 0 : i > 255 ? 255 : i);
}

// Deals the low 24 bits out to the components in turn, lowest bits to the highest places, so
// neighbouring ids look clearly different. Id 1 gives (0.5, 0, 0), id 2 gives (0, 0.5, 0) and id 8
// gives (0.25, 0, 0). Ids that differ only in the top eight bits share a colour.
void renderIdToColor(int32_t v, float rgb[3]) {
    const uint32_t u = uint32_t(v);
    uint32_t c[3] = {0, 0, 0};
    for (int32_t k = 0; k < 8; ++k)
        for (int32_t j = 0; j < 3; ++j)
            if (u & (1u << (3 * k + j))) c[j] |= 1u << (7 - k);
    // Dividing by 256 matches quantize8, which returns the same byte: 128 becomes 0.5 and then 128
    // again.
    for (int32_t j = 0; j < 3; ++j) rgb[j] = float(c[j]) / 256.0f;
}

void convertPixels(ElementKind kind, const void* source, const float* alpha, void* dst, int32_t format,
                   int64_t offset, int32_t n, bool bgr, const float* const* ditherTable, int32_t x,
                   int32_t y) {
    if (!source || !dst || n <= 0) return;
    // Dithering is off when either the table pointer or the table it points to is null.
    const Run r{static_cast<const uint8_t*>(source),  alpha, dst, offset, n, bgr,
                ditherTable ? *ditherTable : nullptr, x,     y};
    switch (kind) {
        case ElementKind::kInt:
            return convertKind<ElementKind::kInt>(r, format);
        case ElementKind::kFloat:
            return convertKind<ElementKind::kFloat>(r, format);
        case ElementKind::kColor:
            return convertKind<ElementKind::kColor>(r, format);
        case ElementKind::kVector2:
            return convertKind<ElementKind::kVector2>(r, format);
        case ElementKind::kDisplayVector2:
            return convertKind<ElementKind::kDisplayVector2>(r, format);
        case ElementKind::kVector:
            return convertKind<ElementKind::kVector>(r, format);
        case ElementKind::kDisplayVector:
            return convertKind<ElementKind::kDisplayVector>(r, format);
    }
}

}  // namespace TsUtils
