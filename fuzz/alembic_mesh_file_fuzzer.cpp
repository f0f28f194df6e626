// Fuzzes the Alembic mesh file: any bytes as a cache, opened the way the scene opens it (with
// instancing and name sorting chosen by the input's last byte), then frames, visibility,
// primitive counts, every voxel's box, flags and mesh, the preview and its mesh sets.
#include <cstdint>

#include "fuzz/scratch_file.h"
#include "sdkutils/alembic/alembic_mesh_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = fuzzing::writeScratchFile("alembic_mesh_file_fuzzer", ".abc", data, size);
    if (!path) return 0;

    AlembicMeshFile file;
    const uint8_t choice = size ? data[size - 1] : 0;
    AlembicParams params;
    params.version = 274;
    params.sortByName = choice & 1;
    params.instancing = (choice >> 1) & 3;
    params.alembicMode = (choice >> 3) & 1;
    params.motionBlur = (choice >> 4) & 1;
    params.motionSteps = 2;
    file.setParams(params);
    file.setFaceSetMode((choice >> 5) & 3);
    if (file.initFromFile(path).isError()) return 0;
    file.setFrameRate(24.0f);
    const int32_t frames = file.getNumFrames();
    for (int32_t frame = 0; frame < frames && frame < 2; ++frame) {
        file.setCurrentFrame(float(frame));
        file.updateVisibility({nullptr, 0, 0});
        file.getNumPrimitives(0x15);
        for (int32_t i = 0; i < file.getNumVoxels(); ++i) {
            file.getVoxelFlags(i);
            file.getVoxelBBox(i, uint32_t(frame));
            int64_t memory = 0;
            file.releaseVoxelMesh(file.getVoxel(i, uint32_t(frame), &memory, 0), &memory);
        }
    }
    for (int32_t k = 0; k < 2; ++k) file.findSetIndexAnyKind(file.getMeshSets()->getSetName(k, 0));
    return 0;
}
