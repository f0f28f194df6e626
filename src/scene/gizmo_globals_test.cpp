// The gizmo constants on the devices: each device's "Gizmo Globals GPU" block holds the record
// after its command list ran, with bytes 24 to 31 untouched; failed uploads are reported.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/softgpu/resource.h"
#include "src/gpu/test_fixture_test.h"
#include "src/scene/gizmo_manager.h"
#include "src/scene/scene_resources_fixture_test.h"

using namespace nebx;

namespace {

// Runs on two devices, so each check can show that one device's constants don't depend on the
// other's.
class GizmoGlobalsUpload : public nebx::testing::TwoDeviceResourcesTest {
protected:
    void SetUp() override {
        TwoDeviceResourcesTest::SetUp();
        ASSERT_TRUE(create(64, 32, PerFrameBufferOptions{}));
        // Executes and waits for what creation recorded, so that later runs contain just the work
        // of the test.
        for (Device* d : devices) d->directWrapper->waitForFence(d->directWrapper->execute());
    }
    ConstantBlockBuffers& block(int32_t device) { return scene->deviceData()[device].gpu.blocks[kGizmoGlobalsBlock]; }
    void runLists() {
        for (Device* d : devices) d->directWrapper->waitForFence(d->directWrapper->execute());
    }
    nebx::testing::LogCapture log;
};

TEST_F(GizmoGlobalsUpload, EveryDeviceHoldsTheRecordAfterItsFrame) {
    GizmoManager& g = *scene->gizmos();
    // Fills the 80 bytes of the upload buffers with a pattern, so that any byte the manager leaves
    // alone can be recognised after the copy.
    for (int32_t d = 0; d < 2; ++d) std::memset(block(d).cpu->hostData(), 0xAB, 80);
    GizmoSettings s;
    s.tool = 2;
    s.selectionHighlighting = 1;
    const float highlight[4] = {0.2f, 0.4f, 0.6f, 0.75f}, selection[4] = {1, 0, 0, 0.75f};
    std::memcpy(s.highlightColor, highlight, sizeof highlight);
    std::memcpy(s.selectionColor, selection, sizeof selection);
    g.selectionRects[0].set(3, 20, 4, 9);
    g.applySettings(s);
    // The copy to the GPU block is merely recorded by applySettings; its contents can be compared
    // once the lists have run.
    runLists();
    const GizmoGlobals expected = g.buildGlobals();
    // Tool 2 leaves out the bit 16 that tool 6 would add.
    EXPECT_EQ(expected.highlightFlags, 1u | 2u | 4u | 8u);
    for (int32_t d = 0; d < 2; ++d) {
        const uint8_t* bytes = block(d).gpu->hostData();
        EXPECT_EQ(std::memcmp(bytes, &expected, 24), 0) << "device " << d;
        for (int i = 24; i < 32; ++i) EXPECT_EQ(bytes[i], 0xAB) << "reserved byte " << i << " is not written";
        // The record splits into 24 written bytes, 8 reserved ones and 48 from byte 32 on, 80 in
        // total.
        EXPECT_EQ(std::memcmp(bytes + 32, reinterpret_cast<const uint8_t*>(&expected) + 32, 48), 0) << d;
        int32_t rect[4];
        // The rectangle lies at bytes 8 to 23 as x0, x1, y0, y1, the order in which set() took its
        // arguments.
        std::memcpy(rect, bytes + 8, sizeof rect);
        EXPECT_EQ(rect[0], 3);
        EXPECT_EQ(rect[1], 20);
        EXPECT_EQ(rect[2], 4);
        EXPECT_EQ(rect[3], 9);
        float tail[4];
        std::memcpy(tail, bytes + 64, sizeof tail);
        EXPECT_FLOAT_EQ(tail[3], 0.5f);
        EXPECT_FLOAT_EQ(tail[0], 1.0f);
    }
    EXPECT_EQ(log.count("ERROR"), 0);
}

TEST_F(GizmoGlobalsUpload, AFailedMapIsReportedAndAMissingBufferIsAPointerError) {
    GizmoManager& g = *scene->gizmos();
    // The map result is global state, so it is put back even when an assertion leaves the test
    // early.
    struct Restore {
        ~Restore() { softgpu::setMapResult(softgpu::HeapType::Upload, softgpu::kOk); }
    } restore;
    softgpu::setMapResult(softgpu::HeapType::Upload, softgpu::kErrorOutOfMemory);
    g.updateGizmoGlobals();
    softgpu::setMapResult(softgpu::HeapType::Upload, softgpu::kOk);
    // The failure on the first device must not stop the attempt on the second.
    EXPECT_EQ(log.count("at nebx::fillBuffer"), 2) << "one report per device";
    EXPECT_EQ(log.count("0x8007000E"), 2);

    block(1).cpu.reset();
    g.updateGizmoGlobals();
    EXPECT_EQ(log.count("0x80004003"), 1) << "the device without its upload buffer";
    // The count runs on from the two earlier reports, so the device that kept its buffer has added
    // none.
    EXPECT_EQ(log.count("at nebx::fillBuffer"), 3);
}

}  // namespace
