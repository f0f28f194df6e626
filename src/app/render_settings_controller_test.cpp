/*
 * Checks how a requested size, the preferences and the abilities of the machine turn into what the
 * core is asked to render, along with pausing, playback, snapshot settings and the device
 * selection. The size fit is tested as a plain static function; the other tests drive a TamiroApp
 * on a fake machine, whose members set the answers the application gets and record what reached
 * it. Steps within a test build on the state left by those before, so counters are reset or read
 * before the step they measure. Tests that depend on time install a test clock and advance it by
 * hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "src/app/app_controllers.h"
#include "src/app/tamiro_app.h"
#include "src/app/testdata/app_loop_support.h"
#include "src/app/testdata/test_clock.h"
#include "src/outputs/output_kinds.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"
#include "tamiro.pb.h"

namespace kestrix {
namespace {

using testing::AppLoopTest;
using testing::recordedBoxes;

// expected and beforeRange differ only in the rows where the range moved the size, which is the
// difference fitRenderResolution logs. Two rows traced: filter 3 in a 1000x1000 viewport leaves
// 250x250, so 1920x1080 becomes 250 wide and 140.6 high, cut to 140; filter 4 in 800x300 leaves
// 400x150, so the height decides and the width is 266.7, cut to 266.
TEST(FitRenderResolution, FiltersShareTheRequestOrTheViewportWithinTheInteractiveRange) {
    const struct {
        QSize request;
        int filter;
        QSize viewport, expected, beforeRange;
    } cases[] = {
        {{8000, 2000}, 2, {1000, 1000}, {4096, 1024}, {8000, 2000}},
        {{100, 50}, 2, {1000, 1000}, {256, 128}, {100, 50}},
        {{50, 100}, 2, {1000, 1000}, {128, 256}, {50, 100}},
        {{3840, 2160}, 5, {1920, 1000}, {1777, 1000}, {1777, 1000}},
        {{1920, 1080}, 0, {1000, 1000}, {480, 270}, {480, 270}},
        {{1920, 1080}, 1, {1000, 1000}, {960, 540}, {960, 540}},
        {{1921, 1081}, 1, {1000, 1000}, {961, 541}, {961, 541}},  // rounded, not truncated
        {{1920, 1080}, 3, {1000, 1000}, {250, 140}, {250, 140}},
        {{1920, 1080}, 4, {800, 300}, {266, 150}, {266, 150}},
        {{1920, 1080}, 9, {1600, 900}, {1600, 900}, {1600, 900}},  // any other value: the viewport
        {{640, 360}, 5, {1920, 1080}, {640, 360}, {640, 360}},     // fits already: stays
        {{1920, 1080}, 3, {400, 400}, {227, 128}, {100, 56}},      // the range raises a small fit
        {{1920, 1080}, 5, {-1, -1}, {1920, 1080}, {1920, 1080}},   // viewport not known yet
    };
    for (const auto& c : cases) {
        // Fresh for each row, so that a value left by the row before cannot pass for an answer.
        QSize before;
        EXPECT_EQ(RenderSettingsController::fitResolution(c.request, c.filter, c.viewport, before),
                  c.expected)
            << c.request.width() << "x" << c.request.height() << " filter " << c.filter;
        EXPECT_EQ(before, c.beforeRange) << c.request.width() << "x" << c.request.height();
    }
}

class RenderSettings : public AppLoopTest {
protected:
    // The clock is removed after the base teardown, so whatever that still times reads the same
    // clock as the test did. This also runs for the tests that installed none.
    void TearDown() override {
        AppLoopTest::TearDown();
        testing::removeTestClock();
    }
    // Counts over the whole log as it stands, not since the last call, so a test compares the
    // count before and after a step.
    int logCount(const std::string& text) const {
        const std::string log = testing::readFile(logPath());
        int n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }
};

TEST_F(RenderSettings, TheRangeIsLoggedUnlessQuietAndAnOfflineRequestStaysAsItIs) {
    TamiroApp& a = start();
    // With this filter the fit does not depend on the viewport, whose size the test would
    // otherwise have to know: 8000x2000 has the aspect 4, so a width of 4096 gives a height of
    // 1024.
    a.appProps()->setResolutionFilter(kResolutionFull);
    const std::string line =
        "Resolution 8000 x 2000 is outside the interactive resolution range (128-4096). Viewport render "
        "resolution "
        "of 4096 x 1024 is used instead.";
    EXPECT_EQ(a.renderSettings().fitRenderResolution(8000, 2000, false, true), QSize(4096, 1024));
    EXPECT_EQ(logCount(line), 0);
    EXPECT_EQ(a.renderSettings().fitRenderResolution(8000, 2000, false, false), QSize(4096, 1024));
    EXPECT_EQ(logCount(line), 1);
    // Not quiet, and still no line: an offline request returns before the fit and the log.
    EXPECT_EQ(a.renderSettings().fitRenderResolution(8000, 2000, true, false), QSize(8000, 2000));
    EXPECT_EQ(logCount(line), 1);
}

TEST_F(RenderSettings, ARepeatReachesNeitherTheCoreNorTheWindowAndKeepsTheFramePacing) {
    testing::installTestClock(1000000000);
    TamiroApp& a = start();
    a.appProps()->setResolutionFilter(kResolutionFull);
    // Cleared after the start-up, so that requests made by it do not count here.
    machine.resolutionRequests = 0;
    a.onResolutionChange(1920, 1080, false, 0, 0, nullptr);
    EXPECT_EQ(machine.resolutionRequests, 1);
    EXPECT_EQ(machine.lastResolution.width, 1920);
    EXPECT_FALSE(machine.lastResolution.offline);
    EXPECT_FALSE(machine.lastResolution.upscale);
    EXPECT_EQ(a.frameLoop().framePacingTimer().elapsed(1), 0);
    // 50,000,000 ns, which the pacing timer must show as 50 ms below: a repeat that restarted the
    // timer would show 0.
    testing::testClockNs() += 50000000;
    machine.journal.clear();
    a.onResolutionChange(1920, 1080, false, 0, 0, nullptr);
    EXPECT_EQ(machine.resolutionRequests, 1);
    EXPECT_TRUE(machine.journal.empty());
    EXPECT_EQ(a.frameLoop().framePacingTimer().elapsed(1), 50) << "the timer was not restarted";
    // Upscaling asked for: the same size reaches the core again, with it.
    a.appProps()->setUpscaleInteractive(true);
    // Without arguments the size requested before is used again, so only the upscaling differs
    // from the last change. That is enough for it not to count as a repeat, and the pacing timer
    // starts anew.
    a.onResolutionChange();
    EXPECT_EQ(machine.resolutionRequests, 2);
    EXPECT_TRUE(machine.lastResolution.upscale);
    EXPECT_EQ(a.frameLoop().framePacingTimer().elapsed(1), 0);
    EXPECT_GT(machine.filterButtonUpdates, 0);
}

TEST_F(RenderSettings, ARefusedChangeShowsTheCriticalErrorAndIsTriedAgain) {
    TamiroApp& a = start();
    a.appProps()->setResolutionFilter(kResolutionFull);
    // Gives the application a size to fall back on before the core is made to refuse.
    a.onResolutionChange(1280, 720, false, 0, 0, nullptr);
    machine.renderSizeSucceeds = false;
    recordedBoxes().clear();
    machine.journal.clear();
    a.onResolutionChange(4000, 3000, false, 0, 0, nullptr);
    ASSERT_EQ(recordedBoxes().size(), 1u);
    EXPECT_EQ(recordedBoxes()[0].title, QString("Critical Error"));
    EXPECT_EQ(recordedBoxes()[0].text, QString("Not enough memory to change render resolution!"));
    EXPECT_EQ(a.renderSettings().renderResolution(), QSize(1280, 720));
    // The refused size stays as the requested one while the rendered size keeps its old value; the
    // two may differ, and code that needs the size in force has to read renderResolution.
    EXPECT_EQ(a.renderSettings().requestedResolution(), QSize(4000, 3000));
    EXPECT_TRUE(entries("render resolution").empty());
    // The previous buffers stay in force, so the same request is no repeat: it is tried again.
    const int requests = machine.resolutionRequests;
    machine.renderSizeSucceeds = true;
    a.onResolutionChange(4000, 3000, false, 0, 0, nullptr);
    EXPECT_EQ(machine.resolutionRequests, requests + 1);
    // 4000x3000 lies within 128 to 4096 on both sides, so the fit hands it on unchanged and the
    // two sizes agree again.
    EXPECT_EQ(a.renderSettings().renderResolution(), QSize(4000, 3000));
    EXPECT_EQ(recordedBoxes().size(), 1u);
}

// The position in interactive and offline is the mode set in the preferences, and the value there
// is the mode expected back. In the row with only an Intel denoiser that is not interactive,
// preference 3 becomes 0 and then 1 for the viewport, while an offline render keeps 3.
TEST_F(RenderSettings, TheDenoiserModeFollowsTheDenoisersThisMachineHas) {
    struct Row {
        bool nvidia, intel, intelInteractive;
        int interactive[5], offline[5];
    };
    const Row rows[] = {
        {true, true, true, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}},
        {true, true, false, {0, 1, 2, 0, 2}, {0, 1, 2, 3, 4}},
        {true, false, true, {0, 1, 2, 0, 2}, {0, 1, 2, 0, 2}},
        {false, true, true, {3, 1, 4, 3, 4}, {3, 1, 4, 3, 4}},
        {false, true, false, {1, 1, 1, 1, 1}, {3, 1, 4, 3, 4}},
        {false, false, true, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}},
    };
    TamiroApp& a = start();
    for (const Row& r : rows) {
        machine.nvidiaDenoiser = r.nvidia;
        machine.intelDenoiser = r.intel;
        machine.intelInteractive = r.intelInteractive;
        for (int mode = 0; mode < 5; ++mode) {
            // Both preferences get the same mode because each call reads only one of them: the
            // interactive choice, or the snapshot type when offline.
            a.appProps()->setDenoiserChoice(mode);
            a.appProps()->setSnapshotDenoiserType(mode);
            EXPECT_EQ(a.renderSettings().chooseDenoiserMode(false), r.interactive[mode])
                << "nvidia " << r.nvidia << " intel " << r.intel << "/" << r.intelInteractive << " mode "
                << mode;
            EXPECT_EQ(a.renderSettings().chooseDenoiserMode(true), r.offline[mode])
                << "nvidia " << r.nvidia << " intel " << r.intel << "/" << r.intelInteractive << " mode "
                << mode;
        }
    }
    // The request carries the chosen mode.
    a.appProps()->setResolutionFilter(kResolutionFull);
    // The machine is still as the last row left it, with neither denoiser available, which is why
    // preference 0 reaches the core as 1.
    a.appProps()->setDenoiserChoice(0);
    a.onResolutionChange(1000, 500, false, 0, 0, nullptr);
    EXPECT_EQ(machine.lastResolution.denoiserMode, 1);
    const nebx::DenoiserMode forced = nebx::kDenoiserBuiltInThenIntel;
    // A mode given with the request is not mapped onto the denoisers: 4 goes to the core although
    // this machine has no Intel denoiser. It is also kept with the pending request, so
    // repeatResolutionRequest gives it again instead of choosing one.
    a.onResolutionChange(1000, 600, false, 0, 0, &forced);
    EXPECT_EQ(machine.lastResolution.denoiserMode, 4);
    EXPECT_EQ(a.renderSettings().pendingResolution().denoiserMode, 4);
}

// The application is constructed but not started, so there is no core to ask. Each of the five
// modes must then end at 1, 3 by way of 0 and 4 by way of 2, without the missing core being
// called.
TEST(RenderSettingsWithoutCore, NoCoreCountsAsNeitherDenoiser) {
    testing::FakeMachine machine;
    TamiroApp app(testing::fakeAppServices(machine));
    for (int mode = 0; mode < 5; ++mode) {
        app.appProps()->setDenoiserChoice(mode);
        EXPECT_EQ(app.renderSettings().chooseDenoiserMode(false), 1) << mode;
    }
}

TEST_F(RenderSettings, PausingMovesBetweenTheRunningAndThePausedStates) {
    TamiroApp& a = start();
    a.telemetry().optIn = true;
    // The steps below are changes from this state, so the test stops here if the start-up ended in
    // another.
    ASSERT_EQ(a.state(), kStateRenderingInteractive);
    a.onPauseRender(1);
    EXPECT_EQ(a.state(), kStateRenderingInteractivePaused);
    EXPECT_EQ(a.pauseFlags(), 1u);
    EXPECT_TRUE(a.telemetry().sessionEnd().features().pause_render());
    a.onPauseRender(0);
    EXPECT_EQ(a.state(), kStateRenderingInteractive);
    // An offline job: 5 and 6.
    a.offlineJobs().currentOfflineJob().state = kOfflineRendering;
    a.setState(kStateRenderingOffline);
    a.onPauseRender(1);
    EXPECT_EQ(a.state(), kStateRenderingOfflinePaused);
    // The argument is a set of bits that replaces the one before. Bit 1 is the user's pause; bit 2
    // is stored in the flags but does not pause the state by itself.
    a.onPauseRender(1 | 2);
    EXPECT_EQ(a.state(), kStateRenderingOfflinePaused);
    a.onPauseRender(2);
    EXPECT_EQ(a.state(), kStateRenderingOffline) << "only the user's pause bit decides";
    EXPECT_EQ(a.pauseFlags(), 2u);
    a.onPauseRender(0);
    // Ends the pretended job, so that the load below is not taken for a pause during an offline
    // render.
    a.offlineJobs().currentOfflineJob().state = kOfflineNone;
    // A load keeps its state.
    a.setState(kStateLoadingScene);
    // The flag is kept even though the state does not change, so the pause asked for during a load
    // is not lost.
    a.onPauseRender(1);
    EXPECT_EQ(a.state(), kStateLoadingScene);
    EXPECT_EQ(a.pauseFlags(), 1u);
}

TEST_F(RenderSettings, AViewportRecordingGoesOnAtItsPaceAfterAPauseWithoutCatchingUp) {
    testing::installTestClock(1000000000);
    TamiroApp& a = start();
    machine.recording = true;
    // The interval is 40 ms, as the last step shows: 40,000,000 ns later exactly one more frame is
    // due. Asking for the frames due also uses them up, so each call tells only of those since the
    // last.
    a.controllers().videoCapture.startVideoPacing(40000);
    EXPECT_EQ(a.controllers().videoCapture.videoFramesDue(), 1) << "the first frame is due at once";
    a.onPauseRender(1);
    // The pause spans 25 whole intervals (1000 ms) and 10 ms of the next. Without the pause being
    // taken out, 25 frames would fall due at once.
    testing::testClockNs() += 1010000000;  // 1.01 s paused
    a.onPauseRender(0);
    EXPECT_EQ(a.controllers().videoCapture.videoFramesDue(), 0) << "no frames for the pause";
    // The recording keeps its original grid: the next multiple of 40 ms after 1010 is 1040, 30 ms
    // after the pause ended and not a full interval.
    testing::testClockNs() += 30000000;
    EXPECT_EQ(a.controllers().videoCapture.videoFramesDue(), 1) << "the next whole interval";
    testing::testClockNs() += 40000000;
    EXPECT_EQ(a.controllers().videoCapture.videoFramesDue(), 1);
}

TEST_F(RenderSettings, SnapshotSettingsAndTheInteractiveOnesComeBackAsTheyWere) {
    // Each value differs from what the snapshot puts in its place, so that both the change and the
    // way back can be seen. A value equal on both sides would pass even if it were never restored.
    machine.postOptions = {
        {"auto_exposure", false}, {"denoiser_duration", 0.5}, {"motion_blur_on", false}, {"hdr_on", true}};
    machine.rendererValues = {{"lc_enabled", false}, {"lc_sample_limit", 256}};
    TamiroApp& a = start();
    AppProps& p = *a.appProps();
    SceneProps& s = *a.sceneProps();
    // The preference puts "hdr_on" in force from start-up on.
    p.setHdrOn(true);
    p.setResolutionFilter(kResolutionFull);
    a.onResolutionChange(1920, 1080, false, 0, 0, nullptr);
    s.setCamType(0);
    s.setCamOrthoWidth(500.0);
    s.setRenderMetersScale(0.01);
    p.setSnapshotRes(QSize(640, 360));
    p.setSnapshotAutoExp(true);
    p.setSnapshotMoblur(true);
    p.setSnapshotLightCache(true);
    p.setSnapshotDenoise(true);
    p.setSnapshotOrthoWidth(250.0f);
    p.setSnapshotFovX(180.0f);
    p.setSnapshotFovY(90.0f);
    p.setSnapshotEyeDistMM(65);
    p.setSnapshotTopBottom(true);
    // The camera type comes from the job and not from the preferences; it differs from the scene's
    // 0 set above, so that its return can be checked.
    a.offlineJobs().currentOfflineJob().cameraType = 3;

    // Everything below rests on the settings having been applied, so the test stops here if they
    // were not.
    ASSERT_TRUE(a.offlineJobs().applySnapshotSettings());
    EXPECT_TRUE(a.offlineJobs().offlineSettingsActive());
    EXPECT_EQ(machine.postOptions["auto_exposure"].toBool(), true);
    EXPECT_DOUBLE_EQ(machine.postOptions["denoiser_duration"].toDouble(), 1.0);
    EXPECT_EQ(machine.postOptions["motion_blur_on"].toBool(), true);
    EXPECT_EQ(machine.postOptions["hdr_on"].toBool(), false);
    EXPECT_EQ(machine.rendererValues["lc_enabled"].toBool(), true);
    EXPECT_EQ(machine.rendererValues["lc_sample_limit"].toInt(), 1024);
    EXPECT_TRUE(machine.lastResolution.offline);
    EXPECT_EQ(machine.lastResolution.width, 640);
    EXPECT_EQ(machine.lastResolution.height, 360);
    EXPECT_EQ(machine.lastResolution.denoiserMode, a.renderSettings().chooseDenoiserMode(true));
    EXPECT_FALSE(machine.lastResolution.denoiserDisabled);
    EXPECT_FALSE(machine.lastResolution.lightCacheDisabled);
    EXPECT_EQ(a.renderSettings().renderResolution(), QSize(640, 360));
    EXPECT_EQ(s.camType(), 3);
    EXPECT_DOUBLE_EQ(s.camOrthoWidth(), 250.0);
    // The field of view is set in degrees and reaches the machine in radians: 180 becomes pi and
    // 90 half of it. The eye distance is 0.065 m, divided by the 0.01 m of a scene unit, so 6.5.
    EXPECT_NEAR(machine.stereo[0], 3.1415927f, 1e-6);
    EXPECT_NEAR(machine.stereo[1], 3.1415927f / 2, 1e-6);
    EXPECT_NEAR(machine.stereo[2], 6.5f, 1e-5) << "65 mm in scene units at a meters scale of 0.01";
    EXPECT_EQ(machine.stereoFlags, 2u);

    // The values have to come back from what was saved when the settings were applied: "hdr_on" is
    // true again although the job had it off, and the size is the one requested before the
    // snapshot, not the job's 640x360.
    a.offlineJobs().restoreInteractiveSettings();
    EXPECT_FALSE(a.offlineJobs().offlineSettingsActive());
    EXPECT_EQ(machine.postOptions["auto_exposure"].toBool(), false);
    EXPECT_DOUBLE_EQ(machine.postOptions["denoiser_duration"].toDouble(), 0.5);
    EXPECT_EQ(machine.postOptions["motion_blur_on"].toBool(), false);
    EXPECT_EQ(machine.postOptions["hdr_on"].toBool(), true);
    EXPECT_EQ(machine.rendererValues["lc_enabled"].toBool(), false);
    EXPECT_EQ(machine.rendererValues["lc_sample_limit"].toInt(), 256);
    EXPECT_FALSE(machine.lastResolution.offline);
    EXPECT_EQ(machine.lastResolution.elementFlags, 0u);
    EXPECT_EQ(a.renderSettings().requestedResolution(), QSize(1920, 1080));
    EXPECT_EQ(a.renderSettings().renderResolution(), QSize(1920, 1080));
    EXPECT_EQ(s.camType(), 0);
    EXPECT_DOUBLE_EQ(s.camOrthoWidth(), 500.0);

    // Without denoising the blend is 0 for the job, and the core is told to skip the denoiser.
    p.setSnapshotDenoise(false);
    p.setSnapshotLightCache(false);
    // A second round on the same application: it has to save the restored values anew, so the 0.5
    // at the end shows that neither the first job's 1.0 nor this job's 0.0 was taken for the
    // interactive value.
    ASSERT_TRUE(a.offlineJobs().applySnapshotSettings());
    EXPECT_DOUBLE_EQ(machine.postOptions["denoiser_duration"].toDouble(), 0.0);
    EXPECT_TRUE(machine.lastResolution.denoiserDisabled);
    EXPECT_TRUE(machine.lastResolution.lightCacheDisabled);
    a.offlineJobs().restoreInteractiveSettings();
    EXPECT_DOUBLE_EQ(machine.postOptions["denoiser_duration"].toDouble(), 0.5);
}

TEST_F(RenderSettings, TheTimelineResolutionFromAFileOnlySetsItsControls) {
    TamiroApp& a = start();
    // Read after the start-up and compared after both sizes from a file: showing a size must not
    // make a request to the core.
    const int requests = machine.resolutionRequests;
    a.onTimelineResolutionChange(800, 600, true);
    EXPECT_EQ(a.renderSettings().timelineResolution(), QSize(800, 600));
    EXPECT_EQ(machine.timelineShown[0], 800);
    EXPECT_EQ(machine.timelineShown[1], 600);
    // 0 x 0 stands for no playback resolution and has to reach the controls too, or they would go
    // on showing 800 x 600.
    a.onTimelineResolutionChange(0, 0, true);
    EXPECT_EQ(a.renderSettings().timelineResolution(), QSize(0, 0));
    EXPECT_EQ(machine.timelineShown[0], 0);
    EXPECT_EQ(machine.resolutionRequests, requests);
    // Left out, the last argument means the size does not come from a file. The shown width must
    // then stay at the 0 of the call before and not become 640.
    a.onTimelineResolutionChange(640, 480);
    EXPECT_EQ(machine.timelineShown[0], 0) << "only a file's size reaches the controls";
}

TEST_F(RenderSettings, PlaybackSuspendsTheToolAndTheControlsFollowIt) {
    TamiroApp& a = start();
    a.telemetry().optIn = true;
    // A tool other than 0, since 0 is what playback puts in its place: otherwise suspending and
    // restoring would look the same.
    a.appProps()->setCurrentTool(2);
    a.onToggleAnimation(true);
    EXPECT_TRUE(a.frameLoop().playing());
    EXPECT_EQ(machine.animationControls, 1);
    EXPECT_EQ(a.appProps()->currentTool(), 0);
    EXPECT_EQ(a.cameraController().suspendedTool(), 2);
    EXPECT_EQ(machine.toolWidgetsSuspended, 1);
    EXPECT_EQ(machine.toolActionsEnabled, 0);
    // Stopping brings the suspended tool back and sets suspendedTool to -1, which stands for none;
    // 0 could not, being a tool value itself.
    a.onToggleAnimation(false);
    EXPECT_FALSE(a.frameLoop().playing());
    EXPECT_EQ(machine.animationControls, 0);
    EXPECT_EQ(a.appProps()->currentTool(), 2);
    EXPECT_EQ(a.cameraController().suspendedTool(), -1);
    EXPECT_EQ(machine.toolWidgetsSuspended, 0);
    EXPECT_EQ(machine.toolActionsEnabled, 1);
    EXPECT_TRUE(a.telemetry().sessionEnd().features().anim_play_pause());
}

// The order given is kept, 2 before 0, and nothing sorts it. An empty selection replaces the old
// one as well instead of being ignored.
TEST_F(RenderSettings, TheDeviceSelectionIsReplaced) {
    TamiroApp& a = start();
    a.onDeviceSelection(QVector<int>{2, 0});
    // Stops the test on a wrong count, as the lines below index into the selection.
    ASSERT_EQ(a.deviceSelection().count(), 2);
    EXPECT_EQ(a.deviceSelection()[0], 2);
    EXPECT_EQ(a.deviceSelection()[1], 0);
    a.onDeviceSelection(QVector<int>{});
    EXPECT_EQ(a.deviceSelection().count(), 0);
}

}  // namespace
}  // namespace kestrix
