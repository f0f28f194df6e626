// TamiroApp: the one application object. It owns the property objects, the main window, the
// presentation renderer, the renderer hub and core, the task queue and the log, runs the
// command line and the start-up, and takes everything apart again in a fixed order.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "sdkutils/base/table.h"
#include "sdkutils/base/timers_locks.h"
#include "sdkutils/log/application_log.h"
#include "src/app/app_import.h"
#include "src/app/app_services.h"
#include "src/app/astrel_client.h"
#include "src/app/camera_controller.h"
#include "src/app/camera_host.h"
#include "src/app/clipboard_sink.h"
#include "src/app/interactive_settings.h"
#include "src/app/job_outcome.h"
#include "src/app/job_progress.h"
#include "src/app/live_link_watch.h"
#include "src/app/loaded_scene.h"
#include "src/app/manipulator_values.h"
#include "src/app/preference_wiring.h"
#include "src/app/preference_wiring_host.h"
#include "src/app/scene_file_host.h"
#include "src/app/scene_states_controller.h"
#include "src/app/scene_states_controller_host.h"
#include "src/app/shortcut_keys.h"
#include "src/app/shortcut_keys_host.h"
#include "src/app/task_info.h"
#include "src/app/task_queue.h"
#include "src/app/timeline_controller.h"
#include "src/app/timeline_controller_host.h"
#include "src/app/usage_statistics.h"
#include "src/properties/property_observer.h"
#ifdef Q_MOC_RUN
// Only for moc: it learns that CameraConfig is a QObject class.
#include "src/animation/camera_config.h"
#endif

class AppProps;
class QDateTime;
class QImage;
class QKeyEvent;
class QMouseEvent;
class QScreen;
class QWheelEvent;
class QTimer;
class QWidget;
class QVariant;
class SceneProps;

namespace navlib {
class Nav3DLibrary;
}

namespace nebx {
class Mouse3DNavigation;
class Property;
struct SceneLoadOptions;
struct SceneLoadResult;
class ViewportNavigationController;
class Action;
class UndoStack;
class Variant;
class CameraConfig;
class CameraAnimation;
class CameraTransitionAnimation;
class NullAnimation;
struct AppTimeline;
class SceneStateManager;
class SceneStateHost;
class SubStateStore;
class ObjectChangeRecorder;
class SavedCameraCommands;
class NavigationHost;
class ConfigLoad;
class ConfigSave;
class SceneChangesApp;
class ObjectRecordTable;
class TableOfModifiedMaterialAssignment;
struct ObjectTransformEntry;
struct Transform;
struct ObjectPivotEntry;
struct ObjectVisibilityEntry;
using ObjectTransformTable = TsUtils::Table<ObjectTransformEntry>;
using ObjectPivotTable = TsUtils::Table<ObjectPivotEntry>;
using ObjectVisibilityTable = TsUtils::Table<ObjectVisibilityEntry>;
class TamiroCore;
struct CameraTransform;
struct CameraView;
struct CameraParams;
class SmoothChangeCameraAction;
class CameraTransitionHost;
class ObjectEditHost;
using CameraTransitionStep = bool (*)(SmoothChangeCameraAction& action);
using MovableUID = int32_t;
// A NewObjectType (object_commands.h) and the light kind to place, as the interface passes them.
using ObjectType = int32_t;
using LightType = int32_t;
enum SelectionMode : int32_t;
enum DenoiserMode : int32_t;
class MaterialEx;
using Material = MaterialEx;
struct BrowserMaterial;
}

namespace kestrix {

class Mouse3DAppHost;
class PropertyBindingHost;
class TamiroCommandServer;
class TestRunner;
class PropertyUILinksManager;

enum AppState : int32_t {
    kStateStartup = 0,
    kStateShutdown = 1,
    kStateLoadingScene = 2,
    kStateRenderingInteractive = 3,
    kStateRenderingInteractivePaused = 4,
    kStateRenderingOffline = 5,
    kStateRenderingOfflinePaused = 6,
};

// The render size's share of the request (0 to 2: 25, 50, 100 %) or of the largest size of the
// request's aspect inside the viewport (3 to 5).
enum ResolutionFilter : int32_t {
    kResolutionQuarter = 0,
    kResolutionHalf = 1,
    kResolutionFull = 2,
    kResolutionViewportQuarter = 3,
    kResolutionViewportHalf = 4,
    kResolutionViewportFull = 5,
};

// Results of parseCommandLine.
enum CommandLineResult { kCommandLineContinue = 0, kCommandLineError = 1, kCommandLineDone = 2 };

// The process's exit codes: 0 done, 1 start-up or a job step failed (scene, camera, frame
// range...), 2 command-line error, and this one when a render job could not render or write its
// output (refused target, buffers that cannot be allocated, a broken frame, a failed write).
inline constexpr int kExitOutputNotWritten = 3;

class TamiroApp : public QObject, public nebx::PropertyObserver {
    Q_OBJECT

public:
    // The saved cameras of the interface's slots. Fully declared where the meta-object code is
    // built (tamiro_app.cpp) and seen by moc, so that Qt registers CameraConfig* on its own.
    using CameraConfig = nebx::CameraConfig;

    // Needs the Qt application; opens the log file and installs the log sink.
    explicit TamiroApp(AppServices services = defaultAppServices());
    // The ordered shutdown.
    ~TamiroApp() override;

    // The command line, start-up and the event loop under the crash guard: 0 normal end (the
    // event loop's result), 1 start-up failed, 2 command-line error, -1 after a crash. The
    // same value is written to exitCode.
    int run(int& exitCode, const char* commandLine);

    // The process's arguments, the program's path first.
    void setProcessArguments(const QStringList& arguments) { m_processArguments = arguments; }
    QStringList collectArguments() const { return m_processArguments; }

    // The command line as UTF-8 text without the program's name.
    CommandLineResult parseCommandLine(const char* commandLine);
    bool init();
    void loadSettings();
    void saveSettings();

    // Gives the record an id when it has none (a queued job becomes Queued) and appends it.
    void enqueueTask(const TaskPointer& task);
    const std::deque<TaskPointer>& taskQueue() const { return m_tasks.records(); }
    // Runs the queue until it is empty or its head must wait.
    void processTasks();
    int32_t lastProcessedTaskId() const { return m_tasks.lastProcessedId(); }
    bool batchActive() const { return m_batchAction != nullptr; }

    // ---- Offline jobs (offline_jobs.cpp). "done" is true, "wait" false.
    bool startOfflineJob(OfflineRenderTaskInfo& task);
    bool continueLiveLinkSequence();
    void startSequence();
    // False when the job's output buffers cannot be made (the job must not go on).
    bool beginSnapshotRendering();
    bool applySnapshotSettings();
    void restoreInteractiveSettings();
    // The job's MultiMattes on the scene's objects and materials, and none again (offline_mattes.cpp).
    void applyJobMattes(const OfflineRenderTaskInfo& job);
    void clearJobMattes();
    // Counts one rendered frame of the running job: its RenderFrameResult.
    void countOfflineFrame(int frameResult);
    void saveOfflineFrame(bool save);
    void endOfflineRendering(bool completed);
    void finishJobAndMaybeClose(bool error);
    // The job cannot render or write its output: the reason is logged (and shown), the job ends
    // as aborted and the job run ends with kExitOutputNotWritten.
    void failOfflineJob(const QString& reason);
    // Why the job, rendered now, could not write its output; empty when it can.
    QString outputRefusal(const OfflineRenderTaskInfo& job) const;
    // Why this file cannot be written by a job: not a regular file, an input of the job, a
    // folder that is missing or not writable; empty when it can.
    QString targetRefusal(const QByteArray& file) const;
    // The files the jobs read: the scene with its includes and the scene-changes files. The
    // includes are read on the first call after a load, so that only a job pays for them.
    const std::vector<QByteArray>& jobInputs() const { return m_loadedScene.jobInputs(); }
    bool saveOutput(const TsUtils::CharString& path, bool async, bool multiFile);
    bool isHostProcessRunning();
    const OfflineRenderTaskInfo& currentOfflineJob() const { return m_currentOfflineJob; }
    OfflineRenderTaskInfo& currentOfflineJob() { return m_currentOfflineJob; }
    bool offlineSettingsActive() const { return m_interactive.isSetAside(); }

    // ---- Usage statistics: what offline jobs record while they are enabled.
    TamiroTelemetry& telemetry() { return m_telemetry; }
    bool usageStatisticsEnabled() const { return m_telemetry.enabled; }
    // The present options and camera; the options are read through the reader, when there is one.
    void fillRenderSettingsUsage(RenderSettingsUsage& record) const;
    void fillRenderElementsUsage(RenderElementsUsage& record, const OfflineRenderTaskInfo& job) const;
    void setRendererOptionReader(RendererOptionReader reader) { m_rendererOptionReader = std::move(reader); }

    // ---- Scenes (scene_loading.cpp). Opening a scene file; false when it failed.
    bool openSceneFile(const QString& path);
    // Root file, scene-changes file, load mode (2 and 3 from live link).
    bool loadScene(const QString& rootFile, const QString& configFile, int mode);
    bool loadConfig(const QString& path, bool openRoot, bool withCameras);
    bool lastLoadFailed() const { return m_loadedScene.failed(); }

    // ---- Frame loop (idle_tick.cpp). One viewport frame: its RenderFrameResult.
    int renderViewportFrame();
    uint64_t viewportFrameCount() const { return m_viewportFrames; }
    LiveLinkInfo liveLinkInfo() const { return m_liveLink.seen(); }
    // Time since the last viewport frame restarts from now.
    void restartFrameTimer() { m_frameTimer.restart(1); }

    static void loadProgressCallback(void* app, const char* text, int64_t done, int64_t total);

    // ---- Render resolution and viewport input (viewport_requests.cpp)
    QSize requestedResolution() const { return m_requestedResolution; }
    QSize renderResolution() const { return QSize(m_renderWidth, m_renderHeight); }
    // The viewport's drawable size, told by the viewport on every resize.
    void setViewportSize(int width, int height);
    QSize viewportSize() const { return QSize(m_viewportWidth, m_viewportHeight); }
    bool overlayCreated() const { return m_overlayCreated; }
    // The overlay's debug window over the viewport (viewport command 28 toggles it); while
    // shown it is drawn over every presented frame, paused ones too. It takes the viewport's
    // input only with NEBX_UNLOCK_IMGUI set and outside free look (viewport_frame.cpp).
    void setOverlayShown(bool shown);
    bool overlayShown() const;
    // NEBX_UNLOCK_IMGUI, read once: the overlay may take the viewport's input.
    bool overlayUnlocked();
    // The viewport's mouse and wheel input; taken and not acted on yet. Counted for tests.
    void onViewportMouseEvent(QMouseEvent* event);
    void onViewportWheelEvent(QWheelEvent* event);

    // ---- Timeline (timeline_controller.h): the scene and sun animations, the tracks, the
    // camera, transition and pause items (children of the application) and the sun keys.
    TimelineController& timelineController() { return m_timelineController; }
    // Forwards to the TimelineController, for the window and the other parts.
    nebx::AppTimeline& timeline() const { return m_timelineController.timeline(); }
    nebx::CameraAnimation* createCameraAnimation(nebx::CameraConfig* camera) {
        return m_timelineController.createCameraAnimation(camera);
    }
    nebx::CameraTransitionAnimation* createCameraTransition(nebx::CameraAnimation* from, nebx::CameraAnimation* to) {
        return m_timelineController.createCameraTransition(from, to);
    }
    nebx::NullAnimation* createNullAnimation() { return m_timelineController.createNullAnimation(); }

    // The application lock: taken by the shutdown and by the status answers of the command
    // server; recursive for its owner.
    void lockApplication() { m_appLock.lock(); }
    void unlockApplication() { m_appLock.unlock(); }
    int32_t state() const { return m_state.load(); }
    void setState(int32_t state) { m_state.store(state); }

    enum PauseFlags : uint32_t { kUserPause = 1, kIdlePause = 2 };
    uint32_t pauseFlags() const { return m_pauseFlags; }
    void setPauseFlags(uint32_t flags) { m_pauseFlags = flags; }

    // ---- The keys of the user commands (shortcut_keys.h), with its host, made before it.
    static constexpr int kCommandCount = ShortcutKeys::kCommandCount;
    ShortcutKeys& commandShortcuts() { return m_shortcutKeys; }
private:
    class AppShortcutKeysHost;
    std::unique_ptr<ShortcutKeysHost> makeShortcutKeysHost();
    std::unique_ptr<ShortcutKeysHost> m_shortcutKeysHost{makeShortcutKeysHost()};
    ShortcutKeys m_shortcutKeys{*m_shortcutKeysHost};
public:
    // Its tables in force and configured, for the window and the other parts.
    int32_t (&shortcutKeys)[kCommandCount] = m_shortcutKeys.inForce;
    int32_t (&defaultShortcutKeys)[kCommandCount] = m_shortcutKeys.defaults;

    // ---- Undo. The scene history: option, light, object and scene-state edits.
    nebx::UndoStack& sceneUndoStack() const { return *m_sceneUndo; }
    // Takes ownership and records the action on the camera history (camera true) or the scene
    // history, then shows that history's captions; destroyed instead while undo is suspended.
    // It never merges.
    void pushUndoAction(nebx::Action* action, bool camera = false);
    // Takes ownership: the newest applied action absorbs it, or it is pushed.
    void pushOrMergeUndoAction(nebx::Action* action);
    // The one binding of renderer properties to editor widgets.
    PropertyUILinksManager& propertyLinks() const { return *m_propertyLinks; }

    AppProps* appProps() const { return m_appProps; }
    SceneProps* sceneProps() const { return m_sceneProps; }
    TsUtils::Table<int32_t>& deviceSelection() { return m_deviceSelection; }
    AppMainWindow* mainWindow() const { return m_mainWindow.get(); }
    PresentationRenderer* renderer() const { return m_renderer.get(); }
    RendererHub* hub() const { return m_hub.get(); }
    RendererCore* core() const { return m_core.get(); }
    UpdateChecker* updateChecker() const { return m_updateChecker.get(); }
    const AppServices& services() const { return m_services; }
    QScreen* mainWindowScreen() const { return m_mainWindowScreen; }
    ApplicationLogSink& log() { return m_log; }
    QTimer* idleTimer() const { return m_idleTimer; }

    // Converts a Qt value into the property system's value of the target kind (0: by the
    // Qt type); kinds other than 0 to 4 and 13 give an empty value.
    static void toPropertyVariant(nebx::Variant& result, const QVariant& value, int kind);

    // ---- Scene states and the batch bracket (scene_states_controller.h)
    SceneStatesController& sceneStatesController() const { return *m_sceneStates; }
    // Forwards to the SceneStatesController, for the window and the other parts.
    nebx::SceneStateManager& sceneStates() const { return m_sceneStates->manager(); }
    void selectSceneState(int index) { m_sceneStates->selectSceneState(index); }
    // What the scene-state actions are given as the application.
    nebx::SceneStateHost& sceneStateHost() const { return *m_sceneStates; }
    nebx::SubStateStore* recordingSubStateStore() const { return m_sceneStates->recordingStore(); }
    nebx::ObjectChangeRecorder& objectChangeRecorder() const { return m_sceneStates->objectRecorder(); }
    void markObjectsMoved(const TsUtils::Table<int32_t>* ids) { m_sceneStates->markObjectsMoved(ids); }
    void markPivotsMoved(const TsUtils::Table<int32_t>* ids) { m_sceneStates->markPivotsMoved(ids); }
    void onObjectsVisibilityChanged(const TsUtils::Table<int32_t>* ids, bool visible) {
        m_sceneStates->onObjectsVisibilityChanged(ids, visible);
    }
    void updateGizmoTransform() { m_sceneStates->updateGizmoTransform(); }

    // ---- Signals and slots, in the order of the meta-object: queued connections and the
    // panels that connect by name rely on it. Each slot is defined with its area's code.
Q_SIGNALS:
    // Part of the interface; nothing emits it yet.
    void signalAsyncLog(QByteArray text, int level, int indent);
    void liveLinkToggled(const kestrix::LiveLinkInfo& info);
    void viewportCopied();

public Q_SLOTS:
    void onIdleTick();
    // Ends navigation and walking; pauses rendering when the preferences ask for it.
    void onFocusOut();
    // Clears the focus pauses.
    void onFocusIn();
    void onPauseRender(uint newPauseFlags);
    // The pending request again at the requested size.
    void onResolutionChange();
    // A render size asked for (by the resolution controls: offline false, no elements, no
    // mattes, no denoiser mode: one is chosen): stored and shown in the controls, fitted
    // (fitRenderResolution), given to the core with the render settings and to the window. An
    // interactive repeat that changes nothing reaches neither; a refused one shows "Critical
    // Error" and leaves the previous size in force.
    void onResolutionChange(int width, int height, bool offline, uint elementFlags, int numMattes,
                            const nebx::DenoiserMode* denoiserMode = nullptr);
    // The timeline's playback size; from a scene-changes file it is only shown, else it is put
    // in force (applyPendingResolution).
    void onTimelineResolutionChange(int width, int height, bool fromConfig = false);
    void onEditUndo(bool camera = false);
    void onEditRedo(bool camera = false);
    // The title is not kept.
    void onBeginUndoGroup(const QString& title);
    void onEndUndoGroup();
    void onFirstPerson(bool checked);
    void onFPSNavigation(bool enable);
    void onRecordWalkthrough(bool checked);
    void onRestoreSceneCamera();
    void onFlipUpAxis();
    void onFrameView();
    // The parents of the selected objects become the selection.
    void onSelectParents();
    void onToggleAnimation(bool play);
    // A viewport recording (not at render resolution) or a sequence's video; false when it did
    // not start (the reason is shown under "Video Encoding Error").
    bool startEncoding(bool useEngineResolution, const QString& fileName, bool generateFilename);
    // Ends the recording (finishEncoding without its answer).
    void endEncoding();
    // Raised on the asset-library client's thread: a queued connection.
    void onImportAstrelPackage(const AstrelImportUserParameters& packageId);
    void onAstrelBrowser(Qt::DockWidgetArea area);
    void onDeviceSelection(const QVector<int>& newSelection);
    void onStartedBatchSize(int batchSize);
    // Sun keys (the timeline controller) and the batch bracket (the scene-states controller).
    // A sun light's date-and-time animation switched on or off: its key added or removed.
    void onSunGeoAnimationToggled(nebx::MovableUID sunUid, bool enabled);
    // The light's present date and time become its key's start or end.
    void onSunGeoAnimationUpdated(nebx::MovableUID sunUid, bool startKeyframe);
    // The present scene kept as a temporary state for the batch to return to; a batch already
    // running keeps the state it took.
    void onStartBatchOfflineRendering();
    // Back to the state taken at the start, which then goes; nothing without a batch.
    void onEndBatchOfflineRendering();
    void onStartLiveLinkServer();
    void onStopLiveLinkServer();
    void onChangeLiveLinkPort();
    void onFileNew();
    // openSceneFile without its result.
    void onFileOpen(QString fileName);
    bool onFileOpenConfig(const QString& fileName, bool loadMainScene);
    bool onFileSaveConfig();
    bool onFileSaveConfigAs(const QString& fileName);
    // The import command and every file dropped on the viewport (dragDropImport true).
    void onFileImport(const std::string& filepath, Qt::KeyboardModifiers mods, bool dragDropImport);
    void onFileReloadScene();
    void onFileOpenLocation();
    bool onFileSaveImage(const QString& fileName);
    bool onFileSaveImageInDir();
    void onFileAbortSnapshot();
    void onFileAbortSnapshotAndSave();
    void onFileCancelSnapshotOrSequenceDialog();
    // objects null: the selection.
    void onObjectsToggleVisibility(TsUtils::Table<nebx::MovableUID>* objects, bool visible);
    // One undoable selection step; applied but not recorded while undo is suspended.
    void onObjectsSelectionChanged(TsUtils::Table<nebx::MovableUID>& objects, nebx::SelectionMode mode);
    void onObjectsSelectionChanged(TsUtils::Table<nebx::MovableUID>& selected,
                                   TsUtils::Table<nebx::MovableUID>& deselected);
    void onObjectsNew(nebx::ObjectType type, nebx::LightType lightType = 0, bool discLight = false);
    void onObjectsDelete(nebx::MovableUID object, bool withChildren, bool isUserAction);
    // The object pivots travel with the scene states' object sub-state: nothing of their own
    // to load.
    void onLoadObjectPivotsSubState();
    // The material browser's commands (tamiro_app_materials.cpp).
    void onMaterialSelectBy(nebx::Material* material);
    void onMaterialAssignToSelection(nebx::Material* material, bool withChildren);
    void onMaterialDeleteUnusedAstrel();
    // "Material assignment not allowed"; nothing in console mode.
    void showDuplicateMaterialNameWarning();
    void onCamOverwrite(CameraConfig* cam);
    void onCamLoad(CameraConfig* cam, bool instantly);
    void onCamDelete(CameraConfig* cam);
    void onCamRename(CameraConfig* cam, QString newName);
    void onNavigationPresetChanged(int value);
    void onNavigationPivotTypeChanged(int value);
    // The fine navigation factor (0.167 checked, 1 not) once the navigation controller exists.
    void onMouseSensModifierToggled(bool checked);
    void onResolutionFilterChanged(kestrix::ResolutionFilter value);

private Q_SLOTS:
    // syncCameraProperties.
    void syncCamProps(bool fromLiveLink);
    void onCameraTransitionTime(double timeSec);
    void onCamNew(CameraConfig* cam, bool tryToUpdateExistingCamera = false);
    // Ends a running offline job as aborted; nothing without one.
    void onOfflineRenderingCanceled();

public:
    // Ends the recording; false (the reason shown as for a refused start) when it did not end
    // cleanly or its file was not written whole. True without a recording.
    bool finishEncoding();
    // A saved camera's animation at t seconds puts its view on the active camera.
    void onCameraAnimationTime(double timeSec);
    // The editing commands by object and material index (materials: duplicateName refuses the
    // assignment with the warning); the selection mode as a number.
    void onObjectsSelectionChanged(const TsUtils::Table<int32_t>& objects, int mode);
    void onMaterialSelectBy(int material);
    void onMaterialAssignToSelection(int material, bool withChildren, bool duplicateName = false);

    // ---- Editing commands (tamiro_app_editing.cpp): saved cameras, object and material
    // commands, the scene panels, gizmo edits and light placement. Objects are object-tree
    // indices, materials the scene's material indices.
public:
    struct EditingCommands;
    // Made on first use, on the core of that moment.
    EditingCommands& editing();
    nebx::CameraConfig* createCameraConfig(const QString& name, int sceneCameraIndex, bool tryToUpdateExisting);
    nebx::CameraConfig* findCameraConfig(const QString& name);
    QStringList cameraConfigNames();
    void uniqueCameraName(QString& name);
    // The saved cameras in the camera panel's order (the panel refills it after every change).
    QVector<nebx::CameraConfig*>& cameraConfigs();
    void onGizmoMouse(int x, int y, Qt::KeyboardModifiers modifiers);
    void placeLightAtCursor(int x, int y, Qt::KeyboardModifiers modifiers, bool commit);
    void fillObjectTree(int id);
    void createLightsUI();
    void refreshMaterialBrowser();
    // Raised while a scene or a scene-changes file loads: commands still edit but record nothing.
    int32_t undoSuspended = 0;


    // ---- The material browser's commands (tamiro_app_materials.cpp)
public:
    // An asset-library text dropped on the material list (UTF-8), imported as the asset
    // library's own requests are; a failure is shown.
    void importDroppedAstrelAsset(const QByteArray& text);
    // The material of the first selected object; null without one.
    nebx::MaterialEx* selectedObjectMaterial();
    // The open scene's materials in creation order, with their kinds.
    void collectSceneMaterials(std::vector<nebx::BrowserMaterial>& out);

    // ---- Navigation and resolution settings (navigation_settings.cpp)
public:
    // The viewport's mouse navigation, made once the core exists; the application keeps it in
    // step with the preferences' sensitivity and roll snap angle.
    void setNavigationController(std::unique_ptr<nebx::ViewportNavigationController> controller);
    nebx::ViewportNavigationController* navigationController() const { return m_navigationController.get(); }
    // Start-up, once the core and the viewport exist: the controller on the viewport with the
    // system cursor, and the preferences' navigation and resolution-filter signals connected.
    void startNavigation(QWidget* viewport);
    // The playback resolution the timeline asks for (0 x 0: none); applyPendingResolution
    // puts it in force.
    void setPlaybackResolution(int width, int height) { m_playbackResolution = QSize(width, height); }
    void applyPendingResolution();

    // ---- The camera history and the navigation's host (tamiro_app_editing.cpp)
public:
    // Navigation moves and view changes, 100 entries.
    nebx::UndoStack& cameraUndoStack() const { return *m_cameraUndo; }
    // What the viewport navigation calls: the application's editing host.
    nebx::NavigationHost& navigationHost();
    // The editing commands and the navigation's host work on this core from now on (by
    // default the renderer's core of their first use).
    void useEditingCore(nebx::TamiroCore* core);
    // A finished navigation move: one "Move Camera" entry on the camera history from the saved
    // frame and roll to the active camera, none when the frame is unchanged.
    void recordMouseCameraMove(const nebx::CameraTransform& savedCamera, float savedRoll);
    // The scene property's undoable change: merged into the newest entry of the chosen history
    // when that continues it, else recorded. False (nothing recorded) when the property
    // refuses the value.
    bool setPropertyWithUndo(const QByteArray& name, const QVariant& value, bool camera);


    // ---- Local HTTP command server (command_server.cpp), video capture (tamiro_app_video.cpp)
    // and live-link control (tamiro_app_live_link.cpp)
public:
    // Made with the application; listening from start-up until the first step of shutdown.
    TamiroCommandServer* commandServer() const { return m_commandServer; }
    // Starts the command server on the services' port; false when it stays off.
    bool startCommandServer();
    // The next task id, drawn atomically (the command server's threads draw them too).
    int32_t drawTaskId() { return m_tasks.drawId(); }
    // The scene file without ".tsscene" (or "Kestrix"), the date and time, ".mp4".
    static QString automaticVideoName(const QString& sceneFile, const QDateTime& now);
    // The encoder's frame rate in frames per 1000 seconds; 0 for rates it cannot pace.
    static int32_t videoFrameRateMilli(double fps);
    bool hdrSwitchedOffForVideo() const { return m_hdrSwitchedOff; }
    // The video frames due with the present viewport frame of a viewport recording: the frame
    // intervals passed since the last call.
    int videoFramesDue();
    int32_t videoFrameInterval() const { return m_frameInterval; }
    // The effective live-link port: the override when above 0, else the preference.
    int liveLinkPort() const;
    // Replaces the port dialog (tests): answers the port, ok false when cancelled.
    void setLiveLinkPortQuestion(std::function<int(int preset, bool& ok)> question) {
        m_liveLinkPortQuestion = std::move(question);
    }

private:
    void restoreHdrAfterEncoding();
    void startLiveLinkServersOn(int port, const LiveLinkReadings& readings);
    TamiroCommandServer* m_commandServer = nullptr;  // a child of the application
    int32_t m_frameInterval = 0;   // microseconds between video frames
    bool m_hdrSwitchedOff = false;  // the recording switched "hdr_on" off
    std::function<int(int, bool&)> m_liveLinkPortQuestion;
    // ---- Importing, appending and dropping files; the HDR switch; the 3D mouse
    // (tamiro_app_import.cpp)
public:
    // The drag test of the viewport (allowImages true) and of the home screen.
    bool acceptDroppedFile(const std::string& path, bool allowImages);
    void beginViewportHover();
    void endViewportHover(bool dropped);
    bool beginAstrelMaterialDrag(const AstrelImportUserParameters& parameters);
    void dropAstrelAsset(const std::string& text);
    // True when the file has been dealt with, false when the caller imports it as it is.
    bool importThroughTsmesh(const std::string& path, Qt::KeyboardModifiers mods, bool dragDropImport);
    void showExperimentalFormatNotice();
    // Appends a scene file at a placement (12 floats; all zero: the file's own coordinates).
    bool appendScene(const TsUtils::CharString& path, const float placement[12], bool recordImport,
                     bool deferFinalize, nebx::AppendedFileRecord* record);
    // Appends a fetched asset-library package at a placement; its material joins the cache.
    bool appendAstrelAsset(const AstrelImportUserParameters& parameters, const AstrelPackageInfo& package,
                           const float placement[12], bool recordImport, bool deferFinalize, nebx::AppendedFileRecord* record);
    // Records, places and selects what an append loaded; placement is corrected in place.
    void placeAppendedScene(const std::string& path, const AstrelImportUserParameters* astrel,
                            const nebx::SceneLoadOptions& options, const nebx::SceneLoadResult& result,
                            float placement[12], bool recordImport, nebx::AppendedFileRecord* record);
    ImportState& imports() { return m_import; }
    // The HDR display output: the presentation, the overlay and post-processing follow.
    void setHdrOutput(bool on);
    void onPropertyChanged(nebx::Property& property) override;
    // The 3D mouse, enabled at start-up and again after every scene load; none without the
    // library (the failure logged once).
    bool enableMouse3D(std::shared_ptr<navlib::Nav3DLibrary> library = nullptr);
    nebx::Mouse3DNavigation* mouse3D() const { return m_mouse3D.get(); }
    // The viewport frame's clock for the 3D mouse (monotonic nanoseconds); nothing without one.
    void writeMouse3DFrameTime();
    // A key press or release the 3D mouse's commands send into the viewport input.
    std::function<void(int key, bool press)> mouse3DKeySink;
    // Leaves the light-placing or object-picking tool.
    void leavePlacingTool();
    // The core the editing commands, the appends and the 3D mouse work on.
    nebx::TamiroCore* editingCore();
    // The object becomes the only selected one; nothing is recorded.
    void selectObjectWithoutUndo(int object);

private:
    std::unique_ptr<Mouse3DAppHost, void (*)(Mouse3DAppHost*)> m_mouse3DHost{nullptr, nullptr};
    std::unique_ptr<nebx::Mouse3DNavigation, void (*)(nebx::Mouse3DNavigation*)> m_mouse3D{nullptr, nullptr};
    bool m_mouse3DFailureLogged = false;
    ImportState m_import;
    // ---- Regression test runs (tamiro_app_test_runner.cpp)
public:
    struct TestRunState;
    TestRunner& testRunner();
    // The test-run part of importing a file: a ".kestrix" or ".nebx" test list that becomes
    // active, or a folder, starts a run. False (nothing started) for anything else.
    bool offerToTestRunner(const QString& path);
    // The per-frame test hook: hands the frame's figures to an active run and loads the scenes
    // it asks for.
    void stepTests();
    // ---- Viewport input (tamiro_app_viewport_input.cpp) and the viewport frame
    // (viewport_frame.cpp). The mouse and wheel handlers are declared with the render size.
public:
    // Key press and release of the viewport: walk keys, Escape, Delete, then the shortcut table.
    void onViewportKeyEvent(QKeyEvent* event);
    // One undoable step to an empty selection.
    void clearSelection();
    // Starts placing a new light of the type placed last.
    void newLightOfLastType();
    // The active camera without roll and with a level view: one "Level Camera" step.
    void levelCamera();

    // Playback of the timeline: advanced by the wall time between viewport frames.
    void setPlaying(bool on);
    bool playing() const { return m_playing; }
    // Walkthrough recording into the camera (null stops it); one keyframe per rendered frame.
    // It stops by itself when the camera goes.
    void setWalkthroughRecording(nebx::CameraConfig* camera);
    bool walkthroughRecording() const { return m_recordingWalkthrough; }
    // The camera takes a thumbnail of the next frame with more than 4 samples and no transition.
    void requestThumbnail(nebx::CameraConfig* camera);
    bool thumbnailPending();
    // Rendered viewport frames since the scene was loaded (a load restarts the count).
    uint64_t framesSinceLoad() const { return m_framesSinceLoad; }
    void resetFramesSinceLoad() { m_framesSinceLoad = 0; }
    // Real-time pacing of a viewport recording: the first video frame is due now, then one per
    // period (microseconds).
    void startVideoPacing(int periodUs);
    // The video frames due at nowUs: while now is past the due time one more frame is due and
    // the due time moves on by the period; lag is the last due frame's delay.
    static int videoFramesDue(int64_t nowUs, int64_t& dueUs, int periodUs, int& lagUs);
    // Reloads the scene after the user turned safe GPU allocations off (File > Reload).
    std::function<void()> reloadSceneHook;
    // The previous frame ended in a GPU-memory error (3 or 4).
    bool renderErrorShown() const { return m_renderError; }
    // The video frames the last viewport frame delivered.
    int lastVideoFramesDue() const { return m_lastVideoFrames; }
    // The sample limit the last viewport frame rendered with (0 none).
    int lastSampleLimit() const { return m_lastSampleLimit; }


public:
    // The saved cameras with the thumbnail request and the recorded camera.
    nebx::SavedCameraCommands& savedCameraCommands();

private:
    // The clone command: copies of the selection, selected, as one undo step; then the move tool.
    void cloneSelection();
    // Shift+wheel while placing lights.
    void growPreviewLight(double steps);
    void recordWalkthroughKey();
    void captureThumbnail();
    // After a live-link batch that created or deleted plugins: "Original Camera" follows the
    // scene's first camera and the render size follows the active camera.
    void followLiveLinkCameras();
    void setSkipDenoising(bool skip);

    bool m_playing = false;
    TsUtils::HighResTimer m_playClock;
    bool m_recordingWalkthrough = false;
    TsUtils::HighResTimer m_recordingClock;
    uint64_t m_framesSinceLoad = 0;
    TsUtils::HighResTimer m_videoClock;
    int64_t m_videoDueUs = 0;
    int m_videoPeriodUs = 0;
    int m_videoLagUs = 0;
    int m_lastVideoFrames = 0;
    int m_lastSampleLimit = 0;
    bool m_renderError = false;
    bool m_viewportIdle = false;
    int m_skipDenoising = -1;  // the value last given to "skip_denoising", -1 none yet
    QSize m_wrapperSize{-1, -1};


private:
    bool createMainWindow();
    void buildPreferenceTypes();
    void runIdleTick();
    SceneEditing& sceneEditing();
    // RenderingInteractive, or RenderingInteractivePaused with the user's pause.
    int32_t interactiveState() const;
    // The frame just saved into the running video; false (reported) when it was not recorded.
    bool recordVideoFrame();
    // The recorder's text under "Video Encoding Error" (standard output in console mode).
    void showEncodingError(const QString& error);
    // The running job's progress line on standard error, unless quiet, when one is due.
    void reportJobProgress();
    // Whether the background writer failed an image of the running job.
    bool backgroundSavesFailed() const;

    // ---- What every part reads: the services, the property objects, the state and the pauses.
    AppServices m_services;
    AppProps* m_appProps = nullptr;
    SceneProps* m_sceneProps = nullptr;
    std::atomic<int32_t> m_state{kStateStartup};
    uint32_t m_pauseFlags = 0;
    QStringList m_processArguments;

    // ---- Command line and settings file (command_line.cpp, settings_file.cpp)
    TsUtils::Table<int32_t> m_deviceSelection{100};
    // The render elements of an offline job that names none of its own: the settings file's
    // "snapshotElementMask" (bits 0 to 14).
    uint32_t m_snapshotElementMask = 0;
    // The elements the running job gave the core, taken back when the job ends.
    uint32_t m_jobElementFlags = 0;
    // The post-processing options a job's switches set (auto exposure, motion blur) and the
    // values they had before it, put back when the job ends.
    QList<QPair<QByteArray, QVariant>> m_jobPostOptions;
    QScreen* m_mainWindowScreen = nullptr;

    // ---- Start-up (app_startup.cpp); the render size changes with the offline jobs too.
    int32_t m_renderWidth = 0, m_renderHeight = 0;
    int32_t m_viewportWidth = 1280, m_viewportHeight = 720;
    QSize m_requestedResolution{-1, -1};
    nebx::RenderStatistics m_statistics{};  // the figures last shown while a scene loads
    // Set from the end of one idle tick to the start of the next: a load's progress then does
    // not run the event loop.
    bool m_suppressProgressEvents = false;

    // ---- Task queue (task_queue.cpp)
    TaskQueue m_tasks;
    // The scene states (scene_states_controller.h) with their host, made before them: created
    // with the application, gone after the property objects. m_batchAction is their batch's
    // capture, for the parts that still reach it as a member.
    class AppSceneStatesHost;
    std::unique_ptr<SceneStatesControllerHost> makeSceneStatesHost();
    std::unique_ptr<SceneStatesControllerHost> m_sceneStatesHost{makeSceneStatesHost()};
    std::unique_ptr<SceneStatesController> m_sceneStates{std::make_unique<SceneStatesController>(*m_sceneStatesHost)};
    std::unique_ptr<AppAction>& m_batchAction{m_sceneStates->batchCapture()};
    // The timeline controller with its host, made before it (tamiro_app_controllers.cpp); m_timeline
    // is its timeline for the parts that still reach it as a member.
    class AppTimelineHost;
    std::unique_ptr<TimelineControllerHost> makeTimelineHost();
    std::unique_ptr<TimelineControllerHost> m_timelineHost{makeTimelineHost()};
    TimelineController m_timelineController{*m_timelineHost};
    nebx::AppTimeline* const m_timeline{&m_timelineController.timeline()};

    // ---- Frame loop (idle_tick.cpp) and scene loading (scene_loading.cpp)
    LiveLinkWatch m_liveLink;  // the connection as last seen, and the tool set aside
    TsUtils::HighResTimer m_frameTimer;
    TsUtils::HighResTimer m_statisticsTimer;  // since the status figures were last refreshed
    uint64_t m_viewportFrames = 0;
    LoadedScene m_loadedScene;  // the last load's outcome and time, and what a job reads

    // ---- Offline jobs (offline_jobs.cpp)
    OfflineRenderTaskInfo m_currentOfflineJob{-1};
    TsUtils::HighResTimer m_jobTimer;
    TsUtils::HighResTimer m_jobPresentTimer;  // since a job's frame was last presented
    TsUtils::HighResTimer m_sequenceTimer;
    double m_savedAnimationFps = 0.0;
    // The timeline's time before a sequence moved it frame by frame; the sequence's end puts it back.
    double m_timeBeforeSequence = 0.0;
    float m_lastSequenceTime = 0.0f;
    InteractiveSettings m_interactive;  // set aside while a job renders with its own
    TamiroTelemetry m_telemetry;
    int m_walkthroughIndex = -1;  // the running sequence's walkthrough record, -1 for none
    RendererOptionReader m_rendererOptionReader;
    JobOutcome m_outcome;       // how the running job run ends
    JobProgress m_progress;     // the running job's speed lines and the sequence's sums

    // ---- The owned objects, taken apart by the destructor
    std::recursive_mutex m_appLock;
    std::unique_ptr<nebx::UndoStack> m_sceneUndo;
    std::unique_ptr<nebx::UndoStack> m_cameraUndo;
    std::unique_ptr<PropertyBindingHost> m_bindingHost;
    // Goes before the core, whose option lists it watches.
    std::unique_ptr<PropertyUILinksManager> m_propertyLinks;
    std::unique_ptr<AppMainWindow> m_mainWindow;
    QTimer* m_idleTimer = nullptr;  // a child of the main window
    ApplicationLogSink m_log;
    LogHandler m_previousLogHandler;
    std::unique_ptr<RendererHub> m_hub;
    std::unique_ptr<RendererCore> m_core;
    std::unique_ptr<PresentationRenderer> m_renderer;
    bool m_overlayCreated = false;
    std::unique_ptr<UpdateChecker> m_updateChecker;
    // The settings file's preferences: property name -> the meta-type stored values are read
    // back as. Built on the first load.
    std::vector<std::pair<QByteArray, int>> m_preferenceTypes;

    // ---- Editing commands (tamiro_app_editing.cpp); they go before the core.
    std::unique_ptr<EditingCommands, void (*)(EditingCommands*)> m_editing{nullptr, nullptr};

    // ---- Navigation and resolution settings (navigation_settings.cpp)
    std::unique_ptr<nebx::ViewportNavigationController> m_navigationController;
    bool m_navigationPreferencesConnected = false;
    QSize m_playbackResolution{0, 0};

    // ---- Scene-changes files, the defaults file, asset-library imports and closing a scene
    // (tamiro_app_scene_changes.cpp, tamiro_app_astrel.cpp)
public:
    // Empty path: the scene's own file ("kestrix" in place of its extension). False when
    // nothing was written (statistics only writes nothing and is true).
    bool saveConfig(const TsUtils::CharString& path, bool defaultsOnly, bool statisticsOnly, bool withCamera);
    void replaySceneChanges(nebx::ConfigLoad& reader, const QString& path);
    void loadDefaultConfig();
    bool saveDefaultConfig();
    void prepareDefaultEnvironment();
    void endScene();
    // A placement drag in progress and the placing tool's last point belong to the scene that
    // closes.
    void forgetPlacement();
    // The changed transforms, pivots and visibility of the open scene's objects.
    void collectObjectChanges(nebx::ObjectTransformTable& transforms, nebx::ObjectPivotTable& pivots,
                              nebx::ObjectVisibilityTable& visibility);
    void collectModifiedMaterialAssignments(nebx::TableOfModifiedMaterialAssignment& table);
    // The materials the assignments and the material sub-states use, each once, in order.
    void collectModifiedMaterialNames(TsUtils::Table<int32_t>& materials,
                                      const nebx::TableOfModifiedMaterialAssignment& table);
    void restoreMaterialAssignments(const nebx::TableOfModifiedMaterialAssignment& table);
    // Re-imports importList's records (the replay's import step); failures are counted and shown.
    void replayImports();
    // What the file's sections need of the application.
    nebx::SceneChangesApp& sceneChangesApp();
    // The per-object records and the saved cameras of the editing commands.
    nebx::ObjectRecordTable& objectRecords();
    std::vector<nebx::CameraConfig*> savedCameras();
    void deleteSavedCameras();

    bool isAstrelMaterialPackage(const QString& packageId);
    // transform: 12 floats, all zero for no placement; record: the record being replayed, or null.
    bool importAstrelAsset(const AstrelImportUserParameters& request, const float transform[12], bool recordImport,
                           bool batch, nebx::AppendedFileRecord* record, bool tellService);
    void ensureAstrelPackages(std::vector<AstrelDownloadInfo>& missing, int64_t totalBytes);
    bool astrelPackageImported(const QString& key) const;

    // Replaceable for tests: the writer made for each save, the folder of the executable (where
    // "defaults.kestrix" and the sample assets are looked for first), the asset client and the
    // external browser.
    using ConfigSaveFactory = std::function<std::unique_ptr<nebx::ConfigSave>(nebx::TamiroCore*)>;
    void setConfigSaveFactory(ConfigSaveFactory factory);
    void setExecutableFolder(const QString& folder);
    QString executableFolder() const;
    void setAstrelClient(std::shared_ptr<AstrelClient> client);
    AstrelClient& astrelClient();
    void setExternalBrowser(std::function<void(const QString& url)> open);
    // Downloads that make no progress for this long end the wait (failed).
    void setDownloadStallMs(int64_t ms);

    std::vector<nebx::AppendedFileRecord> importList;
    int32_t configLoadDepth = 0;


private:
    // The object's path kept for the file before a user's deletion; the materials the
    // object tree's records start with, as the scene file gave them.
    void noteDeletedObject(int object);
    void noteSceneFileMaterials(int id);
    struct SceneChangesState;
    SceneChangesState& sceneChanges();
    std::unique_ptr<SceneChangesState, void (*)(SceneChangesState*)> m_sceneChanges{nullptr, nullptr};
    // ---- Regression test runs (tamiro_app_test_runner.cpp)
    std::unique_ptr<TestRunState, void (*)(TestRunState*)> m_testRuns{nullptr, nullptr};
    // ---- Opening, loading and saving scenes (tamiro_app_files.cpp)
public:
    // The one road from a file to a loaded scene: scene path (empty: the empty scene, or a
    // live-link scene with mode 2 or 3), scene-changes path (empty: the sibling file, if any),
    // a regression test's scene, load mode, loop mode (0 the preference, 1 off, 2 on). The
    // outcome is left in lastLoadFailed; a failed load ends in the empty scene.
    void loadScene(const QString& scenePath, const QString& changesPath, bool isTestScene, int mode, int loopMode);
    // True when nothing unsaved is lost or the user agrees (always in console mode).
    bool confirmDiscardUnsavedChanges();
    void syncSceneAnimation();
    void updateSceneCameraNames();
    void showLoadStatistics();
    // The scene's geometry figures to the main window's statistics.
    void showGeometryStatistics();
    // "Original Camera" and the names of the scene's cameras 1 to n-1.
    const QStringList& sceneCameraNames() const { return m_sceneCameraNames; }
    // The load report last shown.
    const QString& loadStatisticsText() const { return m_loadStatisticsText; }
    int mainSceneIndex() const { return m_mainSceneIndex; }
    nebx::CameraConfig* currentSavedCamera() const;
    // Set by the reload command, cleared by the next load.
    bool reloadRequested = false;
    // Replaces the scene-changes flows, the neighbours and the clock these commands use.
    void setSceneFileHost(std::unique_ptr<SceneFileHost> host);
    SceneFileHost& sceneFileHost();


private:
    // A save over a scene-changes file that could not be read keeps a copy of it first.
    bool keepUnreadableChanges(const QString& target);
    void endAbortedSnapshot(bool save);
    std::unique_ptr<SceneFileHost> m_sceneFileHost;
    QStringList m_sceneCameraNames;
    QString m_loadStatisticsText;
    int m_mainSceneIndex = -1;
    int m_loadDepth = 0;  // nested loads (a failed one falls back to the empty scene)
    bool m_loadingFallback = false;  // the empty scene in place of a failed one
    QPointer<nebx::CameraConfig> m_currentSavedCamera;
    // The scene-changes file that existed beside the scene but could not be applied.
    QString m_unreadableChanges;

    // ---- Render settings and devices (tamiro_app_render_settings.cpp), command shortcuts
    // (shortcut_keys.h), navigation modes and walkthrough recording (camera_controller.h)
public:
    // The size rendered for a request: an offline one as it is; else the resolution filter's
    // share of the request or of the viewport at the request's aspect, kept within 128 to 4096
    // per side (the info line says so unless quiet).
    QSize fitRenderResolution(int width, int height, bool offline, bool quiet) const;
    // The interactive fit alone, with the size before the range in beforeRange. A viewport of
    // unknown size keeps the request for the viewport filters.
    static QSize fitResolution(QSize request, int filter, QSize viewport, QSize& beforeRange);
    // The denoiser mode a render uses: the preference mapped onto the denoisers this machine has.
    int chooseDenoiserMode(bool offline) const;
    // The arguments of the last resolution change, given again when a preference changes.
    struct PendingResolution {
        bool offline = false;
        uint32_t elementFlags = 0;
        int matteCount = 0;
        int denoiserMode = -1;  // -1: chosen for each change
    };
    const PendingResolution& pendingResolution() const { return m_pendingResolution; }
    QSize timelineResolution() const { return m_playbackResolution; }
    // Restarted by every resolution change that reaches the core.
    const TsUtils::HighResTimer& framePacingTimer() const { return m_frameTimer; }

    // Forwards to the ShortcutKeys, for the start-up and the window.
    void applyShortcutSettings() { m_shortcutKeys.applySettings(); }
    void resetShortcutsToDefaults() { m_shortcutKeys.resetToDefaults(); }


private:
    // The resolution change; false when the core refused the buffers (the box is shown when
    // asked for, and the previous size stays in force).
    bool changeResolution(int width, int height, bool offline, uint32_t elementFlags, int matteCount,
                          const int* denoiserMode, bool showRefusal);
    PendingResolution m_pendingResolution;
    // The renderer options a job's settings changed, with the values they had (light cache).
    QList<QPair<QByteArray, QVariant>> m_jobRendererOptions;
    bool m_toolsSuspended = false;
    int m_unlockOverlay = -1;  // NEBX_UNLOCK_IMGUI, read once
    // ---- Undo integration (tamiro_app_undo.cpp)
public:
    nebx::UndoStack& undoStack(bool camera) const { return camera ? *m_cameraUndo : *m_sceneUndo; }
    // A scene state made and, with push, recorded on the scene history (null then); without it
    // the action is returned, executed, to the caller, who owns it. Null without a container.
    nebx::Action* createSceneStateWithUndo(const QString& name, int index, bool push);
    // Once per rendered frame: a camera moved by the movement keys becomes one camera entry
    // per continuous move (moves within a second of each other join).
    void recordCameraMove();
    bool undoGroupOpen() const { return m_undoGroupOpen; }
    // The action a closing group records (taken over; null clears it), and whether the close
    // runs it first.
    void setPendingGroupAction(nebx::Action* action, bool executeOnClose);
private:
    // The main window's Undo and Redo entries of that history: kind 0 after a push (the redo
    // caption empty), 1 after an undo, 2 after a redo.
    void showUndoCaptions(int kind, bool camera);
    // Offers the action to the newest entry of the history (destroyed when absorbed), else
    // records it there.
    void mergeOrPush(nebx::Action* action, bool camera);
    bool m_cameraMovedLastFrame = false;
    float m_cameraMoveStart[12] = {};
    bool m_undoGroupOpen = false;
    bool m_undoGroupExecute = false;
    nebx::Action* m_pendingGroupAction = nullptr;

    // ---- Selection, picking and the manipulator (tamiro_app_selection.cpp)
public:
    using ObjectVisitor = std::function<bool(int32_t id)>;
    // Depth first through the scene graph's children from id (-1: the root); limited to
    // existing objects, ids outside the object range are walked through but not visited. The
    // last visitor result (true for a node that is not visited).
    bool visitObjectTree(const ObjectVisitor& before, const ObjectVisitor& after, int32_t id, bool onlyExisting);
    // ORs mask into the records of the objects (null: the selected objects and their
    // descendants); ids out of range skipped.
    void markObjects(const TsUtils::Table<int32_t>* ids, uint32_t mask);
    // The list widget that receives picked objects (null: none); picking runs the pick tool.
    void setPickTarget(QWidget* target);
    QObject* pickTarget() const { return m_pickTarget.data(); }
    // The manipulator's values for the selection, for the component id (0 all, 1 to 7 position,
    // 8 to 12 rotation, 13 to 19 scale); the number of selected objects.
    int updateManipulator(int component);
    void refreshTransformPanel(int component);
    const ManipulatorValues& manipulator() const { return m_manipulator; }
    const ManipulatorBlock& manipulatorBlock() const { return m_manipulatorBlock; }
private:
    QPointer<QObject> m_pickTarget;
    bool m_pickTargetSet = false;
    int32_t m_toolBeforePicking = 0;
    ManipulatorValues m_manipulator;
    ManipulatorBlock m_manipulatorBlock;

    // ---- Transform panel, pivot edits and the grid overlay (tamiro_app_transform_panel.cpp)
public:
    // Pivots of the selected objects, one undo step for all. Without scaling v holds
    // bounding-box fractions (a component outside 0..1 keeps that axis); with scaling, factors
    // on the pivot's world position (world) or on its offset in the object.
    void movePivots(const float v[3], bool scaling, bool world);
    // The same, as the window's pivot buttons ask for it: offset mode scales.
    void setSelectionPivots(const float v[3], bool offsetMode, bool world) { movePivots(v, offsetMode, world); }
    // The change that takes the selection from the manipulator's values to these (rotation in
    // degrees); false when the stored values give no invertible transform.
    bool computePanelDelta(const float translation[3], const float rotationDeg[3], const float scale[3],
                           nebx::Transform& delta) const;
    // Applies that change live and moves the pivots to the given position; the values become
    // the manipulator's.
    void applyPanelTransform(const float translation[3], const float rotationDeg[3], const float scale[3],
                             const float pivot[3]);
    // The components kind names (1 X, 2 Y, 3 Z, 4 XY, 5 XZ, 6 YZ, 7 to 19 all) take the new
    // values, except where they moved by less than 0.01.
    static void mergeAxisValues(float stored[3], const float values[3], int kind);
    // An edit of the panel starts from the values shown now; its commit records start to now as
    // one undo step (objects, or pivots), unless a scene-changes file or a scene is loading.
    void beginManipulatorEdit() { m_manipulatorStart = m_manipulator; }
    const ManipulatorValues& manipulatorStart() const { return m_manipulatorStart; }
    void commitManipulatorEdit(bool pivot);
    // What the viewport's composition guide shows; the window's panel writes it.
    struct GridOverlaySettings {
        bool enabled = false, flipHorizontally = false, flipVertically = false;
        int32_t type = 0, lineWidth = 5;
        float color[3] = {0, 0, 0};
    };
    GridOverlaySettings gridOverlay;
    // Hands the settings to the renderer (nothing without a core).
    void applyGridOverlay();
private:
    ManipulatorValues m_manipulatorStart;

    // ---- Cameras, transitions and camera properties (tamiro_app_controllers.cpp)
public:
    // The camera changes, the navigation modes and the viewport's input.
    CameraController& cameraController() { return m_cameraController; }
    // The editing host as the camera changes and the object actions see it.
    nebx::CameraTransitionHost& cameraTransitionHost();
    nebx::ObjectEditHost& objectEditHost();

    // ---- Preference wiring (preference_wiring.h) and the timeline, update-check and usage
    // handlers (tamiro_app_signal_handlers.cpp)
public:
    PreferenceWiring& preferenceWiring() { return m_preferenceWiring; }
    // Forwards to the PreferenceWiring, for the start-up.
    void connectAppProps() { m_preferenceWiring.connectAppProps(); }
    // The timeline's handlers; the usage handlers only when usage statistics are on now.
    void connectSignalHandlers();
    void onSceneAnimationTime(double timeSec);
    // The keyed suns' dates and times at that time of the sun animation.
    void onSunAnimationTime(double timeSec);
    void onMasterAnimationTime();
    void onVersionChecked();
    void onUpdateLinkClicked();
    // Seconds since the epoch, replaceable for tests.
    std::function<int64_t()> epochSeconds;
private:
    bool m_signalHandlersConnected = false;
    int64_t m_versionHandlerTime = 0;
    // The preference wiring with its host, made before it (tamiro_app_controllers.cpp).
    class AppPreferenceWiringHost;
    std::unique_ptr<PreferenceWiringHost> makePreferenceWiringHost();
    std::unique_ptr<PreferenceWiringHost> m_preferenceWiringHost{makePreferenceWiringHost()};
    PreferenceWiring m_preferenceWiring{*m_preferenceWiringHost};

    // editing additions
public:
    // A material dragged over the viewport previews its assignment on the object under the
    // render pixel: Ctrl with its children, Alt on every object of that object's material. The
    // preview is replaced when the object or the modifiers change; only a drop records it.
    void previewMaterialDrag(int x, int y, Qt::KeyboardModifiers modifiers);

    // ---- The camera controller (camera_controller.h)
private:
    // Its host (tamiro_app_controllers.cpp), made before the controller.
    class AppCameraHost;
    std::unique_ptr<CameraHost> makeCameraHost();
    std::unique_ptr<CameraHost> m_cameraHost{makeCameraHost()};
    CameraController m_cameraController{*m_cameraHost};
};

// "Morvek Kestrix v<major>.<minor>.<patch> (build <n>, hash <hash>)\nBuild date: <date>".
QString versionText();

// The process-wide registry of property descriptions, created on first use and never deleted.
nebx::PropertyDescriptionsManager& sharedPropertyDescriptions();

}  // namespace kestrix
