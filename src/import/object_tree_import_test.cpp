// A tsscene with nested groups, instanced meshes and an animated node loaded through the real
// import: its objects are found by index, instance id and path, and clones of them edit the tree.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sdkutils/base/thread_manager.h"
#include "src/import/geometry_plugins.h"
#include "src/import/import_fixture_test.h"
#include "src/import/import_state.h"
#include "src/import/scene_import_services.h"
#include "src/import/tsscene_loader.h"
#include "src/scene/scene.h"
#include "src/scene/scene_graph.h"
#include "src/scene/scene_test_support.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx {
namespace {

using TsUtils::Vector;

// The import's services, with its own animation sampler.
struct SamplingServices : SceneImportServices {
    // Passes its arguments on to loadAnimationFrames unchanged and returns its result, so a scene
    // built on these services samples its animation with the import's frame loader.
    double sampleAnimation(AnimatedParamList& params, const FrameSettings& settings, ProgressFn progress,
                           void* user) override {
        return loadAnimationFrames(params, settings, progress, user);
    }
};

// Imports object_tree.tsscene into a new scene for each test: gtest builds the fixture anew every
// time, so clones and moves made by one test don't reach the next.
class ObjectTreeImportTest : public ::testing::Test {
protected:
    // The hub gets its plugin types and threads before the scene is built on it, and the scene
    // gets its TLAS and asset record before the import runs. The outcome is kept in loaded because
    // gtest's fatal assertions can't be used in a constructor; each test asserts it first.
    ObjectTreeImportTest() {
        threads.reset(TsUtils::newThreadManager());
        hub.pluginManager = testing::pluginTypes();
        hub.threadManager = threads.get();
        scene = std::make_unique<Scene>(hub, services);
        internals(*scene).tlas() = new TLASWrapper(scene->devices(), "Main TLAS", nullptr, scene->movingInstances());
        const std::string path = testing::sceneFile("object_tree.tsscene");
        ctx = std::make_unique<Scene::LoadTempData>(kLoadNewScene);
        ctx->setAsset(scene->getOrCreateLoadedAsset(path.c_str()), "");
        loaded = importTssceneFile(*scene, *ctx, path.c_str(), TssceneConverters()).isOk();
    }
    // The order matters: the scene goes first, its pending deletions are waited for, and only then
    // are the threads stopped.
    ~ObjectTreeImportTest() override {
        scene.reset();
        waitForSceneDeletions();
        threads->terminate(0);
    }
    SceneObjectTree& tree() { return scene->objectTree(); }
    TLASWrapper& tlas() { return *scene->tlas(); }
    // Scans the tree by index and gives the first object of that name, or -1 when there is none.
    int32_t named(const char* name) {
        for (int32_t i = 0; i < tree().count(); ++i)
            if (tree().objectName(i) == name) return i;
        return -1;
    }
    // Reads the offset from the object's TLAS instance, not from the tree, so a test can tell
    // whether a change of the tree reached the instance. Without an instance it gives -99 on each
    // axis, far from the offsets the tests expect.
    Vector offsetOf(int32_t object) {
        const TLASInstance* inst = tlas().findInstance(tree().instanceOf(object));
        return inst ? inst->transform.offs : Vector{-99, -99, -99};
    }

    std::unique_ptr<TsUtils::WinThreadManager> threads;
    SceneHub hub;
    SamplingServices services;
    std::unique_ptr<Scene> scene;
    std::unique_ptr<Scene::LoadTempData> ctx;
    bool loaded = false;
};

Graph::SlotSpec slotOf(int32_t index, const char* name) { return Graph::SlotSpec{{Graph::kMovable, index}, name}; }

TEST_F(ObjectTreeImportTest, ObjectsAreFoundByIndexInstanceAndPath) {
    ASSERT_TRUE(loaded);
    const struct {
        const char* path;
        const char* name;
        bool group;
    } cases[] = {
        {"Room", "Room", true},
        {"Room/Table", "Table", true},
        {"Room/Table/Legs", "Legs", true},
        {"Room/Table/Legs/LegA", "LegA", false},
        {"Room/Table/Legs/LegB", "LegB", false},
        {"Room/Chair", "Chair", false},
        {"Room/Lamp", "Lamp", false},
    };
    // Each path must lead to the index that a search by name finds, and that index must give the
    // same path back. Objects that are no groups also have an instance, which the map leads back
    // to them.
    for (const auto& c : cases) {
        const int32_t index = tree().findByPath(c.path);
        ASSERT_GE(index, 0) << c.path;
        EXPECT_EQ(index, named(c.name)) << c.path;
        EXPECT_EQ(std::string(tree().objectPath(index).c_str()), c.path);
        EXPECT_EQ(tree().isGroup(index), c.group) << c.path;
        if (!c.group) {
            EXPECT_EQ(tree().instanceMap.find(tree().instanceOf(index)), index) << c.path;
        }
    }
    // The three nodes of one mesh are three instances of one structure.
    const int32_t a = named("LegA"), b = named("LegB"), chair = named("Chair");
    EXPECT_EQ(tlas().getInstanceBLAS(tree().instanceOf(a)), tlas().getInstanceBLAS(tree().instanceOf(b)));
    EXPECT_EQ(tlas().getInstanceBLAS(tree().instanceOf(a)), tlas().getInstanceBLAS(tree().instanceOf(chair)));
    EXPECT_EQ(tree().objects[a].parent, named("Legs"));
    EXPECT_NEAR(tree().worldTransform(b).offs.x, 2.0f, 1e-6f);
}

TEST_F(ObjectTreeImportTest, TheAnimatedNodeMovesItsObject) {
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(scene->animationEnabled());
    const int32_t lamp = named("Lamp");
    // The time is given in seconds at 24 frames per second: frame 5 is 5/24 s and puts the lamp at
    // z = 5. Ending with 0 checks that the time can also go back.
    for (double frame : {5.0, 10.0, 0.0}) {
        scene->setAnimationTime(frame / 24.0, 0);
        EXPECT_NEAR(tree().worldTransform(lamp).offs.z, float(frame), 1e-4f) << frame;
        EXPECT_NEAR(offsetOf(lamp).z, float(frame), 1e-4f) << frame;
    }
}

TEST_F(ObjectTreeImportTest, AClonedObjectGetsItsNameInstanceAndSourceLink) {
    ASSERT_TRUE(loaded);
    const int32_t chair = named("Chair"), room = named("Room");
    TsUtils::Table<ClonePair> pairs;
    const int32_t clone = tree().cloneObject(chair, room, true, &tlas(), pairs);
    EXPECT_EQ(tree().objectName(clone), "Chair clone1");
    EXPECT_EQ(tree().findByPath("Room/Chair clone1"), clone);
    const int32_t instance = tree().instanceOf(clone);
    ASSERT_GE(instance, 0);
    EXPECT_NE(instance, tree().instanceOf(chair));
    EXPECT_EQ(tree().instanceMap.find(instance), clone);
    EXPECT_EQ(tlas().getInstanceBLAS(instance), tlas().getInstanceBLAS(tree().instanceOf(chair)));
    EXPECT_TRUE(scene->graph().isConnected(slotOf(clone, "src"), slotOf(chair, "clones")));
    EXPECT_NEAR(tree().worldTransform(clone).offs.y, 3.0f, 1e-6f);
    // A clone of the clone is named after and linked to the loaded chair.
    const int32_t again = tree().cloneObject(clone, room, true, &tlas(), pairs);
    EXPECT_EQ(tree().objectName(again), "Chair clone2");
    EXPECT_TRUE(scene->graph().isConnected(slotOf(again, "src"), slotOf(chair, "clones")));
    ASSERT_EQ(pairs.count(), 2);
    // The pair names the object that was actually cloned, here the first clone, while the src link
    // above goes to the loaded chair.
    EXPECT_EQ(pairs[1].source, clone);
    // Moving the room carries the clones and the loaded objects alike.
    TsUtils::Table<int32_t> ids;
    ids.add(room);
    // The first nine numbers are an identity matrix and the last three the offset, so the room
    // only moves to z = 5.
    const float up[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 5};
    scene->setObjectTransform(&ids, up);
    EXPECT_NEAR(tree().worldTransform(again).offs.z, 5.0f, 1e-6f);
    EXPECT_NEAR(offsetOf(again).z, 5.0f, 1e-6f);
    // LegA lies two groups below the room, so the move has to pass through Table and Legs; its x
    // stays 1.
    EXPECT_NEAR(offsetOf(named("LegA")).z, 5.0f, 1e-6f);
    EXPECT_NEAR(offsetOf(named("LegA")).x, 1.0f, 1e-6f);
}

}  // namespace
}  // namespace nebx
