#include "platform/nvidia/video_encode_api.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/nvidia/driver_config.h"
#include "platform/nvidia/encode_events.h"
#include "platform/nvidia/ffmpeg_library.h"
#include "platform/softgpu/device.h"
#include "platform/softgpu/resource.h"

namespace kxnv {

namespace {

std::atomic<int32_t> g_sessions{0};

struct Registered {
    softgpu::Ref<softgpu::Resource> texture;
    uint32_t width = 0, height = 0;
};

struct Mapped {
    Registered* input = nullptr;
};

struct Bitstream {
    enum State { kIdle, kPending, kReady, kLocked } state = kIdle;
    std::vector<uint8_t> bytes;
    uint32_t pictureType = kEncodePicTypeP;
    uint64_t timeStamp = 0;
};

struct Job {
    std::vector<uint8_t> bgra;
    uint64_t timeStamp = 0;
    Bitstream* output = nullptr;
    EncodeEvent* event = nullptr;
    bool endOfStream = false;
};

struct Session {
    softgpu::Ref<softgpu::Device> device;
    std::string lastError;
    bool initialized = false;
    uint32_t width = 0, height = 0;
    // Set once the encoder is being initialised: FFmpeg is loaded.
    const FFmpegFunctions* ff = nullptr;
    AVCodecContext* codec = nullptr;
    SwsContext* scaler = nullptr;
    AVFrame* frame = nullptr;
    int64_t framesSent = 0;
    std::set<EncodeEvent*> events;
    std::vector<std::unique_ptr<Bitstream>> buffers;
    std::vector<std::unique_ptr<Registered>> registered;
    std::vector<std::unique_ptr<Mapped>> mapped;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Job> jobs;
    // Outputs submitted and waiting for their packet, oldest first.
    std::deque<std::pair<Bitstream*, EncodeEvent*>> awaiting;
    std::thread worker;
    bool stop = false;
    // The completion event of the picture the worker is encoding.
    EncodeEvent* currentEvent = nullptr;

    bool refersTo(const EncodeEvent* event) const {
        if (currentEvent == event) return true;
        for (const Job& j : jobs)
            if (j.event == event) return true;
        for (const auto& a : awaiting)
            if (a.second == event) return true;
        return false;
    }

    int32_t fail(int32_t status, const char* text) {
        std::lock_guard<std::mutex> lock(mutex);
        lastError = text;
        return status;
    }
    void run();
    void drain();
};

Session* session(void* encoder) { return static_cast<Session*>(encoder); }

// The entry of a list of owned objects that holds p, or the list's end.
template <class List>
auto findOwned(List& list, const void* p) {
    return std::find_if(list.begin(), list.end(), [p](const auto& e) { return e.get() == p; });
}

template <class T>
bool owns(const std::vector<std::unique_ptr<T>>& list, const void* p) {
    return findOwned(list, p) != list.end();
}

// Packets handed out by the encoder go to the oldest output waiting for one.
void Session::drain() {
    AVPacket* packet = ff->av_packet_alloc();
    while (packet && ff->avcodec_receive_packet(codec, packet) == 0) {
        std::pair<Bitstream*, EncodeEvent*> target{nullptr, nullptr};
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!awaiting.empty()) {
                target = awaiting.front();
                awaiting.pop_front();
                target.first->bytes.assign(packet->data, packet->data + packet->size);
                target.first->pictureType =
                    (packet->flags & AV_PKT_FLAG_KEY) ? kEncodePicTypeIdr : kEncodePicTypeP;
                target.first->timeStamp = uint64_t(packet->pts);
                target.first->state = Bitstream::kReady;
                // Under the lock: an event is unregistered only while no picture refers to it.
                if (target.second) target.second->set();
            }
        }
        changed.notify_all();
        ff->av_packet_unref(packet);
    }
    ff->av_packet_free(&packet);
}

void Session::run() {
    pthread_setname_np(pthread_self(), "Video Encoder");
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [this] { return stop || !jobs.empty(); });
            if (jobs.empty()) return;
            job = std::move(jobs.front());
            jobs.pop_front();
            currentEvent = job.event;
        }
        if (job.endOfStream) {
            if (framesSent > 0 && ff->avcodec_send_frame(codec, nullptr) == 0) drain();
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (job.event) job.event->set();
                currentEvent = nullptr;
            }
            changed.notify_all();
            continue;
        }
        const uint8_t* source[1] = {job.bgra.data()};
        const int pitch[1] = {int(width * 4)};
        if (ff->av_frame_make_writable(frame) < 0) continue;
        ff->sws_scale(scaler, source, pitch, 0, int(height), frame->data, frame->linesize);
        frame->pts = framesSent++;
        if (ff->avcodec_send_frame(codec, frame) == 0) drain();
        {
            std::lock_guard<std::mutex> lock(mutex);
            currentEvent = nullptr;
        }
        changed.notify_all();
    }
}

void stopWorker(Session* s) {
    {
        std::lock_guard<std::mutex> lock(s->mutex);
        s->stop = true;
    }
    s->changed.notify_all();
    if (s->worker.joinable()) s->worker.join();
}

int32_t openSession(EncodeSessionParams* params, void** encoder) {
    if (!params || !encoder) return kEncodeInvalidPointer;
    *encoder = nullptr;
    if (params->deviceType != kEncodeDeviceDirectX) return kEncodeInvalidParam;
    if (!params->device) return kEncodeInvalidDevice;
    if (params->apiVersion > driverConfig().nvencMaxVersion) return kEncodeInvalidVersion;
    auto* s = new Session;
    s->device = softgpu::Ref<softgpu::Device>(static_cast<softgpu::Device*>(params->device));
    ++g_sessions;
    *encoder = s;
    return kEncodeSuccess;
}

int32_t getPresetConfig(void* encoder, uint32_t codec, uint32_t preset, uint32_t,
                        EncodePresetConfig* config) {
    if (!encoder || !config) return kEncodeInvalidPointer;
    if (codec != kEncodeCodecH264 || preset < 1 || preset > 7)
        return session(encoder)->fail(kEncodeInvalidParam, "unsupported codec or preset");
    *config = EncodePresetConfig();
    config->presetCfg.frameIntervalP = 1;
    config->presetCfg.gopLength = 250;
    config->presetCfg.profile = 100;
    config->presetCfg.rc.averageBitRate = 20000000;
    config->presetCfg.rc.maxBitRate = 0;
    return kEncodeSuccess;
}

int32_t initializeEncoder(void* encoder, const EncodeInitializeParams* p) {
    Session* s = session(encoder);
    if (!s || !p) return kEncodeInvalidPointer;
    if (s->initialized) return s->fail(kEncodeInvalidCall, "the encoder is already initialised");
    if (p->encodeCodec != kEncodeCodecH264) return s->fail(kEncodeInvalidParam, "unsupported codec");
    if (!p->enableEncodeAsync) return s->fail(kEncodeInvalidParam, "only asynchronous encoding is supported");
    if (p->encodeWidth < 16 || p->encodeHeight < 16 || p->encodeWidth > 8192 || p->encodeHeight > 8192)
        return s->fail(kEncodeInvalidParam, "frame size out of range (16 to 8192)");
    if ((p->encodeWidth | p->encodeHeight) & 1)
        return s->fail(kEncodeInvalidParam, "H.264 4:2:0 needs even frame sizes");
    if (p->frameRateNum == 0 || p->frameRateDen == 0)
        return s->fail(kEncodeInvalidParam, "invalid frame rate");
    std::string unavailable;
    const FFmpegFunctions* ff = ffmpegFunctions(&unavailable);
    if (!ff) return s->fail(kEncodeNoDevice, unavailable.c_str());
    s->ff = ff;
    // libx264's statistics at every close would flood the program's standard error.
    static std::once_flag quiet;
    std::call_once(quiet, [ff] { ff->av_log_set_level(AV_LOG_ERROR); });
    const AVCodec* x264 = ff->avcodec_find_encoder_by_name("libx264");
    if (!x264) return s->fail(kEncodeNoDevice, "no H.264 encoder (libx264) in libavcodec");
    AVCodecContext* c = ff->avcodec_alloc_context3(x264);
    if (!c) return s->fail(kEncodeOutOfMemory, "out of memory");
    const EncodeConfig config = p->encodeConfig ? *p->encodeConfig : EncodeConfig();
    c->width = int(p->encodeWidth);
    c->height = int(p->encodeHeight);
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{int(p->frameRateDen), int(p->frameRateNum)};
    c->framerate = AVRational{int(p->frameRateNum), int(p->frameRateDen)};
    c->bit_rate = config.rc.averageBitRate;
    if (config.rc.maxBitRate) {
        c->rc_max_rate = config.rc.maxBitRate;
        c->rc_buffer_size = int(std::min<uint32_t>(config.rc.maxBitRate, 0x7fffffff));
    }
    c->gop_size = config.gopLength ? int(std::min<uint32_t>(config.gopLength, 100000)) : 250;
    c->max_b_frames = std::max(0, config.frameIntervalP - 1);
    c->thread_count = 2;
    // The scaler below converts with the BT.601 matrix into limited range: the stream says so,
    // or players take an HD video for BT.709 and shift its colours.
    c->colorspace = AVCOL_SPC_SMPTE170M;
    c->color_range = AVCOL_RANGE_MPEG;
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // One packet out for every picture in: no look-ahead queue.
    ff->av_opt_set(c->priv_data, "preset", "veryfast", 0);
    ff->av_opt_set(c->priv_data, "tune", "zerolatency", 0);
    if (config.profile == 100) ff->av_opt_set(c->priv_data, "profile", "high", 0);
    if (ff->avcodec_open2(c, x264, nullptr) < 0) {
        ff->avcodec_free_context(&c);
        return s->fail(kEncodeGeneric, "libx264 refused the encoder settings");
    }
    s->codec = c;
    s->width = p->encodeWidth;
    s->height = p->encodeHeight;
    s->scaler = ff->sws_getContext(c->width, c->height, AV_PIX_FMT_BGRA, c->width, c->height,
                                   AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    s->frame = ff->av_frame_alloc();
    if (s->frame) {
        s->frame->format = AV_PIX_FMT_YUV420P;
        s->frame->width = c->width;
        s->frame->height = c->height;
    }
    if (!s->scaler || !s->frame || ff->av_frame_get_buffer(s->frame, 0) < 0)
        return s->fail(kEncodeOutOfMemory, "out of memory");
    s->stop = false;
    s->worker = std::thread([s] { s->run(); });
    s->initialized = true;
    return kEncodeSuccess;
}

int32_t registerResource(void* encoder, EncodeRegisterResource* p) {
    Session* s = session(encoder);
    if (!s || !p || !p->resourceToRegister) return kEncodeInvalidPointer;
    auto* texture = static_cast<softgpu::Resource*>(p->resourceToRegister);
    const softgpu::ResourceDesc& d = texture->getDesc();
    if (p->resourceType != kEncodeResourceDirectX || p->bufferFormat != kEncodeBufferFormatArgb ||
        d.dimension != softgpu::ResourceDimension::Texture2D || static_cast<int32_t>(d.format) != 28 ||
        d.width < p->width || d.height < p->height || p->subResourceIndex != 0)
        return s->fail(kEncodeInvalidParam, "the resource is not an 8-bit four-channel texture of that size");
    auto r = std::make_unique<Registered>();
    r->texture = softgpu::Ref<softgpu::Resource>(texture);
    r->width = p->width;
    r->height = p->height;
    std::lock_guard<std::mutex> lock(s->mutex);
    p->registeredResource = r.get();
    s->registered.push_back(std::move(r));
    return kEncodeSuccess;
}

int32_t unregisterResource(void* encoder, void* registered) {
    Session* s = session(encoder);
    if (!s) return kEncodeInvalidPointer;
    std::lock_guard<std::mutex> lock(s->mutex);
    auto it = findOwned(s->registered, registered);
    if (it == s->registered.end()) return kEncodeInvalidParam;
    s->mapped.erase(
        std::remove_if(s->mapped.begin(), s->mapped.end(),
                       [registered](const std::unique_ptr<Mapped>& m) { return m->input == registered; }),
        s->mapped.end());
    s->registered.erase(it);
    return kEncodeSuccess;
}

int32_t createBitstreamBuffer(void* encoder, void** buffer) {
    Session* s = session(encoder);
    if (!s || !buffer) return kEncodeInvalidPointer;
    if (!s->initialized) return kEncodeNotInitialized;
    std::lock_guard<std::mutex> lock(s->mutex);
    s->buffers.push_back(std::make_unique<Bitstream>());
    *buffer = s->buffers.back().get();
    return kEncodeSuccess;
}

int32_t destroyBitstreamBuffer(void* encoder, void* buffer) {
    Session* s = session(encoder);
    if (!s) return kEncodeInvalidPointer;
    std::unique_lock<std::mutex> lock(s->mutex);
    auto it = findOwned(s->buffers, buffer);
    if (it == s->buffers.end()) return kEncodeInvalidParam;
    // A buffer still waiting for its packet would be written after it is gone: its picture
    // is finished first (the encoder works in order and never holds one back for long).
    Bitstream* b = it->get();
    s->changed.wait_for(lock, std::chrono::seconds(20), [b] { return b->state != Bitstream::kPending; });
    s->awaiting.erase(
        std::remove_if(s->awaiting.begin(), s->awaiting.end(),
                       [b](const std::pair<Bitstream*, EncodeEvent*>& a) { return a.first == b; }),
        s->awaiting.end());
    it = findOwned(s->buffers, b);
    if (it != s->buffers.end()) s->buffers.erase(it);
    return kEncodeSuccess;
}

int32_t registerEvent(void* encoder, EncodeEvent* event) {
    Session* s = session(encoder);
    if (!s || !event) return kEncodeInvalidPointer;
    std::lock_guard<std::mutex> lock(s->mutex);
    s->events.insert(event);
    return kEncodeSuccess;
}

int32_t unregisterEvent(void* encoder, EncodeEvent* event) {
    Session* s = session(encoder);
    if (!s || !event) return kEncodeInvalidPointer;
    std::unique_lock<std::mutex> lock(s->mutex);
    if (!s->events.count(event)) return kEncodeInvalidEvent;
    // The caller frees the event next: pictures still to signal it finish first.
    s->changed.wait_for(lock, std::chrono::seconds(20), [s, event] { return !s->refersTo(event); });
    for (auto& a : s->awaiting)
        if (a.second == event) a.second = nullptr;
    for (Job& j : s->jobs)
        if (j.event == event) j.event = nullptr;
    if (s->currentEvent == event) return kEncodeGeneric;
    s->events.erase(event);
    return kEncodeSuccess;
}

int32_t mapInput(void* encoder, EncodeMapInputResource* p) {
    Session* s = session(encoder);
    if (!s || !p) return kEncodeInvalidPointer;
    std::lock_guard<std::mutex> lock(s->mutex);
    if (!owns(s->registered, p->registeredResource)) {
        s->lastError = "the resource is not registered";
        return kEncodeInvalidParam;
    }
    auto m = std::make_unique<Mapped>();
    m->input = static_cast<Registered*>(p->registeredResource);
    p->mappedResource = m.get();
    p->mappedBufferFmt = kEncodeBufferFormatArgb;
    s->mapped.push_back(std::move(m));
    return kEncodeSuccess;
}

int32_t unmapInput(void* encoder, void* mapped) {
    Session* s = session(encoder);
    if (!s) return kEncodeInvalidPointer;
    std::lock_guard<std::mutex> lock(s->mutex);
    auto it = findOwned(s->mapped, mapped);
    if (it == s->mapped.end()) return kEncodeInvalidParam;
    s->mapped.erase(it);
    return kEncodeSuccess;
}

int32_t encodePicture(void* encoder, const EncodePicParams* p) {
    Session* s = session(encoder);
    if (!s || !p) return kEncodeInvalidPointer;
    if (!s->initialized) return kEncodeNotInitialized;
    Job job;
    job.event = p->completionEvent;
    std::unique_lock<std::mutex> lock(s->mutex);
    if (job.event && !s->events.count(job.event)) {
        s->lastError = "the completion event is not registered";
        return kEncodeInvalidEvent;
    }
    if (p->encodePicFlags & kEncodePicFlagEos) {
        job.endOfStream = true;
    } else {
        if (!owns(s->mapped, p->inputBuffer) || !owns(s->buffers, p->outputBitstream)) {
            s->lastError = "unknown input or output buffer";
            return kEncodeInvalidParam;
        }
        auto* output = static_cast<Bitstream*>(p->outputBitstream);
        if (output->state != Bitstream::kIdle) {
            s->lastError = "the output bitstream buffer is still in use";
            return kEncodeGeneric;
        }
        if (p->inputWidth != s->width || p->inputHeight != s->height ||
            p->bufferFmt != kEncodeBufferFormatArgb) {
            s->lastError = "the picture does not match the encoder's size or format";
            return kEncodeInvalidParam;
        }
        // The texture's bytes as they are now: the caller may render into it again once
        // the picture is submitted.
        const Registered* input = static_cast<Mapped*>(p->inputBuffer)->input;
        const softgpu::SubresourceLayout& layout = input->texture->layout(0);
        const uint8_t* base = input->texture->hostData() + layout.offset;
        job.bgra.resize(size_t(s->width) * s->height * 4);
        for (uint32_t y = 0; y < s->height; ++y)
            std::memcpy(job.bgra.data() + size_t(y) * s->width * 4, base + size_t(y) * layout.rowPitch,
                        size_t(s->width) * 4);
        job.timeStamp = p->inputTimeStamp;
        job.output = output;
        output->state = Bitstream::kPending;
        s->awaiting.emplace_back(output, job.event);
    }
    s->jobs.push_back(std::move(job));
    lock.unlock();
    s->changed.notify_all();
    return kEncodeSuccess;
}

int32_t lockBitstream(void* encoder, EncodeLockBitstream* p) {
    Session* s = session(encoder);
    if (!s || !p) return kEncodeInvalidPointer;
    std::unique_lock<std::mutex> lock(s->mutex);
    if (!owns(s->buffers, p->outputBitstream)) return kEncodeInvalidParam;
    auto* b = static_cast<Bitstream*>(p->outputBitstream);
    if (b->state == Bitstream::kIdle || b->state == Bitstream::kLocked) {
        s->lastError = "nothing to lock in the bitstream buffer";
        return kEncodeInvalidCall;
    }
    if (b->state == Bitstream::kPending && p->doNotWait) return kEncodeGeneric;
    s->changed.wait(lock, [b] { return b->state != Bitstream::kPending; });
    b->state = Bitstream::kLocked;
    p->bitstreamBufferPtr = b->bytes.data();
    p->bitstreamSizeInBytes = uint32_t(b->bytes.size());
    p->pictureType = b->pictureType;
    p->outputTimeStamp = b->timeStamp;
    return kEncodeSuccess;
}

int32_t unlockBitstream(void* encoder, void* buffer) {
    Session* s = session(encoder);
    if (!s) return kEncodeInvalidPointer;
    std::lock_guard<std::mutex> lock(s->mutex);
    if (!owns(s->buffers, buffer)) return kEncodeInvalidParam;
    auto* b = static_cast<Bitstream*>(buffer);
    if (b->state != Bitstream::kLocked) return kEncodeInvalidCall;
    b->state = Bitstream::kIdle;
    b->bytes.clear();
    return kEncodeSuccess;
}

int32_t getSequenceParams(void* encoder, EncodeSequenceParamPayload* p) {
    Session* s = session(encoder);
    if (!s || !p || !p->spsppsBuffer || !p->outSPSPPSPayloadSize) return kEncodeInvalidPointer;
    if (p->version != kSequenceParamsVersion) return kEncodeInvalidVersion;
    if (!s->initialized) return kEncodeNotInitialized;
    const int size = s->codec->extradata_size;
    if (size <= 0 || uint32_t(size) > p->inBufferSize)
        return s->fail(kEncodeInvalidParam, "the buffer is too small for the sequence header");
    std::memcpy(p->spsppsBuffer, s->codec->extradata, size_t(size));
    *p->outSPSPPSPayloadSize = uint32_t(size);
    return kEncodeSuccess;
}

int32_t destroyEncoder(void* encoder) {
    Session* s = session(encoder);
    if (!s) return kEncodeInvalidPointer;
    stopWorker(s);
    if (const FFmpegFunctions* ff = s->ff) {
        ff->sws_freeContext(s->scaler);
        ff->av_frame_free(&s->frame);
        ff->avcodec_free_context(&s->codec);
    }
    delete s;
    --g_sessions;
    return kEncodeSuccess;
}

const char* lastErrorString(void* encoder) {
    Session* s = session(encoder);
    if (!s) return "";
    std::lock_guard<std::mutex> lock(s->mutex);
    // Valid until the session's next failure; callers copy it at once.
    thread_local std::string copy;
    copy = s->lastError;
    return copy.c_str();
}

int32_t getMaxSupportedVersion(uint32_t* version) {
    if (!version) return kEncodeInvalidPointer;
    *version = driverConfig().nvencMaxVersion;
    return kEncodeSuccess;
}

int32_t createInstance(EncodeApiFunctionList* list) {
    if (!list) return kEncodeInvalidPointer;
    if (list->version != kEncodeFunctionListVersion) return kEncodeInvalidVersion;
    list->openEncodeSessionEx = &openSession;
    list->getEncodePresetConfigEx = &getPresetConfig;
    list->initializeEncoder = &initializeEncoder;
    list->registerResource = &registerResource;
    list->unregisterResource = &unregisterResource;
    list->createBitstreamBuffer = &createBitstreamBuffer;
    list->destroyBitstreamBuffer = &destroyBitstreamBuffer;
    list->registerAsyncEvent = &registerEvent;
    list->unregisterAsyncEvent = &unregisterEvent;
    list->mapInputResource = &mapInput;
    list->unmapInputResource = &unmapInput;
    list->encodePicture = &encodePicture;
    list->lockBitstream = &lockBitstream;
    list->unlockBitstream = &unlockBitstream;
    list->getSequenceParams = &getSequenceParams;
    list->destroyEncoder = &destroyEncoder;
    list->getLastErrorString = &lastErrorString;
    return kEncodeSuccess;
}

}  // namespace

void* videoEncodeDriverProc(const char* name) {
    if (!std::strcmp(name, "NvEncodeAPIGetMaxSupportedVersion"))
        return reinterpret_cast<void*>(static_cast<GetMaxSupportedVersionFn>(&getMaxSupportedVersion));
    if (!std::strcmp(name, "NvEncodeAPICreateInstance"))
        return reinterpret_cast<void*>(static_cast<CreateInstanceFn>(&createInstance));
    return nullptr;
}

int32_t openEncodeSessionCount() { return g_sessions.load(); }

}  // namespace kxnv
