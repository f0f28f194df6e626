// What the camera controller needs of the application: the property objects, the main window,
// the renderer and its core, the navigation controller and the 3D mouse; the state that blocks
// the viewport's input (pauses, a loading scene, a running job); the undo histories and the
// saved cameras; and the commands the viewport's keys and mouse run. The application
// implements it; the controller reaches nothing else of it.
#pragma once

#include <Qt>
#include <QByteArray>
#include <QSize>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <vector>

#include "sdkutils/base/table.h"
#include "src/app/app_holdings.h"

class AppProps;
class QObject;
class QWidget;
class SceneProps;

namespace nebx {
class Action;
class CameraConfig;
class CameraTransitionHost;
class Mouse3DNavigation;
class SavedCameraCommands;
class SceneStateManager;
class TamiroCore;
class ViewportNavigationController;
struct AppTimeline;
struct CameraTransform;
}  // namespace nebx

namespace kestrix {

class AppMainWindow;
class PresentationRenderer;
class RendererCore;
struct ImportState;
struct LiveLinkInfo;
struct OfflineRenderTaskInfo;
class TamiroTelemetry;

class CameraHost : public AppHoldings {
public:
    // The pause bits of pauseFlags: the user's pause and the pause of a lost focus.
    static constexpr uint32_t kUserPause = 1, kIdlePause = 2;

    // ---- What the application holds besides its AppHoldings. The renderer may be null as the
    // core may.
    virtual PresentationRenderer* renderer() const = 0;
    // The core the editing commands work on.
    virtual nebx::TamiroCore* editingCore() = 0;
    virtual nebx::ViewportNavigationController* navigationController() const = 0;
    virtual nebx::Mouse3DNavigation* mouse3D() const = 0;
    virtual nebx::SceneStateManager& sceneStates() const = 0;
    virtual nebx::AppTimeline& timeline() const = 0;
    // What the camera changes call back into.
    virtual nebx::CameraTransitionHost& cameraTransitionHost() = 0;
    // The object the camera properties' connections live as long as.
    virtual QObject& connectionContext() = 0;

    // ---- The application's state
    virtual bool loadingScene() const = 0;
    virtual uint32_t pauseFlags() const = 0;
    virtual void setPauseFlags(uint32_t flags) = 0;
    virtual const OfflineRenderTaskInfo& currentOfflineJob() const = 0;
    virtual bool playing() const = 0;
    virtual LiveLinkInfo liveLinkInfo() const = 0;
    virtual TamiroTelemetry& telemetry() = 0;
    virtual ImportState& imports() = 0;
    // The keys of the user commands in force, indexed by command id.
    virtual const int32_t* shortcutKeys() const = 0;
    virtual QSize renderResolution() const = 0;
    // The list widget that receives picked objects (null: none).
    virtual QObject* pickTarget() const = 0;
    // NEBX_UNLOCK_IMGUI: the overlay may take the viewport's input.
    virtual bool overlayUnlocked() = 0;

    // ---- Undo and the saved cameras
    virtual void pushUndoAction(nebx::Action* action, bool camera) = 0;
    // The newest entry of the history absorbs the action, or it is recorded there.
    virtual void mergeOrPush(nebx::Action* action, bool camera) = 0;
    virtual bool setPropertyWithUndo(const QByteArray& name, const QVariant& value, bool camera) = 0;
    virtual void recordMouseCameraMove(const nebx::CameraTransform& savedCamera, float savedRoll) = 0;
    virtual std::vector<nebx::CameraConfig*> savedCameras() = 0;
    virtual nebx::SavedCameraCommands& savedCameraCommands() = 0;
    // The camera a walkthrough records into; null before the editing commands exist.
    virtual nebx::CameraConfig* recordedCamera() = 0;
    virtual nebx::CameraConfig* createCameraConfig(const QString& name, int sceneCameraIndex,
                                                   bool tryToUpdateExisting) = 0;
    virtual void onCamLoad(nebx::CameraConfig* camera, bool instantly) = 0;
    // The user's new camera and update of one, each a step of the scene history.
    virtual nebx::CameraConfig* newCameraFromView() = 0;
    virtual void onCamOverwrite(nebx::CameraConfig* camera) = 0;

    // ---- The commands of the viewport's keys and mouse
    // An interactive render size, fitted and put in force.
    virtual void onResolutionChange(int width, int height) = 0;
    virtual void onPauseRender(uint32_t flags) = 0;
    virtual void onToggleAnimation(bool play) = 0;
    virtual void onEditUndo(bool camera) = 0;
    virtual void onEditRedo(bool camera) = 0;
    // objects null: the selection.
    virtual void onObjectsToggleVisibility(TsUtils::Table<int32_t>* objects, bool visible) = 0;
    virtual void onObjectsSelectionChanged(const TsUtils::Table<int32_t>& objects, int mode) = 0;
    virtual void onSelectParents() = 0;
    virtual void setPickTarget(QWidget* target) = 0;
    virtual void refreshTransformPanel(int component) = 0;
    virtual void onGizmoMouse(int x, int y, Qt::KeyboardModifiers modifiers) = 0;
    virtual void placeLightAtCursor(int x, int y, Qt::KeyboardModifiers modifiers, bool commit) = 0;
    virtual void previewMaterialDrag(int x, int y, Qt::KeyboardModifiers modifiers) = 0;
    virtual void newLightOfLastType() = 0;
    virtual void growPreviewLight(double steps) = 0;
    virtual void cloneSelection() = 0;
    virtual void levelCamera() = 0;
    // The copy command ended (viewportCopied).
    virtual void viewportCopied() = 0;
};

}  // namespace kestrix
