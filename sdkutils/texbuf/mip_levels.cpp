// The in-memory buffers: level access and the lazy building of the mip chain.
#include <new>

#include "sdkutils/base/multithreaded.h"
#include "sdkutils/base/thread_manager.h"
#include "sdkutils/texbuf/mip_map_buffer.h"
#include "sdkutils/texbuf/mip_taps.h"

namespace TsUtils {

namespace {

// Builds one level from the one above it, in bands of rows. Filtering is done on linear
// values: texels are decoded through the transfer and the result encoded back.
template <class T>
class BuildPlaneMT : public MultiThreadedFor {
public:
    // Turns a job index into a range of destination rows. The ranges do not overlap, so workers
    // write to separate rows and need no lock. With more jobs than rows some ranges are empty: of
    // 8 jobs for 1 row, job 0 gets none and job 7 gets the row.
    void processIndex(int index, int*, int, int) override {
        const RowBand band = rowBand(index, numJobs, dstHeight);
        if (band.begin >= band.end) return;
        if (evenHalving)
            downsampleEven(band);
        else
            downsampleOdd(band);
    }
    const char* getThreadName() override { return "MipLevelBuild"; }

    // Must equal the number of indices the job is run with, or some rows would belong to no index.
    int32_t numJobs = 1;
    int32_t level = 0;
    int32_t evenHalving = 0;
    int32_t dstWidth = 0, dstHeight = 0, srcWidth = 0, srcHeight = 0;
    Array2D<T>* dstLevel = nullptr;
    Array2D<T>* srcLevel = nullptr;
    const TexelTransfer* transfer = nullptr;

private:
    AColor texel(int32_t x, int32_t y) const {
        AColor c;
        return transfer->convertTexel(c, srcLevel->getPixelPtr(x, y));
    }
    // The colour is taken by value because the converter changes it in place. Encoding has to come
    // before packing; a null converter means that values are stored as they are.
    void store(int32_t x, int32_t y, AColor c) const {
        if (const TransferConverter* back = transfer->transferConverter) back->apply(c);
        toPixel(c, *dstLevel->getPixelPtr(x, y));
    }

    // Needs a source exactly twice as large both ways. Destination x reads columns 2x and 2x + 1,
    // so the last one read is srcWidth - 1 and no clamping is needed.
    void downsampleEven(const RowBand& band) const {
        for (int32_t y = band.begin; y < band.end; ++y)
            for (int32_t x = 0; x < dstWidth; ++x) {
                const AColor a = texel(2 * x, 2 * y), b = texel(2 * x + 1, 2 * y);
                const AColor c = texel(2 * x, 2 * y + 1), d = texel(2 * x + 1, 2 * y + 1);
                store(x, y,
                      {(((a.r + b.r) + c.r) + d.r) * 0.25f, (((a.g + b.g) + c.g) + d.g) * 0.25f,
                       (((a.b + b.b) + c.b) + d.b) * 0.25f, (((a.a + b.a) + c.a) + d.a) * 0.25f});
            }
    }

    // Weighs up to 3 x 3 source texels, the product of one set of taps per axis. Going from 5 to 3
    // columns, x = 1 reads columns 1, 2, 3 with weights 0.2, 0.6, 0.2.
    void downsampleOdd(const RowBand& band) const {
        for (int32_t y = band.begin; y < band.end; ++y) {
            const OddTaps rows = oddTaps(y, srcHeight, dstHeight);
            for (int32_t x = 0; x < dstWidth; ++x) {
                const OddTaps cols = oddTaps(x, srcWidth, dstWidth);
                AColor sum = kZeroColor;
                for (int k = 0; k < 3; ++k)
                    for (int l = 0; l < 3; ++l) {
                        const float w = static_cast<float>(cols.weight[k] * rows.weight[l]);
                        // Besides saving a decode, this keeps unused taps out of the sum: zero
                        // times an infinite or NaN texel would be NaN.
                        if (!(w > 0.0f)) continue;
                        const AColor t = texel(cols.index[k], rows.index[l]);
                        sum.r += w * t.r;
                        sum.g += w * t.g;
                        sum.b += w * t.b;
                        sum.a += w * t.a;
                    }
                store(x, y, sum);
            }
        }
    }
};

}  // namespace

template <class T>
BufferClassState MipMapBuffer<T, 0>::s_class;

template <class T>
MipMapBuffer<T, 0>::MipMapBuffer(ThreadManager* manager, TransferCurve* curve, int32_t srgb,
                                 const char* className)
    : MipMapBufferBase(s_class, typeInfoOf<T>(), className, manager, srgb) {
    transfer.attach<T>(curve);
    countLive();
}

template <class T>
MipMapBuffer<T, 0>::~MipMapBuffer() {
    releaseAllLevels();
}

// Sets up the chain without filtering anything; a level gets its storage when it is first read. A
// chain that already exists is left alone, so built levels survive a second call.
template <class T>
void MipMapBuffer<T, 0>::initMipLevels(int32_t enable) {
    if (!baseLevel || base()->isEmpty() || !enable || numLevels > 1) return;
    setupMemoryLevels();
}

template <class T>
ErrorCode MipMapBuffer<T, 0>::setResolution(int32_t w, int32_t h) {
    // An unchanged size keeps the current texels, which are not cleared.
    if (baseLevel && !base()->isEmpty() && w == width && h == height) return ErrorCode();
    // The old levels go first, so the two images never take memory together, but a failed
    // allocation cannot bring the old one back.
    freeLevels();
    auto* top = new (std::nothrow) Array2D<T>();
    if (top) top->setSize(w, h);
    if (!top || !top->allocate()) {
        delete top;
        return makeError("setResolution", 4, "cannot allocate memory");
    }
    baseLevel = top;
    adoptTopLevelSize(w, h);
    return ErrorCode();
}

template <class T>
void MipMapBuffer<T, 0>::getMinMax(AColor& minColor, AColor& maxColor) {
    if (baseLevel) {
        base()->getMinMax(&minColor, &maxColor);
    } else {
        minColor = kZeroColor;
        maxColor = kZeroColor;
    }
    transfer.convertMinMax(minColor, maxColor);
}

// Writes level 0 without applying the curve. Levels already built are not filtered again, so
// pixels belong in place before a lower level is first read.
template <class T>
void MipMapBuffer<T, 0>::setPixel(int32_t x, int32_t y, const AColor& color) {
    Array2D<T>* top = base();
    if (!top || top->isEmpty() || x < 0 || y < 0 || x >= top->width || y >= top->height) return;
    top->setPixel(x, y, color);
}

template <class T>
AColor MipMapBuffer<T, 0>::getPixel(int32_t x, int32_t y) {
    Array2D<T>* top = base();
    if (!top || top->isEmpty() || x < 0 || y < 0 || x >= top->width || y >= top->height) return kZeroColor;
    return fromPixel(*top->getPixelPtr(x, y));
}

// Counts levels that have storage, so the figure grows as levels are built.
template <class T>
int64_t MipMapBuffer<T, 0>::getMemoryUsage() {
    if (!levels) return 0;
    int64_t bytes = 0;
    for (int32_t k = 0; k < numLevels; ++k)
        if (levels[k]) bytes += level(k)->getMemoryUsage();
    return bytes;
}

template <class T>
AColor& MipMapBuffer<T, 0>::getLevelTexel(AColor& out, int32_t x, int32_t y, int32_t k) {
    if (k < 0 || k >= numLevels || !baseLevel || base()->isEmpty()) return out = kZeroColor;
    // The acquire pairs with the release store in ensureLevel: a thread that sees the flag also
    // sees the level pointer and its finished texels, and can read them without the lock.
    if (!levelReady[k].load(std::memory_order_acquire)) {
        ensureLevel(k);
        // A level that could not be had is absent, never read.
        if (!levelReady[k].load(std::memory_order_acquire)) return out = kNoDataColor;
    }
    if (x < 0 || y < 0 || x >= levelWidths[k] || y >= levelHeights[k]) return out = kZeroColor;
    return transfer.convertTexel(out, level(k)->getPixelPtr(x, y));
}

// Clamps the request, tries to build it, then steps down to the finest success. In a chain of
// four, 9 becomes 3, and if level 2 gets no memory the answer is 1. Without an image it is -1.
template <class T>
int32_t MipMapBuffer<T, 0>::builtLevelAtMost(int32_t n) {
    if (!baseLevel || base()->isEmpty() || numLevels <= 0) return -1;
    if (n >= numLevels) n = numLevels - 1;
    if (n < 0) n = 0;
    if (!levelReady[n].load(std::memory_order_acquire)) ensureLevel(n);
    // Levels are built in order, so the built ones are a prefix of the chain.
    while (n > 0 && !levelReady[n].load(std::memory_order_acquire)) --n;
    return n;
}

template <class T>
void MipMapBuffer<T, 0>::ensureLevel(int32_t n) {
    if (n <= 0 || n >= numLevels) return;
    // Held for the whole build, so a second thread wanting the same level waits here and then
    // leaves through the check that follows.
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (levelReady[n].load(std::memory_order_acquire)) return;
    ThreadManager* manager = jobThreadManager();
    const int32_t bands = getNumThreads();
    BuildPlaneMT<T> job;
    job.numJobs = bands;
    job.transfer = &transfer;
    // Each level is filtered from the one before it, so asking for level 3 builds 1 and 2 first.
    for (int32_t i = 1; i <= n; ++i) {
        // Relaxed is enough here, as the flags are set under the lock this thread holds.
        if (levelReady[i].load(std::memory_order_relaxed)) continue;
        // What a failed attempt left is freed, not reused half-made.
        delete levels[i];
        levels[i] = nullptr;
        auto* dst = new (std::nothrow) Array2D<T>();
        // Leaves the flag unset and the levels built so far in place, so a later call starts again
        // at this level.
        if (!dst) return;
        dst->setSize(levelWidths[i], levelHeights[i]);
        if (!dst->allocate()) {
            delete dst;
            return;
        }
        levels[i] = dst;
        job.level = i;
        job.dstLevel = dst;
        job.srcLevel = level(i - 1);
        job.dstWidth = levelWidths[i];
        job.dstHeight = levelHeights[i];
        job.srcWidth = levelWidths[i - 1];
        job.srcHeight = levelHeights[i - 1];
        // Both axes must halve exactly: 4 x 3 to 2 x 2 takes the odd path because of its height,
        // and so does 1 x 1 to 1 x 1.
        job.evenHalving = job.srcWidth == 2 * job.dstWidth && job.srcHeight == 2 * job.dstHeight;
        const int stop = MultiThreadedFor::run(&job, manager, bands, bands, nullptr, 1);
        // A worker that could not be started left its bands undone: do them all here, as
        // bands are pure functions of the level above, rewriting a band changes nothing.
        if (stop != 0) MultiThreadedFor::run(&job, nullptr, bands, 1, nullptr, 1);
        m_levelBuilds.fetch_add(1);
        // Comes last, since from here on other threads read the level without locking.
        levelReady[i].store(1, std::memory_order_release);
    }
}

// The member templates are defined in a .cpp, so other sources can link only against the pixel
// types listed in KX_FOR_EACH_BUFFER_TYPE.
#define KX_INSTANTIATE_MEMORY_BUFFER(T) \
    template class MipMapBuffer<T, 0>;  \
    template class MipMapBmpBuf<T>;
KX_FOR_EACH_BUFFER_TYPE(KX_INSTANTIATE_MEMORY_BUFFER)
#undef KX_INSTANTIATE_MEMORY_BUFFER

}  // namespace TsUtils
