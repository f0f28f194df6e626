/*
 * Builds a glow image by drawing the frame down a chain of levels and then back up, ending in
 * upscale level 0. Both tables are indexed by level and filled together when the textures are
 * created, which must happen before a run. The number of levels used follows the iteration
 * setting, limited by the levels that exist.
 */
#include "src/passes/bloom_pass.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Data/post_process_kernels.h"
#include "src/passes/post_process.h"

namespace nebx {

using softgpu::Format;

void BloomPass::createPipelines(PostContext& c) {
    // The frame and the auto exposure buffer; the constants of BloomDownscaleConstants. Only the
    // first step reads the exposure: it holds the threshold against the colour as shown.
    c.rasterPass(downscalePass, kernels::kBloomDownscalePS, Format::R16G16B16A16Float, {0, 0x15}, 2,
                 int32_t(sizeof(BloomDownscaleConstants) / 4));
    c.rasterPass(upscalePass, kernels::kBloomUpscalePS, Format::R16G16B16A16Float, {0, 0x15}, 2, 1);
}

void BloomPass::clearLevels() {
    downscale.clear();
    upscale.clear();
}

bool BloomPass::createTextures(PostContext& c, int32_t& slots) {
    clearLevels();
    auto target = [&](const LevelSize& s, const std::string& name) {
        return c.createTarget(s.width, s.height, 4, 2, name.c_str());
    };
    const TsUtils::Table<LevelSize> levels =
        bloomLevelSizes(uint32_t(c.shared->outputWidth), uint32_t(c.shared->outputHeight));
    for (int32_t i = 0; i < levels.count(); ++i) {
        std::string index = "[";
        index += std::to_string(i);
        index += ']';
        TrackedResource down;
        if (i > 0) {
            // Level 0 gets no downscale texture, as the frame itself takes that place; an empty
            // entry is still added so both tables share the same index.
            down = target(levels[i], "texBloomDownscale" + index);
            // Without it the chain would draw into nothing and the later views would take
            // the slots one early.
            if (!down) return false;
            c.helper->createRenderTargetView(down, slots++);
        }
        TrackedResource up = target(levels[i], "texBloomUpscale" + index);
        if (!up) return false;
        c.helper->createRenderTargetView(up, slots++);
        // Added only once both targets are ready, so the tables stay equally long even when
        // creation stops midway.
        downscale.add(std::move(down));
        upscale.add(std::move(up));
    }
    return true;
}

void BloomPass::run(PostContext& c, TrackedResource& frame) {
    const PostProcessParams& s = c.shared->settings;
    if (!s.bloomOn || !c.helper || !downscalePass || !upscalePass) return;
    // Step i writes level i + 1, so n is at most one less than the level count: 6 levels and 8
    // iterations give 5. With no levels n is -1 and neither loop runs.
    const int32_t n = std::min(s.bloomIterations, upscale.count() - 1);
    for (int32_t i = 0; i < n; ++i) {
        downscalePass.textureInputs[0] = i == 0 ? &frame : &downscale[i];
        downscalePass.textureInputs[1] = &c.shared->autoExposure;
        downscalePass.outputs[0] = &downscale[i + 1];
        BloomDownscaleConstants k{uint32_t(i), s.bloomThreshold};
        std::copy(c.shared->exposureAndWB, c.shared->exposureAndWB + 4, k.exposureAndWB);
        k.autoExposureOn = s.autoExposure ? 1 : 0;
        std::memcpy(downscalePass.rootConstants.items(), &k, sizeof k);
        downscalePass.setFullViewport(downscale[i + 1].width, downscale[i + 1].height);
        downscalePass.draw(c.quadRanges);
    }
    // Runs from the smallest level up, since each step needs the result of the one below. With n =
    // 3, level 2 combines downscale 2 and 3, level 1 combines downscale 1 with upscale 2, and
    // level 0 combines the frame with upscale 1.
    for (int32_t i = n - 1; i >= 0; --i) {
        upscalePass.textureInputs[0] = i == 0 ? &frame : &downscale[i];
        upscalePass.textureInputs[1] = i == n - 1 ? &downscale[n] : &upscale[i + 1];
        upscalePass.outputs[0] = &upscale[i];
        upscalePass.setConstant(0, s.bloomIntensity);
        upscalePass.setFullViewport(upscale[i].width, upscale[i].height);
        upscalePass.draw(c.quadRanges);
    }
}

}  // namespace nebx
