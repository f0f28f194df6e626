/*
 * Checks the built gizmo meshes against fixed numbers: vertex and index counts, the order of the
 * parts, the draw ranges and the angles that ring vertices carry. The tests build into a Built, a
 * mesh with its three ranges, and hand it to shared helpers or walk its vertices. Ring angles are
 * checked twice, over the finished mesh against atan2 and on a six-vertex table passed straight to
 * appendRingPart. The last test fills one Built twice, so the builders have to start afresh on
 * tables that already hold data.
 */
#include "src/renderer/gizmo_meshes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>

namespace nebx {
namespace {

constexpr float kTwoPi = 6.2831855f;

// The ranges stand in the order of the builder's arguments: move, rotate, scale for the
// manipulation mesh, the three kinds for the special one.
struct Built {
    GizmoMesh mesh;
    TsUtils::Table<DrawRange> r[3];
};

void expectRange(const TsUtils::Table<DrawRange>& t, uint32_t count, uint32_t first) {
    // The fatal check comes first because the lines below read t[0], which an empty table does not
    // have.
    ASSERT_EQ(t.count(), 1);
    EXPECT_EQ(t[0].indexCount, count);
    EXPECT_EQ(t[0].firstIndex, first);
    EXPECT_EQ(t[0].startInstance, 0u);
    EXPECT_EQ(t[0].flags, 0u);
    EXPECT_EQ(t[0].objectId, 0u);
}

// The mesh's vertex and index counts and its three draw ranges, {index count, first index} each.
void expectCountsAndRanges(const Built& b, int32_t vertices, int32_t indices,
                           const std::pair<uint32_t, uint32_t> (&ranges)[3]) {
    EXPECT_EQ(b.mesh.vertices.count(), vertices);
    EXPECT_EQ(b.mesh.indices.count(), indices);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        expectRange(b.r[i], ranges[i].first, ranges[i].second);
    }
}

TEST(GizmoMeshes, TheManipulationMeshHasItsCountsRangesAndPartOrder) {
    Built b;
    buildManipulationGizmoMesh(b.mesh, b.r[0], b.r[1], b.r[2]);
    // The ranges lie end to end over the index list: 0 + 2640 = 2640, 2640 + 9888 = 12528, and
    // 12528 + 228 = 12756, the whole count.
    expectCountsAndRanges(b, 2230, 12756, {{2640, 0}, {9888, 2640}, {228, 12528}});
    // Parts in order, with their vertex counts.
    const std::pair<int, int> parts[] = {
        {1, 49},  {2, 49},  {3, 49},  {4, 4},   {6, 4},    {5, 4},   {7, 17},  {24, 49},  {25, 49},
        {26, 49}, {27, 4},  {29, 4},  {28, 4},  {12, 385}, {8, 392}, {9, 392}, {10, 392}, {11, 258},
        {7, 17},  {13, 10}, {14, 10}, {15, 10}, {16, 4},   {18, 4},  {17, 4},  {19, 17}};
    // `at` is the first vertex of the current part. The listed counts add up to 2230, so the walk
    // ends exactly at the end of the vertex table. Id 7 occurs twice, so an id alone does not name
    // one stretch of vertices.
    int32_t at = 0;
    for (auto [id, count] : parts) {
        for (int32_t i = 0; i < count; ++i) ASSERT_EQ(b.mesh.vertices[at + i].a, float(id)) << id;
        at += count;
    }
    for (uint32_t i : b.mesh.indices) ASSERT_LT(i, 2230u);
    // Ordinary parts carry b = 1.
    EXPECT_EQ(b.mesh.vertices[0].b, 1.0f);
    EXPECT_EQ(b.mesh.vertices[2229].b, 1.0f);
}

TEST(GizmoMeshes, RingVerticesCarryTheirAngleAboutTheRingsAxis) {
    Built b;
    buildManipulationGizmoMesh(b.mesh, b.r[0], b.r[1], b.r[2]);
    std::map<int, int> firstSeam, lastSeam;
    for (const GizmoVertex& v : b.mesh.vertices) {
        const int id = int(v.a);
        if (id < 8 || id > 11) continue;
        ASSERT_GE(v.b, 0.0f);
        ASSERT_LE(v.b, kTwoPi);
        // The distance from the ring's axis, and the angle the ring's plane coordinates give.
        float u, w, expected;
        // Each ring has its own zero direction and sense. For id 9 a vertex at (x, z) = (0, 1)
        // gives -atan2(1, 0) = -pi/2, which the wrap below turns into 3 pi/2.
        switch (id) {
            case 8:
                u = v.y, w = v.z, expected = std::atan2(u, -w);
                break;  // from (0, -1) towards +y
            case 9:
                u = v.x, w = v.z, expected = -std::atan2(w, u);
                break;  // from (1, 0), decreasing
            default:
                u = v.x, w = id == 10 ? v.y : v.z, expected = std::atan2(w, u);
                break;
        }
        const float r = std::sqrt(u * u + w * w);
        if (id == 11) {
            EXPECT_TRUE(r > 1.17f && r < 1.23f) << r;
        } else {
            EXPECT_TRUE(r > 0.94f && r < 1.06f) << r;
        }
        // atan2 answers between -pi and pi, while the mesh stores 0 to 2 pi.
        if (expected < 0) expected += kTwoPi;
        // Seam vertices (0 or 2 pi) match either end.
        const float d = std::fabs(v.b - expected);
        EXPECT_TRUE(d < 1e-3f || std::fabs(d - kTwoPi) < 1e-3f) << id << " " << v.b << " " << expected;
        // Exact comparison works because seam vertices are given the end values themselves, not
        // computed angles.
        if (v.b == 0.0f) ++firstSeam[id];
        if (v.b == kTwoPi) ++lastSeam[id];
    }
    for (int id : {8, 9, 10}) {
        EXPECT_EQ(firstSeam[id], 8) << id;
        EXPECT_EQ(lastSeam[id], 8) << id;
    }
    EXPECT_EQ(firstSeam[11], 2);
    EXPECT_EQ(lastSeam[11], 2);
}

TEST(GizmoMeshes, AppendRingPartGivesSeamValuesInOrderAndAnglesByTheTable) {
    // Id 11: the first two seam vertices get 0, the later one 2 pi; the others their angle
    // in the xz plane. Id 9 starts its seam at 2 pi and measures pi - the angle, offset by pi.
    const float xyz[] = {1, 0, 0, 1, 0, 0.5f, 1, 0, 0, 0, 0, 1, 0, 0, -1, 1, 0, 0};
    const uint32_t idx[] = {1, 2, 3};
    GizmoMesh m;
    // Vertices 0, 2 and 5 share the point (1, 0, 0) on the seam. Vertex 1 has z = 0.5 and so does
    // not use up one of the two leading seam places.
    appendRingPart(m, 6, xyz, 3, idx, 11);  // seam count 2 for id 11
    EXPECT_EQ(m.vertices[0].b, 0.0f);
    EXPECT_EQ(m.vertices[2].b, 0.0f);
    EXPECT_EQ(m.vertices[5].b, kTwoPi);
    EXPECT_NEAR(m.vertices[3].b, kTwoPi / 4, 1e-6f);      // (x, z) = (0, 1)
    EXPECT_NEAR(m.vertices[4].b, 3 * kTwoPi / 4, 1e-6f);  // (0, -1)
    GizmoMesh n;
    appendRingPart(n, 6, xyz, 3, idx, 9);
    EXPECT_EQ(n.vertices[0].b, kTwoPi);
    EXPECT_NEAR(n.vertices[3].b, 3.1415927f / 2 + 3.1415927f, 1e-6f);  // pi - pi/2, then + pi
    // The 1-based index 3 is stored as 2, as the part starts at vertex 0.
    EXPECT_EQ(n.indices[2], 2u);
}

TEST(GizmoMeshes, TheSpecialMeshAndTheQuad) {
    Built b;
    buildSpecialGizmoMesh(b.mesh, b.r[0], b.r[1], b.r[2]);
    expectCountsAndRanges(b, 406, 2208, {{1512, 0}, {228, 1512}, {468, 1740}});
    GizmoMesh q;
    TsUtils::Table<DrawRange> r;
    buildScreenQuad(q, r);
    ASSERT_EQ(q.vertices.count(), 4);
    // Vertex 2 is the corner at x = 1, y = -1 with u, v = 1, 1, so v grows as y falls.
    EXPECT_EQ(q.vertices[2].x, 1.0f);
    EXPECT_EQ(q.vertices[2].y, -1.0f);
    EXPECT_EQ(q.vertices[2].a, 1.0f);
    EXPECT_EQ(q.vertices[2].b, 1.0f);
    const uint32_t expected[] = {3, 1, 0, 0, 2, 3};
    ASSERT_EQ(q.indices.count(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(q.indices[i], expected[i]);
    expectRange(r, 6, 0);
}

TEST(GizmoMeshes, BuildingTwiceGivesTheSameMesh) {
    Built a, b;
    buildManipulationGizmoMesh(a.mesh, a.r[0], a.r[1], a.r[2]);
    buildManipulationGizmoMesh(b.mesh, b.r[0], b.r[1], b.r[2]);
    // The second build into b must replace the first: appended data would double the counts and
    // leave two ranges per table.
    buildManipulationGizmoMesh(b.mesh, b.r[0], b.r[1], b.r[2]);
    ASSERT_EQ(a.mesh.vertices.count(), b.mesh.vertices.count());
    ASSERT_EQ(a.mesh.indices.count(), b.mesh.indices.count());
    EXPECT_EQ(std::memcmp(a.mesh.vertices.items(), b.mesh.vertices.items(), sizeof(GizmoVertex) * 2230), 0);
    EXPECT_EQ(std::memcmp(a.mesh.indices.items(), b.mesh.indices.items(), 4 * 12756), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(b.r[i].count(), 1);
}

}  // namespace
}  // namespace nebx
