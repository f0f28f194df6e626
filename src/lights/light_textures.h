// The baked light textures: the texture material of a textured rectangle, disc or mesh light
// evaluated on the GPU into a square float texture, with an importance map for rectangles
// and discs. Lights that share a light-texture material (and all untextured discs) share one
// entry; each entry has a disc, a rectangle and a mesh variant.
#pragma once

#include <cstdint>

#include "sdkutils/base/hash_containers.h"
#include "src/materials/material_seams.h"
#include "src/scene/importance_map.h"
#include "src/scene/scene_lights.h"

namespace nebx {

class Scene;
class TextureManager;

enum LightTextureKind : int32_t { kLightTextureDisc = 0, kLightTextureRect = 1, kLightTextureMesh = 2 };
inline constexpr int32_t kLightTextureKinds = 3;

struct LightTextureVariant {
    TextureRef texture;        // pinned; index -1 none
    TextureRef importanceMap;  // index -1 none
    float average = 0;         // of the texture, as the importance map's build gave it
    // Each channel's mean over the baked texture, read back from device 0 (meanRead): the
    // power's normalisation. The map's average weighs a cell by the brightest of its points,
    // which suits sampling but overstates the light a texture lets through.
    float channelMean[3] = {0, 0, 0};
    bool meanRead = false;
    int32_t bakedResolution = 0;
    int32_t requestedResolution = 0;  // the largest "tex_resolution" of its lights at the last bake

    // Frees both textures; the variant is empty again.
    void release();
    // Rectangles and discs need the map; meshes only the texture.
    bool usable(int32_t kind) const {
        if (kind == kLightTextureMesh) return texture.index >= 0 && bakedResolution >= 1;
        return texture.index >= 0 && importanceMap.index >= 0 && bakedResolution > 0;
    }
};

struct LightTextureSet {
    LightTextureSet() = default;
    ~LightTextureSet();
    LightTextureSet(const LightTextureSet& other);
    LightTextureSet& operator=(const LightTextureSet&) = delete;
    LightTextureVariant variants[kLightTextureKinds];
};

// The scene's light-texture map.
class LightTextureMap final : public SceneLightTextures {
public:
    ~LightTextureMap() override { clear(); }
    bool erase(int32_t key) override;
    // Null when the key has no entry.
    LightTextureSet* find(int32_t key) const;
    LightTextureSet& findOrInsert(int32_t key);
    void clear();
    int32_t count() const { return int32_t(m_sets.count()); }
    template <class F>
    void forEach(F f) {
        for (auto e : m_sets) f(int32_t(e.key), *e.value);
    }

private:
    TsUtils::IntHashMap<LightTextureSet*> m_sets{8, 0.85f, 0.3f};
};

// The scene's map, made when asked for the first time.
LightTextureMap& lightTextureMapOf(Scene& scene);
// The variant the GPU light record of a light reads, when usable; null otherwise.
const LightTextureVariant* usableLightTexture(const Scene& scene, int32_t key, int32_t kind);

// Bakes what the scene's lights ask for (see light_textures.cpp). The caller takes the
// light-textures-changed flag first; a scene whose pipelines are not there yet sets it again
// and keeps everything as it was. Without a texture manager nothing is baked.
void bakeLightTextures(Scene& scene, TextureManager* textures);

// The texture manager as the importance-map build asks it for the map's texture; a new
// texture counts as a change, so that the scene heap shows it to the kernels.
class ImportanceMapTextureSlots final : public ImportanceMapTextures {
public:
    explicit ImportanceMapTextureSlots(TextureManager& manager) : m_manager(manager) {}
    int32_t createMapTexture(uint32_t width, uint32_t height, TsUtils::Table<ResourceRef>& out) override;
    void releaseMapTexture(int32_t index) override;

private:
    TextureManager& m_manager;
};

}  // namespace nebx
