#include <gtest/gtest.h>

#include "platform/nvidia/rtxdi_standin.h"
#include "src/scene/scene_resources_fixture_test.h"

namespace nebx {
namespace {

using softgpu::Ref;
using Buffer = Ref<softgpu::Resource>;

uint64_t bytes(const Buffer& b) { return b ? b->getDesc().width : 0; }

TEST(LightCacheFactorTest, RoundsToTwoDecimalsWithinItsLimits) {
    struct Case {
        int32_t w, h;
        bool offline;
        float cell;
        float factor;
    };
    const Case cases[] = {
        {1920, 1080, false, 0.05f, 1.11f},
        {1920, 1080, true, 0.05f, 0.56f},
        // Cells coarser than 0.2 act as 0.2, finer than 0.01 as 0.01.
        {1920, 1080, false, 1.0f, computeLightCacheFactor(1920, 1080, false, 0.2f)},
        {1920, 1080, false, 0.001f, computeLightCacheFactor(1920, 1080, false, 0.01f)},
        {1920, 1080, false, 0.2f, 0.28f},
        {1920, 1080, false, 0.01f, 5.56f},
        // Large images with coarse cells stop at 0.05.
        {7680, 4320, true, 0.2f, 0.05f},
        {100000, 100000, false, 0.2f, 0.05f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(computeLightCacheFactor(c.w, c.h, c.offline, c.cell), c.factor)
            << c.w << "x" << c.h << " offline " << c.offline << " cell " << c.cell;
}

class PerFrameBuffersTest : public testing::SceneResourcesTest {
protected:
    // What the estimate counts: per-pixel, light-cache and RTXDI device memory.
    uint64_t counted(int device = 0) {
        const SceneDeviceResources& r = scene->deviceData()[device].gpu;
        return bytes(r.aaSum) + bytes(r.aaSqrDiff) + bytes(r.aaWeights) + bytes(r.lightCacheMapP) +
               bytes(r.lightCacheMapC) + bytes(r.closestHitIds) + bytes(r.activePixels) +
               bytes(r.inactivePixels) + bytes(r.rtxdiReservoirs) + bytes(r.rtxdiPresampling);
    }
};

TEST_F(PerFrameBuffersTest, FullHdSizesWithLightCacheAndRtxdi) {
    PerFrameBufferOptions o{true, true, false, 0.05f};
    ASSERT_TRUE(create(1920, 1080, o));
    EXPECT_EQ(scene->brokenState(), 0);
    EXPECT_EQ(log.count("Light cache factor set to 1.11"), 1);
    const uint64_t n = 1920 * 1080;
    const SceneDeviceResources& r = scene->deviceData()[0].gpu;
    struct Row {
        const Buffer& buffer;
        uint64_t size;
    };
    const Row rows[] = {
        {r.aaSum, n * 16},
        {r.aaSqrDiff, n * 16},
        {r.aaWeights, n * 4},
        {r.lightCacheMapP, 2301696ull * 24},
        {r.lightCacheMapC, 2301696ull * 24},
        {r.lightCacheCounter, 8},
        {r.closestHitResults, 1920},
        {r.closestHitReadback, 1920},
        {r.closestHitIds, n * 4},
        {r.closestHitIdsReadback, n * 4},
        {r.collisionResults, 18944},
        {r.collisionReadback, 18944},
        {r.impMapInfo, 4},
        {r.impMapInfoReadback, 4},
        {r.activePixels, n * 4},
        {r.inactivePixels, n * 4},
        {r.rtxdiReservoirs, 2ull * 120 * 68 * 256 * 24},
        {r.rtxdiPresampling, 917504ull * 8},
        {r.controlDataAux, 256},
        {r.timestampReadback, 32},
    };
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(bytes(rows[i].buffer), rows[i].size) << "row " << i;
    struct Block {
        SceneConstantBlock block;
        const char* cpu;
        const char* gpu;
        uint64_t size;
    };
    const Block blocks[] = {
        {kImageOptionsBlock, "Image Options CPU", "Image Options GPU", 256},
        {kOptionsBlock, "Options CPU", "Options GPU", 768},
        {kPerFrameDataBlock, "Per Frame Data CPU", "Per Frame Data GPU", 768},
        {kControlDataBlock, "Control Data CPU", "Control Data GPU", 256},
        {kCollisionDataBlock, "Collision Data CPU", "Collision Data GPU", 256},
        {kGizmoGlobalsBlock, "Gizmo Globals CPU", "Gizmo Globals GPU", 256},
        {kDebugDataBlock, "Debug Data CPU", "Debug Data GPU", 256},
        {kTexDirtDataBlock, "TexDirt Data CPU", "TexDirt Data GPU", 256},
        {kRtxdiPerFrameBlock, "RTXDI Per Frame Data CPU", "RTXDI Per Frame Data GPU", 1536},
    };
    for (const Block& b : blocks) {
        const ConstantBlockBuffers& pair = r.blocks[b.block];
        ASSERT_TRUE(pair.cpu && pair.gpu) << b.cpu;
        EXPECT_EQ(pair.cpu->name(), b.cpu);
        EXPECT_EQ(pair.gpu->name(), b.gpu);
        EXPECT_EQ(bytes(pair.cpu), b.size) << b.cpu;
        EXPECT_EQ(bytes(pair.gpu), b.size) << b.gpu;
    }
    EXPECT_EQ(r.controlDataAux->name(), "Control Data CPU AUX");
    EXPECT_EQ(r.rtxdiReservoirs->name(), "RTXDI Screen Space Reservoirs");
    EXPECT_EQ(r.rtxdiPresampling->name(), "RTXDI Presampling buffer");
    EXPECT_EQ(r.neighborOffsetCount, 8192u);
    ASSERT_TRUE(r.neighborOffsets);
    EXPECT_GE(r.neighborOffsets.size(), 2u * 8192u);
    EXPECT_EQ(r.neighborOffsets.resource()->name(), "RTXDI Neighbor Offsets - GPU");
    EXPECT_EQ(scene->resources().rtxdi->parameters().regirMode, kxnv::ReGIRMode::Onion);
    EXPECT_EQ(scene->resources().rtxdiReservoirIndex, -1);
    // Without mattes there is no matte counter.
    EXPECT_FALSE(r.matteCounter);
    EXPECT_EQ(r.matteBuffers.count(), 0);
}

TEST_F(PerFrameBuffersTest, EstimateEqualsWhatCreateAllocates) {
    const PerFrameBufferOptions cases[] = {
        {true, true, false, 0.05f},
        {true, false, true, 0.05f},
        {false, true, true, 0.3f},
        {false, false, false, 0.1f},
    };
    for (const PerFrameBufferOptions& o : cases) {
        scene->resources().rtxdi.reset();
        int64_t share = -1;
        int64_t estimate = scene->estimatePerFrameBufferMemory(640, 360, o, &share);
        EXPECT_EQ(
            share,
            o.lightCache
                ? int64_t(float(640 * 360) * computeLightCacheFactor(640, 360, o.offline, o.lcCellSize)) * 48
                : 0);
        ASSERT_TRUE(create(640, 360, o));
        EXPECT_EQ(uint64_t(estimate), counted()) << o.lightCache << o.rtxdi << o.offline;
        // With the scene's context the estimate stays the same.
        EXPECT_EQ(scene->estimatePerFrameBufferMemory(640, 360, o, nullptr), estimate);
    }
    const int64_t full = scene->estimatePerFrameBufferMemory(1920, 1080, {true, true, false, 0.05f}, nullptr);
    EXPECT_EQ(full, 2301696ll * 48 + 2073600ll * (36 + 4 + 8) + 2ll * 2088960 * 24 + 917504ll * 8);
}

TEST_F(PerFrameBuffersTest, OfflineDropsTheHitIdsButKeepsTheHitResults) {
    ASSERT_TRUE(create(64, 32, {true, false, false, 0.05f}));
    ASSERT_TRUE(scene->deviceData()[0].gpu.closestHitIds);
    ASSERT_TRUE(create(64, 32, {true, false, true, 0.05f}));
    const SceneDeviceResources& r = scene->deviceData()[0].gpu;
    EXPECT_FALSE(r.closestHitIds);
    EXPECT_FALSE(r.closestHitIdsReadback);
    EXPECT_TRUE(r.closestHitResults);
    EXPECT_TRUE(r.closestHitReadback);
}

TEST_F(PerFrameBuffersTest, TurningRtxdiOffKeepsTheOffsetsAndTheBlock) {
    ASSERT_TRUE(create(64, 32, {false, true, false, 0.05f}));
    ASSERT_TRUE(create(64, 32, {false, false, false, 0.05f}));
    const SceneDeviceResources& r = scene->deviceData()[0].gpu;
    EXPECT_FALSE(r.rtxdiReservoirs);
    EXPECT_FALSE(r.rtxdiPresampling);
    EXPECT_TRUE(r.neighborOffsets);
    EXPECT_TRUE(r.blocks[kRtxdiPerFrameBlock].gpu);
    EXPECT_FALSE(scene->resources().rtxdi);
    EXPECT_FALSE(r.lightCacheMapP);
    EXPECT_EQ(scene->resources().lightCacheFactor, 0.0f);
}

TEST_F(PerFrameBuffersTest, AFailedBufferBreaksTheScene) {
    auto& adapter = slots[0].adapter;
    const uint64_t before = adapter->budget(softgpu::MemorySegmentGroup::Local);
    adapter->setBudget(softgpu::MemorySegmentGroup::Local,
                       adapter->usage(softgpu::MemorySegmentGroup::Local) + (4u << 20));
    const bool ok = create(1920, 1080, {false, false, false, 0.05f});
    adapter->setBudget(softgpu::MemorySegmentGroup::Local, before);
    EXPECT_FALSE(ok);
    EXPECT_EQ(scene->brokenState(), 1);
    EXPECT_FALSE(scene->deviceData()[0].gpu.aaSum);
    // Nothing of the heap was built for the broken scene.
    EXPECT_FALSE(scene->deviceData()[0].descriptorHeap);
}

TEST_F(PerFrameBuffersTest, OutputsGoToTheirPairsByTheMapping) {
    scene->setRenderSize(8, 8, false);
    TsUtils::Table<Buffer> outputs;
    for (int k = 0; k < 48; ++k)
        outputs.add(createBuffer(*devices[0], 8 * 8 * 16, softgpu::ResourceFlags::AllowUnorderedAccess,
                                 softgpu::ResourceStates::UnorderedAccess, {}));
    ASSERT_TRUE(scene->createPerFrameBuffers(outputs, TsUtils::Table<softgpu::Ref<softgpu::Resource>>(), {}));
    const SceneDeviceData& dd = scene->deviceData()[0];
    // Pair 0 (overlay) is core output 6; pair 3 (s_output) output 4; pair 23 output 21.
    EXPECT_TRUE(dd.slots[1] == outputs[6]);
    EXPECT_TRUE(dd.slots[2] == outputs[24 + 6]);
    EXPECT_TRUE(dd.slots[7] == outputs[4]);
    EXPECT_TRUE(dd.slots[47] == outputs[21]);
    EXPECT_TRUE(dd.slots[48] == outputs[24 + 21]);
}

class TwoDevicePerFrameBuffersTest : public testing::TwoDeviceResourcesTest {};

TEST_F(TwoDevicePerFrameBuffersTest, RtxdiWithoutReservoirsAndMattesSplitPerDevice) {
    const uint64_t n = 64 * 32;
    TsUtils::Table<Buffer> mattes;
    for (int m = 0; m < 5; ++m)
        mattes.add(createBuffer(*devices[m < 2 ? 0 : 1], n * 4, softgpu::ResourceFlags::AllowUnorderedAccess,
                                softgpu::ResourceStates::UnorderedAccess, {}));
    ASSERT_TRUE(create(64, 32, {false, true, false, 0.05f}, mattes));
    EXPECT_EQ(scene->resources().rtxdi->parameters().regirMode, kxnv::ReGIRMode::Disabled);
    for (int d = 0; d < 2; ++d) {
        const SceneDeviceResources& r = scene->deviceData()[d].gpu;
        EXPECT_FALSE(r.rtxdiReservoirs) << d;
        EXPECT_EQ(bytes(r.rtxdiPresampling), 262144u * 8) << d;
        // Five mattes over two devices: two each, the fifth unused.
        ASSERT_EQ(r.matteBuffers.count(), 2) << d;
        EXPECT_TRUE(r.matteBuffers[0] == mattes[2 * d]);
        EXPECT_TRUE(r.matteBuffers[1] == mattes[2 * d + 1]);
        EXPECT_EQ(bytes(r.matteCounter), n);
    }
    int64_t estimate = scene->estimatePerFrameBufferMemory(64, 32, {false, true, false, 0.05f}, nullptr);
    EXPECT_EQ(estimate, int64_t(n) * 48 + 262144 * 8);
}

}  // namespace
}  // namespace nebx
