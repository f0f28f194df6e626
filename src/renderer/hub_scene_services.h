// What a scene built on the hub takes from it: the thread and plugin managers, the devices,
// the material manager and the texture manager (its SceneHub), and the services through
// which it reaches the hub's managers: tsscene files through the import with the hub's
// material converter, the material and graph uploads of loads and frames, the heap's view of
// the managers, the lights and the moving-instance pass.
#pragma once

#include "src/import/scene_import_services.h"
#include "src/renderer/hub_scene_resources.h"

namespace nebx {

struct HubResources;
class LiveLinkServers;
struct SceneHub;

class HubSceneServices final : public SceneImportServices {
public:
    explicit HubSceneServices(HubResources& hub);

    // A new scene first drops the materials of the scene's earlier content.
    TsUtils::ErrorCode loadTsscene(Scene& scene, Scene::LoadTempData& ctx, const char* path,
                                   bool loop) override;
    TsUtils::ErrorCode loadInterchange(Scene& scene, Scene::LoadTempData& ctx, const char* path) override;
    bool uploadMaterials(Scene& scene) override;
    void prepareLights(Scene& scene) override;
    void updateGPULights(Scene& scene, bool animationChanged) override;
    bool forgetEmissiveMaterial(Scene& scene, int32_t material) override;
    void bakeLightTextures(Scene& scene) override;
    void updateShadowRayBuffers(Scene& scene) override;
    void createDefaultSun(Scene& scene, bool upAxisY, bool enabled) override;
    SceneResourceServices* resourceServices() override { return &m_resources; }
    bool shadingGraphsChanged(Scene& scene) override;
    bool uploadShadingGraphs(Scene& scene, TsUtils::IntHashSet& emissiveChanged, bool graphsOnly,
                             bool& texturesChanged) override;
    bool uploadMaterialRecords(Scene& scene, TsUtils::IntHashSet& changed) override;
    bool updateAnimatedTextures(Scene& scene, double time) override;
    void dispatchMovingInstances(Scene& scene, int32_t device, uint32_t groups) override;
    void gatherLightGroupData(Scene& scene) override;

    HubSceneMaterials& materials() { return m_materials; }
    // The live link whose mirror a load without a path converts (null: none).
    void setLiveLink(LiveLinkServers* liveLink) { m_liveLink = liveLink; }
    // Whether a pointer button is held, asked by the procedural update after a slow one (the
    // application answers from its window system; null: never held).
    using PointerHeldQuery = bool (*)();
    void setPointerHeldQuery(PointerHeldQuery held) { m_pointerHeld = held; }
    bool proceduralUpdateMayWait(Scene& scene) override { return m_pointerHeld && m_pointerHeld(); }
    // Where the loads of one scene report (null: nowhere); its core sets its relay, whose
    // non-zero answer asks the load to stop. The hub's other scenes (the material thumbnails'
    // core) report nowhere: their loads would move the window's bar and run its events.
    // Clearing another scene's relay leaves it.
    using LoadProgressFn = int (*)(void* user, const char* text, int current, int total);
    void setLoadProgress(const Scene& scene, LoadProgressFn progress, void* user) {
        if (!progress && m_loadProgressScene != &scene) return;
        m_loadProgressScene = progress ? &scene : nullptr;
        m_loadProgress = progress;
        m_loadProgressUser = user;
    }
    bool reportLoadProgress(Scene& scene, const char* text, int current, int total) override {
        return m_loadProgress && &scene == m_loadProgressScene &&
               m_loadProgress(m_loadProgressUser, text, current, total) != 0;
    }
    HubSceneResources& resources() { return m_resources; }
    const HubMaterialConverter& materialConverter() const { return m_materialConverter; }
    // True when the next update of the scene uploads materials or graphs.
    bool uploadsPending(const Scene& scene) const { return m_resources.uploadsPending(scene); }
    // Before the scene is deleted: the hub's material manager drops the scene's materials.
    void releaseScene(Scene& scene);

private:
    LiveLinkServers* m_liveLink = nullptr;
    PointerHeldQuery m_pointerHeld = nullptr;
    const Scene* m_loadProgressScene = nullptr;
    LoadProgressFn m_loadProgress = nullptr;
    void* m_loadProgressUser = nullptr;
    void dropEarlierMaterials(Scene& scene, const Scene::LoadTempData& ctx);

    HubResources& m_hub;
    HubSceneMaterials m_materials;
    HubSceneResources m_resources;
    HubMaterialConverter m_materialConverter;
};

// Filled from the hub's record; deleteHubSceneHub frees what it made (null is accepted).
SceneHub* newHubSceneHub(HubResources& hub);
void deleteHubSceneHub(SceneHub* sceneHub);
// The services of the hub's scenes, owned with its scene record; null before it is made.
HubSceneServices* hubSceneServicesOf(HubResources& hub);

}  // namespace nebx
