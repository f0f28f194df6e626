// The resolve: the blend of the noisy, filtered, denoised and previous images of a frame
// into its post-processing image, at the output size.
#pragma once

#include "src/passes/post_pass.h"

namespace nebx {

class ResolvePass : public PostPass {
public:
    void createPipelines(PostContext& context) override;
    bool createTextures(PostContext& context, int32_t& slots) override;
    // Frame c's blend into `image`; `history` is the previous frame's anti-aliased image and
    // `denoised` this frame's denoiser output.
    void run(PostContext& context, TrackedResource& history, TrackedResource& denoised);

    RenderPass pass;
    TrackedResource image;  // "texPostTemp"
};

}  // namespace nebx
