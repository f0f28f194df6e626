// Fuzzes the tsmesh reader: any bytes as a proxy file, opened and read the way the scene reads
// it (frames, voxel flags and boxes, every voxel's channels with their sizes touched), once
// more at a fixed load level and for a view, then the preview voxel, mesh sets and primitive
// counts, and small voxels subdivided one level.
#include <cstdint>
#include <cstring>

#include "fuzz/scratch_file.h"
#include "sdkutils/base/thread_manager.h"
#include "sdkutils/proxy/def_mesh_file.h"
#include "sdkutils/proxy/mesh_voxel.h"

using namespace TsUtils;

namespace {

uint64_t g_sink;  // keeps the reads observable

// The voxels' view: a fixed eye above the unit square.
class FixedView final : public VoxelViewProvider {
public:
    void getView(float& a, float& b, float position[4], const uint8_t*) override {
        a = 0.01f;
        b = 0.5f;
        position[0] = 0.5f;
        position[1] = 0.5f;
        position[2] = 2.0f;
        position[3] = 1.0f;
    }
};

// Every byte the voxel's channels claim to hold.
void walk(const MeshVoxel& v) {
    for (int32_t i = 0; i < v.channelCount; ++i) {
        const MeshChannel& c = v.channels[i];
        if (!c.data) continue;
        const unsigned char* p = static_cast<const unsigned char*>(c.data);
        const uint64_t size = c.byteSize();
        for (uint64_t k = 0; k < size; k += 61) g_sink += p[k];
        if (size) g_sink += p[size - 1];
    }
}

ThreadManager* threads() {
    static ThreadManager* manager = newThreadManager();
    return manager;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = fuzzing::writeScratchFile("tsmesh_fuzzer", ".tsmesh", data, size);
    if (!path) return 0;

    DefMeshFile file;
    if (file.initFromFile(path).isError()) return 0;
    FixedView view;
    const int32_t frames = file.getNumFrames();
    for (int32_t frame = 0; frame < frames && frame < 3; ++frame) {
        file.setCurrentFrame(float(frame) + 0.25f);
        const int32_t voxels = file.getNumVoxels();
        for (int32_t i = 0; i < voxels && i < 16; ++i) {
            g_sink += file.getVoxelFlags(i);
            const MeshBox box = file.getVoxelBBox(i);
            g_sink += box.min[0] < box.max[0];
            for (int pass = 0; pass < 3; ++pass) {
                const int32_t level = pass == 1 ? 1 : 0;
                file.setLoadLevel(&level);
                const uint64_t tag = pass == 2 ? reinterpret_cast<uint64_t>(&view) : 0;
                int64_t memory = 0;
                MeshVoxel* v = file.getVoxel(i, 0, &memory, tag);
                if (!v) continue;
                walk(*v);
                const MeshChannel* t = v->getChannel(kChanTriangles);
                if (pass == 0 && t && t->elementCount <= 256) {
                    SubdivisionSettings settings;
                    settings.levels = 1;
                    settings.scheme = int32_t(size % 3);
                    v->subdivide(settings, threads());
                    walk(*v);
                }
                file.releaseVoxel(i, &memory);
            }
            const int32_t none = 0;
            file.setLoadLevel(&none);
        }
        int32_t previewIndex = -1;
        if (MeshVoxel* preview = file.getPreviewVoxel(&previewIndex)) {
            walk(*preview);
            file.releaseVoxel(previewIndex, nullptr);
        }
        g_sink += file.getNumPrimitives(~0u);
    }
    g_sink += uint32_t(file.findSetIndexAnyKind("a"));
    for (int32_t id = 0; id < 3; ++id) g_sink += uint32_t(file.getResolvedId(0, id).value);
    return 0;
}
