// The hub's managers as a scene built on the hub reads them: the material manager's
// records, the shading graphs' node data and the texture manager's slots for the scene's
// heap, the material uploads of the scene's load and per-frame update, and the material
// conversion of the tsscene import for such scenes.
#pragma once

#include <cstdint>

#include "sdkutils/base/hash_containers.h"
#include "src/scene/material_services.h"
#include "src/scene/scene.h"

namespace TsUtils {
class ZelkPlugin;
}

namespace nebx {

struct HubResources;
struct TssceneLoad;

class HubSceneResources final : public SceneResourceServices {
public:
    explicit HubSceneResources(HubResources& hub) : m_hub(hub) {}

    void lockTextures() override;
    void unlockTextures() override;
    int32_t highestTextureSlot() override { return -1; }  // the texture manager loads no image
    uint64_t textureChangeCount() override;
    uint32_t textureCapacity() override { return 0; }
    bool updateTextureInfos() override { return true; }
    bool getTexture(int32_t, int32_t, SceneTextureView&) override { return false; }
    void markTexturePublished(int32_t) override {}
    uint64_t shadingGraphCount() override;
    uint64_t materialChangeCount() override;
    void getDeviceArrays(int32_t device, SceneDeviceArrays& out) override;
    void getCloudInputs(CloudInputs&) override {}

    HubResources& hub() const { return m_hub; }

    // Brings the shading graphs and then the material records up to date on every device
    // when either changed, and the scene's requirement records with them; changed (when
    // given) receives the materials whose requirements instances re-read. The copies are
    // complete on return. False when a buffer could not be made (retried next time).
    bool uploadChanges(Scene& scene, TsUtils::IntHashSet* changed);
    // The two steps of uploadChanges. Graphs whose words moved leave the records stale.
    bool uploadGraphs(TsUtils::IntHashSet* owners);
    bool uploadMaterials(Scene& scene, TsUtils::IntHashSet* changed);
    bool recordsStale() const { return m_recordsStale; }

    // The scenes' own tsscene loader, called after the hub's step of a new-scene load.
    TsUtils::ErrorCode (*tssceneLoader)(Scene& scene, Scene::LoadTempData& ctx, const char* path,
                                        bool loop) = nullptr;

private:
    HubResources& m_hub;
    bool m_recordsStale = false;
};

// Makes the scene read the hub's managers (its heap services, its load-time and
// per-frame material uploads). The services object is the hub's and outlives the scene.
void attachHubSceneResources(Scene& scene, HubResources& hub);
// Before the scene is deleted: the hub's material manager drops the scene's materials.
void detachHubSceneResources(Scene& scene);
// The hub's services of a scene attached to it, else null.
HubSceneResources* hubSceneResources(const Scene& scene);
// True when the next update of an attached scene uploads materials or graphs.
bool hubUploadsPending(const Scene& scene);

// The tsscene material converter: on a scene attached to a hub, the plugin goes to the
// hub's material manager with the file's material context and the load's animation
// context, and the scene's requirement record of the index follows the material; any
// other scene gets the converter that was installed before.
int32_t convertHubMaterial(Scene& scene, TsUtils::ZelkPlugin* material, TssceneLoad& load);
// The tsscene light-material converter: on a scene attached to a hub, the built-in index
// (not complemented) of the "LightMesh" plugin's emissive material in the hub's manager;
// any other scene gets the converter that was installed before.
int32_t convertHubLightMeshMaterial(Scene& scene, TsUtils::ZelkPlugin* lightMesh, TssceneLoad& load);
// Installs convertHubMaterial and convertHubLightMeshMaterial as the import's material and
// light-material converters (once).
void installHubMaterialConverter();

}  // namespace nebx
