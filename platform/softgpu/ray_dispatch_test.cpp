#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/softgpu/detail/ray_pipeline_fixture.h"
#include "platform/softgpu/ray_context.h"
#include "platform/softgpu/raytracing.h"
#include "platform/softgpu/work_observer.h"
#include "platform/softgpu/worker_threads.h"

using namespace softgpu;

namespace {

using softgpu::testing::localWord;

struct Payload {
    uint32_t value;
    uint32_t depth;
};

// Launches run by WriteIndex.
std::atomic<uint64_t> g_writeIndexLaunches{0};

// Writes its launch index and the launch size into u0.
struct WriteIndex {
    explicit WriteIndex(RayContext& c) : out(c.bindings().rwStructured<uint32_t>(0)) {}
    void operator()(RayContext& c) const {
        g_writeIndexLaunches.fetch_add(1, std::memory_order_relaxed);
        uint3 i = c.dispatchRaysIndex(), d = c.dispatchRaysDimensions();
        out.store((i.z * d.y + i.y) * d.x + i.x, i.x | (i.y << 12) | (i.z << 24));
    }
    RWStructuredBuffer<uint32_t> out;
};

// Launch (0, 0, 0) stops its thread for a while, as a busy machine may; the launches that
// thread runs in all are counted.
std::atomic<std::thread::id> g_stoppedThread{};
std::atomic<uint64_t> g_launchesOfStoppedThread{0};
struct StopFirst {
    explicit StopFirst(RayContext& c) : inner(c) {}
    void operator()(RayContext& c) const {
        uint3 i = c.dispatchRaysIndex();
        if (i.x == 0 && i.y == 0 && i.z == 0) {
            g_stoppedThread = std::this_thread::get_id();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        if (std::this_thread::get_id() == g_stoppedThread.load())
            g_launchesOfStoppedThread.fetch_add(1, std::memory_order_relaxed);
        inner(c);
    }
    WriteIndex inner;
};

// Per launch: start from the ray-generation record's local word, run callable x % 2,
// then trace a ray with no acceleration structure into miss shader y % 2.
void callAndMiss(RayContext& c) {
    uint3 i = c.dispatchRaysIndex();
    Payload p{localWord(c), 0};
    c.callShader(i.x % 2, &p);
    c.traceRay(0, kRayFlagNone, 0xFF, 0, 0, i.y % 2, RayDesc{}, &p);
    c.bindings().rwStructured<uint32_t>(0).store(i.y * c.dispatchRaysDimensions().x + i.x, p.value);
}

void addLocal(RayContext& c, void* params) { static_cast<Payload*>(params)->value += localWord(c); }
void mulLocal(RayContext& c, void* params) { static_cast<Payload*>(params)->value *= localWord(c); }
void missAdd(RayContext& c, void* payload) { static_cast<Payload*>(payload)->value += 1000 * localWord(c); }
// Traces again from the miss shader until the pipeline's depth stops it.
void missRecurse(RayContext& c, void* payload) {
    auto* p = static_cast<Payload*>(payload);
    p->depth = std::max(p->depth, c.recursionDepth());
    c.traceRay(0, kRayFlagNone, 0xFF, 0, 0, 2, RayDesc{}, payload);
}
void traceDeep(RayContext& c) {
    Payload p{0, 0};
    c.traceRay(0, kRayFlagNone, 0xFF, 0, 0, 2, RayDesc{}, &p);
    c.bindings().rwStructured<uint32_t>(0).store(0, p.depth);
}
void closestHitWrite(RayContext& c, void* payload, const void* attributes) {
    float bary[2];
    std::memcpy(bary, attributes, 8);
    static_cast<Payload*>(payload)->value = localWord(c) + static_cast<uint32_t>(bary[0] * 100);
}
void traceHit(RayContext& c) {
    Payload p{0, 0};
    uint64_t tlas = c.bindings().accelerationStructure(0);
    c.traceRay(tlas, kRayFlagNone, 0xFF, 1, 2, 0, RayDesc{}, &p);
    c.bindings().rwStructured<uint32_t>(0).store(c.dispatchRaysIndex().x, p.value);
}

// Tiles run by countTiles. The first asks the queue in g_abandoning to abandon its ray work;
// each tile takes a while, as a path tracer's does, so that the workers are inside tiles when
// the request comes.
std::atomic<uint64_t> g_tiles{0};
std::atomic<CommandQueue*> g_abandoning{nullptr};
void countTiles(RayContext&, const LaunchTile&) {
    if (g_tiles.fetch_add(1, std::memory_order_relaxed) == 0)
        if (CommandQueue* q = g_abandoning.load()) q->abandonRayWork();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
}
// The same, each tile counted as a kernel that goes on with its worker's next tiles meets it.
void countStreamedTiles(RayContext& c, const LaunchTile& first) {
    LaunchTile t = first;
    do countTiles(c, t);
    while (c.nextTile(t));
}

// Takes its worker's next tiles itself, as a kernel with paths in flight does: counts its
// calls and tiles and adds one to u0 at every launch index of them.
std::atomic<uint64_t> g_streamCalls{0}, g_streamTiles{0};
void streamTiles(RayContext& c, const LaunchTile& first) {
    g_streamCalls.fetch_add(1, std::memory_order_relaxed);
    RWStructuredBuffer<uint32_t> out = c.bindings().rwStructured<uint32_t>(0);
    const uint3 d = c.dispatchRaysDimensions();
    LaunchTile t = first;
    do {
        g_streamTiles.fetch_add(1, std::memory_order_relaxed);
        for (uint32_t y = t.y0; y < t.y1; ++y)
            for (uint32_t x = t.x0; x < t.x1; ++x) {
                const uint32_t i = (t.z * d.y + y) * d.x + x;
                out.store(i, out[i] + 1);
            }
    } while (c.nextTile(t));
}

// Writes 7 into u0[0]: the work of a list other than the abandoned one.
void writeSeven(const ComputeGroup& g) { g.bindings->rwStructured<uint32_t>(0).store(0, 7u); }

void registerRayKernels() {
    registerComputeKernel("ray_test_write_seven", writeSeven, 1, 1, 1);
    registerRayGenerationTiles("ray_test_count_tiles", countTiles);
    registerRayGenerationTiles("ray_test_stream_tiles", streamTiles);
    registerRayGenerationTiles("ray_test_count_streamed_tiles", countStreamedTiles);
    registerRayGeneration<WriteIndex>("ray_test_write_index");
    registerRayGeneration<StopFirst>("ray_test_stop_first");
    registerRayGeneration<&callAndMiss>("ray_test_call_and_miss");
    registerRayGeneration<&traceDeep>("ray_test_trace_deep");
    registerRayGeneration<&traceHit>("ray_test_trace_hit");
    registerRayGenerationTiles("ray_test_empty", emptyRayGenerationKernel);
    registerCallableShader("ray_test_add", addLocal);
    registerCallableShader("ray_test_mul", mulLocal);
    registerMissShader("ray_test_miss", missAdd);
    registerMissShader("ray_test_miss_recurse", missRecurse);
    registerClosestHitShader("ray_test_closest", closestHitWrite);
}

constexpr KernelBlob kRayLibrary = shaderLibraryBlob("ray_test_library", registerRayKernels);
constexpr KernelBlob kWriteSeven = computeKernelBlob("ray_test_write_seven", 1, 1, 1, registerRayKernels);

// A stand-in for intersection: every ray hits geometry 1 of an instance whose hit base
// is the acceleration structure's first word, with barycentrics (0.25, 0.5).
void hitEverything(RayContext& c, const TraceRayCall& call) {
    uint32_t base;
    std::memcpy(&base, reinterpret_cast<const void*>(call.accelerationStructure), 4);
    uint32_t index = base + call.rayContributionToHitGroupIndex +
                     call.multiplierForGeometryContributionToHitGroupIndex * 1;
    const uint8_t* local;
    const ExportKernels* group = c.hitGroupKernels(index, local);
    if (!group) {
        c.invokeMiss(call.missShaderIndex, call.payload);
        return;
    }
    TraceRayHit hit;
    hit.barycentrics[0] = 0.25f;
    hit.barycentrics[1] = 0.5f;
    hit.geometryIndex = 1;
    c.invokeClosestHit(*group, local, hit, call.payload, hit.barycentrics);
}

}  // namespace

class RayDispatches : public softgpu::testing::RayPipelineTest {
protected:
    void SetUp() override {
        RayPipelineTest::SetUp();
        b.library = &kRayLibrary;
        b.shader(L"ray_test_write_index").shader(L"ray_test_call_and_miss").shader(L"ray_test_trace_deep");
        b.shader(L"ray_test_stop_first").shader(L"ray_test_empty").shader(L"ray_test_count_tiles");
        b.shader(L"ray_test_stream_tiles").shader(L"ray_test_count_streamed_tiles");
        b.shader(L"ray_test_trace_hit").shader(L"ray_test_add").shader(L"ray_test_mul");
        b.shader(L"ray_test_miss").shader(L"ray_test_miss_recurse").shader(L"ray_test_closest");
        b.hitGroup(L"HitGroup", L"ray_test_closest", nullptr, nullptr);
        b.pipelineConfig.maxTraceRecursionDepth = 3;
        createPipeline();
    }
    // The tables most tests dispatch: the call-and-miss generation shader (local 5), two
    // callables (add 3, multiply 7) and two misses (adding 1000 and 2000).
    void recordStandardTables() {
        record(0, L"ray_test_call_and_miss", 5);
        record(1, L"ray_test_add", 3);   // callable 0
        record(2, L"ray_test_mul", 7);   // callable 1
        record(3, L"ray_test_miss", 1);  // miss 0
        record(4, L"ray_test_miss", 2);  // miss 1
    }
    DispatchRaysDesc rays(uint32_t w, uint32_t h, uint32_t d = 1) {
        DispatchRaysDesc desc;
        desc.rayGenerationShaderRecord = {at(0), 64};
        desc.callableShaderTable = {at(1), 128, 64};
        desc.missShaderTable = {at(3), 192, 64};
        desc.hitGroupTable = {at(6), 64 * 8, 64};
        desc.width = w;
        desc.height = h;
        desc.depth = d;
        return desc;
    }
    void bind(Resource* out, uint64_t tlas = 0) {
        bindPipeline(out, static_cast<uint32_t>(out->getDesc().width / 4), 4,
                     tlas ? tlas : table->getGpuVirtualAddress());
    }
};

// Grids not a multiple of the tile; the larger one has so many tiles that a worker takes
// runs of them which cross rows and slices; the single rows and column have too few for
// the workers and are cut into narrower tiles.
TEST_F(RayDispatches, RayGenerationRunsOverTheWholeGrid) {
    const uint3 grids[] = {{37, 21, 2}, {2053, 333, 3}, {512, 1, 1}, {3, 1, 1}, {1, 300, 1}, {1, 1, 5}};
    for (uint3 g : grids) {
        SCOPED_TRACE(::testing::Message() << g.x << " x " << g.y << " x " << g.z);
        record(0, L"ray_test_write_index", 0);
        const uint32_t w = g.x, h = g.y, d = g.z;
        Ref<Resource> out = uavBuffer(w * h * d * 4);
        bind(out.get());
        DispatchRaysDesc desc = rays(w, h, d);
        g_writeIndexLaunches = 0;
        list->dispatchRays(&desc);
        submitAndWait();
        EXPECT_EQ(g_writeIndexLaunches.load(), uint64_t(w) * h * d) << "every launch index runs once";
        std::vector<uint32_t> got = contents<uint32_t>(out.get(), w * h * d);
        for (uint32_t z = 0; z < d; ++z)
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x)
                    ASSERT_EQ(got[(z * h + y) * w + x], x | (y << 12) | (z << 24))
                        << x << "," << y << "," << z;
    }
}

// The empty ray-generation kernel skips only the launches: the dispatch is still observed
// and its bindings checked, and the dispatch after it runs as recorded.
TEST_F(RayDispatches, AnEmptyKernelIsObservedAndCheckedButRunsNoLaunch) {
    const uint32_t w = 5, h = 3;
    Ref<Resource> out = uavBuffer(w * h * 4);
    std::vector<uint3> seen;
    setWorkObserver(
        [](const ExecutedWork& work, void* user) {
            if (work.kind == ExecutedWork::DispatchRays)
                static_cast<std::vector<uint3>*>(user)->push_back(work.size);
        },
        &seen);
    record(0, L"ray_test_empty", 0);
    record(1, L"ray_test_write_index", 0);
    // Without its table first: a finding, as for any kernel.
    list->setPipelineState1(so.get());
    list->setComputeRootSignature(global.get());
    list->setComputeRootShaderResourceView(1, table->getGpuVirtualAddress());
    DispatchRaysDesc desc = rays(w, h);
    list->dispatchRays(&desc);
    bind(out.get());
    desc = rays(4096, 4096);
    list->dispatchRays(&desc);
    desc = rays(w, h);
    desc.rayGenerationShaderRecord = {at(1), 64};
    g_writeIndexLaunches = 0;
    list->dispatchRays(&desc);
    submitAndWait();
    setWorkObserver(nullptr, nullptr);
    std::vector<std::string> findings = takeValidationMessages();
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_NE(findings[0].find("root parameter 0 has no argument"), std::string::npos) << findings[0];
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].x, 4096u);
    EXPECT_EQ(seen[1].y, 4096u);
    EXPECT_EQ(g_writeIndexLaunches.load(), uint64_t(w) * h);
    std::vector<uint32_t> got = contents<uint32_t>(out.get(), w * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) ASSERT_EQ(got[y * w + x], x | (y << 12)) << x << "," << y;
}

// A worker stopped in its first tile holds up the dispatch by that tile only: the other
// workers take the rest of its run (it would otherwise run up to 32 tiles of 256 launches
// after waking).
TEST_F(RayDispatches, TheRunOfAStoppedWorkerGoesToTheOthers) {
    if (workerConcurrency() < 2) GTEST_SKIP() << "one worker thread";
    const uint32_t w = 512, h = 512;
    record(0, L"ray_test_stop_first", 0);
    Ref<Resource> out = uavBuffer(w * h * 4);
    bind(out.get());
    DispatchRaysDesc desc = rays(w, h);
    g_writeIndexLaunches = 0;
    g_launchesOfStoppedThread = 0;
    g_stoppedThread = std::thread::id{};
    list->dispatchRays(&desc);
    submitAndWait();
    EXPECT_EQ(g_writeIndexLaunches.load(), uint64_t(w) * h) << "every launch index runs once";
    EXPECT_LE(g_launchesOfStoppedThread.load(), 2u * 16 * 16) << "the stopped worker kept its run";
    std::vector<uint32_t> got = contents<uint32_t>(out.get(), w * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) ASSERT_EQ(got[y * w + x], x | (y << 12)) << x << "," << y;
}

// A kernel that goes on with its worker's next tiles is called once per worker and still
// covers every launch index once, over grids of one tile and of many, in runs that cross
// rows and slices.
TEST_F(RayDispatches, AKernelTakingItsNextTilesCoversTheGridOnceInACallPerWorker) {
    const uint3 grids[] = {{300, 200, 2}, {37, 21, 1}, {1, 1, 1}};
    for (uint3 g : grids) {
        SCOPED_TRACE(::testing::Message() << g.x << " x " << g.y << " x " << g.z);
        record(0, L"ray_test_stream_tiles", 0);
        const uint32_t n = g.x * g.y * g.z;
        Ref<Resource> out = uavBuffer(n * 4);
        bind(out.get());
        DispatchRaysDesc desc = rays(g.x, g.y, g.z);
        g_streamCalls = 0;
        g_streamTiles = 0;
        list->dispatchRays(&desc);
        submitAndWait();
        EXPECT_LE(g_streamCalls.load(), uint64_t(workerConcurrency()));
        EXPECT_GE(g_streamTiles.load(), g_streamCalls.load());
        std::vector<uint32_t> got = contents<uint32_t>(out.get(), n);
        for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(got[i], 1u) << "launch " << i;
    }
    EXPECT_TRUE(takeValidationMessages().empty());
}

// Abandoned, the running dispatch ends once each worker is through the tile it is in, and
// the ray dispatch after it in the same submission does not start; the signal after them is
// reached, and work submitted afterwards runs whole. So too for a kernel that takes its
// worker's next tiles itself: the stop ends its tiles as it ends the dispatch's.
TEST_F(RayDispatches, AnAbandonedDispatchEndsWithinATilePerWorker) {
    const uint32_t w = 1024, h = 1024;
    const uint64_t tiles = uint64_t(w / 16) * (h / 16);
    const struct {
        const wchar_t* kernel;
        const char* name;
    } kernels[] = {{L"ray_test_count_tiles", "a call a tile"},
                   {L"ray_test_count_streamed_tiles", "next tiles taken in the call"}};
    for (const auto& k : kernels) {
        SCOPED_TRACE(k.name);
        Ref<Resource> out = uavBuffer(4 * 4);
        bind(out.get());
        record(0, k.kernel, 0);
        DispatchRaysDesc desc = rays(w, h);
        g_tiles = 0;
        g_abandoning = queue.get();
        list->dispatchRays(&desc);
        list->dispatchRays(&desc);
        submitAndWait();
        g_abandoning = nullptr;
        // The first tile and those the other workers had begun meanwhile.
        EXPECT_GE(g_tiles.load(), 1u);
        EXPECT_LE(g_tiles.load(), 2u * workerConcurrency()) << "of " << tiles << " tiles";
        EXPECT_EQ(fence->getCompletedValue(), fenceValue);

        bind(out.get());
        g_tiles = 0;
        list->dispatchRays(&desc);
        submitAndWait();
        EXPECT_EQ(g_tiles.load(), tiles) << "a later submission is not abandoned";
    }
}

// The cut reaches only the list of the abandoned dispatch: its later dispatch, in a submission
// of its own, is skipped, while what another list submitted behind it (as a loading thread
// builds a texture's mip levels behind the frame) runs whole.
TEST_F(RayDispatches, AnAbandonedDispatchCutsOnlyTheWorkOfItsList) {
    const uint32_t w = 1024, h = 1024;
    const uint64_t tiles = uint64_t(w / 16) * (h / 16);
    Ref<RootSignature> uavTable = rootSignature(RootLayout().table({range(DescriptorRangeType::Uav, 1, 0)}));
    Ref<PipelineState> write = pipeline(uavTable.get(), kWriteSeven);
    Ref<DescriptorHeap> targets = heap(DescriptorHeapType::CbvSrvUav, 2);
    Ref<Resource> ownOut = uavBuffer(4), otherOut = uavBuffer(4);
    structuredUav(targets.get(), 0, ownOut.get(), 1, 4);
    structuredUav(targets.get(), 1, otherOut.get(), 1, 4);
    const auto recordWrite = [&](CommandList& l, uint32_t slot) {
        l.setPipelineState(write.get());
        l.setComputeRootSignature(uavTable.get());
        DescriptorHeap* heaps[] = {targets.get()};
        l.setDescriptorHeaps(1, heaps);
        l.setComputeRootDescriptorTable(0, gpuSlot(targets.get(), slot));
        l.dispatch(1, 1, 1);
        ASSERT_EQ(l.close(), kOk);
        CommandList* lists[] = {&l};
        queue->executeCommandLists(1, lists);
    };
    // The queue held until all is submitted, so that the abandon covers all of it.
    Ref<Fence> gate;
    ASSERT_EQ(device->createFence(0, FenceFlags::None, gate), kOk);
    ASSERT_EQ(queue->wait(gate.get(), 1), kOk);

    Ref<Resource> out = uavBuffer(4 * 4);
    bind(out.get());
    record(0, L"ray_test_count_tiles", 0);
    DispatchRaysDesc desc = rays(w, h);
    list->dispatchRays(&desc);
    ASSERT_EQ(list->close(), kOk);
    CommandList* lists[] = {list.get()};
    queue->executeCommandLists(1, lists);
    Ref<CommandAllocator> nextAllocator, otherAllocator;
    ASSERT_EQ(device->createCommandAllocator(CommandListType::Direct, nextAllocator), kOk);
    ASSERT_EQ(device->createCommandAllocator(CommandListType::Direct, otherAllocator), kOk);
    ASSERT_EQ(list->reset(nextAllocator.get()), kOk);
    ASSERT_NO_FATAL_FAILURE(recordWrite(*list, 0));
    Ref<CommandList> other;
    ASSERT_EQ(device->createCommandList(0, CommandListType::Direct, otherAllocator.get(), other), kOk);
    ASSERT_NO_FATAL_FAILURE(recordWrite(*other, 1));
    ASSERT_EQ(queue->signal(fence.get(), ++fenceValue), kOk);

    g_tiles = 0;
    g_abandoning = queue.get();
    gate->signal(1);
    ASSERT_EQ(fence->setEventOnCompletion(fenceValue, nullptr), kOk);
    g_abandoning = nullptr;
    EXPECT_LT(g_tiles.load(), tiles) << "the dispatch was not abandoned";
    EXPECT_EQ(contents<uint32_t>(ownOut.get(), 1)[0], 0u) << "the abandoned list's dispatch ran";
    EXPECT_EQ(contents<uint32_t>(otherOut.get(), 1)[0], 7u) << "another list's work was skipped";
}

TEST_F(RayDispatches, ShaderRecordsAreReadWhenTheDispatchExecutes) {
    Ref<Resource> out = uavBuffer(4 * 4);
    bind(out.get());
    DispatchRaysDesc desc = rays(2, 2);
    list->dispatchRays(&desc);
    ASSERT_EQ(list->close(), kOk);
    // The tables are written after recording, before execution.
    recordStandardTables();
    CommandList* lists[] = {list.get()};
    queue->executeCommandLists(1, lists);
    std::vector<uint32_t> got = contents<uint32_t>(out.get(), 4);
    EXPECT_EQ(got[0], 5 + 3 + 1000u);  // x 0, y 0
    EXPECT_EQ(got[1], 5 * 7 + 1000u);  // x 1, y 0
    EXPECT_EQ(got[2], 5 + 3 + 2000u);  // x 0, y 1
    EXPECT_EQ(got[3], 5 * 7 + 2000u);  // x 1, y 1
}

TEST_F(RayDispatches, NullRecordsDoNothingAndForeignOnesAreFindings) {
    record(0, L"ray_test_call_and_miss", 5);
    record(1, nullptr, 0);  // callable 0: null
    record(2, L"ray_test_mul", 7);
    record(3, nullptr, 0);                       // miss 0: null
    std::memset(tableBytes + 64 * 4, 0x5A, 32);  // miss 1: not an identifier
    Ref<Resource> out = uavBuffer(4 * 4);
    bind(out.get());
    DispatchRaysDesc desc = rays(2, 2);
    list->dispatchRays(&desc);
    submitAndWait();
    std::vector<uint32_t> got = contents<uint32_t>(out.get(), 4);
    EXPECT_EQ(got, (std::vector<uint32_t>{5, 35, 5, 35}));
    std::vector<std::string> f = takeValidationMessages();
    ASSERT_EQ(f.size(), 2u);  // one per launch of row 1
    EXPECT_NE(f[0].find("miss record 1 holds no identifier of the pipeline in use"), std::string::npos)
        << f[0];
}

// A dispatch keeps what it resolved of its tables while it runs; the next one reads the
// records as they are by then.
TEST_F(RayDispatches, EachDispatchResolvesTheRecordsAsTheyAreThen) {
    recordStandardTables();
    Ref<Resource> out = uavBuffer(4 * 4);
    struct Step {
        const wchar_t* callable0;  // the record that callable 0 becomes before the dispatch
        uint32_t local;
        std::vector<uint32_t> expected;
    };
    const Step steps[] = {{L"ray_test_add", 3, {5 + 3 + 1000, 35 + 1000, 5 + 3 + 2000, 35 + 2000}},
                          {L"ray_test_mul", 4, {20 + 1000, 35 + 1000, 20 + 2000, 35 + 2000}},
                          {nullptr, 0, {5 + 1000, 35 + 1000, 5 + 2000, 35 + 2000}}};
    for (const Step& step : steps) {
        record(1, step.callable0, step.local);
        bind(out.get());
        DispatchRaysDesc desc = rays(2, 2);
        list->dispatchRays(&desc);
        submitAndWait();
        EXPECT_EQ(contents<uint32_t>(out.get(), 4), step.expected);
    }
}

TEST_F(RayDispatches, RecursionStopsAtThePipelineDepth) {
    record(0, L"ray_test_trace_deep", 0);
    record(5, L"ray_test_miss_recurse", 0);  // miss 2
    Ref<Resource> out = uavBuffer(4);
    bind(out.get());
    DispatchRaysDesc desc = rays(1, 1);
    list->dispatchRays(&desc);
    submitAndWait();
    EXPECT_EQ(contents<uint32_t>(out.get(), 1)[0], 3u);
    std::vector<std::string> f = takeValidationMessages();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_NE(f[0].find("passes the pipeline's limit of 3"), std::string::npos) << f[0];
}

// Every traced ray counts once its dispatch has run, recursive ones too; a ray the depth
// limit refuses does not.
TEST_F(RayDispatches, DispatchesCountTheRaysTheyTrace) {
    recordStandardTables();
    record(5, L"ray_test_miss_recurse", 0);
    Ref<Resource> out = uavBuffer(37 * 21 * 4);
    bind(out.get());
    DispatchRaysDesc desc = rays(37, 21);
    uint64_t before = tracedRayCount();
    list->dispatchRays(&desc);
    submitAndWait();
    EXPECT_EQ(tracedRayCount() - before, 37u * 21u);

    record(0, L"ray_test_trace_deep", 0);
    bind(out.get());
    desc = rays(1, 1);
    before = tracedRayCount();
    list->dispatchRays(&desc);
    submitAndWait();
    EXPECT_EQ(tracedRayCount() - before, 3u) << "three levels traced, the fourth refused";
    takeValidationMessages();
}

TEST_F(RayDispatches, ATraceHandlerResolvesHitRecordsFromTheTable) {
    record(0, L"ray_test_trace_hit", 0);
    record(3, L"ray_test_miss", 9);
    // Hit base 2 + contribution 1 + multiplier 2 x geometry 1 = hit record 5.
    record(6 + 5, L"HitGroup", 40);
    Ref<Resource> tlas = buffer(HeapType::Upload, 256, ResourceStates::GenericRead);
    uint32_t* word = nullptr;
    ASSERT_EQ(tlas->map(0, nullptr, reinterpret_cast<void**>(&word)), kOk);
    word[0] = 2;
    Ref<Resource> out = uavBuffer(2 * 4);
    bind(out.get(), tlas->getGpuVirtualAddress());
    DispatchRaysDesc desc = rays(2, 1);
    setTraceRayHandler(hitEverything);
    list->dispatchRays(&desc);
    submitAndWait();
    queue->waitIdle();
    setTraceRayHandler(nullptr);
    EXPECT_EQ(contents<uint32_t>(out.get(), 2), (std::vector<uint32_t>{65, 65}));
    // Without the handler the same ray misses.
    list->setPipelineState1(so.get());
    bind(out.get(), tlas->getGpuVirtualAddress());
    list->dispatchRays(&desc);
    submitAndWait();
    EXPECT_EQ(contents<uint32_t>(out.get(), 2), (std::vector<uint32_t>{9000, 9000}));
}

TEST_F(RayDispatches, BadDispatchesFailTheList) {
    expectFindings = true;
    record(0, L"ray_test_write_index", 0);
    Ref<Resource> out = uavBuffer(16);
    struct Case {
        const char* name;
        std::function<void(DispatchRaysDesc&)> change;
    };
    std::vector<Case> cases = {
        {"no ray-generation record", [](DispatchRaysDesc& d) { d.rayGenerationShaderRecord = {}; }},
        {"misaligned table", [](DispatchRaysDesc& d) { d.missShaderTable.startAddress += 32; }},
        {"stride off the record alignment",
         [](DispatchRaysDesc& d) { d.callableShaderTable.strideInBytes = 48; }},
    };
    for (Case& c : cases) {
        bind(out.get());
        DispatchRaysDesc d = rays(1, 1);
        c.change(d);
        list->dispatchRays(&d);
        EXPECT_EQ(list->close(), kErrorInvalidArg) << c.name;
        ASSERT_EQ(allocator->reset(), kOk);
        ASSERT_EQ(list->reset(allocator.get()), kOk);
    }
    // Without a pipeline.
    DispatchRaysDesc d = rays(1, 1);
    list->dispatchRays(&d);
    EXPECT_EQ(list->close(), kErrorInvalidArg);
    ASSERT_EQ(allocator->reset(), kOk);
    ASSERT_EQ(list->reset(allocator.get()), kOk);
}
