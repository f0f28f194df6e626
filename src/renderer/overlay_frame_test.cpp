// The overlay laid over a presented frame at the final blit: the move gizmo in a drag with its
// read-out and the rule-of-thirds guide over a plain frame, against a reference image; with the
// overlay off the frame is the plain one, bit for bit.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Data/record_builders_test.h"
#include "platform/softgpu/command_list.h"
#include "platform/softgpu/descriptor_heap.h"
#include "platform/softgpu/resource.h"
#include "platform/softgpu/texel_format.h"
#include "src/passes/helper_drawing_test.h"
#include "src/renderer/overlay_composite.h"
#include "src/renderer/overlay_passes.h"
#include "src/renderer/png_pixels_test.h"

using namespace nebx;
using softgpu::Ref;
using softgpu::ResourceStates;

namespace {

constexpr uint32_t kWidth = 320, kHeight = 200;
const char* const kReference = "../../tests/data/overlay/overlay_frame.ppm";
const char* const kFontAtlas = "../app/resources/fontTexture.png";

// The program's font atlas as the application hands it over (blue, green, red, alpha).
std::vector<uint8_t> readAtlas(uint32_t& w, uint32_t& h) {
    return nebx::testing::readPngPixels(kFontAtlas, PNG_FORMAT_BGRA, w, h);
}

std::vector<uint8_t> readPpm(const char* path, uint32_t& w, uint32_t& h) {
    std::vector<uint8_t> rgb;
    FILE* f = std::fopen(path, "rb");
    if (!f) return rgb;
    int max = 0;
    if (std::fscanf(f, "P6 %u %u %d", &w, &h, &max) == 3 && max == 255) {
        std::fgetc(f);
        rgb.resize(size_t(w) * h * 3);
        if (std::fread(rgb.data(), 1, rgb.size(), f) != rgb.size()) rgb.clear();
    }
    std::fclose(f);
    return rgb;
}

void writePpm(const std::string& path, const std::vector<uint8_t>& rgb, uint32_t w, uint32_t h) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6\n%u %u\n255\n", w, h);
    std::fwrite(rgb.data(), 1, rgb.size(), f);
    std::fclose(f);
}

class OverlayFrame : public nebx::testing::HelperDrawingTest {
protected:
    void SetUp() override {
        HelperDrawingTest::SetUp();
        overlays = std::make_unique<OverlayPasses>(helper.get(), device.get());
        int32_t slot = 0;
        ASSERT_TRUE(overlays->setDisplaySize(int32_t(kWidth), int32_t(kHeight), slot));
        composite = std::make_unique<OverlayComposite>(d3d, softgpu::Format::R8G8B8A8Unorm);
        ASSERT_TRUE(composite->pipelineState);
        // The back buffer and its view.
        ASSERT_NO_FATAL_FAILURE(makeRenderTarget(kWidth, kHeight, backBuffer, rtvHeap, view));
    }
    void TearDown() override {
        composite.reset();
        overlays.reset();
        HelperDrawingTest::TearDown();
    }
    // The plain frame: what the core's blit left in the back buffer (a fixed gradient here).
    void plainFrame() {
        const softgpu::SubresourceLayout& l = backBuffer->layout(0);
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                uint8_t* px = backBuffer->hostData() + l.offset + uint64_t(y) * l.rowPitch + x * 4;
                px[0] = uint8_t(40 + x * 120 / kWidth);
                px[1] = uint8_t(60 + y * 100 / kHeight);
                px[2] = 90;
                px[3] = 255;
            }
    }
    std::vector<uint8_t> frameRgb() const {
        std::vector<uint8_t> rgb;
        const softgpu::SubresourceLayout& l = backBuffer->layout(0);
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                const uint8_t* px = backBuffer->hostData() + l.offset + uint64_t(y) * l.rowPitch + x * 4;
                rgb.insert(rgb.end(), {px[0], px[1], px[2]});
            }
        return rgb;
    }
    // The overlay passes, then the layer over the frame at the final blit.
    void presentWithOverlay() {
        overlays->render(camera, nullptr, false, true, 1.0f);
        helper->transition(overlays->gizmos.colorLayer, ResourceStates::PixelShaderResource);
        composite->draw(direct->list.get(), overlays->gizmos.colorLayer.resource.get(), view, kWidth,
                        kHeight);
        direct->execute();
        direct->waitIdle();
    }

    std::unique_ptr<OverlayPasses> overlays;
    std::unique_ptr<OverlayComposite> composite;
    Ref<softgpu::Resource> backBuffer;
    Ref<softgpu::DescriptorHeap> rtvHeap;
    softgpu::CpuDescriptorHandle view{};
    const HLSLCameraData camera =
        nebx::testing::cameraConstants({0, -10, 0}, {0, 1, 0}, {0, 0, 1}, 60, kWidth, kHeight);
};

TEST_F(OverlayFrame, GridGizmoAndReadOutOverTheFrameMatchTheReference) {
    GizmoState& s = overlays->gizmos.gizmoState;
    s.currentTool = 2;
    s.highlightedPart = 1;
    s.partInDrag = 1;
    s.pointer[0] = 220;
    s.pointer[1] = 70;
    s.moveValues[0] = 1.25f, s.moveValues[1] = 0.0f, s.moveValues[2] = -0.5f;
    overlays->grid.shown = 1;
    overlays->grid.guideIndex = 0;
    uint32_t aw = 0, ah = 0;
    const std::vector<uint8_t> atlas = readAtlas(aw, ah);
    ASSERT_EQ(atlas.size(), size_t(256) * 256 * 4);
    overlays->gizmos.loadFontTexture(atlas.data(), atlas.size(), aw, ah);
    ASSERT_TRUE(overlays->gizmos.fontTexture);
    plainFrame();
    const std::vector<uint8_t> plain = frameRgb();
    presentWithOverlay();
    const std::vector<uint8_t> shown = frameRgb();
    if (const char* dir = std::getenv("KESTRIX_OVERLAY_IMAGES"))
        writePpm(std::string(dir) + "/overlay_frame.ppm", shown, kWidth, kHeight);
    if (std::getenv("KESTRIX_UPDATE_OVERLAY_REFERENCE")) writePpm(kReference, shown, kWidth, kHeight);
    EXPECT_NE(shown, plain);
    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> reference = readPpm(kReference, w, h);
    ASSERT_EQ(w, kWidth);
    ASSERT_EQ(h, kHeight);
    ASSERT_EQ(reference.size(), shown.size());
    // Exact on this machine; elsewhere a level of rounding per channel, and a few edge pixels
    // whose coverage may flip with the last bits of the maths library.
    size_t differing = 0;
    for (size_t i = 0; i < shown.size(); ++i)
        differing += std::abs(int(shown[i]) - int(reference[i])) > 1 ? 1 : 0;
    EXPECT_LT(differing, shown.size() / 500);
}

TEST_F(OverlayFrame, WithTheOverlayOffTheFrameIsThePlainRender) {
    GizmoState& s = overlays->gizmos.gizmoState;
    s.currentTool = 0;
    overlays->grid.shown = 0;
    plainFrame();
    const std::vector<uint8_t> plain = frameRgb();
    presentWithOverlay();
    EXPECT_EQ(frameRgb(), plain);
    // And after an overlay frame, turning it off gives the plain frame back.
    s.currentTool = 2;
    overlays->grid.shown = 1;
    presentWithOverlay();
    EXPECT_NE(frameRgb(), plain);
    s.currentTool = 0;
    overlays->grid.shown = 0;
    plainFrame();
    presentWithOverlay();
    EXPECT_EQ(frameRgb(), plain);
}

}  // namespace
