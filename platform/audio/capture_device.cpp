/*
 * Captures audio on a worker thread and passes it to a callback in blocks of m_period frames,
 * taken from PulseAudio or from a generated tone; a null backend delivers nothing. init picks the
 * backend from a process-wide choice and opens the stream, start launches the thread that executes
 * run, and uninit stops and joins that thread before releasing the stream. The configuration and
 * stream are replaced only while no worker is running, so the stop flag is the one field both
 * threads touch at once.
 */
#include "platform/audio/capture_device.h"

#include <pthread.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace kxaudio {

namespace {

// The comparison is exact and case sensitive; an unset or unrecognised value gives Auto.
BackendChoice choiceFromEnvironment() {
    const char* v = std::getenv("KESTRIX_AUDIO_SOURCE");
    if (!v) return BackendChoice::Auto;
    if (!std::strcmp(v, "synthetic")) return BackendChoice::Synthetic;
    if (!std::strcmp(v, "none")) return BackendChoice::Null;
    if (!std::strcmp(v, "pulse")) return BackendChoice::PulseAudio;
    return BackendChoice::Auto;
}

std::mutex g_choiceMutex;
// Tells "not decided yet" apart from a deliberate Auto. g_choiceMutex guards both this and
// g_choice.
bool g_choiceSet = false;
BackendChoice g_choice = BackendChoice::Auto;

}  // namespace

uint32_t bytesPerSample(SampleFormat format) {
    switch (format) {
        case SampleFormat::U8: return 1;
        case SampleFormat::S16: return 2;
        // Counts 24-bit samples as packed, with no padding byte.
        case SampleFormat::S24: return 3;
        case SampleFormat::S32:
        case SampleFormat::F32: return 4;
        default: return 0;
    }
}

// Called before the first backendChoice, this keeps the environment from being consulted. Devices
// already initialised keep their backend.
void setBackendChoice(BackendChoice choice) {
    std::lock_guard<std::mutex> lock(g_choiceMutex);
    g_choice = choice;
    g_choiceSet = true;
}

BackendChoice backendChoice() {
    std::lock_guard<std::mutex> lock(g_choiceMutex);
    // The environment is read at most once; later changes to the variable have no effect.
    if (!g_choiceSet) {
        g_choice = choiceFromEnvironment();
        g_choiceSet = true;
    }
    return g_choice;
}

struct CaptureDevice::Worker {
    pa_simple* pulse = nullptr;
    std::thread thread;
    // Atomic because the owner's thread sets it while the worker polls it.
    std::atomic<bool> stop{false};
};

bool canOpenAudioCapture() {
    CaptureDevice device;
    CaptureConfig config;
    config.format = SampleFormat::S16;
    config.channels = 2;
    config.sampleRate = 48000;
    // A successful init is not enough: under Auto it also succeeds without a device by falling
    // back to Null. The synthetic backend counts as available.
    const bool opened = device.init(config) && device.backend() != Backend::Null;
    device.uninit();
    return opened;
}

CaptureDevice::CaptureDevice() : m_worker(std::make_unique<Worker>()) {}

CaptureDevice::~CaptureDevice() { uninit(); }

bool CaptureDevice::init(const CaptureConfig& config) {
    // Joins any earlier worker before m_config and m_period change under it, so init may be called
    // on a running device.
    uninit();
    m_error.clear();
    if ((config.format != SampleFormat::S16 && config.format != SampleFormat::F32) || config.channels == 0 ||
        config.channels > 8 || config.sampleRate < 8000 || config.sampleRate > 192000) {
        m_error = "unsupported capture format";
        return false;
    }
    m_config = config;
    // The default period is 10 ms, for example 480 frames at 48000 Hz.
    m_period = config.periodFrames ? config.periodFrames : config.sampleRate / 100;
    const BackendChoice choice = backendChoice();
    if (choice == BackendChoice::Synthetic) {
        m_backend = Backend::Synthetic;
    } else if (choice == BackendChoice::Null) {
        m_backend = Backend::Null;
    } else {
        pa_sample_spec sample;
        sample.format = config.format == SampleFormat::S16 ? PA_SAMPLE_S16LE : PA_SAMPLE_FLOAT32LE;
        sample.channels = static_cast<uint8_t>(config.channels);
        sample.rate = config.sampleRate;
        pa_buffer_attr attr;
        // All bits set is PulseAudio's "use the default" value for these fields. Only fragsize is
        // then chosen, as one period: 480 stereo S16 frames make 1920 bytes.
        std::memset(&attr, 0xff, sizeof attr);
        attr.fragsize = m_period * config.channels * bytesPerSample(config.format);
        int err = 0;
        m_worker->pulse = pa_simple_new(nullptr, "Kestrix", PA_STREAM_RECORD, nullptr, "Recording", &sample,
                                        nullptr, &attr, &err);
        if (m_worker->pulse) {
            m_backend = Backend::PulseAudio;
        } else if (choice == BackendChoice::PulseAudio) {
            m_error = std::string("no capture device: ") + pa_strerror(err);
            return false;
        } else {
            // Only Auto gets here; an explicit PulseAudio choice fails with an error instead.
            m_backend = Backend::Null;
        }
    }
    m_initialized = true;
    return true;
}

bool CaptureDevice::start() {
    if (!m_initialized) return false;
    // Assigning over a joinable std::thread would terminate the program, so a repeated start
    // launches nothing.
    if (m_worker->thread.joinable()) return true;
    if (m_backend == Backend::Null) return true;
    // uninit leaves the flag set, so without this reset a restarted worker would leave its loop at
    // once.
    m_worker->stop = false;
    m_worker->thread = std::thread([this] {
        pthread_setname_np(pthread_self(), "Audio Capture");
        run();
    });
    return true;
}

void CaptureDevice::run() {
    const uint32_t frameBytes = m_config.channels * bytesPerSample(m_config.format);
    std::vector<uint8_t> block(static_cast<size_t>(m_period) * frameBytes);
    if (m_backend == Backend::PulseAudio) {
        while (!m_worker->stop) {
            int err = 0;
            // Blocks until a whole period has arrived, so a stop request is noticed only between
            // reads. A read error ends the worker.
            if (pa_simple_read(m_worker->pulse, block.data(), block.size(), &err) < 0) break;
            // Runs on the worker thread with a buffer that the next block overwrites. The callback
            // must not call uninit, which would make the thread join itself.
            if (m_config.callback) m_config.callback(this, nullptr, block.data(), m_period);
        }
        return;
    }
    // A quiet 440 Hz tone, one block per period of real time.
    const auto period = std::chrono::microseconds(1000000ull * m_period / m_config.sampleRate);
    auto due = std::chrono::steady_clock::now();
    uint64_t frame = 0;
    while (!m_worker->stop) {
        // Advancing the deadline itself, not the current time, keeps late wakeups from adding up.
        due += period;
        std::this_thread::sleep_until(due);
        // frame carries on across blocks, so the sine has no jump where one block meets the next.
        for (uint32_t i = 0; i < m_period; ++i, ++frame) {
            const double s = 0.25 * std::sin(2.0 * M_PI * 440.0 * double(frame) / m_config.sampleRate);
            for (uint32_t c = 0; c < m_config.channels; ++c) {
                uint8_t* p = block.data() + (size_t(i) * m_config.channels + c) * bytesPerSample(m_config.format);
                if (m_config.format == SampleFormat::S16) {
                    // The 0.25 amplitude peaks at about 8191, well inside the 16-bit range.
                    const int16_t v = static_cast<int16_t>(s * 32767.0);
                    std::memcpy(p, &v, 2);
                } else {
                    const float v = static_cast<float>(s);
                    std::memcpy(p, &v, 4);
                }
            }
        }
        // Checks again because stop may have been set during the sleep.
        if (!m_worker->stop && m_config.callback) m_config.callback(this, nullptr, block.data(), m_period);
    }
}

void CaptureDevice::uninit() {
    if (!m_worker) return;
    m_worker->stop = true;
    // The join must precede pa_simple_free, since run may still be reading from the stream.
    // Clearing the pointer afterwards lets init and the destructor call uninit repeatedly.
    if (m_worker->thread.joinable()) m_worker->thread.join();
    if (m_worker->pulse) pa_simple_free(m_worker->pulse);
    m_worker->pulse = nullptr;
    m_initialized = false;
}

}  // namespace kxaudio
