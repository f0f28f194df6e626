/*
 * Blurs the resolved image along its motion in three raster passes that feed one another. The tile
 * pass reduces the two denoisers' velocity textures into tiles[0], the neighbour pass turns that
 * into tiles[1], and the gather pass reads tiles[1] with the image and writes the target.
 * Pipelines and tile textures have to exist before run(), which hands back whichever image the
 * next pass should read.
 */
#include "src/passes/motion_blur_pass.h"

#include <cstring>
#include "Data/post_process_kernels.h"

namespace nebx {

using softgpu::Format;

void MotionBlurPass::createPipelines(PostContext& c) {
    // Read before rasterPass can create the pass, so the constant is set only on the call that
    // first makes it; the viewports are set on every call.
    const bool made = bool(tilePass);
    c.rasterPass(tilePass, kernels::kMotionBlurTilePS, Format::R16G16Float, {0x14}, 2, 5);
    c.rasterPass(neighbourPass, kernels::kMotionBlurNeighbourPS, Format::R16G16Float, {0x14}, 2, 5);
    c.rasterPass(gatherPass, kernels::kMotionBlurGatherPS, Format::R16G16B16A16Float, {0x14}, 5, 6);
    if (!made && tilePass) tilePass.setConstant(0, kMotionBlurTileSize);
    const uint32_t w = uint32_t(c.shared->outputWidth), h = uint32_t(c.shared->outputHeight);
    // The same division as in createTextures, so that the viewport covers the tile textures
    // exactly.
    const uint32_t tx = divideUp(w, kMotionBlurTileSize), ty = divideUp(h, kMotionBlurTileSize);
    tilePass.setFullViewport(tx, ty);
    neighbourPass.setFullViewport(tx, ty);
    gatherPass.setFullViewport(w, h);
}

bool MotionBlurPass::createTextures(PostContext& c, int32_t& slots) {
    const uint32_t tx = divideUp(uint32_t(c.shared->outputWidth), kMotionBlurTileSize),
                   ty = divideUp(uint32_t(c.shared->outputHeight), kMotionBlurTileSize);
    const char* const kNames[2] = {"texMBTemp[0]", "texMBTemp[1]"};
    for (int32_t i = 0; i < 2; ++i) tiles[i] = c.createTarget(tx, ty, 2, 2, kNames[i]);
    // Leaves before a view is made, so a failure uses up no slots; success advances `slots` by
    // two.
    if (!tiles[0] || !tiles[1]) return false;
    for (TrackedResource& t : tiles) c.helper->createRenderTargetView(t, slots++);
    return true;
}

bool MotionBlurPass::runs(const PostContext& c, const TrackedResource* target) const {
    return c.shared->settings.motionBlurOn && gatherPass && target;
}

TrackedResource* MotionBlurPass::run(PostContext& c, TrackedResource& image, TrackedResource* target,
                                     float frameRate) {
    if (!runs(c, target)) return &image;
    PostShared& s = *c.shared;
    const uint32_t checkerOn = c.aiActive || denoiseBlendOf(s.settings) >= 1.0f ? 0 : 1;
    // 1 when the velocity is half as wide as the image, such as 960 against 1920.
    const uint32_t upscaled2x = s.rgbDenoiser.velocity.width * 2 == image.width ? 1 : 0;
    const MotionBlurTileConstants tile{kMotionBlurTileSize, image.width, image.height, checkerOn, upscaled2x};
    tilePass.textureInputs[0] = &s.rgbDenoiser.velocity;
    tilePass.textureInputs[1] = &s.checkerDenoiser.velocity;
    tilePass.outputs[0] = &tiles[0];
    std::memcpy(tilePass.rootConstants.items(), &tile, sizeof tile);
    tilePass.draw(c.quadRanges);

    // Reads what the tile pass has just written, so the draws cannot change places.
    neighbourPass.textureInputs[0] = &tiles[0];
    neighbourPass.outputs[0] = &tiles[1];
    neighbourPass.draw(c.quadRanges);

    const MotionBlurGatherConstants gather{s.settings.motionBlurExposureTime,
                                           frameRate,
                                           kMotionBlurTileSize,
                                           c.aiActive ? 1u : 0u,
                                           checkerOn,
                                           upscaled2x};
    // The position in this list is the texture input the kernel reads it from.
    TrackedResource* inputs[5] = {&s.rgbDenoiser.velocity, &s.checkerDenoiser.velocity, &tiles[1], &image,
                                  &s.rgbDenoiser.normDepth};
    for (int32_t i = 0; i < 5; ++i) gatherPass.textureInputs[i] = inputs[i];
    gatherPass.outputs[0] = target;
    std::memcpy(gatherPass.rootConstants.items(), &gather, sizeof gather);
    gatherPass.draw(c.quadRanges);
    return target;
}

}  // namespace nebx
