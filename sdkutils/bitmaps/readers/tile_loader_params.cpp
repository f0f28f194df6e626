/*
 * Holds a texture file's name and level table on the heap and answers size, window and tile
 * queries from them. setLevelCount must make the table before setLevelSize has any effect, and the
 * level lookups check both pointer and count before indexing. spreadTileRows uses none of this
 * state, only the caller's buffer.
 */
#include "sdkutils/bitmaps/readers/tile_loader_params.h"

#include <cstdlib>
#include <cstring>

namespace TsUtils {

MipMapTileLoaderParams::~MipMapTileLoaderParams() {
    std::free(fileName);
    std::free(levels);
}

bool MipMapTileLoaderParams::setLevelCount(int32_t count) {
    if (count <= 0) {
        std::free(levels);
        levels = nullptr;
        levelCount = 0;
        return true;
    }
    if (count != levelCount || !levels) {
        std::free(levels);
        levels = static_cast<TileLevelInfo*>(std::calloc(static_cast<size_t>(count), sizeof(TileLevelInfo)));
        // The count follows the allocation, so a failed one leaves no index that passes the range
        // checks.
        levelCount = levels ? count : 0;
        return levels != nullptr;
    }
    // An unchanged count reuses the table, so pointers into it stay valid but its old records are
    // cleared.
    std::memset(levels, 0, sizeof(TileLevelInfo) * static_cast<size_t>(count));
    return true;
}

void MipMapTileLoaderParams::setFileName(const char* name) {
    std::free(fileName);
    fileName = name ? strdup(name) : nullptr;
}

void MipMapTileLoaderParams::getTileSize(int32_t* width, int32_t* height) {
    *width = tileWidth;
    *height = tileHeight;
}

bool MipMapTileLoaderParams::getLevelSize(int32_t level, int32_t* width, int32_t* height) {
    if (!levels || level < 0 || level >= levelCount) return false;
    *width = levels[level].width;
    *height = levels[level].height;
    return true;
}

// The tile grid is untouched: after setLevelCount, isTileInFile refuses every tile until
// tilesAcross and tilesDown are filled too.
void MipMapTileLoaderParams::setLevelSize(int32_t level, int32_t width, int32_t height) {
    if (!levels || level < 0 || level >= levelCount) return;
    levels[level].width = width;
    levels[level].height = height;
}

bool MipMapTileLoaderParams::getWindows(PixelWindow* dataWindow, PixelWindow* displayWindow) {
    // Only the data window decides; on false neither output is written.
    if (dataWidth <= 0 || dataHeight <= 0) return false;
    if (dataWindow) *dataWindow = {dataX, dataY, dataWidth, dataHeight};
    if (displayWindow) *displayWindow = {displayX, displayY, displayWidth, displayHeight};
    return true;
}

void MipMapTileLoaderParams::getValueRange(AColor* minColour, AColor* maxColour) {
    *minColour = minColor;
    *maxColour = maxColor;
}

bool MipMapTileLoaderParams::isTileInFile(int32_t tileX, int32_t tileY, int32_t level) const {
    if (!levels || level < 0 || level >= levelCount) return false;
    // Widening before the multiplication matters: 65536 x 65536 would overflow 32 bits. A 4096 x
    // 4096 tile is exactly at the limit and passes.
    if (tileWidth <= 0 || tileHeight <= 0 || int64_t(tileWidth) * tileHeight > kMaxTilePixels) return false;
    const TileLevelInfo& l = levels[level];
    return tileX >= 0 && tileY >= 0 && tileX < l.tilesAcross && tileY < l.tilesDown;
}

void spreadTileRows(uint8_t* data, int64_t rows, int64_t rowBytes, int64_t strideBytes) {
    // With 3 rows of 2 bytes and stride 4, row 2 moves from 4 to 8, then row 1 from 2 to 4. Gaps
    // keep stale bytes.
    if (!data || rows <= 1 || rowBytes >= strideBytes) return;
    // Last row first: each row moves to a place at or after its own, never over a row not
    // yet moved.
    for (int64_t i = rows - 1; i > 0; --i)
        std::memmove(data + i * strideBytes, data + i * rowBytes, size_t(rowBytes));
}

}  // namespace TsUtils
