#include "src/passes/raster_gizmo_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Data/record_builders_test.h"
#include "platform/softgpu/texel_format.h"
#include "src/gpu/test_fixture_test.h"
#include "src/passes/helper_drawing_test.h"
#include "src/passes/grid_overlay.h"
#include "src/passes/raster_gizmo_kernels.h"

using namespace nebx;
using softgpu::Format;
using softgpu::ResourceStates;

using nebx::testing::dump;
using nebx::testing::texel;

// ---- Line geometry ------------------------------------------------------------------------------

TEST(OverlayLines, TheGuidesHaveTheirRangesAndTheirTexCoords) {
    GridOverlay grid;
    grid.buildGuides();
    EXPECT_EQ(grid.mesh.vertices.count(), 630);
    EXPECT_EQ(grid.mesh.indices.count(), 630);
    const uint32_t expected[5][2] = {{8, 0}, {4, 8}, {606, 12}, {8, 618}, {4, 626}};
    for (int g = 0; g < 5; ++g) {
        ASSERT_EQ(grid.guides[g].count(), 1);
        EXPECT_EQ(grid.guides[g][0].indexCount, expected[g][0]) << g;
        EXPECT_EQ(grid.guides[g][0].firstIndex, expected[g][1]) << g;
    }
    for (int32_t i = 0; i < 630; ++i) {
        ASSERT_EQ(grid.mesh.indices[i], uint32_t(i));
        ASSERT_EQ(grid.mesh.vertices[i].u, 1.0f);
        ASSERT_EQ(grid.mesh.vertices[i].v, 1.0f);
        ASSERT_EQ(grid.mesh.vertices[i].z, 0.0f);
    }
    // The spiral starts at the frame's corner and ends inside; its lines after it.
    EXPECT_EQ(grid.mesh.vertices[12].x, -1.0f);
    EXPECT_EQ(grid.mesh.vertices[12].y, -1.0f);
    EXPECT_NEAR(grid.mesh.vertices[12 + 584].x, 0.441f, 1e-6f);
    EXPECT_NEAR(grid.mesh.vertices[12 + 605].y, 1.0f, 1e-6f);
    for (int32_t i = 12; i < 12 + 584; ++i) {
        const float x = grid.mesh.vertices[i].x, y = grid.mesh.vertices[i].y;
        ASSERT_TRUE(x >= -1 && x <= 1 && y >= -1 && y <= 1);
        ASSERT_EQ(std::round(x * 1000) / 1000, x);
    }
}

TEST(OverlayLines, TheLightIconsAndTheLightTypeMap) {
    RasterGizmoRenderer r;
    EXPECT_EQ(r.lightTypeMap.capacity(), 16u);
    EXPECT_EQ(r.lightTypeMap.count(), 0u);
    r.buildLightGizmoMesh();
    EXPECT_EQ(r.lightGizmoMesh.vertices.count(), 636);
    EXPECT_EQ(r.lightGizmoMesh.indices.count(), 636);
    const int32_t expected[12][2] = {{24, 108},  {308, 40}, {348, 30}, {24, 108}, {308, 40},  {348, 30},
                                     {132, 176}, {378, 22}, {400, 96}, {0, 24},   {496, 140}, {0, 24}};
    for (uint32_t t = 0; t < 12; ++t) {
        const uint32_t slot = r.lightTypeMap.find(t);
        ASSERT_LT(slot, r.lightTypeMap.capacity()) << t;
        EXPECT_EQ(r.lightTypeMap.valueAt(slot).first, expected[t][0]) << t;
        EXPECT_EQ(r.lightTypeMap.valueAt(slot).count, expected[t][1]) << t;
    }
    EXPECT_EQ(r.lightTypeMap.find(12), r.lightTypeMap.capacity());
    for (const OverlayVertex& v : r.lightGizmoMesh.vertices) {
        ASSERT_EQ(v.u, 0.0f);
        ASSERT_EQ(v.v, 0.0f);
    }
}

TEST(RasterGizmoRenderer, StartsWithItsDefaults) {
    RasterGizmoRenderer r;
    EXPECT_EQ(r.width, 1280);
    EXPECT_EQ(r.height, 720);
    EXPECT_FALSE(r.lightGizmosPass || r.manipulationGizmosPass || r.specialGizmosPass ||
                 r.textRenderingPass || r.fxaaPass);
    for (const TrackedResource* t :
         {&r.depthBuffer, &r.fontTexture, &r.preFxaaLayer, &r.colorLayer, &r.idLayer}) {
        EXPECT_FALSE(*t);
        EXPECT_EQ(t->viewSlot, -1);
    }
    EXPECT_EQ(r.renderTargetBase, -1);
    EXPECT_EQ(r.renderTargetViewsUsed, 3);
    const GizmoState& g = r.gizmoState;
    EXPECT_EQ(g.currentTool, 0);
    EXPECT_EQ(g.specialKind, 0);
    EXPECT_EQ(g.rotationColorByClockDirection, 1);
    EXPECT_EQ(g.rotation[0], 1.0f);
    EXPECT_EQ(g.rotation[4], 1.0f);
    EXPECT_EQ(g.rotation[1], 0.0f);
    EXPECT_EQ(g.specialRotation[8], 1.0f);
    EXPECT_EQ(g.position[2], 0.0f);
    EXPECT_EQ(r.readout.anchor[0], -2.0f);
    EXPECT_EQ(r.readout.glyphs.at('0').width, 6.0f);
}

// ---- The manipulation gizmo's colours and ids ------------------------------------------------------

TEST(ManipulationShading, ColoursDiscardsAndIdsByToolHighlightDragAndPart) {
    struct Case {
        int tool, highlighted;
        bool dragging;
        int part;
        bool discard;
        float r, g, b, a;
        int id;
    } cases[] = {
        // Move, nothing highlighted: the axis colour at 0.8, the xy handle once more at 0.7.
        {2, 0, false, 1, false, 0.8f, 0, 0, 1, -2},
        {2, 0, false, 4, false, 0.8f * 0.7f, 0.8f * 0.7f, 0, 0.7f, -5},
        {2, 0, false, 7, false, 0.8f, 0.8f, 0.8f, 1, -8},
        // The highlighted axis at full strength; the centre takes its colour.
        {2, 2, false, 2, false, 0, 1, 0, 1, -3},
        {2, 2, false, 7, false, 0, 1, 0, 1, -8},
        // Dragging the y axis: the others go, the centre keeps y's colour.
        {2, 2, true, 1, true, 0, 0, 0, 0, 0},
        {2, 2, true, 2, false, 0, 1, 0, 1, -3},
        // Dragging the centre with the move tool: yellow, z yellow, the others gone.
        {2, 7, true, 7, false, 1, 1, 0, 1, -8},
        {2, 7, true, 3, false, 1, 1, 0, 1, -4},
        {2, 7, true, 1, true, 0, 0, 0, 0, 0},
        // The wide pick shapes: never visible; tool 5 writes their ids only.
        {2, 0, false, 24, true, 0, 0, 0, 0, 0},
        {5, 0, false, 24, false, 0, 0, 0, 0, -2},
        {5, 1, true, 25, true, 0, 0, 0, 0, 0},
        // Scale: ids shifted by 12 for the colours, the written id of the part itself.
        {4, 0, false, 13, false, 0.8f, 0, 0, 1, -14},
        {4, 14, true, 14, false, 0, 1, 0, 1, -15},
        // Rotate: the trackball disc invisible but pickable, highlighted at 0.4.
        {3, 0, false, 12, false, 0, 0, 0, 0, -13},
        {3, 12, false, 12, false, 0.2f, 0.2f, 0.2f, 0.4f, -13},
        {3, 8, true, 12, true, 0, 0, 0, 0, 0},
        {3, 9, false, 7, false, 0, 1, 0, 1, -13},
        {3, 0, false, 7, false, 0.8f, 0.8f, 0.8f, 1, -13},
        {3, 0, false, 10, false, 0, 0, 0.8f, 1, -11},
        {3, 9, true, 10, true, 0, 0, 0, 0, 0},
        // Out of the table: black with alpha 0 (dragging the centre with nothing highlighted).
        {2, 0, true, 7, false, 0, 0, 0, 0, -8},
        {2, 0, false, 30, false, 0, 0, 0, 0, -31},
    };
    for (const Case& c : cases) {
        ManipulationShadeInput in{c.part, 0.0f, c.highlighted, c.dragging, c.tool, 0.0f, 0.0f, true};
        const ManipulationShade s = shadeManipulationPart(in);
        const std::string what = "tool " + std::to_string(c.tool) + " H " + std::to_string(c.highlighted) +
                                 " D " + std::to_string(c.dragging) + " part " + std::to_string(c.part);
        ASSERT_EQ(s.discard, c.discard) << what;
        if (c.discard) continue;
        EXPECT_NEAR(s.color[0], c.r, 1e-6f) << what;
        EXPECT_NEAR(s.color[1], c.g, 1e-6f) << what;
        EXPECT_NEAR(s.color[2], c.b, 1e-6f) << what;
        EXPECT_NEAR(s.color[3], c.a, 1e-6f) << what;
        EXPECT_EQ(s.id, c.id) << what;
    }
}

TEST(ManipulationShading, TheSweptSectorOfADraggedRingIsHalfAsBright) {
    for (bool clockwise : {true, false}) {
        for (float a : {0.5f, 1.5f}) {
            ManipulationShadeInput in{9, a, 9, true, 3, 0.2f, 1.0f, clockwise};
            const ManipulationShade s = shadeManipulationPart(in);
            ASSERT_FALSE(s.discard);
            const bool inside = (a >= 0.2f && a <= 1.0f) == clockwise;
            EXPECT_NEAR(s.color[1], inside ? 0.5f : 1.0f, 1e-6f) << clockwise << " " << a;
        }
    }
}

// ---- The read-out ---------------------------------------------------------------------------------

namespace {
GizmoReadout dragging(int tool, int handle) {
    GizmoReadout r;
    r.state.currentTool = tool;
    r.state.highlightedPart = handle;
    r.state.partInDrag = 1;
    r.state.unitScale = 1;
    return r;
}
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out(1);
    for (char c : text) {
        if (c == '\n')
            out.emplace_back();
        else if (c)
            out.back() += c;
    }
    return out;
}
}  // namespace

TEST(GizmoReadoutText, FieldsUnitsDeltasAndLines) {
    const float p[2] = {0, 0};
    {
        GizmoReadout r = dragging(2, 0);
        r.state.moveValues[0] = 10, r.state.moveValues[1] = 9.5f, r.state.moveValues[2] = -0.004f;
        r.startValues[0][0] = 10, r.startValues[0][1] = 9.5f;  // moved by 0.004 in all
        r.composeText(p);
        const std::vector<std::string> l = linesOf(r.text);
        ASSERT_EQ(l.size(), 4u);
        // One integer digit: a field of 4, which 10.00 overflows.
        EXPECT_EQ(l[0], "$  X: 10.00m");
        EXPECT_EQ(l[1], "$  Y: 9.50m");
        EXPECT_EQ(l[2], "$  Z: 0.00m");
        EXPECT_EQ(l[3], "Dist: 0.00m");
        EXPECT_EQ(r.text.back(), '\0');  // the final newline, replaced
    }
    {
        GizmoReadout r = dragging(2, 1);
        r.state.moveValues[0] = -0.02f;
        r.state.unitScale = 0.0254f;
        r.composeText(p);
        EXPECT_EQ(linesOf(r.text)[0], "$  X: -0.02\"");
        r.state.unitScale = 0.5f;
        r.composeText(p);
        EXPECT_EQ(linesOf(r.text)[0], "$  X: -0.02$units");
    }
    {
        // Handle 12 of the rotate tool: three lines, no total, plain labels.
        GizmoReadout r = dragging(3, 12);
        r.state.rotateValues[0] = -30;
        r.composeText(p);
        std::vector<std::string> l = linesOf(r.text);
        ASSERT_EQ(l.size(), 3u);
        EXPECT_EQ(l[0], std::string("X: 330.00$") + GizmoReadout::kDegree);
        r.state.rotationColorByClockDirection = 0;
        r.composeText(p);
        l = linesOf(r.text);
        EXPECT_EQ(l[0], std::string("X:  30.00$") + GizmoReadout::kDegree);
    }
    {
        // Handle 8 without the axis-delta flag shows nothing, and nothing is laid out.
        GizmoReadout r = dragging(3, 8);
        r.composeText(p);
        EXPECT_TRUE(r.text.empty());
        OverlayMesh m;
        r.buildPanel(m);
        r.buildGlyphs(m);
        EXPECT_EQ(m.vertices.count(), 0);
    }
}

TEST(GizmoReadoutText, ThePanelStaysOnScreenAndUCarriesTheLineKind) {
    GizmoReadout r = dragging(2, 0);
    r.state.moveValues[0] = 1, r.state.moveValues[1] = 2, r.state.moveValues[2] = 3;
    const float p[2] = {0.99f, -0.99f};  // near the bottom right corner
    r.anchor[0] = r.anchor[1] = 0;
    r.composeText(p);
    OverlayMesh m;
    r.buildPanel(m);
    ASSERT_EQ(m.vertices.count(), 36);
    for (const OverlayVertex& v : m.vertices) {
        EXPECT_LE(v.x, 1.0f + 1e-5f);
        EXPECT_GE(v.y, -1.0f - 1e-5f);
        EXPECT_LE(v.u, 1.0f);  // the panel's kind is 0 (its right edge reaches the atlas's)
    }
    const int32_t panel = m.vertices.count();
    r.buildGlyphs(m);
    ASSERT_GT(m.vertices.count(), panel);
    // Glyphs of the last line (the total) carry kind 3 in u's integer part.
    EXPECT_EQ(int(std::floor(m.vertices[m.vertices.count() - 1].u)), 3);
    EXPECT_EQ(int(std::floor(m.vertices[panel].u)), 0);
    EXPECT_EQ(m.indices.count() % 6, 0);
}

// ---- Drawing --------------------------------------------------------------------------------------

class GizmoRendererDrawing : public nebx::testing::HelperDrawingTest {
protected:
    // The grid's guides and pass for a width x height target, and that target with its view.
    void makeGrid(GridOverlay& grid, uint32_t width, uint32_t height, TrackedResource& target) {
        grid.helper = helper.get();
        grid.width = width, grid.height = height;
        grid.buildGuides();
        grid.bands.upload(*helper);
        grid.createPass();
        ASSERT_TRUE(grid.pass);
        target =
            helper->createTexture(width, height, 4, 1, 0.0f, 2, softgpu::ResourceFlags::AllowRenderTarget,
                                  ResourceStates::RenderTarget, "grid");
        helper->createRenderTargetView(target, 0);
    }
};

TEST_F(GizmoRendererDrawing, TheGridDrawsItsGuideOpaqueAndMirrors) {
    GridOverlay grid;
    TrackedResource target;
    ASSERT_NO_FATAL_FAILURE(makeGrid(grid, 64, 36, target));
    grid.lineColor[0] = 1, grid.lineColor[1] = 0.5f, grid.lineColor[2] = 0;
    grid.guideIndex = 0;  // rule of thirds
    grid.render(target, 1);
    finish();
    int lit = 0;
    for (uint32_t y = 0; y < 36; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            const softgpu::float4 c = texel(target, x, y);
            if (c.w == 0) continue;
            ++lit;
            EXPECT_NEAR(c.x, 1.0f, 1e-6f);
            EXPECT_NEAR(c.y, 0.5f, 1.0f / 255);
            EXPECT_NEAR(c.w, 0.7f, 1.0f / 255);
            // On a third of the width or height.
            const bool onColumn = std::abs(int(x) - 21) <= 1 || std::abs(int(x) - 42) <= 1;
            const bool onRow = std::abs(int(y) - 12) <= 1 || std::abs(int(y) - 24) <= 1;
            EXPECT_TRUE(onColumn || onRow) << x << "," << y;
        }
    EXPECT_GT(lit, 2 * 64 + 2 * 36 - 8);
    // The golden spiral mirrored in x starts at the bottom right instead of the bottom left.
    grid.guideIndex = 2;
    grid.flipHorizontal = 1;
    grid.render(target, 1);
    finish();
    dump(target, "grid_spiral_flipped");
    EXPECT_GT(texel(target, 63, 35).w + texel(target, 62, 35).w + texel(target, 63, 34).w, 0.0f);
    EXPECT_EQ(texel(target, 0, 35).w + texel(target, 1, 35).w, 0.0f);
}

// On a scaled display a guide's lines keep their width in logical pixels: the odd width drawn
// at scale 1 times the ratio, to the nearest device pixel, over the one-pixel line.
TEST_F(GizmoRendererDrawing, OnAScaledDisplayAGuideKeepsItsLineWidthInLogicalPixels) {
    constexpr int W = 192, H = 108;
    GridOverlay grid;
    TrackedResource target;
    ASSERT_NO_FATAL_FAILURE(makeGrid(grid, W, H, target));
    grid.guideIndex = 1;  // the central cross
    // The lit pixels across the vertical line on row H / 4 and across the horizontal one on
    // column W / 4: one run each, its first pixel and its length.
    struct Run {
        int first = -1, count = 0;
    };
    const auto runs = [&](int32_t width, float ratio, Run& across, Run& down) {
        grid.lineWidth = width;
        grid.pixelRatio = ratio;
        grid.render(target, 1);
        finish();
        across = down = Run{};
        for (int x = 0; x < W; ++x)
            if (texel(target, uint32_t(x), H / 4).w > 0.6f) {
                if (across.first < 0) across.first = x;
                EXPECT_EQ(x, across.first + across.count) << "one run across, at " << x;
                ++across.count;
            }
        for (int y = 0; y < H; ++y)
            if (texel(target, W / 4, uint32_t(y)).w > 0.6f) {
                if (down.first < 0) down.first = y;
                EXPECT_EQ(y, down.first + down.count) << "one run down, at " << y;
                ++down.count;
            }
    };
    Run thinAcross, thinDown;
    runs(1, 1, thinAcross, thinDown);
    ASSERT_EQ(thinAcross.count, 1);
    ASSERT_EQ(thinDown.count, 1);
    const struct {
        int32_t width;
        float ratio;
        int drawn;
    } cases[] = {{1, 1, 1},   {3, 1, 3},    {4, 1, 3},    {1, 2, 2}, {3, 2, 6},     {4, 2, 6},
                 {15, 2, 30}, {1, 1.5f, 2}, {3, 1.5f, 5}, {0, 2, 2}, {99, 1.5f, 23}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "width " << c.width << " ratio " << c.ratio);
        Run across, down;
        runs(c.width, c.ratio, across, down);
        if (c.width == 3 && c.ratio == 2) dump(target, "grid_cross_scaled");
        EXPECT_EQ(across.count, c.drawn);
        EXPECT_EQ(down.count, c.drawn);
        // The band is about the thin line: it holds it, centred to within half a pixel.
        EXPECT_LE(across.first, thinAcross.first);
        EXPECT_GE(across.first + across.count, thinAcross.first + 1);
        EXPECT_LE(std::abs(2 * (across.first - thinAcross.first) + across.count - 1), 1);
        EXPECT_LE(std::abs(2 * (down.first - thinDown.first) + down.count - 1), 1);
    }
}

// Every guide, plain and mirrored, at widths 3, 5 and 15: the drawn pixels are exactly those of
// its one-pixel drawing and their neighbours up to (width - 1) / 2 pixels across and along.
TEST_F(GizmoRendererDrawing, AWideGuideIsItsOnePixelLineWidenedOnBothSides) {
    constexpr int W = 192, H = 108;
    GridOverlay grid;
    TrackedResource target;
    ASSERT_NO_FATAL_FAILURE(makeGrid(grid, W, H, target));
    auto draw = [&](int32_t width) {
        grid.lineWidth = width;
        grid.render(target, 1);
        finish();
        std::vector<uint8_t> lit(size_t(W) * H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) lit[size_t(y) * W + x] = texel(target, x, y).w > 0.6f ? 1 : 0;
        return lit;
    };
    for (int32_t guide = 0; guide < GridOverlay::kGuideCount; ++guide)
        for (int flip = 0; flip < 4; ++flip) {
            grid.guideIndex = guide;
            grid.flipHorizontal = uint8_t(flip & 1);
            grid.flipVertical = uint8_t(flip >> 1);
            const std::vector<uint8_t> thin = draw(1);
            for (int32_t width : {3, 5, 15}) {
                SCOPED_TRACE(::testing::Message()
                             << "guide " << guide << " flip " << flip << " width " << width);
                const std::vector<uint8_t> wide = draw(width);
                if (flip == 0 && width == 5) dump(target, ("grid_wide_" + std::to_string(guide)).c_str());
                const int r = (width - 1) / 2;
                int lit = 0, differ = 0;
                for (int y = 0; y < H; ++y)
                    for (int x = 0; x < W; ++x) {
                        bool nearLine = false;
                        for (int v = std::max(0, y - r); v <= std::min(H - 1, y + r) && !nearLine; ++v)
                            for (int u = std::max(0, x - r); u <= std::min(W - 1, x + r) && !nearLine; ++u)
                                nearLine = thin[size_t(v) * W + u] != 0;
                        const bool on = wide[size_t(y) * W + x] != 0;
                        lit += on;
                        if (on != nearLine && ++differ <= 5) ADD_FAILURE() << x << "," << y << " lit " << on;
                    }
                EXPECT_GT(lit, 0);
                EXPECT_EQ(differ, 0) << "of " << lit;
            }
        }
}
