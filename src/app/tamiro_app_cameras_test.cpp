// Cameras on the real renderer with the render sample: the camera values between the scene
// properties and the core both ways, the rendered view following the Camera tab's values,
// smooth changes stepped under a hand-set clock, framing, the way back to the scene camera,
// and the movement keys' moves as camera entries under a hand-set tick.
//
// The core's headers use Qt's keywords as names: they come before any Qt header.
#include "Data/records/camera.h"
#include "Data/path_tracing_kernels.h"
#include "src/gpu/ray_pipeline_stubs_test.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/camera_state.h"
#include "src/scene/light_object.h"
#include "src/scene/live_sync.h"
#include "src/scene/scene.h"
#include "src/scene/scene_lights.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/os/tick_count.h"
#include "src/animation/application_animations.h"
#include "src/animation/camera_config.h"
#include "src/app/shortcut_table.h"
#include "src/app/tamiro_app.h"
#include "src/app/testdata/app_loop_support.h"
#include "src/app/testdata/real_core_app_test.h"
#include "src/app/testdata/test_clock.h"
#include "src/editing/camera_actions.h"
#include "src/editing/undo_stack.h"
#include "src/renderer/tamiro_hub.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"
#include "src/properties/property.h"
#include "src/properties/property_list.h"
#include "src/properties/variant.h"
#include "src/scene_states/scene_state_manager.h"
#include "src/scene_states/sub_state_store.h"

namespace kestrix {
namespace {

uint32_t g_tick = 0;
uint32_t handTick() { return g_tick; }

// The fake window, noting the scene-state labels the camera cards are given.
class LabelWindow : public testing::FakeMainWindow {
public:
    explicit LabelWindow(testing::FakeMachine& m) : FakeMainWindow(m), m_machine(m) {}
    void refreshSceneStates() override { m_machine.record("scene states refreshed"); }
    void showCameraSceneState(nebx::CameraConfig* camera, const QString& name) override {
        m_machine.record("label " + camera->objectName().toStdString() + " " + name.toStdString());
    }

private:
    testing::FakeMachine& m_machine;
};

class CameraAppTest : public testing::RealCoreAppTest {
protected:
    void TearDown() override {
        kxos::setTickSource(nullptr);
        testing::removeTestClock();
        RealCoreAppTest::TearDown();
    }
    // The scene states "Dark" (exposure 0) and "Bright" (exposure 2) after those there are; the
    // index of "Dark".
    int makeDarkAndBright(nebx::Property& exposure) {
        const int first = int(app->sceneStatesController().manager().states.size());
        setRecorded(exposure, 0.0f);
        app->editing().createSceneStateWithUndo("Dark", first, true);
        setRecorded(exposure, 2.0f);
        app->editing().createSceneStateWithUndo("Bright", first + 1, true);
        return first;
    }
    // Sets the property as an edit the scene states record, as a panel's change is.
    void setRecorded(nebx::Property& property, float value) {
        const nebx::Variant old = property.value();
        nebx::Variant v;
        v.setFloat(value);
        property.setValue(v);
        app->sceneStatesController().manager().store.recordPropertyChange(property, old);
    }
    void startReal(const QString& scene = QString(KESTRIX_SAMPLES_PATH) + "/render_sample.tsscene") {
        ASSERT_NO_FATAL_FAILURE(testing::startOnRealCore(machine, app, [this](AppServices& services) {
            services.createMainWindow = [this](TamiroApp&) { return std::make_unique<LabelWindow>(machine); };
        }));
        ASSERT_TRUE(app->sceneFiles().openSceneFile(scene));
        ASSERT_TRUE(camera());
    }
    nebx::TamiroCore& core() { return *app->core()->tamiroCore(); }
    nebx::CameraState* camera() { return core().scene() ? core().scene()->activeCameraState() : nullptr; }
    SceneProps& props() { return *app->sceneProps(); }

    // The final image after a restart and that many frames.
    QImage render(int frames, const char* name) {
        app->onResolutionChange(160, 90, false, 0, 0, nullptr);
        core().resetAccumulation(true, false);
        for (int i = 0; i < frames; ++i) app->frameLoop().renderFrame();
        const QImage image = testing::finalImage(*app);
        testing::keepImage(image, "KESTRIX_CAMERA_IMAGES", QString("") + name + ".png");
        return image;
    }
    static double difference(const QImage& a, const QImage& b) {
        return testing::meanChannelDifference(a, b);
    }
    // The cube sample with one more view, "Side", standing off to the right.
    QString cubeWithSideView() {
        QFile sample(QString(KESTRIX_SAMPLES_PATH) + "/cube.tsscene");
        EXPECT_TRUE(sample.open(QIODevice::ReadOnly));
        QByteArray text = sample.readAll();
        text +=
            "\nRenderView view_Side {\n  transform=Transform(Matrix(Vector(0, 1, 0), Vector(0, 0, 1), "
            "Vector(1, 0, 0)), Vector(9, 0, 2));\n  fov=0.6;\n  dont_affect_settings=1;\n  scene_name=\"Side\";\n}\n";
        const std::string path = home.path("tmp") + "/two_views.tsscene";
        QFile out(QString::fromStdString(path));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text);
        return QString::fromStdString(path);
    }
    nebx::CameraView poseAt(float x) {
        nebx::CameraView pose = app->cameraController().currentCameraPose();
        pose.transform[9] = x;
        pose.renderWidth = pose.renderHeight = 0;
        pose.cameraType = -1;
        pose.savedCamera = -1;
        return pose;
    }
    nebx::CameraParams params() {
        nebx::CameraParams p;
        std::memcpy(&p, core().getCameraParams(), sizeof p);
        core().setCameraParams();
        return p;
    }
};

// ---- Camera values both ways

TEST_F(CameraAppTest, TheCoresCameraAndTheScenePropertiesConvertBothWays) {
    startReal();
    nebx::CameraState& c = *camera();
    const double scale = c.sceneScale;
    // Core to properties: the lens lengths in millimetres of the scene's unit scale.
    EXPECT_DOUBLE_EQ(props().renderMetersScale(), scale);
    EXPECT_NEAR(props().camFilmGateMM(), c.filmWidth * scale * 1000.0, 1e-3);
    EXPECT_NEAR(props().camFocalLengthMM(), c.focalLength * scale * 1000.0, 1e-3);
    EXPECT_NEAR(props().camFov(), c.fov, 1e-4);
    EXPECT_EQ(props().camUseFov(), c.explicitFov != 0);
    c.clipFar = 2e12f;
    c.clipping = 1;
    app->cameraController().syncCameraProperties(false);
    EXPECT_DOUBLE_EQ(props().camClipFar(), 1e12) << "shown capped";
    EXPECT_TRUE(props().camClipEnabled());

    // Properties to core.
    const struct {
        double far;
        float expected;
    } clips[] = {{1e12, 1e27f}, {5e12, 1e27f}, {1e11, 1e11f}, {250.0, 250.0f}};
    props().setCamClipNear(1.0);
    for (const auto& row : clips) {
        props().setCamClipFar(row.far);
        EXPECT_FLOAT_EQ(c.clipFar, row.expected) << row.far;
    }
    props().setCamUseFov(false);
    props().setCamFilmGateMM(24.0);
    props().setCamFocalLengthMM(70.0);
    EXPECT_FLOAT_EQ(c.filmWidth, float(0.001 / scale * 24.0));
    EXPECT_FLOAT_EQ(c.focalLength, float(0.001 / scale * 70.0));
    props().setCamFNumber(2.8);
    props().setCamISO(800.0);
    props().setCamWhiteBalance(QColor::fromRgbF(1.0, 0.5, 0.25));
    EXPECT_FLOAT_EQ(c.fNumber, 2.8f);
    EXPECT_FLOAT_EQ(c.iso, 800.0f);
    EXPECT_NEAR(c.whiteBalance[1], 0.5f, 1e-4f);
    EXPECT_NEAR(c.whiteBalance[2], 0.25f, 1e-4f);
    props().setCamMoveSpeed(3.5);
    EXPECT_FLOAT_EQ(core().navigation().moveSpeed, 3.5f);
    // The type goes into the camera's low four bits, for 0 to 15 only.
    for (const int type : {5, 16, -1, 0}) {
        props().setCamType(type);
        EXPECT_EQ(c.lensFlags & nebx::kCameraTypeMask, type == 5 ? 5 : 0) << type;
        if (type == 5) props().setCamType(0);
    }
    // And the core's values come back unchanged through the properties.
    app->cameraController().syncCameraProperties(false);
    EXPECT_NEAR(props().camFocalLengthMM(), 70.0, 1e-3);
    EXPECT_NEAR(props().camFilmGateMM(), 24.0, 1e-3);
    EXPECT_NEAR(props().camFNumber(), 2.8, 1e-6);
}

// Halfway through a transition each blended lens value stands halfway between its ends.
TEST_F(CameraAppTest, ATransitionBlendsTheLensValuesBetweenItsEnds) {
    startReal();
    nebx::CameraParams from = params(), to = from;
    struct Row {
        float nebx::CameraParams::*field;
        float from, to;
        double (SceneProps::*shown)() const;
    } rows[] = {
        {&nebx::CameraParams::orthographicWidth, 100, 300, &SceneProps::camOrthoWidth},
        {&nebx::CameraParams::filmGateMm, 36, 24, &SceneProps::camFilmGateMM},
        {&nebx::CameraParams::zoom, 1, 2, &SceneProps::camZoomFactor},
        {&nebx::CameraParams::focusDistance, 10, 20, &SceneProps::camFocusDistance},
        {&nebx::CameraParams::fNumber, 8, 4, &SceneProps::camFNumber},
        {&nebx::CameraParams::iso, 100, 300, &SceneProps::camISO},
        {&nebx::CameraParams::shutterSpeed, 50, 250, &SceneProps::camShutterSpeed},
        {&nebx::CameraParams::verticalTilt, 0, 0.25f, &SceneProps::camVertTilt},
        {&nebx::CameraParams::horizontalTilt, 0, -0.25f, &SceneProps::camHorTilt},
        {&nebx::CameraParams::verticalShift, 0, 0.125f, &SceneProps::camVertShift},
        {&nebx::CameraParams::horizontalShift, 0, -0.125f, &SceneProps::camHorShift},
        {&nebx::CameraParams::exposureValue, 8, 12, &SceneProps::camExposureValue},
        {&nebx::CameraParams::apertureMm, 12, 30, &SceneProps::camApertureSizeMM},
        {&nebx::CameraParams::centerBias, 0, 0.5f, &SceneProps::camDofCenterBias},
        {&nebx::CameraParams::anisotropy, 0, -0.5f, &SceneProps::camDofAniso},
        {&nebx::CameraParams::apertureRotation, 10, 40, &SceneProps::camDofRotation},
    };
    for (const Row& r : rows) {
        from.*r.field = r.from;
        to.*r.field = r.to;
    }
    app->cameraController().interpolateCameraProps(0.5, from, to);
    for (const Row& r : rows) EXPECT_NEAR((props().*r.shown)(), 0.5 * (r.from + r.to), 1e-5) << (&r - rows);
}

// The switches and counts of the lens do not blend: each keeps the from-camera's value along
// the way and takes the to-camera's at the end; the depth of field is on along the way only
// where both cameras have it. Both ends the same (a camera loaded as it is) is the camera's own.
TEST_F(CameraAppTest, ATransitionSwitchesTheLensSwitchesAtItsEnd) {
    startReal();
    const nebx::CameraParams base = params();
    struct Row {
        const char* name;
        void (*set)(nebx::CameraParams&, bool);
        bool (*shown)(const SceneProps&);
    } rows[] = {
        {"depth of field", [](nebx::CameraParams& p, bool on) { p.depthOfField = on; },
         [](const SceneProps& s) { return s.camDof(); }},
        {"aperture override", [](nebx::CameraParams& p, bool on) { p.apertureOverride = on; },
         [](const SceneProps& s) { return s.camApertureSizeOverride(); }},
        {"polygonal aperture", [](nebx::CameraParams& p, bool on) { p.polygonalAperture = on; },
         [](const SceneProps& s) { return s.camDofPolygonal(); }},
        {"sides", [](nebx::CameraParams& p, bool on) { p.apertureSides = on ? 7 : 5; },
         [](const SceneProps& s) { return s.camDofNumSides() == 7; }},
        {"exposure mode", [](nebx::CameraParams& p, bool on) { p.exposureMode = on ? 2 : 1; },
         [](const SceneProps& s) { return s.camExposureMode() == 2; }},
        {"tilt correction", [](nebx::CameraParams& p, bool on) { p.verticalTiltCorrect = on; },
         [](const SceneProps& s) { return s.camVertTiltCorrection(); }},
        {"clipping", [](nebx::CameraParams& p, bool on) { p.clipping = on; },
         [](const SceneProps& s) { return s.camClipEnabled(); }},
    };
    for (const Row& r : rows) {
        for (const bool fromOn : {false, true}) {
            SCOPED_TRACE(std::string(r.name) + (fromOn ? " from on" : " from off"));
            nebx::CameraParams from = base, to = base;
            r.set(from, fromOn);
            r.set(to, !fromOn);
            CameraController& cameras = app->cameraController();
            cameras.interpolateCameraProps(0.0, from, to);
            EXPECT_EQ(r.shown(props()), fromOn) << "the start";
            cameras.interpolateCameraProps(0.5, from, to);
            const bool dof = r.set == rows[0].set;
            EXPECT_EQ(r.shown(props()), dof ? false : fromOn) << "along the way";
            cameras.interpolateCameraProps(1.0, from, to);
            EXPECT_EQ(r.shown(props()), !fromOn) << "the end";
            for (const bool on : {true, false}) {
                r.set(to, on);
                cameras.interpolateCameraProps(0.0, to, to);
                EXPECT_EQ(r.shown(props()), on) << "loaded as it is";
            }
        }
    }
}

// A camera without a far plane keeps none through a transition and as it is loaded (both ends
// the same, every frame of a saved camera's animation): its far clip shows as the distance that
// means none, and the core's camera has no far plane, where the blend of two such ends gave a
// far plane a float step short of it.
TEST_F(CameraAppTest, NoFarPlaneStaysNoneThroughATransition) {
    startReal();
    nebx::CameraParams base = params();
    base.clipping = 1;
    base.clipNear = 1.0f;
    const struct {
        float from, to;
        double t, shown;
        float inCamera;
    } rows[] = {{nebx::kNoFarClip, nebx::kNoFarClip, 0.0, 1e12, nebx::kNoFarClip},
                {nebx::kNoFarClip, nebx::kNoFarClip, 0.5, 1e12, nebx::kNoFarClip},
                {FLT_MAX, nebx::kNoFarClip, 1.0, 1e12, nebx::kNoFarClip},
                {nebx::kNoFarClip, 250.0f, 1.0, 250.0, 250.0f},
                {250.0f, nebx::kNoFarClip, 1.0, 1e12, nebx::kNoFarClip}};
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.from << " to " << r.to << " at " << r.t);
        props().setCamClipFar(10.0);
        nebx::CameraParams from = base, to = base;
        from.clipFar = r.from;
        to.clipFar = r.to;
        app->cameraController().interpolateCameraProps(r.t, from, to);
        EXPECT_TRUE(props().camClipEnabled());
        EXPECT_EQ(props().camClipFar(), r.shown)
            << QString::number(props().camClipFar(), 'g', 12).toStdString();
        EXPECT_EQ(camera()->clipFar, r.inCamera);
    }
}

// A saved camera with a wide polygonal aperture comes back with all of its lens and its
// exposure, over a camera left with another: the camera's constants carry it, and the image is
// blurred as the lens says.
TEST_F(CameraAppTest, ASavedCameraComesBackWithItsDepthOfFieldAndExposure) {
    startReal();
    testing::installTestClock(1000000000);
    const QImage sharp = render(8, "lens-sharp");
    const double noise = difference(sharp, render(8, "lens-sharp-again"));
    ASSERT_FALSE(props().camDof());
    ASSERT_EQ(props().camExposureMode(), 0);
    const double focus = props().camFocusDistance();
    props().setCamDof(true);
    props().setCamApertureSizeOverride(true);
    props().setCamApertureSizeMM(200.0);
    props().setCamFocusDistance(1.0);
    props().setCamDofPolygonal(true);
    props().setCamDofNumSides(6);
    nebx::CameraConfig* wide = app->editing().createCameraConfig("Wide", -1, false);
    ASSERT_TRUE(wide);
    // The lens the user turns to afterwards: sharp, with another exposure.
    props().setCamDof(false);
    props().setCamApertureSizeOverride(false);
    props().setCamDofPolygonal(false);
    props().setCamDofNumSides(5);
    props().setCamFocusDistance(focus);

    for (const bool instantly : {true, false}) {
        SCOPED_TRACE(instantly ? "at once" : "over the transition");
        props().setCamExposureMode(2);
        app->onCamLoad(wide, instantly);
        testing::testClockNs() += int64_t(5e9);
        app->cameraController().stepRunningCameraTransition();
        ASSERT_EQ(app->cameraController().runningCameraTransition(), nullptr);
        nebx::HLSLCameraData data{};
        camera()->fillCameraData(data);
        const nebx::HLSLPhysicalCameraData& lens = data.physProp;
        EXPECT_TRUE(lens.cameraTypeAndFlags & nebx::kCameraDepthOfField);
        EXPECT_TRUE(lens.cameraTypeAndFlags & nebx::kCameraPolygonalAperture);
        EXPECT_EQ(lens.numSides, 6);
        const float unit = 0.001f / camera()->sceneScale;
        EXPECT_NEAR(lens.apertureSize, 200.0f * unit, 200.0f * unit * 1e-4f) << "the override's aperture";
        EXPECT_EQ(camera()->exposureMode, 0);
        EXPECT_TRUE(props().camDof());
        app->onCamLoad(app->editing().savedCameras().front(), true);
    }
    app->onCamLoad(wide, true);
    // Focused at a metre through a 20 cm aperture, the scene beyond is a blur: its edges go.
    const QImage blurred = render(8, "lens-wide");
    EXPECT_GT(difference(sharp, blurred), noise + 4.0);
}

TEST_F(CameraAppTest, AReadAndWriteOfTheCameraBlockKeepsAFreshScenesLens) {
    startReal();
    nebx::CameraState& c = *camera();
    const float focal = c.focalLength, film = c.filmWidth, aperture = c.aperture;
    ASSERT_GT(focal, 0.0f);
    // Nothing filled the block's millimetre inputs by hand.
    nebx::CameraParams* p = core().getCameraParams();
    p->cameraEnabled = 1;
    core().setCameraParams();
    EXPECT_NEAR(c.focalLength, focal, focal * 1e-6f);
    EXPECT_NEAR(c.filmWidth, film, film * 1e-6f);
    EXPECT_NEAR(c.aperture, aperture, aperture * 1e-5f);
}

// A scene without a sun gets the loader's default one, switched off: the image is the one of
// the scene without it, until the sun is switched on.
TEST_F(CameraAppTest, TheLoadersDefaultSunLeavesTheImageAsItWas) {
    startReal();
    nebx::Scene& scene = *core().scene();
    nebx::LightEx* sun = scene.lights().envSun();
    ASSERT_NE(sun, nullptr);
    EXPECT_STREQ(sun->name.c_str(), "Kestrix Default Sun");
    EXPECT_FALSE(sun->prop(nebx::kLightEnabled)->getBool());
    const QImage withSun = render(12, "default-sun-off");
    const double noise = difference(withSun, render(12, "default-sun-off-again"));
    EXPECT_LT(noise, 4.0);

    sun->prop(nebx::kLightEnabled)->setValue(nebx::Variant(true));
    EXPECT_GT(difference(withSun, render(12, "default-sun-on")), noise + 4.0) << "a lit sun does show";
    sun->prop(nebx::kLightEnabled)->setValue(nebx::Variant(false));

    app->onObjectsDelete(sun->objectIndex, false, true);
    ASSERT_EQ(scene.lights().envSun(), nullptr);
    EXPECT_LT(difference(withSun, render(12, "no-sun")), noise + 1.0);
}

TEST_F(CameraAppTest, TheCameraTabsValuesChangeTheRenderedView) {
    startReal();
    // Eight frames: the views' differences stay many times the noise, and the undone view as
    // far inside its bound as at twelve.
    const QImage first = render(8, "fov-first");
    const QImage again = render(8, "fov-again");
    const double noise = difference(first, again);
    EXPECT_LT(noise, 4.0);

    // The Camera tab writes the field of view through the camera history.
    ASSERT_TRUE(app->editing().setPropertyWithUndo("camFov", 25.0, true));
    const QImage narrow = render(8, "fov-25");
    EXPECT_GT(difference(first, narrow), noise + 8.0) << "a narrower view shows the cube larger";
    // The cube fills more of the middle: more red there.
    auto redness = [](const QImage& image) {
        double red = 0;
        for (int y = image.height() / 4; y < 3 * image.height() / 4; ++y)
            for (int x = image.width() / 4; x < 3 * image.width() / 4; ++x) {
                const QRgb p = image.pixel(x, y);
                red += qRed(p) - (qGreen(p) + qBlue(p)) * 0.5;
            }
        return red;
    };
    EXPECT_GT(redness(narrow), redness(first));

    app->onEditUndo(true);
    EXPECT_NEAR(props().camFov(), 45.0, 1e-3);
    EXPECT_LT(difference(first, render(8, "fov-undone")), noise + 2.0) << "undo brings the first view back";

    // With the lens driving the view, the focal length does.
    props().setCamUseFov(false);
    const double focal = props().camFocalLengthMM();
    ASSERT_TRUE(app->editing().setPropertyWithUndo("camFocalLengthMM", focal * 0.5, true));
    const QImage wide = render(8, "focal-half");
    EXPECT_GT(difference(first, wide), noise + 8.0);
    EXPECT_LT(redness(wide), redness(first)) << "a shorter lens shows the cube smaller";
}

TEST_F(CameraAppTest, AnAngleBeyondWhatTheLensShowsIsCapped) {
    startReal();
    ASSERT_TRUE(props().camUseFov());
    nebx::CameraView pose = app->cameraController().currentCameraPose();
    pose.blend[1] = 0.01f;  // a 0.01 mm lens on a 36 mm film
    app->cameraController().applyCameraPose(pose);
    EXPECT_NEAR(props().camFov(), 178.2, 1e-3);
    // Focused inside the focal length the lens has no angle: the one shown stays.
    props().setCamFocusDistance(0.05);
    pose.blend[1] = 60.0f;
    app->cameraController().applyCameraPose(pose);
    EXPECT_NEAR(props().camFov(), 178.2, 1e-3);
    EXPECT_TRUE(std::isfinite(props().camFov()));
    props().setCamUseFov(false);
    pose.blend[1] = 85.0f;
    app->cameraController().applyCameraPose(pose);
    EXPECT_DOUBLE_EQ(props().camFocalLengthMM(), 85.0);
}

// ---- Smooth changes

TEST_F(CameraAppTest, ASmoothChangeLastsTheTransitionTimeOrOneSecondWhenCapped) {
    startReal();
    testing::installTestClock(1000000000);
    app->appProps()->setCamTransitionTime(2.5f);
    const float start = camera()->frame[3][0];
    const struct {
        bool cap;
        double seconds;
    } rows[] = {{true, 1.0}, {false, 2.5}};
    float from = start;
    for (const auto& row : rows) {
        const float target = from + 4.0f;
        app->cameraController().changeCameraSmoothly(poseAt(target), params(), true, row.cap, 1);
        ASSERT_NE(app->cameraController().runningCameraTransition(), nullptr);
        EXPECT_EQ(app->editing().cameraUndoStack().undoName(), "Switch Camera");
        // Half the time: half the way (the in-out curve passes its middle there).
        testing::testClockNs() += int64_t(row.seconds * 0.5e9);
        app->cameraController().stepRunningCameraTransition();
        EXPECT_NEAR(camera()->frame[3][0], from + 2.0f, 1e-3f) << row.cap;
        EXPECT_NE(app->cameraController().runningCameraTransition(), nullptr);
        testing::testClockNs() += int64_t(row.seconds * 0.5e9) - 1000;
        app->cameraController().stepRunningCameraTransition();
        EXPECT_NE(app->cameraController().runningCameraTransition(), nullptr) << "not yet at the end";
        testing::testClockNs() += 1000;
        app->cameraController().stepRunningCameraTransition();
        EXPECT_FLOAT_EQ(camera()->frame[3][0], target);
        EXPECT_EQ(app->cameraController().runningCameraTransition(), nullptr) << row.cap;
        from = target;
    }
    EXPECT_NEAR(props().camFov(), 45.0, 1e-3) << "a move keeps the lens";
    // Undo plays the last change back over the frames.
    app->onEditUndo(true);
    ASSERT_NE(app->cameraController().runningCameraTransition(), nullptr);
    testing::testClockNs() += int64_t(2.5e9);
    app->frameLoop().renderFrame();
    EXPECT_FLOAT_EQ(camera()->frame[3][0], start + 4.0f);
    EXPECT_EQ(app->cameraController().runningCameraTransition(), nullptr);
}

// Closing the scene drops a change under way, timed or instant, so no frame after it steps an
// action the cleared history freed.
TEST_F(CameraAppTest, ClosingTheSceneDropsARunningCameraChange) {
    startReal();
    testing::installTestClock(1000000000);
    for (const bool timed : {true, false}) {
        SCOPED_TRACE(timed ? "timed" : "instant");
        app->cameraController().changeCameraSmoothly(poseAt(camera()->frame[3][0] + 4.0f), params(), timed,
                                                     true, 1);
        ASSERT_NE(app->cameraController().runningCameraTransition(), nullptr);
        testing::testClockNs() += int64_t(0.25e9);
        if (timed) app->cameraController().stepRunningCameraTransition();
        app->sceneFiles().endScene();
        EXPECT_EQ(app->cameraController().runningCameraTransition(), nullptr);
        EXPECT_EQ(app->editing().cameraUndoStack().count(), 0);
        app->cameraController().stepRunningCameraTransition();
        app->frameLoop().renderFrame();
        ASSERT_TRUE(
            app->sceneFiles().openSceneFile(QString(KESTRIX_SAMPLES_PATH) + "/render_sample.tsscene"));
    }
}

TEST_F(CameraAppTest, FramingJumpsAtOnceAsOneEntryThatUndoes) {
    startReal();
    testing::installTestClock(1000000000);
    nebx::CameraState& c = *camera();
    c.frame[3][0] = 30;
    c.frame[3][1] = -40;
    c.changed = 1;
    float before[12];
    std::memcpy(before, c.frame, sizeof before);
    app->onFrameView();
    EXPECT_GT(std::fabs(c.frame[3][0] - 30.0f), 1.0f) << "moved at once";
    ASSERT_EQ(app->editing().cameraUndoStack().count(), 1);
    EXPECT_EQ(app->editing().cameraUndoStack().undoName(), "Frame Selection/Scene");
    app->frameLoop().renderFrame();
    EXPECT_EQ(app->cameraController().runningCameraTransition(), nullptr);
    const float distance = std::hypot(c.frame[3][0] - c.orbitPoint[0], c.frame[3][1] - c.orbitPoint[1],
                                      c.frame[3][2] - c.orbitPoint[2]);
    EXPECT_NEAR(props().camFocusDistance(), distance, distance * 1e-4f) << "the navigation orbits the target";
    app->onEditUndo(true);
    EXPECT_EQ(std::memcmp(before, c.frame, sizeof before), 0);
}

TEST_F(CameraAppTest, TheActiveSceneCameraChangesOnlyAtTheLastStep) {
    startReal(cubeWithSideView());
    testing::installTestClock(1000000000);
    const std::vector<nebx::CameraConfig*> cameras = app->editing().savedCameras();
    ASSERT_EQ(cameras.size(), 2u);
    ASSERT_EQ(core().scene()->activeCamera(), 0);
    app->onCamLoad(cameras[1], false);
    ASSERT_NE(app->cameraController().runningCameraTransition(), nullptr);
    testing::testClockNs() += int64_t(0.5e9);
    app->cameraController().stepRunningCameraTransition();
    EXPECT_EQ(core().scene()->activeCamera(), 0) << "still the first camera half way";
    testing::testClockNs() += int64_t(0.6e9);
    app->cameraController().stepRunningCameraTransition();
    EXPECT_EQ(core().scene()->activeCamera(), 1);
    EXPECT_NEAR(camera()->frame[3][0], 9.0f, 1e-4f);
    // And the way back to the scene's own camera.
    app->onRestoreSceneCamera();
    testing::testClockNs() += int64_t(1.1e9);
    app->cameraController().stepRunningCameraTransition();
    EXPECT_EQ(core().scene()->activeCamera(), 0);
    EXPECT_NEAR(camera()->frame[3][0], cameras[0]->keyframes.front().position.x, 1e-4f);
}

// Loading a saved camera is one entry of the camera history, at once or over the transition
// time; the scene history does not see it, and undo and redo move the view and the active
// scene camera back and forth.
TEST_F(CameraAppTest, LoadingASavedCameraIsOneCameraEntryThatUndoesAndRedoes) {
    startReal(cubeWithSideView());
    testing::installTestClock(1000000000);
    const std::vector<nebx::CameraConfig*> cameras = app->editing().savedCameras();
    ASSERT_EQ(cameras.size(), 2u);
    float start[12];
    std::memcpy(start, camera()->frame, sizeof start);
    const int sceneEntries = app->editing().sceneUndoStack().count();
    const auto settle = [&] {
        testing::testClockNs() += int64_t(5e9);
        app->cameraController().stepRunningCameraTransition();
        ASSERT_EQ(app->cameraController().runningCameraTransition(), nullptr);
    };
    for (const bool instantly : {true, false}) {
        SCOPED_TRACE(instantly ? "instantly" : "animated");
        const int entries = app->editing().cameraUndoStack().index();
        app->onCamLoad(cameras[1], instantly);
        settle();
        EXPECT_EQ(app->editing().cameraUndoStack().index(), entries + 1);
        EXPECT_EQ(app->editing().cameraUndoStack().undoName(), "Switch Camera");
        EXPECT_EQ(core().scene()->activeCamera(), 1);
        EXPECT_NEAR(camera()->frame[3][0], 9.0f, 1e-4f);

        app->onEditUndo(true);
        settle();
        EXPECT_EQ(core().scene()->activeCamera(), 0);
        for (int i = 0; i < 12; ++i) EXPECT_NEAR((&camera()->frame[0][0])[i], start[i], 1e-4f) << i;
        app->onEditRedo(true);
        settle();
        EXPECT_EQ(core().scene()->activeCamera(), 1);
        EXPECT_NEAR(camera()->frame[3][0], 9.0f, 1e-4f);
        // Back to the start for the next round, as the user would.
        app->onEditUndo(true);
        settle();
    }
    EXPECT_EQ(app->editing().sceneUndoStack().count(), sceneEntries);
}

// A saved camera comes back with the lens it was saved with, at once or over the transition
// time, however often the user switches between it and the scene's camera: the field of view
// and the focal length alike.
TEST_F(CameraAppTest, SwitchingSavedCamerasBringsEachLensBackAsSaved) {
    struct Row {
        const char* name;
        bool useFov;
        int type;
        const char* property;
        double value;
        double (SceneProps::*shown)() const;
    } rows[] = {
        {"field of view", true, 0, "camFov", 60.0, &SceneProps::camFov},
        {"odd field of view", true, 0, "camFov", 37.3, &SceneProps::camFov},
        {"focal length", false, 0, "camFocalLengthMM", 85.0, &SceneProps::camFocalLengthMM},
    };
    for (const Row& row : rows) {
        for (const bool instantly : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (instantly ? ", at once" : ", over the transition"));
            const QString sample = QString(KESTRIX_SAMPLES_PATH) + "/lights_sample.tsscene";
            if (app) {
                ASSERT_TRUE(app->sceneFiles().openSceneFile(sample));
            } else {
                startReal(sample);
                testing::installTestClock(1000000000);
            }
            props().setCamUseFov(row.useFov);
            props().setCamType(row.type);
            app->cameraController().syncCameraProperties(false);
            const double original = (props().*row.shown)();
            ASSERT_TRUE(app->editing().setPropertyWithUndo(row.property, row.value, true));
            ASSERT_NEAR((props().*row.shown)(), row.value, 1e-4);
            const double saved = (props().*row.shown)();
            nebx::CameraConfig* cam1 = app->editing().createCameraConfig("", -1, false);
            ASSERT_TRUE(cam1);
            const std::vector<nebx::CameraConfig*> cameras = app->editing().savedCameras();
            ASSERT_EQ(cameras.size(), 2u);
            for (int round = 0; round < 3; ++round) {
                for (nebx::CameraConfig* cam : {cameras[0], cam1}) {
                    app->onCamLoad(cam, instantly);
                    // A few frames along the way, then the end.
                    for (int frame = 0; frame < 5; ++frame) {
                        testing::testClockNs() += int64_t(0.3e9);
                        app->cameraController().stepRunningCameraTransition();
                    }
                    ASSERT_EQ(app->cameraController().runningCameraTransition(), nullptr);
                    const double expected = cam == cam1 ? saved : original;
                    EXPECT_NEAR((props().*row.shown)(), expected, 1e-5)
                        << "round " << round << ", " << cam->objectName().toStdString();
                }
            }
            EXPECT_EQ(props().camUseFov(), row.useFov);
        }
    }
}

TEST_F(CameraAppTest, ATransitionBetweenEqualCamerasOrOfNoDurationIsIgnored) {
    startReal();
    nebx::CameraConfig* cam = app->editing().savedCameras().front();
    nebx::CameraAnimation* a = app->timelineController().createCameraAnimation(cam);
    nebx::CameraAnimation* b = app->timelineController().createCameraAnimation(cam);
    ASSERT_TRUE(a && b);
    const float x = camera()->frame[3][0];
    camera()->frame[3][0] = x + 5;
    TimelineController& timeline = app->timelineController();
    for (nebx::CameraTransitionAnimation* t :
         {timeline.createCameraTransition(a, a), timeline.createCameraTransition(a, b)}) {
        ASSERT_TRUE(t);
        if (t->from() != t->to()) t->setRange(0, 0);
        t->setTime(0.5, true);
        EXPECT_FLOAT_EQ(camera()->frame[3][0], x + 5) << "nothing moved";
    }
    // A playable one puts the camera where the two cameras' views blend.
    nebx::CameraTransitionAnimation* t = app->timelineController().createCameraTransition(a, b);
    t->setTime(t->duration() * 0.5, true);
    EXPECT_FLOAT_EQ(camera()->frame[3][0], cam->keyframes.front().position.x);
}

TEST_F(CameraAppTest, PlayingASavedCamerasAnimationMovesTheView) {
    startReal();
    nebx::CameraConfig* walk = app->editing().createCameraConfig("Walk", -1, false);
    ASSERT_TRUE(walk);
    nebx::CameraKeyframe start = walk->keyframes.front(), end = start;
    end.position.x += 10.0f;
    end.time = 2000.0f;
    walk->keyframes = {start, end};
    nebx::CameraAnimation* animation = app->timelineController().createCameraAnimation(walk);
    ASSERT_TRUE(animation);
    EXPECT_DOUBLE_EQ(animation->duration(), 2.0);
    animation->setTime(0.5, true);
    EXPECT_NEAR(camera()->frame[3][0], start.position.x + 2.5f, 1e-4f);
    animation->setTime(2.0, true);
    EXPECT_NEAR(camera()->frame[3][0], start.position.x + 10.0f, 1e-4f);
}

// ---- Scene states along a transition

TEST_F(CameraAppTest, SceneStatesBlendBetweenTheirSubStates) {
    startReal();
    nebx::Property* exposure = app->core()->postOptionList()->findProperty("exposure");
    ASSERT_TRUE(exposure);
    auto namesOf = [&](const QString& state) {
        QStringList names;
        for (const auto& s : app->sceneStatesController().manager().states)
            if (s.name == state)
                for (const QString& n : s.subStates) names.append(n);
        return names;
    };
    makeDarkAndBright(*exposure);
    ASSERT_EQ(namesOf("Dark").size(), 5);
    ASSERT_NE(namesOf("Dark"), namesOf("Bright"));
    for (const float t : {0.0f, 0.25f, 1.0f}) {
        app->cameraController().interpolateSceneStates(namesOf("Dark"), namesOf("Bright"), t);
        EXPECT_NEAR(exposure->value().asFloat(), 2.0f * t, 1e-5f) << t;
    }
}

// A saved camera that plays on the timeline (or in a sequence job) brings its linked state,
// as loading the camera does: the frames before the first transition do not stay in whatever
// state the scene stood in. A timeline that only stands there (a file opening on it) keeps it.
TEST_F(CameraAppTest, APlayingSavedCameraBringsItsLinkedState) {
    startReal();
    nebx::Property* exposure = app->core()->postOptionList()->findProperty("exposure");
    ASSERT_TRUE(exposure);
    auto setExposure = [&](float value) { setRecorded(*exposure, value); };
    const int first = makeDarkAndBright(*exposure);
    nebx::CameraConfig* walk = app->editing().createCameraConfig("Walk", -1, false);
    ASSERT_TRUE(walk);
    walk->linkedSceneState = first;
    nebx::CameraAnimation* animation = app->timelineController().createCameraAnimation(walk);
    ASSERT_TRUE(animation);

    animation->setTime(0.0, true);
    EXPECT_NEAR(exposure->value().asFloat(), 2.0f, 1e-6f) << "standing still";
    app->frameLoop().setPlaying(true);
    animation->setTime(0.0, true);
    app->frameLoop().setPlaying(false);
    EXPECT_NEAR(exposure->value().asFloat(), 0.0f, 1e-6f) << "playing";
    EXPECT_EQ(app->sceneStatesController().manager().currentStateName, "Dark");

    // A link outside the list brings nothing.
    setExposure(2.0f);
    walk->linkedSceneState = first + 7;
    app->frameLoop().setPlaying(true);
    animation->setTime(0.0, true);
    app->frameLoop().setPlaying(false);
    EXPECT_NEAR(exposure->value().asFloat(), 2.0f, 1e-6f);
}

TEST_F(CameraAppTest, SavedCamerasShowTheNamesOfTheirLinkedStates) {
    startReal();
    const int first = int(app->sceneStatesController().manager().states.size());
    app->editing().createSceneStateWithUndo("Evening", first, true);
    nebx::CameraConfig* linked = app->editing().createCameraConfig("Linked", -1, false);
    nebx::CameraConfig* outside = app->editing().createCameraConfig("Outside", -1, false);
    ASSERT_TRUE(linked && outside);
    linked->linkedSceneState = first;
    outside->linkedSceneState = first + 7;
    machine.journal.clear();
    app->cameraController().refreshCameraSceneStateLabels();
    EXPECT_EQ(entries("scene states"), std::vector<std::string>{"scene states refreshed"});
    EXPECT_EQ(entries("label"), std::vector<std::string>{"label Linked Evening"})
        << "an index outside the list shows nothing";
}

// ---- Camera moves of the movement keys

TEST_F(CameraAppTest, AContinuousFlightIsOneEntryAndFlightsTwoSecondsApartAreTwo) {
    startReal();
    kxos::setTickSource(handTick);
    g_tick = 100000;
    nebx::CameraState& c = *camera();
    const float start = c.frame[3][1];
    // A 3 s flight: the held key repeats, so every frame of it is a moved frame.
    auto fly = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            app->cameraController().noteCameraMoved();
            app->editing().recordCameraMove();
            c.frame[3][1] += 0.1f;
            g_tick += 33;
        }
        app->editing().recordCameraMove();  // the frame after the last moved one
        app->editing().recordCameraMove();
    };
    fly(90);
    ASSERT_EQ(app->editing().cameraUndoStack().count(), 1);
    EXPECT_EQ(app->editing().cameraUndoStack().undoName(), "Camera Move");
    const float afterFirst = c.frame[3][1];
    g_tick += 2000;
    fly(30);
    ASSERT_EQ(app->editing().cameraUndoStack().count(), 2) << "a pause of 2 s starts a new entry";
    app->onEditUndo(true);
    EXPECT_FLOAT_EQ(c.frame[3][1], afterFirst);
    app->onEditUndo(true);
    EXPECT_FLOAT_EQ(c.frame[3][1], start) << "the whole flight in one step";
    // A key held without the keyboard repeating it: every frame of it still moves.
    app->onEditRedo(true);
    app->onEditRedo(true);
    std::copy(std::begin(shortcuts::kDefaultKeys), std::end(shortcuts::kDefaultKeys),
              app->commandShortcuts().inForce);
    app->cameraController().setWalkNavigation(true);
    const float beforeHeld = c.frame[3][1];
    QKeyEvent press(QEvent::KeyPress, Qt::Key_W, Qt::NoModifier, 0, 0, 0);
    app->cameraController().onViewportKeyEvent(&press);
    g_tick += 3000;
    for (int i = 0; i < 60; ++i) {
        app->editing().recordCameraMove();
        c.frame[3][1] += 0.1f;
        g_tick += 33;
    }
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_W, Qt::NoModifier, 0, 0, 0);
    app->cameraController().onViewportKeyEvent(&release);
    app->editing().recordCameraMove();
    app->editing().recordCameraMove();
    app->cameraController().setWalkNavigation(false);
    ASSERT_EQ(app->editing().cameraUndoStack().count(), 3);
    app->onEditUndo(true);
    EXPECT_FLOAT_EQ(c.frame[3][1], beforeHeld);
    app->onEditUndo(true);
    app->onEditUndo(true);
    // Nothing is recorded while undo is suspended.
    app->editing().undoSuspended = 1;
    fly(3);
    app->editing().undoSuspended = 0;
    EXPECT_EQ(app->editing().cameraUndoStack().count(), 3);
    EXPECT_EQ(app->editing().cameraUndoStack().index(), 0);
}

// A live-link host that deletes a plugin (a light the scene does not have, so nothing else
// changes) in one batch.
struct DeletingHost : nebx::LiveLinkReceiver {
    bool tryLock() override { return true; }
    void unlock() override {}
    bool batchReady() override { return pending; }
    void collectChanges(nebx::LiveLinkChangeSet& c) override { c.deletedLights.add(999); }
    void forgetGeometry(int32_t) override {}
    void forgetPlugin(void*) override {}
    void markChangesApplied() override { pending = false; }
    int32_t hostFrame() override { return 0; }
    bool convertLight(nebx::Scene&, LoadContext&, int32_t, void*) override { return true; }
    void convertNewNode(nebx::Scene&, LoadContext&, void*) override {}
    void readChangedNode(nebx::Scene&, LoadContext&, void*, nebx::LiveLinkNodeState&,
                         TsUtils::Table<nebx::BLASWrapper*>&) override {}
    void reloadGeometry(nebx::Scene&, LoadContext&, nebx::BLASWrapper*, void*) override {}
    bool pending = false;
};

// A batch that created or deleted plugins refreshes "Original Camera" from the scene's first
// camera, makes its card current and keeps the active camera; a frame without one does nothing.
TEST_F(CameraAppTest, ALiveLinkBatchThatDeletesAPluginRefreshesTheOriginalCamera) {
    startReal(cubeWithSideView());
    DeletingHost host;
    core().scene()->liveSync().setReceiver(&host);
    const std::vector<nebx::CameraConfig*> cameras = app->editing().savedCameras();
    ASSERT_EQ(cameras.size(), 2u);
    ASSERT_EQ(cameras[0]->objectName(), "Original Camera");
    const float start = cameras[0]->keyframes.front().position.x;
    // The host moved its first camera, and the user looks through the second one.
    core().scene()->cameras()[0]->frame[3][0] = start + 5.0f;
    core().setActiveCamera(1);
    machine.currentCard = 1;
    machine.currentCards.clear();
    app->frameLoop().renderFrame();
    EXPECT_NEAR(cameras[0]->keyframes.front().position.x, start, 1e-4f) << "no batch: nothing refreshed";
    EXPECT_TRUE(machine.currentCards.empty());

    host.pending = true;
    app->frameLoop().renderFrame();
    EXPECT_FALSE(host.pending) << "the batch was applied";
    ASSERT_EQ(app->editing().savedCameras().size(), 2u) << "the camera of that name took the view over";
    EXPECT_NEAR(app->editing().savedCameras()[0]->keyframes.front().position.x, start + 5.0f, 1e-4f);
    ASSERT_EQ(machine.currentCards.size(), 1u);
    EXPECT_EQ(machine.currentCards[0], app->editing().savedCameras()[0]);
    EXPECT_EQ(core().scene()->activeCamera(), 1) << "the user's camera stays active";
    EXPECT_NEAR(camera()->frame[3][0], 9.0f, 1e-4f);
    EXPECT_EQ(app->editing().sceneUndoStack().count(), 0)
        << "the host's change is no step of the user's history";

    // One-shot: the next frame leaves the saved camera alone.
    core().scene()->cameras()[0]->frame[3][0] = start + 7.0f;
    app->frameLoop().renderFrame();
    EXPECT_NEAR(app->editing().savedCameras()[0]->keyframes.front().position.x, start + 5.0f, 1e-4f);
    core().scene()->liveSync().setReceiver(nullptr);
}

}  // namespace
}  // namespace kestrix
