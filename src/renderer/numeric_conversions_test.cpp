#include "src/renderer/numeric_conversions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "src/scene/camera_state.h"

namespace nebx {
namespace {

constexpr double kPi = 3.14159265358979;

float bitsToFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

TEST(NumericConversions, FloatToHalf) {
    struct Case {
        float value;
        uint16_t half;
    } cases[] = {
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {65504.0f, 0x7BFF},
        {65520.0f, 0x7C00},  // rounds up into overflow
        {-65520.0f, 0xFC00},
        {1e10f, 0x7C00},
        {std::ldexp(1.0f, -14), 0x0400},
        {std::ldexp(1.0f, -15), 0x0000},  // no subnormal halves
        {-std::ldexp(1.0f, -15), 0x8000},
        {-0.0f, 0x8000},
        {1.0f + std::ldexp(1.0f, -11), 0x3C01},  // a tie rounds away from zero
        {-(1.0f + std::ldexp(1.0f, -11)), 0xBC01},
        {1.0f + std::ldexp(1.0f, -12), 0x3C00},
        {std::numeric_limits<float>::infinity(), 0x7C00},
        {-std::numeric_limits<float>::infinity(), 0xFC00},
        {bitsToFloat(0x7F800001u), 0x7C01},  // NaN bits only below the half's mantissa
        {bitsToFloat(0x7FC00000u), 0x7E00},
    };
    for (const Case& c : cases) EXPECT_EQ(floatToHalf(c.value), c.half) << c.value;
}

TEST(NumericConversions, LinearToSRGB) {
    float rgb[3] = {0.0031308f, 1.0f, -0.5f};
    linearToSRGB(rgb);
    EXPECT_NEAR(rgb[0], 0.04044994f, 1e-7f);  // still the linear branch
    EXPECT_NEAR(rgb[1], 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(rgb[2], -0.5f * 12.92f);  // no clamping
    float mid[3] = {0.5f, 2.0f, 0.01f};
    linearToSRGB(mid);
    EXPECT_NEAR(mid[0], 1.055f * std::pow(0.5f, 1.0f / 2.4f) - 0.055f, 1e-6f);
    EXPECT_NEAR(mid[1], 1.055f * std::pow(2.0f, 1.0f / 2.4f) - 0.055f, 1e-6f);
    EXPECT_NEAR(mid[2], 0.0998528f, 1e-6f);
}

TEST(NumericConversions, QuaternionSlerpAndNormalize) {
    const TsUtils::Quaternion q = normalizeQuaternion({1.0f, 2.0f, -2.0f, 4.0f});
    EXPECT_FLOAT_EQ(q.w, 0.2f);
    EXPECT_FLOAT_EQ(q.x, 0.4f);
    EXPECT_FLOAT_EQ(q.y, -0.4f);
    EXPECT_FLOAT_EQ(q.z, 0.8f);
    // The negation is folded onto the quaternion: halfway is the quaternion itself.
    const TsUtils::Quaternion negated{-q.w, -q.x, -q.y, -q.z};
    TsUtils::Quaternion half;
    TsUtils::Quaternion::slerp(half, q, negated, 0.5f);
    EXPECT_NEAR(half.w, q.w, 1e-6f);
    EXPECT_NEAR(half.x, q.x, 1e-6f);
    EXPECT_NEAR(half.y, q.y, 1e-6f);
    EXPECT_NEAR(half.z, q.z, 1e-6f);
    // A quarter turn about z, halved.
    const float s = std::sqrt(0.5f);
    TsUtils::Quaternion::slerp(half, {1, 0, 0, 0}, {s, 0, 0, s}, 0.5f);
    EXPECT_NEAR(half.w, std::cos(kPi / 8), 1e-6f);
    EXPECT_NEAR(half.z, std::sin(kPi / 8), 1e-6f);
}

// ---- Camera turning. The scene's default camera is upright, z up, looking along +y.

using Rows = float[3][3];

double angleDegrees(const float* a, const float* b) {
    double d = 0, la = 0, lb = 0;
    for (int i = 0; i < 3; ++i) {
        d += double(a[i]) * b[i];
        la += double(a[i]) * a[i];
        lb += double(b[i]) * b[i];
    }
    return std::acos(std::clamp(d / std::sqrt(la * lb), -1.0, 1.0)) * 180.0 / kPi;
}

void expectRows(const float (*actual)[3], const Rows& expected, float tolerance, const char* what) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(actual[i][j], expected[i][j], tolerance) << what << " row " << i << " column " << j;
}

void expectOrthonormal(const CameraState& camera) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            float d = 0;
            for (int k = 0; k < 3; ++k) d += camera.frame[i][k] * camera.frame[j][k];
            EXPECT_NEAR(d, i == j ? 1.0f : 0.0f, 1e-5f) << i << " " << j;
        }
}

const float* viewOf(const CameraState& camera, float out[3]) {
    for (int k = 0; k < 3; ++k) out[k] = -camera.frame[2][k];
    return out;
}

TEST(CameraTurning, PitchStopsShortOfStraightUpAndDown) {
    struct Case {
        float pitchChange;
        double angleFromUp;  // degrees between the view and the world's up
    } cases[] = {{200, 179.9}, {-200, 0.1}, {30, 120}, {-45, 45}, {0, 90}};
    const float up[3] = {0, 0, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pitchChange);
        CameraState camera;
        camera.changed = 0;
        camera.frame[3][0] = 7;
        rotateCamera(camera, {}, 0, c.pitchChange);
        float view[3];
        EXPECT_NEAR(angleDegrees(viewOf(camera, view), up), c.angleFromUp, 1e-3);
        EXPECT_EQ(camera.changed, 1);
        EXPECT_EQ(camera.frame[3][0], 7.0f);  // the translation is kept
        expectOrthonormal(camera);
        // Never over the top: the right axis stays +x, the camera's up leans to +z.
        EXPECT_NEAR(camera.frame[0][0], 1.0f, 1e-5f);
        EXPECT_GT(camera.frame[1][2], 0.0f);
        // Further pitching the same way stays at the stop.
        rotateCamera(camera, {}, 0, c.pitchChange);
        if (std::fabs(c.pitchChange) >= 200) {
            EXPECT_NEAR(angleDegrees(viewOf(camera, view), up), c.angleFromUp, 1e-3);
        }
    }
}

TEST(CameraTurning, YawTurnsAboutTheWorldsUp) {
    struct Case {
        int32_t upAxisZ;
        Rows frame;
        float yaw;
        float view[3];
    } cases[] = {
        // z up, looking along +y: a yaw of 90 turns to +x (to the right).
        {1, {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}, 90, {1, 0, 0}},
        {1, {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}, -90, {-1, 0, 0}},
        // y up, looking along -z: to the right is +x as well.
        {0, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 90, {1, 0, 0}},
        {0, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 180, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.yaw);
        CameraState camera;
        camera.upAxisZ = c.upAxisZ;
        std::copy(&c.frame[0][0], &c.frame[0][0] + 9, &camera.frame[0][0]);
        rotateCamera(camera, {}, c.yaw, 0);
        float view[3];
        viewOf(camera, view);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(view[k], c.view[k], 1e-5f) << k;
        expectOrthonormal(camera);
    }
}

TEST(CameraTurning, RollBelowTheThresholdWaitsUntilItIsReached) {
    CameraState camera;
    camera.changed = 0;
    CameraNavigation navigation;
    navigation.rollThreshold = 1.0f;
    const Rows upright = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
    rollCamera(camera, navigation, 0.5f);
    EXPECT_FLOAT_EQ(navigation.roll, 0.5f);
    EXPECT_EQ(camera.changed, 0);
    expectRows(camera.frame, upright, 1e-6f, "stored only");
    rollCamera(camera, navigation, 0.6f);
    EXPECT_FLOAT_EQ(navigation.roll, 1.1f);
    EXPECT_EQ(camera.changed, 1);
    const float q = float(1.1 * kPi / 180);
    const Rows rolled = {{std::cos(q), 0, std::sin(q)}, {-std::sin(q), 0, std::cos(q)}, {0, -1, 0}};
    expectRows(camera.frame, rolled, 1e-6f, "whole roll at once");
    // Back under the threshold takes the whole roll out again.
    rollCamera(camera, navigation, -0.7f);
    EXPECT_NEAR(navigation.roll, 0.4f, 1e-6f);
    expectRows(camera.frame, upright, 1e-6f, "roll out");
    // The angle wraps at 360, keeping the sign.
    navigation.roll = 350;
    rollCamera(camera, navigation, 20);
    EXPECT_NEAR(navigation.roll, 10.0f, 1e-4f);
    navigation.roll = -350;
    rollCamera(camera, navigation, -20);
    EXPECT_NEAR(navigation.roll, -10.0f, 1e-4f);
}

TEST(CameraTurning, TurningKeepsTheRollInForce) {
    CameraState camera;
    CameraNavigation navigation;
    navigation.rollThreshold = 0.5f;
    rollCamera(camera, navigation, 30);
    Rows rolled;
    std::copy(&camera.frame[0][0], &camera.frame[0][0] + 9, &rolled[0][0]);
    rotateCamera(camera, navigation, 0, 0);
    expectRows(camera.frame, rolled, 1e-5f, "no change");
    // A yaw about the world's up: the roll is still 30 degrees about the new view.
    rotateCamera(camera, navigation, 90, 0);
    float m[3][3];
    cameraRollMatrix(navigation, m);
    float unrolledRight[3] = {0, 0, 0};
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) unrolledRight[j] += m[0][k] * camera.frame[k][j];
    EXPECT_NEAR(unrolledRight[2], 0.0f, 1e-5f);  // level once the roll is out
    EXPECT_NEAR(angleDegrees(camera.frame[0], unrolledRight), 30.0, 1e-3);
}

TEST(CameraTurning, OrbitKeepsTheOrbitPointInTheCameraFrame) {
    struct Case {
        float yaw, pitch;
        float eye[3];
    } cases[] = {
        {0, 0, {0, -10, 0}}, {90, 0, {-10, 0, 0}}, {180, 0, {0, 10, 0}}, {0, 60, {0, -5, 8.660254f}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.yaw << " " << c.pitch);
        CameraState camera;
        CameraNavigation navigation;  // orbit about the origin
        const float start[3] = {0, -10, 0};
        std::copy(start, start + 3, camera.eye);
        std::copy(start, start + 3, camera.frame[3]);
        float before[3];
        for (int i = 0; i < 3; ++i)
            before[i] = -(camera.frame[i][0] * start[0] + camera.frame[i][1] * start[1] +
                          camera.frame[i][2] * start[2]);
        orbitCamera(camera, navigation, c.yaw, c.pitch);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(camera.frame[3][k], c.eye[k], 2e-3f) << k;
        for (int i = 0; i < 3; ++i) {
            float now = 0;
            for (int k = 0; k < 3; ++k) now += camera.frame[i][k] * (0.0f - camera.frame[3][k]);
            EXPECT_NEAR(now, before[i], 1e-4f) << "row " << i;
        }
    }
}

TEST(CameraTurning, OrbitWithoutChangeLeavesAnUprightCamera) {
    CameraState camera;
    const float eye[3] = {3, -4, 5};
    std::copy(eye, eye + 3, camera.eye);
    std::copy(eye, eye + 3, camera.frame[3]);
    CameraNavigation navigation;
    navigation.orbitPoint[1] = 20;
    Rows before;
    std::copy(&camera.frame[0][0], &camera.frame[0][0] + 9, &before[0][0]);
    orbitCamera(camera, navigation, 0, 0);
    expectRows(camera.frame, before, 1e-6f, "basis");
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(camera.frame[3][k], eye[k], 1e-5f);
}

TEST(CameraTurning, LevelledTransformTakesOutTiltAndRoll) {
    CameraState camera;
    camera.frame[3][2] = 2;
    CameraNavigation navigation;
    navigation.rollThreshold = 1;
    rotateCamera(camera, navigation, 0, 30);  // 30 degrees down
    rollCamera(camera, navigation, 15);
    // The view, not of unit length; the roll turns about it.
    for (int k = 0; k < 3; ++k) camera.forward[k] = -2.0f * camera.frame[2][k];
    Rows tilted;
    std::copy(&camera.frame[0][0], &camera.frame[0][0] + 9, &tilted[0][0]);
    CameraTransform t = levelledCameraTransform(camera, navigation);
    const Rows upright = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
    expectRows(t.basis, upright, 1e-5f, "levelled");
    EXPECT_EQ(t.translation[2], 2.0f);
    expectRows(camera.frame, tilted, 0.0f, "the camera itself");
    // A camera without a forward direction counts as level: only the roll comes out.
    std::fill(camera.forward, camera.forward + 3, 0.0f);
    t = levelledCameraTransform(camera, navigation);
    EXPECT_NEAR(t.basis[0][2], 0.0f, 1e-5f);
    EXPECT_NEAR(angleDegrees(t.basis[2], upright[2]), 30.0, 1e-3);
}

}  // namespace
}  // namespace nebx
