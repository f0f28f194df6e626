/*
 * Keeps voxels in memory and answers queries about them by index. A voxel built by
 * newVoxelFromChannels is handed to addVoxel, and its box, flags and mesh are later read from its
 * entry. An index out of range gives the empty box, zero flags or a null mesh.
 */
#include "sdkutils/proxy/voxel_list_mesh.h"

#include <algorithm>
#include <cstring>

namespace TsUtils {

MeshVoxel* newVoxelFromChannels(const ChannelSpec* specs, int32_t count) {
    // The unique_ptr holds the voxel until release(), so both failure returns delete it.
    std::unique_ptr<MeshVoxel> voxel(new MeshVoxel);
    if (!voxel->allocChannels(count)) return nullptr;
    for (int32_t i = 0; i < count; ++i) {
        const ChannelSpec& s = specs[i];
        MeshChannel& c = voxel->channels[i];
        if (!MeshVoxel::initChannel(c, s.elementSize, s.elementCount, s.id, s.dependentId, s.flags, true))
            return nullptr;
        if (s.data && c.byteSize()) std::memcpy(c.data, s.data, size_t(c.byteSize()));
    }
    return voxel.release();
}

MeshBox positionsBox(const MeshVoxel& voxel) {
    MeshBox box;
    const MeshChannel* p = voxel.getChannel(kChanPositions);
    if (!p || !p->data || p->elementSize < 12) return box;
    for (int32_t i = 0; i < p->elementCount; ++i) {
        float v[3];
        // The stride is the element size, so elements longer than 12 bytes work and only their
        // first three floats count.
        std::memcpy(v, static_cast<const char*>(p->data) + size_t(i) * size_t(p->elementSize), 12);
        for (int k = 0; k < 3; ++k) {
            // With the box value as first argument, a NaN coordinate compares false and leaves the
            // box unchanged.
            box.min[k] = std::min(box.min[k], v[k]);
            box.max[k] = std::max(box.max[k], v[k]);
        }
    }
    return box;
}

VoxelListMesh::VoxelListMesh() = default;
VoxelListMesh::~VoxelListMesh() = default;

int32_t VoxelListMesh::addVoxel(MeshVoxel* voxel, uint32_t flags) {
    return addVoxel(voxel, voxel ? positionsBox(*voxel) : MeshBox(), flags);
}

int32_t VoxelListMesh::addVoxel(MeshVoxel* voxel, const MeshBox& box, uint32_t flags) {
    Entry e;
    e.voxel.reset(voxel);
    e.box = box;
    e.flags = flags;
    // Must run before push_back, while the size still equals the new entry's index.
    if (voxel) voxel->voxelIndex = int32_t(m_voxels.size());
    m_voxels.push_back(std::move(e));
    return int32_t(m_voxels.size()) - 1;
}

MeshBox VoxelListMesh::getVoxelBBox(int32_t index, uint32_t) {
    return index >= 0 && index < getNumVoxels() ? m_voxels[size_t(index)].box : MeshBox();
}

uint32_t VoxelListMesh::getVoxelFlags(int32_t index) {
    return index >= 0 && index < getNumVoxels() ? m_voxels[size_t(index)].flags : 0;
}

MeshVoxel* VoxelListMesh::getVoxel(int32_t index, uint32_t, int64_t* memory, uint64_t) {
    // Nothing is built here, so no bytes become resident; the list still owns the mesh it returns.
    if (memory) *memory = 0;
    return index >= 0 && index < getNumVoxels() ? m_voxels[size_t(index)].voxel.get() : nullptr;
}

}  // namespace TsUtils
