// What the camera panel needs of the application and the main window: the saved cameras it
// keeps in its order, the camera commands its cards hand on, the status bar and the scene
// states its choosers offer. The window implements it over the application.
#pragma once

#include <QString>
#include <QVector>

namespace nebx {
class CameraConfig;
class SceneStateManager;
}  // namespace nebx

namespace kestrix {

class CameraPanelHost {
public:
    virtual ~CameraPanelHost() = default;
    // The application's saved cameras; the panel refills it in its own order after every change.
    virtual QVector<nebx::CameraConfig*>& cameraConfigs() = 0;
    virtual void onCamLoad(nebx::CameraConfig* cam, bool instantly) = 0;
    virtual void onCamOverwrite(nebx::CameraConfig* cam) = 0;
    virtual void onCamRename(nebx::CameraConfig* cam, const QString& newName) = 0;
    // Removes the camera from the saved cameras (and its card); nothing for a camera that is
    // not listed. The user's deletion of one card is a step of the history; a camera that goes
    // with its group (undoable false) is deleted for good.
    virtual void onCamDelete(nebx::CameraConfig* cam, bool undoable) = 0;
    // The user dropped the camera's card elsewhere in the panel; before, it stood in the list of
    // group `group` (-1 ungrouped) beside reference, above or below it (null: alone there).
    virtual void onCamMoved(nebx::CameraConfig* cam, int group, const nebx::CameraConfig* reference,
                            bool above) {
        (void)cam, (void)group, (void)reference, (void)above;
    }
    // The user made the group at position `group` with the panel's button, or renamed it
    // (before: its name until then).
    virtual void onGroupCreated(int group) { (void)group; }
    virtual void onGroupRenamed(int group, const QString& before) { (void)group, (void)before; }
    // The user deletes the group at position `group`, its cameras kept out of the groups or
    // deleted with it; false when the host leaves the deletion to the panel.
    virtual bool onDeleteGroup(int group, bool keepCameras) {
        (void)group, (void)keepCameras;
        return false;
    }
    virtual void showStatusMessage(const QString& text, int timeoutMs) = 0;
    // Null: no scene states to offer.
    virtual nebx::SceneStateManager* sceneStates() = 0;
    // Applies the state at index, picked in a chooser, as a step of the scene history.
    virtual void chooseSceneState(int index) = 0;
};

// Whether a camera is one of the host's saved cameras; without a host (the panel on its own)
// every camera is.
inline bool hostKeeps(CameraPanelHost* host, const nebx::CameraConfig* camera) {
    return !host || host->cameraConfigs().contains(const_cast<nebx::CameraConfig*>(camera));
}

}  // namespace kestrix
