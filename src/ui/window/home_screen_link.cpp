// The main window's side of the home screen: the home button, the home window the application
// shows at start-up, the recently opened scenes the home window lists, and the update checker's
// connections to the notices.
#include "src/ui/window/home_screen_link.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>
#include <QSettings>

#include "sdkutils/log/log.h"
#include "src/app/settings_file.h"
#include "src/app/app_window_host.h"
#include "src/app/native_paths.h"
#include "src/app/update_check_downloader.h"
#include "src/preferences/app_props.h"
#include "src/ui/recent_files.h"
#include "src/ui/widgets/dark_title_bar.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/window_companions.h"
#include "src/ui/window/window_state_parts.h"
#include "src/ui/window/window_settings.h"

namespace kestrix {

HomeScreenLink::HomeScreenLink(TamiroQMainWindow& window, AppWindowHost* app, AppProps* appProps)
    : QObject(&window), m_window(window), m_app(app), m_appProps(appProps) {}

QWidget* HomeScreenLink::mainWindowWidget() { return &m_window; }

bool HomeScreenLink::runOpenSceneDialog() { return m_window.openSceneFile(); }

TamiroHomeWindow* HomeScreenLink::createHomeWindow() {
    if (!m_home)
        m_home =
            new TamiroHomeWindow(this, m_app ? m_app->mainWindowScreen() : nullptr, applicationOf(m_app));
    return m_home;
}

void HomeScreenLink::showHomeWindow(bool startMaximized) {
    TamiroHomeWindow* home = createHomeWindow();
    home->init(startMaximized);
    setDarkTitleBar(home);
    home->show();
    // Asked for from the main window, which stays visible: the home window comes in front of it.
    home->raise();
    home->activateWindow();
}

void HomeScreenLink::onHomeButton() {
    if (!m_window.maybeSave()) return;
    showHomeWindow(m_appProps && m_appProps->mainWndMaximized());
}

void HomeScreenLink::closeHomeWindow() {
    if (TamiroHomeWindow* home = homeWindow()) home->closeAndShowMainWindow();
}

QStringList HomeScreenLink::recentSceneFiles() {
    // The window's own list, loaded with the window state; a scene whose file went is skipped.
    // Asked through the path's bytes, as the list asks: QFileInfo finds no name that is not UTF-8.
    QStringList files;
    PathStatus status;
    if (const RecentFileList* list = m_window.windowSettings().recentList(kRecentScenes))
        for (const QString& path : list->entries)
            if (statPath(pathToBytes(path), status)) files.append(path);
    return files;
}

void HomeScreenLink::connectUpdateChecker(UpdateCheckDownloader* checker) {
    // The window's slots and signals, as the application's interface names them.
    connect(checker, &UpdateCheckDownloader::updateAvailable, &m_window,
            &TamiroQMainWindow::onUpdateAvailable);
    connect(checker, &UpdateCheckDownloader::updateNotAvailable, &m_window,
            &TamiroQMainWindow::onUpdateNotAvailable);
    // The link may end before the checker: a late answer then finds no one to tell.
    checker->setCheckFailedHandler([link = QPointer<HomeScreenLink>(this)] {
        if (link) link->showUpdateCheckFailed();
    });
    connect(&m_window, &TamiroQMainWindow::updateCheckRequested, checker,
            [checker] { checker->checkVersion(); });
    connect(&m_window, &TamiroQMainWindow::updateLinkClicked, this, [this] {
        if (m_appProps) m_appProps->setLastVersionClickTime(QDateTime::currentSecsSinceEpoch());
    });
}

}  // namespace kestrix
