/*
 * Runs a CaptureDevice through init, start and uninit on a chosen back end and checks what reaches
 * its callback. The callback finds its counters through the device's userData, and the test thread
 * reads them while blocks still arrive, hence the atomics. The back end choice outlives a single
 * device, so the tests that set it put Auto back at their end.
 */
#include "platform/audio/capture_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace kxaudio {
namespace {

struct Seen {
    std::atomic<int> blocks{0};
    std::atomic<uint32_t> frames{0};
    // Counts blocks that hold some sound, not samples: the callback leaves its loop at a block's
    // first nonzero sample.
    std::atomic<int> nonZero{0};
};

void count(CaptureDevice* device, void*, const void* input, uint32_t frames) {
    auto* seen = static_cast<Seen*>(device->userData());
    ++seen->blocks;
    seen->frames = frames;
    const auto* s = static_cast<const int16_t*>(input);
    // Two interleaved channels, as in the default config: a block of 480 frames holds 960 samples.
    for (uint32_t i = 0; i < frames * 2; ++i)
        if (s[i] != 0) {
            ++seen->nonZero;
            break;
        }
}

// Opens device on the backend chosen, with the default format, counting what it delivers
// into seen.
bool initCounting(CaptureDevice& device, Seen& seen, BackendChoice choice) {
    setBackendChoice(choice);
    CaptureConfig config;
    config.callback = &count;
    config.userData = &seen;
    return device.init(config);
}

TEST(CaptureDevice, SampleSizesFollowTheFormat) {
    const std::pair<SampleFormat, uint32_t> cases[] = {{SampleFormat::Unknown, 0}, {SampleFormat::U8, 1},
                                                       {SampleFormat::S16, 2},     {SampleFormat::S24, 3},
                                                       {SampleFormat::S32, 4},     {SampleFormat::F32, 4}};
    for (const auto& [format, bytes] : cases) EXPECT_EQ(bytesPerSample(format), bytes);
}

TEST(CaptureDevice, SyntheticSourceDeliversTenMillisecondBlocksUntilUninit) {
    // Declared ahead of the device and so destroyed after it, since the callback writes here
    // through a raw pointer.
    Seen seen;
    CaptureDevice device;
    ASSERT_TRUE(initCounting(device, seen, BackendChoice::Synthetic));
    EXPECT_EQ(device.backend(), Backend::Synthetic);
    // The config left periodFrames at 0, so the period is 10 ms of 48000 Hz: 480 frames.
    EXPECT_EQ(device.periodFrames(), 480u);
    ASSERT_TRUE(device.start());
    while (seen.blocks < 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    device.uninit();
    // Read only once uninit has returned; the 30 ms that follow would fit three more blocks if
    // delivery went on.
    const int after = seen.blocks;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(seen.blocks, after);
    EXPECT_EQ(seen.frames, 480u);
    EXPECT_GT(seen.nonZero, 0);
    setBackendChoice(BackendChoice::Auto);
}

TEST(CaptureDevice, WithoutADeviceNothingIsDelivered) {
    Seen seen;
    CaptureDevice device;
    ASSERT_TRUE(initCounting(device, seen, BackendChoice::Null));
    EXPECT_EQ(device.backend(), Backend::Null);
    EXPECT_TRUE(device.start());
    device.uninit();
    EXPECT_EQ(seen.blocks, 0);
    setBackendChoice(BackendChoice::Auto);
}

TEST(CaptureDevice, UnsupportedFormatsAreRefused) {
    CaptureDevice device;
    CaptureConfig config;
    config.format = SampleFormat::S24;
    // S24 has a known sample size, 3 bytes, yet that does not make it a format to capture.
    EXPECT_FALSE(device.init(config));
    EXPECT_FALSE(device.error().empty());
    EXPECT_FALSE(device.start());
}

}  // namespace
}  // namespace kxaudio

namespace kxaudio {
namespace {

TEST(CaptureProbe, AnswersWhetherADeviceOpensAndLeavesNothingOpen) {
    setBackendChoice(BackendChoice::Null);
    EXPECT_FALSE(canOpenAudioCapture());
    setBackendChoice(BackendChoice::Synthetic);
    EXPECT_TRUE(canOpenAudioCapture());
    EXPECT_TRUE(canOpenAudioCapture()) << "released, so it opens again";
    setBackendChoice(BackendChoice::Auto);
}

}  // namespace
}  // namespace kxaudio
