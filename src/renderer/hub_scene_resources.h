// The hub's managers as a scene built on the hub reads them: the material manager as the
// scene's material services, its records, the shading graphs' node data and the texture
// manager's slots for the scene's heap, the material uploads of the scene's load and
// per-frame update, and the material conversion of the tsscene import into the hub's manager.
#pragma once

#include <cstdint>

#include "sdkutils/base/hash_containers.h"
#include "src/import/tsscene_loader.h"
#include "src/scene/material_services.h"
#include "src/scene/scene.h"

namespace TsUtils {
class ZelkPlugin;
}

namespace nebx {

struct HubResources;

// The hub's material manager as the scenes reach it: requirements are the geometry records
// of its material and BRDF slots (the manager's defaults for a free slot), use counts are its
// users, channel names its channel set. The default material is a BRDF slot of its own, kept
// across scenes.
class HubSceneMaterials final : public SceneMaterialServices {
public:
    explicit HubSceneMaterials(HubResources& hub) : m_hub(hub) {}

    MaterialRequirements requirementsOf(int32_t id) override;
    bool addUses(int32_t id, int32_t delta, int32_t& before) override;
    int32_t defaultMaterial() override;
    // The scene's material slot on the default material, made on first use and kept under a
    // key of the scene (freed with the scene's materials).
    int32_t sceneDefaultMaterial(int32_t sceneId) override;
    void* materialRecord(int32_t id) override;
    bool bitmapsAllFailed(int32_t id) override;
    int32_t channelNameId(const char* name) override;
    bool clearMatteSlots() override;
    void deleteAssetMaterials(int32_t sceneId, const TsUtils::IntHashSet& assetIds) override;
    void releaseSceneMaterials(int32_t sceneId) override;
    void releaseMaterial(int32_t id) override;
    void freeMaterialSlot(int32_t id) override;

private:
    HubResources& m_hub;
    int32_t m_defaultMaterial = INVALID_MATERIAL;
};

class HubSceneResources final : public SceneResourceServices {
public:
    explicit HubSceneResources(HubResources& hub) : m_hub(hub) {}

    void lockTextures() override;
    void unlockTextures() override;
    int32_t highestTextureSlot() override;
    uint64_t textureChangeCount() override;
    uint32_t textureCapacity() override;
    bool updateTextureInfos() override;
    bool getTexture(int32_t slot, int32_t device, SceneTextureView& out) override;
    void markTexturePublished(int32_t slot) override;
    uint64_t shadingGraphCount() override;
    uint64_t materialChangeCount() override;
    void getDeviceArrays(int32_t device, SceneDeviceArrays& out) override;
    void getCloudInputs(CloudInputs&) override {}

    HubResources& hub() const { return m_hub; }

    // Brings the shading graphs and then the material records up to date on every device
    // when either changed; changed (when given) receives the materials whose requirements
    // instances re-read. The copies are complete on return. False when a buffer could not be
    // made (retried next time).
    bool uploadChanges(Scene& scene, TsUtils::IntHashSet* changed);
    // The two steps of uploadChanges. Graphs whose words moved leave the records stale.
    bool uploadGraphs(TsUtils::IntHashSet* owners);
    bool uploadMaterials(Scene& scene, TsUtils::IntHashSet* changed);
    bool recordsStale() const { return m_recordsStale; }
    // True when the next update of a scene on the hub uploads materials or graphs.
    bool uploadsPending(const Scene& scene) const;

private:
    HubResources& m_hub;
    bool m_recordsStale = false;
};

// The tsscene material conversion into the hub's manager: a material plugin goes there with
// the file's material context and the load's animation context; a "LightMesh" plugin gets the
// built-in index (not complemented) of its emissive material, a light's texture the material
// (complemented) that shows it.
class HubMaterialConverter final : public TssceneMaterialConverter {
public:
    explicit HubMaterialConverter(HubResources& hub) : m_hub(hub) {}
    int32_t convertMaterial(Scene& scene, TsUtils::ZelkPlugin* material, TssceneLoad& load) override;
    int32_t convertLightMeshMaterial(Scene& scene, TsUtils::ZelkPlugin* lightMesh,
                                     TssceneLoad& load) override;
    int32_t convertLightTextureMaterial(Scene& scene, TsUtils::ZelkPlugin* light, const char* name,
                                        TssceneLoad& load) override;
    bool isAnimatedMaterial(Scene& scene, int32_t material) override;
    void nameImportedMaterial(Scene& scene, int32_t material, const char* name, TssceneLoad& load) override;
    void convertEnvironmentFog(Scene& scene, TsUtils::ZelkPlugin* settings, float metersScale, bool force,
                               RendererOptions& options, TssceneLoad& load) override;

private:
    HubResources& m_hub;
};

}  // namespace nebx
