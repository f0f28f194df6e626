#include "sdkutils/proxy/mesh_subdivider.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "sdkutils/base/message_log_test.h"
#include "sdkutils/base/thread_manager.h"
#include "sdkutils/proxy/mesh_sets.h"
#include "sdkutils/proxy/proxy_fixture_test.h"
#include "sdkutils/proxy/subdivision_fixture_test.h"

namespace TsUtils {
namespace {

using kxproxytest::FilledView;
using kxproxytest::setsPayload;
using kxproxytest::shared;
using kxproxytest::TriangleMesh;
using kxproxytest::valuesOf;

// A unit quad stored as (0,1,2), (0,2,3) with its diagonal hidden, material ids 7 and 9.
TriangleMesh unitQuad() {
    return TriangleMesh({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{0, 1, 2}, {0, 2, 3}}, {3, 6}, {7, 9});
}

void subdivideView(MeshVoxelMeshInfo& view, int32_t scheme, int32_t levels, ProgressCallback* log = nullptr,
                   ThreadManager* threads = nullptr) {
    SubdivisionParams p;
    p.mesh = &view;
    p.scheme = scheme;
    p.levels = levels;
    p.progress = log;
    p.objectName = "pentagon";
    std::unique_ptr<MeshInfoSubdivider> s(newMeshInfoSubdivider());
    ASSERT_NE(s, nullptr);
    s->setup(p);
    s->subdivide(threads);
}

TEST(MeshSubdivider, ASingleQuadOnceCatmullClarkGivesEightTrianglesOnNineVertices) {
    FilledView f(unitQuad());
    subdivideView(f.view, kSubdivCatmullClark, 1);
    EXPECT_EQ(f.view.getNumVertices(), 9);
    ASSERT_EQ(f.view.getNumFaces(), 8);
    EXPECT_EQ(f.view.getNumPolygons(), 0);
    for (int32_t t = 0; t < 8; ++t) EXPECT_EQ(f.view.getMaterialIds()[t], 7);
    // Visibility: the diagonal of every refined quad hidden, bits 3, 6, 3, ...
    for (int32_t t = 0; t < 8; ++t) {
        const int32_t bits = (f.view.isEdgeVisible(t, 0) ? 1 : 0) | (f.view.isEdgeVisible(t, 1) ? 2 : 0) |
                             (f.view.isEdgeVisible(t, 2) ? 4 : 0);
        EXPECT_EQ(bits, t % 2 ? 6 : 3) << t;
    }
    ASSERT_EQ(f.view.m_visibility.count(), 1);
    EXPECT_EQ(uint32_t(f.view.m_visibility[0]), 0x33cf3cf3u);
    // Normals recomputed, the source-triangle map: quad 0 gives 0 and 1 in turn.
    ASSERT_NE(f.view.getNormals(), nullptr);
    EXPECT_FLOAT_EQ(std::fabs(f.view.getNormals()[0].z), 1);
    const SharedArray<int32_t> source = f.view.getSourceTriangles();
    ASSERT_EQ(source.count(), 8);
    for (int32_t t = 0; t < 8; ++t) EXPECT_EQ(source[t], t % 2);
    // The refined vertices stay inside the quad, its corners fixed by the boundary rule.
    for (int32_t v = 0; v < 9; ++v) {
        EXPECT_GE(f.view.getVertices()[v].x, 0);
        EXPECT_LE(f.view.getVertices()[v].x, 1);
    }
}

TEST(MeshSubdivider, LoopTwiceGivesSixteenTrianglesPerTriangleAndNoVisibility) {
    FilledView f(TriangleMesh({{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {{0, 1, 2}, {1, 3, 2}}));
    subdivideView(f.view, kSubdivLoop, 2);
    EXPECT_EQ(f.view.getNumFaces(), 32);
    EXPECT_EQ(f.view.m_visibility.count(), 0);
    for (int32_t t = 0; t < 32; ++t)
        for (int32_t e = 0; e < 3; ++e) EXPECT_TRUE(f.view.isEdgeVisible(t, e));
    const SharedArray<int32_t> source = f.view.getSourceTriangles();
    ASSERT_EQ(source.count(), 32);
    EXPECT_EQ(source[0], 0);
    EXPECT_EQ(source[31], 1);
}

TEST(MeshSubdivider, LoopOnAPentagonWarnsAndUsesCatmullClark) {
    // A quad and a pentagon (fan of three triangles) sharing the edge 1-2.
    TriangleMesh m({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {2, 0}, {3, 0.5f}, {2, 1}},
                   {{0, 1, 2}, {0, 2, 3}, {1, 4, 5}, {1, 5, 6}, {1, 6, 2}}, {3, 6, 3, 2, 6});
    FilledView f(m);
    ASSERT_EQ(f.view.getNumPolygons(), 2);
    kxtest::MessageLog log;
    subdivideView(f.view, kSubdivLoop, 1, &log);
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines[0],
              "Loop subdivision is supported only for triangular meshes. Switching pentagon to Catmull-Clark "
              "subdivision.");
    // Catmull-Clark: four quads from the quad, five from the pentagon.
    EXPECT_EQ(f.view.getNumFaces(), 18);
    const SharedArray<int32_t> source = f.view.getSourceTriangles();
    EXPECT_EQ(source[0], 0);  // the quad numbers 0 and 1
    EXPECT_EQ(source[8], 2);  // the pentagon 2 and 3
    EXPECT_EQ(source[9], 3);
}

TEST(MeshSubdivider, ALevelBeyondTheMachinesMemoryLeavesTheCageAndSaysSo) {
    // Level 14 of one quad fits the index arrays (1.6e9 corners) but would take about 100 GiB.
    const double bytes = 1.5 * 4 * std::pow(4.0, 14) * 64;
    if (double(sysconf(_SC_PHYS_PAGES)) * double(sysconf(_SC_PAGESIZE)) / 2 >= bytes)
        GTEST_SKIP() << "this machine could hold the refinement";
    FilledView f(unitQuad());
    kxtest::MessageLog log;
    subdivideView(f.view, kSubdivCatmullClark, 14, &log);
    EXPECT_EQ(f.view.getNumFaces(), 2);
    EXPECT_EQ(f.view.getNumVertices(), 4);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("pentagon is not subdivided: 14 levels would take about 96.0 GiB"),
              std::string::npos)
        << log.lines[0];
}

TEST(MeshSubdivider, MappingChannelsAreRefinedAsTopologiesOfTheirOwn) {
    TriangleMesh m = unitQuad();
    const float uv[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const int32_t uvTris[6] = {0, 1, 2, 0, 2, 3};
    const int32_t shortTris[3] = {0, 1, 2};
    m.extra = {{kChanMapVertices, kChanMapTriangles, kChanFlagPerVertex, 12, 4, uv},
               {kChanMapTriangles, 0, kChanFlagPerTriangle, 12, 2, uvTris},
               {kChanMapVertices + 1, kChanMapTriangles + 1, kChanFlagPerVertex, 12, 4, uv},
               {kChanMapTriangles + 1, 0, kChanFlagPerTriangle, 12, 1, shortTris}};
    FilledView f(m);
    ASSERT_EQ(f.view.getNumMapChannels(), 2);
    std::unique_ptr<WinThreadManager> threads(newThreadManager());
    subdivideView(f.view, kSubdivCatmullClark, 1, nullptr, threads.get());
    MapChannelBase* refined = f.view.getMapChannel(0);
    // Nine refined texture vertices and one zero entry after them.
    ASSERT_EQ(refined->getNumVertices(), 10);
    EXPECT_EQ(refined->getNumFaces(), 8);
    EXPECT_FLOAT_EQ(refined->getVertices()[9].x, 0);
    EXPECT_FLOAT_EQ(refined->getVertices()[9].y, 0);
    EXPECT_FLOAT_EQ(refined->getVertices()[9].z, 0);
    // Texture vertices are sharp corners by default: the texture corners stay where they were.
    bool corner11 = false;
    for (int32_t v = 0; v < 9; ++v)
        corner11 = corner11 || (refined->getVertices()[v].x == 1 && refined->getVertices()[v].y == 1);
    EXPECT_TRUE(corner11);
    // The channel with fewer triangles than the mesh keeps its data.
    MapChannelBase* kept = f.view.getMapChannel(1);
    EXPECT_EQ(kept->getNumVertices(), 4);
    EXPECT_EQ(kept->getNumFaces(), 1);
}

// ---- The voxel's mesh replaced by its subdivided mesh

TEST(VoxelSubdivision, EveryTriangleItsOwnPolygonGivesThreeQuadsEach) {
    std::unique_ptr<MeshVoxel> v(TriangleMesh({{0, 0}, {1, 0}, {0, 1}}, {{0, 1, 2}}).voxel());
    SubdivisionSettings s;
    s.levels = 1;
    v->subdivide(s, nullptr);
    EXPECT_EQ(v->getChannel(kChanTriangles)->elementCount, 6);
    EXPECT_EQ(v->getChannel(kChanPositions)->elementCount, 7);
}

TEST(VoxelSubdivision, TheChannelTableIsRebuiltAndWholeVoxelChannelsStay) {
    TriangleMesh m = unitQuad();
    DefaultMeshSetsData sets;
    sets.addIdName(0, "body");
    const std::vector<unsigned char> payload = setsPayload(sets);
    const float normals[12] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    const int32_t normalTris[6] = {0, 1, 2, 0, 2, 3};
    const float velocities[9] = {1, 0, 0, 1, 0, 0, 1, 0, 0};  // three, not four
    const float uv[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    m.extra = {{kChanNormals, kChanNormalTriangles, kChanFlagPerVertex, 12, 4, normals},
               {kChanNormalTriangles, 0, kChanFlagPerTriangle, 12, 2, normalTris},
               {kChanVelocities, 0, kChanFlagPerVertex, 12, 3, velocities},
               {kChanMeshSets, 0, kChanFlagWhole, 1, int32_t(payload.size()), payload.data()},
               {kChanMapVertices + 3, kChanTriangles, kChanFlagPerVertex, 12, 4, uv}};
    std::unique_ptr<MeshVoxel> v(m.voxel());
    const void* setsData = v->getChannel(kChanMeshSets)->data;
    SubdivisionSettings s;
    s.levels = 1;
    v->subdivide(s, nullptr);
    std::vector<int32_t> ids, dependents;
    std::vector<uint32_t> flags;
    for (int32_t i = 0; i < v->channelCount; ++i) {
        ids.push_back(v->channels[i].id);
        dependents.push_back(v->channels[i].dependentId);
        flags.push_back(v->channels[i].flags);
    }
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 1, 6, 4, 1003, 8, 56}));
    EXPECT_EQ(dependents, (std::vector<int32_t>{1, 0, 0, 1, 1, 0, 0}));
    EXPECT_EQ(flags, (std::vector<uint32_t>{0x401, 0x402, 0x408, 0x401, 0x401, flags[5], 0x404}));
    // The mesh sets are the same channel, unchanged.
    EXPECT_EQ(v->getChannel(kChanMeshSets)->data, setsData);
    EXPECT_EQ(v->getChannel(kChanMeshSets)->flags & kChanFlagWhole, uint32_t(kChanFlagWhole));
    EXPECT_EQ(v->getChannel(kChanNormals)->elementCount, 9);
    // The shared mapping channel is refined with the mesh: nine vertices and the zero entry.
    EXPECT_EQ(v->getChannel(kChanMapVertices + 3)->elementCount, 10);
    // Face records: material id of the quad's first triangle, visibility 3, 6, ...
    const std::vector<int32_t> info = valuesOf<int32_t>(v->getChannel(kChanFaceInfo));
    ASSERT_EQ(info.size(), 24u);
    for (int32_t t = 0; t < 8; ++t) {
        EXPECT_EQ(info[3 * size_t(t)], 0);
        EXPECT_EQ(info[3 * size_t(t) + 1], t % 2 ? 6 : 3);
        EXPECT_EQ(info[3 * size_t(t) + 2], 7);
    }
}

TEST(VoxelSubdivision, WithoutFaceRecordsTheyAreMadeAndSortedVoxelsStaySorted) {
    std::unique_ptr<MeshVoxel> v(unitQuad().voxel(false));
    v->sortChannels();
    const float velocities[12] = {0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0};
    SubdivisionSettings s;
    s.levels = 1;
    // No face records: every edge visible, each triangle its own polygon (three quads each).
    v->subdivide(s, nullptr);
    EXPECT_EQ(v->getChannel(kChanTriangles)->elementCount, 12);
    const std::vector<int32_t> info = valuesOf<int32_t>(v->getChannel(kChanFaceInfo));
    ASSERT_EQ(info.size(), 36u);
    EXPECT_EQ(info[2], 0);
    EXPECT_EQ(info[1], 3);
    EXPECT_EQ(info[4], 6);
    EXPECT_TRUE(v->sorted);
    for (int32_t i = 1; i < v->channelCount; ++i) EXPECT_LT(v->channels[i - 1].id, v->channels[i].id);
    // Velocities with one per vertex are carried along.
    TriangleMesh m = unitQuad();
    m.extra = {{kChanVelocities, 0, kChanFlagPerVertex, 12, 4, velocities}};
    std::unique_ptr<MeshVoxel> w(m.voxel());
    w->subdivide(s, nullptr);
    const std::vector<float> vel = valuesOf<float>(w->getChannel(kChanVelocities));
    ASSERT_EQ(vel.size(), 27u);
    for (size_t i = 0; i < vel.size(); i += 3) EXPECT_FLOAT_EQ(vel[i + 1], 1);
}

TEST(VoxelSubdivision, RepairedTopologySubdivides) {
    // A bow tie of two quads and an edge of three triangles, with a crease and a corner.
    TriangleMesh m(
        {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {2, 1}, {2, 2}, {1, 2}, {0.5f, 0.5f, 1}, {0.5f, 0.5f, -1}},
        {{0, 1, 2}, {0, 2, 3}, {2, 4, 5}, {2, 5, 6}, {0, 1, 7}, {1, 0, 8}}, {3, 6, 3, 6, 7, 7});
    const int32_t crease[2] = {4, 5}, corner = 6;
    const float sharp = 2;
    m.extra = {{kChanCreaseEdges, 0, 0, 8, 1, crease},
               {kChanCreaseSharpness, 0, 0, 4, 1, &sharp},
               {kChanCornerVertices, 0, 0, 4, 1, &corner},
               {kChanCornerSharpness, 0, 0, 4, 1, &sharp}};
    std::unique_ptr<MeshVoxel> v(m.voxel());
    SubdivisionSettings s;
    s.levels = 2;
    s.pinBoundaries = 1;
    v->subdivide(s, nullptr);
    // Two quads (sixteen quads each at two levels) and two triangles (twelve each).
    EXPECT_EQ(v->getChannel(kChanTriangles)->elementCount, (2 * 16 + 2 * 12) * 2);
    const MeshChannel* p = v->getChannel(kChanPositions);
    for (const float x : valuesOf<float>(p)) EXPECT_TRUE(std::isfinite(x));
}

// A unit cube about the origin, its quads as triangle pairs with hidden diagonals.
TriangleMesh unitCube() {
    std::vector<std::vector<float>> points;
    for (int v = 0; v < 8; ++v)
        points.push_back({(v & 1) - 0.5f, ((v >> 1) & 1) - 0.5f, ((v >> 2) & 1) - 0.5f});
    return kxproxytest::quads(
        points, {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}});
}

// The cube with every one of its twelve edges a crease of the sharpness.
struct CreasedCube {
    TriangleMesh mesh = unitCube();
    std::vector<int32_t> edges;
    std::vector<float> sharpness;
    explicit CreasedCube(float sharp) {
        for (int a = 0; a < 8; ++a)
            for (int bit = 1; bit < 8; bit <<= 1)
                if (!(a & bit)) {
                    edges.insert(edges.end(), {a, a | bit});
                    sharpness.push_back(sharp);
                }
        mesh.extra = {{kChanCreaseEdges, 0, 0, 8, 12, edges.data()},
                      {kChanCreaseSharpness, 0, 0, 4, 12, sharpness.data()}};
    }
};

// A crease that keeps some sharpness after the levels is an edge of the refined surface: the
// triangles on either side do not share a normal there, so a creased cube shades as flat as its
// cage (each corner's normal is its face's). Once the levels have used the sharpness up, the
// surface is smooth and its normals are shared per vertex.
TEST(VoxelSubdivision, SharpCreasesKeepTheirNormalsApart) {
    const struct {
        float sharpness;
        int32_t levels;
        bool sharp;
    } cases[] = {{10, 1, true}, {10, 3, true}, {2, 1, true}, {1, 2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "sharpness " << c.sharpness << " levels " << c.levels);
        const CreasedCube cube(c.sharpness);
        std::unique_ptr<MeshVoxel> v(cube.mesh.voxel());
        SubdivisionSettings s;
        s.levels = c.levels;
        v->subdivide(s, nullptr);
        const std::vector<float> p = valuesOf<float>(v->getChannel(kChanPositions));
        const std::vector<int32_t> t = valuesOf<int32_t>(v->getChannel(kChanTriangles));
        ASSERT_EQ(t.size(), size_t(3 * 12) << (2 * c.levels));
        const MeshChannel* normals = v->getChannel(kChanNormals);
        ASSERT_NE(normals, nullptr);
        const std::vector<float> n = valuesOf<float>(normals);
        const std::vector<int32_t> corners = normals->dependentId == kChanTriangles
                                                 ? t
                                                 : valuesOf<int32_t>(v->getChannel(normals->dependentId));
        ASSERT_EQ(corners.size(), t.size());
        double leastCosine = 1;
        for (size_t f = 0; f < t.size(); f += 3) {
            const float* a = &p[3 * size_t(t[f])];
            const float* b = &p[3 * size_t(t[f + 1])];
            const float* d = &p[3 * size_t(t[f + 2])];
            const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]},
                         w[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
            double face[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                              u[0] * w[1] - u[1] * w[0]};
            const double length = std::sqrt(face[0] * face[0] + face[1] * face[1] + face[2] * face[2]);
            ASSERT_GT(length, 0);
            for (int k = 0; k < 3; ++k) {
                const float* m = &n[3 * size_t(corners[f + size_t(k)])];
                leastCosine =
                    std::min(leastCosine, (m[0] * face[0] + m[1] * face[1] + m[2] * face[2]) / length);
            }
        }
        if (c.sharp) {
            EXPECT_GT(leastCosine, 0.9999);
            // Infinitely sharp at these levels: the surface is the cube's.
            if (c.sharpness >= 10) {
                for (size_t i = 0; i < p.size(); i += 3)
                    EXPECT_NEAR(std::max({std::fabs(p[i]), std::fabs(p[i + 1]), std::fabs(p[i + 2])}), 0.5,
                                1e-5);
            }
        } else {
            EXPECT_EQ(normals->dependentId, kChanTriangles);
            EXPECT_EQ(normals->elementCount, v->getChannel(kChanPositions)->elementCount);
            EXPECT_LT(leastCosine, 0.99);
        }
    }
}

TEST(VoxelSubdivision, MissingGeometryOrNoLevelsLeaveTheVoxelAlone) {
    const float p[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const ChannelSpec specs[] = {{kChanPositions, 1, kChanFlagPerVertex, 12, 3, p}};
    std::unique_ptr<MeshVoxel> v(newVoxelFromChannels(specs, 1));
    SubdivisionSettings s;
    s.levels = 1;
    v->subdivide(s, nullptr);
    EXPECT_EQ(v->channelCount, 1);
    std::unique_ptr<MeshVoxel> w(unitQuad().voxel());
    s.levels = 16;  // low four bits: 0
    w->subdivide(s, nullptr);
    EXPECT_EQ(w->getChannel(kChanTriangles)->elementCount, 2);
    // Far too many levels for the index arrays: left as it was.
    s.levels = 15;
    w->subdivide(s, nullptr);
    EXPECT_EQ(w->getChannel(kChanTriangles)->elementCount, 2);
}

}  // namespace
}  // namespace TsUtils
