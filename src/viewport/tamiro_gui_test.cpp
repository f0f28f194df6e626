#include "src/viewport/tamiro_gui.h"

#include <gtest/gtest.h>
#include <imgui/imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/softgpu/command_list.h"
#include "platform/softgpu/descriptor_heap.h"
#include "platform/softgpu/resource.h"
#include "platform/softgpu/texel_format.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/test_fixture_test.h"
#include "src/viewport/presentation_services.h"

using namespace nebx;
using softgpu::Ref;

namespace {

class Overlay : public nebx::testing::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        gui = std::make_unique<TamiroGUI>(d3d, direct->queue, softgpu::Format::R8G8B8A8Unorm);
    }
    void TearDown() override {
        gui.reset();
        DeviceTest::TearDown();
    }
    // A back buffer of w x h in PRESENT, cleared to `c`, with its view.
    void backBuffer(uint32_t w, uint32_t h, const float c[4]) {
        ASSERT_NO_FATAL_FAILURE(makeRenderTarget(w, h, target, rtvHeap, view));
        direct->list->clearRenderTargetView(view, c, 0, nullptr);
        direct->transition(target, softgpu::ResourceStates::RenderTarget, softgpu::ResourceStates::Present);
        direct->execute();
        direct->waitIdle();
    }
    softgpu::float4 texel(uint32_t x, uint32_t y) const {
        const softgpu::SubresourceLayout& l = target->layout(0);
        const softgpu::TexelCodec c = softgpu::texelCodec(target->getDesc().format);
        return c.decode(target->hostData() + l.offset + uint64_t(y) * l.rowPitch + uint64_t(x) * c.bytes);
    }
    // The overlay's frame: one window of text at (10, 10), 140 x 60.
    void buildWindow() {
        gui->makeCurrent();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(10, 10));
        ImGui::SetNextWindowSize(ImVec2(140, 60));
        ImGui::Begin("Overlay");
        ImGui::Text("Kestrix");
        ImGui::End();
    }
    void frame(float dt = 1.0f / 60) {
        buildWindow();
        gui->render(d3d, target, view, dt);
        gui->commands->waitIdle();
    }
    // Three frames of a self-sized window of text at (4, 4) over a grey 400 x 240 back buffer,
    // the last one left in it. `starved` leaves no room on the device while each frame begins,
    // when a new ratio builds its atlas.
    void textWindowFrames(bool starved = false) {
        const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
        for (int f = 0; f < 3; ++f) {
            ASSERT_NO_FATAL_FAILURE(backBuffer(400, 240, grey));
            const uint64_t budget = adapter->budget(softgpu::MemorySegmentGroup::Local);
            if (starved) adapter->setBudget(softgpu::MemorySegmentGroup::Local, 1);
            const bool begun = gui->newFrame();
            adapter->setBudget(softgpu::MemorySegmentGroup::Local, budget);
            ASSERT_TRUE(begun);
            ImGui::SetNextWindowPos(ImVec2(4, 4));
            ImGui::Begin("Debug View", nullptr, ImGuiWindowFlags_AlwaysAutoResize);
            ImGui::Text("Debug Texture ID");
            ImGui::End();
            gui->render(d3d, target, view, 1.0f / 60);
            gui->commands->waitIdle();
        }
    }
    void save(const char* name) const {
        const char* dir = std::getenv("KESTRIX_OVERLAY_IMAGES");
        if (!dir) return;
        const uint32_t w = uint32_t(target->getDesc().width), h = target->getDesc().height;
        FILE* f = std::fopen((std::string(dir) + "/" + name).c_str(), "wb");
        if (!f) return;
        std::fprintf(f, "P6\n%u %u\n255\n", w, h);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const softgpu::float4 t = texel(x, y);
                const unsigned char px[3] = {(unsigned char)(t.x * 255 + 0.5f),
                                             (unsigned char)(t.y * 255 + 0.5f),
                                             (unsigned char)(t.z * 255 + 0.5f)};
                std::fwrite(px, 1, 3, f);
            }
        std::fclose(f);
    }

    std::unique_ptr<TamiroGUI> gui;
    Ref<softgpu::Resource> target;
    Ref<softgpu::DescriptorHeap> rtvHeap;
    softgpu::CpuDescriptorHandle view{};
};

TEST_F(Overlay, AWindowIsDrawnOverTheFrameAndTheRestIsLeftAlone) {
    ASSERT_TRUE(gui->pipelineState);
    ASSERT_TRUE(gui->fontTexture);
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    backBuffer(160, 90, grey);
    gui->setDisplaySize(160, 90);
    frame();
    frame();  // the second frame has the window at its set place and size
    save("overlay_window.ppm");
    EXPECT_EQ(gui->frameIndex, 0u);
    // Outside the window the frame is as it was.
    EXPECT_NEAR(texel(2, 2).x, 0.5f, 1e-2f);
    EXPECT_NEAR(texel(155, 85).y, 0.5f, 1e-2f);
    // Inside, the window's background (dark, 0.9 opaque) over the grey.
    const softgpu::float4 inside = texel(140, 60);
    EXPECT_LT(inside.x, 0.2f);
    EXPECT_LT(inside.z, 0.2f);
    // The title bar and the text draw brighter pixels than the background somewhere.
    int bright = 0;
    for (uint32_t y = 30; y < 70; ++y)
        for (uint32_t x = 12; x < 148; ++x) bright += texel(x, y).x > 0.6f ? 1 : 0;
    EXPECT_GT(bright, 10);
    // Both frame resources took their turn; geometry went up with its slack.
    EXPECT_GE(gui->frames[0].vertexCapacity, 5000u);
    EXPECT_GE(gui->frames[1].vertexCapacity, 5000u);
    EXPECT_TRUE(gui->frames[1].indexBuffer);
}

TEST_F(Overlay, OnAScaledDisplayTheWindowAndItsTextKeepTheirLogicalSize) {
    gui->setDisplaySize(400, 240);
    // The box the overlay's self-sized window of text covers, after frames to settle.
    const auto box = [&](float ratio, uint32_t& w, uint32_t& h) {
        gui->setPixelRatio(ratio);
        ASSERT_NO_FATAL_FAILURE(textWindowFrames());
        uint32_t x1 = 0, y1 = 0;
        for (uint32_t y = 0; y < 240; ++y)
            for (uint32_t x = 0; x < 400; ++x)
                if (std::fabs(texel(x, y).x - 0.5f) > 0.02f) x1 = std::max(x1, x), y1 = std::max(y1, y);
        w = x1 + 1 - 4, h = y1 + 1 - 4;
    };
    uint32_t w1 = 0, h1 = 0, w2 = 0, h2 = 0;
    ASSERT_NO_FATAL_FAILURE(box(1, w1, h1));
    EXPECT_EQ(gui->pixelRatio(), 1.0f);
    ASSERT_GT(w1, 60u);
    ASSERT_GT(h1, 20u);
    ASSERT_NO_FATAL_FAILURE(box(2, w2, h2));
    save("overlay_scaled.ppm");
    EXPECT_EQ(gui->pixelRatio(), 2.0f);
    EXPECT_NEAR(double(w2), 2.0 * w1, 0.1 * w1);
    EXPECT_NEAR(double(h2), 2.0 * h1, 0.1 * h1);
    // Back at 1 the window is as it was.
    uint32_t w3 = 0, h3 = 0;
    ASSERT_NO_FATAL_FAILURE(box(1, w3, h3));
    EXPECT_EQ(w3, w1);
    EXPECT_EQ(h3, h1);
}

// A font atlas at a new scale that cannot be put on the device leaves the overlay as it was:
// its text drawn from the texture it had, at the old scale. Setting the ratio again (the next
// resize) tries once more.
TEST_F(Overlay, OnAScaledDisplayAFontThatCannotBeUploadedLeavesTheOldOneInUse) {
    gui->setDisplaySize(400, 240);
    // The text window's frames; the last one's pixels.
    const auto shown = [&](bool starved, std::vector<float>& pixels) {
        ASSERT_NO_FATAL_FAILURE(textWindowFrames(starved));
        pixels.clear();
        for (uint32_t y = 0; y < 240; ++y)
            for (uint32_t x = 0; x < 400; ++x) {
                const softgpu::float4 t = texel(x, y);
                pixels.insert(pixels.end(), {t.x, t.y, t.z});
            }
    };
    std::vector<float> before, starved, scaled;
    ASSERT_NO_FATAL_FAILURE(shown(false, before));
    const Ref<softgpu::Resource> atlas = gui->fontTexture;
    ASSERT_TRUE(atlas);
    gui->setPixelRatio(2);
    ASSERT_NO_FATAL_FAILURE(shown(true, starved));
    save("overlay_font_not_uploaded.ppm");
    EXPECT_EQ(gui->pixelRatio(), 1.0f);
    EXPECT_EQ(gui->fontTexture.get(), atlas.get());
    EXPECT_TRUE(starved == before) << "the overlay is drawn as before";
    gui->setPixelRatio(2);
    ASSERT_NO_FATAL_FAILURE(shown(false, scaled));
    EXPECT_EQ(gui->pixelRatio(), 2.0f);
    EXPECT_NE(gui->fontTexture.get(), atlas.get());
    EXPECT_FALSE(scaled == before);
}

TEST_F(Overlay, GeometryBuffersGrowWithSlackAndKeepTheirSize) {
    ImDrawData data;
    data.TotalVtxCount = 5001;
    data.TotalIdxCount = 12;
    gui->createVao(data);
    EXPECT_EQ(gui->frames[0].vertexCapacity, 10001u);
    EXPECT_EQ(gui->frames[0].indexCapacity, 10012u);
    ASSERT_TRUE(gui->frames[0].vertexBuffer);
    EXPECT_EQ(gui->frames[0].vertexBuffer->getDesc().width, 10001u * 20u);
    EXPECT_EQ(gui->frames[0].indexBuffer->getDesc().width, 10012u * 2u);
    const softgpu::Resource* before = gui->frames[0].vertexBuffer.get();
    data.TotalVtxCount = 40;
    gui->createVao(data);
    EXPECT_EQ(gui->frames[0].vertexCapacity, 10001u);
    EXPECT_EQ(gui->frames[0].vertexBuffer.get(), before);
    EXPECT_FALSE(gui->frames[1].vertexBuffer);  // the other frame's are made when it comes
}

TEST_F(Overlay, AClickBetweenTwoFramesIsOneFrameDownThenUp) {
    const float black[4] = {0, 0, 0, 1};
    backBuffer(64, 64, black);
    gui->setDisplaySize(64, 64);
    gui->interactive = true;
    OverlayMouseEvent press, release;
    press.type = 1;
    release.type = 2;
    gui->onMouseEvent(press);
    gui->onMouseEvent(release);
    EXPECT_TRUE(gui->mouseDown[0]);
    gui->makeCurrent();
    ImGui::NewFrame();
    gui->render(d3d, target, view, 0.016f);
    EXPECT_TRUE(ImGui::GetIO().MouseDown[0]);
    EXPECT_FALSE(gui->mouseDown[0]);
    EXPECT_FALSE(gui->releasePending[0]);
    ImGui::NewFrame();
    gui->render(d3d, target, view, 0.016f);
    EXPECT_FALSE(ImGui::GetIO().MouseDown[0]);
    gui->commands->waitIdle();
}

TEST_F(Overlay, WhileNotInteractiveInputChangesNothing) {
    OverlayMouseEvent move;
    move.type = 0;
    move.x = 12;
    move.y = 7;
    EXPECT_FALSE(gui->onMouseEvent(move));
    OverlayMouseEvent press;
    press.type = 5;
    EXPECT_FALSE(gui->onMouseEvent(press));
    EXPECT_FALSE(gui->mouseDown[1]);
    OverlayKeyEvent key;
    key.key = 'A';
    EXPECT_FALSE(gui->onKeyEvent(key));
    gui->makeCurrent();
    EXPECT_FALSE(ImGui::GetIO().KeysDown['A']);
    EXPECT_NE(ImGui::GetIO().MousePos.x, 12.0f);
}

TEST_F(Overlay, AZeroDisplaySizeRecordsNothing) {
    const float black[4] = {0, 0, 0, 1};
    backBuffer(8, 8, black);
    gui->setDisplaySize(0, 8);
    gui->render(d3d, target, view, 0.016f);
    EXPECT_EQ(gui->frameIndex, 0u);
    EXPECT_FALSE(gui->frames[0].vertexBuffer);
}

TEST_F(Overlay, KeypadEnterAndReturnBothPressTheEnterKey) {
    EXPECT_EQ(TamiroGUI::overlayKeyCode(0x01000004), 260);  // Return
    EXPECT_EQ(TamiroGUI::overlayKeyCode(0x01000005), 260);  // keypad Enter
    EXPECT_EQ(TamiroGUI::overlayKeyCode(0x01000001), 257);  // Tab
    EXPECT_EQ(TamiroGUI::overlayKeyCode('Z'), 'Z');
    gui->interactive = true;
    OverlayKeyEvent enter;
    enter.key = 0x01000005;
    enter.modifiers = 0x04000000 | 0x02000000;
    gui->onKeyEvent(enter);
    gui->makeCurrent();
    EXPECT_TRUE(ImGui::GetIO().KeysDown[260]);
    EXPECT_TRUE(ImGui::GetIO().KeyCtrl);
    EXPECT_TRUE(ImGui::GetIO().KeyShift);
    EXPECT_FALSE(ImGui::GetIO().KeyAlt);
    enter.type = 7;
    gui->onKeyEvent(enter);
    EXPECT_FALSE(ImGui::GetIO().KeysDown[260]);
    OverlayKeyEvent ret;
    ret.key = 0x01000004;
    gui->onKeyEvent(ret);
    EXPECT_TRUE(ImGui::GetIO().KeysDown[260]);
}

}  // namespace

namespace {

// Services that replace a recording step keep the overlay's own drawing: through them the
// window lands in the frame as the overlay draws it; without an overlay nothing is drawn.
TEST_F(Overlay, ServicesReplacingARecordingStepKeepTheOverlaysOwnDrawing) {
    struct EndingOnly : PresentationServices {
        bool endEncoding(AppRenderer&) override { return true; }
    } services;
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    backBuffer(160, 90, grey);
    gui->setDisplaySize(160, 90);
    services.renderOverlay(nullptr, d3d, target, view, 0.0f);
    EXPECT_NEAR(texel(140, 60).x, 0.5f, 1e-2f);
    for (int k = 0; k < 2; ++k) {
        buildWindow();
        services.renderOverlay(gui.get(), d3d, target, view, 1.0f / 60);
        gui->commands->waitIdle();
    }
    EXPECT_LT(texel(140, 60).x, 0.2f);
    EXPECT_NEAR(texel(2, 2).x, 0.5f, 1e-2f);
}

}  // namespace
