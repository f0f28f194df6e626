#include "sdkutils/base/transform_math.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace TsUtils;

namespace {

const float kPi = 3.14159265358979f;
float deg(float d) { return d * kPi / 180.0f; }

Matrix3f columns(Vector3f c0, Vector3f c1, Vector3f c2) {
    return {{c0.x, c0.y, c0.z, c1.x, c1.y, c1.z, c2.x, c2.y, c2.z}};
}

Matrix3f rotationZ(float a) { return composeMatrix({0, 0, a}, {1, 1, 1}, {0, 0, 0}); }

void expectMatrixNear(const Matrix3f& a, const Matrix3f& b, float tolerance, const char* what = "") {
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(a.m[i], b.m[i], tolerance) << what << " element " << i;
}

bool allFinite(const Vector3f& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

TEST(TransformMath, ComposeFollowsTheAxisImages) {
    Vector3f angles{0.3f, -0.4f, 1.1f};
    Matrix3f r = composeMatrix(angles, {1, 1, 1}, {0, 0, 0});
    float cx = std::cos(angles.x), sx = std::sin(angles.x), cy = std::cos(angles.y), sy = std::sin(angles.y);
    float cz = std::cos(angles.z), sz = std::sin(angles.z);
    Matrix3f expected =
        columns({cy * cz, cy * sz, -sy}, {sx * sy * cz - cx * sz, sx * sy * sz + cx * cz, sx * cy},
                {cx * sy * cz + sx * sz, cx * sy * sz - sx * cz, cx * cy});
    expectMatrixNear(r, expected, 1e-6f);

    // Scale and shear: column 1 = sy * R (shxy, 1, 0), column 2 = sz * R (shxz, shyz, 1).
    Matrix3f m = composeMatrix({0, 0, 0}, {2, 3, 4}, {0.5f, 0.25f, -1});
    expectMatrixNear(m, columns({2, 0, 0}, {1.5f, 3, 0}, {1, -4, 4}), 1e-6f);
}

TEST(TransformMath, IdentityDecomposesExactly) {
    Matrix3f identity = composeMatrix({0, 0, 0}, {1, 1, 1}, {0, 0, 0});
    expectMatrixNear(identity, Matrix3f{}, 0.0f);
    Vector3f angles, scale, shear;
    decomposeMatrix(identity, angles, scale, shear);
    EXPECT_EQ(angles.x, 0.0f);
    EXPECT_EQ(angles.y, 0.0f);
    EXPECT_EQ(angles.z, 0.0f);
    EXPECT_EQ(scale.x, 1.0f);
    EXPECT_EQ(scale.y, 1.0f);
    EXPECT_EQ(scale.z, 1.0f);
    EXPECT_EQ(shear.x, 0.0f);
    EXPECT_EQ(shear.y, 0.0f);
    EXPECT_EQ(shear.z, 0.0f);
}

TEST(TransformMath, DecomposeRoundTrips) {
    struct Case {
        Vector3f angles, scale, shear;
    } cases[] = {
        {{0.3f, -0.4f, 1.1f}, {1, 1, 1}, {0, 0, 0}},
        {{deg(45), deg(30), deg(-60)}, {2, 0.5f, 3}, {0, 0, 0}},
        {{deg(-170), deg(10), deg(170)}, {1, 2, 1}, {0.5f, 0.2f, -0.3f}},
        {{0.0f, deg(60), 0.0f}, {0.01f, 100, 5}, {0.1f, 0, 0}},
    };
    for (const Case& c : cases) {
        Matrix3f m = composeMatrix(c.angles, c.scale, c.shear);
        Vector3f angles, scale, shear;
        decomposeMatrix(m, angles, scale, shear);
        EXPECT_NEAR(angles.x, c.angles.x, 1e-4f);
        EXPECT_NEAR(angles.y, c.angles.y, 1e-4f);
        EXPECT_NEAR(angles.z, c.angles.z, 1e-4f);
        EXPECT_NEAR(scale.x, c.scale.x, 1e-4f * c.scale.x);
        EXPECT_NEAR(scale.y, c.scale.y, 1e-4f * c.scale.y);
        EXPECT_NEAR(scale.z, c.scale.z, 1e-4f * c.scale.z);
        EXPECT_NEAR(shear.x, c.shear.x, 1e-4f);
        EXPECT_NEAR(shear.y, c.shear.y, 1e-4f);
        EXPECT_NEAR(shear.z, c.shear.z, 1e-4f);
        expectMatrixNear(composeMatrix(angles, scale, shear), m, 1e-4f);
    }
}

// A mirror is spread over all three axes' scales, and the parts compose back to the matrix; a
// mirrored scale next to one snaps to -1.
TEST(TransformMath, MirroredMatricesGiveThreeNegativeScales) {
    const struct {
        const char* what;
        Matrix3f m;
        Vector3f scale;
    } cases[] = {
        {"x mirrored", columns({-1, 0, 0}, {0, 1, 0}, {0, 0, 1}), {-1, -1, -1}},
        {"y mirrored next to one",
         composeMatrix({0, 0, 0}, {1.0000004f, -1.0000004f, 1.5f}, {0, 0, 0}),
         {-1, -1, -1.5f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Vector3f angles, scale, shear;
        decomposeMatrix(c.m, angles, scale, shear);
        EXPECT_EQ(scale.x, c.scale.x);
        EXPECT_EQ(scale.y, c.scale.y);
        EXPECT_EQ(scale.z, c.scale.z);
        expectMatrixNear(composeMatrix(angles, scale, shear), c.m, 1e-6f);
    }
}

TEST(TransformMath, GimbalLockPutsTheRotationIntoX) {
    for (float y : {90.0f, -90.0f}) {
        Matrix3f m = composeMatrix({deg(30), deg(y), 0}, {1, 1, 1}, {0, 0, 0});
        Vector3f angles, scale, shear;
        decomposeMatrix(m, angles, scale, shear);
        EXPECT_EQ(angles.z, 0.0f) << y;
        EXPECT_NEAR(angles.y, deg(y), 1e-3f);
        EXPECT_NEAR(angles.x, deg(30), 1e-3f) << y;
        expectMatrixNear(composeMatrix(angles, scale, shear), m, 1e-5f, "gimbal");
    }
    // A pure 90-degree turn about y has nothing left for x either.
    Vector3f angles, scale, shear;
    decomposeMatrix(composeMatrix({0, deg(90), 0}, {1, 1, 1}, {0, 0, 0}), angles, scale, shear);
    EXPECT_EQ(angles.z, 0.0f);
    EXPECT_EQ(angles.x, 0.0f);
}

TEST(TransformMath, ScalesNextToOneSnap) {
    Vector3f angles, scale, shear;
    decomposeMatrix(composeMatrix({0, 0, 0}, {1.0000004f, 1.5f, 0.9999996f}, {0, 0, 0}), angles, scale,
                    shear);
    EXPECT_EQ(scale.x, 1.0f);
    EXPECT_EQ(scale.y, 1.5f);
    EXPECT_EQ(scale.z, 1.0f);
}

TEST(TransformMath, ZeroScaleColumnsDecomposeSoundly) {
    struct Case {
        Vector3f angles, scale;
    } cases[] = {
        {{deg(20), deg(-35), deg(50)}, {0, 1, 2}},
        {{deg(20), deg(-35), deg(50)}, {1, 0, 2}},
        {{deg(20), deg(-35), deg(50)}, {3, 2, 0}},
        {{0, 0, deg(45)}, {0, 0, 2}},
        {{deg(10), 0, 0}, {0, 4, 0}},
        {{0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        Matrix3f m = composeMatrix(c.angles, c.scale, {0, 0, 0});
        Vector3f angles, scale, shear;
        decomposeMatrix(m, angles, scale, shear);
        ASSERT_TRUE(allFinite(angles) && allFinite(scale) && allFinite(shear));
        if (c.scale.x == 0) {
            EXPECT_EQ(scale.x, 0.0f);
        }
        if (c.scale.y == 0) {
            EXPECT_EQ(scale.y, 0.0f);
        }
        if (c.scale.z == 0) {
            EXPECT_EQ(scale.z, 0.0f);
        }
        EXPECT_EQ(shear.x, 0.0f);
        EXPECT_EQ(shear.y, 0.0f);
        EXPECT_EQ(shear.z, 0.0f);
        expectMatrixNear(composeMatrix(angles, scale, shear), m, 1e-5f, "zero scale");
    }
    // With two columns left the rotation is fully known.
    Vector3f angles, scale, shear;
    decomposeMatrix(composeMatrix({deg(20), deg(-35), deg(50)}, {0, 1, 2}, {0, 0, 0}), angles, scale, shear);
    EXPECT_NEAR(angles.x, deg(20), 1e-4f);
    EXPECT_NEAR(angles.y, deg(-35), 1e-4f);
    EXPECT_NEAR(angles.z, deg(50), 1e-4f);
    // The zero matrix: zero angles, scales and shear.
    decomposeMatrix(columns({0, 0, 0}, {0, 0, 0}, {0, 0, 0}), angles, scale, shear);
    EXPECT_EQ(angles.x, 0.0f);
    EXPECT_EQ(angles.y, 0.0f);
    EXPECT_EQ(angles.z, 0.0f);
    EXPECT_EQ(scale.x, 0.0f);
    EXPECT_FALSE(std::signbit(scale.y));
}

TEST(TransformMath, ParallelColumnsStayFinite) {
    Matrix3f m = columns({1, 0, 0}, {1, 0, 0}, {0, 0, 1});
    Vector3f angles, scale, shear;
    decomposeMatrix(m, angles, scale, shear);
    EXPECT_TRUE(allFinite(angles) && allFinite(scale) && allFinite(shear));
    EXPECT_EQ(scale.y, 0.0f);
    EXPECT_EQ(shear.x, 0.0f);
}

TEST(TransformMath, QuaternionRoundTripInEveryBranch) {
    float nearHalfTurn = deg(180.0f - 0.01f);
    Matrix3f rotations[] = {
        composeMatrix({0.3f, 0.2f, 0.1f}, {1, 1, 1}, {0, 0, 0}),    // trace branch
        composeMatrix({nearHalfTurn, 0, 0}, {1, 1, 1}, {0, 0, 0}),  // m[0] largest
        composeMatrix({0, nearHalfTurn, 0}, {1, 1, 1}, {0, 0, 0}),  // m[4] largest
        composeMatrix({0, 0, nearHalfTurn}, {1, 1, 1}, {0, 0, 0}),  // m[8] largest
    };
    for (const Matrix3f& r : rotations) {
        Quaternion q = matrixToQuaternion(r);
        EXPECT_NEAR(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z, 1.0f, 1e-5f);
        Matrix3f back;
        Quaternion::toMatrix(back, q);
        expectMatrixNear(back, r, 1e-5f, "quaternion");
    }
}

TEST(TransformMath, SlerpEndsAndShorterArc) {
    Quaternion a{1, 0, 0, 0};
    Quaternion b{std::cos(deg(45)), 0, 0, std::sin(deg(45))};
    Quaternion out;
    Quaternion::slerp(out, a, b, 0.0f);
    EXPECT_EQ(out.w, 1.0f);
    Quaternion::slerp(out, a, b, 1.0f);
    EXPECT_EQ(out.z, b.z);
    Quaternion::slerp(out, a, b, 0.5f);
    EXPECT_NEAR(out.w, std::cos(deg(22.5f)), 1e-6f);
    EXPECT_NEAR(out.z, std::sin(deg(22.5f)), 1e-6f);
    Quaternion negated{-b.w, -b.x, -b.y, -b.z};
    Quaternion other;
    Quaternion::slerp(other, a, negated, 0.5f);
    EXPECT_NEAR(other.w, out.w, 1e-6f);
    EXPECT_NEAR(other.z, out.z, 1e-6f);
}

TEST(TransformMath, InterpolateMatrixBlendsRotationAndScale) {
    Matrix3f identity;
    Matrix3f quarter = rotationZ(deg(90));
    expectMatrixNear(interpolateMatrix(identity, quarter, 0.5), rotationZ(deg(45)), 1e-6f, "half way");
    expectMatrixNear(interpolateMatrix(identity, quarter, 0.25), rotationZ(deg(22.5f)), 1e-6f, "quarter way");
    // Ends are returned unchanged.
    Matrix3f a = composeMatrix({0.1f, 0.2f, 0.3f}, {2, 1, 1}, {0, 0, 0});
    expectMatrixNear(interpolateMatrix(a, quarter, 0.0), a, 0.0f);
    expectMatrixNear(interpolateMatrix(a, quarter, 1.0), quarter, 0.0f);
    // Scale blends linearly, and mirrored matrices keep their mirror.
    Matrix3f big = composeMatrix({0, 0, deg(90)}, {3, 3, 3}, {0, 0, 0});
    expectMatrixNear(interpolateMatrix(identity, big, 0.5),
                     composeMatrix({0, 0, deg(45)}, {2, 2, 2}, {0, 0, 0}), 1e-5f, "scale");
    Matrix3f mirror = columns({1, 0, 0}, {0, 1, 0}, {0, 0, -1});
    expectMatrixNear(interpolateMatrix(mirror, mirror, 0.5), mirror, 1e-6f, "mirror");
}

TEST(TransformMath, InterpolateMatrixWithZeroColumnBlendsElements) {
    Matrix3f flat = columns({0, 0, 0}, {0, 1, 0}, {0, 0, 1});
    Matrix3f quarter = rotationZ(deg(90));
    Matrix3f r = interpolateMatrix(flat, quarter, 0.5);
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(r.m[i], 0.5f * (flat.m[i] + quarter.m[i]));
    r = interpolateMatrix(quarter, flat, 0.5);
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(r.m[i], 0.5f * (flat.m[i] + quarter.m[i]));
}

TEST(TransformMath, InterpolateTransformBlendsTheOffsetInDouble) {
    Transform a, b;
    a.offset[0] = 1e10;
    b.offset[0] = 1e10 + 2;
    b.offset[2] = -4;
    b.matrix = rotationZ(deg(90));
    Transform r = interpolateTransform(a, b, 0.5);
    EXPECT_EQ(r.offset[0], 1e10 + 1);
    EXPECT_EQ(r.offset[1], 0.0);
    EXPECT_EQ(r.offset[2], -2.0);
    expectMatrixNear(r.matrix, rotationZ(deg(45)), 1e-6f);
}

TEST(TransformMath, SingularMatricesAreNotInverted) {
    Transform t;
    t.matrix = composeMatrix({0.2f, 0.5f, -0.7f}, {2, 0.5f, 3}, {0.3f, 0, 0});
    t.offset[0] = 1;
    t.offset[1] = -2;
    t.offset[2] = 5;
    EXPECT_FALSE(isMatrixSingular(t.matrix));
    Transform inv;
    ASSERT_TRUE(invertTransform(t, inv));
    // inv(t(p)) = p for a few points.
    const double points[2][3] = {{0, 0, 0}, {1, 2, 3}};
    for (const double* p : points) {
        double q[3], back[3];
        for (int i = 0; i < 3; ++i)
            q[i] = t.matrix.m[i] * p[0] + t.matrix.m[3 + i] * p[1] + t.matrix.m[6 + i] * p[2] + t.offset[i];
        for (int i = 0; i < 3; ++i)
            back[i] = inv.matrix.m[i] * q[0] + inv.matrix.m[3 + i] * q[1] + inv.matrix.m[6 + i] * q[2] +
                      inv.offset[i];
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], p[i], 1e-5);
    }

    Transform flat;
    flat.matrix = composeMatrix({0.2f, 0.5f, -0.7f}, {2, 0, 3}, {0, 0, 0});
    Transform untouched;
    untouched.offset[0] = 42;
    EXPECT_TRUE(isMatrixSingular(flat.matrix));
    EXPECT_FALSE(invertTransform(flat, untouched));
    EXPECT_EQ(untouched.offset[0], 42);

    EXPECT_TRUE(isMatrixSingular(columns({1, 0, 0}, {2, 0, 0}, {0, 0, 1})));
    EXPECT_TRUE(isMatrixSingular(columns({NAN, 0, 0}, {0, 1, 0}, {0, 0, 1})));
    // Tiny but proper matrices invert.
    EXPECT_FALSE(isMatrixSingular(composeMatrix({0, 0, 0}, {1e-4f, 1e-4f, 1e-4f}, {0, 0, 0})));
}
