// Applying a batch of live-link changes to the scene once per frame: the change record the
// receiver fills, and the receiver as the sync sees it (its lock, its batch state, the
// records it keeps per plugin, and the conversions of the live-link scene's plugins).
#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "sdkutils/base/hash_containers.h"
#include "sdkutils/base/table.h"
#include "src/scene/scene.h"
#include "src/scene_types/transform.h"

namespace nebx {

class BLASWrapper;

struct LiveLinkChange {
    int32_t id = -1;
    void* plugin = nullptr;
};

// One batch of changes, filled by the receiver and read by SceneLiveSync::syncChanges.
struct LiveLinkChangeSet {
    bool cameraChanged = false;
    bool environmentChanged = false;
    bool frameChanged = false;
    // The host's camera and environment plugins, listed when they changed.
    TsUtils::Table<void*> cameras{-1};
    TsUtils::Table<void*> environment{-1};
    TsUtils::Table<void*> newLights{-1};
    TsUtils::Table<LiveLinkChange> changedLights{-1};
    TsUtils::Table<int32_t> deletedLights{-1};
    TsUtils::Table<void*> newNodes{-1};
    TsUtils::Table<LiveLinkChange> changedNodes{-1};  // instance id, node plugin
    TsUtils::Table<int32_t> deletedNodes{-1};         // instance ids
    TsUtils::Table<void*> newInstancers{-1};
    TsUtils::Table<void*> newNestedScenes{-1};
    TsUtils::Table<LiveLinkChange> changedInstancers{-1};     // group id, instancer plugin
    TsUtils::Table<int32_t> deletedInstancers{-1};            // group ids
    TsUtils::Table<LiveLinkChange> changedGeometry{-1};       // BLAS id, geometry plugin
    TsUtils::IntHashSet deletedGeometry{10, 0.8f, 0.25f};     // BLAS ids
    TsUtils::Table<LiveLinkChange> changedMaterials{-1};      // material id, material plugin
    TsUtils::Table<int32_t> deletedMaterials{-1};             // material ids
    TsUtils::Table<LiveLinkChange> changedShadingGraphs{-1};  // graph index, texture plugin
    TsUtils::Table<LiveLinkChange> changedBitmaps{-1};        // texture id, bitmap plugin
};

// The kinds of the receiver's per-plugin change records that the sync registers.
inline constexpr int32_t kLiveLinkRecordInstancer = 4;

// What an instancer group is rebuilt from.
enum class LiveLinkInstancerKind : uint8_t {
    None,
    Instancer,       // an "Instancer" plugin
    NestedScene,     // a scene nested in the scene
    Instancer2Node,  // a node whose geometry is an "Instancer2"
    RayserverNode,   // a node whose geometry is a "GeomRayserverInstancer"
};

// One instance (lightIndex -1) or light (instanceId -1) an instancer group made.
struct InstancerGroupMember {
    int32_t instanceId = -1;
    int32_t lightIndex = -1;
};

// The instancer groups the live link made: while a group is current, the conversions
// register what they create under it, so that a changed or deleted instancer takes all of
// it away. Freed ids are handed out again before fresh ones.
struct InstancerGroups {
    int32_t current = -1;  // -1 outside an instancer
    uint8_t kindBits = 0;  // 2 inside an instancer, 4 inside a nested scene or ray-server file
    std::unordered_map<int32_t, std::vector<InstancerGroupMember>> members;
    // The objects of the tree each group's conversion made (the instancer's own group and its
    // members'), so that a group made again leaves no empty copy of its group behind.
    std::unordered_map<int32_t, std::vector<int32_t>> objects;
    std::vector<int32_t> freeIds;
    std::unordered_set<int32_t> liveIds;
    int32_t nextId = 0;
    int32_t highestId = -1;
    int32_t liveCount = 0;

    int32_t allocate();
    // False (nothing freed) for an id that is not handed out: a repeated or unknown delete
    // must not put an id on the free stack twice, or two instancers would share it.
    bool free(int32_t id);
};

// What the sync learns of a changed node from its plugin.
struct LiveLinkNodeState {
    bool visible = false;
    Transform transform = Transform::identity();  // node times geometry transform
    BLASWrapper* blas = nullptr;                  // null: the geometry could not be loaded
    int32_t material = 0x7FFFFFFF;                // a material id (complemented when built in)
};

class LiveLinkReceiver {
public:
    virtual ~LiveLinkReceiver() = default;
    // One non-blocking attempt at the live-link lock.
    virtual bool tryLock() = 0;
    virtual void unlock() = 0;
    // Live link active, no reload pending, the host's scene received, a change buffer past
    // the last applied one, and the host's changes complete.
    virtual bool batchReady() = 0;
    virtual void collectChanges(LiveLinkChangeSet& changes) = 0;
    // The receiver's records of a deleted geometry and of a plugin that no longer has an
    // object (a later change of it arrives as new).
    virtual void forgetGeometry(int32_t blasId) = 0;
    virtual void forgetPlugin(void* plugin) = 0;
    // Registers the plugin's change record under a kind and id (kLiveLinkRecordInstancer:
    // the group the instancer made), so that its later changes name what it built.
    virtual void recordPlugin(void* /*plugin*/, int32_t /*kind*/, int32_t /*id*/) {}
    // Drops the receiver's instance-id mappings of a group's instance members.
    virtual void forgetGroupMembers(const std::vector<InstancerGroupMember>& /*members*/) {}
    // Whether a second-version client follows object placements.
    virtual bool secondClientConnected() { return false; }
    // The batch is applied: the receiver's applied indices catch up.
    virtual void markChangesApplied() = 0;
    virtual int32_t hostFrame() = 0;
    virtual void setSyncInProgress(bool inProgress) { (void)inProgress; }

    // ---- Conversions of the live-link scene's plugins (the import's), into the load context
    // of the batch (the live-link asset, the up axis and load transform of the main scene).
    using LoadContext = Scene::LoadTempData;
    // Converts a light plugin into the light at index (-1: a new light); false on failure.
    virtual bool convertLight(Scene& scene, LoadContext& ctx, int32_t index, void* plugin) = 0;
    virtual void convertNewNode(Scene& scene, LoadContext& ctx, void* plugin) = 0;
    // A changed node: its visibility and, when visible, its geometry (new structures go to
    // blases), transform and material.
    virtual void readChangedNode(Scene& scene, LoadContext& ctx, void* plugin, LiveLinkNodeState& out,
                                 TsUtils::Table<BLASWrapper*>& blases) = 0;
    // Queues the geometry plugin's mesh into the emptied structure.
    virtual void reloadGeometry(Scene& scene, LoadContext& ctx, BLASWrapper* blas, void* plugin) = 0;
    // What an instancer group is made of; None for plugins that make no group.
    virtual LiveLinkInstancerKind instancerKind(void* /*plugin*/) { return LiveLinkInstancerKind::None; }
    // Converts the instancer (or nested scene, or instancing node) while its group is current.
    virtual void convertInstancer(Scene&, LoadContext&, void* /*plugin*/, LiveLinkInstancerKind) {}
    // Converts a material plugin again into its material.
    virtual void updateMaterial(Scene&, LoadContext&, int32_t /*material*/, void* /*plugin*/) {}
    // The shading graphs there are, and one pass of a graph's conversion (false, then true).
    virtual int32_t shadingGraphCount(Scene&) { return 0; }
    virtual void convertShadingGraph(Scene&, LoadContext&, int32_t /*index*/, void* /*plugin*/,
                                     bool /*secondPass*/) {}
    // Loads a bitmap plugin again into its texture.
    virtual void reloadTexture(Scene&, int32_t /*texture*/, void* /*plugin*/) {}
    virtual void convertCamera(Scene&, LoadContext&) {}
    // The dome and environment (with the scene's up vector), then the environment fog.
    virtual void convertEnvironment(Scene&, LoadContext&, const float /*up*/[3]) {}
};

enum LiveSyncResult : uint32_t {
    kLiveSyncCamera = 1,
    kLiveSyncLighting = 2,
    // The host created or deleted plugins (lights, nodes, instancers, nested scenes,
    // materials): the scene's cameras and lists may have changed with them.
    kLiveSyncPluginsAddedOrRemoved = 4,
};

}  // namespace nebx
