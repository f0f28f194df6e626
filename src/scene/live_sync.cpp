// One live-link batch applied to the scene: deleted and changed lights and nodes, changed
// geometry, the host's frame; structures that lost their last instance go at the end of the
// batch unless their geometry was deleted, and new structures are built after the lock is
// given back.
#include "src/scene/live_sync.h"

#include <chrono>
#include <thread>

#include "src/scene/scene.h"
#include "src/scene/scene_services.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx {

namespace {

struct SyncBatch {
    LiveLinkChangeSet changes;
    TsUtils::IntHashSet pendingRelease{10, 0.8f, 0.25f};
    TsUtils::Table<BLASWrapper*> build{-1};
    uint32_t bits = 0;
};

bool has(const TsUtils::IntHashSet& set, int32_t id) { return set.find(uint32_t(id)) != set.capacity(); }

}  // namespace

// A structure without instances goes now when its geometry was deleted, else at the end of
// the batch if nothing took it up again.
static void releaseIfUnused(Scene& scene, LiveLinkReceiver& receiver, SyncBatch& batch, BLASWrapper* blas) {
    TLASWrapper* tlas = scene.tlas();
    if (!blas || !tlas || tlas->getBLASInstanceCount(blas) > 0) return;
    const int32_t id = int32_t(blas->id);
    if (batch.changes.deletedGeometry.erase(uint32_t(id))) {
        tlas->removeBLAS(blas);
        receiver.forgetGeometry(id);
    } else {
        batch.pendingRelease.insert(uint32_t(id));
    }
}

uint32_t Scene::syncLiveLinkChanges(int32_t& hostFrame, bool& cameraChanged) {
    LiveLinkReceiver* receiver = m_liveLinkReceiver;
    if (!receiver || !m_tlas) return 0;
    // 1. The network threads hold the lock while they record: the frame goes on without the
    // batch rather than wait.
    bool locked = false;
    for (int attempt = 0; attempt < 30 && !locked; ++attempt) {
        locked = receiver->tryLock();
        if (!locked) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!locked) return 0;
    // 2.
    receiver->setSyncInProgress(true);
    if (!receiver->batchReady()) {
        receiver->setSyncInProgress(false);
        receiver->unlock();
        return 0;
    }
    // 3.
    SyncBatch batch;
    LiveLinkChangeSet& c = batch.changes;
    receiver->collectChanges(c);
    cameraChanged = cameraChanged || c.cameraChanged;

    // 6. Deleted lights.
    for (int32_t index : c.deletedLights) {
        if (index < 0 || index >= lightObjects().count() || lightObjects()[index]->removed) continue;
        removeLight(index);
        batch.bits |= kLiveSyncLighting;
    }
    // 7. Deleted nodes.
    for (int32_t instance : c.deletedNodes)
        releaseIfUnused(*this, *receiver, batch, removeInstance(instance));
    // 10. Changed lights.
    for (const LiveLinkChange& change : c.changedLights) {
        if (!receiver->convertLight(*this, change.id, change.plugin)) {
            removeLight(change.id);
            receiver->forgetPlugin(change.plugin);
        }
        batch.bits |= kLiveSyncLighting;
    }
    // 11. Changed nodes: a hidden node, or one whose geometry cannot be loaded, loses its
    // instance and is forgotten (a later change of it comes as a new node).
    for (const LiveLinkChange& change : c.changedNodes) {
        LiveLinkNodeState node;
        receiver->readChangedNode(*this, change.plugin, node, batch.build);
        if (node.visible && node.blas) {
            BLASWrapper* previous = m_tlas->updateInstance(change.id, node.blas, node.transform,
                                                           materialReference(node.material), false);
            if (previous) releaseIfUnused(*this, *receiver, batch, previous);
            continue;
        }
        releaseIfUnused(*this, *receiver, batch, removeInstance(change.id));
        receiver->forgetPlugin(change.plugin);
    }
    // 16, 17. New lights and nodes.
    for (void* plugin : c.newLights) {
        receiver->convertLight(*this, -1, plugin);
        batch.bits |= kLiveSyncLighting;
    }
    for (void* plugin : c.newNodes) receiver->convertNewNode(*this, plugin);
    // 20. Changed geometry: reloaded into its structure unless that is about to go.
    for (const LiveLinkChange& change : c.changedGeometry) {
        BLASWrapper* blas = m_tlas->getBLAS(uint32_t(change.id));
        if (!blas || (m_tlas->getBLASInstanceCount(blas) == 0 && has(batch.pendingRelease, change.id)))
            continue;
        m_tlas->resetBLAS(blas);
        receiver->reloadGeometry(*this, blas, change.plugin);
        batch.build.add(blas);
    }
    // 21. What nothing took up again.
    for (auto e : batch.pendingRelease) {
        BLASWrapper* blas = m_tlas->getBLAS(e.key);
        if (!blas || m_tlas->getBLASInstanceCount(blas) > 0) continue;
        m_tlas->removeBLAS(blas);
        receiver->forgetGeometry(int32_t(e.key));
    }
    // 22 to 24.
    if (c.cameraChanged) {
        receiver->convertCamera(*this);
        batch.bits |= kLiveSyncCamera;
    }
    if (c.environmentChanged) {
        receiver->convertEnvironment(*this);
        batch.bits |= kLiveSyncLighting;
    }
    if (batch.bits & kLiveSyncLighting) m_lights.markLightsDirty();
    // 25. The host's frame: the animation follows; time-varying geometry joins the build.
    if (c.frameChanged) {
        const double rate = m_animation.framesPerSecond() > 0 ? m_animation.framesPerSecond() : 24.0;
        const double time = double(receiver->hostFrame()) / rate;
        setAnimationTime(time, 255);
        updateAnimatedMeshesAndImageSequences(time, &batch.build);
    }
    // 26 to 30.
    waitForBackgroundTasks(nullptr, nullptr);
    m_tlas->updateLightGeometryOffsets();
    receiver->markChangesApplied();
    hostFrame = receiver->hostFrame();
    receiver->setSyncInProgress(false);
    receiver->unlock();
    // 32, 33. Builds run without the lock; what is built for compaction is compacted.
    flushDeferredReleases();
    if (batch.build.count() > 0) {
        MemoryUsage peak;
        bool ok = uploadGeometry(batch.build);
        if (ok) {
            subdivideGeometry(batch.build);
            ok = buildBLASes(batch.build, peak, true) && m_services.compactBLASes(*this, batch.build);
        }
        if (!ok) {
            m_brokenState = 1;
            submitAndWaitAll();
            return 0;
        }
        for (SceneDeviceData& dd : m_deviceData) dd.addedStructures += batch.build.count();
    }
    return batch.bits;
}

}  // namespace nebx
