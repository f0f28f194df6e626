/*
 * Builds the lines a render reports: its progress, the summary of a still, a frame or a sequence,
 * and a note on a damaged scene. The functions only return text, without a line break at the end,
 * and keep no state. The summaries put their own head before the shared renderFiguresText, and
 * times pass through shown, so a negative or non-finite one prints as zero.
 */
#include "src/app/render_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kestrix {

namespace {

// The pattern must take exactly one double. Text beyond 63 characters is cut.
std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// Seconds as the lines print them; the clock cannot give negative or unreadable values, but a
// line must never show them.
double shown(double seconds) { return std::isfinite(seconds) && seconds > 0.0 ? seconds : 0.0; }

}  // namespace

std::string renderFiguresText(const RenderFigures& f) {
    const double seconds = shown(f.renderSeconds);
    std::string text = "rendered " + std::to_string(f.width) + "x" + std::to_string(f.height) + ", " +
                       std::to_string(f.samples) + (f.samples == 1 ? " sample" : " samples") + " in " +
                       format("%.3f s", seconds);
    // A rate over less than a microsecond says nothing.
    if (seconds >= 1e-6) {
        // Converted before multiplying, so large pictures cannot overflow an integer. 1920x1080
        // with 100 samples in 2 s gives 207.36 million, or 103.68 M samples/s.
        const double pixelSamples =
            static_cast<double>(f.width) * static_cast<double>(f.height) * static_cast<double>(f.samples);
        text += " (" + format("%.2f M samples/s", pixelSamples / seconds / 1e6);
        if (f.rays >= 0) text += ", " + format("%.1f M rays/s", static_cast<double>(f.rays) / seconds / 1e6);
        text += ")";
    } else {
        text += " (too short to measure a rate)";
    }
    text += "; ";
    // A negative load time leaves this part out, as a negative ray count does above; the save time
    // is always printed.
    if (f.loadSeconds >= 0.0) text += format("load %.3f s, ", shown(f.loadSeconds));
    text += format("save %.3f s", shown(f.saveSeconds));
    return text;
}

std::string stillSummaryLine(const RenderFigures& figures) {
    return "kestrix: " + renderFiguresText(figures);
}

// The number is the frame's own and the index its place in the run, as in "frame 120 (3 of 10)".
std::string frameSummaryLine(int frameNumber, int frameIndex, int frameCount, const RenderFigures& figures) {
    return "kestrix: frame " + std::to_string(frameNumber) + " (" + std::to_string(frameIndex) + " of " +
           std::to_string(frameCount) + "): " + renderFiguresText(figures);
}

// frameCount appears only in the text of a stopped sequence.
std::string sequenceSummaryLine(int framesDone, int frameCount, bool completed,
                                const RenderFigures& figures) {
    const std::string head = completed ? "kestrix: sequence of " + std::to_string(framesDone) +
                                             (framesDone == 1 ? " frame: " : " frames: ")
                                       : "kestrix: sequence stopped after " + std::to_string(framesDone) +
                                             " of " + std::to_string(frameCount) + " frames: ";
    return head + renderFiguresText(figures);
}

// Empty when nothing was lost. One dropped and two changed give "1 object of the scene was dropped
// and 2 loaded in part or changed".
std::string sceneDamageLine(int64_t dropped, int64_t changed) {
    if (dropped <= 0 && changed <= 0) return std::string();
    const auto objects = [](int64_t n) {
        return std::to_string(n) + (n == 1 ? " object of the scene was " : " objects of the scene were ");
    };
    std::string text = "kestrix: ";
    if (dropped > 0) {
        text += objects(dropped) + "dropped";
        if (changed > 0) text += " and " + std::to_string(changed) + " loaded in part or changed";
    } else {
        text += objects(changed) + "loaded in part or changed";
    }
    return text + ": see the warnings above";
}

std::string clockText(double seconds) {
    // Rounds to whole seconds before splitting, so 59.6 becomes "1:00" and never "0:60"; 3661
    // gives "1:01:01".
    const long long total = static_cast<long long>(std::floor(shown(seconds) + 0.5));
    char text[48];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    return text;
}

std::string renderProgressLine(const RenderProgress& p) {
    const bool sequence = p.frameCount > 1;
    const int64_t samples = p.samples > 0 ? p.samples : 0;
    const int64_t frames = sequence ? p.frameCount : 1;
    // Frames count from 1, and those before this one count as complete. In frame 3 of 4 with 50 of
    // 100 samples, done is 250 and target 400.
    const int64_t before =
        sequence && p.frameIndex > 1 ? static_cast<int64_t>(p.frameIndex - 1) * samples : 0;
    const int64_t done = before + (p.samplesDone > 0 ? p.samplesDone : 0);
    const int64_t target = frames * samples;
    // Rounds down, so 62.5 shows as 62, and stays at 100 when more is done than planned.
    const int percent = target > 0 ? static_cast<int>(std::min<int64_t>(done, target) * 100 / target) : 0;
    std::string text = "kestrix: ";
    if (sequence)
        text += "frame " + std::to_string(p.frameIndex) + " of " + std::to_string(p.frameCount) + ", ";
    text += std::to_string(p.samplesDone) + " of " + std::to_string(p.samples) + " samples (" +
            std::to_string(percent) + "%), elapsed " + clockText(p.elapsedSeconds);
    // Without any sample there is no pace to reckon from, and the division needs done above zero.
    if (done > 0 && target >= done) {
        const double elapsed = shown(p.elapsedSeconds);
        const double progress =
            p.progressSeconds >= 0.0 ? std::min(shown(p.progressSeconds), elapsed) : elapsed;
        // The pace comes from the time the samples took; the time passed since then is taken off.
        // With 250 of 400 done after 100 s and 110 s elapsed: 100 * 150 / 250 - 10 = 50 s. A
        // result below zero prints as 0:00.
        const double left =
            progress * static_cast<double>(target - done) / static_cast<double>(done) - (elapsed - progress);
        text += ", about " + clockText(left) + " left";
    }
    return text;
}

}  // namespace kestrix
