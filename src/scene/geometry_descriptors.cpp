/*
 * Describes a geometry's buffers to the hit shaders, once as a root signature table and once as
 * the descriptors that fill it. Both sides depend on the same order: the constant block first,
 * then the slots of kSlotViews, which start at t1. The views point into the group buffers of the
 * BLAS and not at the upload copies, so a geometry buffer needs its group place before its view
 * shows data. A buffer without a place still takes up its slot as an empty view, which keeps the
 * block size the same for every geometry. Light meshes also get their constants, vertices and
 * triangles spread over three parallel arrays.
 */
#include "src/scene/geometry_descriptors.h"

#include "Data/hlsl_shared_base.h"
#include "src/gpu/device.h"
#include "src/gpu/root_signature_desc_wrapper.h"
#include "src/scene/blas_geometry.h"
#include "src/scene/blas_wrapper.h"

namespace nebx {

namespace {

using softgpu::Format;

// How the view of a slot reads its buffer: typed with a format, or structured with a
// stride (the buffer's own stride when 0).
struct SlotView {
    // A buffer kind, used both as index into BLASGeometry::buffers and to find the group buffer.
    int32_t kind;
    Format format;  // Unknown: structured
    uint32_t stride;
};

// Entry n describes register tn + 1, since b0 has no entry here. The order must follow the
// register constants, because writeLightMeshDescriptors finds its entries as register number minus
// one.
const SlotView kSlotViews[kGeometryDescriptorCount - 1] = {
    {kBufferFaceMtlIds, Format::R32Sint, 0},
    {kBufferVertices, Format::R32Float, 0},
    {kBufferTriangles, Format::R32Sint, 0},
    {kBufferTangents, Format::Unknown, 0},
    {kBufferConnectedComponents, Format::R32Sint, 0},
    {kBufferElementData, Format::Unknown, kForestElementStride},
    {kBufferEdgeVisibility, Format::R32Sint, 0},
    {kBufferSubdividedVertices, Format::Unknown, 4},
    {kBufferUVSet0 + 0, Format::R32Float, 0},
    {kBufferUVSet0 + 1, Format::R32Float, 0},
    {kBufferUVSet0 + 2, Format::R32Float, 0},
    {kBufferUVSet0 + 3, Format::R32Float, 0},
    {kBufferUVSet0 + 4, Format::R32Float, 0},
    {kBufferUVSet0 + 5, Format::R32Float, 0},
    {kBufferUVSet0 + 6, Format::R32Float, 0},
    {kBufferUVSet0 + 7, Format::R32Float, 0},
};

// True when the buffer has a place in its group buffer on device d.
bool placed(const GeometryBuffer& b, int32_t d) {
    if (b.devices.count() <= d || b.count < 1 || b.stride < 1) return false;
    const GeometryBufferDevice& e = b.devices[d];
    // A buffer that the GPU fills has no upload copy, so withoutUploadCopy stands in for one here.
    if (!e.upload && !e.withoutUploadCopy) return false;
    return b.offset != -1;
}

// Writes one view at handle and lets the Device helper advance it by increment. The resource stays
// null and the count 0 unless the buffer has a place and its group buffer exists.
void writeView(const BLASDeviceEntry& entry, int32_t d, const GeometryBuffer& b, const SlotView& view,
               softgpu::CpuDescriptorHandle& handle, uint32_t increment) {
    const Device::DevicePtr& device = entry.device->device;
    const int32_t group = groupOfBufferKind(view.kind);
    softgpu::Ref<softgpu::Resource> resource;
    uint32_t count = 0, first = 0;
    if (placed(b, d) && group >= 0 && entry.groups[group]) {
        resource = entry.groups[group].getD3D12Resource();
        count = uint32_t(b.count);
        // Views start at an element index within the whole resource, so the group's own offset is
        // added before dividing. With a group at byte 512, a buffer at 48 and a stride of 4, the
        // first element is 560 / 4 = 140. Both offsets together must be a multiple of the stride,
        // or the division would drop the remainder.
        first = uint32_t((int64_t(entry.groups[group].offset()) + b.offset) / b.stride);
    }
    if (view.format != Format::Unknown) {
        Device::createTypedBufferSRV(device, handle, increment, resource, count, view.format, first);
    } else {
        // A structured view needs a stride even when it is empty, so a buffer that has none falls
        // back to kTangentStride.
        const uint32_t stride = view.stride    ? view.stride
                                : b.stride > 0 ? uint32_t(b.stride)
                                               : kTangentStride;
        Device::createBufferSRV(device, handle, increment, resource, count, stride, first);
    }
}

}  // namespace

// The result indexes BLASDeviceEntry::groups. All UV sets share group 6, and a kind outside the
// listed ones gives -1, which writeView checks before it uses the index.
int32_t groupOfBufferKind(int32_t kind) {
    switch (kind) {
        case kBufferVertices:
        case kBufferTriangles:
        case kBufferFaceMtlIds:
            return 0;
        case kBufferConstants:
            return 1;
        case kBufferTangents:
            return 2;
        case kBufferConnectedComponents:
            return 3;
        case kBufferElementData:
            return 4;
        case kBufferEdgeVisibility:
            return 5;
        case kBufferNeighborData:
            return 7;
        case kBufferSubdividedVertices:
            return 8;
        case kBufferSubdividedTriangles:
            return 10;
        default:
            return kind >= kBufferUVSet0 && kind < kBufferUVSet0 + kMaxUVSets ? 6 : -1;
    }
}

uint32_t addGeometryDescriptorTable(RootSignatureDescWrapper& builder) {
    DescriptorTableDesc* table = builder.addTable(kGeometryRegisterSpace);
    table->addRange(softgpu::DescriptorRangeType::Cbv, 1, kGeomConstData);
    // Single-register ranges for t1 up to the last register before the UV sets; with the constant
    // block in front, each register number equals its place in the table.
    for (uint32_t t = kGeomFaceMtlIDs; t < kGeomUVSets; ++t)
        table->addRange(softgpu::DescriptorRangeType::Srv, 1, t);
    table->addRange(softgpu::DescriptorRangeType::Srv, kGeomUVSetCount, kGeomUVSets);
    return kGeometryDescriptorCount;
}

void writeGeometryDescriptors(const BLASWrapper& blas, int32_t d, softgpu::CpuDescriptorHandle& handle,
                              uint32_t increment) {
    // Returning here leaves handle where it was, so the caller's next descriptors follow without a
    // gap.
    if (d < 0 || d >= blas.devices.count() || blas.geometries.count() == 0) return;
    const BLASDeviceEntry& entry = blas.devices[d];
    TsUtils::Table<BLASGeometry*> order;
    blas.geometriesInBuildOrder(order);
    for (const BLASGeometry* g : order) {
        const GeometryBuffer& c = g->buffers[kBufferConstants];
        uint64_t address = 0;
        if (placed(c, d) && entry.groups[1]) address = c.devices[d].gpuAddress;
        // A missing constant block becomes a view with address 0 and size 0, and handle still
        // moves on.
        Device::createConstantBufferView(entry.device->device, handle, increment, address,
                                         address ? kConstGeometryDataViewSize : 0);
        for (const SlotView& view : kSlotViews)
            writeView(entry, d, g->buffers[view.kind], view, handle, increment);
    }
}

void writeLightMeshDescriptors(const BLASWrapper& blas, int32_t d, softgpu::CpuDescriptorHandle& handle,
                               uint32_t increment, uint32_t count) {
    // A plain mesh has no part in the light arrays and must not move handle.
    if (blas.mode == BLASWrapper::Mesh || d < 0 || d >= blas.devices.count()) return;
    const BLASDeviceEntry& entry = blas.devices[d];
    const Device::DevicePtr& device = entry.device->device;
    TsUtils::Table<BLASGeometry*> order;
    blas.geometriesInBuildOrder(order);
    // Bytes from one array to the next. With count 2, geometry i has its constants at i, its
    // vertices at 2 + i and its triangles at 4 + i.
    const size_t stride = size_t(count) * increment;
    for (const BLASGeometry* g : order) {
        softgpu::CpuDescriptorHandle h = handle;
        const GeometryBuffer& c = g->buffers[kBufferConstants];
        uint64_t address = placed(c, d) && entry.groups[1] ? c.devices[d].gpuAddress : 0;
        // The increment of 0 leaves h in place; the position for each array is worked out from
        // handle instead.
        Device::createConstantBufferView(device, h, 0, address, address ? kConstGeometryDataViewSize : 0);
        h.ptr = handle.ptr + stride;
        writeView(entry, d, g->buffers[kBufferVertices], kSlotViews[kGeomInterleavedVertices - 1], h, 0);
        h.ptr = handle.ptr + 2 * stride;
        writeView(entry, d, g->buffers[kBufferTriangles], kSlotViews[kGeomInterleavedTris - 1], h, 0);
        // Moves one slot along in the three arrays at once. After the loop handle stands behind
        // the geometries in the first array, so a caller who wants the space after the arrays must
        // skip the other two itself.
        handle.ptr += increment;
    }
}

}  // namespace nebx
