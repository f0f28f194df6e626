// Bottom-level builds and compaction: recorded on every device's command list, run when
// the caller submits them.
#include <algorithm>
#include <atomic>
#include <vector>

#include "platform/softgpu/acceleration_structure.h"
#include "platform/softgpu/command_list.h"
#include "sdkutils/base/multithreaded.h"
#include "sdkutils/base/thread_manager.h"
#include "sdkutils/base/timers_locks.h"
#include "sdkutils/log/log.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/d3d_error.h"
#include "src/gpu/device.h"
#include "src/gpu/gpu_resources.h"
#include "src/scene/blas_geometry.h"
#include "src/scene/blas_wrapper.h"
#include "src/scene/mesh_buffers.h"
#include "src/scene/table_of_tmp_resources.h"

namespace nebx {

namespace {

using softgpu::RaytracingGeometryDesc;

// The build of one structure on each device.
class ScheduleBLAS_MT : public TsUtils::MultiThreaded {
public:
    ScheduleBLAS_MT(BLASWrapper& blas, TableOfTmpResources& tmp, bool allowCompaction, bool needTransforms,
                    bool onWorkers)
        : m_blas(blas),
          m_tmp(tmp),
          m_allowCompaction(allowCompaction),
          m_needTransforms(needTransforms),
          m_onWorkers(onWorkers),
          allocation(size_t(blas.devices.count()), 0),
          recording(size_t(blas.devices.count()), 0) {}

    // The thread index doubles as the device index, so a job covers exactly one device and an
    // index past the last device does nothing. The return value is 0 even when a build fails;
    // failure travels through the failed flag instead.
    int threadProc(int*, int*, int threadIndex, int) override {
        if (threadIndex < m_blas.devices.count()) build(threadIndex);
        return 0;
    }

private:
    void build(int32_t d);

    BLASWrapper& m_blas;
    TableOfTmpResources& m_tmp;
    bool m_allowCompaction;
    bool m_needTransforms;
    bool m_onWorkers;

public:
    // Atomic because builds of several devices may set it at the same time. It is only ever
    // raised, so one failing device marks the whole job.
    std::atomic<bool> failed{false};
    // Nanoseconds per device. The constructor sizes both vectors and nothing resizes them later,
    // so concurrent builds write to different elements and need no lock. A device that returns
    // early keeps a recording time of 0.
    std::vector<int64_t> allocation, recording;
};

// Prepares the inputs, allocates scratch and structure, and records the build as the very last
// step. A failed allocation therefore returns with nothing on the command list and with the
// entry's built, compactable and structure fields as they were. The scratch and structure failures
// come after the subdivided triangle group has already left the entry.
void ScheduleBLAS_MT::build(int32_t d) {
    BLASDeviceEntry& entry = m_blas.devices[d];
    Device& device = *entry.device;
    const uint32_t count = m_blas.geometries.count();
    int64_t allocated = 0;

    // Per-geometry transforms in their GPU form.
    ResourceRef transforms;
    float* mapped = nullptr;
    if (m_needTransforms) {
        int64_t ns = 0;
        // Each transform is a 3x4 matrix of floats, 12 * 4 = 48 bytes. The buffer is in the
        // generic-read state because the CPU fills it through a mapping and the GPU reads it
        // directly.
        device.uploadMemory.newBufferResource(transforms, Temp0, uint64_t(48) * count, &ns,
                                              softgpu::ResourceFlags::None,
                                              softgpu::ResourceStates::GenericRead);
        allocated += ns;
        if (!transforms) {
            // The memory manager has logged it; without transforms the build would be wrong.
            failed = true;
            allocation[size_t(d)] = allocated;
            return;
        }
        {
            // The GPU reads the transforms when the command list runs, long after this local
            // reference is gone, so the table has to hold them. The flag is true only when the
            // devices are built on worker threads that share the table.
            m_tmp.add(transforms, m_onWorkers);
            setResourceName(asD3D12Object(transforms), m_blas.name, " - geom transforms");
            void* p = nullptr;
            softgpu::Result hr = transforms.resource()->map(0, nullptr, &p);
            if (softgpu::failed(hr))
                reportD3DError(hr, "nebx::BLASWrapper::scheduleBuildBLAS::ScheduleBLAS_MT::threadProc",
                               __LINE__);
            mapped = static_cast<float*>(p);
        }
    }

    // One description per geometry, in the order of the geometry map.
    std::vector<RaytracingGeometryDesc> descs;
    descs.reserve(count);
    uint32_t i = 0;
    bool subdivided = false;
    // Null only for an empty map, and then the loop that reads it does not run.
    const BLASGeometry* first = count ? (*m_blas.geometries.begin()).value : nullptr;
    for (auto e : m_blas.geometries) {
        BLASGeometry* g = e.value;
        // Every device walks the same map in the same order, so one of them is enough to note it.
        // Were all to write, parallel builds would race on the table, which scheduleBuildBLAS has
        // already sized.
        if (d == 0) m_blas.buildOrder[int32_t(i)] = g;
        RaytracingGeometryDesc desc;
        desc.type = softgpu::RaytracingGeometryType::Triangles;
        // Without this flag the any-hit shader may run more than once for the same triangle and
        // ray, which would count its effect twice.
        desc.flags = softgpu::RaytracingGeometryFlags::NoDuplicateAnyhitInvocation;
        if (m_needTransforms && mapped) {
            // The CPU pointer steps in floats and the GPU address in bytes: geometry 2 is written
            // at float 24 and read at byte 96.
            g->transform.toRowMajor3x4(mapped + 12 * i);
            desc.triangles.transform3x4 = transforms.resource()->getGpuVirtualAddress() + uint64_t(48) * i;
        }
        desc.triangles.indexFormat = softgpu::Format::R32Uint;
        desc.triangles.vertexFormat = softgpu::Format::R32G32B32Float;
        const uint32_t L = g->constants.subdivLevel;
        if (L > 0 && entry.groups[kSubdividedTriangleGroup] && entry.groups[kSubdividedVertexGroup]) {
            const uint64_t T = uint64_t(g->triangleCount), side = (1u << L) + 1;
            // Level L cuts each triangle into 4^L pieces over a triangular grid with 2^L + 1
            // vertices along a side. With T = 10 and L = 2, side is 5: 30 << 4 = 480 indices (160
            // triangles) and 10 * 5 * 6 / 2 = 150 vertices. Vertices are not shared between the
            // original triangles.
            desc.triangles.indexCount = uint32_t(3 * T << (2 * L));
            desc.triangles.vertexCount = uint32_t(T * side * (side + 1) / 2);
            desc.triangles.indexBuffer =
                entry.groups[kSubdividedTriangleGroup].resource()->getGpuVirtualAddress();
            // Either layout starts with the three position floats that the vertex format names;
            // the stride only skips what follows them.
            uint32_t stride = first->constants.hasDefaultUVs != 0 ? 24 : 16;
            desc.triangles.vertexBuffer = {
                entry.groups[kSubdividedVertexGroup].resource()->getGpuVirtualAddress(), stride};
            subdivided = true;
        } else {
            desc.triangles.indexCount = uint32_t(3 * g->triangleCount);
            desc.triangles.vertexCount = uint32_t(g->vertexCount);
            desc.triangles.indexBuffer = g->buffers[kBufferTriangles].readAddress(d);
            // The whole interleaved vertex is the stride: the build reads its first three floats.
            desc.triangles.vertexBuffer = {g->buffers[kBufferVertices].readAddress(d),
                                           uint64_t(g->vertexStride)};
        }
        descs.push_back(desc);
        ++i;
    }
    // The subdivided triangles are not kept after the build.
    if (subdivided) {
        // The table takes its reference before the entry drops its own, since the recorded build
        // still has to read the triangles. The empty slot is also what tells the next
        // scheduleBuildBLAS that the pieces are gone.
        m_tmp.add(entry.groups[kSubdividedTriangleGroup], m_onWorkers);
        entry.groups[kSubdividedTriangleGroup].reset();
    }

    // The build inputs and the sizes they need.
    if (mapped) transforms.resource()->unmap(0, nullptr);
    softgpu::BuildRaytracingAccelerationStructureInputs inputs;
    inputs.type = softgpu::RaytracingAccelerationStructureType::BottomLevel;
    inputs.flags = m_allowCompaction ? softgpu::RaytracingAccelerationStructureBuildFlags::AllowCompaction
                                     : softgpu::RaytracingAccelerationStructureBuildFlags::None;
    inputs.numDescs = uint32_t(descs.size());
    inputs.descsLayout = softgpu::ElementsLayout::Array;
    // This points into the vector, so descs must neither grow nor go away before the build is
    // recorded below.
    inputs.geometryDescs = descs.data();
    softgpu::RaytracingAccelerationStructurePrebuildInfo info;
    softgpu::getRaytracingAccelerationStructurePrebuildInfo(device.device.get(), inputs, &info);
    // The lower limit of 8 bytes keeps a reported size of zero from asking for an empty buffer.
    const uint64_t scratchSize = std::max<uint64_t>(info.scratchDataSizeInBytes, 8);

    // Scratch memory.
    ResourceRef scratch;
    int64_t ns = 0;
    device.defaultMemory.newBufferResource(scratch, Temp0, scratchSize, &ns,
                                           softgpu::ResourceFlags::AllowUnorderedAccess,
                                           softgpu::ResourceStates::Common);
    allocated += ns;
    if (!scratch) {
        failed = true;
        logError("ERROR: Failed to allocate BLAS scratch buffer of size %lld",
                 static_cast<long long>(scratchSize));
        allocation[size_t(d)] = allocated;
        return;
    }
    m_tmp.add(scratch, m_onWorkers);
    setResourceName(asD3D12Object(scratch), m_blas.name, " - Scratch");

    // The structure; the compacted copy will replace a temporary one.
    TsUtils::HighResTimer structureTimer;
    ResourceRef structure = newMeshBuffer(device, MeshBufferKind::Structure, info.resultDataMaxSizeInBytes,
                                          kMeshRangeAlignment, m_allowCompaction ? Temp0 : Forever);
    allocated += structureTimer.elapsed(3);
    // Stored before the check, so that a failed attempt's time is counted too.
    allocation[size_t(d)] = allocated;
    if (!structure) {
        failed = true;
        logError("ERROR: Failed to allocate BLAS buffer of size %lld",
                 static_cast<long long>(info.resultDataMaxSizeInBytes));
        return;
    }
    // A range lies in a buffer shared with other meshes, and naming it would put this mesh's name
    // on all of them.
    if (!structure.isRange()) setResourceName(asD3D12Object(structure), m_blas.name, " - BLAS");
    // From here the entry describes the new structure although the GPU has not run the build yet.
    // Whether it succeeded is known only afterwards, through builtOnEveryDevice.
    entry.built = true;
    entry.compactable = m_allowCompaction;
    entry.structure = structure;

    // Record the build.
    TsUtils::HighResTimer timer;
    softgpu::BuildRaytracingAccelerationStructureDesc build;
    build.destAccelerationStructureData = structure.gpuAddress();
    build.inputs = inputs;
    build.scratchAccelerationStructureData = scratch.resource()->getGpuVirtualAddress();
    device.directWrapper->list->buildRaytracingAccelerationStructure(&build, 0, nullptr);
    recording[size_t(d)] = timer.elapsed(3);
}

}  // namespace

// Does the work shared by all devices first (build order size, subdivision state, need for
// transforms), then runs one job per device. A false result does not undo the builds recorded on
// the devices that succeeded.
bool BLASWrapper::scheduleBuildBLAS(BuildType type, TsUtils::ThreadManager* threads, TableOfTmpResources& tmp,
                                    ScheduleTimes& times, bool allowCompaction) {
    buildOrder.setCount(int32_t(geometries.count()));
    // Built again once its subdivided triangles are gone, the structure holds the mesh's own
    // triangles: the constants must say so, for the shaders read a subdivided one's pieces.
    if (geometries.count() > 0) {
        BLASGeometry* first = (*geometries.begin()).value;
        // The constants belong to the geometry, not to one device, so the pieces must be present
        // everywhere. If one of two devices lacks either group, subdivision is switched off for
        // both.
        bool pieces = true;
        for (const BLASDeviceEntry& e : devices)
            pieces = pieces && e.groups[kSubdividedTriangleGroup] && e.groups[kSubdividedVertexGroup];
        if (first->constants.subdivLevel > 0 && !pieces) {
            TsUtils::Table<Device*> deviceList;
            for (const BLASDeviceEntry& e : devices) deviceList.add(e.device);
            first->disableSubdivision(deviceList);
        }
    }
    // One transformed geometry is enough to give the whole mesh a transform buffer; the others
    // then get their identity written into it.
    bool needTransforms = false;
    if (type == Triangles)
        for (auto e : geometries) needTransforms |= !e.value->transform.isIdentity();
    const bool parallel = threads && devices.count() > 1;
    ScheduleBLAS_MT job(*this, tmp, allowCompaction, needTransforms, parallel);
    if (parallel) {
        threads->run(devices.count(), &job, nullptr, 1);
        // Parallel builds overlap, so the slowest device counts; in the serial branch the times
        // add up. Devices taking 3 and 5 ms give 5 here and 8 there. The results are added to the
        // caller's totals, which may span several meshes.
        times.allocationTime += *std::max_element(job.allocation.begin(), job.allocation.end());
        times.recordingTime += *std::max_element(job.recording.begin(), job.recording.end());
    } else {
        int stop = 0, progress = 0;
        for (int32_t d = 0; d < devices.count(); ++d) job.threadProc(&stop, &progress, d, devices.count());
        for (int64_t a : job.allocation) times.allocationTime += a;
        for (int64_t r : job.recording) times.recordingTime += r;
    }
    return !job.failed;
}

// A device whose entry was never built passes. A built one fails when its structure reference is
// empty or when no acceleration structure can be described at its address.
bool BLASWrapper::builtOnEveryDevice() const {
    for (const BLASDeviceEntry& e : devices)
        if (e.built &&
            !(e.structure && softgpu::describeAccelerationStructure(e.structure.gpuAddress(), nullptr)))
            return false;
    return true;
}

// Returns false and leaves the entry untouched for a device index out of range, a missing
// structure or a failed allocation, so the uncompacted structure stays in use.
bool BLASWrapper::compact(int32_t device, uint64_t compactedSize, TableOfTmpResources& tmp) {
    if (device < 0 || device >= devices.count() || !devices[device].structure) return false;
    BLASDeviceEntry& entry = devices[device];
    ResourceRef compacted = newMeshBuffer(*entry.device, MeshBufferKind::Structure, compactedSize);
    if (!compacted) return false;
    if (!compacted.isRange()) setResourceName(asD3D12Object(compacted), name, " - BLAS Compacted");
    entry.device->directWrapper->list->copyRaytracingAccelerationStructure(
        compacted.gpuAddress(), entry.structure.gpuAddress(),
        softgpu::RaytracingAccelerationStructureCopyMode::Compact);
    // The copy is only recorded, so its source must outlive the entry's reference to it. The
    // structure's GPU address changes with the next assignment, and whatever stored the old one
    // must fetch it again.
    tmp.add(entry.structure, false);
    entry.structure = compacted;
    return true;
}

}  // namespace nebx
