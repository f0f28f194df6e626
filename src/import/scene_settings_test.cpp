/*
 * Feeds small scene texts through the parser and checks what the settings loaders leave in the
 * scene, the import state and the frame settings. The fixture keeps one scene for a whole test
 * while parse swaps the file and the plugin map, so a main load, a second parse and an append act
 * on the same state. Several tests first set a field to a value other than the expected one, to
 * show that the loader wrote it. The name, version and subdivision helpers and the progress text
 * are tested without the fixture.
 */
#include "src/import/scene_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "src/import/import_fixture_test.h"
#include "src/import/import_state.h"
#include "src/import/zelk_plugin_map.h"
#include "src/scene/camera_state.h"
#include "src/scene/scene_services.h"

namespace nebx {
namespace {

using TsUtils::Vector;

// A scene without devices and the plugin map of a scene text.
class SceneSettingsTest : public ::testing::Test {
protected:
    // hub and sceneServices are declared before scene because the scene is built from them;
    // members are created in that order and destroyed in reverse.
    SceneSettingsTest() : scene(hub, sceneServices) {}
    // Replaces the file and the map but not the scene, so state from an earlier load carries over.
    // The map is emptied before the file that filled it is destroyed.
    void parse(const std::string& text) {
        map.clear();
        file.reset();
        scratch.reset();  // the old file goes before the new one is written under its name
        scratch = std::make_unique<testing::ScratchFile>("settings.tsscene", text);
        file = std::make_unique<testing::ParsedFile>(scratch->path());
        // A fatal assertion returns from parse only: the calling test goes on, with an empty map.
        ASSERT_TRUE(file->error.isOk()) << file->error.toString().c_str();
        map.fillFromPlugman(file->plugins());
    }
    SceneHub hub;
    SceneImportRecords sceneServices;
    Scene scene;
    std::unique_ptr<testing::ScratchFile> scratch;
    std::unique_ptr<testing::ParsedFile> file;
    ZelkPluginMap map;
};

struct UnitsCase {
    const char* body;
    float framesScale;
    Vector up;
    int32_t upAxisZ;
    bool warning;
};

TEST_F(SceneSettingsTest, UnitsFrameRateAndUpAxis) {
    // The first three rows cover the choice of rate: frames_scale unless it is near zero, else 1 /
    // 0.04 = 25, else 24. The last two set no rate, so their 1 comes from parameter defaults. In
    // the last, (1, 0, 0) is handed back unchanged while the camera goes to Z up.
    const UnitsCase cases[] = {
        {"frames_scale=0; seconds_scale=0.04;", 25.0f, {0, 0, 1}, 1, false},
        {"frames_scale=0; seconds_scale=0;", 24.0f, {0, 0, 1}, 1, false},
        {"frames_scale=30; seconds_scale=0.04;", 30.0f, {0, 0, 1}, 1, false},
        {"scene_upDir=Vector(0, 1, 0);", 1.0f, {0, 1, 0}, 0, false},
        {"scene_upDir=Vector(1, 0, 0);", 1.0f, {1, 0, 0}, 1, true},
    };
    for (const UnitsCase& c : cases) {
        SCOPED_TRACE(c.body);
        parse(std::string("SettingsUnitsInfo units {\n  meters_scale=0.01;\n  ") + c.body + "\n}\n");
        testing::ImportLogCapture log;
        float ratio = 0, frames = 0;
        Vector up;
        // Starts from the opposite axis, so a loader that does not write it fails the check.
        scene.activeCameraState()->upAxisZ = 1 - c.upAxisZ;
        loadUnitsInfo(scene, map, ratio, up, frames, true);
        EXPECT_EQ(ratio, 1.0f);
        EXPECT_FLOAT_EQ(frames, c.framesScale);
        EXPECT_EQ(up, c.up);
        EXPECT_EQ(scene.activeCameraState()->upAxisZ, c.upAxisZ);
        EXPECT_FLOAT_EQ(scene.activeCameraState()->sceneScale, 0.01f);
        EXPECT_FLOAT_EQ(float(sceneImportState(scene).framesScale), c.framesScale);
        EXPECT_EQ(log.count("SettingsUnitsInfo: Unrecognized scene up direction, using Z axis !"),
                  c.warning ? 1 : 0);
    }
}

// 1.0 against the scene's 0.01 gives the ratio 100. Rate and up vector come back through the
// arguments, while the camera and the import state keep their values; 24 is the rate the state
// holds before any main load.
TEST_F(SceneSettingsTest, AppendedFileOnlyYieldsTheScaleRatio) {
    scene.activeCameraState()->sceneScale = 0.01f;
    parse(
        "SettingsUnitsInfo units {\n  meters_scale=1.0;\n  frames_scale=50;\n  scene_upDir=Vector(0, 1, "
        "0);\n}\n");
    float ratio = 0, frames = 0;
    Vector up;
    loadUnitsInfo(scene, map, ratio, up, frames, false);
    EXPECT_FLOAT_EQ(ratio, 100.0f);
    EXPECT_EQ(frames, 50.0f);
    EXPECT_EQ(up, (Vector{0, 1, 0}));
    EXPECT_FLOAT_EQ(scene.activeCameraState()->sceneScale, 0.01f);
    EXPECT_EQ(scene.activeCameraState()->upAxisZ, 1);
    EXPECT_EQ(sceneImportState(scene).framesScale, 24.0);
}

// The up vector is derived from the camera's axis flag and the flag is then set from that vector,
// so Y up has to survive the round trip. The rate of 24 is the one already in the import state.
TEST_F(SceneSettingsTest, WithoutUnitsTheCurrentValuesStay) {
    parse("BRDFDiffuse nothing {\n}\n");
    float ratio = 0, frames = 0;
    Vector up;
    scene.activeCameraState()->upAxisZ = 0;
    loadUnitsInfo(scene, map, ratio, up, frames, true);
    EXPECT_EQ(frames, 24.0f);
    EXPECT_EQ(up, (Vector{0, 1, 0}));
    EXPECT_EQ(scene.activeCameraState()->upAxisZ, 0);
}

// The codes are written as numbers, so renumbering the enum shows up here. An unknown, empty or
// null name gives code 0 and, through it, channel 1.
TEST(SceneSettingsHosts, NamesToCodesAndPrimaryChannels) {
    const struct {
        const char* host;
        int32_t code;
        int32_t channel;
    } cases[] = {
        {"3ds Max", 1, 1},      {"MAYA", 2, 0},     {"modo", 3, 0},       {"Sketchup Pro", 4, 1},
        {"SketchUp PRO", 4, 1}, {"Sketchup", 4, 1}, {"Rhinoceros", 5, 1}, {"Revit", 6, 1},
        {"cinema 4d", 7, 0},    {"Houdini", 8, 1},  {"Blender", 9, 1},    {"Unreal", 10, 1},
        {"Notepad", 0, 1},      {"", 0, 1},         {nullptr, 0, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hostCodeFromName(c.host), c.code) << (c.host ? c.host : "null");
        EXPECT_EQ(primaryMapChannel(hostCodeFromName(c.host)), c.channel) << (c.host ? c.host : "null");
    }
}

// "02" is read as decimal 2. The rejected texts have two parts, four parts, one empty part and no
// text at all, and the -1 in w[0] shows that they left it alone.
TEST(VersionTest, OnlyThreeDotParts) {
    int32_t v[3] = {-1, -1, -1};
    EXPECT_TRUE(parseVersion("6.10.02", v));
    EXPECT_EQ(v[0], 6);
    EXPECT_EQ(v[1], 10);
    EXPECT_EQ(v[2], 2);
    int32_t w[3] = {-1, -1, -1};
    EXPECT_FALSE(parseVersion("6.10", w));
    EXPECT_FALSE(parseVersion("6.10.2.1", w));
    EXPECT_FALSE(parseVersion("", w));
    EXPECT_FALSE(parseVersion(nullptr, w));
    EXPECT_EQ(w[0], -1);
}

TEST_F(SceneSettingsTest, RenderEngineInfoOfTheMainScene) {
    parse(
        "InfoRenderEngine info {\n  host=\"MAYA\";\n  host_version=\"2025\";\n  version=\"6.10.02\";\n"
        "  exporter_version=\"1.2\";\n  build=\"31337\";\n  engine_type=\"cpu\";\n}\n");
    int32_t host = -1;
    loadRenderEngineInfo(scene, map, host, true);
    EXPECT_EQ(host, kHostMaya);
    EXPECT_EQ(scene.stats().hostId, kHostMaya);
    const SceneImportState& s = sceneImportState(scene);
    EXPECT_EQ(s.rendererVersion[0], 6);
    EXPECT_EQ(s.rendererVersion[2], 2);
    EXPECT_EQ(s.exporterVersion[0], 0);  // two parts: ignored
    EXPECT_EQ(s.buildNumber, 31337);
    EXPECT_STREQ(s.hostName.c_str(), "MAYA");
    EXPECT_STREQ(s.hostVersion.c_str(), "2025");
    EXPECT_EQ(s.notCpuEngine, 0);
    // An appended file only tells its host.
    sceneImportState(scene).buildNumber = 0;
    // The map still holds build 31337; with buildNumber at 0 beforehand, an append that wrote it
    // would be noticed.
    loadRenderEngineInfo(scene, map, host, false);
    EXPECT_EQ(host, kHostMaya);
    EXPECT_EQ(sceneImportState(scene).buildNumber, 0);
}

// Covers both branches and their limits: 1 - 2 is raised to 1 and 8 - 2 is cut to 5. From 9 on the
// logarithm takes over: log2(9.01) * 0.34 is about 1.08, so 1, and 4096 gives about 4.08, so 4.
TEST(SubdivisionLevelTest, FromMaxSubdivs) {
    const int32_t cases[][2] = {{-3, 0}, {0, 0}, {1, 1},   {4, 2},    {7, 5},
                                {8, 5},  {9, 1}, {256, 2}, {1000, 3}, {4096, 4}};
    for (const auto& c : cases) EXPECT_EQ(subdivisionLevelFromMaxSubdivs(c[0]), c[1]) << c[0];
}

// framesScale is the scene rate handed to the loader. start and end are expected in output frames,
// not in the frame numbers the file states.
struct OutputCase {
    const char* body;
    float framesScale;
    bool main;
    double start, end;
    uint8_t animated;
    double secondsPerFrame, keyTimeFactor;
};

// Where the output runs at 12 and the scene at 24, the listed 0 to 24 ends at 24 * 12 / 24 = 12
// and the key factor is 12 / 24 = 0.5. In the other rows both rates agree, so the file's numbers
// stand unchanged.
TEST_F(SceneSettingsTest, FrameRangeVariants) {
    const OutputCase cases[] = {
        // A range and a single frame, no explicit start or end: the range is found from them.
        {"frames_per_second=24; frames=List(List(10, 20), 30);", 24, true, 10, 30, 1, 1.0 / 24, 1.0},
        // An explicit range wins over "frames".
        {"frames_per_second=24; anim_start=0; anim_end=5; frames=List(List(10, 20), 30);", 24, true, 0, 5, 1,
         1.0 / 24, 1.0},
        // One frame is no animation.
        {"frames_per_second=24; frames=List(7);", 24, true, 7, 7, 0, 1.0 / 24, 1.0},
        // Without a frames list the explicit range is the animation, when it has more than one
        // frame.
        {"frames_per_second=24; anim_start=0; anim_end=10;", 24, true, 0, 10, 1, 1.0 / 24, 1.0},
        {"frames_per_second=24; anim_start=3; anim_end=3;", 24, true, 3, 3, 0, 1.0 / 24, 1.0},
        // One frame listed in a longer range: the range is the animation.
        {"frames_per_second=24; anim_start=0; anim_end=4; frames=List(2);", 24, true, 0, 4, 1, 1.0 / 24, 1.0},
        // Output rate against scene rate.
        {"frames_per_second=12; frames=List(List(0, 24));", 24, true, 0, 12, 1, 1.0 / 12, 0.5},
        // A rate of 0 from the file: the scene's rate stands in, nothing becomes infinite.
        {"frames_per_second=0; frames=List(List(0, 10));", 25, true, 0, 10, 1, 1.0 / 25, 1.0},
        {"frames_per_second=-5; frames=List(List(0, 10));", 0, true, 0, 10, 1, 1.0 / 24, 1.0},
    };
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(c.body);
        parse(std::string("SettingsOutput output {\n  ") + c.body + "\n}\n");
        // The settings are new for each row but the scene is reused: a main load replaces the
        // range, flag, time and rate left by the row before.
        FrameSettings fs;
        loadOutputSettings(scene, fs, false, map, c.framesScale, c.main);
        const SceneImportState& s = sceneImportState(scene);
        EXPECT_DOUBLE_EQ(s.startTime, c.start);
        EXPECT_DOUBLE_EQ(s.endTime, c.end);
        EXPECT_EQ(fs.animated, c.animated);
        EXPECT_EQ(scene.animationEnabled(), c.animated);
        // In seconds: the start in output frames at the output rate.
        EXPECT_DOUBLE_EQ(scene.animationState().currentTime(), c.start / c.keyTimeFactor * c.secondsPerFrame);
        EXPECT_FLOAT_EQ(scene.animationState().framesPerSecond(), float(1.0 / c.secondsPerFrame));
        EXPECT_TRUE(std::isfinite(fs.secondsPerFrame));
        EXPECT_DOUBLE_EQ(fs.secondsPerFrame, c.secondsPerFrame);
        EXPECT_DOUBLE_EQ(fs.keyTimeFactor, c.keyTimeFactor);
        EXPECT_EQ(fs.animationOverride, 0);
    }
}

// The main range 5 to 10 grows at both ends to 0 to 40. Both files run at 24, so nothing is
// rescaled, and the loop covers the appended file's own frames.
TEST_F(SceneSettingsTest, AppendedRangeWidensAndLoopRemaps) {
    parse("SettingsOutput output {\n  frames_per_second=24;\n  frames=List(List(5, 10));\n}\n");
    FrameSettings main;
    loadOutputSettings(scene, main, false, map, 24, true);
    parse("SettingsOutput output {\n  frames_per_second=24;\n  frames=List(List(0, 40));\n}\n");
    FrameSettings appended;
    sceneImportState(scene).framesScale = 24.0;
    loadOutputSettings(scene, appended, true, map, 24, false);
    EXPECT_DOUBLE_EQ(sceneImportState(scene).startTime, 0);
    EXPECT_DOUBLE_EQ(sceneImportState(scene).endTime, 40);
    EXPECT_EQ(appended.animationOverride, 1);
    EXPECT_EQ(appended.speed, 1.0f);
    EXPECT_EQ(appended.animationType, 0);
    EXPECT_EQ(appended.start, 0);
    EXPECT_EQ(appended.length, 41);  // frames 0 to 40
    EXPECT_EQ(scene.animationEnabled(), 1);
}

// A looped range is counted in the main scene's frames, wherever it starts and at whatever
// rate the file's output runs.
TEST_F(SceneSettingsTest, ALoopCountsTheMainScenesFrames) {
    // Row one loops 1024 - 1001 + 1 = 24 frames. In row two, scene frames 0 to 24 are output
    // frames 0 to 12, so 13. In row three the appended range is 1001 to 1024 at its own 12 a
    // second; times 24 / 12 that is 2002 to 2048 in the main scene's frames, so 47.
    const struct {
        const char* main;      // the main scene's output
        const char* appended;  // null: the main scene loops
        int32_t start, length;
    } cases[] = {
        {"frames_per_second=24; anim_start=1001; anim_end=1024;", nullptr, 1001, 24},
        {"frames_per_second=12; frames=List(List(0, 24));", nullptr, 0, 13},
        {"frames_per_second=24; anim_start=1001; anim_end=1024;",
         "frames_per_second=12; frames=List(List(2002, 2048));", 2002, 47},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.main) + " / " + (c.appended ? c.appended : "-"));
        parse(std::string("SettingsOutput output {\n  ") + c.main + "\n}\n");
        FrameSettings main;
        loadOutputSettings(scene, main, !c.appended, map, 24, true);
        FrameSettings looped = main;
        if (c.appended) {
            parse(std::string("SettingsOutput output {\n  ") + c.appended + "\n}\n");
            sceneImportState(scene).framesScale = 24.0;
            loadOutputSettings(scene, looped, true, map, 24, false);
        }
        EXPECT_EQ(looped.animationOverride, 1);
        EXPECT_EQ(looped.start, c.start);
        EXPECT_EQ(looped.length, c.length);
    }
}

// A main scene without output settings counts frames at its own rate, whatever the scene
// before it ran at: a file appended to it widens the range and loops in those frames.
TEST_F(SceneSettingsTest, AFileAppendedToASceneWithoutOutputLoopsInItsFrames) {
    // Leaves rangeRate at 12 on purpose. If the next load, which finds no output settings, did not
    // set it to 24, the appended frames would be scaled by 12 / 24 and the loop would be only 25
    // frames long.
    parse("SettingsOutput output {\n  frames_per_second=12;\n  frames=List(List(0, 10));\n}\n");
    FrameSettings before;
    loadOutputSettings(scene, before, true, map, 12, true);
    parse("BRDFDiffuse nothing {\n}\n");
    FrameSettings main;
    // Looping is asked for but has no effect: without output settings the loader returns before
    // that step.
    loadOutputSettings(scene, main, true, map, 24, true);
    parse("SettingsOutput output {\n  frames_per_second=24;\n  frames=List(List(0, 48));\n}\n");
    FrameSettings appended;
    loadOutputSettings(scene, appended, true, map, 24, false);
    EXPECT_EQ(appended.animationOverride, 1);
    EXPECT_EQ(appended.start, 0);
    EXPECT_EQ(appended.length, 49);  // frames 0 to 48 of the scene's 24 a second
    const SceneImportState& s = sceneImportState(scene);
    EXPECT_DOUBLE_EQ(s.endTime / s.rangeRate, 2.0);  // two seconds
}

TEST_F(SceneSettingsTest, WithoutOutputSettingsTheMainSceneIsStill) {
    parse("BRDFDiffuse nothing {\n}\n");
    scene.animationState().setAnimationEnabled(1);
    scene.animationState().setCurrentTime(7);
    FrameSettings fs;
    fs.animated = 1;
    loadOutputSettings(scene, fs, false, map, 24, true);
    EXPECT_EQ(fs.animated, 0);
    EXPECT_EQ(scene.animationEnabled(), 0);
    EXPECT_EQ(scene.animationState().currentTime(), 0);
}

// Without output settings, the scene's frame rate is the one its sequences count frames in:
// not the rate a previous scene left, nor a default of the scene's own.
TEST_F(SceneSettingsTest, WithoutOutputSettingsTheSceneRateStands) {
    // The rate before any load. The loop below sets 30 first, which no row expects, so a rate left
    // alone is noticed.
    EXPECT_FLOAT_EQ(scene.animationState().framesPerSecond(), 24.0f);
    parse("BRDFDiffuse nothing {\n}\n");
    const struct {
        float framesScale;
        float expected;
    } cases[] = {{25, 25}, {0, 24}, {-3, 24}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.framesScale);
        scene.animationState().setFramesPerSecond(30);
        FrameSettings fs;
        loadOutputSettings(scene, fs, false, map, c.framesScale, true);
        EXPECT_FLOAT_EQ(scene.animationState().framesPerSecond(), c.expected);
    }
    // An appended file keeps the main scene's rate.
    scene.animationState().setFramesPerSecond(30);
    FrameSettings appended;
    // Without output settings an append returns after clearing its own animated flag, so even its
    // valid rate of 25 goes unused.
    loadOutputSettings(scene, appended, false, map, 25, false);
    EXPECT_FLOAT_EQ(scene.animationState().framesPerSecond(), 30.0f);
}

// The buffer holds 1024 bytes including the terminator, so 2000 characters come out as 1023, while
// the counters pass through unchanged.
TEST(LoadProgressTest, TextIsCutAt1023Characters) {
    struct Seen {
        std::string text;
        int current = -1, total = -1;
    } seen;
    Scene::LoadTempData ctx(kLoadNewScene);
    reportLoadProgress(ctx, 1, 2, "%s", "nobody listens");  // no callback: nothing happens
    // The callback is a plain function pointer, so the lambda captures nothing and reaches seen
    // through user. It copies the text because the buffer is gone once the report returns.
    ctx.progress = [](void* user, const char* text, int current, int total) {
        auto* s = static_cast<Seen*>(user);
        s->text = text;
        s->current = current;
        s->total = total;
    };
    ctx.progressUser = &seen;
    reportLoadProgress(ctx, 3, 4, "%s", std::string(2000, 'x').c_str());
    EXPECT_EQ(seen.text.size(), 1023u);
    EXPECT_EQ(seen.current, 3);
    EXPECT_EQ(seen.total, 4);
}

}  // namespace
}  // namespace nebx
