// The hardware video encoder's driver interface ("nvEncodeAPI64.dll"), under our own names:
// an asynchronous H.264 encoder session on libavcodec's libx264, fed from textures of the
// software GPU whose bytes are B, G, R, A in memory. FFmpeg is loaded when the first encoder is
// initialised; without it initialisation fails (no device) with the loader's reason. Present and of which API version by
// the driver configuration ("nvenc", "nvencVersion" in NEBX_NVIDIA_CONFIG).
#pragma once

#include <cstdint>

namespace kxnv {

class EncodeEvent;

// Status codes, with the driver's values.
enum EncodeStatus : int32_t {
    kEncodeSuccess = 0,
    kEncodeNoDevice = 1,
    kEncodeInvalidDevice = 4,
    kEncodeInvalidPointer = 6,
    kEncodeInvalidEvent = 7,
    kEncodeInvalidParam = 8,
    kEncodeInvalidCall = 9,
    kEncodeOutOfMemory = 10,
    kEncodeNotInitialized = 11,
    kEncodeInvalidVersion = 15,
    kEncodeGeneric = 20,
};

// API versions in the form major * 16 + minor.
inline constexpr uint32_t kEncodeApiVersion10 = 10 * 16;
inline constexpr uint32_t kEncodeFunctionListVersion = 0x7002000a;
inline constexpr uint32_t kSequenceParamsVersion = 0x7001000a;
inline constexpr uint32_t kEncodeDeviceDirectX = 0;
inline constexpr uint32_t kEncodeResourceDirectX = 0;
inline constexpr uint32_t kEncodeCodecH264 = 1;
inline constexpr uint32_t kEncodePresetP5 = 5;
inline constexpr uint32_t kEncodeTuningHighQuality = 1;
// 32-bit words with blue in the low byte: B, G, R, A in memory.
inline constexpr uint32_t kEncodeBufferFormatArgb = 0x1000000;
inline constexpr uint32_t kEncodePicFlagEos = 8;
inline constexpr uint32_t kEncodePicStructFrame = 1;
inline constexpr uint32_t kEncodePicTypeP = 0;
inline constexpr uint32_t kEncodePicTypeI = 2;
inline constexpr uint32_t kEncodePicTypeIdr = 3;

struct EncodeSessionParams {
    uint32_t deviceType = kEncodeDeviceDirectX;
    void* device = nullptr;  // the softgpu::Device the inputs live on
    uint32_t apiVersion = kEncodeApiVersion10;
};

struct EncodeRateControl {
    uint32_t averageBitRate = 0;
    uint32_t maxBitRate = 0;
};

struct EncodeConfig {
    int32_t frameIntervalP = 1;  // 1: no B-frames
    uint32_t gopLength = 0;
    uint32_t profile = 0;  // 100: High
    EncodeRateControl rc;
};

struct EncodePresetConfig {
    EncodeConfig presetCfg;
};

struct EncodeInitializeParams {
    uint32_t encodeCodec = kEncodeCodecH264;
    uint32_t preset = kEncodePresetP5;
    uint32_t encodeWidth = 0, encodeHeight = 0;
    uint32_t darWidth = 0, darHeight = 0;
    uint32_t frameRateNum = 30, frameRateDen = 1;
    uint32_t enableEncodeAsync = 1;
    uint32_t enablePTD = 1;
    const EncodeConfig* encodeConfig = nullptr;
    uint32_t tuningInfo = kEncodeTuningHighQuality;
};

struct EncodeRegisterResource {
    uint32_t resourceType = kEncodeResourceDirectX;
    uint32_t width = 0, height = 0, pitch = 0, subResourceIndex = 0;
    void* resourceToRegister = nullptr;  // softgpu::Resource*
    uint32_t bufferFormat = kEncodeBufferFormatArgb;
    void* registeredResource = nullptr;  // out
};

struct EncodeMapInputResource {
    void* registeredResource = nullptr;
    void* mappedResource = nullptr;  // out
    uint32_t mappedBufferFmt = 0;    // out
};

struct EncodePicParams {
    uint32_t inputWidth = 0, inputHeight = 0, inputPitch = 0;
    uint32_t encodePicFlags = 0;
    uint32_t frameIdx = 0;
    uint64_t inputTimeStamp = 0;
    uint64_t inputDuration = 0;
    void* inputBuffer = nullptr;  // a mapped resource
    uint32_t bufferFmt = 0;
    void* outputBitstream = nullptr;
    EncodeEvent* completionEvent = nullptr;
    uint32_t pictureStruct = kEncodePicStructFrame;
};

struct EncodeLockBitstream {
    void* outputBitstream = nullptr;
    uint32_t doNotWait = 0;
    void* bitstreamBufferPtr = nullptr;  // out
    uint32_t bitstreamSizeInBytes = 0;   // out
    uint32_t pictureType = 0;            // out
    uint64_t outputTimeStamp = 0;        // out
};

struct EncodeSequenceParamPayload {
    uint32_t version = kSequenceParamsVersion;
    uint32_t inBufferSize = 0;
    void* spsppsBuffer = nullptr;
    uint32_t* outSPSPPSPayloadSize = nullptr;
};

// The entry points of a session; each returns an EncodeStatus.
struct EncodeApiFunctionList {
    uint32_t version = 0;
    int32_t (*openEncodeSessionEx)(EncodeSessionParams* params, void** encoder) = nullptr;
    int32_t (*getEncodePresetConfigEx)(void* encoder, uint32_t codec, uint32_t preset, uint32_t tuning,
                                       EncodePresetConfig* config) = nullptr;
    int32_t (*initializeEncoder)(void* encoder, const EncodeInitializeParams* params) = nullptr;
    int32_t (*registerResource)(void* encoder, EncodeRegisterResource* params) = nullptr;
    int32_t (*unregisterResource)(void* encoder, void* registered) = nullptr;
    int32_t (*createBitstreamBuffer)(void* encoder, void** buffer) = nullptr;
    int32_t (*destroyBitstreamBuffer)(void* encoder, void* buffer) = nullptr;
    int32_t (*registerAsyncEvent)(void* encoder, EncodeEvent* event) = nullptr;
    int32_t (*unregisterAsyncEvent)(void* encoder, EncodeEvent* event) = nullptr;
    int32_t (*mapInputResource)(void* encoder, EncodeMapInputResource* params) = nullptr;
    int32_t (*unmapInputResource)(void* encoder, void* mapped) = nullptr;
    int32_t (*encodePicture)(void* encoder, const EncodePicParams* params) = nullptr;
    int32_t (*lockBitstream)(void* encoder, EncodeLockBitstream* params) = nullptr;
    int32_t (*unlockBitstream)(void* encoder, void* buffer) = nullptr;
    int32_t (*getSequenceParams)(void* encoder, EncodeSequenceParamPayload* payload) = nullptr;
    int32_t (*destroyEncoder)(void* encoder) = nullptr;
    const char* (*getLastErrorString)(void* encoder) = nullptr;
};

// The module's exports, by the names the caller resolves: "NvEncodeAPIGetMaxSupportedVersion"
// and "NvEncodeAPICreateInstance".
using GetMaxSupportedVersionFn = int32_t (*)(uint32_t* version);
using CreateInstanceFn = int32_t (*)(EncodeApiFunctionList* list);
void* videoEncodeDriverProc(const char* name);

// Sessions not yet destroyed (tests).
int32_t openEncodeSessionCount();

}  // namespace kxnv
