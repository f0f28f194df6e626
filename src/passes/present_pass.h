// The presentation: the final blit of the final result (upscaled first when the display is
// larger) into the back buffer or the video target, the encoder's copy, and the overlay over
// the back buffer.
#pragma once

#include "src/passes/post_pass.h"

namespace nebx {

struct DisplayFlags;
class PresentOverlay;

class PresentPass : public PostPass {
public:
    // The final blit (once) and the upscaler, whose configuration holds the output's size.
    void createPipelines(PostContext& context) override;
    // Makes the final blit when missing or when forced (the HDR switch changes its target).
    void createBlit(PostContext& context, bool force);
    // The display size: "texFinalUpscaled" and the scaler's configuration when the display is
    // larger than the output (and not HDR), else no upscaled texture.
    void setDisplaySize(PostContext& context, int32_t width, int32_t height);
    // `image` into the primary target of presentRoute, the back buffer drawn from it when the
    // video is primary, the displayed image into the video target, then `overlay` over the
    // back buffer. Needs a back buffer.
    void run(PostContext& context, const DisplayFlags& flags, TrackedResource& gizmoLayer,
             TrackedResource& image, const softgpu::Ref<softgpu::Resource>& backBuffer,
             const softgpu::Ref<softgpu::Resource>& videoTarget, PresentOverlay* overlay);

    RenderPass finalBlitPass, upscalePass, encoderPass;
    // The final blit's outlined-instance words (an upload buffer the blit reads as it is) and
    // the words it holds.
    softgpu::Ref<softgpu::Resource> outlineWords;
    uint32_t outlineWordCapacity = 0;
    TrackedResource scalerCoefficients, sharpenCoefficients, upscaled;  // upscaled: "texFinalUpscaled"
    // The upscaled frame for a video target that is presented first (see presentRoute).
    TrackedResource videoFrame;
    float upscaleSharpness = 0.25f;
    int32_t displayWidth = 0, displayHeight = 0;

private:
    void createUpscaler(PostContext& context);
    void finalBlit(PostContext& context, const DisplayFlags& flags, TrackedResource& gizmoLayer,
                   TrackedResource& source, TrackedResource& target);
    bool uploadOutlineWords(PostContext& context, const DisplayFlags& flags);
};

}  // namespace nebx
