/*
 * Tests the window clamping, the picks, the draw list and the read-back. The picking tests need no
 * GPU: they fill the manager's ids by hand and look at what pickIds writes. The fixture's tests
 * run on real device objects, uploading a texture whose values tell their own position, so that
 * one compared number shows both that a pixel was read and that it landed in the right place.
 */
#include "src/scene/raster_gizmos.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "src/gpu/command_wrapper.h"
#include "src/gpu/device.h"
#include "src/gpu/test_devices_test.h"
#include "src/scene/scene.h"
#include "src/scene/scene_services.h"

namespace nebx {
namespace {

TEST(PixelWindowTest, CornersAreOrderedAndClampedToTheImage) {
    const struct {
        const char* what;
        int32_t x0, x1, y0, y1;
        PixelWindow expected;
        bool empty;
    } cases[] = {
        {"inside", 1, 3, 0, 2, {1, 3, 0, 2}, false},
        {"corners swapped", 3, 1, 2, 0, {1, 3, 0, 2}, false},
        {"over the right and bottom edges", 5, 12, 2, 9, {5, 7, 2, 3}, false},
        {"over the left and top edges", -4, 2, -1, 1, {0, 2, 0, 1}, false},
        {"wholly right of the image", 9, 12, 0, 1, {9, 7, 0, 1}, true},
        {"wholly above the image", 0, 1, -5, -2, {0, 1, 0, -2}, true},
    };
    for (const auto& c : cases) {
        // In an 8 x 4 image the last pixel is (7, 3), which is where the windows running over the
        // edge must end.
        const PixelWindow w = clampedWindow(c.x0, c.x1, c.y0, c.y1, 8, 4);
        EXPECT_EQ(w.empty(), c.empty) << c.what;
        // Only emptiness matters for a window outside the image, so its corners are not compared.
        if (c.empty) continue;
        EXPECT_EQ(w.x0, c.expected.x0) << c.what;
        EXPECT_EQ(w.x1, c.expected.x1) << c.what;
        EXPECT_EQ(w.y0, c.expected.y0) << c.what;
        EXPECT_EQ(w.y1, c.expected.y1) << c.what;
    }
}

TEST(RasterGizmosTest, ReadBackRowsArePaddedToWhole64PixelBlocks) {
    EXPECT_EQ(SceneRasterGizmosManager::readbackRowPitch(1), 256u);
    EXPECT_EQ(SceneRasterGizmosManager::readbackRowPitch(64), 256u);
    // One pixel past a block costs a whole further block: (65 + 63) / 64 = 2, times 256 bytes.
    EXPECT_EQ(SceneRasterGizmosManager::readbackRowPitch(65), 512u);
}

// A manager with a CPU copy of an id texture of the viewport's size, empty but for the
// given pixels.
struct PickSetup {
    // A null device is enough, as pickIds uses only the sizes and ids.
    SceneRasterGizmosManager manager{nullptr};
    TsUtils::Table<int32_t> result{-1};
    PickSetup(int32_t w, int32_t h) {
        manager.setViewSize(w, h);
        manager.textureWidth = w;
        manager.textureHeight = h;
        // The count must equal width times height, or pickIds returns before it looks at a pixel.
        manager.ids.setCount(w * h);
        for (int32_t& v : manager.ids) v = -1;
        result.setCount(w * h);
        // -7 is neither an object id nor the empty value, so a slot the pick never wrote can be
        // told apart.
        for (int32_t& v : result) v = -7;
    }
    // Indexed by texture width, whereas at() goes by view width; the two differ once a test
    // shrinks the view.
    void set(int32_t x, int32_t y, int32_t id) { manager.ids[y * manager.textureWidth + x] = id; }
    int32_t at(int32_t x, int32_t y) const { return result[y * manager.viewWidth + x]; }
};

TEST(RasterGizmosTest, APointPickAtTheEdgeFindsTheNearestIdAndGizmo) {
    PickSetup p(30, 20);
    p.set(4, 0, 11);
    // Squared distance 2 against 16 for the pixel at (4, 0), although the scan meets that one
    // first.
    p.set(1, 1, 12);  // nearer to (0, 0)
    p.set(0, 5, ~21);
    // Squared distance 8 against 25. Objects and gizmos are ranked separately, so the nearer
    // object does not hide this gizmo.
    p.set(2, 2, ~22);  // nearer gizmo
    p.manager.pickIds(p.result, 0, 0, 0, 0);
    EXPECT_EQ(p.at(0, 0), 12);
    EXPECT_EQ(p.manager.hoveredGizmo, 22);
    // Nothing but empty pixels near the far corner: no hover, the result left alone.
    p.manager.pickIds(p.result, 29, 29, 19, 19);
    // The window is x 19 to 29 and y 9 to 19, which holds none of the four pixels, and the hover
    // of the first pick must not survive.
    EXPECT_EQ(p.manager.hoveredGizmo, 0);
    EXPECT_EQ(p.at(29, 19), -7);
}

// The point window's half side is 10 logical pixels: on a scaled display that many device
// pixels times the ratio of the texture, whatever the render's scale (the view's pixels).
TEST(RasterGizmosTest, OnAScaledDisplayAPointPickReachesAsFarInLogicalPixels) {
    // Each hit lies exactly on the radius and each miss just past it. At view width 40 one view
    // pixel covers two texture pixels and only even columns are sampled, so with ratio 2 the reach
    // is 20 / 2 = 10 view pixels, or 20 texture pixels, and the nearest miss is 22 instead of 21.
    const struct {
        float ratio;
        int32_t viewWidth;              // of the texture's 80
        int32_t gizmoFrom, objectFrom;  // texture pixels right of the point
        bool hovered, objectFound;
    } cases[] = {
        {1, 80, 10, 10, true, true},   {1, 80, 11, 11, false, false},  {2, 80, 20, 20, true, true},
        {2, 80, 21, 21, false, false}, {1.5f, 80, 15, 15, true, true}, {1.5f, 80, 16, 16, false, false},
        {2, 40, 20, 20, true, true},   {2, 40, 22, 22, false, false},  {1, 40, 10, 10, true, true},
        {1, 40, 12, 12, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "ratio " << c.ratio << " view " << c.viewWidth << " gizmo at +" << c.gizmoFrom);
        PickSetup p(80, 40);
        // Half the width matches the 80 x 40 texture, so both axes have the same scale.
        p.manager.setViewSize(c.viewWidth, c.viewWidth / 2);
        p.manager.pixelRatio = c.ratio;
        // The point is the view's (10, 5): texture (20, 10) for the half-size view.
        const int32_t scale = 80 / c.viewWidth, x = 20 / scale, y = 10 / scale;
        const int32_t tx = x * scale, ty = y * scale;
        // The gizmo sits to the right of the point and the object below it, so the horizontal and
        // the vertical radius are both tested.
        p.set(tx + c.gizmoFrom, ty, ~5);
        p.set(tx, ty + c.objectFrom, 8);
        p.manager.pickIds(p.result, x, x, y, y);
        EXPECT_EQ(p.manager.hoveredGizmo, c.hovered ? 5 : 0);
        EXPECT_EQ(p.at(x, y), c.objectFound ? 8 : -7);
    }
}

TEST(RasterGizmosTest, ARectanglePickIsClampedAndNeverHovers) {
    PickSetup p(8, 4);
    p.set(7, 3, 5);
    p.set(6, 3, ~3);
    p.set(0, 0, 9);
    // A leftover hover, to show that a rectangle pick clears it.
    p.manager.hoveredGizmo = 42;
    // Swapped corners reaching past the viewport on every side.
    p.manager.pickIds(p.result, 20, -5, 9, -3);
    // The corners order to x -5..20 and y -3..9, then clamp to the full view, 0..7 and 0..3.
    EXPECT_EQ(p.at(7, 3), 5);
    EXPECT_EQ(p.at(0, 0), 9);
    EXPECT_EQ(p.at(6, 3), -7);  // gizmo values are not object ids
    EXPECT_EQ(p.manager.hoveredGizmo, 0);
    EXPECT_EQ(p.result.count(), 32);
    // A window wholly outside touches nothing.
    p.manager.pickIds(p.result, 9, 12, 0, 3);
    // x 9..12 lies past width 8, so the window is empty and the earlier result stays.
    EXPECT_EQ(p.at(7, 3), 5);
}

TEST(RasterGizmosTest, AResultSmallerThanTheViewportIsNeverWrittenPast) {
    PickSetup p(8, 4);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 8; ++x) p.set(x, y, 1);
    // Ten slots hold row 0 and the first two pixels of row 1; the ids of the other 22 pixels must
    // be dropped.
    p.result.setCount(10);
    p.manager.pickIds(p.result, 0, 7, 0, 3);
    EXPECT_EQ(p.result.count(), 10);
    for (int32_t v : p.result) EXPECT_EQ(v, 1);
}

TEST(RasterGizmosTest, DrawItemsFollowTheShapeTableGroupsAndSelection) {
    // Without a device the record upload is skipped, but the draw list is still built.
    SceneRasterGizmosManager manager(nullptr);
    TsUtils::IntHashMap<GizmoShape> shapes{10, 0.8f, 0.25f};
    shapes.insert(2, GizmoShape{100, 36});
    shapes.insert(7, GizmoShape{200, 12});
    manager.shapeTable = &shapes;
    manager.selectedLights.insert(31);
    auto record = [](int32_t kind, int32_t id) {
        GizmoLightRecord r{};
        // The extra bits share the word with the kind: kind 2 is stored as 0x52, and its shape is
        // found only if kind() masks them off.
        r.words[0] = 0x50 | kind;
        r.words[51] = id;
        return r;
    };
    TsUtils::Table<GizmoLightRecord> first{-1}, second{-1};
    first.add(record(2, 30));
    first.add(record(7, 31));
    first.add(record(9, 32));  // no shape: no item
    first.add(record(2, 33));
    second.add(record(7, 34));
    // A split of 2 leaves 30 and 31 in the first group and moves 32 and 33 to the second, ahead of
    // 34. Light 31 is selected, so its code is 1 + 2 = 3.
    manager.setGizmoLights(first, second, 2);
    ASSERT_EQ(manager.drawItems.count(), 4);
    const struct {
        int32_t lightId, code, first;
        uint32_t second;
    } expected[] = {{30, 1, 100, 36}, {31, 3, 200, 12}, {33, 5, 100, 36}, {34, 5, 200, 12}};
    for (int32_t i = 0; i < 4; ++i) {
        const GizmoDrawItem& item = manager.drawItems[i];
        EXPECT_EQ(item.lightId, expected[i].lightId) << i;
        EXPECT_EQ(item.code, expected[i].code) << i;
        EXPECT_EQ(item.first, expected[i].first) << i;
        EXPECT_EQ(item.second, expected[i].second) << i;
        EXPECT_EQ(item.zero, 0u) << i;
    }
}

class RasterGizmosGpuTest : public testing::DevicesTest {
protected:
    // An R32_SINT render target whose pixel (x, y) holds 100 y + x.
    softgpu::Ref<softgpu::Resource> idTexture(int32_t w, int32_t h) {
        Device& d = *devices[0];
        TextureRecord t;
        t.resource =
            createTexture2D(d, uint32_t(w), uint32_t(h), uint32_t(softgpu::Format::R32Sint),
                            softgpu::ResourceFlags::AllowRenderTarget, softgpu::ResourceStates::CopyDest,
                            heapOf(d, softgpu::HeapType::Default), 1);
        t.format = uint32_t(softgpu::Format::R32Sint);
        t.width = uint32_t(w);
        t.height = uint32_t(h);
        t.bytesPerPixel = 4;
        // The upload data uses the same padded rows as the read-back.
        const uint32_t pitch = SceneRasterGizmosManager::readbackRowPitch(w);
        std::vector<uint8_t> bytes(size_t(pitch) * size_t(h));
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                // Unique per pixel as long as the width is at most 100; the widest texture here is
                // 80.
                const int32_t v = 100 * y + x;
                std::memcpy(&bytes[size_t(y) * pitch + size_t(x) * 4], &v, 4);
            }
        d.uploadTexture2D(t, bytes.data(), bytes.size());
        // Leaves the texture in RenderTarget, the state from which readRasterGizmoIdsTexture
        // starts its own transition.
        d.directWrapper->transition(t.resource, softgpu::ResourceStates::GenericRead,
                                    softgpu::ResourceStates::RenderTarget);
        d.directWrapper->execute();
        d.directWrapper->waitIdle();
        return t.resource;
    }
};

TEST_F(RasterGizmosGpuTest, AWindowPastTheTextureIsClampedOnRead) {
    SceneRasterGizmosManager manager(devices[0]);
    manager.setViewSize(10, 6);
    manager.setIdTexture(idTexture(10, 6), 10, 6);
    ASSERT_TRUE(manager.createReadbackBuffer());
    // A buffer's described width is its size in bytes: six rows of one 256-byte block.
    EXPECT_EQ(manager.readback->getDesc().width, 256u * 6u);
    // Corners swapped and past the right and bottom edges.
    manager.readRasterGizmoIdsTexture(40, 7, 50, 4);
    ASSERT_EQ(manager.ids.count(), 60);
    // The requested x 7..40 and y 4..50 clamp to 7..9 and 4..5, so (7, 4) and (9, 5) are the
    // window's two corners.
    EXPECT_EQ(manager.ids[4 * 10 + 7], 407);
    EXPECT_EQ(manager.ids[5 * 10 + 9], 509);
    EXPECT_EQ(manager.ids[3 * 10 + 7], -1);  // outside the window
    EXPECT_EQ(manager.ids[4 * 10 + 6], -1);
    // A point at the corner reads the ten pixels around it, clamped.
    manager.readRasterGizmoIdsTexture(0, 0, 0, 0);
    EXPECT_EQ(manager.ids[0], 0);
    // Radius 10 from the corner covers the whole 10 x 6 texture, including this pixel, which the
    // first window left empty.
    EXPECT_EQ(manager.ids[3 * 10 + 6], 306);
}

TEST_F(RasterGizmosGpuTest, OnAScaledDisplayAPointReadsTheWindowOfTheLogicalRadius) {
    for (const float ratio : {1.0f, 1.5f, 2.0f}) {
        SCOPED_TRACE(ratio);
        // A new manager per ratio, since ids keeps pixels from earlier reads and would spoil the
        // checks for untouched ones.
        SceneRasterGizmosManager manager(devices[0]);
        manager.setViewSize(80, 60);
        manager.setIdTexture(idTexture(80, 60), 80, 60);
        manager.pixelRatio = ratio;
        // Even the largest radius, 20, stays inside the texture here, so clamping plays no part.
        manager.readRasterGizmoIdsTexture(40, 40, 30, 30);
        ASSERT_EQ(manager.ids.count(), 80 * 60);
        const int32_t r = int32_t(10 * ratio);
        // For ratio 1 this is pixel (50, 30), holding 3050; the one to its right must still be
        // empty.
        EXPECT_EQ(manager.ids[30 * 80 + 40 + r], 3040 + r);
        EXPECT_EQ(manager.ids[(30 - r) * 80 + 40 - r], 100 * (30 - r) + 40 - r);
        EXPECT_EQ(manager.ids[30 * 80 + 40 + r + 1], -1);
        EXPECT_EQ(manager.ids[(30 + r + 1) * 80 + 40], -1);
    }
}

TEST_F(RasterGizmosGpuTest, TheSceneMakesItsManagerOnDeviceZeroOnce) {
    SceneHub hub;
    SceneServices sceneServices;
    hub.devices.add(devices[0]);
    Scene scene(hub, sceneServices);
    SceneRasterGizmosManager* manager = scene.rasterGizmoManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->device, devices[0]);
    EXPECT_EQ(scene.rasterGizmoManager(), manager);
}

TEST_F(RasterGizmosGpuTest, AnotherTextureInvalidatesTheIds) {
    SceneRasterGizmosManager manager(devices[0]);
    auto texture = idTexture(4, 4);
    manager.setIdTexture(texture, 4, 4);
    // Set by hand, in place of a finished read.
    manager.idsValid = true;
    manager.setIdTexture(texture, 4, 4);
    EXPECT_TRUE(manager.idsValid);
    // Same size but another resource. The old texture is still referenced at this point, so the
    // new one cannot have taken over its address.
    manager.setIdTexture(idTexture(4, 4), 4, 4);
    EXPECT_FALSE(manager.idsValid);
}

}  // namespace
}  // namespace nebx
