// A real-time viewport recording through the GPU device layer's recorder: the viewport frame
// delivers the video frames due by the capture clock, repeating them for late frames and
// skipping early ones, so that two seconds at 25 frames per second hold 50 frames by ffprobe.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/audio/capture_device.h"

#include "sdkutils/base/timers_locks.h"
#include "src/app/app_controllers.h"
#include "src/app/app_renderer_services.h"
#include "src/app/scene_file_controller.h"
#include "src/app/testdata/app_loop_support.h"
#include "src/app/testdata/real_core_app_test.h"
#include "src/app/testdata/test_clock.h"
#include "src/gpu/video_probe_test.h"
#include "src/preferences/app_props.h"

namespace kestrix {
namespace {

using testing::g_nowNs;

class ViewportVideo : public testing::AppLoopTest {
protected:
    void SetUp() override {
        AppLoopTest::SetUp();
        app = std::make_unique<TamiroApp>(testing::presentingServices(machine));
        ASSERT_TRUE(app->init());
        app->idleTimer()->stop();
        // The start-up waits on the real clock; the frames run on this one.
        kestrix::testing::installTestClock(5000000000);
    }
    void TearDown() override {
        AppLoopTest::TearDown();
        kestrix::testing::removeTestClock();
    }
};

TEST_F(ViewportVideo, TwoSecondsAt25FramesPerSecondHold50FramesWhateverTheViewportsPace) {
    if (nebx::testing::runCommand("command -v ffprobe").empty()) GTEST_SKIP() << "no ffprobe";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("viewport.mp4");
    app->appProps()->setResolutionFilter(kResolutionFull);
    app->onResolutionChange(256, 160, false, 0, 0, nullptr);
    ASSERT_EQ(app->renderSettings().renderResolution(), QSize(256, 160));
    QString error;
    ASSERT_TRUE(app->renderer()->startVideoRecording(file, 256, 160, 0, 25000, false, error))
        << error.toStdString();
    app->controllers().videoCapture.startVideoPacing(40000);

    // Frames of very different lengths: 100 ms late ones repeat, 5 ms early ones add nothing.
    const int pattern[] = {5, 100, 30, 5, 5, 60, 140, 10, 45};
    int64_t elapsedMs = 0;
    app->frameLoop().renderFrame();
    for (int i = 0; elapsedMs + 45 < 1990; ++i) {
        const int step = pattern[i % (sizeof pattern / sizeof pattern[0])];
        elapsedMs += step;
        g_nowNs += int64_t(step) * 1000000;
        app->frameLoop().renderFrame();
    }
    g_nowNs += (1990 - elapsedMs) * 1000000;
    app->frameLoop().renderFrame();
    EXPECT_TRUE(app->renderer()->endVideoRecording(error)) << error.toStdString();

    const auto info = nebx::testing::probeVideo(file.toStdString());
    ASSERT_TRUE(info.count("streams.stream.0.nb_read_frames"))
        << (info.count("error") ? info.at("error") : "");
    const int frames = std::stoi(info.at("streams.stream.0.nb_read_frames"));
    EXPECT_NEAR(frames, 50, 1);
}

// A recording stopped between viewport frames takes the frames due until the stop with the
// image shown, so it lasts until the stop; one stopped before any viewport frame, or while
// rendering is paused, still holds one frame (an MP4 without one has no video stream at all).
TEST_F(ViewportVideo, ARecordingLastsUntilItsStopAndAlwaysHoldsAFrame) {
    if (nebx::testing::runCommand("command -v ffprobe").empty()) GTEST_SKIP() << "no ffprobe";
    struct Case {
        const char* name;
        int viewportFrames;  // 100 ms apart, the first at the start
        int pausedFor;       // ms; 0: not paused
        int stopAfter;       // ms after the last viewport frame (or the start)
        int frames;          // at 25 frames per second, the first due at the start
    };
    const Case cases[] = {
        {"stopped 300 ms after its fifth viewport frame", 5, 0, 300, 18},
        {"stopped before its first viewport frame", 0, 0, 0, 1},
        {"stopped while paused, before any frame", 0, 500, 0, 1},
        {"paused after two viewport frames", 2, 700, 0, 3},
    };
    app->appProps()->setResolutionFilter(kResolutionFull);
    app->onResolutionChange(128, 96, false, 0, 0, nullptr);
    app->appProps()->setCaptureVideoFramerate(25);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case& c : cases) {
        const QString file = dir.filePath(QString(c.name).replace(' ', '_') + ".mp4");
        ASSERT_TRUE(app->startEncoding(true, file, false)) << c.name;
        for (int i = 0; i < c.viewportFrames; ++i) {
            if (i > 0) g_nowNs += int64_t(100) * 1000000;
            app->frameLoop().renderFrame();
        }
        if (c.pausedFor > 0) {
            app->onPauseRender(1);
            g_nowNs += int64_t(c.pausedFor) * 1000000;
        }
        g_nowNs += int64_t(c.stopAfter) * 1000000;
        app->endEncoding();
        if (c.pausedFor > 0) app->onPauseRender(0);
        const auto info = nebx::testing::probeVideo(file.toStdString());
        ASSERT_TRUE(info.count("streams.stream.0.nb_read_frames"))
            << c.name << ": " << (info.count("error") ? info.at("error") : "");
        EXPECT_EQ(std::stoi(info.at("streams.stream.0.nb_read_frames")), c.frames) << c.name;
    }
}

// Sound and picture of a recording paused halfway: the sound leaves the pause out as the
// picture does, so that the two stay together and end together.
TEST_F(ViewportVideo, APauseLeavesTheSoundOutAsItLeavesThePictureOut) {
    if (nebx::testing::runCommand("command -v ffprobe").empty()) GTEST_SKIP() << "no ffprobe";
    // The capture device delivers its sound in real time: the picture is paced by the real clock.
    kestrix::testing::removeTestClock();
    kxaudio::setBackendChoice(kxaudio::BackendChoice::Synthetic);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("paused.mp4");
    app->appProps()->setResolutionFilter(kResolutionFull);
    app->onResolutionChange(128, 96, false, 0, 0, nullptr);
    app->appProps()->setCaptureVideoFramerate(25);
    app->appProps()->setCaptureAudio(true);
    ASSERT_TRUE(app->startEncoding(true, file, false));
    // The idle tick's frames, running or paused.
    const auto framesFor = [this](int ms) {
        TsUtils::HighResTimer clock;
        clock.restart(1);
        while (clock.elapsed(1) < ms) {
            app->frameLoop().renderFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    framesFor(500);
    app->onPauseRender(1);
    framesFor(1000);
    app->onPauseRender(0);
    framesFor(500);
    app->endEncoding();
    kxaudio::setBackendChoice(kxaudio::BackendChoice::Auto);

    const auto info = nebx::testing::probeVideo(file.toStdString());
    ASSERT_EQ(info.count("error"), 0u) << info.at("error");
    ASSERT_EQ(info.at("format.nb_streams"), "2");
    ASSERT_EQ(info.at("streams.stream.1.codec_type"), "audio");
    const double picture = std::stod(info.at("streams.stream.0.duration"));
    const double sound = std::stod(info.at("streams.stream.1.duration"));
    EXPECT_NEAR(picture, 1.0, 0.25);
    EXPECT_NEAR(sound, picture, 0.12);
}

// A viewport recording started on a scene just loaded begins with the scene's image, not with
// the black of a frame before the first one rendered.
class FreshSceneVideo : public testing::RealCoreAppTest {};

TEST_F(FreshSceneVideo, StartsWithTheScenesImage) {
    if (nebx::testing::runCommand("command -v ffmpeg").empty()) GTEST_SKIP() << "no ffmpeg";
    startRealApp();
    ASSERT_TRUE(app->sceneFiles().openSceneFile(QString(KESTRIX_SAMPLES_PATH) + "/render_sample.tsscene"));
    app->appProps()->setResolutionFilter(kResolutionFull);
    app->onResolutionChange(128, 96, false, 0, 0, nullptr);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("fresh.mp4");
    QString error;
    ASSERT_TRUE(app->renderer()->startVideoRecording(file, 128, 96, 0, 25000, false, error))
        << error.toStdString();
    app->controllers().videoCapture.startVideoPacing(40000);
    for (int frame = 0; frame < 8; ++frame) app->frameLoop().renderFrame();
    ASSERT_TRUE(app->renderer()->endVideoRecording(error)) << error.toStdString();
    // The sample's view is mostly its lit floor and backdrop: far from black.
    const std::vector<uint8_t> rgb = nebx::testing::decodeFrame(file.toStdString(), 0);
    ASSERT_EQ(rgb.size(), size_t(128 * 96 * 3));
    double sum = 0;
    for (uint8_t v : rgb) sum += v;
    EXPECT_GT(sum / double(rgb.size()), 20.0) << "the first video frame";
}

}  // namespace
}  // namespace kestrix
