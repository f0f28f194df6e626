// Frame rate of the renderer on the sample scene, through the core's frame loop as the
// program runs it (the hub and its core on the software GPU with the program's
// post-processing, samples/render_sample.tsscene loaded through the importer):
//
//  (a) interactive: frames of 640 x 360 at one sample per pixel, called one after another as
//      the program's idle loop calls them; after a warm-up, each frame's time from the return
//      of one call to the return of the next (the core waits at the start of a frame for the
//      one before); prints the frames per second of the median frame and their range, and
//      the processor seconds per frame (on a shared machine a steadier measure of the work);
//      then the same with the built-in denoiser, which the program falls back to without an
//      AI denoiser and whose filters run every frame, with the time its first three frames
//      after switching it on took (the first writes of its new buffers); and frames while an
//      object is dragged (the scene's first object moved before every frame, so that each
//      frame rebuilds the top-level structure), which should stay above 20 fps;
//  (b) thread scaling: the README's sample job (480 x 270, 64 samples; at 8 samples the
//      final image's passes, the denoise among them, short and only partly parallel, took
//      up to a fifth of the time at eight threads) in child processes with
//      one render thread (NEBX_SOFTGPU_THREADS=1), with eight (the target's count) and with
//      all threads (the variable as set, else the processors the process may use), as an
//      offline job renders (only the last sample makes the displayed image). The children
//      take turns for `rounds` rounds, so that a change in the machine's load falls on all
//      counts alike; prints the seconds of each count (the render alone, without the scene's
//      load: the median over rounds of each child's median of its repeats) with its
//      processor seconds, and the speed-ups from one thread;
//  (c) the machine's own limit for that scaling: eight one-thread children at once, each
//      its own process with its own copy of the scene. Nothing is shared between them, so
//      the time each takes beyond one alone is what eight busy processors cost each other
//      here (caches, memory, the host's other guests); eight times one alone over their
//      time is the speed-up eight threads could reach if they shared nothing. The threads
//      of one render share the scene, so they could come a little above it (on the
//      virtual machine this was written on they stayed about a tenth below it).
//  (d) the speed-up on the same processors: a virtual machine's processors are not equally
//      fast (each shares a physical core with other guests; one-thread renders bound to one
//      processor each took from 3.2 to 5.5 s on one host), so a one-thread render's time
//      depends on where it ran. Here the one-thread render runs alone on each of eight
//      processors in turn, then the eight-thread render bound to the same eight; its speed-up
//      is the harmonic mean of the eight one-thread times (one average processor's) over its
//      time, 8x when nothing is lost to sharing. The median over `bound-rounds` rounds.
//
//   frame_rate [--quick] [--frames N] [--warmup N] [--width W] [--height H] [--samples S]
//              [--offline-width W] [--offline-height H] [--repeat N] [--rounds N]
//              [--bound-rounds N] [--scene PATH] [--interactive-only]
//
// --interactive-only measures (a) and the drag only. A scene of many lights for (a):
// many_lights_street.py beside this file writes a street of 1,100 (or as many as asked), whose
// frames against the same street with 10 show what the light sampling costs per light.
//
// The targets are printed beside the figures and not asserted: the figures are read by
// people. --quick runs in a few seconds for CI (fewer frames, a smaller offline render).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/bench_args.h"
#include "bench/common/bench_process.h"
#include "bench/common/bench_stats.h"
#include "bench/common/renderer_session.h"
#include "platform/os/process.h"
#include "platform/os/safe_open.h"
#include "platform/os/usable_processors.h"
#include "platform/softgpu/worker_threads.h"
#include "src/outputs/output_kinds.h"
#include "src/properties/property.h"
#include "src/properties/renderer_options.h"
#include "src/properties/variant.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/scene.h"
#include "src/scene/tlas_wrapper.h"
#include "src/scene_types/transform.h"

extern char** environ;

namespace {

struct Options {
    int32_t width = 640, height = 360;
    int32_t warmup = 10, frames = 100;
    int32_t offlineWidth = 480, offlineHeight = 270, samples = 64, repeat = 1, rounds = 5, boundRounds = 3;
    std::string scene = KESTRIX_SAMPLE_SCENE;
    bool offlineChild = false;     // renders the offline image only and prints its seconds
    bool interactiveOnly = false;  // (a) and the drag, without the offline renders
};

constexpr double kTargetDragFps = 20;

constexpr double kTargetFps = 30;
constexpr double kTargetSpeedUp = 7;
constexpr unsigned kTargetThreads = 8;
constexpr const char* kChildLine = "frame_rate offline:";

using Clock = std::chrono::steady_clock;
using kxbench::median;
using kxbench::secondsSince;

bool saneSeconds(double s) { return std::isfinite(s) && s > 0; }

// ---- (a) Interactive frames -----------------------------------------------------------

// Warm-up frames timed on their own: the first frames after a change of the output set (the
// denoiser switched on) write buffers nobody has touched yet.
constexpr int32_t kFirstFrames = 3;

struct FrameFigures {
    double first = 0;             // the first kFirstFrames warm-up frames (as many as there are)
    std::vector<double> seconds;  // per frame after the warm-up
    double total = 0;             // those frames until the device was idle
    double processor = 0;         // the processor seconds of those frames
    int32_t samples = 0;          // accumulated by the core over warm-up and frames
};

// Before each frame (warm-up ones too) beforeFrame, when given, changes the scene as the
// user would. False with a message when a frame did not render.
bool renderFrames(kxbench::RendererSession& session, const Options& o, FrameFigures& out, std::string& why,
                  const std::function<void(int32_t)>& beforeFrame = {}) {
    nebx::TamiroCore& core = *session.core;
    const int32_t before = core.sampleCount();
    const auto warm = Clock::now();
    for (int32_t i = 0; i < o.warmup; ++i) {
        if (beforeFrame) beforeFrame(i);
        if (core.renderFrame(0, nullptr, nullptr) != nebx::kFrameRendered) {
            why = "a warm-up frame did not render";
            return false;
        }
        if (i + 1 == kFirstFrames) out.first = secondsSince(warm);
    }
    if (o.warmup < kFirstFrames) out.first = secondsSince(warm);
    const double c0 = kxbench::processorSeconds();
    const auto start = Clock::now();
    auto last = start;
    for (int32_t i = 0; i < o.frames; ++i) {
        if (beforeFrame) beforeFrame(o.warmup + i);
        if (core.renderFrame(0, nullptr, nullptr) != nebx::kFrameRendered) {
            why = "a frame did not render";
            return false;
        }
        const auto now = Clock::now();
        out.seconds.push_back(std::chrono::duration<double>(now - last).count());
        last = now;
    }
    core.waitForDevices();
    out.total = secondsSince(start);
    out.processor = kxbench::processorSeconds() - c0;
    out.samples = core.sampleCount() - before;
    return true;
}

// The first object of the scene, moved a little along x before every frame, as a drag of
// the user moves it: each frame rebuilds the top-level structure with one instance moved.
// False when the scene has no object.
bool dragFrames(kxbench::RendererSession& session, const Options& o, FrameFigures& out, std::string& why) {
    nebx::TLASWrapper& tlas = *session.core->scene()->tlas();
    int32_t id = -1;
    for (int32_t i = 0; i < 1 << 16 && id < 0; ++i)
        if (tlas.findInstance(i)) id = i;
    if (id < 0) {
        why = "the scene has no object to drag";
        return false;
    }
    const nebx::Transform start = tlas.findInstance(id)->transform;
    return renderFrames(session, o, out, why, [&](int32_t frame) {
        nebx::Transform t = start;
        t.offs.x += 0.25f * std::sin(0.2f * float(frame + 1));
        tlas.markInstanceDirty(id, tlas.setInstanceTransform(tlas.findInstance(id), id, t));
    });
}

// ---- (b) The offline render, in a child process per thread count ----------------------

// The child's side: the offline image `repeat` times, each from no samples; prints the median
// seconds, the mean processor seconds and the render threads. Returns the exit code.
int renderOffline(const Options& o) {
    kxbench::RendererSession session;
    if (!session.open(o.offlineWidth, o.offlineHeight, true) || !session.load(o.scene)) {
        std::fprintf(stderr, "frame_rate: %s\n", session.error().c_str());
        return 1;
    }
    // Every sample traces every pixel: the thread scaling measures the same work at each count.
    session.options().noise_threshold->setValue(nebx::Variant(0.0f));
    nebx::TamiroCore& core = *session.core;
    std::vector<double> seconds;
    double processor = 0;
    for (int32_t r = 0; r < o.repeat; ++r) {
        core.waitForDevices();
        core.resetAccumulation(false, false);
        const double c0 = kxbench::processorSeconds();
        const auto t0 = Clock::now();
        for (int32_t s = 0; s < o.samples; ++s) {
            // As an offline job renders: the samples whose image nobody takes skip the passes
            // that only make the displayed image; the last one makes it.
            core.setFrameImageWanted(s + 1 == o.samples);
            if (core.renderFrame(0, nullptr, nullptr) != nebx::kFrameRendered) {
                std::fprintf(stderr, "frame_rate: an offline sample did not render\n");
                return 1;
            }
        }
        core.waitForDevices();
        seconds.push_back(secondsSince(t0));
        processor += kxbench::processorSeconds() - c0;
        if (core.sampleCount() != o.samples) {
            std::fprintf(stderr, "frame_rate: the offline render has %d samples, not %d\n",
                         core.sampleCount(), o.samples);
            return 1;
        }
    }
    std::printf("%s %.6f %.6f %u\n", kChildLine, median(seconds), processor / o.repeat,
                softgpu::workerConcurrency());
    return 0;
}

struct OfflineRun {
    double seconds = 0, processor = 0;
    unsigned threads = 0;
};

// Runs this program as the offline child with NEBX_SOFTGPU_THREADS=threads (0: as this
// process has it) and reads its figures; false with a message.
bool runOffline(const Options& o, unsigned threads, OfflineRun& out, std::string& why) {
    std::string self;
    if (!kxos::currentExecutablePath(self)) {
        why = "cannot find this program's own file";
        return false;
    }
    const std::string values[] = {std::to_string(o.offlineWidth), std::to_string(o.offlineHeight),
                                  std::to_string(o.samples), std::to_string(o.repeat)};
    std::vector<std::string> args = {
        self,        "--offline-child", "--offline-width", values[0], "--offline-height", values[1],
        "--samples", values[2],         "--repeat",        values[3], "--scene",          o.scene};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "NEBX_SOFTGPU_THREADS=", 21) != 0 || threads == 0) env.emplace_back(*e);
    if (threads != 0) env.push_back("NEBX_SOFTGPU_THREADS=" + std::to_string(threads));
    std::string output;
    int status = 0;
    if (!kxbench::runChild(std::move(args), std::move(env), std::string(), output, status, why)) return false;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        why = "the offline render with " + (threads ? std::to_string(threads) : std::string("all")) +
              " threads failed";
        return false;
    }
    const size_t at = output.find(kChildLine);
    if (at == std::string::npos ||
        std::sscanf(output.c_str() + at + std::strlen(kChildLine), "%lf %lf %u", &out.seconds, &out.processor,
                    &out.threads) != 3 ||
        !saneSeconds(out.seconds)) {
        why = "the offline child printed no figures";
        return false;
    }
    return true;
}

// Runs `count` one-thread children at once (the machine's limit, (c)); the median of their
// seconds; false with a message.
bool runTogether(const Options& o, unsigned count, double& seconds, std::string& why) {
    std::vector<OfflineRun> runs(count);
    std::vector<std::string> errors(count);
    std::vector<char> ok(count, 0);
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < count; ++i)
        threads.emplace_back([&, i] { ok[i] = runOffline(o, 1, runs[i], errors[i]); });
    for (std::thread& t : threads) t.join();
    std::vector<double> each;
    for (unsigned i = 0; i < count; ++i) {
        if (!ok[i]) {
            why = errors[i];
            return false;
        }
        each.push_back(runs[i].seconds);
    }
    seconds = median(each);
    return true;
}

// ---- (d) The speed-up on the same processors ---------------------------------------------

// Runs the offline child with `threads` threads on `processors` only: a thread of our own
// takes that mask, and the child starts with it; this process keeps its own. False with a
// message also when the child ran on other threads than asked.
bool runBound(const Options& o, unsigned threads, const std::vector<int>& processors, OfflineRun& out,
              std::string& why) {
    bool bound = false, ran = false;
    std::thread spawner([&] {
        bound = kxos::bindCallingThread(processors);
        if (bound) ran = runOffline(o, threads, out, why);
    });
    spawner.join();
    if (!bound) why = "cannot bind a child to the processors chosen";
    if (bound && ran && out.threads != threads) {
        why = "a bound render ran on other threads than asked";
        return false;
    }
    return bound && ran;
}

struct BoundFigures {
    std::vector<int> processors;
    std::vector<double> speedUps, threadSeconds, oneMeans;  // per round
    double slowestOne = 0, fastestOne = 0;                  // over rounds and processors
};

// (d) for `threads` of this process's processors; false with a message.
bool runBoundRounds(const Options& o, unsigned threads, BoundFigures& out, std::string& why) {
    std::vector<int> all;
    if (!kxos::readAffinityProcessors(all) || all.size() < threads) {
        why = "cannot read the processors of this process";
        return false;
    }
    out.processors.assign(all.begin(), all.begin() + threads);
    out.fastestOne = INFINITY;
    for (int32_t r = 0; r < o.boundRounds; ++r) {
        double inverse = 0;
        for (int p : out.processors) {
            OfflineRun one;
            if (!runBound(o, 1, {p}, one, why)) return false;
            inverse += 1 / one.seconds;
            out.slowestOne = std::max(out.slowestOne, one.seconds);
            out.fastestOne = std::min(out.fastestOne, one.seconds);
        }
        OfflineRun many;
        if (!runBound(o, threads, out.processors, many, why)) return false;
        const double oneMean = threads / inverse;
        out.oneMeans.push_back(oneMean);
        out.threadSeconds.push_back(many.seconds);
        out.speedUps.push_back(oneMean / many.seconds);
    }
    return true;
}

constexpr const char* kUsage =
    "usage: frame_rate [--quick] [--frames N] [--warmup N] [--width W] [--height H] [--samples S] "
    "[--offline-width W] [--offline-height H] [--repeat N] [--rounds N] [--bound-rounds N] [--scene "
    "PATH] [--interactive-only]";

int usage() { return kxbench::benchUsage(kUsage); }

}  // namespace

int main(int argc, char** argv) {
    Options o;
    // --quick makes the run small; options given beside it still hold.
    const auto quick = [&] {
        o.warmup = 2;
        o.frames = 8;
        o.offlineWidth = 320;
        o.offlineHeight = 180;
        o.samples = 2;
        o.repeat = 1;
        o.rounds = 1;
        o.boundRounds = 1;
    };
    if (!kxbench::readQuickBenchArgs(argc, argv, kUsage, quick,
                                     {{"--frames", o.frames},
                                      {"--warmup", o.warmup},
                                      {"--width", o.width},
                                      {"--height", o.height},
                                      {"--samples", o.samples},
                                      {"--offline-width", o.offlineWidth},
                                      {"--offline-height", o.offlineHeight},
                                      {"--repeat", o.repeat},
                                      {"--rounds", o.rounds},
                                      {"--bound-rounds", o.boundRounds},
                                      {"--scene", o.scene},
                                      {"--offline-child", o.offlineChild},
                                      {"--interactive-only", o.interactiveOnly}}))
        return 2;
    if (o.frames < 1 || o.warmup < 0 || o.width < 1 || o.height < 1 || o.samples < 1 || o.repeat < 1 ||
        o.rounds < 1 || o.boundRounds < 1 || o.offlineWidth < 1 || o.offlineHeight < 1) {
        std::fprintf(stderr, "frame_rate: need a frame, a sample, a repeat and a pixel\n");
        return usage();
    }

    // Only errors reach the console.
    kxbench::quietLog();
    if (o.offlineChild) return renderOffline(o);

    const unsigned threads = softgpu::workerConcurrency();
    const int cores = kxos::usableProcessorCount();
    FrameFigures frames, denoisedFrames, dragged;
    {
        kxbench::RendererSession session;
        std::string why;
        if (!session.open(o.width, o.height, true) || !session.load(o.scene)) {
            std::fprintf(stderr, "frame_rate: %s\n", session.error().c_str());
            return 1;
        }
        // Every frame traces every pixel: a converged image would stop tracing and the frame
        // rate would measure no work.
        session.options().noise_threshold->setValue(nebx::Variant(0.0f));
        if (!renderFrames(session, o, frames, why)) {
            std::fprintf(stderr, "frame_rate: %s\n", why.c_str());
            return 1;
        }
        if (!dragFrames(session, o, dragged, why)) {
            std::fprintf(stderr, "frame_rate: %s\n", why.c_str());
            return 1;
        }
        // The same frames as the program shows them without an AI denoiser: it falls back to
        // the built-in one, whose filters run every frame.
        if (!session.core->setDenoiserMode(nebx::kDenoiserBuiltIn, nullptr)) {
            std::fprintf(stderr, "frame_rate: the built-in denoiser could not be set\n");
            return 1;
        }
        session.core->resetAccumulation(false, false);
        if (!renderFrames(session, o, denoisedFrames, why)) {
            std::fprintf(stderr, "frame_rate: %s\n", why.c_str());
            return 1;
        }
    }
    {
        const auto [fast, slow] = std::minmax_element(dragged.seconds.begin(), dragged.seconds.end());
        std::printf(
            "interactive, dragging an object (the top-level structure rebuilt every frame): %.1f fps (median of "
            "%d frames; %.1f to %.1f fps; %.1f processor ms per frame) (target >= %.0f fps)\n",
            1 / median(dragged.seconds), o.frames, 1 / *slow, 1 / *fast, 1e3 * dragged.processor / o.frames,
            kTargetDragFps);
    }
    if (o.interactiveOnly) {
        const double m = median(frames.seconds);
        std::printf("interactive, still: %.1f fps (median of %d frames; %.1f processor ms per frame)\n",
                    1 / m, o.frames, 1e3 * frames.processor / o.frames);
        return 0;
    }
    // One thread, the target's eight and all of them (0: as this process has it), in turns.
    std::vector<unsigned> counts = {1};
    if (threads != kTargetThreads) counts.push_back(kTargetThreads);
    if (threads != 1) counts.push_back(0);
    std::vector<OfflineRun> runs(counts.size());
    std::vector<std::vector<double>> seconds(counts.size()), processor(counts.size());
    // The one-thread renders at once, as many as the target's threads where the processors allow.
    const unsigned together = std::min<unsigned>(kTargetThreads, std::max(cores, 1));
    std::vector<double> togetherSeconds;
    std::string why;
    for (int32_t r = 0; r < o.rounds; ++r) {
        for (size_t c = 0; c < counts.size(); ++c) {
            if (!runOffline(o, counts[c], runs[c], why)) {
                std::fprintf(stderr, "frame_rate: %s\n", why.c_str());
                return 1;
            }
            seconds[c].push_back(runs[c].seconds);
            processor[c].push_back(runs[c].processor);
        }
        double s = 0;
        if (together > 1) {
            if (!runTogether(o, together, s, why)) {
                std::fprintf(stderr, "frame_rate: %s\n", why.c_str());
                return 1;
            }
            togetherSeconds.push_back(s);
        }
    }
    BoundFigures bound;
    const bool boundRun = cores >= int(kTargetThreads);
    if (boundRun && !runBoundRounds(o, kTargetThreads, bound, why)) {
        std::fprintf(stderr, "frame_rate: %s\n", why.c_str());
        return 1;
    }
    bool threadsRight = true;
    for (size_t c = 0; c < counts.size(); ++c) {
        threadsRight = threadsRight && runs[c].threads == (counts[c] ? counts[c] : threads);
        runs[c].seconds = median(seconds[c]);
        runs[c].processor = median(processor[c]);
    }
    const OfflineRun& one = runs.front();

    const auto [fastest, slowest] = std::minmax_element(frames.seconds.begin(), frames.seconds.end());
    const double frameSeconds = median(frames.seconds);
    const double samplesPerFrame = double(frames.samples) / double(o.warmup + o.frames);
    std::printf("frame_rate: %s, %d processors usable, %u render threads\n", o.scene.c_str(), cores, threads);
    std::printf(
        "interactive %d x %d, %.2f samples per pixel per frame: %.1f fps (median of %d frames after %d of "
        "warm-up; %.1f to %.1f fps; %.1f fps over all of them) (target >= %.0f fps at 640 x 360, 1 spp on 8 "
        "cores)\n",
        o.width, o.height, samplesPerFrame, 1 / frameSeconds, o.frames, o.warmup, 1 / *slowest, 1 / *fastest,
        o.frames / frames.total, kTargetFps);
    std::printf("interactive processor seconds: %.1f ms per frame\n", 1e3 * frames.processor / o.frames);
    {
        const auto [fast, slow] =
            std::minmax_element(denoisedFrames.seconds.begin(), denoisedFrames.seconds.end());
        std::printf(
            "interactive with the built-in denoiser (the program's own without an AI denoiser): %.1f fps "
            "(%.1f to %.1f fps; %.1f ms processor seconds per frame); its first %d frames after switching "
            "it on: %.1f ms\n",
            1 / median(denoisedFrames.seconds), 1 / *slow, 1 / *fast,
            1e3 * denoisedFrames.processor / o.frames, std::min(kFirstFrames, o.warmup),
            1e3 * denoisedFrames.first);
    }
    std::printf("offline %d x %d, %d samples (render seconds without the load; median of %d rounds of %d):",
                o.offlineWidth, o.offlineHeight, o.samples, o.rounds, o.repeat);
    for (size_t c = 0; c < runs.size(); ++c)
        std::printf("%s %u thread%s %.3f s (%.3f processor s)", c ? "," : "", runs[c].threads,
                    runs[c].threads == 1 ? "" : "s", runs[c].seconds, runs[c].processor);
    std::printf("\n");
    bool speedUpsFinite = true;
    for (size_t c = 1; c < runs.size(); ++c) {
        const double speedUp = one.seconds / runs[c].seconds;
        speedUpsFinite = speedUpsFinite && std::isfinite(speedUp);
        std::printf("speed-up from 1 to %u threads: %.2fx", runs[c].threads, speedUp);
        if (runs[c].threads == kTargetThreads)
            std::printf(" (target >= %.0fx from 1 to %u threads%s)", kTargetSpeedUp, kTargetThreads,
                        cores < int(kTargetThreads) ? "; fewer processors than that here" : "");
        std::printf("\n");
    }
    bool togetherSane = true;
    if (!togetherSeconds.empty()) {
        const double each = median(togetherSeconds);
        togetherSane = saneSeconds(each);
        std::printf(
            "%u one-thread renders at once, each its own process: %.3f s each (1 alone: %.3f s); the speed-up "
            "%u threads could reach here sharing nothing: %.2fx\n",
            together, each, one.seconds, together, together * one.seconds / each);
    }
    bool boundSane = true;
    if (boundRun) {
        std::string list;
        for (int p : bound.processors) list += (list.empty() ? "" : ",") + std::to_string(p);
        const double speedUp = median(bound.speedUps);
        boundSane = std::isfinite(speedUp) && speedUp > 0;
        std::printf(
            "on the same %u processors (%s): one thread alone on each %.3f to %.3f s (one average processor: "
            "%.3f s), %u threads bound to them %.3f s; speed-up %.2fx (median of %d rounds; ",
            kTargetThreads, list.c_str(), bound.fastestOne, bound.slowestOne, median(bound.oneMeans),
            kTargetThreads, median(bound.threadSeconds), speedUp, o.boundRounds);
        const auto [low, high] = std::minmax_element(bound.speedUps.begin(), bound.speedUps.end());
        std::printf("%.2fx to %.2fx) (target >= %.0fx)\n", *low, *high, kTargetSpeedUp);
    } else {
        std::printf("on the same processors: fewer than %u processors here, not measured\n", kTargetThreads);
    }
    // Figures that cannot be right fail the run: a frame of no time, no samples, a child that
    // ran on other threads than asked.
    const bool sane = saneSeconds(frameSeconds) && saneSeconds(*fastest) && frames.samples > 0 &&
                      saneSeconds(median(denoisedFrames.seconds)) && denoisedFrames.samples > 0 &&
                      threadsRight && speedUpsFinite && togetherSane && boundSane;
    return sane ? 0 : 1;
}
