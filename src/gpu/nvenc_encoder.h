// NVENCEncoder: the hardware H.264 encoder of recordings. Two shared textures of the
// recording size are its inputs; four output slots stay in flight, drained in order by the
// recording's encode thread into the file muxer. Every driver failure throws
// TamiroNVENCException.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/nvidia/driver_modules.h"
#include "platform/nvidia/video_encode_api.h"
#include "platform/softgpu/device.h"
#include "platform/softgpu/resource.h"

namespace kxnv {
class EncodeEvent;
}

namespace nebx {

class NVENCEncoder;
class VideoFileMuxer;

class TamiroNVENCException : public std::exception {
public:
    // Without a message, an open encoder's last error text is taken.
    TamiroNVENCException(int32_t code, int32_t line, const NVENCEncoder* encoder, const char* message = nullptr);
    // A failure of the device side: "D3D Error".
    static TamiroNVENCException d3d(int32_t code, int32_t line);
    const char* what() const noexcept override { return message.c_str(); }

    int32_t code = 0;
    int32_t line = 0;
    std::string message;
};

// One mapping of an input, shared by the output slots that encode from it: unmapped when
// the last holder lets go.
class MappedInputRef {
public:
    MappedInputRef() = default;
    MappedInputRef(NVENCEncoder* encoder, void* mapped);
    MappedInputRef(const MappedInputRef& other);
    MappedInputRef& operator=(const MappedInputRef& other);
    ~MappedInputRef();
    // Throws TamiroNVENCException (line 377) when the unmapping fails.
    void release();
    explicit operator bool() const { return mapped != nullptr; }

    NVENCEncoder* encoder = nullptr;
    void* mapped = nullptr;
    // Shared by the copies, which the submitting thread and the encoder's output thread let
    // go of each on its own.
    std::atomic<int32_t>* count = nullptr;
};

class NVENCEncoder {
public:
    // Loads the driver library and its function list; throws when the driver is too old.
    NVENCEncoder();
    ~NVENCEncoder();
    NVENCEncoder(const NVENCEncoder&) = delete;
    NVENCEncoder& operator=(const NVENCEncoder&) = delete;

    // Opens the encoder on the adapter over the two shared textures; false without handles
    // or when their sizes differ (or the frame rate is not positive).
    bool initialize(softgpu::Luid adapterLuid, const softgpu::SharedHandle* sharedHandles, int32_t handleCount,
                    int32_t preset, int32_t frameRateNum, int32_t frameRateDen);
    // Encodes input `input` `repeat` times; slotOut takes the last slot. False when not open.
    bool encodeFrame(uint32_t input, int32_t* slotOut, int32_t repeat);
    // On the encode thread: waits for slot's packet and writes it; false when encoding stopped
    // or a packet did not come in time (the encoder is then failed).
    bool writeNextOutput(int32_t slot, VideoFileMuxer* muxer);
    // Flushes and closes; always releases the input textures; true.
    bool endEncode();
    // Wakes and ends the encode thread's wait without closing the encoder.
    void signalStop();
    // The H.264 sequence header; throws (line 389) when the driver cannot give it.
    std::vector<uint8_t> sequenceHeader();

    bool isOpen() const { return encoderHandle && !outputBuffers.empty(); }
    bool apiBound() const { return api && api->openEncodeSessionEx; }

    kxnv::ModuleHandle library = nullptr;
    std::unique_ptr<kxnv::EncodeApiFunctionList> api;
    softgpu::Ref<softgpu::Device> d3d11Device;
    void* encoderHandle = nullptr;
    int32_t slotCount = 4;
    std::vector<softgpu::Ref<softgpu::Resource>> inputTextures;
    std::vector<void*> registeredInputs;
    std::vector<MappedInputRef> mappedInputs;
    std::vector<void*> outputBuffers;
    std::vector<std::unique_ptr<kxnv::EncodeEvent>> completionEvents;
    std::unique_ptr<kxnv::EncodeEvent> stopEvent;
    int32_t width = 0;
    int32_t height = 0;
    uint64_t frameDuration = 0;
    std::atomic<int32_t> submitted{0};
    std::atomic<int32_t> completed{0};
    std::atomic<bool> failed{false};
    std::mutex lock;
    // The configuration the encoder was opened with (bit rates).
    kxnv::EncodeConfig encodeConfig;
    // How long a packet, or a free slot, is waited for.
    uint32_t waitLimitMs = 20000;
};

}  // namespace nebx
