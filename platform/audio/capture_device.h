// The sound capture device of recordings: blocks of interleaved frames delivered to a
// callback on the device's own thread, from start until uninit returns.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace kxaudio {

enum class SampleFormat : int32_t { Unknown = 0, U8 = 1, S16 = 2, S24 = 3, S32 = 4, F32 = 5 };

// Bytes of one sample: 0 for an undetermined format.
uint32_t bytesPerSample(SampleFormat format);

// Where captured sound comes from. Null is the back end of a machine without a capture
// device: it initialises but never delivers anything.
enum class Backend : int32_t { Null = 0, PulseAudio = 1, Synthetic = 2 };

// Which back end new devices use: Auto tries PulseAudio and falls back to Null. Tests pick
// Synthetic or Null; KESTRIX_AUDIO_SOURCE ("synthetic", "none", "pulse") sets the start value.
enum class BackendChoice : int32_t { Auto = 0, Null = 1, PulseAudio = 2, Synthetic = 3 };
void setBackendChoice(BackendChoice choice);
BackendChoice backendChoice();

// True when a 2-channel 48000 Hz capture device can be opened (it is opened and released at
// once); a machine whose only answer is the Null back end has none.
bool canOpenAudioCapture();

class CaptureDevice;
using DataCallback = void (*)(CaptureDevice* device, void* output, const void* input, uint32_t frames);

struct CaptureConfig {
    SampleFormat format = SampleFormat::S16;
    uint32_t channels = 2;
    uint32_t sampleRate = 48000;
    // Frames per callback; 0 takes the default period of 10 ms.
    uint32_t periodFrames = 0;
    DataCallback callback = nullptr;
    void* userData = nullptr;
};

class CaptureDevice {
public:
    CaptureDevice();
    ~CaptureDevice();
    CaptureDevice(const CaptureDevice&) = delete;
    CaptureDevice& operator=(const CaptureDevice&) = delete;

    // False with error() when no device of that configuration can be opened; only signed
    // 16-bit and 32-bit float samples are captured.
    bool init(const CaptureConfig& config);
    // Starts delivering blocks; false when not initialised.
    bool start();
    // Stops and closes; no callback runs after it returns. Safe to repeat.
    void uninit();

    bool initialized() const { return m_initialized; }
    Backend backend() const { return m_backend; }
    const CaptureConfig& config() const { return m_config; }
    uint32_t periodFrames() const { return m_period; }
    void* userData() const { return m_config.userData; }
    const std::string& error() const { return m_error; }

private:
    struct Worker;
    void run();

    CaptureConfig m_config;
    Backend m_backend = Backend::Null;
    uint32_t m_period = 0;
    bool m_initialized = false;
    std::string m_error;
    std::unique_ptr<Worker> m_worker;
};

}  // namespace kxaudio
