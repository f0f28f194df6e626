// The scene-end usage event on the real renderer with the render sample: frames stepped
// through the idle tick under a hand-set clock, the scene closed, and the usage record read.
//
// The core's headers use Qt's keywords as names: they come before any Qt header.
#include "src/app/testdata/real_core_app_test.h"

#include <QFile>
#include <QSize>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "src/app/astrel_client.h"
#include "src/app/testdata/test_clock.h"
#include "src/telemetry/tamiro_telemetry.h"
#include "src/telemetry/testdata/sent_records.h"
#include "tamiro.pb.h"

namespace kestrix {
namespace {

class SceneEndUsage : public testing::RealCoreAppTest {
protected:
    void TearDown() override {
        testing::removeTestClock();
        RealCoreAppTest::TearDown();
    }
    void startReal(bool statistics) {
        ASSERT_NO_FATAL_FAILURE(startRealApp());
        // A viewport of 800x600 holds every render size below unscaled.
        machine.wrapperWidth = 804;
        machine.wrapperHeight = 604;
        // The viewport takes that size once, before the timed frames.
        app->onIdleTick();
        app->telemetry().optIn = statistics;
        app->telemetry().sessionStart().set_session_id("session-1");
        testing::installTestClock(1000000000);
    }
    void openSample() {
        ASSERT_TRUE(
            app->sceneFiles().openSceneFile(QString(KESTRIX_SAMPLES_PATH) + "/render_sample.tsscene"));
    }
    // n idle ticks, each after the clock moved on by stepMs; returns the render size they had.
    QSize run(int n, int64_t stepMs, QSize size) {
        app->onResolutionChange(size.width(), size.height(), false, 0, 0, nullptr);
        // The frames are timed, never looked at: the software denoiser would take most of each.
        app->core()->setPostOption("denoiser_duration", 0.0);
        app->setPauseFlags(0);
        for (int i = 0; i < n; ++i) {
            testing::testClockNs() += stepMs * 1000000;
            app->onIdleTick();
        }
        return app->renderSettings().renderResolution();
    }
};

struct Segment {
    int frames;
    int64_t stepMs;
    QSize size;
};

TEST_F(SceneEndUsage, TheClosedSceneReportsItsDurationFrameRatesAndDominantResolution) {
    startReal(true);
    const struct {
        const char* name;
        std::vector<Segment> segments;
        uint32_t duration;
        float fpsMin, fpsMax, fpsAvg, fpsMedian;
        int dominant;  // index of the segment whose size dominates; -1 none
        float share;
    } cases[] = {
        // 1.5 s of 50 ms frames: one closed chunk (21 frames), all rates 20.
        {"steady", {{30, 50, {320, 180}}}, 2, 20.0f, 20.0f, 20.0f, 20.0f, 0, 1.0f},
        // 10 frames of 20 ms, then 30 of 40 ms at another size: the chunk of 31 frames has
        // 40 ms in its middle; the later size has three quarters of the frames.
        {"resized",
         {{10, 20, {320, 180}}, {30, 40, {256, 192}}},
         2,
         25.0f,
         50.0f,
         40.0f / 1.4f,
         25.0f,
         1,
         0.75f},
        // Equal counts: the narrower size wins.
        {"tie", {{10, 100, {320, 180}}, {10, 100, {256, 144}}}, 3, 10.0f, 10.0f, 10.0f, 10.0f, 1, 0.5f},
        // Closed before any frame: no rates but the reset minimum's 0.01, no size, share 1.
        {"no frames", {}, 1, 0.0f, 0.01f, 0.0f, 0.0f, -1, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openSample();
        const QString scene = app->telemetry().sceneId;
        ASSERT_FALSE(scene.isEmpty());
        kestrix::testing::SentRecords sent(app->telemetry());
        std::vector<QSize> sizes;
        for (const Segment& s : c.segments) {
            sizes.push_back(run(s.frames, s.stepMs, s.size));
            EXPECT_EQ(sizes.back(), s.size);
        }
        app->sceneFiles().endScene();
        ASSERT_EQ(sent.sceneEnds.size(), 1u);
        const EventSceneEnd& e = sent.sceneEnds.back();
        EXPECT_EQ(e.session_id(), "session-1");
        EXPECT_EQ(QString::fromStdString(e.scene_id()), scene);
        EXPECT_EQ(e.duration_sec(), c.duration);
        EXPECT_NEAR(e.fps_min(), c.fpsMin, 1e-3f);
        EXPECT_NEAR(e.fps_max(), c.fpsMax, 1e-4f);
        EXPECT_NEAR(e.fps_avg(), c.fpsAvg, 1e-3f);
        EXPECT_NEAR(e.fps_median(), c.fpsMedian, 1e-3f);
        EXPECT_GE(e.vram_gb_max(), 0.0f);
        ASSERT_TRUE(e.has_dominant_res());
        if (c.dominant < 0) {
            EXPECT_EQ(e.dominant_res().width(), 0u);
            EXPECT_EQ(e.dominant_res().height(), 0u);
        } else {
            EXPECT_EQ(e.dominant_res().width(), uint32_t(sizes[size_t(c.dominant)].width()));
            EXPECT_EQ(e.dominant_res().height(), uint32_t(sizes[size_t(c.dominant)].height()));
        }
        EXPECT_FLOAT_EQ(e.dominant_res().relative_time(), c.share);
        EXPECT_FALSE(e.failed_broken_flag());
        // Closing again, or the next load closing nothing new, adds no second event.
        app->sceneFiles().endScene();
        EXPECT_EQ(sent.sceneEnds.size(), 1u);
    }
}

TEST_F(SceneEndUsage, WithUsageStatisticsOffNothingIsRecorded) {
    startReal(false);
    kestrix::testing::SentRecords sent(app->telemetry());
    openSample();
    run(30, 50, {320, 180});
    app->sceneFiles().endScene();
    openSample();
    app->sceneFiles().endScene();
    EXPECT_TRUE(sent.sceneEnds.empty());
    EXPECT_TRUE(sent.sceneSaves.empty());
    EXPECT_EQ(app->telemetry().lastMessageId(), -1) << "nothing at all was sent";
}

// Every recorded import of the open scene, a file by its extension and a package as "astrel";
// a replay's appends (not recorded) add nothing.
TEST_F(SceneEndUsage, EachRecordedImportMarksItsFormatAndTheSceneEndCarriesThem) {
    startReal(true);
    openSample();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString upper = dir.filePath("Cube.TSSCENE");
    ASSERT_TRUE(QFile::copy(QString(KESTRIX_SAMPLES_PATH) + "/cube.tsscene", upper));
    const float placement[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 3, 0};
    const float zero[12] = {};
    ASSERT_TRUE(app->sceneFiles().appendScene(TsUtils::CharString(upper.toUtf8().constData()), placement,
                                              true, false, nullptr));
    nebx::AppendedFileRecord replayed;
    const std::string cube = std::string(KESTRIX_SAMPLES_PATH) + "/cube.tsscene";
    ASSERT_TRUE(
        app->sceneFiles().appendScene(TsUtils::CharString(cube.c_str()), zero, false, false, &replayed));
    AstrelImportUserParameters parameters;
    parameters.packageId = "oak";
    AstrelPackageInfo package;
    package.name = "Oak";
    package.key = "oak:7";
    package.kind = kAstrelMaterialCategory;
    package.materialFile = std::string(KESTRIX_SAMPLES_PATH) + "/tsmat_sample.tsmat";
    ASSERT_TRUE(app->sceneFiles().appendAstrelAsset(parameters, package, placement, true, false, nullptr));
    const std::vector<std::string> expected = {"tsscene", "astrel"};
    const auto& imported = app->telemetry().sceneEnd().imported_asset_format();
    EXPECT_EQ(std::vector<std::string>(imported.begin(), imported.end()), expected);

    kestrix::testing::SentRecords sent(app->telemetry());
    app->sceneFiles().endScene();
    ASSERT_EQ(sent.sceneEnds.size(), 1u);
    const auto& formats = sent.sceneEnds.back().imported_asset_format();
    EXPECT_EQ(std::vector<std::string>(formats.begin(), formats.end()), expected);
    EXPECT_EQ(app->telemetry().sceneEnd().imported_asset_format_size(), 0) << "the next scene starts without";
}

// A scene whose start was not recorded (usage statistics came on while it was open) ends with an
// event only when something was imported into it; with usage statistics off nothing is marked.
TEST_F(SceneEndUsage, ASceneWithoutItsOwnStartEndsWithAnEventOnlyWhenSomethingWasImported) {
    startReal(false);
    kestrix::testing::SentRecords sent(app->telemetry());
    const std::string cube = std::string(KESTRIX_SAMPLES_PATH) + "/cube.tsscene";
    const float placement[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    openSample();
    ASSERT_TRUE(
        app->sceneFiles().appendScene(TsUtils::CharString(cube.c_str()), placement, true, false, nullptr));
    EXPECT_EQ(app->telemetry().sceneEnd().imported_asset_format_size(), 0) << "off";
    app->telemetry().optIn = true;
    app->sceneFiles().endScene();
    EXPECT_TRUE(sent.sceneEnds.empty()) << "no start and no import";

    app->telemetry().optIn = false;
    openSample();
    app->telemetry().optIn = true;
    ASSERT_TRUE(
        app->sceneFiles().appendScene(TsUtils::CharString(cube.c_str()), placement, true, false, nullptr));
    app->sceneFiles().endScene();
    ASSERT_EQ(sent.sceneEnds.size(), 1u);
    ASSERT_EQ(sent.sceneEnds[0].imported_asset_format_size(), 1);
    EXPECT_EQ(sent.sceneEnds[0].imported_asset_format(0), "tsscene");
    EXPECT_EQ(sent.sceneEnds[0].session_id(), "session-1");
    app->sceneFiles().endScene();
    EXPECT_EQ(sent.sceneEnds.size(), 1u) << "closed once";
}

TEST(ImportedAssetFormat, TheLowerCaseTextAfterTheFileNamesLastDot) {
    const struct {
        const char* file;
        const char* format;
    } rows[] = {
        {"/a/b/Model.FBX", "fbx"},      {"C:/x/y.Obj", "obj"}, {"/proj.v2/scene", ""},
        {"/scenes/house.tar.GZ", "gz"}, {"noext", ""},         {"trailing.", ""},
    };
    for (const auto& row : rows) EXPECT_EQ(importedAssetFormat(row.file), row.format) << row.file;
}

TEST(SceneUsageStatsTest, ALongChunkClosesAtItsFrameCapacityAndResetKeepsTheBuffer) {
    SceneUsageStats s;
    for (size_t i = 0; i < SceneUsageStats::kChunkFrames; ++i) s.sample(100, 8, 8, uint64_t(1) << 30, false);
    ASSERT_EQ(s.chunkMedians.size(), 1u);
    EXPECT_EQ(s.chunkMedians[0], 100);
    EXPECT_TRUE(s.chunkFrameTimes.empty());
    EXPECT_FLOAT_EQ(s.maxVramGb, 1.0f);
    const size_t capacity = s.chunkFrameTimes.capacity();
    s.sample(200, 8, 8, 0, true);
    s.reset();
    EXPECT_EQ(s.frameCount, 0);
    EXPECT_EQ(s.minFrameTimeUs, SceneUsageStats::kNoFrameTimeUs);
    EXPECT_TRUE(s.framesPerResolution.empty());
    EXPECT_FALSE(s.brokenFrame);
    EXPECT_EQ(s.chunkFrameTimes.capacity(), capacity);
    s.sample(300, 4, 2, 0, false);
    EXPECT_EQ(s.framesPerResolution.at((uint64_t(4) << 32) | 2), 1);
}

}  // namespace
}  // namespace kestrix
