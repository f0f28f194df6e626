// The viewport around a final render, on a real X server (Xvfb, started by the wrapper script):
// the real core presents into the real window's viewport while a still of another size is
// rendered from the render setup, and after it.
// The core's headers use Qt's keywords as names: they come before any Qt header.
#include "src/renderer/tamiro_core.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <memory>
#include <utility>
#include <vector>

#include "sdkutils/log/log.h"
#include "sdkutils/log/log_capture_test.h"
#include "src/app/app_renderer_services.h"
#include "src/app/task_info.h"
#include "platform/audio/capture_device.h"
#include "src/app/testdata/app_loop_support.h"
#include "src/app/testdata/full_disk_for_tests.h"
#include "src/gpu/video_probe_test.h"
#include "src/ui/dialogs/misc/video_start_dialog.h"
#include "src/ui/dialogs/progress/render_progress_dialog.h"
#include "src/ui/dialogs/render_setup/render_start_dialog.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/window/recording_actions.h"
#include "src/ui/window/render_setup_companion.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/viewport_frame.h"
#include "src/ui/window/window_dialogs.h"
#include "src/ui/window/window_panels.h"
#include "src/ui/window/scene_statistics.h"
#include "src/ui/window/status_area.h"
#include "src/ui/window/tamiro_viewport_widget.h"
#include "src/ui/window/testdata/window_on_core.h"
#include "src/ui/window/testdata/x_window_at.h"
#include "src/passes/post_process.h"
#include "src/preferences/scene_props.h"
#include "src/renderer/tamiro_core_internals_test.h"
#include "src/viewport/app_renderer.h"
#include "platform/softgpu/ray_context.h"

namespace kestrix {
namespace {

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    testing::registerXcbApplication("final_render_xvfb_test");

class FinalRenderOnX : public testing::WindowOnCore {
protected:
    void SetUp() override {
        WindowOnCore::SetUp();
        startApplication();
        if (HasFatalFailure()) return;
        // The render setup asks the core for its denoisers and memory, as the program's does.
        window->panels().renderSetup->setCore(app->core());
        ASSERT_TRUE(openSample("render_sample.tsscene"));
        if (!viewportDenoiser()) app->core()->setPostOption("denoiser_duration", 0.0);
        // A resize now that the renderer exists brings its swap chain to the viewport's size.
        window->resize(1000, 600);
        QTest::qWait(50);
        app->onResolutionChange(viewportWidth(), viewportWidth() * 9 / 16, false, 0, 0, nullptr);
        ticks(6);
    }
    // The application with a window of the test's own that shows what the renderer presents.
    virtual void startApplication() { startPresentingWindow(); }
    // The viewport's render width, the height at 16:9.
    virtual int viewportWidth() const { return 480; }
    // Only where the cube lies is read off the viewport's frames: the software denoiser, which
    // would take most of every frame, stays off.
    virtual bool viewportDenoiser() const { return false; }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) {
            app->onIdleTick();
            QCoreApplication::processEvents();
        }
    }
    nebx::TamiroCore& core() { return *app->core()->tamiroCore(); }
    // A still of that size and samples queued in the render setup and started, the user's way
    // (with overwrite, as after the user's yes to overwriting a file that is there).
    void startStill(int width, int height, int samples, const char* file = "still.png",
                    bool overwrite = false) {
        TamiroRenderStartDialog* dialog = openRenderSetup();
        ASSERT_TRUE(dialog);
        dialog->stillRadio->click();
        dialog->setRenderSize(width, height);
        dialog->samples->setValue(samples);
        dialog->fileName->setText(QString::fromStdString(home.path(file)));
        dialog->outputAccepted = overwrite;
        dialog->startButton->click();
    }
    bool jobRunning() { return !renderJobsDone(); }
    // The rays traced by the job's sample that one tick submits, right after the frame before
    // it ended, when stop comes at once: the rays of a whole sample unless stop cut it short.
    uint64_t raysOfASampleStoppedBy(const std::function<void()>& stop) {
        core().waitForDevices();
        const uint64_t before = softgpu::tracedRayCount();
        app->onIdleTick();
        QElapsedTimer timer;
        timer.start();
        stop();
        std::printf("stopped %lld ms after the sample's start\n", static_cast<long long>(timer.elapsed()));
        return softgpu::tracedRayCount() - before;
    }
    // Idle ticks until the job has ended; each tick runs `during` while it renders.
    bool finishJob(const std::function<void()>& during = {}) {
        return tickUntil(240, [&] {
            if (during && app->offlineJobs().currentOfflineJob().state == kOfflineRendering) during();
            return !jobRunning();
        });
    }
    // The viewport as the screen shows it; KESTRIX_FINAL_RENDER_SHOTS names a folder that keeps it.
    QImage shown(const char* name) { return viewportOnScreen("KESTRIX_FINAL_RENDER_SHOTS", name); }
    // The bounds of the cube's red, as shares of the image's width and height: the columns and
    // rows at least a tenth red, so that the speckles of a still's first samples do not count.
    static QRectF redBounds(const QImage& image) {
        std::vector<int> columns(size_t(image.width()), 0), rows(size_t(image.height()), 0);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                const bool red = c.red() > 150 && c.green() < 110 && c.blue() < 110;
                columns[size_t(x)] += red;
                rows[size_t(y)] += red;
            }
        auto span = [](const std::vector<int>& counts, int least, double& first, double& last) {
            int a = -1, b = -1;
            for (int i = 0; i < int(counts.size()); ++i)
                if (counts[size_t(i)] >= least) {
                    if (a < 0) a = i;
                    b = i;
                }
            first = a / double(counts.size());
            last = (b + 1) / double(counts.size());
            return a >= 0;
        };
        double left, right, top, bottom;
        if (!span(columns, image.height() / 10, left, right) || !span(rows, image.width() / 10, top, bottom))
            return QRectF();
        return QRectF(QPointF(left, top), QPointF(right, bottom));
    }
};

// A still of another size than the viewport's renders at its own size, and the viewport shows
// it scaled to the viewport as it showed its own image: the cube where it was, not a part of
// the still stretched over the viewport; the same after the still, at the viewport's size.
TEST_F(FinalRenderOnX, TheViewportShowsTheStillScaledToItselfWhileItRendersAndItsOwnImageAfter) {
    ticks(10);
    const QRectF before = redBounds(shown("before"));
    ASSERT_FALSE(before.isEmpty()) << "the cube is in view";
    startStill(640, 360, 16);
    ASSERT_TRUE(jobRunning());
    int frames = 0;
    QRectF during;
    ASSERT_TRUE(finishJob([&] {
        // A few samples in, the still shows its shape.
        if (++frames == 6) {
            EXPECT_EQ(core().renderWidth(), 640) << "the still renders at its own size";
            during = redBounds(shown("during"));
        }
    }));
    ASSERT_GE(frames, 6);
    ticks(10);
    const QRectF after = redBounds(shown("after"));
    EXPECT_EQ(core().renderWidth(), viewportWidth()) << "the viewport's own size again";
    // The same camera and aspect: the same place within a few pixels of the viewport.
    for (const auto& [what, r] : {std::pair{"during", during}, std::pair{"after", after}}) {
        EXPECT_NEAR(r.left(), before.left(), 0.02) << what;
        EXPECT_NEAR(r.right(), before.right(), 0.02) << what;
        EXPECT_NEAR(r.top(), before.top(), 0.02) << what;
        EXPECT_NEAR(r.bottom(), before.bottom(), 0.02) << what;
    }
}

// The application's own main window, shown and active, with the real core: the render setup's
// Start runs the still as a user's does, its progress dialog included, and the window system's
// focus changes around the dialogs reach the application.
class FinalRenderInAppWindow : public FinalRenderOnX {
protected:
    void startApplication() override {
        startWindow();
        if (HasFatalFailure()) return;
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }
    // The frame work is compared, denoiser included, not the image: a small viewport render
    // keeps its frames quick, and stays another size than the stills'.
    int viewportWidth() const override { return 240; }
    bool viewportDenoiser() const override { return true; }
    // Ticks and events until the focus changes of the closed dialogs have arrived: the window
    // active again and rendering unpaused, and so for a while after (what the tests expect
    // then), or a few seconds.
    void settle() {
        QElapsedTimer timer;
        timer.start();
        qint64 back = -1;
        while (timer.elapsed() < 3000) {
            app->onIdleTick();
            QCoreApplication::processEvents();
            QTest::qWait(20);
            if (!window->isActiveWindow() || app->pauseFlags() != 0 ||
                app->state() != kStateRenderingInteractive)
                back = -1;
            else if (back < 0)
                back = timer.elapsed();
            else if (timer.elapsed() - back >= 300)
                return;
        }
    }
    // A viewport recording started from its dialog at that frame rate, the capture probe's
    // synthetic source as its microphone, named after a scene in the test's home.
    void startRecording(int framesPerSecond) {
        kxaudio::setBackendChoice(kxaudio::BackendChoice::Synthetic);
        app->sceneProps()->setFilenameScene(QString::fromStdString(home.path("recorded.tsscene")));
        window->recordingActions()->recordVideoAction()->trigger();
        TamiroVideoStartDialog* dialog = window->panels().dialogs->videoStartDialog();
        ASSERT_TRUE(dialog && dialog->isVisible());
        dialog->frameRateSpin->setValue(framesPerSecond);
        ASSERT_TRUE(dialog->microphoneCheck->isEnabled());
        dialog->microphoneCheck->setChecked(true);
        dialog->startButton->click();
        settle();
        ASSERT_TRUE(app->renderer()->videoRecording());
    }
    // Idle ticks for that long.
    void runFor(int ms) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) ticks(1);
    }
    // Ends the recording: ffprobe's keys of its video, which is removed after.
    std::map<std::string, std::string> stopRecording() {
        window->recordingActions()->stopVideo();
        kxaudio::setBackendChoice(kxaudio::BackendChoice::Auto);
        const QDir folder(QString::fromStdString(home.path("")));
        const QStringList videos = folder.entryList({"recorded_*.mp4"});
        if (videos.size() != 1) return {{"error", "videos: " + videos.join(' ').toStdString()}};
        const std::map<std::string, std::string> info =
            nebx::testing::probeVideo(folder.filePath(videos.first()).toStdString());
        QFile::remove(folder.filePath(videos.first()));
        return info;
    }
    // The durations of the picture and the sound of a probed video with both.
    static void expectPictureAndSound(const std::map<std::string, std::string>& info, double& picture,
                                      double& sound) {
        picture = sound = -1.0;
        ASSERT_EQ(info.count("error"), 0u) << info.at("error");
        ASSERT_EQ(info.at("format.nb_streams"), "2");
        ASSERT_EQ(info.at("streams.stream.1.codec_type"), "audio");
        picture = std::stod(info.at("streams.stream.0.duration"));
        sound = std::stod(info.at("streams.stream.1.duration"));
    }
    // What one viewport frame does: the render settings, the post chain's sizes, filter passes
    // and denoiser, the options a job changes.
    std::map<std::string, double> frameWork() {
        nebx::testing::CoreInternals in(core());
        std::map<std::string, double> w;
        const nebx::RenderSettings& settings = in.renderSettings();
        w["render width"] = core().renderWidth();
        w["render height"] = settings.height;
        w["offline"] = settings.offline;
        w["no denoise"] = settings.noDenoise;
        w["no light cache"] = settings.noLightCache;
        w["denoiser mode"] = settings.denoiserMode;
        w["elements"] = settings.elementFlags;
        w["mattes"] = settings.matteCount;
        w["output flags"] = in.outputFlags();
        const nebx::PostProcess* post = in.postProcess();
        if (!post) return w;
        w["post mode"] = post->mode;
        w["post offline"] = post->offline;
        w["post width"] = post->renderWidth;
        w["post height"] = post->renderHeight;
        for (const nebx::SvgfFilter* f : {&post->rgbDenoiser, &post->checkerDenoiser}) {
            const std::string n = "filter " + std::to_string(f->kind) + " ";
            w[n + "width"] = f->width;
            w[n + "height"] = f->height;
            w[n + "iterations"] = f->iterations;
            w[n + "spatial"] = f->spatialOn;
            w[n + "temporal"] = f->temporalOn;
            w[n + "strength"] = f->strength;
        }
        for (const char* name :
             {"denoiser_duration", "auto_exposure", "motion_blur_on", "hdr_on", "skip_denoising"})
            w[name] = app->core()->postOption(name).toDouble();
        for (const char* name : {"lc_enabled", "lc_sample_limit"})
            w[name] = app->core()->rendererOption(name).toDouble();
        return w;
    }
};

// Stills started from the render setup leave the viewport rendering as before them: not
// paused (the user paused nothing), the window active, the same frame work at the same size.
TEST_F(FinalRenderInAppWindow, AfterStillsFromTheRenderSetupTheViewportRendersAsBefore) {
    ticks(10);
    const std::map<std::string, double> before = frameWork();
    ASSERT_EQ(before.at("filter 0 width"), core().renderWidth());
    for (int still = 1; still <= 3; ++still) {
        SCOPED_TRACE("still " + std::to_string(still));
        startStill(640, 360, 4, ("still" + std::to_string(still) + ".png").c_str());
        ASSERT_TRUE(jobRunning());
        ASSERT_TRUE(finishJob());
        settle();
        EXPECT_EQ(app->pauseFlags(), 0u);
        EXPECT_TRUE(window->isActiveWindow());
        EXPECT_EQ(app->state(), kStateRenderingInteractive);
        const std::map<std::string, double> after = frameWork();
        for (const auto& [what, value] : before) EXPECT_NEAR(after.at(what), value, 1e-6) << what;
    }
}

// Closing the render setup (Cancel, Escape) or aborting a job from its progress dialog leaves
// the viewport rendering: the window gets the focus back from the dialog that held it, which
// no window manager hands it here, so no lost-focus pause stays behind the dialog.
TEST_F(FinalRenderInAppWindow, ClosingTheRenderSetupOrAbortingLeavesTheViewportRendering) {
    ticks(6);
    TamiroRenderStartDialog* dialog = window->panels().renderSetup->dialog();
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"Cancel", [&] { dialog->cancelButton->click(); }},
        {"Escape", [&] { QTest::keyClick(dialog, Qt::Key_Escape); }},
    };
    for (const auto& [way, close] : ways) {
        SCOPED_TRACE(way);
        window->commands().action(36)->trigger();
        ASSERT_TRUE(dialog && dialog->isVisible());
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        // The pointer on the dialog, as after a user's click on Cancel: the server then gives
        // the focus to no window of the application by itself when the dialog goes.
        QCursor::setPos(dialog->cancelButton->mapToGlobal(dialog->cancelButton->rect().center()));
        QTest::qWait(100);
        close();
        settle();
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(app->pauseFlags(), 0u);
        EXPECT_TRUE(window->isActiveWindow());
        EXPECT_EQ(app->state(), kStateRenderingInteractive);
    }
    // A still of many samples, aborted from its progress dialog while it renders.
    startStill(640, 360, 100000, "aborted.png");
    ASSERT_TRUE(jobRunning());
    TamiroRenderProgressDialog* progress = nullptr;
    for (int i = 0; i < 200 && !(progress && progress->isVisible()); ++i) {
        ticks(1);
        const QList<TamiroRenderProgressDialog*> found = window->findChildren<TamiroRenderProgressDialog*>();
        progress = found.isEmpty() ? nullptr : found.first();
    }
    ASSERT_TRUE(progress && progress->isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowActive(progress));
    QCursor::setPos(progress->abortButton->mapToGlobal(progress->abortButton->rect().center()));
    QTest::qWait(100);
    progress->abortButton->click();
    ASSERT_TRUE(finishJob());
    settle();
    EXPECT_EQ(app->pauseFlags(), 0u);
    EXPECT_TRUE(window->isActiveWindow());
    EXPECT_EQ(app->state(), kStateRenderingInteractive);
}

// Start in the viewport video dialog records at once, also where no window manager hands the
// focus back from the dialog: the window is active again with the viewport focused, and the
// recording holds the frames of its time instead of the one frame of a lost-focus pause.
TEST_F(FinalRenderInAppWindow, StartInTheVideoDialogRecordsWithoutAClickInTheViewport) {
    if (nebx::testing::runCommand("command -v ffprobe").empty()) GTEST_SKIP() << "no ffprobe";
    ticks(6);
    // The recording is named after the scene, and goes beside it.
    app->sceneProps()->setFilenameScene(QString::fromStdString(home.path("recorded.tsscene")));
    window->recordingActions()->recordVideoAction()->trigger();
    TamiroVideoStartDialog* dialog = window->panels().dialogs->videoStartDialog();
    ASSERT_TRUE(dialog && dialog->isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    QCursor::setPos(dialog->startButton->mapToGlobal(dialog->startButton->rect().center()));
    QTest::qWait(100);
    dialog->startButton->click();
    settle();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(app->pauseFlags(), 0u);
    EXPECT_TRUE(window->isActiveWindow());
    EXPECT_TRUE(window->viewport().viewportWidget()->hasFocus());
    ASSERT_TRUE(app->renderer()->videoRecording());
    QElapsedTimer recording;
    recording.start();
    while (recording.elapsed() < 1000) ticks(1);
    window->recordingActions()->stopVideo();
    const QStringList videos = QDir(QString::fromStdString(home.path(""))).entryList({"recorded_*.mp4"});
    ASSERT_EQ(videos.size(), 1) << videos.join(' ').toStdString();
    const auto info = nebx::testing::probeVideo(home.path(videos.first().toUtf8().constData()));
    ASSERT_TRUE(info.count("streams.stream.0.nb_read_frames"))
        << (info.count("error") ? info.at("error") : "");
    // 30 frames a second over the settling and the second after it.
    EXPECT_GE(std::stoi(info.at("streams.stream.0.nb_read_frames")), 30);
}

// The video dialog's capture size is the size the recording has, by ffprobe: not the viewport
// widget's, of which an odd last column is left out (H.264 4:2:0).
TEST_F(FinalRenderInAppWindow, TheVideoDialogsCaptureSizeIsTheRecordingsSize) {
    if (nebx::testing::runCommand("command -v ffprobe").empty()) GTEST_SKIP() << "no ffprobe";
    TamiroViewportWidget* viewport = window->viewport().viewportWidget();
    for (int width = 1000; width < 1010 && viewport->width() % 2 == 0; ++width) {
        window->resize(width, 600);
        QTest::qWait(50);
    }
    ASSERT_EQ(viewport->width() % 2, 1) << "a viewport of an odd width";
    ticks(6);
    app->sceneProps()->setFilenameScene(QString::fromStdString(home.path("recorded.tsscene")));
    window->recordingActions()->recordVideoAction()->trigger();
    TamiroVideoStartDialog* dialog = window->panels().dialogs->videoStartDialog();
    ASSERT_TRUE(dialog && dialog->isVisible());
    const QString label = dialog->resolutionLabel->text();
    dialog->startButton->click();
    settle();
    runFor(300);
    const std::map<std::string, std::string> info = stopRecording();
    ASSERT_EQ(info.count("error"), 0u) << info.at("error");
    EXPECT_EQ(label.toStdString(), "Capture resolution is " + info.at("streams.stream.0.width") + "x" +
                                       info.at("streams.stream.0.height"))
        << "the viewport is " << viewport->width() << " x " << viewport->height();
}

// A recording paused on its way, as losing the focus pauses it, ends its sound with its
// picture: the frames due at the pause and at the stop take their time to be read and encoded
// after they are counted, time the sound took in besides. The picture may end up to a frame
// after the sound (60 frames a second here), and each hold of the sound drops the 10 ms block it
// falls into.
TEST_F(FinalRenderInAppWindow, ARecordingPausedOnItsWayEndsItsSoundWithItsPicture) {
    if (nebx::testing::runCommand("command -v ffprobe").empty()) GTEST_SKIP() << "no ffprobe";
    // A viewport of the size a user records, whose frames take their time to encode.
    window->resize(1400, 820);
    ticks(6);
    ASSERT_NO_FATAL_FAILURE(startRecording(60));
    QAction* pause = window->recordingActions()->pauseAction();
    constexpr int kPauses = 4;
    for (int i = 0; i < kPauses; ++i) {
        runFor(400);
        pause->trigger();
        runFor(200);
        pause->trigger();
    }
    runFor(400);
    double picture = 0.0, sound = 0.0;
    ASSERT_NO_FATAL_FAILURE(expectPictureAndSound(stopRecording(), picture, sound));
    EXPECT_GT(picture, 1.5);
    // The holds are the pauses and the end, and the start's first block comes a block late.
    EXPECT_NEAR(sound, picture, 1.0 / 60.0 + 0.01 * (kPauses + 2));
}

// A recording running while a still renders leaves the still out of its picture and its sound
// alike, as it leaves a pause out: stopped during the still or after it, its sound ends with
// its picture (as closely as after a pause, the still and the end holding the sound). Also when
// the still takes long to start after the viewport's last frame, as on a loaded machine: the
// frames due until the start are the viewport's, the sound of that time goes with them.
TEST_F(FinalRenderInAppWindow, ARecordingLeavesAStillOutOfItsPictureAndItsSoundAlike) {
    if (nebx::testing::runCommand("command -v ffprobe").empty()) GTEST_SKIP() << "no ffprobe";
    ticks(6);
    const struct {
        bool stopDuringTheStill;
        int startDelayMs;    // from the still's Start to the tick that starts it
        int unpauseDelayMs;  // a pause during the still: from its end to the next tick, or -1
    } cases[] = {{true, 0, -1}, {false, 0, -1}, {true, 300, -1}, {false, 300, -1}, {true, 0, 300}};
    QAction* pause = window->recordingActions()->pauseAction();
    for (const auto& [stopDuringTheStill, startDelayMs, unpauseDelayMs] : cases) {
        SCOPED_TRACE(
            std::string(stopDuringTheStill ? "stopped during the still" : "stopped after the still") +
            ", started " + std::to_string(startDelayMs) + " ms late" +
            (unpauseDelayMs >= 0 ? ", paused during it" : ""));
        ASSERT_NO_FATAL_FAILURE(startRecording(60));
        runFor(500);
        const std::string still =
            "still" + std::to_string(startDelayMs) + "_" + std::to_string(unpauseDelayMs) + ".png";
        startStill(640, 360, stopDuringTheStill ? 100000 : 16, still.c_str());
        QThread::msleep(startDelayMs);
        ASSERT_TRUE(jobRunning());
        if (unpauseDelayMs >= 0) {
            // The end of a pause lets nothing of the recording go while the still renders.
            runFor(200);
            pause->trigger();
            runFor(200);
            pause->trigger();
            QThread::msleep(unpauseDelayMs);
        }
        if (stopDuringTheStill) {
            runFor(1000);
        } else {
            ASSERT_TRUE(finishJob());
            settle();
            runFor(300);
        }
        const std::map<std::string, std::string> info = stopRecording();
        if (stopDuringTheStill) {
            app->onFileAbortSnapshot();
            ASSERT_TRUE(finishJob());
            settle();
        }
        double picture = 0.0, sound = 0.0;
        ASSERT_NO_FATAL_FAILURE(expectPictureAndSound(info, picture, sound));
        EXPECT_GT(picture, 0.4);
        EXPECT_NEAR(sound, picture, 1.0 / 60.0 + 0.01 * 4);
    }
}

// Another scene opened while a still renders: the user is asked first. Kept, the render goes
// on with its scene; stopped, it ends as its Abort does and writes nothing, instead of going
// on with the scene opened and saving that under its own name.
// A scene queued while a still renders (the command server's openFile) waits for the still: it
// asks nothing, the still is of the scene it was started on, and the scene opens after it.
TEST_F(FinalRenderOnX, AQueuedSceneWaitsForTheStillInProgress) {
    testing::answerBoxesWith(kButtonNo);
    // The job as the command server queues it: nothing after it waits for its end.
    auto job = std::make_shared<OfflineRenderTaskInfo>(-1);
    job->outputFile = home.path("queued_cube.png").c_str();
    job->samples = 200;
    job->width = 320;
    job->height = 180;
    app->enqueueTask(job);
    ASSERT_TRUE(
        tickUntil(60, [&] { return app->offlineJobs().currentOfflineJob().state == kOfflineRendering; }));
    testing::recordedBoxes().clear();
    app->enqueueTask(std::make_shared<LoadSceneTaskInfo>(samplePath("textured_sample.tsscene")));
    ticks(3);
    EXPECT_TRUE(testing::recordedBoxes().empty()) << "nobody is there to answer a queued scene's question";
    EXPECT_EQ(QFileInfo(app->sceneProps()->filenameScene()).fileName(), "render_sample.tsscene");
    ASSERT_TRUE(finishJob());
    ASSERT_TRUE(tickUntil(60, [&] {
        return QFileInfo(app->sceneProps()->filenameScene()).fileName() == "textured_sample.tsscene";
    }));
    EXPECT_TRUE(testing::recordedBoxes().empty());
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(home.path("queued_cube.png"))));
}

TEST_F(FinalRenderOnX, OpeningAnotherSceneDuringAStillAsksAndStopsIt) {
    testing::answerBoxesWith(kButtonNo);
    startStill(320, 180, 100000, "of_the_cube.png");
    ASSERT_TRUE(tickUntilJobSamples());
    ASSERT_EQ(QFileInfo(app->sceneProps()->filenameScene()).fileName(), "render_sample.tsscene");

    testing::recordedBoxes().clear();
    testing::boxAnswer() = kButtonNo;
    app->onFileOpen(samplePath("textured_sample.tsscene"));
    ASSERT_EQ(testing::recordedBoxes().size(), 1u);
    EXPECT_EQ(testing::recordedBoxes()[0].title, "Stop the final render?");
    EXPECT_TRUE(app->offlineJobs().currentOfflineJob().isRunning()) << "kept, the render goes on";
    EXPECT_EQ(QFileInfo(app->sceneProps()->filenameScene()).fileName(), "render_sample.tsscene");
    app->onFileNew();
    EXPECT_EQ(testing::recordedBoxes().size(), 2u) << "a new scene asks too";
    EXPECT_TRUE(app->offlineJobs().currentOfflineJob().isRunning());

    testing::recordedBoxes().clear();
    testing::boxAnswer() = kButtonYes;
    app->onFileOpen(samplePath("textured_sample.tsscene"));
    ASSERT_EQ(testing::recordedBoxes().size(), 1u);
    EXPECT_FALSE(app->offlineJobs().currentOfflineJob().isRunning());
    EXPECT_TRUE(app->tasks().records().empty()) << "the batch's tasks went with it";
    EXPECT_EQ(QFileInfo(app->sceneProps()->filenameScene()).fileName(), "textured_sample.tsscene");
    ticks(10);
    EXPECT_TRUE(renderJobsDone());
    EXPECT_EQ(app->state(), kStateRenderingInteractive);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(home.path("of_the_cube.png"))))
        << "the still of the closed scene is not written with the new scene in it";
}

// The window closed while a sequence writes its video: the user is asked first. Kept, the
// render goes on; stopped, it ends as its Abort does, and its video holds the frames rendered,
// instead of the program's end finishing it under the output's name without a word.
TEST_F(FinalRenderInAppWindow, ClosingTheWindowDuringAVideoAsksAndStopsItAsItsAbortDoes) {
    if (nebx::testing::runCommand("command -v ffprobe").empty()) GTEST_SKIP() << "no ffprobe";
    testing::answerBoxesWith(kButtonNo);
    const bool quitOnClose = QGuiApplication::quitOnLastWindowClosed();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    const std::string video = home.path("closed.mp4");
    auto job = std::make_shared<OfflineRenderTaskInfo>(-1);
    job->videoFile = video.c_str();
    job->startFrame = 0;
    job->endFrame = 23;
    job->samples = 400;
    job->width = 160;
    job->height = 96;
    app->enqueueTask(job);
    ASSERT_TRUE(tickUntil(120, [&] {
        const OfflineRenderTaskInfo& running = app->offlineJobs().currentOfflineJob();
        return running.isRunning() && running.frameIndex >= 3;
    }));

    testing::recordedBoxes().clear();
    testing::boxAnswer() = kButtonNo;
    EXPECT_FALSE(window->close());
    ASSERT_EQ(testing::recordedBoxes().size(), 1u);
    EXPECT_EQ(testing::recordedBoxes()[0].title, "Stop the final render?");
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(app->offlineJobs().currentOfflineJob().isRunning()) << "kept, the render goes on";

    testing::boxAnswer() = kButtonYes;
    EXPECT_TRUE(window->close());
    EXPECT_EQ(testing::recordedBoxes().size(), 2u);
    EXPECT_FALSE(app->offlineJobs().currentOfflineJob().isRunning());
    EXPECT_TRUE(app->tasks().records().empty());
    const auto info = nebx::testing::probeVideo(video);
    const int frames = std::atoi(info.count("streams.stream.0.nb_read_frames")
                                     ? info.at("streams.stream.0.nb_read_frames").c_str()
                                     : "0");
    EXPECT_GE(frames, 2) << "the frames rendered before the close";
    EXPECT_LT(frames, 24);
    QGuiApplication::setQuitOnLastWindowClosed(quitOnClose);
}

// The window manager's close button on the window while a still's progress window blocks it
// asks what the window's close asks, and does what the answer says; before, the close was
// dropped and nothing happened. The two requests of a double click, read in one go, ask once:
// not again once the first question is answered.
TEST_F(FinalRenderInAppWindow, TheCloseButtonBehindTheProgressWindowAsksAboutTheRender) {
    testing::answerBoxesWith(kButtonNo);
    // As a real box does, the question runs the event loop while the user reads it, so a second
    // click's request that the window system delivers late still meets the question open; a box
    // answered at once would leave that to how the requests happen to be read.
    setAppMessageBoxHandler(
        [](QWidget* parent, const QString& title, const QString& text, int buttons, AppMessageKind kind) {
            QElapsedTimer reading;
            reading.start();
            while (reading.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            return testing::answeringBox(parent, title, text, buttons, kind);
        });
    const bool quitOnClose = QGuiApplication::quitOnLastWindowClosed();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    startStill(320, 180, 100000, "behind_the_progress.png");
    ASSERT_TRUE(tickUntilJobSamples());
    ASSERT_TRUE(progressBlocksTheWindow());
    const TamiroRenderProgressDialog* progress = window->panels().renderSetup->progressDialog();

    struct Answer {
        int button;
        bool closed;
        int clicks;
    };
    for (const Answer answer : {Answer{kButtonNo, false, 2}, Answer{kButtonYes, true, 1}}) {
        SCOPED_TRACE(answer.closed ? "stopped" : "kept");
        testing::recordedBoxes().clear();
        testing::boxAnswer() = answer.button;
        for (int click = 0; click < answer.clicks; ++click)
            ASSERT_TRUE(testing::sendWindowManagerClose(window->winId()));
        tickUntil(10, [&] { return !testing::recordedBoxes().empty(); });
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_EQ(testing::recordedBoxes().size(), 1u) << "the close is asked about once";
        EXPECT_EQ(testing::recordedBoxes()[0].title, "Stop the final render?");
        EXPECT_EQ(window->isVisible(), !answer.closed);
        EXPECT_EQ(app->offlineJobs().currentOfflineJob().isRunning(), !answer.closed);
        EXPECT_EQ(progress->isVisible(), !answer.closed);
    }
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(home.path("behind_the_progress.png"))))
        << "stopped as its Abort stops it, without writing the still";
    QGuiApplication::setQuitOnLastWindowClosed(quitOnClose);
}

// A still whose image the disk cannot take says why in the status line, where it stays: the
// system's reason, as the Save Scene box gives it, before the file's name (which a long path
// would have elided), and the Debug Log has the writer's line. The file that was there is kept.
TEST_F(FinalRenderInAppWindow, AStillTheDiskCannotTakeSaysWhyInTheStatusLine) {
    const testing::FullDisk disk(home.root(), "64k");
    if (!disk.mounted()) GTEST_SKIP() << disk.reason();
    const std::string file = disk.path() + "/still.png";
    {
        QFile old(QString::fromStdString(file));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    {
        std::ofstream fill(disk.path() + "/fill", std::ios::binary);
        const std::string block(4096, 'x');
        while (fill.write(block.data(), block.size())) {
        }
    }
    std::vector<std::string> errors;
    const LogHandler before =
        setLogHandler({[](int level, const char* text, void* out) {
                           if (level & kLogError)
                               static_cast<std::vector<std::string>*>(out)->push_back(text);
                       },
                       &errors});
    startStill(320, 180, 4, file.substr(home.root().size() + 1).c_str(), true);
    ASSERT_TRUE(jobRunning());
    ASSERT_TRUE(finishJob());
    settle();
    setLogHandler(before);
    const QString line = window->statusArea()->statusMessage();
    const QString expected = QString::fromStdString(
        "ERROR: Failed to save image (No space left on device): " + file + " (rendered in ");
    EXPECT_TRUE(line.startsWith(expected)) << line.toStdString();
    EXPECT_TRUE(line.endsWith(" seconds)")) << line.toStdString();
    EXPECT_TRUE(window->statusArea()->shownStatusMessage().contains("No space left on device"))
        << "the reason shows where the bar cuts the line: "
        << window->statusArea()->shownStatusMessage().toStdString();
    QStatusBar* bar = window->findChild<QStatusBar*>();
    ASSERT_TRUE(bar);
    keepShot(bar->grab().toImage(), "KESTRIX_FINAL_RENDER_SHOTS", "still-on-a-full-disk-status");
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [&](const std::string& e) {
        return e.find("Failed to write file " + file) != std::string::npos &&
               e.find("No space left on device") != std::string::npos;
    })) << "the writer's line in the Debug Log";
    QFile kept(QString::fromStdString(file));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("old"));
    EXPECT_EQ(QDir(QString::fromStdString(disk.path())).entryList(QDir::Files | QDir::Hidden).size(), 2)
        << "nothing half written beside the old file and the fill";
}

// Abort during a sample of a large still: the sample on the render threads stops between tiles
// instead of tracing to its last pixel, nothing is written and the log says the render was
// aborted; the window renders on, and the same still rendered again is the image it was
// before the abort.
TEST_F(FinalRenderInAppWindow, AbortStopsTheSampleOnTheRenderThreads) {
    startStill(320, 180, 8, "before.png");
    ASSERT_TRUE(finishJob());
    const QImage before(QString::fromStdString(home.path("before.png")));
    ASSERT_FALSE(before.isNull());

    constexpr int kWidth = 3840, kHeight = 2160;
    startStill(kWidth, kHeight, 100000, "aborted.png");
    ASSERT_TRUE(tickUntilJobSamples(240));
    testing::LogCapture log;
    const uint64_t rays = raysOfASampleStoppedBy([&] {
        app->onFileAbortSnapshot();
        app->core()->finishDeviceWork();
    });
    // A whole sample traces at least a ray for every pixel.
    EXPECT_LT(rays, uint64_t(kWidth) * kHeight) << "Abort waited for the sample in flight";
    EXPECT_EQ(log.count("Snapshot render aborted"), 1);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(home.path("aborted.png"))));
    // The viewport keeps the last whole frame it was shown, then renders on.
    shown("at_abort");
    ASSERT_TRUE(tickUntil(60, [&] { return renderJobsDone(); }));
    settle();
    EXPECT_EQ(app->state(), kStateRenderingInteractive);
    shown("after_abort");

    startStill(320, 180, 8, "after.png");
    ASSERT_TRUE(finishJob());
    const QImage after(QString::fromStdString(home.path("after.png")));
    ASSERT_EQ(after.size(), before.size());
    int most = 0;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x) {
            const QRgb a = before.pixel(x, y), b = after.pixel(x, y);
            most = std::max({most, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                             std::abs(qBlue(a) - qBlue(b))});
        }
    EXPECT_LE(most, 2) << "the still after the abort differs from the one before it";
}

// Quit during a sample of a large still (the window's close, the render's question answered
// Yes, then the program's end) stops that sample between tiles too, instead of waiting for its
// last pixel; the render ends as its Abort ends it, with nothing written.
TEST_F(FinalRenderInAppWindow, QuitStopsTheSampleOnTheRenderThreads) {
    testing::answerBoxesWith(kButtonYes);
    const bool quitOnClose = QGuiApplication::quitOnLastWindowClosed();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    constexpr int kWidth = 3840, kHeight = 2160;
    startStill(kWidth, kHeight, 100000, "at_quit.png");
    ASSERT_TRUE(tickUntilJobSamples(240));
    testing::LogCapture log;
    bool closed = false;
    const uint64_t rays = raysOfASampleStoppedBy([&] {
        closed = window->close();
        window = nullptr;
        app.reset();
    });
    QGuiApplication::setQuitOnLastWindowClosed(quitOnClose);
    EXPECT_TRUE(closed);
    EXPECT_LT(rays, uint64_t(kWidth) * kHeight) << "Quit waited for the sample in flight";
    EXPECT_EQ(log.count("The window was closed during a final render"), 1);
    EXPECT_EQ(log.count("Snapshot render aborted"), 1);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(home.path("at_quit.png"))));
}

// The program's end without the window's close during a still, as when the desktop session ends
// or a quit comes from outside: the log says the render was stopped and why, and the still ends
// as its Abort ends it. Before, the scene's close dropped it without a word.
TEST_F(FinalRenderInAppWindow, TheProgramsEndDuringAStillSaysTheRenderWasStopped) {
    startStill(320, 180, 100000, "at_the_end.png");
    ASSERT_TRUE(tickUntilJobSamples());
    std::vector<std::string> lines;
    // The application's end puts back the handler from before it, so this one is not left behind.
    setLogHandler({[](int, const char* text, void* out) {
                       static_cast<std::vector<std::string>*>(out)->push_back(text);
                   },
                   &lines});
    window = nullptr;
    app.reset();
    const auto logged = [&](const char* text) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(logged("The program ended during a final render")) << "the log says the render was cut short";
    EXPECT_TRUE(logged("Snapshot render aborted")) << "ended as its Abort ends it";
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(home.path("at_the_end.png"))));
}
}  // namespace
}  // namespace kestrix
