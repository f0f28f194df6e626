// The start-up's denoiser fallback on the running application with its real window and core:
// a line in the status area and the log, never a box that holds the start.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QStatusBar>

#include "src/preferences/app_props.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/testdata/window_on_core.h"

namespace kestrix {
namespace {

using DenoiserNotice = testing::WindowOnCore;

// On this machine the NVIDIA denoiser is missing, so the stored first-start choice falls back.
TEST_F(DenoiserNotice, AFallbackAtStartIsAStatusLineAndALogLineNotABox) {
    app = std::make_unique<TamiroApp>(windowServices());
    ASSERT_TRUE(app->init());
    app->idleTimer()->stop();
    window = qobject_cast<TamiroQMainWindow*>(app->mainWindow()->window());
    ASSERT_TRUE(window);
    ASSERT_FALSE(app->core()->nvidiaDenoiserAvailable()) << "a machine without it";
    EXPECT_EQ(app->appProps()->denoiserChoice(), 1) << "the interactive denoiser instead";

    // Every modal box of the application goes through the recorded handler.
    for (const testing::RecordedBox& box : testing::recordedBoxes())
        EXPECT_FALSE(box.title.contains(QLatin1String("denoiser"))) << box.title.toStdString();
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_FALSE(qobject_cast<QMessageBox*>(w));
    QStatusBar* bar = window->findChild<QStatusBar*>();
    ASSERT_TRUE(bar);
    const QString notice = "NVIDIA AI denoiser not available. Falling back to Kestrix interactive denoiser.";
    EXPECT_TRUE(bar->currentMessage().contains(notice)) << bar->currentMessage().toStdString();
    EXPECT_NE(testing::readFile(logPath()).find(notice.toStdString()), std::string::npos);
}

}  // namespace
}  // namespace kestrix
