// The composition guides' cost per viewport frame on the software GPU: the guide pass into a
// cleared gizmo layer of the display's size, for each of the five guides at line widths 1, 3
// and 15, and the composite that lays the layer over the frame (the same for every guide).
// Prints the median milliseconds of each over the frames.
//
//   grid_overlay [--quick] [--width W] [--height H] [--frames N]
//
// The overlay runs in every presented frame while the guides are shown; the interactive
// frame of the sample scene takes some hundreds of milliseconds on this GPU.
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/common/bench_args.h"
#include "bench/common/bench_process.h"
#include "bench/common/bench_stats.h"
#include "bench/common/software_device.h"
#include "platform/softgpu/resource.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/device.h"
#include "src/passes/grid_overlay.h"
#include "src/passes/render_pass_helper.h"
#include "src/renderer/overlay_composite.h"

namespace {

using Clock = std::chrono::steady_clock;
using softgpu::ResourceStates;

using kxbench::millisecondsSince;

const char* const kGuideNames[] = {"rule of thirds", "central cross", "golden spiral", "golden ratio",
                                   "diagonals"};

}  // namespace

int main(int argc, char** argv) {
    kxbench::FrameRun run{1920, 1080, 40};
    if (!kxbench::readFrameRunArgs(argc, argv, "grid_overlay", run, {320, 180, 3})) return 2;
    const int32_t width = run.width, height = run.height, frames = run.frames;
    kxbench::quietLog();
    kxbench::SoftwareDevice gpu;
    if (!gpu.create()) {
        std::fprintf(stderr, "grid_overlay: no software device\n");
        return 1;
    }
    int status = 0;
    {
        nebx::RenderPassHelper helper(gpu.device.get());
        nebx::GridOverlay grid;
        grid.helper = &helper;
        grid.width = uint32_t(width), grid.height = uint32_t(height);
        grid.buildGuides();
        grid.bands.upload(helper);
        grid.createPass();
        nebx::TrackedResource layer = helper.createTexture(uint32_t(width), uint32_t(height), 4, 1, 0.0f, 2,
                                                           softgpu::ResourceFlags::AllowRenderTarget,
                                                           ResourceStates::RenderTarget, "layer");
        nebx::TrackedResource frame = helper.createTexture(uint32_t(width), uint32_t(height), 4, 1, 0.0f, 2,
                                                           softgpu::ResourceFlags::AllowRenderTarget,
                                                           ResourceStates::RenderTarget, "frame");
        helper.createRenderTargetView(layer, 0);
        helper.createRenderTargetView(frame, 1);
        nebx::OverlayComposite composite(gpu.d3d, softgpu::Format::R8G8B8A8Unorm);
        if (!grid.pass || !layer || !frame || !composite.pipelineState) {
            std::fprintf(stderr, "grid_overlay: the passes or targets could not be made\n");
            status = 1;
        } else {
            auto finish = [&] {
                gpu.direct->execute();
                gpu.direct->waitIdle();
            };
            finish();
            std::printf("guide pass at %d x %d, median of %d frames (ms):\n", width, height, frames);
            std::printf("  %-15s %8s %8s %8s\n", "guide", "1 px", "3 px", "15 px");
            grid.shown = 1;
            grid.lineColor[0] = 0, grid.lineColor[1] = 1, grid.lineColor[2] = 0;
            for (int32_t g = 0; g < nebx::GridOverlay::kGuideCount; ++g) {
                grid.guideIndex = g;
                std::printf("  %-15s", kGuideNames[g]);
                for (int32_t lineWidth : {1, 3, 15}) {
                    grid.lineWidth = lineWidth;
                    std::vector<double> ms;
                    for (int32_t i = 0; i < frames; ++i) {
                        // Each render is a frame of its own: its views go to a fresh part of
                        // the heap (600 renders' views would overrun one frame's, and the
                        // later guides would not be drawn at all).
                        helper.startFrameViews();
                        helper.createRenderTargetView(layer, 0);
                        const Clock::time_point start = Clock::now();
                        grid.render(layer, 1);
                        finish();
                        ms.push_back(millisecondsSince(start));
                    }
                    std::printf(" %8.3f", kxbench::median(ms));
                }
                std::printf("\n");
            }
            // A clear alone, which the frame makes whether or not guides are shown.
            std::vector<double> clearMs, compositeMs;
            const float none[4] = {0, 0, 0, 0};
            for (int32_t i = 0; i < frames; ++i) {
                const Clock::time_point start = Clock::now();
                helper.clearRenderTarget(layer, none);
                finish();
                clearMs.push_back(millisecondsSince(start));
            }
            grid.guideIndex = 0, grid.lineWidth = 3;
            grid.render(layer, 1);
            finish();
            for (int32_t i = 0; i < frames; ++i) {
                helper.transition(layer, ResourceStates::PixelShaderResource);
                helper.transition(frame, ResourceStates::RenderTarget);
                const Clock::time_point start = Clock::now();
                composite.draw(helper.list(), layer.resource.get(), helper.renderTargetCpu(1),
                               uint32_t(width), uint32_t(height));
                finish();
                compositeMs.push_back(millisecondsSince(start));
                helper.transition(layer, ResourceStates::RenderTarget);
            }
            std::printf("layer clear: %.3f ms\n", kxbench::median(clearMs));
            std::printf("composite: %.3f ms\n", kxbench::median(compositeMs));
            // The composited frame's bytes (the guides laid over it again and again), so that a
            // change of the composite shows whether its pixels stayed the same.
            const softgpu::SubresourceLayout& l = frame.resource->layout(0);
            uint64_t hash = 1469598103934665603ull;
            for (int32_t y = 0; y < height; ++y) {
                const uint8_t* row = frame.resource->hostData() + l.offset + uint64_t(y) * l.rowPitch;
                for (int32_t x = 0; x < width * 4; ++x) hash = (hash ^ row[x]) * 1099511628211ull;
            }
            std::printf("composited frame: %016llx\n", static_cast<unsigned long long>(hash));
        }
    }
    gpu.release();
    return status;
}
