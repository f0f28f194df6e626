// The main window's side of the home screen: the home window the application shows at
// start-up and the home button opens, the recently opened scenes it lists, and the update
// notices: a question when the user asked for the check, a clickable tag in the top bar otherwise.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

#include "src/ui/home/tamiro_home_window.h"

class AppProps;
class QVersionNumber;

namespace kestrix {

class AppWindowHost;
class TamiroQMainWindow;
class UpdateCheckDownloader;

class HomeScreenLink : public QObject, public HomeWindowHost {
    Q_OBJECT

public:
    HomeScreenLink(TamiroQMainWindow& window, AppWindowHost* app, AppProps* appProps);

    // HomeWindowHost
    QWidget* mainWindowWidget() override;
    // The recently opened scene files ("RecentFiles" in the settings file), newest first.
    QStringList recentSceneFiles() override;
    bool runOpenSceneDialog() override;
    void homeWindowClosed() override { m_home = nullptr; }

    // The open home window, null when there is none.
    TamiroHomeWindow* homeWindow() const { return m_home.data(); }
    // The first window at start-up: made when there is none.
    TamiroHomeWindow* createHomeWindow();
    // Made when there is none, then initialised and shown beside the main window.
    void showHomeWindow(bool startMaximized);
    // The home button: once the unsaved-changes question lets it go on, the home window.
    void onHomeButton();
    // Closes the home window onto the main window, when there is one.
    void closeHomeWindow();

    // The update checker's answers reach the notices; "Check for Updates" asks it.
    void connectUpdateChecker(UpdateCheckDownloader* checker);
    // "Check for Updates": the answer to it is told in a box; an answer not asked for (the
    // start-up check's) comes as the tag, and its failure is not told.
    void checkForUpdates();
    bool interactiveUpdateCheck() const { return m_interactiveUpdateCheck; }
    QWidget* updateLabel() const { return m_updateLabel; }
    void showUpdateAvailable(const QString& name, const QString& url);
    void showUpdateNotAvailable();
    // Said only to a user who asked: an automatic check fails quietly.
    void showUpdateCheckFailed();

private:
    TamiroQMainWindow& m_window;
    AppWindowHost* m_app;
    AppProps* m_appProps;
    QPointer<TamiroHomeWindow> m_home;
    bool m_interactiveUpdateCheck = false;
    QPointer<QWidget> m_updateLabel;
};

}  // namespace kestrix
