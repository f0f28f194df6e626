/*
 * Converts an image to a tsimg file through a temporary one. convertImageToTsImg writes the file
 * header and resolution, then passes a TilesBuffer to LoadImageFile as the target for its pixels.
 * setPixel gathers them per tile, and writeTile sends a full tile to the RIFile and frees its
 * storage. A failed tile write does not stop the loader: the error stays in the buffer and is
 * checked after loading, together with complete(), before the file is closed and renamed.
 */
#include "sdkutils/render_output/tsimg_conversion.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "sdkutils/base/files.h"
#include "sdkutils/bitmaps/image_io.h"
#include "sdkutils/bitmaps/image_loader.h"
#include "sdkutils/render_output/mbv_table.h"
#include "sdkutils/render_output/ri_file.h"

namespace TsUtils {

namespace {

constexpr const char* kLocation = "convertImageToTsImg";
// Tiles of one conversion (a 131072 x 131072 image); a header asking for more is refused.
constexpr int64_t kMaxTiles = int64_t(1) << 20;

}  // namespace

void RGBChannelCallback::storeFromFragments(int32_t, int32_t, void* dst, RegionFragment* best,
                                            RegionFragment*, float, int32_t) {
    if (!dst || !best) return;
    float* out = static_cast<float*>(dst);
    for (int k = 0; k < 3; ++k) out[k] = best->colourA[k] + best->colourB[k];
}

void RGBChannelCallback::copyElement(void* destination, const void* source) {
    std::memcpy(destination, source, 12);
}

TilesBuffer::~TilesBuffer() = default;

void TilesBuffer::setSize(int32_t width, int32_t height) {
    m_tiles.clear();
    m_width = width > 0 ? width : 0;
    m_height = height > 0 ? height : 0;
    // Rounds up, so edge tiles may be partial: 300 x 200 gives 3 x 2 tiles.
    m_tilesX = (m_width + kTsimgConversionTile - 1) / kTsimgConversionTile;
    m_tilesY = (m_height + kTsimgConversionTile - 1) / kTsimgConversionTile;
    // Multiplied in 64 bits, as the product of two large tile counts can pass int32_t. With the
    // counts zeroed, tile() returns null for every position and complete() stays false.
    m_tooLarge = int64_t(m_tilesX) * m_tilesY > kMaxTiles;
    if (m_tooLarge) {
        m_tilesX = m_tilesY = 0;
        return;
    }
    // The tiles themselves are made by their first pixel.
    m_tiles.resize(size_t(m_tilesX) * size_t(m_tilesY));
}

void TilesBuffer::setPixelPacked(int32_t x, int32_t y, uint32_t c) {
    constexpr float k = 1.0f / 255.0f;
    // Alpha is the top byte, then red, green and blue: 0x80FF0000 becomes r = 1, g = b = 0, a =
    // 128/255.
    const AColor color = {((c >> 16) & 255u) * k, ((c >> 8) & 255u) * k, (c & 255u) * k, (c >> 24) * k};
    setPixel(x, y, color);
}

MyTsRegionData* TilesBuffer::tile(int32_t i, int32_t j) {
    if (i < 0 || j < 0 || i >= m_tilesX || j >= m_tilesY) return nullptr;
    std::unique_ptr<MyTsRegionData>& t = m_tiles[size_t(j) * size_t(m_tilesX) + size_t(i)];
    if (!t) t = std::make_unique<MyTsRegionData>();
    return t.get();
}

void TilesBuffer::setPixel(int32_t x, int32_t y, const AColor& color) {
    // The pixel bounds are tested here because tile() knows only tile bounds: in a 300 wide image
    // x = 350 still falls in tile 2, and x = -5 would divide to tile 0.
    MyTsRegionData* t = x >= 0 && y >= 0 && x < m_width && y < m_height
                            ? tile(x / kTsimgConversionTile, y / kTsimgConversionTile)
                            : nullptr;
    if (!t || t->written) {
        ++m_dropped;
        return;
    }
    if (!t->initialised) {
        // The order fixes the indices read below: colour is channel 0, alpha channel 1.
        t->addChannel(&m_colourChannel);
        t->addChannel(&m_alphaChannel);
        RegionRect r;
        r.x0 = kTsimgConversionTile * (x / kTsimgConversionTile);
        r.y0 = kTsimgConversionTile * (y / kTsimgConversionTile);
        r.x1 = std::min(r.x0 + kTsimgConversionTile, m_width);
        r.y1 = std::min(r.y0 + kTsimgConversionTile, m_height);
        r.width = r.x1 - r.x0;
        r.height = r.y1 - r.y0;
        t->setRegion(r);
        t->initBuffers();
        t->initialised = 1;
    }
    const RegionChannel* colour = t->channel(0);
    const RegionChannel* alpha = t->channel(1);
    if (!colour || !colour->storage || !alpha || !alpha->storage) {
        // No memory for the tile: it can never be written.
        ++m_dropped;
        return;
    }
    // Row by row within the clipped tile. In a 300 x 200 image, pixel (290, 130) lies in the tile
    // at (256, 128), 44 wide and 72 high, so its index is 2 * 44 + 34 = 122.
    const int32_t index = (y - t->y0()) * t->width() + (x - t->x0());
    const float rgb[3] = {color.r, color.g, color.b};
    const float aaa[3] = {color.a, color.a, color.a};
    std::memcpy(colour->storage->element(index), rgb, 12);
    std::memcpy(alpha->storage->element(index), aaa, 12);
    // Counts stores, not distinct positions, so it relies on each pixel arriving once.
    if (++t->pixelCount == t->width() * t->height()) writeTile(*t);
}

void TilesBuffer::writeTile(MyTsRegionData& t) {
    // Set even when the write fails or is skipped, so complete() alone does not prove success;
    // writeError() must be checked too.
    t.written = true;
    if (m_error.isOk() && m_file) {
        // The channel list goes out once, ahead of the first tile. After an error later tiles are
        // not written, but their storage is still freed.
        if (m_firstTile) m_error = m_file->WTChannelInfoFromRegion(&t);
        if (m_error.isOk()) m_error = m_file->WTRegion(&t, -1, 0, 0, nullptr);
    }
    t.freeStorage();
    m_firstTile = 0;
}

bool TilesBuffer::complete() const {
    // No tiles means setSize was not called, got an empty size or refused the image.
    if (m_tiles.empty()) return false;
    for (const auto& t : m_tiles)
        if (!t || !t->written) return false;
    return true;
}

// The process id separates processes and the atomic counter separates calls within one, so
// parallel conversions of the same image do not share a temporary file. The name only extends
// path, which keeps it in the same directory for the rename.
std::string temporaryNameBeside(const char* path) {
    static std::atomic<uint32_t> counter{0};
    return std::string(path ? path : "") + "." + std::to_string(long(getpid())) + "." +
           std::to_string(unsigned(counter++)) + ".part";
}

ErrorCode& convertImageToTsImg(ErrorCode& result, const char* source, const char* firstLayer,
                               const char* secondLayer, char* outName, int32_t outSize) {
    result = ErrorCode();
    if (!source || !outName || outSize < 1) {
        result = makeError(kLocation, 1, "%s", imgErrorCodeText(1));
        return result;
    }
    outName[0] = '\0';
    std::string name = std::string(source) + ".tsimg";
    // Uses >= to leave room for the terminating zero: "a.png.tsimg" has 11 characters and needs a
    // buffer of 12.
    if (name.size() >= size_t(outSize)) {
        result = makeError(kLocation, 1, "The name \"%s\" is longer than its buffer of %i bytes",
                           name.c_str(), int(outSize));
        return result;
    }
    convertImageToTsImg(result, source, firstLayer, secondLayer, name);
    // Copied whatever the result, so after a failed conversion the buffer still holds the intended
    // name.
    std::memcpy(outName, name.c_str(), name.size() + 1);
    return result;
}

ErrorCode& convertImageToTsImg(ErrorCode& result, const char* source, const char* firstLayer,
                               const char* secondLayer, std::string& outName) {
    result = ErrorCode();
    if (!source) {
        outName.clear();
        result = makeError(kLocation, 1, "%s", imgErrorCodeText(1));
        return result;
    }
    outName = std::string(source) + ".tsimg";
    // A complete companion is reused as it is; an incomplete one is never renamed into place.
    if (fileExists(outName.c_str())) return result;

    IMGINFO info;
    // Read before anything is created, so an unreadable source leaves no temporary file; it also
    // gives the size that WTResolution needs ahead of the tiles.
    if (LoadImageHeader(result, source, &info).isError()) return result;

    const std::string temporaryName = temporaryNameBeside(outName.c_str());
    const char* temporary = temporaryName.c_str();
    RIFile file;
    ErrorCode error = file.Create(temporary, nullptr);
    if (error.isOk()) error = file.WriteHeader(32);
    if (error.isOk()) error = file.WTResolution(info.width, info.height, 1.0f);
    if (error.isError()) {
        (void)file.Close();
        std::remove(temporary);
        result = wrapError(error, kLocation, 1, "Cannot create \"%s\"", temporary);
        return result;
    }
    {
        TilesBuffer tiles(&file);
        IMGINFO loaded;
        LoadImageFile(result, source, firstLayer, secondLayer, &tiles, &loaded);
        // The loader's own error takes precedence, then a tile write error, then an incomplete
        // picture.
        if (result.isOk() && tiles.writeError().isError()) {
            ErrorCode cause = tiles.writeError();
            result = wrapError(cause, kLocation, 2, "Cannot write \"%s\"", temporary);
        }
        if (result.isOk() && !tiles.complete())
            result = makeError(kLocation, 2,
                               "The image \"%s\" delivered an incomplete picture (%i pixels dropped)", source,
                               tiles.droppedPixels());
    }
    // Closed on failure too, and before the rename or removal; a close error is reported only if
    // nothing failed earlier.
    ErrorCode closed = file.Close();
    if (result.isOk() && closed.isError())
        result = wrapError(closed, kLocation, 2, "Cannot write \"%s\"", temporary);
    if (result.isOk() && std::rename(temporary, outName.c_str()) != 0)
        result = makeError(kLocation, 2, "Cannot rename \"%s\" to \"%s\": %s", temporary, outName.c_str(),
                           std::strerror(errno));
    if (result.isError()) std::remove(temporary);
    return result;
}

}  // namespace TsUtils
