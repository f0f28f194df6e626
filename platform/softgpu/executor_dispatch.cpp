// Compute and ray dispatch on the executor: root arguments as the list walks, a binding
// snapshot per dispatch, then thread groups or ray tiles on the shared worker pool.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "platform/softgpu/adapter.h"
#include "platform/softgpu/descriptor_heap.h"
#include "platform/softgpu/detail/executor.h"
#include "platform/softgpu/detail/worker_pool.h"
#include "platform/softgpu/device.h"
#include "platform/softgpu/pipeline_state.h"
#include "platform/softgpu/ray_context.h"
#include "platform/softgpu/resource.h"
#include "platform/softgpu/root_signature.h"
#include "platform/softgpu/state_object.h"
#include "platform/softgpu/validation.h"
#include "platform/softgpu/work_observer.h"

namespace softgpu {

namespace {
std::atomic<WorkObserver> g_observer{nullptr};
std::atomic<uint64_t> g_rayDispatchSerial{0};
std::atomic<void*> g_observerData{nullptr};
}  // namespace

void setWorkObserver(WorkObserver observer, void* userData) {
    g_observerData.store(userData);
    g_observer.store(observer);
}

void detail::notifyWork(const ExecutedWork& work) {
    if (WorkObserver o = g_observer.load(std::memory_order_acquire)) o(work, g_observerData.load());
}

}  // namespace softgpu

namespace softgpu::detail {

namespace {

// Ray-generation tiles: square for coherent rays, and large enough that the per-tile and
// per-row steps of the tile loop vanish beside a cheap kernel's per-launch work (8 x 8
// costs an empty kernel about a fifth more per launch than 16 x 16).
constexpr uint32_t kRayTile = 16;
// Tiles a dispatch should have per worker for the dealing to even out: a small launch whose
// every index does much work (persistent threads) gets narrower tiles, down to one index.
constexpr uint64_t kRayTilesPerWorker = 32;

// Workers one dispatch may take: the pool is shared out between the adapters, so that
// the devices of a multi-GPU configuration make progress side by side.
uint32_t dispatchWorkers() {
    uint32_t adapterCount = static_cast<uint32_t>(std::max<size_t>(1, adapters().size()));
    uint32_t all = WorkerPool::instance().concurrency();
    return std::max(1u, (all + adapterCount - 1) / adapterCount);
}

// Work items handed out in chunks from one counter: few enough atomics per item, small
// enough chunks that a slow item does not hold up the end of the dispatch.
uint64_t chunkSize(uint64_t items, uint32_t workers) {
    return std::clamp<uint64_t>(items / (uint64_t(workers) * 32), 1, 256);
}

// Ray tiles go out in runs of neighbouring tiles that shrink as the dispatch goes on: a
// worker takes a share of the tiles left. While much is left it keeps to one band of the
// image, whose geometry and buffers stay in its caches (tiles dealt one at a time put
// neighbouring tiles on different workers: 8 % slower on the sample job at eight threads);
// the last runs are single tiles, so that the dispatch still ends within about one tile of
// the slowest worker. A run is kept short, and what a worker has not begun of it goes to
// the others once they have nothing left (RayRun).
constexpr uint64_t kMostRayRun = 32;
uint64_t rayRunSize(uint64_t tilesLeft, uint32_t workers) {
    return std::clamp<uint64_t>(tilesLeft / (uint64_t(workers) * 2), 1, kMostRayRun);
}

// The heap of the current ones that holds descriptor `d`, or null.
DescriptorHeap* heapHolding(DescriptorHeap* const* heaps, const Descriptor* d) {
    for (int i = 0; i < 2; ++i) {
        DescriptorHeap* h = heaps[i];
        if (h && d >= h->descriptors() && d < h->descriptors() + h->getDesc().numDescriptors) return h;
    }
    return nullptr;
}

// Bytes from a GPU virtual address to the end of its resource; 0 when it names none.
uint64_t bytesFrom(uint64_t address) {
    Ref<Resource> r;
    uint64_t offset = 0;
    if (!address || !resolveGpuVirtualAddress(address, r, offset)) return 0;
    return r->dataSize() - offset;
}

struct ComputeJob {
    ComputeKernel kernel;
    const Bindings* bindings;
    uint3 count;
    uint3 threads;
    uint64_t total;
    uint64_t chunk;
    std::atomic<uint64_t> next{0};
};

// Groups in row order, a chunk of neighbours at a time. What the loop needs is held in
// locals: the kernel is opaque, so members of the job would be reloaded after each call.
void runComputeChunks(ComputeJob& job) {
    ComputeGroup group{job.bindings, {}, job.count, job.threads};
    const ComputeKernel kernel = job.kernel;
    const uint3 count = job.count;
    const uint64_t plane = uint64_t(count.x) * count.y;
    for (;;) {
        uint64_t begin = job.next.fetch_add(job.chunk, std::memory_order_relaxed);
        if (begin >= job.total) return;
        uint64_t end = std::min(begin + job.chunk, job.total);
        uint32_t z = static_cast<uint32_t>(begin / plane);
        uint64_t rest = begin % plane;
        uint32_t y = static_cast<uint32_t>(rest / count.x);
        uint32_t x = static_cast<uint32_t>(rest % count.x);
        for (uint64_t i = begin; i < end; ++i) {
            group.groupId = {x, y, z};
            kernel(group);
            if (++x == count.x) {
                x = 0;
                if (++y == count.y) {
                    y = 0;
                    ++z;
                }
            }
        }
    }
}

// A worker's run of tiles, [begin, end) in one word (tile indices fit in 32 bits: a
// dispatch has at most 2^30 launches). The worker takes tiles from the front; a worker
// with nothing left, once the dispatch has no runs to hand out, takes the back half. So a
// worker that the machine stops for a while (a virtual machine's host, other programs)
// holds up the dispatch by the tile it is in, not by the rest of its run.
struct alignas(64) RayRun {
    std::atomic<uint64_t> range{0};
};

constexpr uint64_t packRun(uint64_t begin, uint64_t end) { return end << 32 | begin; }
constexpr uint64_t runBegin(uint64_t range) { return range & 0xffffffffu; }
constexpr uint64_t runEnd(uint64_t range) { return range >> 32; }

// The front tile of `run`, or false when it is empty.
bool takeFront(RayRun& run, uint64_t& tile) {
    uint64_t r = run.range.load(std::memory_order_relaxed);
    do {
        if (runBegin(r) >= runEnd(r)) return false;
        tile = runBegin(r);
    } while (!run.range.compare_exchange_weak(r, r + 1, std::memory_order_relaxed));
    return true;
}

struct RayJob {
    RayGenerationKernel kernel;
    // The queue's abandon mark and the dispatch's submission: the mark reaching it ends the
    // dispatch between tiles.
    const std::atomic<uint64_t>* abandonedThrough;
    uint64_t submission;
    const RayDispatch* dispatch;
    const uint8_t* localArguments;
    uint32_t tileW, tileH;
    uint32_t tilesX, tilesY;
    uint64_t total;
    uint32_t workers;
    RayRun* runs;  // one per worker
    std::atomic<uint64_t> next{0};
};

// A new run for worker `self`: the next tiles of the grid while there are any, else the back
// half of another worker's run. False when neither is left.
bool refillRun(RayJob& job, uint32_t self) {
    uint64_t begin = job.next.load(std::memory_order_relaxed);
    while (begin < job.total) {
        const uint64_t run = rayRunSize(job.total - begin, job.workers);
        if (job.next.compare_exchange_weak(begin, begin + run, std::memory_order_relaxed)) {
            job.runs[self].range.store(packRun(begin, begin + run), std::memory_order_relaxed);
            return true;
        }
    }
    for (uint32_t k = 1; k < job.workers; ++k) {
        RayRun& victim = job.runs[(self + k) % job.workers];
        uint64_t r = victim.range.load(std::memory_order_relaxed);
        for (;;) {
            const uint64_t b = runBegin(r), e = runEnd(r);
            if (b >= e) break;
            const uint64_t middle = e - (e - b + 1) / 2;
            if (victim.range.compare_exchange_weak(r, packRun(b, middle), std::memory_order_relaxed)) {
                job.runs[self].range.store(packRun(middle, e), std::memory_order_relaxed);
                return true;
            }
        }
    }
    return false;
}

// A worker's tiles in row order: a run is of neighbouring tiles, so a worker keeps to one
// region of the grid. The kernel takes the first of them and may take the others itself
// (RayContext::nextTile).
// Once it has said no, a worker's source stays empty: a run another worker is halfway through
// stealing can look empty to a third, which would otherwise find it on a later ask and call the
// kernel again. The stealer runs what it took, so no tile is left.
struct WorkerTiles : LaunchTileSource {
    RayJob* job;
    uint32_t self;
    RayContext* context;
    bool done = false;
};

bool nextWorkerTile(LaunchTileSource& source, LaunchTile& tile) {
    auto& w = static_cast<WorkerTiles&>(source);
    RayJob& job = *w.job;
    uint64_t i;
    if (w.done) return false;
    for (;;) {
        // Once a tile, not per ray: a stopped dispatch ends within a tile per worker.
        const bool stopped =
            job.abandonedThrough && job.abandonedThrough->load(std::memory_order_relaxed) >= job.submission;
        if (!stopped && takeFront(job.runs[w.self], i)) break;
        if (stopped || !refillRun(job, w.self)) {
            w.done = true;
            return false;
        }
    }
    const uint3 dims = job.dispatch->dimensions;
    const uint64_t plane = uint64_t(job.tilesX) * job.tilesY;
    const uint32_t z = static_cast<uint32_t>(i / plane);
    const uint64_t rest = i % plane;
    const uint32_t ty = static_cast<uint32_t>(rest / job.tilesX),
                   tx = static_cast<uint32_t>(rest % job.tilesX);
    const uint32_t tw = job.tileW, th = job.tileH;
    tile = {tx * tw, ty * th, std::min(dims.x, (tx + 1) * tw), std::min(dims.y, (ty + 1) * th), z};
    w.context->setLocalArguments(job.localArguments);
    return true;
}

void runRayChunks(RayJob& job, uint32_t self) {
    RayContext context(*job.dispatch);
    WorkerTiles tiles;
    tiles.next = &nextWorkerTile;
    tiles.job = &job;
    tiles.self = self;
    tiles.context = &context;
    context.setTileSource(&tiles);
    const RayGenerationKernel kernel = job.kernel;
    LaunchTile tile;
    while (nextWorkerTile(tiles, tile)) kernel(context, tile);
    addTracedRays(context.raysTraced());
    addTracedBatches(context);
}

// The tile size of a ray dispatch: kRayTile square, halved along the longer side the launch
// fills while there are too few tiles to share out.
void rayTiles(const DispatchRaysDesc& desc, uint32_t workers, RayJob& job) {
    uint32_t tw = kRayTile, th = kRayTile;
    auto count = [&] {
        return uint64_t((desc.width + tw - 1) / tw) * ((desc.height + th - 1) / th) * desc.depth;
    };
    while (count() < uint64_t(workers) * kRayTilesPerWorker && (tw > 1 || th > 1)) {
        const uint32_t w = std::min(tw, desc.width), h = std::min(th, desc.height);
        if (w >= h && tw > 1)
            tw = (w + 1) / 2;
        else
            th = (h + 1) / 2;
    }
    job.tileW = tw;
    job.tileH = th;
    job.tilesX = (desc.width + tw - 1) / tw;
    job.tilesY = (desc.height + th - 1) / th;
    job.total = uint64_t(job.tilesX) * job.tilesY * desc.depth;
}

// Records of a table that a dispatch keeps codes for: those inside it, up to 2 MiB of codes.
uint32_t resolvableRecords(const GpuVirtualAddressRangeAndStride& t) {
    constexpr uint64_t kMostRecords = 1u << 20;
    if (!t.startAddress || !t.strideInBytes || t.sizeInBytes < kShaderIdentifierSize) return 0;
    return static_cast<uint32_t>(
        std::min<uint64_t>((t.sizeInBytes - kShaderIdentifierSize) / t.strideInBytes + 1, kMostRecords));
}

// Checks that a shader table lies inside one live resource.
bool tableInMemory(const GpuVirtualAddressRangeAndStride& t, const char* which) {
    if (t.sizeInBytes == 0) return true;
    if (bytesFrom(t.startAddress) >= t.sizeInBytes) return true;
    reportValidationError("dispatchRays: the %s table at 0x%llx (%llu bytes) is not inside a live buffer",
                          which, static_cast<unsigned long long>(t.startAddress),
                          static_cast<unsigned long long>(t.sizeInBytes));
    return false;
}

}  // namespace

void Executor::resetBindings() {
    m_pipeline = nullptr;
    m_stateObject = nullptr;
    m_computeRoot.signature = nullptr;
    m_computeRoot.setMask = 0;
    m_graphicsRoot.signature = nullptr;
    m_graphicsRoot.setMask = 0;
    m_graphics = GraphicsState{};
}

void Executor::setRootSignature(RootState& root, RootSignature* rootSignature) {
    // A new signature starts with no arguments; setting the same one keeps them.
    if (rootSignature != root.signature) root.setMask = 0;
    root.signature = rootSignature;
}

void Executor::setRootConstants(RootState& root, uint32_t parameter, uint32_t offset, uint32_t count,
                                const uint32_t* values) {
    if (!root.signature) return;
    const RootSignature::Parameter& p = root.signature->parameters()[parameter];
    std::memcpy(root.constants + p.constantOffset + offset, values, sizeof(uint32_t) * count);
    root.setMask |= 1ull << parameter;
}

void Executor::setRootArgument(RootState& root, uint32_t parameter, uint64_t value) {
    root.arguments[parameter] = value;
    root.setMask |= 1ull << parameter;
}

bool Executor::bindRoot(const RootState& root, const char* what) {
    m_bindings.clear();
    const RootSignature& rs = *root.signature;
    const auto& params = rs.parameters();
    const auto& ranges = rs.ranges();
    for (uint32_t p = 0; p < params.size(); ++p) {
        const RootSignature::Parameter& param = params[p];
        if (!(root.setMask & (1ull << p))) {
            reportValidationError("%s: root parameter %u has no argument", what, p);
            continue;
        }
        switch (param.type) {
            case RootParameterType::DescriptorTable: {
                const auto* base = reinterpret_cast<const Descriptor*>(root.arguments[p]);
                DescriptorHeap* heap = heapHolding(m_descriptorHeaps, base);
                if (!heap) {
                    reportValidationError(
                        "%s: the table of root parameter %u lies in no heap set on the list", what, p);
                    continue;
                }
                const Descriptor* heapEnd = heap->descriptors() + heap->getDesc().numDescriptors;
                for (uint32_t r = 0; r < param.rangeCount; ++r) {
                    const RootSignature::Range& range = ranges[param.firstRange + r];
                    BindingSlot slot{};
                    slot.cls = static_cast<RegisterClass>(range.type);
                    slot.source = BindingSlot::TableRange;
                    slot.space = range.space;
                    slot.baseRegister = range.baseRegister;
                    slot.count = range.count;
                    slot.descriptors = base + range.offset;
                    slot.heapEnd = heapEnd;
                    m_bindings.add(slot);
                }
                break;
            }
            case RootParameterType::Constants32Bit: {
                BindingSlot slot{};
                slot.cls = RegisterClass::Cbv;
                slot.source = BindingSlot::RootConstants;
                slot.space = param.registerSpace;
                slot.baseRegister = param.shaderRegister;
                slot.count = 1;
                slot.address = reinterpret_cast<uint64_t>(root.constants + param.constantOffset);
                slot.size = 4ull * param.num32BitValues;
                m_bindings.add(slot);
                break;
            }
            default: {
                BindingSlot slot{};
                slot.cls = param.type == RootParameterType::Cbv   ? RegisterClass::Cbv
                           : param.type == RootParameterType::Srv ? RegisterClass::Srv
                                                                  : RegisterClass::Uav;
                slot.source = BindingSlot::RootDescriptor;
                slot.space = param.registerSpace;
                slot.baseRegister = param.shaderRegister;
                slot.count = 1;
                slot.address = root.arguments[p];
                slot.size = bytesFrom(slot.address);
                if (slot.size == 0)
                    reportValidationError("%s: root parameter %u points at 0x%llx, outside every live buffer",
                                          what, p, static_cast<unsigned long long>(slot.address));
                m_bindings.add(slot);
                break;
            }
        }
    }
    const auto& samplers = rs.staticSamplers();
    for (size_t i = 0; i < samplers.size(); ++i) {
        BindingSlot slot{};
        slot.cls = RegisterClass::Sampler;
        slot.source = BindingSlot::StaticSampler;
        slot.space = samplers[i].registerSpace;
        slot.baseRegister = samplers[i].shaderRegister;
        slot.count = 1;
        slot.sampler = &rs.staticSamplerStates()[i];
        m_bindings.add(slot);
    }
    return true;
}

void Executor::dispatch(uint32_t x, uint32_t y, uint32_t z) {
    if (!m_pipeline || m_pipeline->isGraphics() || !m_computeRoot.signature || cut()) return;
    notifyWork({ExecutedWork::Dispatch, m_pipeline->kernelName(), {x, y, z}, nullptr});
    if (!bindRoot(m_computeRoot, "dispatch")) return;
    ComputeJob job;
    job.kernel = m_pipeline->kernel();
    job.bindings = &m_bindings;
    job.count = {x, y, z};
    job.threads = m_pipeline->threadGroupSize();
    job.total = uint64_t(x) * y * z;
    if (job.total == 0 || job.kernel == &emptyComputeKernel) return;
    if (!m_workers) m_workers = dispatchWorkers();
    uint32_t workers = static_cast<uint32_t>(std::min<uint64_t>(m_workers, job.total));
    job.chunk = chunkSize(job.total, workers);
    runEstimated(m_pipeline->workEstimate(), job.total, workers, [&job] { runComputeChunks(job); });
}

void Executor::dispatchRays(const DispatchRaysDesc& desc) {
    if (!m_stateObject || !m_computeRoot.signature) return;
    if (abandoned()) {
        m_cutList = m_runningList;
        return;
    }
    const StateObject& so = *m_stateObject;
    if (so.globalRootSignature() && !so.globalRootSignature()->sameLayout(*m_computeRoot.signature))
        reportValidationError("dispatchRays: the compute root signature is not the pipeline's global one");
    notifyWork({ExecutedWork::DispatchRays, nullptr, {desc.width, desc.height, desc.depth}, nullptr});
    uint64_t launches = uint64_t(desc.width) * desc.height * desc.depth;
    if (launches == 0) return;
    const GpuVirtualAddressRange& rg = desc.rayGenerationShaderRecord;
    if (bytesFrom(rg.startAddress) < rg.sizeInBytes) {
        reportValidationError("dispatchRays: the ray-generation record at 0x%llx is not inside a live buffer",
                              static_cast<unsigned long long>(rg.startAddress));
        return;
    }
    if (!tableInMemory(desc.missShaderTable, "miss") || !tableInMemory(desc.hitGroupTable, "hit-group") ||
        !tableInMemory(desc.callableShaderTable, "callable"))
        return;
    const auto* record = reinterpret_cast<const uint8_t*>(rg.startAddress);
    const StateObject::Export* e = nullptr;
    if (so.resolve(record, &e) != StateObject::Resolution::Ok || e->hitGroup ||
        e->kind != ShaderKind::RayGeneration) {
        reportValidationError(
            "dispatchRays: the ray-generation record holds no ray-generation shader of the "
            "pipeline in use");
        return;
    }
    if (!bindRoot(m_computeRoot, "dispatchRays")) return;
    if (reinterpret_cast<RayGenerationKernel>(e->function) == &emptyRayGenerationKernel) return;

    RayDispatch dispatch;
    dispatch.stateObject = &so;
    dispatch.bindings = &m_bindings;
    dispatch.rayGenerationRecord = record;
    dispatch.miss = desc.missShaderTable;
    dispatch.hitGroups = desc.hitGroupTable;
    dispatch.callables = desc.callableShaderTable;
    dispatch.dimensions = {desc.width, desc.height, desc.depth};
    dispatch.maxRecursionDepth = so.maxTraceRecursionDepth();
    dispatch.traceRay = traceRayHandler();
    dispatch.serial = g_rayDispatchSerial.fetch_add(1, std::memory_order_relaxed) + 1;
    ResolvedShaderTable* resolved[3] = {&dispatch.resolvedMiss, &dispatch.resolvedHitGroups,
                                        &dispatch.resolvedCallables};
    const GpuVirtualAddressRangeAndStride* tables[3] = {&desc.missShaderTable, &desc.hitGroupTable,
                                                        &desc.callableShaderTable};
    // Records get codes only when every export has one.
    const bool coded = so.exports().size() <= kMostCodedExports;
    size_t codes = 0;
    for (int i = 0; i < 3; ++i) {
        resolved[i]->count = coded ? resolvableRecords(*tables[i]) : 0;
        resolved[i]->exports = so.exportKernels().data();
        codes += resolved[i]->count;
    }
    m_resolvedRecords.assign(codes, kRecordUnresolved);
    for (size_t i = 0, at = 0; i < 3; at += resolved[i]->count, ++i)
        resolved[i]->codes = m_resolvedRecords.data() + at;

    RayJob job;
    job.kernel = reinterpret_cast<RayGenerationKernel>(e->function);
    job.abandonedThrough = m_abandonedThrough;
    job.submission = m_submission;
    job.dispatch = &dispatch;
    job.localArguments = record + kShaderIdentifierSize;
    if (!m_workers) m_workers = dispatchWorkers();
    rayTiles(desc, m_workers, job);
    uint32_t workers = static_cast<uint32_t>(std::min<uint64_t>(m_workers, job.total));
    job.workers = workers;
    std::unique_ptr<RayRun[]> runs(new RayRun[workers]);
    job.runs = runs.get();
    WorkerPool::instance().parallelFor(
        workers, [&job](uint32_t self) { runRayChunks(job, self); }, true);
    if (abandoned()) m_cutList = m_runningList;
}

}  // namespace softgpu::detail
