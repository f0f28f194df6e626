/*
 * Records short videos and judges them by the finished file, which ffprobe and a decoder read back
 * from a scratch folder. The Recording fixture builds an AppRenderer with a 96 x 64 viewport;
 * pictures enter through encodeImage, or through frame(), which fills a back buffer and presents
 * it. A file can be probed only after endEncoding, so each test ends its recording first. The
 * Encoder fixture drives NVENCEncoder directly with its own shared textures, with neither muxer
 * nor encode thread. The audio backend choice is shared by the tests, so those that change it rely
 * on it being put back.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <thread>

#include "platform/audio/capture_device.h"
#include "platform/nvidia/driver_config.h"
#include "platform/os/scratch_folder_for_tests.h"
#include "platform/softgpu/swap_chain.h"
#include "src/gpu/audio_capture.h"
#include "src/gpu/nvenc_encoder.h"
#include "src/gpu/startup_fixture_test.h"
#include "src/gpu/video_file_muxer.h"
#include "src/gpu/video_probe_test.h"
#include "src/viewport/app_renderer.h"
#include "src/viewport/presentation_services.h"

using namespace nebx;
using nebx::testing::StartupTest;
namespace video = nebx::testing;
using softgpu::Ref;

namespace {

std::string scratch(const std::string& name) { return kxos::scratchBase() + "/" + name; }

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// A new empty folder under the scratch folder.
std::string scratchFolder(const std::string& name) { return kxos::freshScratchFolder(name); }

// The set sorts the names, which tests rely on when they index the result: a hidden file's leading
// dot comes before any letter.
std::vector<std::string> entries(const std::string& folder) {
    const std::set<std::string> names = kxos::folderEntries(folder);
    return {names.begin(), names.end()};
}

// Files may grow to this many bytes while it lives, as on a disk that is full past them.
class FileSizeLimit {
public:
    // Lowers the process's file size limit, so it acts on every file written meanwhile, not only
    // on the video. Keep its scope as small as the writes under test.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved);
        // By default this signal ends the process at the first write past the limit. Ignored, it
        // lets the write fail with "File too large", the text the tests look for.
        handler = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        // Only the soft limit is lowered; the hard one stays, so the destructor may raise the soft
        // limit again without privileges.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit is lifted before the signal handler returns, so no write in between can end the
    // process.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::signal(SIGXFSZ, handler);
    }
    // A copy would restore the saved limit a second time, perhaps while another limit is meant to
    // hold.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved;
    sighandler_t handler;
};

// A frame of noise, which the encoder cannot shrink much.
std::vector<uint8_t> noise(int w, int h, uint32_t seed) {
    std::vector<uint8_t> image(size_t(w) * h * 4);
    for (uint8_t& byte : image) {
        // Unsigned arithmetic wraps, and the top byte is taken because the low bits of such a
        // generator repeat after short periods. The same seed gives the same picture, so a
        // recording can be repeated with the same content.
        seed = seed * 1664525u + 1013904223u;
        byte = uint8_t(seed >> 24);
    }
    return image;
}

// A frame of one colour, B, G, R, A bytes.
std::vector<uint8_t> solid(int w, int h, uint8_t b, uint8_t g, uint8_t r) {
    std::vector<uint8_t> image(size_t(w) * h * 4);
    for (size_t i = 0; i < image.size(); i += 4) {
        image[i] = b;
        image[i + 1] = g;
        image[i + 2] = r;
        image[i + 3] = 255;
    }
    return image;
}

// The renderer core stand-in of viewport frames: fills the back buffer (RGBA) with one colour.
uint8_t g_shade = 0;
// Returns 1 for a drawn frame and 2 without a back buffer; frame() hands the value on to
// presentFrame. Red and blue are fixed, and g_shade sets green so that a test can tell frames
// apart.
int fillBackBuffer(const FrameTargets& targets) {
    const Ref<softgpu::Resource>& backBuffer = targets.backBuffer;
    if (!backBuffer) return 2;
    const softgpu::SubresourceLayout& l = backBuffer->layout(0);
    for (uint32_t y = 0; y < l.height; ++y) {
        // Rows are stepped by rowPitch, which may be larger than the 4 * width bytes that hold
        // pixels.
        uint8_t* row = backBuffer->hostData() + l.offset + size_t(y) * l.rowPitch;
        for (uint32_t x = 0; x < l.width; ++x) {
            row[4 * x] = 220;  // red
            row[4 * x + 1] = g_shade;
            row[4 * x + 2] = 30;
            row[4 * x + 3] = 255;
        }
    }
    return 1;
}

// Gives each test a renderer of its own with no recording running. The members are open to the
// tests, which read the encoder, muxer and inputs directly.
class Recording : public StartupTest {
protected:
    void SetUp() override {
        StartupTest::SetUp();
        // No capture device by default, whatever the machine has. Tests that want sound choose the
        // Synthetic backend after this.
        kxaudio::setBackendChoice(kxaudio::BackendChoice::Null);
        window = softgpu::registerPresentTarget([](const softgpu::PresentedImage&) {});
        TsUtils::Table<int32_t> none;
        // The viewport test expects this 96 x 64 as its video size.
        renderer = std::make_unique<AppRenderer>(window, 96, 64, none, services);
        ASSERT_GT(renderer->devices.count(), 0u);
    }
    void TearDown() override {
        // Ends whatever a failed test left running, so that the encode thread is joined before the
        // renderer goes. The renderer in turn goes before the window it presents to.
        if (renderer) renderer->endEncoding();
        renderer.reset();
        softgpu::unregisterPresentTarget(window);
        kxaudio::setBackendChoice(kxaudio::BackendChoice::Auto);
        StartupTest::TearDown();
    }
    // Starts a fixed-size recording at 30 frames per second (frameRate: frames per 1000 seconds)
    // and records `frames` images.
    void record(const std::string& path, int frames, int w = 64, int h = 48, bool audio = false,
                int32_t frameRate = 30000) {
        // A failed ASSERT leaves only this helper, not the test that called it. The recording is
        // still running on return, and the caller has to end it.
        ASSERT_TRUE(renderer->startEncoding(path.c_str(), w, h, 1, frameRate, 0, audio))
            << renderer->lastEncodingError.c_str();
        for (int i = 0; i < frames; ++i) {
            // Blue rises by 10 with each frame, from 40, so that neighbouring frames differ. The
            // longest use, 12 frames, reaches 150 and stays within a byte.
            const std::vector<uint8_t> image = solid(w, h, uint8_t(40 + i * 10), 100, 200);
            ASSERT_TRUE(renderer->encodeImage(image.data(), w, h, w * 4, 1));
        }
    }
    // Starts a recording at the lowest preset and records `frames` frames of noise; whether
    // every one was taken.
    bool recordNoise(const std::string& path, int w, int h, int frames, int& recorded) {
        // Counts the frames that were taken: it stays 0 when the start fails, and a refused frame
        // is not counted.
        recorded = 0;
        if (!renderer->startEncoding(path.c_str(), w, h, 0, 30000, 0, false)) return false;
        for (; recorded < frames; ++recorded) {
            const std::vector<uint8_t> image = noise(w, h, uint32_t(recorded + 1));
            // The refused frame's reason is left in lastEncodingError for the caller to read.
            if (!renderer->encodeImage(image.data(), w, h, w * 4, 1)) return false;
        }
        return true;
    }
    // A viewport frame: the core stand-in's frame, then its presentation.
    void frame(int videoFrames) {
        // Both calls must get the same videoFrames, the number of video pictures this one viewport
        // frame stands for.
        const int result = fillBackBuffer(renderer->frameTargets(videoFrames));
        renderer->presentFrame(nullptr, result, videoFrames);
    }
    softgpu::WindowHandle window = nullptr;
    PresentationServices services;
    std::unique_ptr<AppRenderer> renderer;
};

// The format strings are ffprobe's names for a whole family of containers, so .mp4 and .mov read
// alike. A name without an extension is written as MP4.
TEST_F(Recording, TheExtensionChoosesTheContainerAndFfprobeReadsTheH264Stream) {
    struct Case {
        const char* file;
        const char* format;
    };
    const Case cases[] = {{"a.mkv", "matroska,webm"},
                          {"b.mp4", "mov,mp4,m4a,3gp,3g2,mj2"},
                          {"c.mov", "mov,mp4,m4a,3gp,3g2,mj2"},
                          {"noextension", "mov,mp4,m4a,3gp,3g2,mj2"}};
    for (const Case& c : cases) {
        const std::string path = scratch(c.file);
        record(path, 5);
        EXPECT_TRUE(renderer->endEncoding()) << c.file;
        auto p = video::probeVideo(path);
        EXPECT_EQ(p["error"], "") << c.file;
        EXPECT_EQ(p["format.format_name"], c.format) << c.file;
        EXPECT_EQ(p["format.nb_streams"], "1") << c.file;
        EXPECT_EQ(p["streams.stream.0.codec_name"], "h264") << c.file;
        EXPECT_EQ(p["streams.stream.0.width"], "64") << c.file;
        EXPECT_EQ(p["streams.stream.0.height"], "48") << c.file;
        EXPECT_EQ(p["streams.stream.0.nb_read_frames"], "5") << c.file;
        // Five frames at 30 per second last 0.167 seconds; the tolerance leaves room for times
        // kept in whole milliseconds.
        EXPECT_NEAR(std::atof(p["format.duration"].c_str()), 5 / 30.0, 0.01) << c.file;
    }
}

TEST_F(Recording, PacketTimesCountFramesAtTheFrameRate) {
    const std::string path = scratch("times.mkv");
    record(path, 5);
    renderer->endEncoding();
    // Each time comes from the frame count and is rounded down: frame 2 is 66.7, so 66, and frame
    // 3 is exactly 100. Adding up steps of 33 would give 99 and 132 for the last two.
    EXPECT_EQ(video::packetTimes(path, "v:0"), (std::vector<long>{0, 33, 66, 100, 133}));
    // MP4 keeps the frame rate exactly: every frame lasts the same number of ticks, and the
    // stream's rate is the recording's, not a near one.
    const std::string mp4 = scratch("times.mp4");
    record(mp4, 5);
    renderer->endEncoding();
    const std::vector<long> times = video::packetTimes(mp4, "v:0");
    ASSERT_EQ(times.size(), 5u);
    // Starts at 2 because the step from frame 0 to frame 1 is the measure for the others.
    for (size_t i = 2; i < times.size(); ++i)
        EXPECT_EQ(times[i] - times[i - 1], times[1] - times[0]) << "frame " << i;
    const std::string rates = video::runCommand(
        "ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate,avg_frame_rate -of csv=p=0 '" +
        mp4 + "'");
    EXPECT_EQ(rates, "30/1,30/1\n");
}

// Both containers tell readers the recording's own rate: Matroska keeps milliseconds, from which
// a reader guessed 289/12 for 24 frames per second until the stream said its rate.
TEST_F(Recording, FfprobeReadsTheRecordingsFrameRateInBothContainers) {
    struct Case {
        const char* file;
        int32_t frameRate;  // frames per 1000 seconds
        const char* rates;  // r_frame_rate,avg_frame_rate
    };
    // Each expected text ends in a newline because the command's output is compared whole.
    const Case cases[] = {{"rate24.mkv", 24000, "24/1,24/1\n"}, {"rate24.mp4", 24000, "24/1,24/1\n"},
                          {"rate25.mkv", 25000, "25/1,25/1\n"}, {"rate30.mkv", 30000, "30/1,30/1\n"},
                          {"rate60.mkv", 60000, "60/1,60/1\n"}, {"rate60.mp4", 60000, "60/1,60/1\n"}};
    for (const Case& c : cases) {
        const std::string path = scratch(c.file);
        record(path, 12, 64, 48, false, c.frameRate);
        ASSERT_TRUE(renderer->endEncoding()) << c.file;
        const std::string rates = video::runCommand(
            "ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate,avg_frame_rate -of "
            "csv=p=0 '" +
            path + "'");
        EXPECT_EQ(rates, c.rates) << c.file;
        // The frame count stays at 12 for every rate: a rate changes how long frames last, and
        // none may be dropped or doubled to reach it.
        EXPECT_EQ(video::probeVideo(path)["streams.stream.0.nb_read_frames"], "12") << c.file;
    }
}

TEST_F(Recording, ColoursArriveInTheirChannels) {
    const std::string path = scratch("colour.mp4");
    ASSERT_TRUE(renderer->startEncoding(path.c_str(), 64, 48, 0, 30000, 0, false));
    // The three values lie at least 50 apart, far beyond the tolerance of 6, so any two swapped
    // channels show.
    const std::vector<uint8_t> image = solid(64, 48, 200, 100, 50);  // B, G, R
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(renderer->encodeImage(image.data(), 64, 48, 64 * 4, 1));
    renderer->endEncoding();
    // The decoded frame is R, G, B with 3 bytes per pixel, so blue, the first byte going in, is
    // the third coming out.
    const std::vector<uint8_t> rgb = video::decodeFrame(path, 1);
    ASSERT_EQ(rgb.size(), 64u * 48u * 3u);
    // Row 24, column 32 of a 64-pixel row: (24 * 64 + 32) * 3 = byte 4704.
    const uint8_t* centre = &rgb[(24 * 64 + 32) * 3];
    // Not exact, because the colour goes through 4:2:0 video coding and back.
    EXPECT_NEAR(centre[0], 50, 6);
    EXPECT_NEAR(centre[1], 100, 6);
    EXPECT_NEAR(centre[2], 200, 6);
}

TEST_F(Recording, SoundFromTheCaptureDeviceIsAnOpusStreamAtFortyEightKilohertz) {
    // Replaces the Null backend that SetUp chose, so that probeAudioCapture finds a device.
    // TearDown puts the choice back to Auto.
    kxaudio::setBackendChoice(kxaudio::BackendChoice::Synthetic);
    struct Case {
        const char* file;
        std::vector<long> times;  // of the first three 10 ms packets, in the stream's time base
    };
    // The same 10 ms packets counted in two units: MP4 counts samples, 48000 * 0.01 = 480 for each
    // packet, and Matroska counts milliseconds.
    const Case cases[] = {{"sound.mp4", {0, 480, 960}}, {"sound.mkv", {0, 10, 20}}};
    for (const Case& c : cases) {
        const std::string path = scratch(c.file);
        record(path, 3, 64, 48, true);
        // Without a capture the wait below would have no sound to count, so the test stops here.
        ASSERT_TRUE(renderer->audioCapture);
        // The capture runs in real time: a tenth of a second of sound.
        while (renderer->muxer->audioSamples < 4800)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        renderer->endEncoding();
        EXPECT_FALSE(renderer->audioCapture);
        auto p = video::probeVideo(path);
        EXPECT_EQ(p["error"], "") << c.file;
        EXPECT_EQ(p["format.nb_streams"], "2") << c.file;
        EXPECT_EQ(p["streams.stream.0.codec_name"], "h264") << c.file;
        EXPECT_EQ(p["streams.stream.0.nb_read_frames"], "3") << c.file;
        EXPECT_EQ(p["streams.stream.1.codec_name"], "opus") << c.file;
        EXPECT_EQ(p["streams.stream.1.sample_rate"], "48000") << c.file;
        EXPECT_EQ(p["streams.stream.1.channels"], "2") << c.file;
        const std::vector<long> times = video::packetTimes(path, "a:0");
        // The wait above let 4800 samples in, which makes ten packets of 480.
        ASSERT_GE(times.size(), 10u) << c.file;
        EXPECT_EQ(std::vector<long>(times.begin(), times.begin() + 3), c.times) << c.file;
    }
}

// The fixture's Null backend offers no device. startEncoding takes that as a warning and not as an
// error, and record() would report a failed start.
TEST_F(Recording, SoundAskedForWithoutACaptureDeviceGivesAVideoOnlyFile) {
    const std::string path = scratch("silent.mkv");
    record(path, 3, 64, 48, true);
    // No capture object is kept, so the muxer was told to write no sound stream.
    EXPECT_FALSE(renderer->audioCapture);
    renderer->endEncoding();
    auto p = video::probeVideo(path);
    EXPECT_EQ(p["format.nb_streams"], "1");
    EXPECT_EQ(p["streams.stream.0.nb_read_frames"], "3");
}

// Runs without the fixture, so it chooses the audio backend itself and sets it back to Auto.
TEST(AudioCaptureOpus, AFailedOpusEncoderWritesNoPackets) {
    struct Written {
        int chunks = 0;
    } written;
    const char* error = nullptr;
    // libopus refuses an application it does not know.
    AudioCapture* capture = createAudioCapture(
        [](void* user, const uint8_t*, int32_t, uint32_t) { ++static_cast<Written*>(user)->chunks; },
        &written, 0, &error);
    // The capture object exists even though its encoder does not. startEncoding tests opusEncoder
    // for this case and drops the capture.
    ASSERT_TRUE(capture);
    EXPECT_FALSE(capture->opusEncoder);
    EXPECT_TRUE(error && *error);
    // A device that really delivers sound, so that the zero at the end means nothing was encoded,
    // not that nothing was heard.
    kxaudio::setBackendChoice(kxaudio::BackendChoice::Synthetic);
    ASSERT_TRUE(startAudioCapture(*capture));
    // Time for about four packets of 10 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    // Destroyed before the count is read, so that the callback no longer changes it.
    destroyAudioCapture(capture);
    kxaudio::setBackendChoice(kxaudio::BackendChoice::Auto);
    EXPECT_EQ(written.chunks, 0);
}

// startEncoding gives the muxer this block as the sound stream's header, so all its bytes are
// compared, the zeros included.
TEST(AudioCaptureOpus, TheIdentificationHeaderDescribesFortyEightKilohertzStereo) {
    uint8_t header[kOpusHeaderSize];
    opusIdentificationHeader(header);
    const uint8_t expected[kOpusHeaderSize] = {'O', 'p', 'u',  's',  'H', 'e', 'a', 'd', 1, 2,
                                               0,   0,   0x80, 0xBB, 0,   0,   0,   0,   0};
    EXPECT_EQ(std::memcmp(header, expected, sizeof header), 0);
}

// The second recording must run with the old encoder object but with fresh textures, since the two
// recordings may differ in size.
TEST_F(Recording, AStartAfterAnEndReusesTheEncoderAndReplacesTheInputs) {
    record(scratch("one.mp4"), 2);
    NVENCEncoder* first = renderer->encoder;
    softgpu::Resource* input = renderer->encodeInputs[0].get();
    // Keeps the first texture alive. Once freed, its address could be given to the new texture,
    // and the comparison of pointers below would fail by chance.
    Ref<softgpu::Resource> keep = renderer->encodeInputs[0];
    renderer->endEncoding();
    EXPECT_FALSE(renderer->encodeInputs[0]);
    record(scratch("two.mp4"), 2);
    EXPECT_EQ(renderer->encoder, first);
    EXPECT_NE(renderer->encodeInputs[0].get(), input);
    renderer->endEncoding();
    EXPECT_EQ(video::probeVideo(scratch("two.mp4"))["streams.stream.0.nb_read_frames"], "2");
}

// Three cases fail on the driver and two on the frame rate. The rate is tested before the encoder
// is touched, so those two need no special driver.
TEST_F(Recording, StartsThatCannotRecordSayWhyAndWriteNoFile) {
    struct Case {
        const char* name;
        const char* driver;
        int32_t frameRate;
        const char* error;
    };
    const Case cases[] = {
        {"no library", R"({"nvenc": false})", 30000, "Failed to initailize"},
        {"exports missing", R"({"cudaMissing": ["NvEncodeAPICreateInstance"]})", 30000,
         "Failed to initailize"},
        {"old driver", R"({"nvencVersion": 145})", 30000,
         "Current Driver Version does not support this NvEncodeAPI version, please upgrade driver"},
        {"zero frame rate", "{}", 0, "Invalid video frame rate: 0 frames per 1000 seconds"},
        {"negative frame rate", "{}", -5, "Invalid video frame rate: -5 frames per 1000 seconds"},
    };
    for (const Case& c : cases) {
        useDriver(c.driver);
        // An encoder is kept from one start to the next, so it is removed here to make the next
        // start create one under the driver just chosen. No recording ever ran in this test, so no
        // encode thread can be using it.
        delete renderer->encoder;
        renderer->encoder = nullptr;
        const std::string path = scratch(std::string(c.name) + ".mp4");
        EXPECT_FALSE(renderer->startEncoding(path.c_str(), 64, 48, 1, c.frameRate, 0, false)) << c.name;
        EXPECT_STREQ(renderer->lastEncodingError.c_str(), c.error) << c.name;
        // The muxer is made after the encoder has opened, so a start that fails earlier leaves no
        // file behind, not even an empty one.
        EXPECT_FALSE(exists(path)) << c.name;
        EXPECT_FALSE(renderer->recording()) << c.name;
    }
    collectLog();
    EXPECT_TRUE(mentions("Error: NVENC failed to initialize"));
    // The exception's code and line follow its message, in the form onEncoderException logs them.
    EXPECT_TRUE(
        mentions("NVENC exception: Current Driver Version does not support this NvEncodeAPI version, "
                 "please upgrade driver (c=15, l=55)"));
}

// The folder "missing" is not created here. The muxer fails when the encoder and inputs are
// already set up, so the start has to undo them: the empty input at the end shows that endEncoding
// ran.
TEST_F(Recording, AFileThatCannotBeCreatedIsTheStartsError) {
    EXPECT_FALSE(renderer->startEncoding(scratch("missing/folder.mp4").c_str(), 64, 48, 1, 30000, 0, false));
    EXPECT_STREQ(renderer->lastEncodingError.c_str(), "avformat: failed to create output file");
    EXPECT_FALSE(renderer->recording());
    EXPECT_FALSE(renderer->encodeInputs[0]);
}

TEST_F(Recording, TheFileTakesItsNameOnlyWhenComplete) {
    const std::string folder = scratchFolder("complete");
    // The stream closes at the end of the statement, so the older file is on disk before the
    // recording starts.
    const std::string path = folder + "/walk.mp4";
    { std::ofstream(path) << "an older file"; }
    record(path, 3);
    // Meanwhile the frames go into a hidden file beside it.
    const std::vector<std::string> during = entries(folder);
    ASSERT_EQ(during.size(), 2u);
    // rfind with position 0 tests for a prefix. The rest of the hidden name is left open.
    EXPECT_EQ(during[0].rfind(".walk.mp4.", 0), 0u) << during[0];
    EXPECT_EQ(during[1], "walk.mp4");
    // The older file must stay untouched until the new one is complete.
    EXPECT_EQ(kxos::fileContent(path), "an older file");
    EXPECT_TRUE(renderer->endEncoding()) << renderer->lastEncodingError.c_str();
    // The hidden file has taken the name and left nothing beside it.
    EXPECT_EQ(entries(folder), std::vector<std::string>{"walk.mp4"});
    auto p = video::probeVideo(path);
    EXPECT_EQ(p["error"], "");
    EXPECT_EQ(p["streams.stream.0.nb_read_frames"], "3");
}

// A disk that fills up: while the frames are written or only at the end, when a short
// recording is flushed. A frame recorded once a write failed is refused with the reason: an
// MP4 writes each frame at once, so that its frames stop before the last.
TEST_F(Recording, AFileThatCannotBeWrittenWholeLeavesTheNameAsItWasAndSaysWhy) {
    struct Case {
        const char* file;
        bool older;  // a good video of that name is there before
        int width, height, frames;
        rlim_t limit;  // 0: the whole file's size less one byte
        // 1: a frame is refused before the last; 0: every frame is taken, the end fails; -1:
        // either (Matroska writes its frames in groups).
        int refusal;
    };
    // The frames cases outgrow 64 KB well before their end: at 8 bits per pixel and second, 512 x
    // 384 makes about 196 KB for the one second that 30 frames last. The end cases take their
    // limit from a trial recording.
    const Case cases[] = {{"frames.mp4", true, 512, 384, 30, 64 * 1024, 1},
                          {"frames.mkv", false, 512, 384, 30, 64 * 1024, -1},
                          {"end.mp4", true, 64, 48, 2, 0, 0},
                          {"end.mkv", false, 64, 48, 2, 0, 0}};
    for (const Case& c : cases) {
        const std::string folder = scratchFolder("full");
        const std::string path = folder + "/" + c.file;
        if (c.older) {
            // Made before the limit applies. Its two frames tell it apart when the file is probed
            // at the end.
            record(path, 2);
            ASSERT_TRUE(renderer->endEncoding()) << c.file << ": " << renderer->lastEncodingError.c_str();
        }
        // Only the end's last write goes past the limit, however far the encode thread has got
        // when a frame is taken: with a fixed small limit the first frame's packet went past it,
        // and the second frame was refused whenever that packet was written before it came.
        rlim_t bytes = c.limit;
        // Noise from the same seeds is recorded once without a limit, and the limit is that file's
        // size less one byte. The trial file lies outside `folder`, so the folder listings below
        // do not see it.
        if (!bytes) {
            const std::string whole = scratch(std::string("whole_") + c.file);
            int recorded = 0;
            ASSERT_TRUE(recordNoise(whole, c.width, c.height, c.frames, recorded) && renderer->endEncoding())
                << c.file << ": " << renderer->lastEncodingError.c_str();
            bytes = rlim_t(std::filesystem::file_size(whole)) - 1;
        }
        // Used only when an older video exists, to show that not a byte of it changed.
        const std::string before = kxos::fileContent(path);
        {
            // Spans endEncoding as well, since the end cases fail there. The block closes before
            // the files are probed and the log is collected.
            FileSizeLimit limit(bytes);
            int recorded = 0;
            // A refused frame must give its reason at once, before endEncoding has run.
            if (!recordNoise(path, c.width, c.height, c.frames, recorded)) {
                const std::string refusal = renderer->lastEncodingError.c_str();
                EXPECT_EQ(refusal.rfind("Cannot write video file " + path + ": ", 0), 0u) << refusal;
                EXPECT_NE(refusal.find("File too large"), std::string::npos) << refusal;
            }
            // A refusal of -1 passes both tests unchecked, but the end must still fail.
            if (c.refusal == 1) {
                EXPECT_LT(recorded, c.frames) << c.file;
            }
            if (c.refusal == 0) {
                EXPECT_EQ(recorded, c.frames) << c.file;
            }
            EXPECT_FALSE(renderer->endEncoding()) << c.file;
        }
        // Read again after the end: the message must name the file and the cause whether a frame
        // or the end met the full disk.
        const std::string error = renderer->lastEncodingError.c_str();
        EXPECT_EQ(error.rfind("Cannot write video file " + path + ": ", 0), 0u) << error;
        EXPECT_NE(error.find("File too large"), std::string::npos) << error;
        EXPECT_FALSE(renderer->recording()) << c.file;
        if (c.older) {
            EXPECT_TRUE(kxos::fileContent(path) == before) << c.file << " changed";
            EXPECT_EQ(entries(folder), std::vector<std::string>{c.file});
            EXPECT_EQ(video::probeVideo(path)["streams.stream.0.nb_read_frames"], "2") << c.file;
        } else {
            // With no older video the folder must be empty, so the hidden file is gone too.
            EXPECT_EQ(entries(folder), std::vector<std::string>{}) << c.file;
        }
        collectLog();
        EXPECT_TRUE(mentions(error)) << c.file;
    }
}

TEST_F(Recording, PresetsSetTheBitRateFromThePixelCount) {
    struct Case {
        int32_t preset;
        uint32_t average;
    };
    // 64 x 48 is 3072 pixels, so presets 0, 1 and 2 give 24576, 9216 and 3072. Preset 7 gets a
    // fixed rate that does not depend on the size.
    const Case cases[] = {{0, 64 * 48 * 8}, {1, 64 * 48 * 3}, {2, 64 * 48}, {7, 20000000}};
    for (const Case& c : cases) {
        ASSERT_TRUE(
            renderer->startEncoding(scratch("preset.mp4").c_str(), 64, 48, c.preset, 30000, 0, false));
        EXPECT_EQ(renderer->encoder->encodeConfig.rc.averageBitRate, c.average) << c.preset;
        EXPECT_EQ(renderer->encoder->encodeConfig.rc.maxBitRate, 3 * c.average) << c.preset;
        // 1000 / 30 in whole milliseconds.
        EXPECT_EQ(renderer->encoder->frameDuration, 33u);
        renderer->endEncoding();
    }
}

TEST_F(Recording, AViewportRecordingTakesThePresentedFramesAndGoesOnAtItsSizeThroughAResize) {
    const std::string path = scratch("viewport.mkv");
    // The viewport is 96 x 64: that is the recording's size.
    ASSERT_TRUE(renderer->startEncoding(path.c_str(), 0, 0, 1, 30000, 0, false));
    ASSERT_TRUE(renderer->encodeInputs[0]);
    EXPECT_EQ(renderer->encodeInputs[0]->getDesc().width, 96u);
    EXPECT_EQ(renderer->encodeInputs[0]->getDesc().height, 64u);
    // Six viewport frames give seven video frames, since the last one counts for two.
    for (int i = 0; i < 6; ++i) {
        g_shade = uint8_t(i * 40);
        frame(i == 5 ? 2 : 1);
    }
    EXPECT_TRUE(renderer->videoCaptureRunning());
    std::vector<std::string> steps;
    // The log is a local vector, so the renderer's pointer to it is cleared right after the
    // resize.
    renderer->callLog = &steps;
    // Only the width changes, which is why the log names 80x64.
    renderer->width = 80;
    renderer->updateSwapChain();
    renderer->callLog = nullptr;
    EXPECT_TRUE(renderer->recording());
    EXPECT_TRUE(renderer->videoCaptureRunning());
    // The order matters: the old back buffers are released before the swap chain resizes, and the
    // views are made on the new ones.
    const std::vector<std::string> expected = {"flush", "release", "resize 80x64", "colorSpace", "views"};
    EXPECT_EQ(steps, expected);
    // The frame of the smaller viewport is scaled into the video's size.
    g_shade = 120;
    frame(1);
    renderer->endEncoding();
    auto p = video::probeVideo(path);
    EXPECT_EQ(p["error"], "");
    EXPECT_EQ(p["streams.stream.0.width"], "96");
    EXPECT_EQ(p["streams.stream.0.height"], "64");
    // Seven frames from before the resize and one after it, so the resized frame has index 7.
    EXPECT_EQ(p["streams.stream.0.nb_read_frames"], "8");
    const std::vector<uint8_t> rgb = video::decodeFrame(path, 0);
    ASSERT_EQ(rgb.size(), 96u * 64u * 3u);
    // Row 32, column 48 is the centre of the 96 x 64 picture. Green is not checked in this frame.
    EXPECT_NEAR(rgb[(32 * 96 + 48) * 3], 220, 8);
    EXPECT_NEAR(rgb[(32 * 96 + 48) * 3 + 2], 30, 8);
    const std::vector<uint8_t> last = video::decodeFrame(path, 7);
    ASSERT_EQ(last.size(), 96u * 64u * 3u);
    // Near the left edge, in the middle and near the right edge. Copied without scaling, the
    // 80-pixel picture would end at column 79 and leave column 93 without the colour.
    for (const int x : {2, 48, 93}) {
        EXPECT_NEAR(last[(32 * 96 + x) * 3], 220, 8) << x;
        EXPECT_NEAR(last[(32 * 96 + x) * 3 + 1], 120, 8) << x;
        EXPECT_NEAR(last[(32 * 96 + x) * 3 + 2], 30, 8) << x;
    }
}

// The video's 64 x 48 differs from the viewport both before and after the resize, so the one
// presented frame has to be scaled to fit.
TEST_F(Recording, AFixedSizeRecordingContinuesAcrossResizes) {
    const std::string path = scratch("fixed.mp4");
    ASSERT_TRUE(renderer->startEncoding(path.c_str(), 64, 48, 1, 30000, 0, false));
    renderer->width = 80;
    renderer->updateSwapChain();
    EXPECT_TRUE(renderer->recording());
    frame(1);
    renderer->endEncoding();
    EXPECT_EQ(video::probeVideo(path)["streams.stream.0.nb_read_frames"], "1");
}

TEST_F(Recording, AnEncoderFailureStopsTheEncodeThreadBeforeTheEncoderGoes) {
    const std::string path = scratch("failure.mp4");
    record(path, 3);
    ASSERT_TRUE(renderer->encodeThread);
    // The thread waits inside the encoder for the next packet when the failure comes.
    while (renderer->encoder->completed < 3) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Called directly in place of a real driver failure. The first two arguments are the code and
    // line that the log shows as c=20 and l=256.
    renderer->onEncoderException(TamiroNVENCException(20, 256, nullptr, "lost the device"));
    EXPECT_FALSE(renderer->encoder);
    EXPECT_FALSE(renderer->encodeThread);
    EXPECT_STREQ(renderer->lastEncodingError.c_str(), "lost the device");
    // Frames after the failure record nothing; the end completes the file.
    const std::vector<uint8_t> image = solid(64, 48, 0, 0, 0);
    // The encoder is gone, so the frame is refused before its input is touched.
    EXPECT_FALSE(renderer->encodeImage(image.data(), 64, 48, 64 * 4, 1));
    // With the encoder and its thread gone, the end has only the muxer to finish, and the three
    // packets already written make a readable file.
    renderer->endEncoding();
    auto p = video::probeVideo(path);
    EXPECT_EQ(p["error"], "");
    EXPECT_EQ(p["streams.stream.0.codec_name"], "h264");
    EXPECT_EQ(p["streams.stream.0.nb_read_frames"], "3");
    collectLog();
    EXPECT_TRUE(mentions("NVENC exception: lost the device (c=20, l=256)"));
}

// ---- The encoder on its own

class Encoder : public StartupTest {
protected:
    void SetUp() override {
        StartupTest::SetUp();
        ASSERT_EQ(softgpu::createDevice(nullptr, softgpu::FeatureLevel::Level12_1, device), softgpu::kOk);
    }
    // Uses the format, flags and access that startEncoding uses for its inputs. The local
    // reference ends with the call, so the tests work from the handle alone.
    softgpu::SharedHandle sharedTexture(uint32_t w, uint32_t h) {
        softgpu::HeapProperties heap;
        Ref<softgpu::Resource> texture;
        EXPECT_EQ(device->createCommittedResource(
                      heap, softgpu::HeapFlags::Shared,
                      softgpu::ResourceDesc::texture2D(softgpu::Format::R8G8B8A8Unorm, w, h, 1, 1,
                                                       static_cast<softgpu::ResourceFlags>(0x21)),
                      softgpu::ResourceStates::Common, texture),
                  softgpu::kOk);
        softgpu::SharedHandle handle = nullptr;
        EXPECT_EQ(device->createSharedHandle(texture.get(), nullptr, 0x10000000, nullptr, &handle),
                  softgpu::kOk);
        return handle;
    }
    Ref<softgpu::Device> device;
};

// Two kinds of unusable input, textures of different widths and no textures at all. Both give
// false and not an exception, and startEncoding turns that into its own message.
TEST_F(Encoder, InputsOfDifferentSizesDoNotOpenIt) {
    NVENCEncoder encoder;
    softgpu::SharedHandle handles[2] = {sharedTexture(64, 48), sharedTexture(32, 48)};
    EXPECT_FALSE(encoder.initialize(device->getAdapterLuid(), handles, 2, 1, 30000, 1000));
    EXPECT_FALSE(encoder.isOpen());
    EXPECT_FALSE(encoder.initialize(device->getAdapterLuid(), nullptr, 0, 1, 30000, 1000));
    // Closed: the end only lets the inputs go.
    EXPECT_TRUE(encoder.endEncode());
    EXPECT_TRUE(encoder.inputTextures.empty());
}

TEST_F(Encoder, AFullRingAfterTheWaitFailsInsteadOfReusingABusySlot) {
    NVENCEncoder encoder;
    // Shortens the wait for a free slot, so that the expected failure comes after 30 ms.
    encoder.waitLimitMs = 30;
    softgpu::SharedHandle handles[2] = {sharedTexture(64, 48), sharedTexture(64, 48)};
    ASSERT_TRUE(encoder.initialize(device->getAdapterLuid(), handles, 2, 1, 30000, 1000));
    // An impossible slot, so that the 3 expected below must have come from encodeFrame.
    int32_t slot = -1;
    // Nobody drains: four pictures fill the ring.
    ASSERT_TRUE(encoder.encodeFrame(0, &slot, 4));
    // Repeating one input four times takes slots 0 to 3, and the last one used is reported.
    EXPECT_EQ(slot, 3);
    try {
        // The fifth picture would need slot 0, whose packet nobody has taken out.
        encoder.encodeFrame(1, &slot, 1);
        ADD_FAILURE() << "a full ring was reused";
    } catch (const TamiroNVENCException& e) {
        EXPECT_EQ(e.code, 20);
        EXPECT_EQ(e.line, 222);
        EXPECT_EQ(e.message, "Error getting encoded result");
    }
    EXPECT_TRUE(encoder.failed);
    // The refused picture is not counted, so the four before it remain the whole ring.
    EXPECT_EQ(encoder.submitted, 4);
    // The failure sticks: the encoder refuses further pictures until endEncode clears it.
    EXPECT_THROW(encoder.encodeFrame(0, &slot, 1), TamiroNVENCException);
    EXPECT_TRUE(encoder.endEncode());
    EXPECT_FALSE(encoder.failed);
    // The session must be closed with the driver even after a failure.
    EXPECT_EQ(kxnv::openEncodeSessionCount(), 0);
}

// startEncoding passes its sizes through evenRecordingSide, so the test gives the encoder 65
// pixels directly. Unlike inputs of different sizes, this is the driver's refusal and arrives as
// an exception.
TEST_F(Encoder, OddSizesAreRefusedByTheDriverWithAReason) {
    NVENCEncoder encoder;
    softgpu::SharedHandle handles[2] = {sharedTexture(65, 48), sharedTexture(65, 48)};
    try {
        encoder.initialize(device->getAdapterLuid(), handles, 2, 1, 30000, 1000);
        ADD_FAILURE() << "an odd size was taken";
    } catch (const TamiroNVENCException& e) {
        EXPECT_EQ(e.line, 181);
        EXPECT_EQ(e.message, "H.264 4:2:0 needs even frame sizes");
    }
    // initialize threw partway, so the end has to close what it had opened; the session count
    // below shows that it did.
    EXPECT_TRUE(encoder.endEncode());
    EXPECT_EQ(kxnv::openEncodeSessionCount(), 0);
}

}  // namespace
