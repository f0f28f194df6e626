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
#include "src/passes/raster_gizmo_renderer.h"
#include "src/renderer/gizmo_meshes.h"

using namespace nebx;
using softgpu::ResourceStates;

namespace {

softgpu::float4 texel(const TrackedResource& t, uint32_t x, uint32_t y) {
    const softgpu::SubresourceLayout& l = t.resource->layout(0);
    const softgpu::TexelCodec c = softgpu::texelCodec(t.resource->getDesc().format);
    return c.decode(t.resource->hostData() + l.offset + uint64_t(y) * l.rowPitch + uint64_t(x) * c.bytes);
}

// Writes an RGBA8 layer as a binary PPM (alpha over black) when KESTRIX_GIZMO_IMAGES names a
// folder: what a developer looks at, never what a test checks.
void dump(const TrackedResource& t, const char* name) {
    const char* dir = std::getenv("KESTRIX_GIZMO_IMAGES");
    if (!dir) return;
    const std::string path = std::string(dir) + "/" + name + ".ppm";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6\n%u %u\n255\n", t.width, t.height);
    for (uint32_t y = 0; y < t.height; ++y)
        for (uint32_t x = 0; x < t.width; ++x) {
            const softgpu::float4 c = texel(t, x, y);
            const unsigned char rgb[3] = {uint8_t(c.x * c.w * 255 + 0.5f), uint8_t(c.y * c.w * 255 + 0.5f),
                                          uint8_t(c.z * c.w * 255 + 0.5f)};
            std::fwrite(rgb, 1, 3, f);
        }
    std::fclose(f);
}

}  // namespace

class RasterGizmoDrawing : public nebx::testing::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        helper = std::make_unique<RenderPassHelper>(device.get());
        direct->execute();
        direct->waitIdle();
        r.helper = helper.get();
        r.device = device.get();
        r.width = 320, r.height = 200;
        r.buildLightGizmoMesh();
        r.lightGizmoMesh.upload(*helper);
        GizmoMesh m;
        buildManipulationGizmoMesh(m, r.moveRanges, r.rotateRanges, r.scaleRanges);
        copyToOverlayMesh(m, r.manipulationMesh);
        buildSpecialGizmoMesh(m, r.specialRanges[0], r.specialRanges[1], r.specialRanges[2]);
        copyToOverlayMesh(m, r.specialMesh);
        buildScreenQuad(m, r.screenQuadRange);
        copyToOverlayMesh(m, r.screenQuadMesh);
        r.manipulationMesh.upload(*helper);
        r.specialMesh.upload(*helper);
        r.screenQuadMesh.upload(*helper);
    }
    void TearDown() override {
        r.~RasterGizmoRenderer();
        new (&r) RasterGizmoRenderer();
        helper.reset();
        DeviceTest::TearDown();
    }
    void finish() {
        direct->execute();
        direct->waitIdle();
    }
    std::unique_ptr<RenderPassHelper> helper;
    RasterGizmoRenderer r;
};

TEST_F(RasterGizmoDrawing, TheMoveGizmoFillsTheLayersAndTheIdsOfItsParts) {
    int32_t slot = 10;
    ASSERT_TRUE(r.updateResources(false, slot));
    EXPECT_EQ(slot, 13);
    EXPECT_EQ(r.renderTargetBase, 10);
    const HLSLCameraData camera = nebx::testing::cameraConstants({0, -10, 0}, {0, 1, 0}, {0, 0, 1}, 60, 320, 200);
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
