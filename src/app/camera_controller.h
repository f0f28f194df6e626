// CameraController: the viewport camera and its navigation. It puts poses on the active camera,
// runs the smooth camera changes and the transitions between saved cameras, keeps the camera
// properties and the core's camera block in step, runs free look, walking and walkthrough
// recording, and takes the viewport's key, mouse, wheel and focus input.
#pragma once

#include <Qt>
#include <QStringList>
#include <cstdint>
#include <memory>

#include "src/app/clipboard_sink.h"

class QImage;
class QKeyEvent;
class QMouseEvent;
class QObject;
class QWheelEvent;

namespace nebx {
class CameraConfig;
class SmoothChangeCameraAction;
struct CameraParams;
struct CameraView;
using CameraTransitionStep = bool (*)(SmoothChangeCameraAction& action);
}  // namespace nebx

namespace kestrix {

class TamiroApp;

class CameraController {
public:
    explicit CameraController(TamiroApp& app) : m_app(app) {}
    CameraController(const CameraController&) = delete;
    CameraController& operator=(const CameraController&) = delete;

    // ---- Poses, smooth changes and transitions (camera_controller.cpp)
    // The view as it is now, as a pose (focal length in millimetres, the render size, the
    // active camera's type and index).
    nebx::CameraView currentCameraPose();
    // Puts the pose on the active camera and its lens into the scene properties.
    void applyCameraPose(const nebx::CameraView& pose);
    // kind 0 "Move Camera", 1 "Switch Camera", 2 "Level Camera", 3 "Frame Selection/Scene".
    void changeCameraSmoothly(const nebx::CameraView& target, const nebx::CameraParams& targetParams, bool timed,
                              bool capAtOneSecond, int kind);
    void setRunningCameraTransition(nebx::SmoothChangeCameraAction* action, nebx::CameraTransitionStep step);
    void forgetCameraTransition(nebx::SmoothChangeCameraAction* action);
    // The frame loop's step of the running transition.
    void stepRunningCameraTransition();
    void stepCameraTransition(const nebx::CameraView& from, const nebx::CameraParams& fromParams,
                              const nebx::CameraView& to, const nebx::CameraParams& toParams, double progress);
    void interpolateCameraProps(double progress, const nebx::CameraParams& from, const nebx::CameraParams& to);
    // The five sub-state categories, in order, blended at progress.
    void interpolateSceneStates(const QStringList& fromNames, const QStringList& toNames, float progress);
    // The timeline's transition (sender) between two saved cameras at that time.
    void onCameraTransitionTime(QObject* sender, double timeSec);
    // A saved camera's animation (sender) at t seconds puts its view on the active camera.
    void onCameraAnimationTime(QObject* sender, double timeSec);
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
    void onFirstPerson(bool checked);
    void onFPSNavigation(bool enable);
    // Free look and walking end at once (the focus went; also while paused): collisions off,
    // the interface back and the tools given back.
    void leaveNavigationModes();
    nebx::CameraConfig* recordedWalkthrough();
    void onRecordWalkthrough(bool checked);
    // Drops the still keyframes at the end and at the start of the recorded camera.
    void trimRecordedWalkthrough();
    void onFlipUpAxis();

    // ---- The viewport's input (viewport_input.cpp)
    // Key press and release of the viewport: walk keys, Escape, Delete, then the shortcut table.
    void onViewportKeyEvent(QKeyEvent* event);
    // The viewport's mouse and wheel input; taken and not acted on yet. Counted for tests.
    void onViewportMouseEvent(QMouseEvent* event);
    void onViewportWheelEvent(QWheelEvent* event);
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

    TamiroApp& m_app;
};

}  // namespace kestrix
