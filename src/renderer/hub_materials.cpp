/*
 * Forwards the hub's material calls to the MaterialManager held in the opaque record, turning each
 * HubMaterialSource into the load context the manager expects. Every call except the creating one
 * copes with a record that has no manager, by returning a neutral result or doing nothing. Loads
 * and edits leave the manager's dirty flags to be polled, and an upload then refreshes the device
 * buffers that hubMaterialArrays hands out.
 */
#include "src/renderer/hub_materials.h"

#include "src/lights/environment_fog.h"
#include "src/materials/shading_graph.h"
#include "src/renderer/hub_material_manager.h"

namespace nebx {

HubMaterials* newHubMaterials(const TsUtils::Table<Device*>& devices, StringTable* names,
                              TextureRequests* textures, ShadingGraphManager* graphs) {
    auto* m = new HubMaterials;
    m->manager = new MaterialManager(devices, names, textures, graphs);
    return m;
}

// Accepts null. The manager goes first because the record holds the pointer to it.
void deleteHubMaterials(HubMaterials* materials) {
    if (!materials) return;
    delete materials->manager;
    delete materials;
}

namespace {

// The path resolver and live link are copied as bare pointers, so the source's objects must stay
// alive for as long as the context is used.
MaterialLoadContext contextOf(const HubMaterialSource& source) {
    MaterialLoadContext context;
    context.version = source.version;
    context.sceneId = source.sceneId;
    context.sourceId = source.sourceId;
    context.framesPerSecond = source.framesPerSecond;
    context.useSceneNames = source.useSceneNames;
    context.defaultUVChannel = source.defaultUVChannel;
    context.pathResolver = source.pathResolver;
    context.liveLink = source.liveLink;
    return context;
}

}  // namespace

int32_t loadHubMaterial(HubMaterials& materials, TsUtils::ZelkPlugin* plugin, const HubMaterialSource& source,
                        const AnimationContext* animation) {
    if (!materials.manager) return kNoMaterial;
    return materials.manager->loadMaterial(plugin, contextOf(source), animation);
}

int32_t loadHubLightMeshMaterial(HubMaterials& materials, TsUtils::ZelkPlugin* lightMesh,
                                 const HubMaterialSource& source, const AnimationContext* animation) {
    if (!materials.manager) return kNoMaterial;
    return materials.manager->loadLightMeshMaterial(lightMesh, contextOf(source), animation);
}

int32_t loadHubLightTextureMaterial(HubMaterials& materials, TsUtils::ZelkPlugin* plugin, const char* name,
                                    const HubMaterialSource& source, const AnimationContext* animation) {
    if (!materials.manager) return kNoMaterial;
    // The manager returns a BRDF slot here, and the conversion complements it so that it can serve
    // as a material index: slot 3 becomes -4. loadHubLightMeshMaterial returns its slot without
    // this step.
    return brdfSlotToIndex(
        materials.manager->loadTextureMaterial(plugin, name, contextOf(source), animation));
}

void loadHubEnvironmentFog(HubMaterials& materials, TsUtils::ZelkPlugin* settings, float metersScale,
                           bool force, RendererOptions& options, SceneFogTextures& slots,
                           const HubMaterialSource& source, const AnimationContext* animation) {
    MaterialManager* manager = materials.manager;
    // Fog still loads without a graph manager, but no graph target is passed and this function
    // leaves the slots untouched.
    if (!manager || !manager->shadingGraphManager) {
        loadEnvironmentFog(settings, metersScale, force, options);
        return;
    }
    // The fog's bitmaps are found and loaded as the materials' are.
    const MaterialLoadContext context = contextOf(source);
    // The build context points at the load context, and the target points at the build context.
    // All three are locals, so they are valid only until loadEnvironmentFog returns.
    ShadingGraphBuildContext build;
    build.loadContext = &context;
    build.animation = animation;
    build.names = &manager->ownNames;
    build.textures = manager->textureManager;
    const FogGraphTarget target{manager->shadingGraphManager, &build, &slots};
    loadEnvironmentFog(settings, metersScale, force, options, &target);
}

bool isHubAnimatedMaterial(const HubMaterials& materials, int32_t material) {
    // Negative indices are complemented BRDF slots, so -4 asks about slot 3. Indices from 0 up
    // answer false without asking the manager.
    return materials.manager && material < 0 && material != kNoMaterial &&
           materials.manager->hasAnimatedTextures(indexToBRDFSlot(material));
}

bool updateHubAnimatedTextures(HubMaterials& materials, double time,
                               const TsUtils::Table<HubMaterialSource>& sources) {
    if (!materials.manager) return false;
    // The table is filled completely before any address is taken from it, because a later add
    // could move the elements and leave the map with dangling pointers.
    TsUtils::Table<MaterialLoadContext> contexts;
    for (const HubMaterialSource& source : sources) contexts.add(contextOf(source));
    TsUtils::IntHashMap<const MaterialLoadContext*> byId{10, 0.8f, 0.25f};
    // Sources with the default id of -1 are left out, as the cast would turn that into the key
    // 0xFFFFFFFF.
    for (const MaterialLoadContext& context : contexts)
        if (context.sourceId >= 0) byId.insert(uint32_t(context.sourceId), &context);
    return materials.manager->updateAnimatedTextures(time, byId);
}

int32_t hubMaterialSlotCount(const HubMaterials& materials) {
    // Turns the highest index into a count: a maximum of 6 gives 7 slots, including any free ones
    // in between.
    return materials.manager ? materials.manager->materialMax() + 1 : 0;
}

bool hubMaterialsDirty(const HubMaterials& materials) {
    // A use count that crossed zero changes which textures the upload pins.
    return materials.manager && (materials.manager->recordsDirty || materials.manager->usageDirty);
}

void markHubMaterialsChanged(HubMaterials& materials) {
    // Only sets the flag that hubMaterialsDirty reports; nothing is uploaded here.
    if (materials.manager) materials.manager->recordsDirty = true;
}

bool uploadHubMaterials(HubMaterials& materials, TsUtils::IntHashSet* changed) {
    // Without a manager there is nothing to upload, and that counts as success.
    return !materials.manager || materials.manager->uploadMaterials(changed);
}

uint64_t hubMaterialUploadCount(const HubMaterials& materials) {
    return materials.manager ? materials.manager->uploadCount : 0;
}

int32_t hubLiveMaterialCount(const HubMaterials& materials) {
    return materials.manager ? materials.manager->materialLive() + materials.manager->brdfLive() : 0;
}

void removeHubSceneMaterials(HubMaterials& materials, int32_t sceneId) {
    if (materials.manager) materials.manager->removeSceneMaterials(sceneId);
}

bool hubMaterialArrays(const HubMaterials& materials, int32_t device, HubMaterialArrays& out) {
    // Cleared first, so a false return or a missing buffer leaves null references and zero counts
    // instead of values from an earlier call.
    out = HubMaterialArrays{};
    const MaterialManager* m = materials.manager;
    if (!m || device < 0 || device >= m->devices.count()) return false;
    const MaterialDeviceBuffers& b = m->devices[device];
    // The counts of the last upload: the buffers hold exactly those elements.
    if (b.materialsGPU) {
        out.records = b.materialsGPU.getD3D12Resource();
        out.recordCount = uint32_t(m->uploadedMaterialCount);
    }
    if (b.extraGPU) {
        out.extra = b.extraGPU.getD3D12Resource();
        out.extraCount = uint32_t(m->uploadedExtraWords);
    }
    if (b.brdfGPU) {
        out.brdfs = b.brdfGPU.getD3D12Resource();
        out.brdfCount = uint32_t(m->uploadedBRDFCount);
    }
    // True means only that the device index is valid. Before a buffer exists its reference is
    // still null, so callers must check each one.
    return true;
}

}  // namespace nebx
