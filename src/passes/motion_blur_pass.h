// Motion blur: the largest velocity of each tile, then of each tile's neighbourhood, then a
// gather along it over the resolved image.
#pragma once

#include "src/passes/post_pass.h"

namespace nebx {

class MotionBlurPass : public PostPass {
public:
    void createPipelines(PostContext& context) override;
    bool createTextures(PostContext& context, int32_t& slots) override;
    // Whether the blur runs this frame, given the target it would write.
    bool runs(const PostContext& context, const TrackedResource* target) const;
    // The blur of `image` into `target` when it runs; the image the next pass reads comes back.
    TrackedResource* run(PostContext& context, TrackedResource& image, TrackedResource* target,
                         float frameRate);

    RenderPass tilePass, neighbourPass, gatherPass;
    TrackedResource tiles[2];  // "texMBTemp": the tiles' velocities, then their neighbourhoods'
};

}  // namespace nebx
