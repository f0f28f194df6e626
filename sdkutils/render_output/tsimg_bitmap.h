// TsImgBmpBuffer: a texture served straight out of a tsimg file, bucket by bucket. Each
// stored bucket (one channel-data tag) is a BucketResource that the residency manager loads
// when a look-up touches it. Without a stored mip pyramid the buffer computes one and adds
// it to the file, so that the next use finds it ready. An ordinary image handed to the
// buffer is first converted into a tsimg file beside it (tsimg_conversion.h).
//
// Files are taken as hostile: tags whose place or size does not fit the grid are ignored,
// and a bucket that cannot be read answers zero pixels. The pyramid is written into a copy
// of the file that replaces it only when every step succeeded.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "sdkutils/render_output/ri_file.h"
#include "sdkutils/render_output/tsimg_bitmap_kind.h"
#include "sdkutils/texbuf/bmp_float_buf.h"
#include "sdkutils/texbuf/resource.h"

namespace TsUtils {

class ResidencyManager;
class ThreadManager;

// What the buckets of one buffer read through: the open file, one reader at a time.
struct TsImgFileAccess {
    RIFile* file = nullptr;
    std::mutex lock;
};

class BucketResource : public ManagedResource {
public:
    bool isReloadable() override { return true; }
    // context is the TsImgFileAccess. An unreadable payload loads as zero pixels.
    int64_t loadResource(ResidencyManager* manager, int32_t threadIndex, void* context) override;
    int64_t unloadResource(ResidencyManager* manager, int32_t threadIndex, void* context) override;

    // Takes tag index of the file, whose rectangle is width x height 12-byte pixels.
    void assign(int32_t index, int32_t width, int32_t height);
    // The payload bytes, or a zero-filled block when the tag cannot be read or decoded.
    void loadFrom(RIFile& file);

    int32_t tagIndex = -1;
    std::unique_ptr<uint8_t[]> data;
    int32_t pixelSize = 0;
    int32_t rowStride = 0;
    int32_t tagWidth = 0, tagHeight = 0;
    int64_t loadedSize = 0;
    bool registered = false;
};

class TsImgBmpBuffer : public BmpFloatBuf {
public:
    static constexpr int32_t kMaxLevels = 32;

    struct LevelGrid {
        int32_t tilesX = 0, tilesY = 0;
        int32_t bucketWidth = 0, bucketHeight = 0;
        std::unique_ptr<BucketResource[]> buckets;
        int32_t bucketCount() const { return tilesX * tilesY; }
    };

    TsImgBmpBuffer(ResidencyManager* resources, ThreadManager* threads, bool buildLevels);
    ~TsImgBmpBuffer() override;

    void freeLevels() override;
    ErrorCode loadPixels(const void*, int32_t, int32_t, int32_t) override { return ErrorCode(); }
    ErrorCode loadFile(const char* fileName, const char* firstLayer, const char* secondLayer,
                       ProgressCallback* progress, int32_t flag) override;
    bool isTiled() override { return true; }
    void alphaFromLuminance() override {}
    // Nonzero: the pyramid, read from the file or computed and added to it.
    void initMipLevels(int32_t enable) override;
    AColor& getNearestColor(AColor& out, const float uv[2], int32_t wrapMode) override;
    AColor& sampleBaseLevel(AColor& out, const float uv[2], int32_t wrapMode) override;
    AColor& getTrilinearColor(AColor& out, const float uv[2], const float widths[2],
                              int32_t wrapMode) override;
    int32_t getWidth() override { return m_width; }
    int32_t getHeight() override { return m_height; }
    int32_t getReserved() override { return 0; }
    float getScale() override { return m_scale; }
    // The buffer never sees all its pixels: it reports the range 0 to 1.
    void getMinMax(AColor& minColor, AColor& maxColor) override;
    BmpFloatBuf* makeOptimizedCopy(int32_t) override { return nullptr; }
    const char* getTypeName(char*, int32_t) override { return "BmpFloatBuf"; }
    int32_t getPixelFormatFlags() override { return kPixelFlagFloat; }
    void setTransferCurve(TransferCurve*) override {}

    // ---- Queries (tests and diagnostics)
    bool valid() const { return m_valid; }
    bool hasAlpha() const { return m_hasAlpha; }
    bool levelsReady() const { return m_levelsReady; }
    int32_t numLevels() const { return m_numLevels; }
    int32_t levelWidth(int32_t l) const { return l >= 0 && l < kMaxLevels ? m_levelWidth[l] : 0; }
    int32_t levelHeight(int32_t l) const { return l >= 0 && l < kMaxLevels ? m_levelHeight[l] : 0; }
    const LevelGrid& colourGrid(int32_t l) const { return m_colour[l]; }
    const LevelGrid& alphaGrid(int32_t l) const { return m_alpha[l]; }
    const char* path() const { return m_path.c_str(); }
    // Tags of the file that no bucket took (misplaced, of the wrong size or pixel type).
    int32_t ignoredTags() const { return m_ignoredTags; }
    // Why the last pyramid could not be added to the file; empty when it was.
    const ErrorCode& pyramidError() const { return m_pyramidError; }
    // One pixel of level l, read with thread index thread.
    AColor readPixel(int32_t l, int32_t x, int32_t y, int32_t thread);
    // Bilinear filtering in level l.
    AColor lookupLevel(int32_t l, double u, double v, int32_t wrapMode, int32_t thread);

private:
    void closeFile();
    void freeGrid(LevelGrid& grid);
    // The channel (126 or 125) of a channel-data tag.
    int32_t channelOf(const RITagHeader& h) const;
    // Bucket size from the tags of channel and level 0; false when the file has none.
    bool bucketSize(int32_t channel, int32_t& width, int32_t& height) const;
    // False (grid empty) for more buckets than a grid may have, or no memory for them.
    bool makeGrid(LevelGrid& grid, int32_t level, int32_t bucketWidth, int32_t bucketHeight);
    // Gives every fitting tag of channel and level its bucket and registers it; the count.
    int32_t assignTags(LevelGrid& grid, int32_t level, int32_t channel, int32_t thread);
    void registerBucket(BucketResource& b, int32_t thread);
    void readTriple(LevelGrid& grid, int32_t x, int32_t y, int32_t thread, float out[3]);
    ErrorCode appendPyramid();
    ErrorCode writeBucketTag(const float* pixels, int32_t channel, int32_t x, int32_t y, int32_t width,
                             int32_t height, int32_t level, int32_t& index);
    ErrorCode reopenForReading(const char* location);
    void warn(const char* format, ...) __attribute__((format(printf, 2, 3)));

    int32_t m_width = -1, m_height = -1;
    int32_t m_numLevels = 0;
    float m_scale = 1.0f;
    bool m_valid = false;
    bool m_hasAlpha = false;
    bool m_buildLevels = false;
    bool m_levelsReady = false;
    bool m_baseComplete = false;  // every level-0 bucket has its tag
    RIFile m_file;
    TsImgFileAccess m_access;
    std::string m_path;  // whole: a cut one opens another file
    LevelGrid m_colour[kMaxLevels];
    LevelGrid m_alpha[kMaxLevels];
    int32_t m_levelWidth[kMaxLevels] = {};
    int32_t m_levelHeight[kMaxLevels] = {};
    int32_t m_colourIndex = -1, m_alphaIndex = -1;
    int32_t m_ignoredTags = 0;
    ResidencyManager* m_resources;
    ThreadManager* m_threads;
    ProgressCallback* m_log = nullptr;
    ErrorCode m_pyramidError;
};

}  // namespace TsUtils
