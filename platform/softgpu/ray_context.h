// What ray-tracing kernels see while a ray dispatch runs: the launch index and size, the
// global bindings, the local root arguments of the record whose shader is running,
// callable shaders and traceRay. A record's identifier is read from its shader table the
// first time the dispatch calls it and kept as a small code (see ResolvedShaderTable); its
// local arguments are read in the table. Intersection with geometry plugs in through a
// trace handler; without one (or without an acceleration structure) every ray misses.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/softgpu/bindings.h"
#include "platform/softgpu/kernel_math.h"
#include "platform/softgpu/pipeline_types.h"
#include "platform/softgpu/shader_registry.h"

namespace softgpu {

class StateObject;
class RayContext;
struct TraceRayHit;
struct TraceRayCall;

// Intersects a ray and runs the hit or miss shaders of its outcome.
using TraceRayHandler = void (*)(RayContext& context, const TraceRayCall& call);
// Installs the handler for the ray dispatches that start later (null: every ray misses).
void setTraceRayHandler(TraceRayHandler handler);
TraceRayHandler traceRayHandler();

// The records of one shader table as a dispatch resolves them: a code per record, filled
// on first use and kept while the dispatch runs (tables do not change under a dispatch), so
// that a call reads two bytes of a small array shared by the workers, which stays in cache,
// instead of the record's identifier, far away in a large table. A code is one of the
// values below, or kRecordExport plus the export's position in `exports`.
struct ResolvedShaderTable {
    uint16_t* codes = nullptr;  // read and written through std::atomic_ref
    uint32_t count = 0;         // records [0, count) have codes; the others resolve each call
    const ExportKernels* const* exports = nullptr;  // the state object's, in order
};
inline constexpr uint16_t kRecordUnresolved = 0;
inline constexpr uint16_t kRecordNull = 1;
inline constexpr uint16_t kRecordForeign = 2;
inline constexpr uint16_t kRecordExport = 3;
// The exports a state object may have for its records to get codes.
inline constexpr uint32_t kMostCodedExports = 0x10000 - kRecordExport;

// A tile of launch indices [x0, x1) x [y0, y1) in slice z.
struct LaunchTile {
    uint32_t x0, y0, x1, y1, z;
};

// Where a worker's tiles come from while a ray dispatch runs (see RayContext::nextTile).
struct LaunchTileSource {
    bool (*next)(LaunchTileSource& source, LaunchTile& tile);
};

// The resolved state of one ray dispatch, shared by all its workers.
struct RayDispatch {
    const StateObject* stateObject = nullptr;
    const Bindings* bindings = nullptr;
    const uint8_t* rayGenerationRecord = nullptr;
    GpuVirtualAddressRangeAndStride miss;
    GpuVirtualAddressRangeAndStride hitGroups;
    GpuVirtualAddressRangeAndStride callables;
    // Optional: without codes every call resolves its record.
    ResolvedShaderTable resolvedMiss, resolvedHitGroups, resolvedCallables;
    uint3 dimensions;
    uint32_t maxRecursionDepth = 0;
    TraceRayHandler traceRay = nullptr;  // the handler installed when the dispatch started
    // Unique to one executed dispatch (0: not known), so that kernels may keep views they
    // fetched from the bindings for as long as the dispatch runs.
    uint64_t serial = 0;
};

// The rays a traceRays call intersects together; it takes longer lists in parts.
inline constexpr uint32_t kMostBatchedRays = 16;

struct TraceRayCall {
    uint64_t accelerationStructure;
    uint32_t rayFlags;
    uint32_t instanceInclusionMask;
    uint32_t rayContributionToHitGroupIndex;
    uint32_t multiplierForGeometryContributionToHitGroupIndex;
    uint32_t missShaderIndex;
    RayDesc ray;
    void* payload;
};

class RayContext {
public:
    explicit RayContext(const RayDispatch& dispatch) : m_dispatch(&dispatch) {}

    uint3 dispatchRaysIndex() const { return m_index; }
    uint3 dispatchRaysDimensions() const { return m_dispatch->dimensions; }
    const Bindings& bindings() const { return *m_dispatch->bindings; }
    // The local root arguments of the record whose shader runs now.
    const uint8_t* localRootArguments() const { return m_local; }
    // The descriptor table a local root argument at this byte offset points at. Inline: a
    // hit shader reads its record's tables on every hit.
    const Descriptor* localDescriptorTable(uint32_t byteOffset) const {
        if (!m_local) return nullptr;
        uint64_t handle;
        __builtin_memcpy(&handle, m_local + byteOffset, 8);
        return reinterpret_cast<const Descriptor*>(handle);
    }
    uint32_t recursionDepth() const { return m_depth; }
    // Rays this context has traced (recursive ones included, refused ones not).
    uint64_t raysTraced() const { return m_rays; }
    // Its traceRays calls through the pipeline, and the rays they carried.
    uint64_t batchesTraced() const { return m_batches; }
    uint64_t batchedRays() const { return m_batchedRays; }
    // The hit that the running closest-hit or any-hit shader handles (instance, geometry,
    // primitive, t, hit kind, transforms); null in other shaders.
    const TraceRayHit* hit() const { return m_hit; }

    // Calls callable record `index`; false when the record is null or unusable.
    bool callShader(uint32_t index, void* parameters);
    void traceRay(uint64_t accelerationStructure, uint32_t rayFlags, uint32_t instanceInclusionMask,
                  uint32_t rayContributionToHitGroupIndex,
                  uint32_t multiplierForGeometryContributionToHitGroupIndex, uint32_t missShaderIndex,
                  const RayDesc& ray, void* payload);

    // Traces rays as that many traceRay calls would, except that every ray is intersected
    // before the first of their hit or miss shaders runs (any-hit shaders run while their
    // ray is intersected); the shaders then run in the rays' order. The hits are read side by
    // side, so that their waits for memory overlap. With launchIndices, each ray's shaders
    // see its own launch index (the rays of several launch indices, as a kernel rendering a
    // tile's traces them); the context's own comes back at the end. Coherent rays (a tile's
    // camera rays: neighbours, alike in direction) go to Embree as packets where their
    // structure allows.
    void traceRays(const TraceRayCall* calls, uint32_t count, const uint3* launchIndices = nullptr,
                   bool coherent = false);

    // ---- for trace handlers
    // The kernels of a record, with its local arguments: null for a null record, and for one
    // outside its table or of another pipeline (reported).
    const ExportKernels* missKernels(uint32_t index, const uint8_t*& local) const {
        return kernels(m_dispatch->miss, m_dispatch->resolvedMiss, index, "miss", local);
    }
    const ExportKernels* hitGroupKernels(uint32_t index, const uint8_t*& local) const {
        return kernels(m_dispatch->hitGroups, m_dispatch->resolvedHitGroups, index, "hit-group", local);
    }
    // Starts loading what hitGroupKernels(index) reads first, the record's code, so that a
    // batch's hits can have it arrive while other rays are traced.
    void prefetchHitGroupKernels(uint32_t index) const {
        const ResolvedShaderTable& r = m_dispatch->resolvedHitGroups;
        if (index < r.count) __builtin_prefetch(r.codes + index);
    }
    const ExportKernels* callableKernels(uint32_t index, const uint8_t*& local) const {
        return kernels(m_dispatch->callables, m_dispatch->resolvedCallables, index, "callable", local);
    }
    // Run a hit group's closest-hit or any-hit shader on a hit (for any-hit, a candidate)
    // with the record's local arguments; a group without the shader does nothing, and its
    // candidates are accepted.
    void invokeClosestHit(const ExportKernels& group, const uint8_t* local, const TraceRayHit& hit,
                          void* payload, const void* attributes);
    AnyHitResult invokeAnyHit(const ExportKernels& group, const uint8_t* local, const TraceRayHit& hit,
                              void* payload, const void* attributes);
    // Runs the miss shader of record `index`; false when there is none.
    bool invokeMiss(uint32_t index, void* payload);
    const RayDispatch& dispatch() const { return *m_dispatch; }

    // ---- for the tile loops
    // The tile the worker would have run next, for a kernel that keeps work in flight from
    // one tile to the next (paths side by side, whose lanes would otherwise empty at each
    // tile's end): it goes on with that tile in the same call. False once the worker has no
    // tile left or the dispatch has been stopped; the kernel then ends what it began before it
    // returns. Without a source (a kernel called on its own) there is none.
    bool nextTile(LaunchTile& tile) { return m_tiles && m_tiles->next(*m_tiles, tile); }
    void setTileSource(LaunchTileSource* source) { m_tiles = source; }
    void setLaunchIndex(uint32_t x, uint32_t y, uint32_t z) { m_index = {x, y, z}; }
    void setLaunchX(uint32_t x) { m_index.x = x; }
    void setLocalArguments(const uint8_t* local) { m_local = local; }
    void setHit(const TraceRayHit* hit) { m_hit = hit; }

private:
    const ExportKernels* kernels(const GpuVirtualAddressRangeAndStride& table,
                                 const ResolvedShaderTable& resolved, uint32_t index, const char* which,
                                 const uint8_t*& local) const {
        if (index < resolved.count) [[likely]] {
            const uint16_t code =
                std::atomic_ref<uint16_t>(resolved.codes[index]).load(std::memory_order_relaxed);
            if (code >= kRecordExport) [[likely]] {
                local = reinterpret_cast<const uint8_t*>(table.startAddress +
                                                         uint64_t(index) * table.strideInBytes) +
                        kShaderIdentifierSize;
                return resolved.exports[code - kRecordExport];
            }
        }
        return resolveKernels(table, resolved, index, which, local);
    }
    static bool reportNotMiss(uint32_t index);
    // kernels() for a record without a code yet, or without one at all: resolves it (and
    // keeps its code if it has a place for one); reports records outside the table and
    // foreign ones.
    const ExportKernels* resolveKernels(const GpuVirtualAddressRangeAndStride& table,
                                        const ResolvedShaderTable& resolved, uint32_t index,
                                        const char* which, const uint8_t*& local) const;

    const RayDispatch* m_dispatch;
    uint3 m_index;
    const uint8_t* m_local = nullptr;
    uint32_t m_depth = 0;
    const TraceRayHit* m_hit = nullptr;
    uint64_t m_rays = 0;
    uint64_t m_batches = 0, m_batchedRays = 0;
    LaunchTileSource* m_tiles = nullptr;
};

// Rays traced by every ray dispatch of the process so far, on every device: a worker adds
// its count when it leaves a dispatch, so a dispatch's rays are in once it has finished.
uint64_t tracedRayCount();
void addTracedRays(uint64_t rays);
// The traceRays calls of every ray dispatch so far and the rays they carried, counted as
// tracedRayCount is: how full a kernel keeps its batches.
struct TracedBatches {
    uint64_t calls = 0, rays = 0;
};
TracedBatches tracedBatches();
void addTracedBatches(const RayContext& context);

// Gives a called shader its record's local arguments and hit while the scope lives; the
// caller's come back when it returns.
class LocalScope {
public:
    LocalScope(RayContext& c, const uint8_t* local, const TraceRayHit* hit)
        : m_context(c), m_savedLocal(c.localRootArguments()), m_savedHit(c.hit()) {
        c.setLocalArguments(local);
        c.setHit(hit);
    }
    // Miss and callable shaders keep the caller's hit.
    LocalScope(RayContext& c, const uint8_t* local) : LocalScope(c, local, c.hit()) {}
    ~LocalScope() {
        m_context.setLocalArguments(m_savedLocal);
        m_context.setHit(m_savedHit);
    }
    LocalScope(const LocalScope&) = delete;
    LocalScope& operator=(const LocalScope&) = delete;

private:
    RayContext& m_context;
    const uint8_t* m_savedLocal;
    const TraceRayHit* m_savedHit;
};

inline void RayContext::invokeClosestHit(const ExportKernels& group, const uint8_t* local,
                                         const TraceRayHit& hit, void* payload, const void* attributes) {
    if (!group.closestHit) return;
    LocalScope scope(*this, local, &hit);
    group.closestHit(*this, payload, attributes);
}

inline AnyHitResult RayContext::invokeAnyHit(const ExportKernels& group, const uint8_t* local,
                                             const TraceRayHit& hit, void* payload, const void* attributes) {
    if (!group.anyHit) return AnyHitResult::Accept;
    LocalScope scope(*this, local, &hit);
    return group.anyHit(*this, payload, attributes);
}

// Inline: every ray that misses calls it, straight from the trace.
inline bool RayContext::invokeMiss(uint32_t index, void* payload) {
    const uint8_t* local;
    const ExportKernels* k = missKernels(index, local);
    if (!k) return false;
    if (k->hitGroup || k->kind != ShaderKind::Miss) [[unlikely]]
        return reportNotMiss(index);
    LocalScope scope(*this, local);
    reinterpret_cast<MissKernel>(k->function)(*this, payload);
    return true;
}

// The tile loop around a ray-generation kernel written per launch index. K is a type
// constructed once per tile (where it fetches its views) and called per launch index,
// so the per-index call inlines; runLaunchTile takes a kernel made beforehand. The tile
// is copied and the launch index written a row at a time, so that the per-index work is
// one store and the kernel's own code: the kernel may write memory the compiler cannot
// tell from the tile.
template <class K>
void runLaunchTile(RayContext& context, const LaunchTile& tile, K& kernel) {
    const LaunchTile t = tile;
    for (uint32_t y = t.y0; y < t.y1; ++y) {
        context.setLaunchIndex(t.x0, y, t.z);
        for (uint32_t x = t.x0; x < t.x1; ++x) {
            context.setLaunchX(x);
            kernel(context);
        }
    }
}
template <class K>
void runRayGenerationTile(RayContext& context, const LaunchTile& tile) {
    K kernel(context);
    runLaunchTile(context, tile, kernel);
}

template <void (*F)(RayContext&)>
struct PerLaunchIndex {
    explicit PerLaunchIndex(RayContext&) {}
    void operator()(RayContext& context) const { F(context); }
};

template <class K>
bool registerRayGeneration(const char* name) {
    return registerRayGenerationTiles(name, &runRayGenerationTile<K>);
}
template <void (*F)(RayContext&)>
bool registerRayGeneration(const char* name) {
    return registerRayGenerationTiles(name, &runRayGenerationTile<PerLaunchIndex<F>>);
}

}  // namespace softgpu
