// The top-level structure's share of the scene descriptor heap: the light-geometry
// arrays first, then the geometry blocks of every BLAS in group order.
#include "platform/softgpu/descriptor_heap.h"
#include "platform/softgpu/device.h"
#include "src/gpu/device.h"
#include "src/scene/geometry_descriptors.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx {

// Writes device d's descriptors from slot first on and notes where each group's block begins. The
// heap has to hold the light part and every geometry block; no size is checked here.
void TLASWrapper::fillDescriptors(int32_t d, softgpu::DescriptorHeap* heap, uint32_t first) {
    if (!heap || d < 0 || d >= devices.count() || !devices[d] || !devices[d]->device) return;
    const uint32_t increment =
        devices[d]->device->getDescriptorHandleIncrementSize(softgpu::DescriptorHeapType::CbvSrvUav);
    const uint64_t cpuStart = heap->getCpuDescriptorHandleForHeapStart().ptr + uint64_t(first) * increment;
    const uint64_t gpuStart = heap->getGpuDescriptorHandleForHeapStart().ptr + uint64_t(first) * increment;

    // Must come before the loop: a newly registered light BLAS has offset -1 until this call, and
    // the loop skips negative offsets.
    updateLightGeometryOffsets();
    const uint32_t lightCount = getLightGeometryCount();
    for (auto e : lightBlases) {
        auto* blas = static_cast<BLASWrapper*>(const_cast<void*>(e.key));
        if (e.value < 0) continue;
        softgpu::CpuDescriptorHandle h{size_t(cpuStart + uint64_t(e.value) * increment)};
        writeLightMeshDescriptors(*blas, d, h, increment, lightCount);
    }

    // The light part takes three slots per light geometry: with 4 geometries and an increment of
    // 32, the blocks start 384 bytes in.
    softgpu::CpuDescriptorHandle h{size_t(cpuStart + 3ull * lightCount * increment)};
    for (auto e : groups) {
        BLASGroup* group = e.value;
        if (group->descriptorHandles.count() == 0) group->descriptorHandles.setCount(devices.count());
        if (d < group->descriptorHandles.count())
            group->descriptorHandles[d] = {gpuStart + (h.ptr - cpuStart), uint64_t(h.ptr)};
        // Nothing else in the loop moves h on to the next block.
        if (group->blas) writeGeometryDescriptors(*group->blas, d, h, increment);
    }
}

}  // namespace nebx
