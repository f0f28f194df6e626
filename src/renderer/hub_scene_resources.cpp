#include "src/renderer/hub_scene_resources.h"

#include "Data/hlsl_shared_base.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/device.h"
#include "src/import/import_state.h"
#include "src/import/tsscene_loader.h"
#include "src/materials/animated_param.h"
#include "src/materials/geometry_info.h"
#include "src/materials/graph_upload.h"
#include "src/renderer/hub_materials.h"
#include "src/renderer/hub_resources.h"
#include "src/renderer/hub_scene_services.h"
#include "src/renderer/hub_texture_manager.h"
#include "src/scene/scene.h"

namespace nebx {

namespace {

// The converter that was installed before the hub's, for scenes without a hub.
int32_t (*g_previousMaterialConverter)(Scene&, TsUtils::ZelkPlugin*, TssceneLoad&) = nullptr;
int32_t (*g_previousLightMeshConverter)(Scene&, TsUtils::ZelkPlugin*, TssceneLoad&) = nullptr;

MaterialRequirements requirementsOf(const GeometryInfo& g) {
    MaterialRequirements r;
    r.flags = g.flags;
    r.mask = g.instanceMask;
    r.uvChannelCount = g.channelCount < 0 ? 0 : (g.channelCount > 8 ? 8 : g.channelCount);
    for (int32_t i = 0; i < r.uvChannelCount; ++i) {
        r.uvChannels[i].byNameIndex = g.channels[i].kind;
        r.uvChannels[i].index = g.channels[i].value;
    }
    return r;
}

bool sameRequirements(const MaterialRequirements& a, const MaterialRequirements& b) {
    if (a.flags != b.flags || a.mask != b.mask || a.uvChannelCount != b.uvChannelCount) return false;
    for (int32_t i = 0; i < a.uvChannelCount; ++i)
        if (!(a.uvChannels[i] == b.uvChannels[i])) return false;
    return true;
}

// The scene's requirement record of a material index follows the hub material's geometry
// (the defaults for a free slot); true when it changed.
bool mirrorRequirements(Scene& scene, HubMaterials& materials, int32_t index) {
    if (!scene.materials) return false;
    MaterialRecord* record = scene.materials->sceneMaterialAt(index);
    if (!record) return false;
    GeometryInfo geometry;
    const MaterialRequirements wanted = hubMaterialGeometry(materials, index, geometry)
                                            ? requirementsOf(geometry)
                                            : scene.materials->defaultRequirements;
    if (sameRequirements(record->requirements, wanted)) return false;
    record->requirements = wanted;
    return true;
}

void waitForCopies(HubResources& hub) {
    for (Device* d : hub.devices)
        if (d && d->copyWrapper) d->copyWrapper->waitIdle();
}

// Graphs first; records left to upload (graphs moved, or a material changed that did not
// mark the scene) ask the scene for the material upload that follows.
bool uploadGraphsHook(Scene& scene, TsUtils::IntHashSet&, bool, bool& texturesChanged) {
    HubSceneResources* r = hubSceneResources(scene);
    const bool ok = !r || r->uploadGraphs(nullptr);
    texturesChanged =
        r && (r->recordsStale() || (r->hub().materials && hubMaterialsDirty(*r->hub().materials)));
    return ok;
}

bool uploadMaterialsHook(Scene& scene, TsUtils::IntHashSet& changed) {
    HubSceneResources* r = hubSceneResources(scene);
    return !r || r->uploadMaterials(scene, &changed);
}

// Also true for changed material records, so that the update reaches the upload hooks.
bool graphsChangedHook(Scene& scene) { return hubUploadsPending(scene); }

bool uploadOnLoad(Scene& scene) {
    HubSceneResources* r = hubSceneResources(scene);
    return !r || r->uploadChanges(scene, nullptr);
}

// A new scene replaces the materials of the scene's earlier content: their keys would
// otherwise match the plugins of the next file (asset ids start again at 0).
TsUtils::ErrorCode loadTssceneHook(Scene& scene, Scene::LoadTempData& ctx, const char* path, bool loop) {
    HubSceneResources* r = hubSceneResources(scene);
    if (!r || !r->tssceneLoader) return TsUtils::makeError("nebx::Scene::loadTsscene", 1, "No scene loader");
    if (ctx.loadFlags == kLoadNewScene && r->hub().materials) {
        removeHubSceneMaterials(*r->hub().materials, scene.sceneId);
        if (scene.materials) scene.materials->materialsChanged = 1;
    }
    return r->tssceneLoader(scene, ctx, path, loop);
}

}  // namespace

// ---- HubSceneResources

void HubSceneResources::lockTextures() {
    if (m_hub.textureManager) m_hub.textureManager->lock.lock();
}

void HubSceneResources::unlockTextures() {
    if (m_hub.textureManager) m_hub.textureManager->lock.unlock();
}

uint64_t HubSceneResources::textureChangeCount() {
    return m_hub.textureManager ? m_hub.textureManager->changeCounter.load() : 0;
}

uint64_t HubSceneResources::shadingGraphCount() {
    return m_hub.shadingGraphManager ? m_hub.shadingGraphManager->uploadCounter : 0;
}

uint64_t HubSceneResources::materialChangeCount() {
    return m_hub.materials ? hubMaterialUploadCount(*m_hub.materials) : 0;
}

void HubSceneResources::getDeviceArrays(int32_t device, SceneDeviceArrays& out) {
    HubMaterialArrays m;
    if (m_hub.materials && hubMaterialArrays(*m_hub.materials, device, m)) {
        out.materialRecords = {m.records, m.recordCount, uint32_t(sizeof(HLSLMaterialData))};
        out.materialExtra = {m.extra, m.extraCount, uint32_t(sizeof(MaterialsExtraDataWord))};
        out.brdfRecords = {m.brdfs, m.brdfCount, uint32_t(sizeof(HLSLBRDFData))};
    }
    const ShadingGraphManager* graphs = m_hub.shadingGraphManager;
    if (graphs && device >= 0 && device < graphs->nodesData.count()) {
        const NodesData& nodes = graphs->nodesData[device];
        if (nodes.gpu) out.graphNodes = {nodes.gpu.getD3D12Resource(), uint32_t(graphs->words.count), 0};
        if (nodes.scratch) out.graphLocalResults = {nodes.scratch, nodes.scratchWords, 4};
    }
}

bool HubSceneResources::uploadGraphs(TsUtils::IntHashSet* owners) {
    ShadingGraphManager* graphs = m_hub.shadingGraphManager;
    if (!graphs || !(graphs->graphsChanged || graphs->graphListChanged)) return true;
    uint8_t fullRewrite = 0;
    const bool ok = graphs->uploadGraphs(true, &fullRewrite, false, owners);
    // The material records hold the graphs' start words.
    if (fullRewrite || !ok) m_recordsStale = true;
    waitForCopies(m_hub);
    return ok;
}

bool HubSceneResources::uploadMaterials(Scene& scene, TsUtils::IntHashSet* changed) {
    bool ok = true;
    HubMaterials* materials = m_hub.materials;
    if (materials && (hubMaterialsDirty(*materials) || m_recordsStale)) {
        ok = uploadHubMaterials(*materials, changed);
        if (ok) m_recordsStale = false;
        const int32_t slots = hubMaterialSlotCount(*materials);
        const int32_t mirrored = scene.materials ? scene.materials->sceneMaterialCount() : 0;
        for (int32_t i = 0; i < slots || i < mirrored; ++i)
            if (mirrorRequirements(scene, *materials, i) && changed) changed->insert(uint32_t(i));
        waitForCopies(m_hub);
    }
    // A failed upload is retried by the next update.
    if (scene.materials) scene.materials->materialsChanged = ok ? 0 : 1;
    return ok;
}

bool HubSceneResources::uploadChanges(Scene& scene, TsUtils::IntHashSet* changed) {
    const bool graphs = uploadGraphs(changed);
    return uploadMaterials(scene, changed) && graphs;
}

// ---- Attaching scenes

void attachHubSceneResources(Scene& scene, HubResources& hub) {
    HubSceneResources* services = hubSceneResourcesOf(hub);
    if (!services) return;
    scene.resources.services = services;
    if (scene.services.loadTsscene != loadTssceneHook) {
        services->tssceneLoader = scene.services.loadTsscene;
        scene.services.loadTsscene = loadTssceneHook;
    }
    scene.services.uploadMaterials = uploadOnLoad;
    scene.dynamic.shadingGraphsChanged = graphsChangedHook;
    scene.dynamic.uploadShadingGraphs = uploadGraphsHook;
    scene.dynamic.uploadMaterialRecords = uploadMaterialsHook;
}

void detachHubSceneResources(Scene& scene) {
    HubSceneResources* r = hubSceneResources(scene);
    if (!r) return;
    if (r->hub().materials) removeHubSceneMaterials(*r->hub().materials, scene.sceneId);
    scene.resources.services = nullptr;
}

HubSceneResources* hubSceneResources(const Scene& scene) {
    return dynamic_cast<HubSceneResources*>(scene.resources.services);
}

bool hubUploadsPending(const Scene& scene) {
    const HubSceneResources* r = hubSceneResources(scene);
    if (!r) return false;
    const HubResources& hub = r->hub();
    const ShadingGraphManager* graphs = hub.shadingGraphManager;
    return (scene.materials && scene.materials->materialsChanged) ||
           (hub.materials && hubMaterialsDirty(*hub.materials)) ||
           (graphs && (graphs->graphsChanged || graphs->graphListChanged));
}

// ---- The import's material converter

namespace {

// The file's material context and the load's animation context, as the hub's manager
// takes them.
void sourceOf(Scene& scene, TssceneLoad& load, HubMaterialSource& source, AnimationContext& animation) {
    Scene::LoadTempData& ctx = load.ctx;
    source.sceneId = scene.sceneId;
    if (ctx.asset) {
        const AssetImportState& asset = assetImportState(*ctx.asset);
        source.sourceId = ctx.asset->assetId;
        source.version = asset.materialVersion;
        source.framesPerSecond = asset.materialFrameRate;
        source.useSceneNames = asset.materialSceneNames != 0;
        source.defaultUVChannel = asset.primaryChannel;
    }
    animation.params = ctx.animatedParams.get();
    animation.settings = &load.frameSettings;
    animation.liveLink = ctx.liveLinkOwner;
    animation.time = ctx.time;
}

}  // namespace

namespace {

using HubLoad = int32_t (*)(HubMaterials&, TsUtils::ZelkPlugin*, const HubMaterialSource&, const AnimationContext*);
using Converter = int32_t (*)(Scene&, TsUtils::ZelkPlugin*, TssceneLoad&);

// Converts through the hub's manager, or with the converter installed before for a scene
// without a hub; the scene's materials are marked changed when the manager's records are.
int32_t convertThroughHub(Scene& scene, TsUtils::ZelkPlugin* plugin, TssceneLoad& load, HubLoad hubLoad,
                          Converter previous, bool mirror) {
    HubSceneResources* r = hubSceneResources(scene);
    HubMaterials* materials = r ? r->hub().materials : nullptr;
    if (!materials) return previous ? previous(scene, plugin, load) : INVALID_MATERIAL;
    HubMaterialSource source;
    AnimationContext animation;
    sourceOf(scene, load, source, animation);
    const int32_t index = hubLoad(*materials, plugin, source, &animation);
    // Instances placed with the index read its requirements at once.
    if (mirror && index >= 0 && index != INVALID_MATERIAL) mirrorRequirements(scene, *materials, index);
    if (scene.materials && hubMaterialsDirty(*materials)) scene.materials->materialsChanged = 1;
    return index;
}

}  // namespace

int32_t convertHubMaterial(Scene& scene, TsUtils::ZelkPlugin* material, TssceneLoad& load) {
    return convertThroughHub(scene, material, load, loadHubMaterial, g_previousMaterialConverter, true);
}

// A light mesh's index is a built-in (BRDF) slot: no scene material record follows it.
int32_t convertHubLightMeshMaterial(Scene& scene, TsUtils::ZelkPlugin* lightMesh, TssceneLoad& load) {
    return convertThroughHub(scene, lightMesh, load, loadHubLightMeshMaterial, g_previousLightMeshConverter,
                             false);
}

void installHubMaterialConverter() {
    TssceneConverters converters = tssceneConverters();
    if (converters.loadMaterial == convertHubMaterial) return;
    g_previousMaterialConverter = converters.loadMaterial;
    g_previousLightMeshConverter = converters.loadLightMeshMaterial;
    converters.loadMaterial = convertHubMaterial;
    converters.loadLightMeshMaterial = convertHubLightMeshMaterial;
    setTssceneConverters(converters);
}

}  // namespace nebx
