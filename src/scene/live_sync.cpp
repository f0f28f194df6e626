// One live-link batch applied to the scene: deletions first (lights, nodes, instancer groups,
// the first stage of material deletions), then changes (lights, nodes, instancers, shading
// graphs, bitmaps, materials), then what is new, then geometry, camera, environment and the
// host's frame. Structures that lost their last instance go at the end of the batch unless
// their geometry was deleted; deleted material slots are freed only once the batch's
// conversions are done, so that none of them lands in a slot about to be freed. New
// structures are built after the lock is given back.
#include "src/scene/live_sync.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "src/scene/animated_meshes.h"
#include "src/scene/material_services.h"
#include "src/scene/scene.h"
#include "src/scene/scene_live_sync.h"
#include "src/scene/scene_objects.h"
#include "src/scene/scene_services.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx {

struct LiveSyncBatch {
    LiveLinkReceiver* receiver = nullptr;
    LiveLinkChangeSet changes;
    TsUtils::IntHashSet pendingRelease{10, 0.8f, 0.25f};
    TsUtils::Table<BLASWrapper*> build{-1};
    // Instances and lights the batch removed that may still stand in an instancer group's list.
    TsUtils::IntHashSet removedInstances{10, 0.8f, 0.25f};
    TsUtils::IntHashSet removedLights{10, 0.8f, 0.25f};
    // While set, deleted instancer groups put their instance ids here instead of removing the
    // objects of each group by a pass over the whole tree.
    TsUtils::IntHashSet* groupInstances = nullptr;
    TsUtils::Table<int32_t> groupObjects{-1};
    uint32_t bits = 0;
    bool placementReported = false;
};

namespace {

bool inIdSet(const TsUtils::IntHashSet& set, int32_t id) { return set.find(uint32_t(id)) != set.capacity(); }

// The mirror the main scene's load applied (X negated), for what the link sends later.
Transform mirrorX() {
    Transform t;
    t.m.col[0] = TsUtils::Vector{-1, 0, 0};
    return t;
}

// Opens an instancer's group for the conversion: a group already current (an instancer
// inside an instancer) takes the members; else the instancer's own id, or a new one.
class GroupScope {
public:
    GroupScope(InstancerGroups& groups, uint8_t kind, int32_t id, bool allocate) : m_groups(groups) {
        m_bits = groups.kindBits;
        groups.kindBits |= kind;
        if (groups.current != -1) return;
        if (id == -1 || allocate) id = groups.allocate();
        groups.current = id;
        m_owns = true;
    }
    ~GroupScope() {
        m_groups.kindBits = m_bits;
        if (m_owns) m_groups.current = -1;
    }
    GroupScope(const GroupScope&) = delete;
    GroupScope& operator=(const GroupScope&) = delete;
    int32_t id() const { return m_groups.current; }
    bool owns() const { return m_owns; }

private:
    InstancerGroups& m_groups;
    uint8_t m_bits = 0;
    bool m_owns = false;
};

uint8_t kindBitsOf(LiveLinkInstancerKind kind) {
    return kind == LiveLinkInstancerKind::Instancer || kind == LiveLinkInstancerKind::Instancer2Node ? 2 : 4;
}

// What the batch removed leaves the instancer groups' lists, and the receiver its mappings,
// before anything new is made: its instance id or light slot is handed out again, and a later
// change or deletion of the group would otherwise take away whatever got it.
void dropRemovedMembers(InstancerGroups& groups, LiveSyncBatch& batch) {
    if (batch.removedInstances.count() == 0 && batch.removedLights.count() == 0) return;
    std::vector<InstancerGroupMember> dropped;
    for (auto& [id, members] : groups.members)
        std::erase_if(members, [&](const InstancerGroupMember& m) {
            const bool removed = m.lightIndex >= 0 ? inIdSet(batch.removedLights, m.lightIndex)
                                                   : inIdSet(batch.removedInstances, m.instanceId);
            if (removed) dropped.push_back(m);
            return removed;
        });
    if (!dropped.empty()) batch.receiver->forgetGroupMembers(dropped);
    batch.removedInstances.clear();
    batch.removedLights.clear();
}

// The objects of instances the link removed leave the object tree and the selections: the
// instance ids are handed out again, and an object that kept one was picked, moved and undone
// as whatever node took the id next. An id already taken again is left to its new object;
// lights and scatters keep their own records.
bool removeObjectsOfInstances(Scene& scene, const TsUtils::IntHashSet& instances) {
    if (instances.count() == 0) return false;
    const SceneObjectTree& tree = scene.objectTree();
    TsUtils::Table<int32_t> gone;
    for (int32_t object = 0; object < tree.count(); ++object) {
        const SceneObjectRecord& r = tree.objects[object];
        if (!r.deleted() && !r.movable && r.instanceId >= 0 && inIdSet(instances, r.instanceId) &&
            !(scene.tlas() && scene.tlas()->findInstance(r.instanceId)))
            gone.add(object);
    }
    TsUtils::Table<int32_t> ids;
    for (int32_t object : gone) scene.deleteObjects(object, false, ids);
    return gone.count() > 0;
}

// The groups an instancer's conversion made, once its instances' objects are gone: an instancer
// made again left its old group behind, empty, and the old one was what its path found. Inner
// groups go before the outer ones that hold them. Objects with an instance or a light keep to
// their own rules, and a group the user put something into since stays.
void removeGroupObjects(Scene& scene, const TsUtils::Table<int32_t>& objects) {
    const SceneObjectTree& tree = scene.objectTree();
    TsUtils::Table<int32_t> ids;
    for (int32_t k = objects.count() - 1; k >= 0; --k) {
        const int32_t object = objects[k];
        if (!tree.inRange(object) || tree.isDeleted(object) || !tree.isGroup(object)) continue;
        TsUtils::Table<int32_t> children;
        tree.childIndices(object, children);
        if (children.count() == 0) scene.deleteObjects(object, false, ids);
    }
}

// Converts an instancer into its group and notes the objects of the tree the conversion made.
void convertGroup(Scene& scene, Scene::LoadTempData& ctx, LiveLinkReceiver& receiver, InstancerGroups& groups,
                  int32_t group, void* plugin, LiveLinkInstancerKind kind) {
    const int32_t first = scene.objectTree().count();
    receiver.convertInstancer(scene, ctx, plugin, kind);
    std::vector<int32_t>& made = groups.objects[group];
    for (int32_t object = first; object < scene.objectTree().count(); ++object) made.push_back(object);
}

void removeBatchLight(Scene& scene, LiveSyncBatch& batch, int32_t index) {
    scene.removeLight(index);
    batch.removedLights.insert(uint32_t(index));
}

void removeBatchInstance(SceneLiveSync& sync, Scene& scene, LiveSyncBatch& batch, int32_t instance) {
    if (instance >= 0) batch.removedInstances.insert(uint32_t(instance));
    sync.releaseBlasIfUnused(scene.removeInstance(instance));
}

// The batch's deletions: lights, nodes, instancers, and the first stage of materials (their
// data goes, their slots stay taken until the batch's new plugins are in).
void applyDeletions(SceneLiveSync& sync, Scene& scene, LiveSyncBatch& batch) {
    // Deleted lights.
    for (int32_t index : batch.changes.deletedLights) {
        if (index < 0 || index >= scene.lightObjects().count() || scene.lightObjects()[index]->removed)
            continue;
        removeBatchLight(scene, batch, index);
        batch.bits |= kLiveSyncLighting;
    }
    // Deleted nodes.
    for (int32_t instance : batch.changes.deletedNodes) removeBatchInstance(sync, scene, batch, instance);
    removeObjectsOfInstances(scene, batch.removedInstances);
    dropRemovedMembers(sync.instancerGroups(), batch);
    // Deleted instancers; the objects of their instances go in one pass over the tree: a pass
    // per instancer made a host's deletion of thousands of them take a second.
    TsUtils::IntHashSet groupInstances{10, 0.8f, 0.25f};
    batch.groupInstances = &groupInstances;
    for (int32_t group : batch.changes.deletedInstancers) {
        batch.bits |= sync.deleteInstancerGroup(group);
        sync.instancerGroups().free(group);
    }
    batch.groupInstances = nullptr;
    removeObjectsOfInstances(scene, groupInstances);
    removeGroupObjects(scene, batch.groupObjects);
    batch.groupObjects.clear();
    // Deleted materials, first stage: their data goes, their slots stay taken.
    for (int32_t material : batch.changes.deletedMaterials) {
        if (scene.materials()) scene.materials()->releaseMaterial(material);
        if (material < 0 && material != INVALID_MATERIAL &&
            scene.services().forgetEmissiveMaterial(scene, material))
            scene.lights().markLightsDirty();
    }
}

// Changed nodes: a hidden node, or one whose geometry cannot be loaded, loses its instance and
// is forgotten (a later change of it comes as a new node).
void applyChangedNodes(SceneLiveSync& sync, Scene& scene, Scene::LoadTempData& ctx, LiveSyncBatch& batch) {
    LiveLinkReceiver* receiver = batch.receiver;
    TLASWrapper* tlas = scene.tlas();
    SceneObjectTree& tree = scene.objectTree();
    for (const LiveLinkChange& change : batch.changes.changedNodes) {
        LiveLinkNodeState node;
        receiver->readChangedNode(scene, ctx, change.plugin, node, batch.build);
        if (node.visible && node.blas) {
            if (receiver->secondClientConnected()) {
                // The client placed the object: the tree follows, children with it.
                for (int32_t object = 0; object < tree.count(); ++object) {
                    const SceneObjectRecord& r = tree.objects[object];
                    if (r.deleted() || r.instanceId != change.id) continue;
                    float world[12];
                    toWorld(node.transform, world);
                    TsUtils::Table<int32_t> one;
                    one.add(object);
                    scene.setObjectTransform(&one, world);
                    batch.placementReported = true;
                    break;
                }
            }
            BLASWrapper* previous = tlas->updateInstance(change.id, node.blas, node.transform,
                                                         materialReference(node.material), false);
            if (previous && previous != node.blas) sync.releaseBlasIfUnused(previous);
            continue;
        }
        removeBatchInstance(sync, scene, batch, change.id);
        receiver->forgetPlugin(change.plugin);
    }
}

// New lights and nodes, then new instancers and nested scenes.
void addNewPlugins(Scene& scene, Scene::LoadTempData& ctx, LiveSyncBatch& batch, InstancerGroups& groups) {
    LiveLinkReceiver* receiver = batch.receiver;
    for (void* plugin : batch.changes.newLights) {
        receiver->convertLight(scene, ctx, -1, plugin);
        batch.bits |= kLiveSyncLighting;
    }
    for (void* plugin : batch.changes.newNodes) receiver->convertNewNode(scene, ctx, plugin);
    // New instancers, then new nested scenes, each under a group of its own.
    const LiveLinkInstancerKind newKinds[2] = {LiveLinkInstancerKind::Instancer,
                                               LiveLinkInstancerKind::NestedScene};
    const TsUtils::Table<void*>* newLists[2] = {&batch.changes.newInstancers, &batch.changes.newNestedScenes};
    for (int list = 0; list < 2; ++list)
        for (void* plugin : *newLists[list]) {
            GroupScope scope(groups, kindBitsOf(newKinds[list]), -1, true);
            if (scope.owns()) receiver->recordPlugin(plugin, kLiveLinkRecordInstancer, scope.id());
            convertGroup(scene, ctx, *receiver, groups, scope.id(), plugin, newKinds[list]);
        }
}

// The batch's structures: uploaded, subdivided, built and compacted. False (the scene then
// broken) when that failed.
bool buildBatchStructures(Scene& scene, LiveSyncBatch& batch) {
    MemoryUsage peak;
    bool ok = scene.uploadGeometry(batch.build);
    if (ok) {
        scene.subdivideGeometry(batch.build);
        ok = scene.buildBLASes(batch.build, peak, true) && scene.services().compactBLASes(scene, batch.build);
    }
    if (!ok) {
        scene.markBroken();
        scene.submitAndWaitAll();
        return false;
    }
    for (SceneDeviceData& dd : scene.deviceData()) dd.addedStructures += batch.build.count();
    return true;
}

}  // namespace

// ---- Instancer groups

int32_t InstancerGroups::allocate() {
    int32_t id;
    if (!freeIds.empty()) {
        id = freeIds.back();
        freeIds.pop_back();
    } else {
        id = nextId++;
    }
    highestId = std::max(highestId, id);
    liveIds.insert(id);
    ++liveCount;
    return id;
}

bool InstancerGroups::free(int32_t id) {
    if (!liveIds.erase(id)) return false;
    freeIds.push_back(id);
    --liveCount;
    return true;
}

InstancerGroups& SceneLiveSync::instancerGroups() {
    if (!m_instancerGroups) m_instancerGroups = std::make_shared<InstancerGroups>();
    return *m_instancerGroups;
}

void SceneLiveSync::addInstancerGroupMember(int32_t instanceId, int32_t lightIndex) {
    InstancerGroups& groups = instancerGroups();
    if (groups.current == -1) return;
    groups.members[groups.current].push_back({lightIndex >= 0 ? -1 : instanceId, lightIndex});
}

void SceneLiveSync::removeStructure(BLASWrapper* blas) {
    // The mesh's entry goes with it: a node the host makes again loads the mesh afresh.
    m_scene.assets().forgetStructure(blas, blas->sourceName.c_str());
    m_scene.tlas()->removeBLAS(blas);
}

void SceneLiveSync::releaseBlasIfUnused(BLASWrapper* blas) {
    TLASWrapper* tlas = m_scene.tlas();
    if (!blas || !tlas || tlas->getBLASInstanceCount(blas) > 0) return;
    const int32_t id = int32_t(blas->id);
    LiveSyncBatch* batch = m_batch;
    if (!batch) {
        removeStructure(blas);
        return;
    }
    if (batch->changes.deletedGeometry.erase(uint32_t(id))) {
        removeStructure(blas);
        batch->receiver->forgetGeometry(id);
    } else {
        batch->pendingRelease.insert(uint32_t(id));
    }
}

uint32_t SceneLiveSync::deleteInstancerGroup(int32_t groupId) {
    InstancerGroups& groups = instancerGroups();
    TsUtils::Table<int32_t> made{-1};
    if (auto objects = groups.objects.find(groupId); objects != groups.objects.end()) {
        for (int32_t object : objects->second) made.add(object);
        groups.objects.erase(objects);
    }
    auto it = groups.members.find(groupId);
    if (it == groups.members.end() && made.count() == 0) return 0;
    std::vector<InstancerGroupMember> members;
    if (it != groups.members.end()) {
        members = std::move(it->second);
        groups.members.erase(it);
    }
    if (m_receiver) m_receiver->forgetGroupMembers(members);
    uint32_t bits = 0;
    // The batch's deleted instancers have the objects of their instances removed together.
    TsUtils::IntHashSet removed{10, 0.8f, 0.25f};
    TsUtils::IntHashSet* collected = m_batch ? m_batch->groupInstances : nullptr;
    TsUtils::IntHashSet& instances = collected ? *collected : removed;
    for (const InstancerGroupMember& m : members) {
        if (m.lightIndex < 0) {
            releaseBlasIfUnused(m_scene.removeInstance(m.instanceId));
            if (m.instanceId >= 0) instances.insert(uint32_t(m.instanceId));
            continue;
        }
        if (m.lightIndex < m_scene.lightObjects().count() && !m_scene.lightObjects()[m.lightIndex]->removed)
            m_scene.removeLight(m.lightIndex);
        bits |= kLiveSyncLighting;
    }
    if (collected) {
        for (int32_t object : made) m_batch->groupObjects.add(object);
    } else {
        removeObjectsOfInstances(m_scene, removed);
        removeGroupObjects(m_scene, made);
    }
    return bits;
}

// ---- The batch

uint32_t SceneLiveSync::syncChanges(int32_t& hostFrame, bool& cameraChanged) {
    LiveLinkReceiver* receiver = m_receiver;
    TLASWrapper* tlas = m_scene.tlas();
    if (!receiver || !tlas) return 0;
    // The network threads hold the lock while they record: the frame goes on without the
    // batch rather than wait.
    bool locked = false;
    for (int attempt = 0; attempt < 30 && !locked; ++attempt) {
        locked = receiver->tryLock();
        if (!locked) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!locked) return 0;
    receiver->setSyncInProgress(true);
    if (!receiver->batchReady()) {
        receiver->setSyncInProgress(false);
        receiver->unlock();
        return 0;
    }
    // The batch: what changed, and whether plugins came or went.
    LiveSyncBatch batch;
    batch.receiver = receiver;
    m_batch = &batch;
    LiveLinkChangeSet& c = batch.changes;
    receiver->collectChanges(c);
    cameraChanged = cameraChanged || c.cameraChanged;
    if (c.newLights.count() > 0 || c.deletedLights.count() > 0 || c.newNodes.count() > 0 ||
        c.deletedNodes.count() > 0 || c.newInstancers.count() > 0 || c.newNestedScenes.count() > 0 ||
        c.deletedInstancers.count() > 0 || c.deletedMaterials.count() > 0)
        batch.bits |= kLiveSyncPluginsAddedOrRemoved;

    // What the link creates belongs to its asset and is placed as the main scene was.
    if (!m_scene.assets().liveLinkAsset()) {
        LoadedAssetRef asset = m_scene.assets().makeRecord("<live link>", m_scene.sceneId(), true);
        asset->liveLinkObject = receiver;
        m_scene.assets().setLiveLinkAsset(asset);
        m_scene.assets().insert("<live link>", asset);
    }
    Scene::LoadTempData ctx(kLoadCameras | kLoadGeometry | kLoadMaterials | kLoadLights | kLoadEnvironment);
    ctx.setAsset(m_scene.assets().liveLinkAsset(), TsUtils::CharString(""));
    ctx.upAxisY = m_scene.upAxisFlags()[0];
    if (m_scene.upAxisFlags()[1]) ctx.loadTransform = mirrorX();
    ctx.time = 0;
    InstancerGroups& groups = instancerGroups();

    applyDeletions(*this, m_scene, batch);
    // Changed lights.
    for (const LiveLinkChange& change : c.changedLights) {
        if (!receiver->convertLight(m_scene, ctx, change.id, change.plugin)) {
            if (change.id >= 0 && change.id < m_scene.lightObjects().count() &&
                !m_scene.lightObjects()[change.id]->removed)
                removeBatchLight(m_scene, batch, change.id);
            receiver->forgetPlugin(change.plugin);
        }
        batch.bits |= kLiveSyncLighting;
    }
    applyChangedNodes(*this, m_scene, ctx, batch);
    // Hidden nodes and nodes whose geometry went: a later change of one comes as a new node.
    if (removeObjectsOfInstances(m_scene, batch.removedInstances))
        batch.bits |= kLiveSyncPluginsAddedOrRemoved;
    dropRemovedMembers(groups, batch);
    // Changed instancers: everything the group made goes, and is made again under the
    // same id.
    for (const LiveLinkChange& change : c.changedInstancers) {
        batch.bits |= deleteInstancerGroup(change.id);
        const LiveLinkInstancerKind kind = receiver->instancerKind(change.plugin);
        if (kind == LiveLinkInstancerKind::None) continue;
        GroupScope scope(groups, kindBitsOf(kind), change.id, false);
        convertGroup(m_scene, ctx, *receiver, groups, scope.id(), change.plugin, kind);
    }
    // Changed shading graphs.
    const int32_t graphCount = receiver->shadingGraphCount(m_scene);
    for (const LiveLinkChange& change : c.changedShadingGraphs) {
        if (change.id < 0 || change.id >= graphCount) continue;
        receiver->convertShadingGraph(m_scene, ctx, change.id, change.plugin, false);
        receiver->convertShadingGraph(m_scene, ctx, change.id, change.plugin, true);
        if (m_scene.materials()) m_scene.materials()->materialsChanged = 1;
    }
    // Changed bitmaps.
    for (const LiveLinkChange& change : c.changedBitmaps)
        receiver->reloadTexture(m_scene, change.id, change.plugin);
    // Changed materials: a light texture baked from one is baked again.
    for (const LiveLinkChange& change : c.changedMaterials) {
        receiver->updateMaterial(m_scene, ctx, change.id, change.plugin);
        if (change.id < 0 && change.id != INVALID_MATERIAL &&
            m_scene.services().forgetEmissiveMaterial(m_scene, change.id))
            m_scene.lights().markLightTexturesDirty();
    }
    addNewPlugins(m_scene, ctx, batch, groups);
    // What the new plugins' conversions made joins the batch's build.
    {
        TsUtils::PtrHashSet queued{10, 0.8f, 0.25f};
        for (BLASWrapper* blas : batch.build) queued.insert(blas);
        for (BLASWrapper* blas : ctx.blases)
            if (blas && queued.find(blas) == queued.capacity()) {
                queued.insert(blas);
                batch.build.add(blas);
            }
    }
    // Deleted materials, second stage: their slots are free again.
    for (int32_t material : c.deletedMaterials)
        if (m_scene.materials()) m_scene.materials()->freeMaterialSlot(material);
    // Changed geometry: reloaded into its structure unless that is about to go.
    for (const LiveLinkChange& change : c.changedGeometry) {
        BLASWrapper* blas = tlas->getBLAS(uint32_t(change.id));
        if (!blas || (tlas->getBLASInstanceCount(blas) == 0 && inIdSet(batch.pendingRelease, change.id)))
            continue;
        tlas->resetBLAS(blas);
        receiver->reloadGeometry(m_scene, ctx, blas, change.plugin);
        batch.build.add(blas);
    }
    // What nothing took up again.
    for (auto e : batch.pendingRelease) {
        BLASWrapper* blas = tlas->getBLAS(e.key);
        if (!blas || tlas->getBLASInstanceCount(blas) > 0) continue;
        removeStructure(blas);
        receiver->forgetGeometry(int32_t(e.key));
    }
    m_batch = nullptr;
    // The camera, the environment, and the lights when any of them changed.
    if (c.cameraChanged) {
        receiver->convertCamera(m_scene, ctx);
        batch.bits |= kLiveSyncCamera;
    }
    if (c.environmentChanged) {
        const float yUp[3] = {0, 1, 0}, zUp[3] = {0, 0, 1};
        receiver->convertEnvironment(m_scene, ctx, m_scene.upAxisFlags()[0] ? yUp : zUp);
        batch.bits |= kLiveSyncLighting;
    }
    if (batch.bits & kLiveSyncLighting) m_scene.lights().markLightsDirty();
    // The host's frame: the animation follows; time-varying geometry joins the build.
    if (c.frameChanged) {
        const double rate = m_scene.animationState().framesPerSecond() > 0
                                ? m_scene.animationState().framesPerSecond()
                                : 24.0;
        const double time = double(receiver->hostFrame()) / rate;
        m_scene.setAnimationTime(time, 255);
        updateAnimatedMeshesAndImageSequences(m_scene, time, &batch.build);
    }
    // The meshes and textures of the batch load while the lock is still held: the
    // network threads must not change the plugins they read.
    m_scene.waitForBackgroundTasks(nullptr, nullptr);
    tlas->updateLightGeometryOffsets();
    if (m_scene.hub() && m_scene.hub()->textures) m_scene.hub()->textures->waitForLoads();
    receiver->markChangesApplied();
    hostFrame = receiver->hostFrame();
    receiver->setSyncInProgress(false);
    receiver->unlock();
    // The gizmo follows objects the client placed.
    if (batch.placementReported && m_scene.gizmos()) m_scene.gizmos()->transformStale = 1;
    // Builds run without the lock; what is built for compaction is compacted.
    m_scene.flushDeferredReleases();
    if (batch.build.count() > 0 && !buildBatchStructures(m_scene, batch)) return 0;
    return batch.bits;
}

}  // namespace nebx
