#include "platform/softgpu/acceleration_structure.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include <sys/resource.h>
#include <unistd.h>

#include "platform/os/usable_processors.h"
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
using detail::FlatChunk;
using detail::FlatLevel;
using detail::FlatMember;
using detail::FlatSpan;
using detail::g_structureGeneration;
using detail::GeometryShape;
using detail::kNoDirectInstance;
using detail::kNoInstance;
using BuildFlags = RaytracingAccelerationStructureBuildFlags;
using Type = RaytracingAccelerationStructureType;

std::atomic<uint64_t> detail::g_structureGeneration{1};
std::atomic<bool> detail::g_flattenTopLevels{true};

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

// What Embree's structures hold, and the most they may (0: no limit; tests set one, and
// NEBX_SOFTGPU_EMBREE_MEMORY in bytes does for a process). A refused allocation cancels the
// call that asked for it with Embree's out-of-memory error, as the system's refusal does.
std::atomic<int64_t> g_embreeBytes{0};
std::atomic<int64_t> g_embreeLimit{[] {
    const char* v = std::getenv("NEBX_SOFTGPU_EMBREE_MEMORY");
    if (!v || !*v) return int64_t(0);
    char* end = nullptr;
    const long long bytes = std::strtoll(v, &end, 10);
    if (*end || bytes < 0 || !std::isdigit(static_cast<unsigned char>(*v))) {
        std::fprintf(stderr, "softgpu: NEBX_SOFTGPU_EMBREE_MEMORY=%s is not a number of bytes; no limit\n",
                     v);
        return int64_t(0);
    }
    return int64_t(bytes);
}()};

// How often the structures gave memory back or the limit was raised or lifted.
std::atomic<uint64_t> g_embreeGivenBack{0};

// Set on the threads joined in a build over the worker pool: their allocations past the limit
// are let happen and mark the build failed here instead (see commitScene).
thread_local std::atomic<bool>* t_joinedBuildOverran = nullptr;

// The most the structures may hold during this thread's part of a large build, so that the
// monitor refuses before the system's own limit does (see commitScene); 0: no such bound.
thread_local int64_t t_systemCap = 0;

bool embreeMemory(void*, ssize_t bytes, bool post) {
    const int64_t now = g_embreeBytes.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    if (bytes < 0) g_embreeGivenBack.fetch_add(1, std::memory_order_relaxed);
    int64_t limit = g_embreeLimit.load(std::memory_order_relaxed);
    if (t_systemCap > 0 && (limit <= 0 || t_systemCap < limit)) limit = t_systemCap;
    if (bytes <= 0 || limit <= 0 || now <= limit) return true;
    if (t_joinedBuildOverran) {
        t_joinedBuildOverran->store(true, std::memory_order_relaxed);
        return true;
    }
    // Refused before it happens, the allocation never will; after, it is freed later.
    if (!post) g_embreeBytes.fetch_sub(bytes, std::memory_order_relaxed);
    return false;
}

// ---- The system's own limits ---------------------------------------------------------

using detail::kNoRoomLimit;

// A limit this high is none: a memory cgroup v1 without one reads as the largest page-aligned
// 64-bit number, and sums with such a room would overflow.
constexpr int64_t kUnlimitedFrom = int64_t(1) << 62;

int64_t readBytes(const std::string& file) {
    std::ifstream in(file);
    std::string word;
    if (!(in >> word) || word == "max") return kNoRoomLimit;
    char* end = nullptr;
    const long long v = std::strtoll(word.c_str(), &end, 10);
    return *end || v < 0 ? kNoRoomLimit : int64_t(v);
}

// The page cache a group's usage counts, which the kernel drops before it refuses anything:
// the file pages on its lists in memory.stat (v1: the totals over the group and those below).
int64_t reclaimableBytes(const std::string& statFile, bool v2) {
    std::ifstream in(statFile);
    std::string key;
    int64_t value = 0, sum = 0;
    while (in >> key >> value)
        if (key == (v2 ? "active_file" : "total_active_file") ||
            key == (v2 ? "inactive_file" : "total_inactive_file"))
            sum += std::max<int64_t>(0, value);
    return sum;
}

// The room the memory controller's limits leave in these groups (v2: memory.max less
// memory.current; v1: the limit and usage in bytes), the page cache they count taken as room.
int64_t cgroupRoom(const kxos::CgroupFolders& groups) {
    int64_t room = kNoRoomLimit;
    for (const std::string& dir : groups.folders) {
        const bool v2 = groups.v2;
        const int64_t most = readBytes(dir + (v2 ? "/memory.max" : "/memory.limit_in_bytes"));
        if (most >= kUnlimitedFrom) continue;
        const int64_t used = readBytes(dir + (v2 ? "/memory.current" : "/memory.usage_in_bytes"));
        if (used == kNoRoomLimit) continue;
        const int64_t held = std::max<int64_t>(0, used - reclaimableBytes(dir + "/memory.stat", v2));
        room = std::min(room, std::max<int64_t>(0, most - held));
    }
    return room;
}

// Embree keeps each thread's first error since it was last read: reading it before a build
// forgets what earlier calls of the thread left there.
void forgetEmbreeError() { rtcGetDeviceError(detail::embreeDevice()); }
bool embreeFailed() { return rtcGetDeviceError(detail::embreeDevice()) != RTC_ERROR_NONE; }

// The finding of a build that Embree could not complete; its structure is released and never
// traced.
void reportFailedCommit(const char* what, uint64_t count, const char* of) {
    reportValidationError("%s: not enough memory to build the acceleration structure of %llu %s", what,
                          static_cast<unsigned long long>(count), of);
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
// Where top-level builds that found no memory dropped their structure, until one is placed
// there again or the buffer goes away: a ray sent there meets nothing, and its finding says
// why (the frame loop drops a frame whose refit found no memory, which it learns only once the
// frame ran). Each drop is said once, by the first trace that meets it: every worker's cache
// misses again whenever any structure changes, and a frame's rays would repeat it by the
// hundred. Under g_lostMutex, which may be taken under g_tableMutex but not the other way:
// a buffer dies (and forgets its drops) wherever its last reference goes, the table's liveness
// checks among them. g_lostTopLevelCount lets a buffer's death skip the lock.
struct LostTopLevel {
    const Resource* resource = nullptr;  // the buffer built into, identity only
    bool said = false;
};
std::map<uint64_t, LostTopLevel>& lostTopLevels() {
    static std::map<uint64_t, LostTopLevel> s;
    return s;
}
std::mutex g_lostMutex;
std::atomic<size_t> g_lostTopLevelCount{0};

// Forgets the drops at addresses in [begin, end), only those built into `resource` unless it is
// null: a placed buffer over the same bytes keeps its own. True when there was one.
bool forgetLostTopLevels(uint64_t begin, uint64_t end, const Resource* resource = nullptr) {
    std::lock_guard<std::mutex> lock(g_lostMutex);
    auto& lost = lostTopLevels();
    bool forgot = false;
    for (auto it = lost.lower_bound(begin); it != lost.end() && it->first < end;) {
        if (resource && it->second.resource != resource) {
            ++it;
            continue;
        }
        it = lost.erase(it);
        forgot = true;
    }
    g_lostTopLevelCount.store(lost.size(), std::memory_order_relaxed);
    return forgot;
}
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
    forgetLostTopLevels(address, address + size);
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
// False when the build failed (out of memory): Embree tells the joining thread that met the
// failure, and the calling thread of what it did to the scene and its geometries before. The
// scene is then not committed and must not be traced.
// A joined build must never be cancelled part way: every joined thread waits on the build's
// task group, each rethrows the one exception it caught, and one frees it while another still
// reads it (a worker's heap damaged, a crash now and then). So the memory monitor lets such a
// build finish past the limit and it fails afterwards, its scene released by the caller.
// The system's own limits (RLIMIT_AS, a memory cgroup) cancel it just so, with std::bad_alloc
// in whichever thread asks: they are read once as a large build starts, and the build fans out
// only when what it may need fits with room to spare; else it runs on the calling thread alone,
// where the monitor refuses what would come near them and Embree's error handling survives it.
bool commitScene(RTCScene scene, uint64_t primitives) {
    constexpr uint64_t kParallelCommit = 1 << 14;
    if (primitives < kParallelCommit) {
        rtcJoinCommitScene(scene);
        return !embreeFailed();
    }
    // What a build may hold at its peak: Embree's peak was 126 to 141 bytes a triangle (20,000 to
    // 1.3 million, every build quality), taken well above for what the system maps besides
    // (allocator rounding, 2 MiB pages, the threads' malloc arenas).
    constexpr int64_t kBytesPerPrimitive = 512;
    constexpr int64_t kSpareBytes = int64_t(256) << 20;
    const int64_t room = detail::systemMemoryRoom();
    int64_t cap = 0;
    if (room != kNoRoomLimit) {
        const int64_t held = g_embreeBytes.load(std::memory_order_relaxed);
        // A margin for what the system gives besides Embree's blocks, as above.
        cap = std::max<int64_t>(1, held + room - std::min(kSpareBytes, room / 3));
        if (room < kSpareBytes + int64_t(primitives) * kBytesPerPrimitive) {
            t_systemCap = cap;
            rtcJoinCommitScene(scene);
            t_systemCap = 0;
            return !embreeFailed();
        }
    }
    std::atomic<bool> failed{embreeFailed()}, overran{false};
    detail::WorkerPool& pool = detail::WorkerPool::instance();
    pool.parallelFor(pool.concurrency(), [&](uint32_t) {
        forgetEmbreeError();
        t_joinedBuildOverran = &overran;
        t_systemCap = cap;
        rtcJoinCommitScene(scene);
        t_systemCap = 0;
        t_joinedBuildOverran = nullptr;
        if (embreeFailed()) failed.store(true, std::memory_order_relaxed);
    });
    return !failed.load() && !overran.load();
}

// Beyond this distance from the origin (geographic coordinates, a model placed in world space
// kilometres away) Embree's fast traversal loses hits: rays slip between neighbouring boxes and
// triangles where the floats are coarse beside the geometry, and the image shows streaks and
// holes. Robust traversal costs about a tenth of the trace time, so only such structures take
// it; the flag must be set before the first commit.
constexpr float kRobustBeyond = 65536.0f;

float reachOf(const float* xyz, uint64_t vertices) {
    float reach = 0;
    for (uint64_t k = 0; k < 3 * vertices; ++k) reach = std::max(reach, std::fabs(xyz[k]));
    return reach;
}

void robustWhereFar(RTCScene scene, float reach) {
    if (reach > kRobustBeyond)
        rtcSetSceneFlags(scene, RTCSceneFlags(rtcGetSceneFlags(scene) | RTC_SCENE_FLAG_ROBUST));
}

// How far from the origin the instances left at the instance level reach: the corners of their
// structures' bounds, placed.
float instancedReach(const AccelerationStructureData& data, const std::vector<uint8_t>& flatten) {
    float reach = 0;
    for (size_t i = 0; i < data.instances.size(); ++i) {
        const BuiltInstance& inst = data.instances[i];
        if (!inst.active || flatten[i] || !inst.blas) continue;
        RTCBounds b;
        rtcGetSceneBounds(inst.blas->scene, &b);
        if (!(b.lower_x <= b.upper_x)) continue;  // nothing in it
        const float* t = inst.objectToWorld;
        for (int corner = 0; corner < 8; ++corner) {
            const float p[3] = {corner & 1 ? b.upper_x : b.lower_x, corner & 2 ? b.upper_y : b.lower_y,
                                corner & 4 ? b.upper_z : b.lower_z};
            for (int r = 0; r < 3; ++r)
                reach = std::max(reach, std::fabs(t[4 * r] * p[0] + t[4 * r + 1] * p[1] +
                                                  t[4 * r + 2] * p[2] + t[4 * r + 3]));
        }
    }
    return reach;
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
        if (geometry) rtcReleaseGeometry(geometry);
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
    user->vertices = vertices;
    user->indices = indices;
    user->vertexCount = t.vertexCount;
    user->triangleCount = static_cast<uint32_t>(triangles);
    rtcSetGeometryUserData(geometry, user);
    rtcCommitGeometry(geometry);
    rtcAttachGeometryByID(scene, geometry, index);
    rtcReleaseGeometry(geometry);
    return true;
}

RTCSceneFlags sceneFlags() { return RTC_SCENE_FLAG_CONTEXT_FILTER_FUNCTION; }

// NEBX_SOFTGPU_BUILD_QUALITY=low, medium or high builds every tree that may take it at that
// quality, to compare the trees on one scene; unset, the flags decide.
int forcedBuildQuality() {
    static const int forced = [] {
        const char* v = std::getenv("NEBX_SOFTGPU_BUILD_QUALITY");
        if (!v || !*v) return -1;
        const std::string s(v);
        if (s == "low") return int(RTC_BUILD_QUALITY_LOW);
        if (s == "medium") return int(RTC_BUILD_QUALITY_MEDIUM);
        if (s == "high") return int(RTC_BUILD_QUALITY_HIGH);
        std::fprintf(stderr, "softgpu: NEBX_SOFTGPU_BUILD_QUALITY=%s is not low, medium or high; ignored\n",
                     v);
        return -1;
    }();
    return forced;
}

// Spatial splits (high quality) put a triangle in as many leaves as it crosses, and Embree
// then runs the filter once per leaf: only a tree whose hits never run an any-hit kernel may
// take them, one built for the fastest trace that is never updated. A tree that may be
// updated, or asked to build fast, keeps medium or low.
RTCBuildQuality buildQuality(BuildFlags flags, bool anyHit) {
    RTCBuildQuality q = RTC_BUILD_QUALITY_MEDIUM;
    if (any(flags & BuildFlags::PreferFastBuild))
        q = RTC_BUILD_QUALITY_LOW;
    else if (any(flags & BuildFlags::PreferFastTrace) && !any(flags & BuildFlags::AllowUpdate))
        q = RTC_BUILD_QUALITY_HIGH;
    if (const int forced = forcedBuildQuality(); forced >= 0) q = RTCBuildQuality(forced);
    return anyHit && q == RTC_BUILD_QUALITY_HIGH ? RTC_BUILD_QUALITY_MEDIUM : q;
}

// Drops the structure at the destination of a build that failed for want of memory: the
// build overwrote it (a top level may also have changed the flat part it shares), so it no
// longer holds what was asked for and must not be traced as if it did.
void forgetFailedDestination(uint64_t address) {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    auto& t = table();
    auto it = t.find(address);
    if (it == t.end()) return;
    t.erase(it);
    g_structureGeneration.fetch_add(1, std::memory_order_release);
}

std::shared_ptr<AccelerationStructureData> buildBottomLevel(
    const BuildRaytracingAccelerationStructureInputs& in, const Sizes& sizes, uint64_t primitives,
    uint64_t destAddress) {
    forgetEmbreeError();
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
    if (!data->scene) {
        reportFailedCommit("bottom-level build", primitives, "triangles");
        forgetFailedDestination(destAddress);
        return nullptr;
    }
    rtcSetSceneFlags(data->scene, sceneFlags());
    for (uint32_t i = 0; i < in.numDescs; ++i) {
        const RaytracingGeometryDesc& g = *in.geometry(i);
        uint64_t n;
        triangleCount(&g, i, n);
        data->shapes.push_back({g.type, g.flags, g.triangles.indexFormat, g.triangles.vertexFormat,
                                g.triangles.indexCount, g.triangles.vertexCount,
                                g.triangles.transform3x4 != 0});
        if (!any(g.flags & RaytracingGeometryFlags::Opaque)) data->anyNonOpaqueGeometry = true;
        if (any(g.flags & RaytracingGeometryFlags::NoDuplicateAnyhitInvocation))
            data->anyNoDuplicateAnyHit = true;
        data->geometries[i].flags = g.flags;
        data->geometries[i].index = i;
        if (!addTriangles(data->scene, g, i, n, &data->geometries[i])) {
            if (embreeFailed()) forgetFailedDestination(destAddress);  // its copies found no memory
            return nullptr;
        }
    }
    if (!data->geometries.empty()) {
        const RaytracingGeometryFlags first = data->geometries[0].flags;
        bool shared = true;
        for (const BuiltGeometry& g : data->geometries) shared &= g.flags == first;
        if (shared && static_cast<uint32_t>(first) < detail::kMixedGeometryFlags)
            data->sharedGeometryFlags = static_cast<uint32_t>(first);
    }
    float reach = 0;
    for (const BuiltGeometry& g : data->geometries)
        if (g.vertices) reach = std::max(reach, reachOf(g.vertices, g.vertexCount));
    robustWhereFar(data->scene, reach);
    // An instance may still force the hits of an opaque geometry through any-hit, which the
    // API allows to run more than once unless the geometry asks otherwise.
    data->quality = buildQuality(in.flags, data->anyNonOpaqueGeometry || data->anyNoDuplicateAnyHit);
    rtcSetSceneBuildQuality(data->scene, data->quality);
    if (!commitScene(data->scene, primitives)) {
        reportFailedCommit("bottom-level build", primitives, "triangles");
        forgetFailedDestination(destAddress);
        return nullptr;
    }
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

// ---- The flat part of a top level ---------------------------------------------------

constexpr float kIdentity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
bool isIdentity(const float m[12]) { return std::memcmp(m, kIdentity, sizeof kIdentity) == 0; }

// A transform whose linear part turns space inside out: its triangles wind the other way.
bool mirrors(const float m[12]) {
    double det = double(m[0]) * (double(m[5]) * m[10] - double(m[6]) * m[9]) -
                 double(m[1]) * (double(m[4]) * m[10] - double(m[6]) * m[8]) +
                 double(m[2]) * (double(m[4]) * m[9] - double(m[5]) * m[8]);
    return det < 0;
}

// Whether instance i is where it was in the top level built before (same structure, transform
// and mask): an instance that is moving is better left at the instance level.
bool unchangedSince(const AccelerationStructureData* before, const BuiltInstance& inst, uint32_t i) {
    if (!before || i >= before->instances.size()) return false;
    const BuiltInstance& was = before->instances[i];
    return was.active && was.blas == inst.blas && was.mask == inst.mask &&
           std::memcmp(was.objectToWorld, inst.objectToWorld, sizeof was.objectToWorld) == 0;
}

// Chunks of the flat part hold at most this many triangles, so that a chunk's numbers fit.
constexpr uint64_t kChunkTriangles = uint64_t(1) << 24;

// A new flat part of the instances marked 1 in `flat` (which become 2), in chunks by mask.
std::shared_ptr<FlatLevel> buildFlatLevel(const std::vector<BuiltInstance>& instances,
                                          std::vector<uint8_t>& flat, RTCBuildQuality quality) {
    auto f = std::make_shared<FlatLevel>();
    f->quality = quality;
    // Lay the members out first: chunks by mask in the order the masks first come.
    std::vector<uint32_t> chunkOfMask(256, kNoInstance);
    for (uint32_t i = 0; i < instances.size(); ++i) {
        if (flat[i] != 1) continue;
        const BuiltInstance& inst = instances[i];
        flat[i] = 2;
        uint32_t& c = chunkOfMask[inst.mask & 0xFF];
        uint64_t vertices = 0;
        for (const BuiltGeometry& g : inst.blas->geometries) vertices += g.vertexCount;
        if (c == kNoInstance || f->chunks[c].triangleCount + inst.blas->primitiveCount > kChunkTriangles ||
            f->chunks[c].vertexCount + vertices > UINT32_MAX) {
            c = static_cast<uint32_t>(f->chunks.size());
            f->chunks.emplace_back();
            f->chunks.back().mask = inst.mask;
        }
        FlatChunk& chunk = f->chunks[c];
        FlatMember m;
        m.instance = i;
        m.mask = inst.mask;
        m.firstSpan = static_cast<uint32_t>(f->spans.size());
        m.triangles = inst.blas->primitiveCount;
        std::memcpy(m.objectToWorld, inst.objectToWorld, sizeof m.objectToWorld);
        m.blas = inst.blas;
        for (const BuiltGeometry& g : inst.blas->geometries) {
            if (g.triangleCount == 0) continue;
            FlatSpan span;
            span.instance = i;
            span.geometryIndex = g.index;
            span.chunk = c;
            span.firstTriangle = chunk.triangleCount;
            span.firstVertex = chunk.vertexCount;
            span.vertexCount = g.vertexCount;
            span.flags = g.flags;
            span.mirrored = mirrors(inst.objectToWorld);
            span.indexSource = g.indexSource;
            chunk.triangleCount += g.triangleCount;
            chunk.vertexCount += g.vertexCount;
            f->spans.push_back(span);
        }
        m.spanCount = static_cast<uint32_t>(f->spans.size()) - m.firstSpan;
        f->triangles += m.triangles;
        f->members.push_back(std::move(m));
    }
    RTCDevice device = detail::embreeDevice();
    f->scene = rtcNewScene(device);
    if (!f->scene) {
        reportFailedCommit("top-level build, flat part", f->triangles, "triangles");
        return nullptr;
    }
    rtcSetSceneFlags(f->scene, sceneFlags());
    rtcSetSceneBuildQuality(f->scene, quality);
    std::vector<RTCGeometry> geometries;
    for (FlatChunk& c : f->chunks) {
        RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        if (!g) {
            reportValidationError("top-level build: out of memory for %u triangles", c.triangleCount);
            for (RTCGeometry e : geometries) rtcReleaseGeometry(e);
            return nullptr;
        }
        c.vertices = static_cast<float*>(
            rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 12, c.vertexCount));
        c.indices = static_cast<uint32_t*>(
            rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 12, c.triangleCount));
        geometries.push_back(g);
        if (!c.vertices || !c.indices) {
            reportValidationError("top-level build: out of memory for %u triangles", c.triangleCount);
            for (RTCGeometry e : geometries) rtcReleaseGeometry(e);
            return nullptr;
        }
    }
    // Then the triangles, in world space, member by member on the pool.
    std::vector<float> memberReach(f->members.size() + 1, 0.0f);
    auto place = [&](uint32_t member) {
        const FlatMember& m = f->members[member];
        const float* t = m.objectToWorld;
        const auto& sources = m.blas->geometries;
        uint32_t k = 0;
        for (const BuiltGeometry& g : sources) {
            if (g.triangleCount == 0) continue;
            const uint32_t spanIndex = m.firstSpan + k++;
            const FlatSpan& span = f->spans[spanIndex];
            FlatChunk& c = f->chunks[span.chunk];
            float* out = c.vertices + 3 * size_t(span.firstVertex);
            for (uint32_t v = 0; v < g.vertexCount; ++v) {
                const float* p = g.vertices + 3 * size_t(v);
                for (int r = 0; r < 3; ++r)
                    out[3 * v + r] =
                        t[4 * r] * p[0] + t[4 * r + 1] * p[1] + t[4 * r + 2] * p[2] + t[4 * r + 3];
            }
            uint32_t* indices = c.indices + 3 * size_t(span.firstTriangle);
            for (uint32_t n = 0; n < 3 * g.triangleCount; ++n) indices[n] = g.indices[n] + span.firstVertex;
            memberReach[member] = std::max(memberReach[member], reachOf(out, g.vertexCount));
        }
    };
    const uint32_t count = static_cast<uint32_t>(f->members.size());
    if (f->triangles < (1 << 14)) {
        for (uint32_t m = 0; m < count; ++m) place(m);
    } else {
        constexpr uint32_t kPerTask = 64;
        detail::WorkerPool::instance().parallelFor((count + kPerTask - 1) / kPerTask, [&](uint32_t task) {
            for (uint32_t m = task * kPerTask; m < std::min(count, (task + 1) * kPerTask); ++m) place(m);
        });
    }
    for (uint32_t id = 0; id < geometries.size(); ++id) {
        rtcSetGeometryMask(geometries[id], f->chunks[id].mask);
        rtcCommitGeometry(geometries[id]);
        rtcAttachGeometryByID(f->scene, geometries[id], id);
        rtcReleaseGeometry(geometries[id]);
    }
    robustWhereFar(f->scene, *std::max_element(memberReach.begin(), memberReach.end()));
    if (!commitScene(f->scene, f->triangles)) {
        reportFailedCommit("top-level build, flat part", f->triangles, "triangles");
        return nullptr;
    }
    return f;
}

// Collapses a member's triangles to a point, where no ray hits them.
void collapseMember(FlatLevel& f, const FlatMember& m) {
    for (uint32_t s = m.firstSpan; s < m.firstSpan + m.spanCount; ++s) {
        FlatSpan& span = f.spans[s];
        FlatChunk& c = f.chunks[span.chunk];
        float* v = c.vertices + 3 * size_t(span.firstVertex);
        for (uint32_t k = 1; k < span.vertexCount; ++k) std::memcpy(v + 3 * k, v, 12);
        span.instance = kNoInstance;
        c.changed = true;
    }
    f.collapsedTriangles += m.triangles;
}

// The flat part of the top level built before at address, with that structure, when nothing
// else holds the part (a copy of the structure shares it, and must keep seeing what it saw).
// Under g_tableMutex.
std::shared_ptr<FlatLevel> takeOverFlatLevel(uint64_t address,
                                             std::shared_ptr<const AccelerationStructureData>& before) {
    auto& t = table();
    auto it = t.find(address);
    if (it == t.end() || !isLive(address, it->second) || it->second.data->type != Type::TopLevel)
        return nullptr;
    before = it->second.data;
    const std::shared_ptr<FlatLevel>& flat = it->second.data->flat;
    if (before.use_count() != 2 || !flat || flat.use_count() != 1) return nullptr;
    return flat;
}

// Brings a taken-over flat part to the instances marked 1 in `flat`: members that stay as
// they were are marked 2; the others are collapsed. False when the part should rather be
// built afresh: when what it wastes, or what stays outside it that could be in, grows large,
// or when its commit failed (it is then fit for nothing).
bool updateFlatLevel(FlatLevel& f, const std::vector<BuiltInstance>& instances, std::vector<uint8_t>& flat,
                     const AccelerationStructureData* before) {
    uint64_t leaving = 0;
    std::vector<uint8_t> stays(f.members.size());
    for (size_t k = 0; k < f.members.size(); ++k) {
        const FlatMember& m = f.members[k];
        const BuiltInstance* inst = m.instance < instances.size() ? &instances[m.instance] : nullptr;
        stays[k] = inst && flat[m.instance] == 1 && inst->blas == m.blas && inst->mask == m.mask &&
                   std::memcmp(inst->objectToWorld, m.objectToWorld, sizeof m.objectToWorld) == 0;
        if (!stays[k]) leaving += m.triangles;
        if (stays[k]) flat[m.instance] = 2;
    }
    uint64_t outside = 0;  // settled instances that could join
    for (uint32_t i = 0; i < instances.size(); ++i)
        if (flat[i] == 1 && unchangedSince(before, instances[i], i))
            outside += instances[i].blas->primitiveCount;
    const uint64_t live = f.triangles - f.collapsedTriangles - leaving;
    if ((f.collapsedTriangles + leaving) > live || 4 * outside > live + 4096) {
        for (uint8_t& v : flat) v = v == 2 ? 1 : v;
        return false;
    }
    std::vector<FlatMember> kept;
    kept.reserve(f.members.size());
    for (size_t k = 0; k < f.members.size(); ++k) {
        if (stays[k])
            kept.push_back(std::move(f.members[k]));
        else
            collapseMember(f, f.members[k]);
    }
    f.members = std::move(kept);
    bool changed = false;
    for (uint32_t id = 0; id < f.chunks.size(); ++id) {
        FlatChunk& c = f.chunks[id];
        if (!c.changed) continue;
        RTCGeometry g = rtcGetGeometry(f.scene, id);
        rtcUpdateGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0);
        rtcCommitGeometry(g);
        c.changed = false;
        changed = true;
    }
    if (changed && !commitScene(f.scene, f.triangles)) {
        reportFailedCommit("top-level build, flat part", f.triangles, "triangles");
        for (uint8_t& v : flat) v = v == 2 ? 1 : v;
        return false;
    }
    return true;
}

// Marks (1) the active instances whose bottom-level structure no other active instance
// uses: they need no instance level.
std::vector<uint8_t> instancesToFlatten(const std::vector<BuiltInstance>& instances) {
    std::vector<uint8_t> flat(instances.size(), 0);
    std::vector<const AccelerationStructureData*> used;
    used.reserve(instances.size());
    for (const BuiltInstance& inst : instances)
        if (inst.active) used.push_back(inst.blas.get());
    std::sort(used.begin(), used.end());
    for (size_t i = 0; i < instances.size(); ++i) {
        const BuiltInstance& inst = instances[i];
        if (!inst.active || inst.blas->primitiveCount == 0) continue;
        auto range = std::equal_range(used.begin(), used.end(), inst.blas.get());
        flat[i] = range.second - range.first == 1;
    }
    return flat;
}

// The buckets by which a flat-part hit finds its span (see AccelerationStructureData::
// flatBuckets): per chunk, buckets of 2^shift triangles, about two spans each, naming the
// record of the span their first triangle lies in, and one more naming the chunk's last. The
// records lie chunk after chunk, each chunk's in the order of its triangles; `position` gets
// the record of each span.
void indexFlatHits(const FlatLevel& f, AccelerationStructureData& data, std::vector<uint32_t>& position) {
    const uint32_t chunks = static_cast<uint32_t>(f.chunks.size());
    std::vector<std::vector<uint32_t>> spansOf(chunks);
    for (uint32_t k = 0; k < f.spans.size(); ++k) spansOf[f.spans[k].chunk].push_back(k);
    position.assign(f.spans.size(), 0);
    data.flatHits.assign(f.spans.size(), detail::FlatHit{});
    data.flatChunks.assign(chunks, detail::FlatChunkIndex{});
    data.flatBuckets.clear();
    uint32_t record = 0;
    for (uint32_t c = 0; c < chunks; ++c) {
        const std::vector<uint32_t>& own = spansOf[c];
        detail::FlatChunkIndex& index = data.flatChunks[c];
        const uint32_t triangles = std::max(f.chunks[c].triangleCount, 1u);
        uint32_t shift = 0;
        while (shift < 24 && (uint64_t(own.size()) << shift) < 2 * uint64_t(triangles)) ++shift;
        index.shift = shift;
        index.firstBucket = static_cast<uint32_t>(data.flatBuckets.size());
        const uint32_t buckets = ((triangles - 1) >> shift) + 1;
        data.flatBuckets.resize(data.flatBuckets.size() + buckets + 1, record);
        uint32_t* b = data.flatBuckets.data() + index.firstBucket;
        // Span n takes the buckets whose first triangle lies in it: from its first triangle's
        // bucket (rounded up) to the next span's.
        auto firstBucket = [&](uint32_t n) {
            return n < own.size()
                       ? std::min(buckets, (f.spans[own[n]].firstTriangle + (1u << shift) - 1) >> shift)
                       : buckets;
        };
        for (uint32_t n = 0; n < own.size(); ++n) {
            position[own[n]] = record + n;
            for (uint32_t i = firstBucket(n); i < firstBucket(n + 1); ++i) b[i] = record + n;
        }
        b[buckets] = record + (own.empty() ? 0 : uint32_t(own.size()) - 1);
        record += static_cast<uint32_t>(own.size());
    }
}

std::shared_ptr<AccelerationStructureData> buildTopLevel(const BuildRaytracingAccelerationStructureInputs& in,
                                                         const Sizes& sizes, const Resource* dest,
                                                         uint64_t destAddress) {
    forgetEmbreeError();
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
    std::shared_ptr<FlatLevel> flat;
    std::shared_ptr<const AccelerationStructureData> before;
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
            if (inst.blas->geometries.size() == 1)
                inst.triangleIndices = inst.blas->geometries[0].indexSource;
            inst.active = invert3x4(inst.objectToWorld, inst.worldToObject);
        }
        flat = takeOverFlatLevel(destAddress, before);
    }
    auto fail = [&] {
        forgetFailedDestination(destAddress);
        {
            std::lock_guard<std::mutex> lock(g_lostMutex);
            lostTopLevels()[destAddress] = LostTopLevel{dest};  // a drop of its own, said again
            g_lostTopLevelCount.store(lostTopLevels().size(), std::memory_order_relaxed);
        }
        return nullptr;
    };

    for (const BuiltInstance& inst : data->instances) {
        if (!inst.active) continue;
        ++data->primitiveCount;
        if (any(inst.flags() & RaytracingInstanceFlags::ForceNonOpaque) ||
            (!any(inst.flags() & RaytracingInstanceFlags::ForceOpaque) && inst.blas->anyNonOpaqueGeometry))
            data->needsFilter = true;
    }
    // Instances decide their hits' opacity: where none may run any-hit, none runs twice.
    data->quality = buildQuality(in.flags, data->needsFilter);
    std::vector<uint8_t> flatten(in.numDescs, 0);
    if (data->primitiveCount == 1) {
        for (uint32_t i = 0; i < in.numDescs; ++i) {
            const BuiltInstance& inst = data->instances[i];
            // Exactly the identity: Embree's ray in object space is then the ray itself, bit
            // for bit, so the direct trace finds the same hits.
            if (inst.active && isIdentity(inst.objectToWorld)) data->directInstance = i;
        }
    }
    if (data->directInstance == kNoDirectInstance &&
        detail::g_flattenTopLevels.load(std::memory_order_relaxed))
        flatten = instancesToFlatten(data->instances);

    if (std::find(flatten.begin(), flatten.end(), 1) != flatten.end()) {
        // A part built at another quality (the flags changed) is built afresh.
        if (!flat || flat->quality != data->quality ||
            !updateFlatLevel(*flat, data->instances, flatten, before.get())) {
            // Afresh, without the instances that are moving (they stay outside), unless most
            // are: then this is a new scene rather than a drag. Counted in instances, so that
            // one large object being dragged stays outside.
            uint32_t all = 0, moving = 0;
            for (uint32_t i = 0; i < in.numDescs; ++i) {
                if (flatten[i] != 1) continue;
                ++all;
                moving += !unchangedSince(before.get(), data->instances[i], i);
            }
            if (before && 2 * moving < all)
                for (uint32_t i = 0; i < in.numDescs; ++i)
                    if (flatten[i] == 1 && !unchangedSince(before.get(), data->instances[i], i))
                        flatten[i] = 0;
            flat = buildFlatLevel(data->instances, flatten, data->quality);
        }
    } else {
        flat = nullptr;
    }
    // Instances marked 1 stay outside the part, at the instance level.
    for (uint8_t& v : flatten) v = v == 2;
    if (flat && !flat->members.empty()) {
        data->flat = flat;
        data->flatScene = flat->scene;
        std::vector<uint32_t> position;
        indexFlatHits(*flat, *data, position);
        for (size_t k = 0; k < flat->spans.size(); ++k) {
            const detail::FlatSpan& span = flat->spans[k];
            detail::FlatHit& h = data->flatHits[position[k]];
            h.firstTriangle = span.firstTriangle;
            if (span.instance == detail::kNoInstance) continue;
            const BuiltInstance& inst = data->instances[span.instance];
            h.instance = span.instance;
            h.instanceId = inst.instanceId;
            h.instanceFlagBits = inst.instanceFlagBits;
            h.contribution = inst.contribution;
            h.geometryFlagBits = static_cast<uint32_t>(span.flags);
            h.geometryIndex = span.geometryIndex;
            h.indexSource = span.indexSource;
            h.mirrored = span.mirrored;
        }
    } else {
        std::fill(flatten.begin(), flatten.end(), 0);
    }

    RTCDevice device = detail::embreeDevice();
    data->scene = rtcNewScene(device);
    if (!data->scene) {
        reportFailedCommit("top-level build", data->primitiveCount, "instances");
        return fail();
    }
    rtcSetSceneFlags(data->scene, sceneFlags());
    rtcSetSceneBuildQuality(data->scene, data->quality);
    for (uint32_t i = 0; i < in.numDescs; ++i) {
        BuiltInstance& inst = data->instances[i];
        if (!inst.active || flatten[i]) continue;
        ++data->instancedCount;
        RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_INSTANCE);
        if (!g) {
            reportFailedCommit("top-level build", data->primitiveCount, "instances");
            return fail();
        }
        rtcSetGeometryInstancedScene(g, inst.blas->scene);
        rtcSetGeometryTransform(g, 0, RTC_FORMAT_FLOAT3X4_ROW_MAJOR, inst.objectToWorld);
        rtcSetGeometryMask(g, inst.mask);
        rtcCommitGeometry(g);
        rtcAttachGeometryByID(data->scene, g, i);
        rtcReleaseGeometry(g);
    }
    robustWhereFar(data->scene, instancedReach(*data, flatten));
    if (!commitScene(data->scene, data->instancedCount)) {
        reportFailedCommit("top-level build", data->primitiveCount, "instances");
        return fail();
    }
    // Kernels trace through Embree from now on, unless someone installed another handler.
    if (!traceRayHandler()) setTraceRayHandler(traceRayThroughPipeline);
    return data;
}

}  // namespace

namespace detail {

namespace {

// The process's memory cgroups, found once: a process does not move between groups on its own,
// and the search reads the group list and the whole mount table, which a drag of a large scene
// would otherwise pay on every frame. A test's tree ("root") is searched on every read.
std::vector<kxos::CgroupFolders> memoryCgroups(const std::string& root) {
    if (!root.empty()) return kxos::cgroupFolders(root, "memory");
    static const std::vector<kxos::CgroupFolders> own = kxos::cgroupFolders(root, "memory");
    return own;
}

}  // namespace

// A few small reads, made once per large build: the limits and usage of the groups found once.
int64_t systemMemoryRoom(const std::string& root) {
    int64_t room = kNoRoomLimit;
    rlimit as{};
    if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY &&
        as.rlim_cur < uint64_t(kUnlimitedFrom)) {
        std::ifstream statm(root + "/proc/self/statm");
        uint64_t pages = 0;
        statm >> pages;
        const int64_t mapped = int64_t(pages) * sysconf(_SC_PAGESIZE);
        room = std::max<int64_t>(0, int64_t(as.rlim_cur) - mapped);
    }
    for (const kxos::CgroupFolders& groups : memoryCgroups(root)) room = std::min(room, cgroupRoom(groups));
    return room;
}

std::string embreeDeviceConfig() {
    // Embree's builders run on as many threads as the pool, so both fit the processors the
    // process may use. Its structures ask for 2 MiB pages (where the system has them), as the
    // kernels' memory does: a hit walks nodes and triangles all over them. Embree's default
    // for that differs between systems, so it is named. NEBX_SOFTGPU_EMBREE adds device
    // settings after these, and Embree takes the last value of a repeated key: "isa=sse2"
    // tries another kernel set, "hugepages=0" keeps 4 KiB pages.
    uint32_t threads = WorkerPool::instance().concurrency();
    std::string config =
        "threads=" + std::to_string(threads) + ",user_threads=" + std::to_string(threads) + ",hugepages=1";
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
        if (d) rtcSetDeviceMemoryMonitorFunction(d, embreeMemory, nullptr);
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
    bool dropped = false, said = true;
    if (!e) {
        std::lock_guard<std::mutex> lostLock(g_lostMutex);
        auto& lost = lostTopLevels();
        if (auto it = lost.find(address); it != lost.end()) {
            dropped = true;
            said = std::exchange(it->second.said, true);
        }
    }
    if (dropped) {
        if (!said)
            reportValidationError(
                "traceRay: 0x%llx holds no live acceleration structure: its build found no memory",
                static_cast<unsigned long long>(address));
    } else if (!e)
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

void forgetLostTopLevelsIn(const Resource* resource, uint64_t begin, uint64_t end) {
    if (g_lostTopLevelCount.load(std::memory_order_relaxed) == 0) return;
    // Traces that cached the drop look again, to say what is there now.
    if (forgetLostTopLevels(begin, end, resource))
        g_structureGeneration.fetch_add(1, std::memory_order_release);
}

size_t lostTopLevelCount() {
    std::lock_guard<std::mutex> lock(g_lostMutex);
    return lostTopLevels().size();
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
        in.type == Type::BottomLevel ? buildBottomLevel(in, sizes, primitives, destAddress)
                                     : buildTopLevel(in, sizes, dest.get(), destAddress);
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

namespace {

BuildQuality publicQuality(RTCBuildQuality q) {
    return q == RTC_BUILD_QUALITY_LOW    ? BuildQuality::Low
           : q == RTC_BUILD_QUALITY_HIGH ? BuildQuality::High
                                         : BuildQuality::Medium;
}

}  // namespace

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
        info->quality = publicQuality(e->data->quality);
        const FlatLevel* flat = e->data->flat.get();
        info->flatTriangleCount = flat ? flat->triangles - flat->collapsedTriangles : 0;
        info->flatQuality = flat ? publicQuality(flat->quality) : BuildQuality::Medium;
    }
    return true;
}

uint32_t liveAccelerationStructureCount() {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    sweep();
    return static_cast<uint32_t>(table().size());
}

uint64_t setAccelerationStructureMemoryLimit(uint64_t bytes) {
    detail::embreeDevice();  // the monitor counts from the device's start
    const int64_t before = g_embreeLimit.exchange(static_cast<int64_t>(bytes));
    if (before > 0 && (bytes == 0 || int64_t(bytes) > before))
        g_embreeGivenBack.fetch_add(1, std::memory_order_relaxed);
    return static_cast<uint64_t>(before);
}

uint64_t accelerationStructureMemoryGivenBack() { return g_embreeGivenBack.load(std::memory_order_relaxed); }

uint64_t accelerationStructureMemoryInUse() {
    return static_cast<uint64_t>(std::max<int64_t>(0, g_embreeBytes.load(std::memory_order_relaxed)));
}

}  // namespace softgpu
