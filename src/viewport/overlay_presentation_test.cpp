// The overlay through the presentation: a frame the core stand-in leaves in the back buffer,
// the overlay drawn by the presentation's default services, and the presented image as the
// viewport receives it; hidden, the overlay leaves the frame as it was.
#include <gtest/gtest.h>
#include <imgui/imgui.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/softgpu/command_list.h"
#include "platform/softgpu/resource.h"
#include "platform/softgpu/swap_chain.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/startup_fixture_test.h"
#include "src/viewport/app_renderer.h"
#include "src/viewport/presentation_services.h"
#include "src/viewport/tamiro_gui.h"
#include "src/viewport/testdata/back_buffer_upload.h"

using namespace nebx;
using softgpu::Ref;
using softgpu::ResourceStates;

namespace {

constexpr int32_t kWidth = 200, kHeight = 120;

struct Presented {
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> frames;  // tight RGBA rows
};
Presented g_presented;

// The core stand-in: a fixed gradient copied into the back buffer on the presentation queue.
AppRenderer* g_renderer = nullptr;
std::vector<uint8_t> plainImage() {
    std::vector<uint8_t> v;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            v.insert(v.end(), {uint8_t(30 + x * 150 / kWidth), uint8_t(50 + y * 120 / kHeight), 110, 255});
    return v;
}
// Off: the stand-in is a core that is stable at its sample limit and leaves the buffer alone.
bool g_writesImage = true;
int renderPlain(const FrameTargets& targets) {
    const Ref<softgpu::Resource>& backBuffer = targets.backBuffer;
    if (!backBuffer) return 2;
    if (!g_writesImage) return 1;
    nebx::testing::uploadToBackBuffer(*g_renderer->presentCommands, backBuffer, plainImage(), kWidth * 4);
    return 1;
}

class OverlayPresentation : public nebx::testing::StartupTest {
protected:
    void SetUp() override {
        StartupTest::SetUp();
        g_presented.frames.clear();
        g_writesImage = true;
        window = softgpu::registerPresentTarget([](const softgpu::PresentedImage& image) {
            std::vector<uint8_t> tight;
            for (uint32_t y = 0; y < image.height; ++y)
                tight.insert(tight.end(), image.pixels + y * image.rowPitch,
                             image.pixels + y * image.rowPitch + image.width * 4);
            std::lock_guard<std::mutex> lock(g_presented.mutex);
            g_presented.frames.push_back(std::move(tight));
        });
        TsUtils::Table<int32_t> none;
        renderer = std::make_unique<AppRenderer>(window, kWidth, kHeight, none, services);
        g_renderer = renderer.get();
        ASSERT_TRUE(renderer->errorMessage.empty());
        overlay = std::make_unique<TamiroGUI>(*renderer);
        overlay->setDisplaySize(kWidth, kHeight);
    }
    void TearDown() override {
        overlay.reset();
        renderer.reset();
        g_renderer = nullptr;
        softgpu::unregisterPresentTarget(window);
        StartupTest::TearDown();
    }
    // One viewport frame with the overlay's window (at x, saying `samples`); returns the
    // presented image. Paused: no core, the last image is shown again.
    std::vector<uint8_t> present(int samples = 64, bool paused = false, float x = 8) {
        overlay->makeCurrent();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(x, 8));
        ImGui::SetNextWindowSize(ImVec2(120, 50));
        ImGui::Begin("Kestrix");
        ImGui::Text("%d samples", samples);
        ImGui::End();
        int result = 0;
        if (paused) {
            renderer->presentLastImage(overlay.get());
        } else {
            const int core = renderPlain(renderer->frameTargets(0));
            result = renderer->presentFrame(overlay.get(), core, 0);
        }
        EXPECT_EQ(result, paused ? 0 : 1);
        renderer->swapChain->waitForPresents();
        std::lock_guard<std::mutex> lock(g_presented.mutex);
        return g_presented.frames.empty() ? std::vector<uint8_t>() : g_presented.frames.back();
    }

    softgpu::WindowHandle window = nullptr;
    PresentationServices services;
    std::unique_ptr<AppRenderer> renderer;
    std::unique_ptr<TamiroGUI> overlay;
};

TEST_F(OverlayPresentation, ThePresentedFrameCarriesTheOverlayAndHiddenItIsThePlainFrame) {
    const std::vector<uint8_t> plain = plainImage();
    overlay->hidden = true;
    EXPECT_EQ(present(), plain);
    overlay->hidden = false;
    present();  // a new window shows from its second frame
    const std::vector<uint8_t> shown = present();
    ASSERT_EQ(shown.size(), plain.size());
    if (const char* dir = std::getenv("KESTRIX_OVERLAY_IMAGES")) {
        FILE* f = std::fopen((std::string(dir) + "/overlay_presented.ppm").c_str(), "wb");
        std::fprintf(f, "P6\n%d %d\n255\n", kWidth, kHeight);
        for (size_t i = 0; i < shown.size(); i += 4) std::fwrite(&shown[i], 1, 3, f);
        std::fclose(f);
    }
    // Outside the window the frame is untouched; inside, the dark window over it.
    auto at = [&](const std::vector<uint8_t>& v, int x, int y) { return &v[size_t(y * kWidth + x) * 4]; };
    EXPECT_EQ(std::memcmp(at(shown, 150, 100), at(plain, 150, 100), 4), 0);
    EXPECT_EQ(std::memcmp(at(shown, 2, 2), at(plain, 2, 2), 4), 0);
    EXPECT_LT(int(at(shown, 110, 50)[0]), 40);
    EXPECT_LT(int(at(shown, 110, 50)[2]), 40);
    int bright = 0;
    for (int y = 8; y < 58; ++y)
        for (int x = 8; x < 128; ++x) bright += at(shown, x, y)[0] > 180 ? 1 : 0;
    EXPECT_GT(bright, 20);  // the title and the text
    // Hidden again: the plain frame.
    overlay->hidden = true;
    EXPECT_EQ(present(), plain);
}

// A paused viewport draws the overlay afresh over the last image: frame after frame the same
// pixels as one overlay over the image (its translucent window never piles up), an overlay that
// changed while paused shows as a running frame would show it, and a hidden one leaves the
// plain image. A core stable at its sample limit, which leaves the buffers alone, is the same.
TEST_F(OverlayPresentation, PausedFramesDrawTheOverlayOnceOverTheLastImage) {
    const std::vector<uint8_t> plain = plainImage();
    present();
    const std::vector<uint8_t> shown = present();
    ASSERT_EQ(shown.size(), plain.size());
    ASSERT_NE(shown, plain);
    for (int frame = 0; frame < 4; ++frame) EXPECT_EQ(present(64, true), shown) << "paused frame " << frame;
    // A change made while paused shows, over the image without the old text.
    const std::vector<uint8_t> changed = present(9000, true);
    EXPECT_NE(changed, shown);
    EXPECT_EQ(present(9000, true), changed);
    EXPECT_EQ(present(9000), changed);  // what a running frame shows
    // The window moved while paused: where it was, the plain image again.
    const std::vector<uint8_t> moved = present(9000, true, 70);
    auto at = [&](const std::vector<uint8_t>& v, int x, int y) { return &v[size_t(y * kWidth + x) * 4]; };
    EXPECT_NE(std::memcmp(at(shown, 20, 30), at(plain, 20, 30), 4), 0);
    EXPECT_EQ(std::memcmp(at(moved, 20, 30), at(plain, 20, 30), 4), 0);
    EXPECT_EQ(present(9000, true, 70), moved);
    // Hidden while paused: the plain image; shown again: the same overlay as before.
    overlay->hidden = true;
    EXPECT_EQ(present(64, true), plain);
    EXPECT_EQ(present(64, true), plain);
    overlay->hidden = false;
    EXPECT_EQ(present(64, true), shown);
    // A core stable at its limit leaves the buffers as they are.
    present();
    g_writesImage = false;
    for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(present(), shown) << "stable frame " << frame;
    EXPECT_EQ(present(9000), changed);
}

}  // namespace
