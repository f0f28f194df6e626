#include "src/gpu/nvenc_encoder.h"

#include <chrono>
#include <thread>

#include "platform/nvidia/encode_events.h"
#include "platform/softgpu/adapter.h"
#include "sdkutils/log/log.h"
#include "src/gpu/video_file_muxer.h"

namespace nebx {

using namespace kxnv;

namespace {

constexpr const char* kDriverTooOld =
    "Current Driver Version does not support this NvEncodeAPI version, please upgrade driver";

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

TamiroNVENCException::TamiroNVENCException(int32_t c, int32_t l, const NVENCEncoder* encoder, const char* text)
    : code(c), line(l) {
    if (text)
        message = text;
    else if (encoder && encoder->encoderHandle && encoder->apiBound() && encoder->api->getLastErrorString)
        message = encoder->api->getLastErrorString(encoder->encoderHandle);
}

TamiroNVENCException TamiroNVENCException::d3d(int32_t code, int32_t line) {
    return TamiroNVENCException(code, line, nullptr, "D3D Error");
}

// ---- MappedInputRef

MappedInputRef::MappedInputRef(NVENCEncoder* e, void* m)
    : encoder(e), mapped(m), count(new std::atomic<int32_t>(1)) {}

MappedInputRef::MappedInputRef(const MappedInputRef& other)
    : encoder(other.encoder), mapped(other.mapped), count(other.count) {
    if (count) count->fetch_add(1, std::memory_order_relaxed);
}

MappedInputRef& MappedInputRef::operator=(const MappedInputRef& other) {
    if (this == &other) return *this;
    if (other.count) other.count->fetch_add(1, std::memory_order_relaxed);
    release();
    encoder = other.encoder;
    mapped = other.mapped;
    count = other.count;
    return *this;
}

MappedInputRef::~MappedInputRef() {
    try {
        release();
    } catch (const TamiroNVENCException& e) {
        logError("NVENC exception: %s (c=%d, l=%d)", e.message.empty() ? "<empty>" : e.message.c_str(), e.code,
                 e.line);
    }
}

void MappedInputRef::release() {
    if (!count) return;
    NVENCEncoder* e = encoder;
    void* m = mapped;
    const bool last = count->fetch_sub(1, std::memory_order_acq_rel) == 1;
    if (last) delete count;
    count = nullptr;
    mapped = nullptr;
    encoder = nullptr;
    if (last && e && e->encoderHandle) {
        const int32_t status = e->api->unmapInputResource(e->encoderHandle, m);
        if (status != kEncodeSuccess) throw TamiroNVENCException(status, 377, e);
    }
}

// ---- NVENCEncoder

NVENCEncoder::NVENCEncoder() {
    slotCount = 4;
    library = loadDriverModule("nvEncodeAPI64.dll");
    void* create = library ? getDriverProc(library, "NvEncodeAPICreateInstance") : nullptr;
    void* maxVersion = library ? getDriverProc(library, "NvEncodeAPIGetMaxSupportedVersion") : nullptr;
    api = std::make_unique<EncodeApiFunctionList>();
    api->version = kEncodeFunctionListVersion;
    if (!create || !maxVersion) return;
    uint32_t version = 0;
    int32_t status = reinterpret_cast<GetMaxSupportedVersionFn>(maxVersion)(&version);
    if (status != kEncodeSuccess) throw TamiroNVENCException(status, 52, nullptr);
    if (version < kEncodeApiVersion10) throw TamiroNVENCException(kEncodeInvalidVersion, 55, nullptr, kDriverTooOld);
    status = reinterpret_cast<CreateInstanceFn>(create)(api.get());
    if (status != kEncodeSuccess) {
        *api = EncodeApiFunctionList();
        throw TamiroNVENCException(status, 58, nullptr);
    }
}

NVENCEncoder::~NVENCEncoder() {
    try {
        endEncode();
    } catch (const TamiroNVENCException& e) {
        logError("NVENC exception: %s (c=%d, l=%d)", e.message.empty() ? "<empty>" : e.message.c_str(), e.code,
                 e.line);
    }
    api.reset();
    d3d11Device.reset();
    if (library) freeDriverModule(library);
}

bool NVENCEncoder::initialize(softgpu::Luid adapterLuid, const softgpu::SharedHandle* sharedHandles,
                              int32_t handleCount, int32_t preset, int32_t frameRateNum, int32_t frameRateDen) {
    endEncode();
    if (!sharedHandles || handleCount <= 0 || !apiBound()) return false;
    if (frameRateNum <= 0 || frameRateDen <= 0) return false;
    if (!d3d11Device) {
        softgpu::Ref<softgpu::Factory> factory;
        softgpu::Result hr = softgpu::createFactory(factory);
        if (softgpu::failed(hr)) throw TamiroNVENCException::d3d(hr, 90);
        softgpu::Ref<softgpu::Adapter> adapter;
        hr = factory->enumAdapterByLuid(adapterLuid, adapter);
        if (softgpu::failed(hr)) throw TamiroNVENCException::d3d(hr, 91);
        hr = softgpu::createDevice(adapter.get(), softgpu::FeatureLevel::Level11_1, d3d11Device);
        if (softgpu::failed(hr)) throw TamiroNVENCException::d3d(hr, 99);
    }
    for (int32_t i = 0; i < handleCount; ++i) {
        softgpu::Ref<softgpu::Resource> texture;
        softgpu::Result hr = d3d11Device->openSharedHandle(sharedHandles[i], texture);
        if (softgpu::failed(hr)) throw TamiroNVENCException::d3d(hr, 110);
        softgpu::closeSharedHandle(sharedHandles[i]);
        const softgpu::ResourceDesc& d = texture->getDesc();
        inputTextures.push_back(texture);
        if (i == 0) {
            width = static_cast<int32_t>(d.width);
            height = static_cast<int32_t>(d.height);
        } else if (static_cast<int32_t>(d.width) != width || static_cast<int32_t>(d.height) != height) {
            return false;
        }
    }
    EncodeSessionParams session;
    session.deviceType = kEncodeDeviceDirectX;
    session.device = d3d11Device.get();
    session.apiVersion = kEncodeApiVersion10;
    int32_t status = api->openEncodeSessionEx(&session, &encoderHandle);
    if (status != kEncodeSuccess) throw TamiroNVENCException(status, 130, this);

    EncodePresetConfig presetConfig;
    status = api->getEncodePresetConfigEx(encoderHandle, kEncodeCodecH264, kEncodePresetP5,
                                          kEncodeTuningHighQuality, &presetConfig);
    if (status != kEncodeSuccess) throw TamiroNVENCException(status, 149, this);
    encodeConfig = presetConfig.presetCfg;
    encodeConfig.frameIntervalP = 1;
    static const uint32_t bitsPerPixel[] = {8, 3, 1};
    if (preset >= 0 && preset <= 2)
        encodeConfig.rc.averageBitRate = static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * bitsPerPixel[preset];
    encodeConfig.rc.maxBitRate = 3 * encodeConfig.rc.averageBitRate;
    frameDuration = 1000000ull / static_cast<uint64_t>(frameRateNum);

    EncodeInitializeParams init;
    init.encodeCodec = kEncodeCodecH264;
    init.preset = kEncodePresetP5;
    init.encodeWidth = static_cast<uint32_t>(width);
    init.encodeHeight = static_cast<uint32_t>(height);
    init.frameRateNum = static_cast<uint32_t>(frameRateNum);
    init.frameRateDen = static_cast<uint32_t>(frameRateDen);
    init.enableEncodeAsync = 1;
    init.enablePTD = 1;
    init.encodeConfig = &encodeConfig;
    init.tuningInfo = kEncodeTuningHighQuality;
    status = api->initializeEncoder(encoderHandle, &init);
    if (status != kEncodeSuccess) throw TamiroNVENCException(status, 181, this);

    for (const softgpu::Ref<softgpu::Resource>& texture : inputTextures) {
        EncodeRegisterResource reg;
        reg.resourceType = kEncodeResourceDirectX;
        reg.width = static_cast<uint32_t>(width);
        reg.height = static_cast<uint32_t>(height);
        reg.resourceToRegister = texture.get();
        reg.bufferFormat = kEncodeBufferFormatArgb;
        status = api->registerResource(encoderHandle, &reg);
        if (status != kEncodeSuccess) throw TamiroNVENCException(status, 191, this);
        registeredInputs.push_back(reg.registeredResource);
    }
    for (int32_t i = 0; i < slotCount; ++i) {
        void* buffer = nullptr;
        status = api->createBitstreamBuffer(encoderHandle, &buffer);
        if (status != kEncodeSuccess) throw TamiroNVENCException(status, 198, this);
        outputBuffers.push_back(buffer);
        completionEvents.push_back(std::make_unique<EncodeEvent>(false));
        status = api->registerAsyncEvent(encoderHandle, completionEvents.back().get());
        if (status != kEncodeSuccess) throw TamiroNVENCException(status, 204, this);
    }
    mappedInputs.assign(static_cast<size_t>(slotCount), MappedInputRef());
    stopEvent = std::make_unique<EncodeEvent>(true);
    submitted = 0;
    completed = 0;
    return true;
}

bool NVENCEncoder::encodeFrame(uint32_t input, int32_t* slotOut, int32_t repeat) {
    if (!d3d11Device || outputBuffers.empty()) return false;
    if (failed) throw TamiroNVENCException(kEncodeGeneric, 222, this, "Error getting encoded result");
    if (input >= registeredInputs.size()) return false;
    EncodeMapInputResource map;
    map.registeredResource = registeredInputs[input];
    int32_t status = api->mapInputResource(encoderHandle, &map);
    if (status != kEncodeSuccess) throw TamiroNVENCException(status, 227, this);
    MappedInputRef mapping(this, map.mappedResource);
    for (int32_t r = 0; r < repeat; ++r) {
        // A slot is reused only once its packet was written: submitting into a busy one
        // would overwrite a packet still in use.
        for (uint32_t waited = 0; submitted >= completed + slotCount; waited += 10) {
            if (waited >= waitLimitMs) {
                failed = true;
                throw TamiroNVENCException(kEncodeGeneric, 222, this, "Error getting encoded result");
            }
            sleepMs(10);
        }
        const int32_t slot = submitted % slotCount;
        if (slotOut) *slotOut = slot;
        mappedInputs[static_cast<size_t>(slot)] = mapping;
        EncodePicParams pic;
        pic.inputWidth = static_cast<uint32_t>(width);
        pic.inputHeight = static_cast<uint32_t>(height);
        pic.inputPitch = static_cast<uint32_t>(width);
        pic.encodePicFlags = 0;
        pic.frameIdx = static_cast<uint32_t>(submitted.load());
        pic.inputTimeStamp = static_cast<uint64_t>(submitted.load());
        pic.inputDuration = frameDuration;
        pic.inputBuffer = map.mappedResource;
        pic.bufferFmt = map.mappedBufferFmt;
        pic.outputBitstream = outputBuffers[static_cast<size_t>(slot)];
        pic.completionEvent = completionEvents[static_cast<size_t>(slot)].get();
        pic.pictureStruct = kEncodePicStructFrame;
        status = api->encodePicture(encoderHandle, &pic);
        if (status != kEncodeSuccess) {
            mappedInputs[static_cast<size_t>(slot)] = MappedInputRef();
            throw TamiroNVENCException(status, 256, this);
        }
        ++submitted;
    }
    mapping.release();
    return true;
}

bool NVENCEncoder::writeNextOutput(int32_t slot, VideoFileMuxer* muxer) {
    std::lock_guard<std::mutex> guard(lock);
    if (!isOpen() || slot < 0 || slot >= slotCount || !stopEvent) return false;
    for (;;) {
        EncodeEvent* events[2] = {completionEvents[static_cast<size_t>(slot)].get(), stopEvent.get()};
        const uint32_t which = waitForEncodeEvents(events, 2, waitLimitMs);
        if (which == 1) return false;
        if (which == 0) {
            if (!isOpen() || !mappedInputs[static_cast<size_t>(slot)]) return false;
            EncodeLockBitstream bits;
            bits.outputBitstream = outputBuffers[static_cast<size_t>(slot)];
            bits.doNotWait = 0;
            int32_t status = api->lockBitstream(encoderHandle, &bits);
            if (status != kEncodeSuccess) throw TamiroNVENCException(status, 303, this);
            const bool key = bits.pictureType == kEncodePicTypeI || bits.pictureType == kEncodePicTypeIdr;
            if (!muxer || !muxer->writeVideoPacket(static_cast<const uint8_t*>(bits.bitstreamBufferPtr),
                                                   static_cast<int32_t>(bits.bitstreamSizeInBytes), key))
                logError("Error writing video frame %d", completed.load());
            status = api->unlockBitstream(encoderHandle, bits.outputBitstream);
            if (status != kEncodeSuccess) throw TamiroNVENCException(status, 314, this);
            mappedInputs[static_cast<size_t>(slot)].release();
            ++completed;
            return true;
        }
        if (completed < submitted) {
            failed = true;
            return false;
        }
    }
}

void NVENCEncoder::signalStop() {
    if (stopEvent) stopEvent->set();
}

std::vector<uint8_t> NVENCEncoder::sequenceHeader() {
    std::vector<uint8_t> header(4096);
    uint32_t size = 0;
    EncodeSequenceParamPayload payload;
    payload.version = kSequenceParamsVersion;
    payload.inBufferSize = static_cast<uint32_t>(header.size());
    payload.spsppsBuffer = header.data();
    payload.outSPSPPSPayloadSize = &size;
    const int32_t status = isOpen() ? api->getSequenceParams(encoderHandle, &payload) : kEncodeNotInitialized;
    if (status != kEncodeSuccess) throw TamiroNVENCException(status, 389, this);
    header.resize(size);
    return header;
}

bool NVENCEncoder::endEncode() {
    if (isOpen()) {
        EncodePicParams eos;
        eos.encodePicFlags = kEncodePicFlagEos;
        eos.completionEvent = completionEvents[static_cast<size_t>(submitted % slotCount)].get();
        int32_t status = api->encodePicture(encoderHandle, &eos);
        if (status != kEncodeSuccess) throw TamiroNVENCException(status, 327, this);
        // Nobody drains once the thread was stopped or gave up: then there is nothing to wait for.
        for (uint32_t waited = 0; completed < submitted && !failed && !stopEvent->isSet() && waited < waitLimitMs;
             waited += 10)
            sleepMs(10);
        stopEvent->set();
        std::lock_guard<std::mutex> guard(lock);
        for (MappedInputRef& m : mappedInputs) m.release();
        mappedInputs.clear();
        for (void* r : registeredInputs) {
            status = api->unregisterResource(encoderHandle, r);
            if (status != kEncodeSuccess) throw TamiroNVENCException(status, 345, this);
        }
        registeredInputs.clear();
        for (size_t i = 0; i < outputBuffers.size(); ++i) {
            status = api->destroyBitstreamBuffer(encoderHandle, outputBuffers[i]);
            if (status != kEncodeSuccess) throw TamiroNVENCException(status, 350, this);
            status = api->unregisterAsyncEvent(encoderHandle, completionEvents[i].get());
            if (status != kEncodeSuccess) throw TamiroNVENCException(status, 354, this);
        }
        outputBuffers.clear();
        completionEvents.clear();
        status = api->destroyEncoder(encoderHandle);
        encoderHandle = nullptr;
        stopEvent.reset();
        if (status != kEncodeSuccess) throw TamiroNVENCException(status, 362, this);
    } else if (encoderHandle) {
        // Opened but not finished (a failed initialisation): the session still goes.
        for (void* r : registeredInputs) api->unregisterResource(encoderHandle, r);
        registeredInputs.clear();
        api->destroyEncoder(encoderHandle);
        encoderHandle = nullptr;
    }
    inputTextures.clear();
    failed = false;
    return true;
}

}  // namespace nebx
