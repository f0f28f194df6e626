// The menu entries that reach the application beyond the plain slot calls of the menu builder:
// importing, a scene-changes file on its own, the user's default scene settings, the live-link
// server with its status entry, the help pages and the asset library's web page.
#include <QAction>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QUrl>

#include "platform/os/user_folders.h"
#include "src/animation/app_timeline.h"
#include "src/app/app_message_box.h"
#include "src/app/astrel_client.h"
#include "src/app/live_link_watch.h"
#include "src/app/app_window_host.h"
#include "src/app/usage_statistics.h"
#include "src/preferences/scene_props.h"
#include "src/ui/timeline/animation_editor.h"
#include "src/ui/window/animation_bar_panels.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/viewport_state.h"
#include "src/ui/window/web_links.h"
#include "src/ui/window/window_util.h"

namespace kestrix {

namespace {

// The maker's documentation and forum sites; only the paths are the products'.
constexpr const char* kHelpPages[] = {"https://docs.morvek.example/x/IAGhAw", "https://docs.morvek.example/x/6AKhAw",
                                      "https://forum.morvek.example/forum/morvek-kestrix"};

QString userDefaultsFile() {
    // Only builds the path and does not check the disk, so the caller has to cope with a file that
    // is not there.
    return QString::fromStdString(kxos::applicationDataFolder()) + QStringLiteral("/defaults.kestrix");
}

}  // namespace

// Call once, after the menu entries have been made: the entries are used without null checks, and
// a second call would connect them again, running each handler twice per click. Without an
// application only the help pages are wired.
void TamiroQMainWindow::connectMenuEntries() {
    // Set first as a default. The handlers look the function up when clicked rather than copying
    // it, so one assigned later takes effect without reconnecting, and an empty one makes the
    // click do nothing.
    openWebPage = [](const QUrl& url) { openExternalUrl(url); };
    for (int i = 0; i < m_helpPages.size(); ++i)
        connect(m_helpPages[i], &QAction::triggered, this, [this, i] {
            // The browser's answer is not ours to report.
            if (openWebPage) openWebPage(QUrl(QString::fromLatin1(kHelpPages[i])));
        });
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
    // The server entries use the application's own object as context, not the window: Qt runs the
    // handler in that object's thread and drops the connection when the object is destroyed.
    connect(m_liveStart, &QAction::triggered, &m_app->connectionContext(),
            [this] { m_app->onStartLiveLinkServer(); });
    connect(m_liveStop, &QAction::triggered, &m_app->connectionContext(),
            [this] { m_app->onStopLiveLinkServer(); });
    connect(m_livePort, &QAction::triggered, &m_app->connectionContext(),
            [this] { m_app->onChangeLiveLinkPort(); });
    m_app->connectLiveLinkToggled(this, [this](const LiveLinkInfo& info) { onLiveLinkToggled(info); });

    m_astrelExternal->setEnabled(true);
    connect(m_astrelExternal, &QAction::triggered, this, [this] {
        // The address is asked for at each click, since the service may start or stop while the
        // menu exists. An empty one stands for a service that is not running.
        const QString url = m_app->astrelClient().secureBrowserUrl();
        if (url.isEmpty()) {
            showStatusMessage(trw("The Astrel service is not running"), 10000);
            return;
        }
        if (openWebPage) openWebPage(QUrl(url));
    });
}

void TamiroQMainWindow::newSceneFromMenu() {
    if (!m_app) return;
    m_app->onFileNew();
    // Marked after the call and whatever came of it, because no result of onFileNew is read. A
    // null record means there is nothing to mark.
    if (FeaturesUsed* features = m_app->telemetry().markFeatures()) features->new_scene = true;
}

void TamiroQMainWindow::openImportDialog() {
    QString folder = m_lastImportFolder;
    // The folder of the last import wins; until there is one, the dialog starts beside the current
    // scene. canonicalPath gives an empty string for a path that does not exist, so an unsaved
    // scene leaves the folder empty.
    if (folder.isEmpty() && m_sceneProps) folder = QFileInfo(m_sceneProps->filenameScene()).canonicalPath();
    const QString filter = trw("Files (%1)").arg(sceneFileFilters().join(QLatin1Char(' ')));
    const QString path = openFileDialog(this, trw("Import file"), folder, filter);
    if (path.isEmpty()) return;
    if (m_app) m_app->onFileImport(path.toStdString(), Qt::NoModifier, false);
    // Remembered once a file is picked, whether or not the import succeeds; a cancelled dialog has
    // returned above and keeps the old folder.
    m_lastImportFolder = QFileInfo(path).canonicalPath();
}

void TamiroQMainWindow::openSceneConfigOnly() {
    QString folder = m_lastConfigFolder;
    // Same fallback as for importing, but with a remembered folder of its own, so the two dialogs
    // do not move each other.
    if (folder.isEmpty() && m_sceneProps) folder = QFileInfo(m_sceneProps->filenameScene()).canonicalPath();
    const QString path = openFileDialog(this, trw("Open Kestrix file"), folder, trw("Kestrix file (*.kestrix)"));
    if (path.isEmpty()) return;
    // Onto the open scene: its main scene is not loaded again.
    if (m_app) m_app->onFileOpenConfig(path, false);
    m_lastConfigFolder = QFileInfo(path).canonicalPath();
}

void TamiroQMainWindow::saveDefaultSceneSettings() {
    if (showAppMessageBox(this, trw("Confirm Settings Overwrite"),
                          trw("Overwrite default scene settings file with current settings?"), kButtonYes | kButtonNo,
                          AppMessageKind::Question) != kButtonYes)
        return;
    // Having no application counts as a failed write, so a confirmed request ends either in a
    // saved file or in the warning.
    if (m_app && m_app->saveDefaultConfig()) return;
    showAppMessageBox(this, trw("Error"), trw("Failed to write settings"), kButtonOk, AppMessageKind::Warning);
}

void TamiroQMainWindow::resetDefaultSceneSettings() {
    if (showAppMessageBox(this, trw("Confirm Settings Reset"),
                          trw("Overwrite user default scene settings file with application defaults?"),
                          kButtonYes | kButtonNo, AppMessageKind::Question) != kButtonYes)
        return;
    const QString file = userDefaultsFile();
    // Resetting means deleting the user's file. A missing file is already reset and must be tested
    // first, since QFile::remove returns false for it and would bring up the warning.
    if (!QFileInfo::exists(file) || QFile::remove(file)) return;
    showAppMessageBox(this, trw("Error"), trw("Failed to reset settings"), kButtonOk, AppMessageKind::Warning);
}

void TamiroQMainWindow::toggleSnap() {
    if (!snapAction()) return;
    snapAction()->setChecked(!snapAction()->isChecked());
    // setChecked does not emit triggered, so the new state is passed on by hand; it is read back
    // from the action to keep the two equal.
    setSnapEnabled(snapAction()->isChecked());
}

void TamiroQMainWindow::connectPlaybackControls() {
    // Playback runs on the application, which shows its state back (updateAnimationControls).
    if (!m_app) return;
    m_playAction->setEnabled(true);
    connect(m_playAction, &QAction::triggered, this, &TamiroQMainWindow::onToggleAnimation_internal);
    // The root of the timeline is what playback advances.
    nebx::AnimationGroupParallel& tracks = m_app->timeline().tracks;
    if (auto* speed = qobject_cast<QDoubleSpinBox*>(m_playbackSpeed)) {
        speed->setEnabled(true);
        // The value is set before the signal is connected, so filling the box does not write back
        // to the tracks.
        speed->setValue(tracks.speed());
        connect(speed, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
                [this](double value) { m_app->timeline().tracks.setSpeed(value); });
    }
    m_loopAction->setEnabled(true);
    m_loopAction->setChecked(tracks.isLooping());
    // Uses triggered, not toggled: only a user's click reaches the tracks, and showPlaybackState
    // can set the check mark without an echo.
    connect(m_loopAction, &QAction::triggered, this, [this](bool on) { m_app->timeline().tracks.setLooping(on); });
}

void TamiroQMainWindow::connectPlaybackFps() {
    if (!m_app || !m_playbackSettings) return;
    m_playbackSettings->framesPerSecondChanged = [this](double fps) {
        nebx::AnimationGroupParallel& tracks = m_app->timeline().tracks;
        // Stops a notification that brings no new rate from laying out the editor again.
        if (fps == tracks.fps()) return;
        // The items keep their times; their frame numbers follow the new rate.
        tracks.setFps(fps, false);
        if (m_animationEditor) {
            // The snap count is handed over again after the rate change because a frame now lasts
            // a different time: 10 frames are 0.4 s at 25 fps but 0.2 s at 50. The slot below is
            // found by name at run time, so renaming it would still compile.
            if (m_editorSettings) m_animationEditor->setSnapFrames(m_editorSettings->snapFrames()->value());
            // The ruler in frames is laid out again (a private slot of the editor).
            QMetaObject::invokeMethod(m_animationEditor, "onTimelineChange");
        }
    };
    showPlaybackState();
}

// Copies the tracks' state to the controls, never the other way, and touches only controls that
// differ.
void TamiroQMainWindow::showPlaybackState() {
    if (!m_app) return;
    const nebx::AnimationGroupParallel& tracks = m_app->timeline().tracks;
    if (auto* speed = qobject_cast<QDoubleSpinBox*>(m_playbackSpeed);
        speed && !(speed->value() == tracks.speed())) {
        // The box rounds to its decimals. With two, a speed of 0.333 shows as 0.33, and without
        // the blocker that rounded value would be written to the tracks.
        const QSignalBlocker block(speed);
        speed->setValue(tracks.speed());
    }
    if (m_loopAction && m_loopAction->isChecked() != tracks.isLooping())
        m_loopAction->setChecked(tracks.isLooping());
    if (QDoubleSpinBox* fps = m_playbackSettings ? m_playbackSettings->framesPerSecond() : nullptr;
        fps && !(fps->value() == tracks.fps())) {
        const QSignalBlocker block(fps);
        fps->setValue(tracks.fps());
    }
}

void TamiroQMainWindow::onToggleAnimation_internal(bool checked) {
    if (!m_app) return;
    nebx::AnimationGroupParallel& tracks = m_app->timeline().tracks;
    // Starting at or past the end of the play range, with looping off, rewinds first. With start
    // 0, start offset 1, end 10 and end offset 2, a time of 8 or more goes back to 1. This must
    // come before the application is told to play.
    if (checked && !m_loopAction->isChecked() && tracks.time() >= tracks.end() - tracks.endOffset()) {
        // Back to the start of the play range without telling the tracks; the next frame's
        // advance moves them.
        const bool notifying = tracks.isNotifying();
        // The earlier setting is restored rather than forced on, in case notifying was already
        // off. As the tracks stay silent, the editor is repainted by hand below.
        tracks.setNotifying(false);
        tracks.setTime(tracks.start() + tracks.startOffset());
        tracks.setNotifying(notifying);
        if (m_animationEditor) m_animationEditor->update();
    }
    m_app->onToggleAnimation(checked);
}

void TamiroQMainWindow::onLiveLinkToggled(const LiveLinkInfo& info) {
    // States 2 and 3 count as connected, 1 is listening, and anything else is treated as not
    // running.
    const bool connected = info.state == 2 || info.state == 3;
    setViewportStateFlag(kViewportLiveLink, connected);

    // While a host owns the scene nothing here may load or replace it.
    if (m_astrelMenu) m_astrelMenu->setEnabled(!connected);
    if (QAction* browser = m_browserAction) {
        // Re-sent with its own state, so that the dock follows it.
        browser->setEnabled(true);
        // trigger() flips a checkable action before emitting, so it is flipped once beforehand: a
        // checked entry goes off, then on again, and emits triggered(true). The entry has to be
        // enabled for this, hence the order of the calls.
        browser->setChecked(!browser->isChecked());
        browser->trigger();
        browser->setEnabled(!connected);
    }
    if (m_homeButton) m_homeButton->setEnabled(!connected);
    for (QAction* action : m_sceneFileActions) action->setEnabled(!connected);
    // An empty recent list stays disabled as it was.
    if (m_recentFilesMenu) m_recentFilesMenu->setEnabled(!connected && !m_recentFilesMenu->isEmpty());

    if (connected) {
        showStatusMessage(trw("Zelk live link established on port %1").arg(info.value), 10000);
        // While connected, starting, stopping and changing the port are all off; they come back
        // when a later call reports another state.
        m_liveStart->setEnabled(false);
        m_liveStop->setEnabled(false);
        m_livePort->setEnabled(false);
        m_liveStatus->setText(trw("Status: connected on port %1").arg(info.value));
        return;
    }
    QString message;
    if (info.state == 1) {
        // The second port is always the one after the first: a value of 7000 reads as 7000 and
        // 7001.
        message = trw("Waiting for live link on port %1 and %2").arg(info.value).arg(info.value + 1);
        m_liveStart->setEnabled(false);
        m_liveStop->setEnabled(true);
        m_liveStatus->setText(trw("Status: listening on port %1 and livelink2 port %2").arg(info.value).arg(info.value + 1));
    } else {
        m_liveStart->setEnabled(true);
        m_liveStop->setEnabled(false);
        m_liveStatus->setText(trw("Status: server not running"));
    }
    // Shared by listening and stopped: the port can be changed in both.
    m_livePort->setEnabled(true);
    showStatusMessage(message, 10000);
}

}  // namespace kestrix
