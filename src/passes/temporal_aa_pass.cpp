#include "src/passes/temporal_aa_pass.h"

#include "Data/post_process_kernels.h"

namespace nebx {

void TemporalAaPass::createPipelines(PostContext& c) {
    c.rasterPass(pass, kernels::kTaaPS, softgpu::Format::R16G16B16A16Float, {0, 0x15}, 4, 1);
    pass.setFullViewport(uint32_t(c.shared->outputWidth), uint32_t(c.shared->outputHeight));
}

bool TemporalAaPass::createTextures(PostContext& c, int32_t& slots) {
    const char* const kNames[2] = {"texTAAOutput[0]", "texTAAOutput[1]"};
    for (int32_t i = 0; i < 2; ++i)
        output[i] = c.createTarget(uint32_t(c.shared->outputWidth), uint32_t(c.shared->outputHeight), 4, 2,
                                   kNames[i]);
    if (!output[0] || !output[1]) return false;
    for (TrackedResource& t : output) c.helper->createRenderTargetView(t, slots++);
    return true;
}

bool TemporalAaPass::runs(const PostContext& c) const {
    const PostShared& s = *c.shared;
    return !c.aiActive && denoiseBlendOf(s.settings) < 1e-6f && s.settings.temporalAaOn && pass;
}

void TemporalAaPass::run(PostContext& c, int32_t cur, TrackedResource& image) {
    PostShared& s = *c.shared;
    // Only a restart's frame blends with the history. Later frames show the accumulation's
    // running mean, already every sample's average: blending it again with the last output
    // would weigh the first samples (the first one a pinhole's, through the lens centre) far
    // above their share and keep a defocused image sharp for many frames.
    if (!runs(c) || !s.restart) {
        c.helper->copyTexture(image, output[cur]);
        return;
    }
    TrackedResource* inputs[4] = {&image, &output[1 - cur], &s.rgbDenoiser.velocity,
                                  &s.checkerDenoiser.velocity};
    for (int32_t i = 0; i < 4; ++i) pass.textureInputs[i] = inputs[i];
    pass.outputs[0] = &output[cur];
    pass.setConstant(0, s.restart ? 1u : 0u);
    pass.draw(c.quadRanges);
}

}  // namespace nebx
