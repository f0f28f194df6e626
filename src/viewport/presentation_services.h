// What the presentation renderer calls of the parts it shows: the overlay's drawing over a
// frame and the viewport recording's steps. AppRenderer is handed one when it is built, which
// must outlive it; the defaults draw through the overlay itself and record with AppRenderer's
// own encoder. Tests derive from it to watch or replace a step.
#pragma once

#include <cstdint>

#include "platform/softgpu/object.h"
#include "platform/softgpu/types.h"

namespace softgpu {
class Device;
class Resource;
}  // namespace softgpu

namespace nebx {

// A side of a recording of that many pixels: H.264 4:2:0 takes even sizes, so an odd last
// column or row is left out.
constexpr int32_t evenRecordingSide(int32_t pixels) { return pixels & ~1; }

class AppRenderer;
class NVENCEncoder;
class TamiroGUI;

class PresentationServices {
public:
    PresentationServices() = default;
    virtual ~PresentationServices();
    PresentationServices(const PresentationServices&) = delete;
    PresentationServices& operator=(const PresentationServices&) = delete;

    // ---- The overlay
    // Draws the overlay on the device into the back buffer through its view; dt in seconds.
    virtual void renderOverlay(TamiroGUI* overlay, const softgpu::Ref<softgpu::Device>& device,
                               const softgpu::Ref<softgpu::Resource>& backBuffer,
                               softgpu::CpuDescriptorHandle view, float dt);
    // Takes the overlay's last drawing into drawnInto off target (a copy of drawnInto, or it).
    virtual void restoreOverlay(TamiroGUI* overlay, const softgpu::Ref<softgpu::Resource>& drawnInto,
                                const softgpu::Ref<softgpu::Resource>& target);

    // ---- The recording
    // Hands encoder input `input` to the encoder `repeat` times, the presented back buffer
    // copied into it first unless the core wrote it; encoder failures are recorded (into
    // lastEncodingError) without stopping the frame.
    virtual void encodeFrame(AppRenderer& renderer, uint32_t input, int repeat);
    // Ends a running recording.
    virtual bool endEncoding(AppRenderer& renderer);
    // Deletes the encoder at teardown.
    virtual void deleteEncoder(NVENCEncoder* encoder);
};

}  // namespace nebx
