// The sound of a recording: the default capture device's blocks encoded one Opus packet
// each (48 kHz stereo) and handed to a chunk writer (the file muxer) on the device's thread.
#pragma once

#include <cstdint>

#include "platform/audio/capture_device.h"

struct OpusEncoder;

namespace nebx {

using AudioChunkWriter = void (*)(void* user, const uint8_t* data, int32_t size, uint32_t frames);

struct AudioCapture {
    kxaudio::CaptureDevice device;
    AudioChunkWriter chunkWriter = nullptr;
    void* chunkUserData = nullptr;
    OpusEncoder* opusEncoder = nullptr;
};

inline constexpr int32_t kAudioSampleRate = 48000;
inline constexpr int32_t kOpusApplicationVoip = 2048;
inline constexpr int32_t kOpusHeaderSize = 19;

// The Opus identification header of a 48 kHz stereo stream without pre-skip or gain.
void opusIdentificationHeader(uint8_t out[kOpusHeaderSize]);

// Whether a 16-bit stereo 48 kHz capture device opens on a real back end.
bool probeAudioCapture();

// The capture object with its Opus encoder (application as libopus takes it); its
// opusEncoder is null when libopus refused, and error then holds libopus's reason.
AudioCapture* createAudioCapture(AudioChunkWriter writer, void* user, int32_t opusApplication,
                                 const char** error);
// Opens and starts the default device; false (the capture stays silent) when it cannot.
bool startAudioCapture(AudioCapture& capture);
// Closes the device (no callback after it), frees the encoder and the object.
void destroyAudioCapture(AudioCapture* capture);

// The device's data callback: one Opus packet per block; without an encoder nothing is
// written, since raw samples in an Opus stream would make the file unreadable.
void audioCaptureCallback(kxaudio::CaptureDevice* device, void* output, const void* input, uint32_t frames);

}  // namespace nebx
