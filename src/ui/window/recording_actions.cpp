/*
 * Keeps check marks, viewport state flags and status messages in step with pausing and recording,
 * and passes each change on to the application host or to the callbacks. Clicks and keys arrive
 * through triggered, which Qt emits after flipping the check mark and does not emit for
 * setChecked. Code can therefore set a mark without running a handler, and methods that flip one
 * themselves call the work afterwards. The callbacks have to be set before enableRecordingActions,
 * which reads them to decide what can be used.
 */
#include "src/ui/window/recording_actions.h"

#include <QAction>
#include <QIcon>

#include "src/app/app_window_host.h"
#include "src/ui/window/status_area.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/viewport_state.h"
#include "src/ui/window/window_commands.h"
#include "src/ui/window/window_util.h"

namespace kestrix {

namespace {
// Off until the application has a viewport to record.
QAction* recordingAction(const char* icon, const QString& text, bool checkable, QObject* parent) {
    auto* action = new QAction(resourceIcon(icon), text, parent);
    action->setCheckable(checkable);
    action->setEnabled(false);
    return action;
}
}  // namespace

RecordingActions::RecordingActions(TamiroQMainWindow& window, AppWindowHost* app)
    : m_window(window), m_app(app) {
    m_recordCamera = recordingAction("record.svg", trw("&Record Camera Movement"), true, &window);
    // The connection lasts as long as the window and its lambda holds this, so this object must
    // outlive the last moment the action can fire.
    QObject::connect(m_recordCamera, &QAction::triggered, &window, [this](bool on) { recordCamera(on); });
    m_recordVideo =
        recordingAction("record_settings_icon.svg", trw("Record Viewport to &Video File..."), false, &window);
    m_quickRecord = recordingAction("record_icon.svg", trw("&Quick Record Viewport"), true, &window);
    QObject::connect(m_quickRecord, &QAction::triggered, &window, [this](bool on) { quickRecordVideo(on); });

    // Its key works on the whole window. It joins the render-settings pop-up when that exists.
    m_pause = new QAction(resourceIcon("pause_ray_tracing.svg"), trw("Pause Rendering"), &window);
    m_pause->setCheckable(true);
    m_pause->setChecked(true);
    m_pause->setToolTip(trw("Pause Rendering"));
    m_pause->setShortcutContext(Qt::WindowShortcut);
    m_pause->setEnabled(m_app != nullptr);
    QObject::connect(m_pause, &QAction::triggered, &window, [this](bool running) {
        // Bit 1 alone belongs to this action; the other holds are kept. With flags 4, pausing
        // sends 5 and resuming sends 4, so rendering stays held until that bit goes too.
        const int others = m_app ? int(m_app->pauseFlags()) & ~1 : 0;
        showPause(running ? others : others | 1);
    });
    // Being the window's child is not enough for the key: Qt fires a shortcut only for an action
    // added to a widget.
    window.addAction(m_pause);
}

void RecordingActions::setPaused(int pauseFlags) {
    const bool running = pauseFlags == 0;
    if (m_pause->isChecked() != running) m_pause->setChecked(running);
    showPause(pauseFlags);
}

void RecordingActions::showPause(uint pauseFlags) {
    const bool paused = pauseFlags != 0;
    StatusArea& status = *m_window.statusArea();
    // A camera walk ends with its recording saved before rendering stops.
    if (paused && m_recordCamera->isChecked()) {
        // Unchecked before the callback runs, so a call back into endCameraRecording or
        // stopCameraRecording returns at once.
        m_recordCamera->setChecked(false);
        m_window.setViewportStateFlag(kViewportCameraRecording, false);
        if (recordWalkthrough) recordWalkthrough(false);
        status.showStatusMessage(trw("Stopped. Camera recording saved."), 10000);
    }
    m_window.setViewportStateFlag(kViewportPaused, paused);
    m_pause->setToolTip(paused ? trw("Resume Rendering") : trw("Pause Rendering"));
    m_pause->setIcon(resourceIcon(paused ? "start_ray_tracing.svg" : "pause_ray_tracing.svg"));
    if (m_app) m_app->onPauseRender(uint32_t(pauseFlags));
    if (pauseShown) pauseShown(paused);
    // On resuming, the line is cleared only while it still shows the pause text, so a newer
    // message stays.
    if (paused)
        status.showStatusMessage(trw("Rendering paused"), 0);
    else if (status.statusMessage() == trw("Rendering paused"))
        status.clearMessage();
}

void RecordingActions::toggleCameraRecording() {
    // setChecked works on a disabled action too, so this test is what keeps a recording from
    // starting before the callback is there.
    if (!m_recordCamera->isEnabled()) return;
    m_recordCamera->setChecked(!m_recordCamera->isChecked());
    recordCamera(m_recordCamera->isChecked());
}

// Leaves the check mark alone: a click has already flipped it, and the other callers set it first.
void RecordingActions::recordCamera(bool on) {
    m_window.setViewportStateFlag(kViewportCameraRecording, on);
    if (recordWalkthrough) recordWalkthrough(on);
    if (on)
        m_window.statusArea()->showStatusMessage(trw("Recording camera..."), 0);
    else
        m_window.statusArea()->showStatusMessage(trw("Stopped. Camera recording saved."), 10000);
}

void RecordingActions::endCameraRecording() {
    if (!m_recordCamera->isChecked()) return;
    m_recordCamera->setChecked(false);
    recordCamera(false);
}

void RecordingActions::stopCameraRecording() {
    if (!m_recordCamera->isChecked()) return;
    m_recordCamera->setChecked(false);
    m_window.setViewportStateFlag(kViewportCameraRecording, false);
}

void RecordingActions::toggleQuickRecord(bool stop) {
    if (stop) {
        m_quickRecord->setChecked(false);
        stopVideo();
        return;
    }
    m_quickRecord->setChecked(!m_quickRecord->isChecked());
    if (m_quickRecord->isChecked())
        startVideo(QString(), true);
    else
        stopVideo();
}

void RecordingActions::quickRecordVideo(bool on) {
    if (on)
        startVideo(QString(), true);
    else
        stopVideo();
}

void RecordingActions::startVideo(const QString& fileName, bool generateName) {
    m_window.setViewportStateFlag(kViewportCapture, true);
    showQuickRecordText(trw("&Stop Recording Viewport"));
    m_quickRecord->setChecked(true);
    // The running state is shown before the callback is asked. If that returns false, the way back
    // goes through stopVideo, so endViewportVideo is also called for a recording that never
    // started.
    m_window.statusArea()->showStatusMessage(trw("Started capturing viewport"), 10000);
    // A recording that cannot start is stopped again, so no state says it runs.
    if (startViewportVideo && !startViewportVideo(fileName, generateName)) toggleQuickRecord(true);
}

void RecordingActions::stopVideo() {
    // Shown as stopped first: if ending the video leads to videoEnded, that finds the mark cleared
    // and does not repeat the message.
    showVideoStopped();
    if (endViewportVideo) endViewportVideo();
}

void RecordingActions::videoEnded() {
    // Without a running recording, a scene's close leaves the status line as it is.
    if (m_quickRecord->isChecked()) showVideoStopped();
}

void RecordingActions::showVideoStopped() {
    m_window.setViewportStateFlag(kViewportCapture, false);
    showQuickRecordText(trw("&Quick Record Viewport"));
    m_quickRecord->setChecked(false);
    m_window.statusArea()->showStatusMessage(trw("Stopped capturing viewport"), 10000);
}

void RecordingActions::showQuickRecordText(const QString& text) {
    m_quickRecord->setText(text);
    // The tip with the key was set once from the first text: it says what a click does now.
    m_quickRecord->setToolTip(QString());
    // The key is read back from the action, so a changed shortcut is kept when the text changes.
    applyActionShortcut(m_quickRecord, m_quickRecord->shortcut()[0]);
}

void RecordingActions::enableRecordingActions() {
    m_recordCamera->setEnabled(bool(recordWalkthrough));
    // Both callbacks are required, as a recording that could be started but not ended would have
    // no way to stop.
    m_quickRecord->setEnabled(bool(startViewportVideo) && bool(endViewportVideo));
}

}  // namespace kestrix
