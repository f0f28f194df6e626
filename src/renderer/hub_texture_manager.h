// The photometric file manager as far as the hub reaches it, over the texture manager of
// src/lights.
#pragma once

#include <cstdint>

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/hash_containers.h"
#include "sdkutils/base/table.h"
#include "src/lights/texture_manager.h"
#include "src/materials/material_seams.h"

namespace TsUtils {
class ThreadManager;
}

namespace nebx {

// The photometric (IES) files of the lights by name; built over the texture manager.
class PhotometricFileManager {
public:
    PhotometricFileManager(TsUtils::ThreadManager* threadManager, TextureManager* textures);
    // Frees the entry table and name map, then releases the embedded entry.
    ~PhotometricFileManager();
    PhotometricFileManager(const PhotometricFileManager&) = delete;
    PhotometricFileManager& operator=(const PhotometricFileManager&) = delete;

    struct Entry {
        TsUtils::CharString name;
        TextureRef texture;
    };

    TsUtils::ThreadManager* threadManager;
    TextureManager* textures;
    TsUtils::StringHashMap<int32_t> names{10, 0.8f, 0.25f};
    TsUtils::Table<Entry*> entries{-1};
    TsUtils::Table<int32_t> freeIndices{-1};
    Entry embedded;
};

}  // namespace nebx
