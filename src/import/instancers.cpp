#include "src/import/instancers.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>

#include "platform/zelk/interface_ids.h"
#include "platform/zelk/plugin_cast.h"
#include "platform/zelk/plugin_parameter.h"
#include "platform/zelk/zelk_plugin.h"
#include "sdkutils/base/timers_locks.h"
#include "sdkutils/log/log.h"
#include "src/import/import_state.h"
#include "src/import/import_util.h"
#include "src/import/nested_scenes.h"
#include "src/import/node_conversion.h"
#include "src/import/scene_settings.h"
#include "src/import/tsscene_loader.h"
#include "src/import/user_attributes.h"
#include "src/import/zelk_plugin_map.h"
#include "src/lights/light_import.h"
#include "src/materials/animated_param.h"
#include "src/plugin_params/plugin_param_access.h"
#include "src/scene/scene_objects.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx {

using TsUtils::ZelkPlugin;
using TsUtils::ZelkPluginParameter;

namespace {

bool paramOn(ZelkPlugin* plugin, const char* name) {
    return getPluginParamInt(plugin, findPluginParamIndex(plugin, name)) != 0;
}

using import_util::isType;
using import_util::nameOf;

// The element's connected plugin, or null.
ZelkPlugin* pluginAt(ZelkPluginParameter* list, int element) {
    return TsUtils::pluginOfObject(list->getPlugin(element, 0.0, nullptr));
}

// Additional-parameter flags in the order their elements follow the flags element.
constexpr int32_t kAdditionalFlags[] = {2, 4, 8, 1024, 32};

// Marks the instancer as being expanded while it lives, so that a node that places its own
// instancer again is refused instead of recursing without end.
class ExpansionGuard {
public:
    ExpansionGuard(SceneImportState& state, ZelkPlugin* instancer) : m_state(state) {
        m_refused = state.expandingInstancers.count(instancer) != 0 ||
                    int32_t(state.expandingInstancers.size()) >= kMaxInstancerDepth;
        if (!m_refused) {
            state.expandingInstancers.insert(instancer);
            m_instancer = instancer;
        }
    }
    ~ExpansionGuard() {
        if (m_instancer) m_state.expandingInstancers.erase(m_instancer);
    }
    bool refused() const { return m_refused; }

private:
    SceneImportState& m_state;
    ZelkPlugin* m_instancer = nullptr;
    bool m_refused = false;
};

// Whether the records' instance ids (element 0 of each) at time 0 are all different and not
// negative (a negative one is placed as 0).
bool recordIdsUnique(ZelkPluginParameter* list, int64_t n) {
    std::unordered_set<int32_t> ids;
    bool unique = true;
    for (int64_t k = 1; k <= n && unique; ++k) {
        if (list->beginList(int(k), 0.0) && list->getCount(0.0) >= 3) {
            const int32_t id = list->getInt(0, 0.0);
            unique = id >= 0 && ids.insert(id).second;
        }
        list->endList();
    }
    return unique;
}

// Whether a key of the keyed records holds other records than time 0 does: by instance id, else
// by their count.
bool recordsChange(ZelkPluginParameter* list, int64_t n, bool byId) {
    auto* keys = static_cast<TsUtils::ZelkAnimatedParamInterface*>(
        list->newInterface(TsUtils::kAnimatedParamInterfaceID));
    if (!keys) return false;
    std::unordered_set<int32_t> ids;
    if (byId)
        for (int64_t k = 1; k <= n; ++k) {
            if (list->beginList(int(k), 0.0) && list->getCount(0.0) >= 3) ids.insert(list->getInt(0, 0.0));
            list->endList();
        }
    for (int32_t i = 0; i < keys->keyCount(); ++i) {
        const double t = keys->keyTime(i);
        const int64_t count = int64_t(list->getCount(t)) - 1;
        if (count != n) return true;
        if (!byId) continue;
        for (int64_t k = 1; k <= count; ++k) {
            const bool known =
                list->beginList(int(k), t) && list->getCount(t) >= 3 && ids.count(list->getInt(0, t)) != 0;
            list->endList();
            if (!known) return true;
        }
    }
    return false;
}

}  // namespace

TsUtils::Transform instanceAtTimeZero(const TsUtils::Transform& T, const TsUtils::Transform& D, double t0) {
    return instanceAtTime(T, D, t0, 0.0);
}

void instancerProgress(int64_t n, int64_t index, int64_t m, int64_t count, int32_t& current, int32_t& total) {
    int64_t c = n * index + m + 1, t = count * n;
    while (t > INT_MAX) {
        c >>= 1;
        t >>= 1;
    }
    current = int32_t(c);
    total = int32_t(t);
}

void loadInstancer(Scene& scene, ZelkPlugin* instancer, const Transform* parent, int32_t index, int32_t count,
                   TssceneLoad& load, NodeConversion& conversion) {
    // Nothing to do without an instance list, or when the instancer is hidden.
    if (!instancer) return;
    const int32_t instancesIndex = findPluginParamIndex(instancer, "instances");
    ZelkPluginParameter* list = pluginParamValue(instancer, instancesIndex);
    if (!list) return;
    const int32_t visibleIndex = findPluginParamIndex(instancer, "visible");
    if (visibleIndex >= 0 && getPluginParamInt(instancer, visibleIndex) == 0) return;

    SceneImportState& state = sceneImportState(scene);
    const bool outermost = state.expandingInstancers.empty();
    if (outermost) {
        state.instanceBudget = state.instanceLimit;
        state.stillAnimatedInstancers.clear();
        state.bothKeyedInstancers.clear();
        state.changingRecordInstancers.clear();
        state.keyedNodesOfKeyedInstancers.clear();
    }
    if (state.instanceBudget <= 0) return;
    // Keyed records move their instances, else the keyed node that places the instancer does;
    // lights and nested instancers of keyed records stay as at time 0.
    const bool fromFile = !load.ctx.asset || load.ctx.asset->notLiveLink;
    const bool keyedRecords =
        scene.animationEnabled() && fromFile && isPluginParamAnimated(instancer, "instances");
    ZelkPlugin* keyedNode = outermost ? conversion.keyedPlacement() : nullptr;
    if (keyedRecords && keyedNode && state.bothKeyedInstancers.insert(instancer).second) {
        logWarning(
            "Instancer '%s' and its node '%s' are both animated: the instances follow the instancer, "
            "placed by the node as at frame 0!",
            nameOf(instancer), nameOf(keyedNode));
        scene.stats().countChanged();
    }
    // A live link's keyed records are not read per key.
    if (!fromFile && scene.animationEnabled() && isPluginParamAnimated(instancer, "instances") &&
        state.stillAnimatedInstancers.insert(instancer).second) {
        logWarning(
            "Instancer '%s' has animated instances: they are placed as at frame 0 and do not follow "
            "the animation!",
            nameOf(instancer));
        scene.stats().countChanged();
    }
    ExpansionGuard guard(state, instancer);
    if (guard.refused()) {
        logWarning("Instancer '%s' is nested inside itself or too deeply, skipping it!", nameOf(instancer));
        scene.stats().countDropped();
        return;
    }

    // The record layout and count; too many instances skip the instancer.
    const bool timeInstancing = paramOn(instancer, "use_time_instancing");
    const bool additional = paramOn(instancer, "use_additional_params");
    const bool useVisibility = paramOn(instancer, "use_visibility");
    const int32_t elements = list->getCount(0.0);
    const int64_t n = int64_t(elements) - 1;
    if (n <= 0) return;
    if (n > state.instanceLimit) {
        logWarning("Instancer '%s' has %lld instances, more than %lld, skipping it!", nameOf(instancer),
                   (long long)n, (long long)state.instanceLimit);
        scene.stats().countDropped();
        return;
    }
    const double t0 = list->getDouble(0, 0.0);
    // Keyed records follow their instance ids where those tell them apart.
    const bool byId = keyedRecords && recordIdsUnique(list, n);
    if (keyedRecords && recordsChange(list, n, byId) &&
        state.changingRecordInstancers.insert(instancer).second) {
        logWarning(
            "Instancer '%s' has records that come and go over its keys: a record missing from a key keeps "
            "its last place and one not there at frame 0 is not shown!",
            nameOf(instancer));
        scene.stats().countChanged();
    }
    const int64_t step = std::max<int64_t>(10000, n / 1000);

    // In a hierarchy the instances hang under an object for the instancer.
    Scene::LoadTempData& ctx = load.ctx;
    const bool tree = scene.hierarchyMode() != 0;
    int32_t parentObject = -1;
    if (tree)
        parentObject = scene.objectTree().addObject(nullptr, nameOf(instancer), ctx.rootObject, -1,
                                                    uint8_t((ctx.upAxisY ? 0x2 : 0) | 4));

    const Transform parentTransform = parent ? *parent : Transform::identity();
    const TsUtils::Transform parentPrecise = toPreciseTransform(parentTransform);
    const int32_t recordStart = timeInstancing ? 5 : 3;
    struct PlacingInstances {
        NodeConversion& conversion;
        const bool was = conversion.setPlacingInstances(true);
        ~PlacingInstances() { conversion.setPlacingInstances(was); }
    } placing{conversion};
    int64_t badRecords = 0;
    char name[48];
    // Each record: instance id, transforms at time zero, extra parameters, then the nodes.
    for (int64_t k = 1; k <= n; ++k) {
        if (state.instanceBudget <= 0) {
            // Nested instancers that multiply into more than the limit: the rest is left out.
            if (outermost) {
                logWarning("Instancer '%s' expands into more than %lld instances, the rest is skipped!",
                           nameOf(instancer), (long long)state.instanceLimit);
                scene.stats().countChanged();
            }
            break;
        }
        const int64_t m = k - 1;
        // A record without both transforms is counted and skipped.
        const int exists = list->beginList(int(k), 0.0);
        const int32_t size = exists ? list->getCount(0.0) : 0;
        if (size < 3) {
            ++badRecords;
        } else {
            const int32_t instanceId = std::max(0, list->getInt(0, 0.0));
            const TsUtils::Transform W =
                instanceAtTimeZero(list->getTransform(1, 0.0), list->getTransform(2, 0.0), t0);
            // Instance id and the optional object id, user attributes and material override.
            int32_t p = recordStart;
            InstanceUserInfo info;
            info.flags = InstanceUserInfo::kInstanceValue;
            info.instanceValue = instanceId;
            ZelkPlugin* materialOverride = nullptr;
            if (additional) {
                const int32_t flags = list->getInt(p, 0.0);
                int32_t at = p + 1;
                for (const int32_t bit : kAdditionalFlags) {
                    if (!(flags & bit)) continue;
                    if (bit == 2) {
                        info.objectId = list->getInt(at, 0.0);
                        info.flags |= InstanceUserInfo::kObjectId;
                    } else if (bit == 8) {
                        parseUserAttributes(info, list->getString(at, 0.0), kUserAttributesInstance);
                    } else if (bit == 32) {
                        materialOverride = pluginAt(list, at);
                    }
                    ++at;
                }
                p = at;
            }
            // Optional visibility flag.
            bool visible = true;
            if (useVisibility) visible = list->getInt(p++, 0.0) != 0;
            // Place each node of the record in the world, as a light, a nested instancer or a mesh instance.
            const Transform world = toSceneTransform(parent ? composeTransforms(parentPrecise, W) : W);
            NodeConversion::KeyedRecord keyed;
            if (keyedRecords) {
                keyed.instancer = instancer;
                keyed.record = int32_t(k);
                keyed.id = byId ? instanceId : -1;
                keyed.parent = parentTransform;
            } else if (keyedNode) {
                keyed.node = keyedNode;
                keyed.recordWorld = toSceneTransform(W);
            }
            const bool moves = keyed.instancer || keyed.node;
            for (int32_t e = p; e < size; ++e) {
                ZelkPlugin* node = pluginAt(list, e);
                if (!node) break;
                if (!visible) continue;
                if (--state.instanceBudget < 0) break;
                name[0] = 0;
                if (tree) std::snprintf(name, sizeof name, "%lld_%d", (long long)m, e - p);
                ZelkPlugin* geometry = getPluginParamPluginByName(node, "geometry");
                const bool light = node->newInterface(TsUtils::kLightInterfaceID) != nullptr;
                const bool nested =
                    isType(geometry, "Instancer2") || isType(geometry, "GeomRayserverInstancer");
                if (moves && (light || nested) && state.stillAnimatedInstancers.insert(instancer).second) {
                    if (keyed.instancer)
                        logWarning(
                            "Instancer '%s' is animated: its lights and nested instancers are placed as at "
                            "frame 0 and do not follow the animation!",
                            nameOf(instancer));
                    else
                        logWarning(
                            "Instancer '%s' is placed by the animated node '%s': its lights and nested "
                            "instancers are placed as at frame 0 and do not follow the animation!",
                            nameOf(instancer), nameOf(keyed.node));
                    scene.stats().countChanged();
                }
                if (light) {
                    LightInstancingParent placement;
                    placement.name = name;
                    placement.transform = world;
                    placement.objectIndex = parentObject;
                    if (load.converters.loadLight(scene, node, load, &placement)) ++scene.stats().lights;
                    continue;
                }
                if (isType(geometry, "Instancer2")) {
                    InstancerScope scope(scene, 2);
                    loadInstancer(scene, geometry, &world, 0, 1, load, conversion);
                } else if (isType(geometry, "GeomRayserverInstancer")) {
                    InstancerScope scope(scene, 4);
                    loadRayserverInstancer(scene, geometry, world, parentObject, name, load);
                } else {
                    conversion.clearNameExists();
                    const NodeConversion::KeyedRecord was = conversion.setKeyedRecord(keyed);
                    conversion.createNodeInstance(node, name, parentObject, world, materialOverride, &info);
                    conversion.setKeyedRecord(was);
                }
            }
        }
        // Close the record.
        list->endList();
        // Progress at every step-th record and at the last.
        if (ctx.progress && count > 0 && (k == n || (m > 0 && k % step == 0))) {
            int32_t current = 0, total = 0;
            instancerProgress(n, index, m, count, current, total);
            reportLoadProgress(ctx, current, total,
                               "Loaded instance %lld of %lld from instancer %d of %d | %s", (long long)k,
                               (long long)n, index + 1, count, statisticsText(scene).c_str());
        }
    }
    if (badRecords > 0) {
        logWarning("Instancer '%s': %lld instance record(s) without a transform skipped.", nameOf(instancer),
                   (long long)badRecords);
        scene.stats().countChanged();
    }
}

InstancerScope::InstancerScope(Scene& scene, uint8_t bits)
    : m_scene(scene), m_saved(sceneImportState(scene).instancerBits) {
    sceneImportState(scene).instancerBits = uint8_t(m_saved | bits);
}

InstancerScope::~InstancerScope() { sceneImportState(m_scene).instancerBits = m_saved; }

void loadInstancers(Scene& scene, const ZelkPluginMap& map, TssceneLoad& load) {
    TsUtils::HighResTimer timer;
    PluginTable instancers(-1);
    if (const PluginTable* found = map.find("Instancer"))
        for (ZelkPlugin* p : *found) instancers.add(p);
    const int32_t n = instancers.count();
    logDev("Instancer plugins found: %d", n);
    if (n > 0) {
        NodeConversion conversion(scene, load);
        for (int32_t i = 0; i < n; ++i) loadInstancer(scene, instancers[i], nullptr, i, n, load, conversion);
    }
    const double seconds = double(timer.elapsed(3)) * 1e-9;
    sceneImportState(scene).instancerSeconds = float(seconds);
    logDev("Instancers loaded in %.2f seconds.", seconds);
}

}  // namespace nebx
