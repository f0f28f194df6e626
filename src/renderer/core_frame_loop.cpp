#include "src/renderer/tamiro_core.h"

namespace nebx {

RenderFrameResult TamiroCore::renderFrame(int32_t, softgpu::Ref<softgpu::Resource>,
                                          softgpu::Ref<softgpu::Resource>) {
    return kFrameRendered;
}

void TamiroCore::waitForDevices() {}

uint64_t TamiroCore::updateMemoryInfo(int32_t) { return 0; }

void TamiroCore::updateFrame() {}

void TamiroCore::recordPathTracing(bool) {}

void TamiroCore::resetFrameParameters(bool) {}

float TamiroCore::getExposureMultiplier() const { return 1.0f; }

}  // namespace nebx
