#include "src/scene/ray_dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "Data/records/shader_identifiers.h"
#include "platform/softgpu/command_recording_test.h"
#include "platform/softgpu/ray_context.h"
#include "src/gpu/ray_pipeline_stubs_test.h"
#include "src/gpu/ray_tracing_pipeline.h"
#include "src/gpu/shader_binding_table.h"
#include "src/gpu/shading_graph_types.h"
#include "src/scene/scene_pass_fixture_test.h"
#include "src/scene/scene_root_signatures.h"
#include "src/scene/scene_test_support.h"
#include "src/scene/tlas_wrapper.h"

using namespace nebx;
using nebx::testing::SceneResourcesTest;

namespace {

// ---- The control block

TEST(ControlBlock, LayoutAsTheShadersReadIt) {
    EXPECT_EQ(sizeof(SceneControlBlock), 192u);
    EXPECT_EQ(offsetof(SceneControlBlock, fields) + offsetof(HLSLControlData, aaSampleIdx), 0u);
    EXPECT_EQ(offsetof(HLSLControlData, maxShadowRaysPerWarp), 8u);
    EXPECT_EQ(offsetof(HLSLControlData, rowGroupSize), 16u);
    EXPECT_EQ(offsetof(HLSLControlData, rowTotalForDevice), 28u);
    EXPECT_EQ(offsetof(HLSLControlData, hasNonIDUVWScale), 32u);
    EXPECT_EQ(offsetof(HLSLControlData, heatMapMult), 112u);
    EXPECT_EQ(offsetof(HLSLControlData, createImpMap), 128u);
    EXPECT_EQ(offsetof(HLSLControlData, bakeLightTex), 160u);
}

// ---- Row dealing

struct DealCase {
    const char* what;
    uint32_t height;
    std::vector<int32_t> shares;
    std::vector<uint32_t> rows;
};

TEST(DealRows, RoundsOfSharesUntilTheHeight) {
    const DealCase cases[] = {
        {"shares 3 and 1 over 10 rows", 10, {3, 1}, {8, 2}},
        {"equal shares over 100 rows", 100, {8, 8}, {52, 48}},
        {"three devices", 5, {1, 1, 1}, {2, 2, 1}},
        {"a share reaching the height exactly", 4, {4, 1}, {4, 0}},
        {"no rows", 0, {3, 1}, {0, 0}},
        {"a share of 0 counts as 1", 7, {0, 5}, {2, 5}},
        {"a negative share counts as 1", 3, {-4, 1}, {2, 1}},
        {"one device", 9, {8}, {9}},
    };
    for (const DealCase& c : cases) {
        std::vector<uint32_t> rows(c.shares.size(), 99);
        dealRows(c.height, c.shares.data(), int32_t(c.shares.size()), rows.data());
        EXPECT_EQ(rows, c.rows) << c.what;
    }
}

// ---- Dispatch plans

struct PlanCase {
    const char* what;
    int32_t mode;
    bool overlay;
    float scale;
    std::vector<PlannedRayDispatch> want;
};

TEST(PlanRayDispatches, RecordsAndSizesByMode) {
    const uint32_t w = 10, rows = 6, threads = 512;
    const PlanCase cases[] = {
        {"overlay mode without an overlay update", 0, false, 1, {}},
        {"overlay mode", 0, true, 1, {{0, 10, 6, false}}},
        {"overlay at render scale 2", 0, true, 2, {{0, 20, 12, false}}},
        {"path tracing: persistent threads", 1, false, 1, {{1, threads, 1, false}}},
        {"path tracing after the overlay", 1, true, 1, {{0, 10, 6, false}, {1, threads, 1, false}}},
        {"light bake: counters cleared first", 5, false, 1, {{6, 1, 1, false}, {5, threads, 1, true}}},
        {"light bake ignores the overlay", 5, true, 1, {{6, 1, 1, false}, {5, threads, 1, true}}},
        {"per-pixel query", 2, true, 1, {{2, 10, 6, false}}},
        {"debug view", 10, false, 1, {{10, 10, 6, false}}},
        {"unknown mode", 11, false, 1, {}},
        {"negative mode", -1, false, 1, {}},
    };
    for (const PlanCase& c : cases) {
        PlannedRayDispatch out[2];
        const int32_t n = planRayDispatches(c.mode, c.overlay, w, rows, c.scale, threads, out);
        ASSERT_EQ(n, int32_t(c.want.size())) << c.what;
        for (int32_t i = 0; i < n; ++i) {
            EXPECT_EQ(out[i].record, c.want[size_t(i)].record) << c.what;
            EXPECT_EQ(out[i].width, c.want[size_t(i)].width) << c.what;
            EXPECT_EQ(out[i].height, c.want[size_t(i)].height) << c.what;
            EXPECT_EQ(out[i].counterBarrier, c.want[size_t(i)].counterBarrier) << c.what;
        }
    }
}

TEST(RayDispatchDesc, RayGenerationRecordMovesByTheStride) {
    RayDispatchTemplate t;
    t.rayGenStart = 0x10000;
    t.rayGenSize = 64;
    t.missStart = 0x10400;
    t.missSize = 576;
    t.missStride = 64;
    t.hitStart = 0x10800;
    t.hitSize = 1152;
    t.hitStride = 64;
    t.callableStart = 0x10300;
    t.callableSize = 128;
    t.callableStride = 64;
    for (uint32_t m = 0; m < 11; ++m) {
        const softgpu::DispatchRaysDesc d = rayDispatchDesc(t, m, 7, 3);
        EXPECT_EQ(d.rayGenerationShaderRecord.startAddress, 0x10000u + m * 64u);
        EXPECT_EQ(d.rayGenerationShaderRecord.sizeInBytes, 64u);
        EXPECT_EQ(d.missShaderTable.startAddress, 0x10400u);
        EXPECT_EQ(d.missShaderTable.sizeInBytes, 576u);
        EXPECT_EQ(d.hitGroupTable.sizeInBytes, 1152u);
        EXPECT_EQ(d.callableShaderTable.strideInBytes, 64u);
        EXPECT_EQ(d.width, 7u);
        EXPECT_EQ(d.height, 3u);
        EXPECT_EQ(d.depth, 1u);
    }
}

// ---- Dispatches on the devices

// Launches of every ray-generation record, and the launch sizes seen.
std::atomic<uint64_t> g_launches[kRayGenShaderCount];
std::mutex g_sizesLock;
std::set<std::pair<uint32_t, std::pair<uint32_t, uint32_t>>> g_sizes;

template <uint32_t Record>
void countLaunch(softgpu::RayContext& c) {
    g_launches[Record].fetch_add(1, std::memory_order_relaxed);
    const softgpu::uint3 li = c.dispatchRaysIndex();
    if (li.x == 0 && li.y == 0) {
        const softgpu::uint3 d = c.dispatchRaysDimensions();
        std::lock_guard<std::mutex> lock(g_sizesLock);
        g_sizes.insert({Record, {d.x, d.y}});
    }
}

// The ray-generation exports in record order.
constexpr const auto& kRayGenNames = nebx::testing::kStubRayGen;
static_assert(std::size(kRayGenNames) == kRayGenShaderCount);

template <uint32_t... R>
void registerCounters(std::integer_sequence<uint32_t, R...>) {
    (softgpu::registerRayGeneration<&countLaunch<R>>(kRayGenNames[R]), ...);
}

// The pass fixture with counting kernels under the ray-generation names.
class RayDispatchTest : public nebx::testing::ScenePassTest {
protected:
    void SetUp() override {
        SceneResourcesTest::SetUp();  // the counters, not the library's kernels
        for (const char* n : kRayGenNames) softgpu::unregisterShader(n);
        registerCounters(std::make_integer_sequence<uint32_t, kRayGenShaderCount>{});
        resetCounts();
    }
    void TearDown() override {
        scene.reset();
        pipelines.reset();
        // The next pipeline made registers the library's own kernels again.
        for (const char* n : kRayGenNames) softgpu::unregisterShader(n);
        SceneResourcesTest::TearDown();
    }
    static void resetCounts() {
        for (auto& l : g_launches) l = 0;
        std::lock_guard<std::mutex> lock(g_sizesLock);
        g_sizes.clear();
    }
    RayDispatchRequest request(uint32_t w, uint32_t h) const {
        RayDispatchRequest r;
        r.width = w;
        r.height = h;
        for (int32_t d = 0; d < devices.count(); ++d) r.devices.add(d);
        return r;
    }
    bool listEmpty(int32_t device) const {
        const softgpu::detail::Recording* r = devices[device]->directWrapper->list->recording();
        return !r || r->words.empty();
    }
};

class TwoDeviceRayDispatchTest : public RayDispatchTest {
protected:
    int deviceCount() const override { return 2; }
};

TEST_F(RayDispatchTest, TemplatesPointIntoEachDevicesTable) {
    prepare(8, 4);
    const ShaderBindingTable& t = *scene->shaderTable();
    const uint64_t A = t.devices[0].gpuBuffer->getGpuVirtualAddress();
    const RayDispatchTemplate& d = scene->deviceData()[0].gpu.dispatchTemplate;
    EXPECT_EQ(d.rayGenStart, A);
    EXPECT_EQ(d.rayGenSize, t.recordStride);
    EXPECT_EQ(d.missStart, A + t.missOffset);
    EXPECT_EQ(d.missSize, t.missBytes);
    EXPECT_EQ(d.missStride, t.recordStride);
    EXPECT_EQ(d.hitStart, A + t.hitOffset);
    EXPECT_EQ(d.hitSize, t.hitBytes);
    EXPECT_EQ(d.callableStart, A + t.callableOffset);
    EXPECT_EQ(d.callableSize, t.callableBytes);
    EXPECT_EQ(d.callableStride, t.recordStride);
    EXPECT_EQ(scene->shaderTablesHeapBuild(), scene->resources().heapBuilds);
}

TEST_F(RayDispatchTest, OverlayModeWithoutAnUpdateRecordsNothing) {
    prepare(8, 4);
    const uint64_t fence = devices[0]->directWrapper->lastValue;
    ASSERT_TRUE(listEmpty(0));
    scene->dispatchRays(request(8, 4), 0, true, nullptr);
    EXPECT_TRUE(listEmpty(0)) << "not even the descriptor heaps";
    EXPECT_EQ(devices[0]->directWrapper->lastValue, fence);
    EXPECT_EQ(scene->brokenState(), 0);
}

TEST_F(RayDispatchTest, EachModeLaunchesItsRecordOverItsSize) {
    prepare(8, 4);
    const uint32_t threads = devices[0]->rayCapacity;
    struct Case {
        const char* what;
        int32_t mode;
        bool overlay;
        float scale;
        std::vector<std::pair<uint32_t, uint64_t>> launches;  // record, count
    };
    const Case cases[] = {
        {"path tracing", 1, false, 1, {{1, threads}}},
        {"overlay at render scale 2", 0, true, 2, {{0, 16 * 8}}},
        {"overlay, then path tracing", 1, true, 1, {{0, 8 * 4}, {1, threads}}},
        {"light bake", 5, false, 1, {{6, 1}, {5, threads}}},
        {"collision sampling", 3, false, 1, {{3, 8 * 4}}},
    };
    for (const Case& c : cases) {
        resetCounts();
        scene->setOverlayUpdatePending(c.overlay ? 1 : 0);
        internals(*scene).renderScale() = c.scale;
        scene->dispatchRays(request(8, 4), c.mode, true, nullptr);
        submitAll();
        uint64_t total = 0;
        for (const auto& [record, count] : c.launches) {
            EXPECT_EQ(g_launches[record].load(), count) << c.what << ", record " << record;
            total += count;
        }
        uint64_t all = 0;
        for (const auto& l : g_launches) all += l.load();
        EXPECT_EQ(all, total) << c.what << ": no other record runs";
    }
    EXPECT_EQ(scene->brokenState(), 0);
}

TEST_F(RayDispatchTest, PathTracingWritesTheControlBlock) {
    prepare(8, 4);
    internals(*scene).tlas() = new TLASWrapper(devices, "Main TLAS", nullptr, nullptr);
    scene->tlas()->anyUvScale = true;
    RayDispatchRequest r = request(8, 4);
    r.sampleIndex = 17;
    r.heatMapMultiplier = 3;
    devices[0]->shadowRayPitch = 64;
    const int32_t shares[1] = {8};
    scene->dispatchPathTracing(r, shares, 1, 1);
    submitAll();
    const SceneControlBlock cpu = controlBlock(0, false), gpu = controlBlock(0, true);
    EXPECT_EQ(std::memcmp(&cpu, &gpu, sizeof cpu), 0) << "copied to the buffer the shaders read";
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&cpu);
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, bytes + at, 4);
        return v;
    };
    EXPECT_EQ(u32(0), 17u);
    EXPECT_EQ(u32(8), 64u);
    // One device: no row groups, all rows its own.
    EXPECT_EQ(u32(16), 0u);
    EXPECT_EQ(u32(20), 0u);
    EXPECT_EQ(u32(24), 0u);
    EXPECT_EQ(u32(28), 4u);
    EXPECT_EQ(u32(32), 1u);
    float heat;
    std::memcpy(&heat, bytes + 112, 4);
    EXPECT_EQ(heat, 3.0f);
    for (size_t at = 36; at < 192; at += 4) {
        if (at != 112) {
            EXPECT_EQ(u32(at), 0u) << "byte " << at;
        }
    }
    EXPECT_EQ(g_launches[1].load(), devices[0]->rayCapacity);
}

TEST_F(RayDispatchTest, InitialControlBlockIsZeroBesideTheUvScaleFlag) {
    prepare(4, 4);
    SceneControlBlock b;
    std::memset(&b, 0xAB, sizeof b);
    scene->rayDispatch().initControlData(b);
    const SceneControlBlock zero{};
    EXPECT_EQ(std::memcmp(&b, &zero, sizeof b), 0) << "no top-level structure";
    internals(*scene).tlas() = new TLASWrapper(devices, "Main TLAS", nullptr, nullptr);
    scene->rayDispatch().initControlData(b);
    EXPECT_EQ(b.fields.hasNonIDUVWScale, 0u);
    scene->tlas()->anyUvScale = true;
    scene->rayDispatch().initControlData(b);
    EXPECT_EQ(b.fields.hasNonIDUVWScale, 1u);
}

TEST_F(RayDispatchTest, UploadedAndRestoredControlBlocks) {
    prepare(4, 4);
    const int32_t shares[1] = {8};
    RayDispatchRequest r = request(4, 4);
    r.sampleIndex = 5;
    scene->dispatchPathTracing(r, shares, 1, 1);
    submitAll();
    SceneControlBlock query;
    scene->rayDispatch().initControlData(query);
    query.fields.numMinDistSamples = 9;
    scene->rayDispatch().uploadControlData(query, true);
    submitAll();
    EXPECT_EQ(controlBlock(0, true).fields.numMinDistSamples, 9u);
    EXPECT_EQ(controlBlock(0, false).fields.aaSampleIdx, 5u) << "the path-tracing block stays";
    scene->rayDispatch().restoreControlData(true);
    submitAll();
    EXPECT_EQ(controlBlock(0, true).fields.numMinDistSamples, 0u);
    EXPECT_EQ(controlBlock(0, true).fields.aaSampleIdx, 5u);
}

TEST_F(RayDispatchTest, MissingShaderTableBreaksTheSceneOnce) {
    ASSERT_TRUE(create(4, 4, PerFrameBufferOptions{}));
    submitAll();
    scene->dispatchRays(request(4, 4), 1, true, nullptr);
    EXPECT_EQ(scene->brokenState(), 1);
    EXPECT_EQ(log.count("ERROR: Cannot dispatch rays on device 0: its shader table is missing."), 1);
    EXPECT_TRUE(listEmpty(0));
    // A broken scene dispatches nothing and reports nothing more.
    const int32_t shares[1] = {8};
    scene->dispatchPathTracing(request(4, 4), shares, 1, 1);
    scene->dispatchRays(request(4, 4), 2, true, nullptr);
    EXPECT_EQ(log.count("ERROR: Cannot dispatch rays"), 1);
    EXPECT_TRUE(listEmpty(0));
}

TEST_F(RayDispatchTest, MissingPipelineBreaksTheScene) {
    prepare(4, 4);
    scene->rayPipelines()[0] = nullptr;
    scene->dispatchRays(request(4, 4), 1, true, nullptr);
    EXPECT_EQ(scene->brokenState(), 1);
    EXPECT_EQ(log.count("its ray-tracing pipeline is missing"), 1);
    EXPECT_EQ(g_launches[1].load(), 0u);
}

TEST_F(RayDispatchTest, BrokenSceneMapsAndDispatchesNothing) {
    prepare(4, 4);
    const RayDispatchTemplate before = scene->deviceData()[0].gpu.dispatchTemplate;
    internals(*scene).brokenState() = 1;
    scene->shaderTable()->devices[0].gpuBuffer = nullptr;
    scene->mapShaderTables();
    EXPECT_EQ(scene->deviceData()[0].gpu.dispatchTemplate.rayGenStart, before.rayGenStart);
    scene->dispatchRays(request(4, 4), 1, true, nullptr);
    EXPECT_TRUE(listEmpty(0));
}

TEST_F(TwoDeviceRayDispatchTest, RowsDealtByTheSharesAndTheirControlBlocks) {
    prepare(6, 10);
    RayDispatchRequest r = request(6, 10);
    const int32_t shares[2] = {3, 1};
    scene->dispatchPathTracing(r, shares, 2, 2);
    submitAll();
    struct Want {
        uint32_t groupSize, strideOffset, stride, rows;
    };
    const Want want[2] = {{4, 0, 3, 8}, {4, 3, 1, 2}};
    for (int32_t d = 0; d < 2; ++d) {
        const HLSLControlData c = controlBlock(d, true).fields;
        EXPECT_EQ(c.rowGroupSize, want[d].groupSize) << "device " << d;
        EXPECT_EQ(c.rowStrideOffset, want[d].strideOffset) << "device " << d;
        EXPECT_EQ(c.rowStride, want[d].stride) << "device " << d;
        EXPECT_EQ(c.rowTotalForDevice, want[d].rows) << "device " << d;
    }
    // The per-pixel query ran over each device's own rows.
    EXPECT_EQ(g_launches[2].load(), 6u * 10u);
    std::lock_guard<std::mutex> lock(g_sizesLock);
    EXPECT_EQ(g_sizes.count({2, {6, 8}}), 1u);
    EXPECT_EQ(g_sizes.count({2, {6, 2}}), 1u);
}

TEST_F(TwoDeviceRayDispatchTest, ZeroSharesStillDealEveryRow) {
    prepare(4, 5);
    const int32_t shares[2] = {0, 0};
    scene->dispatchPathTracing(request(4, 5), shares, 2, 2);
    submitAll();
    EXPECT_EQ(controlBlock(0, true).fields.rowTotalForDevice, 3u);
    EXPECT_EQ(controlBlock(1, true).fields.rowTotalForDevice, 2u);
    EXPECT_EQ(controlBlock(1, true).fields.rowGroupSize, 2u);
    EXPECT_EQ(g_launches[2].load(), 4u * 5u);
}

TEST_F(TwoDeviceRayDispatchTest, WithoutRowsOnlyTheFirstDeviceRendersEveryRow) {
    prepare(4, 5);
    scene->dispatchRays(request(4, 5), 3, false, nullptr);
    submitAll();
    EXPECT_EQ(g_launches[3].load(), 4u * 5u);
    std::lock_guard<std::mutex> lock(g_sizesLock);
    EXPECT_EQ(g_sizes.size(), 1u);
}

}  // namespace
