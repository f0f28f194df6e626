/*
 * Draws the finished frame with one raster pass that reads 24 input textures and writes one target
 * of the output's size. The HDR flag decides both the format createPipeline gives the pass and the
 * channel size createTextures gives the target, so the two must be made under the same flag. run
 * then lists the denoisers' textures and the shared ones in the kernel's slot order, copies in the
 * constants and draws, which needs the pipeline and the target to be there already.
 */
#include "src/passes/composite_pass.h"

#include <cstring>

#include "Data/post_process_kernels.h"
#include "src/passes/post_process.h"

namespace nebx {

using softgpu::Format;

void CompositePass::createPipeline(PostContext& c, bool force) {
    // A kept pipeline would still have the target format it was built with, so a forced call drops
    // it and lets the check below build it again.
    if (force) pass.pipelineState.reset();
    if (!pass)
        c.rasterPass(pass, kernels::kCompositePS,
                     c.shared->hdrOutput ? Format::R16G16B16A16Float : Format::R8G8B8A8Unorm, {0, 0x15},
                     kInputs, kConstants);
    // Set on every call, even when the pipeline is kept, so that the viewport follows the current
    // output size.
    pass.setFullViewport(uint32_t(c.shared->outputWidth), uint32_t(c.shared->outputHeight));
}

bool CompositePass::createTextures(PostContext& c, int32_t& slots) {
    (void)slots;
    // Four channels of 2 bytes with HDR output (8 bytes a pixel) or of 1 byte without it (4
    // bytes), matching the format chosen in createPipeline.
    finalResult = c.createTarget(uint32_t(c.shared->outputWidth), uint32_t(c.shared->outputHeight), 4,
                                 c.shared->hdrOutput ? 2 : 1, "texFinalResult");
    if (!finalResult) return false;
    // The view goes to the fixed slot 0, so the caller's slot count is left as it came.
    c.helper->createRenderTargetView(finalResult, 0);
    return true;
}

void CompositePass::run(PostContext& c, int32_t cur, const CompositeFrame& frame, TrackedResource& image,
                        TrackedResource& exposurePartials) {
    PostShared& s = *c.shared;
    // The table is an owned buffer view in the last slot.
    TrackedResource lut = TrackedResource::placeholder(frame.lutElementCount, 1, frame.lutStride);
    // This record lives only for the call and borrows the frame's table; its state is filled in by
    // hand as readable by a pixel shader.
    lut.resource = frame.lut;
    lut.state = softgpu::ResourceStates::PixelShaderResource;
    SvgfFilter& rgb = s.rgbDenoiser;
    SvgfFilter& checker = s.checkerDenoiser;
    // The position in this list is the slot the kernel reads, for example the history counter at
    // 4, the normals and depth at 6 and the table at 23. Swapping two entries still compiles but
    // feeds the kernel the wrong textures.
    TrackedResource* inputs[kInputs] = {&image,
                                        &rgb.colour,
                                        &s.albedo,
                                        &rgb.colorHistory[cur],
                                        &rgb.historyCounter[cur],
                                        &rgb.finalVariance(),
                                        &rgb.normDepth,
                                        &rgb.velocity,
                                        &s.additional,
                                        &checker.colour,
                                        &checker.colorHistory[cur],
                                        &checker.historyCounter[cur],
                                        &checker.finalVariance(),
                                        &checker.normDepth,
                                        &checker.velocity,
                                        &s.noiseLevel,
                                        &exposurePartials,
                                        &s.autoExposure,
                                        &s.worldPosition,
                                        &rgb.svgfID,
                                        &checker.svgfID,
                                        &s.reflectedAlbedo,
                                        &s.materialParams,
                                        &lut};
    for (int32_t i = 0; i < kInputs; ++i) pass.textureInputs[i] = inputs[i];
    pass.outputs[0] = &finalResult;
    const CompositeConstants k =
        compositeConstants(s.settings, frame, c.aiActive, s.renderWidth, s.renderHeight, s.hdrOutput,
                           s.outputWidth, s.outputHeight);
    // The struct is copied byte for byte, so the order of its members is the layout the kernel
    // sees.
    std::memcpy(pass.rootConstants.items(), &k, sizeof k);
    pass.draw(c.quadRanges);
    // The pass outlives this call but the table's record does not, so the pointers are cleared
    // once the draw is recorded. The output may stay, being a member beside the pass.
    for (int32_t i = 0; i < kInputs; ++i) pass.textureInputs[i] = nullptr;
}

}  // namespace nebx
