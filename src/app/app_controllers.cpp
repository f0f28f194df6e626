// The adapters through which the application's controllers reach it (the main window's is in
// app_window_adapter.cpp), and the controllers' construction.
//
// The core's headers use Qt's keywords as names: they come before any Qt header.
// clang-format off
#include "src/renderer/core_camera.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/camera_state.h"
#include "src/scene/light_object.h"
#include "src/scene/scene.h"
#include "src/scene/selection.h"
// clang-format on
#include <cstdlib>
#include <cstring>

#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QMetaMethod>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <mutex>

#include "src/animation/app_timeline.h"
#include "src/animation/application_animations.h"
#include "src/animation/sun_keys.h"
#include "src/app/app_controllers.h"
#include "src/app/app_window_host.h"
#include "src/app/asset_library_controller.h"
#include "src/app/asset_library_host.h"
#include "src/app/camera_controller.h"
#include "src/app/command_server.h"
#include "src/app/camera_host.h"
#include "src/app/editing_controller.h"
#include "src/app/editing_controller_host.h"
#include "src/app/grid_overlay_settings.h"
#include "src/app/import_files.h"
#include "src/app/live_link_monitor.h"
#include "src/live_link/live_link_servers.h"
#include "src/app/live_link_controller.h"
#include "src/app/live_link_host.h"
#include "src/app/mouse3d_link.h"
#include "src/app/mouse3d_link_host.h"
#include "src/app/native_paths.h"
#include "src/app/offline_job_controller.h"
#include "src/app/offline_job_host.h"
#include "src/app/preference_wiring.h"
#include "src/app/preference_wiring_host.h"
#include "src/app/scene_file_app_host.h"
#include "src/app/scene_file_controller.h"
#include "src/app/scene_states_controller.h"
#include "src/app/scene_states_controller_host.h"
#include "src/app/shortcut_keys.h"
#include "src/app/shortcut_keys_host.h"
#include "src/app/shortcut_table.h"
#include "src/app/tamiro_app.h"
#include "src/app/timeline_controller.h"
#include "src/app/timeline_controller_host.h"
#include "src/app/usage_wiring.h"
#include "src/app/usage_wiring_host.h"
#include "src/app/video_capture.h"
#include "src/editing/saved_camera_commands.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"

namespace kestrix {

namespace {

// RenderingInteractive, or RenderingInteractivePaused with the user's pause.
int32_t interactiveStateOf(const TamiroApp& app) {
    // The bit is tested on its own, so a pause for another reason, such as kIdlePause alone, still
    // gives kStateRenderingInteractive. The flags are read at the moment of the call: code that
    // changes both the flags and the state has to store the flags first, or the state is chosen
    // from the old ones.
    return (app.pauseFlags() & TamiroApp::kUserPause) ? kStateRenderingInteractivePaused
                                                      : kStateRenderingInteractive;
}

}  // namespace

// The AppHoldings part of a host, given alike by every adapter of one.
template <class Host>
class AppControllers::HoldingsAdapter : public Host {
public:
    // Stores the reference and asks nothing of the application, so a host can be built while the
    // controllers it will later reach do not exist yet. The derived adapters inherit this
    // constructor with their using declaration and add no constructor of their own.
    explicit HoldingsAdapter(TamiroApp& app) : m_app(app) {}

    // The four getters are marked override, so this template fits only an interface that declares
    // all of them with these return types. Adapters of narrower interfaces derive from the
    // interface directly and keep their own m_app.
    AppProps* appProps() const override { return m_app.m_appProps; }
    SceneProps* sceneProps() const override { return m_app.m_sceneProps; }
    // A borrowed pointer, null while there is no main window. The adapters below test m_mainWindow
    // before they use it, and callers of this getter have to do the same.
    AppMainWindow* mainWindow() const override { return m_app.m_mainWindow.get(); }
    // Null until the core exists. This is the renderer's core; the editing side's nebx::TamiroCore
    // is a different object, which the hosts hand out through editingCore().
    RendererCore* core() const override { return m_app.m_core.get(); }

protected:
    TamiroApp& m_app;
};

// Gives the camera controller its view of the application. It keeps no state besides the
// reference: each call looks the target up again through m_app, so a renderer, core or window that
// was replaced is seen at the next call. Pointers and references it returns belong to the
// application and its controllers.
class AppControllers::AppCameraHost final : public HoldingsAdapter<CameraHost> {
public:
    using HoldingsAdapter::HoldingsAdapter;

    PresentationRenderer* renderer() const override { return m_app.m_renderer.get(); }
    nebx::TamiroCore* editingCore() override { return m_app.editing().editingCore(); }
    nebx::ViewportNavigationController* navigationController() const override {
        return m_app.renderSettings().navigationController();
    }
    // The device's navigation as the link holds it now. It can be null, which
    // AppSceneFileHost::restartMouse3D() takes to mean that there is nothing to restart.
    nebx::Mouse3DNavigation* mouse3D() const override {
        return m_app.m_controllers->mouse3DLink.navigation();
    }
    // The controller is reached through a pointer that is not tested here, so it has to exist
    // before the first call. The same holds for the other adapters that return its manager.
    nebx::SceneStateManager& sceneStates() const override {
        return m_app.m_controllers->sceneStates->manager();
    }
    nebx::AppTimeline& timeline() const override { return m_app.m_controllers->timeline.timeline(); }
    nebx::CameraTransitionHost& cameraTransitionHost() override {
        return m_app.editing().cameraTransitionHost();
    }
    QObject& connectionContext() override { return m_app; }

    bool loadingScene() const override { return m_app.state() == kStateLoadingScene; }
    uint32_t pauseFlags() const override { return m_app.m_pauseFlags; }
    // Stores the bits and nothing more: the state does not change and the frame loop is not told.
    // onPauseRender() below is the call that goes through the application.
    void setPauseFlags(uint32_t flags) override { m_app.m_pauseFlags = flags; }
    const OfflineRenderTaskInfo& currentOfflineJob() const override {
        return m_app.m_controllers->offlineJobs.currentOfflineJob();
    }
    bool playing() const override { return m_app.m_frameLoop.playing(); }
    LiveLinkInfo liveLinkInfo() const override { return m_app.liveLink().info(); }
    TamiroTelemetry& telemetry() override { return m_app.m_controllers->telemetry; }
    ImportState& imports() override { return m_app.m_controllers->sceneFiles.imports(); }
    // Points into the live table of the shortcut controller, so a later change of a key shows
    // through the same pointer. No length comes with it; the caller has to keep its index below
    // ShortcutKeys::kCommandCount.
    const int32_t* shortcutKeys() const override { return m_app.m_controllers->shortcutKeys.inForce; }
    QSize renderResolution() const override { return m_app.renderSettings().renderResolution(); }
    QObject* pickTarget() const override { return m_app.m_controllers->editing.pickTarget(); }
    bool overlayUnlocked() override { return m_app.m_frameLoop.overlayUnlocked(); }

    void pushUndoAction(nebx::Action* action, bool camera) override {
        m_app.editing().pushUndoAction(action, camera);
    }
    void mergeOrPush(nebx::Action* action, bool camera) override {
        m_app.editing().mergeOrPush(action, camera);
    }
    bool setPropertyWithUndo(const QByteArray& name, const QVariant& value, bool camera) override {
        return m_app.editing().setPropertyWithUndo(name, value, camera);
    }
    void recordMouseCameraMove(const nebx::CameraTransform& savedCamera, float savedRoll) override {
        m_app.editing().recordMouseCameraMove(savedCamera, savedRoll);
    }
    std::vector<nebx::CameraConfig*> savedCameras() override { return m_app.editing().savedCameras(); }
    nebx::SavedCameraCommands& savedCameraCommands() override {
        return m_app.editing().savedCameraCommands();
    }
    // The pointer to the commands is tested first because savedCameraCommands() returns a
    // reference and so cannot say that there are none. Without commands no camera can be under
    // recording, and the answer is null.
    nebx::CameraConfig* recordedCamera() override {
        return m_app.m_controllers->editing.commandsPointer()
                   ? m_app.editing().savedCameraCommands().recording.data()
                   : nullptr;
    }
    nebx::CameraConfig* createCameraConfig(const QString& name, int sceneCameraIndex,
                                           bool tryToUpdateExisting) override {
        return m_app.m_controllers->editing.createCameraConfig(name, sceneCameraIndex, tryToUpdateExisting);
    }
    void onCamLoad(nebx::CameraConfig* camera, bool instantly) override {
        m_app.onCamLoad(camera, instantly);
    }
    nebx::CameraConfig* newCameraFromView() override { return m_app.editing().newCameraFromView(); }
    void onCamOverwrite(nebx::CameraConfig* camera) override { m_app.editing().overwriteCamera(camera); }

    // The camera side changes the interactive size, so the offline argument is fixed to false
    // here. AppLiveLinkHost::onResolutionChange() makes the same call but lets its caller choose
    // that argument.
    void onResolutionChange(int width, int height) override {
        m_app.onResolutionChange(width, height, false, 0, 0, nullptr);
    }
    void onPauseRender(uint32_t flags) override { m_app.onPauseRender(flags); }
    void onToggleAnimation(bool play) override { m_app.onToggleAnimation(play); }
    void onEditUndo(bool camera) override { m_app.onEditUndo(camera); }
    void onEditRedo(bool camera) override { m_app.onEditRedo(camera); }
    void onObjectsToggleVisibility(TsUtils::Table<int32_t>* objects, bool visible) override {
        m_app.onObjectsToggleVisibility(objects, visible);
    }
    void onObjectsSelectionChanged(const TsUtils::Table<int32_t>& objects, int mode) override {
        m_app.editing().onObjectsSelectionChanged(objects, mode);
    }
    void onSelectParents() override { m_app.onSelectParents(); }
    void setPickTarget(QWidget* target) override { m_app.editing().setPickTarget(target); }
    void refreshTransformPanel(int component) override { m_app.editing().refreshTransformPanel(component); }
    void onGizmoMouse(int x, int y, Qt::KeyboardModifiers modifiers) override {
        m_app.editing().onGizmoMouse(x, y, modifiers);
    }
    void placeLightAtCursor(int x, int y, Qt::KeyboardModifiers modifiers, bool commit) override {
        m_app.editing().placeLightAtCursor(x, y, modifiers, commit);
    }
    void previewMaterialDrag(int x, int y, Qt::KeyboardModifiers modifiers) override {
        m_app.editing().previewMaterialDrag(x, y, modifiers);
    }
    void newLightOfLastType() override { m_app.editing().newLightOfLastType(); }
    void growPreviewLight(double steps) override { m_app.editing().growPreviewLight(steps); }
    void cloneSelection() override { m_app.editing().cloneSelection(); }
    void levelCamera() override { m_app.editing().levelCamera(); }
    // The signal is the application's own, so the camera controller needs no knowledge of who
    // listens. The usage wiring subscribes to it through
    // AppUsageWiringHost::followViewportCopies().
    void viewportCopied() override { Q_EMIT m_app.viewportCopied(); }
};

// Lets the timeline controller reach the frame loop, the window and the other controllers. Its two
// follow methods run the other way: they connect an animation's time to the application, so that
// playing an item moves the active camera.
class AppControllers::AppTimelineHost final : public HoldingsAdapter<TimelineControllerHost> {
public:
    using HoldingsAdapter::HoldingsAdapter;

    // A QObject deletes its children, so an item created with this parent lives no longer than the
    // application, even when nobody deletes it before.
    QObject& itemParent() override { return m_app; }
    void followCameraAnimation(nebx::CameraAnimation& animation) override {
        // A saved camera's animation at t seconds puts its view on the active camera.
        TamiroApp& app = m_app;
        // The signal carries the time alone, so the animation it came from is captured for the
        // slot. The pointer cannot outlast its use: Qt removes the connection when the animation
        // is destroyed.
        nebx::CameraAnimation* sender = &animation;
        // The application is captured rather than this adapter, and it is also the context object,
        // so the connection ends with whichever of animation and application goes first. Nothing
        // here checks for an existing connection: following the same animation twice would handle
        // each time change twice.
        QObject::connect(&animation, &nebx::Animation::timeChanged, &m_app, [&app, sender](double timeSec) {
            app.m_controllers->camera.onCameraAnimationTime(sender, timeSec);
        });
    }
    void followCameraTransition(nebx::CameraTransitionAnimation& transition) override {
        // A plain slot is enough here, since no sender has to be handed over. As above, a second
        // call for the same transition adds a second connection, so it is to be followed once.
        QObject::connect(&transition, &nebx::Animation::timeChanged, &m_app,
                         &TamiroApp::onCameraTransitionTime);
    }
    nebx::Scene* scene() const override { return m_app.m_core ? m_app.m_core->scene() : nullptr; }
    // Without a main window, as in a run without a user interface, the message is dropped. The
    // timeline controller can therefore report without asking whether a window exists.
    void showStatusMessage(const QString& text, int timeoutMs) override {
        if (m_app.m_mainWindow) m_app.m_mainWindow->showStatusMessage(text, timeoutMs);
    }
    bool liveLinkConnected() const override { return m_app.m_controllers->liveLink.info().connected; }
    bool offlineJobWaits() const override {
        const OfflineRenderTaskInfo& job = m_app.m_controllers->offlineJobs.currentOfflineJob();
        // Narrower than isRunning(), which the other hosts ask: just these two states count. A job
        // in kOfflineAwaitingUpdate gives true although no frame is being rendered at that moment,
        // and a job in a state other than these two gives false.
        return job.state == kOfflineAwaitingUpdate || job.state == kOfflineRendering;
    }
    bool playing() const override { return m_app.m_frameLoop.playing(); }
    // Takes the application's own path for the play button rather than clearing the frame loop's
    // flag, so whatever the application does when playback stops is done here too.
    // AppSceneFileHost::setPlaying() is the call that sets the flag directly.
    void stopPlaying() override { m_app.onToggleAnimation(false); }
    void applyPendingResolution() override { m_app.m_controllers->renderSettings.applyPendingResolution(); }
    // Passes the frame loop's present value, so the playing state has to be changed before this
    // call; called earlier, it would show the old state on the controls.
    void updateAnimationControls() override {
        if (m_app.m_mainWindow) m_app.m_mainWindow->updateAnimationControls(m_app.m_frameLoop.playing());
    }
};

// The narrow interface of the shortcut keys: it needs the preferences, the navigation modes and a
// way to put a key on a window command, and so keeps its own reference instead of deriving from
// HoldingsAdapter.
class AppControllers::AppShortcutKeysHost final : public ShortcutKeysHost {
public:
    explicit AppShortcutKeysHost(TamiroApp& app) : m_app(app) {}

    // Either mode is enough. Both are read from the camera controller at each call, so a mode that
    // was left a moment ago no longer counts.
    bool navigationModeActive() const override {
        return m_app.m_controllers->camera.firstPersonNavigation() ||
               m_app.m_controllers->camera.walkNavigation();
    }
    AppProps* appProps() const override { return m_app.m_appProps; }
    // The window owns the commands that carry the key. Without a window nothing is applied and the
    // caller is not told.
    void applyCommandShortcut(int id, int32_t key) override {
        if (m_app.m_mainWindow) m_app.m_mainWindow->applyCommandShortcut(id, key);
    }

private:
    TamiroApp& m_app;
};

// Connects the scene states to the parts whose changes they record and restore: saved cameras,
// object records, material assignments and the camera groups. The groups live in the main window,
// so the calls about them have to cope with its absence.
class AppControllers::AppSceneStatesHost final : public HoldingsAdapter<SceneStatesControllerHost> {
public:
    using HoldingsAdapter::HoldingsAdapter;

    nebx::TamiroCore* editingCore() override { return m_app.editing().editingCore(); }
    bool recordingSuspended() const override {
        // undoSuspended is a counter, not a flag, so suspensions can nest: with two in force and
        // one lifted, 1 is left and recording stays off. A scene load suspends recording by its
        // state alone, whatever the counter says, so that what the load sets up is not taken for
        // the user's changes.
        return m_app.m_controllers->editing.undoSuspended > 0 || m_app.state() == kStateLoadingScene;
    }

    nebx::CameraConfig* findCameraConfig(const QString& name) override {
        return m_app.m_controllers->editing.findCameraConfig(name);
    }
    QStringList cameraConfigNames() override { return m_app.m_controllers->editing.cameraConfigNames(); }
    void onCamLoad(nebx::CameraConfig* camera, bool instantly) override {
        m_app.onCamLoad(camera, instantly);
    }
    std::vector<nebx::CameraConfig*> savedCameras() override { return m_app.editing().savedCameras(); }

    nebx::ObjectRecordTable& objectRecords() override { return m_app.editing().objectRecords(); }
    void collectModifiedMaterialAssignments(nebx::TableOfModifiedMaterialAssignment& table) override {
        m_app.sceneFiles().collectModifiedMaterialAssignments(table);
    }
    void restoreMaterialAssignments(const nebx::TableOfModifiedMaterialAssignment& table) override {
        m_app.sceneFiles().restoreMaterialAssignments(table);
    }

    void refreshSceneStateViews() override {
        // The views belong to the window, so there is nothing to refresh without one. The scene
        // states themselves are unaffected.
        if (m_app.m_mainWindow) m_app.m_mainWindow->refreshSceneStateViews();
    }
    // The camera groups keep the index of the scene state they are linked to, so the window has to
    // shift those numbers when states are added, removed or reordered. Without a window there are
    // no groups to correct.
    void moveCameraGroupSceneStates(int32_t index, int32_t delta) override {
        if (m_app.m_mainWindow) m_app.m_mainWindow->moveCameraGroupSceneStates(index, delta);
    }
    std::vector<int32_t> cameraGroupsLinkedTo(int32_t index) override {
        // An empty result has two meanings the caller cannot tell apart: no group is linked to the
        // state, or there is no window to hold groups.
        return m_app.m_mainWindow ? m_app.m_mainWindow->cameraGroupsLinkedTo(index) : std::vector<int32_t>{};
    }
    void linkCameraGroupSceneState(int32_t group, int32_t index) override {
        if (m_app.m_mainWindow) m_app.m_mainWindow->linkCameraGroupSceneState(group, index);
    }
    TamiroTelemetry& telemetry() override { return m_app.m_controllers->telemetry; }
    SceneEditing& sceneEditing() override { return m_app.sceneEditing(); }
};

// What the wiring of the preferences needs to turn a changed property into an action: the render
// sizes, the job in hand, the denoiser's choice and the light being placed. It both answers
// questions and carries out changes, so a call made from here can reach several controllers.
class AppControllers::AppPreferenceWiringHost final : public HoldingsAdapter<PreferenceWiringHost> {
public:
    using HoldingsAdapter::HoldingsAdapter;

    QObject& connectionContext() override { return m_app; }
    nebx::TamiroCore* editingCore() override { return m_app.editing().editingCore(); }
    nebx::AppTimeline& timeline() const override { return m_app.m_controllers->timeline.timeline(); }
    // Returned for writing, unlike in the camera and render settings hosts, where it is const. It
    // is the controller's own record and not a copy: a change made through it applies to the job
    // in hand.
    OfflineRenderTaskInfo& currentOfflineJob() override {
        return m_app.m_controllers->offlineJobs.currentOfflineJob();
    }

    QSize renderResolution() const override { return m_app.renderSettings().renderResolution(); }
    // The size that was asked for, kept apart from renderResolution(), the size in use. Code that
    // compares a new setting with the present one has to pick the right one of the two.
    QSize requestedResolution() const override { return m_app.renderSettings().requestedResolution(); }
    bool offlineSettingsActive() const override { return m_app.offlineJobs().offlineSettingsActive(); }
    int chooseDenoiserMode(bool offline) const override {
        return m_app.m_controllers->renderSettings.chooseDenoiserMode(offline);
    }

    void connectCameraProps() override { m_app.m_controllers->camera.connectCameraProps(); }
    // No size is handed over, in contrast to the camera, scene file and live link hosts, which
    // pass a width and a height.
    void onResolutionChange() override { m_app.onResolutionChange(); }
    void placeLightAtCursor(int x, int y, Qt::KeyboardModifiers modifiers, bool commit) override {
        m_app.editing().placeLightAtCursor(x, y, modifiers, commit);
    }
    void cancelLightPlacement() override { m_app.editing().cancelLightPlacement(); }
};

// Supplies the render settings with what they must respect in other controllers: the running job
// with its render elements, the offline settings and the keys. The questions about the job go to
// the offline job controller, so the render settings hold no second copy of its state.
class AppControllers::AppRenderSettingsHost final : public HoldingsAdapter<RenderSettingsHost> {
public:
    using HoldingsAdapter::HoldingsAdapter;

    QObject& connectionContext() override { return m_app; }
    nebx::NavigationHost& navigationHost() override { return m_app.m_controllers->editing.navigationHost(); }
    ShortcutKeys& shortcutKeys() override { return m_app.m_controllers->shortcutKeys; }

    bool offlineSettingsActive() const override { return m_app.offlineJobs().offlineSettingsActive(); }
    bool keepInteractiveSize(int width, int height) override {
        return m_app.offlineJobs().keepInteractiveSize(width, height);
    }
    const OfflineRenderTaskInfo& currentOfflineJob() const override {
        return m_app.m_controllers->offlineJobs.currentOfflineJob();
    }
    uint32_t jobElementFlags() const override { return m_app.m_controllers->offlineJobs.jobElementFlags(); }

    void restartFrameTimer() override { m_app.m_frameLoop.restartFrameTimer(); }
};

// Joins the editing controller to the scene states and the scene file. Edits pass through it in
// both directions: it tells the recorders which objects moved, changed visibility or were deleted,
// and it tells the editing side when a load or a replay is under way.
class AppControllers::AppEditingControllerHost final : public HoldingsAdapter<EditingControllerHost> {
public:
    using HoldingsAdapter::HoldingsAdapter;

    CameraController& cameraController() override { return m_app.m_controllers->camera; }
    // Cameras given this object as their QObject parent are deleted with the application at the
    // latest. It is the same object that AppSceneFileHost::cameraParent() returns, so cameras from
    // a file and from the user have one owner.
    QObject& cameraOwner() override { return m_app; }
    QSize requestedResolution() const override { return m_app.renderSettings().requestedResolution(); }
    ImportState& imports() override { return m_app.m_controllers->sceneFiles.imports(); }
    TamiroTelemetry& telemetry() override { return m_app.m_controllers->telemetry; }
    // The address of a member of the timeline, so it is never null and stays valid as long as the
    // timeline does. The caller must not delete it.
    nebx::AnimationGroup* cameraTrack() override {
        return &m_app.m_controllers->timeline.timeline().cameraTrack;
    }

    bool loadingScene() const override { return m_app.state() == kStateLoadingScene; }
    bool replayingSceneChanges() const override {
        // A depth rather than a flag, so the answer stays right when one replay runs inside
        // another: at depth 2, the end of the inner one leaves 1 and this is still true.
        return m_app.m_controllers->sceneFiles.configLoadDepth > 0;
    }

    nebx::SceneStateManager& sceneStates() override { return m_app.m_controllers->sceneStates->manager(); }
    // The controller itself serves as the host of its states, whereas sceneStates() above gives
    // the manager it holds. The pointer stays owned by AppControllers.
    nebx::SceneStateHost* sceneStateHost() override { return m_app.m_controllers->sceneStates.get(); }
    void selectSceneState(int index) override { m_app.sceneStatesController().selectSceneState(index); }
    nebx::SubStateStore* recordingSubStateStore() override {
        return m_app.sceneStatesController().recordingStore();
    }
    nebx::ObjectChangeRecorder& objectChangeRecorder() override {
        return m_app.sceneStatesController().objectRecorder();
    }
    void markObjectsMoved(const TsUtils::Table<int32_t>* ids) override {
        m_app.sceneStatesController().markObjectsMoved(ids);
    }
    void markPivotsMoved(const TsUtils::Table<int32_t>* ids) override {
        m_app.sceneStatesController().markPivotsMoved(ids);
    }
    void onObjectsVisibilityChanged(const TsUtils::Table<int32_t>* ids, bool visible) override {
        m_app.sceneStatesController().onObjectsVisibilityChanged(ids, visible);
    }

    void noteDeletedObject(int object) override { m_app.sceneFiles().noteDeletedObject(object); }
    void noteSceneFileMaterials(int id) override { m_app.sceneFiles().noteSceneFileMaterials(id); }
    void collectModifiedMaterialAssignments(nebx::TableOfModifiedMaterialAssignment& table) override {
        m_app.sceneFiles().collectModifiedMaterialAssignments(table);
    }

    // Goes through the application's entry for an import and not straight to the asset library,
    // which AppSceneFileHost::importAstrelAsset() calls with its transform and batch arguments.
    void importAstrelPackage(const AstrelImportUserParameters& request) override {
        m_app.onImportAstrelPackage(request);
    }
};

// The widest of the adapters, because loading, saving and closing a scene touch nearly every
// controller. It supplies what a file stores, resets what belonged to the previous scene, and
// rebuilds cameras, timeline items and panels from a file. The scene file controller decides the
// order of these steps; nothing here enforces one.
class AppControllers::AppSceneFileHost final : public HoldingsAdapter<SceneFileAppHost> {
public:
    using HoldingsAdapter::HoldingsAdapter;

    nebx::AppTimeline& timeline() const override { return m_app.m_controllers->timeline.timeline(); }
    nebx::SceneStateManager& sceneStates() const override {
        return m_app.m_controllers->sceneStates->manager();
    }
    // The argument picks between the undo history of the camera and that of the scene. The stack
    // is returned by reference, so what the caller clears or adds is changed in the history
    // itself.
    nebx::UndoStack& undoStack(bool camera) const override { return m_app.editing().undoStack(camera); }
    nebx::ViewportNavigationController* navigationController() const override {
        return m_app.renderSettings().navigationController();
    }
    ApplicationLogSink& log() override { return m_app.m_log; }
    TamiroTelemetry& telemetry() override { return m_app.m_controllers->telemetry; }
    LoadedScene& loadedScene() override { return m_app.m_loadedScene; }
    TamiroApp& application() override { return m_app; }

    int32_t state() const override { return m_app.state(); }
    void setState(int32_t state) override { m_app.setState(state); }
    int32_t interactiveState() const override { return interactiveStateOf(m_app); }
    // The editing controller's counter itself, for the caller to raise and lower. Each raise needs
    // its matching decrease on every way out, failures included: a count left at 1 would keep
    // AppSceneStatesHost::recordingSuspended() true from then on.
    int32_t& undoSuspended() override { return m_app.m_controllers->editing.undoSuspended; }
    bool playing() const override { return m_app.m_frameLoop.playing(); }

    void resetFramesSinceLoad() override { m_app.m_frameLoop.resetFramesSinceLoad(); }
    void dropBatch() override { m_app.m_controllers->sceneStates->batchCapture().reset(); }
    bool finalRenderRuns() const override { return m_app.finalRenderRuns(); }
    void followLoadedScene() override { m_app.m_controllers->sceneStates->followScene(); }
    void syncCameraProperties(bool fromLiveLink) override { m_app.syncCamProps(fromLiveLink); }
    nebx::CameraConfig* createCameraConfig(const QString& name, int sceneCameraIndex,
                                           bool tryToUpdateExisting) override {
        return m_app.m_controllers->editing.createCameraConfig(name, sceneCameraIndex, tryToUpdateExisting);
    }
    std::vector<nebx::CameraConfig*> savedCameras() override { return m_app.editing().savedCameras(); }
    // A size read for a scene applies to interactive rendering, so the offline argument is false.
    void onResolutionChange(int width, int height) override {
        m_app.onResolutionChange(width, height, false, 0, 0, nullptr);
    }
    void fillObjectTree(int id) override { m_app.editing().fillObjectTree(id); }
    void createLightsUI() override { m_app.editing().createLightsUI(); }
    void refreshMaterialBrowser() override { m_app.editing().refreshMaterialBrowser(); }
    void showGeometryStatistics() override { m_app.showGeometryStatistics(); }
    void restartMouse3D() override {
        // Navigation that exists shows that the device link was in use, and enable() then sets it
        // up again. Without it the link stays off, so loading a scene does not switch on a device
        // that was not in use.
        if (m_app.m_controllers->mouse3DLink.navigation()) m_app.m_controllers->mouse3DLink.enable();
    }
    void restartFrameTimer() override { m_app.m_frameLoop.restartFrameTimer(); }
    bool saveImage(const QString& path, QString* failure) override {
        // The path is converted to bytes for an interface that takes plain characters. Both
        // temporaries live until the end of this statement, so the character data stays valid for
        // the whole of the call.
        return m_app.offlineJobs().saveOutput(TsUtils::CharString(pathToBytes(path).constData()), false,
                                              false, failure);
    }

    QScreen* mainWindowScreen() const override { return m_app.m_mainWindowScreen; }
    QSize renderResolution() const override { return m_app.renderSettings().renderResolution(); }
    // The timeline has its own playback size, held by the render settings and separate from
    // renderResolution() above. A caller that stores both must not take one for the other.
    QSize playbackResolution() const override {
        return m_app.m_controllers->renderSettings.timelineResolution();
    }
    uint32_t pauseFlags() const override { return m_app.m_pauseFlags; }
    void setPauseFlags(uint32_t flags) override { m_app.m_pauseFlags = flags; }
    nebx::ObjectRecordTable& objectRecords() override { return m_app.editing().objectRecords(); }
    nebx::TamiroCore* editingCore() override { return m_app.editing().editingCore(); }
    void fillRenderSettingsUsage(RenderSettings& record) const override {
        m_app.offlineJobs().fillRenderSettingsUsage(record, false);
    }
    QObject* cameraParent() override { return &m_app; }
    void addSavedCamera(nebx::CameraConfig* camera, bool tryToUpdateExisting) override {
        m_app.onCamNew(camera, tryToUpdateExisting);
    }
    nebx::CameraConfig* findCameraConfig(const QString& name) override {
        return m_app.m_controllers->editing.findCameraConfig(name);
    }
    nebx::CameraAnimation* createCameraAnimation(nebx::CameraConfig* camera) override {
        return m_app.timelineController().createCameraAnimation(camera);
    }
    nebx::CameraTransitionAnimation* createCameraTransition(nebx::CameraAnimation* from) override {
        // The caller names only the animation the transition starts from, and the end is passed as
        // null. AppCameraCommands::createCameraTransition() is the form that takes both ends.
        return m_app.timelineController().createCameraTransition(from, nullptr);
    }
    nebx::NullAnimation* createNullAnimation() override {
        return m_app.timelineController().createNullAnimation();
    }
    void onTimelineResolutionChange(int width, int height, bool fromFile) override {
        m_app.onTimelineResolutionChange(width, height, fromFile);
    }
    void onObjectsToggleVisibility(TsUtils::Table<int32_t>* objects, bool visible) override {
        m_app.onObjectsToggleVisibility(objects, visible);
    }
    void onObjectsDelete(int32_t object, bool withChildren, bool isUserAction) override {
        m_app.onObjectsDelete(object, withChildren, isUserAction);
    }
    // In spite of the [12], transform arrives as a plain pointer and its length is not checked, so
    // the caller has to supply twelve floats. When the services append the file, batch and record
    // are not passed on, and record stays as the caller left it.
    bool appendSceneFile(const QString& file, const float transform[12], bool batch,
                         nebx::AppendedFileRecord* record) override {
        // The application appends itself unless the services bring their own. In a batch the
        // core's finishing work (buffers, light cache) is left to one call after the last file.
        if (m_app.m_services.sceneEditing) return m_app.sceneEditing().appendScene(file, transform);
        return m_app.sceneFiles().appendScene(TsUtils::CharString(pathToBytes(file).constData()), transform,
                                              false, batch, record);
    }

    AstrelClient& astrelClient() override { return m_app.assetLibrary().client(); }
    bool importAstrelAsset(const AstrelImportUserParameters& request, const float transform[12],
                           bool recordImport, bool batch, nebx::AppendedFileRecord* record,
                           bool tellService) override {
        return m_app.assetLibrary().importAsset(request, transform, recordImport, batch, record, tellService);
    }
    void ensureAstrelPackages(std::vector<AstrelDownloadInfo>& missing, int64_t totalBytes) override {
        m_app.assetLibrary().ensurePackages(missing, totalBytes);
    }
    void tellAstrelImportFailure(const QString& packageId) override {
        m_app.assetLibrary().tellImportFailure(packageId);
    }

    void endEncoding() override { m_app.endEncoding(); }
    // Sets the frame loop's flag and nothing else. A stop that should go the way of the user's
    // play button goes through onToggleAnimation(), as AppTimelineHost::stopPlaying() does.
    void setPlaying(bool on) override { m_app.m_frameLoop.setPlaying(on); }
    bool walkthroughRecording() const override { return m_app.m_controllers->camera.walkthroughRecording(); }
    void setWalkthroughRecording(nebx::CameraConfig* camera) override {
        m_app.m_controllers->camera.setWalkthroughRecording(camera);
    }
    CameraController& cameraController() override { return m_app.m_controllers->camera; }
    void forgetPlacement() override { m_app.editing().forgetPlacement(); }
    void deleteSavedCameras() override { m_app.editing().deleteSavedCameras(); }
    void closeSceneStates() override { m_app.m_controllers->sceneStates->closeScene(); }
    void clearRenderError() override { m_app.m_frameLoop.clearRenderError(); }

    bool offlineJobRunning() const override {
        return m_app.m_controllers->offlineJobs.currentOfflineJob().isRunning();
    }
    void endBatch() override { m_app.onEndBatchOfflineRendering(); }
    void saveOfflineFrame() override { m_app.m_controllers->offlineJobs.saveOfflineFrame(true); }
    void endOfflineRendering() override { m_app.m_controllers->offlineJobs.endOfflineRendering(false); }
    void clearTasks() override { m_app.m_tasks.clear(); }
    void enqueueTask(const std::shared_ptr<BaseTaskInfo>& task) override { m_app.enqueueTask(task); }
    bool offerToTestRunner(const QString& path) override {
        return m_app.offlineJobs().offerToTestRunner(path);
    }
    void onFocusIn() override { m_app.onFocusIn(); }
    void leavePlacingTool() override { m_app.editing().leavePlacingTool(); }
    // The scene file side gives no camera flag, while AppCameraHost passes one to say whether the
    // step is a camera change.
    void pushUndoAction(nebx::Action* action) override { m_app.editing().pushUndoAction(action); }
    void selectObjectWithoutUndo(int object) override { m_app.editing().selectObjectWithoutUndo(object); }
};

// Stands apart from HoldingsAdapter because its core() has to return the editing side's
// nebx::TamiroCore, where the template's core() returns the RendererCore. The device link reads
// keys and command names through it, so that its buttons can follow the window's commands.
class AppControllers::AppMouse3DLinkHost final : public Mouse3DLinkHost {
public:
    explicit AppMouse3DLinkHost(TamiroApp& app) : m_app(app) {}

    nebx::TamiroCore* core() const override { return m_app.editing().editingCore(); }
    QSize renderResolution() const override { return m_app.renderSettings().renderResolution(); }
    SceneProps* sceneProps() const override { return m_app.sceneProps(); }
    TamiroTelemetry& telemetry() const override { return m_app.m_controllers->telemetry; }
    // Without a window there are no commands to name, and the empty string stands for that.
    QString commandName(int command) const override {
        return m_app.mainWindow() ? m_app.mainWindow()->commandName(command) : QString();
    }
    int commandShortcut(int command) const override {
        // Both ends are checked before the table is indexed, because the number comes from outside
        // the shortcut table. Examples: -1 and 0 give 0, kCommandCount gives 0, and kCommandCount
        // - 1 is the last command that is looked up. A caller reads 0 as no key.
        return command > 0 && command < ShortcutKeys::kCommandCount
                   ? m_app.commandShortcuts().inForce[command]
                   : 0;
    }
    QWidget* viewport() const override {
        // Null without a window, so the caller has to test it before it sends input there.
        return m_app.mainWindow() ? m_app.mainWindow()->viewportWidget() : nullptr;
    }

private:
    TamiroApp& m_app;
};

// Lets the offline job controller take over the renderer and give it back: it switches the
// application's state, changes the resolution, drives the video of a sequence and clears queued
// tasks. Scene loads for test runs go through it as well.
class AppControllers::AppJobHost final : public HoldingsAdapter<OfflineJobHost> {
public:
    using HoldingsAdapter::HoldingsAdapter;

    PresentationRenderer* renderer() const override { return m_app.m_renderer.get(); }
    // The timeline is a part of its controller, so this pointer is never null, although the
    // interface returns a pointer.
    nebx::AppTimeline* timeline() const override { return &m_app.m_controllers->timeline.timeline(); }
    const AppServices& services() const override { return m_app.m_services; }
    ApplicationLogSink& log() override { return m_app.m_log; }
    TamiroTelemetry& telemetry() override { return m_app.m_controllers->telemetry; }
    // The application's one lock, handed out so that a job excludes the same code the application
    // does. It is recursive: a thread that already holds it can lock it again, but has to unlock
    // it as many times.
    std::recursive_mutex& appLock() override { return m_app.m_appLock; }

    bool renderingInteractive() const override {
        const int32_t state = m_app.state();
        // A user's pause does not end interactive rendering, so the paused state counts too.
        // Loading, start-up and the two offline states give false.
        return state == kStateRenderingInteractive || state == kStateRenderingInteractivePaused;
    }
    void setRenderingOffline(bool paused) override {
        // Here the caller says whether the job is paused. The way back, setRenderingInteractive(),
        // takes no argument and derives the pause from the flags.
        m_app.setState(paused ? kStateRenderingOfflinePaused : kStateRenderingOffline);
    }
    // A pause the user set before or during the job is thus still in force afterwards. Pause flags
    // that are to be restored have to go in with setPauseFlags() before this call, since the state
    // is chosen from them here and not corrected later.
    void setRenderingInteractive() override { m_app.setState(interactiveStateOf(m_app)); }
    uint32_t pauseFlags() const override { return m_app.m_pauseFlags; }
    void setPauseFlags(uint32_t flags) override { m_app.m_pauseFlags = flags; }
    bool playing() const override { return m_app.m_frameLoop.playing(); }
    void onToggleAnimation(bool play) override { m_app.onToggleAnimation(play); }
    LiveLinkInfo liveLinkInfo() const override { return m_app.liveLink().info(); }
    // Asks the live link host instead of the core, so jobs and the live link controller see the
    // same monitor: the services' if they bring one, else the core's. It can be null.
    LiveLinkMonitor* liveLinkMonitor() const override { return m_app.m_controllers->liveLinkHost->monitor(); }
    QSize requestedResolution() const override { return m_app.renderSettings().requestedResolution(); }
    QSize renderResolution() const override { return m_app.renderSettings().renderResolution(); }
    uint32_t snapshotElementMask() const override { return m_app.m_snapshotElementMask; }
    const std::vector<QByteArray>& jobInputs() const override { return m_app.loadedScene().jobInputs(); }
    double loadSeconds() const override { return m_app.m_loadedScene.loadSeconds(); }
    nebx::RenderStatistics& statistics() override { return m_app.m_frameLoop.statistics(); }

    int chooseDenoiserMode(bool offline) const override {
        return m_app.m_controllers->renderSettings.chooseDenoiserMode(offline);
    }
    bool changeResolution(int width, int height, bool offline, uint32_t elementFlags, int matteCount,
                          bool showRefusal) override {
        // Calls the render settings directly because the job needs the answer: false means that
        // the size was not taken, and the job must not go on as if it had been. showRefusal is
        // passed through, so the caller decides whether the user hears of it.
        return m_app.m_controllers->renderSettings.changeResolution(width, height, offline, elementFlags,
                                                                    matteCount, nullptr, showRefusal);
    }
    void clearTasks() override { m_app.m_tasks.clear(); }
    void stopIdleTick() override {
        // The two null arguments match every signal and every slot, so all connections from the
        // timer to the application go, lambdas with the application as context included. The timer
        // itself is not stopped, and other receivers keep their connections. The test is needed
        // because the timer may not exist.
        if (m_app.m_idleTimer) QObject::disconnect(m_app.m_idleTimer, nullptr, &m_app, nullptr);
    }
    bool loadScene(const QString& rootFile, const QString& configFile, int mode) override {
        return m_app.sceneFiles().loadTestRunScene(rootFile, configFile, mode);
    }
    bool loadConfig(const QString& path, bool openRoot, bool withCameras) override {
        return m_app.sceneFiles().loadConfig(path, openRoot, withCameras);
    }
    bool startSequenceVideo(const QString& file) override { return m_app.startEncoding(true, file, false); }
    bool finishVideo() override { return m_app.m_controllers->videoCapture.finishEncoding(); }
    bool recordVideoFrame() override { return m_app.m_controllers->videoCapture.recordVideoFrame(); }
    void holdViewportRecording() override { m_app.m_frameLoop.holdVideoForPause(); }

    bool sequenceRunning() const override {
        const OfflineRenderTaskInfo& job = m_app.m_controllers->offlineJobs.currentOfflineJob();
        // Both conditions are needed: a still image in progress is no sequence, and a sequence
        // that has ended may still be described by the record.
        return job.isRunning() && job.isSequence();
    }
};

// Connects the live link controller to the servers and the application. Servers and monitor come
// from the services when those supply them, else from the core. Unlike the other adapters it keeps
// state of its own: three flags, set in startServers() and read in liveLinkToggled(), which decide
// whether a load's message outlasts the announcement of the servers.
class AppControllers::AppLiveLinkHost final : public HoldingsAdapter<LiveLinkHost> {
public:
    using HoldingsAdapter::HoldingsAdapter;

    // The services' monitor, else one over the core's live link.
    LiveLinkMonitor* monitor() const override {
        // The services' monitor goes first, even when the core has a live link of its own, so a
        // substitute is not mixed with the real one.
        if (m_app.m_services.liveLink) return m_app.m_services.liveLink.get();
        nebx::TamiroCore* core = m_app.m_core ? m_app.m_core->tamiroCore() : nullptr;
        // Null means that there is no live link to watch, either because no core exists yet or
        // because it was made without one. Callers have to expect this early in the start-up.
        if (!core || !core->liveLink()) return nullptr;
        // Attached again at each call, so the monitor follows the live link of the present core
        // and not that of an earlier one. What is returned is a member: the address stays the
        // same, and it must not be deleted.
        m_receiverMonitor.attach(core->liveLink());
        return &m_receiverMonitor;
    }
    void startServers(int port) override {
        // Servers started before any load ended (the start-up's, ahead of the command line's
        // scene) are announced after that load: its message is kept. Servers the user starts
        // after a load stopped or failed are told of.
        m_startAnnounced = false;
        // Read before the servers start, since the question is whether a load had already left a
        // message by then. An empty text means it had not, and the message of a load that ends
        // later may be kept.
        m_keepLoadEnd = m_app.m_controllers->sceneFiles.loadEndMessage().text.isEmpty();
        // Taken now because the state will have moved on by the time the announcement arrives.
        m_startupStart = m_app.state() == kStateStartup;
        // A start function from the services replaces the whole branch below, so the options set
        // there on the core's servers do not reach it. With neither such a function nor a core
        // nothing is started, yet the flags above are set all the same.
        if (m_app.m_services.startLiveLinkServers) {
            m_app.m_services.startLiveLinkServers(port);
        } else if (nebx::LiveLinkServers* servers = coreServers()) {
            // Either source is enough, and the environment is read only when the preference is
            // off. This and the two options below are set before startLiveLinkServers(), so that
            // they are in place when the servers open.
            servers->setAllInterfaces(m_app.m_appProps->liveLinkAllInterfaces() ||
                                      allInterfacesFromEnvironment());
            // At the default ports the second server's port is the command server's.
            servers->setExtraRoutes(m_app.m_controllers->commandServer);
            // A render job renders its file without them.
            servers->setOptional(m_app.m_commandLineJob);
            servers->startLiveLinkServers(port);
        }
    }
    void stopServers() override {
        if (m_app.m_services.stopLiveLinkServers) {
            m_app.m_services.stopLiveLinkServers();
        } else if (nebx::LiveLinkServers* servers = coreServers()) {
            servers->stopLiveLinkServers();
        }
    }

    // Tests the idle bit alone; a pause by the user does not count as idle.
    bool idlePaused() const override { return (m_app.m_pauseFlags & TamiroApp::kIdlePause) != 0; }
    void onFocusIn() override { m_app.onFocusIn(); }
    void loadLiveLinkScene(int mode) override { m_app.sceneFiles().loadScene(QString(), QString(), mode); }
    // Handles a change of the live link in three steps: it releases a job that waits for a host
    // that left, lets the application announce the change, and then puts back a load's message if
    // the announcement replaced it.
    void liveLinkToggled(const LiveLinkInfo& info) override {
        // A host's sequence waits for the host's continue, which a host that left never sends:
        // one queued now ends the sequence as failed.
        const OfflineRenderTaskInfo& job = m_app.m_controllers->offlineJobs.currentOfflineJob();
        // All four conditions matter. A connected host can still send its continue, a single image
        // waits for none, and a continuous job is left to go on by itself. The task is queued, not
        // run here, so the job does not end in the middle of this notification.
        if (!info.connected && job.isRunning() && job.isSequence() && !job.continuous)
            m_app.enqueueTask(std::make_shared<OfflineContinueTaskInfo>());
        AppMainWindow* window = m_app.m_mainWindow.get();
        // Has to be read before the signal goes out, since the listeners may write to the status
        // bar. Afterwards there would be no telling whether the load's message had still been on
        // show.
        const QString shown = window ? window->statusMessage() : QString();
        // True just for the first toggle after a start, and only if no load message existed at
        // that start. The flag is set before the signal, so a toggle that arrives from within a
        // listener is already treated as a later one.
        const bool keep = !m_startAnnounced && m_keepLoadEnd;
        m_startAnnounced = true;
        Q_EMIT m_app.liveLinkToggled(info);
        // The start-up's announcement of the servers (the window says where they wait) comes
        // after the start-up's load, of a scene on the command line: the load's message, of
        // its stop or failure, stays on the status bar. The Live Link menu tells of the servers.
        // Without one, the start's warnings stay over the start-up's announcement in the same way.
        SceneLoadEndMessage end = m_app.m_controllers->sceneFiles.loadEndMessage();
        // With no message from a load, the start-up's own line takes its place, but only for
        // servers started during start-up. Servers the user starts later have no such line to
        // protect.
        if (end.text.isEmpty() && m_startupStart) end = {m_app.m_controllers->sceneFiles.startupLine, 0};
        // The message is put back only if it was on show before the signal and has been replaced
        // since. For example, with the load's text on the bar and the servers' announcement after
        // the signal, the load's text returns. If another text stood there before, the
        // announcement stays.
        if (keep && window && !end.text.isEmpty() && shown == end.text && window->statusMessage() != end.text)
            window->showStatusMessage(end.text, end.timeoutMs);
    }

private:
    // Null without a core, and also when the core has no live link. Callers test the result, and
    // starting or stopping then does nothing.
    nebx::LiveLinkServers* coreServers() const {
        nebx::TamiroCore* core = m_app.m_core ? m_app.m_core->tamiroCore() : nullptr;
        return core ? core->liveLink() : nullptr;
    }
    // KESTRIX_LIVE_LINK_ALL_INTERFACES=1 opens the servers in headless runs.
    static bool allInterfacesFromEnvironment() {
        const char* value = std::getenv("KESTRIX_LIVE_LINK_ALL_INTERFACES");
        // The variable may be unset, and strcmp must not be given a null pointer, so value is
        // tested first. Only the exact text 1 counts: true, yes or 01 leave the servers as the
        // preference has them.
        return value && std::strcmp(value, "1") == 0;
    }

    // Mutable because monitor() is const and yet has to attach it. It lives in the host, so a
    // monitor handed out stays valid as long as the host does.
    mutable ReceiverLiveLinkMonitor m_receiverMonitor;
    // Whether the last start's announcement came, and whether no load had ended stopped or
    // failed before that start.
    bool m_startAnnounced = true;
    // With these starting values keep is false in liveLinkToggled(), so a toggle that comes before
    // any startServers() never puts a message back.
    bool m_keepLoadEnd = false;
    bool m_startupStart = false;  // the last start was the start-up's

public:
    nebx::CameraConfig* createCameraConfig(const QString& name, int sceneCameraIndex,
                                           bool tryToUpdateExisting) override {
        return m_app.m_controllers->editing.createCameraConfig(name, sceneCameraIndex, tryToUpdateExisting);
    }
    nebx::SavedCameraCommands& savedCameraCommands() override {
        return m_app.editing().savedCameraCommands();
    }
    bool offlineJobRunning() const override {
        return m_app.m_controllers->offlineJobs.currentOfflineJob().isRunning();
    }
    bool offlineSettingsActive() const override { return m_app.offlineJobs().offlineSettingsActive(); }
    QSize fitRenderResolution(int width, int height, bool offline, bool quiet) const override {
        return m_app.m_controllers->renderSettings.fitRenderResolution(width, height, offline, quiet);
    }
    QSize renderResolution() const override { return m_app.renderSettings().renderResolution(); }
    // The caller says whether the size is for offline rendering, because a connected host can ask
    // for either; the camera and scene file hosts fix this to false.
    void onResolutionChange(int width, int height, bool offline) override {
        m_app.onResolutionChange(width, height, offline, 0, 0, nullptr);
    }
};

// Serves the asset library, mostly from the scene files controller, which keeps the imports and
// talks to the user. Questions, warnings and status texts therefore take the same way as those of
// a scene load, and an imported package is recorded with the scene it went into.
class AppControllers::AppAssetLibraryHost final : public AssetLibraryHost {
public:
    explicit AppAssetLibraryHost(TamiroApp& app) : m_app(app) {}

    LiveLinkInfo liveLinkInfo() const override { return m_app.liveLink().info(); }
    TamiroTelemetry& telemetry() override { return m_app.m_controllers->telemetry; }
    // The scene files controller's own list, returned for writing: what is added or removed here
    // changes the scene's record of its imports.
    std::vector<nebx::AppendedFileRecord>& importList() override {
        return m_app.m_controllers->sceneFiles.importList;
    }
    // The scene files controller keeps them: they are counted in the saved file's statistics and
    // go with the scene.
    bool packageImported(const QString& key) const override {
        return m_app.m_controllers->sceneFiles.holdsAstrelPackage(key);
    }
    void notePackageImported(const QString& key) override {
        m_app.m_controllers->sceneFiles.noteAstrelPackage(key);
    }

    bool setEnvironmentImage(const QString& file, QString& why) override {
        // As a dropped HDR file: the texture is used, not only named.
        return m_app.m_core && m_app.m_core->useEnvironmentImage(file, why);
    }
    bool appendSceneFile(const QString& file, const float transform[12],
                         nebx::AppendedFileRecord* record) override {
        // Goes through the scene file host so that its choice between the services' scene editing
        // and the application's own applies here too. Batch is false: this is a single file, and
        // its finishing work is done at once.
        return m_app.m_controllers->sceneFileHost->appendSceneFile(file, transform, false, record);
    }
    bool appendPackage(const AstrelImportUserParameters& request, const AstrelPackageInfo& package,
                       const float transform[12], bool recordImport,
                       nebx::AppendedFileRecord* record) override {
        // Also outside a batch, as above. The transform has to hold twelve floats here as well.
        return m_app.sceneFiles().appendAstrelAsset(request, package, transform, recordImport, false, record);
    }

    int ask(const QString& title, const QString& text, int buttons, int consoleAnswer,
            AppMessageKind kind) override {
        return m_app.m_controllers->sceneFiles.ask(title, text, buttons, consoleAnswer, kind);
    }
    void warn(const QString& title, const QString& text, bool printInConsole) override {
        m_app.m_controllers->sceneFiles.warn(title, text, printInConsole);
    }
    void status(const QString& text, int timeoutMs, bool processEvents) override {
        m_app.m_controllers->sceneFiles.status(text, timeoutMs, processEvents);
    }
    std::unique_ptr<DownloadProgressView> downloadView(
        const std::vector<AstrelDownloadInfo>& downloads) override {
        const ImportChoosers& choosers = m_app.m_controllers->sceneFiles.imports().choosers;
        // The dialog is optional: where none was installed, the result is null and the download
        // goes on without a view, so the caller has to test it. A view that is returned belongs to
        // the caller and goes away with its pointer.
        return choosers.downloadDialog ? choosers.downloadDialog(downloads) : nullptr;
    }
    std::unique_ptr<DownloadProgressView> importWaitView(const QString& packageId) override {
        const ImportChoosers& choosers = m_app.m_controllers->sceneFiles.imports().choosers;
        // Null in the same way when no such dialog was installed.
        return choosers.importWaitDialog ? choosers.importWaitDialog(packageId) : nullptr;
    }

private:
    TamiroApp& m_app;
};

// Feeds the usage wiring from the application's signals. The wiring hands in plain functions and
// never sees the signals, so it depends neither on their arguments nor on how they are connected.
class AppControllers::AppUsageWiringHost final : public HoldingsAdapter<UsageWiringHost> {
public:
    using HoldingsAdapter::HoldingsAdapter;

    QObject& connectionContext() override { return m_app; }
    // The window as a QObject, for connections and event filters, and null in a run without one.
    QObject* window() const override { return m_app.m_mainWindow ? m_app.m_mainWindow->window() : nullptr; }
    TamiroTelemetry& telemetry() override { return m_app.m_controllers->telemetry; }
    void followViewportCopies(std::function<void()> copied) override {
        // The function is moved into the connection, which keeps it alive until the application is
        // destroyed. Each call adds another follower, so following twice would count one copy
        // twice.
        QObject::connect(&m_app, &TamiroApp::viewportCopied, &m_app, std::move(copied));
    }
    void followLiveLinkToggles(std::function<void(bool connected)> toggled) override {
        QObject::connect(
            &m_app, &TamiroApp::liveLinkToggled, &m_app,
            [toggled = std::move(toggled)](const LiveLinkInfo& info) { toggled(info.connected); });
    }
};

// Builds the hosts that the controllers are given. Members are initialised in the order of their
// declaration in the class, whatever the order of this list, so a controller that takes a host has
// to be declared after it. No host may be called meanwhile: most look things up through the
// application's m_controllers, which cannot be relied on before this constructor has returned.
AppControllers::AppControllers(TamiroApp& app)
    : shortcutKeysHost(std::make_unique<AppShortcutKeysHost>(app)),
      liveLinkHost(std::make_unique<AppLiveLinkHost>(app)),
      assetLibraryHost(std::make_unique<AppAssetLibraryHost>(app)),
      mouse3DLinkHost(std::make_unique<AppMouse3DLinkHost>(app)),
      sceneStatesHost(std::make_unique<AppSceneStatesHost>(app)),
      timelineHost(std::make_unique<AppTimelineHost>(app)),
      jobHost(std::make_unique<AppJobHost>(app)),
      editingHost(std::make_unique<AppEditingControllerHost>(app)),
      renderSettingsHost(std::make_unique<AppRenderSettingsHost>(app)),
      sceneFileHost(std::make_unique<AppSceneFileHost>(app)),
      usageWiringHost(std::make_unique<AppUsageWiringHost>(app)),
      preferenceWiringHost(std::make_unique<AppPreferenceWiringHost>(app)),
      cameraHost(std::make_unique<AppCameraHost>(app)) {}

// Defined here and not in the header because a unique_ptr needs the complete type to delete its
// object, and the adapters are complete only in this file. The members go in the reverse order of
// their declaration, so a controller declared after its host is destroyed before it.
AppControllers::~AppControllers() = default;

}  // namespace kestrix
