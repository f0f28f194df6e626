// A mouse orbit through the navigation controller on the real renderer with the sample cube: the
// image changes, and undoing the one camera step the orbit left brings back the first image
// within the noise of its sample count.
// Before Qt: its "slots" macro clashes with the scene's headers.
// clang-format off
#include "src/animation/navigation_fixture_test.h"
// clang-format on
#include <QImage>
#include <QMouseEvent>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <regex>
#include <string>
#include <thread>

#include "platform/os/scratch_home_for_tests.h"
#include "src/app/tamiro_app.h"
#include "src/app/testdata/fake_app_services.h"
#include "src/app/testdata/image_difference.h"
#include "src/editing/camera_actions.h"
#include "src/editing/undo_stack.h"
#include "src/scene/scene_walk.h"

namespace nebx::testing {
namespace {

// The application's record of a finished move: one instant "Move Camera" step on the camera
// history, whose undo puts the saved frame back on the core's camera.
class UndoNavigationHost : public NavigationHost, public CameraTransitionHost {
public:
    explicit UndoNavigationHost(TamiroCore* core) : core(core) {}

    void recordMouseCameraMove(const CameraTransform& saved, float savedRoll) override {
        const CameraState& camera = *core->scene()->activeCameraState();
        if (std::memcmp(camera.frame, &saved, sizeof saved) == 0) return;
        // The block as it stands; written back without its camera part, whose lens inputs are
        // the camera panel's and unset here.
        CameraParams params;
        std::memcpy(&params, core->getCameraParams(), sizeof params);
        core->getCameraParams()->cameraEnabled = 0;
        core->setCameraParams();
        CameraView from{}, to{};
        std::memcpy(from.transform, &saved, sizeof from.transform);
        std::memcpy(to.transform, camera.frame, sizeof to.transform);
        from.extra = savedRoll;
        to.extra = camera.rollAngle;
        from.cameraType = to.cameraType = -1;
        from.savedCamera = to.savedCamera = -1;
        stack.push(new SmoothChangeCameraAction(from, params, to, params, 0, this, 0));
    }
    void setPropertyWithUndo(const char*, double) override {}

    void setCameraTransition(SmoothChangeCameraAction*, CameraTransitionStep) override {}
    void applyCameraTransitionStep(const CameraView& from, const CameraParams&, const CameraView& to,
                                   const CameraParams&, double eased) override {
        CameraState& camera = *core->scene()->activeCameraState();
        const CameraView& end = eased >= 1.0 ? to : from;
        std::memcpy(camera.frame, end.transform, sizeof end.transform);
        camera.changed = 1;
        core->resetAccumulation(false, false);
    }
    void syncCamProps(bool) override {}
    void forgetCameraTransition(SmoothChangeCameraAction*) override {}

    TamiroCore* core;
    UndoStack stack{100};
};

class NavigationRenderTest : public NavigationTest {
protected:
    void SetUp() override {
        NavigationTest::SetUp();
        if (HasFatalFailure()) return;
        // The final image's buffers at the render size.
        RenderSettings settings;
        settings.width = coreWidth;
        settings.height = coreHeight;
        ASSERT_TRUE(core->setRenderSettings(settings));
    }
    // The image after that many samples from a restarted accumulation, as a PNG file.
    std::string render(const char* name, int samples) {
        core->resetAccumulation(false, false);
        for (int i = 0; i < samples; ++i) EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
        EXPECT_GE(core->sampleCount(), samples);
        QImage image(core->outputWidth(), core->outputHeight(), QImage::Format_RGBA8888);
        EXPECT_TRUE(core->copyBeauty(image.bits(), false, false, true));
        const std::string path = ::testing::TempDir() + name;
        EXPECT_TRUE(image.convertToFormat(QImage::Format_RGB888).save(QString::fromStdString(path)));
        return path;
    }
    // Copies of the images for a look, into the folder the variable names.
    static void keepImages(std::initializer_list<std::string> files) {
        if (const char* keep = std::getenv("KESTRIX_KEEP_NAVIGATION_IMAGES"))
            for (const std::string& f : files)
                std::filesystem::copy_file(
                    f, std::string(keep) + "/" + std::filesystem::path(f).filename().string(),
                    std::filesystem::copy_options::overwrite_existing);
    }
    static double rms(const std::string& a, const std::string& b) { return kestrix::testing::idiffRms(a, b); }
};

TEST_F(NavigationRenderTest, AnOrbitChangesTheImageAndItsUndoBringsTheFirstBack) {
    UndoNavigationHost undoHost(core);
    auto fake = std::make_unique<RecordingCursorControl>();
    RecordingCursorControl* cursor = fake.get();
    controller = std::make_unique<ViewportNavigationController>(&undoHost, core, &viewport, &sceneProps,
                                                                &appProps, std::move(fake));
    constexpr int kSamples = 16;
    const std::string first = render("first.png", kSamples);
    const std::string again = render("again.png", kSamples);
    // The noise of this sample count: two renders of the same view.
    const double threshold = std::max(2.0 * rms(first, again), 1e-3);

    cursor->cursor = QPoint(160, 100);  // over the cube
    const auto move = [&](Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
        const QPointF at(cursor->cursor);
        controller->mouseMoved(QMouseEvent(QEvent::MouseMove, at, at, at, Qt::NoButton, buttons, modifiers,
                                           Qt::MouseEventSynthesizedByApplication));
    };
    move(Qt::MiddleButton, Qt::AltModifier);
    cursor->cursor += QPoint(60, 20);
    move(Qt::MiddleButton, Qt::AltModifier);
    move(Qt::NoButton, Qt::NoModifier);
    ASSERT_EQ(undoHost.stack.count(), 1);
    EXPECT_EQ(undoHost.stack.undoName(), "Move Camera");

    const std::string orbited = render("orbited.png", kSamples);
    EXPECT_GT(rms(first, orbited), threshold) << "the orbit shows the cube from elsewhere";
    undoHost.stack.undo();
    const std::string undone = render("undone.png", kSamples);
    EXPECT_LE(rms(first, undone), threshold);
    keepImages({first, orbited, undone});
}

// The application itself as the navigation's host, on the real core.
class AppNavigationTest : public NavigationRenderTest {
protected:
    void SetUp() override {
        NavigationRenderTest::SetUp();
        if (HasFatalFailure()) return;
        app = std::make_unique<kestrix::TamiroApp>(kestrix::testing::fakeAppServices(machine));
        app->editing().useEditingCore(core);
        auto fake = std::make_unique<RecordingCursorControl>();
        cursor = fake.get();
        controller = std::make_unique<ViewportNavigationController>(&app->editing().navigationHost(), core,
                                                                    &viewport, app->sceneProps(),
                                                                    app->appProps(), std::move(fake));
        cursor->cursor = QPoint(160, 100);  // over the cube
    }
    void TearDown() override {
        controller.reset();
        app.reset();
        NavigationRenderTest::TearDown();
    }
    void move(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
        const QPointF at(cursor->cursor);
        controller->mouseMoved(QMouseEvent(QEvent::MouseMove, at, at, at, Qt::NoButton, buttons, modifiers,
                                           Qt::MouseEventSynthesizedByApplication));
    }
    // An Alt + middle-button orbit by that offset, released unless asked otherwise.
    void orbit(QPoint by, bool release = true) {
        move(Qt::MiddleButton, Qt::AltModifier);
        cursor->cursor += by;
        move(Qt::MiddleButton, Qt::AltModifier);
        if (release) move(Qt::NoButton, Qt::NoModifier);
    }

    kxos::ScratchHome home;
    kestrix::testing::FakeMachine machine;
    std::unique_ptr<kestrix::TamiroApp> app;
    RecordingCursorControl* cursor = nullptr;
};

TEST_F(AppNavigationTest, AnOrbitIsOneCameraEntryThatLeavesTheImageAndUndoesToTheFirstView) {
    constexpr int kSamples = 16;
    const std::string first = render("app-first.png", kSamples);
    const std::string again = render("app-again.png", kSamples);
    const double threshold = std::max(2.0 * rms(first, again), 1e-3);
    const CameraParams lens = *core->getCameraParams();
    core->getCameraParams()->cameraEnabled = 0;
    core->setCameraParams();

    orbit(QPoint(60, 20), false);
    const std::string dragged = render("app-dragged.png", kSamples);
    EXPECT_GT(rms(first, dragged), threshold) << "the orbit shows the cube from elsewhere";
    move(Qt::NoButton, Qt::NoModifier);
    ASSERT_EQ(app->editing().cameraUndoStack().count(), 1);
    EXPECT_EQ(app->editing().cameraUndoStack().undoName(), "Move Camera");
    EXPECT_EQ(app->editing().sceneUndoStack().count(), 0);
    // Recording reads the camera block back without writing the lens: the view stays as it was.
    const std::string recorded = render("app-recorded.png", kSamples);
    EXPECT_LE(rms(dragged, recorded), threshold);
    EXPECT_FLOAT_EQ(core->getCameraParams()->focalLength, lens.focalLength);
    EXPECT_FLOAT_EQ(core->getCameraParams()->filmGate, lens.filmGate);
    core->getCameraParams()->cameraEnabled = 0;
    core->setCameraParams();

    app->editing().cameraUndoStack().undo();
    const std::string undone = render("app-undone.png", kSamples);
    EXPECT_LE(rms(first, undone), threshold);
    app->editing().cameraUndoStack().redo();
    const std::string redone = render("app-redone.png", kSamples);
    EXPECT_LE(rms(dragged, redone), threshold);
    keepImages({first, dragged, recorded, undone, redone});
}

TEST_F(AppNavigationTest, NothingIsRecordedWithoutAMoveOrWhileUndoIsSuspended) {
    CameraTransform same;
    std::memcpy(&same, core->scene()->activeCameraState()->frame, sizeof same);
    app->editing().recordMouseCameraMove(same, core->scene()->activeCameraState()->rollAngle);
    EXPECT_EQ(app->editing().cameraUndoStack().count(), 0) << "the camera is where it started";

    app->editing().undoSuspended = 1;
    orbit(QPoint(40, 0));
    EXPECT_EQ(app->editing().cameraUndoStack().count(), 0);
    app->editing().undoSuspended = 0;
    orbit(QPoint(40, 0));
    EXPECT_EQ(app->editing().cameraUndoStack().count(), 1);
}

TEST_F(AppNavigationTest, FieldOfViewChangesMergeIntoOneCameraEntry) {
    SceneProps& props = *app->sceneProps();
    props.setCamFov(60.0);
    ASSERT_TRUE(app->editing().setPropertyWithUndo("camFov", 50.0, true));
    ASSERT_TRUE(app->editing().setPropertyWithUndo("camFov", 40.0, true));
    EXPECT_DOUBLE_EQ(props.camFov(), 40.0);
    ASSERT_EQ(app->editing().cameraUndoStack().count(), 1) << "the second change continues the first";
    app->editing().cameraUndoStack().undo();
    EXPECT_DOUBLE_EQ(props.camFov(), 60.0);
    EXPECT_FALSE(app->editing().setPropertyWithUndo("noSuchProperty", 1.0, true));
    ASSERT_TRUE(app->editing().setPropertyWithUndo("camFov", 45.0, false));
    EXPECT_EQ(app->editing().sceneUndoStack().count(), 1) << "the scene history was chosen";
    EXPECT_EQ(app->editing().cameraUndoStack().index(), 0);
    // The navigation's field-of-view drag goes to the camera history.
    app->editing().navigationHost().setPropertyWithUndo("camFov", 30.0);
    EXPECT_DOUBLE_EQ(props.camFov(), 30.0);
    EXPECT_EQ(app->editing().cameraUndoStack().index(), 1);
    EXPECT_EQ(app->editing().sceneUndoStack().count(), 1);
}

// Keyboard walking with collisions on the real core: the sample's ground square reaches 10 m
// from the origin each way, the walker is 1.8 m tall, its eye 1.7 m above its feet.
class WalkTest : public NavigationTest {
protected:
    void SetUp() override {
        NavigationTest::SetUp();
        if (HasFatalFailure()) return;
        walk().collisions = 1;
        walk().eyeHeight = 1.8f;
        core->scene()->walker().resetKeys();
    }
    WalkState& walk() { return core->scene()->walker().state(); }
    void place(float x, float y, float z) {
        const float at[3] = {x, y, z};
        std::copy(at, at + 3, camera().frame[3]);
        camera().changed = 1;
    }
    // Frames a little apart, so that the walk's clocks move on between them.
    void frames(int count) {
        for (int i = 0; i < count; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
        }
    }
    float height() { return camera().frame[3][2]; }
};

TEST_F(WalkTest, AboveTheGroundTheWalkerFallsAndLandsOnItsFeet) {
    place(0, -6, 3);
    for (int i = 0; i < 400 && (height() > 2.9f || walk().falling); ++i) frames(1);
    EXPECT_EQ(walk().falling, 0);
    EXPECT_NEAR(height(), 1.7f, 0.02f);
}

TEST_F(WalkTest, PastTheScenesEdgeThereIsNothingToFallOntoAndTheWalkerKeepsItsHeight) {
    place(0, -14, 1.5f);
    frames(40);
    EXPECT_EQ(walk().falling, 0);
    EXPECT_FLOAT_EQ(height(), 1.5f) << "no endless fall into the void";
    EXPECT_FLOAT_EQ(camera().frame[3][1], -14.0f);
}

TEST_F(WalkTest, WithoutGravityTheWalkerStaysWhereItsKeysLeaveIt) {
    walk().gravity = 0;
    place(0, -6, 3);
    walk().moveKeys = kWalkForward;
    frames(3);
    walk().moveKeys = 0;
    frames(1);
    const float y = camera().frame[3][1];
    frames(40);
    EXPECT_FLOAT_EQ(camera().frame[3][1], y) << "no drifting on along the last direction";
    EXPECT_FLOAT_EQ(height(), 3.0f);
}

TEST_F(WalkTest, AWallStopsTheWalkerAndSlidingAlongItCarriesItPastTheCorner) {
    walk().moveSpeed = 20;
    const auto inside = [&] {
        const float* p = camera().frame[3];
        return std::fabs(p[0]) < 1.05f && std::fabs(p[1]) < 1.05f;
    };
    walk().moveKeys = kWalkForward;
    for (int i = 0; i < 300 && camera().frame[3][1] < -1.2f; ++i) frames(1);
    frames(10);
    EXPECT_NEAR(camera().frame[3][1], -1.09f, 0.005f) << "the cube's face, a body's radius away";
    // Forward and right: along the face to its corner at x = 1, and on past it.
    walk().moveKeys = kWalkForward | kWalkRight;
    for (int i = 0; i < 300 && camera().frame[3][1] < 0; ++i) {
        frames(1);
        ASSERT_FALSE(inside()) << "at frame " << i;
    }
    EXPECT_GT(camera().frame[3][0], 1.09f);
    EXPECT_GT(camera().frame[3][1], 0.0f) << "not held at the corner";
}

}  // namespace
}  // namespace nebx::testing
