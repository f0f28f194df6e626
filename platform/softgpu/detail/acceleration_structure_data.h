// The built form of an acceleration structure, shared by the builds and by traceRay.
// Internal to softgpu: it names Embree, which no public header does.
#pragma once

#include <embree3/rtcore.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/softgpu/object.h"
#include "platform/softgpu/raytracing_types.h"

namespace softgpu {
class Resource;
}

namespace softgpu::detail {

// Bytes at the start of a structure's buffer that name it; the rest is never written.
inline constexpr uint64_t kStructureHeaderBytes = 256;

// The one Embree device of the process, and the settings it is made with: as many threads
// as the worker pool, huge pages, then NEBX_SOFTGPU_EMBREE (which overrides them).
RTCDevice embreeDevice();
std::string embreeDeviceConfig();

// What the system would still give the process before it refuses memory: the smaller of
// RLIMIT_AS less the address space mapped now and the room its memory cgroups leave (their page
// cache counted as room), read from /proc and the cgroup mounts under root ("" for the system's
// own; tests give a folder of such files); kNoRoomLimit when nothing limits it.
inline constexpr int64_t kNoRoomLimit = INT64_MAX;
int64_t systemMemoryRoom(const std::string& root = std::string());

inline constexpr uint32_t kNoInstance = 0xFFFFFFFFu;

// What a geometry of a bottom-level structure keeps for hits (Embree's user data).
struct BuiltGeometry {
    RaytracingGeometryFlags flags = RaytracingGeometryFlags::None;
    uint32_t index = 0;
    // Where the build read the geometry's 32-bit triangle indices: a hint for prefetching
    // only, never read, since the buffer may be gone or rewritten after the build.
    const uint8_t* indexSource = nullptr;
    // The triangles as the build copied them for Embree (object space), which a top level's
    // flat part copies in its turn.
    const float* vertices = nullptr;
    const uint32_t* indices = nullptr;
    uint32_t vertexCount = 0;
    uint32_t triangleCount = 0;
};

// The parts of a geometry description that an update must keep.
struct GeometryShape {
    RaytracingGeometryType type;
    RaytracingGeometryFlags flags;
    Format indexFormat;
    Format vertexFormat;
    uint32_t indexCount;
    uint32_t vertexCount;
    bool hasTransform;
    bool operator==(const GeometryShape&) const = default;
};

class AccelerationStructureData;

inline constexpr uint32_t kNoDirectInstance = 0xFFFFFFFFu;

// The flags every geometry of a bottom-level structure shares, in eight bits, or this
// when they differ and a hit must read its geometry's own.
inline constexpr uint32_t kMixedGeometryFlags = 0x80u;

// One instance of a top-level structure, decoded from its 64-byte description. A hit reads
// the first cache line only: ids, flags, the index hint and the inverse transform for the
// facing test.
struct alignas(64) BuiltInstance {
    uint32_t instanceId : 24 = 0;
    uint32_t instanceFlagBits : 8 = 0;
    uint32_t contribution : 24 = 0;
    uint32_t geometryFlags : 8 = kMixedGeometryFlags;  // see kMixedGeometryFlags
    // The triangle indices of the structure's geometry when it has one (see
    // BuiltGeometry::indexSource): a hit starts loading its triangle's before its shader
    // asks for them.
    const uint8_t* triangleIndices = nullptr;
    float worldToObject[12] = {};
    float objectToWorld[12] = {};  // row-major 3x4
    uint32_t mask = 0;             // 8 bits
    bool active = false;
    std::shared_ptr<const AccelerationStructureData> blas;

    RaytracingInstanceFlags flags() const { return static_cast<RaytracingInstanceFlags>(instanceFlagBits); }
};
static_assert(offsetof(BuiltInstance, objectToWorld) == 64, "the hot part fills one cache line");

// An instance whose bottom-level structure no other instance of its top level uses: its
// triangles lie in the flat part in world space, as spans [firstSpan, + spanCount).
struct FlatMember {
    uint32_t instance = 0;
    uint32_t mask = 0;
    uint32_t firstSpan = 0;
    uint32_t spanCount = 0;
    uint64_t triangles = 0;
    float objectToWorld[12] = {};
    std::shared_ptr<const AccelerationStructureData> blas;
};

// The triangles of one geometry of a member, in one chunk of the flat part.
struct FlatSpan {
    uint32_t instance = kNoInstance;  // none once its triangles are collapsed
    uint32_t geometryIndex = 0;
    uint32_t chunk = 0;
    uint32_t firstTriangle = 0;  // in the chunk
    uint32_t firstVertex = 0;    // in the chunk
    uint32_t vertexCount = 0;
    RaytracingGeometryFlags flags = RaytracingGeometryFlags::None;
    bool mirrored = false;                 // its transform turns the winding seen in world space
    const uint8_t* indexSource = nullptr;  // see BuiltGeometry::indexSource
};

// One Embree geometry of the flat part: the members of one mask, in world space. Few and
// large, since Embree reads a hit's geometry object for its mask: thousands of small ones
// cost a cache miss per candidate.
struct FlatChunk {
    float* vertices = nullptr;
    uint32_t* indices = nullptr;
    uint32_t vertexCount = 0;
    uint32_t triangleCount = 0;
    uint32_t mask = 0;
    bool changed = false;
};

// The flat part of a top level: one Embree scene of world-space triangles, traced without an
// instance level. A later build at the same address takes it over when nothing else holds it:
// a member that moved, changed its mask or left has its triangles collapsed to a point (they
// can no longer be hit) and is traced through the instance level from then on; the part is
// built afresh once such waste, or instances left outside it, grow large.
struct FlatLevel {
    FlatLevel() = default;
    FlatLevel(const FlatLevel&) = delete;
    FlatLevel& operator=(const FlatLevel&) = delete;
    ~FlatLevel() {
        if (scene) rtcReleaseScene(scene);
    }
    RTCScene scene = nullptr;
    RTCBuildQuality quality = RTC_BUILD_QUALITY_MEDIUM;  // its tree's, fixed at its first build
    std::vector<FlatChunk> chunks;                       // by Embree geometry id
    std::vector<FlatSpan> spans;                         // each chunk's in the order of their triangles
    std::vector<FlatMember> members;                     // those still in it
    uint64_t triangles = 0;
    uint64_t collapsedTriangles = 0;
};

// What a hit in the flat part reports, one record per span of the part, made by
// every build (ids, contributions and flags change without the triangles): a hit reads this
// and nothing else of the structure. Two to a cache line.
struct FlatHit {
    uint32_t instance = kNoInstance;
    uint32_t instanceId : 24 = 0;
    uint32_t instanceFlagBits : 8 = 0;
    uint32_t contribution : 24 = 0;
    uint32_t geometryFlagBits : 8 = 0;
    uint32_t geometryIndex = 0;
    const uint8_t* indexSource = nullptr;  // see BuiltGeometry::indexSource
    uint32_t mirrored : 1 = 0;             // see FlatSpan::mirrored
    uint32_t firstTriangle : 31 = 0;       // of its span in the chunk
};
static_assert(sizeof(FlatHit) == 32, "two records to a cache line");

// Where a chunk's hit records and buckets start (see AccelerationStructureData::flatBuckets).
struct FlatChunkIndex {
    uint32_t firstBucket = 0;
    uint32_t shift = 0;  // a bucket holds 2^shift triangles
};

class AccelerationStructureData {
public:
    AccelerationStructureData() = default;
    AccelerationStructureData(const AccelerationStructureData&) = delete;
    AccelerationStructureData& operator=(const AccelerationStructureData&) = delete;
    ~AccelerationStructureData() {
        if (scene) rtcReleaseScene(scene);
    }

    RaytracingAccelerationStructureType type = RaytracingAccelerationStructureType::BottomLevel;
    RaytracingAccelerationStructureBuildFlags flags = RaytracingAccelerationStructureBuildFlags::None;
    uint32_t descCount = 0;
    uint64_t primitiveCount = 0;
    uint64_t resultSize = 0;
    uint64_t compactedSize = 0;
    uint32_t buildCount = 1;
    RTCScene scene = nullptr;
    RTCBuildQuality quality = RTC_BUILD_QUALITY_MEDIUM;  // scene's tree

    // Bottom level.
    std::vector<BuiltGeometry> geometries;
    std::vector<GeometryShape> shapes;
    bool anyNonOpaqueGeometry = false;
    bool anyNoDuplicateAnyHit = false;                   // a geometry asks that any-hit run once per triangle
    uint32_t sharedGeometryFlags = kMixedGeometryFlags;  // see BuiltInstance::geometryFlags

    // Top level. needsFilter: some hit may be non-opaque, so the any-hit path must run.
    std::vector<BuiltInstance> instances;
    bool needsFilter = false;
    // The instances that keep their level are in `scene` (instancedCount of them); the
    // others in the flat part, traced first, whose hits find their span's record in flatHits
    // through flatSpanOf: the chunk's bucket of the triangle (flatChunks[geometry id] and
    // flatBuckets) names the record of the span its first triangle lies in, and the next
    // bucket's the last the triangle may lie in; a few records of one chunk, which lie side
    // by side in the order of their triangles, decide. A small table, so a hit does not wait
    // for an entry of a table per triangle.
    uint32_t instancedCount = 0;
    std::shared_ptr<FlatLevel> flat;
    RTCScene flatScene = nullptr;
    std::vector<FlatHit> flatHits;  // one per span of the part
    std::vector<FlatChunkIndex> flatChunks;
    std::vector<uint32_t> flatBuckets;
    // A top level whose one active instance has no transform traces that instance's
    // structure straight, past Embree's instance level (the same hits, about a sixth
    // sooner); this is the instance's index, else kNoDirectInstance.
    uint32_t directInstance = kNoDirectInstance;
};

// A build split in two: prepareBuild checks the description and builds the structure from
// the memory it reads, touching no structure or memory of others, so the builds of one list
// may prepare at once; placeBuild then puts it at its destination, in list order.
struct PreparedBuild {
    std::shared_ptr<AccelerationStructureData> data;
    Ref<Resource> dest;
    uint64_t destOffset = 0;
    uint64_t destAddress = 0;
    uint64_t size = 0;
};
// False (with a finding) when the build cannot happen.
bool prepareBuild(const BuildRaytracingAccelerationStructureDesc& desc, PreparedBuild& out);
void placeBuild(PreparedBuild& build);

// Whether top-level builds put the triangles of instances whose structure is used once into
// their flat part (on unless a test compares the two layouts).
extern std::atomic<bool> g_flattenTopLevels;

// Counts changes of the table of structures, so that what was found in it can be kept.
extern std::atomic<uint64_t> g_structureGeneration;

// The live top-level structure at an address for tracing, null (with a finding) when
// there is none. Resolved through a per-thread cache, so repeated calls cost a compare.
struct TopLevelTraceCache {
    uint64_t address = 0;
    uint64_t generation = 0;
    const AccelerationStructureData* data = nullptr;
};
inline thread_local TopLevelTraceCache t_topLevelTraceCache;
const AccelerationStructureData* findTopLevelForTraceUncached(uint64_t address);
inline const AccelerationStructureData* findTopLevelForTrace(uint64_t address) {
    const TopLevelTraceCache& c = t_topLevelTraceCache;
    if (c.address == address && c.generation == g_structureGeneration.load(std::memory_order_acquire))
        return c.data;
    return findTopLevelForTraceUncached(address);
}

// Forgets the top-level builds into `resource` that found no memory, at addresses in
// [begin, end), the buffer's, when it goes away: a buffer placed there later holds none of them,
// and an alias of it keeps its own. Costs a load while there are none.
void forgetLostTopLevelsIn(const Resource* resource, uint64_t begin, uint64_t end);
// The addresses whose top-level build found no memory and that are still remembered.
size_t lostTopLevelCount();

}  // namespace softgpu::detail
