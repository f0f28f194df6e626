#include "src/renderer/core_camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "Data/records/camera.h"
#include "src/renderer/camera_parameters.h"
#include "src/renderer/frame_update.h"
#include "src/renderer/kernel_core_fixture_test.h"
#include "src/scene/camera_state.h"
#include "src/scene/scene.h"

using namespace nebx;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// The block as get leaves it for a default camera.
CameraParams paramsOf(const CameraState& camera) {
    CameraParams p{};
    readCameraParams(camera, p);
    p.cameraEnabled = 1;
    return p;
}

// ---- Camera parameters

TEST(CameraParams, MillimetreInputsBecomeSceneUnits) {
    CameraState camera;
    camera.sceneScale = 0.01f;
    CameraParams p = paramsOf(camera);
    p.focalLengthMm = 50;
    p.filmGateMm = 36;
    p.focusDistance = 200;
    p.fNumber = 2;
    writeCameraParams(p, camera);
    EXPECT_FLOAT_EQ(camera.focalLength, 5.0f);  // 0.001 / 0.01 x 50
    EXPECT_FLOAT_EQ(camera.filmWidth, 3.6f);
    EXPECT_FLOAT_EQ(camera.imageDistance, 5.0f * 200 / 195);
    EXPECT_FLOAT_EQ(camera.aperture, 2.5f);  // f over the f-number
    p.apertureOverride = 1;
    p.apertureMm = 10;
    writeCameraParams(p, camera);
    EXPECT_FLOAT_EQ(camera.aperture, 1.0f);
    // Focused at the focal length the image distance is infinite, as computed.
    p.focusDistance = camera.focalLength;
    writeCameraParams(p, camera);
    EXPECT_TRUE(std::isinf(camera.imageDistance));
}

TEST(CameraParams, TheMillimetreInputsFollowTheCameraUnlessTheyAlreadyGiveIt) {
    CameraState camera;
    camera.sceneScale = 0.01f;
    camera.filmWidth = 3.6f;
    camera.focalLength = 5.0f;
    camera.aperture = 0.5f;
    camera.fNumber = 10.0f;  // the aperture of its focal length
    CameraParams p{};
    readCameraParams(camera, p);
    // Nobody filled them: a read fills them from the camera's lengths.
    EXPECT_FLOAT_EQ(p.filmGateMm, 36.0f);
    EXPECT_FLOAT_EQ(p.focalLengthMm, 50.0f);
    EXPECT_FLOAT_EQ(p.apertureMm, 5.0f) << "unset: the aperture in force";
    const float lens[3] = {camera.filmWidth, camera.focalLength, camera.aperture};
    writeCameraParams(p, camera);
    EXPECT_NEAR(camera.filmWidth, lens[0], 1e-6f);
    EXPECT_NEAR(camera.focalLength, lens[1], 1e-6f);
    EXPECT_NEAR(camera.aperture, lens[2], 1e-6f);
    // Inputs that give the camera's lengths stay as typed.
    p.focalLengthMm = 35.0f;
    writeCameraParams(p, camera);
    readCameraParams(camera, p);
    EXPECT_EQ(p.focalLengthMm, 35.0f);
    // The block's unit scale is written; one that is not positive is not.
    p.metersScale = 0.001f;
    writeCameraParams(p, camera);
    EXPECT_FLOAT_EQ(camera.sceneScale, 0.001f);
    EXPECT_FLOAT_EQ(camera.focalLength, 35.0f);
    p.metersScale = 0.0f;
    writeCameraParams(p, camera);
    EXPECT_FLOAT_EQ(camera.sceneScale, 0.001f);
}

// The aperture in force in millimetres is what the override, switched on from it, keeps; a zero
// unit scale counts as the smallest one, as in set.
TEST(CameraParams, TheApertureInForceInMillimetresIsWhatTheOverrideKeeps) {
    const struct {
        float metersScale, aperture;
        double mm;
    } cases[] = {{0.01f, 0.5f, 5.0}, {1.0f, 0.0025f, 2.5}, {0.001f, 12.5f, 12.5}, {0.0f, 2000.0f, 2.0}};
    for (const auto& c : cases) {
        CameraState camera;
        camera.sceneScale = c.metersScale;
        camera.aperture = c.aperture;
        CameraParams p{};
        readCameraParams(camera, p);
        EXPECT_NEAR(p.apertureInForceMm(), c.mm, c.mm * 1e-6) << c.metersScale;
        p.apertureOverride = 1;
        p.apertureMm = float(p.apertureInForceMm());
        writeCameraParams(p, camera);
        EXPECT_NEAR(camera.aperture, c.aperture, c.aperture * 1e-6f) << c.metersScale;
    }
}

TEST(CameraParams, ACameraDrivenByItsFieldOfViewTakesANewAngleThroughItsLens) {
    CameraState camera;
    camera.sceneScale = 1.0f;
    camera.explicitFov = 1;
    camera.fov = 45.0f;
    camera.focusDistance = 10.0f;
    CameraParams p{};
    readCameraParams(camera, p);
    p.filmGateMm = 36.0f;
    p.focalLengthMm = 43.0f;
    p.fNumber = 8.0f;
    writeCameraParams(p, camera);
    EXPECT_FLOAT_EQ(camera.focalLength, 0.043f) << "the angle did not change: the typed length";
    p.fieldOfView = 25.0f;
    writeCameraParams(p, camera);
    // The lens now shows 25 degrees.
    EXPECT_NEAR(focalLengthForFov(25.0f * 3.1415927f / 180.0f, camera.physicalSetup()), camera.focalLength,
                1e-6f);
    EXPECT_GT(camera.focalLength, 0.043f);
    EXPECT_NEAR(camera.aperture, camera.focalLength / 8.0f, 1e-7f);
    EXPECT_FLOAT_EQ(camera.imageDistance,
                    camera.focalLength * camera.focusDistance / (camera.focusDistance - camera.focalLength));
    // Driven by the lens, the angle is only stored.
    p.useFieldOfView = 0;
    p.fieldOfView = 60.0f;
    p.focalLengthMm = 43.0f;
    writeCameraParams(p, camera);
    EXPECT_FLOAT_EQ(camera.focalLength, 0.043f);
}

// The empty scene's camera (the defaults at 0.01 m per unit, as a new scene leaves it) given the
// new scene's 75 degrees through the block, as the camera panel does: the lens is focused beyond
// its focal length, so the picture stands upright.
TEST(CameraParams, TheNewScenesCameraTakesItsAngleUpright) {
    CameraState camera;
    camera.fov = 60.0f;
    CameraParams p = paramsOf(camera);
    p.fieldOfView = 75.0f;
    writeCameraParams(p, camera);
    EXPECT_FLOAT_EQ(camera.filmWidth, 36.0f);
    EXPECT_FLOAT_EQ(camera.focusDistance, 10.0f);
    EXPECT_GT(camera.focalLength, 0.0f);
    EXPECT_LT(camera.focalLength, camera.focusDistance);
    EXPECT_GT(camera.imageDistance, camera.focalLength);
    // The image distance that 75 degrees over a 36-unit film needs: 18 / tan(37.5 degrees).
    EXPECT_NEAR(camera.imageDistance, 23.4573f, 1e-2f);
    EXPECT_NEAR(camera.aperture, camera.focalLength / camera.fNumber, 1e-6f);
    nebx::PhysicalCameraSetup setup = camera.physicalSetup();
    EXPECT_NEAR(physicalCameraAngle(setup) * 180.0f / 3.1415927f, 75.0f, 1e-2f);
    // The traced rays' spread is positive: not turned round.
    HLSLCameraData data{};
    camera.fillCameraData(data);
    EXPECT_GT(data.precalc, 0.0f);
    EXPECT_GT(data.physProp.apertureDist, 0.0f);
}

// A new angle whose focal length the lens can only reach beyond the focus keeps the old lens.
TEST(CameraParams, AnAngleOnlyReachableBeyondTheFocusKeepsTheLens) {
    CameraState camera;
    camera.sceneScale = 1.0f;
    CameraParams p = paramsOf(camera);
    p.filmGateMm = 36.0f;
    p.focalLengthMm = 0.05f;  // 0.00005 units
    p.focusDistance = 0.00006f;
    p.fieldOfView = 30.0f;
    writeCameraParams(p, camera);
    EXPECT_FLOAT_EQ(camera.focalLength, 0.00005f);
    EXPECT_GT(camera.imageDistance, 0.0f);
}

TEST(CameraParams, ZeroFNumberAndMetersScaleStayFinite) {
    CameraState camera;
    camera.sceneScale = 0;
    CameraParams p = paramsOf(camera);
    p.focalLengthMm = 50;
    p.filmGateMm = 36;
    p.focusDistance = 1e9f;
    p.fNumber = 0;
    writeCameraParams(p, camera);
    EXPECT_TRUE(std::isfinite(camera.focalLength));
    EXPECT_TRUE(std::isfinite(camera.filmWidth));
    EXPECT_TRUE(std::isfinite(camera.aperture));
    EXPECT_GT(camera.aperture, 0.0f);
    // The exposure of an f/0 camera is finite too.
    CameraExposure exposure;
    exposure.exposureMode = 1;
    exposure.fNumber = 0;
    float multipliers[3];
    computeExposureMultipliers(exposure, multipliers);
    for (float m : multipliers) EXPECT_TRUE(std::isfinite(m));
}

TEST(CameraParams, ClippingRule) {
    struct Case {
        float nearIn, farIn, nearOut, farOut;
    } cases[] = {{10, 5, 0, kNoFarClip}, {1, 1e30f, 1, kNoFarClip}, {1, 100, 1, 100}, {3, 3, 0, kNoFarClip}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.nearIn << " " << c.farIn);
        CameraState camera;
        CameraParams p = paramsOf(camera);
        p.clipping = 1;
        p.clipNear = c.nearIn;
        p.clipFar = c.farIn;
        writeCameraParams(p, camera);
        EXPECT_EQ(camera.clipping, 1);
        EXPECT_FLOAT_EQ(camera.clipNear, c.nearOut);
        EXPECT_FLOAT_EQ(camera.clipFar, c.farOut);
    }
}

TEST(CameraParams, OnlyChangedExposureFieldsRaiseTheFlag) {
    CameraState camera;
    CameraParams p = paramsOf(camera);
    EXPECT_FALSE(writeCameraParams(p, camera));
    p.iso = 400;
    EXPECT_TRUE(writeCameraParams(p, camera));
    EXPECT_FLOAT_EQ(camera.iso, 400);
    EXPECT_FALSE(writeCameraParams(p, camera));
    p.whiteBalance[1] = 0.5f;
    EXPECT_TRUE(writeCameraParams(p, camera));
    // A NaN never equals itself: stored again every time.
    p.exposureValue = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(writeCameraParams(p, camera));
    EXPECT_TRUE(writeCameraParams(p, camera));
    // The field of view marks the camera changed only when it differs.
    camera.changed = 0;
    p.exposureValue = 8;
    writeCameraParams(p, camera);
    EXPECT_EQ(camera.changed, 0);
    p.fieldOfView = 45;
    writeCameraParams(p, camera);
    EXPECT_EQ(camera.changed, 1);
    // Flags travel as their bits.
    p.depthOfField = 1;
    p.polygonalAperture = 1;
    writeCameraParams(p, camera);
    EXPECT_EQ(camera.lensFlags & 0x70, kCameraDepthOfFieldBit | kCameraPolygonalApertureBit);
    CameraParams back{};
    readCameraParams(camera, back);
    EXPECT_EQ(back.depthOfField, 1);
    EXPECT_EQ(back.verticalTiltCorrect, 0);
}

TEST(CameraParams, NavigationChangesOnlyForCollisionsEyeHeightAndTolerance) {
    NavigationSettings n;
    CameraParams p{};
    readNavigationParams(n, p);
    p.moveSpeed = 7;
    p.gravity = 1;
    EXPECT_FALSE(writeNavigationParams(p, n));
    EXPECT_FLOAT_EQ(n.moveSpeed, 7);
    p.eyeHeight = 2;
    EXPECT_TRUE(writeNavigationParams(p, n));
    EXPECT_FALSE(writeNavigationParams(p, n));
    p.collisions = 1;
    EXPECT_TRUE(writeNavigationParams(p, n));
}

TEST(CameraParams, GetKeepsTheCallersSnapSettings) {
    GizmoParams gizmo{};
    gizmo.mode = 3;
    gizmo.switches[1] = 1;
    gizmo.switchValues[1] = 0.5f;
    CameraParams p{};
    p.gizmo.switches[0] = 1;
    p.gizmo.switchValues[0] = 15;
    readGizmoParams(gizmo, p);
    EXPECT_EQ(p.gizmo.mode, 3);
    EXPECT_EQ(p.gizmo.switches[0], 1);
    EXPECT_EQ(p.gizmo.switches[1], 0);
    EXPECT_FLOAT_EQ(p.gizmo.switchValues[0], 15);
    EXPECT_FLOAT_EQ(p.gizmo.switchValues[1], 0);
}

// ---- Dolly, pick and framing

TEST(CameraHooks, DollyMovesByTheFactor) {
    struct Case {
        float factor;
        float targetY;
        float moved;  // along +y
    } cases[] = {
        {2, 10, 5},
        {0.5f, 10, -10},
        {2, 0.005f, 0.01f},
        {1, 10, 0},
    };
    const float position[3] = {0, 0, 0};
    const float zAxis[3] = {0, -1, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        const float target[3] = {0, c.targetY, 0};
        float move[3];
        dollyOffset(position, target, zAxis, c.factor, move);
        EXPECT_FLOAT_EQ(move[0], 0);
        EXPECT_FLOAT_EQ(move[1], c.moved);
        EXPECT_FLOAT_EQ(move[2], 0);
    }
    // A factor of 0 moves far, but by a finite step; a target on the camera moves along the view.
    float move[3];
    const float target[3] = {0, 10, 0};
    dollyOffset(position, target, zAxis, 0, move);
    EXPECT_TRUE(std::isfinite(move[1]));
    EXPECT_LT(move[1], 0);
    dollyOffset(position, position, zAxis, 2, move);
    EXPECT_FLOAT_EQ(move[1], 0.5f);
}

TEST(CameraHooks, PickResultFromTheRecord) {
    PickRecord r{};
    r.id = 3;
    r.distance = 4;
    r.direction[0] = 0.6f;
    r.direction[1] = 0.8f;
    r.extra[2] = 9;
    const float position[3] = {1, 1, 1};
    const float view[3] = {0, 1, 0};
    PickResult result;
    fillPickResult(r, position, view, result);
    EXPECT_FALSE(result.nothingHit);
    EXPECT_FLOAT_EQ(result.position[0], 3.4f);
    EXPECT_FLOAT_EQ(result.position[1], 4.2f);
    EXPECT_FLOAT_EQ(result.depth, 3.2f);
    EXPECT_FLOAT_EQ(result.extra[2], 9);
    r.id = kPickNothingHit | 3;
    fillPickResult(r, position, view, result);
    EXPECT_TRUE(result.nothingHit);
    EXPECT_EQ(result.objectIndex, -1);
    EXPECT_EQ(result.objectHandle, nullptr);
}

TEST(CameraHooks, FramingAPointOrNothingFails) {
    nebx::testing::LogLines log;
    CameraState camera;
    CameraParams p = paramsOf(camera);
    float transform[3][4], centre[3];
    const float empty[6] = {1e20f, 1e20f, 1e20f, -1e20f, -1e20f, -1e20f};
    EXPECT_FALSE(frameBox(empty, camera, transform, p, centre));
    EXPECT_EQ(log.count("Cannot frame view!"), 0);
    const float point[6] = {1, 2, 3, 1, 2, 3};
    EXPECT_FALSE(frameBox(point, camera, transform, p, centre));
    EXPECT_EQ(log.count("Cannot frame view!"), 1);
}

TEST(CameraHooks, WideFilmsWidenTheFramedRadius) {
    struct Case {
        int32_t width, height;
        float factor;
    } cases[] = {{1920, 1080, 1920.0f / 1080}, {1080, 1920, 1}, {500, 500, 1}};
    const float box[6] = {-1, -1, -1, 1, 1, 1};
    const float radius = std::sqrt(3.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        CameraState camera;
        camera.renderWidth = c.width;
        camera.renderHeight = c.height;
        camera.frame[3][1] = -10;
        camera.lensFlags = kCameraOrthographic;
        CameraParams p = paramsOf(camera);
        float transform[3][4], centre[3];
        ASSERT_TRUE(frameBox(box, camera, transform, p, centre));
        EXPECT_NEAR(p.orthographicWidth, 2 * radius * c.factor, 1e-4f);
        EXPECT_FLOAT_EQ(transform[1][3], -10);  // an orthographic camera keeps its place
        // Perspective: the distance from the centre is radius / sin(fov / 2).
        camera.lensFlags = 0;
        p.fieldOfView = 60;
        ASSERT_TRUE(frameBox(box, camera, transform, p, centre));
        EXPECT_NEAR(p.focusDistance, radius * c.factor / 0.5f, 1e-4f);
        EXPECT_NEAR(transform[1][3], -p.focusDistance, 1e-4f);
    }
}

// ---- Through the hub and the core

class CoreCameraTest : public nebx::testing::KernelCoreTest {
protected:
    CoreCameraTest() : KernelCoreTest(48, 32) {}
    void loadCube() {
        buildCore(1);
        ASSERT_TRUE(core && core->scene());
        SceneLoadOptions options;
        ASSERT_TRUE(core->loadScene("../../samples/cube.tsscene", -1, options, nullptr));
        ASSERT_TRUE(core->setRenderSize(coreWidth, coreHeight));
    }
};

TEST_F(CoreCameraTest, GetAndSetCameraParams) {
    ASSERT_NO_FATAL_FAILURE(loadCube());
    CameraState& camera = *core->scene()->activeCameraState();
    CameraParams* p = core->getCameraParams();
    EXPECT_EQ(p->editing, 1);
    EXPECT_FLOAT_EQ(p->metersScale, camera.sceneScale);
    EXPECT_FLOAT_EQ(p->fNumber, 8);
    // The block's lens lengths in millimetres give the scene units of the file's metre scale.
    p->focalLengthMm = 50;
    p->filmGateMm = 36;
    p->iso = 800;
    p->moveSpeed = 3;
    p->gizmo.mode = 2;
    core->setCameraParams();
    EXPECT_EQ(p->editing, 0);
    EXPECT_FLOAT_EQ(camera.focalLength, 0.001f / camera.sceneScale * 50);
    EXPECT_FLOAT_EQ(camera.iso, 800);
    EXPECT_FLOAT_EQ(core->navigation().moveSpeed, 3);
    EXPECT_FALSE(core->navigationChanged());
    EXPECT_EQ(internals(core).gizmoParams().mode, 2);
    // Slot 4 clear: the camera stays, gizmo and navigation settings are still written.
    p = core->getCameraParams();
    p->cameraEnabled = 0;
    p->iso = 100;
    p->eyeHeight = 3;
    core->setCameraParams();
    EXPECT_FLOAT_EQ(camera.iso, 800);
    EXPECT_FLOAT_EQ(core->navigation().eyeHeight, 3);
    EXPECT_TRUE(core->navigationChanged());
}

TEST_F(CoreCameraTest, FramingTheCubePutsItsBoundsInsideTheView) {
    ASSERT_NO_FATAL_FAILURE(loadCube());
    const float* box = core->scene()->bounds();
    ASSERT_LT(box[0], box[3]);
    CameraState& camera = *core->scene()->activeCameraState();
    // Start from far away and off to the side.
    camera.frame[3][0] = 30;
    camera.frame[3][1] = -40;
    camera.frame[3][2] = 9;
    CameraParams params = *core->getCameraParams();
    float transform[3][4], centre[3];
    ASSERT_TRUE(core->frameView(transform, params, centre));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(centre[i], 0.5f * (box[i] + box[i + 3]), 1e-5f);
    EXPECT_FLOAT_EQ(camera.frame[3][0], 30);  // the camera itself waits for the caller

    const float halfWidth = std::tan(params.fieldOfView * 0.5f * 3.1415927f / 180);
    const float halfHeight = halfWidth * float(camera.renderHeight) / float(camera.renderWidth);
    for (int corner = 0; corner < 8; ++corner) {
        float p[3], local[3];
        for (int i = 0; i < 3; ++i) p[i] = (corner >> i) & 1 ? box[i + 3] : box[i];
        for (int axis = 0; axis < 3; ++axis) {
            local[axis] = 0;
            for (int i = 0; i < 3; ++i) local[axis] += (p[i] - transform[i][3]) * transform[i][axis];
        }
        const float depth = -local[2];
        ASSERT_GT(depth, 0) << corner;
        EXPECT_LE(std::fabs(local[0] / depth), halfWidth) << corner;
        EXPECT_LE(std::fabs(local[1] / depth), halfHeight) << corner;
    }
}

// The camera exposed as a physical one at f/8.
void exposePhysically(CameraState& camera, float shutterSpeed, float iso) {
    camera.exposureMode = 1;
    camera.fNumber = 8;
    camera.shutterSpeed = shutterSpeed;
    camera.iso = iso;
}

// The beauty keeps an image's samples at one scale, the exposure's power of two: a converged
// pixel is not traced again, so an ISO that moves the scale starts the image again, and one
// within the scale only composites anew.
TEST_F(CoreCameraTest, AnExposureThatMovesTheBeautysScaleStartsTheImageAgain) {
    ASSERT_NO_FATAL_FAILURE(loadCube());
    CameraState& camera = *core->scene()->activeCameraState();
    exposePhysically(camera, 300, 100);
    ASSERT_NO_FATAL_FAILURE(renderFrames(4));
    ASSERT_EQ(core->sampleCount(), 4);
    camera.iso = 200;  // twice the exposure: the scale doubles
    ASSERT_NO_FATAL_FAILURE(renderFrames(1));
    EXPECT_EQ(core->sampleCount(), 1);
    ASSERT_NO_FATAL_FAILURE(renderFrames(3));
    ASSERT_EQ(core->sampleCount(), 4);
    camera.iso = 200.5f;  // a little more: the same power of two
    ASSERT_NO_FATAL_FAILURE(renderFrames(1));
    EXPECT_EQ(core->sampleCount(), 5);
}

// On one device and on two, whose frames show the set the frame before traced.
class BeautyScaleTest : public nebx::testing::KernelCoreTest, public ::testing::WithParamInterface<int> {
protected:
    BeautyScaleTest() : KernelCoreTest(48, 32) {}
    void SetUp() override {
        KernelCoreTest::SetUp();
        buildCore(GetParam());
        ASSERT_TRUE(core && core->scene());
        SceneLoadOptions options;
        ASSERT_TRUE(core->loadScene("../../samples/cube.tsscene", -1, options, nullptr));
        ASSERT_TRUE(core->setRenderSize(coreWidth, coreHeight));
    }
    // The mean of the picture the window shows, after the exposure, 0 to 255.
    double displayedMean() {
        std::vector<uint8_t> image(size_t(coreWidth) * size_t(coreHeight) * 4);
        EXPECT_TRUE(core->copyBeauty(image.data(), false, false, false));
        double sum = 0;
        for (size_t i = 0; i < image.size(); ++i)
            if (i % 4 != 3) sum += image[i];
        return sum / (double(coreWidth) * coreHeight * 3);
    }
};

// Half the ISO halves the beauty's scale: the frame after the change already shows the image at
// the new exposure (two devices show the set traced before it, under its own scale), not one
// frame at the old brightness that flashes as the user turns the dial.
TEST_P(BeautyScaleTest, TheFrameAfterANewScaleShowsTheNewExposure) {
    CameraState& camera = *core->scene()->activeCameraState();
    exposePhysically(camera, 4, 1600);
    ASSERT_NO_FATAL_FAILURE(renderFrames(8));
    const double before = displayedMean();
    camera.iso = 800;
    ASSERT_NO_FATAL_FAILURE(renderFrames(1));
    ASSERT_EQ(core->sampleCount(), 1);
    const double first = displayedMean();
    ASSERT_NO_FATAL_FAILURE(renderFrames(4));
    const double settled = displayedMean();
    ASSERT_LT(settled, 0.9 * before) << "half the exposure is darker";
    EXPECT_NEAR(first, settled, 0.03 * settled + 0.5) << "before " << before;
}

INSTANTIATE_TEST_SUITE_P(Devices, BeautyScaleTest, ::testing::Values(1, 2));

TEST_F(CoreCameraTest, ActiveCameraDollyAndNavigationBits) {
    ASSERT_NO_FATAL_FAILURE(loadCube());
    Scene& scene = *core->scene();
    CameraState& camera = *scene.activeCameraState();
    const float before = camera.frame[3][1];
    camera.focusDistance = 6;
    core->dollyCamera(2, nullptr);
    EXPECT_NEAR(camera.frame[3][1], before + 3, 1e-5f);
    EXPECT_EQ(camera.changed, 1);

    // Index out of range: nothing but a restart; the active one: nothing at all.
    core->renderFrame(0, nullptr, nullptr);
    ASSERT_GT(core->sampleCount(), 0);
    core->setActiveCamera(0);
    EXPECT_GT(core->sampleCount(), 0);
    core->setActiveCamera(5);
    EXPECT_EQ(scene.activeCamera(), 0);
    EXPECT_EQ(core->sampleCount(), 0);

    EXPECT_EQ(core->setNavigationBits(0x5, true), 0x5u);
    EXPECT_EQ(core->setNavigationBits(0x2, true), 0x7u);
    EXPECT_EQ(core->setNavigationBits(0x1, false), 0x7u);
    EXPECT_EQ(core->setNavigationBits(0x6, false), 0x6u);
    EXPECT_EQ(core->setNavigationBits(0, true), 0u);

    core->setGizmoInteraction(true, 2);
    EXPECT_TRUE(core->gizmoInteractionActive());
    EXPECT_EQ(core->gizmoInteractionMode(), 2);
    core->setGizmoInteraction(false, 0);
    EXPECT_FALSE(core->gizmoInteractionActive());
}

}  // namespace

namespace {

TEST_F(CoreCameraTest, ZoomStepsTowardsOrAwayFromThePointByAtLeastACentimetre) {
    ASSERT_NO_FATAL_FAILURE(loadCube());
    CameraState& camera = *core->scene()->activeCameraState();
    const struct {
        float distance, factor, step;  // the point straight ahead (+y); the camera's move along y
    } cases[] = {
        {6, 1.5f, 2}, {6, 1 / 1.5f, -3}, {0.004f, 1.5f, 0.01f}, {0.004f, 1 / 1.15f, -0.01f}, {6, 1, 0}};
    for (const auto& c : cases) {
        const float y = camera.frame[3][1];
        const float point[3] = {camera.frame[3][0], y + c.distance, camera.frame[3][2]};
        core->zoomCamera(c.factor, point);
        EXPECT_NEAR(camera.frame[3][1] - y, c.step, 1e-4f) << c.distance << " " << c.factor;
    }
    // Without a point: the focus point.
    camera.focusDistance = 6;
    const float y = camera.frame[3][1];
    core->zoomCamera(3, nullptr);
    EXPECT_NEAR(camera.frame[3][1] - y, 4, 1e-4f);
}

TEST_F(CoreCameraTest, FramingAndPivotsFollowTheSelection) {
    ASSERT_NO_FATAL_FAILURE(loadCube());
    Scene& scene = *core->scene();
    SceneObjectTree& tree = scene.objectTree();
    int32_t cube = -1;
    for (int32_t i = 0; i < tree.count(); ++i)
        if (tree.objects[i].instanceId >= 0) cube = i;
    ASSERT_GE(cube, 0);
    // An object without geometry adds nothing to the selection's box: nothing to frame, even
    // though the scene has its cube.
    const int32_t empty = tree.addObject(nullptr, "empty", -1, -1, 0);
    scene.selection().ids.insert(uint32_t(empty));
    TsUtils::Table<int32_t> ids{-1};
    CameraParams params = *core->getCameraParams();
    float transform[3][4], centre[3];
    EXPECT_FALSE(core->frameView(transform, params, centre));
    ids.clear();
    ids.add(cube);
    scene.selectObjects(ids, kSelectReplace, nullptr, nullptr);
    ASSERT_TRUE(core->frameView(transform, params, centre));
    EXPECT_NEAR(centre[2], 1.0f, 1e-4f);

    const float pivot[3] = {1, 2, 3};
    core->setObjectsPivot(nullptr, pivot);
    EXPECT_FLOAT_EQ(tree.objects[cube].pivot[2], 3);
    EXPECT_FLOAT_EQ(tree.objects[empty].pivot[2], 0);
    ids.clear();
    ids.add(empty);
    ids.add(9999);  // outside the tree: skipped
    core->setObjectsPivot(&ids, pivot);
    EXPECT_FLOAT_EQ(tree.objects[empty].pivot[1], 2);
}

}  // namespace

namespace {

// A stand-in for the scene's GPU queries: one record straight ahead, 5 units away.
bool recordAhead(void* user, Scene& scene, int32_t x0, int32_t x1, int32_t y0, int32_t y1, int32_t mode,
                 TsUtils::Table<PickRecord>& out) {
    auto* modes = static_cast<std::vector<int32_t>*>(user);
    modes->push_back(mode);
    EXPECT_EQ(x0, x1);
    EXPECT_EQ(y0, y1);
    const CameraState& camera = *scene.activeCameraState();
    PickRecord r{};
    r.id = 0;
    r.distance = 5;
    for (int i = 0; i < 3; ++i) r.direction[i] = -camera.frame[2][i];
    out.add(r);
    return true;
}

TEST_F(CoreCameraTest, PickAnswersFromTheSceneRecords) {
    ASSERT_NO_FATAL_FAILURE(loadCube());
    PickResult result;
    std::vector<int32_t> modes;
    core->setPickRecordSource(recordAhead, &modes);
    core->pick(24, 16, result, true);
    EXPECT_EQ(modes, (std::vector<int32_t>{2}));
    EXPECT_FALSE(result.nothingHit);
    EXPECT_EQ(result.objectIndex, 0);
    EXPECT_NEAR(result.depth, 5.0f, 1e-5f);
    const CameraState& camera = *core->scene()->activeCameraState();
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(result.position[i], camera.frame[3][i] - 5 * camera.frame[2][i], 1e-4f) << i;
    core->setPickRecordSource(nullptr, nullptr);
}

// Without a source of its own the pick asks the scene's GPU query: the cube's pixel answers the
// cube, a pixel of the sky nothing.
TEST_F(CoreCameraTest, APickAtTheCubesPixelAnswersTheCube) {
    ASSERT_NO_FATAL_FAILURE(loadCube());
    core->renderFrame(0, nullptr, nullptr);
    SceneObjectTree& tree = core->scene()->objectTree();
    int32_t cube = -1;
    for (int32_t i = 0; i < tree.count(); ++i)
        if (tree.objects[i].instanceId >= 0) cube = i;
    ASSERT_GE(cube, 0);
    PickResult result;
    core->pick(coreWidth / 2, coreHeight / 2, result, true);
    ASSERT_FALSE(result.nothingHit);
    EXPECT_EQ(result.objectIndex, cube);
    EXPECT_GT(result.depth, 0.0f);
    core->pick(coreWidth / 2, 0, result, true);
    EXPECT_TRUE(result.nothingHit);
    EXPECT_EQ(result.objectIndex, -1);
}

}  // namespace
