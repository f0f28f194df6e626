#include "sdkutils/alembic/smoothed_normals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "sdkutils/proxy/mesh_voxel.h"

using namespace TsUtils;

namespace {

struct Result {
    MeshChannel normals, corners;
    ~Result() {
        MeshVoxel::dropData(normals);
        MeshVoxel::dropData(corners);
    }
    const float* normal(int32_t i) const { return normals.as<float>() + 3 * i; }
    int32_t corner(int32_t t, int k) const { return corners.as<int32_t>()[3 * t + k]; }
};

void smooth(const std::vector<float>& p, const std::vector<int32_t>& tris, float angle, bool useAngle,
            Result& out) {
    SmoothMeshInfoBuffer info;
    info.vertexCount = int32_t(p.size() / 3);
    info.triangleCount = int32_t(tris.size() / 3);
    info.smoothAngle = angle;
    info.useAngle = useAngle;
    info.positions = p.data();
    info.triangles = tris.data();
    MeshVoxelSmoothMeshCreator creator(out.normals, out.corners);
    creator.createNormals(info);
}

void expectNear(const float* n, float x, float y, float z) {
    EXPECT_NEAR(n[0], x, 1e-5f);
    EXPECT_NEAR(n[1], y, 1e-5f);
    EXPECT_NEAR(n[2], z, 1e-5f);
}

// A 2 m cube, outward counter-clockwise triangles.
const std::vector<float> kCube = {-1, -1, -1, 1, -1, -1, 1, 1, -1, -1, 1, -1,
                                  -1, -1, 1,  1, -1, 1,  1, 1, 1,  -1, 1, 1};
const std::vector<int32_t> kCubeTris = {0, 3, 2, 0, 2, 1, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                                        1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7};

}  // namespace

TEST(SmoothedNormals, FlatQuadGivesThePlaneNormalBothWays) {
    const std::vector<float> quad = {0, 0, 0, 2, 0, 0, 2, 1, 0, 0, 1, 0};
    const std::vector<int32_t> tris = {0, 1, 2, 0, 2, 3};
    Result angle;
    smooth(quad, tris, 30, true, angle);
    ASSERT_EQ(angle.normals.elementCount, 4);
    EXPECT_EQ(angle.normals.dependentId, kChanNormalTriangles);
    ASSERT_EQ(angle.corners.elementCount, 2);
    EXPECT_EQ(angle.corners.id, kChanNormalTriangles);
    for (int32_t i = 0; i < 4; ++i) expectNear(angle.normal(i), 0, 0, 1);
    // Shared corners share one normal.
    EXPECT_EQ(angle.corner(0, 0), angle.corner(1, 0));
    EXPECT_EQ(angle.corner(0, 2), angle.corner(1, 1));

    Result vertex;
    smooth(quad, tris, 30, false, vertex);
    ASSERT_EQ(vertex.normals.elementCount, 4);
    EXPECT_EQ(vertex.normals.id, kChanNormals);
    EXPECT_EQ(vertex.normals.dependentId, kChanTriangles);
    EXPECT_EQ(vertex.corners.data, nullptr);
    for (int32_t i = 0; i < 4; ++i) expectNear(vertex.normal(i), 0, 0, 1);
}

TEST(SmoothedNormals, CubeAtThirtyDegreesKeepsItsFacesFlat) {
    Result r;
    smooth(kCube, kCubeTris, 30, true, r);
    ASSERT_EQ(r.normals.elementCount, 24);
    for (int32_t t = 0; t < 12; ++t) {
        const float* a = r.normal(r.corner(t, 0));
        for (int k = 1; k < 3; ++k) expectNear(r.normal(r.corner(t, k)), a[0], a[1], a[2]);
        // Axis-aligned, pointing out of the cube.
        const float* p = &kCube[3 * size_t(kCubeTris[3 * size_t(t)])];
        EXPECT_NEAR(a[0] * p[0] + a[1] * p[1] + a[2] * p[2], 1.0f, 1e-5f);
    }
    // Per vertex: the triangles at the vertex weighted by area. Vertex 6 has both triangles of
    // the top and right faces and one of the back face.
    Result v;
    smooth(kCube, kCubeTris, 30, false, v);
    ASSERT_EQ(v.normals.elementCount, 8);
    expectNear(v.normal(6), 2.0f / 3, 1.0f / 3, 2.0f / 3);
}

TEST(SmoothedNormals, AngleThresholdIsInclusiveAndThreeTriangleEdgesAreHard) {
    // Two triangles folded at 90 degrees along the edge 0-1.
    const std::vector<float> fold = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    const std::vector<int32_t> tris = {0, 1, 2, 1, 0, 3};
    for (const auto& [angle, shared] : {std::pair{90.0f, true}, std::pair{89.9f, false}}) {
        Result r;
        smooth(fold, tris, angle, true, r);
        EXPECT_EQ(r.normals.elementCount, shared ? 4 : 6) << angle;
        EXPECT_EQ(r.corner(0, 0) == r.corner(1, 1), shared) << angle;
    }
    // A third coplanar triangle on the same edge: the edge is hard for all of them.
    const std::vector<float> fin = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, -1, 0, 0, 2, 0};
    const std::vector<int32_t> three = {0, 1, 2, 1, 0, 3, 0, 1, 4};
    Result r;
    smooth(fin, three, 179, true, r);
    EXPECT_EQ(r.normals.elementCount, 9);
}

TEST(SmoothedNormals, UnusedVerticesAndDegenerateTrianglesStayZero) {
    const std::vector<float> p = {0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 5, 5, 2, 0, 0};
    // The second triangle has no area.
    const std::vector<int32_t> tris = {0, 1, 2, 0, 1, 4};
    Result r;
    smooth(p, tris, 30, false, r);
    ASSERT_EQ(r.normals.elementCount, 5);
    expectNear(r.normal(3), 0, 0, 0);
    expectNear(r.normal(4), 0, 0, 0);
    expectNear(r.normal(0), 0, 0, 1);
}

TEST(SmoothedNormals, QueueCapStopsARunawaySpread) {
    // A triangle naming vertex 0 twice is its own neighbour across the edge 0-1, which it
    // offers again every time it is taken: the queue only grows, and the cap of 100 ends it.
    const std::vector<float> p = {0, 0, 0, 1, 0, 0};
    const std::vector<int32_t> tris = {0, 0, 1};
    Result r;
    smooth(p, tris, 120, true, r);
    ASSERT_EQ(r.normals.elementCount, 2);
    EXPECT_EQ(r.corner(0, 0), 0);
    EXPECT_EQ(r.corner(0, 1), 0);
    EXPECT_EQ(r.corner(0, 2), 1);
}
