// Auto exposure: a reduction of the anti-aliased frame's luminance into the core's exposure
// buffer, averaged over the frames of the exposure time, whose times the pass keeps in a ring.
#pragma once

#include "sdkutils/base/timers_locks.h"
#include "src/passes/post_pass.h"
#include "src/passes/post_process.h"

namespace nebx {

class AutoExposurePass : public PostPass {
public:
    // The pipeline; a new configuration also starts the history anew.
    void createPipelines(PostContext& context) override;
    bool createTextures(PostContext& context, int32_t& slots) override;
    // The exposure of `frame` into the shared "Auto Exposure" buffer (when on).
    void run(PostContext& context, TrackedResource& frame, float frameRate);
    // The exposure value in use (0 with auto exposure off); waits for the device.
    float read(PostContext& context);

    TrackedResource partials;  // "tempAutoExposure": the reduction's partial sums
    // The times (milliseconds) of the last frames, a ring.
    int64_t historyTimes[kAutoExposureHistory] = {};
    int32_t historyIndex = 0;
    int32_t historyCount = 0;
    TsUtils::HighResTimer timer;

private:
    softgpu::Ref<softgpu::RootSignature> m_signature;
    softgpu::Ref<softgpu::PipelineState> m_pipeline;
};

}  // namespace nebx
