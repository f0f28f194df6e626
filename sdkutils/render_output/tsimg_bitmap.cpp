/*
 * Serves colour look-ups from a tiled tsimg file and, on request, adds the mip levels the file
 * lacks. A load opens the file, derives the bucket size from its channel tags and ties tags to
 * grid buckets without reading pixels; a bucket's pixels come in when a look-up first needs them.
 * Preparing the filtering comes after a load: it finds the stored levels or computes them into a
 * copy that then replaces the file. Buckets share one file stream, so pixel loads and file swaps
 * take the same lock. Look-ups fall back to level 0 until the levels are complete.
 */
#include "sdkutils/render_output/tsimg_bitmap.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/text_format.h"
#include "sdkutils/base/file_stream.h"
#include "sdkutils/base/files.h"
#include "sdkutils/base/progress_callback.h"
#include "sdkutils/base/thread_manager.h"
#include "sdkutils/bitmaps/bitmap_manager.h"
#include "sdkutils/bitmaps/image_io.h"
#include "sdkutils/render_output/tsimg_conversion.h"
#include "sdkutils/texbuf/residency_manager.h"

namespace TsUtils {

namespace {

constexpr const char* kLoad = "TsImgBmpBuffer::load";
constexpr const char* kPyramid = "TsImgBmpBuffer::prepareFiltering";
constexpr int32_t kPixelBytes = 12;
// A bucket above this many pixels is not a bucket of ours.
constexpr int64_t kMaxBucketPixels = int64_t(1) << 24;
// Buckets of one grid; a file that asks for more (a huge size over tiny tags) is refused.
constexpr int64_t kMaxBuckets = int64_t(1) << 22;
// The hugely negative alpha marks a buffer with nothing loaded, which callers can tell apart from
// kOutside, the plain transparent black of a coordinate beyond the image.
constexpr AColor kNoValue = {0.0f, 0.0f, 0.0f, -1e18f};
constexpr AColor kOutside = {0.0f, 0.0f, 0.0f, 0.0f};

// The edge rules of a look-up coordinate: -1 and size step back inside; wrapping takes the
// rest modulo the size, otherwise the rest is outside.
bool adjustCoordinate(int64_t& i, int32_t size, bool wrap) {
    // An empty size must leave first, because the modulo below would divide by zero. With size 100
    // and wrapping, 250 becomes 50 and -30 becomes 70; without wrapping both are refused, while
    // 100 still becomes 99.
    if (size <= 0) return false;
    if (i == -1) i = 0;
    if (i == size) i = size - 1;
    if (wrap) {
        i %= size;
        if (i < 0) i += size;
        return true;
    }
    return i >= 0 && i < size;
}

// Mode 1 wraps both directions, 2 only u and 3 only v; other values wrap neither.
bool wrapsU(int32_t mode) { return mode == 1 || mode == 2; }
bool wrapsV(int32_t mode) { return mode == 1 || mode == 3; }

// Copies a file byte for byte; false (target removed) on any failure.
bool copyFile(const char* from, const char* to, ErrorCode& error) {
    std::FILE* in = fopenUtf8(from, "rb");
    if (!in) {
        error = makeError(kPyramid, 1, "Cannot read \"%s\": %s", from, std::strerror(errno));
        return false;
    }
    std::FILE* out = std::fopen(to, "wb");
    if (!out) {
        error = makeError(kPyramid, 1, "Cannot create \"%s\": %s", to, std::strerror(errno));
        std::fclose(in);
        return false;
    }
    std::vector<char> block(1 << 16);
    bool ok = true;
    // A short read ends the loop, whether from the end of the file or an error, and ferror tells
    // the two apart afterwards. A file of 100000 bytes takes two rounds, 65536 and then 34464.
    for (;;) {
        const size_t n = std::fread(block.data(), 1, block.size(), in);
        if (n > 0 && std::fwrite(block.data(), 1, n, out) != n) ok = false;
        if (n < block.size() || !ok) break;
    }
    if (std::ferror(in)) ok = false;
    std::fclose(in);
    // Buffered bytes may reach the disk only here, so a failing close counts as a failed copy.
    if (std::fclose(out) != 0) ok = false;
    if (!ok) {
        error = makeError(kPyramid, 2, "Cannot copy \"%s\" to \"%s\"", from, to);
        std::remove(to);
    }
    return ok;
}

}  // namespace

// ---- Buckets

void BucketResource::assign(int32_t index, int32_t width, int32_t height) {
    // Only the description is set; the pixels come later through loadFrom. The row stride follows
    // the tag's own width, not the grid's bucket width: a 36 pixel wide edge tag has rows of 432
    // bytes.
    tagIndex = index;
    pixelSize = kPixelBytes;
    tagWidth = width;
    tagHeight = height;
    rowStride = width * kPixelBytes;
}

// Fills the bucket from its tag, decompressing where needed. A tag that cannot be decoded still
// yields a block, all zeros, so it reads as black and is not tried again while loaded. Only an
// empty size or a failed allocation leaves data null. Callers hold the file's lock, since reading
// moves the shared stream.
void BucketResource::loadFrom(RIFile& file) {
    const int64_t bytes = int64_t(tagWidth) * tagHeight * kPixelBytes;
    if (bytes <= 0) return;
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[size_t(bytes)]());
    if (!block) return;
    const int32_t stored = file.getTagDataSize(tagIndex);
    bool decoded = false;
    if (stored == bytes && !file.header().compressed()) {
        // An uncompressed tag of exactly the expected size is read straight into the block,
        // without a second buffer.
        decoded = file.ReadTag(tagIndex, block.get()).isOk();
    } else if (stored > 0 && stored <= bytes + bytes / 100 + 1024) {
        // The limit leaves room for zlib output that is larger than its input, yet stops a corrupt
        // size from causing a huge allocation. A 64 x 64 bucket has 49152 bytes, so up to 50667
        // stored bytes are accepted.
        std::unique_ptr<uint8_t[]> packed(new (std::nothrow) uint8_t[size_t(stored)]);
        if (packed && file.ReadTag(tagIndex, packed.get()).isOk()) {
            uLongf length = uLongf(bytes);
            decoded = file.header().compressed() &&
                      uncompress(block.get(), &length, packed.get(), uLong(stored)) == Z_OK &&
                      int64_t(length) == bytes;
            // Pyramid tiles written raw into a compressed file read as they stand.
            if (!decoded && stored == bytes) {
                std::memcpy(block.get(), packed.get(), size_t(bytes));
                decoded = true;
            }
        }
    }
    // A failed read or decompression may have left part of its output in the block; clearing it
    // avoids showing half a tile.
    if (!decoded) std::memset(block.get(), 0, size_t(bytes));
    data = std::move(block);
    loadedSize = bytes;
}

// Returns the bytes this call brought into memory: 0 when the pixels are already there, the
// context has no file or the allocation failed. The lock is taken here, so a thread that already
// holds it must not cause a load.
int64_t BucketResource::loadResource(ResidencyManager*, int32_t, void* context) {
    if (data) return 0;
    auto* access = static_cast<TsImgFileAccess*>(context);
    if (!access || !access->file) return 0;
    std::lock_guard<std::mutex> hold(access->lock);
    loadFrom(*access->file);
    return loadedSize;
}

// Drops the pixels but keeps the tag index and sizes, so the bucket can be loaded again later.
int64_t BucketResource::unloadResource(ResidencyManager*, int32_t, void*) {
    const int64_t freed = loadedSize;
    data.reset();
    loadedSize = 0;
    return freed;
}

// ---- The buffer

TsImgBmpBuffer::TsImgBmpBuffer(ResidencyManager* resources, ThreadManager* threads, bool buildLevels)
    : m_buildLevels(buildLevels), m_resources(resources), m_threads(threads) {
    // The address of the member m_file goes to the bucket loads as their context, so the buffer
    // must stay where it is while buckets are registered.
    m_access.file = &m_file;
}

TsImgBmpBuffer::~TsImgBmpBuffer() { freeLevels(); }

void TsImgBmpBuffer::warn(const char* format, ...) {
    // Messages are dropped when no log is set, which is the case again once initMipLevels has
    // returned.
    if (!m_log) return;
    // Whole: a path deep in a project's folders must not cut off the reason after it.
    char text[1024];
    std::string longText;
    va_list args;
    va_start(args, format);
    const std::string_view whole = kxos::formatWholeV(text, sizeof text, longText, format, args);
    va_end(args);
    m_log->warning("%s", whole.data());
}

// Buckets must leave the residency manager before their array is deleted, or it would keep
// pointers to freed objects. The flag is also set when there is no manager, hence the second test.
// Calling this on an empty grid is harmless.
void TsImgBmpBuffer::freeGrid(LevelGrid& grid) {
    if (grid.buckets) {
        for (int32_t i = 0; i < grid.bucketCount(); ++i) {
            BucketResource& b = grid.buckets[i];
            if (b.registered && m_resources) m_resources->unregisterResource(-1, &b);
            b.registered = false;
        }
    }
    grid.buckets.reset();
    grid.tilesX = grid.tilesY = 0;
}

void TsImgBmpBuffer::closeFile() {
    std::lock_guard<std::mutex> hold(m_access.lock);
    if (m_file.stream()) (void)m_file.Close();
}

// Grids go before the file, so no registered bucket is left that could load from a closed stream.
// This takes the file lock inside closeFile and must not be called with it held.
void TsImgBmpBuffer::freeLevels() {
    for (int32_t l = 0; l < kMaxLevels; ++l) {
        freeGrid(m_colour[l]);
        freeGrid(m_alpha[l]);
    }
    closeFile();
    // The grids are gone: look-ups answer "no value" until the next load.
    m_valid = false;
    m_levelsReady = false;
    m_numLevels = 0;
}

void TsImgBmpBuffer::getMinMax(AColor& minColor, AColor& maxColor) {
    // A fixed range from 0 to 1 is reported; the pixels are not searched, so stored values may lie
    // beyond it.
    minColor = {0.0f, 0.0f, 0.0f, 0.0f};
    maxColor = {1.0f, 1.0f, 1.0f, 1.0f};
}

int32_t TsImgBmpBuffer::channelOf(const RITagHeader& h) const {
    // Pyramid tags carry the channel id; region tags the data type and their list position.
    if (h.param[0] == kAliasColorChannel || h.param[0] == kAliasAlphaChannel) return h.param[0];
    // The list positions are known only after loadFile has parsed the channel list; with an index
    // of -1 the comparison is skipped, so that no tag matches by accident.
    if (m_colourIndex >= 0 && h.param[7] == m_colourIndex) return kAliasColorChannel;
    if (m_alphaIndex >= 0 && h.param[7] == m_alphaIndex) return kAliasAlphaChannel;
    return h.param[0];
}

// Finds the full bucket size of a channel. Tags at the right or bottom edge may be cut short, so a
// level 0 tag that touches neither is preferred: in a 100 pixel wide image a tag at x = 64 with
// width 36 is passed over, one at x = 0 with width 64 is taken. If none qualifies, the very first
// channel tag decides, whatever its channel or level. m_width and m_height must be set before the
// call.
bool TsImgBmpBuffer::bucketSize(int32_t channel, int32_t& width, int32_t& height) const {
    int32_t first = -1;
    for (int32_t i = m_file.nextChannelTag(-1); i >= 0; i = m_file.nextChannelTag(i)) {
        const RITagHeader& h = m_file.getTag(i)->header;
        if (first < 0) first = i;
        if (channelOf(h) != channel || h.param[6] != 0) continue;
        if (int64_t(h.param[1]) + h.param[3] < m_width && int64_t(h.param[2]) + h.param[4] < m_height) {
            first = i;
            break;
        }
    }
    if (first < 0) return false;
    const RITagHeader& h = m_file.getTag(first)->header;
    width = h.param[3];
    height = h.param[4];
    // The product is formed in 64 bits, so that huge sizes from a damaged file cannot overflow
    // past the limit.
    return width > 0 && height > 0 && int64_t(width) * height <= kMaxBucketPixels;
}

bool TsImgBmpBuffer::makeGrid(LevelGrid& grid, int32_t level, int32_t bucketWidth, int32_t bucketHeight) {
    // The old grid goes first, also when the new one is then refused, so on false the grid is
    // empty. The level's width and height must already be set.
    freeGrid(grid);
    if (bucketWidth <= 0 || bucketHeight <= 0) return false;
    // Rounds up so that a partial bucket covers the rest: 100 pixels with buckets of 64 give (100
    // + 63) / 64 = 2.
    const int64_t tilesX = (int64_t(m_levelWidth[level]) + bucketWidth - 1) / bucketWidth;
    const int64_t tilesY = (int64_t(m_levelHeight[level]) + bucketHeight - 1) / bucketHeight;
    if (tilesX * tilesY > kMaxBuckets) return false;
    grid.buckets.reset(new (std::nothrow) BucketResource[size_t(tilesX * tilesY)]);
    if (!grid.buckets) return false;
    grid.bucketWidth = bucketWidth;
    grid.bucketHeight = bucketHeight;
    grid.tilesX = int32_t(tilesX);
    grid.tilesY = int32_t(tilesY);
    return true;
}

void TsImgBmpBuffer::registerBucket(BucketResource& b, int32_t thread) {
    // The flag is set even without a manager, because readTriple takes it to mean that the bucket
    // has a stored tag.
    if (m_resources && !b.registered) m_resources->registerResource(thread, &b, &m_access);
    b.registered = true;
}

// Ties the channel's tags of one level to their buckets and returns how many buckets got one.
// Callers compare this with the bucket count to learn whether the level has holes. No pixels are
// read here.
int32_t TsImgBmpBuffer::assignTags(LevelGrid& grid, int32_t level, int32_t channel, int32_t thread) {
    const int32_t lw = m_levelWidth[level], lh = m_levelHeight[level];
    int32_t assigned = 0;
    for (int32_t i = m_file.nextChannelTag(-1); i >= 0; i = m_file.nextChannelTag(i)) {
        const RITagHeader& h = m_file.getTag(i)->header;
        if (channelOf(h) != channel || h.param[6] != level) continue;
        const int32_t x = h.param[1], y = h.param[2], w = h.param[3], hh = h.param[4];
        // Only three-float pixels are colour; a tag must sit on its bucket's corner and keep
        // within the bucket and the level.
        const bool fits = h.id == kTagChannel3Float && x >= 0 && y >= 0 && w > 0 && hh > 0 &&
                          x % grid.bucketWidth == 0 && y % grid.bucketHeight == 0 && w <= grid.bucketWidth &&
                          hh <= grid.bucketHeight && int64_t(x) + w <= lw && int64_t(y) + hh <= lh;
        // Buckets lie row by row: with buckets of 64 x 64 and two per row, a tag at (64, 64) gets
        // index 1 * 2 + 1 = 3.
        BucketResource* b =
            fits ? &grid.buckets[(y / grid.bucketHeight) * grid.tilesX + x / grid.bucketWidth] : nullptr;
        // The first tag of a bucket wins; a later one for the same place is only counted, as is a
        // tag that does not fit.
        if (!b || b->tagIndex >= 0) {
            ++m_ignoredTags;
            continue;
        }
        b->assign(i, w, hh);
        registerBucket(*b, thread);
        ++assigned;
    }
    return assigned;
}

ErrorCode TsImgBmpBuffer::loadFile(const char* fileName, const char* firstLayer, const char* secondLayer,
                                   ProgressCallback* progress, int32_t) {
    // The former grids and file must go before m_file is opened again, because their buckets refer
    // to tags of the old file.
    freeLevels();
    // The log is kept beyond this call: initMipLevels still warns through it and then clears it.
    // The callback must therefore stay alive until that call has returned.
    m_log = progress;
    m_ignoredTags = 0;
    m_colourIndex = m_alphaIndex = -1;
    ErrorCode result;
    const char* name = fileName ? fileName : "";
    if (isRawImageFile(name)) {
        m_path = name;
    } else {
        // Any other image is converted first, and m_path then names the converted file. Later
        // steps, including the writing of mip levels, work on that file and not on the image the
        // caller named.
        convertImageToTsImg(result, name, firstLayer, secondLayer, m_path);
        if (result.isError()) return result;
    }

    {
        std::lock_guard<std::mutex> hold(m_access.lock);
        result = m_file.Open(m_path.c_str(), nullptr);
    }
    if (result.isError()) {
        warn("[TsImgBmpBuffer::load] Cannot open file \"%s\"\n", name);
        makeImageIOError(result, 1);
        return result;
    }
    result = m_file.ReadInfoTags(nullptr);
    if (result.isOk() && (m_file.header().magic() != kTsimgMagic || m_file.tagCount() == 0))
        result = makeError("RIFile::ReadInfoTags", -1, "No tags");
    if (result.isError()) {
        addError(result, kLoad, 2, "Cannot read file \"%s\"\n", name);
        warn("%s", result.toString().c_str());
        closeFile();
        return result;
    }
    const int32_t resolution = m_file.findTag(kTagResolution, 0);
    const RITagHeader* res = resolution >= 0 ? &m_file.getTag(resolution)->header : nullptr;
    if (!res || res->param[0] <= 0 || res->param[1] <= 0) {
        warn("[TsImgBmpBuffer::load] Cannot read resolution from file \"%s\"", name);
        closeFile();
        makeImageIOError(result, 2);
        return result;
    }
    bool colour = false, alpha = false;
    const int32_t list = m_file.findTag(kTagChannelList, 0);
    if (list >= 0) {
        RIFileAlphaColorCallback found;
        (void)m_file.ParseOneTag(list, &found);
        const int32_t longNames = m_file.findTag(kTagLongChannelNames, 0);
        // Both tags feed the same callback, so names from the long list add to what the channel
        // list gave.
        if (longNames >= 0) (void)m_file.ParseOneTag(longNames, &found);
        colour = found.hasColor;
        alpha = found.hasAlpha;
        m_colourIndex = found.colorIndex;
        m_alphaIndex = found.alphaIndex;
    } else {
        int32_t i = m_file.nextChannelTag(-1);
        // Without a channel list the channels are recognised by their ids, looking at no more than
        // the first 30 channel tags.
        for (int32_t n = 0; i >= 0 && n < 30; ++n, i = m_file.nextChannelTag(i)) {
            const int32_t c = m_file.getTag(i)->header.param[0];
            colour = colour || c == kAliasColorChannel;
            alpha = alpha || c == kAliasAlphaChannel;
        }
    }
    m_width = res->param[0];
    m_height = res->param[1];
    // bucketSize and makeGrid rely on these sizes, so they are set before either is called. The
    // failures below set the size back to -1.
    m_levelWidth[0] = m_width;
    m_levelHeight[0] = m_height;
    int32_t bw = 0, bh = 0;
    // A colour channel without any data tag has no bucket size: it is no colour.
    if (!colour || !bucketSize(kAliasColorChannel, bw, bh)) {
        warn("[TsImgBmpBuffer::load] No color information in file \"%s\"\n", name);
        closeFile();
        m_width = m_height = -1;
        makeImageIOError(result, 3);
        return result;
    }
    if (!alpha) warn("[TsImgBmpBuffer::load] No alpha information in file \"%s\"\n", name);
    m_hasAlpha = alpha;

    int32_t aw = bw, ah = bh;
    // bucketSize may have written unusable numbers before returning false, so the colour's size is
    // put back explicitly.
    if (m_hasAlpha && !bucketSize(kAliasAlphaChannel, aw, ah)) aw = bw, ah = bh;
    if (!makeGrid(m_colour[0], 0, bw, bh) || (m_hasAlpha && !makeGrid(m_alpha[0], 0, aw, ah))) {
        warn("[TsImgBmpBuffer::load] The buckets of %i x %i pixels do not fit the image in file \"%s\"\n", bw,
             bh, name);
        freeLevels();
        m_width = m_height = -1;
        makeImageIOError(result, 3);
        return result;
    }
    // An index of -1 stands for no thread index; the begin and end calls are then left out, and
    // otherwise they must stay paired.
    const int32_t thread = m_threads ? m_threads->getThreadIndex() : -1;
    if (thread != -1 && m_resources) m_resources->beginThreadAccess(thread);
    int64_t stored = assignTags(m_colour[0], 0, kAliasColorChannel, thread);
    if (m_hasAlpha) stored += assignTags(m_alpha[0], 0, kAliasAlphaChannel, thread);
    if (thread != -1 && m_resources) m_resources->endThreadAccess(thread);
    // Complete means that each level 0 bucket has a tag: a grid of 2 x 2 buckets with alpha of the
    // same size needs 8. initMipLevels builds levels only from a complete base.
    m_baseComplete = stored == m_colour[0].bucketCount() + (m_hasAlpha ? m_alpha[0].bucketCount() : 0);
    m_numLevels = 1;
    // Set last, after the grids and the level count that the look-ups depend on. An earlier return
    // leaves it false.
    m_valid = true;
    return ErrorCode();
}

// ---- Pixels

void TsImgBmpBuffer::readTriple(LevelGrid& grid, int32_t x, int32_t y, int32_t thread, float out[3]) {
    out[0] = out[1] = out[2] = 0.0f;
    if (!grid.buckets || grid.bucketWidth <= 0 || grid.bucketHeight <= 0) return;
    // With buckets of 64 x 64, three per row, pixel (130, 70) lies in bucket 1 * 3 + 2 = 5 at (2,
    // 6); in a tag 64 wide that is byte 6 * 768 + 2 * 12 = 4632.
    const int32_t i = x / grid.bucketWidth, j = y / grid.bucketHeight;
    if (i >= grid.tilesX || j >= grid.tilesY) return;
    BucketResource& b = grid.buckets[j * grid.tilesX + i];
    const int32_t lx = x % grid.bucketWidth, ly = y % grid.bucketHeight;
    // No tag, or a tag smaller than its bucket: nothing stored there.
    if (!b.registered || lx >= b.tagWidth || ly >= b.tagHeight) return;
    // Without a manager the lock covers both the load and the copy, and the pixels stay in memory
    // until the grid is freed.
    if (!m_resources) {
        std::lock_guard<std::mutex> hold(m_access.lock);
        if (!b.data) b.loadFrom(m_file);
        if (b.data)
            std::memcpy(out, b.data.get() + int64_t(ly) * b.rowStride + int64_t(lx) * b.pixelSize, 12);
        return;
    }
    if (thread != -1) m_resources->beginThreadAccess(thread);
    // A bucket the manager reports as usable as it stands is read without the acquire and release
    // pair; otherwise it is held for the length of the copy.
    const bool held = !canUseWithoutAcquire(m_resources, &b);
    if (held) m_resources->acquireResource(thread, &b);
    // The test is still needed after acquiring, because a load that ran out of memory leaves data
    // null.
    if (b.data) std::memcpy(out, b.data.get() + int64_t(ly) * b.rowStride + int64_t(lx) * b.pixelSize, 12);
    if (held) m_resources->releaseResource(thread, &b, 0);
    if (thread != -1) m_resources->endThreadAccess(thread);
}

AColor TsImgBmpBuffer::readPixel(int32_t l, int32_t x, int32_t y, int32_t thread) {
    if (!m_valid || l < 0 || l >= m_numLevels) return kNoValue;
    // Clamping lets lookupLevel ask for the neighbour at ix + 1 without an edge test: past the
    // last column it gets the last one again.
    x = std::max(0, std::min(x, m_levelWidth[l] - 1));
    y = std::max(0, std::min(y, m_levelHeight[l] - 1));
    float rgb[3];
    readTriple(m_colour[l], x, y, thread, rgb);
    float a = 1.0f;
    if (m_hasAlpha) {
        float t[3];
        readTriple(m_alpha[l], x, y, thread, t);
        // Alpha is stored as three floats like a colour, and their mean is used. A file without
        // alpha counts as fully opaque.
        a = ((t[1] + t[0]) + t[2]) * 0.33333334f;
    }
    return AColor{rgb[0], rgb[1], rgb[2], a};
}

AColor& TsImgBmpBuffer::getNearestColor(AColor& out, const float uv[2], int32_t wrapMode) {
    if (!m_valid) return out = kNoValue;
    // Values that are not finite or are very large leave here, since converting them to an integer
    // below could be undefined.
    if (!std::isfinite(uv[0]) || !std::isfinite(uv[1]) || std::fabs(uv[0]) > 1e9f || std::fabs(uv[1]) > 1e9f)
        return out = kOutside;
    // v runs upwards while rows are counted from the top, hence 1 - v. In a 100 x 50 image, uv
    // (0.25, 0.75) gives column 25 and row floor(12.5) = 12; u = 1 gives 100, which the edge rule
    // turns into 99.
    int64_t x = int64_t(std::floor(float(m_width) * uv[0]));
    int64_t y = int64_t(std::floor(float(m_height) * (1.0f - uv[1])));
    if (!adjustCoordinate(x, m_width, wrapsU(wrapMode)) || !adjustCoordinate(y, m_height, wrapsV(wrapMode)))
        return out = kOutside;
    const int32_t thread = m_threads ? m_threads->getThreadIndex() : -1;
    return out = readPixel(0, int32_t(x), int32_t(y), thread);
}

AColor TsImgBmpBuffer::lookupLevel(int32_t l, double u, double v, int32_t wrapMode, int32_t thread) {
    if (u != u || v != v) return kOutside;
    if (wrapsU(wrapMode)) u -= std::floor(u);
    double t = 1.0 - v;
    if (wrapsV(wrapMode)) t -= std::floor(t);
    // Half a pixel is taken off because values belong to pixel centres. On a level 4 pixels wide,
    // u = 0.5 gives x = 1.5, halfway between pixels 1 and 2.
    const double x = m_levelWidth[l] * u - 0.5, y = m_levelHeight[l] * t - 0.5;
    if (std::fabs(x) > 1e15 || std::fabs(y) > 1e15) return kOutside;
    int64_t ix = int64_t(std::floor(x)), iy = int64_t(std::floor(y));
    if (!adjustCoordinate(ix, m_levelWidth[l], wrapsU(wrapMode)) ||
        !adjustCoordinate(iy, m_levelHeight[l], wrapsV(wrapMode)))
        return kOutside;
    const double fx = x - double(ix), fy = y - double(iy);
    const AColor p00 = readPixel(l, int32_t(ix), int32_t(iy), thread);
    const AColor p10 = readPixel(l, int32_t(ix + 1), int32_t(iy), thread);
    const AColor p01 = readPixel(l, int32_t(ix), int32_t(iy + 1), thread);
    const AColor p11 = readPixel(l, int32_t(ix + 1), int32_t(iy + 1), thread);
    // Bilinear blend written as a00 plus differences. Corners 0, 1, 2 and 5 with fx = fy = 0.5
    // give cross = 2, so (2 * 0.5 + 2) * 0.5 + 1 * 0.5 = 2, their mean.
    auto mix = [&](float a00, float a10, float a01, float a11) {
        const float cross = a11 + a00 - a10 - a01;
        const float dv = a01 - a00, du = a10 - a00;
        return float((double(cross) * fx + double(dv)) * fy + double(du) * fx + double(a00));
    };
    return AColor{mix(p00.r, p10.r, p01.r, p11.r), mix(p00.g, p10.g, p01.g, p11.g),
                  mix(p00.b, p10.b, p01.b, p11.b), mix(p00.a, p10.a, p01.a, p11.a)};
}

AColor& TsImgBmpBuffer::sampleBaseLevel(AColor& out, const float uv[2], int32_t wrapMode) {
    if (!m_valid) return out = kNoValue;
    const int32_t thread = m_threads ? m_threads->getThreadIndex() : -1;
    return out = lookupLevel(0, uv[0], uv[1], wrapMode, thread);
}

AColor& TsImgBmpBuffer::getTrilinearColor(AColor& out, const float uv[2], const float widths[2],
                                          int32_t wrapMode) {
    if (!m_valid) return out = kNoValue;
    if (!m_levelsReady || m_numLevels < 2) return sampleBaseLevel(out, uv, wrapMode);
    // The footprint is the geometric mean of both widths, measured in level 0 pixels.
    float s = std::sqrt((float(m_height) * widths[1]) * (float(m_width) * widths[0]));
    const float top = std::ldexp(1.0f, m_numLevels + 1);
    // Written as a negated comparison so that NaN, for instance from widths of opposite sign, also
    // ends up as 1.
    if (!(s >= 1.0f)) s = 1.0f;
    if (s > top) s = top;
    int32_t level = 0;
    float p = 1.0f;
    // Picks the finer of two neighbouring levels, with p = 2^level, and stops one short of the
    // last so that level + 1 exists. With four levels, s = 3 gives level 1, p = 2 and weight 0.5;
    // s = 20 stops at level 2, p = 4, and the weight is held at 1, which is level 3 alone.
    while (level + 1 < m_numLevels - 1 && s >= 2.0f * p) {
        ++level;
        p *= 2.0f;
    }
    const float w = std::min((s - p) / p, 1.0f);
    const int32_t thread = m_threads ? m_threads->getThreadIndex() : -1;
    const AColor a = lookupLevel(level, uv[0], uv[1], wrapMode, thread);
    const AColor b = lookupLevel(level + 1, uv[0], uv[1], wrapMode, thread);
    return out = AColor{a.r + (b.r - a.r) * w, a.g + (b.g - a.g) * w, a.b + (b.b - a.b) * w,
                        a.a + (b.a - a.a) * w};
}

// ---- The pyramid

void TsImgBmpBuffer::initMipLevels(int32_t enable) {
    if (!enable || !m_valid) {
        m_log = nullptr;
        return;
    }
    m_pyramidError = ErrorCode();
    int32_t n = 1;
    // Halves the shorter side, rounding up, until it reaches 1: a side of 5 goes 5, 3, 2, 1 and
    // gives four levels. If a side is already 1 pixel, two levels are still made, since the
    // trilinear blend needs a pair.
    for (int32_t m = std::min(m_width, m_height); m > 1 && n < kMaxLevels; m = (m + 1) / 2) ++n;
    if (n == 1) n = 2;
    m_numLevels = n;
    m_levelsReady = false;
    const LevelGrid& base = m_colour[0];
    // The alpha levels follow the colour buckets: the pyramid writes both per colour bucket.
    for (int32_t j = 1; j < n; ++j) {
        m_levelWidth[j] = (m_levelWidth[j - 1] + 1) / 2;
        m_levelHeight[j] = (m_levelHeight[j - 1] + 1) / 2;
        if (!makeGrid(m_colour[j], j, base.bucketWidth, base.bucketHeight) ||
            (m_hasAlpha && !makeGrid(m_alpha[j], j, base.bucketWidth, base.bucketHeight))) {
            // Level j is included, because its colour grid may exist when only the alpha grid
            // failed.
            for (int32_t k = 1; k <= j; ++k) {
                freeGrid(m_colour[k]);
                freeGrid(m_alpha[k]);
            }
            m_log = nullptr;
            return;
        }
    }
    const int32_t thread = m_threads ? m_threads->getThreadIndex() : -1;
    if (thread != -1 && m_resources) m_resources->beginThreadAccess(thread);
    int64_t found = 0, wanted = 0;
    for (int32_t j = 1; j < n; ++j) {
        found += assignTags(m_colour[j], j, kAliasColorChannel, thread);
        wanted += m_colour[j].bucketCount();
        if (m_hasAlpha) {
            found += assignTags(m_alpha[j], j, kAliasAlphaChannel, thread);
            wanted += m_alpha[j].bucketCount();
        }
    }
    if (thread != -1 && m_resources) m_resources->endThreadAccess(thread);
    // One missing tag is enough to leave the stored levels unused, since a partly filled level
    // would show black tiles.
    if (found == wanted) {
        m_levelsReady = true;
    } else if (m_buildLevels && !m_baseComplete) {
        // Levels of missing pixels would be stored for good: a file with holes keeps level 0.
        m_pyramidError = makeError(kPyramid, 3, "Level 0 of \"%s\" lacks buckets; no mip levels are stored",
                                   m_path.c_str());
        warn(
            "[TsImgBmpBuffer::prepareFiltering] The mip levels of \"%s\" were not stored: level 0 lacks "
            "buckets",
            m_path.c_str());
    } else if (m_buildLevels) {
        m_pyramidError = appendPyramid();
        if (m_pyramidError.isError()) {
            warn("[TsImgBmpBuffer::prepareFiltering] The mip levels of \"%s\" were not stored: %s",
                 m_path.c_str(), m_pyramidError.toString().c_str());
        }
    }
    m_log = nullptr;
}

ErrorCode TsImgBmpBuffer::writeBucketTag(const float* pixels, int32_t channel, int32_t x, int32_t y,
                                         int32_t width, int32_t height, int32_t level, int32_t& index) {
    const int64_t bytes = int64_t(width) * height * kPixelBytes;
    PStream* stream = m_file.stream();
    if (!stream) return makeError(kPyramid, -1, "No file stream");
    ErrorCode error = stream->SeekEnd(0);
    if (error.isError()) return error;
    // The tag about to be appended takes the next free index, so the count is read before writing.
    // The caller keeps the file lock so that no bucket load moves the stream after the seek to the
    // end.
    index = m_file.tagCount();
    if (!m_file.header().compressed())
        return m_file._WT3Float(pixels, channel, x, y, width, height, 0, level, 0);
    // Stored as the file's other channel data is: a zlib stream.
    uLongf length = compressBound(uLong(bytes));
    // compressBound gives the worst case for the buffer; compress2 then sets length to the bytes
    // really used, and only those are written.
    std::unique_ptr<uint8_t[]> packed(new (std::nothrow) uint8_t[length]);
    if (!packed || compress2(packed.get(), &length, reinterpret_cast<const Bytef*>(pixels), uLong(bytes),
                             Z_DEFAULT_COMPRESSION) != Z_OK)
        return makeError(kPyramid, -1, "Error compressing mip tile");
    error =
        m_file.WriteTagHeader(kTagChannel3Float, int32_t(length), channel, x, y, width, height, 0, level, 0);
    if (error.isOk()) error = stream->WriteBuffer(packed.get(), int32_t(length));
    return error;
}

// Used after a failed update to get back to the file at m_path. It takes the lock itself, so
// callers must not hold it.
ErrorCode TsImgBmpBuffer::reopenForReading(const char* location) {
    std::lock_guard<std::mutex> hold(m_access.lock);
    if (m_file.stream()) (void)m_file.Close();
    ErrorCode error = m_file.Open(m_path.c_str(), nullptr);
    if (error.isOk()) error = m_file.ReadInfoTags(nullptr);
    if (error.isError()) addError(error, location, 2, "Cannot read file \"%s\"", m_path.c_str());
    return error;
}

ErrorCode TsImgBmpBuffer::appendPyramid() {
    // Kept to prove later that a reopened file still has the tag numbering the level 0 buckets
    // refer to.
    const int32_t oldTags = m_file.tagCount();
    const std::string temporaryName = temporaryNameBeside(m_path.c_str());
    const char* temporary = temporaryName.c_str();
    ErrorCode error;
    // The levels go into a copy, which replaces the file only once it is whole: a failure
    // leaves the user's file as it was.
    if (!copyFile(m_path.c_str(), temporary, error)) return error;
    {
        std::lock_guard<std::mutex> hold(m_access.lock);
        (void)m_file.Close();
        // From here on level 0 pixels are read from the copy as well, through the same m_file.
        error = m_file.OpenForUpdate(temporary, nullptr);
        if (error.isOk()) error = m_file.ReadInfoTags(nullptr);
        // The copy must list the very tags the buckets were given.
        if (error.isOk() && m_file.tagCount() != oldTags)
            error = makeError(kPyramid, 2, "The copy of \"%s\" lists %i tags, not %i", m_path.c_str(),
                              m_file.tagCount(), oldTags);
    }
    const int32_t bw = m_colour[0].bucketWidth, bh = m_colour[0].bucketHeight;
    // Sized for a full bucket; smaller edge tiles use only the front part.
    std::vector<float> colour(size_t(bw) * size_t(bh) * 3), alpha;
    if (m_hasAlpha) alpha.resize(colour.size());
    // Levels must be built in rising order, since each one is averaged from the one before.
    for (int32_t h = 1; error.isOk() && h < m_numLevels; ++h) {
        LevelGrid& cg = m_colour[h];
        LevelGrid& ag = m_alpha[h];
        const int32_t pw = m_levelWidth[h - 1], ph = m_levelHeight[h - 1];
        for (int32_t i = 0; error.isOk() && i < cg.tilesX; ++i) {
            for (int32_t j = 0; error.isOk() && j < cg.tilesY; ++j) {
                const int32_t x0 = i * bw, y0 = j * bh;
                const int32_t w = std::min(bw, m_levelWidth[h] - x0),
                              hh = std::min(bh, m_levelHeight[h] - y0);
                for (int32_t y = 0; y < hh; ++y) {
                    for (int32_t x = 0; x < w; ++x) {
                        // Pixel (3, 2) of this level averages columns 6 and 7 of rows 4 and 5 in
                        // the level before, a quarter each.
                        const int32_t sx = 2 * (x0 + x), sy = 2 * (y0 + y);
                        const int32_t sx1 = sx + 1 >= pw ? 0 : sx + 1, sy1 = sy + 1 >= ph ? 0 : sy + 1;
                        const int32_t xs[4] = {sx, sx, sx1, sx1}, ys[4] = {sy, sy1, sy1, sy};
                        float sum[3] = {0, 0, 0}, asum[3] = {0, 0, 0};
                        for (int k = 0; k < 4; ++k) {
                            float t[3];
                            readTriple(m_colour[h - 1], xs[k], ys[k], 0, t);
                            for (int c = 0; c < 3; ++c) sum[c] += t[c] * 0.25f;
                            if (m_hasAlpha) {
                                readTriple(m_alpha[h - 1], xs[k], ys[k], 0, t);
                                for (int c = 0; c < 3; ++c) asum[c] += t[c] * 0.25f;
                            }
                        }
                        // Rows are packed by the tile's own width w, not by bw, which matches the
                        // stride that assign derives for the tag.
                        const size_t at = (size_t(y) * size_t(w) + size_t(x)) * 3;
                        std::memcpy(&colour[at], sum, 12);
                        if (m_hasAlpha) std::memcpy(&alpha[at], asum, 12);
                    }
                }
                // Taken only after the pixel loop, because readTriple may load a bucket under this
                // same mutex and would block on itself.
                std::lock_guard<std::mutex> hold(m_access.lock);
                int32_t index = -1;
                error = writeBucketTag(colour.data(), kAliasColorChannel, x0, y0, w, hh, h, index);
                if (error.isOk()) cg.buckets[j * cg.tilesX + i].assign(index, w, hh);
                if (error.isOk() && m_hasAlpha) {
                    error = writeBucketTag(alpha.data(), kAliasAlphaChannel, x0, y0, w, hh, h, index);
                    if (error.isOk()) ag.buckets[j * ag.tilesX + i].assign(index, w, hh);
                }
            }
        }
        // Level h + 1 reads this level through the residency manager.
        for (int32_t k = 0; error.isOk() && k < cg.bucketCount(); ++k) registerBucket(cg.buckets[k], 0);
        for (int32_t k = 0; error.isOk() && m_hasAlpha && k < ag.bucketCount(); ++k)
            registerBucket(ag.buckets[k], 0);
    }
    if (error.isOk()) {
        std::lock_guard<std::mutex> hold(m_access.lock);
        const int32_t tags = m_file.tagCount();
        // The copy is closed before the rename so that buffered data is written out and a write
        // error still prevents the replacement.
        error = m_file.Close();
        if (error.isOk() && std::rename(temporary, m_path.c_str()) != 0)
            error = makeError(kPyramid, 2, "Cannot replace \"%s\": %s", m_path.c_str(), std::strerror(errno));
        if (error.isOk()) {
            error = m_file.Open(m_path.c_str(), nullptr);
            if (error.isOk()) error = m_file.ReadInfoTags(nullptr);
            if (error.isOk() && m_file.tagCount() != tags)
                error = makeError(kPyramid, 2, "\"%s\" lists %i tags after the update, not %i",
                                  m_path.c_str(), m_file.tagCount(), tags);
        }
        if (error.isOk()) {
            // Set only after the replaced file has been reopened with the expected number of tags,
            // because the buckets of all levels address its tags by index.
            m_levelsReady = true;
            return error;
        }
    }
    // The file keeps its old tags: the computed levels go, look-ups stay on level 0.
    std::remove(temporary);
    // These buckets refer to tags of the copy, so they are unregistered and freed before the file
    // at m_path is opened again.
    for (int32_t h = 1; h < m_numLevels; ++h) {
        freeGrid(m_colour[h]);
        freeGrid(m_alpha[h]);
    }
    ErrorCode reopened = reopenForReading(kPyramid);
    // A different tag count means the level 0 buckets may point at the wrong tags, so they are not
    // kept either.
    if (reopened.isError() || m_file.tagCount() != oldTags) {
        // Not even level 0 can be read any more.
        freeLevels();
        if (reopened.isError()) ErrorCode::prependCopy(error, reopened);
    }
    return error;
}

// ---- Registration

namespace {

BmpFloatBuf* newTsImgBuffer(ResidencyManager* resources, ThreadManager* threads) {
    // The last argument lets the buffer build levels: preparing the filtering may then rewrite the
    // tsimg file on disk.
    return new TsImgBmpBuffer(resources, threads, true);
}

}  // namespace

void registerTsImgBitmaps() { setTsImgBufferMaker(newTsImgBuffer, isRawImageFile); }

// Compares the current maker with this one, so it is false again if another maker has been set
// since.
bool tsImgBitmapsRegistered() { return tsImgBufferMaker() == newTsImgBuffer; }

}  // namespace TsUtils
