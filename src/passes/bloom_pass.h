// Bloom: the frame downscaled level by level above a threshold, then upscaled back with each
// level added, into upscale level 0 (the image the composite reads).
#pragma once

#include "src/passes/post_pass.h"

namespace nebx {

class BloomPass : public PostPass {
public:
    void createPipelines(PostContext& context) override;
    // The levels of bloomLevelSizes: a downscale texture for each but the first, an upscale
    // texture for each.
    bool createTextures(PostContext& context, int32_t& slots) override;
    void clearLevels();
    // The chain over `frame` into upscale level 0 (when on).
    void run(PostContext& context, TrackedResource& frame);
    // Upscale level 0 when there are levels, else null.
    TrackedResource* firstLevel() { return upscale.count() > 0 ? &upscale[0] : nullptr; }

    RenderPass downscalePass, upscalePass;
    TsUtils::Table<TrackedResource> downscale{100};
    TsUtils::Table<TrackedResource> upscale{100};
};

}  // namespace nebx
