// The viewport's real-time filter on the software GPU, as post-processing runs it in every
// interactive frame: the temporal pass and five wavelet passes over a generated frame of the
// interactive size (a floor, a wall and boxes in front of them, each its own surface, with the
// noise of a sample or two that changes from frame to frame). Prints the median milliseconds of
// a whole run and of the temporal pass alone (the wavelet passes are the rest), the processor
// milliseconds of a run, and a hash of the filtered colour after the last frame, so that a
// change of the filter shows whether its pixels stayed the same.
//
//   svgf_filter [--quick] [--width W] [--height H] [--frames N]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "bench/common/bench_args.h"
#include "bench/common/bench_process.h"
#include "bench/common/bench_stats.h"
#include "bench/common/software_device.h"
#include "platform/softgpu/kernel_math.h"
#include "platform/softgpu/resource.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/device.h"
#include "src/passes/render_pass_helper.h"
#include "src/passes/svgf_filter.h"

namespace {

using Clock = std::chrono::steady_clock;
using softgpu::ResourceStates;

struct Half4 {
    uint16_t v[4];
};
Half4 half4(float r, float g, float b, float a) {
    return {{softgpu::floatToHalfBits(r), softgpu::floatToHalfBits(g), softgpu::floatToHalfBits(b),
             softgpu::floatToHalfBits(a)}};
}

// The surface under pixel (x, y): 0 the floor, 1 the wall, 2 + i box i.
struct Surface {
    uint32_t id;
    float nx, ny, nz, depth;
    float albedo[3];
};

Surface surfaceAt(int32_t x, int32_t y, int32_t w, int32_t h) {
    const float u = float(x) / float(w), v = float(y) / float(h);
    static const float boxes[3][4] = {
        {0.15f, 0.45f, 0.35f, 0.8f}, {0.5f, 0.3f, 0.62f, 0.75f}, {0.7f, 0.55f, 0.9f, 0.9f}};
    for (uint32_t b = 0; b < 3; ++b)
        if (u >= boxes[b][0] && v >= boxes[b][1] && u < boxes[b][2] && v < boxes[b][3]) {
            // The box's front and its side, facing other ways.
            const bool side = u > boxes[b][2] - 0.03f;
            return {2 + b,
                    side ? 0.9f : 0.0f,
                    0.0f,
                    side ? 0.44f : 1.0f,
                    4.0f + float(b) + 0.5f * v,
                    {0.2f + 0.3f * float(b), 0.5f, 0.8f - 0.25f * float(b)}};
        }
    if (v > 0.6f) return {0, 0.0f, 1.0f, 0.0f, 12.0f - 10.0f * (v - 0.6f), {0.6f, 0.55f, 0.5f}};
    // The wall carries a texture of stripes in its albedo.
    const float stripe = (x / 8) % 2 ? 0.7f : 0.4f;
    return {1, 0.0f, 0.0f, 1.0f, 15.0f, {stripe, stripe, 0.9f}};
}

template <class T>
void fill(nebx::TrackedResource& r, const std::vector<T>& data) {
    std::memcpy(r.resource->hostData(), data.data(), data.size() * sizeof(T));
}

}  // namespace

int main(int argc, char** argv) {
    kxbench::FrameRun run{640, 360, 20};
    if (!kxbench::readFrameRunArgs(argc, argv, "svgf_filter", run, {160, 90, 2})) return 2;
    const int32_t width = run.width, height = run.height, frames = run.frames;
    kxbench::quietLog();
    kxbench::SoftwareDevice gpu;
    if (!gpu.create()) {
        std::fprintf(stderr, "svgf_filter: no software device\n");
        return 1;
    }
    int status = 0;
    {
        const uint32_t w = uint32_t(width), h = uint32_t(height), n = w * h;
        nebx::RenderPassHelper helper(gpu.device.get());
        nebx::SvgfFilter filter;
        filter.setUp(&helper, 0, "rgbDenoiser");
        filter.iterations = 5;
        int32_t slots = 0;
        auto buffer = [&](uint32_t bytes, const char* name) {
            return helper.createUavBuffer(w, h, bytes, false, ResourceStates::UnorderedAccess, name);
        };
        const bool made = filter.createResources(false, width, height, slots);
        filter.velocity = buffer(8, "velocity");
        filter.colour = buffer(8, "colour");
        filter.normDepth = buffer(8, "normDepth");
        filter.svgfID = buffer(4, "svgfID");
        nebx::TrackedResource albedo = buffer(8, "albedo"), reflected = buffer(8, "reflected"),
                              additional = buffer(16, "additional");
        if (!made || !filter.velocity || !filter.colour || !filter.normDepth || !filter.svgfID || !albedo ||
            !reflected || !additional) {
            std::fprintf(stderr, "svgf_filter: the passes or targets could not be made\n");
            status = 1;
        } else {
            std::vector<Half4> normDepth(n), albedos(n), colour(n);
            std::vector<uint32_t> ids(n);
            std::vector<float> clean(size_t(n) * 3);
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x) {
                    const size_t i = size_t(y) * w + size_t(x);
                    const Surface s = surfaceAt(x, y, width, height);
                    ids[i] = s.id;
                    normDepth[i] = half4(s.nx, s.ny, s.nz, s.depth);
                    albedos[i] = half4(s.albedo[0], s.albedo[1], s.albedo[2], 1.0f);
                    const float light = 0.3f + 1.2f * float(x) / float(width);
                    for (int k = 0; k < 3; ++k) clean[i * 3 + size_t(k)] = s.albedo[k] * light;
                }
            fill(filter.normDepth, normDepth);
            fill(filter.svgfID, ids);
            fill(albedo, albedos);
            fill(reflected, albedos);
            fill(additional, std::vector<float>(size_t(n) * 4, 0.0f));
            fill(filter.velocity, std::vector<float>(size_t(n) * 2, 0.0f));
            std::mt19937 random(11);
            std::exponential_distribution<float> sample(1.0f);
            // A new frame's noise, then the filter run on it into parity c: its milliseconds,
            // and its processor seconds added to `processor`.
            double processor = 0;
            auto runFrame = [&](int32_t frame) {
                for (uint32_t i = 0; i < n; ++i) {
                    const float scale = sample(random);
                    colour[i] =
                        half4(clean[i * 3] * scale, clean[i * 3 + 1] * scale, clean[i * 3 + 2] * scale, 1.0f);
                }
                fill(filter.colour, colour);
                const double c0 = kxbench::processorSeconds();
                const Clock::time_point start = Clock::now();
                helper.startFrameViews();
                const int32_t c = frame % 2;
                filter.run(c, 1 - c, albedo, reflected, additional, frame + 1, frame);
                gpu.direct->execute();
                gpu.direct->waitIdle();
                processor += kxbench::processorSeconds() - c0;
                return kxbench::millisecondsSince(start);
            };
            // The histories fill first, so that the centre taps count as in a settled view.
            int32_t frame = 0;
            for (; frame < 10; ++frame) runFrame(frame);
            std::vector<double> runMs, temporalMs;
            processor = 0;
            for (int32_t i = 0; i < frames; ++i, ++frame) runMs.push_back(runFrame(frame));
            const double runProcessor = processor;
            // The hash of the last whole run's colour and variance.
            nebx::TrackedResource& out = filter.finalVariance();
            const softgpu::SubresourceLayout& l = out.resource->layout(0);
            uint64_t hash = 1469598103934665603ull;
            for (uint32_t y = 0; y < h; ++y) {
                const uint8_t* row = out.resource->hostData() + l.offset + uint64_t(y) * l.rowPitch;
                for (uint32_t x = 0; x < w * 8; ++x) hash = (hash ^ row[x]) * 1099511628211ull;
            }
            filter.spatialOn = 0;
            for (int32_t i = 0; i < frames; ++i, ++frame) temporalMs.push_back(runFrame(frame));
            std::printf("svgf_filter: %d x %d, %d frames, 5 wavelet passes\n", width, height, frames);
            std::printf("whole run: %.2f ms (%.1f processor ms)\n", kxbench::median(runMs),
                        runProcessor * 1000.0 / frames);
            std::printf("temporal pass alone: %.2f ms\n", kxbench::median(temporalMs));
            std::printf("filtered colour: %016llx\n", static_cast<unsigned long long>(hash));
        }
    }
    gpu.release();
    return status;
}
