// The speed lines of offline jobs, value by value.
#include "src/app/render_report.h"

#include <gtest/gtest.h>

#include <limits>

namespace kestrix {
namespace {

// The cases fill RenderFigures by position, so the order of its fields counts here: a field put
// between the others would shift the values after it. The first case worked out: 480 x 270 x 64 is
// 8,294,400 pixel samples, over 3.21 s 2.58 M a second; the second adds 16,371,000 rays over the
// same 3.21 s, 5.1 M a second.
TEST(RenderReport, TheFiguresReadAsTheyAre) {
    struct Case {
        RenderFigures figures;
        const char* text;
    };
    // A NaN load is left out like a negative one, while a NaN save reads 0.000. Comparisons with
    // NaN are false, so a bare "below 0" test would let it through to the text.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {{480, 270, 64, 3.21, 0.42, 0.03, -1},
         "rendered 480x270, 64 samples in 3.210 s (2.58 M samples/s); load 0.420 s, save 0.030 s"},
        {{480, 270, 64, 3.21, 0.42, 0.03, 16371000},
         "rendered 480x270, 64 samples in 3.210 s (2.58 M samples/s, 5.1 M rays/s); load 0.420 s, save 0.030 "
         "s"},
        // A sequence frame has no load of its own.
        {{128, 128, 2, 0.5, -1.0, 0.004, -1},
         "rendered 128x128, 2 samples in 0.500 s (0.07 M samples/s); save 0.004 s"},
        {{128, 128, 1, 0.25, 0.0, 0.0, -1},
         "rendered 128x128, 1 sample in 0.250 s (0.07 M samples/s); load 0.000 s, save 0.000 s"},
        // No time on the clock: no rate rather than a division by zero.
        {{128, 128, 4, 0.0, 0.1, 0.2, 1000},
         "rendered 128x128, 4 samples in 0.000 s (too short to measure a rate); load 0.100 s, save 0.200 s"},
        {{128, 128, 4, -1.0, nan, nan, -1},
         "rendered 128x128, 4 samples in 0.000 s (too short to measure a rate); save 0.000 s"},
        {{1920, 1080, 0, 2.0, 1.0, 0.5, -1},
         "rendered 1920x1080, 0 samples in 2.000 s (0.00 M samples/s); load 1.000 s, save 0.500 s"},
        {{3840, 2160, 1000, 10.0, 1.0, 0.5, -1},
         "rendered 3840x2160, 1000 samples in 10.000 s (829.44 M samples/s); load 1.000 s, save 0.500 s"},
    };
    for (const Case& c : cases) EXPECT_EQ(renderFiguresText(c.figures), c.text);
}

// The expected lines are built from renderFiguresText itself, so a change to the wording of the
// figures fails the test above and not this one. The frame's number (12) and its 1-based position
// in the sequence (2 of 3) are separate values.
TEST(RenderReport, StillsFramesAndSequencesHaveTheirOwnHeads) {
    const RenderFigures f{480, 270, 64, 3.21, 0.42, 0.03, -1};
    const std::string figures = renderFiguresText(f);
    EXPECT_EQ(stillSummaryLine(f), "kestrix: " + figures);
    EXPECT_EQ(frameSummaryLine(12, 2, 3, f), "kestrix: frame 12 (2 of 3): " + figures);
    EXPECT_EQ(sequenceSummaryLine(3, 3, true, f), "kestrix: sequence of 3 frames: " + figures);
    EXPECT_EQ(sequenceSummaryLine(1, 1, true, f), "kestrix: sequence of 1 frame: " + figures);
    EXPECT_EQ(sequenceSummaryLine(2, 5, false, f),
              "kestrix: sequence stopped after 2 of 5 frames: " + figures);
}

// Noun and verb agree with the count that leads the line; when both counts are given the second
// has neither, so 1 and 4 read alike there. Negative counts read as nothing to tell.
TEST(RenderReport, WhatTheLoadsDroppedOrChangedIsCountedInOneLine) {
    const struct {
        int64_t dropped, changed;
        const char* text;
    } cases[] = {
        {0, 0, ""},
        {1, 0, "kestrix: 1 object of the scene was dropped: see the warnings above"},
        {2, 0, "kestrix: 2 objects of the scene were dropped: see the warnings above"},
        {0, 1, "kestrix: 1 object of the scene was loaded in part or changed: see the warnings above"},
        {0, 3, "kestrix: 3 objects of the scene were loaded in part or changed: see the warnings above"},
        {2, 1,
         "kestrix: 2 objects of the scene were dropped and 1 loaded in part or changed: see the warnings "
         "above"},
        {1, 4,
         "kestrix: 1 object of the scene was dropped and 4 loaded in part or changed: see the warnings "
         "above"},
        {-1, -2, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(sceneDamageLine(c.dropped, c.changed), c.text);
}

// The share is the finished frames plus the part of the current one, over the frame count, cut to
// whole percents: (1 + 32/64) / 4 is 37.5 %, shown as 37%. The time left is the last progress time
// x (1 - share) / share, less the time since: 16 of 64 at 3 s gives 9 s, and at 5 s elapsed 7 s.
TEST(RenderReport, ProgressSaysWhereTheJobStands) {
    struct Case {
        RenderProgress progress;
        const char* text;
    };
    // Rows with five values leave progressSeconds at -1, which takes the elapsed time as the last
    // progress. Frame 3 of 3 has an estimate without a sample of its own, as two finished frames
    // already set a pace.
    const Case cases[] = {
        {{1, 1, 16, 64, 3.0}, "kestrix: 16 of 64 samples (25%), elapsed 0:03, about 0:09 left"},
        {{1, 1, 0, 64, 0.0}, "kestrix: 0 of 64 samples (0%), elapsed 0:00"},
        {{1, 1, 64, 64, 75.4}, "kestrix: 64 of 64 samples (100%), elapsed 1:15, about 0:00 left"},
        {{1, 1, 1, 1000, 4.0}, "kestrix: 1 of 1000 samples (0%), elapsed 0:04, about 1:06:36 left"},
        // A sequence counts over the whole job: frame 2 of 4 half done is 37% of it.
        {{2, 4, 32, 64, 6.0}, "kestrix: frame 2 of 4, 32 of 64 samples (37%), elapsed 0:06, about 0:10 left"},
        {{3, 3, 0, 8, 9.0}, "kestrix: frame 3 of 3, 0 of 8 samples (66%), elapsed 0:09, about 0:05 left"},
        {{1, 1, 5, 0, 1.0}, "kestrix: 5 of 0 samples (0%), elapsed 0:01"},
        // While the next sample traces, the time left falls from the pace up to the last one,
        // to 0:00 for a sample slower than those before.
        {{1, 1, 16, 64, 5.0, 3.0}, "kestrix: 16 of 64 samples (25%), elapsed 0:05, about 0:07 left"},
        {{1, 1, 16, 64, 20.0, 3.0}, "kestrix: 16 of 64 samples (25%), elapsed 0:20, about 0:00 left"},
        {{2, 4, 32, 64, 9.0, 6.0},
         "kestrix: frame 2 of 4, 32 of 64 samples (37%), elapsed 0:09, about 0:07 left"},
        // A count seen after the clock read (never later than now): as if seen now.
        {{1, 1, 16, 64, 3.0, 4.0}, "kestrix: 16 of 64 samples (25%), elapsed 0:03, about 0:09 left"},
    };
    for (const Case& c : cases) EXPECT_EQ(renderProgressLine(c.progress), c.text);
}

// 59.5 must read 1:00, so the rounding comes before the split into minutes; the other way round
// gives 0:60. Hours run on past a day: 90061 s is 25 h, 1 min and 1 s.
TEST(RenderReport, ClockTextRoundsToSecondsAndShowsHours) {
    const std::pair<double, const char*> cases[] = {
        {0.0, "0:00"},         {0.49, "0:00"},    {59.5, "1:00"},
        {61.0, "1:01"},        {3599.0, "59:59"}, {3600.0, "1:00:00"},
        {90061.0, "25:01:01"}, {-5.0, "0:00"},    {std::numeric_limits<double>::infinity(), "0:00"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(clockText(seconds), text) << seconds;
}

}  // namespace
}  // namespace kestrix
