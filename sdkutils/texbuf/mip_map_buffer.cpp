/*
 * Manages what a mip-mapped buffer holds besides its typed pixels: size, crop windows, level
 * tables, Gaussian weights and thread manager. Once the size is known, resetToBaseLevel leaves a
 * single level, and setupMemoryLevels lays out the full chain with only level 0 marked ready. The
 * tables merely point at level images, so images are released before the tables are freed. Buffers
 * built on the same BufferClassState share its live count and thread manager, both guarded by its
 * lock. The free functions at the end split rows into bands for parallel jobs and compute weights
 * for shrinking a side of odd length.
 */
#include "sdkutils/texbuf/mip_map_buffer.h"

#include <climits>
#include <cmath>
#include <new>

#include "sdkutils/base/multithreaded.h"
#include "sdkutils/base/string_format.h"
#include "sdkutils/base/thread_manager.h"
#include "sdkutils/texbuf/mip_taps.h"

namespace TsUtils {

// Keeps the address of state, which must outlive the buffer because the destructor locks it. The
// buffer is not counted as live until countLive runs.
MipMapBufferBase::MipMapBufferBase(BufferClassState& state, const TypeInfo& info, const char* className,
                                   ThreadManager* manager, int32_t srgb)
    : threadManager(manager), srgbByFormat(srgb), m_className(className), m_class(&state), m_type(info) {}

MipMapBufferBase::~MipMapBufferBase() {
    // The derived destructors have released the levels; only the tables can be left.
    freeLevelTables();
    // A buffer that was never counted must not lower the count, or the shared manager could be
    // deleted while others still use it.
    if (!m_counted) return;
    {
        std::lock_guard<std::mutex> guard(m_class->lock);
        --m_class->liveCount;
    }
    {
        // The lock was released in between, so both conditions are read afresh: another buffer may
        // have been counted, or may already have deleted the manager.
        std::lock_guard<std::mutex> guard(m_class->lock);
        if (m_class->sharedThreadManager && m_class->liveCount == 0) {
            // Deleted under the lock, so that a buffer made meanwhile cannot pick it up.
            delete m_class->sharedThreadManager;
            m_class->sharedThreadManager = nullptr;
        }
    }
}

// Call once per buffer. The destructor lowers the count a single time, so a second call would keep
// the shared manager alive for good.
void MipMapBufferBase::countLive() {
    std::lock_guard<std::mutex> guard(m_class->lock);
    ++m_class->liveCount;
    m_counted = true;
}

// The pointer is cleared because loadFile takes a null loader to mean that no file can be read.
void MipMapBufferBase::deleteTileLoader() {
    delete tileLoader;
    tileLoader = nullptr;
}

PluginInterface* MipMapBufferBase::newInterface(uint64_t id) {
    // Tiled buffers have no pixel checks: nothing answers the id there.
    if (id == kBmpFloatBufCheckPixelsID && !isTiled()) return static_cast<BmpFloatBufCheckPixels*>(this);
    return PluginBase::newInterface(id);
}

const char* MipMapBufferBase::getTypeName(char* buffer, int32_t size) {
    formatString(buffer, size, "%s<%s>", m_className, m_type.pixelName);
    return buffer;
}

int32_t MipMapBufferBase::getPixelFormatFlags() { return m_type.flags | (srgbByFormat ? kPixelFlagSrgb : 0); }

void MipMapBufferBase::setInterpolation(int32_t mode) {
    // Mode 3 is resolved here by texel type, to 1 for integer texels and 0 otherwise, so it is
    // never stored by this method.
    if (mode == 3) mode = m_type.integerTexels ? 1 : 0;
    interpolation = mode;
}

void MipMapBufferBase::setFilterParams(const MipFilterParams& params) {
    // The comparison needs the old parameters and so precedes the copy. Only the sharpness shapes
    // the table; changes to blur or anisotropy keep it. The rebuild waits for the next
    // ensureGaussTable.
    const float a = params.sharpness, b = filterParams.sharpness;
    // A NaN on either side counts as no change.
    if (a == a && b == b && a != b) gaussTableReady = 0;
    filterParams = params;
}

// Tabulates the weight exp(-sharpness * d * d) by squared distance, from 0 up to radius squared.
// For a sharpness of 2.3026 the radius is 2, and entry 1500 stands for a squared distance of 2
// with weight 0.01.
void MipMapBufferBase::buildGaussTable(Table<float>& table, float& radius, float sharpness) {
    float r = std::sqrt(9.2103405f / sharpness);  // ln(1e4): the weight at the radius is 1e-4
    // The radius never drops below one, so a sharp filter still reaches a neighbouring texel. The
    // negated test also replaces the NaN that a negative sharpness gives.
    if (!(r > 1.0f)) r = 1.0f;
    radius = r;
    if (!table.setCount(3000)) return;
    const float q = (sharpness * 0.00033333333f) * (r * r);
    float* w = table.items();
    for (int32_t i = 0; i < 3000; ++i) w[i] = std::exp(-static_cast<float>(i) * q);
}

// Created on first demand under the class lock, and deleted by the destructor that finds no
// counted buffer left.
ThreadManager* MipMapBufferBase::sharedThreadManager(BufferClassState& state) {
    std::lock_guard<std::mutex> guard(state.lock);
    if (!state.sharedThreadManager) state.sharedThreadManager = newThreadManager();
    return state.sharedThreadManager;
}

// Prefers the manager given at construction and otherwise caches the shared one, so that later
// calls need no lock.
ThreadManager* MipMapBufferBase::jobThreadManager() {
    ThreadManager* manager = threadManager.load(std::memory_order_acquire);
    if (manager) return manager;
    manager = sharedThreadManager(*m_class);
    // Every first use stores the same manager, so a race between them is harmless.
    threadManager.store(manager, std::memory_order_release);
    return manager;
}

void MipMapBufferBase::setPixelWindows(const PixelWindow& data, const PixelWindow& display) {
    dataWindow = data;
    displayWindow = display;
    cropActive = data.x != display.x || data.y != display.y || data.width != display.width ||
                 data.height != display.height;
}

// Windows with neither width nor height count as absent. The fallback covers the whole image, so
// width and height must be set before the call.
void MipMapBufferBase::setFileWindows(int32_t useFileWindows, const PixelWindow& data,
                                      const PixelWindow& display) {
    if (useFileWindows && (data.width != 0 || data.height != 0)) {
        setPixelWindows(data, display);
    } else {
        displayWindow = {0, 0, width, height};
        dataWindow = displayWindow;
        cropActive = 0;
    }
}

// Reads only the header through the tile loader; no pixels are fetched here. A failure frees the
// levels, so the previous image does not survive it.
ErrorCode MipMapBufferBase::loadFile(const char* fileName, const char*, const char*, ProgressCallback*,
                                     int32_t useFileWindows) {
    if (!tileLoader) return makeError(nullptr, 3, "error in file format");
    tileLoader->setFileName(fileName);
    ErrorCode result = tileLoader->readHeader();
    int32_t w = 0, h = 0;
    if (result.getCode() == 0 && (!tileLoader->getLevelSize(0, &w, &h) || w <= 0 || h <= 0))
        result = makeError(nullptr, 3, "error in file format");
    if (result.getCode() != 0) {
        // Also drops the loader's file name and closes the file.
        freeLevels();
        return result;
    }
    // The size goes in first, because setFileWindows and resetToBaseLevel both read it.
    width = w;
    height = h;
    scale = 1.0f;
    PixelWindow data, display;
    if (!tileLoader->getWindows(&data, &display)) data = display = PixelWindow();
    setFileWindows(useFileWindows, data, display);
    resetToBaseLevel();
    return ErrorCode();
}

// Returns null in place of the shared manager, whose lifetime follows the live count. A buffer
// built with null finds the shared one itself through jobThreadManager.
ThreadManager* MipMapBufferBase::managerForCopies() {
    ThreadManager* manager = threadManager.load(std::memory_order_acquire);
    std::lock_guard<std::mutex> guard(m_class->lock);
    return manager == m_class->sharedThreadManager ? nullptr : manager;
}

int32_t MipMapBufferBase::pixelCount(int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return 0;
    const int64_t n = int64_t(w) * h;
    // Saturates instead of wrapping: 50000 by 50000 is 2.5 billion and is reported as 2147483647.
    return n > INT32_MAX ? INT32_MAX : int32_t(n);
}

// All or nothing: if one table fails, the rest are freed and numLevels stays 0, which the look-ups
// treat as no image. New tables are zeroed, so levels start out null and not ready.
bool MipMapBufferBase::allocLevelTables(int32_t n) {
    freeLevelTables();
    if (n <= 0) return false;
    levelPixelCounts = new (std::nothrow) int32_t[size_t(n)]();
    levelWidths = new (std::nothrow) int32_t[size_t(n)]();
    levelHeights = new (std::nothrow) int32_t[size_t(n)]();
    levels = new (std::nothrow) ImgBuffer*[size_t(n)]();
    levelReady = new (std::nothrow) std::atomic<int32_t>[size_t(n)]();
    if (!levelPixelCounts || !levelWidths || !levelHeights || !levels || !levelReady) {
        freeLevelTables();
        return false;
    }
    numLevels = n;
    return true;
}

// Frees the array of level pointers but not the images behind it. Callers release those first or
// still hold them through baseLevel.
void MipMapBufferBase::freeLevelTables() {
    delete[] levelPixelCounts;
    levelPixelCounts = nullptr;
    delete[] levels;
    levels = nullptr;
    delete[] levelWidths;
    levelWidths = nullptr;
    delete[] levelHeights;
    levelHeights = nullptr;
    delete[] levelReady;
    levelReady = nullptr;
    numLevels = 0;
}

void MipMapBufferBase::releaseAllLevels() {
    bool baseReleased = false;
    if (levels) {
        for (int32_t k = 0; k < numLevels; ++k) {
            if (!levels[k]) continue;
            // Compared before the release, while the slot still identifies the image, so that
            // baseLevel is not deleted a second time below.
            baseReleased |= levels[k] == baseLevel;
            releaseLevel(k);
            levels[k] = nullptr;
        }
    }
    // A top level that never made it into the tables still belongs to the buffer.
    if (baseLevel && !baseReleased) delete baseLevel;
    baseLevel = nullptr;
    width = 0;
    height = 0;
    freeLevelTables();
}

// baseLevel must already be assigned, since resetToBaseLevel copies it into slot 0.
void MipMapBufferBase::adoptTopLevelSize(int32_t w, int32_t h) {
    width = w;
    height = h;
    scale = 1.0f;
    displayWindow = {0, 0, w, h};
    dataWindow = displayWindow;
    cropActive = 0;
    resetToBaseLevel();
}

// Releases every level but the top one and rebuilds the tables for that alone. If the allocation
// fails, the image still belongs to baseLevel and releaseAllLevels can delete it.
void MipMapBufferBase::resetToBaseLevel() {
    if (levels)
        for (int32_t k = 1; k < numLevels; ++k)
            if (levels[k] && levels[k] != baseLevel) {
                releaseLevel(k);
                levels[k] = nullptr;
            }
    freeLevelTables();
    if (!allocLevelTables(1)) return;
    levelPixelCounts[0] = pixelCount(width, height);
    levels[0] = baseLevel;
    levelWidths[0] = width;
    levelHeights[0] = height;
    // Tiled levels load tile by tile: none of them counts as built.
    levelReady[0].store(isTiled() ? 0 : 1, std::memory_order_release);
}

// Halves each side, rounding up, until the longer one is 1: 5 by 3 gives 5x3, 3x2, 2x1 and 1x1.
// Levels above 0 must have been released beforehand, as only their table is dropped here.
void MipMapBufferBase::setupMemoryLevels() {
    freeLevelTables();
    int32_t s = width > height ? width : height;
    int32_t n = 1;
    while (s > 1) {
        s = s / 2 + (s & 1);  // (s + 1) / 2 without overflow at the top of the range
        ++n;
    }
    // A 1 by 1 image still gets two levels, because getTrilinearColor refuses a buffer with fewer.
    if (n == 1) n = 2;
    if (!allocLevelTables(n)) return;
    int32_t w = width, h = height;
    for (int32_t k = 0; k < n; ++k) {
        levelWidths[k] = w;
        levelHeights[k] = h;
        levelPixelCounts[k] = pixelCount(w, h);
        w = w / 2 + (w & 1);
        h = h / 2 + (h & 1);
    }
    levels[0] = baseLevel;
    // The coarser levels have sizes now, but no images, and their flags stay 0.
    levelReady[0].store(1, std::memory_order_release);
    buildGaussTable(gaussTable, gaussRadius, filterParams.sharpness);
    gaussTableReady = 1;
}

}  // namespace TsUtils

namespace TsUtils {

// If the threaded run reports failure, the whole job is repeated without a manager. A band may
// therefore run twice and must give the same result both times.
void runBandJob(MultiThreadedFor& job, ThreadManager* manager, int32_t bands) {
    if (MultiThreadedFor::run(&job, manager, bands, bands, nullptr, 1) != 0)
        MultiThreadedFor::run(&job, nullptr, bands, 1, nullptr, 1);
}

// Neighbouring bands share their boundary, so no row is lost or repeated: 10 rows in 3 bands give
// 0-3, 3-6 and 6-10, end excluded. With more bands than rows, some are empty.
RowBand rowBand(int32_t index, int32_t bands, int32_t height) {
    if (bands <= 0) return {0, 0};
    // 64-bit: index * height overflows 32 bits for tall levels.
    return {static_cast<int32_t>(int64_t(index) * height / bands),
            static_cast<int32_t>(int64_t(index + 1) * height / bands)};
}

// Weights the source texels under destination texel x by overlap, and the weights sum to 1. Going
// from 5 to 3, x = 1 covers 1.67 to 3.33 and takes texels 1, 2 and 3 with weights 0.2, 0.6 and
// 0.2.
OddTaps oddTaps(int32_t x, int32_t srcSize, int32_t dstSize) {
    const double ratio = double(srcSize) / double(dstSize);
    const double inverse = double(dstSize) / double(srcSize);
    const double a = double(x) * ratio;
    const int32_t first = static_cast<int32_t>(a);
    const int32_t last = static_cast<int32_t>(a + ratio);
    OddTaps t;
    t.index[0] = first;
    t.weight[0] = (double(first) + 1.0 - a) * inverse;
    if (first == last - 1) {
        // Only a side of 1 reaches past the edge here, with weight 0.
        t.index[1] = last < srcSize ? last : srcSize - 1;
        t.weight[1] = (a + ratio - double(last)) * inverse;
        // The unused third tap repeats a valid index, so a caller can read three taps without a
        // test.
        t.index[2] = t.index[1];
        t.weight[2] = 0.0;
    } else {
        // The middle texel lies wholly inside the span and gets the full weight of one source
        // texel.
        t.index[1] = last - 1;
        t.weight[1] = inverse;
        // At the far edge the third tap would fall outside with a weight of rounding size.
        t.index[2] = last < srcSize ? last : last - 1;
        t.weight[2] = (a + ratio - double(last)) * inverse;
    }
    return t;
}

}  // namespace TsUtils
