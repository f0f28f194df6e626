#include "src/app/offline_jobs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/os/scoped_env_for_tests.h"
#include "src/app/settings_file.h"
#include "src/app/testdata/app_loop_support.h"
#include "src/outputs/raw_output_elements.h"
#include "src/preferences/scene_props.h"
#include "src/renderer/tamiro_core.h"
#include "src/telemetry/tamiro_telemetry.h"
#include "tamiro.pb.h"

namespace kestrix {
namespace {

using testing::AppLoopTest;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

struct FrameName {
    const char* path;
    int frame;
    const char* expected;
};

TEST(FrameFileName, TheNumberGoesBeforeTheRealExtension) {
    const FrameName cases[] = {
        {"out.png", 7, "out.00007.png"},
        {"out.JPEG", 123456, "out.123456.JPEG"},
        {"/r/shot.tiff", 12, "/r/shot.00012.tiff"},
        {"/r/shot.tsimg", 3, "/r/shot.00003.tsimg"},
        {"/r/shot", 3, "/r/shot.00003"},
        {"/r/v1.2/shot", 0, "/r/v1.2/shot.00000"},
        {"a.b.jpg", 99999, "a.b.99999.jpg"},
        // A frame form of the file's name takes the number as written; a folder's stays.
        {"/r/shot.%04d.png", 12, "/r/shot.0012.png"},
        {"/r/shot_<frame03>.jpg", 7, "/r/shot_007.jpg"},
        {"/r/100%d/shot.png", 3, "/r/100%d/shot.00003.png"},
        {"/r/50%%.png", 3, "/r/50%%.00003.png"},
    };
    for (const FrameName& c : cases)
        EXPECT_STREQ(frameFileName(c.path, c.frame).c_str(), c.expected) << c.path << " @" << c.frame;
}

struct FrameListCase {
    const char* text;
    bool ok;
    const char* canonical;
    int start, end, count;
};

TEST(FrameList, ParsesToTheCanonicalUnion) {
    const FrameListCase cases[] = {
        {"5-3, 1,2", true, "1-5", 1, 5, 5},
        {"1-3,7", true, "1-3,7", 1, 7, 4},
        {" 10 , 4-6 , 5-8 ", true, "4-8,10", 4, 10, 6},
        {"3-3", true, "3", 3, 3, 1},
        {"9,8,7", true, "7-9", 7, 9, 3},
        {"", false, "", 0, 0, 0},
        {"1,,2", false, "", 0, 0, 0},
        {"-3", false, "", 0, 0, 0},
        {"1-x", false, "", 0, 0, 0},
        {"2-", false, "", 0, 0, 0},
        {"1-99999999", false, "", 0, 0, 0},
    };
    for (const FrameListCase& c : cases) {
        OfflineRenderTaskInfo job;
        job.frameStep = 4;
        EXPECT_EQ(parseFrameList(job, c.text), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_TRUE(job.frameList.isEmpty()) << c.text;
            EXPECT_EQ(job.frameStep, 4) << c.text;
            continue;
        }
        EXPECT_EQ(job.frameList.toStdString(), c.canonical) << c.text;
        EXPECT_EQ(job.startFrame, c.start) << c.text;
        EXPECT_EQ(job.endFrame, c.end) << c.text;
        EXPECT_EQ(job.frameCount, c.count) << c.text;
        EXPECT_EQ(job.frameStep, 1) << c.text;
    }
}

TEST(FrameList, AdvancingFollowsTheListOrTheStep) {
    OfflineRenderTaskInfo job;
    ASSERT_TRUE(parseFrameList(job, "1-3,7"));
    job.currentFrame = 1;
    EXPECT_TRUE(job.advanceFrame());
    EXPECT_EQ(job.currentFrame, 2);
    job.currentFrame = 3;
    EXPECT_TRUE(job.advanceFrame());
    EXPECT_EQ(job.currentFrame, 7);
    EXPECT_EQ(job.frameIndex, 3);

    OfflineRenderTaskInfo stepped;
    stepped.startFrame = stepped.currentFrame = 10;
    stepped.endFrame = 20;
    stepped.frameStep = 5;
    EXPECT_TRUE(stepped.advanceFrame());
    EXPECT_EQ(stepped.currentFrame, 15);
    // A range that is no whole number of steps ends on its last frame on the step.
    OfflineRenderTaskInfo uneven;
    uneven.startFrame = uneven.currentFrame = 3;
    uneven.endFrame = 8;
    uneven.frameStep = 2;
    std::vector<int> rendered{uneven.currentFrame};
    while (uneven.hasFrameAfterCurrent() && rendered.size() < 10) {
        EXPECT_TRUE(uneven.advanceFrame());
        rendered.push_back(uneven.currentFrame);
    }
    EXPECT_EQ(rendered, (std::vector<int>{3, 5, 7}));
    job.currentFrame = 3;
    EXPECT_TRUE(job.hasFrameAfterCurrent());
    job.currentFrame = 7;
    EXPECT_FALSE(job.hasFrameAfterCurrent()) << "the list's last frame";

    // A range up to the largest frame number ends there, whatever the step: the step past it
    // would wrap to a negative frame, and the sequence would never end.
    for (const int step : {1, 2, 7}) {
        OfflineRenderTaskInfo last;
        last.startFrame = last.currentFrame = INT32_MAX - 1;
        last.endFrame = INT32_MAX;
        last.frameStep = step;
        std::vector<int> frames{last.currentFrame};
        while (last.hasFrameAfterCurrent() && frames.size() < 10) {
            EXPECT_TRUE(last.advanceFrame());
            frames.push_back(last.currentFrame);
        }
        EXPECT_EQ(frames, step == 1 ? (std::vector<int>{INT32_MAX - 1, INT32_MAX})
                                    : (std::vector<int>{INT32_MAX - 1}))
            << "step " << step;
    }

    OfflineRenderTaskInfo broken;
    broken.frameList = "1-2,x";
    broken.endFrame = 9;
    broken.currentFrame = 2;
    EXPECT_FALSE(broken.advanceFrame());
    EXPECT_EQ(broken.currentFrame, 9);
    EXPECT_EQ(broken.frameIndex, 1);
}

TEST(FrameList, SequencesMeetOnTheirFramesAndAreCutToLimits) {
    const auto job = [](int first, int last, int step, const char* list = nullptr) {
        OfflineRenderTaskInfo j;
        j.startFrame = first;
        j.endFrame = last;
        j.frameStep = step;
        if (list) EXPECT_TRUE(parseFrameList(j, list));
        return j;
    };
    EXPECT_TRUE(sequencesShareAFrame(job(0, 30, 3), job(10, 20, 2)));
    EXPECT_FALSE(sequencesShareAFrame(job(0, 30, 2), job(1, 29, 2)));
    EXPECT_FALSE(sequencesShareAFrame(job(0, 0, 1, "5,40"), job(10, 30, 1)));
    EXPECT_TRUE(sequencesShareAFrame(job(0, 0, 1, "5,40"), job(0, 0, 1, "1-5")));
    // Steps near the largest frame do not wrap.
    EXPECT_FALSE(sequencesShareAFrame(job(INT32_MAX - 9, INT32_MAX, 7), job(INT32_MAX - 1, INT32_MAX, 1)));
    EXPECT_TRUE(
        sequencesShareAFrame(job(INT32_MAX - 14, INT32_MAX, 7), job(INT32_MAX, INT32_MAX, 1, nullptr)));

    OfflineRenderTaskInfo range = job(0, 240, 5);
    ASSERT_TRUE(cutSequenceFrames(range, 48, 120));
    EXPECT_EQ(range.startFrame, 50) << "on the step";
    EXPECT_EQ(range.endFrame, 120);
    EXPECT_EQ(range.frameCount, 15);
    OfflineRenderTaskInfo list = job(0, 0, 1, "0-10,40-60,100,130");
    ASSERT_TRUE(cutSequenceFrames(list, 48, 100));
    EXPECT_EQ(list.frameList, "48-60,100");
    EXPECT_EQ(list.frameCount, 14);
    EXPECT_FALSE(list.oneFrameLeft);
    ASSERT_TRUE(cutSequenceFrames(list, 100, 200));
    EXPECT_EQ(list.frameList, "100");
    EXPECT_TRUE(list.oneFrameLeft);
    EXPECT_TRUE(list.isSequence());
    EXPECT_FALSE(cutSequenceFrames(list, 0, 99));
    EXPECT_EQ(list.frameList, "100") << "left alone";
    OfflineRenderTaskInfo apart = job(0, 240, 10);
    EXPECT_FALSE(cutSequenceFrames(apart, 41, 49)) << "no frame of the step";
    EXPECT_EQ(apart.startFrame, 0);
}

TEST(FrameRange, TheFramesOutsideTheAnimationAreNamed) {
    const struct {
        int start, end, first, last;
        const char* expected;
    } cases[] = {
        {0, 3, 0, 2, "Frame 3 is outside the scene's animation (frames 0-2) and is not rendered"},
        {10, 20, 0, 15, "Frames 16-20 are outside the scene's animation (frames 0-15) and are not rendered"},
        {4, 20, 5, 15,
         "Frames 4 and 16-20 are outside the scene's animation (frames 5-15) and are not rendered"},
        {0, 9, 5, 15, "Frames 0-4 are outside the scene's animation (frames 5-15) and are not rendered"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(framesOutsideAnimation(c.start, c.end, c.first, c.last), c.expected)
            << c.start << "-" << c.end;
}

TEST(HostProcess, NamesIgnoreLetterCase) {
    EXPECT_TRUE(isHostProcessName("3dsmax.exe"));
    EXPECT_TRUE(isHostProcessName("Cinema 4D.exe"));
    EXPECT_TRUE(isHostProcessName("HOUDINIFX.EXE"));
    EXPECT_FALSE(isHostProcessName("maya"));
    EXPECT_FALSE(isHostProcessName("blender"));
}

class OfflineJobs : public AppLoopTest {
protected:
    // Started on a settings file of these preference lines.
    void startWithPreferences(const std::string& lines) {
        std::filesystem::create_directories(
            std::filesystem::path(settingsFilePath().toStdString()).parent_path());
        testing::writeFile(settingsFilePath().toStdString(), "[Preferences]\n" + lines);
        start();
    }
    // Started, with a denoiser for final images and stills denoised only at the end.
    void startDenoisingAtTheEnd() {
        start();
        machine.finalDenoiser = true;
        app->appProps()->setSnapshotDenoise(true);
        app->appProps()->setSnapshotDenoiseIntermediate(false);
    }
    // A live-link host connected and a sequence of frames 1 to 3 for it queued, two ticks on:
    // the first frame is saved and the job waits for the host's next one.
    void runLiveLinkSequence();
    // What the open scene rendered, as its end will send it.
    const auto& snapshots() { return app->telemetry().sceneEnd().snapshots(); }
    const auto& walkthroughs() { return app->telemetry().sceneEnd().walkthroughs(); }
};

TEST_F(OfflineJobs, AStillWithoutSamplesTakesTheSettingAndSavesWhenTheyAreDone) {
    start();
    app->appProps()->setResolutionFilter(kResolutionFull);
    app->appProps()->setSnapshotSamples(3);
    app->appProps()->setSnapshotRes(QSize(160, 120));
    auto job = queueStill("/tmp/still.png", 0);
    ticks(1);
    EXPECT_EQ(job->samples, 3);
    EXPECT_EQ(app->appProps()->snapshotSamples(), 3);
    EXPECT_EQ(app->state(), kStateRenderingOffline);
    EXPECT_TRUE(journalHas("render size 160x120"));
    EXPECT_TRUE(journalHas("begin job 1"));
    ticks(1);
    EXPECT_TRUE(entries("save").empty());
    ticks(1);
    EXPECT_EQ(entries("save"), std::vector<std::string>{"save /tmp/still.png"});
    EXPECT_EQ(entries("end snapshot"), std::vector<std::string>{"end snapshot '/tmp/still.png' 1/1"});
    EXPECT_EQ(app->offlineJobs().currentOfflineJob().state, kOfflineNone);
    EXPECT_EQ(app->state(), kStateRenderingInteractive);
    // The interactive size returns.
    EXPECT_EQ(entries("render size").back(), "render size 1280x720");
}

// A job that does not name its denoiser is denoised, whatever the settings file says: the Render
// Setup's default there is the dialog's, and the working value is not kept. The usage says so.
TEST_F(OfflineJobs, AJobIsDenoisedUnlessItSaysOtherwise) {
    startWithPreferences("snapshotDenoiseDefault=false\nsnapshotDenoise=false\n");
    EXPECT_FALSE(app->appProps()->snapshotDenoiseDefault());
    app->appProps()->setResolutionFilter(kResolutionFull);
    app->appProps()->setSnapshotRes(QSize(160, 120));
    queueStill("/tmp/denoised.png", 3);
    ticks(1);
    EXPECT_TRUE(journalHas("render size 160x120"));
    EXPECT_TRUE(machine.lastResolution.offline);
    EXPECT_FALSE(machine.lastResolution.denoiserDisabled);
}

// The settings file names the elements of jobs that name none and whether they go into files
// of their own; such a job renders them, and the interactive size that returns has none.
TEST_F(OfflineJobs, ElementsOfTheSettingsFileAreRenderedWithAMultiFileJob) {
    struct Case {
        const char* settings;
        const char* output;
        const char* size;  // the job's render size entry
        const char* save;
        uint32_t mask;
    } const cases[] = {
        {"snapshotMultiFileElementSave=true\nsnapshotElementMask=0x403\n", "/tmp/all.tsimg",
         "render size 160x120 elements 1027", "save /tmp/all.tsimg multi", 0x403},
        {"snapshotMultiFileElementSave=true\nsnapshotElementMask=0xffffffff\n", "/tmp/cut.tsimg",
         "render size 160x120 elements 32767", "save /tmp/cut.tsimg multi", 0x7fff},
        // Without the multi-file preference the elements are not saved, nor rendered.
        {"snapshotElementMask=3\n", "/tmp/one.tsimg", "render size 160x120", "save /tmp/one.tsimg", 3},
        // A job's own elements win (an EXR file names all but raw RGBA).
        {"snapshotMultiFileElementSave=1\nsnapshotElementMask=1\n", "/tmp/all.exr",
         "render size 160x120 elements 16383", "save /tmp/all.exr multi", 0x3fff},
        {"snapshotMultiFileElementSave=true\nsnapshotElementMask=none\n", "/tmp/none.png",
         "render size 160x120", "save /tmp/none.png", 0},
    };
    for (const Case& c : cases) {
        startWithPreferences(c.settings);
        app->appProps()->setResolutionFilter(kResolutionFull);
        app->appProps()->setSnapshotRes(QSize(160, 120));
        auto job = queueStill(c.output, 1);
        if (std::string(c.output).find(".exr") != std::string::npos) job->elementMask = 0x3fff;
        ticks(3);
        EXPECT_EQ(job->elementMask, c.mask) << c.output;
        EXPECT_EQ(entries("render size").front(), c.size) << c.output;
        EXPECT_EQ(entries("save"), std::vector<std::string>{c.save}) << c.output;
        // The interactive request that comes back asks for no elements.
        EXPECT_EQ(entries("render size").back(), "render size 1280x720") << c.output;
        EXPECT_EQ(machine.lastResolution.elementFlags, 0u) << c.output;
        EXPECT_FALSE(machine.lastResolution.offline) << c.output;
        app.reset();
    }
}

// A command-line job whose elements go into files of their own is told what it does not get:
// a video holds no element, and a PNG's alpha goes into the Alpha element's file.
TEST_F(OfflineJobs, ACommandLineJobIsToldWhatItsElementFilesLeaveOut) {
    const std::string alpha =
        "-pngAlpha=1 keeps no alpha in /tmp/alpha.png: with the render elements in files of their own "
        "(snapshotMultiFileElementSave) the alpha is saved as the Alpha element's file\n";
    const std::string video =
        "The render elements of the settings file (snapshotElementMask) are not saved: a video holds the "
        "image alone\n";
    struct Case {
        const char* settings;
        const char* output;  // a video when it ends in .mp4
        int32_t from;
        bool pngAlpha;
        const std::string* warning;
    } const cases[] = {
        {"snapshotMultiFileElementSave=true\nsnapshotElementMask=3\n", "/tmp/alpha.png",
         kInitiatedFromCommandLine, true, &alpha},
        {"snapshotMultiFileElementSave=true\nsnapshotElementMask=3\n", "/tmp/alpha.mp4",
         kInitiatedFromCommandLine, false, &video},
        // The window hides its alpha box for element files; a job that saves none, or writes an
        // EXR file, loses nothing.
        {"snapshotMultiFileElementSave=true\nsnapshotElementMask=3\n", "/tmp/alpha.png", kInitiatedFromUi,
         true, nullptr},
        {"snapshotMultiFileElementSave=true\nsnapshotElementMask=3\n", "/tmp/alpha.exr",
         kInitiatedFromCommandLine, true, nullptr},
        {"snapshotElementMask=3\n", "/tmp/alpha.png", kInitiatedFromCommandLine, true, nullptr},
        {"snapshotElementMask=3\n", "/tmp/alpha.mp4", kInitiatedFromCommandLine, false, nullptr},
    };
    for (const Case& c : cases) {
        startWithPreferences(c.settings);
        const bool isVideo = std::string(c.output).find(".mp4") != std::string::npos;
        auto job = std::make_shared<OfflineRenderTaskInfo>(-1);
        (isVideo ? job->videoFile : job->outputFile) = c.output;
        job->endFrame = isVideo ? 4 : 0;
        job->samples = 1;
        job->initiatedFrom = c.from;
        app->appProps()->setSnapshotPngSaveAlpha(c.pngAlpha);
        const std::vector<std::string> warnings = testing::warningsOf([&] {
            app->enqueueTask(job);
            ticks(1);
        });
        std::vector<std::string> told;
        for (const std::string& w : warnings)
            if (w.find("render elements") != std::string::npos || w.find("pngAlpha") != std::string::npos)
                told.push_back(w);
        EXPECT_EQ(told, c.warning ? std::vector<std::string>{*c.warning} : std::vector<std::string>{})
            << c.settings << c.output << " from " << c.from;
        app.reset();
    }
}

TEST_F(OfflineJobs, SamplesOfTheJobOverrideTheSetting) {
    start();
    app->appProps()->setSnapshotSamples(50);
    queueStill("/tmp/s.jpg", 2);
    ticks(3);
    EXPECT_EQ(app->appProps()->snapshotSamples(), 2);
    EXPECT_EQ(entries("save"), std::vector<std::string>{"save /tmp/s.jpg"});
}

TEST_F(OfflineJobs, AStillDenoisedAtTheEndProcessesItsLastFrameAgainDenoised) {
    startDenoisingAtTheEnd();
    const int before = machine.framesRendered;
    queueStill("/tmp/denoised.png", 2);
    ticks(3);
    // After its two samples, one more frame.
    EXPECT_EQ(
        entries("final denoise"),
        (std::vector<std::string>{"final denoise on after " + std::to_string(before + 2) + " frames",
                                  "final denoise off after " + std::to_string(before + 3) + " frames"}));
    EXPECT_TRUE(journalHas("post option skip_denoising false"));
    EXPECT_EQ(entries("save"), std::vector<std::string>{"save /tmp/denoised.png"});

    // Without a denoiser, or when every frame is denoised, nothing is denoised at the end.
    for (bool denoiser : {false, true}) {
        machine.journal.clear();
        machine.finalDenoiser = denoiser;
        app->appProps()->setSnapshotDenoiseIntermediate(denoiser);
        queueStill("/tmp/plain.png", 2);
        ticks(3);
        EXPECT_TRUE(entries("final denoise").empty()) << denoiser;
        EXPECT_EQ(entries("save"), std::vector<std::string>{"save /tmp/plain.png"}) << denoiser;
    }
}

// The chain's Intel denoiser already denoised the last sample as the final pass would: the
// still is saved without processing it again.
TEST_F(OfflineJobs, AStillWhoseLastSampleTheIntelDenoiserDenoisedIsSavedWithoutAnotherFrame) {
    startDenoisingAtTheEnd();
    machine.lastFrameIntelDenoised = true;
    queueStill("/tmp/denoised.png", 2);
    ticks(3);
    EXPECT_TRUE(entries("final denoise").empty());
    EXPECT_EQ(entries("save"), std::vector<std::string>{"save /tmp/denoised.png"});
}

// Every pixel reached the noise threshold after 3 of 8 samples, found by the 4th frame: that
// frame is the still's last, already denoised by the chain's Intel denoiser, or processed once
// more by the final denoise.
TEST_F(OfflineJobs, AStillWhosePixelsAllConvergedIsSavedFromTheFrameThatFoundIt) {
    startDenoisingAtTheEnd();
    machine.convergedAfter = 3;
    machine.lastFrameIntelDenoised = true;
    queueStill("/tmp/early.png", 8);
    ticks(6);
    EXPECT_EQ(entries("save"), std::vector<std::string>{"save /tmp/early.png"});
    EXPECT_TRUE(entries("final denoise").empty());
}

TEST_F(OfflineJobs, AStillWhosePixelsAllConvergedHasItsFinalDenoiseOnTheFrameThatFoundIt) {
    startDenoisingAtTheEnd();
    machine.convergedAfter = 3;
    queueStill("/tmp/early.png", 8);
    ticks(6);
    EXPECT_EQ(entries("save"), std::vector<std::string>{"save /tmp/early.png"});
    EXPECT_EQ(entries("final denoise"), (std::vector<std::string>{"final denoise on after 4 frames",
                                                                  "final denoise off after 5 frames"}));
}

// The window's progress reaches the frame's samples once the frame is done, also where every
// pixel converged before them: the save that follows is no render still to come, and a dialog
// left at 3 of 8 samples would show time remaining while the job saved and ended.
TEST_F(OfflineJobs, TheWindowsProgressEndsAtTheFramesSamplesAlsoWhenThePixelsConverged) {
    // (Never converging last: the machine's frame count runs on from the job before.)
    for (const int converged : {3, 0}) {
        SCOPED_TRACE(converged);
        start();
        machine.convergedAfter = converged;
        machine.snapshotProgress.clear();
        queueStill("/tmp/progress.png", 8);
        ticks(12);
        EXPECT_EQ(entries("save"), std::vector<std::string>{"save /tmp/progress.png"});
        ASSERT_FALSE(machine.snapshotProgress.empty());
        EXPECT_EQ(machine.snapshotProgress.back(), "1: 8 of 8");
        // Counted up, never past what was traced before the frame was done.
        EXPECT_EQ(machine.snapshotProgress.front(), "1: 0 of 8");
    }
}

// A denoise that fails keeps the image, saved undenoised, and the run does not end as a success.
TEST_F(OfflineJobs, AFailedFinalDenoiseSavesTheImageAndEndsWithOne) {
    startDenoisingAtTheEnd();
    machine.finalDenoiseFails = true;
    app->appProps()->setSnapshotAutoClose(true);
    consoleMode = true;
    queueStill("/tmp/kx_denoise.png", 2);
    CaptureStdout();
    EXPECT_EQ(runUntilExit(), 1);
    EXPECT_EQ(GetCapturedStdout(), "ERROR: The denoiser failed: the image is saved without denoising.\n");
    EXPECT_EQ(entries("save"), std::vector<std::string>{"save /tmp/kx_denoise.png"});
    app.reset();
    EXPECT_NE(testing::readFile(logPath()).find(
                  "[ERR] The denoiser failed: /tmp/kx_denoise.png is saved without denoising."),
              std::string::npos);
}

TEST_F(OfflineJobs, ABrokenFrameAbortsTheJob) {
    start();
    machine.frameResults = {0, 3};
    queueStill("/tmp/broken.png", 10);
    ticks(3);
    EXPECT_EQ(app->offlineJobs().currentOfflineJob().state, kOfflineNone);
    EXPECT_TRUE(entries("save").empty());
    EXPECT_EQ(entries("end snapshot"), std::vector<std::string>{"end snapshot '' 1/1 aborted"});
}

// The window is told the still was not saved, so that it claims no file.
TEST_F(OfflineJobs, AFailedSaveIsLoggedAndTheJobStillEnds) {
    start();
    machine.saveSucceeds = false;
    queueStill("/tmp/fail.png", 1);
    ticks(2);
    EXPECT_EQ(app->offlineJobs().currentOfflineJob().state, kOfflineNone);
    EXPECT_EQ(entries("end snapshot"),
              std::vector<std::string>{"end snapshot '/tmp/fail.png' 1/1 not saved"});
}

TEST_F(OfflineJobs, AFrameThatWasNotPostProcessedDoesNotCountAsASample) {
    start();
    machine.unprocessedFrames = 1;
    queueStill("/tmp/first.png", 1);
    ticks(1);
    // The scene's first frame was not shown: the job starts its sample again and saves after the next.
    EXPECT_TRUE(entries("save").empty());
    ticks(1);
    EXPECT_EQ(entries("save"), std::vector<std::string>{"save /tmp/first.png"});
}

// Frames that traced no sample leave the cleared buffers, black: the still is not written over
// its file as if it had rendered, and the run does not end as a success.
TEST_F(OfflineJobs, AStillWhoseFramesTracedNoSampleIsNotSavedAndFails) {
    start();
    machine.framesTracingNothing = 2;
    app->appProps()->setSnapshotAutoClose(true);
    consoleMode = true;
    queueStill("/tmp/kx_empty.png", 2);
    CaptureStdout();
    EXPECT_EQ(runUntilExit(), kExitOutputNotWritten);
    EXPECT_EQ(GetCapturedStdout(), "ERROR: Nothing was rendered: the image is not saved.\n");
    EXPECT_TRUE(entries("save").empty());
    app.reset();
    EXPECT_NE(testing::readFile(logPath()).find(
                  "[ERR] Nothing was rendered (no sample was traced): /tmp/kx_empty.png is not saved."),
              std::string::npos);
}

// One frame that traced a sample is a render: the still is saved as usual.
TEST_F(OfflineJobs, AStillWithOneSampleTracedIsSaved) {
    start();
    machine.framesTracingNothing = 1;
    queueStill("/tmp/kx_one.png", 2);
    ticks(3);
    EXPECT_EQ(entries("save"), std::vector<std::string>{"save /tmp/kx_one.png"});
}

std::shared_ptr<OfflineRenderTaskInfo> sequence(const char* file, int first, int last, int samples) {
    auto job = std::make_shared<OfflineRenderTaskInfo>(-1);
    job->outputFile = file;
    job->startFrame = first;
    job->endFrame = last;
    job->samples = samples;
    return job;
}

void OfflineJobs::runLiveLinkSequence() {
    machine.live.running = machine.live.clientConnected = true;
    machine.live.port = 20701;
    auto job = sequence("/tmp/live.png", 1, 3, 1);
    job->continuous = false;
    app->enqueueTask(job);
    ticks(2);
}

TEST_F(OfflineJobs, ASequenceSavesEveryFrameUnderItsNumber) {
    start();
    app->enqueueTask(sequence("/tmp/seq.png", 7, 9, 2));
    ticks(1 + 6);
    EXPECT_EQ(entries("save"), (std::vector<std::string>{"save async /tmp/seq.00007.png frame 7",
                                                         "save async /tmp/seq.00008.png frame 8",
                                                         "save async /tmp/seq.00009.png frame 9"}));
    EXPECT_EQ(entries("end sequence"), std::vector<std::string>{"end sequence 3/3"});
    EXPECT_EQ(app->offlineJobs().currentOfflineJob().state, kOfflineNone);
    EXPECT_EQ(app->state(), kStateRenderingInteractive);
    EXPECT_TRUE(journalHas("begin job 3"));
}

// A sequence frame whose structures' update found no memory (the core traced nothing) ends the
// job with exit code 1 and says why; the frames before it are saved.
TEST_F(OfflineJobs, AFrameWhoseStructuresFoundNoMemoryEndsTheSequenceWithOne) {
    start();
    machine.frameResults = {0, 0, nebx::kStructuresOutOfMemory};
    app->appProps()->setSnapshotAutoClose(true);
    consoleMode = true;
    app->enqueueTask(sequence("/tmp/kx_memory.png", 7, 9, 2));
    EXPECT_EQ(runUntilExit(), 1);
    EXPECT_EQ(entries("save"), std::vector<std::string>{"save async /tmp/kx_memory.00007.png frame 7"});
    app.reset();
    EXPECT_NE(testing::readFile(logPath()).find("[ERR] Cannot render /tmp/kx_memory.png: Not enough memory "
                                                "to build the scene's acceleration structures"),
              std::string::npos)
        << testing::readFile(logPath());
}

// A sequence's motion spans its frame interval at its frame rate, a still has none, and the
// interactive rule returns after either.
TEST_F(OfflineJobs, AJobSaysOverWhatIntervalMotionIsMeasured) {
    struct Case {
        bool sequence;
        const char* motion;
    };
    for (const Case& c : {Case{true, "job motion 12"}, Case{false, "job motion 0"}}) {
        start();
        std::shared_ptr<OfflineRenderTaskInfo> job =
            c.sequence ? sequence("/tmp/seq.png", 0, 2, 1) : queueStill("/tmp/still.png", 2);
        if (c.sequence) {
            job->fps = 12.0f;
            app->enqueueTask(job);
        }
        ticks(12);
        EXPECT_EQ(app->offlineJobs().currentOfflineJob().state, kOfflineNone) << c.motion;
        EXPECT_EQ(entries("job motion"), (std::vector<std::string>{c.motion, "job motion -1"})) << c.motion;
        app.reset();
    }
}

// Each sequence frame's motion is measured from the frame just before it, which the job renders
// first where the sequence does not (its first frame, a step past one, a frame list's next run):
// a frame after a gap is not smeared over the whole gap. Without motion blur and a Velocity
// saved nothing reads that motion, and only the first frame's is measured. The scene's times,
// in milliseconds at 10 frames per second, once each where they follow one another.
TEST_F(OfflineJobs, EachFrameMeasuresItsMotionFromTheFrameBeforeIt) {
    struct Case {
        const char* list;
        int first, last, step;
        bool blur, velocity;  // motion blur on; an EXR that saves the Velocity
        std::vector<std::string> times;
    };
    const Case cases[] = {
        {"1-2, 5", 0, 0, 1, true, false, {"0", "100", "200", "400", "500"}},
        {nullptr, 1, 7, 3, true, false, {"0", "100", "300", "400", "600", "700"}},
        {nullptr, 3, 4, 1, true, false, {"200", "300", "400"}},
        {nullptr, 1, 7, 3, false, false, {"0", "100", "400", "700"}},
        {"1-2, 5", 0, 0, 1, false, false, {"0", "100", "200", "500"}},
        {nullptr, 1, 7, 3, false, true, {"0", "100", "300", "400", "600", "700"}},
    };
    for (const Case& c : cases) {
        start();
        machine.hasAnimation = true;
        machine.animationFirst = 0;
        machine.animationLast = 15;
        auto job = sequence(c.velocity ? "/tmp/motion.exr" : "/tmp/motion.png", c.first, c.last, 1);
        if (c.velocity) job->elementMask = nebx::kElementVelocity;
        job->frameStep = c.step;
        job->fps = 10.0f;
        job->motionBlur = c.blur;
        if (c.list) ASSERT_TRUE(parseFrameList(*job, c.list));
        app->enqueueTask(job);
        ticks(16);
        EXPECT_EQ(app->offlineJobs().currentOfflineJob().state, kOfflineNone) << c.first;
        std::vector<std::string> times;
        for (const std::string& e : entries("scene time ")) {
            const std::string t = e.substr(11);
            if (times.empty() || times.back() != t) times.push_back(t);
        }
        EXPECT_EQ(times, c.times) << (c.list ? c.list : "") << " " << c.first << "-" << c.last << " blur "
                                  << c.blur;
        app.reset();
    }
}

TEST_F(OfflineJobs, AnExrSequenceKeepsItsNameAndAFrameListSkips) {
    start();
    auto job = sequence("/tmp/seq.EXR", 0, 0, 1);
    ASSERT_TRUE(parseFrameList(*job, "1-2, 5"));
    app->enqueueTask(job);
    ticks(1 + 3);
    EXPECT_EQ(entries("save"),
              (std::vector<std::string>{"save async /tmp/seq.EXR frame 1", "save async /tmp/seq.EXR frame 2",
                                        "save async /tmp/seq.EXR frame 5"}));
    EXPECT_EQ(entries("end sequence"), std::vector<std::string>{"end sequence 3/3"});
}

TEST_F(OfflineJobs, FrameRangesAreClampedToTheAnimationOrRefused) {
    start();
    consoleMode = true;
    machine.hasAnimation = true;
    machine.animationFirst = 0;
    machine.animationLast = 15;
    auto clamped = sequence("/tmp/c.png", 10, 20, 100);
    app->enqueueTask(clamped);
    CaptureStdout();
    ticks(1);
    EXPECT_EQ(GetCapturedStdout(), "WARNING: Frame range clamped to 10-15.\n");
    EXPECT_EQ(app->offlineJobs().currentOfflineJob().endFrame, 15);
    EXPECT_EQ(app->offlineJobs().currentOfflineJob().frameCount, 6);
    app->offlineJobs().endOfflineRendering(false);

    machine.animationFirst = 30;
    machine.animationLast = 40;
    app->enqueueTask(sequence("/tmp/r.png", 10, 20, 100));
    queue<SetAppPropertyTaskInfo>(QByteArray("snapshotSamples"), QVariant(9));
    CaptureStdout();
    ticks(1);
    EXPECT_EQ(GetCapturedStdout(), "ERROR: Invalid frame range! (30-40 is available)\n");
    EXPECT_EQ(app->offlineJobs().currentOfflineJob().state, kOfflineNone);
    EXPECT_TRUE(app->tasks().records().empty());
    EXPECT_NE(app->appProps()->snapshotSamples(), 9);
}

TEST_F(OfflineJobs, UiParametersOpenTheRenderSetupInstead) {
    start();
    auto job = sequence("/tmp/u.png", 2, 4, 1);
    job->useUiParams = true;
    app->enqueueTask(job);
    auto still = std::make_shared<OfflineRenderTaskInfo>(-1);
    still->useUiParams = true;
    app->enqueueTask(still);
    ticks(1);
    EXPECT_EQ(entries("render setup"),
              (std::vector<std::string>{"render setup 2-4 1", "render setup 0-0 1"}));
    EXPECT_EQ(app->offlineJobs().currentOfflineJob().state, kOfflineQueued);
    EXPECT_TRUE(entries("save").empty());
}

TEST_F(OfflineJobs, ALiveLinkSequenceWaitsForEachFrameOfItsHost) {
    start();
    runLiveLinkSequence();
    EXPECT_EQ(entries("save").size(), 1u);
    EXPECT_EQ(app->offlineJobs().currentOfflineJob().state, kOfflineAwaitingUpdate);
    ticks(3);
    EXPECT_EQ(entries("save").size(), 1u);

    // Changes still arriving hold the continue record, and so do messages of the host that
    // reached the servers and are not in the receiver yet: the frame would start without them.
    queue<OfflineContinueTaskInfo>();
    for (bool LiveLinkReadings::*holding :
         {&LiveLinkReadings::changesIncomplete, &LiveLinkReadings::changesWaiting}) {
        machine.live.changesIncomplete = machine.live.changesWaiting = false;
        machine.live.*holding = true;
        ticks(1);
        EXPECT_EQ(app->tasks().records().size(), 1u);
        EXPECT_TRUE(journalHas("status Waiting for next frame data transfer... 10000"));
    }
    machine.live.changesWaiting = false;
    ticks(1);
    EXPECT_TRUE(app->tasks().records().empty());
    EXPECT_EQ(app->offlineJobs().currentOfflineJob().state, kOfflineAwaitingUpdate);
    EXPECT_EQ(entries("save").size(), 2u);

    // The host going away aborts the sequence.
    machine.live.clientConnected = false;
    consoleMode = true;
    queue<OfflineContinueTaskInfo>();
    CaptureStdout();
    ticks(1);
    EXPECT_EQ(GetCapturedStdout(), "ERROR: Live link disconnected.\n");
    EXPECT_EQ(app->offlineJobs().currentOfflineJob().state, kOfflineNone);
    EXPECT_EQ(entries("end sequence"), std::vector<std::string>{"end sequence 3/3 aborted"});
}

// A sequence whose host goes away cannot finish: the run must not end as a success.
TEST_F(OfflineJobs, ALiveLinkSequenceWhoseHostGoesAwayEndsWithOne) {
    start();
    app->appProps()->setSnapshotAutoClose(true);
    runLiveLinkSequence();
    ASSERT_EQ(app->offlineJobs().currentOfflineJob().state, kOfflineAwaitingUpdate);
    machine.live.clientConnected = false;
    consoleMode = true;
    queue<OfflineContinueTaskInfo>();
    CaptureStdout();
    EXPECT_EQ(runUntilExit(), 1);
    EXPECT_EQ(GetCapturedStdout(), "ERROR: Live link disconnected.\n");
}

TEST_F(OfflineJobs, AutoCloseWaitsForTheWriterAndEndsWithZero) {
    start();
    app->appProps()->setSnapshotAutoClose(true);
    machine.pendingWriteChecks = 3;
    queueStill("/tmp/auto.png", 2);
    EXPECT_EQ(runUntilExit(), 0);
    EXPECT_EQ(machine.pendingWriteChecks, 0);
    EXPECT_TRUE(journalHas("status Writing files... 10000"));
    EXPECT_EQ(entries("save"), std::vector<std::string>{"save /tmp/auto.png"});
    // No tick after the end.
    const int frames = machine.framesRendered;
    QCoreApplication::processEvents();
    EXPECT_EQ(machine.framesRendered, frames);
}

TEST_F(OfflineJobs, TheHostCheckAnswersFromTheProcessList) {
    start();
    machine.processes = {"bash", "Maya.exe"};
    EXPECT_FALSE(app->offlineJobs().isHostProcessRunning());  // no client connected
    machine.live.running = machine.live.clientConnected = true;
    ticks(1);
    EXPECT_TRUE(app->offlineJobs().isHostProcessRunning());
    machine.processes = {"bash"};
    EXPECT_FALSE(app->offlineJobs().isHostProcessRunning());
    machine.processesListed = false;
    EXPECT_TRUE(app->offlineJobs().isHostProcessRunning());
}

struct StillUsageCase {
    const char* file;
    int cameraType;
    int32_t outputFormat;
    int32_t camType;
};

TEST_F(OfflineJobs, AFinishedStillRecordsOneSnapshotWithUsageStatistics) {
    start();
    app->telemetry().optIn = true;
    // A width of whole cube faces: the cube's job renders the size asked.
    app->appProps()->setSnapshotRes(QSize(324, 200));
    app->appProps()->setSnapshotPngSaveAlpha(true);
    app->appProps()->setSnapshotDenoiseIntermediate(false);
    const StillUsageCase cases[] = {
        {"/tmp/u.exr", 1, kUsageOutputExr, 1},
        {"/tmp/u.jpg", 4, kUsageOutputJpeg, 4},
        {"/tmp/u.JPEG", 7, kUsageOutputJpeg, 0},
        {"/tmp/u.png", 5, kUsageOutputOther, 0},
    };
    size_t recorded = 0;
    for (const StillUsageCase& c : cases) {
        auto job = std::make_shared<OfflineRenderTaskInfo>(-1);
        job->outputFile = c.file;
        job->samples = 2;
        job->cameraType = c.cameraType;
        job->initiatedFrom = kInitiatedFromCommandLine;
        job->elementMask = 0x5;
        job->multiMattes.resize(2);
        app->enqueueTask(job);
        ticks(2);
        ASSERT_EQ(size_t(snapshots().size()), ++recorded) << c.file;
        const Snapshot& s = snapshots()[snapshots().size() - 1];
        EXPECT_EQ(int32_t(s.output_format()), c.outputFormat) << c.file;
        EXPECT_EQ(int32_t(s.cam_type()), c.camType) << c.file;
        EXPECT_EQ(int32_t(s.initiated_from()), kInitiatedFromCommandLine);
        EXPECT_EQ(s.width(), 324u);
        EXPECT_EQ(s.height(), 200u);
        EXPECT_EQ(s.samples_max(), 2u);
        EXPECT_EQ(s.samples_reached(), 2u);
        EXPECT_GE(s.render_time_sec(), 0.0f);
        EXPECT_TRUE(s.png_alpha());
        EXPECT_TRUE(s.denoise_only_final_pass());
        // Bits 0 and 2 of the mask: the first and third elements.
        EXPECT_TRUE(s.render_elements().bumped_normals() && s.render_elements().velocity());
        EXPECT_FALSE(s.render_elements().zdepth());
        EXPECT_EQ(s.render_elements().multi_mattes_count(), 2u);
        EXPECT_TRUE(s.has_settings() && s.settings().has_post());
    }
    EXPECT_TRUE(walkthroughs().empty());
}

TEST_F(OfflineJobs, AnAbortedStillRecordsTheSamplesItReached) {
    start();
    app->telemetry().optIn = true;
    queueStill("/tmp/abort.png", 10);
    ticks(3);
    app->offlineJobs().endOfflineRendering(false);
    ASSERT_EQ(snapshots().size(), 1);
    EXPECT_EQ(snapshots()[0].samples_max(), 10u);
    EXPECT_EQ(snapshots()[0].samples_reached(), 3u);
    // Ending again with nothing running records nothing more.
    app->offlineJobs().endOfflineRendering(false);
    EXPECT_EQ(snapshots().size(), 1);
}

TEST_F(OfflineJobs, WithoutUsageStatisticsNothingIsRecorded) {
    start();
    ASSERT_FALSE(app->telemetry().optIn);
    queueStill("/tmp/off.png", 1);
    app->enqueueTask(sequence("/tmp/off.png", 1, 2, 1));
    ticks(1 + 2);
    EXPECT_EQ(entries("end sequence"), std::vector<std::string>{"end sequence 2/2"});
    EXPECT_TRUE(snapshots().empty());
    EXPECT_TRUE(walkthroughs().empty());
}

TEST_F(OfflineJobs, ASequenceRecordsAWalkthroughAndCompletesItAtTheEnd) {
    start();
    app->telemetry().optIn = true;
    // Six whole faces for each eye of the stereo cube: the job renders the size asked.
    app->appProps()->setSnapshotRes(QSize(72, 48));
    auto job = sequence("/tmp/walk.png", 0, 24, 1);
    job->fps = 12.0f;
    job->cameraType = 2;
    app->enqueueTask(job);
    ticks(1);
    ASSERT_EQ(walkthroughs().size(), 1);
    EXPECT_EQ(walkthroughs()[0].fps(), 12.0f);
    EXPECT_FLOAT_EQ(walkthroughs()[0].duration_sec(), 2.0f);  // 25 frames at 12 fps
    EXPECT_FALSE(walkthroughs()[0].has_snapshot_settings()) << "not completed";
    ticks(24);
    EXPECT_EQ(entries("end sequence"), std::vector<std::string>{"end sequence 25/25"});
    ASSERT_EQ(walkthroughs().size(), 1);
    const Walkthrough& w = walkthroughs()[0];
    EXPECT_TRUE(w.has_snapshot_settings()) << "completed";
    EXPECT_EQ(int32_t(w.video_format()), kUsageVideoNone);
    EXPECT_EQ(int(w.snapshot_settings().samples_max()), app->appProps()->snapshotSamples());
    EXPECT_EQ(int(w.snapshot_settings().samples_reached()), app->appProps()->snapshotSamples());
    EXPECT_EQ(int32_t(w.snapshot_settings().cam_type()), 2);
    EXPECT_EQ(w.snapshot_settings().width(), 72u);
    EXPECT_GE(w.snapshot_settings().render_time_sec(), 0.0f);
    // A sequence's frames are not stills.
    EXPECT_TRUE(snapshots().empty());
}

TEST_F(OfflineJobs, AnAbortedSequenceStillCompletesItsWalkthrough) {
    start();
    app->telemetry().optIn = true;
    app->appProps()->setSequenceFPS(10.0f);
    auto job = sequence("/tmp/cut.png", 0, 0, 1);
    ASSERT_TRUE(parseFrameList(*job, "1-3, 8"));  // 4 frames
    app->enqueueTask(job);
    ticks(2);
    app->offlineJobs().endOfflineRendering(false);
    EXPECT_EQ(entries("end sequence"), std::vector<std::string>{"end sequence 3/4 aborted"});
    ASSERT_EQ(walkthroughs().size(), 1);
    const Walkthrough& w = walkthroughs()[0];
    EXPECT_FLOAT_EQ(w.duration_sec(), 0.3f);
    EXPECT_TRUE(w.has_snapshot_settings()) << "completed";
    EXPECT_EQ(w.snapshot_settings().samples_max(), 1u);
    // The next sequence gets a record of its own.
    app->enqueueTask(sequence("/tmp/next.png", 0, 1, 1));
    ticks(3);
    ASSERT_EQ(walkthroughs().size(), 2);
    EXPECT_TRUE(walkthroughs()[1].has_snapshot_settings()) << "completed";
    EXPECT_FLOAT_EQ(walkthroughs()[1].duration_sec(), 0.1f);
}

TEST_F(OfflineJobs, ASequenceWhoseVideoCannotStartRecordsNoWalkthrough) {
    start();
    app->telemetry().optIn = true;
    auto job = sequence("", 0, 4, 1);
    job->videoFile = "/tmp/a.MKV";
    app->enqueueTask(job);
    ticks(1);
    EXPECT_EQ(app->offlineJobs().currentOfflineJob().state, kOfflineNone);
    EXPECT_TRUE(walkthroughs().empty());
}

struct EnvironmentOptions {
    int mode;
    const char* texture;
    int32_t expected;
};

TEST_F(OfflineJobs, RenderSettingsUsageReadsTheEnvironmentAndTheCamera) {
    start();
    RenderSettings unread;
    app->offlineJobs().fillRenderSettingsUsage(unread, false);
    EXPECT_FALSE(unread.cam_nondefault_tiltshift());

    const EnvironmentOptions cases[] = {
        {1, "/env/studio.HDR", 2}, {1, "/env/studio.exr", 3}, {1, "/env/studio.Jpeg", 4},
        {1, "/env/studio.bmp", 0}, {0, "/env/studio.hdr", 1}, {2, "", 5},
    };
    for (const EnvironmentOptions& c : cases) {
        app->offlineJobs().setRendererOptionReader([&c](const char* name) -> QVariant {
            if (std::string(name) == "env_use_texture") return c.mode;
            if (std::string(name) == "env_image_path") return QString(c.texture);
            return {};
        });
        RenderSettings record;
        app->offlineJobs().fillRenderSettingsUsage(record, false);
        EXPECT_EQ(int32_t(record.env()), c.expected) << c.texture;
    }

    using Setter = void (SceneProps::*)(double);
    for (Setter set : {&SceneProps::setCamVertTilt, &SceneProps::setCamHorTilt, &SceneProps::setCamVertShift,
                       &SceneProps::setCamHorShift}) {
        (app->sceneProps()->*set)(0.25);
        RenderSettings record;
        app->offlineJobs().fillRenderSettingsUsage(record, false);
        EXPECT_TRUE(record.cam_nondefault_tiltshift());
        (app->sceneProps()->*set)(0.0);
    }
    RenderSettings level;
    app->offlineJobs().fillRenderSettingsUsage(level, false);
    EXPECT_FALSE(level.cam_nondefault_tiltshift());
}

TEST_F(OfflineJobs, TheInteractiveCameraReturnsAfterAJob) {
    start();
    SceneProps& scene = *app->sceneProps();
    scene.setCamType(1);
    scene.setCamOrthoWidth(500.0);
    app->appProps()->setSnapshotOrthoWidth(2000.0f);
    QWidget* viewport = app->mainWindow()->viewportWidget();
    viewport->setMinimumSize(1, 1);
    auto job = std::make_shared<OfflineRenderTaskInfo>(-1);
    job->outputFile = "/tmp/cam.png";
    job->samples = 3;
    job->cameraType = 3;
    app->enqueueTask(job);
    ticks(1);
    EXPECT_EQ(scene.camType(), 3);
    EXPECT_EQ(scene.camOrthoWidth(), 2000.0);
    EXPECT_EQ(viewport->minimumSize(), QSize(0, 0));
    ticks(2);
    EXPECT_EQ(app->offlineJobs().currentOfflineJob().state, kOfflineNone);
    EXPECT_EQ(scene.camType(), 1);
    EXPECT_EQ(scene.camOrthoWidth(), 500.0);
    EXPECT_EQ(viewport->minimumSize(), QSize(1, 1));

    // A job without a camera type keeps the present one, and its orthographic width.
    queueStill("/tmp/cam2.png", 2);
    ticks(1);
    EXPECT_EQ(scene.camType(), 1);
    EXPECT_EQ(scene.camOrthoWidth(), 500.0);
    ticks(1);
    EXPECT_EQ(scene.camType(), 1);
}

// Whatever keeps the job's image from being written, the job ends and the run ends with the
// code of its own, the reason in the log.
TEST_F(OfflineJobs, AJobThatWritesNoImageEndsTheRunWithItsOwnCode) {
    struct Case {
        const char* name;
        std::function<void(testing::FakeMachine&)> arrange;
        std::function<std::shared_ptr<OfflineRenderTaskInfo>()> job;
        std::string logged;
        size_t saves;
    };
    auto still = [](const char* file) {
        return [file] {
            auto job = std::make_shared<OfflineRenderTaskInfo>(-1);
            job->outputFile = file;
            job->samples = 2;
            return job;
        };
    };
    auto video = [](bool frames, const char* images = "") {
        return [frames, images] {
            auto job = frames ? sequence(images, 0, 3, 1) : std::make_shared<OfflineRenderTaskInfo>(-1);
            job->videoFile = frames ? "/tmp/walk.mkv" : "/tmp/still.mp4";
            return job;
        };
    };
    const Case cases[] = {
        {"save fails", [](auto& m) { m.saveSucceeds = false; }, still("/tmp/kx_fail.png"),
         "Failed to save output to file /tmp/kx_fail.png", 1},
        {"frames fail", [](auto& m) { m.asyncSavesThatSucceed = 1; },
         [] { return sequence("/tmp/kx_s.png", 0, 5, 1); },
         "Sequence /tmp/kx_s.png aborted at frame 1: the frame's image was not written", 2},
        // Frame 1's write fails in the background while frame 2 renders: frame 1 is named.
        {"a frame fails in the background",
         [](auto& m) {
             m.asyncSavesThatSucceed = 1;
             m.asyncFailuresShowLate = true;
         },
         [] { return sequence("/tmp/kx_s.png", 0, 5, 1); },
         "Sequence /tmp/kx_s.png aborted at frame 1: the frame's image was not written", 3},
        {"last frame fails", [](auto& m) { m.asyncSavesThatSucceed = 1; },
         [] { return sequence("/tmp/kx_s.png", 0, 1, 1); }, "Not every image of the job was written.", 2},
        {"no buffers", [](auto& m) { m.renderSizeSucceeds = false; }, still("/tmp/kx_big.png"),
         "Cannot render /tmp/kx_big.png: the output buffers for 160 x 120 pixels cannot be allocated", 0},
        {"broken frame", [](auto& m) { m.frameResults = {3}; }, still("/tmp/kx_broken.png"),
         "Cannot render /tmp/kx_broken.png: the output buffers are missing or the scene is broken", 0},
        {"no format", [](auto&) {}, still("/tmp/kx.gif"),
         "Cannot write /tmp/kx.gif: no image format has this file name's extension", 0},
        {"no sequence format", [](auto&) {}, [] { return sequence("/tmp/kx_s.avi", 0, 3, 1); },
         "Cannot write /tmp/kx_s.avi: no image format has this file name's extension (supported: png, jpg, "
         "jpeg, exr, tif, tiff, bmp, tga, hdr, pic, sgi, tsimg; a sequence's video: mp4, mkv)",
         0},
        {"still as video", [](auto&) {}, video(false),
         "Cannot write /tmp/still.mp4: a still image is not saved as a video", 0},
        {"no encoder", [](auto&) {}, video(true),
         "Sequence aborted: the video file /tmp/walk.mkv cannot be written", 0},
        // Of a job that writes images too, the video is named, not the images.
        {"no encoder, images beside", [](auto&) {}, video(true, "/tmp/kx_walk.png"),
         "Sequence aborted: the video file /tmp/walk.mkv cannot be written", 0},
    };
    for (const Case& c : cases) {
        machine = testing::FakeMachine();
        machine.adapters = {testing::fakeAdapter("nv")};
        c.arrange(machine);
        start();
        app->appProps()->setSnapshotRes(QSize(160, 120));
        app->appProps()->setSnapshotAutoClose(true);
        app->enqueueTask(c.job());
        queue<SetCameraTaskInfo>("never reached");
        EXPECT_EQ(runUntilExit(), kExitOutputNotWritten) << c.name;
        EXPECT_EQ(entries("save").size(), c.saves) << c.name;
        EXPECT_TRUE(app->tasks().records().empty()) << c.name;
        EXPECT_EQ(app->offlineJobs().currentOfflineJob().state, kOfflineNone) << c.name;
        app.reset();
        EXPECT_NE(testing::readFile(logPath()).find("[ERR] " + c.logged), std::string::npos) << c.name;
    }
}

// In the window, a job of a render batch whose output cannot be written is reported and the
// batch's other jobs still render; its end tells the failures once. A console run still ends
// at it.
TEST_F(OfflineJobs, AJobThatCannotWriteLeavesTheRestOfTheBatchInTheWindow) {
    const std::string missing = home.path("tmp") + "/no_such_folder/b.png";
    struct Case {
        std::string refused;
        bool console;
        std::vector<std::string> saves;
    };
    const Case cases[] = {
        {missing, false, {"save /tmp/kx_a.png", "save /tmp/kx_c.png"}},
        {"/tmp/kx_b.gif", false, {"save /tmp/kx_a.png", "save /tmp/kx_c.png"}},
        {missing, true, {"save /tmp/kx_a.png"}},
    };
    for (const Case& c : cases) {
        consoleMode = c.console;
        start();
        app->appProps()->setSnapshotRes(QSize(160, 120));
        testing::recordedBoxes().clear();
        queue<StartBatchTaskInfo>();
        for (const char* file : {"/tmp/kx_a.png", c.refused.c_str(), "/tmp/kx_c.png"}) {
            queueStill(file, 1);
            queue<OfflineWaitDoneTaskInfo>();
        }
        queue<EndBatchTaskInfo>();
        ticks(12);
        EXPECT_EQ(entries("save"), c.saves) << c.refused;
        if (c.console) {
            EXPECT_TRUE(testing::recordedBoxes().empty());
        } else {
            ASSERT_EQ(testing::recordedBoxes().size(), 1u) << c.refused;
            EXPECT_EQ(testing::recordedBoxes()[0].title, "Render queue");
            EXPECT_EQ(
                testing::recordedBoxes()[0].text.toStdString().rfind(
                    "Not every render of the queue was written:\n\nCannot write " + c.refused + ": ", 0),
                0u)
                << testing::recordedBoxes()[0].text.toStdString();
            EXPECT_EQ(testing::recordedBoxes()[0].kind, AppMessageKind::Warning);
        }
        EXPECT_TRUE(app->tasks().records().empty()) << c.refused;
        EXPECT_EQ(app->offlineJobs().currentOfflineJob().state, kOfflineNone) << c.refused;
        app.reset();
        EXPECT_NE(testing::readFile(logPath()).find("[ERR] Cannot write " + c.refused), std::string::npos)
            << c.refused;
    }
}

// A still of a batch whose file could not be written is told at the batch's end, as a refused
// one is: the status bar holds it only until the next job.
// The writer's reason, when it gave one, stands after the file there and in the still's end.
TEST_F(OfflineJobs, AStillOfABatchThatWasNotSavedIsToldAtTheBatchsEnd) {
    const struct {
        const char* failure;
        const char* told;
    } cases[] = {{"", " (the Debug Log says why)"}, {"No space left on device", ": No space left on device"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        start();
        app->appProps()->setSnapshotRes(QSize(160, 120));
        machine.saveSucceeds = false;
        machine.saveFailure = c.failure;
        testing::recordedBoxes().clear();
        queue<StartBatchTaskInfo>();
        for (const char* file : {"/tmp/kx_full_a.png", "/tmp/kx_full_b.png"}) {
            queueStill(file, 1);
            queue<OfflineWaitDoneTaskInfo>();
        }
        queue<EndBatchTaskInfo>();
        ticks(10);
        EXPECT_EQ(entries("save").size(), 2u);
        const std::string end = std::string("end snapshot '/tmp/kx_full_b.png' 1/1 not saved") +
                                (*c.failure ? std::string(": ") + c.failure : std::string());
        ASSERT_FALSE(entries("end snapshot").empty());
        EXPECT_EQ(entries("end snapshot").back(), end);
        ASSERT_EQ(testing::recordedBoxes().size(), 1u);
        EXPECT_EQ(testing::recordedBoxes()[0].text.toStdString(),
                  std::string("Not every render of the queue was written:\n\n") +
                      "Failed to save image /tmp/kx_full_a.png" + c.told + "\n" +
                      "Failed to save image /tmp/kx_full_b.png" + c.told);
        EXPECT_TRUE(app->tasks().records().empty());
    }
}

// A scene-changes file read before the scene stays an input of the job.
TEST_F(OfflineJobs, ChangesFilesReadBeforeTheSceneStayInputs) {
    start();
    const std::string dir = home.path("tmp");
    testing::writeFile(dir + "/scene.tsscene", "");
    testing::writeFile(dir + "/changes.kestrix", "");
    app->sceneFiles().loadConfig(QString::fromStdString(dir + "/changes.kestrix"), false, false);
    ASSERT_TRUE(app->sceneFiles().openSceneFile(QString::fromStdString(dir + "/scene.tsscene")));
    EXPECT_EQ(app->loadedScene().jobInputs(),
              (std::vector<QByteArray>{QByteArray::fromStdString(dir + "/scene.tsscene"),
                                       QByteArray::fromStdString(dir + "/changes.kestrix")}));
    EXPECT_FALSE(
        app->offlineJobs().targetRefusal(QByteArray::fromStdString(dir + "/changes.kestrix")).isEmpty());
}

// Where the private temporary folder cannot be made, the job still renders, and its warning
// gives the temporary folder's own reason rather than blaming a folder that is not there.
TEST_F(OfflineJobs, AnOutputThatCannotBeClaimedSaysWhy) {
    start();
    const std::string dir = home.path("tmp");
    testing::writeFile(dir + "/file", "");
    const struct {
        std::string temp;
        const char* reason;
    } cases[] = {{dir + "/missing", "No such file or directory"}, {dir + "/file", "Not a directory"}};
    for (const auto& c : cases) {
        const kxos::ScopedEnv temp("TMPDIR", c.temp.c_str());
        const std::vector<std::string> warnings = testing::warningsOf([&] {
            queueStill((dir + "/still.png").c_str(), 1);
            ticks(1);
        });
        const std::string expected = "Warning: the job's output cannot be claimed in " + c.temp +
                                     "/kestrix-" + std::to_string(::geteuid()) + " (the temporary folder " +
                                     c.temp + ": " + c.reason +
                                     "): a second job writing it would not be refused\n";
        EXPECT_NE(std::find(warnings.begin(), warnings.end(), expected), warnings.end())
            << c.temp << "\n"
            << ::testing::PrintToString(warnings);
        ticks(3);
        EXPECT_EQ(app->offlineJobs().currentOfflineJob().state, kOfflineNone) << c.temp;
    }
    EXPECT_EQ(entries("save"), std::vector<std::string>(2, "save " + dir + "/still.png"));
}

// What a job must not write over, found before anything renders and again for every file.
TEST_F(OfflineJobs, TargetsAreCheckedByWhatTheyAreNotByTheirNames) {
    start();
    namespace fs = std::filesystem;
    const std::string dir = home.path("tmp");
    testing::writeFile(dir + "/scene.tsscene", "#include \"parts/body.png\"\n");
    fs::create_directories(dir + "/parts");
    testing::writeFile(dir + "/parts/body.png", "#include \"../scene.tsscene\"\n");  // a cycle ends
    ASSERT_TRUE(app->sceneFiles().openSceneFile(QString::fromStdString(dir + "/scene.tsscene")));
    EXPECT_EQ(app->loadedScene().jobInputs(),
              (std::vector<QByteArray>{QByteArray::fromStdString(dir + "/scene.tsscene"),
                                       QByteArray::fromStdString(dir + "/parts/body.png")}));
    fs::create_hard_link(dir + "/parts/body.png", dir + "/hard.png");
    fs::create_symlink(dir + "/scene.tsscene", dir + "/soft.png");
    fs::create_directories(dir + "/folder.png");
    fs::create_symlink(dir + "/gone/x.png", dir + "/dangling.png");
    testing::writeFile(dir + "/old.png", "");
    struct Case {
        std::string file;
        std::string reason;  // empty: the file may be written
    };
    const Case cases[] = {
        {dir + "/new.png", ""},
        {dir + "/old.png", ""},
        {dir + "/hard.png", "the job reads this file (" + dir + "/parts/body.png)"},
        {dir + "/soft.png", "the job reads this file (" + dir + "/scene.tsscene)"},
        {dir + "/folder.png", "Is a directory"},
        {dir + "/dangling.png", "it is a link to nothing"},
        {dir + "/none/x.png", "No such file or directory"},
        {dir + "/old.png/x.png", "Not a directory"},
        {"/dev/full", "not a regular file"},
        {"/proc/version", "a file of the kernel's virtual file system"},
        {"/sys/x.png", "a folder of the kernel's virtual file system"},
    };
    for (const Case& c : cases) {
        const QString refusal = app->offlineJobs().targetRefusal(QByteArray::fromStdString(c.file));
        EXPECT_EQ(refusal.toStdString(), c.reason.empty() ? "" : "Cannot write " + c.file + ": " + c.reason);
    }
    // The save itself checks the file it is given.
    EXPECT_FALSE(app->offlineJobs().saveOutput((dir + "/hard.png").c_str(), false, false));
    EXPECT_TRUE(entries("save").empty());
    EXPECT_TRUE(app->offlineJobs().saveOutput((dir + "/new.png").c_str(), false, false));
}

}  // namespace
}  // namespace kestrix
