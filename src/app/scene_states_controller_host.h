// What the scene-states controller needs of the application: the core whose scene the store
// follows and the core the edits work on, whether edits are recorded now, the saved cameras a
// state's camera task loads, the material assignments, the per-object records, the views that
// show the states, the usage record and the scene editing the batch captures with. The
// application implements it; the controller reaches nothing else of it.
#pragma once

#include <vector>

#include "src/app/app_holdings.h"

class AppProps;
class QString;
class QStringList;

namespace nebx {
class CameraConfig;
class ObjectRecordTable;
class TableOfModifiedMaterialAssignment;
class TamiroCore;
}  // namespace nebx

namespace kestrix {

class RendererCore;
class SceneEditing;
class TamiroTelemetry;

class SceneStatesControllerHost : public AppHoldings {
public:
    // Null before start-up made it.
    virtual nebx::TamiroCore* editingCore() = 0;
    // A scene or a scene-changes file loads, or undo is suspended: the values set now are not
    // the user's edits.
    virtual bool recordingSuspended() const = 0;

    // ---- The saved cameras, in the camera panel's order
    virtual nebx::CameraConfig* findCameraConfig(const QString& name) = 0;
    virtual QStringList cameraConfigNames() = 0;
    virtual void onCamLoad(nebx::CameraConfig* camera, bool instantly) = 0;
    virtual std::vector<nebx::CameraConfig*> savedCameras() = 0;

    // ---- The scene's records and material assignments
    virtual nebx::ObjectRecordTable& objectRecords() = 0;
    virtual void collectModifiedMaterialAssignments(nebx::TableOfModifiedMaterialAssignment& table) = 0;
    virtual void restoreMaterialAssignments(const nebx::TableOfModifiedMaterialAssignment& table) = 0;

    // ---- The rest
    // The scene-states panel and the cameras' linked-state labels; nothing without a window.
    virtual void refreshSceneStateViews() = 0;
    // The camera groups link their states by index too: they follow a state that went in or out.
    virtual void moveCameraGroupSceneStates(int32_t index, int32_t delta) = 0;
    // The positions of the groups that link the state at index, and a group's link set again.
    virtual std::vector<int32_t> cameraGroupsLinkedTo(int32_t index) = 0;
    virtual void linkCameraGroupSceneState(int32_t group, int32_t index) = 0;
    virtual TamiroTelemetry& telemetry() = 0;
    // What the batch captures the present scene with (the services may replace it).
    virtual SceneEditing& sceneEditing() = 0;
};

}  // namespace kestrix
