// The scene's lights: the light table with its free slots, the environment's sun, the global
// light level, the unit light shapes and what changed since the GPU lights were last built.
// The scene owns one; its lights' instances, object-tree entries and materials, and the unit
// shapes' structures, it reaches through the scene.
#pragma once

#include <cstdint>
#include <memory>

#include "sdkutils/base/hash_containers.h"
#include "sdkutils/base/table.h"
#include "src/scene/scene_environment.h"
#include "src/scene/scene_flag.h"
#include "src/scene/scene_part.h"

namespace nebx {

class BLASWrapper;
class LightEx;
class Scene;

namespace testing {
struct SceneInternals;
}

// The baked light textures of the scene's lights, keyed by light-texture material: kept by
// the light code (src/lights), which holds the texture references; the scene only drops a
// material's entry and, with its lights, all of them.
class SceneLightTextures {
public:
    virtual ~SceneLightTextures() = default;
    // Drops the key's entry and its textures; true when there was one.
    virtual bool erase(int32_t key) = 0;
};

class SceneLights : private ScenePart {
public:
    using ScenePart::ScenePart;
    ~SceneLights();

    // ---- The light table: slot i holds the light whose slot is i; deleted lights keep their
    // object and their slot goes on the free list (taken last-in first-out).
    const TsUtils::Table<LightEx*>& lightObjects() const { return m_objects; }
    int32_t liveLightCount() const { return m_liveCount; }
    int32_t highestLightIndex() const { return m_highestIndex; }
    // Takes a free slot (or a new one, making its light for the owner) and marks it live.
    int32_t alloc(Scene* owner, bool resetProperties);
    // The slot the next alloc takes.
    int32_t nextSlot() const {
        return m_freeSlots.count() > 0 ? m_freeSlots[m_freeSlots.count() - 1] : m_nextIndex;
    }
    // Puts a live slot on the free list; the caller has unlinked and reset the light.
    void free(int32_t index);
    // Deletes every light object and empties the table and the free list.
    void deleteAll();

    // ---- The scene's operations on its lights.
    // A live light for the caller to fill, made with its properties reset when asked; a light
    // made while a live-link instancer converts belongs to its group.
    int32_t allocLight(bool resetProperties);
    // Indices outside the table and slots already free are ignored.
    void removeLight(int32_t index);
    void clearLights();
    void releaseLightMaterial(LightEx& light);
    // Points the light's object-tree entry at the light; a negative index does nothing.
    void linkLightToObjectTree(LightEx& light);

    // ---- The light the environment uses, and whether there is one.
    LightEx* envSun() const { return m_envSun; }
    uint8_t envHasSun() const { return m_envHasSun; }
    // Null forgets the sun (envHasSun then 0).
    void setEnvSun(LightEx* sun) {
        m_envSun = sun;
        m_envHasSun = sun ? 1 : 0;
    }
    // The environment's texture mode as the renderer options give it (2: the sun's sky).
    int32_t envUseTexture() const { return m_envUseTexture; }
    void setEnvUseTexture(int32_t mode) { m_envUseTexture = mode; }

    // The environment's rotation (a fraction of a turn) and mirror as the renderer options give
    // them; in sky mode they turn the environment sun's light with its sky.
    float envRotation() const { return m_envRotation; }
    bool envFlip() const { return m_envFlip; }
    // True when they changed.
    bool setEnvTurn(float rotation, bool flip) {
        const bool changed = rotation != m_envRotation || flip != m_envFlip;
        m_envRotation = rotation;
        m_envFlip = flip;
        return changed;
    }

    // ---- The environment the last load decided on.
    SceneEnvironment& environment() { return m_environment; }
    const SceneEnvironment& environment() const { return m_environment; }

    // ---- Lights whose projector texture is an image sequence, and the light-texture
    // materials that are animated: both follow the animation time.
    TsUtils::PtrHashSet& animatedProjectorLights() { return m_animatedProjectors; }
    TsUtils::IntHashSet& animatedLightTextureMaterials() { return m_animatedTextureMaterials; }

    // ---- The baked light textures (null until the first bake).
    SceneLightTextures* lightTextures() const { return m_lightTextures.get(); }
    void setLightTextures(std::unique_ptr<SceneLightTextures> textures) {
        m_lightTextures = std::move(textures);
    }

    // ---- The global light level read by the GPU-light preparation.
    float lightMultiplier() const { return m_multiplier; }
    const float* lightColour() const { return m_colour; }
    // Stores the level (a null colour keeps the colour); true, and the lights marked
    // dirty, when it changed.
    bool setLightLevel(float multiplier, const float* colour);

    // ---- The unit light shapes "UnitLightRect" and "UnitSphere" (one per segment count);
    // the structures belong to the top-level structure.
    BLASWrapper* unitLightRect() const { return m_unitLightRect; }
    void setUnitLightRect(BLASWrapper* rect) { m_unitLightRect = rect; }
    const TsUtils::IntHashMap<BLASWrapper*>& unitSpheres() const { return m_unitSpheres; }
    BLASWrapper* unitSphere(int32_t segments) const;
    void addUnitSphere(int32_t segments, BLASWrapper* sphere) {
        m_unitSpheres.insert(uint32_t(segments), sphere);
    }
    // The unit light shapes, each made once in the top-level structure and appended to the
    // list when new.
    BLASWrapper* createUnitLightRect(TsUtils::Table<BLASWrapper*>& blases);
    BLASWrapper* createUnitSphere(TsUtils::Table<BLASWrapper*>& blases, int32_t segments);

    // ---- What the next dynamic update rebuilds: the GPU lights, the light textures and
    // the shadow-ray buffers. Each take* returns the flag and clears it.
    uint8_t lightsDirty() const { return m_lightsDirty; }
    void markLightsDirty() { m_lightsDirty = 1; }
    bool takeLightsDirty() { return takeFlag(m_lightsDirty); }
    uint8_t lightTexturesDirty() const { return m_texturesDirty; }
    void markLightTexturesDirty() { m_texturesDirty = 1; }
    bool takeLightTexturesDirty() { return takeFlag(m_texturesDirty); }
    void markShadowRayBudgetDirty() { m_shadowRayBudgetDirty = 1; }
    bool takeShadowRayBudgetDirty() { return takeFlag(m_shadowRayBudgetDirty); }

    // What Scene::clear restores: no unit shapes, the light level 1 and white, no decided
    // environment.
    void resetForClear();

private:
    friend struct testing::SceneInternals;
    TsUtils::Table<LightEx*> m_objects{-1};
    int32_t m_liveCount = 0;
    int32_t m_nextIndex = 0;
    int32_t m_highestIndex = -1;
    TsUtils::Table<int32_t> m_freeSlots{-1};
    LightEx* m_envSun = nullptr;
    uint8_t m_envHasSun = 0;
    int32_t m_envUseTexture = 0;
    float m_envRotation = 0;
    bool m_envFlip = false;
    SceneEnvironment m_environment;
    TsUtils::PtrHashSet m_animatedProjectors{10, 0.8f, 0.25f};
    TsUtils::IntHashSet m_animatedTextureMaterials{10, 0.8f, 0.25f};
    std::unique_ptr<SceneLightTextures> m_lightTextures;
    float m_multiplier = 1.0f;
    float m_colour[3] = {1, 1, 1};
    BLASWrapper* m_unitLightRect = nullptr;
    TsUtils::IntHashMap<BLASWrapper*> m_unitSpheres{10, 0.8f, 0.25f};
    uint8_t m_lightsDirty = 0, m_texturesDirty = 0, m_shadowRayBudgetDirty = 0;
};

}  // namespace nebx
