// The application's side of its controllers: the hosts through which they reach the
// application, and the slots, timeline handlers and viewport entry points that hand their work
// to them.
#include <QObject>
#include <QString>
#include <QStringList>

#include "src/animation/application_animations.h"
#include "src/app/camera_controller.h"
#include "src/app/camera_host.h"
#include "src/app/preference_wiring.h"
#include "src/app/preference_wiring_host.h"
#include "src/app/scene_states_controller.h"
#include "src/app/scene_states_controller_host.h"
#include "src/app/shortcut_keys.h"
#include "src/app/shortcut_keys_host.h"
#include "src/app/tamiro_app.h"
#include "src/app/timeline_controller.h"
#include "src/app/timeline_controller_host.h"
#include "src/editing/saved_camera_commands.h"

namespace kestrix {

// Pause flags cross the host as a bare uint32_t, with no translation in pauseFlags() or
// setPauseFlags(), so both sides must give the same bit the same meaning. A mismatch in either of
// these two bits stops the build here; no other bit is compared.
static_assert(CameraHost::kUserPause == TamiroApp::kUserPause && CameraHost::kIdlePause == TamiroApp::kIdlePause,
              "the controller's pause bits are the application's");

// Being nested in TamiroApp, the adapter can read the application's private members without the
// application widening its public interface. It keeps no state beyond the reference, so each call
// sees the application as it is at that moment.
class TamiroApp::AppCameraHost final : public CameraHost {
public:
    explicit AppCameraHost(TamiroApp& app) : m_app(app) {}

    AppProps* appProps() const override { return m_app.m_appProps; }
    SceneProps* sceneProps() const override { return m_app.m_sceneProps; }
    // Pointers taken with get() are borrowed: the application keeps ownership, and the caller must
    // neither delete them nor assume they are set. Other hosts below test the same window and core
    // for null before using them.
    AppMainWindow* mainWindow() const override { return m_app.m_mainWindow.get(); }
    PresentationRenderer* renderer() const override { return m_app.m_renderer.get(); }
    RendererCore* core() const override { return m_app.m_core.get(); }
    nebx::TamiroCore* editingCore() override { return m_app.editingCore(); }
    nebx::ViewportNavigationController* navigationController() const override {
        return m_app.m_navigationController.get();
    }
    nebx::Mouse3DNavigation* mouse3D() const override { return m_app.m_mouse3D.get(); }
    nebx::SceneStateManager& sceneStates() const override { return m_app.sceneStates(); }
    // The timeline is reached through the timeline controller, so that controller must already be
    // constructed when this is called.
    nebx::AppTimeline& timeline() const override { return m_app.m_timelineController.timeline(); }
    nebx::CameraTransitionHost& cameraTransitionHost() override { return m_app.cameraTransitionHost(); }
    // When the application serves as the context object of a Qt connection, Qt drops the
    // connection once the application is destroyed, so a lambda connected this way cannot run
    // after it.
    QObject& connectionContext() override { return m_app; }

    bool loadingScene() const override { return m_app.state() == kStateLoadingScene; }
    uint32_t pauseFlags() const override { return m_app.m_pauseFlags; }
    // Replaces the whole word rather than adding to it. To add the idle pause to a user pause,
    // pass pauseFlags() | kIdlePause; passing kIdlePause alone would clear the user bit. Nothing
    // but the member is touched here, while onPauseRender() goes through the application's own
    // slot.
    void setPauseFlags(uint32_t flags) override { m_app.m_pauseFlags = flags; }
    const OfflineRenderTaskInfo& currentOfflineJob() const override { return m_app.m_currentOfflineJob; }
    bool playing() const override { return m_app.m_playing; }
    bool walkthroughRecording() const override { return m_app.m_recordingWalkthrough; }
    LiveLinkInfo liveLinkInfo() const override { return m_app.liveLinkInfo(); }
    TamiroTelemetry& telemetry() override { return m_app.m_telemetry; }
    ImportState& imports() override { return m_app.m_import; }
    // Hands out a bare pointer into the application's table, with no length, so the caller has to
    // keep its index within the table's bounds.
    const int32_t* shortcutKeys() const override { return m_app.m_shortcutKeys.inForce; }
    QSize renderResolution() const override { return m_app.renderResolution(); }
    QObject* pickTarget() const override { return m_app.m_pickTarget.data(); }
    bool overlayUnlocked() override { return m_app.overlayUnlocked(); }

    void pushUndoAction(nebx::Action* action, bool camera) override { m_app.pushUndoAction(action, camera); }
    void mergeOrPush(nebx::Action* action, bool camera) override { m_app.mergeOrPush(action, camera); }
    bool setPropertyWithUndo(const QByteArray& name, const QVariant& value, bool camera) override {
        return m_app.setPropertyWithUndo(name, value, camera);
    }
    void recordMouseCameraMove(const nebx::CameraTransform& savedCamera, float savedRoll) override {
        m_app.recordMouseCameraMove(savedCamera, savedRoll);
    }
    std::vector<nebx::CameraConfig*> savedCameras() override { return m_app.savedCameras(); }
    nebx::SavedCameraCommands& savedCameraCommands() override { return m_app.savedCameraCommands(); }
    // The editing test comes first, so savedCameraCommands() is not called at all when m_editing
    // is unset. Callers must accept null as the answer for "no camera is being recorded".
    nebx::CameraConfig* recordedCamera() override {
        return m_app.m_editing ? m_app.savedCameraCommands().recording.data() : nullptr;
    }
    nebx::CameraConfig* createCameraConfig(const QString& name, int sceneCameraIndex,
                                           bool tryToUpdateExisting) override {
        return m_app.createCameraConfig(name, sceneCameraIndex, tryToUpdateExisting);
    }
    void setWalkthroughRecording(nebx::CameraConfig* camera) override { m_app.setWalkthroughRecording(camera); }
    void onCamLoad(nebx::CameraConfig* camera, bool instantly) override { m_app.onCamLoad(camera, instantly); }
    void onCamOverwrite(nebx::CameraConfig* camera) override { m_app.onCamOverwrite(camera); }

    // Narrows the application's longer call to a plain size change: only width and height vary,
    // and the remaining arguments are fixed at false, 0, 0 and null.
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
        m_app.onObjectsSelectionChanged(objects, mode);
    }
    void onSelectParents() override { m_app.onSelectParents(); }
    void setPickTarget(QWidget* target) override { m_app.setPickTarget(target); }
    void refreshTransformPanel(int component) override { m_app.refreshTransformPanel(component); }
    void onGizmoMouse(int x, int y, Qt::KeyboardModifiers modifiers) override { m_app.onGizmoMouse(x, y, modifiers); }
    void placeLightAtCursor(int x, int y, Qt::KeyboardModifiers modifiers, bool commit) override {
        m_app.placeLightAtCursor(x, y, modifiers, commit);
    }
    void previewMaterialDrag(int x, int y, Qt::KeyboardModifiers modifiers) override {
        m_app.previewMaterialDrag(x, y, modifiers);
    }
    void newLightOfLastType() override { m_app.newLightOfLastType(); }
    void growPreviewLight(double steps) override { m_app.growPreviewLight(steps); }
    void cloneSelection() override { m_app.cloneSelection(); }
    void levelCamera() override { m_app.levelCamera(); }
    // Emits the application's signal on its behalf, so listeners connect to the application and
    // need not know the controller. Slots connected directly run before this call returns.
    void viewportCopied() override { Q_EMIT m_app.viewportCopied(); }

private:
    // A reference, not ownership: the host must not be used after the application is gone.
    TamiroApp& m_app;
};

// Only the address of the application is stored here, so building the host reads none of its
// members; the host's methods do, and need them ready. The caller owns the result and deletes it
// through CameraHost, which therefore needs a virtual destructor.
std::unique_ptr<CameraHost> TamiroApp::makeCameraHost() { return std::make_unique<AppCameraHost>(*this); }

// ---- The slots and timeline handlers

void TamiroApp::syncCamProps(bool fromLiveLink) { m_cameraController.syncCameraProperties(fromLiveLink); }
// sender() has to be read here, because the application is the object whose slot the signal
// invoked. It names the transition that ticked, and is null when the method is called directly
// instead of through a signal.
void TamiroApp::onCameraTransitionTime(double timeSec) { m_cameraController.onCameraTransitionTime(sender(), timeSec); }
// Several animations can share this slot; passing sender() along lets the controller tell which
// one the time belongs to. The connection is made in followCameraAnimation() below.
void TamiroApp::onCameraAnimationTime(double timeSec) { m_cameraController.onCameraAnimationTime(sender(), timeSec); }
void TamiroApp::onRestoreSceneCamera() { m_cameraController.onRestoreSceneCamera(); }
void TamiroApp::onFrameView() { m_cameraController.onFrameView(); }
void TamiroApp::onFirstPerson(bool checked) { m_cameraController.onFirstPerson(checked); }
void TamiroApp::onFPSNavigation(bool enable) { m_cameraController.onFPSNavigation(enable); }
void TamiroApp::onRecordWalkthrough(bool checked) { m_cameraController.onRecordWalkthrough(checked); }
void TamiroApp::onFlipUpAxis() { m_cameraController.onFlipUpAxis(); }
void TamiroApp::onFocusOut() { m_cameraController.onFocusOut(); }

// ---- The viewport's entry points

void TamiroApp::onViewportKeyEvent(QKeyEvent* event) { m_cameraController.onViewportKeyEvent(event); }
void TamiroApp::onViewportMouseEvent(QMouseEvent* event) { m_cameraController.onViewportMouseEvent(event); }
void TamiroApp::onViewportWheelEvent(QWheelEvent* event) { m_cameraController.onViewportWheelEvent(event); }
void TamiroApp::clearSelection() { m_cameraController.clearSelection(); }

// ---- The timeline controller

class TamiroApp::AppTimelineHost final : public TimelineControllerHost {
public:
    explicit AppTimelineHost(TamiroApp& app) : m_app(app) {}

    // A QObject given this parent is deleted along with the application, if not earlier.
    QObject& itemParent() override { return m_app; }
    AppProps* appProps() const override { return m_app.m_appProps; }
    // Call once per animation: a second call would add a second connection, and each time change
    // would then run the slot twice. Qt removes the connection when either end is destroyed.
    void followCameraAnimation(nebx::CameraAnimation& animation) override {
        QObject::connect(&animation, &nebx::Animation::timeChanged, &m_app, &TamiroApp::onCameraAnimationTime);
    }
    // Uses the same timeChanged signal as above but a different slot, so the camera controller
    // receives transition time and animation time through separate methods.
    void followCameraTransition(nebx::CameraTransitionAnimation& transition) override {
        QObject::connect(&transition, &nebx::Animation::timeChanged, &m_app, &TamiroApp::onCameraTransitionTime);
    }
    // Null while there is no renderer core, so callers must check before using the scene.
    nebx::Scene* scene() const override { return m_app.m_core ? m_app.m_core->scene() : nullptr; }
    // Without a main window the text is dropped, not queued for later.
    void showStatusMessage(const QString& text, int timeoutMs) override {
        if (m_app.m_mainWindow) m_app.m_mainWindow->showStatusMessage(text, timeoutMs);
    }

private:
    TamiroApp& m_app;
};

std::unique_ptr<TimelineControllerHost> TamiroApp::makeTimelineHost() {
    return std::make_unique<AppTimelineHost>(*this);
}

// The sun travels as a uid and nothing is looked up here; resolving it is left to the controller.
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

    // Either mode is enough: first person off and walk on still gives true. The answer comes live
    // from the camera controller, which must exist before the shortcut code asks.
    bool navigationModeActive() const override {
        return m_app.m_cameraController.firstPersonNavigation() || m_app.m_cameraController.walkNavigation();
    }
    AppProps* appProps() const override { return m_app.m_appProps; }
    // A key that arrives while there is no main window is not remembered here, so it has to be
    // applied again once the window exists.
    void applyCommandShortcut(int id, int32_t key) override {
        if (m_app.m_mainWindow) m_app.m_mainWindow->applyCommandShortcut(id, key);
    }

private:
    TamiroApp& m_app;
};

std::unique_ptr<ShortcutKeysHost> TamiroApp::makeShortcutKeysHost() {
    return std::make_unique<AppShortcutKeysHost>(*this);
}

// ---- The scene-states controller

class TamiroApp::AppSceneStatesHost final : public SceneStatesControllerHost {
public:
    explicit AppSceneStatesHost(TamiroApp& app) : m_app(app) {}

    RendererCore* core() const override { return m_app.m_core.get(); }
    nebx::TamiroCore* editingCore() override { return m_app.editingCore(); }
    AppProps* appProps() const override { return m_app.m_appProps; }
    // undoSuspended works as a depth, not a switch: at 2, one release leaves 1 and recording stays
    // suspended until it reaches 0. A scene being loaded suspends recording as well, whatever the
    // depth.
    bool recordingSuspended() const override {
        return m_app.undoSuspended > 0 || m_app.state() == kStateLoadingScene;
    }

    nebx::CameraConfig* findCameraConfig(const QString& name) override { return m_app.findCameraConfig(name); }
    QStringList cameraConfigNames() override { return m_app.cameraConfigNames(); }
    void onCamLoad(nebx::CameraConfig* camera, bool instantly) override { m_app.onCamLoad(camera, instantly); }

    nebx::ObjectRecordTable& objectRecords() override { return m_app.objectRecords(); }
    // Fills the caller's table, which restoreMaterialAssignments() later takes back unchanged as
    // const; the two form a save and restore pair.
    void collectModifiedMaterialAssignments(nebx::TableOfModifiedMaterialAssignment& table) override {
        m_app.collectModifiedMaterialAssignments(table);
    }
    void restoreMaterialAssignments(const nebx::TableOfModifiedMaterialAssignment& table) override {
        m_app.restoreMaterialAssignments(table);
    }

    void refreshSceneStateViews() override {
        if (m_app.m_mainWindow) m_app.m_mainWindow->refreshSceneStateViews();
    }
    TamiroTelemetry& telemetry() override { return m_app.m_telemetry; }
    SceneEditing& sceneEditing() override { return m_app.sceneEditing(); }

private:
    TamiroApp& m_app;
};

std::unique_ptr<SceneStatesControllerHost> TamiroApp::makeSceneStatesHost() {
    return std::make_unique<AppSceneStatesHost>(*this);
}

// m_sceneStates is reached through a pointer, so the controller must have been created before
// either batch slot can run.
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
    nebx::TamiroCore* editingCore() override { return m_app.editingCore(); }
    nebx::AppTimeline& timeline() const override { return m_app.m_timelineController.timeline(); }
    // A writable reference to the same job that the camera host exposes as const, so a change made
    // through it is seen by the camera controller on its next read.
    OfflineRenderTaskInfo& currentOfflineJob() override { return m_app.m_currentOfflineJob; }

    QSize renderResolution() const override { return m_app.renderResolution(); }
    QSize requestedResolution() const override { return m_app.m_requestedResolution; }
    bool offlineSettingsActive() const override { return m_app.offlineSettingsActive(); }
    int chooseDenoiserMode(bool offline) const override { return m_app.chooseDenoiserMode(offline); }

    // Lets the preference wiring have the camera controller make its own property connections,
    // without holding a reference to that controller.
    void connectCameraProps() override { m_app.m_cameraController.connectCameraProps(); }
    // Takes no size, unlike the camera host's version, which passes an explicit width and height.
    void onResolutionChange() override { m_app.onResolutionChange(); }
    void placeLightAtCursor(int x, int y, Qt::KeyboardModifiers modifiers, bool commit) override {
        m_app.placeLightAtCursor(x, y, modifiers, commit);
    }

private:
    TamiroApp& m_app;
};

std::unique_ptr<PreferenceWiringHost> TamiroApp::makePreferenceWiringHost() {
    return std::make_unique<AppPreferenceWiringHost>(*this);
}

}  // namespace kestrix
