/*
 * Checks the pacing, the printed text, the sums and the per-frame ray counts of JobProgress. The
 * fixture replaces the performance counter with one that reads g_nowMs, so a case sets the time
 * instead of waiting for it. It also captures standard error before calling start(), and output()
 * ends that capture and returns the text, so a case calls it at most once.
 */
#include "src/app/job_progress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>

namespace kestrix {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

std::atomic<int64_t> g_nowMs{0};
// 1000 ticks a second make one tick a millisecond, the unit of g_nowMs and of the intervals.
bool millisecondFrequency(int64_t* ticks) {
    *ticks = 1000;
    return true;
}
bool millisecondCounter(int64_t* ticks) {
    *ticks = g_nowMs.load();
    return true;
}

// Standard error goes to a file while a case runs, so the pacing is the one away from a terminal.
class JobProgressTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_nowMs = 0;
        // Installed before the JobProgress and its timer exist, so that no reading of theirs comes
        // from the real clock.
        TsUtils::setPerformanceCounterForTesting(millisecondFrequency, millisecondCounter);
        progress.emplace();
        // Has to come before start(), which asks isatty() about standard error; run from a
        // terminal, the cases would otherwise get the 250 ms interval and the status line.
        CaptureStderr();
        progress->start();
    }
    void TearDown() override {
        TsUtils::setPerformanceCounterForTesting(nullptr, nullptr);
        // Ends the capture for a case that never called output(); one that did has already ended
        // it.
        if (!captured) GetCapturedStderr();
    }
    std::string output() {
        captured = true;
        return GetCapturedStderr();
    }
    std::optional<JobProgress> progress;
    bool captured = false;
};

TEST_F(JobProgressTest, AwayFromATerminalALineIsDueEveryFiveSecondsAndASummaryRestartsTheWait) {
    struct Step {
        int64_t atMs;
        bool summary;  // a summary at this time instead of asking
        bool due;
    };
    // The line due at 5000 restarts the wait, so 5001 is 1 ms into it. The summary at 7000 moves
    // the next line from 10000 to 12000, and 11999 is still 1 ms short.
    const Step steps[] = {
        {0, false, false},   {4999, false, false},  {5000, false, true},  {5001, false, false},
        {7000, true, false}, {11999, false, false}, {12000, false, true},
    };
    for (const Step& s : steps) {
        g_nowMs = s.atMs;
        if (s.summary)
            progress->showSummary("kestrix: summary");
        else
            EXPECT_EQ(progress->lineDue(), s.due) << "at " << s.atMs << " ms";
    }
    EXPECT_EQ(output(), "kestrix: summary\n");
}

TEST_F(JobProgressTest, LinesOfTheirOwnAndNothingToCloseAwayFromATerminal) {
    progress->showLine("kestrix: 1 of 4 samples");
    progress->closeLine();
    progress->showLine("kestrix: 2 of 4 samples");
    progress->showSummary("kestrix: done");
    EXPECT_EQ(output(), "kestrix: 1 of 4 samples\nkestrix: 2 of 4 samples\nkestrix: done\n");
}

TEST_F(JobProgressTest, CountedFramesSumUntilTheNextJobStarts) {
    RenderFigures frame;
    frame.width = 64;
    frame.height = 32;
    frame.samples = 8;
    frame.renderSeconds = 1.5;
    frame.saveSeconds = 0.25;
    frame.loadSeconds = 2.0;
    frame.rays = 1000;
    progress->countFrame(frame);
    frame.samples = 4;
    frame.rays = 24;
    frame.renderSeconds = 0.5;
    frame.saveSeconds = 0.5;
    progress->countFrame(frame);

    EXPECT_EQ(progress->framesCounted(), 2);
    const RenderFigures sums = progress->sums();
    EXPECT_EQ(sums.samples, 12);
    EXPECT_EQ(sums.rays, 1024);
    EXPECT_DOUBLE_EQ(sums.renderSeconds, 2.0);
    EXPECT_DOUBLE_EQ(sums.saveSeconds, 0.75);
    // What the frames do not sum is left to the summary's caller.
    EXPECT_EQ(sums.width, 0);
    EXPECT_EQ(sums.height, 0);
    // sums() fills in a default RenderFigures, whose load time is below 0; the frames' 2.0 is not
    // carried over.
    EXPECT_LT(sums.loadSeconds, 0.0);

    // A frame without a count makes the sum unknown.
    frame.rays = -1;
    progress->countFrame(frame);
    EXPECT_LT(progress->sums().rays, 0);
    // A known count after an unknown one must not bring the sum back.
    frame.rays = 5;
    progress->countFrame(frame);
    EXPECT_LT(progress->sums().rays, 0);

    progress->start();
    EXPECT_EQ(progress->framesCounted(), 0);
    EXPECT_EQ(progress->sums().samples, 0);
    EXPECT_EQ(progress->sums().rays, 0);
    EXPECT_EQ(progress->sums().renderSeconds, 0.0);
}

TEST_F(JobProgressTest, AFramesRaysAreThoseTracedSinceItsClockStarted) {
    progress->startFrame(1000);
    EXPECT_EQ(progress->frameRays(1000), 0);
    EXPECT_EQ(progress->frameRays(1750), 750);
    progress->startFrame(1750);
    EXPECT_EQ(progress->frameRays(2000), 250);
    // A count behind the start (another counter) gives none, never a negative figure.
    EXPECT_EQ(progress->frameRays(10), 0);
}

}  // namespace
}  // namespace kestrix
