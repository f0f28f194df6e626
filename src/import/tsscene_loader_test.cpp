/*
 * Runs the loading driver on sample and scratch files and checks what it leaves behind: the
 * returned error, log lines, progress calls, the load record, and the scene with its assets. One
 * fixture holds a hub, a scene and a converter table. Its load helper builds a fresh context and
 * record, then starts an outermost load, while the scene and the collected progress carry over, so
 * the order of loads within a test matters. The merge tests swap the node converter for one
 * steered by two globals. The handedness, naming, up-axis, percentage and tone-mapping helpers are
 * called directly, without loading a scene.
 */
#include "src/import/tsscene_loader.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/os/scratch_folder_for_tests.h"
#include "src/import/color_mapping.h"
#include "src/import/import_fixture_test.h"
#include "src/import/import_state.h"
#include "src/import/zelk_plugin_map.h"
#include "src/properties/post_process_options.h"
#include "src/properties/property.h"
#include "src/properties/property_descriptions_manager.h"
#include "src/properties/renderer_options.h"
#include "src/scene/blas_wrapper.h"
#include "src/scene/camera_state.h"
#include "src/scene/light_shapes.h"
#include "src/scene/scene_services.h"
#include "src/scene/scene_test_support.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx {
namespace {

using TsUtils::Matrix;
using TsUtils::Vector;

// One call of the progress callback. The text is copied into a string, so it can still be compared
// after the load has returned.
struct Progress {
    std::string text;
    int current, total;
};

// A scene without devices, loaded through the driver with converters the test chooses.
class TssceneLoaderTest : public ::testing::Test {
protected:
    // makeHub runs while the scene is being constructed and writes to the hub, which works because
    // the hub is declared before the scene and so already exists.
    TssceneLoaderTest() : scene(makeHub(), sceneServices) {
        // The merge tests add their shapes and instances to this structure through scene.tlas().
        internals(scene).tlas() =
            new TLASWrapper(scene.devices(), "Main TLAS", nullptr, scene.movingInstances());
    }
    // A main load deletes its parsed scene in the background. Waiting here, in the destructor's
    // body, lets that work end while the hub and the scene still exist.
    ~TssceneLoaderTest() override { waitForSceneDeletions(); }
    SceneHub& makeHub() {
        // The plugin types must be in the hub before the scene is constructed with it.
        hub.pluginManager = testing::pluginTypes();
        return hub;
    }
    // Loads the file into a fresh context; the record is kept for inspection.
    TsUtils::ErrorCode load(const std::string& path, int32_t mode, bool keep = false, const char* name = "") {
        // A new context per load means that bounds, group object and up axis start afresh, so
        // checks on ctx see the latest load alone.
        ctx = std::make_unique<Scene::LoadTempData>(mode);
        // The same path yields the same asset as long as the scene lives, which the test of a
        // reused parse relies on. An empty name makes a merged file's group take its name from the
        // file.
        ctx->setAsset(scene.getOrCreateLoadedAsset(path.c_str()), name);
        // The callback is a plain function pointer, so the lambda cannot capture anything; the
        // fixture reaches it through progressUser.
        ctx->progress = [](void* user, const char* text, int current, int total) {
            static_cast<TssceneLoaderTest*>(user)->progress.push_back(Progress{text, current, total});
        };
        ctx->progressUser = this;
        // Both option pointers are read anew for each load, so a test may set them between two
        // loads and only the later one sees them.
        ctx->fogOptions = fogOptions;
        ctx->toneMapOptions = toneMapOptions;
        // The record copies the converter table here: a converter changed afterwards counts from
        // the next load on.
        record = std::make_unique<TssceneLoad>(*ctx, converters);
        // No parent and no parent transform make this an outermost load. With keep set, the parsed
        // scene stays with its asset afterwards.
        return parseTssceneFile(scene, *record, path.c_str(), keep, nullptr, nullptr);
    }
    // Counts the calls whose text contains the given part, over all loads since the list was last
    // cleared. Two loads that both succeed therefore give 2 for the success message.
    int progressCount(const std::string& text) const {
        int n = 0;
        for (const Progress& p : progress) n += p.text.find(text) != std::string::npos;
        return n;
    }

    // The order of these three members matters: the scene is constructed from the hub and the
    // import records, and is destroyed before them.
    SceneHub hub;
    SceneImportRecords sceneServices;
    Scene scene;
    TssceneConverters converters;
    // Where the loads' fog and colour mapping go (null: not read).
    RendererOptions* fogOptions = nullptr;
    PostProcessOptions* toneMapOptions = nullptr;
    // The record refers to the context instead of copying it. Declared after it, the record is
    // destroyed first.
    std::unique_ptr<Scene::LoadTempData> ctx;
    std::unique_ptr<TssceneLoad> record;
    std::vector<Progress> progress;
};

// A failed parse must end with one last progress message and leave both the scene and the asset's
// counters untouched.
TEST_F(TssceneLoaderTest, AParseErrorEndsTheLoadWithTheFileAndLine) {
    testing::ImportLogCapture log;
    const std::string path = testing::sceneFile("broken.tsscene");
    TsUtils::ErrorCode err = load(path, kLoadNewScene);
    EXPECT_TRUE(err.isError());
    // Calling back() on an empty list is undefined, so the test stops here if no progress arrived.
    ASSERT_FALSE(progress.empty());
    const Progress& last = progress.back();
    EXPECT_EQ(last.text, "ERROR: Failed to parse scene \"" + path + "\" (see log)");
    // 0 of 0 marks the failure; a load that succeeds ends with 1 of 1.
    EXPECT_EQ(last.current, 0);
    EXPECT_EQ(last.total, 0);
    EXPECT_EQ(log.count("Parser error at " + path + ":7: "), 1);
    // Nothing was converted and the scene is as before.
    EXPECT_EQ(progressCount("Creating plugins ..."), 0);
    EXPECT_EQ(log.count("Loading SettingsUnitsInfo"), 0);
    EXPECT_EQ(scene.objectTree().count(), 0);
    // The asset itself exists, since the helper created it, but it holds no parse and the failed
    // load is not counted.
    EXPECT_EQ(assetImportState(*ctx->asset).parsed, nullptr);
    EXPECT_EQ(assetImportState(*ctx->asset).loadCount, 0);
}

// A file of no bytes or of white space alone is no scene: the load fails with the file's name
// and why, converting nothing. Comments alone, however far down, parse as a scene of nothing.
TEST_F(TssceneLoaderTest, AnEmptyOrBlankFileIsNoSceneWhereCommentsAloneAre) {
    // Long enough that a decision made on the first read alone would be wrong: one case has white
    // space only over 20001 bytes, another has a comment after the first 10001.
    const std::string spaces(10000, ' ');
    const struct {
        const char* name;
        std::string text;
        const char* what;  // what the file holds, as the messages say; null: the file loads
    } cases[] = {
        {"zero bytes", "", "is empty"},
        {"white space", " \n\t\r\n \f\v\n", "holds nothing but white space"},
        {"white space past the first read", spaces + "\n" + spaces, "holds nothing but white space"},
        {"a comment", "// nothing but a comment\n", nullptr},
        {"a comment past the first read", spaces + "\n// a comment\n", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A capture per case keeps the log counts below at exactly 1 instead of adding up over the
        // table.
        testing::ImportLogCapture log;
        testing::ScratchFile file("blank.tsscene", c.text);
        // The list is not emptied by load, so messages of the previous case would otherwise be
        // found here.
        progress.clear();
        const TsUtils::ErrorCode err = load(file.path(), kLoadNewScene);
        // Rows without a message must load, and the checks of the failure messages do not apply to
        // them.
        if (!c.what) {
            EXPECT_TRUE(err.isOk()) << err.toString().c_str();
            continue;
        }
        ASSERT_TRUE(err.isError());
        const std::string text = err.toString().c_str();
        // The reason appears in two wordings, one in the returned error and one in the log, and
        // both name the file.
        EXPECT_NE(text.find(file.path() + ": the file " + c.what + ", it is not a scene"), std::string::npos)
            << text;
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back().text, "ERROR: Failed to parse scene \"" + file.path() + "\" (see log)");
        EXPECT_EQ(log.count("Scene file " + file.path() + " " + c.what + ": it is not a scene"), 1);
        EXPECT_EQ(progressCount("Creating plugins ..."), 0);
        EXPECT_EQ(assetImportState(*ctx->asset).loadCount, 0);
    }
}

// Eight characters is the length of ".tsscene", but the ending is not looked at: "abcdefghij" has
// ten characters and gives "ab", while "short.ts" has exactly eight and gives an empty name. Both
// kinds of slash end the folder part.
TEST(SceneNameTest, FileNameMinusItsLastEightCharacters) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"/scenes/cube.tsscene", "cube"},
        {"cube.tsscene", "cube"},
        {"/a/x.tsscene", "x"},
        {"/a/b/12345678", ""},
        {"/a/short.ts", ""},
        {"/a/b/abcdefghij", "ab"},
        {"C:\\scenes\\room.tsscene", "room"},
        // Bytes that are not UTF-8 read as Latin-1, as other names from files; UTF-8 kept.
        {"/a/caf\xE9.tsscene", "caf\xC3\xA9"},
        {"/a/Gr\xC3\xBC\xC3\x9F.tsscene", "Gr\xC3\xBC\xC3\x9F"},
    };
    for (const auto& c : cases) EXPECT_STREQ(sceneNameFromPath(c.path).c_str(), c.name) << c.path;
}

// Keeping the parse is what makes the reuse possible: the second load finds it on the asset and
// goes straight to filling the plugin map.
TEST_F(TssceneLoaderTest, ASecondLoadOfTheAssetReusesItsParseAndPrintsNoSummary) {
    testing::ImportLogCapture log;
    const std::string path = testing::sceneFile("y_up.tsscene");
    ASSERT_TRUE(load(path, kLoadGeometry, true).isOk());
    ParsedScene* parsed = assetImportState(*ctx->asset).parsed;
    ASSERT_NE(parsed, nullptr);
    ASSERT_TRUE(load(path, kLoadGeometry, true).isOk());
    // The same pointer as before shows that the file was not parsed into a new scene.
    EXPECT_EQ(assetImportState(*ctx->asset).parsed, parsed);
    EXPECT_EQ(assetImportState(*ctx->asset).loadCount, 2);
    EXPECT_EQ(ctx->asset->mainScene, 0);  // appended, not the main scene
    // Parsing and the plugin summary happen once for the two loads, whereas the plugin map is
    // filled and success is reported each time.
    EXPECT_EQ(log.count("Parsing scene \""), 1);
    EXPECT_EQ(log.count("Found plug-ins - all scenes (last scene): "), 1);
    EXPECT_EQ(log.count("Filling plug-in map took"), 2);
    EXPECT_EQ(progressCount(" loaded successfully."), 2);
}

TEST_F(TssceneLoaderTest, AMainLoadDeletesItsParseAndSetsTheSceneUp) {
    testing::ImportLogCapture log;
    ASSERT_TRUE(load(testing::sceneFile("y_up.tsscene"), kLoadNewScene).isOk());
    EXPECT_EQ(assetImportState(*ctx->asset).parsed, nullptr);
    // The line with the deletion time is written by the background deletion, so counting it
    // without waiting would depend on timing.
    waitForSceneDeletions();
    EXPECT_EQ(log.count("Deleting scene asynchronously..."), 1);
    EXPECT_EQ(log.count("Zelk scene deleted in "), 1);
    EXPECT_EQ(scene.mainAsset(), ctx->asset);
    // The context notes that Y is up while the camera state notes whether Z is, so the two values
    // are opposite for this file.
    EXPECT_EQ(ctx->upAxisY, 1);
    EXPECT_EQ(scene.activeCameraState()->upAxisZ, 0);
    EXPECT_FLOAT_EQ(scene.activeCameraState()->sceneScale, 0.01f);
    EXPECT_EQ(scene.defaultSubdivLevel(), 5);
    const AssetImportState& asset = assetImportState(*ctx->asset);
    EXPECT_EQ(ctx->asset->mainScene, 1);
    EXPECT_EQ(asset.primaryChannel, 0);  // Maya
    EXPECT_EQ(asset.materialVersion, 6);
    EXPECT_EQ(asset.materialSceneNames, 0);
    // A main scene makes no group object and stays right-handed.
    EXPECT_EQ(ctx->rootObject, -1);
    EXPECT_TRUE(record->rootTransform.isIdentity());
    EXPECT_EQ(log.count("Loaded 'y_up' | "), 1);
    // Nothing of geometry: the bounds stay the empty box.
    EXPECT_EQ(ctx->bounds[0], 1e20f);
    // Elements 0 to 2 are the minimum and 3 to 5 the maximum. The empty box is inverted, so the
    // first real box replaces both sides when it is merged in.
    EXPECT_EQ(ctx->bounds[3], -1e20f);
    EXPECT_EQ(progressCount("Creating plugins ..."), 1);
}

// The expected transform is the identity with its first column negated, which takes the point (1,
// 2, 3) to (-1, 2, 3).
TEST_F(TssceneLoaderTest, ALeftHandedMainSceneIsMirroredInX) {
    ASSERT_TRUE(load(testing::sceneFile("left_handed.tsscene"), kLoadNewScene).isOk());
    Transform expected;
    expected.m.col[0].x = -1;
    EXPECT_EQ(record->rootTransform, expected);
    EXPECT_EQ(record->leftHanded, 1);
    // The handedness is kept with the scene's import state as well as in the record of this load.
    EXPECT_EQ(sceneImportState(scene).leftHanded, 1);
}

// The rows show which sign wins. A stated coordinate system decides, even against a Cinema 4D
// host. A view matrix decides by mirroring: the one with -1 in its last column has determinant -1
// and is left-handed, the other is a pure rotation with determinant 1. The host name counts when
// neither is present, and a file with none of these is right-handed.
TEST_F(TssceneLoaderTest, HandednessDecisions) {
    const struct {
        const char* text;
        bool left;
    } cases[] = {
        {"SettingsUnitsInfo u {\n  coordinate_system=1;\n}\n", true},
        {"SettingsUnitsInfo u {\n  coordinate_system=0;\n}\n"
         "InfoRenderEngine i {\n  host=\"Cinema 4D\";\n}\n",
         false},
        {"RenderView v {\n  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, -1)), "
         "Vector(0, 0, 0));\n}\n",
         true},
        {"RenderView v {\n  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 0, 1), Vector(0, -1, 0)), "
         "Vector(0, 0, 0));\n}\n",
         false},
        {"InfoRenderEngine i {\n  host=\"CINEMA 4D\";\n}\n", true},
        {"InfoRenderEngine i {\n  host=\"Maya\";\n}\n", false},
        {"BRDFDiffuse b {\n}\n", false},
    };
    for (const auto& c : cases) {
        testing::ScratchFile file("handed.tsscene", c.text);
        testing::ParsedFile parsed(file.path());
        ASSERT_TRUE(parsed.error.isOk()) << c.text;
        // The decision reads the plugin map alone, so parsing the file and filling a map is
        // enough; no scene is loaded.
        ZelkPluginMap map;
        map.fillFromPlugman(parsed.plugins());
        EXPECT_EQ(isLeftHandedScene(map), c.left) << c.text;
    }
}

// Mode 1 turns only when the two up axes differ, mode 0 does not turn even then, and modes 2 and 3
// turn even when the axes agree.
TEST(UpAxisMatrixTest, RotationsAndMirrors) {
    const Vector z{0, 0, 1}, y{0, 1, 0};
    const Matrix I = Matrix::identity();
    // A turn from Z up to Y up followed by a mirror in Z: Y goes to (0, 0, -1) and is mirrored to
    // (0, 0, 1), while Z goes to (0, 1, 0) and stays. With the mirror applied first, both columns
    // would have the opposite sign.
    const Matrix swapYZ{{{1, 0, 0}, {0, 0, 1}, {0, 1, 0}}};
    const Matrix mirrorZ{{{1, 0, 0}, {0, 1, 0}, {0, 0, -1}}};
    // The matrices are listed column by column, so the second triple is where Y goes: here (0, 0,
    // 1).
    const Matrix yUpToZUp{{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}};  // -90 degrees about X
    const Matrix zUpToYUp{{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}};  // +90 degrees about X
    const struct {
        int32_t mode;
        Vector rendererUp, sceneUp;
        bool mirror;
        Matrix expected;
    } cases[] = {
        {1, z, z, false, I},      {1, z, y, false, yUpToZUp}, {1, y, z, false, zUpToYUp},
        {0, z, y, false, I},      {2, z, z, false, zUpToYUp}, {3, z, z, false, yUpToZUp},
        {1, z, z, true, mirrorZ}, {2, z, z, true, swapYZ},    {1, y, z, true, swapYZ},
    };
    for (const auto& c : cases) {
        const Matrix m = makeUpAxisMatrix(c.mode, c.rendererUp, c.sceneUp, c.mirror);
        for (int col = 0; col < 3; ++col) {
            EXPECT_NEAR(m.col[col].x, c.expected.col[col].x, 1e-6f) << c.mode << " col " << col;
            EXPECT_NEAR(m.col[col].y, c.expected.col[col].y, 1e-6f) << c.mode << " col " << col;
            EXPECT_NEAR(m.col[col].z, c.expected.col[col].z, 1e-6f) << c.mode << " col " << col;
        }
    }
}

// ---- Merged files with a node converter of the test's own ------------------------------------

int g_nodesToAdd = 1;
// The converter table holds plain function pointers that cannot carry state, so the tests pass the
// node count and the shape through globals.
BLASWrapper* g_blas = nullptr;
// Takes the place of the node conversion. It hangs its objects under the load's group object and
// queues an instance for each, which the driver places in the bounds at the end.
void addTestNodes(Scene& scene, const ZelkPluginMap&, TssceneLoad& load) {
    for (int i = 0; i < g_nodesToAdd; ++i) {
        const int32_t object = scene.objectTree().addObject(nullptr, "node", load.ctx.rootObject, -1, 0);
        ++scene.stats().nodes;
        PendingInstance instance;
        instance.blas = g_blas;
        // Spaces the nodes along X: the first stays at 0, the second goes to 10.
        instance.transform.offs = Vector{10.0f * float(i), 0, 0};
        instance.objectIndex = object;
        load.pendingInstances.add(instance);
    }
}

class MergeTest : public TssceneLoaderTest {
protected:
    // Every merge test must set the node count itself, since only the shape is reset here.
    void SetUp() override {
        converters.loadNodes = addTestNodes;
        // A shape left from an earlier test belonged to that test's scene, which no longer exists.
        g_blas = nullptr;
    }
};

// The single node and the group end up as one object: it carries the file's name, has no parent
// and is the load's root object.
TEST_F(MergeTest, AMergedFileWithOneObjectHasNoGroup) {
    g_nodesToAdd = 1;
    ASSERT_TRUE(load(testing::sceneFile("left_handed.tsscene"), kLoadGeometry).isOk());
    ASSERT_EQ(scene.objectTree().count(), 1);
    EXPECT_STREQ(scene.objectTree().objectName(0).c_str(), "left_handed");
    EXPECT_EQ(scene.objectTree().objects[0].parent, -1);
    EXPECT_EQ(ctx->rootObject, 0);
    EXPECT_STREQ(record->rootPath.c_str(), "left_handed");
}

TEST_F(MergeTest, AMergedFileWithSeveralObjectsKeepsAUniquelyNamedGroup) {
    g_nodesToAdd = 2;
    ASSERT_TRUE(load(testing::sceneFile("left_handed.tsscene"), kLoadGeometry).isOk());
    ASSERT_TRUE(load(testing::sceneFile("left_handed.tsscene"), kLoadGeometry).isOk());
    // Each load adds a group and two nodes: objects 0 to 2 come from the first, 3 to 5 from the
    // second. Object 4 is therefore the first node of the second group.
    ASSERT_EQ(scene.objectTree().count(), 6);
    EXPECT_STREQ(scene.objectTree().objectName(0).c_str(), "left_handed");
    EXPECT_STREQ(scene.objectTree().objectName(3).c_str(), "left_handed@1");
    EXPECT_EQ(scene.objectTree().objects[4].parent, 3);
    EXPECT_EQ(ctx->rootObject, 3);
    // A given name is taken as it is.
    ASSERT_TRUE(load(testing::sceneFile("left_handed.tsscene"), kLoadGeometry, false, "Imported").isOk());
    EXPECT_STREQ(scene.objectTree().objectName(ctx->rootObject).c_str(), "Imported");
}

TEST_F(MergeTest, EmptyBoxesLeaveTheBoundsAndOthersGrowThem) {
    g_nodesToAdd = 2;
    // A shape without geometry has an inverted box. Its placed instances must be passed over, or
    // they would spoil the bounds.
    g_blas = scene.tlas()->addBLAS("empty", nullptr);
    scene.tlas()->addInstance(g_blas, nullptr, 0, nullptr);
    ASSERT_TRUE(load(testing::sceneFile("left_handed.tsscene"), kLoadGeometry).isOk());
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(ctx->bounds[k], 1e20f);
        EXPECT_EQ(ctx->bounds[k + 3], -1e20f);
    }
    // A unit rectangle (z = 0) placed twice, 10 apart in x.
    g_blas = scene.tlas()->addBLAS("rect", nullptr);
    createRectangleLightShape(g_blas, 2, 2);
    scene.tlas()->addInstance(g_blas, nullptr, 0, nullptr);
    const BLASBounds b = scene.tlas()->getBLASBounds(g_blas);
    // Makes sure the rectangle's box is a real one; with an empty box the comparisons below would
    // prove nothing.
    ASSERT_LE(b.min[0], b.max[0]);
    ASSERT_TRUE(load(testing::sceneFile("left_handed.tsscene"), kLoadGeometry).isOk());
    EXPECT_FLOAT_EQ(ctx->bounds[0], b.min[0]);
    // The minimum comes from the node at 0 and the maximum from the node at 10: a box ending at x
    // = 1 would give 11.
    EXPECT_FLOAT_EQ(ctx->bounds[3], b.max[0] + 10.0f);
    // The bounds are also kept with the asset, beyond the life of the load context.
    EXPECT_FLOAT_EQ(assetImportState(*ctx->asset).boundsMax[0], b.max[0] + 10.0f);
    // The queue is emptied once its instances have been counted into the bounds.
    EXPECT_EQ(record->pendingInstances.count(), 0);
}

TEST_F(MergeTest, AMergedYUpFileTurnsItsGroupIntoTheZUpScene) {
    g_nodesToAdd = 2;
    // Sets up a scene with Z up and one metre per unit, so that the file differs from it in both
    // axis and units.
    scene.activeCameraState()->upAxisZ = 1;
    scene.activeCameraState()->sceneScale = 1.0f;
    ASSERT_TRUE(load(testing::sceneFile("y_up.tsscene"), kLoadGeometry).isOk());
    // The units of the file scale the root transform; the up axis goes on the group object.
    EXPECT_FLOAT_EQ(record->rootTransform.m.col[0].x, 0.01f);
    EXPECT_EQ(scene.objectTree().objects[ctx->rootObject].flags & 0x2, 0x2);  // up is Y
    // The record stores the matrix column by column, three floats each: elements 3 to 5 are column
    // 1 and 6 to 8 are column 2.
    const auto w = scene.objectTree().worldRecord(ctx->rootObject);
    EXPECT_NEAR(w[5], 1.0f, 1e-6f);   // column 1 = (0, 0, 1)
    EXPECT_NEAR(w[7], -1.0f, 1e-6f);  // column 2 = (0, -1, 0)
    // The appended file changed neither the scene's up axis nor its units.
    EXPECT_EQ(scene.activeCameraState()->upAxisZ, 1);
    EXPECT_EQ(scene.activeCameraState()->sceneScale, 1.0f);
}

// No material manager is involved here, so the default converter only notes the names of the
// plugins handed to it, in order.
TEST_F(TssceneLoaderTest, MaterialsOnlyLoadsHandOnEveryMaterial) {
    ASSERT_TRUE(load(testing::sceneFile("y_up.tsscene"), kLoadMaterials).isOk());
    ASSERT_EQ(record->materialRequests.count(), 2);
    EXPECT_STREQ(record->materialRequests[0].c_str(), "red_mtl");
    EXPECT_STREQ(record->materialRequests[1].c_str(), "other_mtl");
    EXPECT_EQ(scene.objectTree().count(), 0);  // no group for a material-only load
}

TEST_F(TssceneLoaderTest, ACameraOnlyLoadLogsNeitherSummaryNorLoadedLine) {
    testing::ImportLogCapture log;
    ASSERT_TRUE(load(testing::sceneFile("y_up.tsscene"), kLoadCameras).isOk());
    EXPECT_EQ(log.count("Found plug-ins"), 0);
    EXPECT_EQ(log.count("Loaded '"), 0);
    // The output settings are still read in a load that asks for cameras alone.
    EXPECT_EQ(log.count("Loading SettingsOutput"), 1);
}

TEST(ParsingProgressTest, EachWholePercentageOnceAndNeverZero) {
    std::vector<int> seen;
    ParsingProgress p(
        [](void* user, const char* text, int current, int total) {
            EXPECT_EQ(total, 100);
            EXPECT_STREQ(text, "Parsing scene \"f.tsscene\" ...");
            static_cast<std::vector<int>*>(user)->push_back(current);
        },
        &seen, "f.tsscene");
    // One percent is 30 units, so steps of 7 reach every percentage several times and the repeats
    // must be dropped. The loop ends at 2996, which is 99.87 percent; the extra call below makes
    // sure of the end.
    for (int v = 0; v <= 3000; v += 7) p.setProgress(v, 3000);
    p.setProgress(3000, 3000);
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[size_t(i)], i + 1);
    // A total of 0 counts as 1; a value of 0 is never reported.
    std::vector<int> other;
    ParsingProgress q([](void* user, const char*, int current,
                         int) { static_cast<std::vector<int>*>(user)->push_back(current); },
                      &other, "g.tsscene");
    // Nothing done out of nothing is still 0 percent, so the callback stays silent.
    q.setProgress(0, 0);
    EXPECT_TRUE(other.empty());
    q.setProgress(1, 0);
    EXPECT_EQ(other, std::vector<int>{100});
}

TEST_F(TssceneLoaderTest, AParseReportsItsProgress) {
    ASSERT_TRUE(load(std::string(KESTRIX_SAMPLES_DIR) + "/cube.tsscene", kLoadNewScene).isOk());
    EXPECT_GE(progressCount("Parsing scene \""), 1);
    // Only the parsing messages carry percentages, so the others are left out of this check.
    for (const Progress& p : progress)
        if (p.text.find("Parsing scene") == 0) {
            EXPECT_GT(p.current, 0);
            EXPECT_EQ(p.total, 100);
        }
    // Success is reported last, as 1 of 1.
    EXPECT_EQ(progress.back().current, 1);
    EXPECT_EQ(progress.back().total, 1);
}

// The environment fog is read after the environment into the options the loader is given,
// its lengths in metres by the file's units; without options it is not read.
TEST_F(TssceneLoaderTest, TheEnvironmentFogGoesToTheOptionsTheLoaderIsGiven) {
    PropertyDescriptionsManager descriptions;
    RendererOptions options(descriptions);
    // The defaults have the fog switched off, so the first load below shows that it leaves options
    // it was not given alone.
    options.list->resetToDefaults();
    const std::string fogSample = std::string(KESTRIX_SAMPLES_DIR) + "/fog_sample.tsscene";
    ASSERT_TRUE(load(fogSample, kLoadNewScene).isOk());
    EXPECT_FALSE(options.scatter_fog_enable->getBool());

    // Takes effect with the next load, whose context receives the pointer.
    fogOptions = &options;
    ASSERT_TRUE(load(fogSample, kLoadNewScene).isOk());
    EXPECT_TRUE(options.scatter_fog_enable->getBool());
    EXPECT_FLOAT_EQ(options.scatter_fog_distance_meters->getFloat(), 10.0f);
    EXPECT_FLOAT_EQ(options.scatter_fog_height_meters->getFloat(), 5.0f);
    EXPECT_FLOAT_EQ(options.scatter_fog_color->getFloats()[2], 0.8f);
    // A new scene without a fog switches it off; a file added to the scene leaves it.
    ASSERT_TRUE(load(std::string(KESTRIX_SAMPLES_DIR) + "/cube.tsscene", kLoadGeometry).isOk());
    EXPECT_TRUE(options.scatter_fog_enable->getBool());
    ASSERT_TRUE(load(std::string(KESTRIX_SAMPLES_DIR) + "/cube.tsscene", kLoadNewScene).isOk());
    EXPECT_FALSE(options.scatter_fog_enable->getBool());
}

// A scene's colour mapping goes to the post-processing options a new main scene's load is
// given: exponential mappings as Hable's filmic curve, Reinhard as the highlight burn; a file
// added to the scene, or one without colour mapping, leaves the options as they are.
TEST(ColorMapping, TheMappingsAsToneMapping) {
    // One row gives a mapping type, its burn value and the flag to apply nothing, followed by the
    // expected filmic switch and highlight burn.
    struct Case {
        int32_t type;
        float burn;
        int32_t nothing;
        bool filmic;
        float highlightBurn;
    } cases[] = {
        {0, 1, 0, false, 1},  {1, 1, 0, true, 1},      {2, 1, 0, true, 1},          {3, 0.5f, 0, true, 1},
        {4, 1, 0, false, 1},  {5, 1, 0, false, 1},     {6, 0.25f, 0, false, 0.25f}, {6, 3, 0, false, 1},
        {6, -1, 0, false, 0}, {6, 0.25f, 1, false, 1}, {1, 1, 1, false, 1},         {7, 0.5f, 0, false, 1},
    };
    // Types 1 to 3 turn the filmic curve on and keep a burn of 1, whatever their burn value. Type
    // 6 passes its burn on, held to 0 to 1: 0.25 stays, 3 becomes 1 and -1 becomes 0. The
    // remaining types, and any row told to apply nothing, give the neutral result.
    for (const Case& c : cases) {
        const SceneToneMapping t = toneMappingOf(c.type, c.burn, c.nothing);
        EXPECT_EQ(t.applyFilmic, c.filmic) << c.type << " " << c.burn << " " << c.nothing;
        // The curve type is checked only where the curve is switched on.
        if (t.applyFilmic) {
            EXPECT_EQ(t.filmicType, 1);
        }
        EXPECT_FLOAT_EQ(t.highlightBurn, c.highlightBurn) << c.type << " " << c.burn << " " << c.nothing;
    }
}

TEST_F(TssceneLoaderTest, ASceneFilesColourMappingGoesToThePostProcessingOptions) {
    const std::string folder = kxos::uniqueScratchFolder("kx_color_mapping_");
    // With an empty folder name the paths built below would start at the root of the file system,
    // so the test stops first.
    ASSERT_FALSE(folder.empty());
    // The settings are appended to a complete scene, so each file loads like an ordinary one and
    // differs only in its colour mapping.
    const std::string cube = kxos::fileContent(std::string(KESTRIX_SAMPLES_DIR) + "/cube.tsscene");
    auto write = [&](const char* name, const char* settings) {
        const std::string path = std::string(folder) + "/" + name;
        // The stream is a temporary that closes at the end of this statement, so the whole text is
        // in the file before it is loaded.
        std::ofstream(path) << cube << "\n" << settings << "\n";
        return path;
    };
    const std::string exponential = write("exponential.tsscene", "SettingsColorMapping cm { type=1; }");
    // This plugin kind has a burn parameter of its own, reinhard_burn_value, where the plain kind
    // uses bright_mult for the burn.
    const std::string reinhard =
        write("reinhard.tsscene", "SettingsColorMappingModo cm { type=6; reinhard_burn_value=0.3; }");
    PropertyDescriptionsManager descriptions;
    PostProcessOptions options(descriptions);
    options.list->resetToDefaults();

    ASSERT_TRUE(load(exponential, kLoadNewScene).isOk());
    EXPECT_FALSE(options.apply_filmic->getBool()) << "no options given: not read";
    toneMapOptions = &options;
    ASSERT_TRUE(load(exponential, kLoadNewScene).isOk());
    EXPECT_TRUE(options.apply_filmic->getBool());
    EXPECT_EQ(options.filmic_type->getInt(), 1);
    ASSERT_TRUE(load(reinhard, kLoadGeometry).isOk());
    EXPECT_TRUE(options.apply_filmic->getBool()) << "an added file keeps the scene's mapping";
    ASSERT_TRUE(load(reinhard, kLoadNewScene).isOk());
    // The new mapping replaces the old one as a whole: the filmic curve goes off when the Reinhard
    // burn comes in.
    EXPECT_FALSE(options.apply_filmic->getBool());
    EXPECT_NEAR(options.hilight_burn->getFloat(), 0.3f, 1e-6f);
    EXPECT_TRUE(options.apply_exposure->getBool());
    ASSERT_TRUE(load(std::string(KESTRIX_SAMPLES_DIR) + "/cube.tsscene", kLoadNewScene).isOk());
    EXPECT_NEAR(options.hilight_burn->getFloat(), 0.3f, 1e-6f) << "no colour mapping: as it was";
    std::filesystem::remove_all(folder);
}

// The parts of a colour mapping that the tone mapping does not take are named in a warning
// when they are set away from neutral; a mapping told to apply nothing, or no gamma, says
// nothing of them. A mapping type the file format does not have, or a Reinhard burn outside
// 0 to 1, is named with what the image gets instead (linear colours, the nearest burn).
TEST_F(TssceneLoaderTest, ColourMappingSettingsTheRendererDoesNotApplyAreNamed) {
    const std::string folder = kxos::uniqueScratchFolder("kx_color_mapping_");
    ASSERT_FALSE(folder.empty());
    const std::string cube = kxos::fileContent(std::string(KESTRIX_SAMPLES_DIR) + "/cube.tsscene");
    // The expected texts of the "sets" kind end in a comma, so they fix the whole list of names
    // and not just its beginning. For type 6, bright_mult is the burn in the plain plugin and goes
    // unnamed, but in the Modo kind it is a multiplier and is named. With adaptation_only=2 gamma
    // is not mentioned; with 1 nothing is, not even an unknown type.
    const struct {
        const char* settings;
        const char* named;  // null: no warning
    } cases[] = {
        {"SettingsColorMapping cm { type=1; }", nullptr},
        {"SettingsColorMapping cm { type=6; bright_mult=0.3; }", nullptr},
        {"SettingsColorMapping cm { type=4; gamma=2.2; }", "sets gamma,"},
        {"SettingsColorMapping cm { type=0; gamma=2.2; adaptation_only=2; }", nullptr},
        {"SettingsColorMapping cm { type=0; dark_mult=0.5; bright_mult=2; exposure=Color(0.5, 0.5, 0.5); }",
         "sets dark_mult, bright_mult, exposure,"},
        {"SettingsColorMapping cm { type=0; clamp_output=1; gamma=2.2; adaptation_only=1; }", nullptr},
        {"SettingsColorMappingModo cm { type=6; reinhard_burn_value=0.3; bright_mult=0.5; multiplier=2; }",
         "sets bright_mult, multiplier,"},
        {"SettingsColorMapping cm { type=1; clamp_output=1; }", "sets clamp_output,"},
        {"SettingsColorMapping cm { type=42; }",
         "has type 42, which is no colour mapping (0 to 6); it leaves the colours linear"},
        {"SettingsColorMapping cm { type=-1; }", "has type -1,"},
        {"SettingsColorMapping cm { type=6; bright_mult=-3; }",
         "has a burn value of -3, outside 0 to 1; it burns with 0"},
        {"SettingsColorMappingModo cm { type=6; reinhard_burn_value=3; }",
         "has a burn value of 3, outside 0 to 1; it burns with 1"},
        {"SettingsColorMapping cm { type=5; bright_mult=1; }", nullptr},
        {"SettingsColorMapping cm { type=42; adaptation_only=1; }", nullptr},
    };
    PropertyDescriptionsManager descriptions;
    PostProcessOptions options(descriptions);
    // Without options the colour mapping is not read at all, and no row could produce a warning.
    toneMapOptions = &options;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        // Every row rewrites the same file. That works because a main load drops its parsed scene,
        // so the next load parses the new text instead of reusing the old.
        const std::string path = folder + "/mapped.tsscene";
        std::ofstream(path) << cube << "\n" << c.settings << "\n";
        testing::ImportLogCapture log;
        ASSERT_TRUE(load(path, kLoadNewScene).isOk());
        // True for rows whose text begins with "sets ", the settings that are left out. The rows
        // about a wrong type or burn value expect a warning too, but without the phrase counted
        // next.
        const bool unapplied = c.named && std::string(c.named).rfind("sets ", 0) == 0;
        EXPECT_EQ(log.count("which the renderer does not apply"), unapplied ? 1 : 0);
        // The count of the common beginning shows that there is a single warning at most; the
        // check after it fixes what that warning says.
        EXPECT_EQ(log.count("The scene's colour mapping cm "), c.named ? 1 : 0);
        if (c.named) EXPECT_EQ(log.count(std::string("The scene's colour mapping cm ") + c.named), 1);
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace nebx
