// The texture manager as far as the hub, the core, the scene and the materials reach it
// while image textures are not loaded by the renderer: it counts references and pins of
// texture indices and answers every request with index -1 (the file cannot be loaded).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/hash_containers.h"
#include "sdkutils/base/table.h"
#include "src/materials/material_seams.h"
#include "src/scene/scene.h"

namespace TsUtils {
class ThreadManager;
}

namespace nebx {

class Device;

class TextureManager final : public TextureRequests, public SceneTextureService {
public:
    TextureManager(const TsUtils::Table<Device*>& devices, TsUtils::ThreadManager* threadManager);
    ~TextureManager() override;
    TextureManager(const TextureManager&) = delete;
    TextureManager& operator=(const TextureManager&) = delete;

    // A reference to the texture of path; index -1 when the file cannot be loaded.
    TextureRef requestTexture(const char* path, int32_t nonLinear, float gamma);
    // Waits for pending loads (there are none); the callback may be null.
    void waitForLoads(bool log, int (*progress)(void*, const char*, int, int), void* userData);
    // True when the resident textures changed; restart asks for an accumulation restart.
    bool uploadTexturesToGPU(bool dynamicTextures, bool firstSampleFrame, bool& restart);

    // ---- TextureRequests: no texture yet
    TextureRef requestTexture(const char* path, const PathResolver* resolver,
                              const TextureColorSettings& settings, const TextureVariant* variant) override;
    TextureRef requestTextureFromPlugin(TsUtils::ZelkPlugin* plugin, const TextureConversionContext& context,
                                        const TextureColorSettings& settings) override;

    // ---- TexturePins
    bool hasTexture(int32_t index) const override;
    int32_t addPins(int32_t index, int32_t delta) override;
    void markPinsChanged() override { pinsChanged.exchange(1); }
    void releaseTexture(int32_t index, bool pinned) override;

    // ---- SceneTextureService
    void releaseScene(int32_t sceneId) override {}
    void waitForLoads() override { waitForLoads(false, nullptr, nullptr); }
    MemoryUsage getMemoryUsage() override { return {}; }

    TsUtils::Table<Device*> devices{-1};
    TsUtils::ThreadManager* threadManager;
    std::mutex lock;  // guards the texture records
    // Raised after an importance map was built, so that the scene refreshes its descriptors.
    std::atomic<uint32_t> changeCounter{0};
    std::atomic<int32_t> pinsChanged{0};

private:
    std::unordered_map<int32_t, int32_t> m_pins;
};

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
