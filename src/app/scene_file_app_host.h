// What the scene files controller needs of the application: the property objects, the window,
// the core, the timeline, the scene states and the histories; the application's state and the
// undo suspension a load raises; and what a load sets up on the new scene (its saved cameras,
// panels, render size, navigation, 3D mouse and usage records). The application implements it;
// the controller reaches nothing else of it.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

class AppProps;
class SceneProps;

namespace nebx {
class CameraConfig;
class SceneStateManager;
class UndoStack;
class ViewportNavigationController;
struct AppTimeline;
}  // namespace nebx

namespace kestrix {

class AppMainWindow;
struct ApplicationLogSink;
class LoadedScene;
class RendererCore;
class TamiroApp;
class TamiroTelemetry;

class SceneFileAppHost {
public:
    // The application's state while a scene loads.
    static constexpr int32_t kLoadingScene = 2;

    virtual ~SceneFileAppHost() = default;

    // ---- What the application holds. The window and the core may be null (in console mode,
    // before start-up); the property objects exist from start-up on.
    virtual AppProps* appProps() const = 0;
    virtual SceneProps* sceneProps() const = 0;
    virtual AppMainWindow* mainWindow() const = 0;
    virtual RendererCore* core() const = 0;
    virtual nebx::AppTimeline& timeline() const = 0;
    virtual nebx::SceneStateManager& sceneStates() const = 0;
    virtual nebx::UndoStack& undoStack(bool camera) const = 0;
    virtual nebx::ViewportNavigationController* navigationController() const = 0;
    virtual ApplicationLogSink& log() = 0;
    virtual TamiroTelemetry& telemetry() = 0;
    // The last load's outcome and time.
    virtual LoadedScene& loadedScene() = 0;
    // What the scene file host's flows are handed: they work on the whole application.
    virtual TamiroApp& application() = 0;

    // ---- The application's state
    virtual int32_t state() const = 0;
    virtual void setState(int32_t state) = 0;
    // RenderingInteractive, or RenderingInteractivePaused with the user's pause.
    virtual int32_t interactiveState() const = 0;
    // Raised while a scene loads: commands still edit but record nothing.
    virtual int32_t& undoSuspended() = 0;
    virtual bool playing() const = 0;

    // ---- What a load does to the application around the scene
    virtual void resetFramesSinceLoad() = 0;
    // The running batch's temporary state goes: it has no scene left to return to.
    virtual void dropBatch() = 0;
    // The scene states follow the scene the core holds now.
    virtual void followLoadedScene() = 0;
    virtual void syncCameraProperties(bool fromLiveLink) = 0;
    virtual nebx::CameraConfig* createCameraConfig(const QString& name, int sceneCameraIndex,
                                                   bool tryToUpdateExisting) = 0;
    virtual std::vector<nebx::CameraConfig*> savedCameras() = 0;
    // An interactive render size, fitted and put in force.
    virtual void onResolutionChange(int width, int height) = 0;
    virtual void fillObjectTree(int id) = 0;
    virtual void createLightsUI() = 0;
    virtual void refreshMaterialBrowser() = 0;
    virtual void showGeometryStatistics() = 0;
    // The 3D mouse's session, when there is one, starts again on the new scene.
    virtual void restartMouse3D() = 0;
    virtual void restartFrameTimer() = 0;
    // The final image into the file; false when it was not written.
    virtual bool saveImage(const QString& path) = 0;
};

}  // namespace kestrix
