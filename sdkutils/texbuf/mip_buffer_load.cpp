// The in-memory buffers' top level from a file or from the caller's pixels, the grey and
// opacity tests over it and alpha from luminance. The members are instantiated here, once
// per pixel type; the rest of each class is instantiated in mip_levels.cpp.
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

#include "sdkutils/base/multithreaded.h"
#include "sdkutils/base/thread_manager.h"
#include "sdkutils/texbuf/half_float.h"
#include "sdkutils/texbuf/mip_map_buffer.h"
#include "sdkutils/texbuf/mip_taps.h"

namespace TsUtils {

namespace {

// Given both for a reader that reports success but leaves no texels and for caller arguments that
// loadPixels refuses, so code 3 does not always mean that a file was at fault.
ErrorCode formatError() { return makeError(nullptr, 3, "error in file format"); }
ErrorCode memoryError() { return makeError(nullptr, 4, "cannot allocate memory"); }

// ---- What the pixel type decides --------------------------------------------------------

template <class T>
constexpr bool hasAlphaChannel() {
    // For a format outside this list, checkOpacity answers 1 without reading a texel and
    // alphaFromLuminance changes nothing. The list must therefore agree with which pixel types
    // really store an alpha.
    constexpr int f = PixelTraits<T>::kFormat;
    return f == 0 || f == 1 || f == 3 || f == 5 || f == 11 || f == 12;
}
// For these types checkIfMonochrome answers 1 at once, even when no level has been loaded.
template <class T>
constexpr bool isMonoType() {
    constexpr int f = PixelTraits<T>::kFormat;
    return f >= 6 && f <= 9;
}

// The float and shared-exponent types keep the curve applied in their texels: it is baked
// in once the whole top level is there. The others apply it on every read.
template <class T>
void bakeCurve(const TexelTransfer&, Array2D<T>&) {}

// Works in place, so a second pass over the same texels would apply the curve twice. Both loaders
// call it once, after the last texel is written. It is reached only through the bakeCurve
// specialisations below.
template <class T>
void bakeRows(const TexelTransfer& transfer, Array2D<T>& level) {
    if (!transfer.transferCurve || level.isEmpty()) return;
    for (int32_t y = 0; y < level.height; ++y) {
        T* row = level.getPixelPtr(0, y);
        // Each row routine takes its own texel type, so only the matching branch may be compiled
        // for T. Everything that is neither format 1 nor 2 ends in the single-channel float
        // routine.
        if constexpr (PixelTraits<T>::kFormat == 1)
            transfer.applyCurveToAColorRow(row, level.width);
        else if constexpr (PixelTraits<T>::kFormat == 2)
            transfer.applyCurveToRGBERow(row, level.width);
        else
            transfer.applyCurveToMonoFloatRow(row, level.width);
    }
}
// The general bakeCurve is empty, so a type that stores its curve in the texels needs a
// specialisation here. Without one it would load with the curve silently left out.
template <>
void bakeCurve(const TexelTransfer& t, Array2D<AColorBmp>& l) {
    bakeRows(t, l);
}
template <>
void bakeCurve(const TexelTransfer& t, Array2D<MonoFPBmp>& l) {
    bakeRows(t, l);
}
template <>
void bakeCurve(const TexelTransfer& t, Array2D<MonoFPBmpMaya>& l) {
    bakeRows(t, l);
}
template <>
void bakeCurve(const TexelTransfer& t, Array2D<RGBE32Bmp<0>>& l) {
    bakeRows(t, l);
}
template <>
void bakeCurve(const TexelTransfer& t, Array2D<RGBE32Bmp<1>>& l) {
    bakeRows(t, l);
}

// ---- The caller's pixel layouts ---------------------------------------------------------

enum class Channel { kF32, kF16, kU8, kS8, kU16, kS16, kRGBE };

// A shared-exponent pixel counts as four one-byte channels, which is why kRGBE gives 1.
constexpr int channelBytes(Channel c) {
    return c == Channel::kF32 ? 4 : (c == Channel::kF16 || c == Channel::kU16 || c == Channel::kS16) ? 2 : 1;
}

// Where red, green, blue and alpha sit in a packed pixel (mode 0) and in a colour element
// (the other modes), counted in channels. A packed alpha of kOne is 1, kLuminance the
// luminance of the colour and kValue the grey value itself.
constexpr int kOne = -1, kLuminance = -2, kValue = -3;
// packedCount and colorCount are the distances between neighbouring pixels, not the number of
// channels read: a HalfBmp colour element is four channels wide, yet only the first three are
// used. There is no alpha position for colour elements because their alpha comes from a separate
// plane.
struct Layout {
    Channel channel;
    int packedCount, pr, pg, pb, pa;
    int colorCount, cr, cg, cb;
};

// Left without a definition, so that a pixel type missing from the table below stops the build
// instead of getting a wrong layout.
template <class T>
constexpr Layout layoutOf();
#define KX_LAYOUT(T, ...)            \
    template <>                      \
    constexpr Layout layoutOf<T>() { \
        return Layout{__VA_ARGS__};  \
    }
// Packed and colour element orders can differ for one type. With the bytes 10, 20, 30, RGB24Bmp
// takes red from 30 when they are a packed pixel and from 10 when they are a colour element. The
// shared-exponent types swap the other way round, and RGB24BmpSigned keeps one order for both.
KX_LAYOUT(AColorBmp, Channel::kF32, 4, 0, 1, 2, 3, 3, 0, 1, 2)
KX_LAYOUT(HalfBmp, Channel::kF16, 4, 0, 1, 2, 3, 4, 0, 1, 2)
KX_LAYOUT(MonoFPBmp, Channel::kF32, 1, 0, 0, 0, kOne, 1, 0, 0, 0)
KX_LAYOUT(MonoFPBmpMaya, Channel::kF32, 1, 0, 0, 0, kValue, 1, 0, 0, 0)
KX_LAYOUT(MonoHalfBmp, Channel::kF16, 1, 0, 0, 0, kOne, 1, 0, 0, 0)
KX_LAYOUT(MonoHalfBmpMaya, Channel::kF16, 1, 0, 0, 0, kValue, 1, 0, 0, 0)
KX_LAYOUT(MonoU8Bmp, Channel::kU8, 1, 0, 0, 0, kOne, 1, 0, 0, 0)
KX_LAYOUT(MonoU8BmpMaya, Channel::kU8, 1, 0, 0, 0, kValue, 1, 0, 0, 0)
KX_LAYOUT(MonoS8Bmp, Channel::kS8, 1, 0, 0, 0, kOne, 1, 0, 0, 0)
KX_LAYOUT(MonoS8BmpMaya, Channel::kS8, 1, 0, 0, 0, kValue, 1, 0, 0, 0)
KX_LAYOUT(RGB24Bmp, Channel::kU8, 3, 2, 1, 0, kOne, 3, 0, 1, 2)
KX_LAYOUT(RGB24BmpMaya, Channel::kU8, 3, 2, 1, 0, kLuminance, 3, 0, 1, 2)
KX_LAYOUT(RGB24BmpSigned, Channel::kS8, 3, 0, 1, 2, kOne, 3, 0, 1, 2)
KX_LAYOUT(RGB24BmpMayaSigned, Channel::kS8, 3, 0, 1, 2, kLuminance, 3, 0, 1, 2)
KX_LAYOUT(RGB32Bmp, Channel::kU8, 4, 2, 1, 0, 3, 4, 0, 1, 2)
KX_LAYOUT(RGB32BmpSigned, Channel::kS8, 4, 2, 1, 0, 3, 4, 0, 1, 2)
KX_LAYOUT(RGB64Bmp, Channel::kU16, 4, 0, 1, 2, 3, 4, 0, 1, 2)
KX_LAYOUT(RGB64BmpSigned, Channel::kS16, 4, 0, 1, 2, 3, 4, 0, 1, 2)
KX_LAYOUT(RGBE32Bmp<0>, Channel::kRGBE, 4, 0, 1, 2, kOne, 4, 2, 1, 0)
KX_LAYOUT(RGBE32Bmp<1>, Channel::kRGBE, 4, 0, 1, 2, kLuminance, 4, 2, 1, 0)
#undef KX_LAYOUT

template <Channel C>
float readChannel(const unsigned char* p, int64_t index) {
    // The index counts channels, not bytes: index 5 of a kU16 source starts at byte 10.
    p += index * channelBytes(C);
    if constexpr (C == Channel::kF32) {
        float v;
        // Copied rather than read through a cast pointer, since the caller's memory need not be
        // aligned for the wider type. The 16-bit branches do the same.
        std::memcpy(&v, p, 4);
        return v;
    } else if constexpr (C == Channel::kF16) {
        half v;
        std::memcpy(&v, p, 2);
        return halfToFloat(v);
    } else if constexpr (C == Channel::kU8 || C == Channel::kRGBE) {
        return float(*p) * kFactorU8;
    } else if constexpr (C == Channel::kS8) {
        // The cast makes the byte 0xFF count as -1; read as unsigned it would be 255.
        return float(static_cast<signed char>(*p)) * kFactorS8;
    } else if constexpr (C == Channel::kU16) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return float(v) * kFactorU16;
    } else {
        int16_t v;
        std::memcpy(&v, p, 2);
        return float(v) * kFactorS16;
    }
}

// Shared-exponent bytes: each colour byte times 2^(E - 136), all zero for E = 0.
AColor rgbeColor(const unsigned char* p, int r, int g, int b) {
    // The exponent is the fourth byte whatever the colour order, so only r, g and b are passed in.
    // For example, E = 129 gives a factor of 2^-7, and a colour byte of 128 then reads as 1.0.
    const unsigned e = p[3];
    if (e == 0) return {0.0f, 0.0f, 0.0f, 1.0f};
    const float f = static_cast<float>(std::ldexp(1.0, int(e) - 136));
    return {p[r] * f, p[g] * f, p[b] * f, 1.0f};
}

template <class T>
AColor packedColor(const unsigned char* src, int64_t i) {
    constexpr Layout L = layoutOf<T>();
    AColor c;
    if constexpr (L.channel == Channel::kRGBE) {
        const unsigned char* p = src + i * 4;
        c = rgbeColor(p, L.pr, L.pg, L.pb);
        // A zero exponent means black, and its alpha is then 0 rather than the 1 that rgbeColor
        // returned.
        if (L.pa == kLuminance) c.a = p[3] == 0 ? 0.0f : colorLuminance(c.r, c.g, c.b);
        return c;
    } else {
        // Position of the pixel's first channel. Pixel 2 of an RGB24Bmp source starts at 6, so
        // blue is read at 6, green at 7 and red at 8.
        const int64_t at = i * L.packedCount;
        c.r = readChannel<L.channel>(src, at + L.pr);
        c.g = readChannel<L.channel>(src, at + L.pg);
        c.b = readChannel<L.channel>(src, at + L.pb);
        // Negative values of pa are markers, not positions. Choosing at compile time keeps them
        // from being used as an index.
        if constexpr (L.pa >= 0)
            c.a = readChannel<L.channel>(src, at + L.pa);
        else if constexpr (L.pa == kOne)
            c.a = 1.0f;
        else if constexpr (L.pa == kValue)
            c.a = c.r;
        else
            c.a = colorLuminance(c.r, c.g, c.b);
        return c;
    }
}

// A colour element with its alpha (given as a float already converted); the two
// shared-exponent types take no alpha from the caller.
template <class T>
AColor elementColor(const unsigned char* src, int64_t i, float alpha) {
    constexpr Layout L = layoutOf<T>();
    if constexpr (L.channel == Channel::kRGBE) {
        (void)alpha;
        const unsigned char* p = src + i * 4;
        AColor c = rgbeColor(p, L.cr, L.cg, L.cb);
        if (L.pa == kLuminance) c.a = p[3] == 0 ? 0.0f : colorLuminance(c.r, c.g, c.b);
        return c;
    } else {
        const int64_t at = i * L.colorCount;
        // The caller's alpha is taken as given, even for types whose packed form derives it:
        // RGB24BmpMaya uses luminance in packed mode but not here.
        return {readChannel<L.channel>(src, at + L.cr), readChannel<L.channel>(src, at + L.cg),
                readChannel<L.channel>(src, at + L.cb), alpha};
    }
}

// The alpha element at index i, converted; the default alpha (the channel's largest
// value) converts to 1.
template <class T>
float alphaElement(const unsigned char* alpha, int64_t i) {
    // Alphas lie one after another in the same channel type as the colours, so index i needs no
    // stride. A null plane reads as fully opaque.
    constexpr Layout L = layoutOf<T>();
    if constexpr (L.channel == Channel::kRGBE)
        return 1.0f;
    else
        return alpha ? readChannel<L.channel>(alpha, i) : 1.0f;
}

// ---- Jobs over the top level -------------------------------------------------------------

struct OpaquePredicate {
    // The threshold lets an alpha that rounding left just under 1 still pass. A NaN alpha fails
    // the comparison, so that texel counts as not opaque.
    static bool accept(const AColor& c) { return c.a >= 0.999999f; }
};
// A NaN difference does not reject: a texel with a NaN channel counts as grey.
struct MonochromePredicate {
    static bool accept(const AColor& c) {
        // All three pairs are compared because the tolerance does not carry over: with channels 0,
        // 0.0000009 and 0.0000018 both neighbouring pairs pass, but red and blue differ by too
        // much.
        return !(std::fabs(c.r - c.g) >= 1e-6f) && !(std::fabs(c.g - c.b) >= 1e-6f) &&
               !(std::fabs(c.r - c.b) >= 1e-6f);
    }
};

// The level and numJobs must be set before the run. The result starts at 1 and can only drop to 0,
// so it does not matter which band fails first or how many do, and relaxed access is enough.
template <class T, class Predicate>
class CheckImageMT : public MultiThreadedFor {
public:
    void processIndex(int index, int*, int, int) override {
        // The split depends on numJobs, which must equal the number of jobs started, or some rows
        // would go unchecked.
        const RowBand band = rowBand(index, numJobs, level->height);
        for (int32_t y = band.begin; y < band.end; ++y) {
            const T* row = level->getPixelPtr(0, y);
            for (int32_t x = 0; x < level->width; ++x)
                if (!Predicate::accept(fromPixel(row[x]))) {
                    result.store(0, std::memory_order_relaxed);
                    return;
                }
            // Another band failed: the answer is known.
            if (result.load(std::memory_order_relaxed) == 0) return;
        }
    }
    const char* getThreadName() override { return "CheckImage"; }

    Array2D<T>* level = nullptr;
    int32_t numJobs = 1;
    std::atomic<int32_t> result{1};
};

// Rewrites the level in place. Each job writes only to the rows of its own band, and the luminance
// of a texel depends on that texel alone, so no locking is needed.
template <class T>
class AlphaFromLuminanceMT : public MultiThreadedFor {
public:
    void processIndex(int index, int*, int, int) override {
        const RowBand band = rowBand(index, numJobs, level->height);
        for (int32_t y = band.begin; y < band.end; ++y) {
            T* row = level->getPixelPtr(0, y);
            for (int32_t x = 0; x < level->width; ++x) {
                AColor c = fromPixel(row[x]);
                c.a = colorLuminance(c.r, c.g, c.b);
                toPixel(c, row[x]);
            }
        }
    }
    const char* getThreadName() override { return "AlphaFromLuminance"; }

    Array2D<T>* level = nullptr;
    int32_t numJobs = 1;
};

template <class Job>
void runBands(Job& job, ThreadManager* manager) {
    // Stored in the job before it starts, because processIndex works out its rows from it. A
    // thread count below 1 becomes a single band covering the whole level.
    job.numJobs = getNumThreads();
    if (job.numJobs < 1) job.numJobs = 1;
    runBandJob(job, manager, job.numJobs);
}

// 1 when every texel of the level passes the predicate, 0 at the first that does not.
template <class Predicate, class T>
int32_t everyTexelPasses(Array2D<T>* level, ThreadManager* manager) {
    // An empty level has no texel that could fail, which is why the callers answer 0 for it before
    // coming here.
    CheckImageMT<T, Predicate> job;
    job.level = level;
    runBands(job, manager);
    return job.result.load();
}

}  // namespace

template <class T>
ErrorCode MipMapBuffer<T, 0>::loadFile(const char* fileName, const char* firstLayer, const char* secondLayer,
                                       ProgressCallback*, int32_t useFileWindows) {
    // Unlike a refusal in loadPixels, a failed file load also gives up the levels already held.
    if (!imageFileReader) {
        freeLevels();
        return makeError(nullptr, 5, "format is not supported");
    }
    if (!baseLevel) {
        baseLevel = new (std::nothrow) Array2D<T>();
        if (!baseLevel) {
            freeLevels();
            return memoryError();
        }
    }
    ImageFileInfo info;
    ErrorCode result = imageFileReader(fileName, firstLayer, secondLayer, baseLevel, &info);
    // A reader may report success and still deliver no texels; that becomes a format error. When
    // the reader gives an error of its own, that one is returned.
    if (result.getCode() != 0 || base()->isEmpty()) {
        resetToBaseLevel();
        freeLevels();
        return result.getCode() != 0 ? result : formatError();
    }
    // The level's own size: that is what its storage was made for.
    width = base()->width;
    height = base()->height;
    scale = 1.0f;
    setFileWindows(useFileWindows, info.dataWindow, info.displayWindow);
    bakeCurve(transfer, *base());
    resetToBaseLevel();
    return ErrorCode();
}

// An alphaMode of 0 means packed pixels, 1 means colour elements sharing a single alpha, and any
// other accepted value means colour elements with one alpha each. Rows follow each other without
// padding, from y = 0 upwards.
template <class T>
ErrorCode MipMapBuffer<T, 0>::loadPixels(const void* source, int32_t w, int32_t h, int32_t alphaMode) {
    // Checked before level 0 changes, so that a refusal leaves the buffer as it was.
    const unsigned char *colors, *alphas;
    // The size is tested first, so pixelPlanes runs only for a usable one. Both pointers are unset
    // until it has succeeded.
    if (w <= 0 || h <= 0 || !pixelPlanes(source, alphaMode, colors, alphas)) return formatError();
    if (!baseLevel) {
        baseLevel = new (std::nothrow) Array2D<T>();
        if (!baseLevel) return memoryError();
    }
    Array2D<T>* top = base();
    top->setSize(w, h);
    if (!top->allocate()) {
        // The tables must never describe a level that is not there.
        freeLevels();
        return memoryError();
    }
    // Mode 1 reads the one alpha before the loop, always from index 0, since its plane need not
    // hold more than that.
    const float sharedAlpha = alphaMode == 1 ? alphaElement<T>(alphas, 0) : 1.0f;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // Widened before multiplying: a 50000 by 50000 image has 2.5 billion pixels, more than
            // an int32_t can count. With w = 4, the pixel at x = 1, y = 2 is element 9.
            const int64_t i = int64_t(y) * w + x;
            if (alphaMode == 0)
                top->setPixel(x, y, packedColor<T>(colors, i));
            else
                top->setPixel(
                    x, y,
                    elementColor<T>(colors, i, alphaMode == 1 ? sharedAlpha : alphaElement<T>(alphas, i)));
        }
    adoptTopLevelSize(w, h);
    // Comes after the loop because it rewrites whole rows; run earlier, it would work on texels
    // not yet written.
    bakeCurve(transfer, *top);
    return ErrorCode();
}

template <class T>
int32_t MipMapBuffer<T, 0>::checkOpacity() {
    // A type without alpha is opaque even with no level loaded, while a type with alpha answers 0
    // when there is nothing to test.
    if constexpr (!hasAlphaChannel<T>()) {
        return 1;
    } else {
        if (!baseLevel || base()->isEmpty()) return 0;
        return everyTexelPasses<OpaquePredicate>(base(), jobThreadManager());
    }
}

template <class T>
int32_t MipMapBuffer<T, 0>::checkIfMonochrome() {
    if constexpr (isMonoType<T>()) {
        return 1;
    } else {
        if (!baseLevel || base()->isEmpty()) return 0;
        return everyTexelPasses<MonochromePredicate>(base(), jobThreadManager());
    }
}

template <class T>
void MipMapBuffer<T, 0>::alphaFromLuminance() {
    if (!baseLevel || base()->isEmpty()) return;
    if constexpr (hasAlphaChannel<T>()) {
        // Runs only when the whole level is opaque, so an alpha that carries information is kept:
        // a single texel at 0.5 leaves the image untouched. A second call therefore normally stops
        // here too, as the first has already lowered the alpha of every texel darker than white.
        if (!checkOpacity()) return;
        AlphaFromLuminanceMT<T> job;
        // Only level 0 is rewritten; any smaller levels already built keep their old alpha.
        job.level = base();
        runBands(job, jobThreadManager());
    }
}

// These members are defined in a source file, so other sources can link only to what is
// instantiated here. A new member defined above needs its own line in this list, and a new pixel
// type needs a layout row as well as an entry in KX_FOR_EACH_BUFFER_TYPE.
#define KX_INSTANTIATE_LOAD(T)                                                                 \
    template ErrorCode MipMapBuffer<T, 0>::loadFile(const char*, const char*, const char*,     \
                                                    ProgressCallback*, int32_t);               \
    template ErrorCode MipMapBuffer<T, 0>::loadPixels(const void*, int32_t, int32_t, int32_t); \
    template int32_t MipMapBuffer<T, 0>::checkOpacity();                                       \
    template int32_t MipMapBuffer<T, 0>::checkIfMonochrome();                                  \
    template void MipMapBuffer<T, 0>::alphaFromLuminance();
KX_FOR_EACH_BUFFER_TYPE(KX_INSTANTIATE_LOAD)
#undef KX_INSTANTIATE_LOAD

}  // namespace TsUtils
