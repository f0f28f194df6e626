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
        levelCount = levels ? count : 0;
        return levels != nullptr;
    }
    std::memset(levels, 0, sizeof(TileLevelInfo) * static_cast<size_t>(count));
    return true;
}

void MipMapTileLoaderParams::setFileName(const char* name) {
    std::free(fileName);
    fileName = name ? strdup(name) : nullptr;
}

}  // namespace TsUtils
