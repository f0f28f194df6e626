#include "src/live_link/live_link_conversions.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "platform/zelk/parameter_list.h"
#include "platform/zelk/plugin_cast.h"
#include "platform/zelk/value_param.h"
#include "platform/zelk/zelk_plugin.h"
#include "platform/zelk/zelk_scene.h"
#include "src/import/geometry_plugins.h"
#include "src/import/import_state.h"
#include "src/import/node_conversion.h"
#include "src/import/scene_import_services.h"
#include "src/import/static_mesh_task.h"
#include "src/import/zelk_plugin_map.h"
#include "src/live_link/live_link_receiver.h"
#include "src/plugin_params/plugin_param_access.h"
#include "src/scene/material_services.h"
#include "src/scene/scene.h"
#include "src/scene/scene_live_sync.h"
#include "src/scene/scene_object_operations.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx {

namespace {

using TsUtils::ZelkPlugin;

TamiroZelkDistributedRenderer* receiverOf(const Scene::LoadTempData& ctx) {
    if (!ctx.asset || !ctx.asset->liveLinkObject) return nullptr;
    return dynamic_cast<TamiroZelkDistributedRenderer*>(
        static_cast<LiveLinkReceiver*>(ctx.asset->liveLinkObject));
}

// The base converters of the load being recorded: one table per process is enough, the
// live link runs one load at a time on the GUI thread.
TssceneConverters& baseTable() {
    static TssceneConverters table;
    return table;
}

// The plugins the material's parameters name, and those they name in turn.
std::vector<ZelkPlugin*> referencedPlugins(ZelkPlugin* material);

// Materials: the base conversion, then the material plugin and the plugins it refers to
// directly (its BRDFs) are recorded under the material's index.
class RecordingMaterials : public TssceneMaterialConverter {
public:
    int32_t convertMaterial(Scene& scene, ZelkPlugin* material, TssceneLoad& load) override {
        TssceneMaterialConverter* base = baseTable().materials;
        const int32_t index = base ? base->convertMaterial(scene, material, load) : INVALID_MATERIAL;
        if (TamiroZelkDistributedRenderer* r = receiverOf(load.ctx);
            r && material && index != INVALID_MATERIAL) {
            r->setRecord(r->pluginEntry(material), LiveLinkRecord::kMaterial, index);
            for (ZelkPlugin* used : referencedPlugins(material))
                if (!r->findRecord(used->getPluginID()))
                    r->setRecord(r->pluginEntry(used), LiveLinkRecord::kMaterial, index);
        }
        return index;
    }
    int32_t convertLightMeshMaterial(Scene& scene, ZelkPlugin* lightMesh, TssceneLoad& load) override {
        TssceneMaterialConverter* base = baseTable().materials;
        return base ? base->convertLightMeshMaterial(scene, lightMesh, load) : INVALID_MATERIAL;
    }
    int32_t convertLightTextureMaterial(Scene& scene, ZelkPlugin* light, const char* name,
                                        TssceneLoad& load) override {
        TssceneMaterialConverter* base = baseTable().materials;
        return base ? base->convertLightTextureMaterial(scene, light, name, load) : INVALID_MATERIAL;
    }
    bool isAnimatedMaterial(Scene& scene, int32_t material) override {
        TssceneMaterialConverter* base = baseTable().materials;
        return base && base->isAnimatedMaterial(scene, material);
    }
    void convertEnvironmentFog(Scene& scene, ZelkPlugin* settings, float metersScale, bool force,
                               RendererOptions& options, TssceneLoad& load) override {
        TssceneMaterialConverter* base = baseTable().materials;
        if (base)
            base->convertEnvironmentFog(scene, settings, metersScale, force, options, load);
        else
            TssceneMaterialConverter::convertEnvironmentFog(scene, settings, metersScale, force, options,
                                                            load);
    }
};

// What a material is made of is recorded under it: an edit of its BRDF, of a texture, or of the
// bitmap a texture reads (deleted, or its file sent again) converts the material again.
// Plugins the scene converts apart (nodes, geometry, lights) are neither recorded nor walked.
bool convertedApart(ZelkPlugin* p) {
    const char* type = TsUtils::getPluginTypeName(p);
    if (!type) return true;
    for (const char* prefix :
         {"Node", "Geom", "Light", "Sun", "Settings", "Camera", "RenderView", "Instancer", "ZelkScene"})
        if (std::strncmp(type, prefix, std::strlen(prefix)) == 0) return true;
    return false;
}

std::vector<ZelkPlugin*> referencedPlugins(ZelkPlugin* material) {
    std::vector<ZelkPlugin*> out;
    std::unordered_set<ZelkPlugin*> seen{material};
    struct Params : TsUtils::EnumParamsCallback {
        std::vector<ZelkPlugin*>* out;
        std::unordered_set<ZelkPlugin*>* seen;
        void add(const TsUtils::ZelkValue& v) {
            if (v.kind() == TsUtils::ZelkValue::Kind::List) {
                for (int32_t i = 0; i < v.size(); ++i) add(v.at(i));
                return;
            }
            if (v.kind() != TsUtils::ZelkValue::Kind::Plugin) return;
            ZelkPlugin* p = TsUtils::pluginOfObject(v.plugin());
            if (p && !convertedApart(p) && seen->insert(p).second) out->push_back(p);
        }
        int process(TsUtils::ZelkPluginParameter* param) override {
            auto* value = dynamic_cast<TsUtils::ZelkValueParam*>(param);
            if (!value) return 1;
            if (!value->isAnimated())
                add(value->valueAt(0.0));
            else
                for (int32_t j = 0; j < value->keyCount(); ++j)
                    if (const TsUtils::ZelkValue* key = value->mutableKeyValue(j)) add(*key);
            return 1;
        }
    } params;
    params.out = &out;
    params.seen = &seen;
    if (material->parameterList()) material->parameterList()->enumParams(params);
    // Breadth first through what the plugins found name in turn.
    for (size_t i = 0; i < out.size(); ++i)
        if (out[i]->parameterList()) out[i]->parameterList()->enumParams(params);
    return out;
}

RecordingMaterials& recordingMaterials() {
    static RecordingMaterials materials;
    return materials;
}

// Converts a node and records the instance it made: the scene registers the instances a
// conversion makes under the current instancer group, so a probe group collects them. Inside
// a real group the group's own record (kind 4) stands for them.
void convertRecordedNode(Scene& scene, NodeConversion& conversion, ZelkPlugin* node,
                         TamiroZelkDistributedRenderer& r) {
    InstancerGroups& groups = scene.liveSync().instancerGroups();
    if (groups.current != -1) {
        conversion.loadNode(node);
        return;
    }
    constexpr int32_t kProbe = INT32_MIN;
    groups.current = kProbe;
    conversion.loadNode(node);
    groups.current = -1;
    auto it = groups.members.find(kProbe);
    if (it == groups.members.end()) return;
    for (const InstancerGroupMember& m : it->second)
        if (m.lightIndex < 0 && m.instanceId >= 0) {
            r.setRecord(r.pluginEntry(node), LiveLinkRecord::kNodeInstance, m.instanceId);
            break;
        }
    groups.members.erase(it);
}

void loadRecordedNodes(Scene& scene, const ZelkPluginMap& map, TssceneLoad& load) {
    TamiroZelkDistributedRenderer* r = receiverOf(load.ctx);
    const PluginTable* nodes = map.find("Node");
    if (!r || !nodes) {
        baseTable().loadNodes(scene, map, load);
        return;
    }
    NodeConversion conversion(scene, load);
    if (scene.hierarchyMode()) conversion.openHierarchy();
    for (ZelkPlugin* node : *nodes) convertRecordedNode(scene, conversion, node, *r);
    if (scene.hierarchyMode()) conversion.closeHierarchy();
}

bool loadRecordedLight(Scene& scene, ZelkPlugin* light, TssceneLoad& load,
                       const LightInstancingParent* parent) {
    // A deleted light's slot is taken again before the table grows: a light made after one was
    // deleted is recorded under the slot it took, or each later edit of it made another.
    const int32_t slot = scene.lights().nextSlot();
    const bool made = baseTable().loadLight(scene, light, load, parent);
    TamiroZelkDistributedRenderer* r = receiverOf(load.ctx);
    if (made && r && !parent && slot < scene.lightObjects().count() && !scene.lightObjects()[slot]->removed)
        r->setRecord(r->pluginEntry(light), LiveLinkRecord::kLight, slot);
    return made;
}

// The instancers (or nested scenes) of the host's full scene, each converted in a group of its
// own as the sync converts one the host adds later: its record names the group, so that an edit
// makes the group again and a deletion takes it away, and the group notes the tree's objects it
// made. Without the record their edits went unseen until the scene was loaded again. The sync's
// own conversion of a group (one current) and loads not over the link convert as the base does.
void loadGroupedPlugins(Scene& scene, const ZelkPluginMap& map, TssceneLoad& load, const char* type,
                        uint8_t kindBits, void (*base)(Scene&, const ZelkPluginMap&, TssceneLoad&)) {
    const bool instancers = std::strcmp(type, "Instancer") == 0;
    TamiroZelkDistributedRenderer* r = receiverOf(load.ctx);
    InstancerGroups& groups = scene.liveSync().instancerGroups();
    const PluginTable* plugins = map.find(type);
    if (!r || !plugins || groups.current != -1) {
        base(scene, map, load);
        return;
    }
    float seconds = 0;
    for (ZelkPlugin* plugin : *plugins) {
        const int32_t id = groups.allocate();
        r->recordPlugin(plugin, kLiveLinkRecordInstancer, id);
        const uint8_t bits = groups.kindBits;
        groups.kindBits = uint8_t(bits | kindBits);
        groups.current = id;
        const int32_t first = scene.objectTree().count();
        ZelkPluginMap one;
        one.addPlugin(plugin);
        base(scene, one, load);
        std::vector<int32_t>& made = groups.objects[id];
        for (int32_t object = first; object < scene.objectTree().count(); ++object) made.push_back(object);
        groups.current = -1;
        groups.kindBits = bits;
        if (instancers) seconds += sceneImportState(scene).instancerSeconds;
    }
    // The statistics count the time of all instancers, not the last one's.
    if (instancers) sceneImportState(scene).instancerSeconds = seconds;
}

void loadGroupedInstancers(Scene& scene, const ZelkPluginMap& map, TssceneLoad& load) {
    loadGroupedPlugins(scene, map, load, "Instancer", 2, baseTable().loadInstancers);
}

void loadGroupedNestedScenes(Scene& scene, const ZelkPluginMap& map, TssceneLoad& load) {
    loadGroupedPlugins(scene, map, load, "ZelkScene", 4, baseTable().loadNestedScenes);
}

}  // namespace

TssceneConverters liveLinkConverters(const TssceneConverters& base) {
    baseTable() = base;
    TssceneConverters table = base;
    table.loadNodes = loadRecordedNodes;
    table.loadLight = loadRecordedLight;
    table.loadInstancers = loadGroupedInstancers;
    table.loadNestedScenes = loadGroupedNestedScenes;
    table.materials = &recordingMaterials();
    return table;
}

const TssceneConverters& sceneConverters(Scene& scene) {
    static const TssceneConverters defaults;
    auto* services = dynamic_cast<SceneImportServices*>(&scene.services());
    return services ? services->converters : defaults;
}

// ---- The receiver's conversions, called by the scene's sync under the lock

bool TamiroZelkDistributedRenderer::convertLight(Scene& scene, LoadContext& ctx, int32_t index,
                                                 void* plugin) {
    auto* light = static_cast<ZelkPlugin*>(plugin);
    TssceneLoad load(ctx, liveLinkConverters(sceneConverters(scene)));
    // A changed light is made again in a slot of its own; the old one goes.
    if (index >= 0 && index < scene.lightObjects().count() && !scene.lightObjects()[index]->removed)
        scene.removeLight(index);
    return loadRecordedLight(scene, light, load, nullptr);
}

void TamiroZelkDistributedRenderer::convertNewNode(Scene& scene, LoadContext& ctx, void* plugin) {
    auto* node = static_cast<ZelkPlugin*>(plugin);
    TssceneLoad load(ctx, liveLinkConverters(sceneConverters(scene)));
    NodeConversion conversion(scene, load);
    convertRecordedNode(scene, conversion, node, *this);
}

void TamiroZelkDistributedRenderer::readChangedNode(Scene& scene, LoadContext& ctx, void* plugin,
                                                    LiveLinkNodeState& out,
                                                    TsUtils::Table<BLASWrapper*>& blases) {
    auto* node = static_cast<ZelkPlugin*>(plugin);
    const int32_t visibleIndex = findPluginParamIndex(node, "visible");
    out.visible = !pluginParamValue(node, visibleIndex) || getPluginParamInt(node, visibleIndex) != 0;
    ZelkPlugin* geometry = getPluginParamPluginByName(node, "geometry");
    if (!out.visible || !geometry) return;
    TssceneLoad load(ctx, liveLinkConverters(sceneConverters(scene)));
    const int32_t before = ctx.blases.count();
    NodeGeometry geom;
    nodeGeometryLoader()(scene, geometry, 0.0, load, geom);
    for (int32_t i = before; i < ctx.blases.count(); ++i) blases.add(ctx.blases[i]);
    ctx.blases.setCount(before);
    out.blas = geom.blas;
    if (geom.blas) setRecord(pluginEntry(geometry), LiveLinkRecord::kStaticMesh, int32_t(geom.blas->id));
    TsUtils::Transform world =
        composeTransforms(readPluginTransform(node, "transform"), toPreciseTransform(geom.transform));
    if (!ctx.loadTransform.isIdentity())
        world = composeTransforms(toPreciseTransform(ctx.loadTransform), world);
    out.transform = toSceneTransform(world);
    ZelkPlugin* material = getPluginParamPluginByName(node, "material");
    out.material = load.converters.materials->convertMaterial(scene, material, load);
}

void TamiroZelkDistributedRenderer::reloadGeometry(Scene& scene, LoadContext& ctx, BLASWrapper* blas,
                                                   void* plugin) {
    auto* geometry = static_cast<ZelkPlugin*>(plugin);
    if (!blas || !geometry) return;
    (void)ctx;
    if (TsUtils::ZelkPlugin* mesh = followMeshChain(geometry))
        scheduleStaticMeshTask(scene, blas, mesh, getSubdivisionLevel(scene, geometry), 0.0, 0);
}

LiveLinkInstancerKind TamiroZelkDistributedRenderer::instancerKind(void* plugin) {
    auto* p = static_cast<ZelkPlugin*>(plugin);
    const char* type = p ? TsUtils::getPluginTypeName(p) : nullptr;
    if (!type) return LiveLinkInstancerKind::None;
    if (std::strcmp(type, "Instancer") == 0) return LiveLinkInstancerKind::Instancer;
    if (std::strcmp(type, "ZelkScene") == 0) return LiveLinkInstancerKind::NestedScene;
    return LiveLinkInstancerKind::None;
}

void TamiroZelkDistributedRenderer::convertInstancer(Scene& scene, LoadContext& ctx, void* plugin,
                                                     LiveLinkInstancerKind kind) {
    auto* p = static_cast<ZelkPlugin*>(plugin);
    if (!p) return;
    TssceneLoad load(ctx, liveLinkConverters(sceneConverters(scene)));
    ZelkPluginMap map;
    map.addPlugin(p);
    if (kind == LiveLinkInstancerKind::Instancer)
        load.converters.loadInstancers(scene, map, load);
    else if (kind == LiveLinkInstancerKind::NestedScene)
        load.converters.loadNestedScenes(scene, map, load);
}

namespace {

bool madeOf(ZelkPlugin* material, ZelkPlugin* part) {
    const std::vector<ZelkPlugin*> parts = referencedPlugins(material);
    return std::find(parts.begin(), parts.end(), part) != parts.end();
}

}  // namespace

// The instances of the nodes that name `top`, and those that held the material `old`, take
// the material `index`.
void TamiroZelkDistributedRenderer::retargetInstances(Scene& scene, ZelkPlugin* top, int32_t old,
                                                      int32_t index) {
    if (!scene.tlas()) return;
    TLASWrapper& tlas = *scene.tlas();
    const uint32_t oldWord = materialReference(old), newWord = materialReference(index);
    for (auto e : m_instances) {
        const TLASInstance* instance = tlas.findInstance(int32_t(e.key));
        if (!instance) continue;
        ZelkPlugin* node =
            e.value->kind == LiveLinkRecord::kNodeInstance ? m_mirror.findPlugin(e.value->pluginId) : nullptr;
        const bool names = node && getPluginParamPluginByName(node, "material") == top;
        if (names || (old != INVALID_MATERIAL && instance->materialWord == oldWord))
            tlas.setInstanceMaterial(int32_t(e.key), newWord);
    }
}

// The instances hold the index of the material their node names, which holds those of its
// parts (the materials of a multi-material, their BRDFs, textures): a changed part has each
// material a node names that is made of it converted again whole, and the parts on the way
// down to it made afresh, so that the edit shows where the part is used and nowhere else.
bool TamiroZelkDistributedRenderer::updateNamedMaterials(Scene& scene, LoadContext& ctx,
                                                         ZelkPlugin* changed) {
    // Each material is looked into once, however many nodes name it.
    std::vector<ZelkPlugin*> tops;
    std::unordered_set<ZelkPlugin*> seen;
    for (auto e : m_instances) {
        if (e.value->kind != LiveLinkRecord::kNodeInstance) continue;
        ZelkPlugin* node = m_mirror.findPlugin(e.value->pluginId);
        ZelkPlugin* top = node ? getPluginParamPluginByName(node, "material") : nullptr;
        if (!top || !seen.insert(top).second) continue;
        if (top == changed || madeOf(top, changed)) tops.push_back(top);
    }
    if (tops.empty()) return false;
    const auto recordedIndex = [&](ZelkPlugin* p) {
        LiveLinkRecord* r = findRecord(p->getPluginID());
        return r && r->kind == LiveLinkRecord::kMaterial ? r->index : int32_t(INVALID_MATERIAL);
    };
    // The changed plugin's materials lose their keys, so that the conversions make them afresh
    // (a part kept by its key would keep the old look); their slots stay taken until the end,
    // named meanwhile by the materials not yet converted.
    SceneMaterialServices* materials = scene.materials();
    std::vector<int32_t> released;
    for (ZelkPlugin* top : tops) {
        std::vector<ZelkPlugin*> parts = referencedPlugins(top);
        parts.push_back(top);
        for (ZelkPlugin* part : parts) {
            if (part != changed && !madeOf(part, changed)) continue;
            const int32_t index = recordedIndex(part);
            if (index == INVALID_MATERIAL ||
                std::find(released.begin(), released.end(), index) != released.end())
                continue;
            released.push_back(index);
            if (materials) materials->releaseMaterial(index);
        }
    }
    TssceneLoad load(ctx, liveLinkConverters(sceneConverters(scene)));
    for (ZelkPlugin* top : tops) {
        const int32_t old = recordedIndex(top);
        const int32_t index = load.converters.materials->convertMaterial(scene, top, load);
        retargetInstances(scene, top, old, index);
        // The parts recorded under the old index follow; a material that did not convert keeps
        // its record, so that its next edit converts it again.
        if (index != old) {
            for (auto e : m_records)
                if (e.value->kind == LiveLinkRecord::kMaterial && old != INVALID_MATERIAL &&
                    e.value->index == old)
                    e.value->index = index;
            if (LiveLinkRecord* r = findRecord(top->getPluginID()); r && r->kind == LiveLinkRecord::kMaterial)
                r->index = index;
        }
    }
    if (materials) {
        for (int32_t index : released) materials->freeMaterialSlot(index);
        materials->materialsChanged = 1;
    }
    return true;
}

// A changed material (or one of its BRDFs) is converted again; the instances that used the
// old index take the new one, and so do the nodes that name the material. A material that no
// longer converts leaves its nodes the default material, as the file without it renders:
// its freed slot may be taken by another material at any later edit.
void TamiroZelkDistributedRenderer::updateMaterial(Scene& scene, LoadContext& ctx, int32_t material,
                                                   void* plugin) {
    auto* changed = static_cast<ZelkPlugin*>(plugin);
    if (!changed || updateNamedMaterials(scene, ctx, changed)) return;
    const bool hadSlot = material != INVALID_MATERIAL;
    ZelkPlugin* top = findPluginParamIndex(changed, "brdf") >= 0 ? changed : nullptr;
    // Records without a slot belong to every material that failed: they name no material.
    for (auto e : m_records) {
        LiveLinkRecord* r = e.value;
        if (top || !hadSlot) break;
        if (r->kind != LiveLinkRecord::kMaterial || r->index != material) continue;
        ZelkPlugin* p = m_mirror.findPlugin(r->pluginId);
        if (p && findPluginParamIndex(p, "brdf") >= 0) top = p;
    }
    if (!top) top = changed;
    // The old material's data and keys go first, its slot stays taken, so the conversion
    // makes the material afresh in another slot; the old slot is freed at the end.
    SceneMaterialServices* materials = scene.materials();
    if (materials && hadSlot) materials->releaseMaterial(material);
    TssceneLoad load(ctx, liveLinkConverters(sceneConverters(scene)));
    const int32_t index = load.converters.materials->convertMaterial(scene, top, load);
    retargetInstances(scene, top, material, index);
    if (index != material) {
        for (auto e : m_records)
            if (e.value->kind == LiveLinkRecord::kMaterial && hadSlot && e.value->index == material)
                e.value->index = index;
        // A material that did not convert keeps its record, so that its next edit (its BRDF
        // made again) converts it again.
        if (LiveLinkRecord* r = findRecord(top->getPluginID()); r && r->kind == LiveLinkRecord::kMaterial)
            r->index = index;
        if (LiveLinkRecord* r = findRecord(changed->getPluginID()); r && r->kind == LiveLinkRecord::kMaterial)
            r->index = index;
    }
    if (materials) {
        if (hadSlot && index != material) materials->freeMaterialSlot(material);
        materials->materialsChanged = 1;
    }
}

void TamiroZelkDistributedRenderer::convertCamera(Scene& scene, LoadContext& ctx) {
    TssceneLoad load(ctx, liveLinkConverters(sceneConverters(scene)));
    ZelkPluginMap map;
    for (void* p : m_cameras) map.addPlugin(static_cast<ZelkPlugin*>(p));
    load.converters.loadCameras(scene, map, load, true);
}

void TamiroZelkDistributedRenderer::convertEnvironment(Scene& scene, LoadContext& ctx, const float[3]) {
    TssceneLoad load(ctx, liveLinkConverters(sceneConverters(scene)));
    ZelkPluginMap map;
    for (void* p : m_environment) map.addPlugin(static_cast<ZelkPlugin*>(p));
    load.converters.loadEnvironment(scene, map, load);
}

}  // namespace nebx
