#include "platform/softgpu/acceleration_structure.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/softgpu/detail/acceleration_structure_data.h"
#include "platform/softgpu/detail/worker_pool.h"
#include "platform/softgpu/device.h"
#include "platform/softgpu/ray_context.h"
#include "platform/softgpu/raytracing.h"
#include "platform/softgpu/resource.h"
#include "platform/softgpu/validation.h"

namespace softgpu {

using detail::AccelerationStructureData;
using detail::BuiltGeometry;
using detail::BuiltInstance;
using detail::g_structureGeneration;
using detail::GeometryShape;
using BuildFlags = RaytracingAccelerationStructureBuildFlags;
using Type = RaytracingAccelerationStructureType;

std::atomic<uint64_t> detail::g_structureGeneration{1};

namespace {

// ---- Sizes --------------------------------------------------------------------------

constexpr uint64_t kHeaderBytes = detail::kStructureHeaderBytes;
constexpr uint32_t kHeaderMagic = 0x5341584Bu;  // "KXAS"

uint64_t align8(uint64_t v) { return (v + 7) & ~uint64_t(7); }

struct Sizes {
    uint64_t result, scratch, updateScratch, compacted;
};

Sizes bottomLevelSizes(uint64_t geometries, uint64_t triangles, bool allowUpdate) {
    Sizes s;
    s.result = kHeaderBytes + 64 * geometries + 64 * triangles;
    s.scratch = kHeaderBytes + 32 * triangles;
    s.updateScratch = allowUpdate ? 128 + 16 * triangles : 0;
    // Leaves and nodes without the room a build keeps for its worst case.
    s.compacted = align8(kHeaderBytes + 64 * geometries + 40 * triangles);
    return s;
}

Sizes topLevelSizes(uint64_t instances, bool allowUpdate) {
    Sizes s;
    s.result = kHeaderBytes + 128 * instances;
    s.scratch = kHeaderBytes + 64 * instances;
    s.updateScratch = allowUpdate ? 128 + 32 * instances : 0;
    s.compacted = align8(kHeaderBytes + 96 * instances);
    return s;
}

uint32_t indexSize(Format f) {
    switch (f) {
        case Format::R32Uint:
            return 4;
        case Format::R16Uint:
            return 2;
        default:
            return 0;
    }
}

// Triangles of one geometry, or false (with a finding) when its description cannot be built.
bool triangleCount(const RaytracingGeometryDesc* g, uint32_t index, uint64_t& out) {
    out = 0;
    if (!g) {
        reportValidationError("acceleration-structure build: geometry %u has no description", index);
        return false;
    }
    if (g->type != RaytracingGeometryType::Triangles) {
        reportValidationError("acceleration-structure build: geometry %u is not triangles (type %u)", index,
                              static_cast<unsigned>(g->type));
        return false;
    }
    const RaytracingGeometryTrianglesDesc& t = g->triangles;
    if (t.vertexFormat != Format::R32G32B32Float) {
        reportValidationError("acceleration-structure build: geometry %u has vertex format %u", index,
                              static_cast<unsigned>(t.vertexFormat));
        return false;
    }
    if (t.indexFormat != Format::Unknown && indexSize(t.indexFormat) == 0) {
        reportValidationError("acceleration-structure build: geometry %u has index format %u", index,
                              static_cast<unsigned>(t.indexFormat));
        return false;
    }
    uint32_t corners = t.indexFormat == Format::Unknown ? t.vertexCount : t.indexCount;
    if (corners % 3 != 0) {
        reportValidationError("acceleration-structure build: geometry %u has %u %s, not a multiple of 3",
                              index, corners, t.indexFormat == Format::Unknown ? "vertices" : "indices");
        return false;
    }
    out = corners / 3;
    return true;
}

bool computeSizes(const BuildRaytracingAccelerationStructureInputs& in, Sizes& sizes, uint64_t& primitives) {
    bool allowUpdate = any(in.flags & BuildFlags::AllowUpdate);
    primitives = 0;
    if (in.type == Type::TopLevel) {
        sizes = topLevelSizes(in.numDescs, allowUpdate);
        primitives = in.numDescs;
        return true;
    }
    if (in.type != Type::BottomLevel) {
        reportValidationError("acceleration-structure build of type %u", static_cast<unsigned>(in.type));
        return false;
    }
    if (in.numDescs && !(in.descsLayout == ElementsLayout::ArrayOfPointers ? (void*)in.geometryDescPointers
                                                                           : (void*)in.geometryDescs)) {
        reportValidationError("bottom-level build of %u geometries without their descriptions", in.numDescs);
        return false;
    }
    for (uint32_t i = 0; i < in.numDescs; ++i) {
        uint64_t n;
        if (!triangleCount(in.geometry(i), i, n)) return false;
        primitives += n;
    }
    sizes = bottomLevelSizes(in.numDescs, primitives, allowUpdate);
    return true;
}

// ---- The Embree device --------------------------------------------------------------

void embreeError(void*, RTCError code, const char* text) {
    reportValidationError("embree error %d: %s", static_cast<int>(code), text ? text : "");
}

// ---- The side table -----------------------------------------------------------------

struct Header {
    uint32_t magic;
    uint32_t type;
    uint64_t serial;
    uint64_t size;
    uint64_t reserved;
};

struct Entry {
    std::shared_ptr<AccelerationStructureData> data;
    const Resource* resource;  // identity only, never dereferenced
    uint64_t size;
    uint64_t serial;
    bool compacted;
};

std::mutex g_tableMutex;
// Ordered by address, so that the structures a new one overlaps are found in log time.
std::map<uint64_t, Entry>& table() {
    static std::map<uint64_t, Entry> t;
    return t;
}
uint64_t g_nextSerial = 1;  // under g_tableMutex
uint32_t g_changesSinceSweep = 0;

// True when the entry's buffer is still the same live resource and its header intact.
bool isLive(uint64_t address, const Entry& e) {
    Ref<Resource> r;
    uint64_t offset = 0;
    if (!resolveGpuVirtualAddress(address, r, offset) || r.get() != e.resource ||
        offset + sizeof(Header) > r->dataSize())
        return false;
    Header h;
    std::memcpy(&h, r->hostData() + offset, sizeof h);
    return h.magic == kHeaderMagic && h.serial == e.serial;
}

// Drops entries whose buffers went away or were overwritten. Under g_tableMutex.
void sweep() {
    auto& t = table();
    for (auto it = t.begin(); it != t.end();) {
        if (isLive(it->first, it->second))
            ++it;
        else
            it = t.erase(it);
    }
    g_changesSinceSweep = 0;
    g_structureGeneration.fetch_add(1, std::memory_order_release);
}

// The live entry at address, null otherwise (a dead one is dropped). Under g_tableMutex.
const Entry* findLive(uint64_t address) {
    auto& t = table();
    auto it = t.find(address);
    if (it == t.end()) return nullptr;
    if (isLive(address, it->second)) return &it->second;
    t.erase(it);
    g_structureGeneration.fetch_add(1, std::memory_order_release);
    return nullptr;
}

// Places a structure at [address, address + size): overlapped structures are gone.
void registerAt(uint64_t address, const Resource* resource, uint8_t* bytes,
                std::shared_ptr<AccelerationStructureData> data, uint64_t size, bool compacted) {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    auto& t = table();
    auto it = t.lower_bound(address);
    if (it != t.begin()) {
        auto before = std::prev(it);
        if (before->first + before->second.size > address) it = before;
    }
    while (it != t.end() && it->first < address + size) it = t.erase(it);
    Entry e{std::move(data), resource, size, g_nextSerial++, compacted};
    Header h{kHeaderMagic, static_cast<uint32_t>(e.data->type), e.serial, size, 0};
    std::memcpy(bytes, &h, sizeof h);
    t.emplace(address, std::move(e));
    g_structureGeneration.fetch_add(1, std::memory_order_release);
    // Dead entries are dropped now and then, so the table stays about as large as the live set.
    if (++g_changesSinceSweep >= 64 && g_changesSinceSweep >= t.size() / 8) sweep();
}

// ---- GPU memory reads ---------------------------------------------------------------

// The live buffer holding [address, address + bytes), or false with a finding.
bool resolveRange(uint64_t address, uint64_t bytes, uint64_t alignment, const char* what, Ref<Resource>& r,
                  uint64_t& offset) {
    if (!address) {
        reportValidationError("%s: address 0", what);
        return false;
    }
    if (alignment > 1 && address % alignment != 0) {
        reportValidationError("%s: address 0x%llx is not aligned to %llu bytes", what,
                              static_cast<unsigned long long>(address),
                              static_cast<unsigned long long>(alignment));
        return false;
    }
    if (!resolveGpuVirtualAddress(address, r, offset) ||
        r->getDesc().dimension != ResourceDimension::Buffer) {
        reportValidationError("%s: address 0x%llx lies in no live buffer", what,
                              static_cast<unsigned long long>(address));
        return false;
    }
    if (offset + bytes > r->dataSize()) {
        reportValidationError("%s: %llu bytes at 0x%llx pass the end of buffer '%s' (%llu bytes)", what,
                              static_cast<unsigned long long>(bytes),
                              static_cast<unsigned long long>(address), r->name().c_str(),
                              static_cast<unsigned long long>(r->dataSize()));
        return false;
    }
    return true;
}

// An acceleration-structure buffer must allow unordered access and live in the
// acceleration-structure state.
void checkStructureBuffer(const Resource* r, const char* what) {
    if (!validationEnabled()) return;
    if (!any(r->getDesc().flags & ResourceFlags::AllowUnorderedAccess))
        reportValidationError("%s: buffer '%s' does not allow unordered access", what, r->name().c_str());
    if (r->initialState() != ResourceStates::RaytracingAccelerationStructure)
        reportValidationError("%s: buffer '%s' was not created in the acceleration-structure state", what,
                              r->name().c_str());
}

bool invert3x4(const float m[12], float out[12]) {
    // Rows r: (m[4r], m[4r+1], m[4r+2]) | m[4r+3].
    double a = m[0], b = m[1], c = m[2], d = m[4], e = m[5], f = m[6], g = m[8], h = m[9], i = m[10];
    double A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    double det = a * A + b * B + c * C;
    if (det == 0.0 || !std::isfinite(det)) return false;
    double inv[9] = {A / det, -(b * i - c * h) / det, (b * f - c * e) / det,
                     B / det, (a * i - c * g) / det,  -(a * f - c * d) / det,
                     C / det, -(a * h - b * g) / det, (a * e - b * d) / det};
    for (int r = 0; r < 3; ++r) {
        double t = -(inv[3 * r] * m[3] + inv[3 * r + 1] * m[7] + inv[3 * r + 2] * m[11]);
        for (int k = 0; k < 3; ++k) out[4 * r + k] = static_cast<float>(inv[3 * r + k]);
        out[4 * r + 3] = static_cast<float>(t);
    }
    for (int k = 0; k < 12; ++k)
        if (!std::isfinite(out[k])) return false;
    return true;
}

// Runs body(begin, end) over [0, count) in chunks on the worker pool when count is large.
template <class F>
void forChunks(uint64_t count, F&& body) {
    constexpr uint64_t kChunk = 1 << 16;
    if (count <= kChunk) {
        body(uint64_t(0), count);
        return;
    }
    uint32_t chunks = static_cast<uint32_t>((count + kChunk - 1) / kChunk);
    detail::WorkerPool::instance().parallelFor(chunks, [&](uint32_t c) {
        uint64_t begin = uint64_t(c) * kChunk;
        body(begin, std::min(count, begin + kChunk));
    });
}

// Embree builds on the threads that join the commit and on no threads of its own, so a
// large build fans out over the worker pool; a small one stays on the calling thread.
void commitScene(RTCScene scene, uint64_t primitives) {
    constexpr uint64_t kParallelCommit = 1 << 14;
    if (primitives < kParallelCommit) {
        rtcJoinCommitScene(scene);
        return;
    }
    detail::WorkerPool& pool = detail::WorkerPool::instance();
    pool.parallelFor(pool.concurrency(), [&](uint32_t) { rtcJoinCommitScene(scene); });
}

// ---- Bottom level -------------------------------------------------------------------

// Copies one geometry's triangles into a new Embree geometry attached at its index.
// False (with a finding) when its buffers cannot be read.
bool addTriangles(RTCScene scene, const RaytracingGeometryDesc& g, uint32_t index, uint64_t triangles,
                  BuiltGeometry* user) {
    const RaytracingGeometryTrianglesDesc& t = g.triangles;
    char what[96];
    std::snprintf(what, sizeof what, "bottom-level build, geometry %u", index);
    if (triangles == 0) return true;

    float transform[12];
    bool hasTransform = t.transform3x4 != 0;
    if (hasTransform) {
        Ref<Resource> r;
        uint64_t offset;
        if (!resolveRange(t.transform3x4, 48, kRaytracingTransform3x4ByteAlignment, what, r, offset))
            return false;
        std::memcpy(transform, r->hostData() + offset, 48);
    }

    uint64_t stride = t.vertexBuffer.strideInBytes;
    if (stride % 4 != 0 || (stride < 12 && t.vertexCount > 1)) {
        reportValidationError("%s: vertex stride %llu", what, static_cast<unsigned long long>(stride));
        return false;
    }
    Ref<Resource> vertexResource;
    uint64_t vertexOffset = 0;
    if (t.vertexCount && !resolveRange(t.vertexBuffer.startAddress, (t.vertexCount - 1) * stride + 12, 4,
                                       what, vertexResource, vertexOffset))
        return false;

    uint32_t isize = indexSize(t.indexFormat);
    Ref<Resource> indexResource;
    uint64_t indexOffset = 0;
    if (isize &&
        !resolveRange(t.indexBuffer, uint64_t(t.indexCount) * isize, isize, what, indexResource, indexOffset))
        return false;
    if (t.vertexCount == 0) {
        reportValidationError("%s: %llu triangles without vertices", what,
                              static_cast<unsigned long long>(triangles));
        return false;
    }

    RTCDevice device = detail::embreeDevice();
    RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    auto* vertices = static_cast<float*>(
        rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 12, t.vertexCount));
    auto* indices = static_cast<uint32_t*>(
        rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 12, triangles));
    if (!vertices || !indices) {
        rtcReleaseGeometry(geometry);
        reportValidationError("%s: out of memory for %llu triangles", what,
                              static_cast<unsigned long long>(triangles));
        return false;
    }

    const uint8_t* vsrc = vertexResource->hostData() + vertexOffset;
    forChunks(t.vertexCount, [&](uint64_t begin, uint64_t end) {
        for (uint64_t v = begin; v < end; ++v) {
            float p[3];
            std::memcpy(p, vsrc + v * stride, 12);
            float* out = vertices + 3 * v;
            if (hasTransform) {
                for (int r = 0; r < 3; ++r)
                    out[r] = transform[4 * r] * p[0] + transform[4 * r + 1] * p[1] +
                             transform[4 * r + 2] * p[2] + transform[4 * r + 3];
            } else {
                out[0] = p[0], out[1] = p[1], out[2] = p[2];
            }
        }
    });

    std::atomic<uint64_t> badTriangles{0};
    const uint8_t* isrc = isize ? indexResource->hostData() + indexOffset : nullptr;
    const uint32_t vertexCount = t.vertexCount;
    forChunks(triangles, [&](uint64_t begin, uint64_t end) {
        uint64_t bad = 0;
        for (uint64_t tri = begin; tri < end; ++tri) {
            uint32_t* out = indices + 3 * tri;
            for (int k = 0; k < 3; ++k) {
                uint64_t corner = 3 * tri + k;
                if (isize == 4) {
                    std::memcpy(&out[k], isrc + 4 * corner, 4);
                } else if (isize == 2) {
                    uint16_t v;
                    std::memcpy(&v, isrc + 2 * corner, 2);
                    out[k] = v;
                } else {
                    out[k] = static_cast<uint32_t>(corner);
                }
            }
            if (out[0] >= vertexCount || out[1] >= vertexCount || out[2] >= vertexCount) {
                // Out of range: the triangle keeps its number but can never be hit.
                out[0] = out[1] = out[2] = 0;
                ++bad;
            }
        }
        if (bad) badTriangles.fetch_add(bad, std::memory_order_relaxed);
    });
    if (badTriangles)
        reportValidationError("%s: %llu triangles index past the %u vertices and are left out", what,
                              static_cast<unsigned long long>(badTriangles.load()), vertexCount);

    user->flags = g.flags;
    user->index = index;
    user->indexSource = isize == 4 ? isrc : nullptr;
    rtcSetGeometryUserData(geometry, user);
    rtcCommitGeometry(geometry);
    rtcAttachGeometryByID(scene, geometry, index);
    rtcReleaseGeometry(geometry);
    return true;
}

RTCSceneFlags sceneFlags() { return RTC_SCENE_FLAG_CONTEXT_FILTER_FUNCTION; }

RTCBuildQuality buildQuality(BuildFlags flags) {
    // No spatial splits: a triangle lies in one leaf, so any-hit runs once per triangle.
    return any(flags & BuildFlags::PreferFastBuild) ? RTC_BUILD_QUALITY_LOW : RTC_BUILD_QUALITY_MEDIUM;
}

std::shared_ptr<AccelerationStructureData> buildBottomLevel(
    const BuildRaytracingAccelerationStructureInputs& in, const Sizes& sizes, uint64_t primitives) {
    auto data = std::make_shared<AccelerationStructureData>();
    data->type = Type::BottomLevel;
    data->flags = in.flags & ~BuildFlags::PerformUpdate;
    data->descCount = in.numDescs;
    data->primitiveCount = primitives;
    data->resultSize = sizes.result;
    data->compactedSize = sizes.compacted;
    data->geometries.resize(in.numDescs);
    data->shapes.reserve(in.numDescs);
    data->scene = rtcNewScene(detail::embreeDevice());
    rtcSetSceneFlags(data->scene, sceneFlags());
    rtcSetSceneBuildQuality(data->scene, buildQuality(in.flags));
    for (uint32_t i = 0; i < in.numDescs; ++i) {
        const RaytracingGeometryDesc& g = *in.geometry(i);
        uint64_t n;
        triangleCount(&g, i, n);
        data->shapes.push_back({g.type, g.flags, g.triangles.indexFormat, g.triangles.vertexFormat,
                                g.triangles.indexCount, g.triangles.vertexCount,
                                g.triangles.transform3x4 != 0});
        if (!any(g.flags & RaytracingGeometryFlags::Opaque)) data->anyNonOpaqueGeometry = true;
        data->geometries[i].flags = g.flags;
        data->geometries[i].index = i;
        if (!addTriangles(data->scene, g, i, n, &data->geometries[i])) return nullptr;
    }
    if (!data->geometries.empty()) {
        const RaytracingGeometryFlags first = data->geometries[0].flags;
        bool shared = true;
        for (const BuiltGeometry& g : data->geometries) shared &= g.flags == first;
        if (shared && static_cast<uint32_t>(first) < detail::kMixedGeometryFlags)
            data->sharedGeometryFlags = static_cast<uint32_t>(first);
    }
    commitScene(data->scene, primitives);
    return data;
}

// ---- Top level ----------------------------------------------------------------------

// Reads instance description i into out; false with a finding when it lies in no buffer.
bool readInstanceDesc(const BuildRaytracingAccelerationStructureInputs& in, const uint8_t* array, uint32_t i,
                      uint8_t out[64]) {
    if (in.descsLayout == ElementsLayout::Array) {
        std::memcpy(out, array + uint64_t(i) * 64, 64);
        return true;
    }
    uint64_t address;
    std::memcpy(&address, array + uint64_t(i) * 8, 8);
    Ref<Resource> r;
    uint64_t offset;
    char what[80];
    std::snprintf(what, sizeof what, "top-level build, instance %u", i);
    if (!resolveRange(address, 64, kRaytracingInstanceDescsByteAlignment, what, r, offset)) return false;
    std::memcpy(out, r->hostData() + offset, 64);
    return true;
}

std::shared_ptr<AccelerationStructureData> buildTopLevel(const BuildRaytracingAccelerationStructureInputs& in,
                                                         const Sizes& sizes) {
    const uint8_t* array = nullptr;
    Ref<Resource> arrayResource;
    if (in.numDescs) {
        uint64_t offset;
        uint64_t bytes = uint64_t(in.numDescs) * (in.descsLayout == ElementsLayout::Array ? 64 : 8);
        uint64_t alignment =
            in.descsLayout == ElementsLayout::Array ? kRaytracingInstanceDescsByteAlignment : 8;
        if (!resolveRange(in.instanceDescs, bytes, alignment, "top-level build, instance descriptions",
                          arrayResource, offset))
            return nullptr;
        array = arrayResource->hostData() + offset;
    }

    auto data = std::make_shared<AccelerationStructureData>();
    data->type = Type::TopLevel;
    data->flags = in.flags & ~BuildFlags::PerformUpdate;
    data->descCount = in.numDescs;
    data->resultSize = sizes.result;
    data->compactedSize = sizes.compacted;
    data->instances.resize(in.numDescs);

    // Decode every description first, resolving the bottom-level structures under the lock.
    {
        std::lock_guard<std::mutex> lock(g_tableMutex);
        for (uint32_t i = 0; i < in.numDescs; ++i) {
            uint8_t raw[64];
            if (!readInstanceDesc(in, array, i, raw)) return nullptr;
            BuiltInstance& inst = data->instances[i];
            uint32_t w48, w52;
            uint64_t blasAddress;
            std::memcpy(inst.objectToWorld, raw, 48);
            std::memcpy(&w48, raw + 48, 4);
            std::memcpy(&w52, raw + 52, 4);
            std::memcpy(&blasAddress, raw + 56, 8);
            inst.instanceId = w48 & 0xFFFFFFu;
            inst.mask = w48 >> 24;
            inst.contribution = w52 & 0xFFFFFFu;
            inst.instanceFlagBits = w52 >> 24;
            if (blasAddress == 0) continue;  // an inactive instance
            const Entry* e = findLive(blasAddress);
            if (!e || e->data->type != Type::BottomLevel) {
                reportValidationError(
                    "top-level build: instance %u names 0x%llx, which holds no live bottom-level structure",
                    i, static_cast<unsigned long long>(blasAddress));
                continue;
            }
            inst.blas = e->data;
            inst.geometryFlags = inst.blas->sharedGeometryFlags;
            if (inst.blas->geometries.size() == 1) inst.triangleIndices = inst.blas->geometries[0].indexSource;
            inst.active = invert3x4(inst.objectToWorld, inst.worldToObject);
        }
    }

    RTCDevice device = detail::embreeDevice();
    data->scene = rtcNewScene(device);
    rtcSetSceneFlags(data->scene, sceneFlags());
    rtcSetSceneBuildQuality(data->scene, buildQuality(in.flags));
    for (uint32_t i = 0; i < in.numDescs; ++i) {
        BuiltInstance& inst = data->instances[i];
        if (!inst.active) continue;
        ++data->primitiveCount;
        if (any(inst.flags() & RaytracingInstanceFlags::ForceNonOpaque) ||
            (!any(inst.flags() & RaytracingInstanceFlags::ForceOpaque) && inst.blas->anyNonOpaqueGeometry))
            data->needsFilter = true;
        RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_INSTANCE);
        rtcSetGeometryInstancedScene(g, inst.blas->scene);
        rtcSetGeometryTransform(g, 0, RTC_FORMAT_FLOAT3X4_ROW_MAJOR, inst.objectToWorld);
        rtcSetGeometryMask(g, inst.mask);
        rtcCommitGeometry(g);
        rtcAttachGeometryByID(data->scene, g, i);
        rtcReleaseGeometry(g);
    }
    commitScene(data->scene, data->primitiveCount);
    if (data->primitiveCount == 1) {
        static constexpr float kIdentity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        for (uint32_t i = 0; i < in.numDescs; ++i) {
            const BuiltInstance& inst = data->instances[i];
            // Exactly the identity: Embree's ray in object space is then the ray itself, bit
            // for bit, so the direct trace finds the same hits.
            if (inst.active && std::memcmp(inst.objectToWorld, kIdentity, sizeof kIdentity) == 0)
                data->directInstance = i;
        }
    }
    // Kernels trace through Embree from now on, unless someone installed another handler.
    if (!traceRayHandler()) setTraceRayHandler(traceRayThroughPipeline);
    return data;
}

}  // namespace

namespace detail {

std::string embreeDeviceConfig() {
    // Embree's builders run on as many threads as the pool, so both fit the processors the
    // process may use. NEBX_SOFTGPU_EMBREE adds device settings, e.g. "isa=sse2" to try
    // another kernel set.
    uint32_t threads = WorkerPool::instance().concurrency();
    std::string config = "threads=" + std::to_string(threads) + ",user_threads=" + std::to_string(threads);
    if (const char* extra = std::getenv("NEBX_SOFTGPU_EMBREE"); extra && *extra) {
        config += ',';
        config += extra;
    }
    return config;
}

RTCDevice embreeDevice() {
    static RTCDevice device = [] {
        RTCDevice d = rtcNewDevice(embreeDeviceConfig().c_str());
        if (d) rtcSetDeviceErrorFunction(d, embreeError, nullptr);
        return d;
    }();
    return device;
}

bool embreeTestsRayMasks() {
    static const bool tests =
        rtcGetDeviceProperty(embreeDevice(), RTC_DEVICE_PROPERTY_RAY_MASK_SUPPORTED) != 0;
    return tests;
}

const AccelerationStructureData* findTopLevelForTraceUncached(uint64_t address) {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    const Entry* e = findLive(address);
    const AccelerationStructureData* data = nullptr;
    if (!e)
        reportValidationError("traceRay: 0x%llx holds no live acceleration structure",
                              static_cast<unsigned long long>(address));
    else if (e->data->type != Type::TopLevel)
        reportValidationError("traceRay: 0x%llx holds a bottom-level structure",
                              static_cast<unsigned long long>(address));
    else
        data = e->data.get();
    t_topLevelTraceCache = {address, g_structureGeneration.load(std::memory_order_acquire), data};
    return data;
}

}  // namespace detail

// ---- Public operations --------------------------------------------------------------

Result getRaytracingAccelerationStructurePrebuildInfo(Device*,
                                                      const BuildRaytracingAccelerationStructureInputs& in,
                                                      RaytracingAccelerationStructurePrebuildInfo* info) {
    if (!info) return kErrorPointer;
    *info = {};
    Sizes sizes;
    uint64_t primitives;
    if (!computeSizes(in, sizes, primitives)) return kErrorInvalidArg;
    info->resultDataMaxSizeInBytes = sizes.result;
    info->scratchDataSizeInBytes = sizes.scratch;
    info->updateScratchDataSizeInBytes = sizes.updateScratch;
    return kOk;
}

namespace detail {

bool prepareBuild(const BuildRaytracingAccelerationStructureDesc& desc, PreparedBuild& out) {
    out = PreparedBuild{};
    const BuildRaytracingAccelerationStructureInputs& in = desc.inputs;
    Sizes sizes;
    uint64_t primitives;
    if (!computeSizes(in, sizes, primitives)) return false;
    bool update = any(in.flags & BuildFlags::PerformUpdate);

    Ref<Resource> dest;
    uint64_t destOffset;
    if (!resolveRange(desc.destAccelerationStructureData, sizes.result,
                      kRaytracingAccelerationStructureByteAlignment,
                      "acceleration-structure build destination", dest, destOffset))
        return false;
    checkStructureBuffer(dest.get(), "acceleration-structure build destination");
    uint64_t scratchBytes = update ? sizes.updateScratch : sizes.scratch;
    Ref<Resource> scratch;
    uint64_t scratchOffset;
    if (!resolveRange(desc.scratchAccelerationStructureData, std::max<uint64_t>(scratchBytes, 1),
                      kRaytracingAccelerationStructureByteAlignment, "acceleration-structure build scratch",
                      scratch, scratchOffset))
        return false;
    uint64_t destAddress = desc.destAccelerationStructureData;
    uint64_t scratchAddress = desc.scratchAccelerationStructureData;
    if (scratchAddress < destAddress + sizes.result && destAddress < scratchAddress + scratchBytes) {
        reportValidationError("acceleration-structure build: scratch 0x%llx overlaps the destination 0x%llx",
                              static_cast<unsigned long long>(scratchAddress),
                              static_cast<unsigned long long>(destAddress));
        return false;
    }

    uint32_t buildCount = 1;
    if (update) {
        uint64_t source = desc.sourceAccelerationStructureData;
        std::lock_guard<std::mutex> lock(g_tableMutex);
        const Entry* e = source ? findLive(source) : nullptr;
        const char* refusal = nullptr;
        if (!e)
            refusal = "its source holds no live structure";
        else if (e->data->type != in.type)
            refusal = "its source is of the other level";
        else if (!any(e->data->flags & BuildFlags::AllowUpdate))
            refusal = "its source was not built with AllowUpdate";
        else if (e->data->flags != (in.flags & ~BuildFlags::PerformUpdate))
            refusal = "its flags differ from those of the source build";
        else if (e->data->descCount != in.numDescs)
            refusal = "its description count differs from that of the source build";
        else if (source != destAddress && source < destAddress + sizes.result &&
                 destAddress < source + e->size)
            refusal = "its destination overlaps the source without being it";
        if (!refusal && in.type == Type::BottomLevel) {
            for (uint32_t i = 0; i < in.numDescs && !refusal; ++i) {
                const RaytracingGeometryDesc& g = *in.geometry(i);
                GeometryShape s{g.type,
                                g.flags,
                                g.triangles.indexFormat,
                                g.triangles.vertexFormat,
                                g.triangles.indexCount,
                                g.triangles.vertexCount,
                                g.triangles.transform3x4 != 0};
                if (!(s == e->data->shapes[i]))
                    refusal = "a geometry differs from the source build in more than its vertices";
            }
        }
        if (refusal) {
            reportValidationError("acceleration-structure update at 0x%llx refused: %s",
                                  static_cast<unsigned long long>(destAddress), refusal);
            return false;
        }
        buildCount = e->data->buildCount + 1;
    }

    std::shared_ptr<AccelerationStructureData> data =
        in.type == Type::BottomLevel ? buildBottomLevel(in, sizes, primitives) : buildTopLevel(in, sizes);
    if (!data) return false;
    data->buildCount = buildCount;
    out.data = std::move(data);
    out.dest = std::move(dest);
    out.destOffset = destOffset;
    out.destAddress = destAddress;
    out.size = sizes.result;
    return true;
}

void placeBuild(PreparedBuild& build) {
    registerAt(build.destAddress, build.dest.get(), build.dest->hostData() + build.destOffset,
               std::move(build.data), build.size, false);
    build = PreparedBuild{};
}

}  // namespace detail

bool buildRaytracingAccelerationStructure(const BuildRaytracingAccelerationStructureDesc& desc) {
    detail::PreparedBuild build;
    if (!detail::prepareBuild(desc, build)) return false;
    detail::placeBuild(build);
    return true;
}

bool copyRaytracingAccelerationStructure(uint64_t dest, uint64_t source,
                                         RaytracingAccelerationStructureCopyMode mode) {
    if (mode != RaytracingAccelerationStructureCopyMode::Clone &&
        mode != RaytracingAccelerationStructureCopyMode::Compact) {
        reportValidationError("acceleration-structure copy mode %u is not supported",
                              static_cast<unsigned>(mode));
        return false;
    }
    bool compact = mode == RaytracingAccelerationStructureCopyMode::Compact;
    std::shared_ptr<AccelerationStructureData> data;
    uint64_t size;
    bool compacted;
    {
        std::lock_guard<std::mutex> lock(g_tableMutex);
        const Entry* e = findLive(source);
        if (!e) {
            reportValidationError("acceleration-structure copy: source 0x%llx holds no live structure",
                                  static_cast<unsigned long long>(source));
            return false;
        }
        if (compact && !any(e->data->flags & BuildFlags::AllowCompaction)) {
            reportValidationError(
                "acceleration-structure compaction: source 0x%llx was not built with AllowCompaction",
                static_cast<unsigned long long>(source));
            return false;
        }
        data = e->data;
        size = compact ? data->compactedSize : e->size;
        compacted = compact || e->compacted;
        if (dest < source + e->size && source < dest + size) {
            reportValidationError(
                "acceleration-structure copy: destination 0x%llx overlaps the source 0x%llx",
                static_cast<unsigned long long>(dest), static_cast<unsigned long long>(source));
            return false;
        }
    }
    Ref<Resource> r;
    uint64_t offset;
    if (!resolveRange(dest, size, kRaytracingAccelerationStructureByteAlignment,
                      "acceleration-structure copy destination", r, offset))
        return false;
    checkStructureBuffer(r.get(), "acceleration-structure copy destination");
    registerAt(dest, r.get(), r->hostData() + offset, std::move(data), size, compacted);
    return true;
}

bool emitRaytracingAccelerationStructurePostbuildInfo(
    const RaytracingAccelerationStructurePostbuildInfoDesc& desc, uint32_t sourceCount,
    const uint64_t* sources) {
    using InfoType = RaytracingAccelerationStructurePostbuildInfoType;
    if (desc.infoType != InfoType::CompactedSize && desc.infoType != InfoType::CurrentSize) {
        reportValidationError("post-build information of type %u is not supported",
                              static_cast<unsigned>(desc.infoType));
        return false;
    }
    if (sourceCount && !sources) {
        reportValidationError("post-build information for %u structures without their addresses",
                              sourceCount);
        return false;
    }
    Ref<Resource> r;
    uint64_t offset;
    if (!resolveRange(desc.destBuffer, uint64_t(sourceCount) * 8, kRaytracingPostbuildInfoByteAlignment,
                      "post-build information destination", r, offset))
        return false;
    std::vector<uint64_t> values(sourceCount);
    {
        std::lock_guard<std::mutex> lock(g_tableMutex);
        for (uint32_t i = 0; i < sourceCount; ++i) {
            const Entry* e = findLive(sources[i]);
            if (!e) {
                reportValidationError("post-build information: source %u (0x%llx) holds no live structure", i,
                                      static_cast<unsigned long long>(sources[i]));
                return false;
            }
            if (desc.infoType == InfoType::CompactedSize) {
                if (!any(e->data->flags & BuildFlags::AllowCompaction)) {
                    reportValidationError(
                        "post-build compacted size: source %u (0x%llx) was not built with AllowCompaction", i,
                        static_cast<unsigned long long>(sources[i]));
                    return false;
                }
                values[i] = e->data->compactedSize;
            } else {
                values[i] = e->size;
            }
        }
    }
    if (sourceCount) std::memcpy(r->hostData() + offset, values.data(), size_t(sourceCount) * 8);
    return true;
}

bool describeAccelerationStructure(uint64_t address, AccelerationStructureInfo* info) {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    const Entry* e = findLive(address);
    if (!e) return false;
    if (info) {
        info->type = e->data->type;
        info->buildFlags = e->data->flags;
        info->descCount = e->data->descCount;
        info->primitiveCount = e->data->primitiveCount;
        info->sizeInBytes = e->size;
        info->compactedSizeInBytes = e->data->compactedSize;
        info->compacted = e->compacted;
        info->buildCount = e->data->buildCount;
    }
    return true;
}

uint32_t liveAccelerationStructureCount() {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    sweep();
    return static_cast<uint32_t>(table().size());
}

}  // namespace softgpu
