/*
 * Checks the mesh view on small meshes whose results can be worked out by hand: visibility words,
 * weighted normals, channels borrowed from a voxel, and polygons joined across hidden edges. The
 * first two tests set arrays on a view directly; the others describe a TriangleMesh and let
 * FilledView make the voxel and the view. The third TriangleMesh argument holds one mask per
 * triangle, where bit e is the edge from corner e to the next corner, so 3 hides edge 2 and 6
 * hides edge 0.
 */
#include "sdkutils/proxy/mesh_info.h"

#include <gtest/gtest.h>

#include <cmath>

#include "sdkutils/proxy/subdivision_fixture_test.h"

namespace TsUtils {
namespace {

using kxproxytest::cornersOf;
using kxproxytest::FilledView;
using kxproxytest::shared;
using kxproxytest::TriangleMesh;

TEST(MeshView, EdgeVisibilityWordsAndCounts) {
    MeshVoxelMeshInfo view;
    view.setFaces(shared<int32_t>({0, 1, 2, 0, 2, 3, 1, 2, 3}));
    EXPECT_EQ(view.getNumFaces(), 3);
    for (int32_t t = 0; t < 3; ++t)
        for (int32_t e = 0; e < 3; ++e) EXPECT_TRUE(view.isEdgeVisible(t, e));  // no words
    // Triangle 13, edge 2: bit 3 x 3 + 2 = 11 of word 1.
    view.setEdgeVisibility(shared<int32_t>({0, 1 << 11}));
    EXPECT_TRUE(view.isEdgeVisible(13, 2));
    // Edge 1 of the same triangle is bit 10 of word 1, which is clear; triangle 3 reads word 0,
    // which is zero.
    EXPECT_FALSE(view.isEdgeVisible(13, 1));
    EXPECT_FALSE(view.isEdgeVisible(3, 2));
    view.freeEdgeVisibility();
    EXPECT_TRUE(view.isEdgeVisible(3, 2));
}

TEST(MeshView, NormalsWeighTheTrianglesByTheirArea) {
    // A big triangle in the xy plane and a small one in the xz plane share vertex 0.
    MeshVoxelMeshInfo view;
    // Vertex 5 belongs to no triangle, so its sum stays without a direction and the fallback
    // normal is exercised.
    view.setVertices(shared<Vector3f>({{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {0, 0, 1}, {1, 0, 0}, {7, 7, 7}}));
    view.setFaces(shared<int32_t>({0, 1, 2, 0, 3, 4}));
    view.computeNormals();
    ASSERT_EQ(view.getNumNormals(), 6);
    const Vector3f* n = view.getNormals();
    // Vertex 0: (0, 0, 16) + (0, 1, 0), normalised.
    const float len = std::sqrt(16.0f * 16.0f + 1.0f);
    EXPECT_FLOAT_EQ(n[0].x, 0);
    EXPECT_FLOAT_EQ(n[0].y, 1 / len);
    EXPECT_FLOAT_EQ(n[0].z, 16 / len);
    // Vertices 1 and 3 each touch one triangle, so the area drops out and the plain face normal
    // remains.
    EXPECT_FLOAT_EQ(n[1].z, 1);
    EXPECT_FLOAT_EQ(n[3].y, 1);
    // The unused vertex gets a unit normal, not a division by zero.
    EXPECT_FLOAT_EQ(n[5].z, 1);
    view.freeNormals();
    EXPECT_EQ(view.getNormals(), nullptr);
}

TEST(MeshView, FilledFromAVoxelBorrowsItsChannels) {
    TriangleMesh m({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{0, 1, 2}, {0, 2, 3}}, {3, 6}, {4, 5});
    FilledView f(m);
    // Equal pointers, not just equal values, show that nothing was copied; the voxel therefore has
    // to outlive the view.
    EXPECT_EQ(f.view.getVertices(), f.voxel->getChannel(kChanPositions)->data);
    EXPECT_EQ(f.view.getFaces(), f.voxel->getChannel(kChanTriangles)->data);
    EXPECT_EQ(f.view.getMaterialIds()[1], 5);
    EXPECT_FALSE(f.view.isEdgeVisible(0, 2));
    EXPECT_FALSE(f.view.isEdgeVisible(1, 0));
    EXPECT_TRUE(f.view.isEdgeVisible(1, 1));
    // Without face records every edge is visible and every material id 0.
    FilledView bare(m, false);
    EXPECT_TRUE(bare.view.isEdgeVisible(0, 2));
    EXPECT_EQ(bare.view.getMaterialIds()[0], 0);
    // With the diagonal no longer hidden, the same two triangles stay two polygons.
    EXPECT_EQ(bare.view.getNumPolygons(), 2);
}

// ---- Polygons from hidden edges

TEST(Polygons, VisibleEdgesEverywhereGiveOnePolygonPerTriangle) {
    TriangleMesh m({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{0, 1, 2}, {0, 2, 3}});
    FilledView f(m);
    ASSERT_EQ(f.view.getNumPolygons(), 2);
    EXPECT_EQ(cornersOf(f.view.getPolygons()[0]), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(cornersOf(f.view.getPolygons()[1]), (std::vector<int32_t>{0, 2, 3}));
}

TEST(Polygons, TwoTrianglesAcrossAHiddenDiagonalAreAQuad) {
    // The hidden edges are 2-0 of the first triangle and 0-2 of the second, the same diagonal seen
    // from both sides.
    TriangleMesh m({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{0, 1, 2}, {0, 2, 3}}, {3, 6});
    FilledView f(m);
    ASSERT_EQ(f.view.getNumPolygons(), 1);
    const MeshPolygon& p = f.view.getPolygons()[0];
    EXPECT_EQ(cornersOf(p), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(p.triangles[0], 0);
    EXPECT_EQ(p.triangles[1], 1);
}

// A pentagon 0..4 stored as the fan (0,1,2), (0,2,3), (0,3,4), its two diagonals hidden.
TriangleMesh pentagonAt(float x0) {
    // Mask 3 hides 2-0, mask 2 leaves only 2-3 visible in the middle triangle, and mask 6 hides
    // 0-3. The five visible edges then close into the loop 0, 1, 2, 3, 4.
    return TriangleMesh({{x0, 0}, {x0 + 2, 0}, {x0 + 3, 1}, {x0 + 1, 2}, {x0 - 1, 1}},
                        {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}, {3, 2, 6});
}

TEST(Polygons, APentagonStartsAtItsListedCorner) {
    TriangleMesh m = pentagonAt(0);
    const int32_t start = 2;
    // The entry holds the address of start, so start must stay alive until the view has been
    // filled.
    m.extra.push_back({kChanPolygonStarts, 0, 0, 4, 1, &start});
    FilledView f(m);
    ASSERT_EQ(f.view.getNumPolygons(), 1);
    EXPECT_EQ(cornersOf(f.view.getPolygons()[0]), (std::vector<int32_t>{2, 3, 4, 0, 1}));
    FilledView unrotated(pentagonAt(0));
    EXPECT_EQ(cornersOf(unrotated.view.getPolygons()[0]), (std::vector<int32_t>{0, 1, 2, 3, 4}));
}

TEST(Polygons, AShortStartListLeavesTheLaterPolygonsUnrotated) {
    // Two pentagons, one start vertex.
    TriangleMesh a = pentagonAt(0), b = pentagonAt(10);
    TriangleMesh m({}, {});
    m.positions = a.positions;
    m.positions.insert(m.positions.end(), b.positions.begin(), b.positions.end());
    m.triangles = a.triangles;
    // The second pentagon's vertices follow the first one's five, so its indices move up by 5.
    for (int32_t v : b.triangles) m.triangles.push_back(v + 5);
    m.faceInfo = a.faceInfo;
    m.faceInfo.insert(m.faceInfo.end(), b.faceInfo.begin(), b.faceInfo.end());
    const int32_t start = 3;
    m.extra.push_back({kChanPolygonStarts, 0, 0, 4, 1, &start});
    FilledView f(m);
    ASSERT_EQ(f.view.getNumPolygons(), 2);
    EXPECT_EQ(cornersOf(f.view.getPolygons()[0]), (std::vector<int32_t>{3, 4, 0, 1, 2}));
    // The first pentagon used up the only entry, so this one keeps the order of its outline.
    EXPECT_EQ(cornersOf(f.view.getPolygons()[1]), (std::vector<int32_t>{5, 6, 7, 8, 9}));
}

TEST(Polygons, HiddenEdgesThatDoNotCloseGiveSeparateTriangles) {
    // Triangle 0 hides its edge 1-2 as well, which triangle 2 shows: the group of triangles 0
    // and 1 has three visible edges, no closed outline.
    TriangleMesh m({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {2, 1}}, {{0, 1, 2}, {0, 2, 3}, {2, 1, 4}}, {1, 6, 7});
    FilledView f(m);
    ASSERT_EQ(f.view.getNumPolygons(), 3);
    EXPECT_EQ(cornersOf(f.view.getPolygons()[0]), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(cornersOf(f.view.getPolygons()[1]), (std::vector<int32_t>{0, 2, 3}));
    EXPECT_EQ(cornersOf(f.view.getPolygons()[2]), (std::vector<int32_t>{2, 1, 4}));
    for (int32_t p = 0; p < 3; ++p) EXPECT_EQ(f.view.getPolygons()[p].triangles[0], p);
}

TEST(Polygons, IndicesOutsideTheVerticesLeaveTheViewEmpty) {
    // Index 3 is one past the last of three vertices; the view then takes no triangles at all.
    TriangleMesh m({{0, 0}, {1, 0}, {1, 1}}, {{0, 1, 3}});
    FilledView f(m);
    EXPECT_EQ(f.view.getNumFaces(), 0);
    EXPECT_EQ(f.view.getNumPolygons(), 0);
}

}  // namespace
}  // namespace TsUtils
