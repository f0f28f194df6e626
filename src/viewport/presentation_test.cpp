#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "platform/softgpu/swap_chain.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/startup_fixture_test.h"
#include "src/viewport/app_renderer.h"
#include "src/viewport/presentation_services.h"
#include "src/viewport/testdata/back_buffer_upload.h"

using namespace nebx;
using nebx::testing::StartupTest;
using softgpu::Ref;
using softgpu::ResourceStates;

namespace {
// The pixels are an owned copy, so they can be compared after the present callback has returned.
struct ShownImage {
    uint32_t width, height, index;
    std::vector<uint8_t> pixels;
};

// The viewport stand-in: keeps every presented image.
class Capture {
public:
    Capture() {
        // The callback keeps this pointer, so a Capture must stay where it was built until its
        // destructor unregisters the window.
        window = softgpu::registerPresentTarget([this](const softgpu::PresentedImage& image) {
            std::lock_guard<std::mutex> lock(mutex);
            frames.push_back(
                {image.width, image.height, image.bufferIndex,
                 std::vector<uint8_t>(image.pixels, image.pixels + image.rowPitch * image.height)});
        });
    }
    ~Capture() { softgpu::unregisterPresentTarget(window); }
    std::vector<ShownImage> take() {
        // The lock keeps a present callback from adding to frames while they are moved out.
        std::lock_guard<std::mutex> lock(mutex);
        return std::move(frames);
    }
    softgpu::WindowHandle window;
    std::mutex mutex;
    std::vector<ShownImage> frames;
};

// The renderer core stand-in: copies its next image into the back buffer on the
// presentation queue, leaving the buffer in the present state.
struct FakeCore {
    AppRenderer* renderer = nullptr;
    std::vector<uint8_t> image;  // tight rows
    // Gives the row pitch of image: a 4 pixel wide buffer has rows of 16 bytes at 4 bytes per
    // pixel, and of 32 bytes at the 8 that the HDR test sets.
    uint32_t bytesPerPixel = 4;
    int calls = 0;
    int sampleLimit = 0;
    // What the last call got; not held, as the core releases both before it returns.
    softgpu::Resource* backBuffer = nullptr;
    softgpu::Resource* target = nullptr;
    int composedNothing = 0;  // not 0: the frames return it and write nothing
};

// The call and its targets are noted before the early returns, so tests can check what a frame got
// even when nothing was drawn. It returns 2 without a back buffer, composedNothing when that is
// set, and 1 after an upload.
int renderFake(FakeCore& f, int sampleLimit, const FrameTargets& targets) {
    const Ref<softgpu::Resource>& backBuffer = targets.backBuffer;
    const Ref<softgpu::Resource>& target = targets.encoderTarget;
    ++f.calls;
    f.sampleLimit = sampleLimit;
    f.backBuffer = backBuffer.get();
    f.target = target.get();
    if (!backBuffer) return 2;
    if (f.composedNothing != 0) return f.composedNothing;
    nebx::testing::uploadToBackBuffer(*f.renderer->presentCommands, backBuffer, f.image,
                                      static_cast<uint32_t>(backBuffer->getDesc().width) * f.bytesPerPixel);
    return 1;
}

struct OverlayCall {
    int calls = 0;
    // This is a counted reference to a back buffer, so it has to be dropped before the renderer
    // goes away; TearDown() does so.
    Ref<softgpu::Resource> backBuffer;
    softgpu::CpuDescriptorHandle view;
    float dt = -1;
};
OverlayCall g_overlay;

struct EncoderCalls {
    // Each entry pairs the encoder input's index with the repeat count, in the order of the calls.
    std::vector<std::pair<uint32_t, int>> encoded;
    int ends = 0;
    int deletes = 0;
};
EncoderCalls g_recording;

// The overlay and the recording stand-ins: each call is counted.
struct FakeServices : PresentationServices {
    void renderOverlay(TamiroGUI*, const Ref<softgpu::Device>&, const Ref<softgpu::Resource>& backBuffer,
                       softgpu::CpuDescriptorHandle view, float dt) override {
        ++g_overlay.calls;
        g_overlay.backBuffer = backBuffer;
        g_overlay.view = view;
        g_overlay.dt = dt;
    }
    // The stand-in overlay draws nothing to take off.
    void restoreOverlay(TamiroGUI*, const Ref<softgpu::Resource>&, const Ref<softgpu::Resource>&) override {}
    void encodeFrame(AppRenderer&, uint32_t input, int repeat) override {
        g_recording.encoded.emplace_back(input, repeat);
    }
    bool endEncoding(AppRenderer& r) override {
        ++g_recording.ends;
        // Both inputs are released here, so a test can tell an ended recording by its empty
        // encodeInputs.
        r.encodeInputs[0].reset();
        r.encodeInputs[1].reset();
        return true;
    }
    // The pointer is only counted and not freed, since the recording test passes the address of a
    // local int.
    void deleteEncoder(NVENCEncoder*) override { ++g_recording.deletes; }
};

// Turns a float into the bits of a 16-bit half by moving the exponent bias from 127 to 15 (hence
// 112) and cutting the mantissa from 23 bits to 10 without rounding. 1.0f has exponent 127, which
// becomes 15 and gives 0x3C00; 0.18f gives 0x31C2. Values too small for a normal half become 0.
// Inputs must stay below 65536, where the exponent reaches 31, which halves reserve for infinity
// and NaN.
uint16_t toHalf(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xFF) - 112;
    if (exponent <= 0) return 0;
    return static_cast<uint16_t>(((bits >> 16) & 0x8000u) | (static_cast<uint32_t>(exponent) << 10) |
                                 ((bits & 0x7FFFFFu) >> 13));
}
}  // namespace

// The renderer is declared after capture, core and services, so it is destroyed before the objects
// it refers to.
class Presentation : public StartupTest {
protected:
    void SetUp() override {
        StartupTest::SetUp();
        // The globals outlive a test, so counts from the test before would otherwise carry over.
        g_overlay = OverlayCall{};
        g_recording = EncoderCalls{};
    }
    void TearDown() override {
        // The overlay record lets go of its back buffer before the renderer and its swap chain are
        // destroyed.
        g_overlay = OverlayCall{};
        renderer.reset();
        StartupTest::TearDown();
    }
    void start(softgpu::WindowHandle window, int32_t width = 4, int32_t height = 2) {
        TsUtils::Table<int32_t> none;
        renderer = std::make_unique<AppRenderer>(window, width, height, none, services);
        core.renderer = renderer.get();
        // Collecting the log here lets a test ask mentions() about the start itself.
        collectLog();
    }
    // One viewport frame as the application runs it: the core's frame into the targets, then
    // the presentation; without a core (paused), the last image again, 0.
    int frame(TamiroGUI* overlay, FakeCore* withCore, int sampleLimit, int videoFrames) {
        if (!withCore) {
            renderer->presentLastImage(overlay);
            return 0;
        }
        // The same videoFrames goes to both calls: the first chooses the core's targets by it, the
        // second gets it for the encoding.
        const int result = renderFake(*withCore, sampleLimit, renderer->frameTargets(videoFrames));
        return renderer->presentFrame(overlay, result, videoFrames);
    }
    FakeCore* coreHandle() { return &core; }
    // Only a non-null marker: FakeServices ignores the overlay pointer, so the object behind it
    // need not be a real TamiroGUI.
    TamiroGUI* overlayHandle() { return reinterpret_cast<TamiroGUI*>(&g_overlay); }
    // A solid 8-bit colour for the whole back buffer.
    std::vector<uint8_t> solid(uint8_t r, uint8_t g, uint8_t b) {
        std::vector<uint8_t> v;
        // The size is read from the renderer at the time of the call, so a test that resizes must
        // build its image afterwards.
        for (int i = 0; i < renderer->width * renderer->height; ++i) v.insert(v.end(), {r, g, b, 255});
        return v;
    }
    // Presents may still be under way when a frame returns; without this wait take() could miss
    // the last ones.
    void finish() { renderer->swapChain->waitForPresents(); }

    Capture capture;
    FakeCore core;
    FakeServices services;
    std::unique_ptr<AppRenderer> renderer;
};

TEST_F(Presentation, FramesAlternateBackBuffersAndTheViewportSeesTheRenderedBytes) {
    start(capture.window);
    ASSERT_TRUE(renderer->errorMessage.empty());
    // Three colours for two buffers: the third frame goes into buffer 0 again and must replace the
    // red there with blue.
    const std::vector<uint8_t> colours[3] = {solid(255, 0, 0), solid(0, 255, 0), solid(0, 0, 255)};
    for (int k = 0; k < 3; ++k) {
        core.image = colours[k];
        EXPECT_EQ(frame(nullptr, coreHandle(), 64, 0), 1);
        EXPECT_EQ(renderer->lastBackBufferIndex, static_cast<uint32_t>(k % 2));
        EXPECT_FALSE(renderer->swapChainRecreated);
    }
    EXPECT_EQ(core.sampleLimit, 64);
    // With videoFrames at 0 the core gets no encoder target.
    EXPECT_FALSE(core.target);
    finish();
    std::vector<ShownImage> frames = capture.take();
    ASSERT_EQ(frames.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(frames[k].index, static_cast<uint32_t>(k % 2));
        EXPECT_EQ(frames[k].width, 4u);
        EXPECT_EQ(frames[k].height, 2u);
        EXPECT_EQ(frames[k].pixels, colours[k]) << "frame " << k;
    }
}

TEST_F(Presentation, PausedFramesCopyTheLastImageOnlyWhenTheIndexChanges) {
    start(capture.window);
    core.image = solid(10, 20, 30);
    frame(nullptr, coreHandle(), 0, 0);  // into buffer 0
    // The difference in lastValue between two frames counts the submissions on the presentation
    // queue.
    uint64_t submissions = renderer->presentCommands->lastValue;
    // The last image stays in buffer 0. When buffer 1 is due it takes one copy, and when buffer 0
    // is due none. The third paused frame copies into buffer 1 again although the first filled it,
    // as only the index decides.
    const int expectedCopies[3] = {1, 0, 1};  // buffers 1, 0, 1
    for (int copies : expectedCopies) {
        EXPECT_EQ(frame(nullptr, nullptr, 0, 0), 0);
        EXPECT_EQ(renderer->presentCommands->lastValue - submissions, static_cast<uint64_t>(copies));
        submissions = renderer->presentCommands->lastValue;
        EXPECT_EQ(renderer->lastBackBufferIndex, 0u);
    }
    // Only the first frame ran the core; the paused ones did without it.
    EXPECT_EQ(core.calls, 1);
    finish();
    std::vector<ShownImage> frames = capture.take();
    ASSERT_EQ(frames.size(), 4u);
    for (const ShownImage& f : frames) EXPECT_EQ(f.pixels, core.image) << "buffer " << f.index;
    EXPECT_EQ(frames[1].index, 1u);
    EXPECT_EQ(frames[2].index, 0u);
}

// Frames whose structures found no memory compose nothing: the viewport shows the last image
// in every buffer, not the older one left in the buffer due (a flicker between the two), and
// draws the overlay afresh over it.
TEST_F(Presentation, FramesThatComposeNothingShowTheLastImage) {
    start(capture.window);
    const std::vector<uint8_t> older = solid(255, 0, 0), last = solid(0, 255, 0);
    core.image = older;
    frame(nullptr, coreHandle(), 0, 0);  // into buffer 0
    core.image = last;
    frame(nullptr, coreHandle(), 0, 0);  // into buffer 1
    // Set only after both buffers are filled, so that buffer 0 holds the older red image and
    // buffer 1 the last, green one. The first empty frame is due in buffer 0 and would show red if
    // nothing were copied.
    core.composedNothing = AppRenderer::kCoreComposedNothing;
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(frame(overlayHandle(), coreHandle(), 0, 0), AppRenderer::kCoreComposedNothing);
        EXPECT_EQ(renderer->lastBackBufferIndex, 1u);
    }
    // Just the three empty frames passed an overlay handle, so each of them must have drawn it.
    EXPECT_EQ(g_overlay.calls, 3);
    finish();
    std::vector<ShownImage> frames = capture.take();
    ASSERT_EQ(frames.size(), 5u);
    // The first two frames are the composed ones; the check starts with the empty ones.
    for (size_t k = 2; k < frames.size(); ++k) EXPECT_EQ(frames[k].pixels, last) << "frame " << k;
}

TEST_F(Presentation, ResizeMakesNewBuffersOfTheViewportSize) {
    start(capture.window);
    frame(nullptr, coreHandle(), 0, 0);
    renderer->width = 6;
    renderer->height = 3;
    renderer->updateSwapChain();
    EXPECT_TRUE(renderer->swapChainRecreated);
    EXPECT_EQ(renderer->rtvCount, 2u);
    ASSERT_TRUE(renderer->backBuffers[1].resource);
    EXPECT_EQ(renderer->backBuffers[1].resource->getDesc().width, 6u);
    // One frame was presented before the resize, so buffer 1 was due; the resized chain starts
    // again at 0.
    EXPECT_EQ(renderer->swapChain->getCurrentBackBufferIndex(), 0u);
    core.image = solid(1, 2, 3);
    frame(nullptr, coreHandle(), 0, 0);
    // The flag set by the resize lasts until the next frame has been presented.
    EXPECT_FALSE(renderer->swapChainRecreated);
    finish();
    std::vector<ShownImage> frames = capture.take();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].width, 6u);
    EXPECT_EQ(frames[1].pixels, core.image);
}

TEST_F(Presentation, UpdateSwapChainRunsItsStepsInOrderAndKeepsADimensionOfZero) {
    start(capture.window);
    std::vector<std::string> log;
    renderer->callLog = &log;
    // The cases build on each other, as a 0 keeps the size of the case before: 6x3, then 0x5 gives
    // 6x5, then 7x0 gives 7x5. The log still shows the requested 0.
    const struct {
        int32_t w, h;
        uint32_t shownW, shownH;
    } cases[] = {{6, 3, 6, 3}, {0, 5, 6, 5}, {7, 0, 7, 5}};
    for (const auto& c : cases) {
        log.clear();
        renderer->width = c.w;
        renderer->height = c.h;
        renderer->updateSwapChain();
        // The buffers are released before the resize because a reference still held makes it fail,
        // and the views come last because they belong to the new buffers.
        const std::vector<std::string> expected = {
            "flush", "release", "resize " + std::to_string(c.w) + "x" + std::to_string(c.h), "colorSpace",
            "views"};
        EXPECT_EQ(log, expected);
        ASSERT_TRUE(renderer->backBuffers[0].resource) << c.w << "x" << c.h;
        EXPECT_EQ(renderer->backBuffers[0].resource->getDesc().width, c.shownW);
        EXPECT_EQ(renderer->backBuffers[0].resource->getDesc().height, c.shownH);
        EXPECT_EQ(renderer->rtvCount, 2u);
    }
    // The renderer outlives this local vector, so it must stop pointing to it before the test
    // ends.
    renderer->callLog = nullptr;
    collectLog();
    EXPECT_FALSE(mentions("AppRenderer::updateSwapChain"));
}

TEST_F(Presentation, AResizeWhileABackBufferIsHeldIsReportedAndKeepsTheOldSize) {
    start(capture.window);
    // One extra reference is enough to make the swap chain refuse the resize.
    Ref<softgpu::Resource> held = renderer->backBuffers[0].resource;
    renderer->width = 8;
    renderer->updateSwapChain();
    collectLog();
    EXPECT_TRUE(mentions("at AppRenderer::updateSwapChain:934"));
    // The flag is set although the resize failed, and the buffers of the old size are fetched
    // again, so frames can go on.
    EXPECT_TRUE(renderer->swapChainRecreated);
    ASSERT_TRUE(renderer->backBuffers[0].resource);
    EXPECT_EQ(renderer->backBuffers[0].resource->getDesc().width, 4u);
    held.reset();
    // The wanted width is still 8, so repeating the call after the reference is gone completes the
    // resize.
    renderer->updateSwapChain();
    EXPECT_EQ(renderer->backBuffers[0].resource->getDesc().width, 8u);
}

TEST_F(Presentation, HdrSwitchesOnlyWithAnHdrOutputAndShowsLinearImagesAsSrgb) {
    start(capture.window);
    // The default adapters offer no HDR output, so the request is refused and the format and
    // colour space stay as they were.
    EXPECT_FALSE(renderer->switchHdrOutput(true));
    EXPECT_EQ(renderer->backBufferFormat, 28);
    EXPECT_EQ(renderer->colorSpace, 0);
    renderer.reset();

    useAdapters(R"({"adapters": [{"outputs": [{"deviceName": "HDR-1", "colorSpace": 12}]}]})");
    resetSystemInformationForTesting();
    start(capture.window);
    ASSERT_TRUE(renderer->hdrOutput);
    EXPECT_TRUE(renderer->switchHdrOutput(true));
    EXPECT_EQ(renderer->backBufferFormat, 10);
    EXPECT_EQ(renderer->colorSpace, 1);
    EXPECT_FALSE(renderer->switchHdrOutput(true)) << "no change, no update";
    softgpu::SwapChainDesc1 d;
    ASSERT_EQ(renderer->swapChain->getDesc1(d), softgpu::kOk);
    EXPECT_EQ(d.format, softgpu::Format::R16G16B16A16Float);
    EXPECT_EQ(renderer->swapChain->colorSpace(), softgpu::ColorSpace::RgbFullG10NoneP709);

    // Linear 0.18 becomes 1.055 * 0.18^(1/2.4) - 0.055, about 0.461, in sRGB, and times 255 that
    // rounds to 118. The values 0 and 1 map to 0 and 255.
    const float linear[4] = {0.18f, 1.0f, 0.0f, 1.0f};
    core.bytesPerPixel = 8;
    core.image.clear();
    for (int i = 0; i < 8; ++i)
        for (float v : linear) {
            // Each half is stored low byte first, which makes 8 bytes per pixel and 64 for the 4x2
            // image.
            uint16_t h = toHalf(v);
            core.image.insert(core.image.end(), {static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8)});
        }
    frame(nullptr, coreHandle(), 0, 0);
    finish();
    std::vector<ShownImage> frames = capture.take();
    ASSERT_EQ(frames.size(), 1u);
    const uint8_t expected[4] = {118, 255, 0, 255};
    // The viewport gets 4 bytes per pixel although the back buffer holds 8, hence the step of 4.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(std::memcmp(frames[0].pixels.data() + 4 * i, expected, 4), 0) << i;

    EXPECT_TRUE(renderer->switchHdrOutput(false));
    EXPECT_EQ(renderer->backBufferFormat, 28);
    EXPECT_EQ(renderer->swapChain->colorSpace(), softgpu::ColorSpace::RgbFullG22NoneP709);
}

TEST_F(Presentation, PresentFailuresAreReportedAndTheRecreatedFlagStillClears) {
    start(capture.window);
    renderer->devices[0]->adapter()->setDeviceRemovedReason(softgpu::kErrorDeviceHung);
    frame(nullptr, nullptr, 0, 0);
    // The reason is put back at once, so that only the one paused frame meets a removed device.
    renderer->devices[0]->adapter()->setDeviceRemovedReason(softgpu::kOk);
    collectLog();
    EXPECT_TRUE(mentions("at AppRenderer::renderFrame:1029"));
    EXPECT_FALSE(renderer->swapChainRecreated);
}

TEST_F(Presentation, WithoutASwapChainFramesSkipDrawingAndPresenting) {
    // A handle no viewport registered: the swap chain cannot be made.
    start(reinterpret_cast<softgpu::WindowHandle>(uintptr_t{0x7}));
    EXPECT_TRUE(mentions("at createDxgiSwapChain:38"));
    EXPECT_TRUE(renderer->errorMessage.empty());
    ASSERT_FALSE(renderer->swapChain);
    EXPECT_FALSE(renderer->backBuffers[0].resource);
    // The 2 is renderFake's answer to an empty back buffer, and presentFrame passes it on. The
    // core is still called once, but the overlay is not.
    EXPECT_EQ(frame(overlayHandle(), coreHandle(), 0, 0), 2);
    EXPECT_EQ(core.calls, 1);
    EXPECT_FALSE(core.backBuffer);
    EXPECT_EQ(g_overlay.calls, 0);
    EXPECT_EQ(frame(overlayHandle(), nullptr, 0, 0), 0);
    EXPECT_FALSE(renderer->swapChainRecreated);
    renderer->width = 10;
    renderer->updateSwapChain();
    // With no swap chain there is nothing to make again, so the flag stays clear.
    EXPECT_FALSE(renderer->swapChainRecreated);
    EXPECT_FALSE(renderer->switchHdrOutput(true));
}

TEST_F(Presentation, TheOverlayDrawsIntoTheCurrentBackBufferThroughItsView) {
    start(capture.window);
    frame(overlayHandle(), coreHandle(), 0, 0);
    frame(overlayHandle(), coreHandle(), 0, 0);
    EXPECT_EQ(g_overlay.calls, 2);
    // The record holds the last call only, and the second frame goes into buffer 1.
    EXPECT_EQ(g_overlay.backBuffer.get(), renderer->backBuffers[1].resource.get());
    EXPECT_EQ(g_overlay.view.ptr, renderer->backBuffers[1].view.ptr);
    // The record starts with dt at -1, so this also shows that a time was passed.
    EXPECT_GE(g_overlay.dt, 0.0f);
}

TEST_F(Presentation, RecordedFramesRenderIntoTheEncoderInputAndGoOnAtTheirSizeThroughViewportResizes) {
    start(capture.window);
    int encoderObject = 0;
    renderer->encoder = reinterpret_cast<NVENCEncoder*>(&encoderObject);
    softgpu::HeapProperties heap;
    for (auto& input : renderer->encodeInputs)
        ASSERT_EQ(renderer->devices[0]->createCommittedResource(
                      heap, softgpu::HeapFlags::Shared,
                      softgpu::ResourceDesc::texture2D(softgpu::Format::R8G8B8A8Unorm, 4, 2, 1, 1,
                                                       softgpu::ResourceFlags::AllowRenderTarget),
                      ResourceStates::Common, input),
                  softgpu::kOk);
    frame(nullptr, coreHandle(), 0, 3);
    EXPECT_EQ(core.target, renderer->encodeInputs[0].get());
    // A frame with videoFrames at 0 is shown but not recorded: it gets no target and adds no entry
    // to encoded.
    frame(nullptr, coreHandle(), 0, 0);
    EXPECT_FALSE(core.target);
    frame(nullptr, coreHandle(), 0, 1);
    EXPECT_EQ(core.target, renderer->encodeInputs[0].get());
    EXPECT_EQ(g_recording.encoded, (std::vector<std::pair<uint32_t, int>>{{0, 3}, {0, 1}}));

    // A resize ends no recording, whichever size it started at: the frames after it go into the
    // same inputs, resize after resize.
    for (const int resize : {1, 2}) {
        SCOPED_TRACE("resize " + std::to_string(resize));
        // The viewport grows from 4 to 5 and then 6 pixels wide while the inputs must stay at 4x2.
        renderer->width += 1;
        renderer->updateSwapChain();
        EXPECT_EQ(g_recording.ends, 0);
        ASSERT_TRUE(renderer->encodeInputs[0]);
        EXPECT_EQ(renderer->encodeInputs[0]->getDesc().width, 4u);
        EXPECT_EQ(renderer->encodeInputs[0]->getDesc().height, 2u);
    }
    frame(nullptr, coreHandle(), 0, 1);
    EXPECT_EQ(core.target, renderer->encodeInputs[0].get());
    EXPECT_EQ(g_recording.encoded, (std::vector<std::pair<uint32_t, int>>{{0, 3}, {0, 1}, {0, 1}}));
    // Destroyed here rather than in TearDown(), so that the count can be checked while
    // encoderObject still exists.
    renderer.reset();
    EXPECT_EQ(g_recording.deletes, 1);
}
