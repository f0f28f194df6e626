// Opening, loading and saving scenes: the File menu's new, open, reload and save commands, the
// question about unsaved changes, the one load flow every road goes through and the quick image
// save.
//
// The core's headers use Qt's keywords as names: they come before any Qt header.
#include "src/renderer/tamiro_core.h"
#include "src/import/import_state.h"
#include "src/scene/scene.h"
#include "src/scene/scene_object_tree.h"
#include "src/scene/blas_geometry.h"
#include "src/scene/tlas_wrapper.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QUuid>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>

#include "sdkutils/base/paths.h"
#include "sdkutils/log/application_log.h"
#include "sdkutils/log/log.h"
#include "sdkutils/log/process_flags.h"
#include "src/animation/app_timeline.h"
#include "src/animation/camera_config.h"
#include "src/animation/viewport_navigation_controller.h"
#include "src/app/app_message_box.h"
#include "src/app/app_services.h"
#include "src/app/app_util.h"
#include "src/app/loaded_scene.h"
#include "src/app/native_paths.h"
#include "src/app/scene_file_app_host.h"
#include "src/app/scene_file_controller.h"
#include "src/app/scene_file_names.h"
#include "src/app/startup_checks.h"
#include "src/telemetry/tamiro_telemetry.h"
#include "src/editing/undo_stack.h"
#include "src/properties/property_list.h"
#include "src/scene_states/scene_state_manager.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"
#include "tamiro.pb.h"

namespace kestrix {

namespace {

QWidget* boxParent(const SceneFileAppHost& host) {
    return host.mainWindow() ? host.mainWindow()->window() : nullptr;
}

// The box of a failed save: a warning with one OK button, the reason below the file's name.
void showSaveError(const SceneFileAppHost& host, const QString& text, const QString& reason) {
    if (consoleMode) return;
    const QString shown = reason.isEmpty() ? text : text + QStringLiteral("\n\n") + reason;
    showAppMessageBox(boxParent(host), trApp("Error saving Kestrix file"), shown, kButtonOk,
                      AppMessageKind::Warning);
}

// Through the path's bytes: QFileInfo would lose those that are not UTF-8.
bool exists(const QString& path) {
    PathStatus status;
    return !path.isEmpty() && statPath(pathToBytes(path), status);
}

bool isRegularFile(const QString& path) {
    PathStatus status;
    return !path.isEmpty() && statPath(pathToBytes(path), status) && status.regular;
}

// The window's viewport state bit of a scene load.
constexpr uint32_t kViewportLoadingFlag = 64;

// Puts the application state and the undo suspension back on every way out of a load.
class LoadBracket {
public:
    explicit LoadBracket(SceneFileAppHost& host) : m_host(host), m_state(host.state()) {
        ++m_host.undoSuspended();
        m_host.setState(SceneFileAppHost::kLoadingScene);
        // The window paints during the load: its tag tells the load, not the last frame's rate.
        if (m_host.mainWindow()) m_host.mainWindow()->setViewportStateFlag(kViewportLoadingFlag, true);
    }
    ~LoadBracket() {
        --m_host.undoSuspended();
        const int32_t state = restoreTo >= 0 ? restoreTo : m_state;
        m_host.setState(state);
        // Loaded or failed, the load's bar and tag go; an outer load keeps them.
        if (state != SceneFileAppHost::kLoadingScene && m_host.mainWindow()) {
            m_host.mainWindow()->setViewportStateFlag(kViewportLoadingFlag, false);
            m_host.mainWindow()->hideProgress();
        }
    }
    int32_t previous() const { return m_state; }
    int32_t restoreTo = -1;  // in place of the remembered state

private:
    SceneFileAppHost& m_host;
    int32_t m_state;
};

}  // namespace

SceneFileHost& SceneFileController::sceneFileHost() {
    if (!m_fileHost) m_fileHost = std::make_unique<SceneFileHost>();
    return *m_fileHost;
}

nebx::CameraConfig* SceneFileController::currentSavedCamera() const { return m_currentSavedCamera.data(); }

// ---- Opening

bool SceneFileController::confirmDiscardUnsavedChanges() {
    if (consoleMode) return true;
    // Camera moves alone are not worth a question.
    if (!m_host.undoStack(false).isModified()) return true;
    const int answer = showAppMessageBox(
        boxParent(m_host), trApp("Open new scene and lose changes?"),
        trApp("There are unsaved changes to the current scene. Discard them and open the new file?"),
        kButtonYes | kButtonNo, AppMessageKind::Question);
    return answer == kButtonYes;
}

bool SceneFileController::stopFinalRenderForNextScene() {
    if (consoleMode || !m_host.finalRenderRuns()) return true;
    // A render works on the scene the core holds: left running, it would go on with the next
    // scene and save it under the closed one's name, and its batch's further jobs with it.
    const int answer = showAppMessageBox(
        boxParent(m_host), trApp("Stop the final render?"),
        trApp("A final render of the current scene is running. Stop it and open the new scene?"),
        kButtonYes | kButtonNo, AppMessageKind::Question);
    if (answer != kButtonYes) return false;
    stopFinalRender();
    return true;
}

bool SceneFileController::stopFinalRenderToQuit() {
    if (!m_host.finalRenderRuns()) return true;
    if (!consoleMode) {
        const int answer = showAppMessageBox(
            boxParent(m_host), trApp("Stop the final render?"),
            trApp("A final render is running. Stop it and quit?\n\nThe frames written so far are kept."),
            kButtonYes | kButtonNo, AppMessageKind::Question);
        if (answer != kButtonYes) return false;
    }
    logWarning("The window was closed during a final render: the render is stopped.");
    stopFinalRender();
    return true;
}

void SceneFileController::stopFinalRenderAtExit(const char* cause) {
    if (!m_host.finalRenderRuns()) return;
    logWarning(
        "The program ended during a final render (%s): the render is stopped; the frames written so far are kept.",
        cause);
    stopFinalRender();
}

void SceneFileController::stopFinalRender() {
    if (m_host.offlineJobRunning()) {
        endAbortedSnapshot(false);
    } else {
        m_host.endBatch();
        m_host.clearTasks();
    }
}

bool SceneFileController::onFileNew() {
    if (!confirmDiscardUnsavedChanges()) return false;
    if (!stopFinalRenderForNextScene()) return false;
    loadScene(QString(), QString(), false, 0, 0);
    if (nebx::TamiroCore* core = m_host.core() ? m_host.core()->tamiroCore() : nullptr) {
        if (nebx::Scene* scene = core->scene()) {
            // The identity turned by +90 degrees about x: 500 back on -y, 170 up, looking
            // along +y with +z up.
            const float c = std::cos(-float(M_PI) / 2.0f);
            if (nebx::CameraState* camera = scene->activeCameraState()) {
                const float frame[4][3] = {{1, 0, 0}, {0, c, 1}, {0, -1, c}, {0, -500, 170}};
                std::memcpy(camera->frame, frame, sizeof frame);
                camera->changed = 1;
            }
            scene->markCurrentCameraChanged(false);
            core->resetAccumulation(false, false);
        }
    }
    if (m_host.core()) {
        m_host.core()->setRendererOption("env_use_texture", 2);
        m_host.core()->setRendererOption("env_cloud_enable", true);
    }
    return true;
}

bool SceneFileController::openSceneFile(const QString& path) {
    if (path.isEmpty()) return false;
    if (!confirmDiscardUnsavedChanges()) return false;
    if (!stopFinalRenderForNextScene()) return false;
    bool ok;
    if (isSceneChangesFile(path)) {
        ok = onFileOpenConfig(path, true);
    } else {
        sceneFileHost().showFormatNotice(m_host.application(), path);
        loadScene(path, QString(), false, 0, 0);
        ok = !m_host.loadedScene().failed();
    }
    sceneFileHost().applyDefaultEnvironment(m_host.application());
    return ok;
}

bool SceneFileController::onFileOpenConfig(const QString& fileName, bool loadMainScene) {
    if (fileName.isEmpty()) return false;
    const bool ok = sceneFileHost().loadSceneChanges(m_host.application(), fileName, loadMainScene, true);
    showLoadStatistics();
    return ok;
}

void SceneFileController::onFileReloadScene() {
    const QString name = m_host.sceneProps()->filenameScene();
    if (name.isEmpty()) return;
    reloadRequested = true;
    openSceneFile(name);
}

void SceneFileController::updateSceneCameraNames() {
    QStringList names{trApp("Original Camera")};
    if (nebx::TamiroCore* core = m_host.core() ? m_host.core()->tamiroCore() : nullptr)
        if (const nebx::Scene* scene = core->scene())
            for (int i = 1; i < scene->cameras().count(); ++i) {
                const nebx::CameraState* camera = scene->cameras()[i].get();
                names.append(camera && camera->name.c_str() ? QString::fromUtf8(camera->name.c_str())
                                                            : QString());
            }
    m_sceneCameraNames = names;
}

void SceneFileController::syncSceneAnimation() {
    nebx::SceneAnimation& animation = m_host.timeline().scene;
    int first = 0, last = 0;
    const double fps = m_host.core() ? m_host.core()->animationFrameRate() : 0.0;
    // The timeline counts frames at the scene's rate, so that its frames (which the render
    // setup offers) are the scene's own.
    if (fps > 0.0) m_host.timeline().tracks.setFps(fps, false);
    if (m_host.core() && fps > 0.0 && m_host.core()->animationFrameRange(first, last)) {
        animation.setRange(first / fps, (last - first) / fps);
        animation.setTime(first / fps, true);
    } else {
        // A scene without a frame range keeps none of the scene before it.
        animation.setRange(0.0, 0.0);
    }
    updateSceneCameraNames();
    // The new scene's rate, range and time show in the animation bar.
    if (m_host.mainWindow()) m_host.mainWindow()->updateAnimationControls(m_host.playing());
}

void SceneFileController::showLoadStatistics() {
    double steps[kLoadStepCount] = {};
    if (nebx::TamiroCore* core = m_host.core() ? m_host.core()->tamiroCore() : nullptr) {
        if (const nebx::Scene* scene = core->scene()) {
            // The steps this renderer measures; parsing, nodes, instancers and raw bitmaps are
            // not told apart from the total.
            const nebx::SceneLoadStats& s = scene->stats();
            using Stage = nebx::SceneLoadStats;
            steps[3] = s.backgroundWaitSeconds;
            steps[4] = s.animationSeconds;
            steps[5] = s.stageSeconds[Stage::GeometryUpload];
            steps[6] = s.stageSeconds[Stage::BLASBuild];
            steps[7] = s.stageSeconds[Stage::BLASCompaction];
            steps[8] = s.stageSeconds[Stage::TLASBuild];
            steps[10] = s.stageSeconds[Stage::TextureWait];
        }
    }
    m_loadStatisticsText = kestrix::loadStatisticsText(m_host.loadedScene().loadSeconds(), steps);
    if (m_host.mainWindow()) m_host.mainWindow()->showLoadInformation(m_loadStatisticsText);
    m_host.showGeometryStatistics();
}

void SceneFileController::clearForNextScene() {
    sceneFileHost().endScene(m_host.application());
    m_currentSavedCamera.clear();
    m_host.resetFramesSinceLoad();
    // The states hold values of the old scene's lights and objects, which the load takes
    // away; a running batch has no scene left to return to.
    m_host.dropBatch();
    if (m_host.core()) {
        if (nebx::PropertyList* options = m_host.core()->rendererOptionList()) options->resetToDefaults();
        if (nebx::PropertyList* options = m_host.core()->postOptionList()) options->resetToDefaults();
        if (nebx::TamiroCore* core = m_host.core()->tamiroCore())
            if (nebx::Scene* scene = core->scene()) {
                scene->markCurrentCameraChanged(false);
                if (nebx::CameraState* camera = scene->activeCameraState()) camera->rollAngle = 0.0f;
            }
        m_host.core()->resetAccumulation();
    }
    m_host.sceneProps()->setCamFov(75.0);
    m_host.sceneProps()->setCamClipEnabled(false);
    m_host.sceneProps()->setCamMoveSpeed(1.4);
    m_host.sceneProps()->setCamCollisionsUI(false);
    m_host.sceneProps()->setCamAvatarHeight(1.8);
    m_host.sceneProps()->setCamStepHeightRatio(0.16);
    m_host.appProps()->setNumTestAASamples(1);
    sceneFileHost().loadDefaultConfig(m_host.application());
}

bool SceneFileController::readSceneFile(const QString& scenePath, int mode, bool loop) {
    // A file's scene in the window may be stopped by the user while it loads; every load
    // forgets the last one's request.
    const int liveLinkMode = (mode == 2 || mode == 3) ? mode : 0;
    const QByteArray file = pathToBytes(scenePath);
    AppMainWindow* window =
        consoleMode || liveLinkMode != 0 || file.isEmpty() ? nullptr : m_host.mainWindow();
    ArmedLoadStop stop(m_loadStop, window ? window->window() : nullptr,
                       window ? window->loadStopButton() : nullptr);
    // The renderer says nothing of a file it cannot open; the reason is told here.
    PathStatus status;
    const bool found = file.isEmpty() || statPath(file, status);
    const int statError = errno;
    if (!file.isEmpty() && (!found || !status.regular)) {
        logError("Cannot read scene file %s: %s", file.constData(),
                 !found             ? systemErrorText(statError).c_str()
                 : status.directory ? systemErrorText(EISDIR).c_str()
                                    : "not a regular file");
        return false;
    }
    // The renderer reads a '\' of the name as a folder separator: a file whose name holds one
    // would be another file or none to it.
    const QByteArray asRead = QByteArray::fromStdString(TsUtils::forwardSlashes(file.constData()));
    PathStatus read;
    if (asRead != file &&
        (!statPath(asRead, read) || read.device != status.device || read.inode != status.inode)) {
        logError("Cannot read scene file %s: a '\\' in its path is read as a folder separator, and %s is %s",
                 file.constData(), asRead.constData(), read.exists ? "another file" : "not there");
        return false;
    }
    return m_host.core() && m_host.core()->loadScene(scenePath, liveLinkMode, loop);
}

std::vector<nebx::CameraConfig*> SceneFileController::makeSceneCameras() {
    // Saved cameras from the scene's cameras: the main one first.
    std::vector<nebx::CameraConfig*> cameras;
    if (nebx::CameraConfig* original = m_host.createCameraConfig(trApp("Original Camera"), 0, false))
        cameras.push_back(original);
    for (int i = 1; i < m_sceneCameraNames.size(); ++i)
        if (nebx::CameraConfig* camera = m_host.createCameraConfig(m_sceneCameraNames[i], i, false))
            cameras.push_back(camera);
    // The render size the first saved camera was made with.
    if (!cameras.empty())
        m_host.onResolutionChange(int(cameras[0]->renderWidth), int(cameras[0]->renderHeight));
    if (cameras.size() > 1) {
        m_currentSavedCamera = cameras[0];
        if (m_host.mainWindow()) m_host.mainWindow()->setCurrentCameraCard(cameras[0]);
    }
    return cameras;
}

bool SceneFileController::applySceneChangesFile(bool changesExist, const QString& changes) {
    if (!changesExist) {
        m_unreadableChanges.clear();
        return false;
    }
    m_unreadPath.clear();
    const bool withConfig = sceneFileHost().loadSceneChanges(m_host.application(), changes, false, true);
    // The user's changes are missing from the scene: without a word they seemed lost, and the
    // next save seemed to be all there was.
    if (!withConfig && m_unreadPath == changes && !m_testRunLoad)
        warn("Error loading .kestrix file",
             QString(
                 "%1 could not be read, so the scene opens without its changes:\n\n%2\n\nThe file stays as "
                 "it is; saving the scene keeps a copy of it first.")
                 .arg(QFileInfo(changes).fileName(), m_changesReadError),
             false);
    // A file that could not be applied brought no states: the scene starts with its original
    // state, as without a file.
    if (!withConfig && m_host.sceneStates().states.empty()) {
        m_host.sceneStates().clear();
        m_host.sceneStates().captureOriginalScene();
    }
    // What it held must not be replaced blind by the next save.
    m_unreadableChanges = withConfig ? QString() : QFileInfo(changes).absoluteFilePath();
    return withConfig;
}

void SceneFileController::groupSceneCameras(const std::vector<nebx::CameraConfig*>& cameras,
                                            const QString& scenePath) {
    // The scene's own cameras in one group named after its file; a scene-changes file may have
    // deleted some of them or grouped them already (the panel then keeps its groups).
    if (!m_host.mainWindow() || cameras.size() < 2) return;
    const std::vector<nebx::CameraConfig*> saved = m_host.savedCameras();
    std::vector<nebx::CameraConfig*> own;
    for (size_t i = 1; i < cameras.size(); ++i)
        if (std::find(saved.begin(), saved.end(), cameras[i]) != saved.end()) own.push_back(cameras[i]);
    if (!own.empty())
        m_host.mainWindow()->groupSavedCameras(
            QFileInfo(scenePath).completeBaseName() + QStringLiteral(" Cams"), own);
}

void SceneFileController::sendSceneStart(const QString& scenePath, int mode, bool withConfig,
                                         float loadSeconds) {
    TamiroTelemetry& telemetry = m_host.telemetry();
    if (!telemetry.optIn) return;
    namespace tt = morvekgroup::telemetrics::tamiro;
    telemetry.sceneId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    tt::EventSceneStart& start = telemetry.sceneStart();
    start.set_scene_id(telemetry.sceneId.toStdString());
    // The file name's extension alone: a dot in a folder's name would carry the path.
    start.set_scene_format(!scenePath.isEmpty()       ? importedAssetFormat(scenePath).toStdString()
                           : (mode == 2 || mode == 3) ? std::string("tsscene")
                                                      : std::string());
    start.set_reloaded(reloadRequested);
    start.set_with_config(withConfig);
    start.set_load_time_sec(loadSeconds);
    start.set_safe_allocations(m_host.appProps()->safeAllocations());
    tt::EventSceneStart::SceneStats& stats = *start.mutable_scene_stats();
    stats.set_file_size_mb(scenePath.isEmpty() ? 0.0f
                                               : float(double(QFileInfo(scenePath).size()) / (1 << 20)));
    // Without the file's render-engine information: no texts, no versions and the CPU.
    tt::EventSceneStart::Exporter& exporter = *start.mutable_exporter();
    exporter.set_zelkver("0.0.0");
    exporter.set_exporterver("0.0.0");
    exporter.set_engine(tt::EventSceneStart::Exporter::CPU);
    if (RendererCore* core = m_host.core()) {
        start.set_compact_blases(core->rendererOption("load_compact_blases").toBool());
        // The scene's light objects are those of this load alone (the closed scene's
        // went with it); a counter kept across loads would add every earlier scene's.
        nebx::TamiroCore* tamiro = core->tamiroCore();
        if (start.scene_format() == "tsscene" && tamiro && tamiro->scene())
            stats.set_num_lights(uint32_t(tamiro->scene()->lightObjects().count()));
        int first = 0, last = 0;
        stats.set_animated(core->animationFrameRange(first, last) && last > first);
        if (tamiro && tamiro->scene()) {
            const nebx::SceneImportState& info = nebx::sceneImportState(*tamiro->scene());
            const auto version = [](const int32_t v[3]) {
                return QString("%1.%2.%3").arg(v[0]).arg(v[1]).arg(v[2]).toStdString();
            };
            exporter.set_hostapp(info.hostName.c_str());
            exporter.set_hostver(info.hostVersion.c_str());
            exporter.set_zelkver(version(info.rendererVersion));
            exporter.set_exporterver(version(info.exporterVersion));
            if (info.notCpuEngine != 0) exporter.set_engine(tt::EventSceneStart::Exporter::GPU);
            stats.set_with_pivots(info.objectCentresSet != 0);
            // When a load ends its top-level build has not run, and the structure's own
            // figures are still the closed scene's: the meshes it is to lay out are counted.
            if (const nebx::TLASWrapper* tlas = tamiro->scene()->tlas()) {
                const nebx::TLASStatistics figures = tlas->meshFigures(false);
                stats.set_num_unique_triangles(int64_t(figures.uniqueTriangles));
                stats.set_num_instanced_triangles(int64_t(figures.instancedTriangles));
            }
        }
        if (tamiro) {
            tamiro->updateMemoryInfo(0);
            start.set_vram_gb_used(float(double(tamiro->videoMemoryUsage()) / double(uint64_t(1) << 30)));
        }
    }
    telemetry.sendSceneStart();
}

void SceneFileController::fallBackToEmptyScene(QWidget* viewport, const QString& scenePath,
                                               const QString& firstError, bool stopped) {
    m_host.loadedScene().recordFailure();
    reloadRequested = false;
    if (viewport) viewport->setVisible(true);
    // The empty scene takes the broken one's place; its own question finds nothing to lose, as
    // the histories are cleared. Should even that fail, it is not tried again.
    m_loadingFallback = true;
    onFileNew();
    m_loadingFallback = false;
    // The scene asked for did not load, even though the empty one did.
    m_host.loadedScene().recordFailure();
    if (stopped) {
        // After the empty scene's own steps, which tell the status bar too.
        logInfo("Scene load stopped.");
        m_loadEndMessage = {trApp("Scene load stopped."), 10000};
        if (m_host.mainWindow()) m_host.mainWindow()->showStatusMessage(m_loadEndMessage.text, 10000);
        return;
    }
    // The empty scene's own steps (its camera among them) told the status bar last: the
    // failure is told again there, to stay until the next message, once the box is closed too.
    if (m_host.mainWindow() && !m_testRunLoad) {
        // The load is over: the box that tells of it is not shown under its tag and full bar.
        m_host.mainWindow()->setViewportStateFlag(kViewportLoadingFlag, false);
        m_host.mainWindow()->hideProgress();
        const QString name = QFileInfo(scenePath).fileName();
        m_loadEndMessage = {firstError.isEmpty() ? trApp("%1 could not be loaded").arg(name)
                                                 : trApp("%1 could not be loaded: %2").arg(name, firstError),
                            0};
        m_host.mainWindow()->showStatusMessage(m_loadEndMessage.text, 0);
    }
    if (consoleMode || m_testRunLoad) return;
    // Which file failed and why, rather than the log alone: the user need not look for it.
    QString text = trApp("Press OK to return to an empty scene.\n\n");
    if (!firstError.isEmpty())
        text += trApp("%1 could not be loaded: %2\n\n").arg(QFileInfo(scenePath).fileName(), firstError);
    text += trApp("Details about the error are in the log.");
    showAppMessageBox(boxParent(m_host), trApp("Error loading scene"), text, kButtonOk,
                      AppMessageKind::Alert);
}

void SceneFileController::loadScene(const QString& scenePath, const QString& changesPath, bool isTestScene,
                                    int mode, int loopMode) {
    LoadBracket bracket(m_host);
    ++m_loadDepth;
    m_loadEndMessage = SceneLoadEndMessage{};
    // What the load changed or left out is told in warnings, which the status line counts too.
    std::optional<KeptWarnings> warnings;
    if (m_loadDepth == 1) warnings.emplace(true);
    // The new scene's steps, passing messages, take the lasting warning's place for good: it
    // told of the scene before or of the start (told again after the start's own load).
    if (m_loadDepth == 1 && m_host.mainWindow()) m_host.mainWindow()->dropLastingStatusMessage();
    // Console runs show warnings from the first load on: those of start-up (no network, no GPU
    // driver, the command server's port taken) are the machine's, not the job's, and stay in
    // the log.
    if (consoleMode) showWarningsOnStandardError(m_host.log(), true);
    const TsUtils::HighResTimer loadTimer;
    QWidget* viewport = m_host.mainWindow() ? m_host.mainWindow()->viewportWidget() : nullptr;
    // Hidden until the new scene's fourth frame (the idle tick shows it again).
    if (!isTestScene && viewport) viewport->setVisible(false);
    clearForNextScene();

    // The sibling scene-changes file; the name is derived from the file name alone.
    QString changes = changesPath;
    if (!scenePath.isEmpty() && changes.isEmpty() && !isTestScene) {
        changes = withSceneExtension(scenePath, QStringLiteral("kestrix"));
        if (!exists(changes)) changes = withSceneExtension(scenePath, QStringLiteral("nebx"));
    }
    const bool changesExist = isRegularFile(changes);
    if (!changesExist) {
        m_host.sceneStates().clear();
        m_host.sceneStates().captureOriginalScene();
    }
    const bool loop = loopMode == 0 ? m_host.appProps()->importWithLoopedAnimation() : loopMode == 2;
    m_host.sceneProps()->setMainSceneLoopAnimation(loop);

    QString firstError;
    const bool loaded = [&] {
        FirstLoggedError error;
        const bool read = readSceneFile(scenePath, mode, loop);
        firstError = QString::fromUtf8(error.end()).trimmed();
        return read;
    }();
    // The scene states work on the scene the core holds now, which its scene-changes file fills.
    m_host.followLoadedScene();

    if (loaded) {
        m_host.loadedScene().recordLoad(pathToBytes(scenePath));
        m_host.loadedScene().recordLoadTime(static_cast<double>(loadTimer.elapsed(2)) / 1e6);
        m_mainSceneIndex = 0;
        syncSceneAnimation();
        const double rate = m_host.core()->animationFrameRate();
        m_host.appProps()->setSequenceFPS(rate > 0.0 ? float(rate) : 24.0f);
        // The new scene's camera first, so that announcing the properties keeps it.
        m_host.syncCameraProperties(false);
        m_host.sceneProps()->emitAllChanged();
        const std::vector<nebx::CameraConfig*> cameras = makeSceneCameras();
        // The whole scene: every object under the root brings its subtree.
        if (nebx::TamiroCore* core = m_host.core()->tamiroCore())
            if (const nebx::Scene* scene = core->scene()) {
                const nebx::SceneObjectTree& tree = scene->objectTree();
                for (int32_t i = 0; i < tree.count(); ++i)
                    if (tree.objects[i].parent == -1 && !tree.isDeleted(i)) m_host.fillObjectTree(i);
            }

        const bool withConfig = applySceneChangesFile(changesExist, changes);
        showLoadStatistics();
        if (withConfig) {
            m_currentSavedCamera.clear();
        } else {
            if (m_host.mainWindow() && !cameras.empty())
                m_host.mainWindow()->setCurrentCameraCard(cameras[0]);
            m_host.createLightsUI();
        }
        // With a scene-changes file too: the browser lists the scene that was opened.
        m_host.refreshMaterialBrowser();
        m_host.sceneProps()->setIsTestScene(isTestScene);
        m_host.sceneProps()->setFilenameMainTsScene(scenePath);
        m_host.sceneProps()->setFilenameScene(changesPath.isEmpty() ? scenePath : changesPath);
        QString importer;
        if (!scenePath.isEmpty())
            importer = QFileInfo(scenePath).completeBaseName();
        else
            importer = (mode == 2 || mode == 3) ? trApp("<Live Link>") : trApp("<empty>");
        sceneFileHost().updateImporter(m_host.application(), importer);
        if (m_host.navigationController())
            m_host.navigationController()->resetForScene(float(m_host.sceneProps()->camFocusDistance()));
        if (m_host.mainWindow()) m_host.mainWindow()->setCameraResetValues();
        groupSceneCameras(cameras, scenePath);
        // The 3D mouse's session starts again on the new scene.
        m_host.restartMouse3D();
        sendSceneStart(scenePath, mode, withConfig, float(double(loadTimer.elapsed(2)) / 1e6));
        reloadRequested = false;
        m_host.telemetry().sceneStats.reset();
        m_host.restartFrameTimer();
    } else if (!m_loadingFallback) {
        fallBackToEmptyScene(viewport, scenePath, firstError, m_loadStop.requested());
    } else {
        m_host.loadedScene().recordFailure();
        if (viewport) viewport->setVisible(true);
    }
    // An outermost load that found the state at LoadingScene (the start-up's) renders on.
    if (--m_loadDepth == 0 && bracket.previous() == SceneFileAppHost::kLoadingScene)
        bracket.restoreTo = m_host.interactiveState();
    // Posted, to come once the load's state is over: during it the viewport takes no input.
    if (m_loadDepth == 0) m_loadStop.releaseHeld();
    // A failed load's message keeps its place; the start's warnings wait for the next one, and
    // wait too while the load's own tell of the scene just opened.
    if (warnings) warnings->end();
    const QString warned = warnings && loaded ? warnings->loadStatusLine() : QString();
    if (m_loadDepth == 0 && loaded && m_host.mainWindow()) {
        if (!warned.isEmpty()) {
            m_host.mainWindow()->showStatusMessage(warned, 0);
        } else if (!startupStatus.isEmpty()) {
            m_host.mainWindow()->showStatusMessage(startupStatus, 0);
            startupStatus.clear();
        }
    }
}

bool SceneFileController::loadScene(const QString& rootFile, const QString& configFile, int mode) {
    loadScene(rootFile, configFile, false, mode, 0);
    return !m_host.loadedScene().failed();
}

bool SceneFileController::loadTestRunScene(const QString& rootFile, const QString& configFile, int mode) {
    const bool outer = m_testRunLoad;
    m_testRunLoad = true;
    const bool loaded = loadScene(rootFile, configFile, mode);
    m_testRunLoad = outer;
    return loaded;
}

// ---- Saving

bool SceneFileController::keepUnreadableChanges(const QString& target) {
    if (m_unreadableChanges.isEmpty() || QFileInfo(target).absoluteFilePath() != m_unreadableChanges)
        return true;
    if (!QFileInfo::exists(m_unreadableChanges)) return true;
    QString kept = m_unreadableChanges + QStringLiteral(".unreadable");
    for (int n = 2; QFileInfo::exists(kept); ++n)
        kept = m_unreadableChanges + QStringLiteral(".unreadable%1").arg(n);
    if (!QFile::copy(m_unreadableChanges, kept)) {
        logError("Cannot keep the unreadable file %s as %s", pathToBytes(m_unreadableChanges).constData(),
                 pathToBytes(kept).constData());
        return false;
    }
    logInfo("The scene-changes file %s could not be read; it was kept as %s",
            pathToBytes(m_unreadableChanges).constData(), pathToBytes(kept).constData());
    if (m_host.mainWindow())
        m_host.mainWindow()->showStatusMessage(
            trApp("The unreadable scene-changes file was kept as %1").arg(kept), 10000);
    m_unreadableChanges.clear();
    return true;
}

bool SceneFileController::onFileSaveConfig() {
    const QString name = m_host.sceneProps()->filenameScene();
    const QString target = name.isEmpty() ? QString() : withSceneExtension(name, QStringLiteral("kestrix"));
    m_saveFailure.clear();
    const bool ok = (target.isEmpty() || keepUnreadableChanges(isSceneChangesFile(name) ? name : target)) &&
                    sceneFileHost().saveSceneChanges(m_host.application(), QString(), false, false,
                                                     m_host.appProps()->saveCamInConfig());
    if (ok) {
        if (!isSceneChangesFile(name)) m_host.sceneProps()->setFilenameScene(target);
        m_host.undoStack(false).markSaved();
        m_host.undoStack(true).markSaved();
        sceneFileHost().saveCustomRenderQualityPreset(m_host.application());
    } else {
        const QString text =
            isSceneChangesFile(name) ? trApp("Couldn't save %1") : trApp("Couldn't save next to\n%1");
        showSaveError(m_host, text.arg(name), m_saveFailure);
    }
    return ok;
}

bool SceneFileController::onFileSaveConfigAs(const QString& name) {
    if (name.isEmpty()) return false;
    // A name typed without an extension gets the file's own: without one, neither the Open
    // dialog nor opening it as a file of scene changes would find it again, and the next save
    // would write beside it.
    QString fileName = name;
    const QFileInfo typed(fileName);
    if (!typed.fileName().isEmpty() && typed.suffix().isEmpty())
        fileName += fileName.endsWith('.') ? QStringLiteral("kestrix") : QStringLiteral(".kestrix");
    m_saveFailure.clear();
    const bool ok = keepUnreadableChanges(fileName) &&
                    sceneFileHost().saveSceneChanges(m_host.application(), fileName, false, false,
                                                     m_host.appProps()->saveCamInConfig());
    if (ok) {
        m_host.sceneProps()->setFilenameScene(fileName);
        m_host.undoStack(false).markSaved();
        m_host.undoStack(true).markSaved();
    } else {
        showSaveError(m_host, trApp("Couldn't save to\n%1").arg(fileName), m_saveFailure);
    }
    return ok;
}

void SceneFileController::onFileOpenLocation() {
    const QString folder = QFileInfo(m_host.sceneProps()->filenameScene()).dir().absolutePath();
    if (sceneFileHost().openUrl(QUrl::fromLocalFile(folder))) return;
    showAppMessageBox(boxParent(m_host), trApp("Error"),
                      trApp("Failed to open location") + QStringLiteral("\n\n") + folder, kButtonOk,
                      AppMessageKind::Warning);
}

bool SceneFileController::onFileSaveImage(const QString& fileName, QString* failure) {
    if (fileName.isEmpty()) return false;
    if (FeaturesUsed* f = m_host.telemetry().markFeatures()) f->set_quick_save_image(true);
    return m_host.saveImage(fileName, failure);
}

bool SceneFileController::onFileSaveImageInDir(QString* file, QString* failure) {
    const QString name = m_host.sceneProps()->filenameScene();
    if (name.isEmpty()) return false;
    if (FeaturesUsed* f = m_host.telemetry().markFeatures()) f->set_quick_save_image(true);
    const QString path = quickImagePath(name, sceneFileHost().now());
    if (file) *file = path;
    return m_host.saveImage(path, failure);
}

// ---- Stopping a snapshot job

void SceneFileController::endAbortedSnapshot(bool save) {
    // Stopped without its image (Abort, the window's close, another scene), the job has no use
    // for the sample still tracing: it stops now instead of after its last ray (seconds for a
    // large image on few processors), before the job's end waits for the devices.
    if (!save && m_host.offlineJobRunning())
        if (nebx::TamiroCore* core = m_host.editingCore()) core->abandonFrameInFlight();
    // The image is saved as the job rendered it, before the user's scene comes back (whose
    // change would restart the samples of the frame the save may render).
    if (save) m_host.saveOfflineFrame();
    // The batch's own temporary state comes back, not a user state that shares its name.
    m_host.endBatch();
    if (!save || m_host.offlineJobRunning()) m_host.endOfflineRendering();
    // Everything queued behind the job goes with it, the command server's tasks too.
    m_host.clearTasks();
}

}  // namespace kestrix
