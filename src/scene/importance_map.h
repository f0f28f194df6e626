// What Scene::createImportanceMap (importance_map.cpp) asks of the texture manager: the
// texture the map is built in.
#pragma once

#include <cstdint>

#include "sdkutils/base/table.h"
#include "src/gpu/resource_ref.h"

namespace nebx {

class ImportanceMapTextures {
public:
    virtual ~ImportanceMapTextures() = default;
    // A new single-channel 32-bit float texture of width x height with unordered access
    // (starting in that state), visible to all nodes of each device, not counted as a scene
    // change; its device textures in device order into out. Its index with one reference
    // held, or -1.
    virtual int32_t createMapTexture(uint32_t width, uint32_t height, TsUtils::Table<ResourceRef>& out) = 0;
    // Drops the reference createMapTexture gave.
    virtual void releaseMapTexture(int32_t index) = 0;
};

}  // namespace nebx
