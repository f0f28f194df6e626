/*
 * Default presentation steps, which forward to the overlay and to the renderer's own recording
 * methods; AppRenderer reaches them through virtual calls, so a derived class can replace any one.
 */
#include "src/viewport/presentation_services.h"

#include "src/gpu/nvenc_encoder.h"
#include "src/viewport/app_renderer.h"
#include "src/viewport/tamiro_gui.h"

namespace nebx {

PresentationServices::~PresentationServices() = default;

void PresentationServices::renderOverlay(TamiroGUI* overlay, const softgpu::Ref<softgpu::Device>& device,
                                         const softgpu::Ref<softgpu::Resource>& backBuffer,
                                         softgpu::CpuDescriptorHandle view, float dt) {
    if (overlay && backBuffer) overlay->render(device, backBuffer, view, dt);
}

void PresentationServices::restoreOverlay(TamiroGUI* overlay,
                                          const softgpu::Ref<softgpu::Resource>& drawnInto,
                                          const softgpu::Ref<softgpu::Resource>& target) {
    // Both resources may be the same buffer, when the image stays where the overlay was drawn.
    if (overlay) overlay->restoreUnderlay(drawnInto, target);
}

void PresentationServices::encodeFrame(AppRenderer& renderer, uint32_t input, int repeat) {
    // The copy must precede encoding, which reads that input. presentFrame calls this before
    // drawing the frame's overlay.
    if (!renderer.coreWritesEncoderTarget) renderer.copyPresentedFrame(input);
    renderer.encodeVideoFrame(input, repeat);
}

bool PresentationServices::endEncoding(AppRenderer& renderer) { return renderer.endEncoding(); }

// Needs the full encoder type, which the header only forward-declares; null is harmless.
void PresentationServices::deleteEncoder(NVENCEncoder* encoder) { delete encoder; }

}  // namespace nebx
