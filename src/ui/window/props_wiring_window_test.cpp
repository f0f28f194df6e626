// The preferences' wiring on the running application with its real window and core: stored
// preferences in force after start-up, the enlarged font's panel widths, the denoiser's
// controls, and a window signal marking its usage feature.
//
// The core's headers use Qt's keywords as names: they come before any Qt header.
#include "src/renderer/camera_parameters.h"
#include "src/renderer/tamiro_core.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QStackedWidget>

#include "src/preferences/app_props.h"
#include "src/ui/widgets/side_bar.h"
#include "src/ui/window/scene_panels.h"
#include "src/ui/window/side_tabs.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/testdata/window_on_core.h"
#include "tamiro.pb.h"

namespace kestrix {
namespace {

class PropsWiringWindow : public testing::WindowOnCore {
protected:
    void SetUp() override {
        WindowOnCore::SetUp();
        m_sheet = qApp->styleSheet();
        app = std::make_unique<TamiroApp>(windowServices({.keepSceneEditing = true}));
    }
    void TearDown() override {
        WindowOnCore::TearDown();
        qApp->setStyleSheet(m_sheet);
    }
    void init() {
        ASSERT_TRUE(app->init());
        app->idleTimer()->stop();
        window = qobject_cast<TamiroQMainWindow*>(app->mainWindow()->window());
        ASSERT_TRUE(window);
    }
    std::vector<QWidget*> sidePanels() const {
        SideTabs* w = window->panels().sideTabs.get();
        return {w->leftStack(), w->rightStack(), w->leftSideBar(), w->rightSideBar()};
    }

private:
    QString m_sheet;
};

TEST_F(PropsWiringWindow, StoredPreferencesAreInForceInTheCoreAndTheWindow) {
    AppProps& a = *app->appProps();
    a.setEnlargeFont(true);
    a.setSelectionOpacity(40);
    a.setAutoExposureTime(3.0f);
    init();
    nebx::TamiroCore* core = app->core()->tamiroCore();
    ASSERT_TRUE(core);
    EXPECT_FLOAT_EQ(core->getCameraParams()->gizmo.values[3], 0.4f);
    EXPECT_FLOAT_EQ(app->core()->postOption("auto_exposure_time").toFloat(), 3.0f);
    for (QWidget* panel : sidePanels()) {
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->minimumWidth(), 330);
        EXPECT_EQ(panel->maximumWidth(), 330);
    }
    a.setEnlargeFont(false);
    for (QWidget* panel : sidePanels()) EXPECT_EQ(panel->maximumWidth(), 300);
}

TEST_F(PropsWiringWindow, OnlyTheInteractiveDenoiserShowsItsOwnControl) {
    init();
    QWidget* amount = window->settingsPopups()->denoiserAmount;
    ASSERT_TRUE(amount);
    AppProps& a = *app->appProps();
    a.setDenoiserChoice(3);
    EXPECT_TRUE(amount->isHidden());
    a.setDenoiserChoice(1);
    EXPECT_FALSE(amount->isHidden());
}

TEST_F(PropsWiringWindow, TheWindowsSignalsMarkTheirFeatures) {
    // Agreed before the start-up, which announces the consent again.
    app->appProps()->setTelemetryEnabled(true);
    init();
    ASSERT_TRUE(app->telemetry().optIn);
    Q_EMIT window->fullscreenToggled(true);
    Q_EMIT window->animationEdited(true);
    ASSERT_TRUE(app->telemetry().sessionEnd().has_features());
    EXPECT_TRUE(app->telemetry().sessionEnd().features().fullscreen());
    EXPECT_TRUE(app->telemetry().sessionEnd().features().anim_editor_shot());
}

}  // namespace
}  // namespace kestrix
