/*
 * Checks the triangle collector on small strips of squares added to a real bottom-level structure,
 * and the tangent function on bare numbers. The fixture creates a fresh top-level structure and
 * one empty mesh per test; the tests add geometry, collect into a list and compare corners,
 * normals, tangents, UVs and ids with values worked out by hand. The strips lie in z = 0, which
 * keeps the expected face normal at (0, 0, 1).
 */
#include "src/scene/scatter_target_triangles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "src/gpu/test_devices_test.h"
#include "src/scene/blas_wrapper.h"
#include "src/scene/geom_desc.h"
#include "src/scene/test_materials_test.h"
#include "src/scene/tlas_wrapper.h"

namespace scatter_target_triangles_test {

using nebx::GeomDesc;
using nebx::GeometryChannel;
using nebx::ScatterTransform;
using nebx::ScatterTriangles;
using TsUtils::Vector;
using Vec3 = std::array<float, 3>;

// Elements and face indices are separate arrays, so a channel can be indexed differently from the
// positions; the tests use this to share one normal among all corners.
GeometryChannel channel(int32_t kind, const std::vector<Vector>& elements,
                        const std::vector<int32_t>& indices, int32_t channelIndex = 0) {
    GeometryChannel c;
    c.kind = kind;
    c.channelIndex = channelIndex;
    c.elements.allocate(int32_t(elements.size()));
    for (size_t i = 0; i < elements.size(); ++i) c.elements[int32_t(i)] = elements[i];
    c.faceIndices.allocate(int32_t(indices.size()));
    for (size_t i = 0; i < indices.size(); ++i) c.faceIndices[int32_t(i)] = indices[i];
    return c;
}

// A strip of n unit squares along x in the plane z = 0, two triangles each.
GeomDesc strip(int squares) {
    std::vector<Vector> points;
    std::vector<int32_t> faces;
    // One column more than there are squares: neighbouring squares share their two points, so n
    // squares have 2n + 2 points, the even ones at y = 0 and the odd ones at y = 1.
    for (int i = 0; i <= squares; ++i) {
        points.push_back({float(i), 0, 0});
        points.push_back({float(i), 1, 0});
    }
    for (int i = 0; i < squares; ++i) {
        // The corners run counterclockwise seen from +z. Square 0 gives a = 0, b = 2, c = 3, d = 1
        // and the triangles (0, 2, 3) and (0, 3, 1), whose face normals point along +z.
        const int a = 2 * i, b = 2 * i + 2, c = 2 * i + 3, d = 2 * i + 1;
        faces.insert(faces.end(), {a, b, c, a, c, d});
    }
    GeomDesc g;
    g.faceCount = 2 * squares;
    g.channels.add(channel(nebx::kChannelPositions, points, faces));
    return g;
}

// The top-level structure is built on the base fixture's devices, so it is created after the base
// SetUp and released before the base TearDown. blas is a plain pointer obtained from tlas and must
// not be used once tlas is reset.
class ScatterTargetTriangles : public nebx::testing::DevicesTest {
protected:
    void SetUp() override {
        DevicesTest::SetUp();
        materials = std::make_unique<nebx::testing::TestMaterials>();
        tlas = std::make_unique<nebx::TLASWrapper>(devices, "Test TLAS", materials.get(), nullptr);
        blas = tlas->addBLAS("Mesh", nullptr);
    }
    void TearDown() override {
        tlas.reset();
        DevicesTest::TearDown();
    }
    // A negative result counts as a failed add.
    void add(const GeomDesc& d) { ASSERT_GE(blas->addGeomDesc(d, 0), 0); }

    std::unique_ptr<nebx::testing::TestMaterials> materials;
    std::unique_ptr<nebx::TLASWrapper> tlas;
    nebx::BLASWrapper* blas = nullptr;
};

// Also checks the fourth component, which the collector sets to exactly 0 for positions and
// directions alike; hence the exact comparison.
void expectVec(const Verrin::Dir& got, const Vec3& want, float tolerance = 1e-6f) {
    EXPECT_NEAR(got.x, want[0], tolerance);
    EXPECT_NEAR(got.y, want[1], tolerance);
    EXPECT_NEAR(got.z, want[2], tolerance);
    EXPECT_EQ(got.w, 0.0f);
}
void expectVec(const Verrin::Pos& got, const Vec3& want, float tolerance = 1e-6f) {
    expectVec(Verrin::Dir{got.x, got.y, got.z, got.w}, want, tolerance);
}

TEST_F(ScatterTargetTriangles, EveryGeometrysTrianglesInOrderEachCarryingTheTotal) {
    add(strip(5));   // 10 triangles
    add(strip(10));  // 20 triangles
    ScatterTriangles out;
    nebx::collectScatterTriangles(*blas, nullptr, out);
    ASSERT_EQ(out.size(), 30);
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(out[i].primitiveId, 30) << i;
        EXPECT_EQ(out[i].materialId, 0) << i;
    }
    // The last triangle of the first strip, then the first of the second.
    expectVec(out[9].positions[1], {5, 1, 0});
    expectVec(out[10].positions[0], {0, 0, 0});
    expectVec(out[10].positions[1], {1, 0, 0});
    // Triangle 29 is (a, c, d) of the tenth square, whose a lies at x = 9, so its second corner c
    // is (10, 1, 0).
    expectVec(out[29].positions[1], {10, 1, 0});
}

// Without normals every corner gets the face normal; without UVs no channel and tangents
// perpendicular to the normal.
TEST_F(ScatterTargetTriangles, FaceNormalsAndFallbackTangentsWithoutNormalsOrUvs) {
    add(strip(1));
    ScatterTriangles out;
    nebx::collectScatterTriangles(*blas, nullptr, out);
    ASSERT_EQ(out.size(), 2);
    for (int t = 0; t < 2; ++t) {
        // No UV channel is added at all, rather than one filled with zeros.
        EXPECT_EQ(out[t].uvws.size(), 0);
        for (int i = 0; i < 3; ++i) {
            expectVec(out[t].normals[i], {0, 0, 1});
            // n = (0, 0, 1): z^2 + x^2 > y^2 + x^2, so (-n.z, 0, n.x).
            expectVec(out[t].tangents[i], {-1, 0, 0});
        }
    }
}

TEST_F(ScatterTargetTriangles, UvsGiveOneChannelAndTangentsAlongU) {
    GeomDesc d = strip(1);
    // u runs along y and v along x: the tangent follows u, away from the fallback's (-1, 0, 0).
    d.channels.add(
        channel(nebx::kChannelUVW, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {0, 2, 3, 0, 3, 1}, 1));
    add(d);
    ScatterTriangles out;
    nebx::collectScatterTriangles(*blas, nullptr, out);
    ASSERT_EQ(out.size(), 2);
    ASSERT_EQ(out[0].uvws.size(), 1);
    expectVec(out[0].uvws[0][0], {0, 0, 0});
    expectVec(out[0].uvws[0][1], {0, 1, 0});
    expectVec(out[0].uvws[0][2], {1, 1, 0});
    // For the first triangle e1 = (-1, -1, 0), e2 = (0, -1, 0), d1 = (-1, -1) and d2 = (-1, 0).
    // The determinant is -1 and the tangent (0, 1, 0), the direction in which u grows.
    for (int t = 0; t < 2; ++t)
        for (int i = 0; i < 3; ++i) expectVec(out[t].tangents[i], {0, 1, 0}, 1e-5f);
}

TEST_F(ScatterTargetTriangles, TransformsMovePointsAndKeepMirroredNormalsOutside) {
    GeomDesc d = strip(1);
    // All six corners index the same single normal, so the expected value holds for each corner of
    // both triangles.
    d.channels.add(channel(nebx::kChannelNormals, {{0, 0, 1}}, {0, 0, 0, 0, 0, 0}));
    add(d);
    struct Case {
        const char* name;
        ScatterTransform transform;
        Vec3 corner2;  // the image of (1, 1, 0)
        Vec3 normal;   // not renormalised
    };
    // The normals follow from the cofactors: for "scaled twice" cross(X, Y) = (2, 0, 0) x (0, 2,
    // 0) = (0, 0, 4), and for "turned about x" (1, 0, 0) x (0, 0, 1) = (0, -1, 0).
    const Case cases[] = {
        {"moved", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {5, 6, 7}}, {6, 7, 7}, {0, 0, 1}},
        {"scaled twice", {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {0, 0, 0}}, {2, 2, 0}, {0, 0, 4}},
        {"mirrored in x", {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}, {-1, 1, 0}, {0, 0, 1}},
        {"turned about x", {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 0, 0}}, {1, 0, 1}, {0, -1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScatterTriangles out;
        nebx::collectScatterTriangles(*blas, &c.transform, out);
        ASSERT_EQ(out.size(), 2);
        expectVec(out[0].positions[2], c.corner2);
        for (int i = 0; i < 3; ++i) expectVec(out[0].normals[i], c.normal);
    }
    // Without normals the face normal of the mirrored points is normalised and turns over with them.
    GeomDesc plain = strip(1);
    nebx::BLASWrapper* other = tlas->addBLAS("Plain", nullptr);
    ASSERT_GE(other->addGeomDesc(plain, 0), 0);
    ScatterTriangles out;
    // cases[1] doubles the mesh. The edges (2, 0, 0) and (2, 2, 0) have the cross product (0, 0,
    // 4), and normalising gives length 1, where a stored normal would come out with length 4.
    nebx::collectScatterTriangles(*other, &cases[1].transform, out);
    expectVec(out[0].normals[0], {0, 0, 1});
}

TEST_F(ScatterTargetTriangles, ALongerListShrinksToTheMesh) {
    add(strip(2));
    ScatterTriangles out;
    // Every old record gets a UV channel and a foreign id, so anything that survives the reset
    // shows up in the checks below.
    for (int i = 0; i < 50; ++i) {
        out.add(Verrin::Scatter::ScatterTriangle{});
        out[i].uvws.add(Verrin::Scatter::TriangleUvw{});
        out[i].primitiveId = 99;
    }
    nebx::collectScatterTriangles(*blas, nullptr, out);
    ASSERT_EQ(out.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(out[i].primitiveId, 4);
        EXPECT_EQ(out[i].uvws.size(), 0);
    }
    // A mesh without geometry must empty the list that still holds the four records of the
    // previous call.
    nebx::BLASWrapper* empty = tlas->addBLAS("Empty", nullptr);
    nebx::collectScatterTriangles(*empty, nullptr, out);
    EXPECT_EQ(out.size(), 0);
}

TEST(ScatterTriangleTangent, FollowsUvsOrFallsBackToAPerpendicular) {
    struct Case {
        const char* name;
        Vec3 n, e1, e2;
        std::array<float, 2> d1, d2;
        Vec3 tangent;
    };
    // In "projected", n x t = (0, 1, -1) is normalised and crossed with n, giving 2 / sqrt(2)
    // along x, the length of n. In "no uvs, slanted", 16 + 9 > 0 + 9 selects (-4, 0, 3) / 5.
    const Case cases[] = {
        // u along x on the plane z = 0; the result has the normal's length.
        {"along u", {0, 0, 2}, {1, 0, 0}, {0, 1, 0}, {1, 0}, {0, 1}, {2, 0, 0}},
        // u along x, but a slanted normal: projected into the plane normal to n.
        {"projected", {0, 1, 1}, {1, 0, 0}, {0, 1, 0}, {1, 0}, {0, 1}, {std::sqrt(2.0f), 0, 0}},
        {"no uvs, up z", {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0}, {0, 0}, {-1, 0, 0}},
        {"no uvs, up y", {0, 1, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0}, {0, 0}, {1, 0, 0}},
        {"no uvs, slanted", {3, 0, 4}, {1, 0, 0}, {0, 1, 0}, {0, 0}, {0, 0}, {-0.8f, 0, 0.6f}},
        // A degenerate triangle's zero normal: a zero tangent, not a division by zero.
        {"zero normal", {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0}, {0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Vec3 t = nebx::computeTriangleTangent(c.n, c.e1, c.e2, c.d1, c.d2);
        for (int i = 0; i < 3; ++i) {
            // The zero normal takes the last fallback, whose zero vector is returned without
            // dividing by its length.
            EXPECT_FALSE(std::isnan(t[i]));
            EXPECT_NEAR(t[i], c.tangent[i], 1e-5f);
        }
    }
}

}  // namespace scatter_target_triangles_test
