// The description of a tiled, mip-mapped texture file that its tile loader works from:
// the image description, the tile size, the levels and the value range. The header
// readers LoadEXRHeaderEx and LoadTIFHeaderEx fill it; a tiled texture buffer owns one
// loader per file and asks it for one tile of one level at a time (TiledTextureFile).
// Every tile request is checked against this description, never against the file alone:
// the file may have changed, or lie, between the header read and the tile read.
#pragma once

#include <cstdint>

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/error_code.h"
#include "sdkutils/base/table.h"
#include "sdkutils/bitmaps/image_io.h"
#include "sdkutils/texbuf/acolor.h"
#include "sdkutils/texbuf/mip_map_buffer.h"

namespace TsUtils {

class ImgBuffer;
class ProgressCallback;

struct TileLevelInfo {
    int32_t tilesAcross;
    int32_t tilesDown;
    int32_t width;
    int32_t height;
};

class MipMapTileLoaderParams : public IMGINFO, public TiledTextureFile {
public:
    MipMapTileLoaderParams() = default;
    MipMapTileLoaderParams(const MipMapTileLoaderParams&) = delete;
    MipMapTileLoaderParams& operator=(const MipMapTileLoaderParams&) = delete;

    // Hands every position of tile (tileX, tileY) of the level to sink->setPixel in level
    // pixel coordinates, tile width x tile height of them.
    ErrorCode loadTile(int32_t tileX, int32_t tileY, int32_t level, ImgBuffer* sink) override = 0;
    // Closes the file and drops its buffers; a later request opens it again.
    void closeFile() override = 0;
    ~MipMapTileLoaderParams() override;

    // Sizes the level table to count zeroed records (none for 0 or less); false when the
    // table cannot be had, which leaves no table and a count of 0.
    bool setLevelCount(int32_t count);
    void setFileName(const char* name) override;

    // ---- TiledTextureFile -----------------------------------------------------------------
    void getTileSize(int32_t* width, int32_t* height) override;
    // Only levels of the table; an index outside it is no level.
    bool getLevelSize(int32_t level, int32_t* width, int32_t* height) override;
    // An index outside the table is ignored.
    void setLevelSize(int32_t level, int32_t width, int32_t height) override;
    const char* getFileName() override { return fileName; }
    ProgressCallback* getLogger() override { return logger; }
    int32_t getLevelCount() override { return levelCount; }
    void getValueRange(AColor* minColour, AColor* maxColour) override;
    // The header's data and display windows; false when it names no data window.
    bool getWindows(PixelWindow* dataWindow, PixelWindow* displayWindow) override;

    // Whether tile (tileX, tileY) of the level lies in the described file: the level in the
    // table, the tile in its grid, and the tile size sane.
    bool isTileInFile(int32_t tileX, int32_t tileY, int32_t level) const;

    char* fileName = nullptr;  // owned
    int32_t tiledWithLevels = 0;
    AColor minColor = {0.0f, 0.0f, 0.0f, 0.0f};
    AColor maxColor = {1.0f, 1.0f, 1.0f, 1.0f};
    int32_t levelsRoundedUp = 0;
    int32_t tileWidth = 0;
    int32_t tileHeight = 0;
    int32_t levelCount = 0;
    TileLevelInfo* levels = nullptr;  // owned, levelCount records
    ProgressCallback* logger = nullptr;  // not owned; where failed tiles are reported
};

// Tiles bigger than this many pixels are not read: no real texture file has them, and a
// hostile one would only make the loader allocate.
constexpr int64_t kMaxTilePixels = int64_t(1) << 24;

struct EXRTileFileData;

// The tile loader of tiled OpenEXR files (exr_reader.cpp). It opens the file at the first
// request and keeps it open; one request at a time.
class EXRTileLoaderParams : public MipMapTileLoaderParams {
public:
    // The file pool is not used: each loader keeps its own open file.
    explicit EXRTileLoaderParams(void* filePool = nullptr);
    ~EXRTileLoaderParams() override;

    ErrorCode loadTile(int32_t tileX, int32_t tileY, int32_t level, ImgBuffer* sink) override;
    void closeFile() override;
    ErrorCode readHeader() override;

    // How many times the file was opened (each open of a loader is one).
    int32_t openCount() const;

    // The channel read for a one- or two-channel file ("Y", or the single colour channel).
    CharString monoChannelName;
    EXRTileFileData* fileData;
};

struct TIFFileData;

// The tile loader of tiled TIFF files (tiff_reader.cpp); one tile size per directory
// (level). A directory whose tiles are smaller than level 0's holds its level in one tile.
class TIFTileLoaderParams : public MipMapTileLoaderParams {
public:
    explicit TIFTileLoaderParams(void* filePool = nullptr);
    ~TIFTileLoaderParams() override;

    ErrorCode loadTile(int32_t tileX, int32_t tileY, int32_t level, ImgBuffer* sink) override;
    void closeFile() override;
    ErrorCode readHeader() override;

    // How many times the file was opened.
    int32_t openCount() const;

    struct TileSize {
        int32_t width;
        int32_t height;
    };
    Table<TileSize> levelTileSizes{-1};
    TIFFileData* fileData;
};

// Moves the rows of a packed tile (rows rowBytes long) apart in place, last row first, so
// that row i starts at i * strideBytes; the buffer holds rows * strideBytes bytes.
void spreadTileRows(uint8_t* data, int64_t rows, int64_t rowBytes, int64_t strideBytes);

}  // namespace TsUtils
