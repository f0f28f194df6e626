// The window's pause, camera-walk recording and viewport video actions with their state: the
// tool bars, the menus and the Camera tab share them, the viewport state tag and the status
// line follow them.
#pragma once

#include <QString>
#include <functional>

class QAction;

namespace kestrix {

class AppWindowHost;
class TamiroQMainWindow;

class RecordingActions {
public:
    // The actions are the window's children; the pause action is on the window (its key
    // works everywhere in it) and works only with an application.
    RecordingActions(TamiroQMainWindow& window, AppWindowHost* app);

    // Checked while rendering runs.
    QAction* pauseAction() const { return m_pause; }
    QAction* recordCameraAction() const { return m_recordCamera; }
    QAction* quickRecordAction() const { return m_quickRecord; }
    QAction* recordVideoAction() const { return m_recordVideo; }

    // Pause bits: 1 the user, 2 the application lost the focus, 4 the asset browser has it,
    // 8 the render set-up dialog is open; 0: rendering runs.
    void setPaused(int pauseFlags);
    // The pause bits in force: the state tag, the action's look, the application.
    void showPause(uint pauseFlags);
    void toggleCameraRecording();
    void recordCamera(bool on);
    // Ends a camera walk being recorded (scene end), saving it.
    void endCameraRecording();
    // Ends it without saving through the application (the application ended it).
    void stopCameraRecording();
    void toggleQuickRecord(bool stop);
    void quickRecordVideo(bool on);
    void startVideo(const QString& fileName, bool generateName);
    void stopVideo();
    // The application ended the viewport recording (a scene's close): the actions and the
    // state tag stop showing it; nothing is asked of the application.
    void videoEnded();

    // Seams until the application records camera walks and viewport videos: each gets the
    // new state and says whether it took it; while unset their actions stay disabled.
    std::function<void(bool recording)> recordWalkthrough;
    std::function<bool(const QString& fileName, bool generateName)> startViewportVideo;
    std::function<void()> endViewportVideo;
    // Told each pause shown, whoever paused (the action, its key, a dialog): a final render's
    // progress dialog stops its clock while any pause bit holds the job.
    std::function<void(bool paused)> pauseShown;
    void enableRecordingActions();

private:
    // The actions, the state tag and the status line once the viewport recording stopped,
    // whoever stopped it.
    void showVideoStopped();
    // Quick Record's menu text and its tool tip, which names its key.
    void showQuickRecordText(const QString& text);

    TamiroQMainWindow& m_window;
    AppWindowHost* m_app;
    QAction* m_recordCamera = nullptr;
    QAction* m_recordVideo = nullptr;
    QAction* m_quickRecord = nullptr;
    QAction* m_pause = nullptr;
};

}  // namespace kestrix
