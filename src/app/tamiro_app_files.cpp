// The application's side of its scene files controller: the host through which the controller
// reaches the application, the File menu's slots that hand their work to it, the defaults of the
// scene file host, what the asset-library imports keep, and the commands that stop an offline
// snapshot job.
#include <QDesktopServices>
#include <QUrl>
#include <mutex>

#include "src/app/app_scene_states.h"
#include "src/app/import_files.h"
#include "src/app/native_paths.h"
#include "src/app/scene_file_app_host.h"
#include "src/app/scene_file_controller.h"
#include "src/app/tamiro_app.h"
#include "src/app/tamiro_app_scene_changes_state.h"

namespace kestrix {

static_assert(SceneFileAppHost::kLoadingScene == kStateLoadingScene,
              "the controller's loading state is the application's");

class TamiroApp::AppSceneFileHost final : public SceneFileAppHost {
public:
    explicit AppSceneFileHost(TamiroApp& app) : m_app(app) {}

    AppProps* appProps() const override { return m_app.m_appProps; }
    SceneProps* sceneProps() const override { return m_app.m_sceneProps; }
    AppMainWindow* mainWindow() const override { return m_app.m_mainWindow.get(); }
    RendererCore* core() const override { return m_app.m_core.get(); }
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
    void onResolutionChange(int width, int height) override {
        m_app.onResolutionChange(width, height, false, 0, 0, nullptr);
    }
    void fillObjectTree(int id) override { m_app.fillObjectTree(id); }
    void createLightsUI() override { m_app.createLightsUI(); }
    void refreshMaterialBrowser() override { m_app.refreshMaterialBrowser(); }
    void showGeometryStatistics() override { m_app.showGeometryStatistics(); }
    void restartMouse3D() override {
        if (m_app.mouse3D()) m_app.enableMouse3D();
    }
    void restartFrameTimer() override { m_app.m_frameTimer.restart(1); }
    bool saveImage(const QString& path) override {
        return m_app.saveOutput(TsUtils::CharString(pathToBytes(path).constData()), false, false);
    }

    QScreen* mainWindowScreen() const override { return m_app.m_mainWindowScreen; }
    QSize renderResolution() const override { return m_app.renderResolution(); }
    QSize playbackResolution() const override { return m_app.m_playbackResolution; }
    uint32_t pauseFlags() const override { return m_app.m_pauseFlags; }
    void setPauseFlags(uint32_t flags) override { m_app.m_pauseFlags = flags; }
    int32_t& configLoadDepth() override { return m_app.configLoadDepth; }
    std::vector<nebx::AppendedFileRecord>& importList() override { return m_app.importList; }
    nebx::ObjectRecordTable& objectRecords() override { return m_app.objectRecords(); }
    nebx::TamiroCore* editingCore() override { return m_app.editingCore(); }
    void fillRenderSettingsUsage(RenderSettingsUsage& record) const override {
        m_app.fillRenderSettingsUsage(record);
    }
    QObject* cameraParent() override { return &m_app; }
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

private:
    TamiroApp& m_app;
};

std::unique_ptr<SceneFileAppHost> TamiroApp::makeSceneFileAppHost() {
    return std::make_unique<AppSceneFileHost>(*this);
}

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
    if (isInterchangeFile(path.toStdString())) app.showExperimentalFormatNotice();
}

bool SceneFileHost::openUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

// ---- What the asset-library imports keep

TamiroApp::SceneChangesState& TamiroApp::sceneChanges() {
    if (!m_sceneChanges)
        m_sceneChanges = {new SceneChangesState(*this), [](SceneChangesState* s) { delete s; }};
    return *m_sceneChanges;
}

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
    if (save) {
        saveOfflineFrame(true);
        if (m_currentOfflineJob.isRunning()) endOfflineRendering(false);
    } else {
        endOfflineRendering(false);
    }
    // Everything queued behind the job goes with it, the command server's tasks too.
    m_tasks.clear();
}

void TamiroApp::onFileAbortSnapshot() { endAbortedSnapshot(false); }

void TamiroApp::onFileAbortSnapshotAndSave() { endAbortedSnapshot(true); }

void TamiroApp::onFileCancelSnapshotOrSequenceDialog() {
    std::lock_guard<std::recursive_mutex> lock(m_appLock);
    m_currentOfflineJob = OfflineRenderTaskInfo(-1);
}

void TamiroApp::onStartedBatchSize(int batchSize) {
    if (m_telemetry.enabled) m_telemetry.batch_render_count.push_back(batchSize);
}

}  // namespace kestrix
