/*
 * Checks how a Scene loads files, appends to what is there, builds its acceleration structures and
 * reports failures, on devices of the software GPU. The first fixture gives the Scene loader
 * services that read no files: they write each call to a shared log and fail on request through
 * switches in the same object. A test sets the switches, runs a load or one of its later steps,
 * then compares the log, the result, the error and the scene's state. The global pointer to that
 * object has to be set before a load and outlive the scene. The second fixture uses the plain
 * services instead, to check the errors they give.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/softgpu/acceleration_structure.h"
#include "platform/softgpu/validation.h"
#include "sdkutils/base/error_code.h"
#include "src/gpu/test_devices_test.h"
#include "src/scene/blas_geometry.h"
#include "src/scene/blas_wrapper.h"
#include "src/scene/geom_desc.h"
#include "src/scene/light_shapes.h"
#include "src/scene/scene.h"
#include "src/scene/scene_hub_fixture_test.h"
#include "src/scene/scene_services.h"
#include "src/scene/scene_test_support.h"
#include "src/scene/test_materials_test.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx {
namespace {

using TsUtils::ErrorCode;
using TsUtils::makeError;

// What the loader services saw, and what they are asked to do.
struct Calls {
    // An entry is a keyword, followed for the file loaders by a space and the path exactly as
    // received. called() compares whole entries, so a change to this format has to be made in the
    // expectations too.
    std::vector<std::string> log;
    // Shared by the tsscene, interchange, tsmesh and tsmat fakes; a test loads one kind at a time,
    // so one switch is enough.
    bool fail = false;
    // The proxy loader then returns null without setting an error, which is a different outcome
    // from fail. With both set, fail wins because it is tested first.
    bool proxyEmpty = false;
    bool failCompaction = false, failTLAS = false, failMaterials = false;
    bool realTLAS = false;  // the top level is really built
    int suns = 0;
    bool sunEnabled = false;
};
// Points at the running fixture's member between SetUp and TearDown and is null otherwise. The
// fakes use it unchecked, so a service call outside that span would crash.
Calls* g_calls = nullptr;

ErrorCode fakeTsscene(Scene&, Scene::LoadTempData& ctx, const char* path, bool) {
    // A null path stands for the live link, the one source without a file.
    g_calls->log.push_back(std::string("tsscene ") + (path ? path : "<live link>"));
    // An arbitrary index that is easy to recognise: the live link test expects it back as
    // result.objectIndex. It is set before the failure is decided, so a failing load carries it
    // too.
    ctx.rootObject = 3;
    return g_calls->fail ? makeError("nebx::Scene::parseTssceneFile", 1, "bad file") : ErrorCode();
}
ErrorCode fakeInterchange(Scene& scene, Scene::LoadTempData& ctx, const char* path) {
    g_calls->log.push_back(std::string("interchange ") + path);
    if (g_calls->fail) return makeError("nebx::Scene::loadAssimpFile", 1, "cannot read");
    // A mesh of the file, as an importer hands it over.
    BLASWrapper* blas = scene.tlas()->addBLAS("imported", nullptr);
    // Gives the structure real geometry, so that the upload and the build have something to work
    // on.
    createRectangleLightShape(blas, 2, 2);
    ctx.blases.add(blas);
    // Elements 0 to 2 are the minimum and 3 to 5 the maximum, so this is an x range of -1 to 1.
    // The test of appended files finds the -1 again in both the result and the scene.
    ctx.bounds[0] = -1, ctx.bounds[3] = 1;
    // Reported on every import, so a test can tell a load that takes over the file's up axis from
    // one that ignores it.
    ctx.upAxisY = 1;
    return ErrorCode();
}
// Has three outcomes: null with an error, null without one for a file that holds no triangles, or
// a new structure, which is both returned and added to the result's table.
BLASWrapper* fakeTsmesh(Scene& scene, const char* path, ProxyLoadResult& result) {
    g_calls->log.push_back(std::string("tsmesh ") + path);
    if (g_calls->fail) {
        // The error pointer is optional, so it is tested before it is written through.
        if (result.error) *result.error = makeError("nebx::Scene::loadTsmesh", 1, "bad proxy");
        return nullptr;
    }
    if (g_calls->proxyEmpty) return nullptr;
    BLASWrapper* blas = scene.tlas()->addBLAS("proxy", nullptr);
    createSphereLightShape(blas, 3, 6);
    result.blases->add(blas);
    return blas;
}
bool fakeCompaction(Scene&, const TsUtils::Table<BLASWrapper*>&) {
    g_calls->log.push_back("compact");
    return !g_calls->failCompaction;
}
bool fakeTLAS(Scene&) {
    g_calls->log.push_back("tlas");
    return !g_calls->failTLAS;
}
bool fakeMaterials(Scene&) {
    g_calls->log.push_back("materials");
    return !g_calls->failMaterials;
}
void fakeLights(Scene&) { g_calls->log.push_back("lights"); }
int g_foldersSeen = 0;
ErrorCode fakeTsmat(Scene& scene, Scene::LoadTempData& ctx, int32_t slot, const char* name,
                    const TsmatAssetDesc& asset) {
    g_calls->log.push_back(std::string("tsmat ") + asset.filePath.c_str() + " " + std::to_string(slot) + " " +
                           name);
    // Recorded during the conversion because the search folders last no longer than the call: once
    // loadTsmatAsset has returned, the test finds none.
    g_foldersSeen = scene.assets().extraSearchFolderCount();
    EXPECT_EQ(ctx.assetImport, 1);
    // A request for materials alone has to arrive with just the material flag, otherwise the
    // loader would go on to geometry.
    EXPECT_EQ(ctx.loadFlags, asset.materialOnly ? kLoadMaterials : 30);
    // The cast holds because the fixture's scene is given TestMaterials. The material is added to
    // the context even when the call then fails, and a successful load reports it as
    // result.lastMaterial.
    ctx.materials.add(static_cast<testing::TestMaterials*>(scene.materials())->addSceneMaterial({}));
    return g_calls->fail ? makeError("nebx::Scene::convertTsmatAsset", 1, "bad tsmat") : ErrorCode();
}
void fakeSun(Scene&, bool upAxisY, bool enabled) {
    g_calls->log.push_back(upAxisY ? "sun y" : "sun z");
    ++g_calls->suns;
    g_calls->sunEnabled = enabled;
}

// The loader services of the tests: every call goes to the fakes above.
struct FakeLoaders : SceneServices {
    ErrorCode loadTsscene(Scene& scene, Scene::LoadTempData& ctx, const char* path, bool loop) override {
        return fakeTsscene(scene, ctx, path, loop);
    }
    ErrorCode loadInterchange(Scene& scene, Scene::LoadTempData& ctx, const char* path) override {
        return fakeInterchange(scene, ctx, path);
    }
    // The mesh parameters and the last argument are dropped, so these tests say nothing about what
    // is passed there.
    BLASWrapper* loadTsmesh(Scene& scene, const char* path, const GeomMeshFileParams&,
                            ProxyLoadResult& result, int32_t) override {
        return fakeTsmesh(scene, path, result);
    }
    bool compactBLASes(Scene& scene, const TsUtils::Table<BLASWrapper*>& blases) override {
        return fakeCompaction(scene, blases);
    }
    bool buildTLAS(Scene& scene) override {
        // With realTLAS set the base class does the build, so a true lack of memory can be
        // provoked. In that case failTLAS has no effect and no "tlas" entry is logged.
        return g_calls->realTLAS ? SceneServices::buildTLAS(scene) : fakeTLAS(scene);
    }
    bool uploadMaterials(Scene& scene) override { return fakeMaterials(scene); }
    void prepareLights(Scene& scene) override { fakeLights(scene); }
    void createDefaultSun(Scene& scene, bool upAxisY, bool enabled) override {
        fakeSun(scene, upAxisY, enabled);
    }
    ErrorCode convertTsmatAsset(Scene& scene, Scene::LoadTempData& ctx, int32_t slot, const char* name,
                                const TsmatAssetDesc& asset) override {
        return fakeTsmat(scene, ctx, slot, name, asset);
    }
};

// Runs a Scene on the fakes. A test changes `calls` before the load and reads it afterwards;
// `result` keeps what the latest load reported.
class LoadingTest : public testing::SceneHubTest {
protected:
    void SetUp() override {
        SceneHubTest::SetUp();
        // Set before the scene exists, so that no service call can find the pointer null.
        g_calls = &calls;
        scene = std::make_unique<Scene>(hub, loaders);
    }
    void TearDown() override {
        // The scene goes first, while the loaders, the call log and what the base fixture set up
        // are all still there for its destructor to use.
        scene.reset();
        g_calls = nullptr;
        SceneHubTest::TearDown();
    }
    ErrorCode load(const char* path, int32_t flags = kLoadNewScene, bool sun = false) {
        SceneLoadOptions options;
        options.createDefaultSun = sun ? 1 : 0;
        ErrorCode err;
        // Starts from fresh defaults, so an object index or asset id left by an earlier load in
        // the same test cannot satisfy a check.
        result = SceneLoadResult{};
        return scene->loadScene(err, path, flags, false, options, result);
    }
    // Finds a whole entry at any position. It proves neither order nor count, so tests that need
    // those look at calls.log or calls.suns directly.
    bool called(const std::string& what) const {
        for (const std::string& c : calls.log)
            if (c == what) return true;
        return false;
    }
    static void expectError(const ErrorCode& err, int32_t code, const char* location, const char* text) {
        // A failed ASSERT leaves this helper and not the test that called it. It guards the lines
        // below, which read the first entry of the error.
        ASSERT_TRUE(err.isError());
        EXPECT_EQ(err.getCode(), code);
        EXPECT_STREQ(err.first()->location, location);
        EXPECT_STREQ(err.first()->message, text);
    }

    Calls calls;
    FakeLoaders loaders;
    SceneLoadResult result;
};

TEST_F(LoadingTest, ANewSceneWithoutAFileMakesTheStructureAndTheLightShapesOnce) {
    ASSERT_TRUE(load(nullptr, kLoadNewScene, true).isOk());
    TLASWrapper* main = scene->tlas();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->name, "Main TLAS");
    ASSERT_NE(scene->lights().unitLightRect(), nullptr);
    EXPECT_EQ(scene->lights().unitLightRect()->name, "UnitLightRect");
    // These tables' find() gives the slot, or capacity() when the key is absent, so comparing with
    // capacity() is the test for "not found" here and in the tests below.
    uint32_t slot = scene->lights().unitSpheres().find(20);
    ASSERT_NE(slot, scene->lights().unitSpheres().capacity());
    BLASWrapper* sphere = scene->lights().unitSpheres().valueAt(slot);
    EXPECT_EQ(sphere->name, "UnitSphere");
    // The key 20 also fixes the size of the sphere: 20 * 19 + 2 = 382 vertices.
    EXPECT_EQ(sphere->geometry(0)->vertexCount, 20 * 19 + 2);
    EXPECT_TRUE(sphere->devices[0].built);
    EXPECT_EQ(calls.suns, 1);
    EXPECT_TRUE(called("sun z"));
    EXPECT_TRUE(called("lights"));
    // The timing line belongs to loads of a file, and this one had no path.
    EXPECT_EQ(log.count("Loading scene took"), 0);
    EXPECT_EQ(result.objectIndex, -1);
    // The built-in shapes do not count as added structures.
    EXPECT_EQ(scene->deviceData()[0].addedStructures, 0);

    // A second new scene keeps the same top level and still has two groups, the rectangle and the
    // sphere; making the shapes again would give four.
    ASSERT_TRUE(load(nullptr).isOk());
    EXPECT_EQ(scene->tlas(), main);
    EXPECT_EQ(main->groups.count(), 2u);
}

TEST_F(LoadingTest, TheExtensionChoosesTheLoader) {
    struct Case {
        const char* path;
        int32_t flags;
        const char* loader;
    };
    // The rows cover three rules. The extension is matched without regard to case. An unknown or
    // absent extension goes to the interchange loader. And .abc is a proxy when geometry or a new
    // scene is asked for, but an interchange file when just its cameras are wanted.
    const Case cases[] = {
        {"/scenes/a.tsmesh", kLoadNewScene, "tsmesh /scenes/a.tsmesh"},
        {"/scenes/b.ABC", kLoadGeometry, "tsmesh /scenes/b.ABC"},
        {"/scenes/c.TsScene", kLoadNewScene, "tsscene /scenes/c.TsScene"},
        {"/scenes/d.fbx", kLoadGeometry | kLoadMaterials, "interchange /scenes/d.fbx"},
        {"/scenes/noextension", kLoadNewScene, "interchange /scenes/noextension"},
        {"/scenes/cameras.abc", kLoadCameras, "interchange /scenes/cameras.abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Both logs are emptied for each row, so an entry from an earlier row cannot pass for this
        // one and the timing line is counted per load.
        calls.log.clear();
        log.clear();
        ASSERT_TRUE(load(c.path, c.flags).isOk());
        EXPECT_TRUE(called(c.loader));
        EXPECT_EQ(log.count("Loading scene took"), 1);
    }
}

TEST_F(LoadingTest, AProxyOpenedAsASceneBecomesOneObject) {
    ASSERT_TRUE(load("/meshes/Teapot.v2.tsmesh").isOk());
    ASSERT_GE(result.objectIndex, 0);
    const SceneObjectRecord& o = scene->objectTree().objects[result.objectIndex];
    // Just the last extension is removed, so the dot inside the name stays.
    EXPECT_EQ(scene->objectTree().objectName(result.objectIndex), "Teapot.v2");
    EXPECT_EQ(o.flags, 0u);  // neither deleted nor Y-up
    EXPECT_EQ(o.parent, -1);
    TLASInstance* inst = scene->tlas()->findInstance(o.instanceId);
    ASSERT_NE(inst, nullptr);
    // A material slot of the scene's own, with the default material's requirements.
    ASSERT_EQ(materials.sceneMaterialCount(), 1);
    EXPECT_EQ(inst->materialWord, sceneMaterialWord(0));
    EXPECT_EQ(materials.getMaterial(0)->useCount, 1);
    EXPECT_EQ(materials.materialsChanged, 1);
    // The fake proxy is a sphere of radius 3, so its largest x is 3; the tolerance allows for
    // rounding of the vertices.
    EXPECT_NEAR(result.bounds[3], 3, 1e-5);
    // load() did not ask for a default sun here, so an enabled one has to come from opening a
    // proxy as a scene.
    EXPECT_TRUE(calls.sunEnabled);
    EXPECT_EQ(scene->deviceData()[0].addedStructures, 1);

    // A proxy without triangles creates nothing.
    calls.proxyEmpty = true;
    // A null structure without an error is not a failure: the load succeeds and the object index
    // stays at -1.
    ASSERT_TRUE(load("/meshes/empty.tsmesh").isOk());
    EXPECT_EQ(result.objectIndex, -1);
}

// A proxy file has no camera: the new scene's looks at the mesh's middle from outside it (the
// fake proxy is a sphere of radius 3 about the origin), near enough that it fills much of the
// view, as an interchange file's default camera does. A proxy added to a scene leaves its camera.
TEST_F(LoadingTest, AProxyOpenedAsASceneIsSeenFromOutside) {
    // Held by reference across both loads, which relies on the load moving this camera and not
    // putting another in its place.
    CameraState& camera = *scene->cameras()[0].get();
    ASSERT_TRUE(load("/meshes/ball.tsmesh").isOk());
    const float distance = std::sqrt(camera.eye[0] * camera.eye[0] + camera.eye[1] * camera.eye[1] +
                                     camera.eye[2] * camera.eye[2]);
    // The bounds reach from -3 to 3 on each axis, so a corner lies sqrt(3 * 3 * 3) = 5.2 from the
    // middle. The eye must therefore be between 5.2 and about 20.8 away.
    const float corner = std::sqrt(27.0f);  // of the bounds
    EXPECT_GT(distance, corner);
    EXPECT_LT(distance, 4 * corner);
    // Towards the middle, from the front and above (the scene is Z-up).
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(camera.forward[k], -camera.eye[k] / distance, 1e-4f) << k;
    EXPECT_LT(camera.eye[1], 0);
    EXPECT_GT(camera.eye[2], 0);
    EXPECT_EQ(camera.changed, 1);

    float before[3];
    std::copy(camera.eye, camera.eye + 3, before);
    ASSERT_TRUE(load("/meshes/other.tsmesh", kLoadGeometry).isOk());
    // Compared exactly, without a tolerance, because the second load must not write the camera at
    // all.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(camera.eye[k], before[k]) << k;
}

// A file's name is the system's bytes: the object takes their UTF-8 reading (Latin-1 when they
// are not UTF-8), as the lists show and the changes file saves names; the loader opens the path
// as it is.
TEST_F(LoadingTest, AProxyOpenedAsASceneIsNamedInUtf8AndOpenedByItsOwnPath) {
    // The first name has a lone E9, which is not UTF-8, so it is read as Latin-1 and becomes C3
    // A9. In the second path the folder's EA is invalid but the name is valid: judging the whole
    // path at once would encode the name twice. In the third, C0 and AF are taken as two Latin-1
    // characters, giving C3 80 and C2 AF.
    const struct {
        const char *path, *name;
    } cases[] = {
        {"/meshes/caf\xE9.tsmesh", "caf\xC3\xA9"},
        {"/m\xEAmes/Caf\xC3\xA9.v2.abc", "Caf\xC3\xA9.v2"},  // UTF-8 already; the folder is not the name
        {"/meshes/\xC0\xAF.tsmesh", "\xC3\x80\xC2\xAF"},     // overlong
    };
    for (const auto& c : cases) {
        calls.log.clear();
        ASSERT_TRUE(load(c.path).isOk()) << c.path;
        ASSERT_GE(result.objectIndex, 0) << c.path;
        EXPECT_STREQ(scene->objectTree().objectName(result.objectIndex).c_str(), c.name) << c.path;
        // The object has no parent, so its path in the tree is just its name, and a lookup must
        // use the converted form.
        EXPECT_EQ(scene->objectTree().findByPath(c.name), result.objectIndex) << c.path;
        ASSERT_FALSE(calls.log.empty());
        // The loader has to get the original bytes; with the converted name the system would look
        // for a different file.
        EXPECT_EQ(calls.log[0], std::string("tsmesh ") + c.path);
    }
}

// Without a default material to give, the proxy's instance names none rather than BRDF slot 0.
TEST_F(LoadingTest, AProxyWithoutADefaultMaterialTakesNone) {
    // Has to be set before the load, which is when the proxy asks for the material.
    materials.makesDefault = false;
    ASSERT_TRUE(load("/meshes/Teapot.v2.tsmesh").isOk());
    ASSERT_GE(result.objectIndex, 0);
    TLASInstance* inst =
        scene->tlas()->findInstance(scene->objectTree().objects[result.objectIndex].instanceId);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->materialWord, kMaterialNone);
}

TEST_F(LoadingTest, AppendedFilesKeepTheScene) {
    ASSERT_TRUE(load(nullptr).isOk());
    BLASWrapper* rect = scene->lights().unitLightRect();
    ASSERT_TRUE(load("/more/parts.obj", kLoadGeometry).isOk());
    EXPECT_EQ(scene->lights().unitLightRect(), rect);
    // One structure from the imported file; the light shapes of the first load are not counted.
    EXPECT_EQ(scene->deviceData()[0].addedStructures, 1);
    EXPECT_EQ(result.bounds[0], -1);
    EXPECT_EQ(scene->bounds()[0], -1);
    // The first load had no file and so used up no asset id.
    EXPECT_EQ(result.assetId, 0);
    // Only a new main scene takes the file's up axis.
    EXPECT_EQ(scene->upAxisFlags()[0], 0);
    // The fake reports the same up axis as before, so the different outcome comes from the
    // new-scene flag alone.
    ASSERT_TRUE(load("/more/main.obj", kLoadNewScene, true).isOk());
    EXPECT_EQ(scene->upAxisFlags()[0], 1);
    EXPECT_TRUE(called("sun y"));
}

TEST_F(LoadingTest, AFailedFileIsForgotten) {
    calls.fail = true;
    ErrorCode err = load("/broken/file.fbx");
    expectError(err, 1, "nebx::Scene::loadAssimpFile", "cannot read");
    // A failed file must leave neither index with an entry, the one by path here and the one by id
    // below, or a later load would find a half-made asset.
    EXPECT_EQ(scene->assetsByPath().find("/broken/file.fbx"), scene->assetsByPath().capacity());
    EXPECT_EQ(scene->assets().assetsById().count(), 0u);
    // The time is logged for a failed load as well.
    EXPECT_EQ(log.count("Loading scene took"), 1);
    // Nothing of the geometry steps ran.
    EXPECT_FALSE(called("lights"));
}

TEST_F(LoadingTest, AFileOverAPathThatFailedAsAProxyGetsAFreshAsset) {
    ASSERT_TRUE(load(nullptr).isOk());
    // A proxy that failed earlier leaves an entry without an asset.
    internals(*scene).assetsByPath().insert("/x/model.fbx", LoadedAssetRef());
    ASSERT_TRUE(load("/x/model.fbx", kLoadGeometry).isOk());
    uint32_t slot = scene->assetsByPath().find("/x/model.fbx");
    ASSERT_NE(slot, scene->assetsByPath().capacity());
    const LoadedAssetRef& asset = scene->assetsByPath().valueAt(slot);
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->interchangeImport, 1);
    EXPECT_EQ(result.assetId, asset->assetId);
}

TEST_F(LoadingTest, AssetsAreFoundAgainByPath) {
    LoadedAssetRef a = scene->getOrCreateLoadedAsset("/a.tsscene");
    LoadedAssetRef b = scene->getOrCreateLoadedAsset("/b.tsscene");
    // Compares the references, so it demands the very same asset and not an equal copy.
    EXPECT_EQ(scene->getOrCreateLoadedAsset("/a.tsscene"), a);
    EXPECT_EQ(a->assetId, 0);
    EXPECT_EQ(b->assetId, 1);
    EXPECT_EQ(a->resolverSceneFile, "/a.tsscene");
    EXPECT_EQ(a->sceneId, scene->sceneId());
    EXPECT_EQ(a->notLiveLink, 1);
}

TEST_F(LoadingTest, TheLiveLinkSceneHasAnAssetOfItsOwn) {
    SceneLoadOptions options;
    // Together with the null path this selects the live link; a null path with default options
    // loads no file at all.
    options.liveLinkMode = 2;
    ErrorCode err;
    ASSERT_TRUE(scene->loadScene(err, nullptr, kLoadNewScene, false, options, result).isOk());
    EXPECT_TRUE(called("tsscene <live link>"));
    ASSERT_TRUE(scene->liveLinkAsset());
    EXPECT_EQ(scene->liveLinkAsset()->path, "<live link>");
    EXPECT_EQ(scene->liveLinkAsset()->notLiveLink, 0);
    EXPECT_EQ(scene->hierarchyMode(), 0);
    EXPECT_EQ(scene->liveLinkActive(), 1);
    // The root object that fakeTsscene put into the context.
    EXPECT_EQ(result.objectIndex, 3);
    EXPECT_EQ(log.count("Loading scene took"), 1);
}

TEST_F(LoadingTest, BuildsAreFlushedEveryHundredStructures) {
    ASSERT_TRUE(load(nullptr).isOk());
    // The three sizes sit on both sides of the limit and exactly on it, where an off-by-one would
    // show.
    for (int n : {100, 101, 99}) {
        SCOPED_TRACE(n);
        TsUtils::Table<BLASWrapper*> blases;
        for (int i = 0; i < n; ++i) blases.add(scene->tlas()->addBLAS("empty", nullptr));
        MemoryUsage peak;
        int32_t before = scene->submitCount();
        ASSERT_TRUE(scene->buildBLASes(blases, peak, false));
        // Rounds up to whole batches: 99 and 100 structures need one submission, 101 need two. At
        // exactly 100 there must be no extra, empty submission.
        EXPECT_EQ(scene->submitCount() - before, (n + 99) / 100);
        EXPECT_GT(peak.dedicatedAlloced, 0);
        // Taken out again so that the structures of one round do not pile up in the top level for
        // the next.
        for (BLASWrapper* b : blases) scene->tlas()->removeBLAS(b);
    }
    // One line from the first load, which built the light shapes, and one from each of the three
    // rounds.
    EXPECT_EQ(log.count("BLAS schedule and build took"), 4);
}

TEST_F(LoadingTest, FailedStepsBreakTheScene) {
    struct Case {
        const char* what;
        // A pointer to member lets each row name the switch it turns on, so one loop body serves
        // all the failures.
        bool Calls::*flag;
        bool compaction;
        bool finalize;
        const char* location;
        const char* text;
    };
    const Case cases[] = {
        {"compaction", &Calls::failCompaction, true, false, "nebx::Scene::loadSceneCommon",
         "Failed to compact geometry structures (BLAS)"},
        {"top level", &Calls::failTLAS, false, true, "nebx::Scene::finalizeBatchLoading",
         "Failed to build geometry structures (TLAS)"},
        {"materials", &Calls::failMaterials, false, true, "nebx::Scene::finalizeBatchLoading",
         "Failed to upload material structures"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Assigns over the same object, so g_calls stays valid while the switch of the previous
        // row is cleared.
        calls = Calls{};
        calls.*c.flag = true;
        SceneLoadOptions options;
        ErrorCode err;
        // Loading a new scene also clears the broken state left by the previous row, so the check
        // at the end sees this row's failure. The returned error is not used because err receives
        // it.
        scene->loadScene(err, nullptr, kLoadNewScene, c.compaction, options, result);
        if (c.finalize) {
            // The top level and the materials are dealt with in finalizeBatchLoading, so the load
            // itself must still succeed here.
            ASSERT_TRUE(err.isOk());
            scene->finalizeBatchLoading(err, false);
        }
        expectError(err, 2, c.location, c.text);
        EXPECT_EQ(scene->brokenState(), 1);
    }
    // A broken scene is cleared back to health by the next new scene.
    calls = Calls{};
    ASSERT_TRUE(load(nullptr).isOk());
    EXPECT_EQ(scene->brokenState(), 0);
}

TEST_F(LoadingTest, WithoutMemoryTheBLASBuildFails) {
    // No load before: the device has no pooled memory to fall back on.
    internals(*scene).tlas() = new TLASWrapper(devices, "Main TLAS", &materials, nullptr);
    TsUtils::Table<BLASWrapper*> blases;
    // These structures hold no geometry, so there is nothing to upload and the shortage is first
    // met in the build. With geometry the upload would fail earlier and give a different error.
    blases.add(scene->tlas()->addBLAS("a", nullptr));
    blases.add(scene->tlas()->addBLAS("b", nullptr));
    // A budget of one byte refuses any new heap.
    slots[0].adapter->setBudget(softgpu::MemorySegmentGroup::Local, 1);
    Scene::LoadTempData ctx(kLoadGeometry);
    for (BLASWrapper* b : blases) ctx.blases.add(b);
    ErrorCode err;
    scene->loadSceneCommon(err, nullptr, ctx, result, 0, false, false);
    expectError(err, 2, "nebx::Scene::loadSceneCommon", "Failed to build geometry structures");
    EXPECT_EQ(log.count("ERROR: Failed to build BLAS 0 of 2"), 1);
    EXPECT_EQ(scene->brokenState(), 1);
    slots[0].adapter->setBudget(softgpu::MemorySegmentGroup::Local, 8ull << 30);
}

// Builds the devices ran but could not complete for want of memory for the structures: the load
// fails saying so, the scene is broken, and the next load of the same with the memory there works.
TEST_F(LoadingTest, StructuresTheDeviceCannotBuildFailTheLoadSayingSo) {
    internals(*scene).tlas() = new TLASWrapper(devices, "Main TLAS", &materials, nullptr);
    BLASWrapper* blas = scene->tlas()->addBLAS("rect", nullptr);
    createRectangleLightShape(blas, 1, 1);
    // Two instances of it: the top level keeps its instance level, which Embree builds.
    scene->tlas()->addInstance(blas, nullptr, 0, nullptr);
    scene->tlas()->addInstance(blas, nullptr, 0, nullptr);
    calls.realTLAS = true;
    // The bottom level fails first and leaves the structure unbuilt. The second round then builds
    // it without a limit and lowers the limit just before the top level, so the two failures are
    // seen apart.
    for (bool topLevel : {false, true}) {
        SCOPED_TRACE(topLevel ? "top level" : "bottom level");
        log.clear();
        // Reset by hand because the steps are called directly, without a new-scene load to clear
        // it. Otherwise the first round's failure would satisfy the second round's check.
        internals(*scene).brokenState() = 0;
        Scene::LoadTempData ctx(kLoadGeometry);
        ctx.blases.add(blas);
        ErrorCode err;
        uint64_t before = 0;
        auto limit = [&] {
            // One byte above what is in use now, so the next structure cannot fit. The call
            // returns the former limit, which is kept to be put back.
            before =
                softgpu::setAccelerationStructureMemoryLimit(softgpu::accelerationStructureMemoryInUse() + 1);
        };
        if (!topLevel) limit();
        scene->loadSceneCommon(err, nullptr, ctx, result, 0, false, false);
        if (topLevel) {
            ASSERT_TRUE(err.isOk());
            limit();
            scene->finalizeBatchLoading(err, false);
        }
        // Put back before the checks, so that nothing after this point runs under the lowered
        // limit.
        softgpu::setAccelerationStructureMemoryLimit(before);
        // The device's findings are Embree's refusal and the failed build's.
        const std::vector<std::string> findings = softgpu::takeValidationMessages();
        EXPECT_FALSE(findings.empty());
        for (const std::string& f : findings) EXPECT_NE(f.find("memory"), std::string::npos) << f;
        expectError(err, 2, topLevel ? "nebx::Scene::finalizeBatchLoading" : "nebx::Scene::loadSceneCommon",
                    "Not enough memory to build the scene's acceleration structures");
        EXPECT_EQ(
            log.count(topLevel ? "ERROR: Not enough memory to build the acceleration structure of Main TLAS"
                               : "ERROR: Not enough memory to build the acceleration structure of BLAS 0 "
                                 "of 1 (rect)"),
            1);
        EXPECT_EQ(scene->brokenState(), 1);
    }
    internals(*scene).brokenState() = 0;
    Scene::LoadTempData ctx(kLoadGeometry);
    ctx.blases.add(blas);
    ErrorCode err;
    // The same structure and the same scene as in the failed rounds, which shows that a failure
    // leaves both usable.
    EXPECT_TRUE(scene->loadSceneCommon(err, nullptr, ctx, result, 0, false, false).isOk());
    EXPECT_TRUE(scene->finalizeBatchLoading(err, false).isOk());
}

TEST_F(LoadingTest, GeometryThatCannotBeCopiedToTheDeviceFailsTheLoad) {
    // No load before: the device has no pooled memory for the geometry's group buffers.
    internals(*scene).tlas() = new TLASWrapper(devices, "Main TLAS", &materials, nullptr);
    BLASWrapper* blas = scene->tlas()->addBLAS("rect", nullptr);
    createRectangleLightShape(blas, 1, 1);
    Scene::LoadTempData ctx(kLoadGeometry);
    ctx.blases.add(blas);
    slots[0].adapter->setBudget(softgpu::MemorySegmentGroup::Local, 1);
    ErrorCode err;
    scene->loadSceneCommon(err, nullptr, ctx, result, 0, false, false);
    // Raised again before the checks, so they and the teardown run with a normal budget.
    slots[0].adapter->setBudget(softgpu::MemorySegmentGroup::Local, 8ull << 30);
    expectError(err, 2, "nebx::Scene::loadSceneCommon", "Failed to upload geometry data");
    EXPECT_EQ(log.count("ERROR: Failed to upload the geometry of BLAS 0 of 1"), 1);
    // Nothing is built over geometry the device does not hold.
    EXPECT_EQ(log.count("BLAS scratch buffer"), 0);
    EXPECT_FALSE(blas->devices[0].built);
    EXPECT_EQ(scene->brokenState(), 1);
}

// A grid of n x n positions in z = 0 as 2 (n - 1)^2 faces.
GeomDesc grid(const char* name, int32_t n) {
    GeomDesc d;
    d.name = name;
    // Two triangles for each cell: n = 2 gives 4 positions, one cell, 2 faces and 6 indices.
    d.faceCount = 2 * (n - 1) * (n - 1);
    GeometryChannel c;
    c.kind = kChannelPositions;
    c.elements.allocate(n * n);
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x) c.elements[y * n + x] = TsUtils::Vector{float(x), float(y), 0};
    c.faceIndices.allocate(3 * d.faceCount);
    int32_t k = 0;
    for (int32_t y = 0; y + 1 < n; ++y)
        for (int32_t x = 0; x + 1 < n; ++x) {
            // The cell's corners, with a and b in row y and e and f above them in row y + 1. For n
            // = 3 and the cell x = 1, y = 0 they are 1, 2, 4 and 5, giving the triangles 1, 2, 5
            // and 1, 5, 4, which share the diagonal and wind the same way.
            const int32_t a = y * n + x, b = a + 1, e = a + n, f = e + 1;
            for (int32_t i : {a, b, f, a, f, e}) c.faceIndices[k++] = i;
        }
    d.channels.add(std::move(c));
    return d;
}

// A structure whose scratch or result buffer cannot be made fails the load; the structures
// recorded before it still build over their own scratch, none over a buffer already gone.
TEST_F(LoadingTest, ABufferThatCannotBeMadeFailsTheLoadAfterTheRecordedBuildsRan) {
    internals(*scene).tlas() = new TLASWrapper(devices, "Main TLAS", &materials, nullptr);
    BLASWrapper* small = scene->tlas()->addBLAS("small", nullptr);
    createRectangleLightShape(small, 1, 1);
    // More than a million faces: its scratch (32 bytes a face) and its structure (64) are
    // larger than any pooled heap gives, so they meet the budget.
    BLASWrapper* large = scene->tlas()->addBLAS("large", nullptr);
    // 730 positions a side make 2 * 729 * 729 = 1062882 faces, so about 32.4 MiB of scratch and
    // 64.9 MiB for the structure. The headrooms below are chosen around these two sizes.
    ASSERT_EQ(large->addGeomDesc(grid("grid", 730), 0), 0);
    Scene::LoadTempData ctx(kLoadGeometry);
    // The order matters: the small structure has to be recorded before the large one fails, and
    // the log then names BLAS 1 of 2.
    ctx.blases.add(small);
    ctx.blases.add(large);
    // Uploaded while the budget is still ample, so the failure under test comes from the build's
    // buffers and not from the copy of the geometry.
    scene->uploadGeometry(ctx.blases);

    // With 16 MiB the scratch of 32.4 MiB is already refused. With 48 MiB the scratch fits but
    // leaves under 16 MiB, so the 64.9 MiB result buffer is refused instead.
    const struct {
        uint64_t headroom;
        const char* error;
    } cases[] = {
        {16ull << 20, "ERROR: Failed to allocate BLAS scratch buffer of size"},
        {48ull << 20, "ERROR: Failed to allocate BLAS buffer of size"},
    };
    Device& device = *devices[0];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        log.clear();
        internals(*scene).brokenState() = 0;
        // The small structure's buffers come from pooled heaps that need no budget.
        for (uint32_t tier : {Temp0, Forever}) {
            ResourceRef held;
            // Allocated before the budget is lowered, so that both tiers already have a heap when
            // the small structure asks for its buffers.
            device.defaultMemory.newBufferResource(held, tier, 65536, nullptr, softgpu::ResourceFlags::None,
                                                   softgpu::ResourceStates::Common);
            ASSERT_TRUE(held);
        }
        // Usage is measured after those heaps exist, so the headroom is what remains for the large
        // structure alone.
        softgpu::VideoMemoryInfo info;
        ASSERT_EQ(slots[0].adapter->queryVideoMemoryInfo(0, softgpu::MemorySegmentGroup::Local, info),
                  softgpu::kOk);
        slots[0].adapter->setBudget(softgpu::MemorySegmentGroup::Local, info.currentUsage + c.headroom);

        ErrorCode err;
        scene->loadSceneCommon(err, nullptr, ctx, result, 0, false, false);
        slots[0].adapter->setBudget(softgpu::MemorySegmentGroup::Local, 8ull << 30);
        expectError(err, 2, "nebx::Scene::loadSceneCommon", "Failed to build geometry structures");
        EXPECT_EQ(log.count(c.error), 1);
        EXPECT_EQ(log.count("ERROR: Failed to build BLAS 1 of 2"), 1);
        EXPECT_EQ(scene->brokenState(), 1);
        EXPECT_FALSE(large->devices[0].built);
        // The structure recorded before the failure was built over its own scratch.
        ASSERT_TRUE(small->devices[0].built);
        softgpu::AccelerationStructureInfo built;
        EXPECT_TRUE(softgpu::describeAccelerationStructure(small->structureAddress(0), &built));
        // A build over scratch that had already been released would show up here as a message.
        EXPECT_EQ(softgpu::takeValidationMessages(), std::vector<std::string>{});
    }
}

TEST_F(LoadingTest, MaterialFileAssets) {
    ASSERT_TRUE(load(nullptr).isOk());
    calls.log.clear();
    TsmatAssetDesc desc;
    desc.filePath = "/library/wood.tsmat";
    desc.materialOnly = 1;
    TsmatImportOptions options;
    ErrorCode err;
    ASSERT_TRUE(scene->loadTsmatAsset(err, desc, 4, "Oak", "/a;;/b", options, result).isOk());
    EXPECT_TRUE(called("tsmat /library/wood.tsmat 4 Oak"));
    // Three folders were set during the conversion and, as the next line checks, none remain
    // afterwards, so they cannot affect the search for another asset.
    EXPECT_EQ(g_foldersSeen, 3);
    EXPECT_EQ(scene->assets().extraSearchFolderCount(), 0);
    int32_t firstId = result.assetId;
    EXPECT_GE(firstId, 0);
    EXPECT_EQ(result.lastMaterial, materials.getMaterial(materials.sceneMaterialCount() - 1));
    // A request for materials alone skips the common geometry steps, of which the light
    // preparation is one.
    EXPECT_FALSE(called("lights"));
    EXPECT_EQ(log.count("Loading asset took"), 1);

    // The same file again: the same asset. With geometry the common steps follow.
    desc.materialOnly = 0;
    result = SceneLoadResult{};
    ASSERT_TRUE(scene->loadTsmatAsset(err, desc, 5, "Oak", "", options, result).isOk());
    EXPECT_EQ(result.assetId, firstId);
    EXPECT_TRUE(called("lights"));

    scene->setLiveLinkRendererActive(1);
    // Cleared so that the error checked below can come from the refused import alone.
    err = ErrorCode();
    scene->loadTsmatAsset(err, desc, 5, "Oak", "", options, result);
    expectError(err, 1, "nebx::Scene::loadTsmatAsset", "Can't import tsmat asset while in Live Link");
}

TEST_F(LoadingTest, FinalizingLogsTheMemoryTable) {
    ASSERT_TRUE(load(nullptr).isOk());
    log.clear();
    ErrorCode err;
    ASSERT_TRUE(scene->finalizeBatchLoading(err, false).isOk());
    EXPECT_TRUE(called("tlas"));
    EXPECT_TRUE(called("materials"));
    for (const char* label :
         {"TLAS build took", "Geometry mem   | ", "Instance mem   | ", "BLAS mem       | ",
          "TLAS mem       | ", "Total geom mem | ", "Texture mem    | ", "Process Dedicated | ",
          "------------------------ Memory Manager State"})
        EXPECT_EQ(log.count(label), 1) << label;
    // Counts the lines that consist of exactly 104 dashes, adding one for each match; a separator
    // of another length does not count.
    int dashes = 0;
    for (const std::string& l : log.lines()) dashes += l == std::string(104, '-');
    EXPECT_GE(dashes, 1);
    log.clear();
    // With true as the last argument the geometry part of the table is left out, while the texture
    // line is still written.
    ASSERT_TRUE(scene->finalizeBatchLoading(err, true).isOk());
    EXPECT_EQ(log.count("Geometry mem"), 0);
    EXPECT_EQ(log.count("Texture mem    | "), 1);
}

}  // namespace
}  // namespace nebx

namespace nebx {
namespace {

// A scene on the plain services: it loads no file kind.
class DefaultLoadersTest : public testing::SceneHubTest {
protected:
    void SetUp() override {
        SceneHubTest::SetUp();
        scene = std::make_unique<Scene>(hub, defaults);
    }
    // The base class itself, with nothing overridden, so the errors below are the ones it gives by
    // default.
    SceneServices defaults;
};

// Without the import's services no file kind loads, and each says why.
TEST_F(DefaultLoadersTest, LoadersThatDoNotExistYetSayWhy) {
    SceneLoadOptions options;
    SceneLoadResult result;
    TsUtils::ErrorCode err;
    scene->loadScene(err, "/x/scene.tsscene", kLoadNewScene, false, options, result);
    ASSERT_TRUE(err.isError());
    EXPECT_STREQ(err.first()->location, "nebx::Scene::loadTsscene");
    EXPECT_EQ(scene->assetsByPath().find("/x/scene.tsscene"), scene->assetsByPath().capacity());
    // err is passed by reference and keeps its content, so without a reset the next check could
    // pass on the previous load's error.
    err = TsUtils::ErrorCode();
    scene->loadScene(err, "/x/model.fbx", kLoadNewScene, false, options, result);
    ASSERT_TRUE(err.isError());
    EXPECT_STREQ(err.first()->location, "nebx::Scene::loadAssimpFile");
    // Proxy files load into the scene: one that is not there says so.
    err = TsUtils::ErrorCode();
    scene->loadScene(err, "/x/model.tsmesh", kLoadNewScene, false, options, result);
    ASSERT_TRUE(err.isError());
    EXPECT_STREQ(err.first()->location, "nebx::Scene::loadTsMesh");
    EXPECT_EQ(err.getCode(), -101);
}

}  // namespace
}  // namespace nebx
