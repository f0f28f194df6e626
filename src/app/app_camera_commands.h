// What the window's camera panels, navigation controls and animation bar need of the
// application: the saved cameras, the camera controller and the navigation, and the timeline
// with the items it makes. Part of AppWindowHost (app_window_host.h).
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

namespace nebx {
class CameraAnimation;
class CameraConfig;
class CameraTransitionAnimation;
class NullAnimation;
class SavedCameraCommands;
class ViewportNavigationController;
struct AppTimeline;
}  // namespace nebx

namespace kestrix {

class CameraController;

class AppCameraCommands {
public:
    virtual ~AppCameraCommands() = default;

    // ---- The saved cameras
    virtual nebx::CameraConfig* createCameraConfig(const QString& name, int sceneCameraIndex,
                                                   bool tryToUpdateExisting) = 0;
    virtual nebx::CameraConfig* findCameraConfig(const QString& name) = 0;
    virtual QStringList cameraConfigNames() = 0;
    // The saved cameras in the camera panel's order (the panel refills it after every change).
    virtual QVector<nebx::CameraConfig*>& cameraConfigs() = 0;
    virtual nebx::SavedCameraCommands& savedCameraCommands() = 0;
    virtual void onCamLoad(nebx::CameraConfig* cam, bool instantly) = 0;
    // The user's edits of the list, each a step of the scene history: a new camera of the view,
    // an update with the view, a deletion, a rename.
    virtual nebx::CameraConfig* newCameraFromView() = 0;
    virtual void onCamOverwrite(nebx::CameraConfig* cam) = 0;
    virtual void onCamDelete(nebx::CameraConfig* cam) = 0;
    virtual void onCamRename(nebx::CameraConfig* cam, QString newName) = 0;
    // A camera deleted for good with its card (the panel emptied): no step of the history.
    virtual void deleteCameraWithGroup(nebx::CameraConfig* cam) = 0;
    // The user's edits of the panel's groups (by position), steps of the history: a group made
    // with the panel's button, renamed in its header (before: the old name), deleted with its
    // cameras kept out of the groups or deleted too (false: the panel deletes it itself).
    virtual void cameraGroupMade(int group) { (void)group; }
    virtual void cameraGroupRenamed(int group, const QString& before) { (void)group, (void)before; }
    virtual bool deleteCameraGroup(int group, bool keepCameras) {
        (void)group, (void)keepCameras;
        return false;
    }
    // The user moved the camera's card; before, it stood in group `group` beside reference
    // (above or below it). A step of the history.
    virtual void cameraCardMoved(nebx::CameraConfig* cam, int group, const nebx::CameraConfig* reference,
                                 bool above) = 0;

    // ---- Navigation
    // The camera changes, the navigation modes and the viewport's input.
    virtual CameraController& cameraController() = 0;
    // Null until the core exists.
    virtual nebx::ViewportNavigationController* navigationController() const = 0;
    virtual void onFlipUpAxis() = 0;
    virtual void onFrameView() = 0;
    virtual void onRecordWalkthrough(bool checked) = 0;

    // ---- The timeline: the scene and sun animations and the tracks
    virtual nebx::AppTimeline& timeline() const = 0;
    // Null without a camera.
    virtual nebx::CameraAnimation* createCameraAnimation(nebx::CameraConfig* camera) = 0;
    virtual nebx::CameraTransitionAnimation* createCameraTransition(nebx::CameraAnimation* from,
                                                                    nebx::CameraAnimation* to) = 0;
    virtual nebx::NullAnimation* createNullAnimation() = 0;
    virtual void onToggleAnimation(bool play) = 0;
    // The timeline was edited (an item, a trim, an easing): no undo entry holds it, yet the
    // scene differs from its file until it is saved.
    virtual void noteTimelineEdited() {}
    // The timeline's playback size; from a scene-changes file it is only shown.
    virtual void onTimelineResolutionChange(int width, int height, bool fromConfig = false) = 0;
};

}  // namespace kestrix
