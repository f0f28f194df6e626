// One mesh of the scene as the ray tracer sees it: its geometries, the group buffers that
// hold their data on every GPU, and one bottom-level acceleration structure per GPU.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/os/critical_section.h"
#include "platform/softgpu/types.h"
#include "sdkutils/base/char_string.h"
#include "sdkutils/base/hash_containers.h"
#include "sdkutils/base/table.h"
#include "src/gpu/memory_report.h"
#include "src/gpu/resource_ref.h"
#include "src/scene/material_services.h"

namespace softgpu {
class Resource;
template <class T>
class Ref;
}  // namespace softgpu
namespace TsUtils {
class ThreadManager;
}

namespace nebx {

class BLASGeometry;
class Device;
class TableOfTmpResources;
class TLASWrapper;
struct GeomDesc;

inline constexpr int32_t kGroupBufferCount = 11;
// The group buffers of a subdivided structure: its pieces' vertices, the levels between, and
// the pieces' triangles, which the build reads and then lets go.
inline constexpr int32_t kSubdividedVertexGroup = 8;
inline constexpr int32_t kIntermediateGroup = 9;
inline constexpr int32_t kSubdividedTriangleGroup = 10;

struct BLASDeviceEntry {
    Device* device = nullptr;
    bool built = false;
    // The structure was built with compaction allowed: only then may its compacted size
    // be asked for.
    bool compactable = false;
    // The subdivision ran into the group-8 buffer on this device.
    bool subdivided = false;
    ResourceRef structure;
    ResourceRef groups[kGroupBufferCount];
    int64_t groupSizes[kGroupBufferCount] = {};
};

// One geometry buffer in a group buffer.
struct GroupEntry {
    BLASGeometry* geometry = nullptr;
    int32_t kind = 0;
    friend bool operator==(const GroupEntry&, const GroupEntry&) = default;
};

struct BLASBounds {
    float min[3] = {1e20f, 1e20f, 1e20f};
    float max[3] = {-1e20f, -1e20f, -1e20f};
};

class BLASWrapper {
public:
    enum BuildType : int32_t { Triangles = 0 };
    struct ScheduleTimes {
        int64_t allocationTime = 0;  // nanoseconds
        int64_t recordingTime = 0;
    };
    enum Mode : int32_t { Mesh = 0, LightMesh = 1, LightMeshWithArea = 2 };

    BLASWrapper(TLASWrapper* tlas, uint32_t id, const TsUtils::CharString& name);
    ~BLASWrapper();
    BLASWrapper(const BLASWrapper&) = delete;
    BLASWrapper& operator=(const BLASWrapper&) = delete;

    // What addGeomDesc returns instead of an index: the mesh's data is not valid, or its buffers
    // could not be allocated (a failure of the machine, not of the mesh).
    static constexpr int32_t kRejected = -1;
    static constexpr int32_t kOutOfMemory = -2;
    // Validates the mesh and adds it as the next geometry; kRejected or kOutOfMemory when it is
    // not added. With lock mode 1 several threads may add geometries at once.
    int32_t addGeomDesc(const GeomDesc& desc, int lockMode);
    // Frees every geometry and the GPU buffers; name, id, loader flags and requirements stay.
    void clear();
    BLASBounds computeBounds() const;
    // Records the structure's build on every device; false when a device's buffers could
    // not be allocated. The caller submits the work and keeps tmp alive until it ran.
    bool scheduleBuildBLAS(BuildType type, TsUtils::ThreadManager* threads, TableOfTmpResources& tmp,
                           ScheduleTimes& times, bool allowCompaction);
    // Replaces the device's structure by a compacted copy of compactedSize bytes.
    bool compact(int32_t device, uint64_t compactedSize, TableOfTmpResources& tmp);
    // Once the devices ran the recorded builds: false when a device could not complete its
    // build (its memory for structures ran out) and holds no structure a ray may meet.
    bool builtOnEveryDevice() const;
    // The buffer holding the device's structure with an added reference, null when never built;
    // a small structure is a range of a shared buffer (mesh_buffers.h), at structureAddress.
    softgpu::Ref<softgpu::Resource> getBLAS(int32_t device) const;
    uint64_t structureAddress(int32_t device) const;
    // Lays the group buffers out for the current requirements and appends the barriers
    // each device needs (one list per device).
    bool uploadGeometry(std::vector<std::vector<softgpu::ResourceBarrier>>& barriers);
    // Records the subdivision of the first geometry on every device and submits it; false
    // when there is nothing to subdivide.
    bool subdivide();
    // The descriptor blocks of the geometries are written by writeGeometryDescriptors and
    // writeLightMeshDescriptors (src/scene/geometry_descriptors.h).
    // Bit 0: geometry and group buffers; bit 2: the structure (first device's figures).
    MemoryUsage getMemoryUsage(uint32_t flags) const;

    uint32_t geometryCount() const { return geometryCounter; }
    // The geometry with that index, null when none.
    BLASGeometry* geometry(uint32_t index) const;
    // The geometries in the order the structure was built in (map order before any build);
    // light-mesh geometry i of the structure is the i-th.
    void geometriesInBuildOrder(TsUtils::Table<BLASGeometry*>& out) const;

    TLASWrapper* tlas;
    TsUtils::CharString name;
    TsUtils::CharString sourceName;
    uint32_t id;
    uint32_t geometryCounter = 0;
    uint32_t loaderFlags = 0;
    int32_t mode = Mesh;
    float surfaceArea = 0;
    TsUtils::IntHashMap<BLASGeometry*> geometries{10, 0.8f, 0.25f};
    MaterialRequirements requirements;
    TsUtils::Table<BLASGeometry*> buildOrder{-1};
    TsUtils::Table<BLASDeviceEntry> devices{-1};
    // What each group buffer holds, as of the last upload.
    TsUtils::Table<GroupEntry> groupLists[kGroupBufferCount];
    kxos::CriticalSection lock;
};

}  // namespace nebx
