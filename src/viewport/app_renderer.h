// AppRenderer: the presentation renderer of the viewport. Its construction decides which
// GPUs the renderer uses (or why none can be used), and it owns the presentation command
// wrapper and the swap chain through which every viewport frame is shown. The application
// renders the core's frame into the targets it gives, then has it presented; the overlay and
// the recording are reached through the PresentationServices it is built with.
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
class PresentationServices;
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

// What the core's frame of a viewport frame renders into: the back buffer due now and, for a
// recorded frame, the encoder input of the same index (else null). The core leaves both ready
// to present or encode.
struct FrameTargets {
    softgpu::Ref<softgpu::Resource> backBuffer;
    softgpu::Ref<softgpu::Resource> encoderTarget;
};

class AppRenderer {
public:
    // Never throws: the outcome is `devices` and `errorMessage`. The services must outlive it.
    AppRenderer(softgpu::WindowHandle hwnd, int32_t width, int32_t height,
                const TsUtils::Table<int32_t>& requested, PresentationServices& services);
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
    // this order: flush the presentation queue, release the back buffers, resize the two
    // buffers, set the colour space, make the views. A recording goes on at its own size.
    // A dimension of 0 keeps the swap chain's own. Failures are reported, never thrown.
    void updateSwapChain();
    // A recording runs: there is a recorder and the encoder has been given frames.
    bool videoCaptureRunning() const;
    // When not null, every step of updateSwapChain appends its name ("flush", "release",
    // "resize WxH", "colorSpace", "views").
    std::vector<std::string>* callLog = nullptr;
    // ---- One viewport frame: the core renders into frameTargets, then presentFrame shows it;
    // a paused viewport (no core frame) calls presentLastImage instead.
    // The targets of the frame, which is recorded when videoFrames is not 0 and there is an
    // encoder.
    FrameTargets frameTargets(int videoFrames) const;
    // Shows the frame the core rendered into frameTargets(videoFrames): records it, draws the
    // overlay over it and presents it; returns coreResult, the core's result. A core frame at
    // the sample limit that left the back buffer as it was (result 1) gets the overlay drawn
    // afresh: the drawing of an earlier frame is taken off first, so translucent parts never
    // pile up. One that composed nothing (kCoreComposedNothing) shows the last image again.
    int presentFrame(TamiroGUI* overlay, int coreResult, int videoFrames);
    // The core's result for a frame that traced and composed nothing while the scene's
    // structures found no memory (nebx::kStructuresOutOfMemory).
    static constexpr int kCoreComposedNothing = 5;
    // The last image shown again, with the overlay drawn afresh over it as above.
    void presentLastImage(TamiroGUI* overlay);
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
    bool startEncoding(const char* path, int32_t width, int32_t height, int32_t preset,
                       int32_t frameRateMilli, int32_t reserved, bool audio);
    // The size a recording of the viewport's size records at: the back buffers' (0 x 0 before
    // there are any), an odd last column or row left out for H.264 4:2:0.
    void viewportRecordingSize(int32_t& width, int32_t& height) const;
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
    // times, scaled to the recording size when it differs; false when nothing is recording or
    // the file has failed a write (lastEncodingError says which and why).
    bool encodeImage(const uint8_t* bgra, int32_t imageWidth, int32_t imageHeight, int32_t pitch, int repeat);
    // False, with the reason in lastEncodingError, once the recording's file failed a write.
    bool writesVideoFile();
    // Until the core writes the encoder target itself (B, G, R, A bytes), the presented back
    // buffer i is copied into encoder input i.
    void copyPresentedFrame(uint32_t i);
    bool recording() const { return muxer != nullptr; }
    // While held, the recording's sound leaves out what is captured (its picture is paused).
    void holdRecordedSound(bool held);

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

private:
    uint32_t currentBackBufferIndex() const;
    // Takes the overlay drawn over back buffer drawnSource (-1: none) off back buffer i, draws
    // the overlay over it and presents it.
    void drawOverlayAndPresent(TamiroGUI* overlay, uint32_t i, int32_t drawnSource);
    PresentationServices& m_services;
};

// The swap chain for the window on the queue, null when creation failed (reported).
softgpu::Ref<softgpu::SwapChain> createDxgiSwapChain(softgpu::Factory* factory, softgpu::WindowHandle hwnd,
                                                     int32_t width, int32_t height, int32_t format,
                                                     softgpu::CommandQueue* queue, uint32_t bufferCount);

}  // namespace nebx
