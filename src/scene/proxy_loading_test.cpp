#include "src/scene/proxy_loading.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/alembic/archive_writer.h"
#include "platform/alembic/geom_writer.h"
#include "sdkutils/base/thread_manager.h"
#include "sdkutils/proxy/def_mesh_file.h"
#include "sdkutils/proxy/proxy_fixture_test.h"
#include "src/gpu/test_devices_test.h"
#include "src/gpu/test_fixture_test.h"
#include "src/scene/blas_geometry.h"
#include "src/scene/blas_wrapper.h"
#include "src/scene/geom_desc.h"
#include "src/scene/scene.h"
#include "src/scene/scene_hub_fixture_test.h"
#include "src/scene/scene_services.h"
#include "src/scene/scene_test_support.h"
#include "src/scene/test_materials_test.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx {
namespace {

using kxproxytest::FrameVoxel;
using kxproxytest::GridMesh;
using kxproxytest::scratchPath;
using TsUtils::ChannelSpec;
using TsUtils::MeshVoxel;

class ProxyLoadingTest : public testing::SceneHubTest {
protected:
    void SetUp() override {
        SceneHubTest::SetUp();
        threads.reset(TsUtils::newThreadManager());
        hub.threadManager = threads.get();
        scene = std::make_unique<Scene>(hub, services);
        internals(*scene).tlas() =
            new TLASWrapper(scene->devices(), "Main TLAS", nullptr, scene->movingInstances());
    }
    void TearDown() override {
        scene.reset();
        threads.reset();
        SceneHubTest::TearDown();
    }
    BLASWrapper* load(const std::string& path, double time = 0, int32_t defaultMapChannel = 1) {
        GeomMeshFileParams params;
        params.time = time;
        result = std::make_unique<ProxyLoadResult>(blases);
        error = TsUtils::ErrorCode();
        result->error = &error;
        return loadProxyMesh(*scene, path.c_str(), params, *result, defaultMapChannel);
    }
    LoadedAssetRef asset(const std::string& path) { return scene->assets().find(path.c_str()); }

    std::unique_ptr<TsUtils::WinThreadManager> threads;
    SceneServices services;
    TsUtils::Table<BLASWrapper*> blases{-1};
    std::unique_ptr<ProxyLoadResult> result;
    TsUtils::ErrorCode error;
};

TEST_F(ProxyLoadingTest, TheSameFileAndFrameIsLoadedOnce) {
    const std::string path = scratchPath("once.tsmesh");
    kxproxytest::writeMeshFile(path, {GridMesh(4, 4).voxel()});
    testing::LogCapture log;
    BLASWrapper* first = load(path, 3);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(error.isOk());
    EXPECT_EQ(first->name, "0.00");
    EXPECT_EQ(first->sourceName, path.c_str());
    EXPECT_EQ(result->animated, 0);  // one frame: whatever the time
    ASSERT_EQ(first->geometryCount(), 1u);
    EXPECT_EQ(first->geometry(0)->triangleCount, 32);
    EXPECT_EQ(
        log.count("Loaded '" + path + "' | Voxels : 1.00 | Uniq. vertices : 25.00 | Uniq. faces : 32.00 | "),
        1);
    EXPECT_EQ(scene->stats().faces, 32);
    BLASWrapper* again = load(path, 7);
    EXPECT_EQ(again, first);
    LoadedAssetRef a = asset(path);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->useCount, 2);
    EXPECT_EQ(a->assetId, -1);
    EXPECT_EQ(a->frameCount, 1);
    EXPECT_EQ(blases.count(), 1);
    EXPECT_EQ(scene->stats().faces, 32);
    // A tsmesh file is not subdivided: other subdivision settings load the same structure.
    GeomMeshFileParams subdivided;
    subdivided.subdivision.levels = 3;
    subdivided.subdivideAllMeshes = 1;
    ProxyLoadResult r(blases);
    EXPECT_EQ(loadProxyMesh(*scene, path.c_str(), subdivided, r, 1), first);
    EXPECT_EQ(blases.count(), 1);
    EXPECT_EQ(scene->stats().faces, 32);
}

TEST_F(ProxyLoadingTest, AnAnimatedFileLoadsEachFrameOnce) {
    const std::string path = scratchPath("frames.tsmesh");
    std::vector<std::vector<FrameVoxel>> frames;
    for (int f = 0; f < 6; ++f) frames.push_back({{GridMesh(2, 2, float(f)).voxel()}});
    kxproxytest::writeFrames(path, frames);
    BLASWrapper* three = load(path, 3);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(result->animated, 1);
    EXPECT_EQ(three->name, "3.00");
    BLASWrapper* four = load(path, 4);
    ASSERT_NE(four, nullptr);
    EXPECT_NE(four, three);
    EXPECT_EQ(four->name, "4.00");
    EXPECT_FLOAT_EQ(three->computeBounds().max[2], 3.0f);
    EXPECT_FLOAT_EQ(four->computeBounds().max[2], 4.0f);
    LoadedAssetRef a = asset(path);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->frameCount, 6);
    EXPECT_EQ(a->frameMap.count(), 2u);
    EXPECT_EQ(a->useCount, 2);
    // The loop wraps past the last frame; a fixed frame overrides the time.
    EXPECT_EQ(load(path, 9), load(path, 3));
    GeomMeshFileParams fixed;
    fixed.animOverride = 2;
    fixed.animFrame = 4;
    fixed.time = 1;
    ProxyLoadResult r(blases);
    EXPECT_EQ(loadProxyMesh(*scene, path.c_str(), fixed, r, 1), four);
}

TEST_F(ProxyLoadingTest, AMissingFileFailsOnceAndIsThenSkipped) {
    const std::string path = scratchPath("not-there.tsmesh");
    EXPECT_EQ(load(path), nullptr);
    EXPECT_EQ(error.getCode(), -101);
    EXPECT_STREQ(error.first()->location, "nebx::Scene::loadTsMesh");
    EXPECT_STREQ(error.first()->message, ("Failed to read proxy file " + path).c_str());
    EXPECT_TRUE(scene->assets().contains(path.c_str()));
    EXPECT_EQ(asset(path), nullptr);
    EXPECT_EQ(load(path), nullptr);
    EXPECT_EQ(error.getCode(), -102);
    EXPECT_STREQ(error.first()->message, ("Skipping file that already failed: " + path + ".").c_str());
    // No file object for an empty name.
    EXPECT_EQ(load(""), nullptr);
    EXPECT_EQ(error.getCode(), -100);
    // A folder is said to be one, and fails like a missing file.
    const std::string folder = scratchPath("folder.tsmesh");
    std::filesystem::create_directories(folder);
    EXPECT_EQ(load(folder), nullptr);
    EXPECT_EQ(error.getCode(), -101);
    EXPECT_STREQ(error.first()->message, ("'" + folder + "' is a folder, not a proxy file").c_str());
    EXPECT_TRUE(scene->assets().contains(folder.c_str()));
    EXPECT_EQ(blases.count(), 0);
}

TEST_F(ProxyLoadingTest, AFileWithoutTrianglesLoadsNothingAndIsOpenedAgain) {
    const std::string path = scratchPath("no-triangles.tsmesh");
    kxproxytest::writeFrames(path, {{{GridMesh(1, 1).voxel(), TsUtils::kVoxelFlagHair}}});
    testing::LogCapture log;
    EXPECT_EQ(load(path), nullptr);
    EXPECT_TRUE(error.isOk());
    EXPECT_EQ(log.count("No triangles in '" + path + "'"), 1);
    ASSERT_NE(asset(path), nullptr);
    EXPECT_EQ(asset(path)->frameMap.count(), 0u);
    EXPECT_EQ(load(path), nullptr);
    EXPECT_EQ(asset(path)->useCount, 2);
    EXPECT_EQ(log.count("No triangles in '" + path + "'"), 2);
}

TEST_F(ProxyLoadingTest, SmallVoxelsOfAPrescannedFileShareOneStructure) {
    const std::string path = scratchPath("three.tsmesh");
    kxproxytest::writeMeshFile(
        path, {GridMesh(3, 3).voxel(), GridMesh(3, 3, 0, 5).voxel(), GridMesh(3, 3, 0, 10).voxel()});
    std::vector<int32_t> faces;
    ASSERT_TRUE(readVoxelFaceCounts(path.c_str(), faces));
    EXPECT_EQ(faces, (std::vector<int32_t>{18, 18, 18}));
    BLASWrapper* blas = load(path);
    ASSERT_NE(blas, nullptr);
    EXPECT_EQ(blases.count(), 1);
    EXPECT_EQ(blas->geometryCount(), 3u);
    EXPECT_FLOAT_EQ(blas->computeBounds().max[0], 13.0f);
}

TEST_F(ProxyLoadingTest, WithoutThePrescanEveryVoxelHasItsOwnStructure) {
    // Version 0 reads as a tsmesh file but is not the version the pre-scan knows.
    const std::string path = scratchPath("version0.tsmesh");
    GridMesh g(1, 1);
    TsUtils::VoxelListMesh mesh;
    for (int i = 0; i < 5; ++i)
        mesh.addVoxel(GridMesh(1, 1, 0, float(2 * i)).voxel(), TsUtils::kVoxelFlagMesh);
    std::vector<unsigned char> bytes = kxproxytest::savedBytes(mesh);
    std::memset(&bytes[7], 0, 4);
    kxproxytest::writeFile(path, bytes);
    std::vector<int32_t> faces;
    EXPECT_FALSE(readVoxelFaceCounts(path.c_str(), faces));
    BLASWrapper* first = load(path);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(blases.count(), 5);
    EXPECT_EQ(blases[0]->name, "0.00");
    for (int i = 1; i < 5; ++i) EXPECT_EQ(blases[i]->name, ("0.00 - voxel " + std::to_string(i)).c_str());
    for (int i = 0; i < 5; ++i) EXPECT_EQ(blases[i]->geometryCount(), 1u);
}

TEST_F(ProxyLoadingTest, HostileFilesFailWithoutStructures) {
    const std::string path = scratchPath("garbage.tsmesh");
    kxproxytest::writeFile(path,
                           std::vector<unsigned char>{'t', 's', 'm', 'e', 's', 'h', 0, 0, 16, 0, 0, 0xFF});
    EXPECT_EQ(load(path), nullptr);
    EXPECT_EQ(error.getCode(), -101);
    EXPECT_EQ(blases.count(), 0);
    // A voxel table claiming more voxels than the file holds is refused by the pre-scan.
    TsUtils::VoxelListMesh mesh;
    mesh.addVoxel(GridMesh(1, 1).voxel(), TsUtils::kVoxelFlagMesh);
    std::vector<unsigned char> bytes = kxproxytest::savedBytes(mesh);
    uint64_t table;
    std::memcpy(&table, &bytes[11], 8);
    const uint32_t many = 0x7FFFFFFF;
    std::memcpy(&bytes[size_t(table)], &many, 4);
    const std::string big = scratchPath("many.tsmesh");
    kxproxytest::writeFile(big, bytes);
    std::vector<int32_t> faces;
    EXPECT_FALSE(readVoxelFaceCounts(big.c_str(), faces));
    EXPECT_EQ(load(big), nullptr);
    EXPECT_EQ(error.getCode(), -101);
}

// A voxel whose table entry names no voxel block of the file (past its end, inside the header
// or on the table itself) costs the mesh its geometry only, with a warning that counts it, and
// the load counts the mesh as changed.
TEST_F(ProxyLoadingTest, AVoxelThatCannotBeReadIsSkippedWithAWarning) {
    TsUtils::VoxelListMesh mesh;
    mesh.addVoxel(GridMesh(1, 1).voxel(), TsUtils::kVoxelFlagMesh);
    mesh.addVoxel(GridMesh(2, 2).voxel(), TsUtils::kVoxelFlagMesh);
    const std::vector<unsigned char> saved = kxproxytest::savedBytes(mesh);
    uint64_t table;
    std::memcpy(&table, &saved[11], 8);
    const struct {
        const char* name;
        uint64_t offset;  // the second voxel's
    } cases[] = {
        {"past_end", saved.size() + 4096},
        {"in_header", 7},
        {"on_table", table},
        {"in_table", table + 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> bytes = saved;
        std::memcpy(&bytes[size_t(table) + 4 + 36], &c.offset, 8);
        const std::string path = scratchPath(std::string("broken_voxel_") + c.name + ".tsmesh");
        kxproxytest::writeFile(path, bytes);
        testing::LogCapture log;
        const int64_t changedBefore = scene->stats().changedObjects;
        BLASWrapper* first = load(path);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(log.count("Loaded '" + path + "' | Voxels : 1"), 1);
        EXPECT_EQ(
            log.count("'" + path + "': 1 of 2 voxels could not be read; the mesh is loaded without them"), 1);
        EXPECT_EQ(scene->stats().changedObjects - changedBefore, 1);
        EXPECT_EQ(scene->stats().droppedObjects, 0);
    }
}

// A file none of whose mesh voxels can be read is damaged: its load fails (so a job given it
// ends with an error) and leaves no structures, rather than loading an empty mesh.
TEST_F(ProxyLoadingTest, AFileNoneOfWhoseVoxelsCanBeReadFails) {
    TsUtils::VoxelListMesh mesh;
    mesh.addVoxel(GridMesh(1, 1).voxel(), TsUtils::kVoxelFlagMesh);
    mesh.addVoxel(GridMesh(2, 2).voxel(), TsUtils::kVoxelFlagMesh);
    std::vector<unsigned char> bytes = kxproxytest::savedBytes(mesh);
    uint64_t table;
    std::memcpy(&table, &bytes[11], 8);
    const uint64_t pastEnd = bytes.size() + 4096;
    for (size_t v = 0; v < 2; ++v) std::memcpy(&bytes[size_t(table) + 4 + 36 * v], &pastEnd, 8);
    const std::string path = scratchPath("no_voxel_readable.tsmesh");
    kxproxytest::writeFile(path, bytes);
    EXPECT_EQ(load(path), nullptr);
    EXPECT_EQ(error.getCode(), -101);
    ASSERT_NE(error.first(), nullptr);
    EXPECT_STREQ(error.first()->message,
                 ("Failed to read proxy file " + path + ": none of its 2 mesh voxels could be read").c_str());
    EXPECT_EQ(blases.count(), 0);
}

// A voxel's vertex that is not a finite point: the warning names the file as well as the voxel,
// so that a scene of many proxies says which file is broken.
TEST_F(ProxyLoadingTest, AVertexThatIsNotAFinitePointIsNamedWithItsFile) {
    GridMesh g(1, 1);  // faces {0, 1, 3} and {0, 3, 2}
    g.positions[3] = std::numeric_limits<float>::quiet_NaN();
    const std::string path = scratchPath("nan_vertex.tsmesh");
    kxproxytest::writeMeshFile(path, {g.voxel(false)});
    testing::LogCapture log;
    BLASWrapper* blas = load(path);
    ASSERT_NE(blas, nullptr);
    EXPECT_EQ(log.count("Warning: Vertex 1 of mesh 'Voxel 0' of '" + path +
                        "' is not a finite point (nan, 0, 0); 1 faces that use such vertices are left out !"),
              1);
    ASSERT_EQ(blas->geometryCount(), 1u);
    EXPECT_EQ(blas->geometry(0)->triangleCount, 1);
}

// Caches written by the Alembic library (tests/data/alembic/real): the cube's 12 triangles
// load; curves are read but not drawn, which is told; an archive that cannot be read is an
// error that says why and counts against the job.
TEST_F(ProxyLoadingTest, AlembicCachesOfTheAlembicLibrary) {
    const std::string real = "../../tests/data/alembic/real/";
    testing::LogCapture log;
    ASSERT_NE(load(real + "cube.abc"), nullptr);
    EXPECT_EQ(log.count("Loaded '" + real +
                        "cube.abc' | Voxels : 1.00 | Uniq. vertices : 8.00 | Uniq. faces : 12.00 | "),
              1);
    EXPECT_EQ(load(real + "curves1.abc"), nullptr);
    EXPECT_EQ(log.count("'" + real + "curves1.abc': 1 curve or point object is not drawn"), 1);
    EXPECT_EQ(scene->stats().unreadableAlembicFiles, 0);
    EXPECT_EQ(load(real + "xforms.abc"), nullptr);
    EXPECT_EQ(error.getCode(), -101);
    EXPECT_NE(std::string(error.toString().c_str()).find("an HDF5 Alembic archive"), std::string::npos)
        << error.toString().c_str();
    EXPECT_EQ(scene->stats().unreadableAlembicFiles, 1);
}

// A subdivision surface is refined as its GeomMeshFile says: each level makes four faces of
// one, level 0 leaves the cage, and each way of refining the same file is a load of its own.
TEST_F(ProxyLoadingTest, TheSubdivisionOfTheParametersRefinesTheCachesSurfaces) {
    const std::string path = scratchPath("subd_cube.abc");
    {
        kxabc::OArchive archive(path);
        kxabc::OGeomObject cube(archive.getTop(), "cube", kxabc::kSubDSchema);
        std::vector<float> p;
        for (int v = 0; v < 8; ++v)
            for (int k = 0; k < 3; ++k) p.push_back(float((v >> k) & 1));
        cube.addPositions(p);
        cube.addFaces({0, 2, 3, 1, 4, 5, 7, 6, 0, 1, 5, 4, 2, 6, 7, 3, 0, 4, 6, 2, 1, 3, 7, 5},
                      {4, 4, 4, 4, 4, 4});
        archive.close();
    }
    std::vector<int64_t> faces;
    std::vector<BLASWrapper*> loaded;
    for (int32_t levels : {1, 0, 2, 1}) {
        SCOPED_TRACE(levels);
        GeomMeshFileParams params;
        params.subdivision.levels = levels;
        ProxyLoadResult r(blases);
        const int64_t before = scene->stats().faces;
        BLASWrapper* blas = loadProxyMesh(*scene, path.c_str(), params, r, 1);
        ASSERT_NE(blas, nullptr);
        loaded.push_back(blas);
        faces.push_back(scene->stats().faces - before);
    }
    EXPECT_EQ(faces[0], 48);
    EXPECT_EQ(faces[1], 12);
    EXPECT_EQ(faces[2], 192);
    EXPECT_NE(loaded[0], loaded[1]);
    EXPECT_NE(loaded[0], loaded[2]);
    // The default again is the first load's structure, not read anew.
    EXPECT_EQ(loaded[3], loaded[0]);
    EXPECT_EQ(faces[3], 0);
}

// An object hidden at a frame by its "visible" property is not drawn then: the quad "blink"
// shows at frames 0 and 1 only, beside "still". A file whose every mesh is hidden gives an empty
// structure of that frame, onto which an animated instance moves.
TEST_F(ProxyLoadingTest, ObjectsHiddenAtTheFrameAreNotDrawn) {
    auto write = [](const std::string& name, bool withStill) {
        const std::string path = scratchPath(name);
        kxabc::OArchive archive(path);
        const uint32_t ts = archive.addTimeSampling(kxabc::TimeSampling(1.0 / 24, 0.0));
        std::vector<std::unique_ptr<kxabc::OGeomObject>> quads;
        for (const char* quad : {"blink", "still"})
            if (withStill || std::strcmp(quad, "blink") == 0)
                quads.push_back(
                    std::make_unique<kxabc::OGeomObject>(archive.getTop(), quad, kxabc::kPolyMeshSchema, ts));
        for (int frame = 0; frame < 4; ++frame)
            for (size_t q = 0; q < quads.size(); ++q) {
                const float x = float(2 * q);
                quads[q]->addPositions({x, 0, 0, x + 1, 0, 0, x + 1, 1, 0, x, 1, 0});
                quads[q]->addFaces({0, 3, 2, 1}, {4});
            }
        kxabc::addVisibility(quads[0]->object(), {1, 1, 0, 0}, ts);
        archive.close();
        return path;
    };
    const std::string both = write("blink_still.abc", true);
    struct Case {
        double time;
        int64_t faces;
    };
    for (const Case& c : {Case{0, 4}, Case{2, 2}, Case{1, 4}, Case{3, 2}}) {
        SCOPED_TRACE(c.time);
        const int64_t before = scene->stats().faces;
        BLASWrapper* blas = load(both, c.time);
        ASSERT_NE(blas, nullptr);
        EXPECT_TRUE(error.isOk());
        EXPECT_EQ(scene->stats().faces - before, c.faces);
        // The first structure is blink's where it shows, else still's.
        EXPECT_FLOAT_EQ(blas->computeBounds().min[0], c.faces == 4 ? 0.0f : 2.0f);
    }
    const std::string alone = write("blink.abc", false);
    BLASWrapper* shown = load(alone, 1);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->geometryCount(), 1u);
    testing::LogCapture log;
    BLASWrapper* hidden = load(alone, 2);
    ASSERT_NE(hidden, nullptr);
    EXPECT_TRUE(error.isOk());
    EXPECT_NE(hidden, shown);
    EXPECT_EQ(hidden->geometryCount(), 0u);
    EXPECT_EQ(hidden->sourceName, alone.c_str());
    EXPECT_EQ(load(alone, 2), hidden);  // the frame's structure, kept like any other
    EXPECT_EQ(log.count("No triangles in"), 0);
}

TEST_F(ProxyLoadingTest, UseAlembicOffsetNumbersFramesAsTheCacheDoes) {
    // Four frames written from frame 1001 at 24 frames per second, the quad at x = its index.
    const std::string path = scratchPath("from_1001.abc");
    {
        kxabc::OArchive archive(path);
        const uint32_t ts = archive.addTimeSampling(kxabc::TimeSampling(1.0 / 24, 1001.0 / 24));
        kxabc::OGeomObject quad(archive.getTop(), "quad", kxabc::kPolyMeshSchema, ts);
        for (int frame = 0; frame < 4; ++frame) {
            const float x = float(frame);
            quad.addPositions({x, 0, 0, x + 0.5f, 0, 0, x + 0.5f, 1, 0, x, 1, 0});
            quad.addFaces({0, 3, 2, 1}, {4});
        }
        archive.close();
    }
    struct Case {
        int32_t override;
        double time;
        float fixedFrame;
        bool useOffset;
        float x;  // the frame shown
    };
    const Case cases[] = {
        {0, 1003, 0, true, 2},                         // played: the scene's frame 1003 is the cache's
        {0, 2, 0, false, 2},                           // without the offset the first sample is frame 0
        {2, 0, 1002, true, 1},                         // fixed: the cache's own frame number
        {2, 0, 1, false, 1},   {1, 1001, 0, true, 0},  // played once
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "override " << c.override << " time " << c.time << " frame "
                                          << c.fixedFrame << " offset " << c.useOffset);
        GeomMeshFileParams params;
        params.animOverride = c.override;
        params.animType = c.override == 1 ? 1 : 0;
        params.animFrame = c.fixedFrame;
        params.time = c.time;
        params.useAlembicOffset = c.useOffset;
        ProxyLoadResult r(blases);
        BLASWrapper* blas = loadProxyMesh(*scene, path.c_str(), params, r, 1);
        ASSERT_NE(blas, nullptr);
        EXPECT_NEAR(blas->computeBounds().min[0], c.x, 1e-5f);
    }
}

TEST_F(ProxyLoadingTest, NoThreadThatCanReadTheFileIsAnError) {
    BLASWrapper* blas = scene->tlas()->addBLAS("empty", nullptr);
    std::vector<VoxelWorkItem> work = {{0, blas, 1}};
    TsUtils::IntHashMap<TsUtils::CharString> names{10, 0.8f, 0.25f};
    std::vector<VoxelLoadStats> stats;
    testing::LogCapture log;
    const std::string path = scratchPath("gone.tsmesh");
    TsUtils::ErrorCode e =
        loadVoxelsOnThreads(path.c_str(), work, names, nullptr, 24, 0, threads.get(), stats);
    ASSERT_TRUE(e.isError());
    EXPECT_EQ(e.getCode(), -101);
    EXPECT_EQ(blas->geometryCount(), 0u);
    EXPECT_EQ(log.count("[thread 0] Failed to read proxy file " + path), 1);
    EXPECT_EQ(int32_t(stats.size()), TsUtils::getNumThreads());
}

// What a scene load hears of a proxy read: its reports, and the user's stop once the read is
// under way (after the given MiB).
struct ReadReports {
    Scene* scene = nullptr;
    int stopAfterMiB = 0;
    std::vector<std::string> texts;
    std::vector<int> read;
    int totalMiB = 0;
    static void tell(void* user, const char* text, int current, int total) {
        auto* r = static_cast<ReadReports*>(user);
        r->texts.push_back(text);
        r->read.push_back(current);
        r->totalMiB = total;
        if (current >= r->stopAfterMiB) r->scene->loadShares().askStop();
    }
};

// A large file whose read a scene load's stop ends: on the load's own thread the read tells
// its MiB as it goes, and the stop asked at one of them ends it before the next, of plain and
// compressed channels alike. Nothing of the mesh stays (no structure, no device memory), the
// file is no failed one, and nothing is warned of.
TEST_F(ProxyLoadingTest, AStoppedLoadEndsALargeFilesReadWithinAMiB) {
    // Without threads the voxels are read on the load's thread, which the reports come from.
    scene.reset();
    hub.threadManager = nullptr;
    scene = std::make_unique<Scene>(hub, services);
    internals(*scene).tlas() =
        new TLASWrapper(scene->devices(), "Main TLAS", nullptr, scene->movingInstances());
    softgpu::Adapter& adapter = *slots[0].adapter;
    for (const bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "compressed channels" : "plain channels");
        const std::string name = compressed ? "large_packed.tsmesh" : "large_plain.tsmesh";
        const std::string path = scratchPath(name);
        // 2048 x 2048 quads: 4.2 million points and 8.4 million triangles, about 150 MB.
        const int64_t size = kxproxytest::writeLargeGridFile(path, 2048, compressed);
        ASSERT_GT(size, int64_t(128) << 20);
        const uint64_t memoryBefore = adapter.usage(softgpu::MemorySegmentGroup::NonLocal);
        scene->loadShares().restart();
        ReadReports reports;
        reports.scene = scene.get();
        reports.stopAfterMiB = 4;
        testing::LogCapture log;
        GeomMeshFileParams params;
        result = std::make_unique<ProxyLoadResult>(blases);
        error = TsUtils::ErrorCode();
        result->error = &error;
        result->progress = &ReadReports::tell;
        result->progressUser = &reports;
        const int64_t readBefore = kxproxytest::bytesReadByProcess();
        ASSERT_GE(readBefore, 0);
        EXPECT_EQ(loadProxyMesh(*scene, path.c_str(), params, *result, 1), nullptr);
        const int64_t read = kxproxytest::bytesReadByProcess() - readBefore;

        EXPECT_EQ(error.getCode(), 3);
        EXPECT_NE(std::string(error.toString().c_str()).find("Scene load stopped"), std::string::npos)
            << error.toString().c_str();
        EXPECT_LT(read, size / 16) << "of " << size << " bytes";
        ASSERT_FALSE(reports.read.empty());
        EXPECT_EQ(reports.read.back(), reports.stopAfterMiB);
        EXPECT_EQ(reports.totalMiB, int((size + (1 << 20) - 1) >> 20));
        for (const std::string& text : reports.texts)
            EXPECT_EQ(text, "Reading mesh file \"" + name + "\" ...");
        EXPECT_EQ(blases.count(), 0);
        EXPECT_EQ(scene->tlas()->meshFigures(false).blasCount, 0);
        EXPECT_FALSE(scene->assets().contains(path.c_str())) << "the next load reads the file again";
        EXPECT_EQ(adapter.usage(softgpu::MemorySegmentGroup::NonLocal), memoryBefore);
        EXPECT_EQ(log.lines(), std::vector<std::string>{});
        std::remove(path.c_str());
    }
}

// ---- The geometry of one voxel

struct DescribedVoxel {
    std::unique_ptr<MeshVoxel> voxel;
    GeomDesc desc;
    bool ok = false;
};

TEST_F(ProxyLoadingTest, MappingChannelsAreNamedFromTheMeshSets) {
    const std::string path = scratchPath("uv.tsmesh");
    GridMesh g(2, 1);
    const ChannelSpec specs[] = {
        {TsUtils::kChanPositions, 1, TsUtils::kChanFlagPerVertex, 12, g.vertexCount(), g.positions.data()},
        {TsUtils::kChanTriangles, 0, TsUtils::kChanFlagPerTriangle, 12, g.triangleCount(),
         g.triangles.data()},
        {TsUtils::kChanMapVertices, 2000, TsUtils::kChanFlagPerVertex, 12, g.vertexCount(), g.uvs.data()},
        {TsUtils::kChanMapTriangles, 0, TsUtils::kChanFlagPerTriangle, 12, g.triangleCount(),
         g.triangles.data()},
        {TsUtils::kChanMapVertices + 1, 2001, TsUtils::kChanFlagPerVertex, 12, g.vertexCount(), g.uvs.data()},
        {TsUtils::kChanMapTriangles + 1, 0, TsUtils::kChanFlagPerTriangle, 12, g.triangleCount(),
         g.triangles.data()},
    };
    kxproxytest::writeFrames(path,
                             {{{TsUtils::newVoxelFromChannels(specs, 6)},
                               {kxproxytest::meshSetsVoxel({"map1", "map2"}), TsUtils::kVoxelFlagPreview}}});
    // The names reach the structure's geometry: what the loader hands it is checked here.
    std::unique_ptr<TsUtils::MeshFile> file(TsUtils::newMeshFile(path.c_str()));
    ASSERT_TRUE(file->initFromFile(path.c_str()).isOk());
    TsUtils::IntHashMap<TsUtils::CharString> names{10, 0.8f, 0.25f};
    names.insert(0, TsUtils::CharString("map1"));
    names.insert(1, TsUtils::CharString("map2"));
    MeshVoxel* v = file->getVoxel(0, nullptr);
    ASSERT_NE(v, nullptr);
    GeomDesc desc;
    ASSERT_TRUE(describeVoxelGeometry(*v, 0, names, &materials, 1, desc));
    ASSERT_EQ(desc.channels.count(), 3);
    EXPECT_EQ(desc.channels[1].name, "map1");
    EXPECT_EQ(desc.channels[1].primary, 0);
    EXPECT_EQ(desc.channels[2].name, "map2");
    EXPECT_EQ(desc.channels[2].channelIndex, 1);
    EXPECT_EQ(desc.channels[2].primary, 1);
    EXPECT_EQ(desc.channels[2].nameIndex, materials.channelNameId("map2"));
    file->releaseVoxel(0, nullptr);
    // The whole load reads the names from the preview voxel and makes one structure.
    ASSERT_NE(load(path), nullptr);
    EXPECT_EQ(blases.count(), 1);
    EXPECT_GE(materials.channelNameId("map1"), 0);
}

TEST_F(ProxyLoadingTest, FaceRecordsGiveMaterialIdsAndPackedVisibility) {
    GridMesh g(3, 2);                                    // 12 faces
    const int32_t info[] = {0, 3, 4, 0, 6, 5, 0, 1, 6};  // three records for twelve faces
    const ChannelSpec specs[] = {
        {TsUtils::kChanPositions, 1, TsUtils::kChanFlagPerVertex, 12, g.vertexCount(), g.positions.data()},
        {TsUtils::kChanTriangles, 0, TsUtils::kChanFlagPerTriangle, 12, g.triangleCount(),
         g.triangles.data()},
        {TsUtils::kChanFaceInfo, 0, TsUtils::kChanFlagFaceInfo, 12, 3, info},
    };
    std::unique_ptr<MeshVoxel> v(TsUtils::newVoxelFromChannels(specs, 3));
    TsUtils::IntHashMap<TsUtils::CharString> names{10, 0.8f, 0.25f};
    GeomDesc desc;
    ASSERT_TRUE(describeVoxelGeometry(*v, 7, names, nullptr, 1, desc));
    EXPECT_EQ(desc.name, "Voxel 7");
    ASSERT_EQ(desc.intArrays.count(), 2);
    const FaceChannel& ids = desc.intArrays[0];
    ASSERT_EQ(ids.values.count(), 12);
    EXPECT_EQ(ids.values[1], 5);
    EXPECT_EQ(ids.values[11], 0);
    const FaceChannel& vis = desc.intArrays[1];
    ASSERT_EQ(vis.values.count(), 2);
    // Faces 0, 1, 2 as given; the rest all visible.
    uint32_t word0 = 3u | 6u << 3 | 1u << 6;
    for (int f = 3; f < 10; ++f) word0 |= 7u << (3 * f);
    EXPECT_EQ(uint32_t(vis.values[0]), word0);
    EXPECT_EQ(uint32_t(vis.values[1]), 7u | 7u << 3);
}

// An Alembic voxel's points are in its object's space, its placing in a transform channel: the
// structure gets them placed, the normals turned by the inverse transpose and of unit length.
TEST_F(ProxyLoadingTest, AVoxelsTransformPlacesItsPointsAndTurnsItsNormals) {
    const float positions[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const float normals[] = {0, 0, 1, 0, 0, 1, 1, 0, 0};
    const int32_t triangles[] = {0, 1, 2};
    // A quarter turn about z, x stretched by 2, then 5 m along x and 1 m up: columns the images
    // of the axes.
    TsUtils::VoxelTransformRecord placing[2] = {};
    const float matrix[9] = {0, 2, 0, -1, 0, 0, 0, 0, 1};
    for (TsUtils::VoxelTransformRecord& r : placing) {
        std::copy(matrix, matrix + 9, r.matrix);
        r.offset[0] = 5;
        r.offset[2] = 1;
    }
    const ChannelSpec specs[] = {
        {TsUtils::kChanPositions, TsUtils::kChanTriangles, TsUtils::kChanFlagPerVertex, 12, 3, positions},
        {TsUtils::kChanTriangles, 0, TsUtils::kChanFlagPerTriangle, 12, 1, triangles},
        {TsUtils::kChanNormals, TsUtils::kChanTriangles, TsUtils::kChanFlagPerVertex, 12, 3, normals},
        {TsUtils::kChanTransforms, 0, TsUtils::kChanFlagWhole, 64, 2, placing},
    };
    std::unique_ptr<MeshVoxel> v(TsUtils::newVoxelFromChannels(specs, 4));
    ASSERT_NE(v, nullptr);
    v->sortChannels();
    TsUtils::IntHashMap<TsUtils::CharString> names{10, 0.8f, 0.25f};
    GeomDesc desc;
    ASSERT_TRUE(describeVoxelGeometry(*v, 0, names, nullptr, 1, desc));
    ASSERT_EQ(desc.channels.count(), 2);
    const auto& p = desc.channels[0].elements;
    ASSERT_EQ(p.count(), 3);
    const float placed[3][3] = {{5, 0, 1}, {5, 2, 1}, {4, 0, 1}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(p[i].x, placed[i][0], 1e-6f) << i;
        EXPECT_NEAR(p[i].y, placed[i][1], 1e-6f) << i;
        EXPECT_NEAR(p[i].z, placed[i][2], 1e-6f) << i;
    }
    // The voxel's own points stay as the file has them.
    EXPECT_EQ(v->getChannel(TsUtils::kChanPositions)->as<float>()[3], 1.0f);
    const auto& n = desc.channels[1].elements;
    ASSERT_EQ(n.count(), 3);
    EXPECT_NEAR(n[0].z, 1.0f, 1e-6f);
    // x turned onto y: a normal along x stays across the stretched surface, along y.
    EXPECT_NEAR(n[2].x, 0.0f, 1e-6f);
    EXPECT_NEAR(n[2].y, 1.0f, 1e-6f);
    EXPECT_NEAR(n[2].z, 0.0f, 1e-6f);
}

TEST_F(ProxyLoadingTest, ChannelsOfTheWrongElementSizeAreNotRead) {
    GridMesh g(1, 1);
    const ChannelSpec wide[] = {
        {TsUtils::kChanPositions, 1, TsUtils::kChanFlagPerVertex, 16, 3, g.positions.data()},
        {TsUtils::kChanTriangles, 0, TsUtils::kChanFlagPerTriangle, 12, 1, g.triangles.data()},
    };
    std::unique_ptr<MeshVoxel> a(TsUtils::newVoxelFromChannels(wide, 2));
    TsUtils::IntHashMap<TsUtils::CharString> names{10, 0.8f, 0.25f};
    GeomDesc desc;
    EXPECT_FALSE(describeVoxelGeometry(*a, 0, names, nullptr, 1, desc));
    const float uv2[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    const int32_t info[4] = {0, 7, 1, 2};
    const ChannelSpec odd[] = {
        {TsUtils::kChanPositions, 1, TsUtils::kChanFlagPerVertex, 12, 4, g.positions.data()},
        {TsUtils::kChanTriangles, 0, TsUtils::kChanFlagPerTriangle, 12, 2, g.triangles.data()},
        {TsUtils::kChanMapVertices, 2000, TsUtils::kChanFlagPerVertex, 8, 4, uv2},
        {TsUtils::kChanMapTriangles, 0, TsUtils::kChanFlagPerTriangle, 12, 2, g.triangles.data()},
        {TsUtils::kChanFaceInfo, 0, TsUtils::kChanFlagFaceInfo, 8, 2, info},
        {TsUtils::kChanNormals, 5, TsUtils::kChanFlagPerVertex, 12, 4, g.normals.data()},
        {5, 0, TsUtils::kChanFlagPerTriangle, 4, 6, g.triangles.data()},
    };
    std::unique_ptr<MeshVoxel> b(TsUtils::newVoxelFromChannels(odd, 7));
    GeomDesc only;
    ASSERT_TRUE(describeVoxelGeometry(*b, 0, names, nullptr, 1, only));
    EXPECT_EQ(only.channels.count(), 1);  // positions only
    EXPECT_EQ(only.intArrays.count(), 0);
}

// ---- Grouping voxels by their face counts

struct Groups final : SplitEvenlyCallback {
    void group(const int32_t* voxels, int32_t count, int64_t faces) override {
        sets.emplace_back(voxels, voxels + count);
        sums.push_back(faces);
    }
    std::vector<std::vector<int32_t>> sets;
    std::vector<int64_t> sums;
};

Groups split(const std::vector<VoxelExtent>& extents) {
    std::vector<int32_t> order[3], scratch(extents.size());
    for (int k = 0; k < 3; ++k) {
        for (int32_t i = 0; i < int32_t(extents.size()); ++i) order[k].push_back(i);
        std::stable_sort(order[k].begin(), order[k].end(), [&](int32_t a, int32_t b) {
            return extents[size_t(a)].box[k] + extents[size_t(a)].box[k + 3] <
                   extents[size_t(b)].box[k] + extents[size_t(b)].box[k + 3];
        });
    }
    Groups g;
    splitEvenly(extents.data(), order[0].data(), order[1].data(), order[2].data(), scratch.data(),
                int32_t(extents.size()), g);
    return g;
}

VoxelExtent at(float x, float y, int32_t faces) { return {{x, y, 0, x + 1, y + 1, 1}, faces}; }

TEST(SplitEvenly, UpToAMillionFacesIsOneGroup) {
    const Groups g = split({at(0, 0, 300000), at(5, 0, 300000), at(10, 0, 300000)});
    ASSERT_EQ(g.sets.size(), 1u);
    EXPECT_EQ(g.sets[0], (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(g.sums[0], 900000);
}

TEST(SplitEvenly, TwoLargeVoxelsSideBySideAreSplit) {
    const Groups g = split({at(10, 0, 1000000), at(0, 0, 1000000)});
    ASSERT_EQ(g.sets.size(), 2u);
    EXPECT_EQ(g.sets[0], (std::vector<int32_t>{1}));
    EXPECT_EQ(g.sets[1], (std::vector<int32_t>{0}));
}

TEST(SplitEvenly, TheLongestExtentIsCutAndCoincidentCentresStayTogether) {
    // Along y: four voxels, two of them at the same centre. A tie in balance joins the left
    // side: {0, 1, 2} | {3}, then {0} | {1, 2}, whose centres coincide.
    Groups g = split({at(0, 0, 600000), at(0, 10, 600000), at(0, 10, 600000), at(0, 20, 600000)});
    ASSERT_EQ(g.sets.size(), 3u);
    EXPECT_EQ(g.sets[0], (std::vector<int32_t>{0}));
    EXPECT_EQ(g.sets[1], (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(g.sets[2], (std::vector<int32_t>{3}));
    // All at one centre: never split.
    g = split({at(0, 0, 900000), at(0, 0, 900000), at(0, 0, 900000)});
    EXPECT_EQ(g.sets.size(), 1u);
    // A side below 0x80000 faces keeps the set whole.
    g = split({at(0, 0, 1200000), at(10, 0, 400000)});
    EXPECT_EQ(g.sets.size(), 1u);
}

TEST(ProxyFrameKeys, DefaultChannelsAndKeys) {
    EXPECT_EQ(proxyFrameKey(0), "0.00");
    EXPECT_EQ(proxyFrameKey(12.5f), "12.50");
    GeomMeshFileParams params;
    EXPECT_EQ(proxyLoadKey(12.5f, params, true), "12.50");
    params.subdivision.levels = 3;
    EXPECT_EQ(proxyLoadKey(12.5f, params, true), "12.50 subdivision 0 3 1 0 1 0");
    EXPECT_EQ(proxyLoadKey(12.5f, params, false), "12.50");
    params.subdivision.levels = 1;
    params.subdivideAllMeshes = 1;
    EXPECT_EQ(proxyLoadKey(0, params, true), "0.00 subdivision 0 1 1 0 1 1");
    EXPECT_EQ(proxyLoadKey(0, params, false), "0.00");
    EXPECT_EQ(proxyDefaultMapChannel(2), 0);
    EXPECT_EQ(proxyDefaultMapChannel(3), 0);
    EXPECT_EQ(proxyDefaultMapChannel(7), 0);
    EXPECT_EQ(proxyDefaultMapChannel(1), 1);
    EXPECT_EQ(proxyDefaultMapChannel(0), 1);
}

TEST(SceneLoadStatsText, CountsInWordsAndTimesInMilliseconds) {
    SceneLoadStats s;
    s.voxels = 3;
    s.vertices = 1500000;
    s.faces = 0;
    s.getVoxelNanos = 12345678;
    EXPECT_EQ(s.format(), "Voxels : 3.00 | Uniq. vertices : 1.50 million | getVoxel : 12 ms | ");
}

}  // namespace
}  // namespace nebx
