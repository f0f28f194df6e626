// The tiled level classes: a level made of tiles that a residency manager loads from the
// image file when look-ups need them and drops again. A level is resident when it has its
// tile table; a tile when it has its texels. Neither class takes locks: readers hold what
// they read through the residency manager.
//
// Name kept here for a thing that goes by two names elsewhere:
//   TextureTilePool::freeTile = DefaultTilePool::freeBlock.
#pragma once

#include <cstdint>

#include "sdkutils/base/error_code.h"
#include "sdkutils/texbuf/img_buffer.h"
#include "sdkutils/texbuf/pixel_types.h"

namespace TsUtils {

class ProgressCallback;
class ResidencyManager;
class TextureTilePool;
struct TexelTransfer;

template <class T>
class CTextureTile;

// What a tiled level reaches of the buffer that owns it, which the residency manager hands
// to the level's and its tiles' loads as their context: the file's layout and its reader.
class TiledLevelOwner {
public:
    virtual ~TiledLevelOwner() = default;
    // The size of tiles of every level, in texels.
    virtual void getTileSize(int32_t* width, int32_t* height) = 0;
    // The level's size in the file; false when the file has no such level.
    virtual bool getLevelSize(int32_t level, int32_t* width, int32_t* height) = 0;
    // Records the size a level took when it was loaded.
    virtual void setLevelSize(int32_t level, int32_t width, int32_t height) = 0;
    // Hands every texel of tile (tileX, tileY) of the level to sink->setPixel.
    virtual ErrorCode loadTile(int32_t tileX, int32_t tileY, int32_t level, ImgBuffer* sink) = 0;
    // Null when unknown.
    virtual const char* getFileName() = 0;
    virtual ProgressCallback* getLogger() = 0;
};

template <class T>
class TiledArray2D : public ImgBufferEx<T> {
public:
    TiledArray2D() = default;
    ~TiledArray2D() override { freeTiles(); }
    TiledArray2D(const TiledArray2D&) = delete;
    TiledArray2D& operator=(const TiledArray2D&) = delete;

    bool isReloadable() override { return true; }

    void setSize(int32_t w, int32_t h) override {
        this->width = w;
        this->height = h;
    }
    // Tiles hold the storage: nothing to allocate here.
    int32_t allocate() override { return 1; }
    void freeStorage() override { freeTiles(); }
    // Deletes every tile (each gives its texels back) and the table; the tile size, the
    // grid and the range stay. The residency manager is not told.
    void freeTiles();

    // Into the tile that holds (x, y), which must be resident; a position without a
    // resident tile stores nothing.
    void setPixel(int32_t x, int32_t y, const AColor& color) override;
    bool isEmpty() override { return tiles == nullptr; }
    // The texel in its tile; neither loads nor checks: the tile must be resident and
    // (x, y) inside the level.
    T* getPixelPtr(int32_t x, int32_t y) override;
    int64_t getMemoryUsage() override { return 0; }

    int32_t tileCount = 0;
    int32_t tileLevel = 0;
    int32_t tilePixelCount = 0;
    int32_t tileWidth = 0;
    int32_t tileHeight = 0;
    int32_t tilesPerRow = 0;
    int32_t tilesPerColumn = 0;
    CTextureTile<T>** tiles = nullptr;  // row-major, tilesPerRow per row
};

// A level of a tiled buffer: loading it makes its tile table from the owner's layout.
template <class T>
class MipMapTiledArray2D : public TiledArray2D<T> {
public:
    MipMapTiledArray2D(TextureTilePool* pool, const TexelTransfer* texelTransfer)
        : tilePool(pool), transfer(texelTransfer) {}

    // context is the TiledLevelOwner. Takes the level's size and tiles from the file level
    // of its number (level 0 when the file has no such level) and the tile size, makes one
    // unloaded tile per grid cell and registers each with the manager. Returns the bytes
    // taken.
    int64_t loadResource(ResidencyManager* manager, int32_t threadIndex, void* context) override;
    // Unregisters every tile, then frees them. Returns the bytes released.
    int64_t unloadResource(ResidencyManager* manager, int32_t threadIndex, void* context) override;

    TextureTilePool* tilePool;      // not owned; null: the general allocator
    const TexelTransfer* transfer;  // the owning buffer's
};

template <class T>
class CTextureTile : public ManagedResource {
public:
    CTextureTile(TiledArray2D<T>* owner, int32_t entry) : tileIndex(entry), level(owner) {
        parent = owner;
        index = entry;
    }
    // Gives back a block that is still held.
    ~CTextureTile() override;
    CTextureTile(const CTextureTile&) = delete;
    CTextureTile& operator=(const CTextureTile&) = delete;

    bool isReloadable() override { return true; }
    // context is the TiledLevelOwner. Reads the texels; a tile that cannot be read is
    // resident with zero texels, and the failure is logged. A tile whose texel block cannot
    // be had stays without texels (and reads as zero), logged alike. Returns the bytes
    // taken: 0 for a tile that is resident already, which is not read again, or without a
    // block.
    int64_t loadResource(ResidencyManager* manager, int32_t threadIndex, void* context) override;
    // The tile's bytes, also for a tile that was not resident.
    int64_t unloadResource(ResidencyManager* manager, int32_t threadIndex, void* context) override;

    T* pixels = nullptr;  // tileWidth x tileHeight texels of the level; null while not loaded
    int32_t tileIndex;
    TiledArray2D<T>* level;

private:
    void releasePixels();
    // The tile's error line on the owner's log, and the render asked to stop.
    void reportFailure(TiledLevelOwner* owner, const char* message);
};

#define KX_EXTERN_TILED(T)                       \
    extern template class TiledArray2D<T>;       \
    extern template class MipMapTiledArray2D<T>; \
    extern template class CTextureTile<T>;
KX_FOR_EACH_TILED_TYPE(KX_EXTERN_TILED)
#undef KX_EXTERN_TILED

}  // namespace TsUtils
