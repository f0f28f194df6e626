// The overlay's layer laid over a presented frame: one full-screen triangle that samples the
// gizmo colour layer (straight alpha: gizmos, read-out and guides) pixel for pixel and blends it
// over the target's view; the guides' pixels (alpha between 0.6 and 0.8) are laid on opaque.
// What the final blit runs after the frame is in the back buffer; where the layer's alpha is 0
// the frame stays as it was, bit for bit.
#pragma once

#include <cstdint>

#include "platform/softgpu/device.h"
#include "platform/softgpu/types.h"

namespace nebx {

class OverlayComposite {
public:
    // For targets of `format`; on failure `pipelineState` stays null (reported).
    OverlayComposite(const softgpu::Ref<softgpu::Device>& device, softgpu::Format format);
    // Records the blend on `list`: layer in a pixel-shader-readable state, the target's view in
    // RENDER_TARGET, both width x height.
    void draw(softgpu::CommandList* list, softgpu::Resource* layer, softgpu::CpuDescriptorHandle targetView,
              uint32_t width, uint32_t height);

    softgpu::Ref<softgpu::Device> device;
    softgpu::Ref<softgpu::RootSignature> rootSignature;
    softgpu::Ref<softgpu::PipelineState> pipelineState;
    softgpu::Ref<softgpu::DescriptorHeap> srvHeap;
};

}  // namespace nebx
