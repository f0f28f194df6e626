/*
 * Encodes every block of samples the capture device delivers into one Opus packet and passes it to
 * a writer callback. Creation makes the encoder, starting opens the device with the capture object
 * as its user pointer, and the device callback finds the object again through that pointer. The
 * callback uses the encoder without a lock, so destruction closes the device before it frees the
 * encoder.
 */
#include "src/gpu/audio_capture.h"

#include <opus/opus.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/os/debug_output.h"

namespace nebx {

namespace {

kxaudio::CaptureConfig captureConfig(void* user) {
    kxaudio::CaptureConfig c;
    c.format = kxaudio::SampleFormat::S16;
    c.channels = 2;
    c.sampleRate = kAudioSampleRate;
    // 10 ms: a frame duration Opus accepts.
    c.periodFrames = kAudioSampleRate / 100;
    // Without a user pointer, as in the probe, no callback is installed, so opening the device
    // there cannot lead into the encoding code.
    c.callback = user ? &audioCaptureCallback : nullptr;
    c.userData = user;
    return c;
}

}  // namespace

void opusIdentificationHeader(uint8_t out[kOpusHeaderSize]) {
    std::memcpy(out, "OpusHead", 8);
    out[8] = 1;   // version
    out[9] = 2;   // channels
    out[10] = 0;  // pre-skip
    out[11] = 0;
    const uint32_t rate = kAudioSampleRate;
    // Lowest byte first, whatever the host's byte order: 48000 is 0xBB80, so bytes 12 to 15 become
    // 80 BB 00 00.
    for (int i = 0; i < 4; ++i) out[12 + i] = uint8_t(rate >> (8 * i));
    out[16] = 0;  // output gain
    out[17] = 0;
    out[18] = 0;  // channel mapping family
}

bool probeAudioCapture() {
    kxaudio::CaptureDevice device;
    const bool ok = device.init(captureConfig(nullptr)) && device.backend() != kxaudio::Backend::Null;
    device.uninit();
    return ok;
}

AudioCapture* createAudioCapture(AudioChunkWriter writer, void* user, int32_t opusApplication,
                                 const char** error) {
    auto* capture = new AudioCapture;
    capture->chunkWriter = writer;
    capture->chunkUserData = user;
    int err = OPUS_OK;
    capture->opusEncoder = opus_encoder_create(kAudioSampleRate, 2, opusApplication, &err);
    if (err != OPUS_OK) {
        if (capture->opusEncoder) opus_encoder_destroy(capture->opusEncoder);
        capture->opusEncoder = nullptr;
    }
    if (error) *error = capture->opusEncoder ? nullptr : opus_strerror(err);
    return capture;
}

bool startAudioCapture(AudioCapture& capture) {
    if (!capture.device.init(captureConfig(&capture))) return false;
    return capture.device.start();
}

void destroyAudioCapture(AudioCapture* capture) {
    if (!capture) return;
    capture->device.uninit();
    if (capture->opusEncoder) opus_encoder_destroy(capture->opusEncoder);
    capture->opusEncoder = nullptr;
    delete capture;
}

void audioCaptureCallback(kxaudio::CaptureDevice* device, void*, const void* input, uint32_t frames) {
    auto* capture = static_cast<AudioCapture*>(device->userData());
    if (!capture || !capture->opusEncoder || !capture->chunkWriter) return;
    // The block's raw size serves as the packet's capacity: 480 frames of 2 channels at 2 bytes
    // each give 1920 bytes.
    const size_t bytes = size_t(kxaudio::bytesPerSample(device->config().format)) * device->config().channels * frames;
    std::vector<uint8_t> packet(bytes);
    const opus_int32 n = opus_encode(capture->opusEncoder, static_cast<const opus_int16*>(input), int(frames),
                                     packet.data(), opus_int32(bytes));
    int32_t size = n;
    if (n < 0) {
        char text[64];
        std::snprintf(text, sizeof text, "OPUS ENCODE ERROR: %d\n", int(n));
        kxos::outputDebugString(text);
        // An empty packet keeps the sound's time line in step with the video.
        size = 0;
    }
    capture->chunkWriter(capture->chunkUserData, packet.data(), size, frames);
}

}  // namespace nebx
