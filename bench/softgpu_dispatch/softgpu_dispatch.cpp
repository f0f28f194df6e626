// Per-thread cost of compute dispatch and ray dispatch over a 1920 x 1080 grid against a
// plain parallel loop over the same elements on the same worker threads.
//
// Each benchmark records one list of `dispatches` dispatches, then per iteration executes
// it (submit, signal, wait) and runs the plain loop as often, so both see the same load.
// Counters: "x_loop" is the ratio of the median times, "x_loop_min" of the fastest ones,
// "x_loop_cpu" of the process CPU time summed over all iterations (the least disturbed by
// other load on the machine), "ns_thread" and "ns_loop" the median nanoseconds per thread
// and per element, "us_list" the median microseconds per executed list and "us_extra" what
// it takes beyond the loop.
//   empty: every thread calls a function that does nothing, which the loop calls too; the
//          ratio is the dispatch path's overhead (goal: at most 1.3). For compute,
//          "x_groups" sets it against a plain loop calling the same kernel per group.
//   store: every thread stores one 32-bit word through a read-write structured buffer
//          view, the loop into a plain array (informative: the loop vectorises).
// BM_RoundTrip is the fixed cost a list pays whatever it holds: submit, signal, wait.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "platform/softgpu/softgpu.h"
#include "platform/softgpu/worker_threads.h"

using namespace softgpu;

namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080, kGroup = 8;
constexpr uint64_t kElements = uint64_t(kWidth) * kHeight;

// The work of one thread or element: a real call that the compiler may neither inline
// nor drop.
[[gnu::noipa]] void emptyThread(uint32_t, uint32_t) {}
[[gnu::noipa]] void emptyLaunch(RayContext&) {}

uint32_t storedValue(uint32_t x, uint32_t y) { return x ^ (y << 11); }

// ---- Kernels: 8 x 8 thread groups and per-launch ray generation

// The group's origin is taken into locals first, as kernels should: calls and stores
// through views may alias the group record, which the compiler would then reload.
void emptyGroup(const ComputeGroup& g) {
    const uint32_t x0 = g.groupId.x * kGroup, y0 = g.groupId.y * kGroup;
    for (uint32_t ty = 0; ty < kGroup; ++ty)
        for (uint32_t tx = 0; tx < kGroup; ++tx) emptyThread(x0 + tx, y0 + ty);
}

void storeGroup(const ComputeGroup& g) {
    const auto out = g.bindings->rwStructured<uint32_t>(0);
    const uint32_t x0 = g.groupId.x * kGroup, y0 = g.groupId.y * kGroup;
    for (uint32_t y = y0; y < y0 + kGroup; ++y)
        for (uint32_t x = x0; x < x0 + kGroup; ++x) out.store(y * kWidth + x, storedValue(x, y));
}

struct StoreLaunch {
    explicit StoreLaunch(RayContext& c) : out(c.bindings().rwStructured<uint32_t>(0)) {}
    void operator()(RayContext& c) const {
        uint3 i = c.dispatchRaysIndex();
        out.store(i.y * kWidth + i.x, storedValue(i.x, i.y));
    }
    RWStructuredBuffer<uint32_t> out;
};

void registerKernels() {
    registerComputeKernel("bench_dispatch_empty", emptyGroup, kGroup, kGroup, 1);
    registerComputeKernel("bench_dispatch_store", storeGroup, kGroup, kGroup, 1);
    registerRayGeneration<&emptyLaunch>("bench_rays_empty");
    registerRayGeneration<StoreLaunch>("bench_rays_store");
}

constexpr KernelBlob kEmptyBlob =
    computeKernelBlob("bench_dispatch_empty", kGroup, kGroup, 1, registerKernels);
constexpr KernelBlob kStoreBlob =
    computeKernelBlob("bench_dispatch_store", kGroup, kGroup, 1, registerKernels);
constexpr KernelBlob kLibrary = shaderLibraryBlob("bench_rays", registerKernels);

// ---- The plain loops: rows handed out from a counter to the same number of threads

uint32_t workers() { return softgpu::workerConcurrency(); }

template <class Row>
void parallelRows(Row&& row, uint32_t rows = kHeight) {
    std::atomic<uint32_t> next{0};
    softgpu::parallelFor(workers(), [&](uint32_t) {
        for (uint32_t y; (y = next.fetch_add(1, std::memory_order_relaxed)) < rows;) row(y);
    });
}

void emptyLoop(uint32_t*) {
    parallelRows([](uint32_t y) {
        for (uint32_t x = 0; x < kWidth; ++x) emptyThread(x, y);
    });
}

// The empty compute kernel called per group by a plain loop: what is left of the ratio
// against this is the dispatch's own, the rest is the cost of 8 x 8 groups.
void emptyGroupLoop() {
    parallelRows(
        [](uint32_t gy) {
            ComputeGroup group{
                nullptr, {0, gy, 0}, {kWidth / kGroup, kHeight / kGroup, 1}, {kGroup, kGroup, 1}};
            for (uint32_t gx = 0; gx < kWidth / kGroup; ++gx) {
                group.groupId.x = gx;
                emptyGroup(group);
            }
        },
        kHeight / kGroup);
}

void storeLoop(uint32_t* data) {
    parallelRows([data](uint32_t y) {
        for (uint32_t x = 0; x < kWidth; ++x) data[y * kWidth + x] = storedValue(x, y);
    });
    benchmark::ClobberMemory();
}

// ---- One device with both pipelines, built once

struct Gpu {
    Ref<Device> device;
    Ref<CommandQueue> queue;
    Ref<CommandAllocator> allocator;
    Ref<CommandList> list;
    Ref<Fence> fence;
    uint64_t fenceValue = 0;
    Ref<RootSignature> rootSignature;
    Ref<PipelineState> empty, store;
    Ref<StateObject> rays;
    Ref<Resource> table;   // ray-generation records: empty at 0, store at 64
    Ref<Resource> output;  // the grid's words, u0
    Ref<DescriptorHeap> views;
    std::vector<uint32_t> plain = std::vector<uint32_t>(kElements);
    bool ready = false;

    Gpu();
    void run() {
        CommandList* lists[] = {list.get()};
        queue->executeCommandLists(1, lists);
        queue->signal(fence.get(), ++fenceValue);
        Event done;
        fence->setEventOnCompletion(fenceValue, &done);
        done.wait();
    }
};

Ref<Resource> makeBuffer(Device* device, HeapType type, uint64_t bytes, ResourceStates state,
                         ResourceFlags flags = ResourceFlags::None) {
    HeapProperties p;
    p.type = type;
    Ref<Resource> r;
    device->createCommittedResource(p, HeapFlags::None, ResourceDesc::buffer(bytes, flags), state, r);
    return r;
}

Gpu::Gpu() {
    if (failed(createDevice(nullptr, FeatureLevel::Level12_0, device))) return;
    device->createCommandQueue({}, queue);
    device->createCommandAllocator(CommandListType::Direct, allocator);
    device->createCommandList(0, CommandListType::Direct, allocator.get(), list);
    device->createFence(0, FenceFlags::None, fence);
    list->close();

    DescriptorRange range{DescriptorRangeType::Uav, 1, 0, 0, 0};
    RootParameter parameter;
    parameter.descriptorTable = {1, &range};
    RootSignatureDesc rsDesc;
    rsDesc.numParameters = 1;
    rsDesc.parameters = &parameter;
    Ref<Blob> blob, error;
    if (failed(serializeRootSignature(&rsDesc, RootSignatureVersion::V1_0, blob, &error))) return;
    device->createRootSignature(0, blob->getBufferPointer(), blob->getBufferSize(), rootSignature);
    if (!rootSignature) return;

    ComputePipelineStateDesc cs;
    cs.rootSignature = rootSignature.get();
    cs.cs = {&kEmptyBlob, sizeof kEmptyBlob};
    device->createComputePipelineState(cs, empty);
    cs.cs = {&kStoreBlob, sizeof kStoreBlob};
    device->createComputePipelineState(cs, store);

    ExportDesc exports[] = {{L"bench_rays_empty"}, {L"bench_rays_store"}};
    RaytracingPipelineConfig pipelineConfig{1};
    GlobalRootSignatureDesc global{rootSignature.get()};
    DxilLibraryDesc library{{&kLibrary, sizeof kLibrary}, 2, exports};
    RaytracingShaderConfig shaderConfig{16, 8};
    StateSubobject subobjects[] = {{StateSubobjectType::RaytracingPipelineConfig, &pipelineConfig},
                                   {StateSubobjectType::GlobalRootSignature, &global},
                                   {StateSubobjectType::DxilLibrary, &library},
                                   {StateSubobjectType::RaytracingShaderConfig, &shaderConfig}};
    StateObjectDesc soDesc{StateObjectType::RaytracingPipeline, 4, subobjects};
    device->createStateObject(soDesc, rays);
    if (!empty || !store || !rays) return;

    table = makeBuffer(device.get(), HeapType::Upload, 128, ResourceStates::GenericRead);
    output = makeBuffer(device.get(), HeapType::Default, kElements * 4, ResourceStates::Common,
                        ResourceFlags::AllowUnorderedAccess);
    if (!table || !output) return;
    void* records = nullptr;
    table->map(0, nullptr, &records);
    std::memcpy(records, rays->getShaderIdentifier(L"bench_rays_empty"), kShaderIdentifierSize);
    std::memcpy(static_cast<uint8_t*>(records) + 64, rays->getShaderIdentifier(L"bench_rays_store"),
                kShaderIdentifierSize);

    DescriptorHeapDesc heapDesc;
    heapDesc.type = DescriptorHeapType::CbvSrvUav;
    heapDesc.numDescriptors = 1;
    heapDesc.flags = DescriptorHeapFlags::ShaderVisible;
    device->createDescriptorHeap(heapDesc, views);
    UnorderedAccessViewDesc uav;
    uav.viewDimension = UavDimension::Buffer;
    uav.buffer.numElements = static_cast<uint32_t>(kElements);
    uav.buffer.structureByteStride = 4;
    device->createUnorderedAccessView(output.get(), nullptr, &uav,
                                      views->getCpuDescriptorHandleForHeapStart());
    ready = true;
}

Gpu& gpu() {
    static Gpu g;
    return g;
}

enum class Kind { Compute, Rays };
enum class Work { Empty, Store };

// Records `count` dispatches of the kernel into the list.
bool record(Gpu& g, Kind kind, Work work, int count) {
    g.allocator->reset();
    g.list->reset(g.allocator.get());
    if (kind == Kind::Compute)
        g.list->setPipelineState(work == Work::Empty ? g.empty.get() : g.store.get());
    else
        g.list->setPipelineState1(g.rays.get());
    g.list->setComputeRootSignature(g.rootSignature.get());
    DescriptorHeap* heaps[] = {g.views.get()};
    g.list->setDescriptorHeaps(1, heaps);
    g.list->setComputeRootDescriptorTable(0, g.views->getGpuDescriptorHandleForHeapStart());
    DispatchRaysDesc rays;
    rays.rayGenerationShaderRecord = {g.table->getGpuVirtualAddress() + (work == Work::Empty ? 0 : 64), 64};
    rays.width = kWidth;
    rays.height = kHeight;
    rays.depth = 1;
    for (int i = 0; i < count; ++i) {
        if (kind == Kind::Compute)
            g.list->dispatch(kWidth / kGroup, kHeight / kGroup, 1);
        else
            g.list->dispatchRays(&rays);
    }
    return g.list->close() == kOk;
}

bool storedEverything(const uint32_t* words) {
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            if (words[y * kWidth + x] != storedValue(x, y)) return false;
    return true;
}

double cpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

void dispatchAgainstLoop(benchmark::State& state, Kind kind, Work work) {
    Gpu& g = gpu();
    const int count = static_cast<int>(state.range(0));
    if (!g.ready || !record(g, kind, work, count)) {
        state.SkipWithError("no device or pipeline");
        return;
    }
    void (*loop)(uint32_t*) = work == Work::Empty ? emptyLoop : storeLoop;
    if (work == Work::Store) {
        std::memset(g.output->hostData(), 0, kElements * 4);
        g.run();
        loop(g.plain.data());
        if (!storedEverything(reinterpret_cast<const uint32_t*>(g.output->hostData())) ||
            !storedEverything(g.plain.data())) {
            state.SkipWithError("the grid was not written");
            return;
        }
    }
    const bool groupLoop = kind == Kind::Compute && work == Work::Empty;
    std::vector<double> gpuTimes, loopTimes, groupTimes;
    double gpuCpu = 0, loopCpu = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        double c0 = cpuSeconds();
        auto t0 = Clock::now();
        g.run();
        auto t1 = Clock::now();
        double c1 = cpuSeconds();
        for (int i = 0; i < count; ++i) loop(g.plain.data());
        auto t2 = Clock::now();
        double c2 = cpuSeconds();
        if (groupLoop) {
            for (int i = 0; i < count; ++i) emptyGroupLoop();
            groupTimes.push_back(std::chrono::duration<double>(Clock::now() - t2).count());
        }
        gpuCpu += c1 - c0;
        loopCpu += c2 - c1;
        double gpuSeconds = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(gpuSeconds);
        gpuTimes.push_back(gpuSeconds);
        loopTimes.push_back(std::chrono::duration<double>(t2 - t1).count());
    }
    if (gpuTimes.empty()) return;
    double threads = double(kElements) * count;
    double gpuMedian = median(gpuTimes), loopMedian = median(loopTimes);
    state.counters["x_loop"] = gpuMedian / loopMedian;
    state.counters["x_loop_min"] = *std::min_element(gpuTimes.begin(), gpuTimes.end()) /
                                   *std::min_element(loopTimes.begin(), loopTimes.end());
    if (groupLoop) state.counters["x_groups"] = gpuMedian / median(groupTimes);
    state.counters["x_loop_cpu"] = gpuCpu / loopCpu;
    state.counters["ns_thread"] = gpuMedian * 1e9 / threads;
    state.counters["ns_loop"] = loopMedian * 1e9 / threads;
    state.counters["us_list"] = gpuMedian * 1e6;
    state.counters["us_extra"] = (gpuMedian - loopMedian) * 1e6;
    state.counters["workers"] = workers();
}

void BM_DispatchEmpty(benchmark::State& s) { dispatchAgainstLoop(s, Kind::Compute, Work::Empty); }
void BM_DispatchRaysEmpty(benchmark::State& s) { dispatchAgainstLoop(s, Kind::Rays, Work::Empty); }
void BM_DispatchStore(benchmark::State& s) { dispatchAgainstLoop(s, Kind::Compute, Work::Store); }
void BM_DispatchRaysStore(benchmark::State& s) { dispatchAgainstLoop(s, Kind::Rays, Work::Store); }

// An empty list: what a dispatch of one list costs beyond its threads.
void BM_RoundTrip(benchmark::State& state) {
    Gpu& g = gpu();
    if (!g.ready || g.allocator->reset() != kOk || g.list->reset(g.allocator.get()) != kOk ||
        g.list->close() != kOk) {
        state.SkipWithError("no device");
        return;
    }
    for (auto _ : state) g.run();
}

// One dispatch per list, and eight, where the submission's round trip is spread thinner.
void lists(benchmark::internal::Benchmark* b) {
    b->ArgName("dispatches")->Arg(1)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_DispatchEmpty)->Apply(lists);
BENCHMARK(BM_DispatchRaysEmpty)->Apply(lists);
BENCHMARK(BM_DispatchStore)->Apply(lists);
BENCHMARK(BM_DispatchRaysStore)->Apply(lists);
BENCHMARK(BM_RoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
