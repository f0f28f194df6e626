// A tsscene opened through the scene's own loading entry, on a software device.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/scratch_folder_for_tests.h"
#include "src/gpu/memory_manager.h"
#include "src/gpu/test_devices_test.h"
#include "src/import/device_scene_fixture_test.h"
#include "src/import/import_fixture_test.h"
#include "src/import/import_state.h"
#include "src/import/scene_import_services.h"
#include "src/import/tsscene_loader.h"
#include "src/materials/animated_param.h"
#include "src/scene/blas_geometry.h"
#include "src/scene/blas_wrapper.h"
#include "src/scene/camera_state.h"
#include "src/scene/scene.h"
#include "src/scene/test_materials_test.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx {
namespace {

class SceneImportTest : public testing::DeviceSceneTest<SceneImportServices> {
protected:
    TsUtils::ErrorCode load(const std::string& path, int32_t flags) {
        SceneLoadOptions options;
        TsUtils::ErrorCode err;
        result = SceneLoadResult{};
        return scene->loadScene(err, path.c_str(), flags, false, options, result);
    }
    SceneLoadResult result;
};

TEST_F(SceneImportTest, ASampleSceneLoadsThroughTheScene) {
    const std::string cube = std::string(KESTRIX_SAMPLES_DIR) + "/cube.tsscene";
    ASSERT_TRUE(load(cube, kLoadNewScene).isOk());
    EXPECT_EQ(log.count("Parsing scene \"" + cube + "\""), 1);
    EXPECT_EQ(log.count("Found plug-ins - all scenes (last scene): "), 1);
    EXPECT_EQ(log.count("Loaded 'cube' | "), 1);
    EXPECT_EQ(log.count("Loading RenderView (renderView) for camera ''."), 1);
    EXPECT_EQ(log.count("Node plugins found: 1"), 1);
    EXPECT_FLOAT_EQ(scene->activeCameraState()->sceneScale, 1.0f);
    EXPECT_EQ(scene->activeCameraState()->upAxisZ, 1);
    EXPECT_EQ(scene->mainAsset(), scene->assetsByPath().valueAt(scene->assetsByPath().find(cube.c_str())));
    EXPECT_EQ(result.objectIndex, -1);
    // The cube's node with its mesh.
    const auto objects = scene->objectTree().count();
    EXPECT_EQ(objects, 1);
    EXPECT_EQ(scene->stats().nodes, 1);
    EXPECT_GT(scene->stats().faces, 0);

    // A broken file merged into the scene fails and leaves it as it was.
    const std::string broken = testing::sceneFile("broken.tsscene");
    EXPECT_TRUE(load(broken, kLoadGeometry).isError());
    EXPECT_EQ(log.count("Parser error at " + broken + ":7: "), 1);
    EXPECT_EQ(scene->objectTree().count(), objects);
    EXPECT_EQ(scene->assetsByPath().find(broken.c_str()), scene->assetsByPath().capacity());
}

// A mesh whose buffers the device cannot hold is no bad mesh: the load fails naming it and the
// memory, rather than skipping it with a warning and rendering the scene without it.
TEST_F(SceneImportTest, AMeshTheDeviceCannotHoldFailsTheLoadSayingSo) {
    const std::string cube = std::string(KESTRIX_SAMPLES_DIR) + "/cube.tsscene";
    const testing::FullUploadMemory full(*slots[0].adapter, *devices[0]);
    log.take();
    const TsUtils::ErrorCode err = load(cube, kLoadNewScene);
    EXPECT_TRUE(err.isError());
    EXPECT_EQ(log.count("Mesh 'cube_mesh' does not fit in memory: there is not enough memory for it."), 1);
    EXPECT_EQ(log.count("Scene " + cube + ": 1 mesh(es) do not fit in memory; the scene is not loaded"), 1);
    EXPECT_EQ(log.count("will be skipped"), 0);
    EXPECT_EQ(scene->stats().meshesOutOfMemory, 1);
}

// The import without its sampler, as a scene of the plain services would sample.
struct ImportWithoutSampler : SceneImportServices {
    double sampleAnimation(AnimatedParamList& params, const FrameSettings& settings, ProgressFn progress,
                           void* user) override {
        return SceneServices::sampleAnimation(params, settings, progress, user);
    }
};

TEST_F(SceneImportTest, ScenesSampleTheirAnimationThroughTheMaterialsSampler) {
    const char* unsampled = "Animated parameters were not sampled: no animation sampler is registered.";
    Scene::LoadTempData ctx(kLoadNewScene);
    ctx.animatedParams = std::make_shared<AnimatedParamList>();
    ctx.frameSettings = std::make_shared<FrameSettings>();
    scene->loadAnimation(ctx);
    EXPECT_EQ(log.count("Loading animation..."), 1);
    EXPECT_EQ(log.count(unsampled), 0);
    ImportWithoutSampler withoutSampler;
    Scene plain(hub, withoutSampler);
    plain.loadAnimation(ctx);
    EXPECT_EQ(log.count("Loading animation..."), 1);
    EXPECT_EQ(log.count(unsampled), 1);
}

TEST_F(SceneImportTest, TheAnimatedSampleSetsTheFrameRange) {
    ASSERT_TRUE(load(std::string(KESTRIX_SAMPLES_DIR) + "/cube_animated.tsscene", kLoadNewScene).isOk());
    EXPECT_EQ(log.count("Loading SettingsOutput"), 1);
    EXPECT_DOUBLE_EQ(sceneImportState(*scene).startTime, 0.0);
    EXPECT_DOUBLE_EQ(sceneImportState(*scene).endTime, 24.0);
    EXPECT_TRUE(scene->animationEnabled());  // its "frames" list holds more than one frame
}

// Each mesh or node that cannot be shown as written says so once, by name; the rest of the
// file loads, and what the broken plugins still hold is kept.
TEST_F(SceneImportTest, GeometryThatCannotBeShownIsReportedAndTheRestLoads) {
    ASSERT_TRUE(load(testing::sceneFile("dropped_geometry.tsscene"), kLoadNewScene).isOk());
    const char* warnings[] = {
        // The mesh is refused whole, with the first index that names no vertex.
        "Warning: Mesh 'past_end_mesh' has 4 vertices but face 1 names vertex 4, the mesh will be skipped !",
        // Only the faces on the NaN and infinite vertices go.
        "Warning: Vertex 4 of mesh 'non_finite_mesh' is not a finite point (nan, 0, 0); 2 faces that use "
        "such "
        "vertices are left out !",
        "Node 'nan_transform@node' has a transform that is not finite (element 0 is nan), skipping it!",
    };
    for (const char* w : warnings) EXPECT_EQ(log.count(w), 1) << w;
    EXPECT_EQ(log.count("past_end_mesh"), 1);
    EXPECT_EQ(log.count("non_finite_mesh"), 1);
    EXPECT_EQ(log.count("nan_transform@node"), 1);

    // Three nodes placed; the refused mesh's node shows nothing. The refused mesh and the
    // skipped node count as dropped.
    EXPECT_EQ(scene->stats().nodes, 3);
    EXPECT_EQ(scene->stats().droppedObjects, 2);
    std::map<std::string, int32_t> triangles;
    for (int32_t i = 0; i < scene->objectTree().count(); ++i) {
        const SceneObjectRecord& o = scene->objectTree().objects[i];
        BLASWrapper* blas = scene->tlas()->getInstanceBLAS(o.instanceId);
        ASSERT_NE(blas, nullptr) << scene->objectTree().objectName(i).c_str();
        int32_t n = 0;
        for (auto g : blas->geometries) n += g.value->triangleCount;
        triangles[scene->objectTree().objectName(i).c_str()] = n;
    }
    const std::map<std::string, int32_t> expected = {
        {"square@node", 2}, {"past_end@node", 0}, {"non_finite@node", 2}};
    EXPECT_EQ(triangles, expected);
    // The bounds hold the finite geometry only.
    const float bounds[6] = {0, 0, 0, 9, 1, 0};
    for (int k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(scene->bounds()[k], bounds[k]) << k;
}

// A mesh that can place no triangle is named in a warning: one without faces draws nothing, and
// one whose faces name vertices it does not hold is refused and counted as dropped. A lone
// partial face is no face.
TEST_F(SceneImportTest, AMeshWithoutFacesOrVerticesIsNamed) {
    const std::string square =
        "ListVector(Vector(0, 0, 0), Vector(1, 0, 0), Vector(1, 1, 0), Vector(0, 1, 0))";
    const struct {
        const char* name;
        std::string vertices;
        const char* faces;
        const char* warning;
        int64_t dropped;
    } cases[] = {
        {"no_faces", square, "ListInt()", "Warning: Mesh 'm' has no faces, it draws nothing !", 0},
        {"partial_face", square, "ListInt(0, 1)", "Warning: Mesh 'm' has no faces, it draws nothing !", 0},
        {"no_vertices", "ListVector()", "ListInt(2, 1, 0, 0, 2, 3)",
         "Warning: Mesh 'm' has 0 vertices but face 0 names vertex 2, the mesh will be skipped !", 1},
    };
    for (const auto& c : cases) {
        scene = std::make_unique<Scene>(hub, services);
        log.clear();
        testing::ScratchFile file(
            std::string(c.name) + ".tsscene",
            "GeomStaticMesh m {\n  vertices=" + c.vertices + ";\n  faces=" + c.faces +
                ";\n}\nNode m@node {\n  transform=Transform(Matrix(Vector(1, 0, 0), "
                "Vector(0, 1, 0), Vector(0, 0, 1)), Vector(0, 0, 0));\n  geometry=m;\n}\n");
        ASSERT_TRUE(load(file.path(), kLoadNewScene).isOk()) << c.name;
        EXPECT_EQ(log.count(c.warning), 1) << c.name;
        EXPECT_EQ(log.count("Mesh 'm'"), 1) << c.name;
        EXPECT_EQ(scene->stats().meshes, 0) << c.name;
        EXPECT_EQ(scene->stats().droppedObjects, c.dropped) << c.name;
    }
}

// The import parses a tsscene; one it cannot parse fails and is not kept, nor is a missing one.
TEST_F(SceneImportTest, TsscenesAreParsedAndBrokenOnesFail) {
    testing::ScratchFile good("empty.tsscene", "// nothing but a comment\n");
    EXPECT_TRUE(load(good.path(), kLoadNewScene).isOk());
    testing::ScratchFile bad("broken_node.tsscene", "Node n { transform=");
    EXPECT_TRUE(load(bad.path(), kLoadGeometry).isError());
    EXPECT_EQ(scene->assetsByPath().find(bad.path().c_str()), scene->assetsByPath().capacity());
    const std::string missing = good.path() + ".missing.tsscene";
    EXPECT_TRUE(load(missing, kLoadGeometry).isError());
}

// A proxy file that is not there drops its node with one warning line that names the file and
// the system's reason, the reason's line end left out.
TEST_F(SceneImportTest, AMissingProxyFileIsNamedInOneWarningLine) {
    const std::string missing = "gone_" + std::to_string(getpid()) + ".tsmesh";
    testing::ScratchFile file(
        "missing_proxy.tsscene",
        "GeomMeshFile proxy { file=\"" + missing +
            "\"; }\nNode proxy@node {\n"
            "  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), "
            "Vector(0, 0, 0));\n  geometry=proxy;\n}\n");
    ASSERT_TRUE(load(file.path(), kLoadNewScene).isOk());
    const std::string start =
        "Node 'proxy@node' is missing its geometry or it cannot be loaded, skipping it! (";
    std::vector<std::string> warnings;
    for (const std::string& line : log.lines())
        if (line.find(start) != std::string::npos) warnings.push_back(line);
    ASSERT_EQ(warnings.size(), 1u);
    const std::string& line = warnings[0];
    EXPECT_NE(line.find(missing), std::string::npos) << line;
    EXPECT_NE(line.find(": No such file or directory)"), std::string::npos) << line;
    EXPECT_EQ(line.find(": :"), std::string::npos) << line;
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    EXPECT_EQ(line.back(), ')') << line;
    EXPECT_EQ(scene->stats().droppedObjects, 1);
}

// A folder named as a proxy file drops its node with a warning that says it is a folder (not
// the system's "access is denied"); the scene's other nodes load as before.
TEST_F(SceneImportTest, AFolderNamedAsAProxyFileIsSaidToBeOne) {
    const std::string folder = kxos::scratchPath("folder_" + std::to_string(getpid()) + ".tsmesh");
    std::filesystem::create_directories(folder);
    const std::string identity =
        "  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(0, 0, 0));\n";
    testing::ScratchFile file(
        "folder_proxy.tsscene",
        "GeomMeshFile proxy { file=\"" + folder + "\"; }\nNode proxy@node {\n" + identity +
            "  geometry=proxy;\n}\nGeomStaticMesh square_mesh {\n"
            "  vertices=ListVector(Vector(0, 0, 0), Vector(1, 0, 0), Vector(1, 1, 0), Vector(0, 1, 0));\n"
            "  faces=ListInt(0, 1, 2, 0, 2, 3);\n}\nNode square@node {\n" +
            identity + "  geometry=square_mesh;\n}\n");
    const TsUtils::ErrorCode err = load(file.path(), kLoadNewScene);
    std::filesystem::remove(folder);
    ASSERT_TRUE(err.isOk());
    EXPECT_EQ(log.count("Node 'proxy@node' is missing its geometry or it cannot be loaded, skipping it! ('" +
                        folder + "' is a folder, not a proxy file)"),
              1);
    EXPECT_EQ(log.count("Access is denied"), 0);
    EXPECT_EQ(scene->stats().droppedObjects, 1);
    EXPECT_EQ(scene->stats().nodes, 1);
    EXPECT_EQ(scene->objectTree().count(), 1);
    EXPECT_EQ(scene->objectTree().objectName(0), "square@node");
}

// The import with a sampler that counts its calls.
struct CountingSampler : SceneImportServices {
    double sampleAnimation(AnimatedParamList&, const FrameSettings&, ProgressFn, void*) override {
        ++calls;
        return 0.0;
    }
    int calls = 0;
};

// A file whose plugins hold no keys registers nothing to sample.
TEST_F(SceneImportTest, AStillTssceneSamplesNothing) {
    testing::ScratchFile still("still.tsscene", "// nothing but a comment\n");
    CountingSampler sampler;
    Scene plain(hub, sampler);
    SceneLoadOptions options;
    SceneLoadResult loaded;
    TsUtils::ErrorCode err;
    EXPECT_TRUE(plain.loadScene(err, still.path().c_str(), kLoadNewScene, false, options, loaded).isOk());
    EXPECT_EQ(sampler.calls, 0);
}

// The load's summary line counts the meshes that reached their structures: one per mesh
// plugin that nodes use, none for a mesh the structure refused.
TEST_F(SceneImportTest, TheLoadLineCountsTheLoadedMeshes) {
    const struct {
        std::string path;
        const char* line;
        int64_t meshes;
    } cases[] = {
        {std::string(KESTRIX_SAMPLES_DIR) + "/render_sample.tsscene",
         "Loaded 'render_sample' | 2 nodes, 0 lights, 2 meshes, 14 faces", 2},
        {testing::sceneFile("dropped_geometry.tsscene"),
         "Loaded 'dropped_geometry' | 3 nodes, 0 lights, 2 meshes, ", 2},
    };
    for (const auto& c : cases) {
        scene = std::make_unique<Scene>(hub, services);
        log.clear();
        ASSERT_TRUE(load(c.path, kLoadNewScene).isOk()) << c.path;
        EXPECT_EQ(log.count(c.line), 1) << c.path;
        EXPECT_EQ(scene->stats().meshes, c.meshes) << c.path;
    }
}

// Light plugins that no light type takes are skipped: one warning per load says how many
// that load skipped.
TEST_F(SceneImportTest, SkippedLightsAreNamedInOneWarningPerLoad) {
    testing::ScratchFile file("skipped_lights.tsscene",
                              "LightDirect direct {}\nLightSphere sphere {}\nSunLight sun {}\n");
    const struct {
        int32_t flags;
        int warnings;
    } cases[] = {{kLoadNewScene, 1}, {kLoadLights, 1}, {kLoadGeometry, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        log.clear();
        ASSERT_TRUE(load(file.path(), c.flags).isOk());
        EXPECT_EQ(log.count("light(s) skipped"), c.warnings);
        EXPECT_EQ(log.count("Warning: 3 light(s) skipped: light conversion is not available yet !"),
                  c.warnings);
        EXPECT_EQ(scene->stats().lights, 0);
    }
    EXPECT_EQ(scene->stats().skippedLights, 6);
}

}  // namespace
}  // namespace nebx
