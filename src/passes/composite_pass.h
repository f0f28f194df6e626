// The composite: exposure, tone mapping and the colour corrections of a frame (or the debug
// view of one of the chain's textures) into the final result, which the presentation shows.
#pragma once

#include "src/passes/post_pass.h"

namespace nebx {

struct CompositeFrame;

class CompositePass : public PostPass {
public:
    static constexpr int32_t kInputs = 24;
    static constexpr int32_t kConstants = 62;

    void createPipelines(PostContext& context) override { createPipeline(context, false); }
    // The final result (render-target slot 0), in the output format of the HDR flag.
    bool createTextures(PostContext& context, int32_t& slots) override;
    // Makes the pass when missing or when forced (the HDR switch changes its target).
    void createPipeline(PostContext& context, bool force);
    // Frame c into the final result: `image` is the anti-aliased or bloomed frame and
    // `exposurePartials` the exposure's partial sums.
    void run(PostContext& context, int32_t c, const CompositeFrame& frame, TrackedResource& image,
             TrackedResource& exposurePartials);

    RenderPass pass;
    TrackedResource finalResult;  // "texFinalResult"
};

}  // namespace nebx
