// Many small distinct meshes opened through the scene's own loading entry: what each takes of
// the device's memory, read from the adapter's usage, and that it goes back with the meshes.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "platform/os/scratch_folder_for_tests.h"
#include "src/gpu/test_devices_test.h"
#include "src/import/device_scene_fixture_test.h"
#include "src/import/scene_import_services.h"
#include "src/scene/mesh_buffers.h"
#include "src/scene/scene.h"

namespace nebx {
namespace {

// Boxes of 12 triangles in a row, each a mesh of its own.
std::string writeBoxes(const std::string& name, int32_t count) {
    const std::string path = kxos::freshScratchFolder("mesh_memory") + "/" + name;
    std::ofstream out(path, std::ios::binary);
    for (int32_t i = 0; i < count; ++i) {
        const float x = 3.0f * float(i);
        out << "GeomStaticMesh box" << i << " {\n  vertices=ListVector(";
        for (int v = 0; v < 8; ++v)
            out << (v ? ", " : "") << "Vector(" << x + float(v & 1) << ", " << float((v >> 1) & 1) << ", "
                << float((v >> 2) & 1) << ")";
        out << ");\n  faces=ListInt(0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4, 1, 3, 7, 1, 7, 5, 3, "
               "2, 6, 3, 6, 7, 2, 0, 4, 2, 4, 6);\n}\n";
        out << "Node box" << i << "@node {\n  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), "
            << "Vector(0, 0, 1)), Vector(0, 0, 0));\n  geometry=box" << i << ";\n}\n";
    }
    return path;
}

struct Usage {
    int64_t local = 0, nonLocal = 0;
};

class MeshMemoryTest : public testing::DeviceSceneTest<SceneImportServices> {
protected:
    bool load(const std::string& path) {
        SceneLoadOptions options;
        SceneLoadResult result;
        TsUtils::ErrorCode err;
        return scene->loadScene(err, path.c_str(), kLoadNewScene, false, options, result).isOk();
    }
    Usage usage() const {
        softgpu::Adapter& a = *slots[0].adapter;
        return {int64_t(a.usage(softgpu::MemorySegmentGroup::Local)),
                int64_t(a.usage(softgpu::MemorySegmentGroup::NonLocal))};
    }
};

// Each buffer of its own took 64 KiB: a box took some 200 KiB of the card and 260 KiB of system
// memory, and some 40,000 of them filled the default card. The memory manager takes 64 MiB heaps
// at a time, so the figures are read over many boxes.
TEST_F(MeshMemoryTest, ASmallMeshTakesAFewKilobytesOfTheDevice) {
    constexpr int32_t kBoxes = 10000;
    const std::string path = writeBoxes("boxes.tsscene", kBoxes);
    const Usage before = usage();
    ASSERT_TRUE(load(path));
    const Usage after = usage();
    EXPECT_EQ(scene->stats().faces, int64_t(12) * kBoxes);
    const int64_t local = (after.local - before.local) / kBoxes;
    const int64_t nonLocal = (after.nonLocal - before.nonLocal) / kBoxes;
    EXPECT_LE(local, 24 * 1024) << "bytes of the card per box";
    EXPECT_LE(nonLocal, 16 * 1024) << "bytes of system memory per box";
    // The boxes' small buffers and structures are ranges of a few shared blocks.
    const MeshBlockFigures uploads = meshBlockFigures(*devices[0], MeshBufferKind::UploadCopy);
    const MeshBlockFigures groups = meshBlockFigures(*devices[0], MeshBufferKind::GroupBuffer);
    const MeshBlockFigures structures = meshBlockFigures(*devices[0], MeshBufferKind::Structure);
    EXPECT_GE(uploads.ranges, 3 * kBoxes);
    EXPECT_GE(groups.ranges, 2 * kBoxes);
    EXPECT_GE(structures.ranges, kBoxes);
    EXPECT_LE(uploads.blockBytes + groups.blockBytes + structures.blockBytes, int64_t(64) << 20);
}

// Meshes that go give their ranges back, and a block without ranges goes back to the memory
// manager: the same scene loaded again takes no more of the adapter.
TEST_F(MeshMemoryTest, DeletingTheMeshesGivesTheirMemoryBack) {
    const std::string path = writeBoxes("again.tsscene", 1500);
    ASSERT_TRUE(load(path));
    const Usage first = usage();
    scene.reset();
    waitForSceneDeletions();
    for (MeshBufferKind kind :
         {MeshBufferKind::UploadCopy, MeshBufferKind::GroupBuffer, MeshBufferKind::Structure}) {
        const MeshBlockFigures f = meshBlockFigures(*devices[0], kind);
        EXPECT_EQ(f.ranges, 0) << int(kind);
        EXPECT_EQ(f.blockBytes, 0) << int(kind);
    }
    for (int round = 0; round < 2; ++round) {
        scene = std::make_unique<Scene>(hub, services);
        ASSERT_TRUE(load(path));
        const Usage again = usage();
        EXPECT_EQ(again.local, first.local) << round;
        EXPECT_EQ(again.nonLocal, first.nonLocal) << round;
        scene.reset();
        waitForSceneDeletions();
    }
}

}  // namespace
}  // namespace nebx
