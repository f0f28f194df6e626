/*
 * Gives the passes their shared device work: reading the denoise blend out of the settings, making
 * render targets and building full-screen pipelines through the helper.
 */
#include "src/passes/post_pass.h"

#include <cstring>

#include "Data/post_process_kernels.h"

namespace nebx {

float denoiseBlendOf(const PostProcessParams& s) {
    float blend;
    // The blend is a float stored as raw bits in reserved1, so the four bytes are copied as they
    // are.
    std::memcpy(&blend, &s.reserved1, 4);
    return blend;
}

TrackedResource PostContext::createTarget(uint32_t width, uint32_t height, uint32_t channels, uint32_t bytes,
                                          const char* name) const {
    return helper->createTexture(width, height, channels, bytes, 0.0f, 2,
                                 softgpu::ResourceFlags::AllowRenderTarget,
                                 softgpu::ResourceStates::RenderTarget, name);
}

void PostContext::rasterPass(RenderPass& pass, const softgpu::KernelBlob& kernel, softgpu::Format target,
                             std::initializer_list<uint32_t> samplers, int32_t inputs, int32_t constants,
                             int32_t structuredInputs) const {
    // A pass that already exists is kept, so callers may repeat the call; rebuilding one means
    // clearing it first.
    if (pass || !helper) return;
    helper->createPixelPass(pass, kernel, kernels::kFullScreenVS, quad, {target}, samplers, inputs, constants,
                            structuredInputs);
}

}  // namespace nebx
