#include "sdkutils/proxy/topology_descriptor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "sdkutils/proxy/subdivision_fixture_test.h"

namespace TsUtils {
namespace {

using kxproxytest::cornersOf;
using kxproxytest::FilledView;
using kxproxytest::quads;
using kxproxytest::shared;
using kxproxytest::TriangleMesh;

TriangleMesh cube() {
    return quads({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
                 {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}});
}

TEST(TopologyDescriptor, AClosedManifoldIsHandedOnUnchanged) {
    FilledView f(cube());
    ASSERT_EQ(f.view.getNumPolygons(), 6);
    const Vector3f* before = f.view.getVertices();
    const std::vector<int32_t> first = cornersOf(f.view.getPolygons()[0]);
    GeometryDescriptor d(f.view);
    d.buildTopology();
    EXPECT_FALSE(d.repaired);
    EXPECT_EQ(f.view.getVertices(), before);
    EXPECT_EQ(cornersOf(f.view.getPolygons()[0]), first);
    EXPECT_TRUE(
        std::all_of(d.boundaryCount.begin(), d.boundaryCount.end(), [](int32_t c) { return c == 0; }));
    d.buildEdges();
    EXPECT_EQ(d.edges.size(), 12u);
    for (const auto& e : d.edges) EXPECT_EQ(e.count, 2);
    EXPECT_EQ(d.totalCorners, 24);
    EXPECT_TRUE(d.cornerVertices.empty());
}

TEST(TopologyDescriptor, ABowTieVertexIsSplitIntoTwoSharpCorners) {
    // Two quads that share vertex 2 only.
    FilledView f(
        quads({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {2, 1}, {2, 2}, {1, 2}}, {{0, 1, 2, 3}, {2, 4, 5, 6}}));
    GeometryDescriptor d(f.view);
    d.buildTopology();
    ASSERT_TRUE(d.repaired);
    EXPECT_EQ(d.splitFlags, (std::vector<uint8_t>{0, 0, 1, 0, 0, 0, 0}));
    ASSERT_EQ(f.view.getNumVertices(), 8);
    EXPECT_EQ(cornersOf(f.view.getPolygons()[0]), (std::vector<int32_t>{0, 1, 2, 4}));
    EXPECT_EQ(cornersOf(f.view.getPolygons()[1]), (std::vector<int32_t>{3, 5, 6, 7}));
    EXPECT_EQ(d.cornerVertices, (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(d.cornerSharpness, (std::vector<float>{kInfiniteSharpness, kInfiniteSharpness}));
    for (int32_t copy : {2, 3}) {
        EXPECT_FLOAT_EQ(f.view.getVertices()[copy].x, 1);
        EXPECT_FLOAT_EQ(f.view.getVertices()[copy].y, 1);
    }
    // The triangles follow their polygons' copies.
    EXPECT_EQ(std::vector<int32_t>(f.view.getFaces(), f.view.getFaces() + 12),
              (std::vector<int32_t>{0, 1, 2, 0, 2, 4, 3, 5, 6, 3, 6, 7}));
    // The repaired topology has no vertex with more than two boundary edges.
    EXPECT_TRUE(
        std::all_of(d.boundaryCount.begin(), d.boundaryCount.end(), [](int32_t c) { return c <= 2; }));
}

TEST(TopologyDescriptor, AnEdgeOfThreeTrianglesSplitsAndSpreadsItsFlags) {
    // Edge 0-1 is used by three triangles; triangle 3 shares edge 1-2 with triangle 0.
    TriangleMesh m({{0, 0}, {1, 0}, {0.5f, 1}, {0.5f, -1}, {0.5f, 0, 1}, {1, 1}},
                   {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}, {2, 1, 5}});
    FilledView f(m);
    f.view.m_creaseEdges = shared<int32_t>({0, 1, 1, 3, 3, 4});
    f.view.m_creaseSharpness = shared<float>({2, 3, 4});
    GeometryDescriptor d(f.view);
    d.buildTopology();
    ASSERT_TRUE(d.repaired);
    // 0 and 1 by the edge; 2 because splitting 1 gives it two more boundary edges.
    EXPECT_EQ(d.splitFlags, (std::vector<uint8_t>{1, 1, 1, 0, 0, 0}));
    // Vertex 0 has three corners, 1 four, 2 two.
    EXPECT_EQ(d.firstCopy, (std::vector<int32_t>{0, 3, 7, 9, 10, 11, 12}));
    EXPECT_EQ(f.view.getNumVertices(), 12);
    // The crease between two split vertices is gone; the one from split 1 to 3 runs from 3's
    // new index to each copy of 1; the one between 3 and 4 is renumbered.
    EXPECT_EQ(d.creaseEdges, (std::vector<int32_t>{9, 3, 9, 4, 9, 5, 9, 6, 9, 10}));
    EXPECT_EQ(d.creaseSharpness, (std::vector<float>{3, 3, 3, 3, 4}));
    // Every copy of a split vertex is a sharp corner.
    EXPECT_EQ(d.cornerVertices.size(), 9u);
    // Now no edge has more than two corners.
    d.buildEdges();
    for (const auto& e : d.edges) EXPECT_LE(e.count, 2);
}

TEST(TopologyDescriptor, InconsistentOrOutOfRangeCornersAndCreasesAreDropped) {
    FilledView f(cube());
    f.view.m_cornerVertices = shared<int32_t>({0, 1, 2, 3, 4});
    f.view.m_cornerSharpness = shared<float>({1, 2, 3, 4});
    f.view.m_creaseEdges = shared<int32_t>({0, 1, 1, 2});
    f.view.m_creaseSharpness = shared<float>({5, 6});
    {
        GeometryDescriptor d(f.view);
        EXPECT_TRUE(d.cornerVertices.empty());
        EXPECT_TRUE(d.cornerSharpness.empty());
        EXPECT_EQ(d.creaseEdges.size(), 4u);
    }
    // An odd pair count drops the creases; indices outside the vertices drop their entries.
    f.view.m_cornerVertices = shared<int32_t>({0, 99, -1, 7});
    f.view.m_cornerSharpness = shared<float>({1, 2, 3, 4});
    f.view.m_creaseEdges = shared<int32_t>({0, 1, 1});
    f.view.m_creaseSharpness = shared<float>({5});
    {
        GeometryDescriptor d(f.view);
        EXPECT_EQ(d.cornerVertices, (std::vector<int32_t>{0, 7}));
        EXPECT_EQ(d.cornerSharpness, (std::vector<float>{1, 4}));
        EXPECT_TRUE(d.creaseEdges.empty());
    }
    f.view.m_creaseEdges = shared<int32_t>({0, 1, 1, 8, -3, 2, 2, 3});
    f.view.m_creaseSharpness = shared<float>({5, 6, 7, 8});
    {
        GeometryDescriptor d(f.view);
        EXPECT_EQ(d.creaseEdges, (std::vector<int32_t>{0, 1, 2, 3}));
        EXPECT_EQ(d.creaseSharpness, (std::vector<float>{5, 8}));
    }
}

TEST(TopologyDescriptor, BoundaryPinningCornersEverySimpleBoundaryVertex) {
    // A 2 x 1 strip of quads: all six vertices lie on the boundary with two boundary edges.
    FilledView f(quads({{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}, {{0, 1, 4, 3}, {1, 2, 5, 4}}));
    GeometryDescriptor d(f.view);
    d.pinBoundaryVertices();
    EXPECT_EQ(d.cornerVertices, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
}

TEST(MapChannelDescriptor, AChannelSharingTheMeshTrianglesHasTheMeshPolygons) {
    FilledView f(cube());
    MeshVoxelMapChannel channel;
    channel.setVertices(SharedArray<Vector3f>::view(const_cast<Vector3f*>(f.view.getVertices()), 8));
    channel.setFaces(SharedArray<int32_t>::view(const_cast<int32_t*>(f.view.getFaces()), 36));
    MapChannelDescriptor d(f.view);
    ASSERT_TRUE(d.buildPolygons(channel));
    ASSERT_EQ(d.getNumPolygons(), 6);
    for (int32_t p = 0; p < 6; ++p)
        EXPECT_EQ(cornersOf(d.getPolygons()[p]), cornersOf(f.view.getPolygons()[p]));
    // A channel whose triangles name texture vertices it lacks is refused.
    channel.setVertices(SharedArray<Vector3f>::view(const_cast<Vector3f*>(f.view.getVertices()), 5));
    EXPECT_FALSE(d.buildPolygons(channel));
}

// Three quads in a row, A (0,1,2,3), B (1,4,5,2), C (4,6,7,5); the texture is cut along the
// edge A and B share (1-2), and continuous across B and C.
struct CutStrip {
    FilledView f{quads({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {2, 0}, {2, 1}, {3, 0}, {3, 1}},
                       {{0, 1, 2, 3}, {1, 4, 5, 2}, {4, 6, 7, 5}})};
    MeshVoxelMapChannel channel;
    CutStrip() {
        std::vector<Vector3f> uv(10);
        for (int32_t i = 0; i < 10; ++i) uv[size_t(i)] = {float(i), 0, 0};
        channel.setVertices(shared(uv));
        // A: 0 1 2 3; B: 4 5 6 7 (mesh 1 -> 4, 4 -> 5, 5 -> 6, 2 -> 7); C: 5 8 9 6.
        channel.setFaces(shared<int32_t>({0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7, 5, 8, 9, 5, 9, 6}));
    }
};

TEST(MapChannelDescriptor, TextureSeamPinningCornersTheEndsOfCutEdges) {
    CutStrip s;
    GeometryDescriptor mesh(s.f.view);
    mesh.buildTopology();
    mesh.buildEdges();
    MapChannelDescriptor d(s.f.view);
    ASSERT_TRUE(d.buildPolygons(s.channel));
    EXPECT_EQ(cornersOf(d.getPolygons()[1]), (std::vector<int32_t>{4, 5, 6, 7}));
    d.buildTopology();
    d.pinUvBoundaries(mesh, 1);
    EXPECT_EQ(std::set<int32_t>(d.cornerVertices.begin(), d.cornerVertices.end()),
              (std::set<int32_t>{1, 2, 4, 7}));
    EXPECT_EQ(d.cornerVertices.size(), 4u);
}

TEST(MapChannelDescriptor, TextureBoundaryPinningCornersBothEndsOfEveryOpenTextureEdge) {
    CutStrip s;
    GeometryDescriptor mesh(s.f.view);
    mesh.buildTopology();
    MapChannelDescriptor d(s.f.view);
    ASSERT_TRUE(d.buildPolygons(s.channel));
    d.buildTopology();
    d.pinUvBoundaries(mesh, 2);
    // Four open edges around A, six around B and C together: two corners each.
    EXPECT_EQ(d.cornerVertices.size(), 20u);
    EXPECT_EQ(std::set<int32_t>(d.cornerVertices.begin(), d.cornerVertices.end()).size(), 10u);
    MapChannelDescriptor none(s.f.view);
    ASSERT_TRUE(none.buildPolygons(s.channel));
    none.pinUvBoundaries(mesh, 0);
    EXPECT_TRUE(none.cornerVertices.empty());
}

TEST(MapChannelDescriptor, CornersAndCreasesComeFromTheMesh) {
    CutStrip s;
    s.f.view.m_cornerVertices = shared<int32_t>({5});
    s.f.view.m_cornerSharpness = shared<float>({2.5f});
    s.f.view.m_creaseEdges = shared<int32_t>({4, 5});
    s.f.view.m_creaseSharpness = shared<float>({1.5f});
    GeometryDescriptor mesh(s.f.view);
    mesh.buildTopology();
    mesh.buildEdges();
    MapChannelDescriptor d(s.f.view);
    ASSERT_TRUE(d.buildPolygons(s.channel));
    d.buildTopology();
    d.transferCorners(mesh);
    // Mesh vertex 5 stands for texture vertex 6 in B and C.
    EXPECT_EQ(d.cornerVertices, (std::vector<int32_t>{6}));
    EXPECT_EQ(d.cornerSharpness, (std::vector<float>{2.5f}));
    d.transferCreases(mesh);
    // Edge 4-5 is used by B (corners 1 -> 2) and C (corners 3 -> 0): two texture edges.
    EXPECT_EQ(d.creaseEdges, (std::vector<int32_t>{5, 6, 6, 5}));
    EXPECT_EQ(d.creaseSharpness, (std::vector<float>{1.5f, 1.5f}));
    d.pinAllVertices();
    EXPECT_EQ(d.cornerVertices.size(), 10u);
    EXPECT_TRUE(d.creaseEdges.empty());
}

}  // namespace
}  // namespace TsUtils
