// The adaptive-sampling pass: before a frame's samples are traced, each 8 x 8 block of pixels
// is marked converged once its remaining noise is below the noise threshold, and the path
// tracer traces no more samples for its pixels until the accumulation restarts.
//
// The noise comes from each pixel's second moment: the path tracer sums the squared luminance
// of its samples and counts them (u66, a float RGBA per pixel that already exists beside the
// sums: no new memory, where a second accumulation of every other sample would take another
// image of sums). The standard error of a pixel's mean is sqrt(variance / count); the block's
// noise is the largest of its pixels' and its one-pixel rim's (the rim keeps neighbouring
// blocks from stopping far apart, which would show as 8 x 8 seams; a neighbour that stopped
// already takes no part), each relative to the mean luminance over the same pixels or to the
// pixel's own where that is brighter, so that the threshold means the same for a dark image
// and a bright one, a dark pixel in a bright block is weighed as the eye sees it there, and a
// highlight as the eye sees it. A block whose own samples have not differed yet waits longer
// (kAdaptiveFlatMinSamples).
//
// A device judges only the rows it renders (the control block's bands, as its last trace
// dealt them): the rows it rendered before a new deal keep their old moments and marks, and
// pixels it never traced have no count; neither takes part.
// Outputs: the pixels' marks (u67), the blocks' (u68, 1 converged, 0 refining) and each
// pixel's block noise in "Noise Level" (u33), 0 once converged, for the active-pixel overlay.
#include <algorithm>
#include <cmath>

#include "Data/compute_kernels.h"
#include "Data/path_tracing_math.h"
#include "Data/records/dispatch_control.h"
#include "Data/records/image_options.h"
#include "Data/records/per_frame.h"
#include "Data/records/registers.h"
#include "platform/softgpu/bindings.h"
#include "platform/softgpu/shader_registry.h"

namespace nebx::kernels {

namespace {

struct Sums {
    float v[4];
};

// The noise level written while a block cannot stop yet: above any threshold.
constexpr float kStillRefining = 1.0f;

void adaptiveSampling(const softgpu::ComputeGroup& g) {
    const softgpu::Bindings& b = *g.bindings;
    const ExposureBlock exposure = b.cbuffer<ExposureBlock>(kRegImageOptions.index);
    const HLSLPerFrameData frame = b.cbuffer<HLSLPerFrameData>(kRegPerFrame.index);
    const HLSLControlData control = b.cbuffer<HLSLControlData>(kRegControl.index);
    const softgpu::RWStructuredBuffer<Sums> sums = b.rwStructured<Sums>(kRegAccumulation.index);
    const softgpu::RWStructuredBuffer<Sums> moments = b.rwStructured<Sums>(kRegAccumulationMoment.index);
    const softgpu::RWTypedBuffer<uint32_t> pixels = b.rwTyped<uint32_t>(kRegConvergedPixels.index);
    const softgpu::RWTypedBuffer<uint32_t> blocks = b.rwTyped<uint32_t>(kRegConvergedBlocks.index);
    const softgpu::RWTypedBuffer<float> noise = b.rwTyped<float>(kRegNoiseLevel.index);
    const uint32_t w = uint32_t(std::max(frame.cam.pxWidth, 0)),
                   h = uint32_t(std::max(frame.cam.pxHeight, 0));
    const uint64_t count = uint64_t(w) * h;
    if (count == 0 || sums.size() < count || moments.size() < count || pixels.size() < count) return;
    const uint32_t x0 = g.groupId.x * kAdaptiveBlockSize, y0 = g.groupId.y * kAdaptiveBlockSize;
    if (x0 >= w || y0 >= h) return;
    const uint32_t x1 = std::min(w, x0 + kAdaptiveBlockSize), y1 = std::min(h, y0 + kAdaptiveBlockSize);
    const uint32_t block = g.groupId.y * ((w + kAdaptiveBlockSize - 1) / kAdaptiveBlockSize) + g.groupId.x;
    const bool noiseOut = noise.size() >= count;
    // The path tracer's imageRow the other way round.
    const uint32_t band = control.rowStride != 0 ? control.rowGroupSize : 0;
    auto rendered = [&](uint32_t y) {
        if (band == 0) return true;
        const uint32_t at = y % band;
        return at >= control.rowStrideOffset && at < control.rowStrideOffset + control.rowStride;
    };
    auto finish = [&](bool converged, float level) {
        if (block < blocks.size()) blocks.storeScalar(block, converged ? 1u : 0u);
        for (uint32_t y = y0; y < y1; ++y) {
            if (!rendered(y)) continue;
            for (uint32_t x = x0; x < x1; ++x) {
                const uint32_t i = y * w + x;
                // A converged pixel's mark may hold what the path tracer keeps in it.
                if (converged && pixels[i] == 0) pixels.storeScalar(i, 1u);
                if (noiseOut) noise.storeScalar(i, level);
            }
        }
    };
    // A block that stopped stays so: the path tracer clears the marks when it restarts.
    bool marked = true, traced = false;
    for (uint32_t y = y0; y < y1 && marked; ++y) {
        if (!rendered(y)) continue;
        for (uint32_t x = x0; x < x1; ++x) {
            const uint32_t i = y * w + x;
            if (moments[i].v[3] < 1.0f) continue;
            traced = true;
            if (pixels[i] == 0) {
                marked = false;
                break;
            }
        }
    }
    if (!traced) return finish(true, 0.0f);
    if (marked) return finish(true, 0.0f);
    // The samples of the block's refining pixels: a rim pixel with fewer stopped at an earlier
    // pass. (Its mark would say so too, but a neighbour may write that within this dispatch.)
    float ownSamples = 0.0f;
    for (uint32_t y = y0; y < y1; ++y)
        if (rendered(y))
            for (uint32_t x = x0; x < x1; ++x) ownSamples = std::max(ownSamples, moments[y * w + x].v[3]);

    // Each counted pixel's standard error and mean luminance.
    struct Judged {
        float error, mean;
    };
    Judged judged[(kAdaptiveBlockSize + 2) * (kAdaptiveBlockSize + 2)];
    float luminanceSum = 0.0f;
    uint32_t counted = 0, fewestOwn = ~0u;
    // No pixel of the block has shown noise yet (see kAdaptiveFlatMinSamples); a noisy rim
    // does not count, or a black block beside a lit one would not wait.
    bool flat = true;
    const uint32_t wx0 = x0 > 0 ? x0 - 1 : 0, wy0 = y0 > 0 ? y0 - 1 : 0;
    const uint32_t wx1 = std::min(w, x1 + 1), wy1 = std::min(h, y1 + 1);
    for (uint32_t y = wy0; y < wy1; ++y) {
        if (!rendered(y)) continue;
        for (uint32_t x = wx0; x < wx1; ++x) {
            const uint32_t i = y * w + x;
            const Sums m = moments[i];
            const float n = m.v[3];
            if (n < 1.0f) continue;
            const bool own = x >= x0 && x < x1 && y >= y0 && y < y1;
            // A neighbour that stopped no longer refines: its pixels' noise, which was under the
            // threshold of its own brightness, would hold a darker block for ever.
            if (!own && n < ownSamples) continue;
            // The block's own pixels need their minimum; the rim's only count once they have it.
            if (n < float(kAdaptiveMinSamples)) {
                if (own) return finish(false, kStillRefining);
                continue;
            }
            const Sums s = sums[i];
            const float mean = luminance(Vec3{s.v[0], s.v[1], s.v[2]}) / n;
            // The unbiased sample variance; rounding may leave it a little below zero.
            const float variance = std::max(0.0f, (m.v[0] / n - mean * mean) * n / (n - 1.0f));
            judged[counted] = {std::sqrt(variance / n), std::max(mean, 0.0f)};
            // Within a few times the rounding of float sums of one value repeated (a per-sample
            // spread of 0.3 %).
            if (own) flat = flat && variance <= 1e-5f * mean * mean;
            if (own) fewestOwn = std::min(fewestOwn, uint32_t(n));
            luminanceSum += judged[counted].mean;
            ++counted;
        }
    }
    if (counted == 0) return finish(false, kStillRefining);
    if (flat && fewestOwn < kAdaptiveFlatMinSamples) return finish(false, kStillRefining);
    const float brightness = luminanceSum / float(counted);
    // A pixel brighter than the block is judged against itself: the eye sees its noise relative
    // to it, and a sun's glint, whose samples spread over thousands, would otherwise hold its
    // block at any threshold. A black block (the empty background) has no noise at all: it
    // stops past the flat minimum.
    float level = 0.0f;
    for (uint32_t k = 0; k < counted; ++k) {
        const float against = std::max(judged[k].mean, brightness);
        level = std::max(
            level, against > 1e-8f ? judged[k].error / against : (judged[k].error > 0.0f ? 1.0f : 0.0f));
    }
    if (level < exposure.noiseThreshold) return finish(true, 0.0f);
    finish(false, std::max(level, exposure.noiseThreshold));
}

void registerAdaptiveSampling() {
    softgpu::registerComputeKernel("CSMain_AdaptiveSampling", adaptiveSampling, kAdaptiveBlockSize,
                                   kAdaptiveBlockSize, 1);
}

}  // namespace

const softgpu::KernelBlob kAdaptiveSamplingCS = softgpu::computeKernelBlob(
    "CSMain_AdaptiveSampling", kAdaptiveBlockSize, kAdaptiveBlockSize, 1, registerAdaptiveSampling);

}  // namespace nebx::kernels
