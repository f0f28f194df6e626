// The Camera tab's options on the offscreen platform: sections by camera type, the field of
// view and focal length kept consistent per lens mode, and the group pop-ups' stacking.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "src/app/testdata/app_loop_support.h"
#include "src/editing/undo_stack.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"
#include "src/ui/widgets/panel_blocks.h"
#include "src/ui/widgets/rollout.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/widgets/tool_dialog.h"
#include "src/ui/window/camera_options_panel.h"
#include "src/ui/window/side_tabs.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/testdata/layouts_settled.h"
#include "src/ui/window/testdata/window_without_app.h"
#include "src/ui/window/tool_bars.h"

namespace kestrix {
namespace {

// Thin lens without tilt or shift, in scene units: the image at v = F D / (D - F), the gate
// narrowed by the zoom spanning 2 atan(G / (2 v Z)).
double thinLensFovDegrees(double gateMm, double focalMm, double zoom, double focus, double scale) {
    const double g = gateMm * 0.001 / scale, f = focalMm * 0.001 / scale;
    const double v = f * focus / (focus - f);
    return 2.0 * std::atan(g / (2.0 * v * zoom)) * 180.0 / M_PI;
}
double thinLensFocalMm(double fovDegrees, double gateMm, double zoom, double focus, double scale) {
    const double g = gateMm * 0.001 / scale;
    const double v = g / (2.0 * zoom * std::tan(fovDegrees * M_PI / 360.0));
    return v * focus / (v + focus) * scale * 1000.0;
}

class CameraOptions : public testing::WindowWithoutApp {
protected:
    CameraOptionWidgets& w = window.panels().cameraOptionsPanel->widgets();
    SideTabs& panels = *window.panels().sideTabs;

    void SetUp() override { window.panels().cameraOptionsPanel->connectOptions(); }
    void chooseLensMode(bool fov) { w.lensMode->setCurrentIndex(fov ? 1 : 0); }
    bool shown(QWidget* x) const { return !x->isHidden(); }
};

TEST_F(CameraOptions, OrthographicHidesLensDepthOfFieldAndTiltShift) {
    w.groups[kLensGroup].button->click();  // the lens group open before the switch
    ASSERT_TRUE(shown(w.groups[kLensGroup].box));
    w.cameraType->setCurrentIndex(1);
    EXPECT_EQ(sceneProps.camType(), 5);
    for (QWidget* x :
         {static_cast<QWidget*>(w.lensMode), static_cast<QWidget*>(w.groups[kLensGroup].box),
          static_cast<QWidget*>(w.groups[kLensGroup].button), static_cast<QWidget*>(w.fov),
          static_cast<QWidget*>(w.depthOfField), static_cast<QWidget*>(w.groups[kDepthOfFieldGroup].button),
          static_cast<QWidget*>(w.tiltCorrection), static_cast<QWidget*>(w.groups[kTiltShiftGroup].button)})
        EXPECT_FALSE(shown(x)) << x->metaObject()->className();
    for (QWidget* x :
         {static_cast<QWidget*>(w.orthWidth), static_cast<QWidget*>(w.orthWidthLabel),
          static_cast<QWidget*>(w.exposureMode), static_cast<QWidget*>(w.groups[kExposureGroup].button),
          static_cast<QWidget*>(w.motionBlur), static_cast<QWidget*>(w.clipping),
          static_cast<QWidget*>(w.groups[kResolutionGroup].button)})
        EXPECT_TRUE(shown(x)) << x->metaObject()->className();
    // Back to perspective from the property: the lens group is open again, its button still on.
    sceneProps.setCamType(0);
    EXPECT_EQ(w.cameraType->currentIndex(), 0);
    EXPECT_TRUE(shown(w.lensMode));
    EXPECT_TRUE(shown(w.groups[kLensGroup].box));
    EXPECT_FALSE(shown(w.groups[kDepthOfFieldGroup].box));
    EXPECT_TRUE(shown(w.tiltCorrection));
    EXPECT_FALSE(shown(w.orthWidth));
}

TEST_F(CameraOptions, FieldOfViewAndFocalLengthPerLensMode) {
    const double scale = sceneProps.renderMetersScale();
    const double gate = sceneProps.camFilmGateMM();
    const double focus = sceneProps.camFocusDistance();
    ASSERT_TRUE(sceneProps.camUseFov());

    // Field-of-view mode: the view derives the focal length, and so does the zoom.
    w.fov->setValue(60);
    EXPECT_DOUBLE_EQ(sceneProps.camFov(), 60);
    EXPECT_NEAR(sceneProps.camFocalLengthMM(), thinLensFocalMm(60, gate, 1, focus, scale), 0.01);
    EXPECT_NEAR(w.focalLength->value(), sceneProps.camFocalLengthMM(), 0.001);
    w.zoom->setValue(2);
    EXPECT_NEAR(sceneProps.camFocalLengthMM(), thinLensFocalMm(60, gate, 2, focus, scale), 0.01);
    w.focusDistance->setValue(25);
    EXPECT_NEAR(sceneProps.camFocalLengthMM(), thinLensFocalMm(60, gate, 2, 25, scale), 0.01);
    // The focal length box changes nothing else in this mode.
    w.focalLength->setValue(80);
    EXPECT_DOUBLE_EQ(sceneProps.camFov(), 60);

    // Focal-length mode: the length and the gate derive the view; the zoom does not.
    chooseLensMode(false);
    EXPECT_FALSE(sceneProps.camUseFov());
    EXPECT_TRUE(shown(w.focalLength));
    EXPECT_FALSE(shown(w.fov));
    w.focalLength->setValue(50);
    EXPECT_NEAR(sceneProps.camFov(), thinLensFovDegrees(gate, 50, 2, 25, scale), 1e-3);
    w.filmGate->setValue(24);
    EXPECT_NEAR(sceneProps.camFov(), thinLensFovDegrees(24, 50, 2, 25, scale), 1e-3);
    const double before = sceneProps.camFov();
    w.zoom->setValue(1);
    EXPECT_DOUBLE_EQ(sceneProps.camFov(), before);
    // A focus distance set anywhere (the viewport's pick) derives the view too.
    sceneProps.setCamFocusDistance(100);
    EXPECT_NEAR(sceneProps.camFov(), thinLensFovDegrees(24, 50, 1, 100, scale), 1e-3);
    // The view box derives the length in either mode.
    w.fov->setValue(40);
    EXPECT_NEAR(sceneProps.camFocalLengthMM(), thinLensFocalMm(40, 24, 1, 100, scale), 0.01);
}

TEST_F(CameraOptions, AnUndefinedLensKeepsTheOldDerivedValue) {
    chooseLensMode(false);
    w.focalLength->setValue(50);
    const double fov = sceneProps.camFov();
    // Focused at the lens itself or at 0: no view to derive.
    for (double focus : {0.0, 5.0, 1.0}) {
        sceneProps.setCamFocusDistance(focus);
        EXPECT_DOUBLE_EQ(sceneProps.camFov(), fov) << focus;
        EXPECT_TRUE(std::isfinite(sceneProps.camFocalLengthMM()));
    }
    chooseLensMode(true);
    w.zoom->setValue(3);
    const double focal = sceneProps.camFocalLengthMM();
    w.focusDistance->setValue(0);
    EXPECT_DOUBLE_EQ(sceneProps.camFocalLengthMM(), focal);
    EXPECT_TRUE(std::isfinite(sceneProps.camFov()));
}

TEST_F(CameraOptions, ModeBoxesFollowTheirProperties) {
    sceneProps.setCamExposureMode(2);
    EXPECT_EQ(w.exposureMode->currentIndex(), 2);
    EXPECT_TRUE(shown(w.exposureValue));
    EXPECT_FALSE(shown(w.iso));
    EXPECT_TRUE(shown(w.whiteBalance));
    w.exposureMode->setCurrentIndex(0);
    EXPECT_EQ(sceneProps.camExposureMode(), 0);
    for (QWidget* x : {static_cast<QWidget*>(w.exposureValue), static_cast<QWidget*>(w.iso),
                       static_cast<QWidget*>(w.shutter), static_cast<QWidget*>(w.whiteBalance)})
        EXPECT_FALSE(shown(x));
    sceneProps.setCamUseFov(false);
    EXPECT_EQ(w.lensMode->currentIndex(), 0);
    // Clipping switches without undo and shows its group's button only while on.
    EXPECT_FALSE(shown(w.groups[kClippingGroup].button));
    w.clipping->click();
    EXPECT_TRUE(sceneProps.camClipEnabled());
    EXPECT_TRUE(shown(w.groups[kClippingGroup].button));
    w.groups[kClippingGroup].button->click();
    EXPECT_TRUE(shown(w.groups[kClippingGroup].box));
    w.clipping->click();
    EXPECT_FALSE(w.groups[kClippingGroup].button->isChecked());
    EXPECT_FALSE(shown(w.groups[kClippingGroup].box));
    // Blades show their sides and rotation.
    w.blades->click();
    EXPECT_TRUE(sceneProps.camDofPolygonal());
    EXPECT_TRUE(shown(w.sides));
    EXPECT_TRUE(shown(w.rotation));
    // Stepping down stops at a triangle: fewer blades shape no polygon, and the lens stays round.
    w.sides->setValue(4);
    w.sides->stepBy(-5);
    EXPECT_EQ(w.sides->value(), 3);
    EXPECT_EQ(sceneProps.camDofNumSides(), 3);
    // The aperture box follows its check box; tilt correction locks the vertical tilt.
    EXPECT_FALSE(shown(w.aperture));
    w.apertureOverride->click();
    EXPECT_TRUE(sceneProps.camApertureSizeOverride());
    EXPECT_TRUE(shown(w.aperture));
    sceneProps.setCamVertTiltCorrection(true);
    EXPECT_TRUE(w.tiltCorrection->isChecked());
    EXPECT_FALSE(w.vertTilt->isEnabled());
    EXPECT_TRUE(w.horTilt->isEnabled());
    // Motion blur: its button only while on; turning it off closes an open group.
    EXPECT_FALSE(shown(w.groups[kMotionBlurGroup].button));
    w.motionBlur->setCheckState(Qt::Checked);
    EXPECT_TRUE(shown(w.groups[kMotionBlurGroup].button));
    w.groups[kMotionBlurGroup].button->click();
    EXPECT_TRUE(shown(w.groups[kMotionBlurGroup].box));
    w.motionBlur->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(w.groups[kMotionBlurGroup].button->isChecked());
    EXPECT_FALSE(shown(w.groups[kMotionBlurGroup].box));
    // The rollout hides and shows the whole of the options.
    panels.cameraRollout()->click();
    EXPECT_FALSE(shown(window.panels().cameraOptionsPanel));
    panels.cameraRollout()->click();
    EXPECT_TRUE(shown(window.panels().cameraOptionsPanel));
}

// A camera of fewer than 3 blades renders a round aperture, as its load warns: the panel shows
// its blades off, whichever came first; turning them on makes the triangle the sides box shows.
TEST_F(CameraOptions, TooFewBladesShowAsTheRoundApertureThatRenders) {
    for (const bool sidesFirst : {false, true}) {
        SCOPED_TRACE(sidesFirst ? "sides first" : "blades first");
        sceneProps.setCamDofPolygonal(false);
        sceneProps.setCamDofNumSides(6);
        if (sidesFirst) sceneProps.setCamDofNumSides(2);
        sceneProps.setCamDofPolygonal(true);
        if (!sidesFirst) sceneProps.setCamDofNumSides(2);
        EXPECT_FALSE(w.blades->isChecked());
        EXPECT_FALSE(shown(w.sides));
        EXPECT_FALSE(shown(w.rotation));

        w.blades->click();
        EXPECT_TRUE(w.blades->isChecked());
        EXPECT_TRUE(sceneProps.camDofPolygonal());
        EXPECT_EQ(sceneProps.camDofNumSides(), 3);
        EXPECT_EQ(w.sides->value(), 3);
        EXPECT_TRUE(shown(w.sides));
        EXPECT_TRUE(shown(w.rotation));
        // Off again, and on with the sides kept.
        w.blades->click();
        EXPECT_FALSE(sceneProps.camDofPolygonal());
        EXPECT_FALSE(shown(w.sides));
        w.blades->click();
        EXPECT_TRUE(sceneProps.camDofPolygonal());
        EXPECT_EQ(sceneProps.camDofNumSides(), 3);
    }
}

// Options wider than the panel's standard width (as a larger font makes them) widen the panel,
// and folding them away with the rollout keeps that width: the viewport beside the panel does
// not move with each fold.
// The focus distance's tip tells the viewport's gestures as they are: the drag moves the
// distance, the Pick Focus tool's click focuses where it lands.
TEST_F(CameraOptions, TheFocusDistanceTipTellsTheViewportsGestures) {
    const std::string tip =
        "Ctrl+Alt+left drag in the viewport moves it; the Pick Focus tool (T) focuses on the surface clicked.";
    EXPECT_EQ(w.focusDistance->toolTip().toStdString(), tip);
    EXPECT_EQ(w.focusDistanceLabel->toolTip().toStdString(), tip);
}

TEST_F(CameraOptions, TheRolloutFoldsTheOptionsAwayWithoutNarrowingThePanel) {
    QStackedWidget* stack = panels.leftStack();
    stack->setCurrentWidget(panels.cameraTab());
    window.show();
    stack->show();
    window.panels().cameraOptionsPanel->setMinimumWidth(420);
    testing::settleLayouts(&window);
    const int wide = stack->width();
    ASSERT_GT(wide, 420);
    for (bool folded : {true, false, true}) {
        panels.cameraRollout()->click();
        testing::settleLayouts(&window);
        ASSERT_EQ(shown(window.panels().cameraOptionsPanel), !folded);
        EXPECT_EQ(stack->width(), wide) << folded;
    }
}

TEST_F(CameraOptions, PopupsStackBelowAnOverlappingOne) {
    appProps.setAdvCamParamsDialogs(true);
    window.show();
    w.groups[kLensGroup].button->click();
    TamiroToolDialog* lens = w.groups[kLensGroup].popup;
    ASSERT_TRUE(lens->isVisible());
    EXPECT_EQ(w.groups[kLensGroup].box->parentWidget(), lens);
    w.groups[kExposureGroup].button->click();
    TamiroToolDialog* exposure = w.groups[kExposureGroup].popup;
    ASSERT_TRUE(exposure->isVisible());
    EXPECT_FALSE(exposure->frameGeometry().intersects(lens->frameGeometry()));
    EXPECT_EQ(exposure->frameGeometry().top(), lens->frameGeometry().bottom() + 6);

    // A chain: below the first, then below the one that lies there.
    TamiroToolDialog* clip = w.groups[kClippingGroup].popup;
    lens->move(100, 100);
    exposure->move(100, lens->frameGeometry().bottom() + 6);
    clip->show();
    clip->move(100, 100);
    window.panels().cameraOptionsPanel->stackPopup(clip);
    EXPECT_EQ(clip->frameGeometry().top(), exposure->frameGeometry().bottom() + 6);
    EXPECT_EQ(clip->frameGeometry().left(), 100);
    // The motion blur pop-up is not among those it avoids.
    TamiroToolDialog* blur = w.groups[kMotionBlurGroup].popup;
    blur->show();
    blur->move(300, 300);
    clip->move(300, 300);
    lens->hide();
    exposure->hide();
    window.panels().cameraOptionsPanel->stackPopup(clip);
    EXPECT_EQ(clip->frameGeometry().topLeft(), QPoint(300, 300));

    // Turning the preference off closes every group.
    clip->hide();
    blur->hide();
    appProps.setAdvCamParamsDialogs(false);
    for (const CameraGroup& g : w.groups) EXPECT_FALSE(g.button->isChecked());
    EXPECT_EQ(w.groups[kLensGroup].box->parentWidget(), window.panels().cameraOptionsPanel);
}

namespace {

// The panel's grids in the states the layout test walks, as the sections have always been
// laid out: "row column rows columns: widget".
std::string expectedLayout() {
    QFile file(QStringLiteral(KESTRIX_SOURCE_DIR "/src/ui/window/testdata/camera_options_layout.txt"));
    if (!file.open(QIODevice::ReadOnly)) return "(no layout file)";
    return file.readAll().toStdString();
}

// A widget as the layout listing names it.
std::string widgetText(QWidget* x) {
    if (auto* label = qobject_cast<QLabel*>(x)) return "label " + label->text().toStdString();
    if (auto* box = qobject_cast<QGroupBox*>(x)) return "group " + box->title().toStdString();
    if (auto* button = qobject_cast<QAbstractButton*>(x)) return "button " + button->text().toStdString();
    if (auto* combo = qobject_cast<QComboBox*>(x)) return "combo " + combo->currentText().toStdString();
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(x)) return "spin " + spin->text().toStdString();
    return x->metaObject()->className();
}

// Every item of a grid as "row col rows cols: widget", the group boxes' own grids after their
// line, indented.
void listGrid(QGridLayout* grid, const std::string& indent, std::string& out) {
    for (int i = 0; i < grid->count(); ++i) {
        int row = 0, col = 0, rows = 0, cols = 0;
        grid->getItemPosition(i, &row, &col, &rows, &cols);
        QLayoutItem* item = grid->itemAt(i);
        const std::string at = indent + std::to_string(row) + " " + std::to_string(col) + " " +
                               std::to_string(rows) + " " + std::to_string(cols) + ": ";
        if (auto* inner = qobject_cast<QGridLayout*>(item->layout())) {
            out += at + "grid\n";
            listGrid(inner, indent + "  ", out);
        } else if (QWidget* x = item->widget()) {
            out += at + widgetText(x) + (x->isHidden() ? " (hidden)\n" : "\n");
            if (auto* box = qobject_cast<QGroupBox*>(x))
                if (auto* own = qobject_cast<QGridLayout*>(box->layout())) listGrid(own, indent + "  ", out);
        }
    }
}

}  // namespace

// The sections' rows for each camera type and mode, with every group open: the panel lays them
// out as it always has.
TEST_F(CameraOptions, SectionsLayTheirRowsOutForEachTypeAndMode) {
    CameraOptionsPanel& panel = *window.panels().cameraOptionsPanel;
    window.show();
    sceneProps.setCamExposureMode(2);
    w.clipping->click();
    w.motionBlur->setCheckState(Qt::Checked);
    for (const CameraGroup& g : w.groups) g.button->click();
    struct State {
        const char* name;
        int cameraType, lensMode, exposureMode;
    };
    const State states[] = {{"focal-length", 0, 0, 2}, {"fov-physical", 0, 1, 1}, {"orthographic", 1, 0, 0}};
    std::string listing;
    for (const State& s : states) {
        w.cameraType->setCurrentIndex(s.cameraType);
        w.lensMode->setCurrentIndex(s.lensMode);
        w.exposureMode->setCurrentIndex(s.exposureMode);
        panel.rebuild(true);
        std::string out;
        listGrid(static_cast<QGridLayout*>(panel.layout()), "", out);
        listing += std::string("== ") + s.name + "\n" + out;
        if (const char* dir = std::getenv("KESTRIX_CAMERA_IMAGES")) {
            QApplication::processEvents();
            panel.grab().save(QString(dir) + "/options-" + s.name + ".png");
        }
    }
    // The groups as pop-ups, of a perspective camera: the panel keeps their rows, the pop-ups
    // their boxes.
    w.cameraType->setCurrentIndex(0);
    w.lensMode->setCurrentIndex(1);
    w.exposureMode->setCurrentIndex(1);
    appProps.setAdvCamParamsDialogs(true);
    for (const CameraGroup& g : w.groups)
        if (!g.button->isHidden()) g.button->click();
    std::string out;
    listGrid(static_cast<QGridLayout*>(panel.layout()), "", out);
    for (const CameraGroup& g : w.groups)
        out += std::string("pop-up ") + (g.popup->isVisible() ? "shown" : "hidden") + ": " +
               (g.box->parentWidget() == g.popup ? widgetText(g.box) : "elsewhere") + "\n";
    listing += "== pop-ups\n" + out;
    if (const char* dir = std::getenv("KESTRIX_CAMERA_IMAGES")) {
        QApplication::processEvents();
        panel.grab().save(QString(dir) + "/options-pop-ups.png");
        if (w.groups[kLensGroup].popup->isVisible())
            w.groups[kLensGroup].popup->grab().save(QString(dir) + "/options-lens-pop-up.png");
        std::FILE* f = std::fopen((std::string(dir) + "/options-layout.txt").c_str(), "w");
        if (f) {
            std::fputs(listing.c_str(), f);
            std::fclose(f);
        }
    }
    EXPECT_EQ(listing, expectedLayout());
}

TEST(CameraOptionsPopups, AWindowClosesWithItsGroupPopupsOpen) {
    AppProps appProps;
    SceneProps sceneProps;
    appProps.setAdvCamParamsDialogs(true);
    auto window = std::make_unique<TamiroQMainWindow>(nullptr, &appProps, &sceneProps);
    window->show();
    CameraOptionWidgets& w = window->panels().cameraOptionsPanel->widgets();
    w.groups[kLensGroup].button->click();
    w.groups[kExposureGroup].button->click();
    ASSERT_TRUE(w.groups[kExposureGroup].popup->isVisible());
    window.reset();
    SUCCEED();
}

// The fields on a started application: its histories and its walk mode.
class CameraOptionsOnTheApp : public testing::AppLoopTest {
protected:
    void SetUp() override {
        AppLoopTest::SetUp();
        start();
        window = std::make_unique<TamiroQMainWindow>(&app->windowHost(), app->appProps(), app->sceneProps());
        window->panels().cameraOptionsPanel->connectOptions();
    }
    void TearDown() override {
        window.reset();
        AppLoopTest::TearDown();
    }
    std::unique_ptr<TamiroQMainWindow> window;
};

TEST_F(CameraOptionsOnTheApp, EditsGoToTheirHistoryAndDerivedValuesDoNot) {
    CameraOptionWidgets& w = window->panels().cameraOptionsPanel->widgets();
    SceneProps& props = *app->sceneProps();
    nebx::UndoStack& scene = app->editing().sceneUndoStack();
    nebx::UndoStack& camera = app->editing().cameraUndoStack();
    const int sceneBefore = scene.count(), cameraBefore = camera.count();
    const double focal = props.camFocalLengthMM();
    w.fov->setValue(50);
    EXPECT_DOUBLE_EQ(props.camFov(), 50);
    EXPECT_NE(props.camFocalLengthMM(), focal);
    EXPECT_EQ(scene.count(), sceneBefore + 1);  // the view; the derived length is no entry
    w.blades->click();
    EXPECT_TRUE(props.camDofPolygonal());
    EXPECT_EQ(camera.count(), cameraBefore + 1);
    EXPECT_EQ(scene.count(), sceneBefore + 1);
    w.clipping->click();
    EXPECT_TRUE(props.camClipEnabled());
    EXPECT_EQ(scene.count() + camera.count(), sceneBefore + cameraBefore + 2);
    // The same value again makes no entry.
    w.fov->setValue(50);
    EXPECT_EQ(scene.count(), sceneBefore + 1);
}

TEST_F(CameraOptionsOnTheApp, WalkNavigationKeepsSnapInPlaceButDisabled) {
    AppProps& prefs = *app->appProps();
    prefs.setCurrentTool(2);
    ASSERT_TRUE(window->panels().toolBars->snapAction()->isVisible());
    app->cameraController().setWalkNavigation(true);
    prefs.setCurrentTool(0);
    EXPECT_TRUE(window->panels().toolBars->snapAction()->isVisible());
    EXPECT_TRUE(window->panels().toolBars->spaceToggle()->isVisible());
    EXPECT_FALSE(window->panels().toolBars->snapAction()->isEnabled());
    EXPECT_FALSE(window->panels().toolBars->spaceToggle()->isEnabled());
    app->cameraController().setWalkNavigation(false);
    prefs.setCurrentTool(3);
    EXPECT_TRUE(window->panels().toolBars->snapAction()->isEnabled());
    prefs.setCurrentTool(1);
    EXPECT_FALSE(window->panels().toolBars->snapAction()->isVisible());
}

}  // namespace
}  // namespace kestrix
