#include "src/scene/rotation_interpolation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "src/scene/gizmo_math.h"

namespace nebx {
namespace {

using gizmo_math::kPi;
constexpr double kDeg = kPi / 180.0;

void expectNear(const TsUtils::Matrix& a, const TsUtils::Matrix& b, float eps = 2e-5f) {
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(a.col[c].x, b.col[c].x, eps) << "column " << c;
        EXPECT_NEAR(a.col[c].y, b.col[c].y, eps) << "column " << c;
        EXPECT_NEAR(a.col[c].z, b.col[c].z, eps) << "column " << c;
    }
}

TsUtils::Matrix aroundAxis(int axis, double angle) {
    return axis == 0   ? rotationX(float(angle))
           : axis == 1 ? rotationY(float(angle))
                       : rotationZ(float(angle));
}

bool isOrthonormal(const TsUtils::Matrix& m) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const TsUtils::Vector &a = m.col[i], &b = m.col[j];
            if (std::fabs(a.x * b.x + a.y * b.y + a.z * b.z - (i == j ? 1.0f : 0.0f)) > 1e-5f) return false;
        }
    return true;
}

TEST(WrapAngle, KeepsFullTurnAndWrapsNegatives) {
    EXPECT_EQ(wrapAngle(2 * kPi), 2 * kPi);
    EXPECT_EQ(wrapAngle(-0.1), 2 * kPi - 0.1);
    EXPECT_NEAR(wrapAngle(5 * kPi), kPi, 1e-12);
    EXPECT_EQ(wrapAngle(0.0), 0.0);
}

TEST(EulerAxes, ElementaryRotationsMatchTheComposedForm) {
    expectNear(rotationX(0.3f), eulerToMatrix(0.3, 0, 0));
    expectNear(rotationY(0.3f), eulerToMatrix(0, 0.3, 0));
    expectNear(rotationZ(0.3f), eulerToMatrix(0, 0, 0.3));
    const TsUtils::Matrix x = rotationX(0.5f);
    EXPECT_FLOAT_EQ(x.col[1].z, std::sin(0.5f));
    EXPECT_FLOAT_EQ(x.col[2].y, -std::sin(0.5f));
}

TEST(MatrixToEuler, BothSolutionsComposeBackToTheMatrix) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> angle(-kPi, kPi);
    for (int i = 0; i < 200; ++i) {
        const TsUtils::Matrix m = eulerToMatrix(angle(rng), angle(rng) * 0.49, angle(rng));
        EulerAngles second;
        const EulerAngles first = matrixToEuler(m, &second);
        for (const EulerAngles& e : {first, second}) {
            EXPECT_GE(e.x, 0.0f);
            EXPECT_LE(e.z, 360.0f);
            expectNear(eulerToMatrix(e.x * kDeg, e.y * kDeg, e.z * kDeg), m, 1e-4f);
        }
        EXPECT_LE(std::fabs(first.x) + std::fabs(first.y) + std::fabs(first.z), 3 * 360.0f);
    }
}

TEST(MatrixToEuler, StraightUpOrDownPutsTheHeadingInZ) {
    struct Case {
        double x, y, z;
    };
    for (const Case c : {Case{0, 90, 30}, Case{20, 90, 50}, Case{0, -90, 30}, Case{20, -90, 50}}) {
        SCOPED_TRACE(::testing::Message() << c.x << " " << c.y << " " << c.z);
        const TsUtils::Matrix m = eulerToMatrix(c.x * kDeg, c.y * kDeg, c.z * kDeg);
        EXPECT_NEAR(std::fabs(m.col[0].z), 1, 1e-6);
        EulerAngles second;
        const EulerAngles e = matrixToEuler(m, &second);
        EXPECT_EQ(e.x, 0.0f);
        EXPECT_NEAR(e.y, c.y > 0 ? 90 : 270, 1e-3);
        EXPECT_EQ(second.z, e.z);
        expectNear(eulerToMatrix(0, e.y * kDeg, e.z * kDeg), m, 1e-4f);
    }
}

TEST(InterpolateRotation, YawThroughFullTurn) {
    const TsUtils::Matrix r =
        interpolateRotation(rotationZ(float(350 * kDeg)), rotationZ(float(10 * kDeg)), 0.5, false);
    expectNear(r, TsUtils::Matrix::identity());
    EXPECT_NEAR(std::fmod(matrixToEuler(r).z + 180.0f, 360.0f) - 180.0f, 0.0f, 1e-3);
}

TEST(InterpolateRotation, TakesTheShorterWayRoundAboutEveryAxis) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> angle(0, 2 * kPi);
    for (int axis = 0; axis < 3; ++axis)
        for (int i = 0; i < 300; ++i) {
            const double a = angle(rng), b = angle(rng);
            double d = std::remainder(b - a, 2 * kPi);
            if (std::fabs(std::fabs(d) - kPi) < 0.05) continue;  // half a turn either way
            for (double t : {0.0, 0.25, 0.5, 0.9, 1.0}) {
                SCOPED_TRACE(::testing::Message() << "axis " << axis << " a " << a << " b " << b << " t " << t);
                expectNear(interpolateRotation(aroundAxis(axis, a), aroundAxis(axis, b), t, false),
                           aroundAxis(axis, a + t * d), 1e-4f);
            }
        }
}

TEST(InterpolateRotation, HitsBothEndpointsOfGeneralRotations) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> angle(-kPi, kPi);
    std::uniform_real_distribution<float> scale(0.5f, 2.0f);
    for (int i = 0; i < 200; ++i) {
        const TsUtils::Matrix a = eulerToMatrix(angle(rng), angle(rng), angle(rng));
        const TsUtils::Matrix b = eulerToMatrix(angle(rng), angle(rng), angle(rng));
        expectNear(interpolateRotation(a, b, 0, false), a, 1e-4f);
        expectNear(interpolateRotation(a, b, 1, false), b, 1e-4f);
        EXPECT_TRUE(isOrthonormal(interpolateRotation(a, b, 0.37, false)));
        // Scaled and sheared: the endpoints come back with their scale.
        TsUtils::Matrix sa = a;
        sa.col[0] = {a.col[0].x * 2, a.col[0].y * 2, a.col[0].z * 2};
        const float s = scale(rng);
        sa.col[1] = {a.col[1].x * s + a.col[0].x * 0.3f, a.col[1].y * s + a.col[0].y * 0.3f,
                     a.col[1].z * s + a.col[0].z * 0.3f};
        expectNear(interpolateRotation(sa, b, 0, true), sa, 1e-4f);
        expectNear(interpolateRotation(sa, b, 1, true), b, 1e-4f);
    }
}

TEST(InterpolateRotation, MirroredMatrixBlendsAsItsRightHandedRotation) {
    const TsUtils::Matrix r = eulerToMatrix(0.4, 0.2, 1.1);
    TsUtils::Matrix mirrored = r;
    mirrored.col[2] = {-r.col[2].x, -r.col[2].y, -r.col[2].z};
    expectNear(interpolateRotation(mirrored, mirrored, 0.5, false), r, 1e-4f);
    expectNear(interpolateRotation(mirrored, r, 0.5, false), r, 1e-4f);
    expectNear(interpolateRotation(mirrored, mirrored, 0.5, true), mirrored, 1e-4f);
}

TEST(InterpolateRotation, DegenerateMatrixStaysFinite) {
    TsUtils::Matrix zero{};
    const TsUtils::Matrix r = interpolateRotation(zero, TsUtils::Matrix::identity(), 0.5, false);
    for (const TsUtils::Vector& c : r.col)
        EXPECT_TRUE(std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z));
}

TEST(InterpolateKeyframe, EndpointsAreExactAndTheMiddleIsOrthonormal) {
    CameraKeyframe a, b;
    a.matrix = TsUtils::Matrix{{{1.5f, 0.1f, 0}, {0.2f, 0.9f, 0}, {0, 0, 3}}};  // not orthonormal
    a.position = {1, 2, 3};
    a.roll = 10;
    a.focalLength = 35;
    a.orthoWidth = 1;
    a.time = 500;
    b.matrix = eulerToMatrix(0.1, 0.2, 0.3);
    b.position = {3, 2, 1};
    b.roll = 20;
    b.focalLength = 50;
    b.orthoWidth = 3;
    b.time = 1000;
    const CameraKeyframe k0 = interpolateKeyframe(a, b, 0.0);
    EXPECT_EQ(std::memcmp(&k0.matrix, &a.matrix, sizeof(a.matrix)), 0);
    EXPECT_EQ(k0.time, 0.0f);
    const CameraKeyframe k1 = interpolateKeyframe(a, b, 1.0);
    EXPECT_EQ(std::memcmp(&k1.matrix, &b.matrix, sizeof(b.matrix)), 0);
    const CameraKeyframe half = interpolateKeyframe(a, b, 0.5);
    EXPECT_TRUE(isOrthonormal(half.matrix));
    EXPECT_FLOAT_EQ(half.position.x, 2);
    EXPECT_FLOAT_EQ(half.roll, 15);
    EXPECT_FLOAT_EQ(half.focalLength, 42.5f);
    EXPECT_FLOAT_EQ(half.orthoWidth, 2);
    EXPECT_EQ(half.time, 0.0f);
}

}  // namespace
}  // namespace nebx
