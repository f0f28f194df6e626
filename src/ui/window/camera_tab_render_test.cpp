// The Camera tab on a started application with the real renderer and the render sample: the
// values typed into its fields reach the rendered view.
//
// The core's headers use Qt's keywords as names: they come before any Qt header.
#include "src/renderer/tamiro_core.h"
#include "src/scene/camera_state.h"
#include "src/scene/scene.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QColor>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "src/editing/undo_stack.h"
#include "src/preferences/scene_props.h"
#include "src/ui/widgets/spin_box.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/window/camera_options_panel.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/testdata/window_on_core.h"
#include "src/app/testdata/image_difference.h"
#include "src/app/testdata/sun_scene.h"

namespace kestrix {
namespace {

class CameraTabRender : public testing::WindowOnCore {
protected:
    void SetUp() override {
        WindowOnCore::SetUp();
        ASSERT_NO_FATAL_FAILURE(startWindow({.pathTracingKernels = true, .mainWindow = false}));
        // The windows these tests make and drop take the application's focus with them; the
        // renders here do not wait for it to come back.
        app->appProps()->setPauseOnLostFocus(false);
        app->setPauseFlags(0);
        ASSERT_TRUE(openSample("render_sample.tsscene"));
        m_window =
            std::make_unique<TamiroQMainWindow>(&app->windowHost(), app->appProps(), app->sceneProps());
        window = m_window.get();
        window->panels().cameraOptionsPanel->connectOptions();
    }
    void TearDown() override {
        m_window.reset();
        WindowOnCore::TearDown();
    }
    QImage render(const char* name) {
        app->onResolutionChange(160, 90, false, 0, 0, nullptr);
        app->core()->tamiroCore()->resetAccumulation(true, false);
        for (int i = 0; i < 12; ++i) app->frameLoop().renderFrame();
        const QImage image = testing::finalImage(*app);
        testing::keepImage(image, "KESTRIX_CAMERA_IMAGES", QString("tab-") + name + ".png");
        return image;
    }
    static double difference(const QImage& a, const QImage& b) {
        return testing::meanChannelDifference(a, b);
    }
    std::unique_ptr<TamiroQMainWindow> m_window;
};

TEST_F(CameraTabRender, TheFieldOfViewAndTheFocalLengthFieldsChangeTheRenderedView) {
    CameraOptionWidgets& w = window->panels().cameraOptionsPanel->widgets();
    EXPECT_NEAR(w.fov->value(), 45.0, 1e-3) << "the tab shows the scene's camera";
    const QImage first = render("first");
    const double noise = difference(first, render("again"));

    const double focal = w.focalLength->value();
    const int sceneEntries = app->editing().sceneUndoStack().count();
    w.fov->setValue(25.0);
    ASSERT_EQ(app->editing().sceneUndoStack().count(), sceneEntries + 1)
        << "the view's change is one scene entry";
    EXPECT_GT(w.focalLength->value(), focal) << "the coupled focal length follows";
    const QImage narrow = render("fov-25");
    EXPECT_GT(difference(first, narrow), noise + 8.0);

    // Undo puts the view back; the tab follows the property.
    app->onEditUndo(false);
    EXPECT_NEAR(w.fov->value(), 45.0, 1e-3);
    EXPECT_LT(difference(first, render("undone")), noise + 2.0);

    // In focal-length mode the focal length field drives the view.
    w.lensMode->setCurrentIndex(w.lensMode->findData(0));
    ASSERT_FALSE(app->sceneProps()->camUseFov());
    w.focalLength->setValue(w.focalLength->value() * 2.0);
    const QImage longer = render("focal-double");
    EXPECT_GT(difference(first, longer), noise + 8.0);
}

// An undone or redone lens edit takes its derived half with it: the focal length that a field
// of view gave (or the view a focal length gave) stayed behind, and the next write of the camera
// block (here the f-number's) rendered the undone view while the tab showed the old one.
TEST_F(CameraTabRender, UndoAndRedoOfALensEditRestoreTheDerivedValueAndTheView) {
    CameraOptionWidgets& w = window->panels().cameraOptionsPanel->widgets();
    SceneProps& props = *app->sceneProps();
    struct Case {
        const char* name;
        bool fovMode;
        TamiroDoubleSpinBox* CameraOptionWidgets::*box;
        double value;
    };
    const Case cases[] = {
        {"fov", true, &CameraOptionWidgets::fov, 25.0},
        {"zoom", true, &CameraOptionWidgets::zoom, 2.0},
        {"focal-length", false, &CameraOptionWidgets::focalLength, 80.0},
        {"film-gate", false, &CameraOptionWidgets::filmGate, 18.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.lensMode->setCurrentIndex(w.lensMode->findData(c.fovMode ? 1 : 0));
        ASSERT_EQ(props.camUseFov(), c.fovMode);
        const double fov = props.camFov(), focal = props.camFocalLengthMM();
        const QImage first = render((std::string(c.name) + "-first").c_str());
        const double noise = difference(first, render((std::string(c.name) + "-again").c_str()));

        (w.*c.box)->setValue(c.value);
        const double editedFov = props.camFov(), editedFocal = props.camFocalLengthMM();
        ASSERT_GT(std::abs(editedFov - fov) + std::abs(editedFocal - focal), 1.0)
            << "the edit changes the lens";

        app->onEditUndo(false);
        EXPECT_NEAR(props.camFov(), fov, 1e-3);
        EXPECT_NEAR(props.camFocalLengthMM(), focal, 1e-2);
        app->onEditRedo(false);
        EXPECT_NEAR(props.camFov(), editedFov, 1e-3);
        EXPECT_NEAR(props.camFocalLengthMM(), editedFocal, 1e-2);
        app->onEditUndo(false);
        // Another field's write hands the whole block to the core.
        w.fNumber->setValue(w.fNumber->value() + 1.0);
        EXPECT_LT(difference(first, render((std::string(c.name) + "-undone").c_str())), noise + 2.0);
        app->onEditUndo(false);
    }
}

// The pixels of the red cube across the middle row of the picture: its diffuse red under the
// pale sky, against the sky and the grey ground.
int redAcrossTheMiddle(const QImage& image) {
    int count = 0;
    for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, image.height() / 2);
        if (c.red() > 2 * c.green() + 20 && c.red() > 2 * c.blue() + 20) ++count;
    }
    return count;
}

// A perspective view switched to orthographic in the tab keeps its framing: the width its field
// of view spans at the focus distance, not the default of 1000 m that left the 2 m cube a dot.
// Back to perspective, the field of view and the view are as they were.
TEST_F(CameraTabRender, SwitchingToOrthographicKeepsTheFramingAtTheFocusDistance) {
    CameraOptionWidgets& w = window->panels().cameraOptionsPanel->widgets();
    SceneProps& props = *app->sceneProps();
    const nebx::CameraState& camera = *app->core()->tamiroCore()->scene()->activeCameraState();
    ASSERT_EQ(props.camType(), kPerspectiveCamera);
    props.setCamFocusDistance(6.0);  // the cube's distance
    const double fov = props.camFov();
    const double width = 2.0 * 6.0 * std::tan(fov * 3.141592653589793 / 360.0);
    const QImage perspective = render("perspective");
    const double noise = difference(perspective, render("perspective-again"));
    const int sceneEntries = app->editing().sceneUndoStack().count();

    w.cameraType->setCurrentIndex(w.cameraType->findData(kOrthographicCamera));
    ASSERT_EQ(props.camType(), kOrthographicCamera);
    EXPECT_EQ(app->editing().sceneUndoStack().count(), sceneEntries + 1) << "the switch is one entry";
    EXPECT_NEAR(props.camOrthoWidth(), width, 1e-6 * width);
    EXPECT_NEAR(camera.orthographicWidth, width, 1e-5 * width) << "the core's camera has it";
    EXPECT_NEAR(w.orthWidth->value(), width, 0.01) << "the tab shows it";
    // The cube's 2 m front face across the picture's width.
    const QImage orthographic = render("orthographic");
    const double side = 2.0 * orthographic.width() / width;
    EXPECT_NEAR(redAcrossTheMiddle(orthographic), side, 3.0);

    w.cameraType->setCurrentIndex(w.cameraType->findData(kPerspectiveCamera));
    ASSERT_EQ(props.camType(), kPerspectiveCamera);
    EXPECT_NEAR(props.camFov(), fov, 1e-9);
    EXPECT_LT(difference(perspective, render("perspective-back")), noise + 2.0);
}

// The switch to orthographic and the width it derives are one entry: undo brings back the
// perspective view with the width typed before the switch (it kept the derived one, and the
// typed width was lost), redo the orthographic view with the derived width, in the tab and in
// the core's camera alike.
TEST_F(CameraTabRender, UndoAndRedoOfTheOrthographicSwitchTakeItsWidthWithIt) {
    CameraOptionWidgets& w = window->panels().cameraOptionsPanel->widgets();
    SceneProps& props = *app->sceneProps();
    nebx::UndoStack& history = app->editing().sceneUndoStack();
    const nebx::CameraState& camera = *app->core()->tamiroCore()->scene()->activeCameraState();
    ASSERT_EQ(props.camType(), kPerspectiveCamera);
    props.setCamFocusDistance(6.0);
    w.orthWidth->setValue(3.5);  // typed while the view is perspective
    ASSERT_DOUBLE_EQ(props.camOrthoWidth(), 3.5);
    const double derived = 2.0 * 6.0 * std::tan(props.camFov() * 3.141592653589793 / 360.0);
    const int entries = history.count();

    w.cameraType->setCurrentIndex(w.cameraType->findData(kOrthographicCamera));
    ASSERT_EQ(props.camType(), kOrthographicCamera);
    ASSERT_EQ(history.count(), entries + 1) << "the switch is one entry";
    EXPECT_EQ(history.undoName(), QStringLiteral("Change 'Camera Type'"));
    ASSERT_NEAR(props.camOrthoWidth(), derived, 1e-6 * derived);

    struct Step {
        const char* name;
        bool undo;
        int type;
        double width;
    };
    const Step steps[] = {{"undo", true, kPerspectiveCamera, 3.5},
                          {"redo", false, kOrthographicCamera, derived},
                          {"undo again", true, kPerspectiveCamera, 3.5}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.undo)
            app->onEditUndo(false);
        else
            app->onEditRedo(false);
        EXPECT_EQ(props.camType(), step.type);
        EXPECT_EQ(w.cameraType->currentData().toInt(), step.type) << "the tab shows the type";
        EXPECT_NEAR(props.camOrthoWidth(), step.width, 1e-6 * step.width);
        EXPECT_NEAR(w.orthWidth->value(), step.width, 0.01) << "the tab shows the width";
        EXPECT_NEAR(camera.orthographicWidth, step.width, 1e-5 * step.width) << "the core's camera has it";
    }
    EXPECT_EQ(history.count(), entries + 1);
    EXPECT_EQ(history.index(), entries) << "the typed width's entry is next to undo";
}

// The width a scene file gives its orthographic camera stands; only the switch in the tab
// derives one.
TEST_F(CameraTabRender, AnOrthographicCameraOfASceneFileKeepsTheFilesWidth) {
    CameraOptionWidgets& w = window->panels().cameraOptionsPanel->widgets();
    SceneProps& props = *app->sceneProps();
    QFile sample(samplePath("render_sample.tsscene"));
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    QByteArray text = sample.readAll();
    ASSERT_TRUE(text.contains("fov=0.785398;"));
    text.replace("fov=0.785398;", "fov=0.785398;\n  orthographic=1;\n  orthographicWidth=12.5;");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("orthographic.tsscene");
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text);
    out.close();
    ASSERT_TRUE(app->sceneFiles().openSceneFile(path));
    EXPECT_EQ(props.camType(), kOrthographicCamera);
    EXPECT_EQ(w.cameraType->currentData().toInt(), kOrthographicCamera);
    EXPECT_DOUBLE_EQ(props.camOrthoWidth(), 12.5);
    EXPECT_DOUBLE_EQ(w.orthWidth->value(), 12.5);

    // Through perspective and back in the tab, the width follows the view.
    w.cameraType->setCurrentIndex(w.cameraType->findData(kPerspectiveCamera));
    w.cameraType->setCurrentIndex(w.cameraType->findData(kOrthographicCamera));
    EXPECT_NEAR(props.camOrthoWidth(),
                2.0 * props.camFocusDistance() * std::tan(props.camFov() * 3.141592653589793 / 360.0), 1e-4);
}

// The sun seen directly through a physical camera's exposure (f/22, 1/1000 s) shows its disc
// blown out white in the window's frame: its radiance, thousands of times the largest half
// float, reaches the picture whole rather than as a grey disc of that largest value exposed.
TEST_F(CameraTabRender, ThePhysicalCamerasSunShowsItsDiscWhite) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("sun.tsscene");
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray::fromStdString(testing::sunThroughLongLens(22.0, 1000.0)));
    out.close();
    ASSERT_TRUE(app->sceneFiles().openSceneFile(path));
    const QImage image = render("sun");
    ASSERT_GE(image.width(), 100);
    // The middle of the disc, which spans half the frame's width.
    const int cx = image.width() / 2, cy = image.height() / 2;
    for (int y = cy - 5; y < cy + 5; ++y)
        for (int x = cx - 5; x < cx + 5; ++x) {
            const QRgb p = image.pixel(x, y);
            ASSERT_GE(std::min({qRed(p), qGreen(p), qBlue(p)}), 250) << "disc pixel " << x << ", " << y;
        }
}

// The Edit, Select and View entries reach the application's slots.
TEST_F(CameraTabRender, TheUndoSelectParentAndFrameEntriesRunTheirCommands) {
    QAction* undoCamera = window->commands().action(32);
    QAction* redoCamera = window->commands().action(33);
    QAction* frame = window->commands().action(16);
    ASSERT_TRUE(undoCamera && redoCamera && frame && window->commands().action(20));
    EXPECT_TRUE(frame->isEnabled());
    EXPECT_TRUE(window->commands().action(20)->isEnabled());
    nebx::CameraState& camera = *app->core()->tamiroCore()->scene()->activeCameraState();
    camera.frame[3][0] = 40.0f;
    camera.changed = 1;
    const int entries = app->editing().cameraUndoStack().count();
    frame->trigger();
    ASSERT_EQ(app->editing().cameraUndoStack().count(), entries + 1);
    EXPECT_NE(camera.frame[3][0], 40.0f);
    undoCamera->trigger();
    EXPECT_EQ(camera.frame[3][0], 40.0f);
    redoCamera->trigger();
    EXPECT_NE(camera.frame[3][0], 40.0f);
    // The window's own captions follow the history it was told about.
    window->updateUndoRedoActions(0, true, "Frame Selection/Scene", "");
    EXPECT_TRUE(undoCamera->isEnabled());
    EXPECT_EQ(undoCamera->text(), "U&ndo Frame Selection/Scene");
}

}  // namespace
}  // namespace kestrix
