#include "src/scene/live_sync.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "src/scene/scene_objects_fixture_test.h"

namespace nebx {
namespace {

using testing::SceneObjectsTest;

// A scripted change feed: the batch a host would have sent, the lock, and what the sync told
// the receiver.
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
    void forgetPlugin(void* plugin) override { forgottenPlugins.push_back(plugin); }
    void markChangesApplied() override { ++applied; }
    int32_t hostFrame() override { return frame; }
    bool convertLight(Scene&, int32_t index, void*) override {
        convertedLights.push_back(index);
        return index != 99;
    }
    void convertNewNode(Scene&, void* plugin) override { newNodes.push_back(plugin); }
    void readChangedNode(Scene&, void* plugin, LiveLinkNodeState& out,
                         TsUtils::Table<BLASWrapper*>&) override {
        const auto it = nodes.find(plugin);
        if (it != nodes.end()) out = it->second;
    }
    void reloadGeometry(Scene&, BLASWrapper* blas, void*) override { reloaded.push_back(blas); }

    std::function<void(LiveLinkChangeSet&)> script = [](LiveLinkChangeSet&) {};
    std::map<void*, LiveLinkNodeState> nodes;
    bool busy = false, ready = true;
    int32_t frame = 12;
    int lockAttempts = 0, unlocks = 0, collected = 0, applied = 0;
    std::vector<int32_t> forgottenGeometry, convertedLights;
    std::vector<void*> forgottenPlugins, newNodes;
    std::vector<BLASWrapper*> reloaded;
};

class LiveSyncTest : public SceneObjectsTest {
protected:
    LiveSyncTest() { scene->setLiveLinkReceiver(&feed); }
    int32_t instance(int32_t object) { return tree().objects[object].instanceId; }
    uint32_t sync() {
        hostFrame = -1;
        return scene->syncLiveLinkChanges(hostFrame, cameraChanged);
    }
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
}

TEST_F(LiveSyncTest, CameraAndLightsGiveTheirBitsAndTheHostFrame) {
    feed.script = [](LiveLinkChangeSet& c) {
        c.cameraChanged = true;
        c.deletedLights.add(42);  // outside the light table: ignored
    };
    EXPECT_EQ(sync(), uint32_t(kLiveSyncCamera));
    EXPECT_TRUE(cameraChanged);
    EXPECT_EQ(hostFrame, 12);
    EXPECT_EQ(feed.applied, 1);
    EXPECT_EQ(feed.unlocks, 1);
    feed.script = [](LiveLinkChangeSet& c) { c.changedLights.add({99, nullptr}); };
    scene->allocLight(true);
    EXPECT_EQ(sync(), uint32_t(kLiveSyncLighting));
    EXPECT_EQ(feed.forgottenPlugins.size(), 1u);  // it could not be converted again
    EXPECT_EQ(scene->lights().lightsDirty(), 1);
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
    EXPECT_EQ(sync(), 0u);
    EXPECT_NE(tlas().findGroup(shared), nullptr);
    EXPECT_EQ(tlas().getBLASInstanceCount(shared), 1);
    EXPECT_EQ(tlas().findGroup(alone), nullptr);
    EXPECT_EQ(tlas().findGroup(gone), nullptr);
    EXPECT_EQ(feed.forgottenGeometry, (std::vector<int32_t>{goneId, aloneId}));
    EXPECT_TRUE(feed.reloaded.empty());
    (void)b;
}

TEST_F(LiveSyncTest, ChangedNodesMoveOrLoseTheirInstance) {
    BLASWrapper* first = square("first");
    BLASWrapper* second = square("second");
    const int32_t shown = mesh("shown", -1, first), hidden = mesh("hidden", -1, first);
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
    EXPECT_EQ(tlas().findGroup(first), nullptr);
}

}  // namespace
}  // namespace nebx
