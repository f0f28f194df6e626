// The window's menu bar: File, Edit, Select, View, Tools, Live Link, Astrel and Help, with the
// entries that reach the application beyond plain slot calls (importing, a scene-changes file
// on its own, the user's default scene settings, the live-link server and its status entry, the
// help pages, the asset library's web page) and the File menu's recent scenes.
#pragma once

#include <QKeySequence>
#include <QList>
#include <QMap>
#include <QMenuBar>
#include <QString>
#include <QVector>
#include <functional>

class AppProps;
class QAction;
class QMenu;
class QUrl;

namespace kestrix {

class RecentFileList;
class AppWindowHost;
class TamiroQMainWindow;
enum RecentMenuFrom : int;
struct LiveLinkInfo;

class MenuBar : public QMenuBar {
    Q_OBJECT

public:
    // The window's own command actions (the Tools menu's, made before) join their menus.
    MenuBar(TamiroQMainWindow& window, AppWindowHost* app, AppProps* appProps);

    // The entries that carry a command's key, by command id (the window keeps the keys).
    const QMap<int, QAction*>& commandActions() const { return m_commandActions; }
    // The entries a live link disables: New, Open, Import, Reload and Open Location.
    const QList<QAction*>& sceneFileActions() const { return m_sceneFileActions; }
    QMenu* recentFilesMenu() const { return m_recentFilesMenu; }
    QAction* liveLinkStartAction() const { return m_liveStart; }
    QAction* liveLinkStopAction() const { return m_liveStop; }
    QAction* liveLinkPortAction() const { return m_livePort; }
    QAction* liveLinkStatusAction() const { return m_liveStatus; }
    QMenu* astrelMenu() const { return m_astrelMenu; }
    QAction* astrelBrowserAction() const { return m_browserAction; }
    QAction* checkUpdatesAction() const { return m_checkUpdatesAction; }
    QAction* devicesEntry() const { return m_devicesEntry; }
    // The devices dialog, built elsewhere: once set, "Render Devices..." runs it with the
    // application's device selection, and a selection it accepts replaces that one.
    void setDevicesDialog(std::function<bool(QVector<int>& selection)> dialog);
    // The help pages and the asset library's web page go to the system's browser; tests replace it.
    std::function<void(const QUrl&)> openWebPage;

    // File > New Scene, noted in the usage record.
    void newSceneFromMenu();
    void openImportDialog();
    void openSceneConfigOnly();
    void saveDefaultSceneSettings();
    void resetDefaultSceneSettings();
    // Menu texts, the scene-file entries and the asset-library menu follow a live link.
    void onLiveLinkToggled(const LiveLinkInfo& info);
    // "R&ecent Files" from the scene list; each entry keeps the path it was made with.
    void rebuildRecentFilesMenu();
    // Fills a file-path list's pop-up: its current file, recent entries, folder and built-in files.
    static void buildRecentMenu(RecentFileList& list, const QString& builtInFolder,
                                const QStringList& nameFilters, const QString& currentFile,
                                const std::function<void(const QString&, RecentMenuFrom)>& hover,
                                const std::function<void(const QString&, RecentMenuFrom)>& choose);

private:
    QAction* addEntry(QMenu* menu, const QString& text, const char* icon, bool enabled);
    // An entry that keeps a standard key: its label is the one kFileMenuKeys gives the key.
    QAction* addEntry(QMenu* menu, QKeySequence::StandardKey key, const char* icon, bool enabled);
    void connectMenuEntries();

    TamiroQMainWindow& m_window;
    AppWindowHost* m_app;
    AppProps* m_appProps;
    QMap<int, QAction*> m_commandActions;
    QList<QAction*> m_sceneFileActions;
    QMenu* m_recentFilesMenu = nullptr;
    QAction* m_openConfigOnly = nullptr;
    QAction* m_importEntry = nullptr;
    QAction* m_saveDefaults = nullptr;
    QAction* m_resetDefaults = nullptr;
    QAction* m_devicesEntry = nullptr;
    std::function<bool(QVector<int>&)> m_devicesDialog;
    QAction* m_liveStart = nullptr;
    QAction* m_liveStop = nullptr;
    QAction* m_livePort = nullptr;
    QAction* m_liveStatus = nullptr;
    QMenu* m_astrelMenu = nullptr;
    QAction* m_browserAction = nullptr;
    QAction* m_astrelExternal = nullptr;
    QList<QAction*> m_helpPages;  // documentation, tutorials, forum
    QAction* m_checkUpdatesAction = nullptr;
    QString m_lastConfigFolder;  // of "Open Scene as Config Only..."
    QString m_lastImportFolder;
};

}  // namespace kestrix
