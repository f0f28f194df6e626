// The application's side of its controllers: the hosts through which they reach the
// application (cameras, timeline, shortcut keys, scene states, preferences, editing, scene
// files, offline jobs and video capture, live link, asset library, the main window), the slots
// that hand their work to them, and the forwards the application's other parts still call;
// besides, the HDR display switch, and the hosts of the 3D mouse and of the update check's and
// usage statistics' wiring.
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
#include "src/app/app_window_host.h"
#include "src/app/asset_library_controller.h"
#include "src/app/asset_library_host.h"
#include "src/app/camera_controller.h"
#include "src/app/camera_host.h"
#include "src/app/editing_controller.h"
#include "src/app/editing_controller_host.h"
#include "src/app/grid_overlay_settings.h"
#include "src/app/import_files.h"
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
#include "src/editing/undo_stack.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"

namespace kestrix {

// Each adapter below is made here once, by the explicit instantiation that follows it; the
// constructor (tamiro_app.cpp) sees only the declaration.
template <class Adapter, class Host>
std::unique_ptr<Host> TamiroApp::makeHost() {
    return std::make_unique<Adapter>(*this);
}

static_assert(CameraHost::kUserPause == TamiroApp::kUserPause && CameraHost::kIdlePause == TamiroApp::kIdlePause,
              "the controller's pause bits are the application's");

class TamiroApp::AppCameraHost final : public CameraHost {
public:
    explicit AppCameraHost(TamiroApp& app) : m_app(app) {}

    AppProps* appProps() const override { return m_app.m_appProps; }
    SceneProps* sceneProps() const override { return m_app.m_sceneProps; }
    AppMainWindow* mainWindow() const override { return m_app.m_mainWindow.get(); }
    PresentationRenderer* renderer() const override { return m_app.m_renderer.get(); }
    RendererCore* core() const override { return m_app.m_core.get(); }
    nebx::TamiroCore* editingCore() override { return m_app.editing().editingCore(); }
    nebx::ViewportNavigationController* navigationController() const override {
        return m_app.navigationController();
    }
    nebx::Mouse3DNavigation* mouse3D() const override { return m_app.m_mouse3DLink.navigation(); }
    nebx::SceneStateManager& sceneStates() const override { return m_app.m_sceneStates->manager(); }
    nebx::AppTimeline& timeline() const override { return m_app.m_timelineController.timeline(); }
    nebx::CameraTransitionHost& cameraTransitionHost() override {
        return m_app.editing().cameraTransitionHost();
    }
    QObject& connectionContext() override { return m_app; }

    bool loadingScene() const override { return m_app.state() == kStateLoadingScene; }
    uint32_t pauseFlags() const override { return m_app.m_pauseFlags; }
    void setPauseFlags(uint32_t flags) override { m_app.m_pauseFlags = flags; }
    const OfflineRenderTaskInfo& currentOfflineJob() const override {
        return m_app.m_offlineJobs.currentOfflineJob();
    }
    bool playing() const override { return m_app.m_playing; }
    LiveLinkInfo liveLinkInfo() const override { return m_app.liveLink().info(); }
    TamiroTelemetry& telemetry() override { return m_app.m_telemetry; }
    ImportState& imports() override { return m_app.m_sceneFiles.imports(); }
    const int32_t* shortcutKeys() const override { return m_app.m_shortcutKeys.inForce; }
    QSize renderResolution() const override { return m_app.renderResolution(); }
    QObject* pickTarget() const override { return m_app.m_editingController.pickTarget(); }
    bool overlayUnlocked() override { return m_app.overlayUnlocked(); }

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
    nebx::CameraConfig* recordedCamera() override {
        return m_app.m_editingController.commandsPointer()
                   ? m_app.editing().savedCameraCommands().recording.data()
                   : nullptr;
    }
    nebx::CameraConfig* createCameraConfig(const QString& name, int sceneCameraIndex,
                                           bool tryToUpdateExisting) override {
        return m_app.m_editingController.createCameraConfig(name, sceneCameraIndex, tryToUpdateExisting);
    }
    void onCamLoad(nebx::CameraConfig* camera, bool instantly) override { m_app.onCamLoad(camera, instantly); }
    void onCamOverwrite(nebx::CameraConfig* camera) override { m_app.onCamOverwrite(camera); }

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
    void viewportCopied() override { Q_EMIT m_app.viewportCopied(); }

private:
    TamiroApp& m_app;
};

template std::unique_ptr<CameraHost> TamiroApp::makeHost<TamiroApp::AppCameraHost, CameraHost>();

// ---- The slots and timeline handlers

void TamiroApp::syncCamProps(bool fromLiveLink) { m_cameraController.syncCameraProperties(fromLiveLink); }
void TamiroApp::onCameraTransitionTime(double timeSec) { m_cameraController.onCameraTransitionTime(sender(), timeSec); }
void TamiroApp::onRestoreSceneCamera() { m_cameraController.onRestoreSceneCamera(); }
void TamiroApp::onFrameView() { m_cameraController.onFrameView(); }
void TamiroApp::onFirstPerson(bool checked) { m_cameraController.onFirstPerson(checked); }
void TamiroApp::onFPSNavigation(bool enable) { m_cameraController.onFPSNavigation(enable); }
void TamiroApp::onRecordWalkthrough(bool checked) { m_cameraController.onRecordWalkthrough(checked); }
void TamiroApp::onFlipUpAxis() { m_cameraController.onFlipUpAxis(); }
void TamiroApp::onFocusOut() { m_cameraController.onFocusOut(); }

// ---- The timeline controller

class TamiroApp::AppTimelineHost final : public TimelineControllerHost {
public:
    explicit AppTimelineHost(TamiroApp& app) : m_app(app) {}

    QObject& itemParent() override { return m_app; }
    AppProps* appProps() const override { return m_app.m_appProps; }
    void followCameraAnimation(nebx::CameraAnimation& animation) override {
        // A saved camera's animation at t seconds puts its view on the active camera.
        TamiroApp& app = m_app;
        nebx::CameraAnimation* sender = &animation;
        QObject::connect(&animation, &nebx::Animation::timeChanged, &m_app, [&app, sender](double timeSec) {
            app.m_cameraController.onCameraAnimationTime(sender, timeSec);
        });
    }
    void followCameraTransition(nebx::CameraTransitionAnimation& transition) override {
        QObject::connect(&transition, &nebx::Animation::timeChanged, &m_app, &TamiroApp::onCameraTransitionTime);
    }
    nebx::Scene* scene() const override { return m_app.m_core ? m_app.m_core->scene() : nullptr; }
    void showStatusMessage(const QString& text, int timeoutMs) override {
        if (m_app.m_mainWindow) m_app.m_mainWindow->showStatusMessage(text, timeoutMs);
    }
    RendererCore* core() const override { return m_app.m_core.get(); }
    bool liveLinkConnected() const override { return m_app.m_liveLink.info().connected; }
    bool offlineJobWaits() const override {
        const OfflineRenderTaskInfo& job = m_app.m_offlineJobs.currentOfflineJob();
        return job.state == kOfflineAwaitingUpdate || job.state == kOfflineRendering;
    }
    SceneProps* sceneProps() const override { return m_app.m_sceneProps; }
    bool playing() const override { return m_app.m_playing; }
    void stopPlaying() override { m_app.onToggleAnimation(false); }
    void applyPendingResolution() override { m_app.m_renderSettings.applyPendingResolution(); }
    void updateAnimationControls() override {
        if (m_app.m_mainWindow) m_app.m_mainWindow->updateAnimationControls(m_app.m_playing);
    }

private:
    TamiroApp& m_app;
};

template std::unique_ptr<TimelineControllerHost>
TamiroApp::makeHost<TamiroApp::AppTimelineHost, TimelineControllerHost>();

void TamiroApp::onSunGeoAnimationToggled(nebx::MovableUID sunUid, bool enabled) {
    m_timelineController.toggleSunKey(sunUid, enabled);
}
void TamiroApp::onSunGeoAnimationUpdated(nebx::MovableUID sunUid, bool startKeyframe) {
    m_timelineController.updateSunKey(sunUid, startKeyframe);
}

// ---- The shortcut keys

class TamiroApp::AppShortcutKeysHost final : public ShortcutKeysHost {
public:
    explicit AppShortcutKeysHost(TamiroApp& app) : m_app(app) {}

    bool navigationModeActive() const override {
        return m_app.m_cameraController.firstPersonNavigation() || m_app.m_cameraController.walkNavigation();
    }
    AppProps* appProps() const override { return m_app.m_appProps; }
    void applyCommandShortcut(int id, int32_t key) override {
        if (m_app.m_mainWindow) m_app.m_mainWindow->applyCommandShortcut(id, key);
    }

private:
    TamiroApp& m_app;
};

template std::unique_ptr<ShortcutKeysHost>
TamiroApp::makeHost<TamiroApp::AppShortcutKeysHost, ShortcutKeysHost>();

// ---- The scene-states controller

class TamiroApp::AppSceneStatesHost final : public SceneStatesControllerHost {
public:
    explicit AppSceneStatesHost(TamiroApp& app) : m_app(app) {}

    RendererCore* core() const override { return m_app.m_core.get(); }
    nebx::TamiroCore* editingCore() override { return m_app.editing().editingCore(); }
    AppProps* appProps() const override { return m_app.m_appProps; }
    bool recordingSuspended() const override {
        return m_app.m_editingController.undoSuspended > 0 || m_app.state() == kStateLoadingScene;
    }

    nebx::CameraConfig* findCameraConfig(const QString& name) override {
        return m_app.m_editingController.findCameraConfig(name);
    }
    QStringList cameraConfigNames() override { return m_app.m_editingController.cameraConfigNames(); }
    void onCamLoad(nebx::CameraConfig* camera, bool instantly) override { m_app.onCamLoad(camera, instantly); }

    nebx::ObjectRecordTable& objectRecords() override { return m_app.editing().objectRecords(); }
    void collectModifiedMaterialAssignments(nebx::TableOfModifiedMaterialAssignment& table) override {
        m_app.sceneFiles().collectModifiedMaterialAssignments(table);
    }
    void restoreMaterialAssignments(const nebx::TableOfModifiedMaterialAssignment& table) override {
        m_app.sceneFiles().restoreMaterialAssignments(table);
    }

    void refreshSceneStateViews() override {
        if (m_app.m_mainWindow) m_app.m_mainWindow->refreshSceneStateViews();
    }
    TamiroTelemetry& telemetry() override { return m_app.m_telemetry; }
    SceneEditing& sceneEditing() override { return m_app.sceneEditing(); }

private:
    TamiroApp& m_app;
};

template std::unique_ptr<SceneStatesControllerHost>
TamiroApp::makeHost<TamiroApp::AppSceneStatesHost, SceneStatesControllerHost>();

void TamiroApp::onStartBatchOfflineRendering() { m_sceneStates->startBatch(); }
void TamiroApp::onEndBatchOfflineRendering() { m_sceneStates->endBatch(); }

// ---- The preference wiring

class TamiroApp::AppPreferenceWiringHost final : public PreferenceWiringHost {
public:
    explicit AppPreferenceWiringHost(TamiroApp& app) : m_app(app) {}

    AppProps* appProps() const override { return m_app.m_appProps; }
    SceneProps* sceneProps() const override { return m_app.m_sceneProps; }
    QObject& connectionContext() override { return m_app; }
    AppMainWindow* mainWindow() const override { return m_app.m_mainWindow.get(); }
    RendererCore* core() const override { return m_app.m_core.get(); }
    nebx::TamiroCore* editingCore() override { return m_app.editing().editingCore(); }
    nebx::AppTimeline& timeline() const override { return m_app.m_timelineController.timeline(); }
    OfflineRenderTaskInfo& currentOfflineJob() override { return m_app.m_offlineJobs.currentOfflineJob(); }

    QSize renderResolution() const override { return m_app.renderResolution(); }
    QSize requestedResolution() const override { return m_app.requestedResolution(); }
    bool offlineSettingsActive() const override { return m_app.offlineSettingsActive(); }
    int chooseDenoiserMode(bool offline) const override { return m_app.m_renderSettings.chooseDenoiserMode(offline); }

    void connectCameraProps() override { m_app.m_cameraController.connectCameraProps(); }
    void onResolutionChange() override { m_app.onResolutionChange(); }
    void placeLightAtCursor(int x, int y, Qt::KeyboardModifiers modifiers, bool commit) override {
        m_app.editing().placeLightAtCursor(x, y, modifiers, commit);
    }

private:
    TamiroApp& m_app;
};

template std::unique_ptr<PreferenceWiringHost>
TamiroApp::makeHost<TamiroApp::AppPreferenceWiringHost, PreferenceWiringHost>();

class TamiroApp::AppRenderSettingsHost final : public RenderSettingsHost {
public:
    explicit AppRenderSettingsHost(TamiroApp& app) : m_app(app) {}

    AppProps* appProps() const override { return m_app.m_appProps; }
    SceneProps* sceneProps() const override { return m_app.m_sceneProps; }
    QObject& connectionContext() override { return m_app; }
    AppMainWindow* mainWindow() const override { return m_app.m_mainWindow.get(); }
    RendererCore* core() const override { return m_app.m_core.get(); }
    nebx::NavigationHost& navigationHost() override { return m_app.m_editingController.navigationHost(); }
    ShortcutKeys& shortcutKeys() override { return m_app.m_shortcutKeys; }

    bool offlineSettingsActive() const override { return m_app.offlineSettingsActive(); }
    const OfflineRenderTaskInfo& currentOfflineJob() const override { return m_app.m_offlineJobs.currentOfflineJob(); }
    uint32_t jobElementFlags() const override { return m_app.m_offlineJobs.jobElementFlags(); }

    void restartFrameTimer() override { m_app.m_frameTimer.restart(1); }

private:
    TamiroApp& m_app;
};

template std::unique_ptr<RenderSettingsHost>
TamiroApp::makeHost<TamiroApp::AppRenderSettingsHost, RenderSettingsHost>();

class TamiroApp::AppEditingControllerHost final : public EditingControllerHost {
public:
    explicit AppEditingControllerHost(TamiroApp& app) : m_app(app) {}

    AppProps* appProps() const override { return m_app.m_appProps; }
    SceneProps* sceneProps() const override { return m_app.m_sceneProps; }
    AppMainWindow* mainWindow() const override { return m_app.m_mainWindow.get(); }
    RendererCore* core() const override { return m_app.m_core.get(); }
    CameraController& cameraController() override { return m_app.m_cameraController; }
    QObject& cameraOwner() override { return m_app; }
    QSize requestedResolution() const override { return m_app.requestedResolution(); }
    ImportState& imports() override { return m_app.m_sceneFiles.imports(); }

    bool loadingScene() const override { return m_app.state() == kStateLoadingScene; }
    bool replayingSceneChanges() const override { return m_app.m_sceneFiles.configLoadDepth > 0; }

    nebx::SceneStateManager& sceneStates() override { return m_app.m_sceneStates->manager(); }
    nebx::SceneStateHost* sceneStateHost() override { return m_app.m_sceneStates.get(); }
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

    void importAstrelPackage(const AstrelImportUserParameters& request) override {
        m_app.onImportAstrelPackage(request);
    }

private:
    TamiroApp& m_app;
};

template std::unique_ptr<EditingControllerHost>
TamiroApp::makeHost<TamiroApp::AppEditingControllerHost, EditingControllerHost>();

// ---- The slots

void TamiroApp::onEditUndo(bool camera) { m_editingController.onEditUndo(camera); }
void TamiroApp::onEditRedo(bool camera) { m_editingController.onEditRedo(camera); }
void TamiroApp::onBeginUndoGroup(const QString& title) { m_editingController.onBeginUndoGroup(title); }
void TamiroApp::onEndUndoGroup() { m_editingController.onEndUndoGroup(); }
void TamiroApp::onSelectParents() { m_editingController.onSelectParents(); }
void TamiroApp::onObjectsToggleVisibility(TsUtils::Table<nebx::MovableUID>* objects, bool visible) {
    m_editingController.onObjectsToggleVisibility(objects, visible);
}
void TamiroApp::onObjectsSelectionChanged(TsUtils::Table<nebx::MovableUID>& objects, nebx::SelectionMode mode) {
    m_editingController.onObjectsSelectionChanged(objects, mode);
}
void TamiroApp::onObjectsSelectionChanged(TsUtils::Table<nebx::MovableUID>& selected,
                                          TsUtils::Table<nebx::MovableUID>& deselected) {
    m_editingController.onObjectsSelectionChanged(selected, deselected);
}
void TamiroApp::onObjectsNew(int type, int lightType, bool disc) {
    m_editingController.onObjectsNew(type, lightType, disc);
}
void TamiroApp::onObjectsDelete(int object, bool withChildren, bool isUserAction) {
    m_editingController.onObjectsDelete(object, withChildren, isUserAction);
}
void TamiroApp::onLoadObjectPivotsSubState() {}
void TamiroApp::onMaterialSelectBy(nebx::MaterialEx* material) { m_editingController.onMaterialSelectBy(material); }
void TamiroApp::onMaterialAssignToSelection(nebx::MaterialEx* material, bool withChildren) {
    m_editingController.onMaterialAssignToSelection(material, withChildren);
}
void TamiroApp::onMaterialDeleteUnusedAstrel() { m_editingController.onMaterialDeleteUnusedAstrel(); }
void TamiroApp::showDuplicateMaterialNameWarning() { m_editingController.showDuplicateMaterialNameWarning(); }
void TamiroApp::onCamNew(nebx::CameraConfig* cam, bool tryToUpdate) { m_editingController.onCamNew(cam, tryToUpdate); }
void TamiroApp::onCamOverwrite(nebx::CameraConfig* cam) { m_editingController.onCamOverwrite(cam); }
void TamiroApp::onCamLoad(nebx::CameraConfig* cam, bool instantly) { m_editingController.onCamLoad(cam, instantly); }
void TamiroApp::onCamDelete(nebx::CameraConfig* cam) { m_editingController.onCamDelete(cam); }
void TamiroApp::onCamRename(nebx::CameraConfig* cam, QString newName) {
    m_editingController.onCamRename(cam, std::move(newName));
}


static_assert(SceneFileAppHost::kLoadingScene == kStateLoadingScene,
              "the controller's loading state is the application's");

class TamiroApp::AppSceneFileHost final : public SceneFileAppHost {
public:
    explicit AppSceneFileHost(TamiroApp& app) : m_app(app) {}

    AppProps* appProps() const override { return m_app.m_appProps; }
    SceneProps* sceneProps() const override { return m_app.m_sceneProps; }
    AppMainWindow* mainWindow() const override { return m_app.m_mainWindow.get(); }
    RendererCore* core() const override { return m_app.m_core.get(); }
    nebx::AppTimeline& timeline() const override { return m_app.m_timelineController.timeline(); }
    nebx::SceneStateManager& sceneStates() const override { return m_app.m_sceneStates->manager(); }
    nebx::UndoStack& undoStack(bool camera) const override { return m_app.editing().undoStack(camera); }
    nebx::ViewportNavigationController* navigationController() const override {
        return m_app.navigationController();
    }
    ApplicationLogSink& log() override { return m_app.m_log; }
    TamiroTelemetry& telemetry() override { return m_app.m_telemetry; }
    LoadedScene& loadedScene() override { return m_app.m_loadedScene; }
    TamiroApp& application() override { return m_app; }

    int32_t state() const override { return m_app.state(); }
    void setState(int32_t state) override { m_app.setState(state); }
    int32_t interactiveState() const override { return m_app.interactiveState(); }
    int32_t& undoSuspended() override { return m_app.m_editingController.undoSuspended; }
    bool playing() const override { return m_app.m_playing; }

    void resetFramesSinceLoad() override { m_app.resetFramesSinceLoad(); }
    void dropBatch() override { m_app.m_sceneStates->batchCapture().reset(); }
    void followLoadedScene() override { m_app.m_sceneStates->followScene(); }
    void syncCameraProperties(bool fromLiveLink) override { m_app.syncCamProps(fromLiveLink); }
    nebx::CameraConfig* createCameraConfig(const QString& name, int sceneCameraIndex,
                                           bool tryToUpdateExisting) override {
        return m_app.m_editingController.createCameraConfig(name, sceneCameraIndex, tryToUpdateExisting);
    }
    std::vector<nebx::CameraConfig*> savedCameras() override { return m_app.editing().savedCameras(); }
    void onResolutionChange(int width, int height) override {
        m_app.onResolutionChange(width, height, false, 0, 0, nullptr);
    }
    void fillObjectTree(int id) override { m_app.editing().fillObjectTree(id); }
    void createLightsUI() override { m_app.editing().createLightsUI(); }
    void refreshMaterialBrowser() override { m_app.editing().refreshMaterialBrowser(); }
    void showGeometryStatistics() override { m_app.showGeometryStatistics(); }
    void restartMouse3D() override {
        if (m_app.m_mouse3DLink.navigation()) m_app.m_mouse3DLink.enable();
    }
    void restartFrameTimer() override { m_app.m_frameTimer.restart(1); }
    bool saveImage(const QString& path) override {
        return m_app.offlineJobs().saveOutput(TsUtils::CharString(pathToBytes(path).constData()), false,
                                              false);
    }

    QScreen* mainWindowScreen() const override { return m_app.m_mainWindowScreen; }
    QSize renderResolution() const override { return m_app.renderResolution(); }
    QSize playbackResolution() const override { return m_app.m_renderSettings.timelineResolution(); }
    uint32_t pauseFlags() const override { return m_app.m_pauseFlags; }
    void setPauseFlags(uint32_t flags) override { m_app.m_pauseFlags = flags; }
    nebx::ObjectRecordTable& objectRecords() override { return m_app.editing().objectRecords(); }
    nebx::TamiroCore* editingCore() override { return m_app.editing().editingCore(); }
    void fillRenderSettingsUsage(RenderSettingsUsage& record) const override {
        m_app.offlineJobs().fillRenderSettingsUsage(record);
    }
    QObject* cameraParent() override { return &m_app; }
    void addSavedCamera(nebx::CameraConfig* camera, bool tryToUpdateExisting) override {
        m_app.onCamNew(camera, tryToUpdateExisting);
    }
    nebx::CameraConfig* findCameraConfig(const QString& name) override {
        return m_app.m_editingController.findCameraConfig(name);
    }
    nebx::CameraAnimation* createCameraAnimation(nebx::CameraConfig* camera) override {
        return m_app.timelineController().createCameraAnimation(camera);
    }
    nebx::CameraTransitionAnimation* createCameraTransition(nebx::CameraAnimation* from) override {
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
    bool appendSceneFile(const QString& file, const float transform[12], bool batch,
                         nebx::AppendedFileRecord* record) override {
        // The application appends itself unless the services bring their own. In a batch the
        // core's finishing work (buffers, light cache) is left to one call after the last file.
        if (m_app.m_services.sceneEditing) return m_app.sceneEditing().appendScene(file, transform);
        return m_app.sceneFiles().appendScene(TsUtils::CharString(pathToBytes(file).constData()), transform,
                                              false, batch, record);
    }

    AstrelClient& astrelClient() override { return m_app.assetLibrary().client(); }
    bool importAstrelAsset(const AstrelImportUserParameters& request, const float transform[12], bool recordImport,
                           bool batch, nebx::AppendedFileRecord* record, bool tellService) override {
        return m_app.assetLibrary().importAsset(request, transform, recordImport, batch, record, tellService);
    }
    void ensureAstrelPackages(std::vector<AstrelDownloadInfo>& missing, int64_t totalBytes) override {
        m_app.assetLibrary().ensurePackages(missing, totalBytes);
    }

    void endEncoding() override { m_app.endEncoding(); }
    void setPlaying(bool on) override { m_app.setPlaying(on); }
    bool walkthroughRecording() const override { return m_app.m_cameraController.walkthroughRecording(); }
    void setWalkthroughRecording(nebx::CameraConfig* camera) override {
        m_app.m_cameraController.setWalkthroughRecording(camera);
    }
    CameraController& cameraController() override { return m_app.m_cameraController; }
    void forgetPlacement() override { m_app.editing().forgetPlacement(); }
    void deleteSavedCameras() override { m_app.editing().deleteSavedCameras(); }
    void closeSceneStates() override { m_app.m_sceneStates->closeScene(); }
    void clearRenderError() override { m_app.m_renderError = false; }

    bool offlineJobRunning() const override { return m_app.m_offlineJobs.currentOfflineJob().isRunning(); }
    void endBatch() override { m_app.onEndBatchOfflineRendering(); }
    void saveOfflineFrame() override { m_app.m_offlineJobs.saveOfflineFrame(true); }
    void endOfflineRendering() override { m_app.m_offlineJobs.endOfflineRendering(false); }
    void clearTasks() override { m_app.m_tasks.clear(); }
    void enqueueTask(const std::shared_ptr<BaseTaskInfo>& task) override { m_app.enqueueTask(task); }
    bool offerToTestRunner(const QString& path) override {
        return m_app.offlineJobs().offerToTestRunner(path);
    }
    void onFocusIn() override { m_app.onFocusIn(); }
    void leavePlacingTool() override { m_app.editing().leavePlacingTool(); }
    void pushUndoAction(nebx::Action* action) override { m_app.editing().pushUndoAction(action); }
    void selectObjectWithoutUndo(int object) override { m_app.editing().selectObjectWithoutUndo(object); }

private:
    TamiroApp& m_app;
};

template std::unique_ptr<SceneFileAppHost>
TamiroApp::makeHost<TamiroApp::AppSceneFileHost, SceneFileAppHost>();

// ---- The File menu's slots

void TamiroApp::onFileNew() { m_sceneFiles.onFileNew(); }
void TamiroApp::onFileOpen(QString fileName) { m_sceneFiles.openSceneFile(fileName); }
bool TamiroApp::onFileOpenConfig(const QString& fileName, bool loadMainScene) {
    return m_sceneFiles.onFileOpenConfig(fileName, loadMainScene);
}
bool TamiroApp::onFileSaveConfig() { return m_sceneFiles.onFileSaveConfig(); }
bool TamiroApp::onFileSaveConfigAs(const QString& fileName) { return m_sceneFiles.onFileSaveConfigAs(fileName); }
void TamiroApp::onFileReloadScene() { m_sceneFiles.onFileReloadScene(); }
void TamiroApp::onFileOpenLocation() { m_sceneFiles.onFileOpenLocation(); }
bool TamiroApp::onFileSaveImage(const QString& fileName) { return m_sceneFiles.onFileSaveImage(fileName); }
bool TamiroApp::onFileSaveImageInDir() { return m_sceneFiles.onFileSaveImageInDir(); }
void TamiroApp::onFileImport(const std::string& filepath, Qt::KeyboardModifiers mods, bool dragDropImport) {
    m_sceneFiles.onFileImport(filepath, mods, dragDropImport);
}

// ---- The host's defaults: what this build has.

bool SceneFileHost::loadSceneChanges(TamiroApp& app, const QString& path, bool loadMainScene, bool full) {
    return app.sceneFiles().loadConfig(path, loadMainScene, full);
}

bool SceneFileHost::saveSceneChanges(TamiroApp& app, const QString& path, bool defaultsOnly, bool statisticsOnly,
                                     bool withCamera) {
    return app.sceneFiles().saveConfig(TsUtils::CharString(path.toUtf8().constData()), defaultsOnly, statisticsOnly,
                                       withCamera);
}

void SceneFileHost::loadDefaultConfig(TamiroApp& app) { app.sceneFiles().loadDefaultConfig(); }

void SceneFileHost::applyDefaultEnvironment(TamiroApp& app) { app.sceneFiles().prepareDefaultEnvironment(); }

void SceneFileHost::endScene(TamiroApp& app) { app.sceneFiles().endScene(); }

void SceneFileHost::showFormatNotice(TamiroApp& app, const QString& path) {
    if (isInterchangeFile(path.toStdString())) app.sceneFiles().showExperimentalFormatNotice();
}

bool SceneFileHost::openUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

// ---- Snapshot jobs

void TamiroApp::onFileAbortSnapshot() { m_sceneFiles.endAbortedSnapshot(false); }

void TamiroApp::onFileAbortSnapshotAndSave() { m_sceneFiles.endAbortedSnapshot(true); }

void TamiroApp::onFileCancelSnapshotOrSequenceDialog() {
    std::lock_guard<std::recursive_mutex> lock(m_appLock);
    m_offlineJobs.currentOfflineJob() = OfflineRenderTaskInfo(-1);
}

void TamiroApp::onStartedBatchSize(int batchSize) {
    if (m_telemetry.enabled) m_telemetry.batch_render_count.push_back(batchSize);
}

// ---- The HDR display switch

void TamiroApp::onPropertyChanged(nebx::Property& property) {
    if (!m_core || !m_core->isPostOption(property, "hdr_on")) return;
    setHdrOutput(m_core->postOption("hdr_on").toBool());
}

void switchHdrOutput(PresentationRenderer& renderer, RendererCore* core, bool on) {
    if (!renderer.hdrOutput()) return;
    renderer.switchHdrOutput(on);
    renderer.rebuildOverlayPipeline();
    if (core) core->setHdrOutput(on);
}

void TamiroApp::setHdrOutput(bool on) {
    if (m_renderer) switchHdrOutput(*m_renderer, m_core.get(), on);
}

// ---- The 3D mouse

class TamiroApp::AppMouse3DLinkHost final : public Mouse3DLinkHost {
public:
    explicit AppMouse3DLinkHost(TamiroApp& app) : m_app(app) {}

    nebx::TamiroCore* core() const override { return m_app.editing().editingCore(); }
    QSize renderResolution() const override { return m_app.renderResolution(); }
    SceneProps* sceneProps() const override { return m_app.sceneProps(); }
    QString commandName(int command) const override {
        return m_app.mainWindow() ? m_app.mainWindow()->commandName(command) : QString();
    }
    int commandShortcut(int command) const override {
        return command > 0 && command < TamiroApp::kCommandCount ? m_app.commandShortcuts().inForce[command]
                                                                 : 0;
    }
    QWidget* viewport() const override { return m_app.mainWindow() ? m_app.mainWindow()->viewportWidget() : nullptr; }

private:
    TamiroApp& m_app;
};

template std::unique_ptr<Mouse3DLinkHost>
TamiroApp::makeHost<TamiroApp::AppMouse3DLinkHost, Mouse3DLinkHost>();

static_assert(OfflineJobHost::kUserPause == TamiroApp::kUserPause,
              "the jobs' pause bit is the application's");

class TamiroApp::AppJobHost final : public OfflineJobHost {
public:
    explicit AppJobHost(TamiroApp& app) : m_app(app) {}

    AppProps* appProps() const override { return m_app.m_appProps; }
    SceneProps* sceneProps() const override { return m_app.m_sceneProps; }
    AppMainWindow* mainWindow() const override { return m_app.m_mainWindow.get(); }
    PresentationRenderer* renderer() const override { return m_app.m_renderer.get(); }
    RendererCore* core() const override { return m_app.m_core.get(); }
    nebx::AppTimeline* timeline() const override { return &m_app.m_timelineController.timeline(); }
    const AppServices& services() const override { return m_app.m_services; }
    ApplicationLogSink& log() override { return m_app.m_log; }
    TamiroTelemetry& telemetry() override { return m_app.m_telemetry; }
    std::recursive_mutex& appLock() override { return m_app.m_appLock; }

    bool renderingInteractive() const override {
        const int32_t state = m_app.state();
        return state == kStateRenderingInteractive || state == kStateRenderingInteractivePaused;
    }
    void setRenderingOffline(bool paused) override {
        m_app.setState(paused ? kStateRenderingOfflinePaused : kStateRenderingOffline);
    }
    void setRenderingInteractive() override { m_app.setState(m_app.interactiveState()); }
    uint32_t pauseFlags() const override { return m_app.m_pauseFlags; }
    void setPauseFlags(uint32_t flags) override { m_app.m_pauseFlags = flags; }
    bool playing() const override { return m_app.m_playing; }
    void onToggleAnimation(bool play) override { m_app.onToggleAnimation(play); }
    LiveLinkInfo liveLinkInfo() const override { return m_app.liveLink().info(); }
    QSize requestedResolution() const override { return m_app.requestedResolution(); }
    QSize renderResolution() const override { return m_app.renderResolution(); }
    uint32_t snapshotElementMask() const override { return m_app.m_snapshotElementMask; }
    const std::vector<QByteArray>& jobInputs() const override { return m_app.jobInputs(); }
    double loadSeconds() const override { return m_app.m_loadedScene.loadSeconds(); }
    nebx::RenderStatistics& statistics() override { return m_app.m_statistics; }

    int chooseDenoiserMode(bool offline) const override { return m_app.m_renderSettings.chooseDenoiserMode(offline); }
    bool changeResolution(int width, int height, bool offline, uint32_t elementFlags, int matteCount,
                          bool showRefusal) override {
        return m_app.m_renderSettings.changeResolution(width, height, offline, elementFlags, matteCount, nullptr, showRefusal);
    }
    void clearTasks() override { m_app.m_tasks.clear(); }
    void stopIdleTick() override {
        if (m_app.m_idleTimer) QObject::disconnect(m_app.m_idleTimer, nullptr, &m_app, nullptr);
    }
    bool loadScene(const QString& rootFile, const QString& configFile, int mode) override {
        return m_app.sceneFiles().loadScene(rootFile, configFile, mode);
    }
    bool loadConfig(const QString& path, bool openRoot, bool withCameras) override {
        return m_app.sceneFiles().loadConfig(path, openRoot, withCameras);
    }
    bool startSequenceVideo(const QString& file) override { return m_app.startEncoding(true, file, false); }
    bool finishVideo() override { return m_app.m_videoCapture.finishEncoding(); }
    bool recordVideoFrame() override { return m_app.m_videoCapture.recordVideoFrame(); }

    bool sequenceRunning() const override {
        const OfflineRenderTaskInfo& job = m_app.m_offlineJobs.currentOfflineJob();
        return job.isRunning() && job.isSequence();
    }

private:
    TamiroApp& m_app;
};

template std::unique_ptr<OfflineJobHost> TamiroApp::makeHost<TamiroApp::AppJobHost, OfflineJobHost>();

void TamiroApp::onOfflineRenderingCanceled() { m_offlineJobs.cancelRunningJob(); }

bool TamiroApp::startEncoding(bool useEngineResolution, const QString& fileName, bool generateFilename) {
    return m_videoCapture.startEncoding(useEngineResolution, fileName, generateFilename);
}

void TamiroApp::endEncoding() { (void)m_videoCapture.finishEncoding(); }

class TamiroApp::AppLiveLinkHost final : public LiveLinkHost {
public:
    explicit AppLiveLinkHost(TamiroApp& app) : m_app(app) {}

    AppProps* appProps() const override { return m_app.m_appProps; }
    AppMainWindow* mainWindow() const override { return m_app.m_mainWindow.get(); }

    LiveLinkMonitor* monitor() const override { return m_app.m_services.liveLink.get(); }
    void startServers(int port) override {
        if (m_app.m_services.startLiveLinkServers) m_app.m_services.startLiveLinkServers(port);
    }
    void stopServers() override {
        if (m_app.m_services.stopLiveLinkServers) m_app.m_services.stopLiveLinkServers();
    }

    bool idlePaused() const override { return (m_app.m_pauseFlags & kIdlePause) != 0; }
    void onFocusIn() override { m_app.onFocusIn(); }
    void loadLiveLinkScene(int mode) override { m_app.sceneFiles().loadScene(QString(), QString(), mode); }
    void liveLinkToggled(const LiveLinkInfo& info) override { Q_EMIT m_app.liveLinkToggled(info); }

    RendererCore* core() const override { return m_app.m_core.get(); }
    nebx::CameraConfig* createCameraConfig(const QString& name, int sceneCameraIndex,
                                           bool tryToUpdateExisting) override {
        return m_app.m_editingController.createCameraConfig(name, sceneCameraIndex, tryToUpdateExisting);
    }
    nebx::SavedCameraCommands& savedCameraCommands() override {
        return m_app.editing().savedCameraCommands();
    }
    bool offlineJobRunning() const override { return m_app.m_offlineJobs.currentOfflineJob().isRunning(); }
    bool offlineSettingsActive() const override { return m_app.offlineSettingsActive(); }
    QSize fitRenderResolution(int width, int height, bool offline, bool quiet) const override {
        return m_app.m_renderSettings.fitRenderResolution(width, height, offline, quiet);
    }
    QSize renderResolution() const override { return m_app.renderResolution(); }
    void onResolutionChange(int width, int height, bool offline) override {
        m_app.onResolutionChange(width, height, offline, 0, 0, nullptr);
    }

private:
    TamiroApp& m_app;
};

template std::unique_ptr<LiveLinkHost> TamiroApp::makeHost<TamiroApp::AppLiveLinkHost, LiveLinkHost>();

void TamiroApp::onStartLiveLinkServer() { m_liveLink.startServers(); }
void TamiroApp::onStopLiveLinkServer() { m_liveLink.stopServers(); }
void TamiroApp::onChangeLiveLinkPort() { m_liveLink.changePort(); }

class TamiroApp::AppAssetLibraryHost final : public AssetLibraryHost {
public:
    explicit AppAssetLibraryHost(TamiroApp& app) : m_app(app) {}

    LiveLinkInfo liveLinkInfo() const override { return m_app.liveLink().info(); }
    TamiroTelemetry& telemetry() override { return m_app.m_telemetry; }
    std::vector<nebx::AppendedFileRecord>& importList() override { return m_app.m_sceneFiles.importList; }
    // The scene files controller keeps them: they are counted in the saved file's statistics and
    // go with the scene.
    bool packageImported(const QString& key) const override {
        return m_app.m_sceneFiles.holdsAstrelPackage(key);
    }
    void notePackageImported(const QString& key) override { m_app.m_sceneFiles.noteAstrelPackage(key); }

    bool setEnvironmentImage(const QString& file) override {
        return m_app.m_core && m_app.m_core->setRendererOption("env_image_path", file);
    }
    bool appendSceneFile(const QString& file, const float transform[12], nebx::AppendedFileRecord* record) override {
        return m_app.m_sceneFileAppHost->appendSceneFile(file, transform, false, record);
    }
    bool appendPackage(const AstrelImportUserParameters& request, const AstrelPackageInfo& package,
                       const float transform[12], bool recordImport, nebx::AppendedFileRecord* record) override {
        return m_app.sceneFiles().appendAstrelAsset(request, package, transform, recordImport, false, record);
    }

    int ask(const QString& title, const QString& text, int buttons, int consoleAnswer, AppMessageKind kind) override {
        return m_app.m_sceneFiles.ask(title, text, buttons, consoleAnswer, kind);
    }
    void warn(const QString& title, const QString& text, bool printInConsole) override {
        m_app.m_sceneFiles.warn(title, text, printInConsole);
    }
    void status(const QString& text, int timeoutMs, bool processEvents) override {
        m_app.m_sceneFiles.status(text, timeoutMs, processEvents);
    }
    std::unique_ptr<DownloadProgressView> downloadView(const std::vector<AstrelDownloadInfo>& downloads) override {
        const ImportChoosers& choosers = m_app.m_sceneFiles.imports().choosers;
        return choosers.downloadDialog ? choosers.downloadDialog(downloads) : nullptr;
    }

private:
    TamiroApp& m_app;
};

template std::unique_ptr<AssetLibraryHost>
TamiroApp::makeHost<TamiroApp::AppAssetLibraryHost, AssetLibraryHost>();

void TamiroApp::onImportAstrelPackage(const kestrix::AstrelImportUserParameters& request) {
    m_assetLibrary.onImportRequest(request);
}
void TamiroApp::onAstrelBrowser(Qt::DockWidgetArea area) { m_assetLibrary.onBrowserDocked(area); }

// ---- The update check's and the usage statistics' wiring

class TamiroApp::AppUsageWiringHost final : public UsageWiringHost {
public:
    explicit AppUsageWiringHost(TamiroApp& app) : m_app(app) {}

    AppProps* appProps() const override { return m_app.m_appProps; }
    SceneProps* sceneProps() const override { return m_app.m_sceneProps; }
    QObject& connectionContext() override { return m_app; }
    QObject* window() const override { return m_app.m_mainWindow ? m_app.m_mainWindow->window() : nullptr; }
    TamiroTelemetry& telemetry() override { return m_app.m_telemetry; }
    void followViewportCopies(std::function<void()> copied) override {
        QObject::connect(&m_app, &TamiroApp::viewportCopied, &m_app, std::move(copied));
    }
    void followLiveLinkToggles(std::function<void(bool connected)> toggled) override {
        QObject::connect(&m_app, &TamiroApp::liveLinkToggled, &m_app,
                         [toggled = std::move(toggled)](const LiveLinkInfo& info) { toggled(info.connected); });
    }

private:
    TamiroApp& m_app;
};

template std::unique_ptr<UsageWiringHost> TamiroApp::makeHost<TamiroApp::AppUsageWiringHost, UsageWiringHost>();

class TamiroApp::AppWindowAdapter final : public AppWindowHost {
public:
    explicit AppWindowAdapter(TamiroApp& app)
        : AppWindowHost(app.commandShortcuts().inForce, app.commandShortcuts().defaults, m_gridOverlay),
          m_app(app) {}

    // ---- AppFileCommands
    void onFileNew() override { m_app.onFileNew(); }
    void onFileOpen(QString fileName) override { m_app.onFileOpen(fileName); }
    bool onFileOpenConfig(const QString& fileName, bool loadMainScene) override {
        return m_app.onFileOpenConfig(fileName, loadMainScene);
    }
    bool onFileSaveConfig() override { return m_app.onFileSaveConfig(); }
    bool onFileSaveConfigAs(const QString& fileName) override { return m_app.onFileSaveConfigAs(fileName); }
    void onFileImport(const std::string& filepath, Qt::KeyboardModifiers mods, bool dragDropImport) override {
        m_app.onFileImport(filepath, mods, dragDropImport);
    }
    void onFileReloadScene() override { m_app.onFileReloadScene(); }
    void onFileOpenLocation() override { m_app.onFileOpenLocation(); }
    bool onFileSaveImage(const QString& fileName) override { return m_app.onFileSaveImage(fileName); }
    bool onFileSaveImageInDir() override { return m_app.onFileSaveImageInDir(); }
    void onFileAbortSnapshot() override { m_app.onFileAbortSnapshot(); }
    void onFileAbortSnapshotAndSave() override { m_app.onFileAbortSnapshotAndSave(); }
    void onFileCancelSnapshotOrSequenceDialog() override { m_app.onFileCancelSnapshotOrSequenceDialog(); }
    bool saveDefaultConfig() override { return m_app.sceneFiles().saveDefaultConfig(); }
    bool acceptDroppedFile(const std::string& path, bool allowImages) override {
        return m_app.m_sceneFiles.acceptDroppedFile(path, allowImages);
    }

    // ---- AppEditingCommands
    void pushUndoAction(nebx::Action* action, bool camera) override {
        m_app.editing().pushUndoAction(action, camera);
    }
    bool setPropertyWithUndo(const QByteArray& name, const QVariant& value, bool camera) override {
        return m_app.editing().setPropertyWithUndo(name, value, camera);
    }
    void onEditUndo(bool camera) override { m_app.onEditUndo(camera); }
    void onEditRedo(bool camera) override { m_app.onEditRedo(camera); }
    bool sceneHasUnsavedChanges() const override { return m_app.editing().sceneUndoStack().isModified(); }
    void onObjectsNew(nebx::ObjectType type, nebx::LightType lightType, bool discLight) override {
        m_app.onObjectsNew(type, lightType, discLight);
    }
    void onObjectsDelete(nebx::MovableUID object, bool withChildren, bool isUserAction) override {
        m_app.onObjectsDelete(object, withChildren, isUserAction);
    }
    void onObjectsSelectionChanged(TsUtils::Table<nebx::MovableUID>& selected,
                                   TsUtils::Table<nebx::MovableUID>& deselected) override {
        m_app.onObjectsSelectionChanged(selected, deselected);
    }
    void onObjectsToggleVisibility(TsUtils::Table<nebx::MovableUID>* objects, bool visible) override {
        m_app.onObjectsToggleVisibility(objects, visible);
    }
    void onSelectParents() override { m_app.onSelectParents(); }
    bool visitObjectTree(const ObjectVisitor& before, const ObjectVisitor& after, int32_t id,
                         bool onlyExisting) override {
        return m_app.editing().visitObjectTree(before, after, id, onlyExisting);
    }
    void leavePlacingTool() override { m_app.editing().leavePlacingTool(); }
    const ManipulatorValues& manipulator() const override { return m_app.editing().manipulator(); }
    void beginManipulatorEdit() override { m_app.editing().beginManipulatorEdit(); }
    void commitManipulatorEdit(bool pivot) override { m_app.editing().commitManipulatorEdit(pivot); }
    void applyPanelTransform(const float translation[3], const float rotationDeg[3], const float scale[3],
                             const float pivot[3]) override {
        m_app.editing().applyPanelTransform(translation, rotationDeg, scale, pivot);
    }
    void setSelectionPivots(const float v[3], bool offsetMode, bool world) override {
        m_app.editing().movePivots(v, offsetMode, world);
    }
    void refreshTransformPanel(int component) override { m_app.editing().refreshTransformPanel(component); }
    nebx::SceneStateManager& sceneStates() const override { return m_app.m_sceneStates->manager(); }
    nebx::SceneStateHost& sceneStateHost() const override { return m_app.sceneStateHost(); }
    nebx::Action* createSceneStateWithUndo(const QString& name, int index, bool push) override {
        return m_app.editing().createSceneStateWithUndo(name, index, push);
    }
    void onSunGeoAnimationToggled(nebx::MovableUID sunUid, bool enabled) override {
        m_app.onSunGeoAnimationToggled(sunUid, enabled);
    }
    void onSunGeoAnimationUpdated(nebx::MovableUID sunUid, bool startKeyframe) override {
        m_app.onSunGeoAnimationUpdated(sunUid, startKeyframe);
    }
    PropertyUILinksManager& propertyLinks() const override { return m_app.propertyLinks(); }

    // ---- AppCameraCommands
    nebx::CameraConfig* createCameraConfig(const QString& name, int sceneCameraIndex,
                                           bool tryToUpdateExisting) override {
        return m_app.m_editingController.createCameraConfig(name, sceneCameraIndex, tryToUpdateExisting);
    }
    nebx::CameraConfig* findCameraConfig(const QString& name) override {
        return m_app.m_editingController.findCameraConfig(name);
    }
    QStringList cameraConfigNames() override { return m_app.m_editingController.cameraConfigNames(); }
    QVector<nebx::CameraConfig*>& cameraConfigs() override { return m_app.editing().cameraConfigs(); }
    nebx::SavedCameraCommands& savedCameraCommands() override {
        return m_app.editing().savedCameraCommands();
    }
    void onCamLoad(nebx::CameraConfig* cam, bool instantly) override { m_app.onCamLoad(cam, instantly); }
    void onCamOverwrite(nebx::CameraConfig* cam) override { m_app.onCamOverwrite(cam); }
    void onCamDelete(nebx::CameraConfig* cam) override { m_app.onCamDelete(cam); }
    void onCamRename(nebx::CameraConfig* cam, QString newName) override { m_app.onCamRename(cam, newName); }
    CameraController& cameraController() override { return m_app.cameraController(); }
    nebx::ViewportNavigationController* navigationController() const override {
        return m_app.navigationController();
    }
    void onFlipUpAxis() override { m_app.onFlipUpAxis(); }
    void onFrameView() override { m_app.onFrameView(); }
    void onRecordWalkthrough(bool checked) override { m_app.onRecordWalkthrough(checked); }
    nebx::AppTimeline& timeline() const override { return m_app.timelineController().timeline(); }
    nebx::CameraAnimation* createCameraAnimation(nebx::CameraConfig* camera) override {
        return m_app.timelineController().createCameraAnimation(camera);
    }
    nebx::CameraTransitionAnimation* createCameraTransition(nebx::CameraAnimation* from,
                                                            nebx::CameraAnimation* to) override {
        return m_app.timelineController().createCameraTransition(from, to);
    }
    nebx::NullAnimation* createNullAnimation() override {
        return m_app.timelineController().createNullAnimation();
    }
    void onToggleAnimation(bool play) override { m_app.onToggleAnimation(play); }
    void onTimelineResolutionChange(int width, int height, bool fromConfig) override {
        m_app.onTimelineResolutionChange(width, height, fromConfig);
    }

    // ---- AppMaterialCommands
    void onMaterialSelectBy(nebx::Material* material) override { m_app.onMaterialSelectBy(material); }
    void onMaterialAssignToSelection(nebx::Material* material, bool withChildren) override {
        m_app.onMaterialAssignToSelection(material, withChildren);
    }
    void onMaterialDeleteUnusedAstrel() override { m_app.onMaterialDeleteUnusedAstrel(); }
    void showDuplicateMaterialNameWarning() override { m_app.showDuplicateMaterialNameWarning(); }
    nebx::MaterialEx* selectedObjectMaterial() override { return m_app.editing().selectedObjectMaterial(); }
    void importDroppedAstrelAsset(const QByteArray& text) override {
        m_app.editing().importDroppedAstrelAsset(text);
    }
    bool isAstrelMaterialPackage(const QString& packageId) override {
        return m_app.assetLibrary().isMaterialPackage(packageId);
    }
    bool beginAstrelMaterialDrag(const AstrelImportUserParameters& parameters) override {
        return m_app.sceneFiles().beginAstrelMaterialDrag(parameters);
    }
    void dropAstrelAsset(const std::string& text) override { m_app.sceneFiles().dropAstrelAsset(text); }
    AstrelClient& astrelClient() override { return m_app.assetLibrary().client(); }
    void onAstrelBrowser(Qt::DockWidgetArea area) override { m_app.onAstrelBrowser(area); }
    ImportState& imports() override { return m_app.m_sceneFiles.imports(); }

    // ---- AppSettingsCommands
    void resetShortcutsToDefaults() override { m_app.commandShortcuts().resetToDefaults(); }
    void onNavigationPresetChanged(int value) override { m_app.onNavigationPresetChanged(value); }
    AppProps* appProps() const override { return m_app.appProps(); }
    SceneProps* sceneProps() const override { return m_app.sceneProps(); }
    TsUtils::Table<int32_t>& deviceSelection() override { return m_app.deviceSelection(); }
    void onDeviceSelection(const QVector<int>& newSelection) override {
        m_app.onDeviceSelection(newSelection);
    }
    ApplicationLogSink& log() override { return m_app.log(); }
    TamiroTelemetry& telemetry() override { return m_app.telemetry(); }
    bool usageStatisticsEnabled() const override { return m_app.usageStatisticsEnabled(); }
    UpdateChecker* updateChecker() const override { return m_app.updateChecker(); }
    void onStartLiveLinkServer() override { m_app.onStartLiveLinkServer(); }
    void onStopLiveLinkServer() override { m_app.onStopLiveLinkServer(); }
    void onChangeLiveLinkPort() override { m_app.onChangeLiveLinkPort(); }
    void connectLiveLinkToggled(QObject* receiver,
                                std::function<void(const LiveLinkInfo&)> handler) override {
        QObject::connect(&m_app, &TamiroApp::liveLinkToggled, receiver, std::move(handler));
    }

    // ---- AppViewportCommands
    PresentationRenderer* renderer() const override { return m_app.renderer(); }
    RendererCore* core() const override { return m_app.core(); }
    AppMainWindow* mainWindow() const override { return m_app.mainWindow(); }
    QScreen* mainWindowScreen() const override { return m_app.mainWindowScreen(); }
    QSize renderResolution() const override { return m_app.renderResolution(); }
    void setViewportSize(int width, int height) override { m_app.setViewportSize(width, height); }
    void onResolutionChange(int width, int height, bool offline, uint elementFlags, int numMattes,
                            const nebx::DenoiserMode* denoiserMode) override {
        m_app.onResolutionChange(width, height, offline, elementFlags, numMattes, denoiserMode);
    }
    void onResolutionFilterChanged(ResolutionFilter value) override {
        m_app.onResolutionFilterChanged(value);
    }
    uint32_t pauseFlags() const override { return m_app.pauseFlags(); }
    void onPauseRender(uint newPauseFlags) override { m_app.onPauseRender(newPauseFlags); }
    void onViewportKeyEvent(QKeyEvent* event) override { m_app.cameraController().onViewportKeyEvent(event); }
    void onViewportMouseEvent(QMouseEvent* event) override {
        m_app.cameraController().onViewportMouseEvent(event);
    }
    void onViewportWheelEvent(QWheelEvent* event) override {
        m_app.cameraController().onViewportWheelEvent(event);
    }
    void beginViewportHover() override { m_app.sceneFiles().beginViewportHover(); }
    void endViewportHover(bool dropped) override { m_app.sceneFiles().endViewportHover(dropped); }
    void setOverlayShown(bool shown) override { m_app.setOverlayShown(shown); }
    bool overlayShown() const override { return m_app.overlayShown(); }
    // Hands the settings to the renderer (nothing without a core).
    void applyGridOverlay() override {
        if (!m_app.m_core) return;
        m_app.m_core->setGridOverlay(gridOverlay.enabled, gridOverlay.type, gridOverlay.flipHorizontally,
                                     gridOverlay.flipVertically, gridOverlay.color, gridOverlay.lineWidth);
    }
    bool startEncoding(bool useEngineResolution, const QString& fileName, bool generateFilename) override {
        return m_app.startEncoding(useEngineResolution, fileName, generateFilename);
    }
    void endEncoding() override { m_app.endEncoding(); }
    void onStartedBatchSize(int batchSize) override { m_app.onStartedBatchSize(batchSize); }

    // ---- AppWindowHost
    QObject& connectionContext() override { return m_app; }
    TamiroApp* application() override { return &m_app; }

private:
    TamiroApp& m_app;
    // What the viewport's composition guide shows; the window's panel writes it through the
    // base's reference, which only binds it during construction.
    GridOverlaySettings m_gridOverlay;
};

AppWindowHost& TamiroApp::windowHost() {
    if (!m_windowHost) m_windowHost = std::make_unique<AppWindowAdapter>(*this);
    return *m_windowHost;
}

}  // namespace kestrix

