/*
 * Draws one full-screen pass that blends both filters' results, the frame's colour, the history
 * and the denoiser output into a four-channel half-float image. The pipeline's viewport and the
 * image take the same output size, and run binds inputs, target and constants before it draws.
 */
#include "src/passes/resolve_pass.h"

#include <cstring>

#include "Data/post_process_kernels.h"

namespace nebx {

void ResolvePass::createPipelines(PostContext& c) {
    c.rasterPass(pass, kernels::kResolvePS, softgpu::Format::R16G16B16A16Float, {0}, 8,
                 int32_t(sizeof(ResolveConstants) / 4));
    pass.setFullViewport(uint32_t(c.shared->outputWidth), uint32_t(c.shared->outputHeight));
}

bool ResolvePass::createTextures(PostContext& c, int32_t& slots) {
    image = c.createTarget(uint32_t(c.shared->outputWidth), uint32_t(c.shared->outputHeight), 4, 2,
                           "texPostTemp");
    // A failed creation returns before `slots` advances, so no slot is used up without a view.
    if (!image) return false;
    c.helper->createRenderTargetView(image, slots++);
    return true;
}

void ResolvePass::run(PostContext& c, TrackedResource& history, TrackedResource& denoised) {
    if (!pass) return;
    PostShared& s = *c.shared;
    // finalVariance picks its texture from the filter's current spatialOn and iterations, so both
    // must still hold the values that filter ran with.
    TrackedResource* inputs[8] = {&s.rgbDenoiser.finalVariance(),
                                  &s.checkerDenoiser.finalVariance(),
                                  &s.albedo,
                                  &s.additional,
                                  &s.rgbDenoiser.colour,
                                  &history,
                                  &denoised,
                                  &s.rgbDenoiser.svgfID};
    for (int32_t i = 0; i < 8; ++i) pass.textureInputs[i] = inputs[i];
    pass.outputs[0] = &image;
    const ResolveConstants k{denoiseBlendOf(s.settings), c.aiActive ? 1u : 0u, uint32_t(s.renderWidth),
                             uint32_t(s.renderHeight), s.preExposure};
    std::memcpy(pass.rootConstants.items(), &k, sizeof k);
    pass.draw(c.quadRanges);
}

}  // namespace nebx
