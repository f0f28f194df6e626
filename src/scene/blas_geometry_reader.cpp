/*
 * Walks the slots of a structure's geometry map and exposes one geometry's vertices and triangles
 * at a time. Each step unmaps the previous geometry first, then finds the next occupied slot,
 * takes the layout figures from its constant block and maps its two buffers. Pointers read from
 * the reader therefore hold only until the next step or its destruction.
 */
#include "src/scene/blas_geometry_reader.h"

#include "platform/softgpu/resource.h"
#include "src/scene/blas_geometry.h"
#include "src/scene/blas_wrapper.h"

namespace nebx {

namespace {
const void* mapCopy(const GeometryBuffer& b) {
    if (b.devices.count() == 0 || !b.devices[0].upload) return nullptr;
    void* p = nullptr;
    softgpu::Range nothing{0, 0};
    if (softgpu::failed(b.devices[0].upload.resource()->map(0, &nothing, &p)) || !p) return nullptr;
    // The copy may be a range of a shared block, so its data starts offset() bytes after the
    // mapped address.
    return static_cast<const uint8_t*>(p) + b.devices[0].upload.offset();
}
void unmapCopy(const GeometryBuffer& b) {
    if (b.devices.count() == 0 || !b.devices[0].upload) return;
    softgpu::Range nothing{0, 0};
    b.devices[0].upload.resource()->unmap(0, &nothing);
}
}  // namespace

void BLASGeometryReader::unmap() {
    if (!m_current) return;
    // A pointer left null by a failed map is skipped, which keeps unmaps paired with successful
    // maps.
    if (vertices) unmapCopy(m_current->buffers[kBufferVertices]);
    if (triangles) unmapCopy(m_current->buffers[kBufferTriangles]);
    m_current = nullptr;
    vertices = nullptr;
    triangles = nullptr;
}

bool BLASGeometryReader::next() {
    unmap();
    const auto& map = m_blas->geometries;
    // m_slot is 0 both before the first call and while visiting slot 0; m_started tells the two
    // apart.
    uint32_t slot = m_started ? m_slot + 1 : 0;
    m_started = true;
    while (slot < map.capacity() && !map.occupied(slot)) ++slot;
    m_slot = slot;
    if (slot >= map.capacity()) return false;
    m_current = map.valueAt(slot);
    const HLSLConstGeometryData& c = m_current->constants;
    floatsPerVertex = int32_t(c.numFloatsPerVertex);
    hasNormals = c.hasNormals != 0;
    hasDefaultUVs = int32_t(c.hasDefaultUVs);
    numDefaultUVDims = int32_t(c.numDefaultUVDims);
    triangleCount = m_current->triangleCount;
    vertexCount = m_current->vertexCount;
    vertices = static_cast<const float*>(mapCopy(m_current->buffers[kBufferVertices]));
    triangles = static_cast<const int32_t*>(mapCopy(m_current->buffers[kBufferTriangles]));
    return true;
}

int64_t BLASGeometryReader::totalTriangleCount(const BLASWrapper* blas) {
    int64_t total = 0;
    const auto& map = blas->geometries;
    for (uint32_t slot = 0; slot < map.capacity(); ++slot)
        if (map.occupied(slot)) total += map.valueAt(slot)->triangleCount;
    return total;
}

}  // namespace nebx
