// Fuzzes the PLY reader of the converter: any bytes as a PLY file, then what it read cut into
// voxels and saved as a tsmesh file in memory.
#include <cstdint>
#include <string>

#include "sdkutils/base/mem_streams.h"
#include "sdkutils/proxy/voxel_list_mesh.h"
#include "tools/ply2tsmesh/ply_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kxply::PlyMesh mesh;
    std::string error;
    if (!kxply::readPly(data, size, mesh, error)) return 0;
    kxply::flipYZ(mesh);
    TsUtils::VoxelListMesh voxels;
    if (kxply::addVoxels(mesh, 64, voxels) <= 0) return 0;
    TsUtils::PMemStream stream(4096);
    stream.Open();
    voxels.saveToStream(stream);
    return 0;
}
