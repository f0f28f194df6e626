// CameraController: the viewport camera and its navigation. It puts poses on the active camera,
// runs the smooth camera changes and the transitions between saved cameras, keeps the camera
// properties and the core's camera block in step, runs free look, walking and walkthrough
// recording, and takes the viewport's key, mouse, wheel and focus input. It reaches the
// application only through its host.
#pragma once

#include <QPointer>
#include <Qt>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "sdkutils/base/timers_locks.h"
#include "src/app/clipboard_sink.h"
#include "src/app/host_part.h"

class QImage;
class QKeyEvent;
class QMouseEvent;
class QObject;
class QWheelEvent;

namespace nebx {
class CameraConfig;
class Scene;
class SmoothChangeCameraAction;
class TamiroCore;
struct CameraParams;
struct CameraView;
using CameraTransitionStep = bool (*)(SmoothChangeCameraAction& action);
}  // namespace nebx

namespace kestrix {

class CameraHost;

class CameraController : private HostPart<CameraHost> {
public:
    using HostPart::HostPart;

    // ---- Poses, smooth changes and transitions (camera_controller.cpp)
    // The view as it is now, as a pose (focal length in millimetres, the render size, the
    // active camera's type and index).
    nebx::CameraView currentCameraPose();
    // Puts the pose on the active camera and its lens into the scene properties. With `lens`,
    // the camera values the pose was taken with (a saved camera's, a change's end): a pose that
    // carries that lens's own focal length shows that lens's field of view as it stands.
    void applyCameraPose(const nebx::CameraView& pose, const nebx::CameraParams* lens = nullptr);
    // kind 0 "Move Camera", 1 "Switch Camera", 2 "Level Camera", 3 "Frame Selection/Scene".
    void changeCameraSmoothly(const nebx::CameraView& target, const nebx::CameraParams& targetParams,
                              bool timed, bool capAtOneSecond, int kind);
    void setRunningCameraTransition(nebx::SmoothChangeCameraAction* action, nebx::CameraTransitionStep step);
    void forgetCameraTransition(nebx::SmoothChangeCameraAction* action);
    nebx::SmoothChangeCameraAction* runningCameraTransition() const { return m_runningTransition; }
    // No transition runs on: the camera history that held it went, or the scene closed (an
    // instant change registered without a step is not forgotten by its action).
    void clearCameraTransition() {
        m_runningTransition = nullptr;
        m_runningStep = nullptr;
    }
    // The frame loop's step of the running transition.
    void stepRunningCameraTransition();
    void stepCameraTransition(const nebx::CameraView& from, const nebx::CameraParams& fromParams,
                              const nebx::CameraView& to, const nebx::CameraParams& toParams,
                              double progress);
    void interpolateCameraProps(double progress, const nebx::CameraParams& from,
                                const nebx::CameraParams& to);
    // The five sub-state categories, in order, blended at progress.
    void interpolateSceneStates(const QStringList& fromNames, const QStringList& toNames, float progress);
    // The timeline's transition (sender) between two saved cameras at that time.
    void onCameraTransitionTime(QObject* sender, double timeSec);
    // A saved camera's animation (sender) at t seconds puts its view on the active camera; while
    // the timeline plays or a job renders, the camera's linked scene state holds too.
    void onCameraAnimationTime(QObject* sender, double timeSec);
    // The timeline's camera was last put by source (a saved camera's animation or a transition):
    // a source that does not go on from the one of the last rendered frame is a camera cut, whose
    // frame measures no motion of the camera.
    void noteTimelineCamera(QObject* source);
    void refreshCameraSceneStateLabels();
    void onRestoreSceneCamera();
    void onFrameView();
    // The active camera's properties from the core (fromLiveLink: the live-link camera).
    void syncCameraProperties(bool fromLiveLink);
    // The scene properties' camera values carried to the core's camera (once the core exists).
    void connectCameraProps();

    // ---- Free look, walking and walkthrough recording (navigation_modes.cpp)
    // The tools are suspended while playback, free look or walking runs, and the one in use
    // comes back once all have ended.
    void updateToolSuspension();
    int suspendedTool() const { return m_suspendedTool; }
    // Free-look (first-person) and right-button walk navigation, which suspend the preset.
    bool firstPersonNavigation() const { return m_firstPersonNavigation; }
    bool walkNavigation() const { return m_walkNavigation; }
    void setFirstPersonNavigation(bool on) { m_firstPersonNavigation = on; }
    void setWalkNavigation(bool on) { m_walkNavigation = on; }
    void onFirstPerson(bool checked);
    void onFPSNavigation(bool enable);
    // Free look and walking end at once (the focus went; also while paused): collisions off,
    // the interface back and the tools given back.
    void leaveNavigationModes();
    nebx::CameraConfig* recordedWalkthrough();
    void onRecordWalkthrough(bool checked);
    // Walkthrough recording into the camera (null stops it); one keyframe per rendered frame.
    // It stops by itself when the camera goes.
    void setWalkthroughRecording(nebx::CameraConfig* camera);
    bool walkthroughRecording() const { return m_recordingWalkthrough; }
    // The rendered frame's keyframe of the recorded camera (the idle tick, while recording).
    void recordWalkthroughKey();
    // The camera takes a thumbnail of the next frame with more than 4 samples and no transition.
    void requestThumbnail(nebx::CameraConfig* camera);
    bool thumbnailPending();
    // The requested thumbnail from the frame just rendered with the given samples.
    void captureThumbnail(int32_t samples);
    // Drops the still keyframes at the end and at the start of the recorded camera.
    void trimRecordedWalkthrough();
    void onFlipUpAxis();

    // ---- The viewport's input (viewport_input.cpp)
    // Key press and release of the viewport: walk keys, Escape, Delete, then the shortcut table.
    void onViewportKeyEvent(QKeyEvent* event);
    // The viewport's mouse and wheel input; taken and not acted on yet. Counted for tests.
    void onViewportMouseEvent(QMouseEvent* event);
    void onViewportWheelEvent(QWheelEvent* event);
    int viewportInputEvents() const { return m_viewportInputEvents; }
    // The scene's walk key word as the viewport keys set it, and the navigation flag a walk
    // key's press sets for this frame (taken by the camera-move recording).
    uint32_t walkKeys() const { return m_walkKeys; }
    bool takeNavigationFlag() { return std::exchange(m_navigationFlag, false); }
    // The camera moved by the movement keys in this frame (the viewport's keys raise it).
    void noteCameraMoved() { m_navigationFlag = true; }
    // Object ids stored by Ctrl+digit; they name objects of the open scene, and go with it.
    const std::vector<int32_t>& selectionSet(int digit) const { return m_selectionSets[digit % 10]; }
    void clearSelectionSets() {
        for (std::vector<int32_t>& set : m_selectionSets) set.clear();
    }
    bool leftButtonHeld() const { return m_leftButton; }
    bool focusDragActive() const { return m_focusDrag; }
    // Ends navigation and walking; pauses rendering when the preferences ask for it.
    void onFocusOut();
    // One undoable step to an empty selection.
    void clearSelection();
    // The final image onto the clipboard; viewportCopied is emitted in every case.
    void copyViewportToClipboard();
    // Where copied images go (the system clipboard unless replaced).
    void setClipboardSink(std::unique_ptr<ClipboardSink> sink);
    // The final image at the render size, null when it cannot be had (no buffers, a loading
    // scene, a size beyond a 32-bit image file, no memory).
    bool grabFinalImage(QImage& image);

private:
    bool viewportInputBlocked(bool mouse) const;
    void handleWalkKey(int32_t& code, bool press, bool& done);
    bool runShortcut(int32_t code, Qt::KeyboardModifiers modifiers);
    void selectTool(int command);
    void loadSavedCamera(int index);
    void setWalkKeys(uint32_t keys);
    // The gizmos follow the Shift state: placing on a surface aligns to it while Shift is up.
    void handShiftToGizmos(bool shiftUp);
    // With the pick-into-list tool the cursor tells whether the object under it can be picked.
    void showPickCursor(int x, int y);
    // The focus picker's step: the focus goes to the surface under the render pixel, if any.
    void focusOnSurfaceAt(nebx::TamiroCore& core, int x, int y);

    // ---- The running camera change and the camera properties' wiring
    nebx::SmoothChangeCameraAction* m_runningTransition = nullptr;
    nebx::CameraTransitionStep m_runningStep = nullptr;
    bool m_cameraPropsConnected = false;
    // What put the timeline's camera last, and at the last rendered frame (in which scene and
    // after how many of its per-frame uploads that was known).
    QPointer<QObject> m_timelineCamera, m_renderedTimelineCamera;
    const nebx::Scene* m_timelineCameraScene = nullptr;
    uint64_t m_timelineCameraUploads = 0;

    // ---- Navigation modes: the tool set aside while they run
    int m_suspendedTool = -1;
    bool m_firstPersonNavigation = false;
    bool m_walkNavigation = false;
    bool m_recordingWalkthrough = false;
    TsUtils::HighResTimer m_recordingClock;

    // ---- The viewport's input
    int m_viewportInputEvents = 0;
    uint32_t m_walkKeys = 0;
    bool m_navigationFlag = false;
    bool m_leftButton = false;
    bool m_focusDrag = false;
    int m_focusLastX = 0;
    bool m_pickingIntoList = false;
    bool m_placingLight = false;
    bool m_shiftUp = true;
    bool m_pickCursorShown = false;
    std::vector<int32_t> m_selectionSets[10];
    std::unique_ptr<ClipboardSink> m_clipboard;
};

}  // namespace kestrix
