// Optimized copies: a grey or opaque in-memory image moved into a smaller pixel type. The
// conversions fold the decode of the source and the packing of the target into one factor
// each; they never apply the transfer curve, which the copy takes over instead.
#include <cmath>
#include <new>
#include <type_traits>

#include "sdkutils/base/multithreaded.h"
#include "sdkutils/base/thread_manager.h"
#include "sdkutils/texbuf/half_float.h"
#include "sdkutils/texbuf/mip_map_buffer.h"
#include "sdkutils/texbuf/mip_taps.h"

namespace TsUtils {

namespace {

// The range is tested before the cast, because converting a NaN or an out-of-range float to an
// integer is undefined. Floor rounds away from zero below it, so -1.008 becomes -2.
int32_t clampFloor(float v, int32_t lo, int32_t hi) {
    const float f = std::floor(v);
    if (!(f >= float(lo))) return lo;  // NaN included
    if (f > float(hi)) return hi;
    return int32_t(f);
}

// The colour codes of the 32-bit words, whatever their byte order in memory.
uint32_t codeR(const RGB32Bmp& p) { return (p.v >> 16) & 255u; }
uint32_t codeG(const RGB32Bmp& p) { return (p.v >> 8) & 255u; }
uint32_t codeB(const RGB32Bmp& p) { return p.v & 255u; }
// The int8_t cast restores the sign of the byte: 0xFF reads as -1 and 0x80 as -128. Without it
// negative codes would enter the sums as large positive ones.
int32_t codeR(const RGB32BmpSigned& p) { return int8_t((p.v >> 16) & 255u); }
int32_t codeG(const RGB32BmpSigned& p) { return int8_t((p.v >> 8) & 255u); }
int32_t codeB(const RGB32BmpSigned& p) { return int8_t(p.v & 255u); }
// The return type needs a member r, so this template drops out for pixel types without one; the
// 32-bit words take the overloads above.
template <class P>
auto codeR(const P& p) -> decltype(int32_t(p.r)) {
    return p.r;
}
template <class P>
auto codeG(const P& p) -> decltype(int32_t(p.g)) {
    return p.g;
}
template <class P>
auto codeB(const P& p) -> decltype(int32_t(p.b)) {
    return p.b;
}

// Scaling to 256 instead of 255 puts a grey code slightly above its integer, so rounding error
// cannot make the floor lose a step. Grey 254 sums to 762 and gives 254.996, stored as 254; grey
// 255 gives about 256 and needs the clamp.
constexpr float kMeanU8 = 0.33464056f;  // 256 / 765
// The same surplus moves negative codes down: grey 5 sums to 15, gives 5.04 and stays 5, while
// grey -1 sums to -3, gives -1.008 and is floored to -2.
constexpr float kMeanS8 = 0.335958f;    // 128 / 381
constexpr float kWidenU8 = 1.0039216f;  // 256 / 255
constexpr float kWidenS8 = 1.007874f;   // 128 / 127
constexpr float kThird = 0.33333334f;

// Nothing is clamped, so means above 1 survive. Alpha is not read; makeOptimizedCopy has checked
// it beforehand.
template <class M>
void convert(const AColorBmp& s, M& d) {
    d.v = ((s.r + s.g) + s.b) * kThird;
}
template <class M>
void convert(const HalfBmp& s, M& d) {
    // The sum is formed in float and rounded to half once, at the end.
    d.v = floatToHalf(((halfToFloat(s.r) + halfToFloat(s.g)) + halfToFloat(s.b)) * kThird);
}
// Unsigned sources to one unsigned byte.
template <class S>
void toMonoU8(const S& s, uint8_t& v) {
    v = uint8_t(clampFloor(float(int32_t(codeR(s) + codeG(s) + codeB(s))) * kMeanU8, 0, 255));
}
template <class S>
void toMonoS8(const S& s, int8_t& v) {
    // The lower limit is -127, so a source code of -128 is stored as -127.
    v = int8_t(
        clampFloor(float(int32_t(codeR(s)) + int32_t(codeG(s)) + int32_t(codeB(s))) * kMeanS8, -127, 127));
}
// These overloads fix which source goes with which target: a 24-bit type keeps its own layout, a
// 32-bit type may go to either. A new pair needs an entry here as well as in the instantiation
// list at the end.
void convert(const RGB24Bmp& s, MonoU8Bmp& d) { toMonoU8(s, d.v); }
void convert(const RGB24BmpMaya& s, MonoU8BmpMaya& d) { toMonoU8(s, d.v); }
void convert(const RGB32Bmp& s, MonoU8Bmp& d) { toMonoU8(s, d.v); }
void convert(const RGB32Bmp& s, MonoU8BmpMaya& d) { toMonoU8(s, d.v); }
void convert(const RGB24BmpSigned& s, MonoS8Bmp& d) { toMonoS8(s, d.v); }
void convert(const RGB24BmpMayaSigned& s, MonoS8BmpMaya& d) { toMonoS8(s, d.v); }
void convert(const RGB32BmpSigned& s, MonoS8Bmp& d) { toMonoS8(s, d.v); }
void convert(const RGB32BmpSigned& s, MonoS8BmpMaya& d) { toMonoS8(s, d.v); }
// Alpha is dropped; each colour code is re-encoded on its own.
template <class M>
void toRGB24(const RGB32Bmp& s, M& d) {
    d.r = uint8_t(clampFloor(float(codeR(s)) * kWidenU8, 0, 255));
    d.g = uint8_t(clampFloor(float(codeG(s)) * kWidenU8, 0, 255));
    d.b = uint8_t(clampFloor(float(codeB(s)) * kWidenU8, 0, 255));
}
template <class M>
void toRGB24Signed(const RGB32BmpSigned& s, M& d) {
    // Code -126 gives -126.99 and is stored as -127; code 3 gives 3.02 and stays 3.
    d.r = int8_t(clampFloor(float(codeR(s)) * kWidenS8, -127, 127));
    d.g = int8_t(clampFloor(float(codeG(s)) * kWidenS8, -127, 127));
    d.b = int8_t(clampFloor(float(codeB(s)) * kWidenS8, -127, 127));
}
void convert(const RGB32Bmp& s, RGB24Bmp& d) { toRGB24(s, d); }
void convert(const RGB32Bmp& s, RGB24BmpMaya& d) { toRGB24(s, d); }
void convert(const RGB32BmpSigned& s, RGB24BmpSigned& d) { toRGB24Signed(s, d); }
void convert(const RGB32BmpSigned& s, RGB24BmpMayaSigned& d) { toRGB24Signed(s, d); }

// Converts the rows of one band per job index. The levels are borrowed, and both must already have
// storage of at least width x height pixels.
template <class M, class C>
class CopyPixelsMT : public MultiThreadedFor {
public:
    void processIndex(int index, int* stopCode, int, int) override {
        const RowBand band = rowBand(index, numJobs, height);
        for (int32_t y = band.begin; y < band.end; ++y) {
            const C* src = srcLevel->getPixelPtr(0, y);
            M* dst = dstLevel->getPixelPtr(0, y);
            // Overload resolution on the two pixel types picks the conversion at compile time. The
            // row is addressed from its first pixel, so pixels of a row must be contiguous.
            for (int32_t x = 0; x < width; ++x) convert(src[x], dst[x]);
            // A stop request is noticed between rows, so a row once begun is finished.
            if (stopCode && *stopCode) return;
        }
    }
    const char* getThreadName() override { return "CopyPixels"; }

    Array2D<C>* srcLevel = nullptr;
    Array2D<M>* dstLevel = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    // Must equal the job count handed to runBandJob, because rowBand divides the height by it.
    int32_t numJobs = 1;
};

// A new buffer of type M filled from the source, or null.
template <class M, class C>
MipMapBmpBuf<M>* copyInto(MipMapBuffer<C, 0>& source, ThreadManager* manager) {
    // The curve starts as null because copy() installs the source's. The caller owns the returned
    // buffer.
    auto* target = new (std::nothrow) MipMapBmpBuf<M>(manager, nullptr, 0);
    if (!target) return nullptr;
    if (!target->copy(source)) {
        target->freeLevels();
        delete target;
        return nullptr;
    }
    return target;
}

// Chooses the target layout by the flag, nonzero meaning the Maya type, and asks the source which
// thread manager the new buffer should get.
template <class Plain, class Maya, class C>
BmpFloatBuf* copyInto(MipMapBuffer<C, 0>& source, int32_t maya) {
    ThreadManager* manager = source.managerForCopies();
    if (maya) return copyInto<Maya>(source, manager);
    return copyInto<Plain>(source, manager);
}

}  // namespace

// Fills this buffer from the base level of the source and returns 1, or 0 on failure. Opacity and
// greyness are not checked here: alpha is dropped and colours are averaged if the target type
// demands it.
template <class T>
template <class C>
int32_t MipMapBuffer<T, 0>::copy(MipMapBuffer<C, 0>& source) {
    Array2D<C>* from = source.base();
    // Leaves before anything is assigned, so an empty source does not alter the target.
    if (!from || from->isEmpty()) return 0;
    width = source.width;
    height = source.height;
    scale = source.scale;
    interpolation = source.interpolation;
    filterMode = source.filterMode;
    filterParams = source.filterParams;
    displayWindow = source.displayWindow;
    dataWindow = source.dataWindow;
    cropActive = source.cropActive;
    // The target's own rule, so that its look-ups keep applying the source's curve.
    setTransferCurve(source.transfer.transferCurve);
    // An existing level object is kept and resized, so pointers to it stay valid. If a later step
    // fails, the settings above have already been replaced; copyInto discards such a target.
    if (!baseLevel) {
        baseLevel = new (std::nothrow) Array2D<T>();
        if (!baseLevel) return 0;
    }
    Array2D<T>* to = base();
    to->setSize(from->width, from->height);
    if (!to->allocate()) return 0;
    CopyPixelsMT<T, C> job;
    job.srcLevel = from;
    job.dstLevel = to;
    job.width = from->width;
    job.height = from->height;
    // At least one band is needed, or no row would be converted.
    job.numJobs = getNumThreads() > 0 ? getNumThreads() : 1;
    runBandJob(job, jobThreadManager(), job.numJobs);
    // The range comes from the source's two extremes, not from a scan of the stored codes. It
    // therefore keeps the source's alpha and ignores the rounding of the conversion.
    AColor lo, hi;
    from->getMinMax(&lo, &hi);
    to->updateMinMax(lo);
    to->updateMinMax(hi);
    // Only the base level was copied, so the buffer must end up with that single level.
    resetToBaseLevel();
    return 1;
}

// Returns a smaller copy owned by the caller, or null when the type has no smaller form, the
// content does not permit it, or the copy fails. The source is left in place.
template <class T>
BmpFloatBuf* MipMapBuffer<T, 0>::makeOptimizedCopy(int32_t maya) {
    if constexpr (std::is_same_v<T, AColorBmp>) {
        // There is no three-channel float target here, so a coloured image yields null even when
        // opaque.
        if (!checkOpacity() || !checkIfMonochrome()) return nullptr;
        return copyInto<MonoFPBmp, MonoFPBmpMaya>(*this, maya);
    } else if constexpr (std::is_same_v<T, HalfBmp>) {
        if (!checkOpacity() || !checkIfMonochrome()) return nullptr;
        return copyInto<MonoHalfBmp, MonoHalfBmpMaya>(*this, maya);
    } else if constexpr (std::is_same_v<T, RGB32Bmp>) {
        // Opacity comes first because both targets below lose the alpha; greyness then decides
        // between one and three channels.
        if (!checkOpacity()) return nullptr;
        if (checkIfMonochrome()) return copyInto<MonoU8Bmp, MonoU8BmpMaya>(*this, maya);
        return copyInto<RGB24Bmp, RGB24BmpMaya>(*this, maya);
    } else if constexpr (std::is_same_v<T, RGB32BmpSigned>) {
        if (!checkOpacity()) return nullptr;
        if (checkIfMonochrome()) return copyInto<MonoS8Bmp, MonoS8BmpMaya>(*this, maya);
        return copyInto<RGB24BmpSigned, RGB24BmpMayaSigned>(*this, maya);
    } else if constexpr (std::is_same_v<T, RGB24Bmp> || std::is_same_v<T, RGB24BmpMaya> ||
                         std::is_same_v<T, RGB24BmpSigned> || std::is_same_v<T, RGB24BmpMayaSigned>) {
        // Already without alpha: the flag has no variant to choose.
        if (!checkIfMonochrome()) return nullptr;
        return createMonoBuffer(*this, managerForCopies());
    } else {
        (void)maya;
        return nullptr;
    }
}

// These four average whatever they are given, without testing for grey; makeOptimizedCopy does
// that before calling them. Null means the copy failed.
MipMapBmpBuf<MonoU8Bmp>* createMonoBuffer(MipMapBuffer<RGB24Bmp, 0>& source, ThreadManager* manager) {
    return copyInto<MonoU8Bmp>(source, manager);
}
MipMapBmpBuf<MonoU8BmpMaya>* createMonoBuffer(MipMapBuffer<RGB24BmpMaya, 0>& source, ThreadManager* manager) {
    return copyInto<MonoU8BmpMaya>(source, manager);
}
MipMapBmpBuf<MonoS8Bmp>* createMonoBuffer(MipMapBuffer<RGB24BmpSigned, 0>& source, ThreadManager* manager) {
    return copyInto<MonoS8Bmp>(source, manager);
}
MipMapBmpBuf<MonoS8BmpMaya>* createMonoBuffer(MipMapBuffer<RGB24BmpMayaSigned, 0>& source,
                                              ThreadManager* manager) {
    return copyInto<MonoS8BmpMaya>(source, manager);
}

// The member templates are defined in a source file, so other translation units can link only to
// the types instantiated here.
#define KX_INSTANTIATE_OPTIMIZED_COPY(T) template BmpFloatBuf* MipMapBuffer<T, 0>::makeOptimizedCopy(int32_t);
KX_FOR_EACH_BUFFER_TYPE(KX_INSTANTIATE_OPTIMIZED_COPY)
#undef KX_INSTANTIATE_OPTIMIZED_COPY

#define KX_INSTANTIATE_COPY(M, C) template int32_t MipMapBuffer<M, 0>::copy(MipMapBuffer<C, 0>&);
KX_INSTANTIATE_COPY(MonoFPBmp, AColorBmp)
KX_INSTANTIATE_COPY(MonoFPBmpMaya, AColorBmp)
KX_INSTANTIATE_COPY(MonoHalfBmp, HalfBmp)
KX_INSTANTIATE_COPY(MonoHalfBmpMaya, HalfBmp)
KX_INSTANTIATE_COPY(MonoU8Bmp, RGB24Bmp)
KX_INSTANTIATE_COPY(MonoU8BmpMaya, RGB24BmpMaya)
KX_INSTANTIATE_COPY(MonoS8Bmp, RGB24BmpSigned)
KX_INSTANTIATE_COPY(MonoS8BmpMaya, RGB24BmpMayaSigned)
KX_INSTANTIATE_COPY(MonoU8Bmp, RGB32Bmp)
KX_INSTANTIATE_COPY(MonoU8BmpMaya, RGB32Bmp)
KX_INSTANTIATE_COPY(RGB24Bmp, RGB32Bmp)
KX_INSTANTIATE_COPY(RGB24BmpMaya, RGB32Bmp)
KX_INSTANTIATE_COPY(MonoS8Bmp, RGB32BmpSigned)
KX_INSTANTIATE_COPY(MonoS8BmpMaya, RGB32BmpSigned)
KX_INSTANTIATE_COPY(RGB24BmpSigned, RGB32BmpSigned)
KX_INSTANTIATE_COPY(RGB24BmpMayaSigned, RGB32BmpSigned)
#undef KX_INSTANTIATE_COPY

}  // namespace TsUtils
