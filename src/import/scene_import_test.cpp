// A tsscene opened through the scene's own loading entry, on a software device.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "src/import/import_fixture_test.h"
#include "src/import/import_state.h"
#include "src/import/tsscene_loader.h"
#include "src/materials/animated_param.h"
#include "src/scene/camera_state.h"
#include "src/scene/material_services.h"
#include "src/scene/scene.h"
#include "src/gpu/test_devices_test.h"

namespace nebx {
namespace {

class SceneImportTest : public testing::DevicesTest {
protected:
    void SetUp() override {
        DevicesTest::SetUp();
        registerTssceneImport();
        hub.pluginManager = testing::pluginTypes();
        hub.materials = &materials;
        for (Device* d : devices) hub.devices.add(d);
        scene = std::make_unique<Scene>(hub);
    }
    void TearDown() override {
        scene.reset();
        waitForSceneDeletions();
        Scene::setTssceneLoader(nullptr);
        Scene::setAnimationSampler(nullptr);
        DevicesTest::TearDown();
    }
    TsUtils::ErrorCode load(const std::string& path, int32_t flags) {
        SceneLoadOptions options;
        TsUtils::ErrorCode err;
        result = SceneLoadResult{};
        return scene->loadScene(err, path.c_str(), flags, false, options, result);
    }
    MaterialManager materials;
    SceneHub hub;
    std::unique_ptr<Scene> scene;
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
    EXPECT_EQ(scene->mainAsset, scene->assetsByPath.valueAt(scene->assetsByPath.find(cube.c_str())));
    EXPECT_EQ(result.objectIndex, -1);

    // A broken file merged into the scene fails and leaves it as it was.
    const std::string broken = testing::sceneFile("broken.tsscene");
    EXPECT_TRUE(load(broken, kLoadGeometry).isError());
    EXPECT_EQ(log.count("Parser error at " + broken + ":7: "), 1);
    EXPECT_EQ(scene->objectTree.count(), 0);
    EXPECT_EQ(scene->assetsByPath.find(broken.c_str()), scene->assetsByPath.capacity());
}

TEST_F(SceneImportTest, ScenesSampleTheirAnimationThroughTheMaterialsSampler) {
    EXPECT_EQ(scene->services.sampleAnimation, &loadAnimationFrames);
    Scene::setAnimationSampler(nullptr);
    Scene later(hub);
    EXPECT_NE(later.services.sampleAnimation, &loadAnimationFrames);
}

TEST_F(SceneImportTest, TheAnimatedSampleSetsTheFrameRange) {
    ASSERT_TRUE(load(std::string(KESTRIX_SAMPLES_DIR) + "/cube_animated.tsscene", kLoadNewScene).isOk());
    EXPECT_EQ(log.count("Loading SettingsOutput"), 1);
    EXPECT_DOUBLE_EQ(sceneImportState(*scene).startTime, 0.0);
    EXPECT_DOUBLE_EQ(sceneImportState(*scene).endTime, 24.0);
}

}  // namespace
}  // namespace nebx
