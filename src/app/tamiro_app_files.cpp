// The application's side of its scene files controller: the host through which the controller
// reaches the application, the File menu's slots that hand their work to it, the defaults of the
// scene file host, what the asset-library imports keep, and the commands that stop an offline
// snapshot job; besides, the HDR display switch and the 3D mouse's side of the application.
//
// The renderer's headers come before Qt's, whose "slots" macro they would not survive.
#include "src/renderer/core_camera.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/camera_state.h"
#include "src/scene/scene.h"
#include "src/scene/selection.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QUrl>
#include <QWidget>
#include <cstring>
#include <mutex>

#include "platform/navlib/navlib.h"
#include "platform/os/native_keys.h"
#include "src/animation/mouse3d_navigation.h"
#include "src/app/app_scene_states.h"
#include "src/app/import_files.h"
#include "src/app/native_paths.h"
#include "src/app/scene_file_app_host.h"
#include "src/app/scene_file_controller.h"
#include "src/app/tamiro_app.h"
#include "src/app/tamiro_app_scene_changes_state.h"

namespace kestrix {

// The application serves its scene files controller through a host object and sends the File
// menu's slots to that controller, while the scene file host's default methods lead back to it
// through app.sceneFiles(). Other commands here abort or cancel an offline snapshot job and follow
// the HDR post option into the renderer and the core. For the 3D mouse, a second host gives the
// navigation session the active camera, the bounds and the key bindings, and enableMouse3D()
// starts, restarts or drops that session. The assertion keeps the loading state's number equal on
// both sides, since states cross the host as plain integers.
static_assert(SceneFileAppHost::kLoadingScene == kStateLoadingScene,
              "the controller's loading state is the application's");

// Nesting the class in the application opens the private members to it. The const getters can
// still return modifiable objects, because a const method does not make the object behind a
// reference member const.
class TamiroApp::AppSceneFileHost final : public SceneFileAppHost {
public:
    explicit AppSceneFileHost(TamiroApp& app) : m_app(app) {}

    AppProps* appProps() const override { return m_app.m_appProps; }
    SceneProps* sceneProps() const override { return m_app.m_sceneProps; }
    AppMainWindow* mainWindow() const override { return m_app.m_mainWindow.get(); }
    RendererCore* core() const override { return m_app.m_core.get(); }
    // The timeline comes back as a reference, so m_timeline must be set before the controller asks
    // for it.
    nebx::AppTimeline& timeline() const override { return *m_app.m_timeline; }
    nebx::SceneStateManager& sceneStates() const override { return m_app.sceneStates(); }
    nebx::UndoStack& undoStack(bool camera) const override { return m_app.undoStack(camera); }
    nebx::ViewportNavigationController* navigationController() const override {
        return m_app.m_navigationController.get();
    }
    ApplicationLogSink& log() override { return m_app.m_log; }
    TamiroTelemetry& telemetry() override { return m_app.m_telemetry; }
    LoadedScene& loadedScene() override { return m_app.m_loadedScene; }
    TamiroApp& application() override { return m_app; }

    int32_t state() const override { return m_app.state(); }
    void setState(int32_t state) override { m_app.setState(state); }
    int32_t interactiveState() const override { return m_app.interactiveState(); }
    // The controller gets the number itself, not a copy, and can change it in place. A change made
    // here must be undone by whoever made it, or the editing controller goes on seeing undo as
    // suspended.
    int32_t& undoSuspended() override { return m_app.undoSuspended; }
    bool playing() const override { return m_app.m_playing; }

    void resetFramesSinceLoad() override { m_app.resetFramesSinceLoad(); }
    void dropBatch() override { m_app.m_batchAction.reset(); }
    void followLoadedScene() override { m_app.m_sceneStates->followScene(); }
    void syncCameraProperties(bool fromLiveLink) override { m_app.syncCamProps(fromLiveLink); }
    nebx::CameraConfig* createCameraConfig(const QString& name, int sceneCameraIndex,
                                           bool tryToUpdateExisting) override {
        return m_app.createCameraConfig(name, sceneCameraIndex, tryToUpdateExisting);
    }
    std::vector<nebx::CameraConfig*> savedCameras() override { return m_app.savedCameras(); }
    // The controller knows just a size; the remaining arguments are filled in here with false,
    // zeros and null.
    void onResolutionChange(int width, int height) override {
        m_app.onResolutionChange(width, height, false, 0, 0, nullptr);
    }
    void fillObjectTree(int id) override { m_app.fillObjectTree(id); }
    void createLightsUI() override { m_app.createLightsUI(); }
    void refreshMaterialBrowser() override { m_app.refreshMaterialBrowser(); }
    void showGeometryStatistics() override { m_app.showGeometryStatistics(); }
    // Loading a scene restarts a session that exists but does not start one. enableMouse3D()
    // closes the running session before it enables it again.
    void restartMouse3D() override {
        if (m_app.mouse3D()) m_app.enableMouse3D();
    }
    void restartFrameTimer() override { m_app.m_frameTimer.restart(1); }
    // The path is turned into bytes and then into a CharString; both temporaries live until
    // saveOutput returns.
    bool saveImage(const QString& path) override {
        return m_app.saveOutput(TsUtils::CharString(pathToBytes(path).constData()), false, false);
    }

    QScreen* mainWindowScreen() const override { return m_app.m_mainWindowScreen; }
    QSize renderResolution() const override { return m_app.renderResolution(); }
    QSize playbackResolution() const override { return m_app.m_playbackResolution; }
    uint32_t pauseFlags() const override { return m_app.m_pauseFlags; }
    void setPauseFlags(uint32_t flags) override { m_app.m_pauseFlags = flags; }
    // The depth is handed out by reference. While it is above 0 the editing controller's host
    // reports that scene changes are being replayed, so raising and lowering it must stay in
    // balance.
    int32_t& configLoadDepth() override { return m_app.configLoadDepth; }
    std::vector<nebx::AppendedFileRecord>& importList() override { return m_app.importList; }
    nebx::ObjectRecordTable& objectRecords() override { return m_app.objectRecords(); }
    nebx::TamiroCore* editingCore() override { return m_app.editingCore(); }
    void fillRenderSettingsUsage(RenderSettingsUsage& record) const override {
        m_app.fillRenderSettingsUsage(record);
    }
    QObject* cameraParent() override { return &m_app; }
    // The camera goes through the same slot as one added by the user, and from there to the
    // editing controller.
    void addSavedCamera(nebx::CameraConfig* camera, bool tryToUpdateExisting) override {
        m_app.onCamNew(camera, tryToUpdateExisting);
    }
    nebx::CameraConfig* findCameraConfig(const QString& name) override { return m_app.findCameraConfig(name); }
    nebx::CameraAnimation* createCameraAnimation(nebx::CameraConfig* camera) override {
        return m_app.createCameraAnimation(camera);
    }
    nebx::CameraTransitionAnimation* createCameraTransition(nebx::CameraAnimation* from) override {
        return m_app.createCameraTransition(from, nullptr);
    }
    nebx::NullAnimation* createNullAnimation() override { return m_app.createNullAnimation(); }
    void onTimelineResolutionChange(int width, int height, bool fromFile) override {
        m_app.onTimelineResolutionChange(width, height, fromFile);
    }
    void onObjectsToggleVisibility(TsUtils::Table<int32_t>* objects, bool visible) override {
        m_app.onObjectsToggleVisibility(objects, visible);
    }
    void onObjectsDelete(int32_t object, bool withChildren, bool isUserAction) override {
        m_app.onObjectsDelete(object, withChildren, isUserAction);
    }
    // Asking sceneChanges() creates that state if it is not there yet; its appendScene then
    // chooses who does the appending.
    bool appendSceneFile(const QString& file, const float transform[12], bool batch,
                         nebx::AppendedFileRecord* record) override {
        return m_app.sceneChanges().appendScene(file, transform, batch, record);
    }

    AstrelClient& astrelClient() override { return m_app.astrelClient(); }
    bool importAstrelAsset(const AstrelImportUserParameters& request, const float transform[12], bool recordImport,
                           bool batch, nebx::AppendedFileRecord* record, bool tellService) override {
        return m_app.importAstrelAsset(request, transform, recordImport, batch, record, tellService);
    }
    void ensureAstrelPackages(std::vector<AstrelDownloadInfo>& missing, int64_t totalBytes) override {
        m_app.ensureAstrelPackages(missing, totalBytes);
    }
    // Looks at the pointer directly, as sceneChanges() would create the state just to count
    // nothing. No state means 0 packages.
    int astrelPackageCount() const override {
        return m_app.m_sceneChanges ? int(m_app.m_sceneChanges->importedPackages.size()) : 0;
    }
    void forgetAstrelPackages() override { m_app.sceneChanges().importedPackages.clear(); }

    void endEncoding() override { m_app.endEncoding(); }
    void setPlaying(bool on) override { m_app.setPlaying(on); }
    bool walkthroughRecording() const override { return m_app.m_recordingWalkthrough; }
    void setWalkthroughRecording(nebx::CameraConfig* camera) override { m_app.setWalkthroughRecording(camera); }
    CameraController& cameraController() override { return m_app.m_cameraController; }
    void forgetPlacement() override { m_app.forgetPlacement(); }
    void deleteSavedCameras() override { m_app.deleteSavedCameras(); }
    void closeSceneStates() override { m_app.m_sceneStates->closeScene(); }
    void clearRenderError() override { m_app.m_renderError = false; }

    ImportState& imports() override { return m_app.m_import; }
    bool offlineJobRunning() const override { return m_app.m_currentOfflineJob.isRunning(); }
    void enqueueTask(const std::shared_ptr<BaseTaskInfo>& task) override { m_app.enqueueTask(task); }
    bool offerToTestRunner(const QString& path) override { return m_app.offerToTestRunner(path); }
    void onFocusIn() override { m_app.onFocusIn(); }
    void leavePlacingTool() override { m_app.leavePlacingTool(); }
    void pushUndoAction(nebx::Action* action) override { m_app.pushUndoAction(action); }
    void selectObjectWithoutUndo(int object) override { m_app.selectObjectWithoutUndo(object); }

private:
    TamiroApp& m_app;
};

// The controller's side owns the host, which refers to this application and so must not be used
// after it.
std::unique_ptr<SceneFileAppHost> TamiroApp::makeSceneFileAppHost() {
    return std::make_unique<AppSceneFileHost>(*this);
}

// ---- The File menu's slots

void TamiroApp::onFileNew() { m_sceneFiles.onFileNew(); }
// From here on the slots add no logic of their own; a returned bool is the controller's answer.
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
    // The path is passed as UTF-8 bytes in a temporary that lasts until saveConfig returns.
    return app.sceneFiles().saveConfig(TsUtils::CharString(path.toUtf8().constData()), defaultsOnly, statisticsOnly,
                                       withCamera);
}

void SceneFileHost::loadDefaultConfig(TamiroApp& app) { app.sceneFiles().loadDefaultConfig(); }

void SceneFileHost::applyDefaultEnvironment(TamiroApp& app) { app.sceneFiles().prepareDefaultEnvironment(); }

void SceneFileHost::endScene(TamiroApp& app) { app.sceneFiles().endScene(); }

void SceneFileHost::showFormatNotice(TamiroApp& app, const QString& path) {
    // Files of other formats get no notice; the path's own text decides, and the file is not
    // opened here.
    if (isInterchangeFile(path.toStdString())) app.sceneFiles().showExperimentalFormatNotice();
}

bool SceneFileHost::openUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

// ---- What the asset-library imports keep

TamiroApp::SceneChangesState& TamiroApp::sceneChanges() {
    // The state is made at the first request and kept. Its deleter is written here, where the type
    // is complete, so code that merely holds the pointer can release it without the definition.
    if (!m_sceneChanges)
        m_sceneChanges = {new SceneChangesState(*this), [](SceneChangesState* s) { delete s; }};
    return *m_sceneChanges;
}

// Chooses between two ways to append. On the services' way just the file and the transform go on:
// batch and record are not passed, so the record is not filled through this call.
bool TamiroApp::SceneChangesState::appendScene(const QString& file, const float transform[12], bool batch,
                                               nebx::AppendedFileRecord* record) {
    // The application appends itself unless the services bring their own. In a batch the core's
    // finishing work (buffers, light cache) is left to one call after the last file.
    if (app.m_services.sceneEditing) return app.sceneEditing().appendScene(file, transform);
    return app.appendScene(TsUtils::CharString(pathToBytes(file).constData()), transform, false, batch, record);
}

// ---- Snapshot jobs

void TamiroApp::endAbortedSnapshot(bool save) {
    // The batch's own temporary state comes back, not a user state that shares its name.
    onEndBatchOfflineRendering();
    // When saving, the frame is written before the job is ended.
    if (save) {
        saveOfflineFrame(true);
        // Saving may already have ended the job, so its state is asked again and the job is not
        // ended a second time.
        if (m_currentOfflineJob.isRunning()) endOfflineRendering(false);
    } else {
        endOfflineRendering(false);
    }
    // Everything queued behind the job goes with it, the command server's tasks too.
    m_tasks.clear();
}

// Drops the picture rendered so far, where the slot below saves it first. Both clear the queue.
void TamiroApp::onFileAbortSnapshot() { endAbortedSnapshot(false); }

void TamiroApp::onFileAbortSnapshotAndSave() { endAbortedSnapshot(true); }

// Replaces the job's record under the application's lock and does nothing more: unlike the
// aborting slots it neither ends a rendering nor clears m_tasks. The mutex is recursive, so a
// thread that already holds it may call this.
void TamiroApp::onFileCancelSnapshotOrSequenceDialog() {
    std::lock_guard<std::recursive_mutex> lock(m_appLock);
    m_currentOfflineJob = OfflineRenderTaskInfo(-1);
}

// The sizes are added one by one: batches of 4 and then 10 leave both numbers in the list. With
// telemetry off nothing is kept.
void TamiroApp::onStartedBatchSize(int batchSize) {
    if (m_telemetry.enabled) m_telemetry.batch_render_count.push_back(batchSize);
}

// ---- The HDR display switch

void TamiroApp::onPropertyChanged(nebx::Property& property) {
    // Other properties, and changes that arrive before the core exists, end here.
    if (!m_core || !m_core->isPostOption(property, "hdr_on")) return;
    // The value is read back from the core by the option's name, not from the property passed in.
    setHdrOutput(m_core->postOption("hdr_on").toBool());
}

// Does nothing at all when the renderer's hdrOutput() yields nothing, so the core is not told of a
// switch that did not take place.
void switchHdrOutput(PresentationRenderer& renderer, RendererCore* core, bool on) {
    if (!renderer.hdrOutput()) return;
    renderer.switchHdrOutput(on);
    // The overlay pipeline is rebuilt after the switch, so that it is built against the output now
    // in force. The core comes last and may be null.
    renderer.rebuildOverlayPipeline();
    if (core) core->setHdrOutput(on);
}

// Without a renderer the core is left as it is too.
void TamiroApp::setHdrOutput(bool on) {
    if (m_renderer) switchHdrOutput(*m_renderer, m_core.get(), on);
}

// ---- The 3D mouse

class Mouse3DAppHost final : public nebx::Mouse3DHost {
public:
    // Holds no camera or scene of its own. They are looked up again at each call, so the host
    // stays usable when another scene is loaded.
    explicit Mouse3DAppHost(TamiroApp& app) : m_app(app) {}

    // With no active camera the answer is false, the same as for a scene whose up axis is not Z.
    bool sceneZUp() override {
        const nebx::CameraState* camera = activeCamera();
        return camera && camera->upAxisZ == 1;
    }
    // Copies the camera's 12 floats. On false the caller's array is left untouched.
    bool cameraFrame(float frame[12]) override {
        const nebx::CameraState* camera = activeCamera();
        if (!camera) return false;
        std::memcpy(frame, camera->frame, sizeof(float) * 12);
        return true;
    }
    void setCameraFrame(const float frame[12]) override {
        nebx::CameraState* camera = activeCamera();
        if (!camera) return;
        std::memcpy(camera->frame, frame, sizeof(float) * 12);
        // The flag marks the camera as moved, and the reset drops the samples gathered from the
        // old view, which would otherwise blend into the new one. The core needs no null test
        // here, because an active camera is found through it.
        camera->changed = 1;
        core()->resetAccumulation(false, false);
    }
    void renderSize(int& width, int& height) override {
        width = m_app.renderResolution().width();
        height = m_app.renderResolution().height();
    }
    void clipDistances(float& nearClip, float& farClip) override {
        // Without scene properties both distances are 0, and so is the field of view below.
        nearClip = m_app.sceneProps() ? float(m_app.sceneProps()->camClipNear()) : 0.0f;
        farClip = m_app.sceneProps() ? float(m_app.sceneProps()->camClipFar()) : 0.0f;
    }
    float fieldOfView() override { return m_app.sceneProps() ? float(m_app.sceneProps()->camFov()) : 0.0f; }
    void setFieldOfView(float degrees) override {
        if (m_app.sceneProps()) m_app.sceneProps()->setCamFov(degrees);
    }
    bool sceneBounds(float bounds[6]) override {
        const nebx::Scene* s = scene();
        if (!s) return false;
        std::memcpy(bounds, s->bounds(), sizeof(float) * 6);
        // Compares the first and the fourth value, the two ends of the box along its first axis.
        // With 1 and -1 the box is inverted and the answer is false, though the array has been
        // written by then; a flat box with 2 and 2 still counts.
        return bounds[0] <= bounds[3];
    }
    bool selectionBounds(float bounds[6]) override {
        const nebx::Scene* s = scene();
        // An empty selection is turned away before its bounds are asked for, so the array stays as
        // it was.
        if (!s || s->selection().empty()) return false;
        s->selection().getBounds(bounds);
        return bounds[0] <= bounds[3];
    }
    bool pivotShown() override { return m_pivotShown; }
    void showPivot(bool shown, const float pivot[3]) override {
        (void)pivot;
        // The flag is stored before the core is looked at, so pivotShown() gives the last request
        // even when there is no core to tell.
        m_pivotShown = shown;
        if (nebx::TamiroCore* c = core(); c && c->getCameraParams()) c->setCameraParams();
    }
    bool pickCentre(float point[3]) override {
        nebx::TamiroCore* c = core();
        if (!c || !scene()) return false;
        nebx::PickResult hit{};
        // Picks at the middle pixel with whole-number division: a picture of 1281 by 721 is probed
        // at 640, 360.
        c->pick(m_app.renderResolution().width() / 2, m_app.renderResolution().height() / 2, hit, false);
        // A miss leaves the caller's point unwritten.
        if (hit.nothingHit) return false;
        std::memcpy(point, hit.position, sizeof(float) * 3);
        return true;
    }
    std::string commandLabel(int command) override {
        QString name = m_app.mainWindow() ? m_app.mainWindow()->commandName(command) : QString();
        // A command without a name, or asked for before the main window exists, is labelled by its
        // number: 37 becomes "37".
        return name.isEmpty() ? std::to_string(command) : name.toStdString();
    }
    int commandShortcut(int command) override {
        // The number is checked before it is used as an index. Command 0, negative numbers and
        // those from kCommandCount up give 0, which means no shortcut.
        return command > 0 && command < TamiroApp::kCommandCount ? m_app.shortcutKeys[command] : 0;
    }
    void sendKey(int key, bool press) override {
        // A sink, when set, takes the key in place of the viewport, so a key is not delivered
        // twice.
        if (m_app.mouse3DKeySink) {
            m_app.mouse3DKeySink(key, press);
            return;
        }
        // As the keyboard would: the binding's code, its modifiers inside it.
        QWidget* viewport = m_app.mainWindow() ? m_app.mainWindow()->viewportWidget() : nullptr;
        if (!viewport) return;
        QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, key, Qt::NoModifier);
        // sendEvent delivers before it returns, so the event can live on the stack.
        QCoreApplication::sendEvent(viewport, &event);
    }

private:
    nebx::TamiroCore* core() const { return m_app.editingCore(); }
    nebx::Scene* scene() const { return core() ? core()->scene() : nullptr; }
    nebx::CameraState* activeCamera() const {
        nebx::Scene* s = scene();
        // The index must lie inside the camera table: with three cameras 0 to 2 are valid, while
        // -1 and 3 give null.
        return s && s->activeCamera() >= 0 && s->activeCamera() < s->cameras().count() ? s->activeCameraState()
                                                                                      : nullptr;
    }
    TamiroApp& m_app;
    bool m_pivotShown = false;
};

void TamiroApp::writeMouse3DFrameTime() {
    if (!m_mouse3D) return;
    m_mouse3D->writeFrameTime(kxos::monotonicNanoseconds());
}

// Returns whether a session is running afterwards. After a failed attempt, calls without a library
// give up at once, while a call that brings one tries again.
bool TamiroApp::enableMouse3D(std::shared_ptr<navlib::Nav3DLibrary> library) {
    if (!m_mouse3D) {
        // Only the first attempt of a session is logged: the library's absence is no news after it.
        if (m_mouse3DFailureLogged && !library) return false;
        // The host is made first, because the navigation object takes a reference to it.
        m_mouse3DHost = {new Mouse3DAppHost(*this), [](Mouse3DAppHost* h) { delete h; }};
        m_mouse3D = {new nebx::Mouse3DNavigation(*m_mouse3DHost, std::move(library)),
                     [](nebx::Mouse3DNavigation* n) { delete n; }};
    } else {
        // A scene was loaded: the session starts again on it.
        m_mouse3D->close();
    }
    if (m_mouse3D->enable()) return true;
    m_mouse3DFailureLogged = true;
    // Released in the reverse order, so the navigation object is gone before the host it refers
    // to. With both gone, a later call starts from the beginning.
    m_mouse3D.reset();
    m_mouse3DHost.reset();
    return false;
}

}  // namespace kestrix
