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
#include "src/app/app_window_host.h"
#include "src/app/asset_library_controller.h"
#include "src/app/asset_library_host.h"
#include "src/app/astrel_client.h"
#include "src/app/camera_controller.h"
#include "src/app/camera_host.h"
#include "src/app/clipboard_sink.h"
#include "src/app/editing_controller.h"
#include "src/app/editing_controller_host.h"
#include "src/app/grid_overlay_settings.h"
#include "src/app/interactive_settings.h"
#include "src/app/live_link_controller.h"
#include "src/app/live_link_host.h"
#include "src/app/loaded_scene.h"
#include "src/app/manipulator_values.h"
#include "src/app/mouse3d_link.h"
#include "src/app/mouse3d_link_host.h"
#include "src/app/offline_job_controller.h"
#include "src/app/offline_job_host.h"
#include "src/app/preference_wiring.h"
#include "src/app/preference_wiring_host.h"
#include "src/app/property_descriptions.h"
#include "src/app/render_settings_controller.h"
#include "src/app/render_settings_host.h"
#include "src/app/scene_file_app_host.h"
#include "src/app/scene_file_controller.h"
#include "src/app/scene_file_host.h"
#include "src/app/scene_states_controller.h"
#include "src/app/scene_states_controller_host.h"
#include "src/app/shortcut_keys.h"
#include "src/app/shortcut_keys_host.h"
#include "src/app/task_info.h"
#include "src/app/task_queue.h"
#include "src/app/timeline_controller.h"
#include "src/app/timeline_controller_host.h"
#include "src/telemetry/tamiro_telemetry.h"
#include "src/app/usage_wiring.h"
#include "src/app/usage_wiring_host.h"
#include "src/app/video_capture.h"
#include "src/app/viewport_frame_loop.h"
#include "src/properties/property_observer.h"
#ifdef Q_MOC_RUN
// Only for moc: it learns that CameraConfig is a QObject class.
#include "src/animation/camera_config.h"
#endif

class AppProps;
class QCommandLineParser;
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

namespace nebx {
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
}  // namespace nebx

namespace kestrix {

class PropertyBindingHost;
class KeptWarnings;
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

// Results of parseCommandLine.
enum CommandLineResult { kCommandLineContinue = 0, kCommandLineError = 1, kCommandLineDone = 2 };

struct AppControllers;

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
    // The display went away under the running program (the X server ended), and the process
    // ends as soon as this returns, this object, the window and the event loop still standing:
    // what the window's close would do that needs no screen is done here, and the render
    // workers are stopped. The reason goes to standard error and the log.
    void endWithoutDisplay();

    // The process's arguments, the program's path first.
    void setProcessArguments(const QStringList& arguments) { m_processArguments = arguments; }

    // The command line as UTF-8 text without the program's name.
    CommandLineResult parseCommandLine(const char* commandLine);
    bool init();
    void loadSettings();
    void saveSettings();

    // Gives the record an id when it has none (a queued job becomes Queued) and appends it.
    void enqueueTask(const TaskPointer& task);
    // The records waiting, the last one finished and the ids (the command server's threads
    // draw them too).
    TaskQueue& tasks() { return m_tasks; }
    // Runs the queue until it is empty or its head must wait.
    void processTasks();

    // ---- Offline jobs (offline_job_controller.h): the queue's jobs, their output and mattes, the
    // usage they record and the regression test runs.
    OfflineJobController& offlineJobs() const;

    // ---- Usage statistics: what the session records while they are enabled.
    TamiroTelemetry& telemetry();

    // ---- Scenes (scene_loading.cpp): the last load's outcome, and the files the jobs read (the
    // scene with its includes and the scene-changes files).
    LoadedScene& loadedScene() { return m_loadedScene; }

    // ---- The frame loop (viewport_frame_loop.h): the idle tick's frames, playback and their
    // counts and timers.
    ViewportFrameLoop& frameLoop() { return m_frameLoop; }

    // ---- The viewport's overlay
    // The overlay's debug window over the viewport (viewport command 28 toggles it); while
    // shown it is drawn over every presented frame, paused ones too. It takes the viewport's
    // input only with NEBX_UNLOCK_IMGUI set and outside free look (idle_tick.cpp).
    void setOverlayShown(bool shown);
    bool overlayShown() const;

    // ---- Timeline (timeline_controller.h): the scene and sun animations, the tracks, the
    // camera, transition and pause items (children of the application) and the sun keys.
    TimelineController& timelineController();

    // The application lock: taken by the shutdown and by the status answers of the command
    // server; recursive for its owner.
    std::recursive_mutex& applicationLock() { return m_appLock; }
    int32_t state() const { return m_state.load(); }
    void setState(int32_t state) { m_state.store(state); }

    enum PauseFlags : uint32_t { kUserPause = 1, kIdlePause = 2 };
    uint32_t pauseFlags() const { return m_pauseFlags; }
    void setPauseFlags(uint32_t flags) { m_pauseFlags = flags; }

    // ---- The keys of the user commands (shortcut_keys.h).
    ShortcutKeys& commandShortcuts();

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
    // A run for a render job of the command line, or one without a window: it asks no web
    // service (no update or driver check), which only the window's user can act on.
    bool offlineRun() const;
    const AppServices& services() const { return m_services; }
    QScreen* mainWindowScreen() const { return m_mainWindowScreen; }
    ApplicationLogSink& log() { return m_log; }
    QTimer* idleTimer() const { return m_idleTimer; }
    // The idle timer back at full pace when the frame loop rests (nothing to render).
    void wakeFrameLoop();

    // ---- Scene states and the batch bracket (scene_states_controller.h)
    // What the scene-state actions are given as the application, too.
    SceneStatesController& sceneStatesController() const;
    // A final render runs, or a batch of them has begun and not ended (its jobs may be between
    // two): either renders the viewport's own scene and camera.
    bool finalRenderRuns() const;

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
    // The material browser's commands (editing_controller.cpp).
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

    // ---- The editing controller (editing_controller.h, its host in app_controllers.cpp):
    // the histories, the editing commands, the selection and the transform panel.
public:
    EditingController& editing();

    // ---- Local HTTP command server (command_server.cpp) and live-link control
    // (live_link_controller.h)
public:
    // Made with the application; listening from start-up until the first step of shutdown.
    TamiroCommandServer* commandServer() const;
    // The live-link servers' control and the connection as the idle tick last saw it.
    LiveLinkController& liveLink();

    // ---- The asset library (asset_library_controller.h)
public:
    // The library's client, its imports and downloads, and the asset browser's usage.
    AssetLibraryController& assetLibrary();

    // ---- The HDR switch (tamiro_app_slots.cpp)
public:
    // The HDR display output: the presentation, the overlay and post-processing follow. When
    // post-processing refuses the new format, all keep the old one and the user is told.
    void setHdrOutput(bool on);
    void onPropertyChanged(nebx::Property& property) override;

private:
    void showHdrOutputRefused(bool wanted);
    // The saved choice of HDR output the refusal did not take (0 off, 1 on; -1 none): the
    // preference shows the output in effect, the settings file keeps this until the user
    // changes the preference.
    int m_keptHdrChoice = -1;
    int m_hdrSwitches = 0;  // setHdrOutput's calls, so that a refusal's late pass sees a newer one
    // The refusal's warning on the status line, and the output it did not take.
    QString m_hdrRefusal;
    bool m_hdrRefusalWanted = false;

protected:
    // Wakes the resting frame loop on what may change the view; takes the session manager's
    // quit (endForSessionEnd).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool createMainWindow();
    // A window was hidden: when it is a dialog of the main window that held the active
    // application's focus, the main window is activated unless another window took it.
    void takeFocusBackFrom(QObject* hiddenWindow);
    // The render job's part of parseCommandLine.
    CommandLineResult parseRenderJobOptions(const QCommandLineParser& parser, OfflineRenderTaskInfo& job,
                                            QSize& requested);
    SceneEditing& sceneEditing();
    // What the program's end by an interrupt or by the display's loss does first: the viewport
    // recording is finished and a job's unfinished files go. cause names it in the log.
    void endInterruptedWork(const char* cause);
    // SIGINT, SIGTERM or SIGHUP: a job's unfinished files go and false is answered (the program
    // ends by the signal); the open window's event loop ends as at the session's end, with the
    // exit code 128 + sig, and true is answered.
    bool endForInterrupt(int sig);
    // A quit that comes to the application while its window is open: the session manager's
    // word that the desktop session ends. The event loop ends without the window's questions
    // (the answers, where the session allowed any, were given at its request to save); the
    // log names the scene changes that stay unsaved.
    void endForSessionEnd();

    // ---- What every part reads: the services, the property objects, the state and the pauses.
    AppServices m_services;
    AppProps* m_appProps = nullptr;
    SceneProps* m_sceneProps = nullptr;
    std::atomic<int32_t> m_state{kStateStartup};
    uint32_t m_pauseFlags = 0;
    QStringList m_processArguments;

    // ---- Command line and settings file (tamiro_app.cpp)
    TsUtils::Table<int32_t> m_deviceSelection{100};
    // The render elements of an offline job that names none of its own: the settings file's
    // "snapshotElementMask" (bits 0 to 14).
    uint32_t m_snapshotElementMask = 0;
    // Each saved preference's value as this run began with it; invalid where the file's value
    // was not taken. A save writes only what differs, what the file lacks and those, so that
    // another copy's saved changes are not overwritten by values this one never changed.
    std::vector<std::pair<QByteArray, QVariant>> m_preferencesAsLoaded;
    QScreen* m_mainWindowScreen = nullptr;

    // ---- Task queue (idle_tick.cpp)
    TaskQueue m_tasks;
    // The view and render size the user had when a render batch began, which a queued camera's
    // load moves: the batch's end puts them back (tamiro_app_slots.cpp).
    struct BatchView;
    std::shared_ptr<BatchView> m_batchView;
    bool m_batchCameraLoaded = false;

    // ---- Frame loop (viewport_frame_loop.h) and scene loading (scene_loading.cpp)
    ViewportFrameLoop m_frameLoop{*this};
    LoadedScene m_loadedScene;  // the last load's outcome and time, and what a job reads

    // ---- The owned objects, taken apart by the destructor
    std::recursive_mutex m_appLock;
    std::unique_ptr<PropertyBindingHost> m_bindingHost;
    // Goes before the core, whose option lists it watches.
    std::unique_ptr<PropertyUILinksManager> m_propertyLinks;
    std::unique_ptr<AppMainWindow> m_mainWindow;
    QTimer* m_idleTimer = nullptr;  // a child of the main window
    bool m_inIdleTick = false;
    ApplicationLogSink m_log;
    LogHandler m_previousLogHandler;
    // The warnings of the start, from the log's start to the first window's (startup_checks.h).
    std::unique_ptr<KeptWarnings> m_startupWarnings;
    std::unique_ptr<RendererHub> m_hub;
    std::unique_ptr<RendererCore> m_core;
    std::unique_ptr<PresentationRenderer> m_renderer;
    bool m_overlayCreated = false;
    std::unique_ptr<UpdateChecker> m_updateChecker;
    bool m_commandLineJob = false;  // parseCommandLine queued a render job
    bool m_jobDenoiserOff = false;  // the command line's -denoiser=0, queued as a property
    // Why the event loop ended, when not by the window's close: the log's word for a final
    // render that the end stops.
    const char* m_loopEndCause = "the event loop ended without the window's close";

    // ---- The render settings (render_settings_controller.h): the render size, the viewport's
    // and the navigation.
public:
    RenderSettingsController& renderSettings() const;

    // ---- Opening, loading and saving scenes (scene_file_controller.h), the commands that stop
    // a snapshot job (tamiro_app_slots.cpp)
public:
    // The scene's geometry figures to the main window's statistics.
    void showGeometryStatistics();
    // Opening, loading and saving scenes, the scene-changes files, importing and dropping
    // files and closing a scene.
    SceneFileController& sceneFiles();

    // ---- Cameras, transitions and camera properties (tamiro_app_slots.cpp)
public:
    // The camera changes, the navigation modes and the viewport's input.
    CameraController& cameraController();

    // ---- All the controllers (app_controllers.h, for the application's own sources and tests),
    // among them those without an accessor of their own: the video capture, the 3D mouse, the
    // preference wiring and the update check's and usage statistics' wiring.
public:
    AppControllers& controllers() const { return *m_controllers; }

    // ---- The main window's host (app_window_host.h)
public:
    // What the main window reaches of the application (app_window_adapter.cpp); made on first use.
    AppWindowHost& windowHost();

private:
    // The controllers with their hosts (app_controllers.h), the adapters through which they
    // reach the application: made last of the members and taken apart first.
    friend struct AppControllers;
    std::unique_ptr<AppControllers> m_controllers;
};

// "Morvek Kestrix v<major>.<minor>.<patch> (build <n>, hash <hash>)\nBuild date: <date>".
QString versionText();

// Converts a Qt value into the property system's value of the target kind (0: by the Qt type);
// kinds other than 0 to 4 and 13 give an empty value.
void toPropertyVariant(nebx::Variant& result, const QVariant& value, int kind);

// A value for the described option from outside the program (a settings file's text, a number),
// turned into the Qt value of the option's kind that toPropertyVariant takes over exactly. False,
// with why ("not a number", "outside 0 to 1", ...), for a value that does not read as the kind or
// lies outside the range the description accepts; the value is then left as it was.
bool checkedOptionValue(QVariant& value, const nebx::PropertyDescription& description, QString* why);

// A Qt value as a settings file shows it: a list (what an unquoted comma makes of a text) as the
// text it was.
QString settingsText(const QVariant& value);

// The core's progress while a scene loads, for the application given as app: the status line,
// the memory figures and the progress bar, and the event loop between ticks; 1 when the user
// asked the scene load to stop.
int loadProgressCallback(void* app, const char* text, int64_t done, int64_t total);

}  // namespace kestrix
