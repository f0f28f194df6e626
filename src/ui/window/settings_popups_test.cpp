// The three settings pop-ups on the offscreen platform, on a window without an application:
// at most one is open, the eye height and step ratio rules, mouse precision, the pivot and
// resolution buttons, pause, collisions, HDR and the AI upscale button.
#include <gtest/gtest.h>

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QSignalSpy>
#include <QToolBar>
#include <QToolButton>

#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"
#include "src/ui/widgets/panel_blocks.h"
#include "src/ui/widgets/spin_box.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/widgets/tool_dialog.h"
#include "src/ui/window/render_settings_panel.h"
#include "src/ui/window/scene_panels.h"
#include "src/ui/window/settings_popups_companion.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/testdata/window_without_app.h"
#include "src/ui/window/tool_bars.h"
#include "src/ui/window/viewport_state.h"
#include "src/ui/window/status_area.h"
#include "src/ui/window/recording_actions.h"
#include "src/ui/window/viewport_frame.h"

namespace kestrix {
namespace {

class SettingsPopupsTest : public testing::WindowWithoutApp {
protected:
    SettingsPopups& p = *window.settingsPopups();
    TamiroDoubleSpinBox* box(QWidget* w) { return static_cast<TamiroDoubleSpinBox*>(w); }
};

TEST(SettingsPopupRules, EyeHeightStepRatioAndMouseFactor) {
    const struct { double avatar, eye; } eyes[] = {{1.8, 1.7}, {0.9, 0.85}, {3.6, 3.4}};
    for (const auto& e : eyes) {
        EXPECT_NEAR(eyeHeightForAvatar(e.avatar), e.eye, 1e-9) << e.avatar;
        EXPECT_NEAR(avatarHeightForEye(e.eye), e.avatar, 1e-9) << e.eye;
    }
    const struct {
        double shown, tolerance, ratio;
    } steps[] = {{0.11, 0.05, 0.16}, {0.75, 0.05, 0.8}, {0.8, 0.8, 0.8}, {0.1, 0.001, 0.101}};
    for (const auto& s : steps) EXPECT_NEAR(stepRatioForShownStep(s.shown, s.tolerance), s.ratio, 1e-12);
    EXPECT_FLOAT_EQ(mousePrecisionFactor(true), 0.167f);
    EXPECT_FLOAT_EQ(mousePrecisionFactor(false), 1.0f);
    EXPECT_EQ(resolutionFilterText(5), QString("Viewport resolution keeping current camera aspect ratio."));
    EXPECT_EQ(QString(resolutionFilterIcon(0)), QString("renderRes_25.svg"));
    EXPECT_EQ(resolutionFilterIcon(6), nullptr);
}

TEST_F(SettingsPopupsTest, EachPopupHasItsFrameAndBar) {
    const struct {
        TamiroToolDialog* popup;
        QGroupBox* box;
        QToolBar* bar;
        const char* title;
        QStringList items;
    } popups[] = {
        {p.camera,
         p.cameraBox,
         p.cameraBar,
         "Camera",
         {"Toggle auto-exposure", "Pick Focus Point", "Grid Overlay"}},
        {p.navigation,
         p.navigationBox,
         p.navigationBar,
         "Navigation",
         {"Free look", "Collision", "Navigate around cursor ray hit",
          "Increase mouse precision for navigation. Useful for fine camera adjustments."}},
        {p.render,
         p.renderBox,
         p.renderBar,
         "Render settings",
         {"Pause Rendering", "Toggle Opacity", "Toggle denoiser", "Toggle Color Corrections",
          "Toggle HDR Display",
          "Render at half resolution and apply AI upscaling and denoising (interactive mode only)",
          "Viewport resolution keeping current camera aspect ratio."}},
    };
    for (const auto& e : popups) {
        ASSERT_TRUE(e.popup && e.box && e.bar) << e.title;
        EXPECT_EQ(e.box->title(), QString(e.title));
        EXPECT_EQ(e.box->objectName(), QString("bgDark"));
        EXPECT_FALSE(e.popup->isVisible());
        QStringList items;
        for (QAction* a : e.bar->actions()) {
            if (auto* b = qobject_cast<QToolButton*>(e.bar->widgetForAction(a)); b && b->defaultAction())
                items << b->defaultAction()->text();
            else
                items << a->text();
        }
        EXPECT_EQ(items, e.items) << e.title;
    }
    EXPECT_EQ(window.commands().action(29), p.pickFocus);
    EXPECT_EQ(window.commands().action(7), p.freeLook);
    EXPECT_EQ(window.commands().action(17), p.collision);
    EXPECT_EQ(window.commands().action(13), window.recordingActions()->pauseAction());
}

TEST_F(SettingsPopupsTest, AtMostOnePopupIsOpen) {
    const QList<QAction*> actions = window.panels().toolBars->settingsActions();
    ASSERT_EQ(actions.size(), 3);
    actions[0]->trigger();
    EXPECT_TRUE(p.camera->isVisible());
    actions[1]->trigger();
    EXPECT_TRUE(p.navigation->isVisible());
    EXPECT_FALSE(p.camera->isVisible());
    EXPECT_FALSE(actions[0]->isChecked());
    actions[2]->trigger();
    EXPECT_TRUE(p.render->isVisible());
    EXPECT_FALSE(p.navigation->isVisible());
    // All three open at the same place.
    EXPECT_EQ(p.render->pos(), window.panels().toolBars->settingsToolBar()->mapToGlobal(
                                   window.panels().toolBars->settingsToolBar()->rect().bottomLeft()) -
                                   QPoint(13, 10));
    actions[2]->trigger();  // the checked one again closes it
    EXPECT_FALSE(p.render->isVisible());
    actions[0]->trigger();
    window.closeSettingsPopups();
    EXPECT_FALSE(p.camera->isVisible());
    EXPECT_FALSE(actions[0]->isChecked());
}

TEST_F(SettingsPopupsTest, EyeHeightShowsSeventeenEighteenthsAndWritesBack) {
    sceneProps.setCamAvatarHeight(1.8);
    EXPECT_NEAR(box(p.eyeHeight)->value(), 1.7, 1e-9);
    box(p.eyeHeight)->setValue(1.5);
    EXPECT_NEAR(sceneProps.camAvatarHeight(), 1.5 * 18.0 / 17.0, 1e-9);
    sceneProps.setCamMoveSpeed(3.25);
    EXPECT_NEAR(box(p.moveSpeed)->value(), 3.25, 1e-9);
    box(p.moveSpeed)->setValue(2.0);
    EXPECT_NEAR(sceneProps.camMoveSpeed(), 2.0, 1e-9);
}

TEST_F(SettingsPopupsTest, TheStepBoxShowsTheRatioLessTheToleranceAndLimitsIt) {
    sceneProps.setCamStepHeightRatio(0.3);
    sceneProps.setCamHeightTolerance(0.05);
    sceneProps.setCamStepHeightRatio(0.16);
    EXPECT_NEAR(box(p.stepHeight)->value(), 0.11, 1e-9);
    box(p.stepHeight)->setValue(0.75);
    EXPECT_NEAR(sceneProps.camStepHeightRatio(), 0.8, 1e-9);
    EXPECT_NEAR(box(p.heightTolerance)->maximum(), 0.75, 1e-9);
    box(p.gravity)->setValue(4.5);
    EXPECT_NEAR(sceneProps.camGravity(), 4.5, 1e-9);
    sceneProps.setCamGravity(9.0);
    EXPECT_NEAR(box(p.gravity)->value(), 9.0, 1e-9);
}

TEST_F(SettingsPopupsTest, ReannouncedValuesAreNotWrittenBack) {
    int writes = 0;
    QObject::connect(&sceneProps, &SceneProps::camAvatarHeightChanged, [&] { ++writes; });
    sceneProps.setCamAvatarHeight(1.62);
    writes = 0;
    sceneProps.emitAllChanged();
    EXPECT_EQ(writes, 1);  // the re-announcement itself, no edit written back
    EXPECT_NEAR(sceneProps.camAvatarHeight(), 1.62, 1e-12);
}

TEST_F(SettingsPopupsTest, CollisionsShowTheEyeHeightAndTheirGroup) {
    EXPECT_TRUE(p.eyeHeight->isHidden());
    EXPECT_TRUE(p.collisionsButton->isHidden());
    EXPECT_TRUE(p.collisionsGroup->isHidden());
    EXPECT_TRUE(p.collisionsGroup->title().isEmpty());  // the title is switched off
    p.collision->trigger();
    EXPECT_TRUE(sceneProps.camCollisionsUI());
    EXPECT_EQ(window.statusArea()->statusMessage(), QString("Collisions enabled"));
    EXPECT_FALSE(p.eyeHeight->isHidden());
    EXPECT_FALSE(p.collisionsButton->isHidden());
    p.collisionsButton->click();
    EXPECT_FALSE(p.collisionsGroup->isHidden());
    p.collisionsButton->click();
    EXPECT_TRUE(p.collisionsGroup->isHidden());
    p.collisionsButton->click();
    // Switching collisions off closes the group with its button.
    sceneProps.setCamCollisionsUI(false);
    EXPECT_FALSE(p.collision->isChecked());
    EXPECT_EQ(window.statusArea()->statusMessage(), QString("Collisions disabled"));
    EXPECT_TRUE(p.collisionsGroup->isHidden());
    EXPECT_FALSE(p.collisionsButton->isChecked());
    // A disabled action leaves everything as it is.
    p.collision->setEnabled(false);
    EXPECT_FALSE(window.panels().settingsPopupsCompanion->setCollisionsEnabled(true, true));
    EXPECT_FALSE(sceneProps.camCollisionsUI());
}

TEST_F(SettingsPopupsTest, PivotAndMousePrecisionWithoutANavigationController) {
    appProps.setNavigationPivotType(0);
    p.pivotActions[2]->trigger();
    EXPECT_EQ(p.pivotButton->defaultAction(), p.pivotActions[2]);
    EXPECT_EQ(appProps.navigationPivotType(), 0);  // no controller: the preference stays
    appProps.setNavigationPivotType(1);
    EXPECT_EQ(p.pivotButton->defaultAction(), p.pivotActions[1]);
    const QImage blue = p.mousePrecision->icon().pixmap(16, 16).toImage();
    p.mousePrecision->trigger();
    EXPECT_NE(p.mousePrecision->icon().pixmap(16, 16).toImage(), blue);
    p.mousePrecision->trigger();
    EXPECT_EQ(p.mousePrecision->icon().pixmap(16, 16).toImage(), blue);
}

TEST_F(SettingsPopupsTest, TheCurrentResolutionFilterTriggersNothing) {
    appProps.setResolutionFilter(5);
    QSignalSpy changes(&appProps, &AppProps::resolutionFilterChanged);
    p.resolutionActions[5]->trigger();
    EXPECT_EQ(changes.count(), 0);
    p.resolutionActions[1]->trigger();
    EXPECT_EQ(appProps.resolutionFilter(), 1);
    EXPECT_EQ(p.resolutionButton->defaultAction(), p.resolutionActions[1]);
    EXPECT_EQ(p.resolutionButton->toolTip(), QString("50% of the current camera resolution."));
}

TEST_F(SettingsPopupsTest, PauseHdrAndUpscaleFollowTheirStates) {
    window.recordingActions()->pauseAction()->trigger();  // unchecked: paused
    EXPECT_EQ(window.viewport().state() & kViewportPaused, kViewportPaused);
    window.recordingActions()->pauseAction()->trigger();
    EXPECT_EQ(window.viewport().state() & kViewportPaused, 0);
    p.hdr->trigger();
    EXPECT_TRUE(appProps.hdrOn());
    appProps.setHdrOn(false);
    EXPECT_FALSE(p.hdr->isChecked());
    appProps.setDenoiserChoice(0);
    EXPECT_TRUE(p.upscale->isVisible());
    appProps.setDenoiserChoice(1);
    EXPECT_FALSE(p.upscale->isVisible());
    appProps.setDenoiserChoice(0);
    p.upscale->trigger();
    EXPECT_TRUE(appProps.upscaleInteractive());
    appProps.setUpscaleInteractive(false);
    EXPECT_FALSE(p.upscale->isChecked());
}

TEST_F(SettingsPopupsTest, TheQualitySliderStartsOnCustom) {
    ASSERT_TRUE(p.qualitySlider);
    EXPECT_EQ(window.panels().renderSettingsPanel->currentQualityPreset(), 4);
    EXPECT_EQ(p.qualitySlider->slider()->value(), 4);
    EXPECT_TRUE(p.denoiserAmount->isHidden());
}

}  // namespace
}  // namespace kestrix
