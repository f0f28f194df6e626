// The main window's side of the home screen: the home button, the home window the application
// shows at start-up, the recently opened scenes the home window lists, and the update checker's
// connections to the notices.
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>

#include "sdkutils/log/log.h"
#include "src/app/settings_file.h"
#include "src/app/app_window_host.h"
#include "src/app/update_check_downloader.h"
#include "src/preferences/app_props.h"
#include "src/ui/home/tamiro_home_window.h"
#include "src/ui/recent_files.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/window_companions.h"
#include "src/ui/window/window_state_parts.h"

namespace kestrix {

// What the home window asks of the main window, and what the window keeps for it.
class HomeScreenLink : public QObject, public HomeWindowHost {
public:
    explicit HomeScreenLink(TamiroQMainWindow* window) : QObject(window), m_window(window) {}

    QWidget* mainWindowWidget() override { return m_window; }
    QStringList recentSceneFiles() override { return m_window->recentSceneFiles(); }
    bool runOpenSceneDialog() override { return m_window->openSceneFile(); }
    void homeWindowClosed() override { home = nullptr; }

    TamiroQMainWindow* m_window;
    QPointer<TamiroHomeWindow> home;
};

HomeScreenLink& TamiroQMainWindow::homeLink() const {
    auto* self = const_cast<TamiroQMainWindow*>(this);
    if (!m_homeLink) self->m_homeLink = new HomeScreenLink(self);
    return *m_homeLink;
}

TamiroHomeWindow* TamiroQMainWindow::homeWindow() const { return homeLink().home.data(); }

TamiroHomeWindow* TamiroQMainWindow::createHomeWindow() {
    HomeScreenLink& link = homeLink();
    if (!link.home) {
        link.home = new TamiroHomeWindow(&link, m_app ? m_app->mainWindowScreen() : nullptr, applicationOf(m_app));
    }
    return link.home;
}

void TamiroQMainWindow::showHomeWindow(bool startMaximized) {
    TamiroHomeWindow* home = createHomeWindow();
    home->init(startMaximized);
    setDarkTitleBar(home);
    home->show();
    // Asked for from the main window, which stays visible: the home window comes in front of it.
    home->raise();
    home->activateWindow();
}

void TamiroQMainWindow::onHomeButton() {
    if (!maybeSave()) return;
    showHomeWindow(m_appProps && m_appProps->mainWndMaximized());
}

void TamiroQMainWindow::closeHomeWindow() {
    if (TamiroHomeWindow* home = homeWindow()) home->closeAndShowMainWindow();
}

QStringList TamiroQMainWindow::recentSceneFiles() const {
    // The window's own list, loaded with the window state; a scene whose file went is skipped.
    QStringList files;
    if (const RecentFileList* list = recentList(kRecentScenes))
        for (const QString& path : list->entries)
            if (QFileInfo::exists(path)) files.append(path);
    return files;
}

void TamiroQMainWindow::connectUpdateChecker(UpdateCheckDownloader* checker) {
    connect(checker, &UpdateCheckDownloader::updateAvailable, this, &TamiroQMainWindow::onUpdateAvailable);
    connect(checker, &UpdateCheckDownloader::updateNotAvailable, this, &TamiroQMainWindow::onUpdateNotAvailable);
    connect(this, &TamiroQMainWindow::updateCheckRequested, checker, [checker] { checker->checkVersion(); });
    connect(this, &TamiroQMainWindow::updateLinkClicked, this, [this] {
        if (m_appProps) m_appProps->setLastVersionClickTime(QDateTime::currentSecsSinceEpoch());
    });
}

}  // namespace kestrix
