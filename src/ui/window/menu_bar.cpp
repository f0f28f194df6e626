// The menu bar's menus and the entries that reach the application beyond plain slot calls.
#include "src/ui/window/menu_bar.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QUrl>
#include <algorithm>
#include <iterator>

#include "platform/os/user_folders.h"
#include "src/app/app_message_box.h"
#include "src/app/astrel_client.h"
#include "src/app/live_link_watch.h"
#include "src/app/app_window_host.h"
#include "src/telemetry/tamiro_telemetry.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"
#include "src/ui/window/asset_browser_dock.h"
#include "src/ui/window/home_screen_link.h"
#include "src/ui/window/shortcuts_dialog.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/viewport_state.h"
#include "src/ui/window/web_links.h"
#include "src/ui/window/window_util.h"
#include "src/ui/window/scene_statistics.h"
#include "src/ui/window/status_area.h"
#include "src/ui/window/recording_actions.h"
#include "src/ui/window/viewport_frame.h"
#include "src/ui/window/save_locations.h"
#include "tamiro.pb.h"

namespace kestrix {

namespace {

// The maker's documentation and forum sites; only the paths are the products'.
constexpr const char* kHelpPages[] = {"https://docs.morvek.example/x/IAGhAw",
                                      "https://docs.morvek.example/x/6AKhAw",
                                      "https://forum.morvek.example/forum/morvek-kestrix"};

// One source for the path, so that the tooltip of the save entry names the same file that the
// reset deletes.
QString userDefaultsFile() {
    return QString::fromStdString(kxos::applicationDataFolder()) + QStringLiteral("/defaults.kestrix");
}

// The default scene settings file changes only after a yes; a change that fails says so.
template <class Change>
void changeDefaultsFile(QWidget* window, const QString& title, const QString& question,
                        const QString& failure, Change change) {
    // Any answer other than Yes, including a dismissed box, returns before change() has run.
    if (showAppMessageBox(window, title, question, kButtonYes | kButtonNo, AppMessageKind::Question) !=
        kButtonYes)
        return;
    // change() answers true on success. Saving and resetting share this flow and differ only in
    // their texts and in this callable.
    if (change()) return;
    showAppMessageBox(window, trw("Error"), failure, kButtonOk, AppMessageKind::Warning);
}

}  // namespace

// Builds the menus from left to right and connects them as it goes. The window's shortcuts dialog,
// command actions, recording actions and asset browser are read here, so they must exist before
// the menu bar; the save locations, viewport and status area are reached only when an entry is
// used. Without an application, the entries that need one are created disabled.
MenuBar::MenuBar(TamiroQMainWindow& window, AppWindowHost* app, AppProps* appProps)
    : QMenuBar(&window), m_window(window), m_app(app), m_appProps(appProps) {
    QMenuBar* bar = this;
    // Entries whose commands arrive with later subsystems are created disabled, so that no
    // entry silently does nothing.
    QMenu* file = bar->addMenu(trw("&File"));
    QAction* newScene = addEntry(file, trw("&New Scene"), "file_icon.svg", m_app != nullptr);
    if (m_app) connect(newScene, &QAction::triggered, this, [this] { newSceneFromMenu(); });
    // The actions gathered in m_sceneFileActions are those that onLiveLinkToggled() switches off
    // while a live link is connected. A new entry that loads or replaces the scene belongs in this
    // list too.
    m_sceneFileActions.append(newScene);
    QAction* open = addEntry(file, QKeySequence::Open, "browse.svg", true);
    connect(open, &QAction::triggered, &m_window, [this] { m_window.openSceneFile(); });
    m_sceneFileActions.append(open);
    // Created disabled and switched on by connectMenuEntries() when there is an application, as is
    // the import entry below.
    m_openConfigOnly = addEntry(file, trw("Open Scene as &Config Only..."), "file_config_icon.svg", false);
    m_importEntry = addEntry(file, trw("&Import..."), "import_icon.svg", false);
    m_sceneFileActions.append(m_importEntry);
    QAction* reload = addEntry(file, trw("&Reload Scene"), "reload_icon.svg", m_app != nullptr);
    // With the application's context object as receiver, Qt drops the connection when that object
    // is destroyed, so the lambda cannot reach m_app through this signal afterwards.
    if (m_app)
        connect(reload, &QAction::triggered, &m_app->connectionContext(),
                [this] { m_app->onFileReloadScene(); });
    m_sceneFileActions.append(reload);
    QAction* location = addEntry(file, trw("Open Scene &Location"), nullptr, m_app != nullptr);
    if (m_app)
        connect(location, &QAction::triggered, &m_app->connectionContext(),
                [this] { m_app->onFileOpenLocation(); });
    m_sceneFileActions.append(location);
    file->addSeparator();
    m_recentFilesMenu = file->addMenu(resourceIcon("recent_icon.svg"), trw("R&ecent Files"));
    m_recentFilesMenu->setToolTipsVisible(true);
    // Starts disabled because it has no entries yet; onLiveLinkToggled() also keeps an empty menu
    // disabled.
    m_recentFilesMenu->setEnabled(false);
    file->addSeparator();
    QAction* stats = addEntry(file, trw("Scene S&tats..."), "statistics_icon.svg", true);
    connect(stats, &QAction::triggered, &m_window, [this] { m_window.sceneStatistics()->show(); });
    file->addSeparator();
    QAction* save = addEntry(file, QKeySequence::Save, "save_icon.svg", m_app != nullptr);
    connect(save, &QAction::triggered, &m_window, [this] { m_window.saveLocations().saveConfig(); });
    QAction* saveAs = addEntry(file, trw("Save Scene &As..."), "save_as_icon.svg", m_app != nullptr);
    connect(saveAs, &QAction::triggered, &m_window, [this] { m_window.saveLocations().saveConfigAs(); });
    // The standard Save As key belongs to saving the image. Saving the scene under another name,
    // just above, is added by its text and gets no key here.
    QAction* saveImage = addEntry(file, QKeySequence::SaveAs, nullptr, m_app != nullptr);
    connect(saveImage, &QAction::triggered, &m_window, [this] { m_window.saveLocations().saveImage(); });
    QAction* saveInFolder = addEntry(file, trw("Save Image in Scene &Folder"), nullptr, m_app != nullptr);
    connect(saveInFolder, &QAction::triggered, &m_window,
            [this] { m_window.saveLocations().saveImageInSceneFolder(); });
    file->addSeparator();
    QAction* quit = addEntry(file, QKeySequence::Quit, "quit_icon.svg", true);
    // Quitting closes the window first: unsaved changes are asked about, and Cancel stays.
    connect(quit, &QAction::triggered, this, [this] {
        if (m_window.close()) QCoreApplication::exit(0);
    });

    QMenu* edit = bar->addMenu(trw("&Edit"));
    edit->setToolTipsVisible(true);
    // The numbers are the keys under which m_commandActions finds an action again, as the
    // connections below do with value(30) to value(33). Changing a number here means changing each
    // lookup of it.
    m_commandActions.insert(30, addEntry(edit, trw("&Undo"), "undo_icon.svg", false));
    m_commandActions.insert(31, addEntry(edit, trw("&Redo"), "redo_icon.svg", false));
    edit->addSeparator();
    m_commandActions.insert(32, addEntry(edit, trw("U&ndo Camera"), "undo_camera_icon.svg", false));
    m_commandActions.insert(33, addEntry(edit, trw("R&edo Camera"), "redo_camera_icon.svg", false));
    // Enabled by the captions the application gives them.
    if (m_app) {
        QObject* app = &m_app->connectionContext();
        // The flag picks the history: false undoes or redoes scene edits, true camera moves.
        connect(m_commandActions.value(30), &QAction::triggered, app, [this] { m_app->onEditUndo(false); });
        connect(m_commandActions.value(31), &QAction::triggered, app, [this] { m_app->onEditRedo(false); });
        connect(m_commandActions.value(32), &QAction::triggered, app, [this] { m_app->onEditUndo(true); });
        connect(m_commandActions.value(33), &QAction::triggered, app, [this] { m_app->onEditRedo(true); });
    }
    edit->addSeparator();
    addEntry(edit, trw("&Preferences..."), "preferences_icon.svg", false);
    // Stays disabled until setDevicesDialog() supplies a dialog.
    m_devicesEntry = addEntry(edit, trw("Render &Devices..."), "render_device_icon.svg", false);
    connect(m_devicesEntry, &QAction::triggered, this, [this] {
        if (!m_devicesDialog || !m_app) return;
        // The dialog works on a copy of the selected device indices and edits it in place. Only a
        // true answer sends the copy back to the application; otherwise the current selection
        // stands.
        QVector<int> selection;
        for (int32_t index : m_app->deviceSelection()) selection.append(index);
        if (m_devicesDialog(selection)) m_app->onDeviceSelection(selection);
    });
    QAction* shortcutsEntry =
        addEntry(edit, trw("Mouse and Key &Shortcuts..."), "mouse_keyboard_icon.svg", m_app != nullptr);
    connect(shortcutsEntry, &QAction::triggered, m_window.panels().shortcuts, &ShortcutsDialog::show);
    edit->addSeparator();
    m_saveDefaults = addEntry(edit, trw("Sa&ve Scene Settings as Default"), nullptr, false);
    m_saveDefaults->setToolTip(
        trw("The default scene settings are stored in %1\nand loaded before opening a scene.\n"
            "The scene may then overwrite some of them if it\ncomes with its own kestrix file")
            .arg(QDir::toNativeSeparators(userDefaultsFile())));
    m_resetDefaults = addEntry(edit, trw("Rese&t Default Scene Settings"), nullptr, false);
    m_resetDefaults->setToolTip(
        trw("This will delete any user defaults saved with the 'Save Scene Settings as Default' command."));

    QMenu* select = bar->addMenu(trw("&Select"));
    m_commandActions.insert(20, addEntry(select, trw("Select &Parent"), nullptr, m_app != nullptr));
    if (m_app)
        connect(m_commandActions.value(20), &QAction::triggered, &m_app->connectionContext(),
                [this] { m_app->onSelectParents(); });

    QMenu* view = bar->addMenu(trw("&View"));
    QAction* fullscreen = addEntry(view, trw("&Fullscreen"), "fullscreen_icon.svg", true);
    connect(fullscreen, &QAction::triggered, &m_window, [this] { m_window.viewport().toggleFullScreen(); });
    m_commandActions.insert(9, fullscreen);
    QAction* flipUpAxis = addEntry(view, trw("Flip &Up Axis Y<->Z"), nullptr, m_app != nullptr);
    if (m_app)
        connect(flipUpAxis, &QAction::triggered, &m_app->connectionContext(),
                [this] { m_app->onFlipUpAxis(); });
    m_commandActions.insert(11, flipUpAxis);
    m_commandActions.insert(
        16, addEntry(view, trw("Frame &Selected/Scene"), "frame_selection_icon.svg", m_app != nullptr));
    if (m_app)
        connect(m_commandActions.value(16), &QAction::triggered, &m_app->connectionContext(),
                [this] { m_app->onFrameView(); });

    QMenu* tools = bar->addMenu(trw("&Tools"));
    // The window's own action is added instead of a new one, so its text, shortcut and enabled
    // state are the same wherever it appears. The recording actions below are shared in the same
    // way.
    tools->addAction(m_window.commands().action(36));
    tools->addSeparator();
    tools->addAction(m_window.recordingActions()->recordCameraAction());
    tools->addSeparator();
    tools->addAction(m_window.recordingActions()->quickRecordAction());
    tools->addAction(m_window.recordingActions()->recordVideoAction());

    QMenu* live = bar->addMenu(trw("&Live Link"));
    m_liveStart = addEntry(live, trw("&Start Server"), nullptr, false);
    m_liveStop = addEntry(live, trw("S&top Server"), nullptr, false);
    m_livePort = addEntry(live, trw("&Change Port..."), nullptr, false);
    QAction* startWithApp = addEntry(live, trw("St&art Server on Application Start"), nullptr, true);
    startWithApp->setCheckable(true);
    // The stored value is set before the signal is connected, so that building the menu does not
    // count as a change by the user.
    startWithApp->setChecked(m_appProps && m_appProps->startLiveLinkServerWithApp());
    connect(startWithApp, &QAction::toggled, this, [this](bool on) {
        // Writes only a real change: if the property already holds the new state, the setter is
        // not called. Without properties the entry can still be toggled, but nothing is kept.
        if (m_appProps && m_appProps->startLiveLinkServerWithApp() != on)
            m_appProps->setStartLiveLinkServerWithApp(on);
    });
    live->addSeparator();
    // This entry only displays text, which onLiveLinkToggled() rewrites for each state, so it is
    // disabled and has no command.
    m_liveStatus = addEntry(live, trw("Status: server not running"), nullptr, false);

    QMenu* astrel = bar->addMenu(trw("&Astrel"));
    m_astrelMenu = astrel;
    QAction* browser = addEntry(astrel, trw("Morvek Astrel &Browser"), "astrel.svg", true);
    browser->setCheckable(true);
    m_browserAction = browser;
    // For a checkable action, triggered carries the state after the click, so the first click
    // shows the dock and the next one hides it. onLiveLinkToggled() relies on this connection
    // being on triggered.
    connect(browser, &QAction::triggered, &m_window,
            [this](bool checked) { m_window.assetBrowser()->show(checked, Qt::RightDockWidgetArea); });
    m_astrelExternal = addEntry(astrel, trw("Open in &External Browser"), "open_external_icon.svg", false);

    QMenu* help = bar->addMenu(trw("&Help"));
    // The order must match kHelpPages: connectMenuEntries() pairs the two by index, so the entry
    // at index 2, the forums, opens the third address. An entry added here needs an address there.
    m_helpPages = {addEntry(help, trw("&Documentation Homepage"), "book_icon.svg", true),
                   addEntry(help, trw("\"&Getting Started\" Tutorials"), "tutorial_icon.svg", true),
                   addEntry(help, trw("Support &Forums"), "forum_icon.svg", true)};
    help->addSeparator();
    QAction* debugLog = addEntry(help, trw("Open Debug &Log..."), "debug_log.svg", m_app != nullptr);
    connect(debugLog, &QAction::triggered, m_window.assetBrowser(), &AssetBrowserDock::showDebugLog);
    help->addSeparator();
    m_checkUpdatesAction = addEntry(help, trw("Check for &Updates"), "update_icon.svg", false);
    connect(m_checkUpdatesAction, &QAction::triggered, &m_window,
            [this] { m_window.homeLink().checkForUpdates(); });
    connect(addEntry(help, trw("&About..."), "info_icon.svg", true), &QAction::triggered, &m_window,
            &TamiroQMainWindow::showAboutDialog);
    // Comes last because it enables and connects entries that must already have been created
    // above.
    connectMenuEntries();
}

QAction* MenuBar::addEntry(QMenu* menu, const QString& text, const char* iconName, bool enabled) {
    QAction* action = menu->addAction(resourceIcon(iconName), text);
    action->setEnabled(enabled);
    return action;
}

// The keys the shortcuts dialog keeps from the commands: label and key come from one row.
QAction* MenuBar::addEntry(QMenu* menu, QKeySequence::StandardKey key, const char* iconName, bool enabled) {
    // Looks the label up by its standard key, then builds the entry through the text overload.
    const FileMenuKey* fixed = std::find_if(std::begin(kFileMenuKeys), std::end(kFileMenuKeys),
                                            [key](const FileMenuKey& k) { return k.key == key; });
    // A key missing from the table stops a debug build here. Where asserts are disabled, the entry
    // appears with an empty label but still gets its shortcut.
    Q_ASSERT(fixed != std::end(kFileMenuKeys));
    QAction* action =
        addEntry(menu, fixed != std::end(kFileMenuKeys) ? trw(fixed->entry) : QString(), iconName, enabled);
    action->setShortcut(key);
    return action;
}

// The dialog receives the current device indices, may change them in place and answers true to
// apply them. Passing an empty function disables the entry again, and without an application it
// stays disabled in either case.
void MenuBar::setDevicesDialog(std::function<bool(QVector<int>& selection)> dialog) {
    m_devicesDialog = std::move(dialog);
    m_devicesEntry->setEnabled(m_devicesDialog && m_app);
}

// Must run only once, since a second call would double each connection and trigger every command
// twice.
void MenuBar::connectMenuEntries() {
    // The opener is a replaceable member that the lambdas read at each click, so one assigned
    // later also serves the entries connected here.
    openWebPage = [](const QUrl& url) { openExternalUrl(url); };
    for (int i = 0; i < m_helpPages.size(); ++i)
        connect(m_helpPages[i], &QAction::triggered, this, [this, i] {
            // The browser's answer is not ours to report.
            if (openWebPage) openWebPage(QUrl(QString::fromLatin1(kHelpPages[i])));
        });
    // The help pages work without an application. Everything below needs one and otherwise keeps
    // the disabled state from the constructor.
    if (!m_app) return;
    m_openConfigOnly->setEnabled(true);
    connect(m_openConfigOnly, &QAction::triggered, this, [this] { openSceneConfigOnly(); });
    m_importEntry->setEnabled(true);
    connect(m_importEntry, &QAction::triggered, this, [this] { openImportDialog(); });
    m_saveDefaults->setEnabled(true);
    connect(m_saveDefaults, &QAction::triggered, this, [this] { saveDefaultSceneSettings(); });
    m_resetDefaults->setEnabled(true);
    connect(m_resetDefaults, &QAction::triggered, this, [this] { resetDefaultSceneSettings(); });

    // Stop stays off until the server listens; the application's polled state says when.
    m_liveStart->setEnabled(true);
    m_livePort->setEnabled(true);
    connect(m_liveStart, &QAction::triggered, &m_app->connectionContext(),
            [this] { m_app->onStartLiveLinkServer(); });
    connect(m_liveStop, &QAction::triggered, &m_app->connectionContext(),
            [this] { m_app->onStopLiveLinkServer(); });
    connect(m_livePort, &QAction::triggered, &m_app->connectionContext(),
            [this] { m_app->onChangeLiveLinkPort(); });
    // From here on the reported states drive the live link entries, overriding the start values
    // set above.
    m_app->connectLiveLinkToggled(this, [this](const LiveLinkInfo& info) { onLiveLinkToggled(info); });

    m_astrelExternal->setEnabled(true);
    connect(m_astrelExternal, &QAction::triggered, this, [this] {
        // The address is asked for at each click, because the service may have started or stopped
        // since the last one. An empty address means it is not running, and the status area says
        // so.
        const QString url = m_app->astrelClient().secureBrowserUrl();
        if (url.isEmpty()) {
            m_window.statusArea()->showStatusMessage(trw("The Astrel service is not running"), 10000);
            return;
        }
        if (openWebPage) openWebPage(QUrl(url));
    });
}

void MenuBar::newSceneFromMenu() {
    if (!m_app) return;
    m_app->onFileNew();
    // markFeatures() may answer null, in which case nothing is recorded. The mark is set after the
    // call whatever its outcome, so it counts uses of the menu entry.
    if (FeaturesUsed* features = m_app->telemetry().markFeatures()) features->set_new_scene(true);
}

// Starts in the folder of the last import, kept apart from the one for config files so that the
// two dialogs do not move each other.
void MenuBar::openImportDialog() {
    const QString folder = m_window.saveLocations().startFolder(m_lastImportFolder);
    // The patterns are joined with spaces as Qt's file dialogs expect: "*.a" and "*.b" would give
    // "Files (*.a *.b)".
    const QString filter = trw("Files (%1)").arg(sceneFileFilters().join(QLatin1Char(' ')));
    const QString path =
        m_window.saveLocations().openFileDialog(&m_window, trw("Import file"), folder, filter);
    // An empty path means the dialog was cancelled, and the remembered folder stays as it was.
    if (path.isEmpty()) return;
    if (m_app) m_app->onFileImport(path.toStdString(), Qt::NoModifier, false);
    // Remembered whether or not the import succeeded. canonicalPath() resolves links and yields
    // the folder without the file name.
    m_lastImportFolder = QFileInfo(path).canonicalPath();
}

void MenuBar::openSceneConfigOnly() {
    const QString folder = m_window.saveLocations().startFolder(m_lastConfigFolder);
    const QString path = m_window.saveLocations().openFileDialog(&m_window, trw("Open Kestrix file"), folder,
                                                                 trw("Kestrix file (*.kestrix)"));
    if (path.isEmpty()) return;
    // Onto the open scene: its main scene is not loaded again.
    if (m_app) m_app->onFileOpenConfig(path, false);
    m_lastConfigFolder = QFileInfo(path).canonicalPath();
}

// Without an application the change counts as failed, so the user sees the warning after answering
// Yes.
void MenuBar::saveDefaultSceneSettings() {
    changeDefaultsFile(&m_window, trw("Confirm Settings Overwrite"),
                       trw("Overwrite default scene settings file with current settings?"),
                       trw("Failed to write settings"),
                       [this] { return m_app && m_app->saveDefaultConfig(); });
}

void MenuBar::resetDefaultSceneSettings() {
    changeDefaultsFile(&m_window, trw("Confirm Settings Reset"),
                       trw("Overwrite user default scene settings file with application defaults?"),
                       trw("Failed to reset settings"), [] {
                           // A missing file counts as success, because there is nothing to reset.
                           // It is tested first since QFile::remove() answers false for a file
                           // that does not exist. Only the file goes; the settings of the open
                           // scene are not touched.
                           const QString file = userDefaultsFile();
                           return !QFileInfo::exists(file) || QFile::remove(file);
                       });
}

// Brings the menus in line with a reported state: 1 means listening, 2 and 3 mean connected, and
// anything else is treated as stopped. The parts that depend only on being connected are set
// first, then the server entries for each case.
void MenuBar::onLiveLinkToggled(const LiveLinkInfo& info) {
    const bool connected = info.state == 2 || info.state == 3;
    m_window.setViewportStateFlag(kViewportLiveLink, connected);

    // While a host owns the scene nothing here may load or replace it.
    if (m_astrelMenu) m_astrelMenu->setEnabled(!connected);
    if (QAction* browser = m_browserAction) {
        // Re-sent with its own state, so that the dock follows it.
        browser->setEnabled(true);
        // setChecked() flips the state without emitting triggered, and trigger() flips it back and
        // does emit it. With the dock shown, the action goes from checked to unchecked and back to
        // checked, and the slot receives true. The action is enabled beforehand because a disabled
        // one ignores trigger(); its final enabled state is set afterwards.
        browser->setChecked(!browser->isChecked());
        browser->trigger();
        browser->setEnabled(!connected);
    }
    if (QPushButton* home = m_window.panels().homeButton) home->setEnabled(!connected);
    // Switches all of them back on when the link ends. That fits because this handler is connected
    // only when there is an application, and then each action in the list was already enabled.
    for (QAction* action : m_sceneFileActions) action->setEnabled(!connected);
    // An empty recent list stays disabled as it was.
    if (m_recentFilesMenu) m_recentFilesMenu->setEnabled(!connected && !m_recentFilesMenu->isEmpty());

    if (connected) {
        m_window.statusArea()->showStatusMessage(trw("Zelk live link established on port %1").arg(info.value),
                                                 10000);
        // While connected, the server can be neither started, stopped nor moved to another port
        // from here. The early return keeps the port entry from being enabled again at the end.
        m_liveStart->setEnabled(false);
        m_liveStop->setEnabled(false);
        m_livePort->setEnabled(false);
        m_liveStatus->setText(trw("Status: connected on port %1").arg(info.value));
        return;
    }
    QString message;
    // This case must be tested before the plain listening one, which would also match state 1.
    // Here info.value is the livelink2 port itself, so a value of 8001 is shown as 8001.
    if (info.state == 1 && info.secondOnly) {
        message =
            trw("Waiting for live link on livelink2 port %1 only: the first server did not start (see the log)")
                .arg(info.value);
        m_liveStart->setEnabled(false);
        m_liveStop->setEnabled(true);
        m_liveStatus->setText(trw("Status: listening on livelink2 port %1 only").arg(info.value));
    } else if (info.state == 1) {
        // With both servers up, info.value is the first port and livelink2 uses the next one: a
        // value of 8000 is shown as 8000 and 8001.
        message = trw("Waiting for live link on port %1 and %2").arg(info.value).arg(info.value + 1);
        m_liveStart->setEnabled(false);
        m_liveStop->setEnabled(true);
        m_liveStatus->setText(
            trw("Status: listening on port %1 and livelink2 port %2").arg(info.value).arg(info.value + 1));
    } else {
        // The message stays empty in this case, so the call at the end passes an empty text to the
        // status area.
        m_liveStart->setEnabled(true);
        m_liveStop->setEnabled(false);
        m_liveStatus->setText(trw("Status: server not running"));
    }
    // Reached while listening or stopped, so the port can be changed in both states.
    m_livePort->setEnabled(true);
    m_window.statusArea()->showStatusMessage(message, 10000);
}

}  // namespace kestrix
