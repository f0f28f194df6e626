// The seeds of the tsmesh fuzz corpus: small files of every kind of voxel the reader knows,
// written by our writer. Each must read back whole. With KESTRIX_FUZZ_SEED_DIR set (as
// fuzz/make_seeds.py does) they are written into that folder; otherwise into scratch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "sdkutils/proxy/def_mesh_file.h"
#include "sdkutils/proxy/mesh_voxel.h"
#include "sdkutils/proxy/proxy_fixture_test.h"
#include "sdkutils/proxy/subdivision_fixture_test.h"
#include "sdkutils/proxy/voxel_levels_fixture_test.h"

namespace TsUtils {
namespace {

using namespace kxproxytest;

std::string seedPath(const std::string& name) {
    const char* dir = std::getenv("KESTRIX_FUZZ_SEED_DIR");
    return (dir && *dir ? std::string(dir) + "/" : scratchPath("")) + "seed_" + name;
}

// Opens the file and loads every voxel of every frame, also at load level 1.
void expectReadsWhole(const std::string& path, int32_t frames, int32_t voxelsPerFrame) {
    SCOPED_TRACE(path);
    DefMeshFile file;
    ErrorCode e = file.initFromFile(path.c_str());
    ASSERT_TRUE(e.isOk()) << e.toString().c_str();
    EXPECT_EQ(file.getNumFrames(), frames);
    for (int32_t f = 0; f < frames; ++f) {
        file.setCurrentFrame(float(f) + 0.5f);
        ASSERT_EQ(file.getNumVoxels(), voxelsPerFrame);
        for (int32_t level : {0, 1}) {
            file.setLoadLevel(&level);
            for (int32_t i = 0; i < voxelsPerFrame; ++i) {
                MeshVoxel* v = file.getVoxel(i, nullptr);
                ASSERT_NE(v, nullptr) << "voxel " << i << ": " << file.lastVoxelError().toString().c_str();
                EXPECT_GT(v->channelCount, 0);
                file.releaseVoxel(i, nullptr);
            }
        }
    }
}

MeshVoxel* movingGrid(float z, float speed) {
    GridMesh g(2, 2, z);
    std::vector<float> velocities(g.positions.size(), 0.0f);
    for (size_t i = 2; i < velocities.size(); i += 3) velocities[i] = speed;
    const ChannelSpec specs[] = {
        {kChanPositions, kChanTriangles, kChanFlagPerVertex, 12, g.vertexCount(), g.positions.data()},
        {kChanTriangles, 0, kChanFlagPerTriangle, 12, g.triangleCount(), g.triangles.data()},
        {kChanFaceInfo, 0, kChanFlagFaceInfo, 12, g.triangleCount(), g.faceInfo.data()},
        {kChanVelocities, 0, kChanFlagPerVertex, 12, g.vertexCount(), velocities.data()},
    };
    return newVoxelFromChannels(specs, 4);
}

TEST(TsmeshFuzzSeeds, EverySeedReadsBackWhole) {
    // A grid with normals, face records and a mapping channel (compressed blocks).
    writeMeshFile(seedPath("grid.tsmesh"), {GridMesh(4, 3).voxel()});
    expectReadsWhole(seedPath("grid.tsmesh"), 1, 1);

    // Two voxels, then two frames of a moving voxel.
    writeMeshFile(seedPath("two_voxels.tsmesh"), {GridMesh(1, 1).voxel(false), GridMesh(2, 1, 1, 3).voxel()});
    expectReadsWhole(seedPath("two_voxels.tsmesh"), 1, 2);
    writeFrames(seedPath("frames.tsmesh"), {{{movingGrid(0, 1)}}, {{movingGrid(1, -1)}}});
    expectReadsWhole(seedPath("frames.tsmesh"), 2, 1);

    // Mesh sets in the preview voxel.
    writeFrames(seedPath("mesh_sets.tsmesh"),
                {{{GridMesh(2, 2).voxel()}, {meshSetsVoxel({"uv", "detail"}), kVoxelFlagPreview}}});
    expectReadsWhole(seedPath("mesh_sets.tsmesh"), 1, 2);

    // A voxel stored as view-dependent levels, and one with a level-of-detail table.
    LevelMesh levels(3);
    writeFile(seedPath("view_levels.tsmesh"), levels.file());
    expectReadsWhole(seedPath("view_levels.tsmesh"), 1, 1);
    const float table[14] = {100, 0, 0, 0, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0};
    GridMesh g(1, 1);
    const ChannelSpec tableSpecs[] = {
        {kChanLevels, 0, kChanFlagWhole, 28, 2, table},
        {kChanPositions, kChanTriangles, kChanFlagPerVertex, 12, g.vertexCount(), g.positions.data()},
        {kChanTriangles, 0, kChanFlagPerTriangle, 12, g.triangleCount(), g.triangles.data()},
    };
    writeMeshFile(seedPath("level_table.tsmesh"), {newVoxelFromChannels(tableSpecs, 3)});
    expectReadsWhole(seedPath("level_table.tsmesh"), 1, 1);

    // Subdivision input: a pentagon with its start corner, a quad beside it, a crease and a
    // corner.
    TriangleMesh m({{0, 0}, {2, 0}, {3, 1}, {1, 2}, {-1, 1}, {3, 0}, {3, 2}},
                   {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {1, 5, 6}, {1, 6, 2}}, {3, 2, 6, 3, 6}, {1, 1, 1, 2, 2});
    const int32_t start = 2, crease[2] = {0, 1}, corner = 4;
    const float sharp = 2;
    m.extra = {{kChanPolygonStarts, 0, 0, 4, 1, &start},
               {kChanCreaseEdges, 0, 0, 8, 1, crease},
               {kChanCreaseSharpness, 0, 0, 4, 1, &sharp},
               {kChanCornerVertices, 0, 0, 4, 1, &corner},
               {kChanCornerSharpness, 0, 0, 4, 1, &sharp}};
    writeMeshFile(seedPath("polygons.tsmesh"), {m.voxel()});
    expectReadsWhole(seedPath("polygons.tsmesh"), 1, 1);
}

}  // namespace
}  // namespace TsUtils
