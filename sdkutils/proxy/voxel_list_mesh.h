// A proxy source held in memory: voxels with their boxes and flags, one frame. The tools and
// the tests write tsmesh files through it (MeshInterface's saving operations).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sdkutils/proxy/mesh_file.h"

namespace TsUtils {

// One channel to copy into a new voxel.
struct ChannelSpec {
    uint16_t id = 0;
    uint16_t dependentId = 0;
    uint32_t flags = 0;
    int32_t elementSize = 0;
    int32_t elementCount = 0;
    const void* data = nullptr;  // element size x count bytes; null leaves the data zero
};

// A voxel owning copies of the channels' data, in the order given; null when memory runs out.
MeshVoxel* newVoxelFromChannels(const ChannelSpec* specs, int32_t count);
// The box of the voxel's positions (channel 0); the empty box without them.
MeshBox positionsBox(const MeshVoxel& voxel);

class VoxelListMesh final : public MeshInterface {
public:
    VoxelListMesh();
    ~VoxelListMesh() override;

    using MeshInterface::getVoxel;
    using MeshInterface::getVoxelBBox;

    // Takes the voxel over; its box is that of its positions. Returns the voxel's index.
    int32_t addVoxel(MeshVoxel* voxel, uint32_t flags);
    int32_t addVoxel(MeshVoxel* voxel, const MeshBox& box, uint32_t flags);

    int32_t getNumVoxels() override { return int32_t(m_voxels.size()); }
    MeshBox getVoxelBBox(int32_t index, uint32_t subSample) override;
    uint32_t getVoxelFlags(int32_t index) override;
    MeshVoxel* getVoxel(int32_t index, uint32_t subSample, int64_t* memory, uint64_t tag) override;
    void releaseVoxelMesh(MeshVoxel* voxel, int64_t* memory) override {}

private:
    struct Entry {
        std::unique_ptr<MeshVoxel> voxel;
        MeshBox box;
        uint32_t flags = 0;
    };
    std::vector<Entry> m_voxels;
};

}  // namespace TsUtils
