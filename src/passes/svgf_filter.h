// SvgfFilter: the viewport's real-time denoiser for the frames no AI denoiser takes. A compute
// pass first makes each pixel's word (the surface, its layer and which channels the filter
// divides by their albedo); a temporal pass accumulates colour, luminance moments and a history
// count along the motion vectors where the history's words are the pixels'; then a fixed
// number of edge-aware wavelet passes smooth the result, weighing taps by the words.
// Post-processing owns two: one for the main colour layer (kind 0) and one for the checker
// layer (kind 1).
#pragma once

#include <cstdint>

#include "sdkutils/base/char_string.h"
#include "src/passes/render_pass_helper.h"

namespace nebx {

class SvgfFilter {
public:
    SvgfFilter() = default;
    SvgfFilter(const SvgfFilter&) = delete;
    SvgfFilter& operator=(const SvgfFilter&) = delete;

    // Binds the filter to the helper and names it; uploads its quad.
    void setUp(RenderPassHelper* helper, int32_t kind, const char* name);
    // The passes (once) and the twelve resources of a render size. With skip only records
    // without memory. The eight textures take the next render-target slots of `slots`.
    bool createResources(bool skip, int32_t width, int32_t height, int32_t& slots);
    // Clears the histories and variances of one parity to zero.
    void clearHistory(int32_t parity);
    // The words of parity c, the temporal pass into parity c from parity p, then the wavelet
    // iterations.
    void run(int32_t c, int32_t p, TrackedResource& albedo, TrackedResource& reflectedAlbedo,
             TrackedResource& additional, int32_t sampleCount, int32_t frameIndex);
    // The result the resolve and the composite read: variance [1] when spatial filtering is
    // off, else variance [iterations mod 2].
    TrackedResource& finalVariance();
    bool hasPreviousBuffers() const { return bool(normDepthPrev) && bool(svgfIDPrev); }

    int32_t width = 0;
    int32_t height = 0;
    int32_t kind = 0;
    int32_t temporalOn = 1;
    // The next run takes nothing from the history: a restart whose light changed, where the
    // history at each pixel shows the old light however well the surfaces match.
    bool historyStale = false;
    int32_t spatialOn = 1;
    int32_t iterations = 0;
    // The beauty's scale, which the remodulate gives "Additional" (PostShared::preExposure).
    float preExposure = 1.0f;
    float strength = 0.5f;
    TsUtils::CharString name;

    // Inputs, bound by post-processing.
    TrackedResource velocity, colour, normDepth, svgfID;
    // Owned: the previous frame's normal-and-depth and ids, histories and variances, and the
    // words (one a pixel) by parity as the histories they describe: the temporal pass compares
    // parity p's with parity c's, the wavelet passes weigh by parity c's.
    TrackedResource normDepthPrev, svgfIDPrev;
    TrackedResource colorHistory[2], momentsHistory[2], historyCounter[2], colorVar[2];
    TrackedResource filterIds[2];

    RenderPass temporalPass, filterIdPass, waveletPass;

private:
    RenderPassHelper* m_helper = nullptr;
    OverlayMesh m_quad;
    TsUtils::Table<DrawRange> m_ranges{100};
};

}  // namespace nebx
