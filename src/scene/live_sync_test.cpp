#include "src/scene/live_sync.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "src/scene/material_services.h"
#include "src/scene/scene_objects_fixture_test.h"

namespace nebx {
namespace {

using testing::SceneObjectsTest;

// A scripted change feed: the batch a host would have sent, the lock, the receiver's
// per-plugin records, and what the sync asked of it in order.
struct ScriptedFeed : LiveLinkReceiver {
    bool tryLock() override {
        ++lockAttempts;
        return !busy;
    }
    void unlock() override { ++unlocks; }
    bool batchReady() override { return ready; }
    void collectChanges(LiveLinkChangeSet& c) override {
        ++collected;
        script(c);
    }
    void forgetGeometry(int32_t id) override { forgottenGeometry.push_back(id); }
    void forgetPlugin(void* plugin) override {
        forgottenPlugins.push_back(plugin);
        records.erase(plugin);
    }
    void recordPlugin(void* plugin, int32_t kind, int32_t id) override { records[plugin] = {kind, id}; }
    void forgetGroupMembers(const std::vector<InstancerGroupMember>& members) override {
        for (const InstancerGroupMember& m : members)
            if (m.lightIndex < 0) forgottenInstances.push_back(m.instanceId);
    }
    bool secondClientConnected() override { return secondClient; }
    void markChangesApplied() override { ++applied; }
    int32_t hostFrame() override { return frame; }
    bool convertLight(Scene&, LoadContext&, int32_t index, void*) override {
        convertedLights.push_back(index);
        return index != failingLight;
    }
    void convertNewNode(Scene& scene, LoadContext& ctx, void* plugin) override {
        newNodes.push_back(plugin);
        contextAsset = ctx.asset.get();
        contextOwner = ctx.liveLinkOwner;
        contextUpAxisY = ctx.upAxisY;
        contextTransform = ctx.loadTransform;
        editsAtNewNode = materials ? materials->edits.size() : 0;
        (void)scene;
    }
    void readChangedNode(Scene&, LoadContext&, void* plugin, LiveLinkNodeState& out,
                         TsUtils::Table<BLASWrapper*>&) override {
        const auto it = nodes.find(plugin);
        if (it != nodes.end()) out = it->second;
    }
    void reloadGeometry(Scene&, LoadContext&, BLASWrapper* blas, void*) override { reloaded.push_back(blas); }
    LiveLinkInstancerKind instancerKind(void* plugin) override {
        return instancers.count(plugin) ? LiveLinkInstancerKind::Instancer : LiveLinkInstancerKind::None;
    }
    void convertInstancer(Scene& scene, LoadContext&, void* plugin, LiveLinkInstancerKind kind) override {
        groupsSeen.push_back(
            {scene.liveSync().instancerGroups().current, scene.liveSync().instancerGroups().kindBits});
        if (makeInstances) makeInstances(scene, plugin, kind);
    }
    void updateMaterial(Scene&, LoadContext&, int32_t material, void*) override {
        updatedMaterials.push_back(material);
    }
    int32_t shadingGraphCount(Scene&) override { return graphCount; }
    void convertShadingGraph(Scene&, LoadContext&, int32_t index, void*, bool secondPass) override {
        graphPasses.push_back({index, secondPass});
    }
    void reloadTexture(Scene&, int32_t texture, void*) override { reloadedTextures.push_back(texture); }
    void convertEnvironment(Scene&, LoadContext&, const float up[3]) override {
        environmentUp = {up[0], up[1], up[2]};
    }

    std::function<void(LiveLinkChangeSet&)> script = [](LiveLinkChangeSet&) {};
    std::function<void(Scene&, void*, LiveLinkInstancerKind)> makeInstances;
    std::map<void*, LiveLinkNodeState> nodes;
    std::map<void*, std::pair<int32_t, int32_t>> records;  // kind, id
    std::map<void*, int> instancers;
    testing::TestMaterials* materials = nullptr;
    bool busy = false, ready = true, secondClient = false;
    int32_t frame = 12, graphCount = 0, failingLight = 99;
    int lockAttempts = 0, unlocks = 0, collected = 0, applied = 0;
    std::vector<int32_t> forgottenGeometry, convertedLights, forgottenInstances, updatedMaterials,
        reloadedTextures;
    std::vector<void*> forgottenPlugins, newNodes;
    std::vector<BLASWrapper*> reloaded;
    std::vector<std::pair<int32_t, uint8_t>> groupsSeen;  // current group, kind bits
    std::vector<std::pair<int32_t, bool>> graphPasses;
    std::vector<float> environmentUp;
    const LoadedAsset* contextAsset = nullptr;
    void* contextOwner = nullptr;
    uint8_t contextUpAxisY = 0;
    Transform contextTransform;
    size_t editsAtNewNode = 0;
};

// The light code's emissive-material cache and the build's compaction, as the sync reaches
// them through the scene's services.
struct SyncServices : SceneServices {
    bool forgetEmissiveMaterial(Scene&, int32_t material) override {
        forgotten.push_back(material);
        return emissive.count(material) > 0;
    }
    bool compactBLASes(Scene& scene, const TsUtils::Table<BLASWrapper*>& blases) override {
        return !failCompaction && SceneServices::compactBLASes(scene, blases);
    }
    std::map<int32_t, int> emissive;
    std::vector<int32_t> forgotten;
    bool failCompaction = false;
};

struct CountingTextures : SceneTextureService {
    void releaseScene(int32_t) override {}
    void waitForLoads() override { ++waits; }
    MemoryUsage getMemoryUsage() override { return {}; }
    int waits = 0;
};

class LiveSyncTest : public SceneObjectsTest {
protected:
    LiveSyncTest() {
        hub.textures = &textures;
        scene = std::make_unique<Scene>(hub, services);
        internals(*scene).tlas() =
            new TLASWrapper(scene->devices(), "Main TLAS", &materials, scene->movingInstances());
        scene->liveSync().setReceiver(&feed);
        feed.materials = &materials;
    }
    // The scene's teardown still calls the services, textures and feed below.
    ~LiveSyncTest() override { scene.reset(); }
    int32_t instance(int32_t object) { return tree().objects[object].instanceId; }
    uint32_t sync() {
        hostFrame = -1;
        return scene->liveSync().syncChanges(hostFrame, cameraChanged);
    }
    CountingTextures textures;
    SyncServices services;
    ScriptedFeed feed;
    int32_t hostFrame = -1;
    bool cameraChanged = false;
};

TEST_F(LiveSyncTest, ABusyLockOrAnIncompleteBatchLeavesItQueued) {
    feed.busy = true;
    EXPECT_EQ(sync(), 0u);
    EXPECT_EQ(feed.lockAttempts, 30);
    EXPECT_EQ(feed.collected, 0);
    EXPECT_EQ(hostFrame, -1);
    feed.busy = false;
    feed.ready = false;
    EXPECT_EQ(sync(), 0u);
    EXPECT_EQ(feed.collected, 0);
    EXPECT_EQ(feed.unlocks, 1);
    EXPECT_EQ(feed.applied, 0);
    EXPECT_EQ(textures.waits, 0);
}

TEST_F(LiveSyncTest, CameraAndLightsGiveTheirBitsAndTheHostFrame) {
    feed.script = [](LiveLinkChangeSet& c) {
        c.cameraChanged = true;
        c.deletedLights.add(42);  // outside the light table: ignored, yet the host deleted it
    };
    EXPECT_EQ(sync(), uint32_t(kLiveSyncCamera | kLiveSyncPluginsAddedOrRemoved));
    EXPECT_TRUE(cameraChanged);
    EXPECT_EQ(hostFrame, 12);
    EXPECT_EQ(feed.applied, 1);
    EXPECT_EQ(feed.unlocks, 1);
    EXPECT_EQ(textures.waits, 1);  // the batch's textures loaded before the lock is given back
    feed.script = [](LiveLinkChangeSet& c) { c.changedLights.add({99, nullptr}); };
    scene->allocLight(true);
    EXPECT_EQ(sync(), uint32_t(kLiveSyncLighting));
    EXPECT_EQ(feed.forgottenPlugins.size(), 1u);  // it could not be converted again
    EXPECT_EQ(scene->lights().lightsDirty(), 1);
}

// The environment follows the main scene's up axis.
TEST_F(LiveSyncTest, TheEnvironmentTakesTheScenesUpVector) {
    const struct {
        uint8_t yUp;
        std::vector<float> up;
    } rows[] = {{0, {0, 0, 1}}, {1, {0, 1, 0}}};
    for (const auto& row : rows) {
        internals(*scene).upAxisFlags()[0] = row.yUp;
        feed.script = [](LiveLinkChangeSet& c) { c.environmentChanged = true; };
        EXPECT_EQ(sync(), uint32_t(kLiveSyncLighting));
        EXPECT_EQ(feed.environmentUp, row.up);
    }
}

// The first batch makes the live-link asset; what the link converts is placed as the main
// scene's load placed its content.
TEST_F(LiveSyncTest, ConversionsWorkInTheLiveLinkAssetsContext) {
    const struct {
        uint8_t yUp, mirror;
        float xAxis;
    } rows[] = {{0, 0, 1.0f}, {1, 1, -1.0f}};
    int plugin = 0;
    for (const auto& row : rows) {
        internals(*scene).upAxisFlags()[0] = row.yUp;
        internals(*scene).upAxisFlags()[1] = row.mirror;
        feed.script = [&](LiveLinkChangeSet& c) { c.newNodes.add(&plugin); };
        sync();
        ASSERT_NE(scene->liveLinkAsset(), nullptr);
        EXPECT_EQ(feed.contextAsset, scene->liveLinkAsset().get());
        EXPECT_EQ(scene->liveLinkAsset()->liveLinkObject, &feed);
        EXPECT_EQ(feed.contextOwner, &feed);
        EXPECT_EQ(feed.contextUpAxisY, row.yUp);
        EXPECT_FLOAT_EQ(feed.contextTransform.m.col[0].x, row.xAxis);
        EXPECT_FLOAT_EQ(feed.contextTransform.m.col[1].y, 1.0f);
    }
    // One asset for the life of the scene.
    EXPECT_EQ(scene->assets().assetsById().count(), 1u);
}

TEST_F(LiveSyncTest, DeletedNodesKeepSharedStructuresAndReleaseUnusedOnesAtTheEnd) {
    BLASWrapper* shared = square("shared");
    BLASWrapper* alone = square("alone");
    BLASWrapper* gone = square("gone");
    const int32_t a = mesh("a", -1, shared), b = mesh("b", -1, shared);
    const int32_t c = mesh("c", -1, alone), d = mesh("d", -1, gone);
    const int32_t goneId = int32_t(gone->id), aloneId = int32_t(alone->id);
    feed.script = [&](LiveLinkChangeSet& s) {
        for (int32_t o : {a, c, d}) s.deletedNodes.add(instance(o));
        s.deletedGeometry.insert(uint32_t(goneId));
        // The geometry of the pending structure changed as well: it is not loaded again.
        s.changedGeometry.add({aloneId, nullptr});
    };
    EXPECT_EQ(sync(), uint32_t(kLiveSyncPluginsAddedOrRemoved));
    EXPECT_NE(tlas().findGroup(shared), nullptr);
    EXPECT_EQ(tlas().getBLASInstanceCount(shared), 1);
    // Both are freed: asked by id.
    EXPECT_EQ(tlas().getBLAS(uint32_t(aloneId)), nullptr);
    EXPECT_EQ(tlas().getBLAS(uint32_t(goneId)), nullptr);
    EXPECT_EQ(feed.forgottenGeometry, (std::vector<int32_t>{goneId, aloneId}));
    EXPECT_TRUE(feed.reloaded.empty());
    (void)b;
}

TEST_F(LiveSyncTest, ChangedNodesMoveOrLoseTheirInstance) {
    BLASWrapper* first = square("first");
    BLASWrapper* second = square("second");
    const int32_t shown = mesh("shown", -1, first), hidden = mesh("hidden", -1, first);
    const uint32_t firstId = first->id;
    int pluginA = 0, pluginB = 0;
    LiveLinkNodeState moved;
    moved.visible = true;
    moved.blas = second;
    moved.transform.offs = TsUtils::Vector{0, 0, 3};
    moved.material = 0x1000000;  // out of range: the no-material word, never a cut index
    feed.nodes[&pluginA] = moved;
    feed.nodes[&pluginB] = LiveLinkNodeState{};  // no "visible": hidden
    feed.script = [&](LiveLinkChangeSet& s) {
        s.changedNodes.add({instance(shown), &pluginA});
        s.changedNodes.add({instance(hidden), &pluginB});
    };
    sync();
    ASSERT_NE(instanceOf(shown), nullptr);
    EXPECT_EQ(tlas().getInstanceBLAS(instance(shown)), second);
    EXPECT_EQ(instanceOf(shown)->materialWord & 0x07FFFFFFu, 0x05000000u);
    EXPECT_FLOAT_EQ(instanceOf(shown)->transform.offs.z, 3);
    EXPECT_EQ(tlas().findInstance(instance(hidden)), nullptr);
    EXPECT_EQ(feed.forgottenPlugins, std::vector<void*>{&pluginB});
    // The first structure lost both instances; its geometry still exists, so it went at the end.
    EXPECT_EQ(tlas().getBLAS(firstId), nullptr);
    // Without a second-version client the tree is not told.
    EXPECT_FLOAT_EQ(tree().worldRecord(shown).w[11], 0);
    EXPECT_EQ(scene->gizmos()->transformStale, 0);
}

// A second-version client placed the object: the tree follows (children with it) and the
// manipulation gizmo is brought to the new place once the lock is given back.
TEST_F(LiveSyncTest, PlacementsReachTheObjectTreeForASecondVersionClient) {
    BLASWrapper* blas = square("box");
    const int32_t parent = mesh("parent", -1, blas);
    const int32_t child = mesh("child", parent, blas);
    int plugin = 0;
    LiveLinkNodeState placed;
    placed.visible = true;
    placed.blas = blas;
    placed.transform.offs = TsUtils::Vector{2, 0, 5};
    placed.material = ~3;
    feed.nodes[&plugin] = placed;
    feed.secondClient = true;
    feed.script = [&](LiveLinkChangeSet& s) { s.changedNodes.add({instance(parent), &plugin}); };
    sync();
    EXPECT_FLOAT_EQ(tree().worldRecord(parent).w[9], 2);
    EXPECT_FLOAT_EQ(tree().worldRecord(parent).w[11], 5);
    EXPECT_FLOAT_EQ(tree().worldRecord(child).w[11], 5);
    EXPECT_EQ(instanceOf(parent)->materialWord & 0x07FFFFFFu, 0x02000003u);  // built in, index 3
    EXPECT_EQ(scene->gizmos()->transformStale, 1);
}

// Deleted materials give up their data at once and their slots only after the batch's
// conversions, so that nothing converted in the same batch takes a slot about to be freed.
TEST_F(LiveSyncTest, MaterialsAreDeletedInTwoStagesAroundTheConversions) {
    services.emissive = {{~2, 1}, {~4, 1}};
    int node = 0, changed = 0;
    feed.script = [&](LiveLinkChangeSet& c) {
        c.deletedMaterials.add(3);
        c.deletedMaterials.add(~2);  // built in, its emissive records cached
        c.deletedMaterials.add(INVALID_MATERIAL);
        c.changedMaterials.add({~4, &changed});
        c.changedMaterials.add({7, &changed});
        c.newNodes.add(&node);
    };
    EXPECT_EQ(sync(), uint32_t(kLiveSyncPluginsAddedOrRemoved));
    const std::vector<std::pair<char, int32_t>> expected = {{'r', 3}, {'r', ~2}, {'r', INVALID_MATERIAL},
                                                            {'f', 3}, {'f', ~2}, {'f', INVALID_MATERIAL}};
    EXPECT_EQ(materials.edits, expected);
    EXPECT_EQ(feed.editsAtNewNode, 3u);  // only the first stage before the conversions
    EXPECT_EQ(feed.updatedMaterials, (std::vector<int32_t>{~4, 7}));
    // Only built-in materials have cached emissive records: ~2 from the deletion, ~4 from the
    // change.
    EXPECT_EQ(services.forgotten, (std::vector<int32_t>{~2, ~4}));
    EXPECT_EQ(scene->lights().lightsDirty(), 1);
    EXPECT_EQ(scene->lights().lightTexturesDirty(), 1);
}

TEST_F(LiveSyncTest, ShadingGraphsInRangeAreConvertedInTwoPassesAndBitmapsReloaded) {
    feed.graphCount = 2;
    materials.materialsChanged = 0;
    feed.script = [](LiveLinkChangeSet& c) {
        for (int32_t index : {1, 2, -1, 0}) c.changedShadingGraphs.add({index, nullptr});
        c.changedBitmaps.add({5, nullptr});
        c.changedBitmaps.add({0, nullptr});
    };
    sync();
    const std::vector<std::pair<int32_t, bool>> passes = {{1, false}, {1, true}, {0, false}, {0, true}};
    EXPECT_EQ(feed.graphPasses, passes);
    EXPECT_EQ(materials.materialsChanged, 1);
    EXPECT_EQ(feed.reloadedTextures, (std::vector<int32_t>{5, 0}));
}

// An instancer's instances and lights form its group: a change re-creates them under the
// same id, a deletion frees the id for the next instancer.
TEST_F(LiveSyncTest, InstancerGroupsAreRebuiltUnderTheirIdAndTheirIdsReused) {
    BLASWrapper* blas = square("instanced");
    const uint32_t blasId = blas->id;
    int instancerA = 0, instancerB = 0;
    feed.instancers = {{&instancerA, 1}, {&instancerB, 1}};
    std::vector<int32_t> made;
    feed.makeInstances = [&](Scene& s, void*, LiveLinkInstancerKind) {
        for (int k = 0; k < 2; ++k) {
            const int32_t object = mesh("copy", -1, blas);
            made.push_back(instance(object));
            s.liveSync().addInstancerGroupMember(instance(object), -1);
        }
        s.allocLight(true);  // a light joins the current group by itself
    };
    feed.script = [&](LiveLinkChangeSet& c) { c.newInstancers.add(&instancerA); };
    EXPECT_EQ(sync(), uint32_t(kLiveSyncPluginsAddedOrRemoved));
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(feed.records[&instancerA], std::make_pair(kLiveLinkRecordInstancer, 0));
    EXPECT_EQ(feed.groupsSeen.back(), std::make_pair(0, uint8_t(2)));
    EXPECT_EQ(scene->liveSync().instancerGroups().current, -1);  // only while the conversion runs
    EXPECT_EQ(scene->liveSync().instancerGroups().kindBits, 0);
    const std::vector<int32_t> first = made;
    const int32_t firstLight = scene->lightObjects().count() - 1;

    made.clear();
    feed.script = [&](LiveLinkChangeSet& c) { c.changedInstancers.add({0, &instancerA}); };
    EXPECT_EQ(sync(), uint32_t(kLiveSyncLighting));  // the group's light went
    EXPECT_EQ(feed.forgottenInstances, first);
    EXPECT_EQ(feed.groupsSeen.back().first, 0);  // the same id again
    // The old instances and light went before the new ones were made (their slots are
    // taken again).
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(tlas().getBLASInstanceCount(blas), 2);
    EXPECT_EQ(scene->lights().liveLightCount(), 1);
    EXPECT_FALSE(scene->lightObjects()[firstLight]->removed);

    // Deleted twice (a repeated record): the id is freed once, so the next two instancers
    // get different ids.
    feed.script = [&](LiveLinkChangeSet& c) {
        c.deletedInstancers.add(0);
        c.deletedInstancers.add(0);
    };
    sync();
    EXPECT_EQ(tlas().getBLAS(blasId), nullptr);  // its last instances went: freed
    EXPECT_EQ(scene->lights().liveLightCount(), 0);
    EXPECT_EQ(scene->liveSync().instancerGroups().liveCount, 0);
    blas = square("instanced");  // the next instancers' geometry, the first having gone
    feed.script = [&](LiveLinkChangeSet& c) {
        c.newInstancers.add(&instancerA);
        c.newNestedScenes.add(&instancerB);
    };
    sync();
    EXPECT_EQ(feed.records[&instancerA].second, 0);
    EXPECT_EQ(feed.records[&instancerB].second, 1);
    EXPECT_EQ(feed.groupsSeen.back(), std::make_pair(1, uint8_t(4)));  // a nested scene
    EXPECT_EQ(scene->liveSync().instancerGroups().liveCount, 2);
}

// An instance or light a batch removes leaves its instancer group: the id or slot it frees is
// handed out again, and deleting the group later must not take what got it.
TEST_F(LiveSyncTest, WhatABatchRemovesLeavesItsInstancerGroup) {
    BLASWrapper* blas = square("instanced");
    int instancer = 0, hiddenNode = 0, lightPlugin = 0;
    feed.instancers = {{&instancer, 1}};
    feed.nodes[&hiddenNode] = LiveLinkNodeState{};
    std::vector<int32_t> made;
    int32_t madeLight = -1;
    feed.makeInstances = [&](Scene& s, void*, LiveLinkInstancerKind) {
        for (int k = 0; k < 2; ++k) {
            const int32_t object = mesh("copy", -1, blas);
            made.push_back(instance(object));
            s.liveSync().addInstancerGroupMember(instance(object), -1);
        }
        madeLight = s.allocLight(true);
    };
    const struct {
        const char* how;
        std::function<void(LiveLinkChangeSet&, int32_t instance, int32_t light)> remove;
    } rows[] = {
        {"deleted node and light",
         [](LiveLinkChangeSet& c, int32_t i, int32_t light) {
             c.deletedNodes.add(i);
             c.deletedLights.add(light);
         }},
        {"hidden node, light that fails its conversion",
         [&](LiveLinkChangeSet& c, int32_t i, int32_t light) {
             c.changedNodes.add({i, &hiddenNode});
             c.changedLights.add({light, &lightPlugin});
         }},
    };
    for (const auto& row : rows) {
        made.clear();
        feed.forgottenInstances.clear();
        feed.script = [&](LiveLinkChangeSet& c) { c.newInstancers.add(&instancer); };
        sync();
        ASSERT_EQ(made.size(), 2u) << row.how;
        ASSERT_GE(made[0], 0) << row.how;
        const int32_t group = feed.records[&instancer].second;
        const std::vector<int32_t> members = made;
        const int32_t light = madeLight;
        feed.failingLight = light;
        feed.script = [&](LiveLinkChangeSet& c) { row.remove(c, members[0], light); };
        sync();
        // The receiver no longer maps the freed id to the instancer.
        EXPECT_EQ(feed.forgottenInstances, std::vector<int32_t>{members[0]}) << row.how;
        feed.forgottenInstances.clear();
        ASSERT_EQ(tlas().findInstance(members[0]), nullptr) << row.how;
        ASSERT_TRUE(scene->lightObjects()[light]->removed) << row.how;
        // Made outside any group, in the freed id and slot.
        const int32_t later = mesh("later", -1, blas);
        ASSERT_EQ(instance(later), members[0]) << row.how;
        ASSERT_EQ(scene->allocLight(true), light) << row.how;
        feed.script = [&](LiveLinkChangeSet& c) { c.deletedInstancers.add(group); };
        sync();
        EXPECT_NE(tlas().findInstance(instance(later)), nullptr) << row.how;
        EXPECT_EQ(tlas().findInstance(members[1]), nullptr) << row.how;
        EXPECT_EQ(feed.forgottenInstances, std::vector<int32_t>{members[1]}) << row.how;
        EXPECT_FALSE(scene->lightObjects()[light]->removed) << row.how;
    }
}

// A structure build of the batch that fails breaks the scene and reports nothing applied;
// the receiver has been told already and the lock is given back.
TEST_F(LiveSyncTest, AFailedBuildBreaksTheSceneAndReturnsNothing) {
    BLASWrapper* blas = square("changing");
    mesh("m", -1, blas);
    services.failCompaction = true;
    feed.script = [&](LiveLinkChangeSet& c) {
        c.cameraChanged = true;
        c.changedGeometry.add({int32_t(blas->id), nullptr});
    };
    EXPECT_EQ(sync(), 0u);
    EXPECT_EQ(feed.reloaded, std::vector<BLASWrapper*>{blas});
    EXPECT_EQ(scene->brokenState(), 1);
    EXPECT_EQ(feed.applied, 1);
    EXPECT_EQ(feed.unlocks, 1);
    EXPECT_EQ(hostFrame, 12);
    EXPECT_TRUE(cameraChanged);
}

// The host's new and deleted plugins are reported, its changes of existing ones are not.
TEST_F(LiveSyncTest, NewAndDeletedPluginsAreReportedChangesAreNot) {
    int plugin = 0;
    const struct {
        const char* name;
        std::function<void(LiveLinkChangeSet&)> script;
        bool reported;
    } rows[] = {
        {"new light", [&](LiveLinkChangeSet& c) { c.newLights.add(&plugin); }, true},
        {"deleted light", [](LiveLinkChangeSet& c) { c.deletedLights.add(7); }, true},
        {"new node", [&](LiveLinkChangeSet& c) { c.newNodes.add(&plugin); }, true},
        {"deleted node", [](LiveLinkChangeSet& c) { c.deletedNodes.add(3); }, true},
        {"new instancer", [&](LiveLinkChangeSet& c) { c.newInstancers.add(&plugin); }, true},
        {"new nested scene", [&](LiveLinkChangeSet& c) { c.newNestedScenes.add(&plugin); }, true},
        {"deleted instancer", [](LiveLinkChangeSet& c) { c.deletedInstancers.add(5); }, true},
        {"deleted material", [](LiveLinkChangeSet& c) { c.deletedMaterials.add(INVALID_MATERIAL); }, true},
        {"camera", [](LiveLinkChangeSet& c) { c.cameraChanged = true; }, false},
        {"environment", [](LiveLinkChangeSet& c) { c.environmentChanged = true; }, false},
        {"changed material",
         [&](LiveLinkChangeSet& c) {
             c.changedMaterials.add({1, &plugin});
         },
         false},
        {"nothing", [](LiveLinkChangeSet&) {}, false},
    };
    for (const auto& row : rows) {
        feed.script = row.script;
        EXPECT_EQ((sync() & kLiveSyncPluginsAddedOrRemoved) != 0, row.reported) << row.name;
    }
}

}  // namespace
}  // namespace nebx
