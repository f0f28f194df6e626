#include "src/import/camera_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "src/import/import_fixture_test.h"
#include "src/import/import_state.h"
#include "src/import/node_conversion.h"
#include "src/import/scene_settings.h"
#include "src/import/tsscene_loader.h"
#include "src/import/zelk_plugin_map.h"
#include "src/materials/animated_param.h"
#include "src/scene/anim_destinations.h"
#include "src/scene/camera_lens.h"
#include "src/scene/camera_state.h"
#include "src/scene/scene.h"
#include "src/scene/scene_services.h"
#include "src/scene/scene_test_support.h"

namespace nebx {
namespace {

constexpr double kPi = 3.14159265358979323846;

using testing::nodeScene;

// Cameras converted from a parsed file into a scene without devices.
class CameraConversionTest : public ::testing::Test {
protected:
    CameraConversionTest() : scene(makeHub(), sceneServices) {
        scene.activeCameraState()->sceneScale = 1.0f;
        scene.activeCameraState()->upAxisZ = 1;
    }
    SceneHub& makeHub() {
        hub.pluginManager = testing::pluginTypes();
        return hub;
    }
    // Parses the file and converts its cameras.
    void convert(const std::string& path, bool newMainScene = true) {
        parsed = std::make_unique<testing::ParsedFile>(path);
        ASSERT_TRUE(parsed->error.isOk()) << path;
        map.fillFromPlugman(parsed->plugins());
        ctx = std::make_unique<Scene::LoadTempData>(newMainScene ? kLoadNewScene : kLoadCameras);
        load = std::make_unique<TssceneLoad>(*ctx);
        load->rootTransform = loadTransform;
        load->frameSettings.animated = animated ? 1 : 0;
        load->frameSettings.secondsPerFrame = 1.0 / 24;
        if (readUnits) {
            // The file's frame rate, as the loader takes it before the cameras.
            float ratio = 1, framesScale = 24;
            TsUtils::Vector up;
            loadUnitsInfo(scene, map, ratio, up, framesScale, newMainScene);
        }
        loadCamera(scene, map, *load, newMainScene);
    }
    // Converts the text as a file of its own.
    void convertText(const std::string& text, bool newMainScene = true) {
        file.reset();  // the old file has the same path
        file = std::make_unique<testing::ScratchFile>("cameras.tsscene", text);
        convert(file->path(), newMainScene);
    }
    CameraState& camera(int32_t i) { return *scene.cameras()[i].get(); }

    SceneHub hub;
    SceneImportRecords sceneServices;
    Scene scene;
    Transform loadTransform;
    bool animated = false;   // the file covers more than one frame
    bool readUnits = false;  // the file's SettingsUnitsInfo sets the scene's frame rate first
    std::unique_ptr<testing::ScratchFile> file;
    std::unique_ptr<testing::ParsedFile> parsed;
    ZelkPluginMap map;
    std::unique_ptr<Scene::LoadTempData> ctx;
    std::unique_ptr<TssceneLoad> load;
};

TEST_F(CameraConversionTest, ViewsAreGroupedByNameWithTheMainViewFirst) {
    testing::ImportLogCapture log;
    convert(nodeScene("cameras.tsscene"));
    ASSERT_EQ(scene.cameras().count(), 2);
    EXPECT_STREQ(camera(0).name.c_str(), "Main");
    EXPECT_STREQ(camera(1).name.c_str(), "Side");
    EXPECT_EQ(log.count("Loading camera."), 1);
    EXPECT_EQ(log.count("Loading RenderView (main_view) for camera 'Main'."), 1);
    EXPECT_EQ(log.count("Loading RenderView (extra_view) for camera 'Side'."), 1);
    EXPECT_EQ(log.count("Loading Physical camera (side_camera) for camera 'Side'."), 1);
    EXPECT_EQ(log.count("stray_camera"), 0);
    // The main view: placement, the depth of field of its settings, the newest output size.
    const CameraState& main = camera(0);
    EXPECT_FLOAT_EQ(main.frame[1][2], 1.0f);
    EXPECT_FLOAT_EQ(main.frame[3][1], -6.0f);
    EXPECT_FLOAT_EQ(main.frame[3][2], 1.5f);
    EXPECT_NEAR(main.fov, 45.0f, 1e-3f);
    EXPECT_EQ(main.lensFlags, 16 | 32);
    EXPECT_FLOAT_EQ(main.aperture, 2.5f);
    EXPECT_EQ(main.bladeCount, 6);
    EXPECT_FLOAT_EQ(main.bladeRotationRadians, 0.5f);
    EXPECT_NEAR(main.bladeRotation, 28.6478898f, 1e-4f);
    EXPECT_FLOAT_EQ(main.focusDistance, 120.0f);
    EXPECT_EQ(main.reservedFlag, 1);
    EXPECT_EQ(main.copiedFromPrevious, 0);
    EXPECT_EQ(main.outputWidth, 1920);
    EXPECT_EQ(main.outputHeight, 1080);
    // The side view: its physical camera in scene units and its clamped override.
    const CameraState& side = camera(1);
    EXPECT_EQ(side.copiedFromPrevious, 1);
    EXPECT_FLOAT_EQ(side.filmWidth, 0.036f);
    EXPECT_FLOAT_EQ(side.focalLength, 0.05f);
    EXPECT_FLOAT_EQ(side.fNumber, 4.0f);
    EXPECT_FLOAT_EQ(side.aperture, 0.05f / 4.0f);
    EXPECT_EQ(side.exposureMode, 2);
    EXPECT_FLOAT_EQ(side.exposureValue, 11.5f);
    EXPECT_FLOAT_EQ(side.whiteBalance[2], 0.8f);
    EXPECT_EQ(side.reservedFlag, 0);
    EXPECT_EQ(side.outputWidth, 16384);
    EXPECT_EQ(side.outputHeight, 8192);
    EXPECT_EQ(
        log.count("Resolution 20000 x 10000 of Side is outside the usable resolution range (128-16384). "
                  "Resolution of 16384 x 8192 is set instead."),
        1);
}

TEST_F(CameraConversionTest, GroupingKeepsOrDropsViewsByTheirSettingsAndName) {
    const struct {
        const char* text;
        const char* names;       // entry names in order, '|' separated
        const char* physicalOf;  // name of the entry the one physical camera joined, or ""
    } cases[] = {
        // A second view that does not affect the settings but has a name is a second camera.
        {"RenderView a {} RenderView b { dont_affect_settings=1; scene_name=\"B\"; }", "|B", ""},
        // Without a name it is dropped.
        {"RenderView a {} RenderView b { dont_affect_settings=1; }", "", ""},
        // The main view listed second goes first.
        {"RenderView a { dont_affect_settings=1; scene_name=\"A\"; } RenderView b { scene_name=\"M\"; }",
         "M|A", ""},
        // Of several main views the last one wins.
        {"RenderView a { scene_name=\"A\"; } RenderView b { scene_name=\"B\"; } RenderView c { "
         "scene_name=\"C\"; }",
         "C|B|A", ""},
        // A physical camera joins the first entry of its name; the empty name matches the empty name.
        {"RenderView a {} CameraPhysical p {}", "", ""},
        {"RenderView a { scene_name=\"X\"; } RenderView b { scene_name=\"X\"; dont_affect_settings=1; } "
         "CameraPhysical p { scene_name=\"X\"; }",
         "X|X", "0"},
        {"RenderView a { scene_name=\"X\"; } CameraPhysical p { scene_name=\"Y\"; }", "X", "-"},
    };
    for (const auto& c : cases) {
        testing::ScratchFile f("grouping.tsscene", c.text);
        testing::ParsedFile p(f.path());
        ASSERT_TRUE(p.error.isOk()) << c.text;
        ZelkPluginMap m;
        m.fillFromPlugman(p.plugins());
        TsUtils::Table<CameraEntry> entries(-1);
        collectCameras(entries, m.find("RenderView"), m.find("CameraPhysical"), m.find("SettingsCameraDof"),
                       m.find("SettingsCamera"));
        std::string names;
        for (int32_t i = 0; i < entries.count(); ++i)
            names += (i ? "|" : "") + std::string(entries[i].name.c_str());
        EXPECT_EQ(names, c.names) << c.text;
        if (std::string(c.physicalOf) == "0") {
            EXPECT_NE(entries[0].physical, nullptr) << c.text;
            EXPECT_EQ(entries[1].physical, nullptr) << c.text;
        } else if (std::string(c.physicalOf) == "-") {
            EXPECT_EQ(entries[0].physical, nullptr) << c.text;
        }
    }
    // The one-view case with an unnamed physical camera attaches it.
    testing::ScratchFile f("grouping.tsscene", "RenderView a {} CameraPhysical p {}");
    testing::ParsedFile p(f.path());
    ZelkPluginMap m;
    m.fillFromPlugman(p.plugins());
    TsUtils::Table<CameraEntry> entries(-1);
    collectCameras(entries, m.find("RenderView"), m.find("CameraPhysical"), nullptr, nullptr);
    ASSERT_EQ(entries.count(), 1);
    EXPECT_EQ(entries[0].physical, m.first("CameraPhysical"));
}

TEST_F(CameraConversionTest, ATssceneLoadConvertsItsCameras) {
    EXPECT_EQ(TssceneConverters().loadCameras, &loadCamera);
    const std::string path = nodeScene("cameras.tsscene");
    ctx = std::make_unique<Scene::LoadTempData>(kLoadCameras);
    ctx->setAsset(scene.getOrCreateLoadedAsset(path.c_str()), "");
    load = std::make_unique<TssceneLoad>(*ctx);
    ASSERT_TRUE(parseTssceneFile(scene, *load, path.c_str(), false, nullptr, nullptr).isOk());
    waitForSceneDeletions();
    // An appended file: the current camera stays, the side camera is added.
    ASSERT_EQ(scene.cameras().count(), 2);
    EXPECT_STREQ(camera(1).name.c_str(), "Side");
}

TEST(ResolutionClampTest, OutsideSizesKeepTheirAspect) {
    const struct {
        int32_t w, h, ew, eh;
    } cases[] = {
        {20000, 10000, 16384, 8192}, {100, 50, 256, 128},  {64, 20000, 128, 16384},
        {1920, 1080, 1920, 1080},    {50, 100, 128, 256},  {30000, 20, 16384, 128},
        {128, 16384, 128, 16384},    {127, 127, 128, 128}, {16385, 16385, 16384, 16384},
    };
    for (const auto& c : cases) {
        int32_t w = c.w, h = c.h;
        EXPECT_EQ(clampResolution(w, h), c.w != c.ew || c.h != c.eh) << c.w << "x" << c.h;
        EXPECT_EQ(w, c.ew) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.eh) << c.w << "x" << c.h;
    }
}

TEST_F(CameraConversionTest, ResolutionComesFromTheOverrideOrTheNewestOutput) {
    const struct {
        const char* text;
        int32_t w, h;
    } cases[] = {
        {"RenderView v {}", 777, 555},  // nothing sets it: left as it was
        {"RenderView v {} SettingsOutput o { img_width=1024; img_height=0; }", 777, 555},
        {"RenderView v {} SettingsOutput o { img_width=1024; img_height=768; }", 1024, 768},
        {"RenderView v {} SettingsOutput o { img_width=100; img_height=50; }", 256, 128},
        {"RenderView v {} SettingsOutput a { img_width=1024; img_height=768; } "
         "SettingsOutput b { img_width=640; img_height=360; }",
         640, 360},
        {"RenderView v {} SettingsOutput o { img_width=1024; img_height=768; } "
         "SettingsCamera s { override_resolution=1; override_width=300; override_height=200; }",
         300, 200},
        {"RenderView v {} SettingsOutput o { img_width=1024; img_height=768; } "
         "SettingsCamera s { override_resolution=1; override_width=0; override_height=200; }",
         -1, -1},
        {"RenderView v {} SettingsOutput o { img_width=1024; img_height=768; } "
         "SettingsCamera s { override_resolution=0; override_width=300; override_height=200; }",
         1024, 768},
    };
    for (const auto& c : cases) {
        scene.activeCameraState()->outputWidth = 777;
        scene.activeCameraState()->outputHeight = 555;
        convertText(c.text);
        EXPECT_EQ(camera(0).outputWidth, c.w) << c.text;
        EXPECT_EQ(camera(0).outputHeight, c.h) << c.text;
    }
}

TEST_F(CameraConversionTest, FieldOfViewAndClippingAreKeptInRange) {
    const struct {
        const char* params;
        float fovDegrees;
        uint8_t clipping;
        float clipNear, clipFar;
    } cases[] = {
        {"fov=3.2;", 75.0f, 0, 0.0f, 1e27f},
        {"fov=3.0;", 2.443f * 180.0f / float(kPi), 0, 0.0f, 1e27f},
        {"fov=0;", 1.75e-5f * 180.0f / float(kPi), 0, 0.0f, 1e27f},
        {"fov=1.0; clipping=1; clipping_near=2; clipping_far=50;", 57.2957795f, 1, 2.0f, 50.0f},
        {"fov=1.0; clipping=1; clipping_far=1e17;", 57.2957795f, 1, 0.0f, 1e27f},
        {"fov=1.0; clipping=1; clipping_near=5; clipping_far=1;", 57.2957795f, 1, 0.0f, 1e27f},
        {"fov=1.0; clipping_near=3; clipping_far=3;", 57.2957795f, 0, 0.0f, 1e27f},
    };
    for (const auto& c : cases) {
        convertText(std::string("RenderView v { ") + c.params + " }");
        const CameraState& cam = camera(0);
        EXPECT_NEAR(cam.fov, c.fovDegrees, 1e-3f) << c.params;
        EXPECT_EQ(cam.explicitFov, 1) << c.params;
        EXPECT_EQ(cam.clipping, c.clipping) << c.params;
        EXPECT_FLOAT_EQ(cam.clipNear, c.clipNear) << c.params;
        EXPECT_FLOAT_EQ(cam.clipFar, c.clipFar) << c.params;
        EXPECT_TRUE(std::isfinite(cam.focalLength)) << c.params;
    }
}

// A camera beyond what the renderer can trace from is brought to that distance with a
// warning that names it (and the file that placed it, when another file did), and the load
// counts it as changed; one inside the range stays where it is, without a word.
TEST_F(CameraConversionTest, ACameraFartherThanTheRendererTracesIsBroughtBackWithAWarning) {
    const struct {
        const char* offset;
        float x, y, z;
        int warnings;
    } cases[] = {
        {"Vector(0, -6, 1e19)", 0, -6, 1e18f, 1},
        {"Vector(-3e20, 2, -1e25)", -1e18f, 2, -1e18f, 1},
        {"Vector(1e17, -6, 1.5)", 1e17f, -6, 1.5f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        testing::ImportLogCapture log;
        const int64_t changedBefore = scene.stats().changedObjects;
        convertText(
            std::string("RenderView far { transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 0, 1), "
                        "Vector(0, -1, 0)), ") +
            c.offset + "); }");
        const CameraState& cam = camera(0);
        EXPECT_FLOAT_EQ(cam.frame[3][0], c.x);
        EXPECT_FLOAT_EQ(cam.frame[3][1], c.y);
        EXPECT_FLOAT_EQ(cam.frame[3][2], c.z);
        EXPECT_FLOAT_EQ(cam.frame[1][2], 1.0f) << "the orientation is kept";
        EXPECT_EQ(log.count("farther than the renderer can trace from"), c.warnings);
        EXPECT_EQ(scene.stats().changedObjects - changedBefore, c.warnings);
    }
    // A camera another file placed (a scene-changes file's) names that file too.
    testing::ImportLogCapture log;
    CameraState placed;
    placed.frame[3][0] = -4e19f;
    EXPECT_TRUE(clampFarPosition(placed, "renderView", "/jobs/scene.kestrix"));
    EXPECT_FLOAT_EQ(placed.frame[3][0], -1e18f);
    EXPECT_EQ(log.count("Camera 'renderView' of /jobs/scene.kestrix is placed at (-4e+19, "), 1);
    EXPECT_FALSE(clampFarPosition(placed, "renderView", "/jobs/scene.kestrix"));
    placed.frame[3][2] = 2e18f;
    EXPECT_TRUE(clampFarPosition(placed, "", "/jobs/scene.kestrix"));
    EXPECT_EQ(log.count("The camera of /jobs/scene.kestrix is placed at (-1e+18, 0, 2e+18), "), 1);
}

// A lens that shows no picture is replaced by the view's angle (45 degrees when the view has
// none that shows one), with a warning that names the camera; a lens that shows one stays.
TEST_F(CameraConversionTest, AnImpossibleLensIsReplacedByTheViewsFieldOfViewWithAWarning) {
    struct Case {
        float focal, film, fov;
        bool specifyFov;
        float viewFov;
        const char* warning;  // null: kept
        float fovAfter;
    };
    const Case cases[] = {
        {0.0f, 36.0f, 0.0f, false, 60.0f, "Camera 'cam' has a focal length of 0 mm,", 60.0f},
        {-20.0f, 36.0f, 0.0f, false, 60.0f, "Camera 'cam' has a focal length of -20 mm,", 60.0f},
        {std::numeric_limits<float>::infinity(), 36.0f, 0.0f, false, 60.0f, "a focal length of inf mm",
         60.0f},
        {40.0f, 0.0f, 0.0f, false, 60.0f, "Camera 'cam' has a film width of 0 mm,", 60.0f},
        {40.0f, 36.0f, 0.0f, true, 60.0f, "Camera 'cam' has a field of view of 0 degrees,", 60.0f},
        {40.0f, 36.0f, 180.0f, true, 60.0f, "Camera 'cam' has a field of view of 180 degrees,", 60.0f},
        {0.0f, 36.0f, 0.0f, false, 0.001f, "renders with a field of view of 45 degrees instead.", 45.0f},
        {40.0f, 36.0f, 0.0f, false, 60.0f, nullptr, 0.0f},
        {0.0f, 0.0f, 179.0f, true, 60.0f, nullptr, 0.0f},
    };
    for (const Case& c : cases) {
        testing::ImportLogCapture log;
        CameraState cam;
        cam.filmWidth = c.film;
        cam.focalLength = c.focal;
        cam.focusDistance = 10.0f;
        cam.fNumber = 8.0f;
        const bool replaced =
            replaceImpossibleLens(cam, c.focal, c.film, c.fov, c.specifyFov, c.viewFov, 1.0f, "cam");
        EXPECT_EQ(replaced, c.warning != nullptr) << c.focal << " " << c.film << " " << c.fov;
        if (!c.warning) {
            EXPECT_EQ(cam.focalLength, c.focal);
            continue;
        }
        EXPECT_EQ(log.count(c.warning), 1) << c.warning;
        EXPECT_EQ(cam.explicitFov, 1);
        EXPECT_NEAR(cam.fov, c.fovAfter, 1e-3);
        EXPECT_GT(cam.focalLength, 0.0f);
        EXPECT_NEAR(physicalCameraAngle(cam.physicalSetup()) * 180.0f / 3.14159265f, c.fovAfter, 0.5f);
    }
}

TEST_F(CameraConversionTest, AnimatedViewsAndLensValuesFollowTheSceneAnimation) {
    const char* text =
        "RenderView v { transform=interpolate("
        "(0, Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(0, 0, 0))), "
        "(10, Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(10, 0, 0)))); } "
        "CameraPhysical p { specify_focus=1; f_number=interpolate((0, 2), (10, 12)); "
        "focus_distance=interpolate((0, 100), (10, 200)); film_width=interpolate((0, 36), (10, 46)); }";
    const struct {
        bool animation;
        int32_t linked;
    } cases[] = {{false, 0}, {true, 4}};
    for (const auto& c : cases) {
        scene.animationState().releaseSequences();
        scene.animationState().setAnimationEnabled(c.animation ? 1 : 0);
        animated = c.animation;
        loadTransform = {TsUtils::Matrix::identity(), TsUtils::Vector{0, 0, 3}};
        convertText(text);
        if (!c.linked) {
            EXPECT_EQ(scene.animationState().animation(), nullptr);
            continue;
        }
        ASSERT_NE(scene.animationState().animDestinations(), nullptr);
        EXPECT_EQ(scene.animationState().animDestinations()->cameraCount, c.linked);
        loadAnimationFrames(*ctx->animatedParams, *ctx->frameSettings, nullptr, nullptr);
        internals(scene).currentCameraChanged() = 0;
        EXPECT_TRUE(evaluateSceneAnimation(scene, 5 / 24.0));
        const CameraState& cam = camera(0);
        EXPECT_FLOAT_EQ(cam.frame[3][0], 5.0f);
        EXPECT_FLOAT_EQ(cam.frame[3][2], 3.0f);  // the load transform stays under the view's
        EXPECT_FLOAT_EQ(cam.fNumber, 7.0f);
        EXPECT_FLOAT_EQ(cam.focusDistance, 150.0f);
        EXPECT_NEAR(cam.filmWidth, 0.041f, 1e-6f);  // millimetres into scene units
        EXPECT_EQ(scene.currentCameraChanged(), 1);
        EXPECT_EQ(scene.cameraFovStale(), 1);
    }
}

TEST_F(CameraConversionTest, PhysicalCamerasUseTheSceneUnitsAndExposureMode) {
    const struct {
        float metersScale;
        const char* params;
        float filmWidth, focalLength;
        int32_t exposureMode;
        float exposureValue;
    } cases[] = {
        {1.0f, "exposure=1; exposure_value=5;", 0.036f, 0.04f, 1, 8.0f},
        {1.0f, "exposure=2; exposure_value=5;", 0.036f, 0.04f, 2, 5.0f},
        {0.01f, "exposure=0;", 3.6f, 4.0f, 0, 8.0f},
        {0.001f, "film_width=24; focal_length=85;", 24.0f, 85.0f, 1, 8.0f},
    };
    for (const auto& c : cases) {
        scene.activeCameraState()->sceneScale = c.metersScale;
        scene.activeCameraState()->exposureValue = 8.0f;
        convertText(std::string("RenderView v {} CameraPhysical p { ") + c.params + " }");
        const CameraState& cam = camera(0);
        EXPECT_FLOAT_EQ(cam.sceneScale, c.metersScale) << c.params;
        EXPECT_NEAR(cam.filmWidth, c.filmWidth, 1e-5f * c.filmWidth) << c.params;
        EXPECT_NEAR(cam.focalLength, c.focalLength, 1e-5f * c.focalLength) << c.params;
        EXPECT_EQ(cam.explicitFov, 0) << c.params;
        EXPECT_EQ(cam.exposureMode, c.exposureMode) << c.params;
        EXPECT_FLOAT_EQ(cam.exposureValue, c.exposureValue) << c.params;
    }
}

// An ISO, f-number or shutter speed that is not positive would expose the picture negative,
// black or a thousand times too bright: the camera is named and renders unexposed. The
// exposure-value mode does not read the ISO or the shutter, and f/0 there cancels out.
TEST_F(CameraConversionTest, AnExposureOfNoPositiveValuesIsDroppedWithAWarning) {
    const struct {
        const char* params;
        const char* warning;  // null: kept without one
        int32_t exposureMode;
    } cases[] = {
        {"ISO=-120;", "Camera 'p' has an ISO of -120, with which its exposure makes the picture black", 0},
        {"ISO=0;", "Camera 'p' has an ISO of 0,", 0},
        {"f_number=-1;", "Camera 'p' has an f-number of -1,", 0},
        {"f_number=0;", "Camera 'p' has an f-number of 0,", 0},
        {"shutter_speed=-1;", "Camera 'p' has a shutter speed of -1,", 0},
        {"ISO=120; f_number=1; shutter_speed=1;", nullptr, 1},
        {"exposure=2; exposure_value=3; ISO=-120; shutter_speed=0;", nullptr, 2},
        {"exposure=0; ISO=-120;", nullptr, 0},
    };
    for (const auto& c : cases) {
        testing::ImportLogCapture log;
        convertText(std::string("RenderView v {} CameraPhysical p { ") + c.params + " }");
        EXPECT_EQ(camera(0).exposureMode, c.exposureMode) << c.params;
        EXPECT_EQ(log.count("renders without its exposure correction instead."), c.warning ? 1 : 0)
            << c.params;
        if (c.warning) EXPECT_EQ(log.count(c.warning), 1) << c.params;
    }
}

// Blades shape a polygon from three up: fewer leave the aperture round, which a warning naming the
// camera says, from either lens plugin; blades switched off say nothing whatever their number.
TEST_F(CameraConversionTest, BladesTooFewForAPolygonAreNamedInAWarning) {
    const struct {
        const char* lens;
        const char* warning;  // null: none
    } cases[] = {
        {"CameraPhysical p { blades_enable=1; blades_num=2; }",
         "Camera 'p' has an aperture of 2 blades, which shape no polygon (it takes at least 3); its aperture "
         "stays round."},
        {"CameraPhysical p { blades_enable=1; blades_num=0; }", "Camera 'p' has an aperture of 0 blades,"},
        {"SettingsCameraDof d { on=1; sides_on=1; sides_num=1; }", "Camera 'd' has an aperture of 1 blades,"},
        {"CameraPhysical p { blades_enable=1; blades_num=3; }", nullptr},
        {"CameraPhysical p { blades_enable=0; blades_num=2; }", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lens);
        testing::ImportLogCapture log;
        convertText(std::string("RenderView v {} ") + c.lens);
        EXPECT_EQ(log.count("which shape no polygon"), c.warning ? 1 : 0);
        if (c.warning) EXPECT_EQ(log.count(c.warning), 1);
    }
}

// The depth-of-field settings and the physical camera name the aperture's blades each in their
// own words; the bokeh's bias and anisotropy and the rotation in radians read alike.
TEST_F(CameraConversionTest, BothLensPluginsGiveTheBladesUnderTheirOwnNames) {
    const char* const cases[] = {
        "SettingsCameraDof d { sides_on=1; sides_num=7; rotation=0.25; center_bias=0.3; anisotropy=0.2; }",
        "CameraPhysical p { blades_enable=1; blades_num=7; blades_rotation=0.25; center_bias=0.3; "
        "anisotropy=0.2; }",
    };
    for (const char* lens : cases) {
        SCOPED_TRACE(lens);
        convertText(std::string("RenderView v {} ") + lens);
        const CameraState& cam = camera(0);
        EXPECT_EQ(cam.lensFlags & 32, 32);
        EXPECT_EQ(cam.bladeCount, 7);
        EXPECT_FLOAT_EQ(cam.bladeRotationRadians, 0.25f);
        EXPECT_NEAR(cam.bladeRotation, 14.3239449f, 1e-4f);
        EXPECT_FLOAT_EQ(cam.centerBias, 0.3f);
        EXPECT_FLOAT_EQ(cam.anisotropy, 0.2f);
    }
}

TEST_F(CameraConversionTest, AMovieCamerasShutterAngleGivesItsShutterSpeed) {
    const struct {
        const char* params;
        const char* output;  // the SettingsOutput's parameters, null for none
        float shutterSpeed;
        const char* units = "frames_scale=25;";  // the SettingsUnitsInfo's parameters
    } cases[] = {
        {"type=0; shutter_speed=250; shutter_angle=90;", "frames_per_second=24;", 250.0f},
        // Open for a quarter of each 1/24 s frame: 1/96 s.
        {"type=1; shutter_speed=250; shutter_angle=90;", "frames_per_second=24;", 96.0f},
        {"type=1; shutter_speed=250; shutter_angle=360;", "frames_per_second=30;", 30.0f},
        // Without an output the scene's frame rate turns the shutter: its frames_scale, else
        // one frame in seconds_scale.
        {"type=1; shutter_speed=250; shutter_angle=180;", nullptr, 50.0f},
        {"type=1; shutter_speed=250; shutter_angle=180;", nullptr, 40.0f,
         "frames_scale=0; seconds_scale=0.05;"},
        // An output without a rate of its own runs at the scene's.
        {"type=1; shutter_speed=250; shutter_angle=360;", "frames_per_second=0;", 25.0f},
        {"type=1; shutter_speed=250; shutter_angle=0;", "frames_per_second=24;", 250.0f},
        {"type=2; shutter_speed=250; shutter_angle=90;", "frames_per_second=24;", 250.0f},
    };
    for (const auto& c : cases) {
        std::string text = std::string("RenderView v {} CameraPhysical p { ") + c.params + " }";
        if (c.output) text += std::string(" SettingsOutput o { ") + c.output + " }";
        text += std::string(" SettingsUnitsInfo u { ") + c.units + " }";
        readUnits = true;
        convertText(text);
        EXPECT_FLOAT_EQ(camera(0).shutterSpeed, c.shutterSpeed)
            << c.params << " " << (c.output ? c.output : "");
    }
}

TEST_F(CameraConversionTest, LensValuesThatWouldDivideByZeroKeepTheirDefaults) {
    scene.activeCameraState()->sceneScale = 0.001f;  // millimetres are scene units
    const struct {
        const char* params;
        float aperture, imageDistance;
    } cases[] = {
        // Focused at its focal length: the image distance stays at the lens's default.
        {"focal_length=40; specify_focus=1; focus_distance=40; f_number=8;", 5.0f, 10.0f},
        // An f-number of 0 has no aperture: the default stays.
        {"focal_length=40; specify_focus=1; focus_distance=200; f_number=0;", 1.0f, 50.0f},
        {"focal_length=40; specify_focus=0; target_distance=200; f_number=4;", 10.0f, 50.0f},
    };
    for (const auto& c : cases) {
        convertText(std::string("RenderView v {} CameraPhysical p { ") + c.params + " }");
        const CameraState& cam = camera(0);
        EXPECT_FLOAT_EQ(cam.aperture, c.aperture) << c.params;
        EXPECT_FLOAT_EQ(cam.imageDistance, c.imageDistance) << c.params;
        EXPECT_TRUE(std::isfinite(cam.fov)) << c.params;
    }
}

TEST(ThinLensTest, ImageDistanceOfTheFocus) {
    const struct {
        float d, f, expected;
    } cases[] = {
        {200, 40, 50}, {10, 5, 10}, {40, 40, 7}, {0, 0, 7}, {5, 10, -10},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(thinLensImageDistance(c.d, c.f, 7), c.expected) << c.d << " " << c.f;
}

TEST(OrthographicAdjustTest, TheCameraBacksOutOfTheSceneBox) {
    const float box[6] = {-1, -1, -1, 1, 1, 1};
    const float empty[6] = {1e20f, 1e20f, 1e20f, -1e20f, -1e20f, -1e20f};
    const struct {
        const float* bounds;
        float position[3];
        float zAxis[3];
        float expected[3];
    } cases[] = {
        {box, {0, 0, 0}, {0, 0, 1}, {0, 0, 1}},         // inside: to where the ray leaves
        {box, {0, 0, -5}, {0, 0, 1}, {0, 0, 1}},        // before the box: through it
        {box, {0, 0, 0}, {0, 0, 2}, {0, 0, 1}},         // the axis need not be unit length
        {box, {0.5f, 0, 0}, {1, 0, 0}, {1, 0, 0}},      // along x
        {box, {5, 0, 0}, {0, 0, 1}, {5, 0, 0}},         // the ray misses: stays
        {box, {0, 0, 5}, {0, 0, 1}, {0, 0, 5}},         // the box is behind: stays
        {empty, {1, 2, 3}, {0, 0, 1}, {1, 2, 100003}},  // no scene: 100000 back
    };
    for (const auto& c : cases) {
        CameraState cam;
        for (int k = 0; k < 3; ++k) {
            cam.frame[3][k] = c.position[k];
            cam.frame[2][k] = c.zAxis[k];
        }
        adjustOrthographicToScene(cam, c.bounds);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(cam.frame[3][k], c.expected[k], 1e-4f) << k;
    }
}

TEST_F(CameraConversionTest, OrthographicViewsSetTheirLensBits) {
    for (int k = 0; k < 3; ++k) {
        internals(scene).bounds()[k] = -2;
        internals(scene).bounds()[k + 3] = 2;
    }
    convertText("RenderView v { orthographic=1; orthographicWidth=12; ortho_adjust_to_scene=1; }");
    EXPECT_EQ(camera(0).lensFlags, 1 | 4);
    EXPECT_FLOAT_EQ(camera(0).orthographicWidth, 12.0f);
    EXPECT_FLOAT_EQ(camera(0).frame[3][2], 2.0f);
    convertText("RenderView v { orthographic=1; ortho_adjust_to_scene=0; }");
    EXPECT_FLOAT_EQ(camera(0).frame[3][2], 0.0f);
    convertText("RenderView v { orthographic=0; }");
    EXPECT_EQ(camera(0).lensFlags, 0);
    EXPECT_FLOAT_EQ(camera(0).orthographicWidth, 1000.0f);
}

TEST_F(CameraConversionTest, TheFrameIsTheLoadTransformAfterTheViewsInDoublePrecision) {
    // An offset far from the origin brought back by the load transform keeps its fraction.
    loadTransform.offs = TsUtils::Vector{-100000000.0f, 0, 0};
    loadTransform.m.col[1] = TsUtils::Vector{0, 2, 0};
    convertText(
        "RenderView v { transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), "
        "Vector(100000000.25, 3, 0)); }");
    EXPECT_FLOAT_EQ(camera(0).frame[3][0], 0.25f);
    EXPECT_FLOAT_EQ(camera(0).frame[3][1], 6.0f);
    EXPECT_FLOAT_EQ(camera(0).frame[1][1], 2.0f);
}

TEST_F(CameraConversionTest, AnAppendedFileAddsItsExtraCamerasAndKeepsTheCurrentOne) {
    scene.activeCameraState()->fov = 33.0f;
    scene.activeCameraState()->name = "Current";
    const char* text =
        "RenderView a { scene_name=\"A\"; } RenderView b { scene_name=\"B\"; dont_affect_settings=1; "
        "fov=1.0; } "
        "RenderView c { scene_name=\"C\"; dont_affect_settings=1; }";
    convertText(text, false);
    ASSERT_EQ(scene.cameras().count(), 3);
    EXPECT_FLOAT_EQ(camera(0).fov, 33.0f);
    EXPECT_STREQ(camera(0).name.c_str(), "Current");
    EXPECT_STREQ(camera(1).name.c_str(), "B");
    EXPECT_STREQ(camera(2).name.c_str(), "C");
    EXPECT_EQ(camera(2).copiedFromPrevious, 1);
    // A new main scene drops the extra cameras and replaces the first.
    convertText("RenderView a { scene_name=\"New\"; }", true);
    ASSERT_EQ(scene.cameras().count(), 1);
    EXPECT_STREQ(camera(0).name.c_str(), "New");
    // A file without views touches no camera.
    camera(0).fov = 21.0f;
    convertText("SettingsOutput o { img_width=300; img_height=300; }", true);
    EXPECT_FLOAT_EQ(camera(0).fov, 21.0f);
}

}  // namespace
}  // namespace nebx
