// Temporal anti-aliasing: a restart's image blended with the previous frame's output along
// the motion vectors into this frame's output, which the next frame reads as its history.
// The frames that accumulate on it, and the frames when it does not run, copy the image to
// the output as it is.
#pragma once

#include "src/passes/post_pass.h"

namespace nebx {

class TemporalAaPass : public PostPass {
public:
    void createPipelines(PostContext& context) override;
    bool createTextures(PostContext& context, int32_t& slots) override;
    // Whether the frame ends in anti-aliasing (else in a copy of its image).
    bool runs(const PostContext& context) const;
    // `image` into output[c], blended with output[1 - c] when it runs on a restart.
    void run(PostContext& context, int32_t c, TrackedResource& image);

    RenderPass pass;
    TrackedResource output[2];  // "texTAAOutput", one a parity
};

}  // namespace nebx
