// The main window's dialogs as a user opens them on a real X server: Edit > Preferences... and
// Tools > Record Viewport to Video File... clicked in the menus, the windows grabbed from the
// screen.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>

#include "platform/audio/capture_device.h"
#include "src/app/testdata/app_loop_support.h"
#include "src/ui/app_props.h"
#include "src/ui/dialogs/misc/video_start_dialog.h"
#include "src/ui/dialogs/prefs/prefs_dialog.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/window/tamiro_main_window.h"

namespace kestrix {
namespace {

// Opens the menu of that title in the bar and clicks its entry of that text.
bool clickMenuEntry(QMenuBar* bar, const QString& menuTitle, const QString& entry) {
    for (QAction* top : bar->actions()) {
        if (top->text() != menuTitle || !top->menu()) continue;
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(top).center());
        QMenu* menu = top->menu();
        if (!QTest::qWaitFor([menu] { return menu->isVisible(); }, 3000)) return false;
        for (QAction* a : menu->actions()) {
            if (a->text() != entry) continue;
            QTest::qWait(50);
            QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(a).center());
            return true;
        }
    }
    return false;
}

QImage grabWindowOf(QWidget* w) {
    return w->screen()->grabWindow(w->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

class DialogsOnX : public testing::AppLoopTest {};

TEST_F(DialogsOnX, PreferencesAndVideoCaptureOpenFromTheMenus) {
    kxaudio::setBackendChoice(kxaudio::BackendChoice::Null);
    AppServices services = testing::fakeAppServices(machine);
    services.idleTick = nullptr;
    services.createMainWindow = [](TamiroApp& a) { return createTamiroMainWindow(a); };
    app = std::make_unique<TamiroApp>(services);
    ASSERT_TRUE(app->init());
    app->idleTimer()->stop();
    auto* window = qobject_cast<TamiroQMainWindow*>(app->mainWindow()->window());
    ASSERT_TRUE(window);
    window->resize(1400, 860);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QMenuBar* bar = window->findChild<QMenuBar*>();
    ASSERT_TRUE(bar);

    ASSERT_TRUE(clickMenuEntry(bar, "&Edit", "&Preferences..."));
    TamiroPrefsDialog* prefs = window->prefsDialog();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(prefs));
    prefs->findChild<QTabWidget*>("tabWidget")->setCurrentIndex(1);
    QTest::qWait(100);
    const QImage shot = grabWindowOf(prefs);
    const QString path = QString::fromLocal8Bit(qgetenv("KESTRIX_PREFS_SHOT"));
    if (!path.isEmpty()) shot.save(path);
    auto* swatch = prefs->findChild<TamiroColorButton*>("pushSelectionColor");
    const QPoint centre = swatch->mapTo(prefs, swatch->rect().center());
    const QColor shown = shot.pixelColor(centre);
    const QColor expected = linearToSrgb(app->appProps()->selectionColor());
    EXPECT_LE(std::abs(shown.red() - expected.red()) + std::abs(shown.green() - expected.green()) +
                  std::abs(shown.blue() - expected.blue()),
              12)
        << shown.name().toStdString() << " for " << expected.name().toStdString();
    prefs->close();

    ASSERT_TRUE(clickMenuEntry(bar, "&Tools", "Record Viewport to Video File..."));
    TamiroVideoStartDialog* video = window->videoStartDialog();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(video));
    EXPECT_TRUE(video->resolutionLabel->text().startsWith("Capture resolution is "));
    EXPECT_FALSE(video->microphoneCheck->isEnabled());
    const QString videoPath = QString::fromLocal8Bit(qgetenv("KESTRIX_VIDEO_DIALOG_SHOT"));
    if (!videoPath.isEmpty()) grabWindowOf(video).save(videoPath);
    video->cancelButton->click();
    EXPECT_FALSE(video->isVisible());
    kxaudio::setBackendChoice(kxaudio::BackendChoice::Auto);
}

}  // namespace
}  // namespace kestrix
