// What the scene files controller needs of the application: the property objects, the window,
// the core, the timeline, the scene states and the histories; the application's state and the
// undo suspension a load raises; what a load sets up on the new scene (its saved cameras,
// panels, render size, navigation, 3D mouse and usage records); what a scene-changes file is
// replayed through (the object records, the object commands, the asset library); what stopping
// a snapshot job reaches (the batch, the running job, the task queue); what importing and
// dropping files reach (the task queue, the regression runner, the focus and the placing tool);
// and what closing a scene ends (recording, playback, walkthroughs, the placing tool).
// The application implements it; the controller reaches nothing else of it.
#pragma once

#include <QSize>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "sdkutils/base/table.h"
#include "src/app/app_holdings.h"

class AppProps;
class QObject;
class QScreen;
class SceneProps;

namespace nebx {
class CameraAnimation;
class CameraConfig;
class CameraTransitionAnimation;
class NullAnimation;
class Action;
class ObjectRecordTable;
class SceneStateManager;
class TamiroCore;
class UndoStack;
class ViewportNavigationController;
struct AppTimeline;
struct AppendedFileRecord;
}  // namespace nebx

namespace morvekgroup::telemetrics::tamiro {
class RenderSettings;
}

namespace kestrix {

class AppMainWindow;
class AstrelClient;
class CameraController;
struct ApplicationLogSink;
struct AstrelDownloadInfo;
struct AstrelImportUserParameters;
struct BaseTaskInfo;
using RenderSettings = morvekgroup::telemetrics::tamiro::RenderSettings;
class LoadedScene;
class RendererCore;
class TamiroApp;
class TamiroTelemetry;

class SceneFileAppHost : public AppHoldings {
public:
    // The application's state while a scene loads.
    static constexpr int32_t kLoadingScene = 2;

    // ---- What the application holds besides its AppHoldings.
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
    // A final render runs, or a batch of them has begun and not ended (its jobs may be between two).
    virtual bool finalRenderRuns() const = 0;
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
    // The final image into the file; false when it was not written, with failure, when given,
    // set to why (empty when only the log says).
    virtual bool saveImage(const QString& path, QString* failure) = 0;

    // ---- What stopping a snapshot job reaches
    // Back to the state the running batch took at its start; nothing without a batch.
    virtual void endBatch() = 0;
    // The running job's frame written as it is.
    virtual void saveOfflineFrame() = 0;
    // The running job ends as not completed.
    virtual void endOfflineRendering() = 0;
    virtual void clearTasks() = 0;

    // ---- What the scene-changes files are written from and replayed through
    virtual QScreen* mainWindowScreen() const = 0;
    virtual QSize renderResolution() const = 0;
    // The timeline's playback size (0 x 0: none).
    virtual QSize playbackResolution() const = 0;
    virtual uint32_t pauseFlags() const = 0;
    virtual void setPauseFlags(uint32_t flags) = 0;
    virtual nebx::ObjectRecordTable& objectRecords() = 0;
    // The core the editing commands and the appends work on.
    virtual nebx::TamiroCore* editingCore() = 0;
    virtual void fillRenderSettingsUsage(RenderSettings& record) const = 0;
    // The parent of the saved cameras a file brings.
    virtual QObject* cameraParent() = 0;
    virtual void addSavedCamera(nebx::CameraConfig* camera, bool tryToUpdateExisting) = 0;
    virtual nebx::CameraConfig* findCameraConfig(const QString& name) = 0;
    virtual nebx::CameraAnimation* createCameraAnimation(nebx::CameraConfig* camera) = 0;
    virtual nebx::CameraTransitionAnimation* createCameraTransition(nebx::CameraAnimation* from) = 0;
    virtual nebx::NullAnimation* createNullAnimation() = 0;
    virtual void onTimelineResolutionChange(int width, int height, bool fromFile) = 0;
    virtual void onObjectsToggleVisibility(TsUtils::Table<int32_t>* objects, bool visible) = 0;
    virtual void onObjectsDelete(int32_t object, bool withChildren, bool isUserAction) = 0;
    // Appends a scene file at a placement (12 floats; all zero: the file's own coordinates); in
    // a batch the core's finishing work is left to one call after the last file.
    virtual bool appendSceneFile(const QString& file, const float transform[12], bool batch,
                                 nebx::AppendedFileRecord* record) = 0;

    // ---- What importing and dropping files reach
    virtual bool offlineJobRunning() const = 0;
    virtual void enqueueTask(const std::shared_ptr<BaseTaskInfo>& task) = 0;
    // A test list or a folder of regression tests starts a run instead; false for anything else.
    virtual bool offerToTestRunner(const QString& path) = 0;
    virtual void onFocusIn() = 0;
    virtual void leavePlacingTool() = 0;
    virtual void pushUndoAction(nebx::Action* action) = 0;
    // The object becomes the only selected one; nothing is recorded.
    virtual void selectObjectWithoutUndo(int object) = 0;

    // ---- The asset library
    virtual AstrelClient& astrelClient() = 0;
    virtual bool importAstrelAsset(const AstrelImportUserParameters& request, const float transform[12],
                                   bool recordImport, bool batch, nebx::AppendedFileRecord* record,
                                   bool tellService) = 0;
    virtual void ensureAstrelPackages(std::vector<AstrelDownloadInfo>& missing, int64_t totalBytes) = 0;
    // Tells the user why the last import, of packageId, failed (nothing after a cancel).
    virtual void tellAstrelImportFailure(const QString& packageId) = 0;

    // ---- What closing a scene ends
    virtual void endEncoding() = 0;
    virtual void setPlaying(bool on) = 0;
    virtual bool walkthroughRecording() const = 0;
    virtual void setWalkthroughRecording(nebx::CameraConfig* camera) = 0;
    virtual CameraController& cameraController() = 0;
    // A placement drag in progress and the placing tool's last point.
    virtual void forgetPlacement() = 0;
    virtual void deleteSavedCameras() = 0;
    // The scene states let go of the closed scene's lights and objects.
    virtual void closeSceneStates() = 0;
    virtual void clearRenderError() = 0;
};

}  // namespace kestrix
