// The group buffers of a structure: per device, the geometry buffers of one kind group
// packed into one GPU buffer and copied there from their upload copies; and the GPU
// subdivision of a structure's first geometry into the group-8 and group-10 buffers.
#include <numeric>
#include <utility>
#include <vector>

#include "Data/hlsl_shared_base.h"
#include "platform/softgpu/command_list.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/device.h"
#include "src/gpu/gpu_resources.h"
#include "src/scene/blas_geometry.h"
#include "src/scene/blas_wrapper.h"
#include "src/scene/mesh_buffers.h"
#include "src/scene/subdivision_pipeline.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx {

namespace {

using softgpu::ResourceStates;

// One row of the packing table. Only the first `count` entries of `kinds` are read, and their
// order is the order in which one geometry's buffers follow each other inside the group. `suffix`
// is used for the resource name of a group that gets a buffer of its own.
struct GroupKinds {
    int32_t count;
    int32_t kinds[8];
    const char* suffix;
};

// The row number is the group number, so rows cannot be reordered freely: subdivide() takes
// vertices and triangles from group 0 and neighbour data from group 7. The last three rows have no
// kinds, so their lists stay empty; those groups belong to the subdivision, which makes their
// buffers separately.
const GroupKinds kGroups[kGroupBufferCount] = {
    {3, {kBufferVertices, kBufferTriangles, kBufferFaceMtlIds}, "- Vertices and triangles"},
    {1, {kBufferConstants}, "- Const data"},
    {1, {kBufferTangents}, "- Tangents"},
    {1, {kBufferConnectedComponents}, "- Connected components"},
    {1, {kBufferElementData}, "- ForestPro/RailClone elements"},
    {1, {kBufferEdgeVisibility}, "- Edge visibility"},
    {8,
     {kBufferUVSet0, kBufferUVSet0 + 1, kBufferUVSet0 + 2, kBufferUVSet0 + 3, kBufferUVSet0 + 4,
      kBufferUVSet0 + 5, kBufferUVSet0 + 6, kBufferUVSet0 + 7},
     "- UV sets"},
    {1, {kBufferNeighborData}, nullptr},
    {0, {}, nullptr},
    {0, {}, nullptr},
    {0, {}, nullptr},
};

// Vertices of a triangle refined to level L.
uint32_t vertsPerTriangle(uint32_t L) { return ((1u << L) + 1) * ((1u << L) + 2) / 2; }

// Bytes of the subdivision buffers of a structure whose first geometry is g at level S.
struct SubdivisionSizes {
    // All three sizes are in bytes. `floats` is the number of floats in one subdivided vertex:
    // three for the position, one for the packed normal and, with default UVs, two more.
    uint64_t vertices = 0, intermediate = 0, triangles = 0;
    uint32_t floats = 4;
};
// Every base triangle gets its own full set of vertices; nothing is shared across base edges. Two
// triangles at level 2 without UVs need 4 * 15 * 2 * 4 = 480 bytes of vertices, 4 * 6 * 2 * 4 =
// 192 of intermediate vertices and 2 * 16 * 12 = 384 of indices.
SubdivisionSizes subdivisionSizes(const BLASGeometry& g, uint32_t S) {
    SubdivisionSizes s;
    // Held in 64 bits so that the products below are formed in 64 bits too.
    const uint64_t F = g.constants.numTris;
    s.floats = g.constants.hasDefaultUVs ? 6 : 4;
    s.vertices = uint64_t(s.floats) * vertsPerTriangle(S) * F * 4;
    // The intermediate buffer only has to hold levels below the last, and level S - 1 is the
    // largest of them. A single level reads the base mesh directly and needs none.
    s.intermediate = S > 1 ? uint64_t(s.floats) * vertsPerTriangle(S - 1) * F * 4 : 0;
    s.triangles = F * (uint64_t(1) << (2 * S)) * 3 * 4;
    return s;
}

// Order counts: the same entries in another order are a different list, because offsets are handed
// out in list order.
bool sameList(const TsUtils::Table<GroupEntry>& a, const TsUtils::Table<GroupEntry>& b) {
    if (a.count() != b.count()) return false;
    for (int32_t i = 0; i < a.count(); ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

uint64_t addressOf(const ResourceRef& buffer) { return buffer.gpuAddress(); }

}  // namespace

// Works in three steps: list what belongs in each group, lay out the groups whose list changed,
// then make buffers and record copies on every device. The copies go into each device's direct
// wrapper and are not executed here. `barriers` needs one list per device, and the transitions
// added to it belong after the copies. A failed allocation makes the result false, but the
// remaining groups and devices are still handled.
bool BLASWrapper::uploadGeometry(std::vector<std::vector<softgpu::ResourceBarrier>>& barriers) {
    // No device, nothing to upload.
    if (devices.count() == 0) return true;
    // Only the first geometry can be subdivided; addGeomDesc() switches subdivision off once a
    // second one arrives.
    BLASGeometry* first = geometries.count() ? (*geometries.begin()).value : nullptr;
    const uint32_t S = first ? first->constants.subdivLevel : 0;

    // What takes part.
    auto takesPart = [&](int32_t kind) {
        // Optional kinds follow the requirement flags, and neighbour data is needed only as input
        // to the subdivision. The subdivided kinds are filled on the GPU, so they are not packed
        // from upload copies.
        switch (kind) {
            case kBufferConnectedComponents:
                return (requirements.flags & 0x4000000u) != 0;
            case kBufferElementData:
                return (requirements.flags & 0x10000000u) != 0;
            case kBufferEdgeVisibility:
                return (requirements.flags & 0x40000000u) != 0;
            case kBufferNeighborData:
                return S >= 1;
            case kBufferSubdividedVertices:
            case kBufferSubdividedTriangles:
                return false;
            default:
                break;
        }
        // The remaining kinds below the UV sets are always packed. UV sets are decided by
        // uvSetTakesPart() instead.
        return kind < kBufferUVSet0;
    };
    // One matching requirement is enough. A requirement names its set either by name index or by
    // set index, and `byNameIndex` says which of the two to compare.
    auto uvSetTakesPart = [&](const BLASGeometry& g, int32_t set) {
        const HLSLConstUVSetData& d = g.constants.uvSets[set];
        for (int32_t i = 0; i < requirements.uvChannelCount; ++i) {
            const UVChannelRequirement& r = requirements.uvChannels[i];
            if (r.byNameIndex ? r.index == d.globalUVSetNameIdx : r.index == d.globalUVSetIdx) return true;
        }
        return false;
    };

    // The new lists, and which groups they change.
    bool changed[kGroupBufferCount] = {};
    for (int32_t group = 0; group < kGroupBufferCount; ++group) {
        TsUtils::Table<GroupEntry> list;
        for (auto e : geometries) {
            BLASGeometry* g = e.value;
            for (int32_t k = 0; k < kGroups[group].count; ++k) {
                const int32_t kind = kGroups[group].kinds[k];
                GeometryBuffer& b = g->buffers[kind];
                // Buffers without data are passed over before the choice below, so their offset
                // and addresses are left as they are.
                if (b.count < 1 || b.stride < 1 || b.devices.count() == 0) continue;
                // Device 0 speaks for all devices here: the buffer needs an upload copy to fill
                // from, or a mark that it does without one.
                if (!b.devices[0].upload && !b.devices[0].withoutUploadCopy) continue;
                // The range check comes first because uvSetTakesPart() indexes uvSets with the set
                // number.
                const bool part = kind >= kBufferUVSet0
                                      ? int32_t(kind - kBufferUVSet0) < int32_t(g->constants.numUVSets) &&
                                            uvSetTakesPart(*g, kind - kBufferUVSet0)
                                      : takesPart(kind);
                if (part) {
                    list.add({g, kind});
                } else {
                    // A buffer that is not packed must not keep a place in a group, so its offset
                    // becomes -1 and its address is cleared on every device.
                    b.offset = -1;
                    for (GeometryBufferDevice& d : b.devices) d.gpuAddress = 0;
                }
            }
        }
        // An unchanged list keeps its offsets, buffer and contents, so nothing is copied for it.
        // When a material starts to ask for connected components, for example, group 3 is refilled
        // while the vertices stay where they are.
        if (!sameList(list, groupLists[group])) {
            groupLists[group] = std::move(list);
            changed[group] = true;
        }
    }

    // Offsets inside each changed group, the same on every device; views address the buffers
    // by elements, so a group shared with other meshes' starts at a multiple of every stride.
    int64_t totals[kGroupBufferCount] = {};
    // Entries of unchanged groups stay 0 and are not read, as the loop over devices skips the same
    // groups.
    uint64_t alignments[kGroupBufferCount] = {};
    for (int32_t group = 0; group < kGroupBufferCount; ++group) {
        if (!changed[group]) continue;
        int64_t running = 0;
        uint64_t start = kMeshRangeAlignment;
        for (const GroupEntry& entry : groupLists[group]) {
            GeometryBuffer& b = entry.geometry->buffers[entry.kind];
            // Constant buffer views need addresses that are multiples of 256; the other kinds only
            // have to start on a whole element.
            const int64_t alignment = entry.kind == kBufferConstants ? 256 : b.stride;
            // Rounds up by division, which also works for strides that are no power of two: with
            // 100 bytes used and a stride of 12, the offset is 111 / 12 * 12 = 108.
            b.offset = (running + alignment - 1) / alignment * alignment;
            // Space is reserved by `alignedSize`, while the copy further down moves only `size`
            // bytes.
            running = b.offset + b.alignedSize;
            // An offset that is a multiple of its stride stays one only if the group's start is as
            // well. Strides of 12 and 16 together ask for a start at a multiple of 48.
            start = std::lcm(start, uint64_t(alignment));
        }
        totals[group] = running;
        alignments[group] = start;
    }

    // Per device.
    bool ok = true;
    const SubdivisionSizes sub = first && S > 0 ? subdivisionSizes(*first, S) : SubdivisionSizes{};
    for (int32_t d = 0; d < devices.count(); ++d) {
        BLASDeviceEntry& entry = devices[d];
        Device& device = *entry.device;
        CommandWrapper* w = device.directWrapper;
        // A structure subdivided already keeps its subdivided vertices when they still fit:
        // nothing would fill new ones.
        const bool keepSubdivision = S > 0 && entry.subdivided && entry.groups[kSubdividedVertexGroup] &&
                                     uint64_t(entry.groupSizes[kSubdividedVertexGroup]) == sub.vertices;
        // Cleared until subdivide() has run again, since the vertex buffer made below starts
        // without subdivided contents.
        if (!keepSubdivision) entry.subdivided = false;

        // Release the buffers of groups left empty.
        for (int32_t group = 0; group < kGroupBufferCount; ++group) {
            if (groupLists[group].count() != 0) continue;
            // The lists of the subdivision groups are always empty, so without this line the
            // vertices to be kept would be released here.
            if (keepSubdivision && group >= kSubdividedVertexGroup) continue;
            releaseBuffer(entry.groups[group], &device);
            entry.groupSizes[group] = 0;
        }

        // Refill changed groups, reusing a buffer of the same size, and point each geometry into it.
        for (int32_t group = 0; group < kGroupBufferCount; ++group) {
            if (!changed[group] || groupLists[group].count() == 0) continue;
            ResourceRef& buffer = entry.groups[group];
            bool made = false;
            // The total size alone decides about reuse. The contents need not match, because every
            // entry of a changed group is copied again.
            if (!buffer || entry.groupSizes[group] != totals[group]) {
                releaseBuffer(buffer, &device);
                // Set to 0 before the allocation, so that a failure leaves no size recorded for a
                // missing buffer.
                entry.groupSizes[group] = 0;
                if (totals[group] > 0) {
                    buffer = newMeshBuffer(device, MeshBufferKind::GroupBuffer, uint64_t(totals[group]),
                                           alignments[group]);
                    if (buffer) {
                        // A range lies in a resource shared with other meshes, which must not take
                        // this structure's name.
                        if (!buffer.isRange())
                            setResourceName(asD3D12Object(buffer), name, kGroups[group].suffix);
                        entry.groupSizes[group] = totals[group];
                        made = true;
                    } else {
                        ok = false;
                    }
                }
            }
            // A buffer of its own is made in the copy-destination state; any other is opened.
            if (made && !buffer.isRange())
                barriers[size_t(d)].push_back(softgpu::ResourceBarrier::makeTransition(
                    buffer.resource(), ResourceStates::CopyDest, ResourceStates::GenericRead));
            else if (buffer)
                openForCopies(*w, buffer, barriers[size_t(d)]);
            for (const GroupEntry& e : groupLists[group]) {
                GeometryBuffer& b = e.geometry->buffers[e.kind];
                if (d >= b.devices.count()) continue;
                GeometryBufferDevice& place = b.devices[d];
                // Without a buffer the address is cleared; the old one would point into memory
                // that has been released.
                if (!buffer) {
                    place.gpuAddress = 0;
                    continue;
                }
                place.gpuAddress = addressOf(buffer) + uint64_t(b.offset);
                // Copies count from the start of the resource, so the offset of a range is added
                // on both sides. Entries without an upload copy get an address but no copy.
                if (b.size > 0 && place.upload)
                    w->list->copyBufferRegion(buffer.resource(), buffer.offset() + uint64_t(b.offset),
                                              place.upload.resource(), place.upload.offset(),
                                              uint64_t(b.size));
            }
        }

        // The subdivision buffers, filled by the subdivision.
        if (S == 0 || keepSubdivision) continue;
        // The level's parity decides which buffer subdivide() writes first: group 8 for an odd
        // level, the intermediate group for an even one. That buffer starts in the
        // unordered-access state and the other as a shader resource, which is what the first pass
        // and the transitions after it expect. Changing either side alone breaks the states.
        const bool odd = (S & 1) != 0;
        // Replaces one subdivision buffer. After a failure the group stays empty with size 0, and
        // subdivide() passes over a device that lacks its vertex or triangle buffer.
        auto make = [&](int32_t group, uint64_t size, ResourceStates state) {
            releaseBuffer(entry.groups[group], &device);
            entry.groupSizes[group] = 0;
            device.defaultMemory.newBufferResource(entry.groups[group], Forever, size, nullptr,
                                                   softgpu::ResourceFlags::AllowUnorderedAccess, state);
            if (!entry.groups[group]) {
                ok = false;
                return;
            }
            setResourceName(asD3D12Object(entry.groups[group]), name, nullptr);
            entry.groupSizes[group] = int64_t(size);
        };
        // At level 1 there is nothing to make, and an older intermediate buffer has already gone
        // with the empty groups above.
        if (S > 1)
            make(kIntermediateGroup, sub.intermediate,
                 odd ? ResourceStates::NonPixelShaderResource : ResourceStates::UnorderedAccess);
        make(kSubdividedTriangleGroup, sub.triangles, ResourceStates::UnorderedAccess);
        make(kSubdividedVertexGroup, sub.vertices,
             odd ? ResourceStates::UnorderedAccess : ResourceStates::NonPixelShaderResource);
        // Presents group 8 as a buffer of the first geometry, so that descriptors can be written
        // for it like for the others. It is marked as having no upload copy because the GPU fills
        // it.
        GeometryBuffer& v = first->buffers[kBufferSubdividedVertices];
        if (v.devices.count() != devices.count()) v.devices.setCount(devices.count());
        v.devices[d].withoutUploadCopy = 1;
        v.devices[d].gpuAddress = addressOf(entry.groups[kSubdividedVertexGroup]);
        v.offset = 0;
        // The elements are single floats, not vertices. Two triangles at level 2 with UVs give 6 *
        // 15 * 2 = 180 elements in 720 bytes.
        v.stride = 4;
        v.count = int32_t(sub.vertices / 4);
        v.size = v.alignedSize = int64_t(sub.vertices);
    }
    return ok;
}

// Needs the buffers and states that uploadGeometry() leaves behind. Each pass reads one level and
// writes the next, and a last dispatch works out the normals. True means that there was a level to
// subdivide to; devices without a pipeline or without buffers are skipped and keep `subdivided`
// unset.
bool BLASWrapper::subdivide() {
    if (geometries.count() == 0) return false;
    const BLASGeometry& g = *(*geometries.begin()).value;
    const uint32_t L = g.constants.subdivLevel;
    if (L == 0) return false;
    const uint32_t F = g.constants.numTris;
    // Must agree with `floats` in subdivisionSizes(), which sized the buffers written here.
    const uint32_t n = g.constants.hasDefaultUVs ? 6 : 4;
    // Where the UVs start inside a base vertex, in floats: after the position, and after the
    // normal if there is one.
    const uint32_t uvOffset = g.constants.hasDefaultUVs ? (g.constants.hasNormals ? 6 : 3) : 0;
    // Rounded up so that a partly filled last group still runs: 60 triangles take one group, 65
    // take two.
    const uint32_t groupsX = (F + kSubdivisionThreadsPerGroup - 1) / kSubdivisionThreadsPerGroup;
    for (int32_t d = 0; d < devices.count(); ++d) {
        BLASDeviceEntry& entry = devices[d];
        const SubdivisionPipeline* pipeline = tlas ? tlas->subdivisionPipeline(d) : nullptr;
        if (!pipeline || !entry.groups[kSubdividedVertexGroup] || !entry.groups[kSubdividedTriangleGroup])
            continue;
        CommandWrapper* w = entry.device->directWrapper;
        softgpu::CommandList* list = w->list.get();
        list->setPipelineState(pipeline->pipelineState.get());
        list->setComputeRootSignature(pipeline->rootSignature.get());
        const uint64_t base = addressOf(entry.groups[0]);
        list->setComputeRootShaderResourceView(1, base);
        // Triangles lie behind the vertices in the same group buffer. A missing buffer must give
        // 0, not the bare offset, which would look like an address.
        list->setComputeRootShaderResourceView(
            2, base ? base + uint64_t(g.buffers[kBufferTriangles].offset) : 0);
        list->setComputeRootShaderResourceView(3, addressOf(entry.groups[7]));

        // The two vertex buffers swap roles after each level, and the start is chosen so that the
        // last level lands in group 8. Level 3 writes groups 8, 9, 8; level 2 writes 9, 8.
        int32_t in = kIntermediateGroup, out = kSubdividedVertexGroup;
        if (L % 2 == 0) std::swap(in, out);
        for (uint32_t m = 1; m <= L; ++m) {
            // Every view names a live buffer, also one the pass leaves alone: level 1 reads the
            // base mesh rather than a level below (one level has no intermediate buffer), and
            // only the last level writes triangles.
            list->setComputeRootShaderResourceView(4, m == 1 ? base : addressOf(entry.groups[in]));
            list->setComputeRootUnorderedAccessView(5, addressOf(entry.groups[kSubdividedTriangleGroup]));
            list->setComputeRootUnorderedAccessView(6, addressOf(entry.groups[out]));
            // The two vertex counts are those of the level read and the level written: 3 and 6 in
            // the first pass, 6 and 15 in the second. The third value is 1 only in the last pass,
            // the one that writes triangles.
            SubdivisionConstants c{F,
                                   m - 1,
                                   m == L ? 1u : 0u,
                                   0,
                                   vertsPerTriangle(m - 1),
                                   vertsPerTriangle(m),
                                   g.constants.numFloatsPerVertex,
                                   n,
                                   uvOffset};
            // The 9 is the number of 32-bit values in SubdivisionConstants and has to grow with
            // it.
            list->setComputeRoot32BitConstants(0, 9, &c, 0);
            list->dispatch(groupsX, 1, 1);
            softgpu::Ref<softgpu::Resource> outBuffer = entry.groups[out].getD3D12Resource();
            if (m == L) {
                // The normals pass works on the vertices just written to the same buffer; without
                // this barrier it could run before those writes are finished.
                w->uavBarrier(outBuffer);
                // Only these two values change; the others stay as the last level set them.
                c.baseLevel = L;
                c.isNormalsPass = 1;
                list->setComputeRoot32BitConstants(0, 9, &c, 0);
                list->dispatch(groupsX, 1, 1);
                // Both results end as shader resources, ready for the build to read the triangles
                // and for shaders to read the vertices.
                w->transition(outBuffer, ResourceStates::UnorderedAccess,
                              ResourceStates::NonPixelShaderResource);
                w->transition(entry.groups[kSubdividedTriangleGroup].getD3D12Resource(),
                              ResourceStates::UnorderedAccess, ResourceStates::NonPixelShaderResource);
            } else {
                w->transition(outBuffer, ResourceStates::UnorderedAccess,
                              ResourceStates::NonPixelShaderResource);
                // This holds after the first pass too, although that pass read the base mesh:
                // uploadGeometry() made the waiting buffer as a shader resource.
                w->transition(entry.groups[in].getD3D12Resource(), ResourceStates::NonPixelShaderResource,
                              ResourceStates::UnorderedAccess);
                std::swap(in, out);
            }
        }
        w->execute();
        // Tells a later uploadGeometry() that the vertices are worth keeping if their size still
        // fits.
        entry.subdivided = true;
    }
    return true;
}

}  // namespace nebx
