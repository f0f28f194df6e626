#include "sdkutils/texbuf/tiled_array2d.h"

#include <cstring>
#include <new>
#include <type_traits>

#include "sdkutils/base/allocator.h"
#include "sdkutils/base/progress_callback.h"
#include "sdkutils/texbuf/residency_manager.h"
#include "sdkutils/texbuf/texel_transfer.h"
#include "sdkutils/texbuf/texture_tile_pool.h"

namespace TsUtils {

namespace {

// The float types carry their curve in the texels: it is applied when a tile is read.
template <class T>
void bakeCurve(const TexelTransfer* transfer, T* texels, int32_t count) {
    if (!transfer || !transfer->transferCurve) return;
    if constexpr (std::is_same_v<T, AColorBmp>)
        transfer->applyCurveToAColorRow(texels, count);
    else if constexpr (std::is_same_v<T, MonoFPBmp> || std::is_same_v<T, MonoFPBmpMaya>)
        transfer->applyCurveToMonoFloatRow(texels, count);
}

template <class T>
MipMapTiledArray2D<T>* mipLevelOf(TiledArray2D<T>* level) {
    return dynamic_cast<MipMapTiledArray2D<T>*>(level);
}

}  // namespace

// ---- TiledArray2D ------------------------------------------------------------------------------

template <class T>
void TiledArray2D<T>::freeTiles() {
    if (tiles) {
        for (int32_t i = 0; i < tileCount; ++i) delete tiles[i];
        delete[] tiles;
        tiles = nullptr;
    }
    tilePixelCount = 0;
    tileCount = 0;
}

template <class T>
T* TiledArray2D<T>::getPixelPtr(int32_t x, int32_t y) {
    const int32_t entry = (y / tileHeight) * tilesPerRow + x / tileWidth;
    return tiles[entry]->pixels + (y % tileHeight) * tileWidth + x % tileWidth;
}

template <class T>
void TiledArray2D<T>::setPixel(int32_t x, int32_t y, const AColor& color) {
    if (!tiles || x < 0 || y < 0 || tileWidth <= 0 || tileHeight <= 0) return;
    const int32_t column = x / tileWidth, row = y / tileHeight;
    if (column >= tilesPerRow || row >= tilesPerColumn) return;
    CTextureTile<T>* tile = tiles[row * tilesPerRow + column];
    if (!tile || !tile->pixels) return;
    toPixel(color, tile->pixels[(y % tileHeight) * tileWidth + x % tileWidth]);
    this->updateMinMax(color);
}

// ---- MipMapTiledArray2D ------------------------------------------------------------------------

template <class T>
int64_t MipMapTiledArray2D<T>::loadResource(ResidencyManager* manager, int32_t threadIndex, void* context) {
    auto* owner = static_cast<TiledLevelOwner*>(context);
    if (!owner) return 0;
    this->freeTiles();
    int32_t tw = 0, th = 0, w = 0, h = 0;
    owner->getTileSize(&tw, &th);
    // A level number beyond the file's levels (the second level of a single-level file)
    // repeats level 0: its size and its tiles.
    int32_t fileLevel = this->index;
    if (!owner->getLevelSize(fileLevel, &w, &h)) {
        fileLevel = 0;
        if (!owner->getLevelSize(0, &w, &h)) return 0;
    }
    if (tw <= 0 || th <= 0 || w < 0 || h < 0 || int64_t(tw) * th > INT32_MAX) return 0;
    const int64_t across = (int64_t(w) + tw - 1) / tw, down = (int64_t(h) + th - 1) / th;
    if (across * down > INT32_MAX) return 0;
    const int32_t count = int32_t(across * down);
    auto** table = new (std::nothrow) CTextureTile<T>*[size_t(count ? count : 1)]();
    if (!table) return 0;
    for (int32_t i = 0; i < count; ++i) {
        table[i] = new (std::nothrow) CTextureTile<T>(this, i);
        if (!table[i]) {
            for (int32_t j = 0; j < i; ++j) delete table[j];
            delete[] table;
            return 0;
        }
    }
    this->setSize(w, h);
    this->tileWidth = tw;
    this->tileHeight = th;
    this->tilePixelCount = tw * th;
    this->tilesPerRow = int32_t(across);
    this->tilesPerColumn = int32_t(down);
    this->tileLevel = fileLevel;
    this->tiles = table;
    this->tileCount = count;
    this->resetMinMax();
    if (manager)
        for (int32_t i = 0; i < count; ++i) manager->registerResource(threadIndex, table[i], context);
    owner->setLevelSize(this->index, w, h);
    return int64_t(count) * int64_t(sizeof(CTextureTile<T>) + sizeof(void*));
}

template <class T>
int64_t MipMapTiledArray2D<T>::unloadResource(ResidencyManager* manager, int32_t threadIndex, void*) {
    const int64_t bytes = int64_t(this->tileCount) * int64_t(sizeof(CTextureTile<T>) + sizeof(void*));
    if (this->tiles && manager)
        for (int32_t i = 0; i < this->tileCount; ++i)
            if (this->tiles[i]) manager->unregisterResource(threadIndex, this->tiles[i]);
    this->freeTiles();
    return bytes;
}

// ---- CTextureTile -------------------------------------------------------------------------------

template <class T>
CTextureTile<T>::~CTextureTile() {
    releasePixels();
}

template <class T>
void CTextureTile<T>::releasePixels() {
    if (!pixels) return;
    const int64_t bytes = int64_t(level->tilePixelCount) * int64_t(sizeof(T));
    MipMapTiledArray2D<T>* mip = mipLevelOf(level);
    if (mip && mip->tilePool)
        mip->tilePool->freeTile(pixels, bytes);
    else
        vfree(pixels);
    pixels = nullptr;
}

template <class T>
void CTextureTile<T>::reportFailure(TiledLevelOwner* owner, const char* message) {
    ProgressCallback* log = owner ? owner->getLogger() : nullptr;
    if (!log) return;
    const char* file = owner->getFileName();
    log->error("Error loading texture tile (%i, %i) from level %i, file \"%s\": %s",
               tileIndex % level->tilesPerRow, tileIndex / level->tilesPerRow, level->tileLevel,
               file ? file : "<unknown>", message && message[0] ? message : "NULL");
    log->setAbort(1);
}

template <class T>
int64_t CTextureTile<T>::loadResource(ResidencyManager*, int32_t, void* context) {
    // A resident tile, read or cleared, stays as it is until it is unloaded.
    if (pixels) return 0;
    const int32_t count = level->tilePixelCount;
    if (count <= 0) return 0;
    const int64_t bytes = int64_t(count) * int64_t(sizeof(T));
    MipMapTiledArray2D<T>* mip = mipLevelOf(level);
    auto* owner = static_cast<TiledLevelOwner*>(context);
    void* block = mip && mip->tilePool ? mip->tilePool->allocTile(bytes) : vmalloc(size_t(bytes));
    if (!block) {
        // Not resident: the readers see no texels and read zero, as for a failed read.
        reportFailure(owner, "cannot allocate memory");
        return 0;
    }
    std::memset(block, 0, size_t(bytes));
    pixels = static_cast<T*>(block);
    const int32_t tx = tileIndex % level->tilesPerRow, ty = tileIndex / level->tilesPerRow;
    ErrorCode error = owner ? owner->loadTile(tx, ty, level->tileLevel, level)
                            : makeError("CTextureTile::loadResource", 2, "no tile loader");
    if (error.isError()) {
        std::memset(block, 0, size_t(bytes));
        reportFailure(owner, error.first()->message);
    } else {
        bakeCurve(mip ? mip->transfer : nullptr, pixels, count);
    }
    return bytes;
}

template <class T>
int64_t CTextureTile<T>::unloadResource(ResidencyManager*, int32_t, void*) {
    // The same count as a load takes, whether or not the tile was resident.
    const int64_t bytes = int64_t(level->tilePixelCount) * int64_t(sizeof(T));
    releasePixels();
    return bytes;
}

#define KX_INSTANTIATE_TILED(T)           \
    template class TiledArray2D<T>;       \
    template class MipMapTiledArray2D<T>; \
    template class CTextureTile<T>;
KX_FOR_EACH_TILED_TYPE(KX_INSTANTIATE_TILED)
#undef KX_INSTANTIATE_TILED

}  // namespace TsUtils
