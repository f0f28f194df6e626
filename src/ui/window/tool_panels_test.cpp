// The tool option panels, the transform panels, the grid overlay panel and the view slots of a
// window without an application, on the offscreen platform.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolBar>
#include <QToolButton>

#include "src/app/manipulator_values.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/widgets/tool_dialog.h"
#include "src/ui/window/resolution_controls.h"
#include "src/ui/window/scene_panels.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/testdata/window_without_app.h"
#include "src/ui/window/tool_bars.h"
#include "src/ui/window/tool_panels.h"
#include "src/ui/window/transform_panel.h"
#include "src/ui/window/viewport_frame.h"

namespace kestrix {
namespace {

// Drives the panels the way a user or the settings would, with right presses sent to tool buttons,
// tools chosen through appProps and values put into fields, then reads the outcome back from the
// widgets, from appProps and, for the grid overlay, from ownGrid, since this window has no
// application. The fixture's w refers to the live widget structure, so a check sees a change as
// soon as the call before it returns. Tests that need a panel to become visible show the window
// first; the others ask isHidden, which tells a widget's own state even while its panel is closed.
class ToolPanels : public testing::WindowWithoutApp {
protected:
    // A reference, not a copy. The base class is constructed before this initialiser runs, so
    // window and its panels have to exist by then.
    ToolPanelWidgets& w = window.panels().toolPanels->widgets();

    void rightPress(QWidget* target) {
        // Only a press is sent, no release, so the panels have to react to the press itself. The
        // position is in the target's own coordinates.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), Qt::RightButton, Qt::RightButton,
                          Qt::NoModifier);
        QApplication::sendEvent(target, &press);
    }
    // The button the tool bar made for the action. Events have to go to this widget, because
    // triggering the action would not pass through the filter that sees right presses.
    QWidget* toolButton(int tool) {
        return window.panels().toolBars->toolToolBar()->widgetForAction(window.toolAction(tool));
    }
    // Valid for tools 2 to 5 only: 2, 3 and 4 give Move, Rotate and Scale, and 5 gives panels[3],
    // the pivot panel.
    TamiroToolDialog* panelOf(int tool) {
        TamiroToolDialog* panels[4] = {w.transform[0], w.transform[1], w.transform[2], w.pivotPanel};
        return panels[tool - 2];
    }
};

TEST_F(ToolPanels, AllPanelsStartHiddenWithTheirTitles) {
    // The casts give the braced list one element type; without them TransformPanel and
    // TamiroToolDialog pointers would not deduce to a common one.
    for (TamiroToolDialog* p :
         {static_cast<TamiroToolDialog*>(w.transform[0]), static_cast<TamiroToolDialog*>(w.transform[1]),
          static_cast<TamiroToolDialog*>(w.transform[2]), w.pivotPanel, w.snapPanel, w.placeLightsPanel,
          w.gridPanel}) {
        // Ends the test at a null panel, before the next line would dereference it.
        ASSERT_TRUE(p);
        EXPECT_TRUE(p->isHidden());
    }
    EXPECT_EQ(w.transform[0]->group()->title(), QString("Translate: World"));
    EXPECT_EQ(w.transform[2]->group()->title(), QString("Scale: World"));
    EXPECT_EQ(w.pivotGroup->title(), QString("Translate pivot: World"));
    EXPECT_EQ(w.transform[0]->height(), 163);
    // A factor of 1 leaves a size as it is, so that is what a scale field resets to.
    EXPECT_EQ(w.transform[2]->field(0)->resetValue, 1.0);
    EXPECT_EQ(window.panels().toolPanels->panelPosition(), QPoint(-1, -1));
}

TEST_F(ToolPanels, ARightClickOnAToolButtonChoosesTheToolAndTogglesItsPanel) {
    window.show();
    // Starts on Move, so that the press on tool 3 has to change the tool as well as open a panel.
    appProps.setCurrentTool(2);
    rightPress(toolButton(3));
    EXPECT_EQ(appProps.currentTool(), 3);
    EXPECT_TRUE(w.transform[1]->isVisible());
    rightPress(toolButton(3));
    EXPECT_EQ(appProps.currentTool(), 3) << "the tool stays";
    EXPECT_FALSE(w.transform[1]->isVisible());
    // Pivot, then a swap to Scale carries the open panel over.
    rightPress(toolButton(5));
    EXPECT_TRUE(w.pivotPanel->isVisible());
    // The tool changes through the settings here, with no press on a button, so the swap has to
    // come from the change of tool alone: pivot closes and Scale opens at the remembered position.
    appProps.setCurrentTool(4);
    EXPECT_FALSE(w.pivotPanel->isVisible());
    EXPECT_TRUE(w.transform[2]->isVisible());
    EXPECT_EQ(w.transform[2]->pos(), window.panels().toolPanels->panelPosition());
    // With no panel open, changing tool opens nothing.
    w.transform[2]->hide();
    appProps.setCurrentTool(2);
    for (int tool = 2; tool <= 5; ++tool) EXPECT_FALSE(panelOf(tool)->isVisible()) << tool;
    // A disabled button does nothing.
    toolButton(4)->setEnabled(false);
    // Qt runs event filters before a disabled widget drops a mouse press, so the panels' filter
    // still sees this one and has to leave the tool at 2.
    rightPress(toolButton(4));
    EXPECT_EQ(appProps.currentTool(), 2);
}

TEST_F(ToolPanels, ARightClickOnSnapSwitchesSnappingOnAndOpensThePanel) {
    window.show();
    ASSERT_FALSE(window.panels().toolBars->snapAction()->isChecked());
    window.panels().toolBars->snapAction()->setVisible(true);
    rightPress(
        window.panels().toolBars->toolToolBar()->widgetForAction(window.panels().toolBars->snapAction()));
    EXPECT_TRUE(window.panels().toolBars->snapAction()->isChecked());
    EXPECT_TRUE(window.panels().toolPanels->snapEnabled());
    EXPECT_TRUE(w.snapPanel->isVisible());
    // Translate is checked from the start, so switching snapping on also enables it in the
    // settings and writes its step field's 10 there.
    EXPECT_TRUE(appProps.snapTranslationEnabled());
    EXPECT_FLOAT_EQ(appProps.snapTranslationValue(), 10.0f);
    rightPress(
        window.panels().toolBars->toolToolBar()->widgetForAction(window.panels().toolBars->snapAction()));
    EXPECT_FALSE(w.snapPanel->isVisible());
}

TEST_F(ToolPanels, SnapOffSetsTheStepsToATenthAndSnapOnRestoresTheStepFields) {
    // Both steps are typed while snapping is off; they take effect only when it is switched on
    // below.
    w.snapSteps[0]->setValue(0.5);
    w.snapSteps[1]->setValue(45);
    window.setSnapEnabled(true);
    EXPECT_DOUBLE_EQ(w.transform[0]->field(1)->singleStep(), 0.5);
    // The pivot fields are lengths and share the Translate step with the Move panel, while the
    // Rotate panel takes the 45 from the second step field.
    EXPECT_DOUBLE_EQ(w.pivotFields[2]->singleStep(), 0.5);
    EXPECT_DOUBLE_EQ(w.transform[1]->field(0)->singleStep(), 45.0);
    EXPECT_DOUBLE_EQ(w.transform[2]->field(0)->singleStep(), 0.1);
    EXPECT_FLOAT_EQ(appProps.snapRotationValue(), 45.0f);
    window.setSnapEnabled(false);
    // r is the panel and a the axis, so all nine transform fields are checked.
    for (int r = 0; r < 3; ++r)
        for (int a = 0; a < 3; ++a) EXPECT_DOUBLE_EQ(w.transform[r]->field(a)->singleStep(), 0.1) << r << a;
    EXPECT_DOUBLE_EQ(w.pivotFields[0]->singleStep(), 0.1);
    // The settings receive 0.1 as well, not 0, so the value alone does not tell whether snapping
    // is on; the enabled flag does.
    EXPECT_FLOAT_EQ(appProps.snapTranslationValue(), 0.1f);
    EXPECT_FLOAT_EQ(appProps.snapRotationValue(), 0.1f);
    EXPECT_FALSE(appProps.snapTranslationEnabled());
    EXPECT_DOUBLE_EQ(w.snapSteps[0]->value(), 0.5) << "the user's number stays";
    window.setSnapEnabled(true);
    // The 0.5 comes back from the step field, which is why switching off must not overwrite that
    // field.
    EXPECT_DOUBLE_EQ(w.transform[0]->field(0)->singleStep(), 0.5);
    // Unchecking Translate hides its step and uses 0.1; checking shows the last value again.
    w.snapChecks[0]->click();
    EXPECT_TRUE(w.snapSteps[0]->isHidden());
    EXPECT_DOUBLE_EQ(w.transform[0]->field(0)->singleStep(), 0.1);
    w.snapChecks[0]->click();
    EXPECT_FALSE(w.snapSteps[0]->isHidden());
    EXPECT_DOUBLE_EQ(w.transform[0]->field(0)->singleStep(), 0.5);
}

TEST_F(ToolPanels, AZeroTypedIntoAScaleFieldBecomesAThousandth) {
    // The replacement happens while the value is being set, so the field already reads 0.001 on
    // the next line. The rule belongs to the Scale panel alone.
    w.transform[2]->field(1)->setValue(0.0);
    EXPECT_DOUBLE_EQ(w.transform[2]->field(1)->value(), 0.001);
    w.transform[0]->field(1)->setValue(0.0);
    EXPECT_DOUBLE_EQ(w.transform[0]->field(1)->value(), 0.0) << "a move of 0 is a move";
}

TEST_F(ToolPanels, IconSizeIsClampedTo16To32) {
    // One size above the range, one below, one inside, and both ends, which have to pass
    // unchanged.
    const struct { int asked, applied; } rows[] = {{40, 32}, {8, 16}, {20, 20}, {32, 32}, {16, 16}};
    for (const auto& r : rows) {
        window.onChangeIconSize_internal(r.asked);
        EXPECT_EQ(window.toolBarIconSize(), QSize(r.applied, r.applied)) << r.asked;
        EXPECT_EQ(window.panels().toolBars->toolToolBar()->iconSize(), QSize(r.applied, r.applied));
        EXPECT_EQ(window.settingsPopups()->cameraBar->iconSize(), QSize(r.applied, r.applied));
        // The setting stores the clamped size, not the one asked for: 40 is kept as 32.
        EXPECT_EQ(appProps.iconSize(), r.applied);
        EXPECT_EQ(window.viewport().resolutionWidget()->fillButton->iconSize(), QSize(r.applied, r.applied));
    }
}

TEST_F(ToolPanels, TheUnitSuffixFollowsTheMetresScaleAndSetsTheLightDistances) {
    // A scale has to match a unit closely: 0.0100101 is only 0.0000101 away from a centimetre and
    // still gets no suffix, like 0.5, which is near none.
    const struct {
        double scale;
        const char* suffix;
    } rows[] = {{0.001, " mm"}, {0.01, " cm"}, {0.0254, " \""},   {0.1, " dm"}, {0.3048, " '"},
                {1.0, " m"},    {1000, " km"}, {1609.344, " mi"}, {0.5, ""},    {0.0100101, ""}};
    for (const auto& r : rows) EXPECT_EQ(unitSuffixForScale(r.scale), QString(r.suffix)) << r.scale;

    window.onRenderMetersScaleChanged(0.01);
    EXPECT_EQ(w.transform[0]->field(0)->suffix(), QString(" cm"));
    EXPECT_EQ(w.pivotFields[1]->suffix(), QString(" cm"));
    EXPECT_EQ(w.snapSteps[0]->suffix(), QString(" cm"));
    EXPECT_EQ(w.transform[1]->field(0)->suffix(), QString(" \u00B0")) << "rotations keep degrees";
    // The minimum is one centimetre expressed in scene units: 0.01 / 0.01 = 1 here, and 0.01 / 1 =
    // 0.01 for the metres scale below.
    EXPECT_DOUBLE_EQ(w.lightDistance->minimum(), 1.0);
    EXPECT_DOUBLE_EQ(w.lightDistance->singleStep(), 1.0);
    EXPECT_DOUBLE_EQ(w.lightDistance->resetValue, 1.0);
    EXPECT_DOUBLE_EQ(w.lightSnapDistance->value(), 10.0);
    EXPECT_DOUBLE_EQ(w.lightSnapDistance->minimum(), 1.0);
    // Metres: the light distance minimum is 0.01 scene units.
    window.onRenderMetersScaleChanged(1.0);
    EXPECT_NEAR(w.lightDistance->minimum(), 0.01, 1e-7);
    EXPECT_EQ(w.lightDistance->suffix(), QString(" m"));
    window.onRenderMetersScaleChanged(0.5);
    // A scale without a unit clears the suffix; the earlier " m" must not linger.
    EXPECT_EQ(w.transform[0]->field(0)->suffix(), QString());
}

TEST_F(ToolPanels, GridLineWidthStaysOddAndFlipsOnlyForTheGoldenSpiral) {
    EXPECT_EQ(w.gridWidth->value(), 3);
    // GridOverlayValues itself starts with width 5 and black. Building the panel writes the
    // panel's own starting values over them, hence 3 and white.
    EXPECT_EQ(w.ownGrid.lineWidth, 3);
    EXPECT_FLOAT_EQ(w.ownGrid.color[0], 1.0f) << "white once built";
    // An even width drops to the odd number below it, and the spin box shows the corrected 3 too,
    // so field and stored value agree.
    w.gridWidth->setValue(4);
    EXPECT_EQ(w.gridWidth->value(), 3);
    EXPECT_EQ(w.ownGrid.lineWidth, 3);
    w.gridWidth->setValue(15);
    EXPECT_EQ(w.ownGrid.lineWidth, 15);

    EXPECT_FALSE(w.flipHorizontal->isEnabled());
    for (int type = 0; type < 5; ++type) {
        w.gridType->setCurrentIndex(type);
        EXPECT_EQ(w.ownGrid.type, type);
        EXPECT_EQ(w.flipHorizontal->isEnabled(), type == 2) << type;
        EXPECT_EQ(w.flipVertical->isEnabled(), type == 2) << type;
        EXPECT_EQ(w.flipVertical->toolTip(), type == 2 ? QString("Flip overlay grid vertically")
                                                       : QString("Not applicable to selected overlay grid"));
    }
    w.gridType->setCurrentIndex(2);
    // click() does nothing on a disabled button, so type 2 has to be chosen first.
    w.flipHorizontal->click();
    EXPECT_TRUE(w.ownGrid.flipHorizontally);
    w.gridType->setCurrentIndex(0);
    EXPECT_TRUE(w.ownGrid.flipHorizontally) << "kept while not applicable";
    w.gridType->setCurrentIndex(2);
    // This click switches the flip off, which shows that the button stayed checked while it was
    // disabled.
    w.flipHorizontal->click();
    EXPECT_FALSE(w.ownGrid.flipHorizontally);
}

TEST_F(ToolPanels, TheGridButtonsRightClickOpensThePanelAndSwitchesTheOverlayOn) {
    window.show();
    SettingsPopups& p = *window.settingsPopups();
    rightPress(p.gridOverlayButton);
    EXPECT_TRUE(w.gridPanel->isVisible());
    EXPECT_TRUE(p.gridOverlay->isChecked());
    EXPECT_TRUE(w.ownGrid.enabled);
    rightPress(p.gridOverlayButton);
    EXPECT_FALSE(w.gridPanel->isVisible());
    EXPECT_TRUE(w.ownGrid.enabled) << "closing the panel leaves the overlay on";
    // The overlay is already on and has to stay on when the panel reopens; otherwise the trigger
    // below would switch it on instead of off.
    rightPress(p.gridOverlayButton);
    p.gridOverlay->trigger();
    EXPECT_FALSE(w.ownGrid.enabled);
    EXPECT_FALSE(w.gridPanel->isVisible());
}

TEST_F(ToolPanels, PivotMovementExpandsThePanelAndAnnouncesEachPress) {
    // A spy counts only signals emitted after it is created, so it comes before the first click.
    QSignalSpy adjusted(&window, &TamiroQMainWindow::pivotAdjustedToBB);
    w.pivotMovement->click();
    EXPECT_EQ(w.pivotPanel->height(), 185);
    EXPECT_FALSE(w.pivotFields[0]->isHidden());
    w.pivotMovement->click();
    EXPECT_EQ(w.pivotPanel->height(), 80);
    EXPECT_TRUE(w.pivotFields[0]->isHidden());
    // Expanding and collapsing each emit the signal once.
    EXPECT_EQ(adjusted.count(), 2);
    // The first index is the axis and the second the bound, so [1][2] is the maximum on Y.
    EXPECT_EQ(w.boundButtons[1][2]->toolTip(), QString("Maximum bounding box value on Y axis"));
}

TEST_F(ToolPanels, PlaceLightsFollowTheSettingsWithoutWritingBack) {
    QSignalSpy written(&appProps, &AppProps::placeLightsOrientModeChanged);
    appProps.setPlaceLightsOrientMode(3);
    EXPECT_EQ(w.orientMode->currentText(), QString("Away from surface"));
    // A second emission would mean that the combo box, on being updated, had written the mode back
    // to the settings.
    EXPECT_EQ(written.count(), 1);
    // The other direction: a choice in the box reaches the settings, with the index used as the
    // mode number.
    w.orientMode->setCurrentIndex(4);
    EXPECT_EQ(appProps.placeLightsOrientMode(), 4);
    appProps.setPlaceLightsDistance(12.5f);
    EXPECT_DOUBLE_EQ(w.lightDistance->value(), 12.5);
    w.lightSnap->click();
    EXPECT_TRUE(appProps.placeLightsSnapOn());
    EXPECT_FALSE(w.lightSnapDistance->isHidden());
    // The panel is shown only while a light is being placed.
    window.show();
    appProps.setCurrentTool(7);
    EXPECT_TRUE(w.placeLightsPanel->isVisible());
    appProps.setCurrentTool(1);
    EXPECT_FALSE(w.placeLightsPanel->isVisible());
}

TEST_F(ToolPanels, TheManipulatorFillsTheFieldsAndAnEmptySelectionShowsThePlaceholder) {
    ManipulatorValues v;
    v.position.v[0] = 2.5f;
    // The manipulator holds radians and the panel shows degrees: pi / 2 becomes 90, within a
    // tolerance because the input is a rounded float.
    v.rotation.v[2] = 3.14159265f / 2;
    v.scale.v[1] = 3;
    v.pivot.v[2] = -1;
    window.panels().toolPanels->showManipulator(2, v, true);
    EXPECT_DOUBLE_EQ(w.transform[0]->field(0)->value(), 2.5);
    EXPECT_NEAR(w.transform[1]->field(2)->value(), 90.0, 1e-3);
    EXPECT_DOUBLE_EQ(w.transform[2]->field(1)->value(), 3.0);
    EXPECT_DOUBLE_EQ(w.pivotFields[2]->value(), -1.0);
    EXPECT_EQ(w.transform[0]->group()->title(), QString("Translate: Local offset"));
    EXPECT_EQ(w.pivotGroup->title(), QString("Translate pivot: Local offset"));
    // The same values with nothing selected: the count alone decides that the fields give way to
    // the placeholder.
    window.panels().toolPanels->showManipulator(0, v, false);
    EXPECT_TRUE(w.transform[0]->field(0)->isHidden());
    EXPECT_FALSE(w.transform[0]->noSelection()->isHidden());
    EXPECT_EQ(w.transform[0]->noSelection()->text(), QString("No objects selected"));
    EXPECT_FALSE(w.pivotNoSelection->isHidden());
}

TEST_F(ToolPanels, AlwaysOnTopSetsTheFlagAndShowsTheWindowAgain) {
    window.show();
    // Qt hides a window when its flags are changed, so the slot has to show it again each time.
    window.onAlwaysOnTop(true);
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window.isVisible());
    // Repeating the current state must not leave the window hidden either.
    window.onAlwaysOnTop(true);
    EXPECT_TRUE(window.isVisible());
    window.onAlwaysOnTop(false);
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window.isVisible());
}

TEST_F(ToolPanels, EscapeInASettingsPopupOrAMovedSettingsBarClosesThePopups) {
    window.show();
    SettingsPopups& p = *window.settingsPopups();
    window.panels().toolBars->settingsActions()[0]->trigger();
    // Without this check the test would also pass if the pop-up had never opened.
    ASSERT_TRUE(p.camera->isVisible());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(p.camera, &escape);
    EXPECT_FALSE(p.camera->isVisible());
    window.panels().toolBars->settingsActions()[2]->trigger();
    ASSERT_TRUE(p.render->isVisible());
    // Only the event is sent; the bar itself stays where it is. The first point is the new
    // position, the second the old.
    QMoveEvent moved(QPoint(5, 5), QPoint(0, 0));
    QApplication::sendEvent(window.panels().toolBars->settingsToolBar(), &moved);
    EXPECT_FALSE(p.render->isVisible());
    // A mouse move over a pop-up goes no further.
    QMouseEvent hover(QEvent::MouseMove, QPointF(3, 3), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // Calling the filter directly exposes its own answer; true tells Qt to stop the event there.
    EXPECT_TRUE(window.eventFilter(p.navigation, &hover));
}

}  // namespace
}  // namespace kestrix
