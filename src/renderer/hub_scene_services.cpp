#include "src/renderer/hub_scene_services.h"

#include <memory>

#include "src/import/import_state.h"
#include "src/import/tsscene_lights.h"
#include "src/lights/environment_fog.h"
#include "src/lights/gpu_light_update.h"
#include "src/live_link/live_link_receiver.h"
#include "src/live_link/live_link_servers.h"
#include "src/lights/light_preparation.h"
#include "src/lights/light_textures.h"
#include "src/lights/photometric_file_manager.h"
#include "src/materials/graph_upload.h"
#include "src/renderer/hub_device_passes.h"
#include "src/renderer/hub_materials.h"
#include "src/renderer/hub_resources.h"
#include "src/scene/material_services.h"
#include "src/scene/scene.h"
#include "src/scene/scene_live_sync.h"
#include "src/textures/texture_manager.h"

namespace nebx {

HubSceneServices::HubSceneServices(HubResources& hub)
    : m_hub(hub), m_materials(hub), m_resources(hub), m_materialConverter(hub) {
    converters.materials = &m_materialConverter;
    converters.loadLight = loadTssceneLight;
    converters.loadEnvironment = loadTssceneEnvironment;
}

// A new scene replaces the materials of the scene's earlier content: their keys would
// otherwise match the plugins of the next file (asset ids start again at 0).
TsUtils::ErrorCode HubSceneServices::loadTsscene(Scene& scene, Scene::LoadTempData& ctx, const char* path,
                                                 bool loop) {
    dropEarlierMaterials(scene, ctx);
    // The live-link scene: the mirror's plugins, with no file behind them.
    if (!path && m_liveLink) {
        if (scene.tlas())
            m_liveLink->mirror().setTLASWrapperAndGizmoManager(scene.tlas(), scene.gizmos(),
                                                               &scene.liveSync().instancerGroups());
        m_liveLink->receiver().lock();
        TsUtils::ErrorCode err = m_liveLink->loadMirror(scene, ctx);
        m_liveLink->receiver().unlock();
        return err;
    }
    return SceneImportServices::loadTsscene(scene, ctx, path, loop);
}

TsUtils::ErrorCode HubSceneServices::loadInterchange(Scene& scene, Scene::LoadTempData& ctx,
                                                     const char* path) {
    dropEarlierMaterials(scene, ctx);
    return SceneImportServices::loadInterchange(scene, ctx, path);
}

void HubSceneServices::dropEarlierMaterials(Scene& scene, const Scene::LoadTempData& ctx) {
    if (ctx.loadFlags == kLoadNewScene)
        clearEnvironmentFogGraphs(m_hub.shadingGraphManager, scene.fogTextures());
    if (ctx.loadFlags == kLoadNewScene && m_hub.materials) {
        removeHubSceneMaterials(*m_hub.materials, scene.sceneId());
        if (scene.materials()) scene.materials()->materialsChanged = 1;
    }
}

bool HubSceneServices::uploadMaterials(Scene& scene) { return m_resources.uploadChanges(scene, nullptr); }

namespace {

// The loaded scene's photometric scale and colour space reach the light records through the
// scene's light state.
void takeImportScales(Scene& scene) {
    const SceneImportState& state = sceneImportState(scene);
    scene.gpuLights().photometricScale = state.photometricScale;
    scene.gpuLights().rgbColorSpace = state.rgbColorSpace;
}

}  // namespace

// The first update of the GPU lights follows the preparation.
void HubSceneServices::prepareLights(Scene& scene) {
    takeImportScales(scene);
    prepareSceneLights(scene);
    updateGpuLights(scene, false);
    gatherLightGroupData(scene);
}

void HubSceneServices::updateGPULights(Scene& scene, bool animationChanged) {
    takeImportScales(scene);
    updateGpuLights(scene, animationChanged);
}

// The light textures baked from the material go; the next bake makes them again.
bool HubSceneServices::forgetEmissiveMaterial(Scene& scene, int32_t material) {
    SceneLightTextures* textures = scene.lights().lightTextures();
    return textures && textures->erase(material);
}

void HubSceneServices::bakeLightTextures(Scene& scene) {
    nebx::bakeLightTextures(scene, m_hub.textureManager);
}

void HubSceneServices::updateShadowRayBuffers(Scene& scene) { nebx::updateShadowRayBuffers(scene); }

void HubSceneServices::createDefaultSun(Scene& scene, bool upAxisY, bool enabled) {
    nebx::createDefaultSun(scene, upAxisY, enabled);
}

// Also true for changed material records, so that the update reaches the uploads.
bool HubSceneServices::shadingGraphsChanged(Scene& scene) { return m_resources.uploadsPending(scene); }

// Graphs first; records left to upload (graphs moved, or a material changed that did not
// mark the scene) ask the scene for the material upload that follows.
bool HubSceneServices::uploadShadingGraphs(Scene&, TsUtils::IntHashSet&, bool, bool& texturesChanged) {
    const bool ok = m_resources.uploadGraphs(nullptr);
    texturesChanged = m_resources.recordsStale() || (m_hub.materials && hubMaterialsDirty(*m_hub.materials));
    return ok;
}

bool HubSceneServices::uploadMaterialRecords(Scene& scene, TsUtils::IntHashSet& changed) {
    return m_resources.uploadMaterials(scene, &changed);
}

// Each loaded file's materials follow the time at the file's frame rate, with its paths.
bool HubSceneServices::updateAnimatedTextures(Scene& scene, double time) {
    if (!m_hub.materials) return false;
    TsUtils::Table<HubMaterialSource> sources;
    for (auto e : scene.assets().assetsById()) {
        if (!e.value) continue;
        const AssetImportState& asset = assetImportState(*e.value);
        HubMaterialSource source;
        source.sceneId = scene.sceneId();
        source.sourceId = e.value->assetId;
        source.framesPerSecond = asset.materialFrameRate;
        source.pathResolver = e.value->paths.get();
        sources.add(source);
    }
    return updateHubAnimatedTextures(*m_hub.materials, time, sources);
}

void HubSceneServices::dispatchMovingInstances(Scene& scene, int32_t device, uint32_t groups) {
    if (device >= m_hub.devicePasses.count() || !m_hub.devicePasses[device]) return;
    ComputeShaderPass& pass = m_hub.devicePasses[device]->passes[kPassMovingInstances];
    const SceneDeviceData& data = scene.deviceData()[device];
    if (!pass.pipelineState || !pass.commands || !data.descriptorHeap || !data.gpu.samplerHeap) return;
    pass.dispatch(data.descriptorHeap, data.gpu.samplerHeap, groups, 1);
}

void HubSceneServices::gatherLightGroupData(Scene& scene) { nebx::gatherLightGroupData(scene); }

void HubSceneServices::releaseScene(Scene& scene) {
    clearEnvironmentFogGraphs(m_hub.shadingGraphManager, scene.fogTextures());
    if (m_hub.materials) removeHubSceneMaterials(*m_hub.materials, scene.sceneId());
    scene.resources().services = nullptr;
    setLoadProgress(scene, nullptr, nullptr);
}

namespace {

struct OwnedSceneHub : SceneHub {
    std::unique_ptr<HubSceneServices> services;
};

}  // namespace

SceneHub* newHubSceneHub(HubResources& hub) {
    auto* s = new OwnedSceneHub;
    s->threadManager = hub.threadManager;
    s->pluginManager = hub.pluginManager;
    s->textures = hub.textureManager;
    s->photometricFiles = hub.photometricFileManager;
    for (Device* d : hub.devices) s->devices.add(d);
    s->services = std::make_unique<HubSceneServices>(hub);
    s->materials = &s->services->materials();
    return s;
}

HubSceneServices* hubSceneServicesOf(HubResources& hub) {
    return hub.sceneHub ? static_cast<OwnedSceneHub*>(hub.sceneHub)->services.get() : nullptr;
}

void deleteHubSceneHub(SceneHub* sceneHub) { delete static_cast<OwnedSceneHub*>(sceneHub); }

}  // namespace nebx
