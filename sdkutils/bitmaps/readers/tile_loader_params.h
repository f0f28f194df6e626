// The description of a tiled, mip-mapped texture file that its tile loader works from:
// the image description, the tile size, the levels and the value range. The header
// readers LoadEXRHeaderEx and LoadTIFHeaderEx fill it; a tiled texture buffer owns one
// loader per file and asks it for one tile of one level at a time.
#pragma once

#include <cstdint>

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/error_code.h"
#include "sdkutils/base/table.h"
#include "sdkutils/bitmaps/image_io.h"
#include "sdkutils/texbuf/acolor.h"

namespace TsUtils {

class ImgBuffer;

struct TileLevelInfo {
    int32_t tilesAcross;
    int32_t tilesDown;
    int32_t width;
    int32_t height;
};

class MipMapTileLoaderParams : public IMGINFO {
public:
    MipMapTileLoaderParams() = default;
    MipMapTileLoaderParams(const MipMapTileLoaderParams&) = delete;
    MipMapTileLoaderParams& operator=(const MipMapTileLoaderParams&) = delete;

    // Hands every position of tile (tileX, tileY) of the level to sink->setPixel in level
    // pixel coordinates, tile width x tile height of them.
    virtual ErrorCode loadTile(int32_t tileX, int32_t tileY, int32_t level, ImgBuffer* sink) = 0;
    // Closes the file; the loader reads nothing afterwards.
    virtual void closeFile() = 0;
    virtual ~MipMapTileLoaderParams();

    // Sizes the level table to count zeroed records (none for 0 or less); false when the
    // table cannot be had, which leaves no table and a count of 0.
    bool setLevelCount(int32_t count);
    void setFileName(const char* name);

    char* fileName = nullptr;  // owned
    int32_t tiledWithLevels = 0;
    AColor minColor = {0.0f, 0.0f, 0.0f, 0.0f};
    AColor maxColor = {1.0f, 1.0f, 1.0f, 1.0f};
    int32_t levelsRoundedUp = 0;
    int32_t tileWidth = 0;
    int32_t tileHeight = 0;
    int32_t levelCount = 0;
    TileLevelInfo* levels = nullptr;  // owned, levelCount records
};

// The tile loader of tiled OpenEXR files. What the header reader fills is here; the
// reading of tiles belongs to the loader's implementation.
class EXRTileLoaderParams : public MipMapTileLoaderParams {
public:
    // The channel read for a one- or two-channel file ("Y", or the single colour channel).
    CharString monoChannelName;
};

// The tile loader of tiled TIFF files; one tile size per directory (level).
class TIFTileLoaderParams : public MipMapTileLoaderParams {
public:
    struct TileSize {
        int32_t width;
        int32_t height;
    };
    Table<TileSize> levelTileSizes{-1};
};

}  // namespace TsUtils
