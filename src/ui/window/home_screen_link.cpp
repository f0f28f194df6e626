// The main window's side of the home screen and of the update notices: the home button, the
// home window the application shows at start-up, the recently opened scenes the home window
// lists, and what the update checker's answers show.
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QSettings>
#include <QUrl>

#include "sdkutils/log/log.h"
#include "src/app/app_message_box.h"
#include "src/app/settings_file.h"
#include "src/app/tamiro_app.h"
#include "src/ui/app_props.h"
#include "src/ui/home/tamiro_home_window.h"
#include "src/ui/home/update_check_downloader.h"
#include "src/ui/recent_files.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/web_links.h"
#include "src/ui/window/window_companions.h"

namespace kestrix {

namespace {

QString trw(const char* text) { return QCoreApplication::translate("TamiroQMainWindow", text); }

const char* const kRecentFiles = "RecentFiles";

// The top bar's notice: a label that runs its action when clicked.
class UpdateTag : public QLabel {
public:
    UpdateTag(const QString& text, std::function<void()> onClick) : QLabel(text), m_onClick(std::move(onClick)) {
        setObjectName(QStringLiteral("updateTag"));
        if (m_onClick) {
            setToolTip(trw("Click to to open download page"));
            setCursor(Qt::PointingHandCursor);
        }
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && m_onClick) m_onClick();
    }

private:
    std::function<void()> m_onClick;
};

}  // namespace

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
    QPointer<QWidget> updateTag;
    bool userAskedForUpdate = false;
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
        link.home = new TamiroHomeWindow(&link, m_app ? m_app->mainWindowScreen() : nullptr, m_app);
    }
    return link.home;
}

void TamiroQMainWindow::showHomeWindow(bool startMaximized) {
    TamiroHomeWindow* home = createHomeWindow();
    home->init(startMaximized);
    setDarkTitleBar(home);
    home->show();
}

void TamiroQMainWindow::onHomeButton() {
    if (!maybeSave()) return;
    showHomeWindow(m_appProps && m_appProps->mainWndMaximized());
}

void TamiroQMainWindow::closeHomeWindow() {
    if (TamiroHomeWindow* home = homeWindow()) home->closeAndShowMainWindow();
}

QStringList TamiroQMainWindow::recentSceneFiles() const {
    RecentFileList list(QString::fromLatin1(kRecentFiles));
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    list.load(settings);
    return list.entries;
}

void TamiroQMainWindow::rememberRecentScene(const QString& fileName) {
    // Console and job runs leave the settings file as it is.
    if (!m_appProps || !m_appProps->autoSaveIniFile()) return;
    RecentFileList list(QString::fromLatin1(kRecentFiles));
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    list.load(settings);
    list.add(fileName);
    settings.remove(QString::fromLatin1(kRecentFiles));
    list.save(settings);
}

void TamiroQMainWindow::connectUpdateChecker(UpdateCheckDownloader* checker) {
    connect(checker, &UpdateCheckDownloader::updateAvailable, this, &TamiroQMainWindow::onUpdateAvailable);
    connect(checker, &UpdateCheckDownloader::updateNotAvailable, this, &TamiroQMainWindow::onUpdateNotAvailable);
    connect(this, &TamiroQMainWindow::updateCheckRequested, checker, [checker] { checker->checkVersion(); });
    connect(this, &TamiroQMainWindow::updateLinkClicked, this, [this] {
        if (m_appProps) m_appProps->setLastVersionClickTime(QDateTime::currentSecsSinceEpoch());
    });
}

void TamiroQMainWindow::requestUpdateCheck() {
    homeLink().userAskedForUpdate = true;
    emit updateCheckRequested();
}

void TamiroQMainWindow::onUpdateAvailable(const QVersionNumber&, const QString& name, const QString& url) {
    HomeScreenLink& link = homeLink();
    const QUrl page(url);
    // The document comes over plain HTTP: only a web address is ever opened from it.
    const bool openable = mayOpenExternally(page);
    if (!openable)
        logWarning("The update notice's download page \"%s\" is not a web address; it is not offered.",
                   url.toUtf8().constData());
    auto open = [this, page] {
        if (openExternalUrl(page)) emit updateLinkClicked();
    };
    if (link.userAskedForUpdate) {
        link.userAskedForUpdate = false;
        delete link.updateTag.data();
        if (!openable) {
            showAppMessageBox(this, trw("Update check"), name + trw(" available."), kButtonOk, AppMessageKind::Information);
            return;
        }
        constexpr int kOpen = 0x2000;  // the Open button
        const int answer = showAppMessageBox(this, trw("Update check"), name + trw(" available.\nOpen download page?"),
                                             kOpen | kButtonCancel, AppMessageKind::Question);
        if (answer == kOpen) open();
        return;
    }
    delete link.updateTag.data();
    QPointer<QWidget>* tag = &link.updateTag;
    auto* label = new UpdateTag(name + trw(" is available"), openable ? std::function<void()>([tag, open] {
        // Clicked from inside its own event: it goes once the event is done.
        if (*tag) (*tag)->deleteLater();
        open();
    })
                                                                      : std::function<void()>());
    link.updateTag = label;
    if (m_updateNoticeRow) m_updateNoticeRow->addWidget(label);
}

void TamiroQMainWindow::onUpdateNotAvailable() {
    HomeScreenLink& link = homeLink();
    if (!link.userAskedForUpdate) return;
    link.userAskedForUpdate = false;
    showAppMessageBox(this, trw("Update check"), trw("No updates found. You are running the latest version."),
                      kButtonOk, AppMessageKind::Information);
}

QWidget* TamiroQMainWindow::updateTag() const { return homeLink().updateTag.data(); }

}  // namespace kestrix
