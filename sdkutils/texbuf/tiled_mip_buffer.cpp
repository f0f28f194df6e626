// The tiled buffers: their levels are objects of the residency manager, loaded tile by tile
// from the file; they never build levels.
#include <new>

#include "sdkutils/texbuf/mip_map_buffer.h"
#include "sdkutils/texbuf/residency_manager.h"

namespace TsUtils {

template <class T>
BufferClassState MipMapBuffer<T, 1>::s_class;

template <class T>
MipMapBuffer<T, 1>::MipMapBuffer(ResidencyManager* manager, ThreadManager* threads, TiledTextureFile* loader,
                                 TextureTilePool* pool, int32_t maxRes, TransferCurve* curve, int32_t srgb,
                                 const char* className)
    : MipMapBufferBase(s_class, typeInfoOf<T>(), className, threads, srgb) {
    tileLoader = loader;
    tilePool = pool;
    resourceManager = manager;
    maxResolution = maxRes;
    transfer.attach<T>(curve);
    countLive();
}

template <class T>
MipMapBuffer<T, 1>::~MipMapBuffer() {
    freeLevels();
    deleteTileLoader();
}

template <class T>
void MipMapBuffer<T, 1>::releaseLevel(int32_t k) {
    MipMapTiledArray2D<T>* lvl = level(k);
    // The tiles leave the manager with the level's unload, the level itself after it.
    lvl->unloadResource(resourceManager, -1, static_cast<TiledLevelOwner*>(tileLoader));
    if (resourceManager) resourceManager->unregisterResource(-1, lvl);
    lvl->freeTiles();
    delete lvl;
}

template <class T>
void MipMapBuffer<T, 1>::freeLevels() {
    if (tileLoader) {
        releaseAllLevels();
        tileLoader->setFileName(nullptr);
        tileLoader->closeFile();
    } else {
        // Without a loader no level can have been made; only the tables can be left.
        baseLevel = nullptr;
        width = 0;
        height = 0;
        freeLevelTables();
    }
}

template <class T>
void MipMapBuffer<T, 1>::initMipLevels(int32_t) {
    if (numLevels > 1 || !tileLoader) return;
    const int32_t fileLevels = tileLoader->getLevelCount();
    if (fileLevels < 1) return;
    freeLevelTables();
    const int32_t n = fileLevels == 1 ? 2 : fileLevels;
    if (!allocLevelTables(n)) return;
    for (int32_t k = 0; k < n; ++k) {
        int32_t w = 0, h = 0;
        if (k >= fileLevels || !tileLoader->getLevelSize(k, &w, &h)) tileLoader->getLevelSize(0, &w, &h);
        levelWidths[k] = w;
        levelHeights[k] = h;
        levelPixelCounts[k] = pixelCount(w, h);
        if (minLevel == -1 && maxResolution >= (w > h ? w : h)) minLevel = k;
        // The top level that setSize made is registered already and stays level 0.
        if (k == 0 && baseLevel) {
            levels[0] = baseLevel;
            continue;
        }
        auto* lvl = new (std::nothrow) MipMapTiledArray2D<T>(tilePool, &transfer);
        if (!lvl) break;
        lvl->index = k;
        lvl->parent = nullptr;
        levels[k] = lvl;
        if (resourceManager)
            resourceManager->registerResource(0, lvl, static_cast<TiledLevelOwner*>(tileLoader));
    }
    if (minLevel == -1 && maxResolution > 0) minLevel = n - 1;
    buildGaussTable(gaussTable, gaussRadius, filterParams.sharpness);
    gaussTableReady = 1;
}

template <class T>
void MipMapBuffer<T, 1>::setSize(int32_t w, int32_t h, int32_t) {
    if (w == width && h == height) return;
    freeLevels();
    auto* lvl = new (std::nothrow) MipMapTiledArray2D<T>(tilePool, &transfer);
    if (!lvl) return;
    lvl->index = 0;
    lvl->parent = nullptr;
    baseLevel = lvl;
    width = w;
    height = h;
    lvl->setSize(w, h);
    lvl->allocate();
    displayWindow = {0, 0, w, h};
    dataWindow = {0, 0, w, h};
    cropActive = 0;
    resetToBaseLevel();
    // Registered like the levels initMipLevels makes, so that it loads and leaves alike.
    if (resourceManager) resourceManager->registerResource(0, lvl, static_cast<TiledLevelOwner*>(tileLoader));
}

template <class T>
void MipMapBuffer<T, 1>::getMinMax(AColor& minColor, AColor& maxColor) {
    if (baseLevel) {
        level(0)->getMinMax(&minColor, &maxColor);
    } else if (tileLoader) {
        tileLoader->getValueRange(&minColor, &maxColor);
    } else {
        minColor = kZeroColor;
        maxColor = kZeroColor;
    }
    transfer.convertMinMax(minColor, maxColor);
}

template <class T>
ErrorCode MipMapBuffer<T, 1>::readTiledHeader() {
    if (!tileLoader) return makeError("readTiledHeader", 3, "error in file format");
    return tileLoader->readHeader();
}

#define KX_INSTANTIATE_TILED_BUFFER(T) \
    template class MipMapBuffer<T, 1>; \
    template class MipMapTIFBuf<T>;
KX_FOR_EACH_TILED_TYPE(KX_INSTANTIATE_TILED_BUFFER)
#undef KX_INSTANTIATE_TILED_BUFFER

#define KX_INSTANTIATE_EXR_BUFFER(T) template class MipMapEXRBuf<T>;
KX_FOR_EACH_EXR_TYPE(KX_INSTANTIATE_EXR_BUFFER)
#undef KX_INSTANTIATE_EXR_BUFFER

}  // namespace TsUtils
