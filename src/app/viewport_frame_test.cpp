// The viewport frame stepped by hand on a started application, with the performance counter
// replaced so that its clocks read what each test sets.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QPixmap>
#include <atomic>

#include "sdkutils/base/timers_locks.h"
#include "src/animation/app_timeline.h"
#include "src/animation/camera_config.h"
#include "src/app/app_controllers.h"
#include "src/app/testdata/app_loop_support.h"
#include "src/app/testdata/test_clock.h"
#include "src/editing/saved_camera_commands.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"
#include "src/renderer/tamiro_core.h"

namespace kestrix {
namespace {

using testing::g_nowNs;

// The fixture steps a started application in two ways: frames() calls renderFrame() alone, while
// ticks() runs idle ticks, which queued jobs need since the queue is drained there. Tests set the
// fields of machine before a step and afterwards read what reached it, mostly from its journal,
// where entries() picks the lines of one kind. Time stands still unless a test adds to g_nowNs.
// Tests that need a second application reset app and call begin() again.
class ViewportFrame : public testing::AppLoopTest {
protected:
    void SetUp() override {
        AppLoopTest::SetUp();
        // From here on the clock reads 1000000000 ns, one second, and moves only when a test adds
        // to it, so every duration below is exact.
        kestrix::testing::installTestClock(1000000000);
    }
    void TearDown() override {
        // The base goes first, so whatever it takes down still reads the test clock rather than
        // the real one.
        AppLoopTest::TearDown();
        kestrix::testing::removeTestClock();
    }
    // A sequence job of frames 10 to 12 at that many samples each, queued.
    void queueSequence(const char* outputFile, int samples) {
        // Both ends of the range count, so the job has three frames. It is only queued here:
        // nothing runs until the first tick takes it from the queue.
        auto job = std::make_shared<OfflineRenderTaskInfo>(-1);
        job->outputFile = outputFile;
        job->startFrame = 10;
        job->endFrame = 12;
        job->samples = samples;
        app->enqueueTask(job);
    }
    TamiroApp& begin() {
        start();
        app->onResolutionChange(64, 40, false, 0, 0, nullptr);
        // Start-up and the 64x40 request leave entries of their own. Clearing them last lets the
        // tests compare exact counts and whole lists.
        machine.journal.clear();
        return *app;
    }
    void frames(int n, int64_t stepMs = 0) {
        for (int i = 0; i < n; ++i) {
            // The clock moves before the frame, so the frame itself sees the step: frames(1, 140)
            // renders one frame 140 ms after the last. With the default step of 0 no time passes.
            g_nowNs += stepMs * 1000000;
            app->frameLoop().renderFrame();
        }
    }
    // What read gives after each tick while the queued job runs (at most maxTicks ticks), a value
    // again only when it changed.
    template <typename T, typename Read>
    std::vector<T> valuesWhileTheJobRuns(int maxTicks, Read read) {
        std::vector<T> seen;
        // On tick 0 the job is still queued and not yet running, so the loop must not ask about it
        // before the first tick.
        for (int tick = 0;
             tick < maxTicks && (tick == 0 || app->offlineJobs().currentOfflineJob().isRunning()); ++tick) {
            ticks(1);
            // The tick that ends the job may already have put the timeline back, so its value is
            // left out.
            if (!app->offlineJobs().currentOfflineJob().isRunning()) break;
            // read runs up to twice a tick and so must have no side effects. Only neighbouring
            // repeats are dropped: a value that comes back later is listed again.
            if (seen.empty() || seen.back() != read()) seen.push_back(read());
        }
        return seen;
    }
};

TEST_F(ViewportFrame, TheViewportIsTheWrapperLessItsBorderAndEachNewSizeChangesTheResolutionOnce) {
    begin();
    // A request wider than the viewport, whose fit follows each new viewport width.
    app->onResolutionChange(1920, 1080, false, 0, 0, nullptr);
    // The request above made an entry of its own; only those that the frames cause are to be
    // counted.
    machine.journal.clear();
    machine.wrapperWidth = 804;
    machine.wrapperHeight = 604;
    // The border takes 4 pixels each way: 804x604 gives 800x600. Three frames at one wrapper size
    // must still make a single change.
    frames(3);
    EXPECT_EQ(app->renderSettings().viewportSize(), QSize(800, 600));
    EXPECT_EQ(entries("render resolution").size(), 1u);
    // One pixel more makes the viewport 801 wide. The 16:9 request is fitted by width, so the
    // resolution changes a second time.
    machine.wrapperWidth = 805;
    frames(2);
    EXPECT_EQ(app->renderSettings().viewportSize(), QSize(801, 600));
    EXPECT_EQ(entries("render resolution").size(), 2u);
}

// The last request again, with the denoiser it named.
TEST_F(ViewportFrame, ANewViewportSizeRepeatsTheLastRequestWithItsDenoiser) {
    begin();
    const nebx::DenoiserMode forced = nebx::DenoiserMode(4);
    app->onResolutionChange(1920, 1080, false, 0, 0, &forced);
    machine.wrapperWidth = 804;
    machine.wrapperHeight = 604;
    frames(1);
    // In a room of 800x600 the width limits a 16:9 image: 800 * 9 / 16 = 450.
    EXPECT_EQ(app->renderSettings().renderResolution(), QSize(800, 450));
    EXPECT_EQ(machine.lastResolution.denoiserMode, 4);
}

// A still and a sequence, each with elements and mattes, while the viewport's room shrinks: the
// core gets no other size or outputs until the job's end, which gives it the interactive request
// fitted into the new room.
TEST_F(ViewportFrame, ANewViewportSizeDuringAJobWaitsForItsEndAndItsInteractiveRequest) {
    for (const bool sequence : {false, true}) {
        begin();
        app->appProps()->setResolutionFilter(kResolutionViewportFull);
        machine.wrapperWidth = 804;
        machine.wrapperHeight = 454;
        app->onResolutionChange(1600, 1200, false, 0, 0, nullptr);
        frames(1);
        // The room is 800x450 and the request 4:3, so the height limits it: 450 * 4 / 3 = 600. The
        // check makes sure the interactive size differs from the job's before the job starts.
        ASSERT_EQ(app->renderSettings().renderResolution(), QSize(600, 450)) << sequence;
        app->appProps()->setSnapshotRes(QSize(480, 270));
        auto job = std::make_shared<OfflineRenderTaskInfo>(-1);
        job->outputFile = sequence ? "/tmp/viewport_frame_room_seq.exr" : "/tmp/viewport_frame_room.exr";
        if (sequence) job->startFrame = 10, job->endFrame = 12;
        job->samples = 4;
        job->elementMask = 0x3;
        job->multiMattes.resize(2);
        app->enqueueTask(job);
        // Cleared after the job is queued, so the first size in the journal is the one the job
        // asks for.
        machine.journal.clear();
        int jobFrames = 0, elsewhere = 0;
        for (int tick = 0; tick < 100 && (tick == 0 || app->offlineJobs().offlineSettingsActive()); ++tick) {
            ticks(1);
            if (!app->offlineJobs().offlineSettingsActive()) break;
            // The room shrinks to 400x230 on the job's second frame, well inside the job, so that
            // the remaining frames have a chance to pass the new size on wrongly.
            if (++jobFrames == 2) machine.wrapperWidth = 404, machine.wrapperHeight = 234;
            // Checked after every tick of the job: one request with another size, or without the
            // elements and mattes, is enough to fail.
            const RendererCore::ResolutionRequest& r = machine.lastResolution;
            if (!r.offline || r.width != 480 || r.height != 270 || r.elementFlags != 3 || r.matteCount != 2)
                ++elsewhere;
        }
        EXPECT_FALSE(app->offlineJobs().currentOfflineJob().isRunning()) << sequence;
        // The still has 4 samples and the sequence 3 * 4 = 12. The tick that ends the job leaves
        // the loop uncounted, hence at least 3 and 11.
        EXPECT_GE(jobFrames, sequence ? 11 : 3) << sequence;
        EXPECT_EQ(elsewhere, 0) << sequence;
        // The job's size, its saves, then the interactive request in the new room (4:3 at 230).
        std::vector<std::string> sizes;
        // Sizes are kept whole and saves cut down to one word, since their file names differ; what
        // matters is the order of the two kinds.
        for (const std::string& e : machine.journal)
            if (e.rfind("render size", 0) == 0)
                sizes.push_back(e);
            else if (e.rfind("save", 0) == 0)
                sizes.push_back("save");
        std::vector<std::string> expected{"render size 480x270 elements 3"};
        expected.insert(expected.end(), sequence ? 3 : 1, "save");
        // The new room is 400x230, and 230 * 4 / 3 = 306.67 is cut to 306.
        expected.push_back("render size 306x230");
        EXPECT_EQ(sizes, expected) << sequence;
        EXPECT_FALSE(machine.lastResolution.offline) << sequence;
        EXPECT_EQ(machine.lastResolution.matteCount, 0) << sequence;
        // The job must leave the stored request alone, since the size after it is fitted from that
        // and not from the job's 480x270.
        EXPECT_EQ(app->renderSettings().requestedResolution(), QSize(1600, 1200)) << sequence;
        EXPECT_EQ(app->renderSettings().renderResolution(), QSize(306, 230)) << sequence;
        // The next turn starts an application of its own, so nothing of the still reaches the
        // sequence.
        app.reset();
    }
}

TEST_F(ViewportFrame, APausedViewportRendersNothingAndCountsNoFrameSinceTheLoad) {
    begin();
    frames(2);
    ASSERT_EQ(app->frameLoop().framesSinceLoad(), 2u);
    const int rendered = machine.framesRendered;
    // renderFrame() is still called while paused. It must return without a core frame and without
    // counting one.
    app->setPauseFlags(TamiroApp::kUserPause);
    frames(3);
    EXPECT_EQ(machine.framesRendered, rendered);
    EXPECT_EQ(app->frameLoop().framesSinceLoad(), 2u);
    app->setPauseFlags(0);
    frames(1);
    EXPECT_EQ(app->frameLoop().framesSinceLoad(), 3u);
}

TEST_F(ViewportFrame, TheSampleLimitHoldsOnlyAnInteractiveUserScene) {
    begin();
    app->appProps()->setPauseOnSamplesReached(true);
    const struct {
        int threshold;
        bool testScene;
        // A threshold sets the limit, 0 means none, and a test scene ignores the threshold. One
        // frame after each change is enough, because each frame works its limit out again.
        int limit;
    } cases[] = {{4000, false, 4000}, {0, false, 0}, {4000, true, 0}};
    for (const auto& c : cases) {
        app->appProps()->setPauseSampleThreshold(c.threshold);
        app->sceneProps()->setIsTestScene(c.testScene);
        frames(1);
        EXPECT_EQ(app->frameLoop().lastSampleLimit(), c.limit) << c.threshold << " " << c.testScene;
    }
    // The last case left the test scene flag on, which alone gives a limit of 0. It is taken back
    // so that only the job can explain the 0 below.
    app->sceneProps()->setIsTestScene(false);
    app->appProps()->setPauseSampleThreshold(4000);
    queueStill("/tmp/viewport_frame_limit.png", 50);
    ticks(1);
    ASSERT_TRUE(app->offlineJobs().currentOfflineJob().isRunning());
    EXPECT_EQ(app->frameLoop().lastSampleLimit(), 0) << "a job renders without a limit";
}

TEST_F(ViewportFrame, NewBackBuffersAtTheLimitReassignTheDebugTextureOnce) {
    begin();
    app->appProps()->setPauseOnSamplesReached(true);
    app->appProps()->setPauseSampleThreshold(4000);
    // The option is put straight into the machine's table, which writes no journal entry, so each
    // entry found later comes from a frame.
    machine.postOptions["debug_texture_id"] = 3;
    frames(2);
    EXPECT_TRUE(entries("post option debug_texture_id").empty());
    // Set once for three frames: the first must write the option again, with its value unchanged,
    // and the others must not.
    machine.swapChainResized = true;
    frames(3);
    EXPECT_EQ(entries("post option debug_texture_id"),
              std::vector<std::string>{"post option debug_texture_id 3"});
}

TEST_F(ViewportFrame, OnlyTheLastSampleOfAJobFrameIsDenoisedUnlessItAsksForEvery) {
    begin();
    machine.postOptions["skip_denoising"] = false;
    frames(3);
    EXPECT_TRUE(entries("post option skip_denoising").empty()) << "no job: it stays false";
    app->appProps()->setSnapshotDenoiseIntermediate(false);
    queueStill("/tmp/viewport_frame_denoise.png", 3);
    // Three samples need fewer than five ticks, so the job has ended by then.
    ticks(5);
    EXPECT_FALSE(app->offlineJobs().currentOfflineJob().isRunning());
    // The option is written only when it changes: true at the first sample, nothing at the second,
    // false at the third, whose image is saved.
    EXPECT_EQ(
        entries("post option skip_denoising"),
        (std::vector<std::string>{"post option skip_denoising true", "post option skip_denoising false"}));
    ASSERT_EQ(entries("save").size(), 1u);
}

TEST_F(ViewportFrame, AJobPresentsFiveTimesASecondAndItsLastSampleAHeadlessOneOnlyItsLast) {
    for (const bool headless : {false, true}) {
        begin();
        app->appProps()->setHeadless(headless);
        queueStill("/tmp/viewport_frame_present.png", 4);
        // Emptied so that an empty list means the job has shown no sample yet, which keeps the
        // loop going until it starts.
        machine.presented.clear();
        // Each sample 300 ms after the one before: each is due to be shown.
        for (int i = 0;
             i < 6 && (machine.presented.empty() || app->offlineJobs().currentOfflineJob().isRunning());
             ++i) {
            // Five presents a second are 200 ms apart, so 300 ms makes each sample due in the
            // window. A headless run ignores the time and presents only the sample that ends the
            // job.
            g_nowNs += 300 * int64_t(1000000);
            app->onIdleTick();
        }
        EXPECT_FALSE(app->offlineJobs().currentOfflineJob().isRunning()) << headless;
        const std::vector<bool> expected = headless ? std::vector<bool>{false, false, false, true}
                                                    : std::vector<bool>{true, true, true, true};
        EXPECT_EQ(machine.presented, expected) << "headless " << headless;
        ASSERT_EQ(entries("save").size(), 1u) << headless;
        app.reset();
    }
}

TEST_F(ViewportFrame, VideoFramesKeepRealTime) {
    int64_t due = 0;
    int lag = 0;
    // With a frame every 40000 microseconds, those due at 0, 40000 and 80000 have passed by
    // 100000: three frames, and the next is due at 120000. The function moves due on itself, so
    // the calls below build on one another.
    EXPECT_EQ(kestrix::VideoCapture::videoFramesDue(100000, due, 40000, lag), 3);
    EXPECT_EQ(due, 120000);
    EXPECT_EQ(lag, 20000);
    EXPECT_EQ(kestrix::VideoCapture::videoFramesDue(110000, due, 40000, lag), 0) << "before the due time";
    EXPECT_EQ(kestrix::VideoCapture::videoFramesDue(120001, due, 40000, lag), 1);

    begin();
    machine.recording = true;
    app->controllers().videoCapture.startVideoPacing(40000);
    // The first frame records one video frame and makes the next due 40 ms later.
    frames(1);
    // 100 ms after the next frame was due (40 ms after the first).
    frames(1, 140);
    // At 140 ms those due at 40, 80 and 120 ms were recorded together. Now it is 150 ms and the
    // next is due at 160, so nothing is added.
    frames(1, 10);
    EXPECT_EQ(machine.videoRepeats, (std::vector<int>{1, 3}))
        << "a late frame repeats, an early one adds none";
}

TEST_F(ViewportFrame, VideoFramesDueOnAFrameWithoutAnImageGoWithTheNext) {
    begin();
    frames(3);
    machine.recording = true;
    app->controllers().videoCapture.startVideoPacing(40000);
    machine.unprocessedFrames = 1;  // the core composes no image on the next frame
    frames(1);
    EXPECT_TRUE(machine.videoRepeats.empty()) << "nothing recorded of a frame without an image";
    // One frame was due at the start and is held, having no image. At 140 ms those of 40, 80 and
    // 120 ms join it: 1 + 3 = 4, and the video keeps its length.
    frames(1, 140);
    EXPECT_EQ(machine.videoRepeats, (std::vector<int>{4})) << "the held frame and the three due now";
}

TEST_F(ViewportFrame, AGpuMemoryErrorIsShownOnceAndClearedByTheFirstGoodFrame) {
    begin();
    // With safe allocations off no reload question comes up, so the status line is the only place
    // the error shows.
    app->appProps()->setSafeAllocations(false);
    // Three bad frames in a row give one message even though the code changes from 4 to 3. The
    // first good frame writes the empty line and the second writes nothing.
    machine.frameResults = {4, 4, 3, 0, 0};
    frames(5);
    EXPECT_EQ(
        entries("status"),
        (std::vector<std::string>{
            "status RENDER ERROR! Most likely insufficient GPU memory. Check debug log for error messages. 0",
            "status  10000"}));
    EXPECT_FALSE(app->frameLoop().renderErrorShown());
}

// A job's frame whose structures found no memory ends the job, its reason left in the status
// line: the good frames of the viewport after it do not clear it.
TEST_F(ViewportFrame, AJobFrameWhoseStructuresFoundNoMemoryLeavesTheJobsReasonShown) {
    begin();
    machine.frameResults = {0, 0, nebx::kStructuresOutOfMemory};
    queueSequence("/tmp/kx_viewport_memory.png", 1);
    // Far more ticks than the job needs: the third result ends it, and the viewport frames that
    // follow each have a chance to overwrite its reason.
    ticks(20);
    EXPECT_FALSE(app->offlineJobs().currentOfflineJob().isRunning());
    const std::vector<std::string> status = entries("status");
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.back(),
              "status Cannot render /tmp/kx_viewport_memory.png: Not enough memory to build the scene's "
              "acceleration structures 10000");
}

// Stands in for the message box and says yes to whatever is asked, so that no test waits for a
// user.
int answerYes(QWidget*, const QString&, const QString&, int, AppMessageKind) { return kButtonYes; }

// Frames whose structures found no memory leave the scene whole: no reload is asked for, even
// with safe allocations on, the status line says why once, and the first good frame clears it.
TEST_F(ViewportFrame, StructuresWithoutMemoryAreShownOnceWithoutAReloadQuestion) {
    begin();
    // This is the setting under which a GPU-memory error asks for a reload, so an empty list of
    // boxes shows that this result is told apart from it.
    app->appProps()->setSafeAllocations(true);
    machine.frameResults = {nebx::kStructuresOutOfMemory, nebx::kStructuresOutOfMemory, 0, 0};
    frames(4);
    EXPECT_TRUE(testing::recordedBoxes().empty());
    EXPECT_EQ(
        entries("status"),
        (std::vector<std::string>{"status Not enough memory to build the scene's acceleration structures 0",
                                  "status  10000"}));
    EXPECT_FALSE(app->frameLoop().renderErrorShown());
}

// While the structures find no memory the loop rests, as at the sample limit: their next try
// comes with an edit or a second later, and the frames between would only present the last
// image as fast as the processor goes.
TEST_F(ViewportFrame, TheLoopRestsWhileTheStructuresFindNoMemory) {
    begin();
    machine.frameResults = {nebx::kStructuresOutOfMemory, 0};
    ticks(1);
    EXPECT_TRUE(app->frameLoop().idle());
    // Being idle does not stop the next tick from rendering; its good frame is what ends the rest.
    ticks(1);
    EXPECT_FALSE(app->frameLoop().idle()) << "a good frame";
}

TEST_F(ViewportFrame, YesToTheReloadQuestionTurnsSafeAllocationsOffAndReloads) {
    begin();
    int reloads = 0;
    app->frameLoop().reloadSceneHook = [&] { ++reloads; };
    const AppMessageBoxHandler previous = setAppMessageBoxHandler(answerYes);
    machine.frameResults = {4};
    frames(1);
    // The handler is shared by the whole process, so it is put back straight after the one frame
    // that needs it.
    setAppMessageBoxHandler(previous);
    EXPECT_FALSE(app->appProps()->safeAllocations());
    EXPECT_EQ(reloads, 1);
    EXPECT_FALSE(app->frameLoop().renderErrorShown()) << "the error flag is left as it was";
    // The question took the place of the status message, so nothing was shown that a later good
    // frame would have to clear.
    EXPECT_TRUE(entries("status").empty());
}

TEST_F(ViewportFrame, AThumbnailWaitsForTheFifthSample) {
    begin();
    nebx::CameraConfig* cam = app->editing().createCameraConfig("Thumb", -1, false);
    ASSERT_NE(cam, nullptr);
    // An empty thumbnail to begin with, so the image found at the end can only come from the
    // request.
    cam->setThumbnail(QPixmap());
    app->cameraController().requestThumbnail(cam);
    // Two frames at four samples show that the wait is for the sample count and not for a number
    // of frames.
    machine.samples = 4;
    frames(2);
    EXPECT_TRUE(app->cameraController().thumbnailPending());
    machine.samples = 5;
    frames(1);
    EXPECT_FALSE(app->cameraController().thumbnailPending());
    EXPECT_FALSE(cam->thumbnail().isNull());
}

TEST_F(ViewportFrame, ASecondOfWallTimeAdvancesPlaybackBySecondAtSpeedOne) {
    begin();
    nebx::AppTimeline& timeline = app->timelineController().timeline();
    timeline.tracks.setRange(0.0, 100.0);
    timeline.tracks.setTime(0.0, true);
    app->frameLoop().setPlaying(true);
    // Ten steps of 100 ms make one second. The first step counts in full, so the play clock must
    // run from setPlaying(true) and not from the first frame.
    frames(10, 100);
    EXPECT_NEAR(timeline.tracks.time(), 1.0, 1e-6);
    app->frameLoop().setPlaying(false);
    // Another 500 ms of wall time must add nothing once playback is off.
    frames(5, 100);
    EXPECT_NEAR(timeline.tracks.time(), 1.0, 1e-6);
}

TEST_F(ViewportFrame, DeletingTheRecordedCameraStopsRecording) {
    begin();
    nebx::CameraConfig* cam = app->editing().createCameraConfig("Recorded Camera", -1, false);
    ASSERT_NE(cam, nullptr);
    app->cameraController().setWalkthroughRecording(cam);
    frames(2, 10);
    app->onCamDelete(cam);
    // Qt puts off a deleteLater() until an event loop runs, and none runs between these frames.
    // Delivering it here destroys the camera before the next frames use the recording.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    frames(2, 10);
    EXPECT_FALSE(app->cameraController().walkthroughRecording());
}

TEST_F(ViewportFrame, ASequenceJobSetsTheTimelineToEachFrameAtItsFirstSampleAndSavesAfterItsLast) {
    begin();
    nebx::AppTimeline& timeline = app->timelineController().timeline();
    timeline.tracks.setRange(0.0, 100.0);
    queueSequence("/tmp/viewport_frame_seq.png", 100);
    // Set after queueing but before the first tick. The job notes the time when it starts, so it
    // is this 2.0 that must come back.
    timeline.tracks.setTime(2.0, true);
    const std::vector<int> framesSeen =
        valuesWhileTheJobRuns<int>(400, [&] { return timeline.tracks.frame(); });
    EXPECT_FALSE(app->offlineJobs().currentOfflineJob().isRunning());
    EXPECT_EQ(framesSeen, (std::vector<int>{10, 11, 12}));
    EXPECT_DOUBLE_EQ(timeline.tracks.time(), 2.0) << "the timeline is back where the sequence found it";
    EXPECT_EQ(entries("save"),
              (std::vector<std::string>{"save async /tmp/viewport_frame_seq.00010.png frame 10",
                                        "save async /tmp/viewport_frame_seq.00011.png frame 11",
                                        "save async /tmp/viewport_frame_seq.00012.png frame 12"}));
    // A hundred samples a frame, and frame 9 once before them: the timeline moves, and the
    // first frame's motion is measured from the frame before it.
    EXPECT_EQ(machine.framesRendered, 301);
}

TEST_F(ViewportFrame, ASequenceAtARateOtherThanTheTimelinesSetsTheTimelineToTheFramesTime) {
    begin();
    nebx::AppTimeline& timeline = app->timelineController().timeline();
    timeline.tracks.setRange(0.0, 100.0);
    const double timelineFps = timeline.tracks.fps();
    app->appProps()->setSequenceFPS(float(timelineFps * 2));
    queueSequence("/tmp/viewport_frame_seq48.png", 20);
    const std::vector<double> timesSeen =
        valuesWhileTheJobRuns<double>(100, [&] { return timeline.tracks.time(); });
    EXPECT_FALSE(app->offlineJobs().currentOfflineJob().isRunning());
    // Stops the test here when the count is wrong, since the loop below indexes three values.
    ASSERT_EQ(timesSeen.size(), 3u);
    // The frame number is divided by the sequence's rate: were the timeline at 24 frames a second,
    // frame 10 would lie at 10 / 48 = 0.208 s and not at 10 / 24.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(timesSeen[i], (10 + i) / (timelineFps * 2), 1e-9) << i;
}

}  // namespace
}  // namespace kestrix
