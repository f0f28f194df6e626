// The lines an offline job prints about its speed: the progress line while a frame renders and
// the summary of each finished frame and sequence. Pure formatting, so that the figures and
// their wording can be checked without rendering.
#pragma once

#include <cstdint>
#include <string>

namespace kestrix {

// One rendered frame, or a whole sequence summed up.
struct RenderFigures {
    int width = 0;
    int height = 0;
    int64_t samples = 0;         // samples per pixel done (a sequence: summed over its frames)
    double renderSeconds = 0.0;  // rendering only: no load, no save
    double loadSeconds = -1.0;   // the scene load; below 0 the line leaves it out
    double saveSeconds = 0.0;
    int64_t rays = -1;  // rays traced; below 0 unknown and left out
};

// "rendered 480x270, 64 samples in 3.210 s (2.58 M samples/s); load 0.420 s, save 0.030 s".
// Samples per second are pixel samples (width x height x samples over the render seconds); a
// render too short for the clock gives no rate instead of dividing by zero.
std::string renderFiguresText(const RenderFigures& figures);

// The summary of a still: "kestrix: " and the figures.
std::string stillSummaryLine(const RenderFigures& figures);
// A sequence frame: "kestrix: frame 12 (2 of 3): " and the figures.
std::string frameSummaryLine(int frameNumber, int frameIndex, int frameCount, const RenderFigures& figures);
// A sequence's total: "kestrix: sequence of 3 frames: ", or for a sequence that stopped early
// "kestrix: sequence stopped after 2 of 3 frames: ", and the figures.
std::string sequenceSummaryLine(int framesDone, int frameCount, bool completed, const RenderFigures& figures);

// What the scene's loads did not take as their files have it, each told of in a warning before
// the job's summary: "kestrix: 2 objects of the scene were dropped: see the warnings above",
// "kestrix: 1 object of the scene was loaded in part or changed: see the warnings above", or
// both counts ("kestrix: 2 objects of the scene were dropped and 1 loaded in part or changed:
// see the warnings above"); empty when there is nothing to tell.
std::string sceneDamageLine(int64_t dropped, int64_t changed);

// Where a running job stands.
struct RenderProgress {
    int frameIndex = 1;  // 1-based position of the frame in the job
    int frameCount = 1;  // 1 for a still
    int samplesDone = 0;
    int samples = 0;              // the target of each frame
    double elapsedSeconds = 0.0;  // since the job (a sequence: the sequence) started
    // The elapsed seconds when the job last moved on (a sample done, a frame begun); below 0, now.
    double progressSeconds = -1.0;
};

// "kestrix: 12 of 64 samples (18%), elapsed 0:03, about 0:14 left"; a sequence adds the frame
// ("frame 2 of 3, ") and counts percent and times over the whole job. Without a sample done
// there is no estimate. The time left is the pace up to the job's last progress less the time
// since, so that it falls while a long sample traces rather than creeping up.
std::string renderProgressLine(const RenderProgress& progress);

// "m:ss", or "h:mm:ss" from an hour on; negative or unreadable values read 0:00.
std::string clockText(double seconds);

}  // namespace kestrix
