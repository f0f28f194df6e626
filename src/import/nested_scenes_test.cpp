/*
 * Writes small tsscene texts into a scratch folder, loads one through importTssceneFile into a
 * real Scene, and checks the outcome in the captured log, the object tree, the top-level
 * structure's instances and the scene's stats. The files refer to one another through ZelkScene
 * plugins or GeomRayserverInstancer geometry, so a single load call runs the nested loads as well.
 * Parsing is observed through the log, where the number of "Parsing scene" lines tells whether a
 * kept parsed scene was used again. Positions are looked up by group name and node name together,
 * because the same node name turns up under several groups.
 */
#include "src/import/nested_scenes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/scratch_folder_for_tests.h"
#include "sdkutils/base/thread_manager.h"
#include "src/import/import_fixture_test.h"
#include "src/import/import_state.h"
#include "src/import/tsscene_loader.h"
#include "src/scene/scene.h"
#include "src/scene/scene_services.h"
#include "src/scene/scene_test_support.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx {
namespace {

using TsUtils::Vector;

using testing::at;

// A triangle fan of n triangles as hex lists, so that the file stays small to write.
std::string fanMesh(const char* name, int32_t n) {
    // Two digits per byte, high half first, with the bytes in memory order. On a little-endian
    // machine the float 1.0 is stored as 00 00 80 3F and so becomes "0000803F".
    auto hex = [](const void* data, size_t bytes) {
        static const char* digits = "0123456789ABCDEF";
        std::string out;
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < bytes; ++i) out += {digits[p[i] >> 4], digits[p[i] & 15]};
        return out;
    };
    // Vertex 0 is the centre of the fan at the origin, so ring vertex i ends up at index i + 1.
    std::vector<float> v{0, 0, 0};
    std::vector<int32_t> f;
    // Runs to n inclusive because n triangles need n + 1 ring vertices. The first pass has no
    // earlier ring vertex to join to and adds no face; i = 1 then adds {0, 1, 2}, the centre and
    // the first two ring vertices.
    for (int32_t i = 0; i <= n; ++i) {
        // The ring is laid out in rows of 100 at height 1: i = 205 gives (5, 2, 1). Only the
        // centre lies at height 0.
        v.insert(v.end(), {float(i % 100), float(i / 100), 1.0f});
        if (i > 0) f.insert(f.end(), {0, i, i + 1});
    }
    f.resize(size_t(3 * n));
    f.back() = n;
    return "GeomStaticMesh " + std::string(name) + " {\n  vertices=ListVectorHex(\"" +
           hex(v.data(), v.size() * 4) + "\");\n  faces=ListIntHex(\"" + hex(f.data(), f.size() * 4) +
           "\");\n}\n";
}

// Files of one test in a scratch folder of their own; scenes loaded through the driver into a
// scene without devices, its meshes read on background threads.
class NestedSceneTest : public ::testing::Test {
protected:
    NestedSceneTest() {
        // The process id and the test's name keep test processes that run at the same time out of
        // each other's files.
        folder = kxos::scratchPath("nested_" + std::to_string(getpid()) + "_" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        threads.reset(TsUtils::newThreadManager());
        hub.pluginManager = testing::pluginTypes();
        hub.threadManager = threads.get();
        scene = std::make_unique<Scene>(hub, services);
        // createNodeInstance gives up when the scene has no top-level structure, so one is put in
        // place before a test loads anything.
        internals(*scene).tlas() =
            new TLASWrapper(scene->devices(), "Main TLAS", nullptr, scene->movingInstances());
    }
    // The order matters. The scene goes first because its hub points at the thread manager, then
    // pending deletions are waited for, and only then do the threads end. The folder is removed
    // last, when nothing is left that could still read from it.
    ~NestedSceneTest() override {
        scene.reset();
        waitForSceneDeletions();
        threads->terminate(0);
        std::filesystem::remove_all(folder);
    }
    std::string write(const char* name, const std::string& text) {
        const std::string path = folder + "/" + name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement; the
        // file is complete on disk before its path is returned.
        std::ofstream(path) << text;
        return path;
    }
    TsUtils::ErrorCode load(const std::string& path) {
        // Kept in a member rather than a local so that a test can read the context after the load,
        // as the bounds check does. A second load in the same test replaces it.
        ctx = std::make_unique<Scene::LoadTempData>(kLoadNewScene);
        ctx->setAsset(scene->getOrCreateLoadedAsset(path.c_str()), "");
        return importTssceneFile(*scene, *ctx, path.c_str(), converters);
    }
    int32_t objectNamed(const char* name) const {
        // The first match in tree order wins. Names repeat here, since nested files bring their
        // own "box@node", so this suits only names that are unique in the test; offsetOf is for
        // the others.
        for (int32_t i = 0; i < scene->objectTree().count(); ++i)
            if (std::string(scene->objectTree().objectName(i).c_str()) == name) return i;
        return -1;
    }
    // The offset of the instance of the object named name, below the object named group.
    Vector offsetOf(const char* group, const char* name) const {
        // A group that is not in the tree gives -1, which is also the parent of objects at the
        // top, so the tests check the group by itself where that difference counts.
        const int32_t g = objectNamed(group);
        for (int32_t i = 0; i < scene->objectTree().count(); ++i) {
            const SceneObjectRecord& r = scene->objectTree().objects[i];
            // An object with the right name and parent but no instance is passed over and the
            // search goes on.
            if (r.parent == g && std::string(scene->objectTree().objectName(i).c_str()) == name)
                if (const TLASInstance* inst = scene->tlas()->findInstance(r.instanceId))
                    return inst->transform.offs;
        }
        // Marks the test as failed without ending it; the zero vector returned lets the caller's
        // comparison run and print as well.
        ADD_FAILURE() << group << "/" << name;
        return {};
    }
    int32_t instanceCount() const { return scene->tlas()->instanceGroups.count(); }

    std::string folder;
    std::unique_ptr<TsUtils::WinThreadManager> threads;
    SceneHub hub;
    SceneImportRecords services;
    std::unique_ptr<Scene> scene;
    TssceneConverters converters;
    std::unique_ptr<Scene::LoadTempData> ctx;
};

// One triangle on a node raised by 1, which is where the z of 1 in the expected offsets comes
// from. The units are there to show that a nested file's own scale is ignored.
const char* kInner =
    "SettingsUnitsInfo units { meters_scale=0.01; scene_upDir=Vector(0, 0, 1); }\n"
    "GeomStaticMesh box_mesh { vertices=ListVector(Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0)); "
    "faces=ListInt(0, 1, 2); }\n"
    "Node box@node { geometry=box_mesh; transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), "
    "Vector(0, 0, 1)), Vector(0, 0, 1)); }\n";

// Two plugins name one file, so two instances must come from a single "Parsing scene" line. The
// left plugin's offset (-3, 0, 0) and the node's (0, 0, 1) add up to the expected (-3, 0, 1).
TEST_F(NestedSceneTest, OneFileInTwoPluginsIsParsedOnceAndPlacedTwiceWithoutItsUnits) {
    testing::ImportLogCapture log;
    write("inner.tsscene", kInner);
    const std::string outer =
        write("outer.tsscene", "ZelkScene left { filepath=\"inner.tsscene\"; transform=" + at(-3, 0, 0) +
                                   "; }\nZelkScene right { filepath=\"inner.tsscene\"; "
                                   "transform=" +
                                   at(3, 0, 0) + "; flip_axis=0; }\n");
    ASSERT_TRUE(load(outer).isOk());
    EXPECT_EQ(log.count("ZelkScene plugins found: 2"), 1);
    EXPECT_EQ(log.count("Parsing scene \"" + folder + "/inner.tsscene\""), 1);
    ASSERT_EQ(instanceCount(), 2);
    // Each plugin has its group; the file's centimetre units do not scale it.
    EXPECT_GE(objectNamed("left"), 0);
    EXPECT_GE(objectNamed("right"), 0);
    EXPECT_EQ(offsetOf("left", "box@node"), (Vector{-3, 0, 1}));
    EXPECT_EQ(offsetOf("right", "box@node"), (Vector{3, 0, 1}));
    // The nested file's record keeps its parsed scene.
    EXPECT_NE(assetImportState(*scene->getOrCreateLoadedAsset((folder + "/inner.tsscene").c_str())).parsed,
              nullptr);
}

// A disabled plugin and one that adds neither nodes nor lights must be turned away before their
// file is opened, hence no "Parsing scene" line for a file that exists and parses. The third
// plugin's file does not exist.
TEST_F(NestedSceneTest, DisabledPluginsAndPluginsThatAddNothingLoadNothing) {
    testing::ImportLogCapture log;
    write("inner.tsscene", kInner);
    const std::string outer =
        write("outer.tsscene",
              "ZelkScene off { filepath=\"inner.tsscene\"; disable=1; }\n"
              "ZelkScene empty { filepath=\"inner.tsscene\"; add_nodes=0; add_lights=0; }\n"
              "ZelkScene missing { filepath=\"nowhere.tsscene\"; }\n");
    ASSERT_TRUE(load(outer).isOk());
    EXPECT_EQ(instanceCount(), 0);
    EXPECT_EQ(log.count("Parsing scene \"" + folder + "/inner.tsscene\""), 0);
    // A file that cannot be parsed leaves its plugin without content; the load goes on.
    EXPECT_EQ(log.count("Loaded 'outer'"), 1);
}

// A nested file that is not there or does not parse leaves its plugin empty: the load goes on,
// and the loss is warned of by the plugin's name and counted, so that a job does not pass it
// off as a clean render.
TEST_F(NestedSceneTest, ANestedFileThatCannotBeLoadedIsWarnedOfAndCountedAsDropped) {
    testing::ImportLogCapture log;
    write("inner.tsscene", kInner);
    // The text ends in the middle of a parameter, with no value and no closing brace, so the file
    // exists but cannot be parsed. Together with the absent file it covers both ways a nested file
    // can fail.
    write("broken.tsscene", "Node x@node {\n  geometry=\n");
    const std::string gone = folder + "/nowhere.tsscene";
    // The absent file is named by its full path and the other two relative to the outer file's
    // folder; the warnings are expected to give the full path in both cases.
    const std::string outer = write("outer.tsscene",
                                    "ZelkScene kept { filepath=\"inner.tsscene\"; }\n"
                                    "ZelkScene gone { filepath=\"" +
                                        gone +
                                        "\"; }\n"
                                        "ZelkScene broken { filepath=\"broken.tsscene\"; }\n");
    ASSERT_TRUE(load(outer).isOk());
    EXPECT_EQ(instanceCount(), 1);
    EXPECT_EQ(log.count("Nested scene 'gone' cannot load the scene file '" + gone + "', skipping it!"), 1);
    EXPECT_EQ(log.count("Nested scene 'broken' cannot load the scene file '" + folder +
                        "/broken.tsscene', skipping it!"),
              1);
    // One for 'gone' and one for 'broken'; 'kept' loads and adds nothing to the count.
    EXPECT_EQ(scene->stats().droppedObjects, 2);
}

TEST_F(NestedSceneTest, AFileThatIncludesItselfDirectlyOrThroughAnotherIsRefused) {
    testing::ImportLogCapture log;
    const std::string self =
        write("self.tsscene", std::string(kInner) + "ZelkScene again { filepath=\"self.tsscene\"; }\n");
    ASSERT_TRUE(load(self).isOk());
    EXPECT_EQ(log.count("Nested scene 'again' includes the scene file '" + folder +
                        "/self.tsscene' inside itself, skipping it!"),
              1);
    // The file's own box, placed by the outer load. The refused plugin adds no second one.
    EXPECT_EQ(instanceCount(), 1);

    // a places b at an instance, b places a: the second visit of a is refused.
    scene->clear(0);
    // The capture still holds the lines of the first load; emptying it makes the counts below
    // belong to the second load alone.
    log.clear();
    // The four gaps take the file's own letter, the letter of the file it places, and its own
    // letter twice more. With a, b, a, a the result is an "a_files" geometry that names b.tsscene
    // and an "a_placer" node that uses it.
    const char* instancer =
        "GeomRayserverInstancer %s_files { file=\"%s.tsscene\"; flip_axis=0; }\n"
        "Node %s_placer { geometry=%s_files; }\n";
    char a[512], b[512];
    std::snprintf(a, sizeof a, instancer, "a", "b", "a", "a");
    std::snprintf(b, sizeof b, instancer, "b", "a", "b", "b");
    const std::string pathA = write("a.tsscene", std::string(kInner) + a);
    write("b.tsscene", std::string(kInner) + b);
    ASSERT_TRUE(load(pathA).isOk());
    EXPECT_EQ(log.count("Ray-server instancer 'b_files' includes the scene file '" + folder +
                        "/a.tsscene' inside itself, skipping it!"),
              1);
    EXPECT_EQ(instanceCount(), 2);  // a's box and b's box
}

// The offsets add up through both levels: middle_here lifts by 4 and the box by 1, giving (0, 0,
// 5), and inner_here adds 2 along x, giving (2, 0, 5). The inner group must also hang under the
// middle one, not at the top.
TEST_F(NestedSceneTest, ANestedSceneInsideANestedSceneIsPlacedByBothPlugins) {
    testing::ImportLogCapture log;
    write("inner.tsscene", kInner);
    write("middle.tsscene",
          std::string(kInner) +
              "ZelkScene inner_here { filepath=\"inner.tsscene\"; transform=" + at(2, 0, 0) + "; }\n");
    const std::string outer =
        write("outer.tsscene",
              "ZelkScene middle_here { filepath=\"middle.tsscene\"; transform=" + at(0, 0, 4) + "; }\n");
    ASSERT_TRUE(load(outer).isOk());
    ASSERT_EQ(instanceCount(), 2);
    EXPECT_EQ(offsetOf("middle_here", "box@node"), (Vector{0, 0, 5}));
    EXPECT_EQ(offsetOf("inner_here", "box@node"), (Vector{2, 0, 5}));
    EXPECT_EQ(scene->objectTree().objects[objectNamed("inner_here")].parent, objectNamed("middle_here"));
}

TEST_F(NestedSceneTest, ARayServerFileAtAThousandInstancesIsParsedOnce) {
    testing::ImportLogCapture log;
    write("inner.tsscene", kInner);
    std::string records;
    // Record i carries the number i and stands at x = i, so instance 999 is expected at (999, 0,
    // 1) in a group called "999_0".
    for (int i = 0; i < 1000; ++i)
        records += ", List(" + std::to_string(i) + ", " + at(i, 0, 0) + ", " + at(0, 0, 0) + ", placer)";
    // The placer is hidden, so loadNode does not place it on its own. Without that the file would
    // be loaded once more and the count would be 1001 instead of 1000.
    const std::string outer = write("outer.tsscene",
                                    "GeomRayserverInstancer files { file=\"inner.tsscene\"; flip_axis=0; }\n"
                                    "Node placer { geometry=files; visible=0; }\n"
                                    "Instancer crowd { instances=List(0" +
                                        records + "); }\n");
    ASSERT_TRUE(load(outer).isOk());
    EXPECT_EQ(log.count("Parsing scene \"" + folder + "/inner.tsscene\""), 1);
    ASSERT_EQ(instanceCount(), 1000);
    // Each instance's group is named after it, under the instancer's object.
    const int32_t crowd = objectNamed("crowd");
    // Checked before the comparison below: a crowd that was not found would be -1, which an object
    // at the top of the tree has for a parent too.
    ASSERT_GE(crowd, 0);
    EXPECT_EQ(scene->objectTree().objects[objectNamed("999_0")].parent, crowd);
    EXPECT_EQ(offsetOf("999_0", "box@node"), (Vector{999, 0, 1}));
}

TEST_F(NestedSceneTest, AFileThatCannotBeReadIsTriedOnceAndEveryPlacementOfItCountedAsDropped) {
    testing::ImportLogCapture log;
    write("broken.tsscene", "Node broken {\n  transform=Transform(\n");
    std::string records;
    for (int i = 0; i < 1000; ++i)
        records += ", List(" + std::to_string(i) + ", " + at(i, 0, 0) + ", " + at(0, 0, 0) + ", placer)";
    const std::string outer =
        write("outer.tsscene",
              "GeomRayserverInstancer files { file=\"missing.tsscene\"; flip_axis=0; }\n"
              "Node placer { geometry=files; visible=0; }\n"
              "Instancer crowd { instances=List(0" +
                  records +
                  "); }\n"
                  "ZelkScene left { filepath=\"broken.tsscene\"; }\n"
                  "ZelkScene right { filepath=\"broken.tsscene\"; }\n");
    ASSERT_TRUE(load(outer).isOk());
    // The closing double quote picks out the parse line; the warning puts the path in single
    // quotes and is counted separately below.
    EXPECT_EQ(log.count("missing.tsscene\""), 1);  // parsed once
    // One geometry placed a thousand times warns once, whereas the two ZelkScene plugins below
    // each warn under their own name although their file is parsed only once.
    EXPECT_EQ(log.count("Ray-server instancer 'files' cannot load the scene file"), 1);
    EXPECT_EQ(log.count("missing.tsscene', skipping it!"), 1);
    EXPECT_EQ(log.count("Parsing scene \"" + folder + "/broken.tsscene\""), 1);
    EXPECT_EQ(log.count("Nested scene 'left' cannot load the scene file '" + folder +
                        "/broken.tsscene', skipping it!"),
              1);
    EXPECT_EQ(log.count("Nested scene 'right' cannot load the scene file '" + folder +
                        "/broken.tsscene', skipping it!"),
              1);
    EXPECT_EQ(instanceCount(), 0);
    // A thousand placements by the instancer and one for each of the two plugins: the count goes
    // by what is absent from the picture, not by the number of warnings.
    EXPECT_EQ(scene->stats().droppedObjects, 1002);
}

// A load the user stops while a nested file's nodes are read ends there: the files placed after
// it are neither parsed nor loaded, and the stop is logged by the file it came in and the load's
// own file, not once more for every file left.
TEST_F(NestedSceneTest, ALoadStoppedInANestedFileReadsNoFileAfterIt) {
    testing::ImportLogCapture log;
    write("first.tsscene", kInner);
    write("second.tsscene", kInner);
    write("third.tsscene", kInner);
    const std::string outer = write("outer.tsscene",
                                    "ZelkScene first { filepath=\"first.tsscene\"; }\n"
                                    "ZelkScene second { filepath=\"second.tsscene\"; }\n"
                                    "ZelkScene third { filepath=\"third.tsscene\"; }\n");
    // The user's stop comes as the first nested file tells of its node.
    ctx = std::make_unique<Scene::LoadTempData>(kLoadNewScene);
    // The context is built here instead of through load(), because the progress callback has to be
    // set before the import starts.
    ctx->setAsset(scene->getOrCreateLoadedAsset(outer.c_str()), "");
    // The callback captures nothing, so the scene reaches it through the user pointer. loadNodes
    // reports after a node is converted, and a file with one node does report it, so the stop
    // falls between the first file's node and the second file.
    ctx->progress = [](void* user, const char* text, int, int) {
        if (std::string(text).rfind("Loaded node", 0) == 0) static_cast<Scene*>(user)->loadShares().askStop();
    };
    ctx->progressUser = scene.get();
    const TsUtils::ErrorCode err = importTssceneFile(*scene, *ctx, outer.c_str(), converters);
    EXPECT_EQ(err.getCode(), 3) << err.toString().c_str();
    EXPECT_EQ(log.count("Parsing scene \"" + folder + "/first.tsscene\""), 1);
    // Neither line may appear: the load has to notice the stop before it turns to the next plugin,
    // not after opening that plugin's file.
    for (const char* later : {"second", "third"}) {
        const std::string path = folder + "/" + later + ".tsscene";
        EXPECT_EQ(log.count("Parsing scene \"" + path + "\""), 0) << later;
        EXPECT_EQ(log.count("The scene load stopped on request while parsing " + path + "."), 0) << later;
    }
    EXPECT_EQ(log.count("The scene load stopped on request while loading " + folder + "/first.tsscene."), 1);
    EXPECT_EQ(log.count("The scene load stopped on request while loading " + outer + "."), 1);
}

TEST_F(NestedSceneTest, TheMeshesOfANestedFileAreReadWholeFromItsKeptParsedScene) {
    // Large enough that the background mesh task is still reading while the load goes on.
    const int32_t n = 300000;
    write("big.tsscene", fanMesh("big_mesh", n) + "Node big@node { geometry=big_mesh; }\n");
    // The ring of the fan lies at height 1 and the second plugin lifts it by 10, which gives the
    // 11 expected of the bounds. Bounds that covered only the first placement would end at 1.
    const std::string outer = write("outer.tsscene",
                                    "ZelkScene first { filepath=\"big.tsscene\"; }\n"
                                    "ZelkScene second { filepath=\"big.tsscene\"; transform=" +
                                        at(0, 0, 10) + "; }\n");
    ASSERT_TRUE(load(outer).isOk());
    EXPECT_EQ(instanceCount(), 2);
    EXPECT_EQ(scene->stats().faces, n);  // one mesh, read once, whole
    EXPECT_NE(assetImportState(*scene->getOrCreateLoadedAsset((folder + "/big.tsscene").c_str())).parsed,
              nullptr);
    // The bounds cover both placements.
    EXPECT_FLOAT_EQ(ctx->bounds[5], 11.0f);
}

}  // namespace
}  // namespace nebx
