// Applying a batch of live-link changes to the scene once per frame: the change record the
// receiver fills, and the receiver as the sync sees it (its lock, its batch state, the
// records it keeps per plugin, and the conversions of the live-link scene's plugins).
#pragma once

#include <cstdint>

#include "sdkutils/base/hash_containers.h"
#include "sdkutils/base/table.h"
#include "src/scene/transform.h"

namespace nebx {

class BLASWrapper;
class Scene;

struct LiveLinkChange {
    int32_t id = -1;
    void* plugin = nullptr;
};

// One batch of changes, filled by the receiver and read by Scene::syncLiveLinkChanges.
struct LiveLinkChangeSet {
    bool cameraChanged = false;
    bool environmentChanged = false;
    bool frameChanged = false;
    TsUtils::Table<void*> newLights{-1};
    TsUtils::Table<LiveLinkChange> changedLights{-1};
    TsUtils::Table<int32_t> deletedLights{-1};
    TsUtils::Table<void*> newNodes{-1};
    TsUtils::Table<LiveLinkChange> changedNodes{-1};       // instance id, node plugin
    TsUtils::Table<int32_t> deletedNodes{-1};              // instance ids
    TsUtils::Table<LiveLinkChange> changedGeometry{-1};    // BLAS id, geometry plugin
    TsUtils::IntHashSet deletedGeometry{10, 0.8f, 0.25f};  // BLAS ids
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
    // The batch is applied: the receiver's applied indices catch up.
    virtual void markChangesApplied() = 0;
    virtual int32_t hostFrame() = 0;
    virtual void setSyncInProgress(bool inProgress) { (void)inProgress; }

    // ---- Conversions of the live-link scene's plugins (the import's)
    // Converts a light plugin into the light at index (-1: a new light); false on failure.
    virtual bool convertLight(Scene& scene, int32_t index, void* plugin) = 0;
    virtual void convertNewNode(Scene& scene, void* plugin) = 0;
    // A changed node: its visibility and, when visible, its geometry (new structures go to
    // blases), transform and material.
    virtual void readChangedNode(Scene& scene, void* plugin, LiveLinkNodeState& out,
                                 TsUtils::Table<BLASWrapper*>& blases) = 0;
    // Queues the geometry plugin's mesh into the emptied structure.
    virtual void reloadGeometry(Scene& scene, BLASWrapper* blas, void* plugin) = 0;
    virtual void convertCamera(Scene& scene) { (void)scene; }
    virtual void convertEnvironment(Scene& scene) { (void)scene; }
};

enum LiveSyncResult : uint32_t {
    kLiveSyncCamera = 1,
    kLiveSyncLighting = 2,
};

}  // namespace nebx
