// AppRenderer: the presentation renderer of the viewport. Its construction decides which
// GPUs the renderer uses (or why none can be used), and it owns the presentation command
// wrapper and the swap chain through which every viewport frame is shown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/softgpu/adapter.h"
#include "platform/softgpu/descriptor_heap.h"
#include "platform/softgpu/resource.h"
#include "sdkutils/base/char_string.h"
#include "sdkutils/base/table.h"
#include "sdkutils/base/timers_locks.h"
#include "src/gpu/device_enumeration.h"

namespace softgpu {
class SwapChain;
}

namespace nebx {

class CommandWrapper;
class TamiroCore;
class TamiroGUI;
class NVENCEncoder;
class VideoFileMuxer;
class AudioCapture;
class EncodeThread;
class TamiroNVENCException;

struct BackBuffer {
    softgpu::Ref<softgpu::Resource> resource;
    softgpu::CpuDescriptorHandle view;
};

class AppRenderer {
public:
    // Never throws: the outcome is `devices` and `errorMessage`.
    AppRenderer(softgpu::WindowHandle hwnd, int32_t width, int32_t height,
                const TsUtils::Table<int32_t>& requested);
    ~AppRenderer();
    AppRenderer(const AppRenderer&) = delete;
    AppRenderer& operator=(const AppRenderer&) = delete;

    // The adapter table of an enumeration that selects nothing (the command line's listing).
    static void getDeviceList(TsUtils::Table<DeviceInfo>& deviceInfos, bool& hdrOutput);

    // The driver version when an adapter of that vendor was seen, else empty.
    TsUtils::CharString getNvidiaDriverVersion();
    TsUtils::CharString getAmdDriverVersion();

    // ---- Swap chain and presentation
    void createResources();
    // Resizes the swap chain to width, height and backBufferFormat and applies colorSpace, in
    // this order: flush the presentation queue, stop a viewport recording of another size,
    // release the back buffers, resize the two buffers, set the colour space, make the views.
    // A dimension of 0 keeps the swap chain's own. Failures are reported, never thrown.
    void updateSwapChain();
    // A recording runs: there is a recorder and the encoder has been given frames.
    bool videoCaptureRunning() const;
    // When not null, every step of updateSwapChain appends its name ("flush", "stopCapture",
    // "release", "resize WxH", "colorSpace", "views").
    std::vector<std::string>* callLog = nullptr;
    // One viewport frame; returns the core's result, 0 without a core. Without a core (a paused
    // viewport) the last image is shown with the overlay drawn afresh over it: the overlay of
    // an earlier frame is taken off first, so translucent parts never pile up. The same holds
    // for a core frame at the sample limit that left the back buffer as it was (result 1).
    int renderFrame(TamiroGUI* overlay, TamiroCore* core, int sampleLimit, int videoFrames);
    // The overlay is going: no back buffer is taken to carry its drawing any more.
    void forgetOverlay(const TamiroGUI* overlay);
    // The HDR switch: without an HDR output nothing happens; otherwise sets format 10 and
    // linear colour (on) or format 28 and sRGB (off) and updates the swap chain when the
    // format changed. True when it changed (the overlay and the core follow then).
    bool switchHdrOutput(bool on);

    // ---- Video recording (video_recording.cpp). GUI thread.
    // Records into path (".mkv": Matroska, else MP4) at width x height (0 x 0: the viewport's
    // size, ending at its next change), preset 0 to 2 (high to low bit rate), frameRateMilli
    // frames per 1000 seconds, with the default capture device's sound when asked and
    // present. False with lastEncodingError set when the recording does not run.
    bool startEncoding(const char* path, int32_t width, int32_t height, int32_t preset, int32_t frameRateMilli,
                       int32_t reserved, bool audio);
    // Ends a recording (also without one): sound, encoder, encode thread, then the file.
    // False when the encoder did not close the stream cleanly or the file was not written
    // (then no file takes its name); lastEncodingError says why.
    bool endEncoding();
    // Records the failure into lastEncodingError and the log; stops the encode thread,
    // then deletes the encoder.
    void onEncoderException(const TamiroNVENCException& exception);
    // Encodes input `input` `repeat` times; failures go to onEncoderException.
    void encodeVideoFrame(uint32_t input, int repeat);
    // Records an image from the CPU (rows of B, G, R, A bytes, pitch bytes apart) `repeat`
    // times, scaled to the recording size when it differs; false when nothing is recording.
    bool encodeImage(const uint8_t* bgra, int32_t imageWidth, int32_t imageHeight, int32_t pitch, int repeat);
    // Until the core writes the encoder target itself (B, G, R, A bytes), the presented back
    // buffer i is copied into encoder input i.
    void copyPresentedFrame(uint32_t i);
    bool recording() const { return muxer != nullptr; }

    TsUtils::Table<softgpu::Ref<softgpu::Device>> devices{100};
    CommandWrapper* presentCommands = nullptr;
    softgpu::Ref<softgpu::SwapChain> swapChain;
    BackBuffer backBuffers[2];
    softgpu::Ref<softgpu::DescriptorHeap> rtvHeap;
    uint32_t rtvCount = 0;
    TsUtils::HighResTimer frameTimer;
    uint32_t lastBackBufferIndex = 0;
    // The overlay drawn into each back buffer since its image was last written (null: none).
    TamiroGUI* overlayDrawnOn[2] = {nullptr, nullptr};
    bool swapChainRecreated = true;
    TsUtils::Table<DeviceInfo> deviceInfos{100};
    TsUtils::CharString errorMessage;
    NVENCEncoder* encoder = nullptr;
    softgpu::Ref<softgpu::Resource> encodeInputs[2];
    softgpu::SharedHandle encodeSharedHandles[2] = {};
    TsUtils::CharString lastEncodingError;
    bool fixedSizeRecording = false;
    VideoFileMuxer* muxer = nullptr;
    EncodeThread* encodeThread = nullptr;
    AudioCapture* audioCapture = nullptr;
    // Whether the core's frame writes the encoder target (else the back buffer is copied).
    bool coreWritesEncoderTarget = false;
    uint32_t nextImageInput = 0;
    bool hdrOutput = false;
    int32_t backBufferFormat = 28;
    int32_t colorSpace = 0;
    int32_t width;
    int32_t height;
};

// The swap chain for the window on the queue, null when creation failed (reported).
softgpu::Ref<softgpu::SwapChain> createDxgiSwapChain(softgpu::Factory* factory, softgpu::WindowHandle hwnd,
                                                     int32_t width, int32_t height, int32_t format,
                                                     softgpu::CommandQueue* queue, uint32_t bufferCount);

// What a viewport frame calls of the parts built on this layer: the renderer core's
// frame, the overlay's drawing and the video recording. A core or overlay hook left null
// does nothing (the frame then shows what the back buffer holds); a recording hook left
// null is AppRenderer's own recorder.
struct PresentationHooks {
    // Renders into the back buffer (and the encoder target when not null) and leaves both
    // ready to present or encode; returns the frame's result. Result 1 (stable at the sample
    // limit) means the back buffer was left as it was.
    int (*renderCoreFrame)(TamiroCore* core, int sampleLimit,
                           const softgpu::Ref<softgpu::Resource>& backBuffer,
                           const softgpu::Ref<softgpu::Resource>& encoderTarget) = nullptr;
    // Draws the overlay on the device into the back buffer through its view; dt in seconds.
    void (*renderOverlay)(TamiroGUI* overlay, const softgpu::Ref<softgpu::Device>& device,
                          const softgpu::Ref<softgpu::Resource>& backBuffer,
                          softgpu::CpuDescriptorHandle view, float dt) = nullptr;
    // Takes the overlay's last drawing into drawnInto off target (a copy of drawnInto, or it).
    void (*restoreOverlay)(TamiroGUI* overlay, const softgpu::Ref<softgpu::Resource>& drawnInto,
                           const softgpu::Ref<softgpu::Resource>& target) = nullptr;
    // The recording's three steps, when replaced (tests); null: AppRenderer's own.
    // Hands encoder input `input` to the encoder `repeat` times; encoder failures are the
    // hook's to record (into lastEncodingError) without stopping the frame.
    void (*encodeFrame)(AppRenderer& renderer, uint32_t input, int repeat) = nullptr;
    // Ends a running recording.
    bool (*endEncoding)(AppRenderer& renderer) = nullptr;
    // Deletes the encoder at teardown.
    void (*deleteEncoder)(NVENCEncoder* encoder) = nullptr;
};
PresentationHooks setPresentationHooks(const PresentationHooks& hooks);
const PresentationHooks& presentationHooks();

}  // namespace nebx
