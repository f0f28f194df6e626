// Archives written by the Alembic library itself (tests/data/alembic/real, see its README):
// every file opens or is refused with its reason, and what it holds is what the voxels hold.
// The expected counts come from the files' own bytes (tests/data/alembic/dump_ogawa.py).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sdkutils/alembic/alembic_fixture_test.h"
#include "sdkutils/alembic/alembic_mesh_file.h"
#include "sdkutils/log/log_capture_test.h"

namespace {

const std::string kReal = "../../tests/data/alembic/real/";

struct Expected {
    const char* name;
    const char* error;              // "" when the file opens
    int meshes, hair;               // voxels of the kinds that build
    int unreadable;                 // voxels whose mesh the file holds broken
    std::vector<std::string> told;  // warnings, after "Alembic file \"<path>\": "
};

// A mesh of the file's cache, given back when done; its channels by id.
struct Held {
    AlembicMeshFile& file;
    int64_t memory = 0;
    TsUtils::MeshVoxel* voxel;
    Held(AlembicMeshFile& f, int32_t i) : file(f), voxel(f.getVoxel(i, &memory)) {}
    ~Held() { file.releaseVoxelMesh(voxel, &memory); }
    const TsUtils::MeshChannel* operator[](int id) const { return voxel ? voxel->getChannel(id) : nullptr; }
};

int kindCount(AlembicMeshFile& file, uint32_t flag) {
    int n = 0;
    for (int32_t i = 0; i < file.getNumVoxels(); ++i)
        n += (file.getVoxelFlags(i) & flag) && !(file.getVoxelFlags(i) & TsUtils::kVoxelFlagPreview);
    return n;
}

TEST(AlembicForeignFiles, EachFileOpensOrSaysWhy) {
    const Expected table[] = {
        {"cube", "", 1, 0, 0, {}},
        {"cube2",
         "",
         1,
         0,
         1,
         {"the mesh /cube1/cube1Shape is skipped: its face counts add up to more than its 24 face indices"}},
        {"polyMesh1", "", 1, 0, 1, {"the mesh /meshy is skipped: a face names vertex 7 of its 7 vertices"}},
        {"facesetSubD1",
         "",
         0,
         0,
         0,
         {"/subd is skipped: it holds no samples", "holds no geometry the renderer draws"}},
        {"curves1", "", 0, 1, 0, {}},
        {"particlesOut2", "", 0, 0, 0, {"/somePoints is skipped: it holds no samples"}},
        {"xform1", "", 0, 0, 0, {"holds no geometry the renderer draws"}},
        {"instance", "", 0, 0, 0, {"holds no geometry the renderer draws"}},
        {"camera1",
         "",
         0,
         0,
         0,
         {"/simpleCam is skipped: it is a camera", "/cam is skipped: it is a camera"}},
        {"light1",
         "",
         0,
         0,
         0,
         {"/emptyLight is skipped: it is a light", "/myLight is skipped: it is a light"}},
        {"nurbs1", "", 0, 0, 0, {"/nurbs_surface is skipped: it is a NURBS patch"}},
        {"xforms", "an HDF5 Alembic archive, which cannot be read (only Ogawa archives can)", 0, 0, 0, {}},
    };
    for (const Expected& x : table) {
        SCOPED_TRACE(x.name);
        const std::string path = kReal + x.name + ".abc";
        kestrix::testing::LogCapture log;
        AlembicMeshFile file;
        const TsUtils::ErrorCode e = file.initFromFile(path.c_str());
        if (*x.error) {
            ASSERT_TRUE(e.isError());
            EXPECT_EQ(e.getCode(), -2);
            EXPECT_NE(std::string(e.toString().c_str()).find(x.error), std::string::npos)
                << e.toString().c_str();
            continue;
        }
        ASSERT_TRUE(e.isOk()) << e.toString().c_str();
        EXPECT_EQ(kindCount(file, TsUtils::kVoxelFlagMesh), x.meshes);
        EXPECT_EQ(kindCount(file, TsUtils::kVoxelFlagHair), x.hair);
        int unreadable = 0;
        for (int32_t i = 0; i < file.getNumVoxels(); ++i) {
            int64_t memory = 0;
            TsUtils::MeshVoxel* v = file.getVoxel(i, &memory);
            unreadable += v == nullptr;
            file.releaseVoxelMesh(v, &memory);
        }
        EXPECT_EQ(unreadable, x.unreadable);
        for (const std::string& told : x.told) EXPECT_EQ(log.count(told), 1) << told;
    }
}

// The one file whose mesh is whole: the cube of 8 corners and 6 quads below its transform.
TEST(AlembicForeignFiles, TheCubeHoldsItsCornersAndFaces) {
    OpenedVoxel<AlembicVoxel> o(kReal + "cube.abc");
    ASSERT_EQ(o.file.getNumVoxels(), 2);  // the mesh and the preview
    Held b(o.file, 0);
    ASSERT_TRUE(b[TsUtils::kChanPositions]);
    EXPECT_EQ(b[TsUtils::kChanPositions]->elementCount, 8);
    EXPECT_EQ(b[TsUtils::kChanTriangles]->elementCount, 12);
    const std::vector<float> p = floats(b[TsUtils::kChanPositions], 3);
    const std::vector<float> corners = {-1, -1, 1,  1, -1, 1,  -1, 1, 1,  1, 1, 1,
                                        -1, -1, -1, 1, -1, -1, -1, 1, -1, 1, 1, -1};
    EXPECT_EQ(p, corners);
    const TsUtils::MeshBox box = o.file.getVoxelBBox(0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(box.min[k], -1.0f);
        EXPECT_FLOAT_EQ(box.max[k], 1.0f);
    }
    // Every triangle names corners of the file's quads (1 0 2 3, 3 2 6 7, ...).
    for (int32_t v : std::vector<int32_t>(b[TsUtils::kChanTriangles]->as<int32_t>(),
                                          b[TsUtils::kChanTriangles]->as<int32_t>() + 36))
        EXPECT_TRUE(v >= 0 && v < 8);
}

// A mesh's box is the one its file stores (.selfBnds), even where the mesh itself is broken:
// cube2's is the 2 m cube, polyMesh1's whatever its writer's memory held.
TEST(AlembicForeignFiles, BoxesAreTheFilesOwn) {
    const struct {
        const char* name;
        double box[6];
    } table[] = {
        {"cube2", {-1, -1, -1, 1, 1, 1}},
        {"polyMesh1",
         {-4.877565018546193e-10, -4.876188341995658e-10, -4.87855089659206e-10, 4.3607751764242217e+27,
          4.587570912506586e-41, 1.0672191530982033e-24}},
    };
    for (const auto& x : table) {
        SCOPED_TRACE(x.name);
        AlembicMeshFile file;
        ASSERT_TRUE(file.initFromFile((kReal + x.name + ".abc").c_str()).isOk());
        ASSERT_GE(file.getNumVoxels(), 1);
        const TsUtils::MeshBox box = file.getVoxelBBox(0);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(box.min[k], float(x.box[k])) << k;
            EXPECT_EQ(box.max[k], float(x.box[k + 3])) << k;
        }
    }
}

// The curves: two strands of 8 and 4 points (nVertices), the widths the file gives.
TEST(AlembicForeignFiles, CurvesBecomeHair) {
    OpenedVoxel<AlembicVoxel> o(kReal + "curves1.abc");
    ASSERT_GE(o.file.getNumVoxels(), 1);
    Held b(o.file, 0);
    ASSERT_TRUE(b[TsUtils::kChanHairPoints] && b[TsUtils::kChanHairCounts]);
    EXPECT_EQ(b[TsUtils::kChanHairPoints]->elementCount, 12);
    ASSERT_EQ(b[TsUtils::kChanHairCounts]->elementCount, 2);
    const int32_t* counts = b[TsUtils::kChanHairCounts]->as<int32_t>();
    EXPECT_EQ(counts[0] + counts[1], 12);
    ASSERT_TRUE(b[TsUtils::kChanHairRadii]);
    EXPECT_EQ(b[TsUtils::kChanHairRadii]->elementCount, 12);
}

// The library's own regression files for crashes (fuzzing, security reports): each is refused
// with a reason or read, and whatever opens answers every voxel request.
TEST(AlembicForeignFiles, DamagedFilesAreRefusedOrRead) {
    const std::string folder = "../../tests/data/fuzz/alembic_mesh_file_fuzzer/";
    int files = 0, refused = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("foreign_writer_damaged_", 0) != 0) continue;
        SCOPED_TRACE(name);
        ++files;
        kestrix::testing::LogCapture log;
        AlembicMeshFile file;
        const TsUtils::ErrorCode e = file.initFromFile(entry.path().c_str());
        if (e.isError()) {
            ++refused;
            EXPECT_TRUE(e.getCode() == -1 || e.getCode() == -2);
            // The reason, not only that it failed.
            const std::string text = e.toString().c_str();
            EXPECT_NE(text.find(": ", text.find(name)), std::string::npos) << text;
            continue;
        }
        readEveryVoxel(file);
    }
    EXPECT_EQ(files, 43);
    EXPECT_GT(refused, 0);
}

}  // namespace
