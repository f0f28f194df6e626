/*
 * Gives a scene access to the hub's shared material, texture and shading-graph managers, and lets
 * the import convert its plugins into that same material store. Edits to materials raise
 * materialsChanged, and direct edits of records also raise the manager's recordsDirty;
 * uploadChanges later sends the result to the devices. Graphs go up before materials, because a
 * graph upload can move the start words that the material records hold. The managers are reached
 * through m_hub at each call and may be absent, in which case calls fall back to a neutral result
 * such as INVALID_MATERIAL, false or zero.
 */
#include "src/renderer/hub_scene_resources.h"

#include "Data/hlsl_shared_base.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/device.h"
#include "src/import/import_state.h"
#include "src/import/node_conversion.h"
#include "src/import/tsscene_loader.h"
#include "src/materials/animated_param.h"
#include "src/materials/geometry_info.h"
#include "src/materials/graph_upload.h"
#include "src/materials/material_ex.h"
#include "src/materials/material_seams.h"
#include "src/materials/shading_graph.h"
#include "src/renderer/hub_material_manager.h"
#include "src/renderer/hub_materials.h"
#include "src/renderer/hub_resources.h"
#include "src/scene/live_sync.h"
#include "src/scene/scene.h"
#include "src/textures/texture_manager.h"

namespace nebx {

namespace {

// Copies what a mesh must supply for a material: flags, instance mask and UV channels.
MaterialRequirements geometryRequirements(const GeometryInfo& g) {
    MaterialRequirements r;
    r.flags = g.flags;
    r.mask = g.instanceMask;
    // The count is clamped to 0..8 before it bounds the loop below: -1 gives 0 and copies nothing,
    // 11 gives 8 and drops the last three channels.
    r.uvChannelCount = g.channelCount < 0 ? 0 : (g.channelCount > 8 ? 8 : g.channelCount);
    for (int32_t i = 0; i < r.uvChannelCount; ++i) {
        r.uvChannels[i].byNameIndex = g.channels[i].kind;
        r.uvChannels[i].index = g.channels[i].value;
    }
    return r;
}

// Blocks until the copy queue wrapper of each present device is idle. The upload methods call it
// before they return, so that their copies are finished when the caller goes on.
void waitForCopies(HubResources& hub) {
    for (Device* d : hub.devices)
        if (d && d->copyWrapper) d->copyWrapper->waitIdle();
}

MaterialManager* managerOf(const HubResources& hub) {
    return hub.materials ? hub.materials->manager : nullptr;
}

// The material of that id while its slot holds it: a free slot's record is reset and stands
// for no material.
MaterialEx* liveMaterial(const MaterialManager* manager, int32_t id) {
    MaterialEx* material = manager ? manager->getMaterial(id) : nullptr;
    // Comparing the stored index with the id catches freed slots: getMaterial can still return
    // their record, but a reset record no longer carries the id.
    return material && material->index == id ? material : nullptr;
}

}  // namespace

// ---- HubSceneMaterials

MaterialRequirements HubSceneMaterials::requirementsOf(int32_t id) {
    const MaterialManager* manager = managerOf(m_hub);
    if (!manager) return MaterialRequirements{};
    const MaterialEx* material = liveMaterial(manager, id);
    // An id without a live material gets the manager's default geometry, so a mesh with a missing
    // material still has requirements to be built by. The empty requirements above are for a hub
    // without a manager.
    return geometryRequirements(material ? material->geometry : manager->defaultGeometry);
}

// Adds delta, which may be negative, to the material's user count and hands back the count from
// before. When it returns false, before has not been written.
bool HubSceneMaterials::addUses(int32_t id, int32_t delta, int32_t& before) {
    MaterialManager* manager = managerOf(m_hub);
    MaterialEx* material = manager ? manager->getMaterial(id) : nullptr;
    if (!material) return false;
    before = material->users;
    material->users += delta;
    // Only a change between used and unused matters here: 0 to 1 or 1 to 0 marks the usage dirty,
    // while 2 to 1 does not.
    if ((before > 0) != (material->users > 0)) manager->usageDirty = true;
    return true;
}

// Returns the hub-wide fallback material, made on the first call and again if its slot has since
// been given up. The id is remembered in m_defaultMaterial, so later calls return the same one.
int32_t HubSceneMaterials::defaultMaterial() {
    MaterialManager* manager = managerOf(m_hub);
    if (!manager) return INVALID_MATERIAL;
    if (liveMaterial(manager, m_defaultMaterial)) return m_defaultMaterial;
    int32_t slot = kNoMaterial;
    manager->allocateBRDFSlot(slot, -1, -1);
    // Grey diffuse: the diffuse input and its first slot's value.
    HLSLBRDFData& record = manager->brdfRecords[slot];
    for (int k = 0; k < 3; ++k) record.diffuse.value[k] = record.slots[0].value[k] = 0.5f;
    manager->recordsDirty = true;
    materialsChanged = 1;
    // The allocator works in BRDF slots while the rest of this class takes material ids, so the
    // slot is converted before it is stored.
    m_defaultMaterial = brdfSlotToIndex(slot);
    return m_defaultMaterial;
}

// Finds or makes the scene's own default, a material whose base is the shared grey one. The shared
// one is obtained first because the new record has to refer to it.
int32_t HubSceneMaterials::sceneDefaultMaterial(int32_t sceneId) {
    MaterialManager* manager = managerOf(m_hub);
    if (!manager) return INVALID_MATERIAL;
    const int32_t base = defaultMaterial();
    if (base == INVALID_MATERIAL) return INVALID_MATERIAL;
    // One per scene, under a key of the scene, so that the scene's materials go with it. The
    // key's name is the null name, which no plugin's key has.
    MaterialKey key;
    key.sceneId = sceneId;
    const uint32_t found = manager->keyToIndex.find(key);
    if (found != manager->keyToIndex.capacity()) {
        const int32_t index = manager->keyToIndex.valueAt(found);
        // A key can still be registered while its material is gone; the code then goes on and
        // makes a new material for it.
        if (liveMaterial(manager, index)) return index;
    }
    int32_t index = kNoMaterial;
    manager->allocateMaterialSlot(index, sceneId, -1);
    manager->keyToIndex.insert(key, index);
    // Both directions of the key table are filled, so the material can be found from its key and
    // its keys from the material.
    manager->indexToKey[uint32_t(index)].add(key);
    manager->materialRecords[index].baseMaterial = base;
    manager->propagateChannels(index, nullptr);
    manager->recordsDirty = true;
    materialsChanged = 1;
    return index;
}

// The record comes back untyped; it is a MaterialEx, owned by the manager. Unlike the methods that
// use liveMaterial, this one does not check that the slot is still held.
void* HubSceneMaterials::materialRecord(int32_t id) {
    const MaterialManager* manager = managerOf(m_hub);
    return manager ? manager->getMaterial(id) : nullptr;
}

// True only when the material refers to at least one bitmap and none of them has pixels. With two
// references that both fail it is true; with one of two loaded, or with no references, it is
// false.
bool HubSceneMaterials::bitmapsAllFailed(int32_t id) {
    const MaterialManager* manager = managerOf(m_hub);
    const MaterialEx* m = manager && id != INVALID_MATERIAL ? manager->getMaterial(id) : nullptr;
    if (!m || !m_hub.textureManager) return false;
    int32_t count = 0;
    const auto anyLoaded = [&](const TsUtils::Table<TextureRef>& refs) {
        for (const TextureRef& ref : refs) {
            // Counted before the test, so that a reference with a negative index, which has no
            // texture, counts as a failed bitmap.
            ++count;
            if (ref.index >= 0 && m_hub.textureManager->waitForPixels(ref.index)) return true;
        }
        return false;
    };
    // The first loaded bitmap settles the answer, so the remaining tables are not waited for.
    if (anyLoaded(m->textures) || anyLoaded(m->frameTextures)) return false;
    if (m->inputGraph && anyLoaded(m->inputGraph->textureRefs)) return false;
    return count > 0;
}

int32_t HubSceneMaterials::channelNameId(const char* name) {
    MaterialManager* manager = managerOf(m_hub);
    return manager ? manager->channelNames.getId(name) : -1;
}

// Takes the matte slot from materials of both kinds, where -1 means none. The return value tells
// whether anything changed, and only then are the records marked for upload.
bool HubSceneMaterials::clearMatteSlots() {
    MaterialManager* manager = managerOf(m_hub);
    if (!manager) return false;
    bool any = false;
    for (const TsUtils::Table<MaterialEx*>* list : {&manager->materials, &manager->brdfMaterials})
        for (MaterialEx* material : *list) {
            if (!material || material->matteSlot == -1) continue;
            material->matteSlot = -1;
            any = true;
        }
    if (any) {
        manager->recordsDirty = true;
        materialsChanged = 1;
    }
    return any;
}

void HubSceneMaterials::deleteAssetMaterials(int32_t sceneId, const TsUtils::IntHashSet& assetIds) {
    MaterialManager* manager = managerOf(m_hub);
    // An empty set returns early, so that no upload is requested for nothing.
    if (!manager || assetIds.count() == 0) return;
    manager->removeSourceMaterials(sceneId, assetIds);
    materialsChanged = 1;
}

// The scene's name registry goes too, so that the browser lists none of them; the default
// material has no key of a scene and stays.
void HubSceneMaterials::releaseSceneMaterials(int32_t sceneId) {
    MaterialManager* manager = managerOf(m_hub);
    if (!manager) return;
    manager->removeSceneMaterials(sceneId);
    materialsChanged = 1;
}

// The slot stays taken (and its record in place) until freeMaterialSlot.
void HubSceneMaterials::releaseMaterial(int32_t id) {
    MaterialManager* manager = managerOf(m_hub);
    if (!liveMaterial(manager, id)) return;
    manager->removeMaterial(id, true);
    materialsChanged = 1;
}

void HubSceneMaterials::freeMaterialSlot(int32_t id) {
    MaterialManager* manager = managerOf(m_hub);
    // A second call for the same id does nothing: after the first, the reset record no longer
    // matches the id.
    if (!liveMaterial(manager, id)) return;
    manager->freeSlot(id);
    materialsChanged = 1;
}

// ---- HubSceneResources

void HubSceneResources::lockTextures() {
    // Each call needs a matching unlockTextures, and the hub's texture manager must stay the same
    // between the two.
    if (m_hub.textureManager) m_hub.textureManager->lock.lock();
}

void HubSceneResources::unlockTextures() {
    if (m_hub.textureManager) m_hub.textureManager->lock.unlock();
}

uint64_t HubSceneResources::textureChangeCount() {
    return m_hub.textureManager ? m_hub.textureManager->changeCounter.load() : 0;
}

int32_t HubSceneResources::highestTextureSlot() {
    // Without a manager the answer is -1, so a loop from 0 up to and including the highest slot
    // runs zero times.
    return m_hub.textureManager ? m_hub.textureManager->highestSlot : -1;
}

uint32_t HubSceneResources::textureCapacity() {
    return m_hub.textureManager ? uint32_t(m_hub.textureManager->entryCount()) : 0;
}

bool HubSceneResources::updateTextureInfos() {
    // Having no texture manager counts as success, since there is nothing to update.
    return m_hub.textureManager ? m_hub.textureManager->updateTextureInfoBuffer() : true;
}

// Fills a view of one texture slot for one device. On false, out is left as it was.
bool HubSceneResources::getTexture(int32_t slot, int32_t device, SceneTextureView& out) {
    TextureManager* textures = m_hub.textureManager;
    if (!textures || slot < 0 || slot >= textures->entryCount()) return false;
    const TextureEntry& e = textures->entry(slot);
    out.flags = e.data.flags;
    out.dimension = e.data.depth > 1 ? 2 : 0;
    out.format = static_cast<softgpu::Format>(e.data.format);
    // A device index outside the texture's list gives a null resource while the call still returns
    // true, so callers must test the resource separately.
    out.resource = device >= 0 && device < e.data.gpuTextures.count()
                       ? e.data.gpuTextures[device].getD3D12Resource()
                       : nullptr;
    out.counter = e.refCount.load();
    return true;
}

void HubSceneResources::markTexturePublished(int32_t slot) {
    TextureManager* textures = m_hub.textureManager;
    if (textures && slot >= 0 && slot < textures->entryCount()) textures->entry(slot).published = 1;
}

uint64_t HubSceneResources::shadingGraphCount() {
    // This is the number of uploads, not of graphs; an edit that is not uploaded yet does not move
    // it.
    return m_hub.shadingGraphManager ? m_hub.shadingGraphManager->uploadCounter : 0;
}

uint64_t HubSceneResources::materialChangeCount() {
    return m_hub.materials ? hubMaterialUploadCount(*m_hub.materials) : 0;
}

// Collects the device's buffers, each as resource, element count and element size. Entries whose
// buffer is not there are not written, so the caller must pass in an initialised struct.
void HubSceneResources::getDeviceArrays(int32_t device, SceneDeviceArrays& out) {
    TextureManager* textures = m_hub.textureManager;
    if (textures && device >= 0 && device < textures->devices.count() && textures->devices[device].infoGpu)
        out.textureInfos = {textures->devices[device].infoGpu.getD3D12Resource(),
                            uint32_t(textures->textureInfoCount), uint32_t(sizeof(HLSLTextureInfo))};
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

// Sends changed graphs to the devices, and returns true at once when neither the graphs nor their
// list changed.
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
    // m_recordsStale forces an upload that the dirty test alone would skip. It is cleared only on
    // success, so a failed attempt leaves it standing.
    if (materials && (hubMaterialsDirty(*materials) || m_recordsStale)) {
        ok = uploadHubMaterials(*materials, changed);
        if (ok) m_recordsStale = false;
        waitForCopies(m_hub);
    }
    // A failed upload is retried by the next update.
    if (scene.materials()) scene.materials()->materialsChanged = ok ? 0 : 1;
    return ok;
}

bool HubSceneResources::uploadChanges(Scene& scene, TsUtils::IntHashSet* changed) {
    const bool graphs = uploadGraphs(changed);
    // The material upload stands first in the expression so that it runs even when the graphs
    // failed; with the operands swapped, && would skip it.
    return uploadMaterials(scene, changed) && graphs;
}

// Tells whether uploadChanges has work to do. A material upload that failed shows up here through
// materialsChanged, which uploadMaterials leaves at 1.
bool HubSceneResources::uploadsPending(const Scene& scene) const {
    const ShadingGraphManager* graphs = m_hub.shadingGraphManager;
    return (scene.materials() && scene.materials()->materialsChanged) ||
           (m_hub.materials && hubMaterialsDirty(*m_hub.materials)) ||
           (graphs && (graphs->graphsChanged || graphs->graphListChanged));
}

// ---- The import's material converter

namespace {

// The file's material context and the load's animation context, as the hub's manager
// takes them.
void sourceOf(Scene& scene, TssceneLoad& load, HubMaterialSource& source, AnimationContext& animation) {
    Scene::LoadTempData& ctx = load.ctx;
    source.sceneId = scene.sceneId();
    // Without an asset the source keeps its default values apart from the scene id.
    if (ctx.asset) {
        const AssetImportState& asset = assetImportState(*ctx.asset);
        source.sourceId = ctx.asset->assetId;
        source.version = asset.materialVersion;
        source.framesPerSecond = asset.materialFrameRate;
        source.useSceneNames = asset.materialSceneNames != 0;
        source.defaultUVChannel = asset.primaryChannel;
        source.pathResolver = ctx.asset->paths.get();
    }
    // The scene's sequences, made by the first conversion of an animated load that needs
    // them; without them keyed material parameters would record nothing.
    AnimationLinks links;
    if (prepareAnimationLinks(scene, load, links)) animation.sequences = links.sequences;
    // These are borrowed pointers into the load, as is the path resolver above, so source and
    // animation must not outlive it.
    animation.params = ctx.animatedParams.get();
    animation.settings = &load.frameSettings;
    animation.liveLink = ctx.liveLinkOwner;
    // The live link's receiver records what the materials of its plugins make.
    if (ctx.liveLinkOwner)
        source.liveLink = dynamic_cast<LiveLinkSession*>(static_cast<LiveLinkReceiver*>(ctx.liveLinkOwner));
    animation.time = ctx.time;
}

using HubLoad = int32_t (*)(HubMaterials&, TsUtils::ZelkPlugin*, const HubMaterialSource&,
                            const AnimationContext*);

// Converts through the hub's manager; the scene's materials are marked changed when the
// manager's records are.
int32_t convertThroughHub(HubMaterials* materials, Scene& scene, TsUtils::ZelkPlugin* plugin,
                          TssceneLoad& load, HubLoad hubLoad) {
    if (!materials) return INVALID_MATERIAL;
    HubMaterialSource source;
    AnimationContext animation;
    sourceOf(scene, load, source, animation);
    const int32_t index = hubLoad(*materials, plugin, source, &animation);
    // Tested after the load, because a conversion answered from the manager's cache may leave the
    // records unchanged and need no upload.
    if (scene.materials() && hubMaterialsDirty(*materials)) scene.materials()->materialsChanged = 1;
    return index;
}

}  // namespace

int32_t HubMaterialConverter::convertMaterial(Scene& scene, TsUtils::ZelkPlugin* material,
                                              TssceneLoad& load) {
    return convertThroughHub(m_hub.materials, scene, material, load, loadHubMaterial);
}

int32_t HubMaterialConverter::convertLightMeshMaterial(Scene& scene, TsUtils::ZelkPlugin* lightMesh,
                                                       TssceneLoad& load) {
    return convertThroughHub(m_hub.materials, scene, lightMesh, load, loadHubLightMeshMaterial);
}

// Follows the steps of convertThroughHub, written out here because this loader also takes the name
// of the light's texture property and so does not fit HubLoad. Lights that show the same texture
// can receive the same material id.
int32_t HubMaterialConverter::convertLightTextureMaterial(Scene& scene, TsUtils::ZelkPlugin* light,
                                                          const char* name, TssceneLoad& load) {
    if (!m_hub.materials) return INVALID_MATERIAL;
    HubMaterialSource source;
    AnimationContext animation;
    sourceOf(scene, load, source, animation);
    const int32_t index = loadHubLightTextureMaterial(*m_hub.materials, light, name, source, &animation);
    if (scene.materials() && hubMaterialsDirty(*m_hub.materials)) scene.materials()->materialsChanged = 1;
    return index;
}

void HubMaterialConverter::nameImportedMaterial(Scene&, int32_t material, const char* name, TssceneLoad&) {
    MaterialManager* manager = m_hub.materials ? m_hub.materials->manager : nullptr;
    MaterialEx* m = manager ? manager->getMaterial(material) : nullptr;
    // Once: a material the manager had cached is named already.
    if (!m || m->serial != -1) return;
    // The identity is filled in before registerMaterialName is called, since that call receives
    // only the material. A null name is stored as an empty one.
    m->identity.sourceId = m->slotSourceId;
    m->identity.name = TsUtils::CharString(name ? name : "");
    m->identity.pluginName = TsUtils::CharString();
    manager->registerMaterialName(m);
}

bool HubMaterialConverter::isAnimatedMaterial(Scene&, int32_t material) {
    return m_hub.materials && isHubAnimatedMaterial(*m_hub.materials, material);
}

void HubMaterialConverter::convertEnvironmentFog(Scene& scene, TsUtils::ZelkPlugin* settings,
                                                 float metersScale, bool force, RendererOptions& options,
                                                 TssceneLoad& load) {
    // Without hub materials the base converter handles the fog; otherwise the hub's loader does,
    // and it also receives the scene's fog textures.
    if (!m_hub.materials) {
        TssceneMaterialConverter::convertEnvironmentFog(scene, settings, metersScale, force, options, load);
        return;
    }
    HubMaterialSource source;
    AnimationContext animation;
    sourceOf(scene, load, source, animation);
    loadHubEnvironmentFog(*m_hub.materials, settings, metersScale, force, options, scene.fogTextures(),
                          source, &animation);
}

}  // namespace nebx
