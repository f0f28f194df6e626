// The GPU side of the top-level structure: on every device the instance descriptions, the
// structure built from them and the HLSLInstanceData array the ray shaders index by
// instance id; the per-frame refresh of changed instances; the memory figures.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "Data/hlsl_shared_base.h"
#include "platform/softgpu/acceleration_structure.h"
#include "platform/softgpu/command_list.h"
#include "sdkutils/base/multithreaded.h"
#include "sdkutils/base/thread_manager.h"
#include "sdkutils/log/log.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/d3d_error.h"
#include "src/gpu/device.h"
#include "src/gpu/gpu_resources.h"
#include "src/scene/blas_geometry.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx {

namespace {

using softgpu::ResourceFlags;
using softgpu::ResourceStates;
using BuildFlags = softgpu::RaytracingAccelerationStructureBuildFlags;

constexpr uint64_t kDescSize = sizeof(TLASInstanceDesc);
constexpr uint64_t kRecordSize = sizeof(HLSLInstanceData);
constexpr const char* kBuildLocation = "nebx::TLASWrapper::scheduleBuildTLAS::ScheduleTLAS_MT::threadProc";
constexpr const char* kUpdateLocation = "nebx::TLASWrapper::scheduleUpdateTLASAndInstanceData";

// A BLAS that every device has built.
bool usable(const BLASWrapper* blas) {
    if (!blas || blas->devices.count() == 0) return false;
    for (const BLASDeviceEntry& e : blas->devices)
        if (!e.built || !e.structure) return false;
    return true;
}

uint64_t structureAddress(const BLASWrapper* blas, int32_t d) {
    return blas->devices[d].structure.gpuAddress();
}

struct BLASEntry {
    uint64_t address;
    uint32_t hitGroupBase;
    int32_t firstDesc;
};

void makeBLASEntries(const BLASGroup* group, int32_t d, std::vector<BLASEntry>& out) {
    out.clear();
    auto add = [&](const BLASGroup* g) {
        if (g->firstDesc != -1)
            out.push_back({structureAddress(g->blas, d), uint32_t(g->hitGroupBase), g->firstDesc});
    };
    add(group);
    for (const BLASGroup* child : group->children) add(child);
}

uint32_t descriptionMask(const TLASInstance& r) { return (r.materialMask | 0x80u) & r.instanceMask; }

void writeDescription(TLASInstanceDesc& desc, const TLASInstance& r, int32_t id, const BLASEntry& e) {
    r.transform.toRowMajor3x4(&desc.transform[0][0]);
    desc.setInstance(uint32_t(id), descriptionMask(r));
    desc.setContribution(e.hitGroupBase, r.rayTracingFlags);
    desc.accelerationStructure = e.address;
}

// Maps a CPU-writable buffer; a failure is reported and gives null.
uint8_t* mapBuffer(const ResourceRef& buffer, const char* where, int line) {
    void* p = nullptr;
    const softgpu::Range nothing{0, 0};
    softgpu::Result hr = buffer.resource()->map(0, &nothing, &p);
    if (softgpu::failed(hr) || !p) {
        reportD3DError(softgpu::failed(hr) ? hr : softgpu::kErrorFail, where, line);
        return nullptr;
    }
    return static_cast<uint8_t*>(p);
}

bool sameSize(const ResourceRef& buffer, uint64_t size) { return buffer && buffer.size() == size; }

// The full build on each device: one task per device.
class ScheduleTLAS_MT : public TsUtils::MultiThreaded {
public:
    explicit ScheduleTLAS_MT(TLASWrapper& owner) : tlas(owner) {}

    int threadProc(int*, int*, int threadIndex, int) override {
        if (threadIndex < tlas.devices.count()) build(threadIndex);
        return 0;
    }

    TLASWrapper& tlas;
    std::atomic<int> error{0};
    int32_t descCount = 0;
    int32_t largestChildCount = 0;
    // Device 0's results.
    bool anyUvScale = false;
    int32_t instanceDataCount = 0;

private:
    void build(int32_t d);
    void fail() { error.store(1); }
};

void ScheduleTLAS_MT::build(int32_t d) {
    Device& device = *tlas.devices[d];
    DeviceTLASBuffers& buffers = tlas.deviceBuffers[d];

    // Inputs and sizes.
    softgpu::BuildRaytracingAccelerationStructureInputs inputs;
    inputs.type = softgpu::RaytracingAccelerationStructureType::TopLevel;
    inputs.flags = BuildFlags::AllowUpdate;
    inputs.numDescs = uint32_t(descCount);
    inputs.descsLayout = softgpu::ElementsLayout::Array;
    softgpu::RaytracingAccelerationStructurePrebuildInfo info;
    softgpu::getRaytracingAccelerationStructurePrebuildInfo(device.device.get(), inputs, &info);

    // Scratch (sized for builds and updates) and the structure.
    const uint64_t scratchSize = std::max(info.scratchDataSizeInBytes, info.updateScratchDataSizeInBytes);
    if (!sameSize(buffers.scratch, scratchSize)) {
        releaseBuffer(buffers.scratch, &device);
        device.defaultMemory.newBufferResource(buffers.scratch, Frame, scratchSize, nullptr,
                                               ResourceFlags::AllowUnorderedAccess,
                                               ResourceStates::UnorderedAccess);
        if (!buffers.scratch) {
            logError("ERROR: Failed to allocate TLAS scratch buffer of size %lld", (long long)scratchSize);
            return fail();
        }
        setResourceName(asD3D12Object(buffers.scratch), tlas.name, " - TLAS Scratch");
    }
    if (!sameSize(buffers.tlas, info.resultDataMaxSizeInBytes)) {
        releaseBuffer(buffers.tlas, &device);
        device.defaultMemory.newBufferResource(buffers.tlas, Frame, info.resultDataMaxSizeInBytes, nullptr,
                                               ResourceFlags::AllowUnorderedAccess,
                                               ResourceStates::RaytracingAccelerationStructure);
        if (!buffers.tlas) {
            logError("ERROR: Failed to allocate TLAS buffer of size %lld",
                     (long long)info.resultDataMaxSizeInBytes);
            return fail();
        }
        setResourceName(asD3D12Object(buffers.tlas), tlas.name, " - TLAS");
    }

    // The descriptions. Without them, or without their mapping, nothing is recorded:
    // a build over stale descriptions would name structures that may be gone.
    const uint64_t descBytes = uint64_t(descCount) * kDescSize;
    if (!sameSize(buffers.instanceDescs, descBytes)) {
        releaseBuffer(buffers.instanceDescs, &device);
        device.uploadMemory.newBufferResource(buffers.instanceDescs, Frame, descBytes, nullptr,
                                              ResourceFlags::None, ResourceStates::GenericRead);
        if (!buffers.instanceDescs) {
            logError("ERROR: Failed to allocate TLAS instance descriptions buffer of size %lld",
                     (long long)descBytes);
            return fail();
        }
        setResourceName(asD3D12Object(buffers.instanceDescs), tlas.name, " - TLAS Instances Desc");
    }
    uint8_t* mapped = mapBuffer(buffers.instanceDescs, kBuildLocation, 979);
    if (!mapped) return fail();
    auto* descs = reinterpret_cast<TLASInstanceDesc*>(mapped);

    // Each instance's descriptions, one per usable BLAS of its family.
    int32_t highest = -1;
    std::vector<BLASEntry> entries;
    for (auto g : tlas.groups) {
        const BLASGroup* group = g.value;
        if (group->parent) continue;
        makeBLASEntries(group, d, entries);
        if (entries.empty()) continue;
        for (auto e : group->instances) {
            const TLASInstance& r = e.value;
            if (r.descCount <= 0) continue;
            highest = std::max(highest, int32_t(e.key));
            for (size_t l = 0; l < entries.size(); ++l)
                writeDescription(descs[r.firstDesc + int32_t(l)], r, int32_t(e.key), entries[l]);
        }
    }
    const softgpu::Range written{0, size_t(descBytes)};
    buffers.instanceDescs.resource()->unmap(0, &written);

    // The instance records, made anew.
    releaseBuffer(buffers.instanceDataGPU, &device);
    releaseBuffer(buffers.instanceDataCPU, &device);
    const int32_t count = highest + 1;
    bool uvScaled = false;
    if (count > 0) {
        const uint64_t bytes = uint64_t(count) * kRecordSize;
        device.uploadMemory.newBufferResource(buffers.instanceDataCPU, Forever, bytes, nullptr,
                                              ResourceFlags::None, ResourceStates::GenericRead);
        device.defaultMemory.newBufferResource(buffers.instanceDataGPU, Forever, bytes, nullptr,
                                               ResourceFlags::None, ResourceStates::CopyDest);
        if (!buffers.instanceDataCPU || !buffers.instanceDataGPU) {
            logError("ERROR: Failed to allocate TLAS instance buffer of size %lld", (long long)bytes);
            return fail();
        }
        setResourceName(asD3D12Object(buffers.instanceDataCPU), tlas.name, " - HLSLInstanceData CPU");
        setResourceName(asD3D12Object(buffers.instanceDataGPU), tlas.name, " - HLSLInstanceData GPU");
        uint8_t* records = mapBuffer(buffers.instanceDataCPU, kBuildLocation, 1052);
        if (!records) return fail();
        // Every instance with descriptions gets its record: the shaders index the array by
        // the instance id of each description, whichever BLAS of the family was hit.
        for (auto g : tlas.groups) {
            if (g.value->parent) continue;
            for (auto e : g.value->instances) {
                const TLASInstance& r = e.value;
                if (r.descCount <= 0) continue;
                HLSLInstanceData data;
                r.toHLSLInstanceData(data);
                std::memcpy(records + uint64_t(e.key) * kRecordSize, &data, kRecordSize);
                uvScaled |= r.uvScaled;
            }
        }
        const softgpu::Range all{0, size_t(bytes)};
        buffers.instanceDataCPU.resource()->unmap(0, &all);
        CommandWrapper* w = device.directWrapper;
        w->list->copyResource(buffers.instanceDataGPU.resource(), buffers.instanceDataCPU.resource());
        w->transition(buffers.instanceDataGPU.getD3D12Resource(), ResourceStates::CopyDest,
                      ResourceStates::GenericRead);
    }

    // Device 0 keeps the figures for the scene.
    if (d == 0) {
        anyUvScale = uvScaled;
        instanceDataCount = count;
    }

    // The build.
    softgpu::BuildRaytracingAccelerationStructureDesc build;
    build.destAccelerationStructureData = buffers.tlas.resource()->getGpuVirtualAddress();
    build.inputs = inputs;
    build.inputs.instanceDescs = buffers.instanceDescs.resource()->getGpuVirtualAddress();
    build.scratchAccelerationStructureData = buffers.scratch.resource()->getGpuVirtualAddress();
    device.directWrapper->list->buildRaytracingAccelerationStructure(&build, 0, nullptr);
    device.directWrapper->uavBarrier(buffers.tlas.getD3D12Resource());
}

}  // namespace

// ---- Instance records -------------------------------------------------------------------

void TLASInstance::toHLSLInstanceData(HLSLInstanceData& out) const {
    std::memset(&out, 0, sizeof out);
    const TsUtils::Vector& X = transform.m.col[0];
    const TsUtils::Vector& Y = transform.m.col[1];
    const TsUtils::Vector& Z = transform.m.col[2];
    std::memcpy(out.objToWorldTm, &transform.m, 36);
    std::memcpy(out.objToWorldOffs, &transform.offs, 12);

    Transform inverse = transform;
    inverse.invert();
    std::memcpy(out.worldToObjTm, &inverse.m, 36);
    std::memcpy(out.worldToObjOffs, &inverse.offs, 12);
    float smallest = 0;
    for (int c = 0; c < 3; ++c) {
        const TsUtils::Vector& v = inverse.m.col[c];
        float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        smallest = c == 0 ? len : std::min(smallest, len);
    }
    out.minWorldToObjScale = smallest;

    auto cross = [](const TsUtils::Vector& a, const TsUtils::Vector& b) {
        return TsUtils::Vector{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    };
    const TsUtils::Vector cols[3] = {cross(Y, Z), cross(Z, X), cross(X, Y)};
    const float det = cols[2].x * Z.x + cols[2].y * Z.y + cols[2].z * Z.z;
    const float sign = det < 0 ? -1.0f : 1.0f;
    for (int c = 0; c < 3; ++c) {
        out.normalObjToWorldTm[3 * c] = sign * cols[c].x;
        out.normalObjToWorldTm[3 * c + 1] = sign * cols[c].y;
        out.normalObjToWorldTm[3 * c + 2] = sign * cols[c].z;
    }
    out.shaderLink = materialWord | (det < -1e-12f ? kInstanceMirroredBit : 0u);
    out.movingInstanceIdx = movingIndex;
    out.exData = {objectId, handle, nameId, sceneNameId, instanceValue, secondInstanceValue};
    out.forestData = {colour[0], colour[1], colour[2], secondColour[0], secondColour[1]};
    out.uvwScaleData = {{combinedUvScale[0], combinedUvScale[1]}, {uvwScale[0], uvwScale[1]}};
}

TLASStatistics TLASWrapper::meshFigures(bool builtOnly) const {
    TLASStatistics figures;
    for (auto g : groups) {
        const BLASGroup* group = g.value;
        if (group->parent || group->instances.count() == 0) continue;
        uint64_t vertices = 0, triangles = 0;
        const auto add = [&](const BLASGroup* member) {
            if (builtOnly ? !usable(member->blas) : !member->blas) return;
            for (auto e : member->blas->geometries) {
                vertices += uint64_t(e.value->vertexCount);
                triangles += uint64_t(e.value->triangleCount);
            }
        };
        add(group);
        for (const BLASGroup* child : group->children) add(child);
        const uint64_t n = uint64_t(group->instances.count());
        figures.uniqueVertices += vertices;
        figures.uniqueTriangles += triangles;
        figures.instancedVertices += n * vertices;
        figures.instancedTriangles += n * triangles;
    }
    return figures;
}

// ---- Full build ---------------------------------------------------------------------------

bool TLASWrapper::scheduleBuildTLAS(TsUtils::ThreadManager* threads) {
    // Start afresh.
    pending.clear();
    structureChanged = false;
    blasSetChanged = false;
    descCount = 0;
    statistics = TLASStatistics{};

    // The description layout. Every instance is given its range here, once for all
    // devices; one that gets no description loses the range of an earlier build.
    int32_t total = 0, hitGroupOffset = 0, largestChildren = 0;
    for (auto g : groups) {
        BLASGroup* group = g.value;
        if (group->parent) continue;
        const int32_t n = int32_t(group->instances.count());
        int32_t u = 0;
        auto lay = [&](BLASGroup* member) {
            member->firstDesc = -1;
            if (!usable(member->blas)) return;
            member->firstDesc = total + u;
            member->topInstanceCount = n;
            member->hitGroupBase = hitGroupOffset;
            hitGroupOffset += int32_t(kHitGroupsPerGeometry * member->blas->geometryCount());
            ++u;
        };
        lay(group);
        for (BLASGroup* child : group->children) lay(child);
        group->usableBlasCount = u;
        for (BLASGroup* child : group->children) child->usableBlasCount = u;
        int32_t w = total;
        for (auto e : group->instances) {
            TLASInstance& r = e.value;
            r.firstDesc = u > 0 ? w : -1;
            r.descCount = u;
            w += u;
        }
        statistics.blasCount += u;
        if (n > 0) statistics.placedBlasCount += u;
        statistics.descCount += n * u;
        total += n * u;
        descCount += n * u;
        largestChildren = std::max(largestChildren, group->children.count());
    }

    {
        const TLASStatistics figures = meshFigures(true);
        statistics.uniqueVertices = figures.uniqueVertices;
        statistics.uniqueTriangles = figures.uniqueTriangles;
        statistics.instancedVertices = figures.instancedVertices;
        statistics.instancedTriangles = figures.instancedTriangles;
    }

    // No descriptions: the devices' buffers go.
    if (descCount == 0) {
        for (int32_t d = 0; d < deviceBuffers.count(); ++d) {
            DeviceTLASBuffers& b = deviceBuffers[d];
            Device* device = d < devices.count() ? devices[d] : nullptr;
            releaseBuffer(b.tlas, device);
            releaseBuffer(b.scratch, device);
            releaseBuffer(b.instanceDescs, device);
        }
        return true;
    }

    // Build on each device, on threads when there are several.
    ScheduleTLAS_MT job(*this);
    job.descCount = descCount;
    job.largestChildCount = largestChildren;
    if (threads && devices.count() > 1) {
        threads->run(devices.count(), &job, nullptr, 1);
    } else {
        int stop = 0, progress = 0;
        for (int32_t d = 0; d < devices.count(); ++d) job.threadProc(&stop, &progress, d, devices.count());
    }
    anyUvScale = job.anyUvScale;
    instanceDataCount = job.instanceDataCount;
    return job.error.load() == 0;
}

// ---- Per-frame update -------------------------------------------------------------------

bool TLASWrapper::builtOnEveryDevice() const {
    for (const DeviceTLASBuffers& b : deviceBuffers)
        if (b.tlas &&
            !softgpu::describeAccelerationStructure(b.tlas.resource()->getGpuVirtualAddress(), nullptr))
            return false;
    return true;
}

bool TLASWrapper::scheduleUpdateTLASAndInstanceData() {
    updateBuildRecorded = false;
    if (structureChanged || blasSetChanged || pending.count() == 0) return false;
    bool r = false;
    for (int32_t d = 0; d < devices.count(); ++d) {
        Device& device = *devices[d];
        DeviceTLASBuffers& b = deviceBuffers[d];
        r = false;
        bool rebuild = false;
        // Only what the last build made may be written: its descriptions and its records.
        // A full build that failed may have left descriptions without their structure or
        // scratch: they wait for the next full build.
        const int64_t descCapacity =
            b.instanceDescs && b.tlas && b.scratch ? int64_t(b.instanceDescs.size() / kDescSize) : 0;
        const int64_t recordCount = b.instanceDataCPU ? int64_t(b.instanceDataCPU.size() / kRecordSize) : 0;
        uint8_t* descs = nullptr;
        uint8_t* records = nullptr;
        bool descsFailed = false, recordsFailed = false;
        size_t descLo = SIZE_MAX, descHi = 0, recLo = SIZE_MAX, recHi = 0;
        auto mapDescs = [&](int line) {
            if (!descs && !descsFailed) {
                descs = mapBuffer(b.instanceDescs, kUpdateLocation, line);
                descsFailed = !descs;
            }
            return descs != nullptr;
        };

        for (auto p : pending) {
            const int32_t id = int32_t(p.key);
            const uint32_t bits = p.value;
            TLASInstance* record = findInstance(id);
            if (!record || record->descCount <= 0 || record->firstDesc < 0) continue;
            const int64_t first = record->firstDesc, end = first + record->descCount;
            const bool described = end <= descCapacity && end <= descCount;
            auto* own = reinterpret_cast<TLASInstanceDesc*>(descs);
            if ((bits & kChangeTransform) && described && mapDescs(1155)) {
                own = reinterpret_cast<TLASInstanceDesc*>(descs);
                for (int64_t i = first; i < end; ++i)
                    record->transform.toRowMajor3x4(&own[i].transform[0][0]);
                descLo = std::min(descLo, size_t(first * kDescSize));
                descHi = std::max(descHi, size_t(end * kDescSize));
                rebuild = true;
            }
            if ((bits & (kChangeMask | kChangeRayTracingFlags)) && described && mapDescs(1169)) {
                own = reinterpret_cast<TLASInstanceDesc*>(descs);
                if ((bits & kChangeMask) &&
                    ((record->materialMask & record->instanceMask) & 0x7Fu) != (own[first].mask() & 0x7Fu))
                    rebuild = true;
                for (int64_t i = first; i < end; ++i) {
                    TLASInstanceDesc& desc = own[i];
                    if (bits & kChangeMask)
                        desc.setInstance(desc.instanceIDAndMask, descriptionMask(*record));
                    if (bits & kChangeRayTracingFlags) {
                        desc.setContribution(desc.contributionAndFlags, record->rayTracingFlags);
                        rebuild = true;
                    }
                }
                descLo = std::min(descLo, size_t(first * kDescSize));
                descHi = std::max(descHi, size_t(end * kDescSize));
            }
            if ((bits & (kChangeTransform | kChangeMaterialWord | kChangeInstanceData)) && id < recordCount) {
                if (!records && !recordsFailed) {
                    records = mapBuffer(b.instanceDataCPU, kUpdateLocation, 1197);
                    recordsFailed = !records;
                }
                if (records) {
                    HLSLInstanceData data;
                    record->toHLSLInstanceData(data);
                    std::memcpy(records + uint64_t(id) * kRecordSize, &data, kRecordSize);
                    if (record->uvScaled) anyUvScale = true;
                    recLo = std::min(recLo, size_t(uint64_t(id) * kRecordSize));
                    recHi = std::max(recHi, size_t(uint64_t(id + 1) * kRecordSize));
                }
            }
        }

        CommandWrapper* w = device.directWrapper;
        if (descs) {
            const softgpu::Range written{descLo, descHi};
            b.instanceDescs.resource()->unmap(0, &written);
            softgpu::BuildRaytracingAccelerationStructureDesc build;
            const uint64_t address = b.tlas.resource()->getGpuVirtualAddress();
            build.destAccelerationStructureData = address;
            build.inputs.type = softgpu::RaytracingAccelerationStructureType::TopLevel;
            build.inputs.flags = BuildFlags::AllowUpdate;
            build.inputs.numDescs = uint32_t(descCount);
            build.inputs.descsLayout = softgpu::ElementsLayout::Array;
            build.inputs.instanceDescs = b.instanceDescs.resource()->getGpuVirtualAddress();
            build.scratchAccelerationStructureData = b.scratch.resource()->getGpuVirtualAddress();
            if (!rebuild) {
                build.inputs.flags = BuildFlags::AllowUpdate | BuildFlags::PerformUpdate;
                build.sourceAccelerationStructureData = address;
            }
            w->list->buildRaytracingAccelerationStructure(&build, 0, nullptr);
            w->uavBarrier(b.tlas.getD3D12Resource());
            updateBuildRecorded = true;
            r = rebuild;
        }
        if (records) {
            const bool any = recLo < recHi;
            const softgpu::Range written{any ? recLo : 0, any ? recHi : 0};
            b.instanceDataCPU.resource()->unmap(0, &written);
            if (any) {
                softgpu::Ref<softgpu::Resource> gpu = b.instanceDataGPU.getD3D12Resource();
                w->transition(gpu, ResourceStates::GenericRead, ResourceStates::CopyDest);
                w->list->copyBufferRegion(gpu.get(), recLo, b.instanceDataCPU.resource(), recLo,
                                          recHi - recLo);
                w->transition(gpu, ResourceStates::CopyDest, ResourceStates::GenericRead);
            }
            r = true;
        }
    }
    pending.clear();
    return r;
}

// ---- Memory -------------------------------------------------------------------------------

MemoryUsage TLASWrapper::getMemoryUsage(uint32_t kinds) const {
    MemoryUsage sum;
    auto add = [&](const MemoryUsage& u) {
        sum.dedicated += u.dedicated;
        sum.dedicatedAlloced += u.dedicatedAlloced;
        sum.shared += u.shared;
        sum.sharedAlloced += u.sharedAlloced;
    };
    if (kinds & 5)
        for (auto g : groups) add(g.value->blas->getMemoryUsage(kinds & 5));
    if (devices.count() == 0 || deviceBuffers.count() == 0) return sum;
    const softgpu::Ref<softgpu::Device>& d3d = devices[0]->device;
    const DeviceTLASBuffers& b = deviceBuffers[0];
    if (kinds & 2) {
        add(getResourceAllocationInfo(d3d, b.instanceDataGPU.getD3D12Resource()));
        add(getResourceAllocationInfo(d3d, b.instanceDataCPU.getD3D12Resource()));
    }
    if (kinds & 8) {
        add(getResourceAllocationInfo(d3d, b.instanceDescs.getD3D12Resource()));
        add(getResourceAllocationInfo(d3d, b.scratch.getD3D12Resource()));
        add(getResourceAllocationInfo(d3d, b.tlas.getD3D12Resource()));
    }
    return sum;
}

}  // namespace nebx
