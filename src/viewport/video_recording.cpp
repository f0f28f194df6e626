// AppRenderer's video recording: the encoder inputs, the encoder, the file muxer, the
// encode thread that drains packets into the file, and the sound capture.
#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/nvidia/encode_events.h"
#include "platform/softgpu/device.h"
#include "sdkutils/log/log.h"
#include "src/gpu/audio_capture.h"
#include "src/gpu/d3d_error.h"
#include "src/gpu/nvenc_encoder.h"
#include "src/gpu/video_file_muxer.h"
#include "src/viewport/app_renderer.h"
#include "src/viewport/presentation_services.h"

using softgpu::Ref;
using TsUtils::CharString;

namespace nebx {

// Owns only the thread: encoder and muxer are plain pointers copied into the lambda, so both must
// stay alive until join() returns. Join before deleting, because a std::thread that is still
// joinable when destroyed ends the process.
class EncodeThread {
public:
    // The thread runs from here on, so both objects must be ready for use. slotCount is the
    // divisor of the loop's modulo and must be above zero.
    EncodeThread(NVENCEncoder* encoder, VideoFileMuxer* muxer, int32_t slotCount)
        : thread([encoder, muxer, slotCount] { encodeOutputLoop(encoder, muxer, slotCount); }) {}
    void join() {
        if (thread.joinable()) thread.join();
    }

    // Drains the ring in slot order; with four slots that is 0, 1, 2, 3, 0. The body is empty
    // because writeNextOutput does the waiting and writing, and its false result ends the loop.
    static void encodeOutputLoop(NVENCEncoder* encoder, VideoFileMuxer* muxer, int32_t slotCount) {
        // Linux takes at most 15 characters for a thread name, which this one uses up; a longer
        // name would be refused.
        pthread_setname_np(pthread_self(), "Encoding Thread");
        try {
            for (int32_t slot = 0; encoder->writeNextOutput(slot, muxer); slot = (slot + 1) % slotCount) {
            }
        } catch (const TamiroNVENCException& e) {
            // An exception leaving a thread's function would end the process. This one goes to the
            // log only; lastEncodingError is left to the code that drives the recording.
            logError("[Encoding thread] Error: %s", e.message.c_str());
        }
    }

private:
    std::thread thread;
};

namespace {

// Texture slot for a recorded frame: render target, shared with the encoder's device.
constexpr softgpu::ResourceFlags kEncodeInputFlags = static_cast<softgpu::ResourceFlags>(0x21);
constexpr uint32_t kGenericAll = 0x10000000;

void setError(CharString& error, const char* text) { error = CharString(text ? text : ""); }

}  // namespace

// The common end of a failed encoder. The muxer, the sound and the inputs stay for endEncoding, so
// the packets written so far can still become a complete file. It must not run on the encode
// thread, which cannot join itself.
void AppRenderer::onEncoderException(const TamiroNVENCException& e) {
    setError(lastEncodingError, e.message.c_str());
    logError("NVENC exception: %s (c=%d, l=%d)", e.message.empty() ? "<empty>" : e.message.c_str(), e.code,
             e.line);
    // The encode thread may be inside the encoder: it is stopped and joined before the
    // encoder goes.
    if (encodeThread) {
        // Signalled before the join, since the thread ends only once writeNextOutput has returned
        // false or thrown.
        if (encoder) encoder->signalStop();
        encodeThread->join();
        delete encodeThread;
        encodeThread = nullptr;
    }
    // Null already when the constructor was what threw. Afterwards the null pointer makes
    // encodeImage and encodeVideoFrame refuse frames, and makes the next startEncoding create a
    // new encoder.
    delete encoder;
    encoder = nullptr;
}

// Builds the recording in order of dependence: encoder, shared inputs, sound capture, stream
// header, muxer, and the encode thread last. frameRateMilli counts frames per 1000 seconds, so
// 30000 is 30 per second. A false return leaves the reason in lastEncodingError.
bool AppRenderer::startEncoding(const char* path, int32_t w, int32_t h, int32_t preset,
                                int32_t frameRateMilli, int32_t, bool audio) {
    lastEncodingError = CharString();
    // Time stamps divide by the frame rate.
    if (frameRateMilli <= 0) {
        char text[128];
        std::snprintf(text, sizeof text, "Invalid video frame rate: %d frames per 1000 seconds",
                      frameRateMilli);
        setError(lastEncodingError, text);
        logError("%s", text);
        return false;
    }
    if (!path || !*path) {
        setError(lastEncodingError, "No video file name given");
        return false;
    }
    // A recording still running is finished before its encoder is reused.
    if (muxer || encodeThread || audioCapture) endEncoding();
    // endEncoding keeps the encoder object, so one is created only for the first recording or
    // after onEncoderException has deleted it.
    if (!encoder) {
        try {
            encoder = new NVENCEncoder();
        } catch (const TamiroNVENCException& e) {
            onEncoderException(e);
            return false;
        }
    }
    if (!encoder->apiBound()) {
        // StartsThatCannotRecordSayWhyAndWriteNoFile compares this text letter for letter.
        setError(lastEncodingError, "Failed to initailize");
        logError("Error: NVENC failed to initialize");
        return false;
    }
    logDev("NVENC initialized successfully");
    // One zero side is enough to choose the viewport: 640 x 0 records at the viewport's size, not
    // at 640. Sides are made even because the driver refuses odd H.264 4:2:0 frames.
    if (w != 0 && h != 0) {
        w = evenRecordingSide(w);
        h = evenRecordingSide(h);
    } else {
        viewportRecordingSize(w, h);
    }
    // Also catches the 0 x 0 that viewportRecordingSize gives without a back buffer. The device
    // count is tested here because devices[0] is used next.
    if (w < 16 || h < 16 || w > 8192 || h > 8192 || devices.count() == 0) {
        char text[128];
        std::snprintf(text, sizeof text, "Cannot record at %d x %d pixels (16 to 8192 are possible)", w, h);
        setError(lastEncodingError, text);
        return false;
    }
    const Ref<softgpu::Device>& device = devices[0];
    // One input for each of the two back buffers. What an earlier start left is released first,
    // and the handle is nulled so that it cannot be closed twice.
    for (int i = 0; i < 2; ++i) {
        encodeInputs[i].reset();
        if (encodeSharedHandles[i]) softgpu::closeSharedHandle(encodeSharedHandles[i]);
        encodeSharedHandles[i] = nullptr;
        softgpu::HeapProperties heap;
        heap.type = softgpu::HeapType::Default;
        softgpu::Result hr = device->createCommittedResource(
            heap, softgpu::HeapFlags::Shared,
            softgpu::ResourceDesc::texture2D(softgpu::Format::R8G8B8A8Unorm, static_cast<uint64_t>(w),
                                             static_cast<uint32_t>(h), 1, 1, kEncodeInputFlags),
            softgpu::ResourceStates::Common, encodeInputs[i]);
        if (softgpu::failed(hr)) {
            reportD3DError(hr, "AppRenderer::startEncoding", 1099);
            // The start goes on with a null handle for this slot; encoder->initialize judges the
            // pair, and its false result ends the start below.
            continue;
        }
        char name[64];
        std::snprintf(name, sizeof name, "Encoding Copy [%d]", i);
        encodeInputs[i]->setName(name);
        wchar_t sharedName[64];
        std::swprintf(sharedName, 64, L"Encoding Copy Shared [%d]", i);
        hr = device->createSharedHandle(encodeInputs[i].get(), nullptr, kGenericAll, sharedName,
                                        &encodeSharedHandles[i]);
        if (softgpu::failed(hr)) reportD3DError(hr, "AppRenderer::startEncoding", 1103);
    }
    bool open = false;
    try {
        // The rate is passed as the fraction frameRateMilli / 1000, so 29970 stands for 29.97. The
        // muxer gets the same fraction, which keeps encoder and file in step.
        open = encoder->initialize(device->getAdapterLuid(), encodeSharedHandles, 2, preset, frameRateMilli,
                                   1000);
    } catch (const TamiroNVENCException& e) {
        onEncoderException(e);
        return false;
    }
    if (!open) {
        setError(lastEncodingError, "The video encoder's input textures are missing or differ in size");
        logError("%s", lastEncodingError.c_str());
        return false;
    }
    // Stays a local until the muxer exists, so each failing return before that has to destroy it
    // itself.
    AudioCapture* capture = nullptr;
    if (audio && probeAudioCapture()) {
        const char* opusError = nullptr;
        capture =
            createAudioCapture(&VideoFileMuxer::writeAudioChunk, nullptr, kOpusApplicationVoip, &opusError);
        // Without an encoder the file gets no sound stream rather than an unreadable one.
        if (!capture->opusEncoder) {
            logError("The Opus encoder could not be created (%s): recording without sound",
                     opusError ? opusError : "unknown error");
            destroyAudioCapture(capture);
            capture = nullptr;
        }
    } else if (audio) {
        logWarning("No capture device: recording without sound");
    }
    if (muxer) {
        delete muxer;
        muxer = nullptr;
    }
    std::vector<uint8_t> header;
    try {
        // Fetched before the muxer is made, because the file's configuration points at these
        // bytes.
        header = encoder->sequenceHeader();
    } catch (const TamiroNVENCException& e) {
        destroyAudioCapture(capture);
        onEncoderException(e);
        return false;
    }
    uint8_t opusHeader[kOpusHeaderSize];
    opusIdentificationHeader(opusHeader);
    MuxerConfig config;
    config.width = w;
    config.height = h;
    // Follows the capture that was really created, not the caller's wish. A device that then fails
    // to start leaves an empty sound stream in the file.
    config.audio = capture != nullptr;
    config.frameRateNum = frameRateMilli;
    config.frameRateDen = 1000;
    config.audioSampleRate = kAudioSampleRate;
    config.videoHeader = header.data();
    config.videoHeaderSize = static_cast<int32_t>(header.size());
    config.audioHeader = opusHeader;
    config.audioHeaderSize = kOpusHeaderSize;
    try {
        muxer = new VideoFileMuxer(path, config);
    } catch (const std::exception& e) {
        destroyAudioCapture(capture);
        endEncoding();
        // Stored after endEncoding, which may write lastEncodingError itself and would hide why
        // the file could not be opened.
        setError(lastEncodingError, e.what());
        return false;
    }
    if (capture) {
        logInfo("Starting audio capture");
        // Set before the capture starts: writeAudioChunk is handed this pointer, and there was no
        // muxer yet when the capture was created.
        capture->chunkUserData = muxer;
        audioCapture = capture;
        if (!startAudioCapture(*capture))
            logWarning("The capture device could not be started: the sound stays empty");
    }
    // Last, so that no failing return above has a running thread to stop.
    encodeThread = new EncodeThread(encoder, muxer, encoder->slotCount);
    return true;
}

// Without a back buffer the size stays 0 x 0, which startEncoding refuses as below 16.
void AppRenderer::viewportRecordingSize(int32_t& width, int32_t& height) const {
    width = height = 0;
    if (!backBuffers[0].resource) return;
    width = evenRecordingSide(static_cast<int32_t>(backBuffers[0].resource->getDesc().width));
    height = evenRecordingSide(static_cast<int32_t>(backBuffers[0].resource->getDesc().height));
}

// Stops the writers before the file: first the sound, then the encoder and its thread, then the
// muxer they write into. Each part is tested for null, so a call with nothing running returns
// true.
bool AppRenderer::endEncoding() {
    if (audioCapture) {
        logInfo("Ending audio capture");
        destroyAudioCapture(audioCapture);
        audioCapture = nullptr;
    }
    bool result = true;
    if (encoder && encoder->isOpen()) {
        try {
            // The encode thread is still draining here, so packets brought out by the end can
            // reach the muxer.
            result = encoder->endEncode();
        } catch (const TamiroNVENCException& e) {
            // This already joins the thread and deletes the encoder, hence the null tests that
            // follow.
            onEncoderException(e);
            result = false;
        }
    }
    if (encodeThread) {
        if (encoder) encoder->signalStop();
        encodeThread->join();
        delete encodeThread;
        encodeThread = nullptr;
    }
    if (muxer) {
        std::string error;
        // Only after the join, as the thread writes through this muxer. A failure here replaces an
        // earlier encoder message in lastEncodingError.
        if (!muxer->finish(error)) {
            setError(lastEncodingError, error.c_str());
            result = false;
        }
        delete muxer;
        muxer = nullptr;
    }
    for (int i = 0; i < 2; ++i) {
        encodeInputs[i].reset();
        if (encodeSharedHandles[i]) softgpu::closeSharedHandle(encodeSharedHandles[i]);
        encodeSharedHandles[i] = nullptr;
    }
    return result;
}

// The flag lives in the muxer, so it has no effect between recordings and does not carry over to
// the next one.
void AppRenderer::holdRecordedSound(bool held) {
    if (muxer) muxer->audioHeld = held;
}

// Submits the filled input as `repeat` pictures. Failures are not returned: onEncoderException
// deletes the encoder, and a caller sees that by the null pointer.
void AppRenderer::encodeVideoFrame(uint32_t input, int repeat) {
    if (!encoder || repeat <= 0) return;
    try {
        int32_t slot = 0;
        encoder->encodeFrame(input, &slot, repeat);
    } catch (const TamiroNVENCException& e) {
        onEncoderException(e);
    }
}

namespace {

// src (sw x sh, 4 bytes per pixel, srcPitch) into dst (dw x dh), nearest pixel, swapping
// the first and third byte when asked.
void copyPixels(const uint8_t* src, int32_t sw, int32_t sh, size_t srcPitch, uint8_t* dst, int32_t dw,
                int32_t dh, size_t dstPitch, bool swapRedBlue) {
    for (int32_t y = 0; y < dh; ++y) {
        const uint8_t* row = src + srcPitch * size_t(int64_t(y) * sh / dh);
        uint8_t* out = dst + dstPitch * size_t(y);
        for (int32_t x = 0; x < dw; ++x) {
            // Rounds down, so the source column stays below sw: from 80 to 96 pixels, x = 95 reads
            // column 95 * 80 / 96 = 79. The 64-bit product cannot overflow.
            const uint8_t* p = row + 4 * size_t(int64_t(x) * sw / dw);
            out[4 * x + 0] = swapRedBlue ? p[2] : p[0];
            out[4 * x + 1] = p[1];
            out[4 * x + 2] = swapRedBlue ? p[0] : p[2];
            out[4 * x + 3] = p[3];
        }
    }
}

}  // namespace

// The encode thread does the writing, so a failure shows up here some time after its frame was
// submitted. No muxer counts as no failure.
bool AppRenderer::writesVideoFile() {
    const std::string failure = muxer ? muxer->writeFailure() : std::string();
    if (failure.empty()) return true;
    setError(lastEncodingError, failure.c_str());
    return false;
}

bool AppRenderer::encodeImage(const uint8_t* bgra, int32_t iw, int32_t ih, int32_t pitch, int repeat) {
    if (!encoder || !encoder->isOpen() || !bgra || iw <= 0 || ih <= 0) return false;
    // Alternates 0, 1, 0, 1, so a picture is not written over the one submitted just before it.
    const uint32_t k = nextImageInput;
    nextImageInput ^= 1;
    const Ref<softgpu::Resource>& input = encodeInputs[k];
    if (!input) return false;
    const softgpu::SubresourceLayout& layout = input->layout(0);
    // Stretches the picture to the recording's size. The bytes are already in the B, G, R, A order
    // the inputs hold, so nothing is swapped.
    copyPixels(bgra, iw, ih, size_t(pitch), input->hostData() + layout.offset, int32_t(layout.width),
               int32_t(layout.height), layout.rowPitch, false);
    encodeVideoFrame(k, repeat);
    // A file that stopped taking the packets (a full disk), before this frame or while it was
    // written, ends the recording at this frame, not only at its end.
    return encoder != nullptr && writesVideoFile();
}

// Fills the input that pairs with this back buffer and leaves submitting to encodeVideoFrame.
// After a resize the two sizes differ, and copyPixels scales between them.
void AppRenderer::copyPresentedFrame(uint32_t i) {
    const Ref<softgpu::Resource>& back = backBuffers[i % 2].resource;
    const Ref<softgpu::Resource>& input = encodeInputs[i % 2];
    if (!back || !input) return;
    const softgpu::ResourceDesc& d = back->getDesc();
    // The presented image is RGBA bytes; an HDR (half-float) swap chain is not recorded yet.
    if (d.format != softgpu::Format::R8G8B8A8Unorm) return;
    const softgpu::SubresourceLayout& from = back->layout(0);
    const softgpu::SubresourceLayout& to = input->layout(0);
    // Swapped because the back buffer holds R first and the inputs hold B first, although both
    // textures carry the same format.
    copyPixels(back->hostData() + from.offset, int32_t(from.width), int32_t(from.height), from.rowPitch,
               input->hostData() + to.offset, int32_t(to.width), int32_t(to.height), to.rowPitch, true);
}

}  // namespace nebx
