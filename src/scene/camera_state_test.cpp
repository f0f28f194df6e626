#include "src/scene/camera_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Data/hlsl_shared_base.h"
#include "sdkutils/base/table.h"
#include "src/scene/gizmo_math.h"

namespace nebx {
namespace {

using gizmo_math::kPi;

TEST(CameraState, DefaultsLookAlongYWithZUp) {
    CameraState c;
    EXPECT_EQ(c.changed, 1);
    EXPECT_FLOAT_EQ(c.sceneScale, 0.01f);
    EXPECT_EQ(c.renderWidth, 640);
    EXPECT_EQ(c.renderHeight, 480);
    EXPECT_EQ(c.outputWidth, -1);
    EXPECT_FLOAT_EQ(c.fov, 60);
    EXPECT_EQ(c.explicitFov, 1);
    EXPECT_EQ(c.upAxisZ, 1);
    EXPECT_FLOAT_EQ(c.clipFar, 1e27f);
    EXPECT_EQ(c.bladeCount, 5);
    EXPECT_FLOAT_EQ(c.exposureValue, 8);
    EXPECT_FLOAT_EQ(c.reservedFloat, 30);
    // Looking along -Z of the frame, which is +Y of the world; the frame's Y is up.
    EXPECT_NEAR(-c.frame[2][0], 0, 1e-6);
    EXPECT_NEAR(-c.frame[2][1], 1, 1e-6);
    EXPECT_NEAR(-c.frame[2][2], 0, 1e-6);
    EXPECT_NEAR(c.frame[1][2], 1, 1e-6);
    EXPECT_NEAR(c.frame[0][0], 1, 1e-6);
}

TEST(CameraState, ExplicitFieldOfViewMovesOnlyTheFocalLength) {
    CameraState c;
    c.changed = 0;
    float focal = c.updateFieldOfView();
    EXPECT_FLOAT_EQ(c.fov, 60);
    EXPECT_EQ(c.changed, 0);
    EXPECT_FLOAT_EQ(c.focalLength, focal);
    EXPECT_NE(focal, 5.0f);
    // The lens now has that field of view.
    c.explicitFov = 0;
    float angle = c.updateFieldOfView();
    EXPECT_NEAR(angle * 180 / 3.1415927f, 60, 1e-3);
    EXPECT_NEAR(c.fov, 60, 1e-3);
    EXPECT_EQ(c.changed, 1);
}

TEST(CameraState, FieldOfViewFromTheLensStopsAt178Point2Degrees) {
    CameraState c;
    c.explicitFov = 0;
    c.focalLength = 0.0001f;
    float angle = c.updateFieldOfView();
    EXPECT_GT(angle, 3.1101768f);
    EXPECT_FLOAT_EQ(c.fov, 3.1101768f * 180.0f / 3.1415927f);
    EXPECT_NEAR(c.fov, 178.2f, 1e-3);
}

// A camera driven by its field of view finds the one focal length inside the focus distance that
// gives it: beyond the focus the image distance would be negative and the picture upside down.
TEST(CameraState, TheFocalLengthForAnAngleStaysInsideTheFocusDistance) {
    struct Case {
        const char* what;
        float film, focus, fov;
    };
    const Case cases[] = {
        {"a new scene's camera at 75 degrees", 36, 10, 75},
        {"the default camera at its 60 degrees", 36, 10, 60},
        {"a wide angle", 36, 10, 120},
        {"a metre-scale scene's 36 mm film", 0.036f, 2, 50},
        {"a narrow angle focused far", 36, 1000, 10},
        {"a kilometre-scale scene's 36 mm film", 3.6e-5f, 0.002f, 50},
        {"36 mm film in units of 10 micrometres", 3600, 1e5f, 50},
    };
    for (const Case& k : cases) {
        CameraState c;
        c.filmWidth = k.film;
        c.focusDistance = k.focus;
        c.fov = k.fov;
        const float focal = c.updateFieldOfView();
        EXPECT_GT(focal, 0.0f) << k.what;
        EXPECT_LT(focal, k.focus) << k.what;
        EXPECT_TRUE(lensDefined(c.physicalSetup())) << k.what;
        // The lens shows the angle again.
        c.explicitFov = 0;
        const float angle = c.updateFieldOfView();
        EXPECT_NEAR(angle * 180 / 3.1415927f, k.fov, 1e-2) << k.what;
        EXPECT_NEAR(c.fov, k.fov, 1e-2) << k.what;
    }
}

// Focused inside every focal length the search may take, or inside its own focal length, the lens
// has no answer: it keeps the values it had.
TEST(CameraState, ALensFocusedInsideItsFocalLengthKeepsItsValues) {
    CameraState c;
    c.focusDistance = 0.00005f;  // below the shortest focal length searched
    c.fov = 75;
    EXPECT_FALSE(lensDefined(c.physicalSetup()));
    EXPECT_FLOAT_EQ(c.updateFieldOfView(), 5.0f);
    EXPECT_FLOAT_EQ(c.focalLength, 5.0f);
    c.explicitFov = 0;
    c.focusDistance = 4;  // inside the focal length of 5
    c.updateFieldOfView();
    EXPECT_FLOAT_EQ(c.fov, 75.0f);
    // The same lens focused beyond its focal length shows an angle again: the 36-unit film at
    // the image distance of 10.
    c.focusDistance = 10;
    c.updateFieldOfView();
    EXPECT_NEAR(c.fov, 2 * std::atan(1.8f) * 180 / 3.1415927f, 1e-2);
}

TEST(CameraState, LookAtBuildsAnOrthonormalFrame) {
    CameraState c;
    c.eye[1] = -10;
    c.frame[3][0] = 5;
    c.changed = 0;
    const float target[3] = {0, 0, 0};
    c.lookAt(target);
    const float right[3] = {1, 0, 0}, up[3] = {0, 0, 1}, z[3] = {0, -1, 0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(c.right[i], right[i], 1e-6);
        EXPECT_NEAR(c.up[i], up[i], 1e-6);
        EXPECT_NEAR(c.frame[2][i], z[i], 1e-6);
        EXPECT_NEAR(c.forward[i], -z[i], 1e-6);
    }
    EXPECT_FLOAT_EQ(c.frame[3][0], 5);  // the position stays
    EXPECT_EQ(c.changed, 1);

    // With Y up the world up is +Y.
    CameraState y;
    y.upAxisZ = 0;
    y.eye[2] = 10;
    y.lookAt(target);
    EXPECT_NEAR(y.up[1], 1, 1e-6);
    EXPECT_NEAR(y.right[0], 1, 1e-6);
}

TEST(CameraState, CopiesTakeTheNavigationFields) {
    CameraState a;
    a.rollAngle = 12;
    a.rollThreshold = 2;
    a.orbitPoint[1] = 5;
    a.eyeDistance = 0.065f;
    for (const CameraState& b : {CameraState(a), [&] {
                                     CameraState c;
                                     c = a;
                                     return c;
                                 }()}) {
        EXPECT_FLOAT_EQ(b.rollAngle, 12);
        EXPECT_FLOAT_EQ(b.rollThreshold, 2);
        EXPECT_FLOAT_EQ(b.orbitPoint[1], 5);
        EXPECT_FLOAT_EQ(b.eyeDistance, 0.065f);
    }
}

TEST(CameraState, CopiesShareTheName) {
    CameraState a;
    a.name = "Camera001";
    a.fov = 35;
    a.whiteBalance[2] = 0.5f;
    CameraState b;
    b = a;
    EXPECT_EQ(b.name, "Camera001");
    EXPECT_EQ(b.name.block(), a.name.block());
    EXPECT_FLOAT_EQ(b.fov, 35);
    EXPECT_FLOAT_EQ(b.whiteBalance[2], 0.5f);
}

TEST(CameraRef, TheLastHandleFreesTheCamera) {
    CameraRef a(new CameraState);
    a->name = "shared";
    CameraRef b = a;
    EXPECT_EQ(a.useCount(), 2);
    a.reset();
    EXPECT_FALSE(a);
    ASSERT_TRUE(b);
    EXPECT_EQ(b.useCount(), 1);
    EXPECT_EQ(b->name, "shared");
    b.reset();
    EXPECT_EQ(b.useCount(), 0);
}

TEST(CameraRef, AListGrowsAndShrinksWithItsHandles) {
    TsUtils::Table<CameraRef> cameras(100);
    CameraRef first(new CameraState);
    cameras.add(first);
    for (int i = 0; i < 150; ++i) cameras.add(CameraRef(new CameraState));
    EXPECT_EQ(first.useCount(), 2);
    cameras.setCount(1);
    EXPECT_EQ(cameras.count(), 1);
    EXPECT_EQ(first.useCount(), 2);
    EXPECT_EQ(cameras[0].get(), first.get());
}

// ---- GPU constants

// Camera coordinates of a world point through the constants' world-to-camera rows.
void toCamera(const HLSLCameraData& c, const float p[3], float out[3]) {
    for (int i = 0; i < 3; ++i)
        out[i] = p[0] * c.w2c_x[i] + p[1] * c.w2c_y[i] + p[2] * c.w2c_z[i] + c.w2c_offs[i];
}

TEST(CameraConstants, TheFrameMapsWorldPointsToCameraCoordinatesAndBack) {
    CameraState c;
    // Turned about the up axis and moved: looks along (1, 1, 0) / sqrt 2 with Z up.
    c.frame[3][0] = 3, c.frame[3][1] = -2, c.frame[3][2] = 1.5f;
    c.eye[0] = 3, c.eye[1] = -2, c.eye[2] = 1.5f;
    const float target[3] = {4, -1, 1.5f};
    c.lookAt(target);
    for (float& v : c.frame[0]) v *= 2;  // an unnormalised axis is normalised
    HLSLCameraData d{};
    c.fillCameraData(d);
    EXPECT_EQ(c.changed, 0);
    const float s = std::sqrt(0.5f);
    EXPECT_NEAR(d.c2w_z[0], s, 1e-6);
    EXPECT_NEAR(d.c2w_z[1], s, 1e-6);
    EXPECT_NEAR(d.c2w_x[0], s, 1e-6);
    EXPECT_NEAR(d.c2w_x[1], -s, 1e-6);
    EXPECT_FLOAT_EQ(d.c2w_offs[2], 1.5f);
    for (const float* row : {d.c2w_x, d.c2w_y, d.c2w_z, d.c2w_offs, d.w2c_x, d.w2c_y, d.w2c_z, d.w2c_offs})
        EXPECT_EQ(row[3], 1.0f);
    const struct { float camera[3]; } cases[] = {{{0, 0, 0}}, {{1, 0, 2}}, {{-0.5f, 2, 7}}, {{3, -1, 0.25f}}};
    for (const auto& k : cases) {
        float world[3], back[3];
        for (int i = 0; i < 3; ++i)
            world[i] = d.c2w_offs[i] + k.camera[0] * d.c2w_x[i] + k.camera[1] * d.c2w_y[i] +
                       k.camera[2] * d.c2w_z[i];
        toCamera(d, world, back);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], k.camera[i], 1e-5) << i;
    }
    // Without the changed flag the cached frame stays.
    c.frame[3][0] = 100;
    c.fillCameraData(d);
    EXPECT_FLOAT_EQ(d.c2w_offs[0], 3);
    c.changed = 1;
    c.fillCameraData(d);
    EXPECT_FLOAT_EQ(d.c2w_offs[0], 100);
    EXPECT_FLOAT_EQ(c.inverseWidth, 1.0f / 640);
    EXPECT_FLOAT_EQ(c.negatedInverseWidth, -1.0f / 640);
}

TEST(CameraConstants, LensClippingAndSizeValues) {
    CameraState c;
    c.fov = 90;
    c.renderWidth = 200, c.renderHeight = 100;
    c.filmWidth = 36, c.zoom = 2, c.imageDistance = 9;
    c.renderScale = 2;
    c.bladeRotation = 90;
    c.bladeCount = 6;
    HLSLCameraData d{};
    c.fillCameraData(d);
    EXPECT_FLOAT_EQ(d.precalc, 2.0f);
    EXPECT_FLOAT_EQ(d.hfov, 3.1415927f / 2);
    EXPECT_EQ(d.pxWidth, 200);
    EXPECT_EQ(d.pxHeight, 100);
    EXPECT_EQ(d.upAxis, 1);
    EXPECT_FLOAT_EQ(d.upscaleFactor, 2);
    EXPECT_EQ(d.clipNear, 0.0f);
    EXPECT_EQ(d.clipFar, 1e27f);
    EXPECT_FLOAT_EQ(d.pixelSpreadAngle, std::atan(2.0f / 200));
    EXPECT_EQ(d.initialPixelWidth, 0.0f);
    EXPECT_EQ(d.physProp.numSides, 6);
    EXPECT_FLOAT_EQ(d.physProp.sidesRotationRad, 3.1415927f / 2);
    EXPECT_FLOAT_EQ(d.physProp.apertureDist, 9);
    c.clipping = 1, c.clipNear = 0.5f, c.clipFar = 50;
    c.upAxisZ = 0;
    c.fillCameraData(d);
    EXPECT_EQ(d.clipNear, 0.5f);
    EXPECT_EQ(d.clipFar, 50.0f);
    EXPECT_EQ(d.upAxis, 0);
    // A near plane behind the camera, as a file may give it, clips nothing.
    for (const float near : {-5.0f, -std::numeric_limits<float>::infinity(), std::nanf("")}) {
        c.clipNear = near;
        c.fillCameraData(d);
        EXPECT_EQ(d.clipNear, 0.0f) << near;
        EXPECT_EQ(d.clipFar, 50.0f) << near;
    }
}

TEST(CameraConstants, CentreBiasGivesTheBiasPower) {
    const struct { float bias, power; } cases[] = {{1, 0.5f}, {-1, 2}, {0, 1}, {3, 0.25f}};
    for (const auto& k : cases) {
        CameraState c;
        c.centerBias = k.bias;
        HLSLCameraData d{};
        c.fillCameraData(d);
        EXPECT_FLOAT_EQ(d.physProp.biasPower, k.power) << k.bias;
        EXPECT_FLOAT_EQ(d.physProp.centerBias, k.bias);
    }
}

TEST(CameraConstants, CameraTypesFillTheirSharedMembers) {
    const struct {
        const char* what;
        int32_t flags;
        int32_t variant;
        float tilt, hShift, vShift, spread, pixelWidth;
        int32_t typeWord;
    } cases[] = {
        {"perspective keeps its shifts and tilt", kCameraPerspective | kCameraDepthOfField, 0, 0.25f, 0.1f,
         -0.2f, -1, 0, kCameraPerspective | kCameraDepthOfField},
        {"stereo spherical: panorama and half the eye distance", kCameraStereoSpherical, 0, 0.03f, 3.0f, 1.5f,
         -1, 0, kCameraStereoSpherical},
        {"spherical: panorama only", kCameraSpherical, 0, 0.25f, 3.0f, 1.5f, -1, 0, kCameraSpherical},
        {"stereo cube: half the eye distance", kCameraStereoCube6x1, 0, 0.03f, 0.1f, -0.2f, -1, 0,
         kCameraStereoCube6x1},
        {"orthographic: a pixel's width", kCameraOrthographic | kCameraVerticalTiltCorrection, 0, 0.25f, 0.1f,
         -0.2f, 0, 400.0f / 320, kCameraOrthographic | kCameraVerticalTiltCorrection},
        {"per-pixel offsets", kCameraPerspective, 1, 0.25f, 2 * std::tan(3.1415927f / 6) / 320,
         -2 * std::tan(3.1415927f / 6) / 320, -1, 0, kCameraPerPixelOffsets},
    };
    for (const auto& k : cases) {
        CameraState c;
        c.renderWidth = 320;
        c.lensFlags = k.flags;
        c.reserved0 = k.variant;
        c.lensShift = 0.25f, c.horizontalShift = 0.5f, c.horizontalOffset = 0.1f, c.verticalOffset = -0.2f;
        c.panoramaFovX = 3, c.panoramaFovY = 1.5f, c.eyeDistance = 0.06f;
        c.orthographicWidth = 400;
        HLSLCameraData d{};
        c.fillCameraData(d);
        EXPECT_EQ(d.physProp.cameraTypeAndFlags, k.typeWord) << k.what;
        EXPECT_FLOAT_EQ(d.physProp.vertTilt_or_eyeDistance, k.tilt) << k.what;
        EXPECT_FLOAT_EQ(d.physProp.horTilt, 0.5f) << k.what;
        EXPECT_FLOAT_EQ(d.physProp.horShift_or_panoCamFovX, k.hShift) << k.what;
        EXPECT_FLOAT_EQ(d.physProp.vertShift_or_panoCamFovY, k.vShift) << k.what;
        if (k.spread >= 0) {
            EXPECT_EQ(d.pixelSpreadAngle, k.spread) << k.what;
        }
        EXPECT_FLOAT_EQ(d.initialPixelWidth, k.pixelWidth) << k.what;
    }
}

TEST(CameraConstants, TheBlockWriterLeavesTheBytesPastTheConstants) {
    CameraState c;
    uint8_t block[256];
    std::memset(block, 0xAB, sizeof block);
    writeCameraBlock(c, block);
    for (size_t i = sizeof(HLSLCameraData); i < 256; ++i) EXPECT_EQ(block[i], 0xAB) << i;
    HLSLCameraData d;
    std::memcpy(&d, block, sizeof d);
    EXPECT_EQ(d.pxWidth, 640);
    EXPECT_FLOAT_EQ(d.c2w_z[1], 1.0f);  // the default camera looks along +Y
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
        camera.rotate(0, c.pitchChange);
        float view[3];
        EXPECT_NEAR(angleDegrees(viewOf(camera, view), up), c.angleFromUp, 1e-3);
        EXPECT_EQ(camera.changed, 1);
        EXPECT_EQ(camera.frame[3][0], 7.0f);  // the translation is kept
        expectOrthonormal(camera);
        // Never over the top: the right axis stays +x, the camera's up leans to +z.
        EXPECT_NEAR(camera.frame[0][0], 1.0f, 1e-5f);
        EXPECT_GT(camera.frame[1][2], 0.0f);
        // Further pitching the same way stays at the stop.
        camera.rotate(0, c.pitchChange);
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
        camera.rotate(c.yaw, 0);
        float view[3];
        viewOf(camera, view);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(view[k], c.view[k], 1e-5f) << k;
        expectOrthonormal(camera);
    }
}

TEST(CameraTurning, RollBelowTheThresholdWaitsUntilItIsReached) {
    CameraState camera;
    camera.changed = 0;
    camera.rollThreshold = 1.0f;
    const Rows upright = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
    camera.roll(0.5f);
    EXPECT_FLOAT_EQ(camera.rollAngle, 0.5f);
    EXPECT_EQ(camera.changed, 0);
    expectRows(camera.frame, upright, 1e-6f, "stored only");
    camera.roll(0.6f);
    EXPECT_FLOAT_EQ(camera.rollAngle, 1.1f);
    EXPECT_EQ(camera.changed, 1);
    const float q = float(1.1 * kPi / 180);
    const Rows rolled = {{std::cos(q), 0, std::sin(q)}, {-std::sin(q), 0, std::cos(q)}, {0, -1, 0}};
    expectRows(camera.frame, rolled, 1e-6f, "whole roll at once");
    // Back under the threshold takes the whole roll out again.
    camera.roll(-0.7f);
    EXPECT_NEAR(camera.rollAngle, 0.4f, 1e-6f);
    expectRows(camera.frame, upright, 1e-6f, "roll out");
    // The angle wraps at 360, keeping the sign.
    camera.rollAngle = 350;
    camera.roll(20);
    EXPECT_NEAR(camera.rollAngle, 10.0f, 1e-4f);
    camera.rollAngle = -350;
    camera.roll(-20);
    EXPECT_NEAR(camera.rollAngle, -10.0f, 1e-4f);
}

TEST(CameraTurning, TurningKeepsTheRollInForce) {
    CameraState camera;
    camera.rollThreshold = 0.5f;
    camera.roll(30);
    Rows rolled;
    std::copy(&camera.frame[0][0], &camera.frame[0][0] + 9, &rolled[0][0]);
    camera.rotate(0, 0);
    expectRows(camera.frame, rolled, 1e-5f, "no change");
    // A yaw about the world's up: the roll is still 30 degrees about the new view.
    camera.rotate(90, 0);
    float m[3][3];
    camera.rollMatrix(m);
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
        SCOPED_TRACE(::testing::Message() << c.yaw << " " << c.pitch);
        CameraState camera;
        const float start[3] = {0, -10, 0};
        std::copy(start, start + 3, camera.eye);
        std::copy(start, start + 3, camera.frame[3]);
        float before[3];
        for (int i = 0; i < 3; ++i)
            before[i] = -(camera.frame[i][0] * start[0] + camera.frame[i][1] * start[1] +
                          camera.frame[i][2] * start[2]);
        camera.orbit(c.yaw, c.pitch);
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
    camera.orbitPoint[1] = 20;
    Rows before;
    std::copy(&camera.frame[0][0], &camera.frame[0][0] + 9, &before[0][0]);
    camera.orbit(0, 0);
    expectRows(camera.frame, before, 1e-6f, "basis");
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(camera.frame[3][k], eye[k], 1e-5f);
}

TEST(CameraTurning, LevelledTransformTakesOutTiltAndRoll) {
    CameraState camera;
    camera.frame[3][2] = 2;
    camera.rollThreshold = 1;
    camera.rotate(0, 30);  // 30 degrees down
    camera.roll(15);
    // The view, not of unit length; the roll turns about it.
    for (int k = 0; k < 3; ++k) camera.forward[k] = -2.0f * camera.frame[2][k];
    Rows tilted;
    std::copy(&camera.frame[0][0], &camera.frame[0][0] + 9, &tilted[0][0]);
    CameraTransform t = camera.levelledTransform();
    const Rows upright = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
    expectRows(t.basis, upright, 1e-5f, "levelled");
    EXPECT_EQ(t.translation[2], 2.0f);
    expectRows(camera.frame, tilted, 0.0f, "the camera itself");
    // A camera without a forward direction counts as level: only the roll comes out.
    std::fill(camera.forward, camera.forward + 3, 0.0f);
    t = camera.levelledTransform();
    EXPECT_NEAR(t.basis[0][2], 0.0f, 1e-5f);
    EXPECT_NEAR(angleDegrees(t.basis[2], upright[2]), 30.0, 1e-3);
}

}  // namespace
}  // namespace nebx
