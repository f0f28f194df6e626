#include "src/import/static_mesh_task.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "src/import/static_mesh_fixture_test.h"
#include "src/import/tsscene_loader.h"
#include "src/import/zelk_plugin_map.h"
#include "src/plugin_params/plugin_param_access.h"
#include "src/scene/blas_geometry.h"
#include "src/scene/geom_desc.h"
#include "src/scene/test_materials_test.h"

namespace nebx {
namespace {

// Four vertices of a unit square in z = 0.
const char* kSquareVertices =
    "vertices=ListVector(Vector(0, 0, 0), Vector(1, 0, 0), Vector(1, 1, 0), Vector(0, 1, 0));";

std::string meshBlock(const char* name, const std::string& body) {
    return std::string("GeomStaticMesh ") + name + " {\n" + body + "\n}\n";
}

const GeometryChannel* channelOf(const GeomDesc& desc, int32_t kind, int32_t index = -1) {
    for (const GeometryChannel& c : desc.channels)
        if (c.kind == kind && (index < 0 || c.channelIndex == index)) return &c;
    return nullptr;
}

const FaceChannel* faceChannelOf(const GeomDesc& desc, int32_t kind) {
    for (const FaceChannel& c : desc.intArrays)
        if (c.kind == kind) return &c;
    return nullptr;
}

std::vector<int32_t> values(const TsUtils::SharedArray<int32_t>& a) {
    return std::vector<int32_t>(a.begin(), a.end());
}

class StaticMeshTaskTest : public testing::MeshSceneTest {
protected:
    // Reads the mesh "m" of the text as the task would at time 0.
    bool read(const std::string& body, GeomDesc& desc, int32_t primaryChannel = 1,
              SceneMaterialServices* names = nullptr, int32_t level = 0) {
        parse(meshBlock("m", body));
        task = std::make_unique<AsyncTask_LoadGeomStaticMesh>(names, plugin("m"), nullptr, &scene->stats(),
                                                              level, primaryChannel, 0.0);
        return task->readMesh(desc);
    }
    std::unique_ptr<AsyncTask_LoadGeomStaticMesh> task;
};

struct FaceCase {
    const char* faces;
    const char* extra;
    bool loaded;
    int32_t triangles;
    std::vector<int32_t> materialIds;  // empty: no material channel
};

TEST_F(StaticMeshTaskTest, TrianglesAndMaterialIdsAreFittedToTheFaces) {
    const FaceCase cases[] = {
        // A trailing partial triangle is left out: 7 indices give 2 triangles.
        {"faces=ListInt(0, 1, 2, 0, 2, 3, 1);", "", true, 2, {}},
        {"faces=ListInt(0, 1);", "", false, 0, {}},
        {"faces=ListInt();", "", false, 0, {}},
        {"faces=ListInt(0, 1, 2, 0, 2, 3);", "face_mtlIDs=ListInt(4, 5, 6);", true, 2, {4, 5}},
        {"faces=ListInt(0, 1, 2, 0, 2, 3);", "face_mtlIDs=ListInt(4, 5, 6, 7);", true, 2, {4, 5, 6, 7}},
        {"faces=ListInt(0, 1, 2, 0, 2, 3);", "face_mtlIDs=ListInt(9);", true, 2, {9, 0}},
        {"faces=ListInt(0, 1, 2, 0, 2, 3);", "face_mtlIDs=ListInt(-1, -1);", false, 0, {}},
        {"faces=ListInt(0, 1, 2, 0, 2, 3);", "face_mtlIDs=ListInt(-1, 3);", true, 2, {-1, 3}},
        // Only the ids of whole faces decide: a third id does not count.
        {"faces=ListInt(0, 1, 2, 0, 2, 3);", "face_mtlIDs=ListInt(-1, -1, 3);", false, 0, {}},
    };
    for (const FaceCase& c : cases) {
        SCOPED_TRACE(std::string(c.faces) + " " + c.extra);
        GeomDesc desc;
        ASSERT_EQ(read(std::string(kSquareVertices) + c.faces + c.extra, desc), c.loaded);
        if (!c.loaded) continue;
        EXPECT_EQ(desc.name, "m");
        EXPECT_EQ(desc.faceCount, c.triangles);
        const GeometryChannel* positions = channelOf(desc, kChannelPositions);
        ASSERT_NE(positions, nullptr);
        EXPECT_EQ(positions->elements.count(), 4);
        EXPECT_EQ(positions->faceIndices.count(), 3 * c.triangles);
        EXPECT_TRUE(positions->isValid(desc.faceCount));
        const FaceChannel* ids = faceChannelOf(desc, kFaceMaterialIds);
        if (c.materialIds.empty()) {
            EXPECT_EQ(ids, nullptr);
        } else {
            ASSERT_NE(ids, nullptr);
            EXPECT_EQ(values(ids->values), c.materialIds);
        }
    }
}

TEST_F(StaticMeshTaskTest, APartialLastFaceIsLeftOutWithAWarning) {
    const struct {
        const char* faces;
        int warnings;
        int empty;
    } cases[] = {
        {"faces=ListInt(0, 1, 2, 0, 2, 3, 1);", 1, 0},
        {"faces=ListInt(0, 1, 2, 0, 2, 3);", 0, 0},
        // No whole face: the mesh is empty, as without faces, and says so.
        {"faces=ListInt(0, 1);", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.faces);
        testing::ImportLogCapture log;
        GeomDesc desc;
        read(std::string(kSquareVertices) + c.faces, desc);
        EXPECT_EQ(
            log.count(
                "Warning: Mesh 'm' has 7 face indices, not three per face; its last partial face is left "
                "out !"),
            c.warnings);
        EXPECT_EQ(log.count("Warning: Mesh 'm' has no faces, it draws nothing !"), c.empty);
        EXPECT_EQ(int(log.lines().size()), c.warnings + c.empty);
    }
}

TEST_F(StaticMeshTaskTest, NoVerticesLeavesTheMeshOut) {
    testing::ImportLogCapture log;
    GeomDesc desc;
    EXPECT_FALSE(read("faces=ListInt(0, 1, 2);", desc));
    EXPECT_EQ(
        log.count("Warning: Mesh 'm' has 0 vertices but face 0 names vertex 0, the mesh will be skipped !"),
        1);
}

struct NormalCase {
    const char* body;
    bool hasNormals;
    std::vector<int32_t> indices;
};

TEST_F(StaticMeshTaskTest, NormalsWithoutTheirOwnIndicesUseTheFaces) {
    const char* normals =
        "normals=ListVector(Vector(0, 0, 1), Vector(0, 0, 1), Vector(0, 0, 1), Vector(0, 0, 1));";
    const NormalCase cases[] = {
        {"faces=ListInt(0, 1, 2, 0, 2, 3);", true, {0, 1, 2, 0, 2, 3}},
        // The partial triangle is left out of the normals too.
        {"faces=ListInt(0, 1, 2, 0, 2, 3, 3, 1);", true, {0, 1, 2, 0, 2, 3}},
        {"faces=ListInt(0, 1, 2, 0, 2, 3); faceNormals=ListInt(3, 2, 1, 0, 1, 2);", true, {3, 2, 1, 0, 1, 2}},
        // One normal index is no normal channel.
        {"faces=ListInt(0, 1, 2, 0, 2, 3); faceNormals=ListInt(0);", false, {}},
    };
    for (const NormalCase& c : cases) {
        SCOPED_TRACE(c.body);
        GeomDesc desc;
        ASSERT_TRUE(read(std::string(kSquareVertices) + normals + c.body, desc));
        const GeometryChannel* n = channelOf(desc, kChannelNormals);
        ASSERT_EQ(n != nullptr, c.hasNormals);
        if (!n) continue;
        EXPECT_EQ(n->elements.count(), 4);
        EXPECT_EQ(values(n->faceIndices), c.indices);
        EXPECT_TRUE(n->isValid(desc.faceCount));
    }
}

TEST_F(StaticMeshTaskTest, EdgeVisibilityIsHandedOn) {
    GeomDesc desc;
    ASSERT_TRUE(
        read(std::string(kSquareVertices) + "faces=ListInt(0, 1, 2, 0, 2, 3); edge_visibility=ListInt(63);",
             desc));
    const FaceChannel* edges = faceChannelOf(desc, kFaceEdgeVisibility);
    ASSERT_NE(edges, nullptr);
    EXPECT_EQ(values(edges->values), std::vector<int32_t>{63});
}

TEST_F(StaticMeshTaskTest, MapChannelsBecomeUVWChannelsOrPerFaceData) {
    testing::TestMaterials names;
    const int32_t knownId = names.channelNameId("earlier");
    const std::string body = std::string(kSquareVertices) +
                             "faces=ListInt(0, 1, 2, 0, 2, 3);"
                             "map_channels_names=ListString(\"uv\", \"second\", \"single\", \"face\");"
                             "map_channels=List("
                             "  List(1, ListVector(Vector(0, 0, 0), Vector(1, 0, 0), Vector(1, 1, 0)),"
                             "       ListInt(0, 1, 2, 0, 2, 1)),"
                             "  List(0, ListVector(Vector(0, 0, 0)), ListInt(0, 0, 0, 0, 0, 0)),"
                             "  List(2, ListVector(Vector(0, 0, 0)), ListInt(0)),"
                             "  List(400, ListVector(Vector(1, 2, 3), Vector(4, 5, 6))),"
                             "  List(3, ListVector(Vector(0, 0, 0)), ListInt(0, 0, 0, 0, 0, 0)));";
    GeomDesc desc;
    ASSERT_TRUE(read(body, desc, 1, &names));
    const GeometryChannel* uv = channelOf(desc, kChannelUVW, 1);
    ASSERT_NE(uv, nullptr);
    EXPECT_EQ(uv->name, "uv");
    EXPECT_EQ(uv->primary, 1);
    EXPECT_EQ(uv->elements.count(), 3);
    EXPECT_EQ(values(uv->faceIndices), (std::vector<int32_t>{0, 1, 2, 0, 2, 1}));
    EXPECT_EQ(uv->nameIndex, names.channelNameId("uv"));
    EXPECT_NE(uv->nameIndex, knownId);
    const GeometryChannel* second = channelOf(desc, kChannelUVW, 0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->name, "second");
    EXPECT_EQ(second->primary, 0);
    // One face index: skipped.
    EXPECT_EQ(channelOf(desc, kChannelUVW, 2), nullptr);
    // Fewer names than channels: the fifth is nameless.
    const GeometryChannel* fifth = channelOf(desc, kChannelUVW, 3);
    ASSERT_NE(fifth, nullptr);
    EXPECT_EQ(fifth->name, "");
    EXPECT_EQ(fifth->nameIndex, -1);
    // Channel 400 with one vector per triangle is the per-face data, not a UVW channel.
    EXPECT_EQ(channelOf(desc, kChannelUVW, 400), nullptr);
    ASSERT_EQ(desc.vectorArrays.count(), 1);
    EXPECT_EQ(desc.vectorArrays[0].kind, kFaceElementData);
    ASSERT_EQ(desc.vectorArrays[0].values.count(), 2);
    EXPECT_EQ(desc.vectorArrays[0].values[1], (TsUtils::Vector{4, 5, 6}));
}

TEST_F(StaticMeshTaskTest, PerFaceDataOfAnotherCountIsDropped) {
    GeomDesc desc;
    ASSERT_TRUE(read(std::string(kSquareVertices) +
                         "faces=ListInt(0, 1, 2, 0, 2, 3);"
                         "map_channels=List(List(400, ListVector(Vector(1, 2, 3))));",
                     desc));
    EXPECT_EQ(desc.vectorArrays.count(), 0);
    EXPECT_EQ(channelOf(desc, kChannelUVW), nullptr);
}

TEST_F(StaticMeshTaskTest, ThePrimaryFlagFollowsTheFilesPrimaryChannel) {
    const std::string body =
        std::string(kSquareVertices) +
        "faces=ListInt(0, 1, 2, 0, 2, 3);"
        "map_channels=List(List(0, ListVector(Vector(0, 0, 0)), ListInt(0, 0, 0, 0, 0, 0)),"
        "                  List(1, ListVector(Vector(0, 0, 0)), ListInt(0, 0, 0, 0, 0, 0)));";
    for (int32_t primary : {0, 1}) {
        GeomDesc desc;
        ASSERT_TRUE(read(body, desc, primary));
        EXPECT_EQ(channelOf(desc, kChannelUVW, 0)->primary, primary == 0 ? 1 : 0);
        EXPECT_EQ(channelOf(desc, kChannelUVW, 1)->primary, primary == 1 ? 1 : 0);
    }
}

TEST(StaticMeshKeyTest, FrameAndLevelOnlyWhenTheyMatter) {
    const struct {
        int32_t level;
        double frame;
        const char* key;
    } cases[] = {
        {0, 0.0, "box"},        {0, 1e-7, "box"},         {1, 0.0, "box:1:0.00"},
        {0, 2.0, "box:0:2.00"}, {2, -3.0, "box:2:-3.00"}, {0, 12.345, "box:0:12.35"},
    };
    for (const auto& c : cases) EXPECT_EQ(staticMeshKey("box", c.level, c.frame), c.key) << c.key;
    const std::string longName(3000, 'n');
    EXPECT_EQ(staticMeshKey(longName.c_str(), 1, 0.0), (longName + ":1:0.00").c_str());
}

// A unit cube cage about the origin: six quads, each two triangles whose shared diagonal is
// hidden, with a UV channel and Catmull-Clark subdivision asked at the level; extra is added.
std::string cubeCage(int32_t level, const std::string& extra = "") {
    std::string text =
        "vertices=ListVector(Vector(-0.5, -0.5, -0.5), Vector(0.5, -0.5, -0.5), Vector(0.5, 0.5, -0.5),"
        " Vector(-0.5, 0.5, -0.5), Vector(-0.5, -0.5, 0.5), Vector(0.5, -0.5, 0.5), Vector(0.5, 0.5, 0.5),"
        " Vector(-0.5, 0.5, 0.5));"
        "faces=ListInt(0, 3, 2, 0, 2, 1, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4, 1, 2, 6, 1, 6, 5,"
        " 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7);"
        // Per quad 3 | 6 << 3: the first triangle's third edge and the second's first are hidden.
        "edge_visibility=ListInt(869219571, 51);"
        "map_channels=List(List(1, ListVector(Vector(0, 0, 0), Vector(1, 0, 0), Vector(1, 1, 0),"
        " Vector(0, 1, 0)), ListInt(0, 3, 2, 0, 2, 1, 0, 1, 2, 0, 2, 3, 0, 1, 2, 0, 2, 3, 0, 1, 2, 0, 2, 3,"
        " 0, 1, 2, 0, 2, 3, 0, 1, 2, 0, 2, 3)));"
        "osd_subdiv_enable=1; osd_subdiv_level=";
    return text + std::to_string(level) + ";" + extra;
}

// Catmull-Clark refines each of the cube's 6 quads into 4^L quads of two triangles.
int32_t cubeTriangles(int32_t level) { return 6 * (1 << (2 * level)) * 2; }

TEST_F(StaticMeshTaskTest, ASubdividedCubeIsRefinedTowardsItsRoundedSurface) {
    GeomDesc desc;
    ASSERT_TRUE(read(cubeCage(2), desc, 1, nullptr, 2));
    EXPECT_EQ(desc.subdivLevel, 0u);  // nothing is left for the GPU to split flat
    EXPECT_EQ(desc.faceCount, cubeTriangles(2));
    const GeometryChannel* positions = channelOf(desc, kChannelPositions);
    ASSERT_NE(positions, nullptr);
    ASSERT_EQ(positions->faceIndices.count(), 3 * cubeTriangles(2));
    // A closed quad mesh of V vertices, E edges and F faces gains E + F vertices per level:
    // 8 + 12 + 6 = 26, then 26 + 48 + 24 = 98.
    EXPECT_EQ(positions->elements.count(), 98);
    // Every vertex of the refined cube lies between the limit surface's nearest point (the
    // face centres) and its farthest (the corners), all well inside the cage's corners at
    // 0.87 and its face centres at 0.5.
    float nearest = 1e9f, farthest = 0.0f;
    for (const TsUtils::Vector& v : positions->elements) {
        const float r = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        nearest = std::min(nearest, r);
        farthest = std::max(farthest, r);
    }
    EXPECT_GT(nearest, 0.3f);
    EXPECT_LT(farthest, 0.48f);
    // Normals and the UV channel follow the refined triangles.
    const GeometryChannel* normals = channelOf(desc, kChannelNormals);
    ASSERT_NE(normals, nullptr);
    EXPECT_EQ(normals->faceIndices.count(), 3 * cubeTriangles(2));
    const GeometryChannel* uv = channelOf(desc, kChannelUVW, 1);
    ASSERT_NE(uv, nullptr);
    EXPECT_EQ(uv->faceIndices.count(), 3 * cubeTriangles(2));
    for (const TsUtils::Vector& t : uv->elements) {
        EXPECT_GE(t.x, -1e-5f);
        EXPECT_LE(t.x, 1.0f + 1e-5f);
    }
}

TEST_F(StaticMeshTaskTest, CreasedEdgesOfASubdividedCubeStayStraight) {
    // The bottom face's edges and the four upright ones fully sharp: the bottom corners meet
    // three creases each and stay, and the bottom edges run straight between them.
    GeomDesc desc;
    ASSERT_TRUE(read(cubeCage(2,
                              "edge_creases_vertices=ListInt(0, 1, 1, 2, 2, 3, 3, 0, 0, 4, 1, 5, 2, 6, 3, 7);"
                              "edge_creases_sharpness=ListFloat(10, 10, 10, 10, 10, 10, 10, 10);"),
                     desc, 1, nullptr, 2));
    EXPECT_EQ(desc.faceCount, cubeTriangles(2));
    const GeometryChannel* positions = channelOf(desc, kChannelPositions);
    ASSERT_NE(positions, nullptr);
    int32_t onBottomEdge = 0, atCorner = 0;
    for (const TsUtils::Vector& v : positions->elements) {
        if (std::fabs(v.y + 0.5f) < 1e-4f && std::fabs(v.z + 0.5f) < 1e-4f && std::fabs(v.x) <= 0.5f + 1e-4f)
            ++onBottomEdge;
        if (std::fabs(v.x + 0.5f) < 1e-4f && std::fabs(v.y + 0.5f) < 1e-4f && std::fabs(v.z + 0.5f) < 1e-4f)
            ++atCorner;
    }
    EXPECT_EQ(atCorner, 1);
    EXPECT_EQ(onBottomEdge, 5);  // 2^L + 1 along the edge
    // The top is smooth: no vertex is left at a top corner.
    for (const TsUtils::Vector& v : positions->elements) EXPECT_LT(v.z, 0.5f - 1e-3f);
}

class StaticMeshBLASTest : public testing::MeshSceneTest {
protected:
    BLASWrapper* get(const char* mesh, int32_t level, double frame) {
        return getStaticMeshBLAS(*scene, plugin(mesh), level, frame, asset, request);
    }
    TsUtils::Table<BLASWrapper*> blases{-1};
    LoadGeometryResult request{blases};
};

TEST_F(StaticMeshBLASTest, NodesShareOneBLASPerMeshLevelAndFrame) {
    parse(meshBlock("box", std::string(kSquareVertices) + "faces=ListInt(0, 1, 2, 0, 2, 3);"));
    TsUtils::PtrHashSet used;
    request.usedPlugins = &used;
    BLASWrapper* first = get("box", 0, 0.0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(get("box", 0, 0.0), first);
    BLASWrapper* subdivided = get("box", 1, 0.0);
    ASSERT_NE(subdivided, nullptr);
    EXPECT_NE(subdivided, first);
    EXPECT_EQ(first->name, "box");
    EXPECT_EQ(subdivided->name, "box:1:0.00");
    EXPECT_EQ(first->sourceName, asset->path);
    // Each new structure once in the load's table; the used plugin once.
    ASSERT_EQ(blases.count(), 2);
    EXPECT_EQ(blases[0], first);
    EXPECT_EQ(blases[1], subdivided);
    EXPECT_EQ(used.count(), 1u);
    EXPECT_EQ(request.animated, 0);
    EXPECT_EQ(first->loaderFlags & 1u, 0u);

    scene->waitForBackgroundTasks(nullptr, nullptr);
    ASSERT_EQ(first->geometryCount(), 1u);
    EXPECT_EQ(first->geometry(0)->triangleCount, 2);
    ASSERT_EQ(subdivided->geometryCount(), 1u);
    // Level 1 refines each of the square's two triangles into three quads: 12 triangles on
    // 4 + 5 + 2 vertices (the cage's, its edges' and its faces').
    EXPECT_EQ(subdivided->geometry(0)->triangleCount, 12);
    // Two tasks of the mesh ran: the statistics count the cage and the refined mesh.
    EXPECT_EQ(scene->stats().faces, 2 + 12);
    EXPECT_EQ(scene->stats().vertices, 4 + 11);
    EXPECT_EQ(scene->stats().meshes, 2);
}

TEST_F(StaticMeshBLASTest, KeyedArraysMakeTheMeshAnimated) {
    parse(
        meshBlock("wave",
                  "vertices=interpolate((0, ListVector(Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0))),"
                  "                     (10, ListVector(Vector(0, 0, 1), Vector(1, 0, 1), Vector(0, 1, 1))));"
                  "faces=ListInt(0, 1, 2);") +
        meshBlock("still", std::string(kSquareVertices) + "faces=ListInt(0, 1, 2);"));
    BLASWrapper* wave = get("wave", 0, 10.0);
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(request.animated, 1);
    EXPECT_EQ(wave->loaderFlags & 1u, 1u);
    // A cached animated structure marks the next request too.
    request.animated = 0;
    EXPECT_EQ(get("wave", 0, 10.0), wave);
    EXPECT_EQ(request.animated, 1);
    request.animated = 0;
    get("still", 0, 0.0);
    EXPECT_EQ(request.animated, 0);

    // The task reads the mesh at its frame.
    scene->waitForBackgroundTasks(nullptr, nullptr);
    ASSERT_EQ(wave->geometryCount(), 1u);
    const BLASBounds b = scene->tlas()->getBLASBounds(wave);
    EXPECT_FLOAT_EQ(b.min[2], 1.0f);
    EXPECT_FLOAT_EQ(b.max[2], 1.0f);
}

TEST_F(StaticMeshBLASTest, NothingWithoutAPlugin) {
    parse(meshBlock("box", kSquareVertices));
    EXPECT_EQ(getStaticMeshBLAS(*scene, nullptr, 0, 0.0, asset, request), nullptr);
    EXPECT_EQ(blases.count(), 0);
}

TEST_F(StaticMeshBLASTest, AnEmptyMeshKeepsItsStructureEmpty) {
    parse(meshBlock("flat", std::string(kSquareVertices) + "faces=ListInt(0, 1);"));
    BLASWrapper* blas = get("flat", 0, 0.0);
    ASSERT_NE(blas, nullptr);
    scene->waitForBackgroundTasks(nullptr, nullptr);
    EXPECT_EQ(blas->geometryCount(), 0u);
    EXPECT_EQ(scene->stats().faces, 0);
    EXPECT_EQ(scene->stats().meshes, 0);
}

// A face index that names no vertex makes the structure refuse the mesh: it is skipped whole,
// with one warning naming it and the first such index, and the load counts it as dropped.
TEST_F(StaticMeshBLASTest, AMeshRefusedForItsFaceIndicesIsNamedWithTheFirstBadOne) {
    const struct {
        const char* faces;
        const char* warning;
    } cases[] = {
        {"faces=ListInt(0, 1, 2, 0, 2, 4, 0, 2, 5);",
         "Warning: Mesh 'm' has 4 vertices but face 1 names vertex 4, the mesh will be skipped !"},
        {"faces=ListInt(-1, 1, 2, 0, 2, 3);",
         "Warning: Mesh 'm' has 4 vertices but face 0 names vertex -1, the mesh will be skipped !"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.faces);
        testing::ImportLogCapture log;
        scene->clear(0);
        parse(meshBlock("m", std::string(kSquareVertices) + c.faces));
        BLASWrapper* blas = get("m", 0, 0.0);
        ASSERT_NE(blas, nullptr);
        scene->waitForBackgroundTasks(nullptr, nullptr);
        EXPECT_EQ(blas->geometryCount(), 0u);
        // A refused mesh counts nothing in the load's statistics.
        EXPECT_EQ(scene->stats().meshes, 0);
        EXPECT_EQ(scene->stats().faces, 0);
        EXPECT_EQ(scene->stats().vertices, 0);
        EXPECT_EQ(scene->stats().droppedObjects, 1);
        EXPECT_EQ(scene->stats().changedObjects, 0);
        EXPECT_EQ(log.count(c.warning), 1);
        EXPECT_EQ(log.count("'m'"), 1);
    }
}

// Queued behind the mesh tasks under their key: tells whether it has run.
class ProbeTask : public AsyncTask {
public:
    explicit ProbeTask(std::atomic<bool>& ran) : m_ran(ran) {}
    void run() override { m_ran = true; }
    void finish() override { delete this; }

private:
    std::atomic<bool>& m_ran;
};

TEST_F(StaticMeshBLASTest, ClearingTheSceneWaitsForQueuedMeshTasks) {
    // A mesh large enough that its task is still queued or running when the scene is cleared.
    std::string vertices = "vertices=ListVector(", faces = "faces=ListInt(";
    for (int32_t i = 0; i < 3000; ++i) {
        vertices += (i ? ", Vector(" : "Vector(") + std::to_string(i) + ", 0, " + std::to_string(i % 7) + ")";
        faces += (i ? ", " : "") + std::to_string(i);
    }
    parse(meshBlock("big", vertices + "); " + faces + ");"));
    ZelkPlugin* big = plugin("big");
    std::atomic<bool> probeRan{false};
    for (int32_t level = 0; level < 6; ++level) ASSERT_NE(get("big", level, 0.0), nullptr);
    char key[128];
    std::snprintf(key, sizeof key, "AsyncTask_LoadGeomStaticMesh:%p", static_cast<void*>(big));
    scene->backgroundTasks()->addTask(new ProbeTask(probeRan), key);
    scene->clear(0);
    EXPECT_TRUE(probeRan);
    EXPECT_FALSE(scene->backgroundTasks()->isBusy());
}

class InlineMeshTest : public testing::MeshSceneTest {
protected:
    InlineMeshTest() : MeshSceneTest(false) {}
};

TEST_F(InlineMeshTest, WithoutThreadsTheMeshIsReadAtOnce) {
    parse(meshBlock("box", std::string(kSquareVertices) + "faces=ListInt(0, 1, 2, 0, 2, 3);"));
    TsUtils::Table<BLASWrapper*> blases{-1};
    LoadGeometryResult request(blases);
    BLASWrapper* blas = getStaticMeshBLAS(*scene, plugin("box"), 0, 0.0, asset, request);
    ASSERT_NE(blas, nullptr);
    EXPECT_EQ(scene->backgroundTasks(), nullptr);
    EXPECT_EQ(blas->geometryCount(), 1u);
}

// Holds the tasks queued behind it under its key until the test lets it go.
class HeldTask : public AsyncTask {
public:
    explicit HeldTask(std::mutex& hold) : m_hold(hold) {}
    void run() override { std::lock_guard<std::mutex> wait(m_hold); }
    void finish() override { delete this; }

private:
    std::mutex& m_hold;
};

// A load's mesh task that comes to run after the load was asked to stop reads nothing: the
// structure stays empty and no mesh is counted. Outside a load the stop of the last one
// stops no task.
TEST_F(StaticMeshBLASTest, AMeshTaskOfAStoppedLoadReadsNothing) {
    const std::string faces = std::string(kSquareVertices) + "faces=ListInt(0, 1, 2, 0, 2, 3);";
    parse(meshBlock("box0", faces) + meshBlock("box1", faces));
    Scene::LoadTempData ctx(kLoadNewScene);
    const struct {
        const char* mesh;
        bool forLoad;
        uint32_t geometries;
    } rows[] = {{"box0", true, 0u}, {"box1", false, 1u}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.forLoad ? "a task of the load" : "a task outside a load");
        scene->loadShares().restart();
        request.load = row.forLoad ? &ctx : nullptr;
        char key[128];
        std::snprintf(key, sizeof key, "AsyncTask_LoadGeomStaticMesh:%p",
                      static_cast<void*>(plugin(row.mesh)));
        std::mutex hold;
        hold.lock();
        scene->backgroundTasks()->addTask(new HeldTask(hold), key);
        const int64_t meshesBefore = scene->stats().meshes;
        BLASWrapper* blas = get(row.mesh, 0, 0.0);
        ASSERT_NE(blas, nullptr);
        // The user stops the load while the task waits its turn.
        scene->loadShares().askStop();
        hold.unlock();
        scene->waitForBackgroundTasks(nullptr, nullptr);
        EXPECT_EQ(blas->geometryCount(), row.geometries);
        EXPECT_EQ(scene->stats().meshes - meshesBefore, int64_t(row.geometries));
    }
    request.load = nullptr;
}

// ---- A whole load: the driver waits for the mesh tasks before it takes the bounds --------

void loadNodeGeometry(Scene& scene, const ZelkPluginMap& map, TssceneLoad& load) {
    const PluginTable* nodes = map.find("Node");
    if (!nodes) return;
    for (ZelkPlugin* node : *nodes) {
        LoadGeometryResult request(load.ctx.blases);
        request.load = &load.ctx;
        Transform geometryTransform;
        BLASWrapper* blas = loadGeometryPlugin(scene, getPluginParamPluginByName(node, "geometry"), 0.0,
                                               load.ctx.asset, request, geometryTransform);
        const Transform t = getPluginParamTransform(node, findPluginParamIndex(node, "transform"));
        if (blas) load.pendingInstances.add(PendingInstance{blas, t, -1});
    }
}

class MeshLoadTest : public testing::MeshSceneTest {
protected:
    MeshLoadTest() { converters.loadNodes = loadNodeGeometry; }
    ~MeshLoadTest() override { waitForSceneDeletions(); }
    // Loads the text as a scene file through the tsscene loader into ctx.
    void load(const char* name, const std::string& text, Scene::LoadTempData& ctx) {
        files.push_back(std::make_unique<testing::ScratchFile>(name, text));
        ctx.setAsset(scene->getOrCreateLoadedAsset(files.back()->path().c_str()), TsUtils::CharString());
        TssceneLoad load(ctx, converters);
        ASSERT_TRUE(
            parseTssceneFile(*scene, load, files.back()->path().c_str(), false, nullptr, nullptr).isOk());
    }
    TssceneConverters converters;
};

TEST_F(MeshLoadTest, TheLoadEndsWithEveryMeshRead) {
    std::string text;
    for (int32_t i = 0; i < 40; ++i) {
        const std::string n = std::to_string(i);
        text += meshBlock(("mesh" + n).c_str(),
                          std::string(kSquareVertices) + "faces=ListInt(0, 1, 2, 0, 2, 3);");
        text += "Node node" + n + " { geometry=mesh" + n +
                "; transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(" +
                n + ", 0, 0)); }\n";
    }
    Scene::LoadTempData ctx(kLoadNewScene);
    ASSERT_NO_FATAL_FAILURE(load("load.tsscene", text, ctx));
    // No wait of its own: every structure is whole when the load returns.
    ASSERT_EQ(ctx.blases.count(), 40);
    for (BLASWrapper* blas : ctx.blases) EXPECT_EQ(blas->geometryCount(), 1u) << blas->name.c_str();
    EXPECT_EQ(scene->stats().faces, 80);
    const float expected[6] = {0, 0, 0, 40, 1, 0};
    for (int k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(ctx.bounds[k], expected[k]) << k;
    EXPECT_GE(scene->stats().backgroundWaitSeconds, 0.0f);
}

TEST_F(MeshLoadTest, ASubdividedCubeLoadsRefinedAndRounded) {
    const std::string text =
        meshBlock("cube", cubeCage(2)) +
        "Node node { geometry=cube; transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(0, 0, 0)); }\n";
    Scene::LoadTempData ctx(kLoadNewScene);
    ASSERT_NO_FATAL_FAILURE(load("cube.tsscene", text, ctx));
    ASSERT_EQ(ctx.blases.count(), 1);
    ASSERT_EQ(ctx.blases[0]->geometryCount(), 1u);
    const BLASGeometry* g = ctx.blases[0]->geometry(0);
    EXPECT_EQ(g->triangleCount, cubeTriangles(2));
    EXPECT_EQ(g->constants.subdivLevel, 0u);
    EXPECT_EQ(scene->stats().faces, cubeTriangles(2));
    // The rounded cube stays inside its cage's bounds.
    for (int k = 0; k < 3; ++k) {
        EXPECT_GT(ctx.bounds[k], -0.48f) << k;
        EXPECT_LT(ctx.bounds[k], -0.3f) << k;
        EXPECT_GT(ctx.bounds[k + 3], 0.3f) << k;
        EXPECT_LT(ctx.bounds[k + 3], 0.48f) << k;
    }
}

}  // namespace
}  // namespace nebx
