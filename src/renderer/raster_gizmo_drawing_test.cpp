// The gizmo renderer with the built-in meshes, drawn on a software device: what lands in the
// colour and id layers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "Data/record_builders_test.h"
#include "platform/softgpu/texel_format.h"
#include "src/gpu/test_fixture_test.h"
#include "src/passes/helper_drawing_test.h"
#include "src/passes/raster_gizmo_renderer.h"
#include "src/renderer/gizmo_meshes.h"

using namespace nebx;
using softgpu::ResourceStates;

using nebx::testing::dump;
using nebx::testing::texel;

class RasterGizmoDrawing : public nebx::testing::HelperDrawingTest {
protected:
    void SetUp() override {
        HelperDrawingTest::SetUp();
        r.helper = helper.get();
        r.device = device.get();
        r.width = 320, r.height = 200;
        buildGizmoMeshes(r);
        for (OverlayMesh* m : {&r.lightGizmoMesh, &r.manipulationMesh, &r.specialMesh, &r.screenQuadMesh})
            m->upload(*helper);
    }
    void TearDown() override {
        r.~RasterGizmoRenderer();
        new (&r) RasterGizmoRenderer();
        HelperDrawingTest::TearDown();
    }
    RasterGizmoRenderer r;
};

TEST_F(RasterGizmoDrawing, TheMoveGizmoFillsTheLayersAndTheIdsOfItsParts) {
    int32_t slot = 10;
    ASSERT_TRUE(r.updateResources(false, slot));
    EXPECT_EQ(slot, 13);
    EXPECT_EQ(r.renderTargetBase, 10);
    const HLSLCameraData camera =
        nebx::testing::cameraConstants({0, -10, 0}, {0, 1, 0}, {0, 0, 1}, 60, 320, 200);
    r.gizmoState.currentTool = 2;
    TsUtils::Table<DrawRange> noLights;
    r.render(camera, ResourceRef(), noLights, false, true, 1.0f);
    finish();
    dump(r.colorLayer, "move_gizmo");
    // The x arrow runs right of the centre, the z arrow above it; far away nothing.
    std::map<int, int> ids;
    for (uint32_t y = 0; y < 200; ++y)
        for (uint32_t x = 0; x < 320; ++x) ++ids[int(texel(r.idLayer, x, y).x)];
    EXPECT_GT(ids[-2], 50);  // part 1
    EXPECT_EQ(ids[-3], 0);   // part 2 runs along the view, behind the centre disc
    EXPECT_GT(ids[-4], 50);  // part 3
    EXPECT_GT(ids[-8], 20);  // the centre disc
    EXPECT_EQ(int(texel(r.idLayer, 5, 5).x), -1);
    EXPECT_EQ(int(texel(r.idLayer, 160 + 60, 100).x), -2);
    EXPECT_EQ(int(texel(r.idLayer, 160, 100 - 60).x), -4);
    const softgpu::float4 red = texel(r.colorLayer, 160 + 60, 100);
    EXPECT_GT(red.x, 0.3f);
    EXPECT_LT(red.y, 0.1f);
    EXPECT_NEAR(red.w, 0.5f, 0.02f);  // the anti-aliasing pass halves the alpha
    // Off screen behind the camera: nothing drawn, the layers cleared.
    r.gizmoState.position[1] = -20;
    r.render(camera, ResourceRef(), noLights, false, true, 1.0f);
    finish();
    EXPECT_EQ(int(texel(r.idLayer, 160 + 60, 100).x), -1);
    EXPECT_EQ(texel(r.colorLayer, 160 + 60, 100).w, 0.0f);
}

TEST_F(RasterGizmoDrawing, OnAScaledDisplayTheMoveGizmoKeepsItsSizeInLogicalPixels) {
    int32_t slot = 10;
    ASSERT_TRUE(r.updateResources(false, slot));
    const HLSLCameraData camera =
        nebx::testing::cameraConstants({0, -10, 0}, {0, 1, 0}, {0, 0, 1}, 60, 320, 200);
    r.gizmoState.currentTool = 2;
    TsUtils::Table<DrawRange> noLights;
    // How far right of the centre the x arrow's ids reach on the centre row, and how far up
    // the z arrow's reach: what a pick hits follows what is drawn.
    const auto reach = [&](float ratio, int32_t& right, int32_t& up) {
        r.pixelRatio = ratio;
        r.render(camera, ResourceRef(), noLights, false, true, 1.0f);
        finish();
        right = up = 0;
        for (int32_t x = 160; x < 320; ++x)
            if (int(texel(r.idLayer, uint32_t(x), 100).x) == -2) right = x - 160;
        for (int32_t y = 100; y >= 0; --y)
            if (int(texel(r.idLayer, 160, uint32_t(y)).x) == -4) up = 100 - y;
    };
    int32_t right1 = 0, up1 = 0;
    reach(1.0f, right1, up1);
    ASSERT_GT(right1, 40);
    ASSERT_GT(up1, 40);
    for (float ratio : {0.5f, 0.75f, 1.5f}) {
        int32_t right = 0, up = 0;
        reach(ratio, right, up);
        EXPECT_NEAR(right, right1 * ratio, 3) << ratio;
        // Above the centre the layer has room for 100 pixels only.
        if (up1 * ratio < 95) EXPECT_NEAR(up, up1 * ratio, 3) << ratio;
    }
}

// ---- The core's overlay passes: picking through the scene, light gizmos, the font ---------------

#include "src/renderer/overlay_passes.h"
#include "src/scene/raster_gizmos.h"

class OverlayPassesTest : public nebx::testing::HelperDrawingTest {
protected:
    void SetUp() override {
        HelperDrawingTest::SetUp();
        overlays = std::make_unique<OverlayPasses>(helper.get(), device.get());
        int32_t slot = 0;
        ASSERT_TRUE(overlays->setDisplaySize(320, 200, slot));
        EXPECT_EQ(slot, 3);
    }
    void TearDown() override {
        overlays.reset();
        HelperDrawingTest::TearDown();
    }
    std::unique_ptr<OverlayPasses> overlays;
    const HLSLCameraData camera =
        nebx::testing::cameraConstants({0, -10, 0}, {0, 1, 0}, {0, 0, 1}, 60, 320, 200);
};

TEST_F(OverlayPassesTest, APickOnTheMoveGizmosXArrowHoversItsPart) {
    overlays->gizmos.gizmoState.currentTool = 2;
    overlays->render(camera, nullptr, false, true, 1.0f);
    finish();
    SceneRasterGizmosManager picking(device.get());
    overlays->connectPicking(picking);
    picking.setViewSize(320, 200);
    TsUtils::Table<int32_t> result;
    result.setCount(320 * 200);
    for (int32_t& v : result) v = -1;
    picking.readRasterGizmoIdsTexture(220, 220, 100, 100);
    picking.pickIds(result, 220, 220, 100, 100);
    EXPECT_EQ(picking.hoveredGizmo, 1);
    picking.readRasterGizmoIdsTexture(160, 160, 40, 40);  // the z arrow
    picking.pickIds(result, 160, 160, 40, 40);
    EXPECT_EQ(picking.hoveredGizmo, 3);
    picking.readRasterGizmoIdsTexture(20, 20, 180, 180);  // nothing there
    picking.pickIds(result, 20, 20, 180, 180);
    EXPECT_EQ(picking.hoveredGizmo, 0);
}

TEST_F(OverlayPassesTest, LightGizmosWriteTheLightsIdInTheirColour) {
    // Bit 1 of an icon's flag word (set when the light is highlighted) draws it green, else
    // an icon of the first group is yellow.
    const struct {
        bool highlighted;
        const char* image;
        float colour[3];
    } cases[] = {{false, "omni_light_gizmo", {1, 1, 0}}, {true, "omni_light_gizmo_highlighted", {0, 1, 0}}};
    for (const auto& k : cases) {
        SceneRasterGizmosManager lights(device.get());
        overlays->connectPicking(lights);
        TsUtils::Table<GizmoLightRecord> first(-1), second(-1);
        GizmoLightRecord omni{};
        omni.words[0] = 0;  // omni
        const float axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        for (int a = 0; a < 3; ++a) std::memcpy(&omni.words[9 + 3 * a], axes[a], 12);
        const float pos[3] = {0, 0, 0};
        std::memcpy(&omni.words[18], pos, 12);
        omni.words[51] = 42;
        first.add(omni);
        lights.setGizmoLights(first, second, 0);
        ASSERT_EQ(lights.drawItems.count(), 1);
        if (k.highlighted) lights.drawItems[0].code |= 2;
        overlays->render(camera, &lights, true, false, 1.0f);
        finish();
        dump(overlays->gizmos.colorLayer, k.image);
        int lit = 0;
        for (uint32_t y = 0; y < 200; ++y)
            for (uint32_t x = 0; x < 320; ++x) {
                const int id = int(texel(overlays->gizmos.idLayer, x, y).x);
                if (id == -1) continue;
                ASSERT_EQ(id, 42) << x << "," << y;
                const softgpu::float4 c = texel(overlays->gizmos.colorLayer, x, y);
                EXPECT_EQ(c.x, k.colour[0]) << k.image;
                EXPECT_EQ(c.y, k.colour[1]) << k.image;
                EXPECT_EQ(c.z, k.colour[2]) << k.image;
                ++lit;
            }
        // Six rays of 8 pixels (two seen end on) and three small circles.
        EXPECT_GT(lit, 30);
        // The +x ray, 7 to 15 pixels out along the row at the centre (a line on a pixel edge
        // takes the row above it).
        EXPECT_EQ(int(texel(overlays->gizmos.idLayer, 160 + 11, 99).x), 42);
    }
}

TEST_F(OverlayPassesTest, TheFontAtlasBytesGoUpUnchangedAndEndReadable) {
    std::vector<uint8_t> pixels(256 * 256 * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 + (i >> 10));
    RasterGizmoRenderer& g = overlays->gizmos;
    g.loadFontTexture(pixels.data(), pixels.size(), 256, 256);
    ASSERT_TRUE(g.fontTexture);
    EXPECT_EQ(g.fontTexture.state, ResourceStates::NonPixelShaderResource);
    EXPECT_EQ(uint32_t(g.fontTexture.state), 0x40u);
    const softgpu::SubresourceLayout& l = g.fontTexture.resource->layout(0);
    for (uint32_t y = 0; y < 256; ++y)
        ASSERT_EQ(std::memcmp(g.fontTexture.resource->hostData() + l.offset + uint64_t(y) * l.rowPitch,
                              pixels.data() + y * 1024, 1024),
                  0)
            << y;
    // A second load replaces the first texture.
    softgpu::Resource* before = g.fontTexture.resource.get();
    g.loadFontTexture(pixels.data(), pixels.size(), 256, 256);
    EXPECT_NE(g.fontTexture.resource.get(), before);
    // Too few bytes for the size: refused with a message, nothing uploaded.
    nebx::testing::LogCapture log;
    g.loadFontTexture(pixels.data(), 100, 256, 256);
    EXPECT_EQ(log.count("ERROR: The font atlas holds 100 bytes"), 1);
}
