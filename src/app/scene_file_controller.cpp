// Opening, loading and saving scenes: the File menu's new, open, reload and save commands, the
// question about unsaved changes, the one load flow every road goes through, the quick image
// save and the commands that stop an offline snapshot job.
//
// The core's headers use Qt's keywords as names: they come before any Qt header.
#include "src/renderer/tamiro_core.h"
#include "src/scene/scene.h"
#include "src/scene/scene_object_tree.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QUuid>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "sdkutils/log/log.h"
#include "sdkutils/log/process_flags.h"
#include "src/animation/app_timeline.h"
#include "src/animation/camera_config.h"
#include "src/animation/viewport_navigation_controller.h"
#include "src/app/app_message_box.h"
#include "src/app/app_util.h"
#include "src/app/native_paths.h"
#include "src/app/import_files.h"
#include "src/app/scene_file_names.h"
#include "src/app/app_scene_states.h"
#include "src/app/tamiro_app.h"
#include "src/editing/undo_stack.h"
#include "src/properties/property_list.h"
#include "src/scene_states/scene_state_manager.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"

namespace kestrix {

namespace {

QWidget* boxParent(const TamiroApp& app) { return app.mainWindow() ? app.mainWindow()->window() : nullptr; }

// The box of a failed save: a warning with one OK button.
void showSaveError(const TamiroApp& app, const QString& text) {
    if (consoleMode) return;
    showAppMessageBox(boxParent(app), trApp("Error saving Kestrix file"), text, kButtonOk, AppMessageKind::Warning);
}

bool exists(const QString& path) { return !path.isEmpty() && QFileInfo::exists(path); }

// Puts the application state and the undo suspension back on every way out of a load.
class LoadBracket {
public:
    explicit LoadBracket(TamiroApp& app) : m_app(app), m_state(app.state()) {
        ++m_app.undoSuspended;
        m_app.setState(kStateLoadingScene);
    }
    ~LoadBracket() {
        --m_app.undoSuspended;
        m_app.setState(restoreTo >= 0 ? restoreTo : m_state);
    }
    int32_t previous() const { return m_state; }
    int32_t restoreTo = -1;  // in place of the remembered state

private:
    TamiroApp& m_app;
    int32_t m_state;
};

}  // namespace

// ---- The host's defaults: what this build has.

bool SceneFileHost::loadSceneChanges(TamiroApp& app, const QString& path, bool loadMainScene, bool full) {
    return app.loadConfig(path, loadMainScene, full);
}

bool SceneFileHost::saveSceneChanges(TamiroApp& app, const QString& path, bool defaultsOnly, bool statisticsOnly,
                                     bool withCamera) {
    return app.saveConfig(TsUtils::CharString(path.toUtf8().constData()), defaultsOnly, statisticsOnly, withCamera);
}

void SceneFileHost::loadDefaultConfig(TamiroApp& app) { app.loadDefaultConfig(); }

void SceneFileHost::applyDefaultEnvironment(TamiroApp& app) { app.prepareDefaultEnvironment(); }

void SceneFileHost::endScene(TamiroApp& app) { app.endScene(); }

void SceneFileHost::showFormatNotice(TamiroApp& app, const QString& path) {
    if (isInterchangeFile(path.toStdString())) app.showExperimentalFormatNotice();
}

bool SceneFileHost::openUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

void TamiroApp::setSceneFileHost(std::unique_ptr<SceneFileHost> host) { m_sceneFileHost = std::move(host); }

SceneFileHost& TamiroApp::sceneFileHost() {
    if (!m_sceneFileHost) m_sceneFileHost = std::make_unique<SceneFileHost>();
    return *m_sceneFileHost;
}

nebx::CameraConfig* TamiroApp::currentSavedCamera() const { return m_currentSavedCamera.data(); }

// ---- Opening

bool TamiroApp::confirmDiscardUnsavedChanges() {
    if (consoleMode) return true;
    // Camera moves alone are not worth a question.
    if (!m_sceneUndo->isModified()) return true;
    const int answer = showAppMessageBox(
        boxParent(*this), tr("Open new scene and lose changes?"),
        tr("There are unsaved changes to the current scene. Discard them and open the new file?"),
        kButtonYes | kButtonNo, AppMessageKind::Question);
    return answer == kButtonYes;
}

void TamiroApp::onFileNew() {
    if (!confirmDiscardUnsavedChanges()) return;
    loadScene(QString(), QString(), false, 0, 0);
    if (nebx::TamiroCore* core = m_core ? m_core->tamiroCore() : nullptr) {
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
    if (m_core) {
        m_core->setRendererOption("env_use_texture", 2);
        m_core->setRendererOption("env_cloud_enable", true);
    }
}

void TamiroApp::onFileOpen(QString fileName) { openSceneFile(fileName); }

bool TamiroApp::openSceneFile(const QString& path) {
    if (path.isEmpty()) return false;
    if (!confirmDiscardUnsavedChanges()) return false;
    bool ok;
    if (isSceneChangesFile(path)) {
        ok = onFileOpenConfig(path, true);
    } else {
        sceneFileHost().showFormatNotice(*this, path);
        loadScene(path, QString(), false, 0, 0);
        ok = !lastLoadFailed();
    }
    sceneFileHost().applyDefaultEnvironment(*this);
    return ok;
}

bool TamiroApp::onFileOpenConfig(const QString& fileName, bool loadMainScene) {
    if (fileName.isEmpty()) return false;
    const bool ok = sceneFileHost().loadSceneChanges(*this, fileName, loadMainScene, true);
    showLoadStatistics();
    return ok;
}

void TamiroApp::onFileReloadScene() {
    const QString name = m_sceneProps->filenameScene();
    if (name.isEmpty()) return;
    reloadRequested = true;
    onFileOpen(name);
}

void TamiroApp::updateSceneCameraNames() {
    QStringList names{tr("Original Camera")};
    if (nebx::TamiroCore* core = m_core ? m_core->tamiroCore() : nullptr)
        if (const nebx::Scene* scene = core->scene())
            for (int i = 1; i < scene->cameras().count(); ++i) {
                const nebx::CameraState* camera = scene->cameras()[i].get();
                names.append(camera && camera->name.c_str() ? QString::fromUtf8(camera->name.c_str()) : QString());
            }
    m_sceneCameraNames = names;
}

void TamiroApp::syncSceneAnimation() {
    nebx::SceneAnimation& animation = m_timeline->scene;
    int first = 0, last = 0;
    const double fps = m_core ? m_core->animationFrameRate() : 0.0;
    // The timeline counts frames at the scene's rate, so that its frames (which the render
    // setup offers) are the scene's own.
    if (fps > 0.0) m_timeline->tracks.setFps(fps, false);
    if (m_core && fps > 0.0 && m_core->animationFrameRange(first, last)) {
        animation.setRange(first / fps, (last - first) / fps);
        animation.setTime(first / fps, true);
    } else {
        // A scene without a frame range keeps none of the scene before it.
        animation.setRange(0.0, 0.0);
    }
    updateSceneCameraNames();
    // The new scene's rate, range and time show in the animation bar.
    if (m_mainWindow) m_mainWindow->updateAnimationControls(m_playing);
}

void TamiroApp::showLoadStatistics() {
    double steps[kLoadStepCount] = {};
    if (nebx::TamiroCore* core = m_core ? m_core->tamiroCore() : nullptr) {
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
    m_loadStatisticsText = kestrix::loadStatisticsText(m_loadedScene.loadSeconds(), steps);
    if (m_mainWindow) m_mainWindow->showLoadInformation(m_loadStatisticsText);
    showGeometryStatistics();
}

void TamiroApp::loadScene(const QString& scenePath, const QString& changesPath, bool isTestScene, int mode,
                          int loopMode) {
    LoadBracket bracket(*this);
    ++m_loadDepth;
    // Console runs show warnings from the first load on: those of start-up (no network, no GPU
    // driver, the command server's port taken) are the machine's, not the job's, and stay in
    // the log.
    if (consoleMode) showWarningsOnStandardError(m_log, true);
    const TsUtils::HighResTimer loadTimer;
    QWidget* viewport = m_mainWindow ? m_mainWindow->viewportWidget() : nullptr;
    // Hidden until the new scene's fourth frame (the idle tick shows it again).
    if (!isTestScene && viewport) viewport->setVisible(false);

    sceneFileHost().endScene(*this);
    m_currentSavedCamera.clear();
    resetFramesSinceLoad();
    // The states hold values of the old scene's lights and objects, which the load takes
    // away; a running batch has no scene left to return to.
    m_batchAction.reset();
    if (m_core) {
        if (nebx::PropertyList* options = m_core->rendererOptionList()) options->resetToDefaults();
        if (nebx::PropertyList* options = m_core->postOptionList()) options->resetToDefaults();
        if (nebx::TamiroCore* core = m_core->tamiroCore())
            if (nebx::Scene* scene = core->scene()) {
                scene->markCurrentCameraChanged(false);
                if (nebx::CameraState* camera = scene->activeCameraState()) camera->rollAngle = 0.0f;
            }
        m_core->resetAccumulation();
    }
    m_sceneProps->setCamFov(75.0);
    m_sceneProps->setCamClipEnabled(false);
    m_sceneProps->setCamMoveSpeed(1.4);
    m_sceneProps->setCamCollisionsUI(false);
    m_sceneProps->setCamAvatarHeight(1.8);
    m_sceneProps->setCamStepHeightRatio(0.16);
    m_appProps->setNumTestAASamples(1);
    sceneFileHost().loadDefaultConfig(*this);

    // The sibling scene-changes file; the name is derived from the file name alone.
    QString changes = changesPath;
    if (!scenePath.isEmpty() && changes.isEmpty() && !isTestScene) {
        changes = withSceneExtension(scenePath, QStringLiteral("kestrix"));
        if (!exists(changes)) changes = withSceneExtension(scenePath, QStringLiteral("nebx"));
    }
    const bool changesExist = exists(changes) && QFileInfo(changes).isFile();
    if (!changesExist) {
        sceneStates().clear();
        sceneStates().captureOriginalScene();
    }
    const bool loop = loopMode == 0 ? m_appProps->importWithLoopedAnimation() : loopMode == 2;
    m_sceneProps->setMainSceneLoopAnimation(loop);

    // The renderer says nothing of a file it cannot open; the reason is told here.
    const QByteArray file = pathToBytes(scenePath);
    bool loaded = false;
    PathStatus status;
    const bool found = file.isEmpty() || statPath(file, status);
    const int statError = errno;
    if (!file.isEmpty() && (!found || !status.regular)) {
        logError("Cannot read scene file %s: %s", file.constData(),
                 !found             ? systemErrorText(statError).c_str()
                 : status.directory ? systemErrorText(EISDIR).c_str()
                                    : "not a regular file");
    } else {
        const int liveLinkMode = (mode == 2 || mode == 3) ? mode : 0;
        loaded = m_core && m_core->loadScene(scenePath, liveLinkMode, loop);
    }
    // The scene states work on the scene the core holds now, which its scene-changes file fills.
    m_sceneStates->followScene();

    if (loaded) {
        m_loadedScene.recordLoad(file);
        m_loadedScene.recordLoadTime(static_cast<double>(loadTimer.elapsed(2)) / 1e6);
        m_mainSceneIndex = 0;
        syncSceneAnimation();
        const double rate = m_core->animationFrameRate();
        m_appProps->setSequenceFPS(rate > 0.0 ? float(rate) : 24.0f);
        // The new scene's camera first, so that announcing the properties keeps it.
        syncCamProps(false);
        m_sceneProps->emitAllChanged();

        // Saved cameras from the scene's cameras: the main one first.
        QVector<nebx::CameraConfig*> cameras;
        if (nebx::CameraConfig* original = createCameraConfig(tr("Original Camera"), 0, false))
            cameras.append(original);
        for (int i = 1; i < m_sceneCameraNames.size(); ++i)
            if (nebx::CameraConfig* camera = createCameraConfig(m_sceneCameraNames[i], i, false))
                cameras.append(camera);
        // The render size the first saved camera was made with.
        if (!cameras.isEmpty())
            onResolutionChange(int(cameras[0]->renderWidth), int(cameras[0]->renderHeight), false, 0, 0, nullptr);
        if (cameras.size() > 1) {
            m_currentSavedCamera = cameras[0];
            if (m_mainWindow) m_mainWindow->setCurrentCameraCard(cameras[0]);
        }
        // The whole scene: every object under the root brings its subtree.
        if (nebx::TamiroCore* core = m_core->tamiroCore())
            if (const nebx::Scene* scene = core->scene()) {
                const nebx::SceneObjectTree& tree = scene->objectTree();
                for (int32_t i = 0; i < tree.count(); ++i)
                    if (tree.objects[i].parent == -1 && !tree.isDeleted(i)) fillObjectTree(i);
            }

        bool withConfig = false;
        if (changesExist) {
            withConfig = sceneFileHost().loadSceneChanges(*this, changes, false, true);
            // A file that could not be applied brought no states: the scene starts with its
            // original state, as without a file.
            if (!withConfig && sceneStates().states.empty()) {
                sceneStates().clear();
                sceneStates().captureOriginalScene();
            }
            // What it held must not be replaced blind by the next save.
            m_unreadableChanges = withConfig ? QString() : QFileInfo(changes).absoluteFilePath();
        } else {
            m_unreadableChanges.clear();
        }
        showLoadStatistics();
        if (withConfig) {
            m_currentSavedCamera.clear();
        } else {
            if (m_mainWindow && !cameras.isEmpty()) m_mainWindow->setCurrentCameraCard(cameras[0]);
            createLightsUI();
        }
        // With a scene-changes file too: the browser lists the scene that was opened.
        refreshMaterialBrowser();
        m_sceneProps->setIsTestScene(isTestScene);
        m_sceneProps->setFilenameMainTsScene(scenePath);
        m_sceneProps->setFilenameScene(changesPath.isEmpty() ? scenePath : changesPath);
        QString importer;
        if (!scenePath.isEmpty())
            importer = QFileInfo(scenePath).completeBaseName();
        else
            importer = (mode == 2 || mode == 3) ? tr("<Live Link>") : tr("<empty>");
        sceneFileHost().updateImporter(importer);
        if (m_navigationController)
            m_navigationController->resetForScene(float(m_sceneProps->camFocusDistance()));
        if (m_mainWindow) m_mainWindow->setCameraResetValues();
        // The scene's own cameras in one group named after its file; a scene-changes file may
        // have deleted some of them or grouped them already (the panel then keeps its groups).
        if (m_mainWindow && cameras.size() > 1) {
            const std::vector<nebx::CameraConfig*> saved = savedCameras();
            std::vector<nebx::CameraConfig*> own;
            for (int i = 1; i < cameras.size(); ++i)
                if (std::find(saved.begin(), saved.end(), cameras[i]) != saved.end()) own.push_back(cameras[i]);
            if (!own.empty())
                m_mainWindow->groupSavedCameras(QFileInfo(scenePath).completeBaseName() + QStringLiteral(" Cams"), own);
        }
        // The 3D mouse's session starts again on the new scene.
        if (mouse3D()) enableMouse3D();
        if (m_telemetry.enabled) {
            m_telemetry.sceneId = QUuid::createUuid().toString(QUuid::WithoutBraces);
            SceneStartUsage start;
            start.scene_id = m_telemetry.sceneId;
            const int dot = scenePath.lastIndexOf(QLatin1Char('.'));
            start.scene_format = !scenePath.isEmpty() ? (dot >= 0 ? scenePath.mid(dot + 1).toLower() : QString())
                                 : (mode == 2 || mode == 3) ? QStringLiteral("tsscene")
                                                            : QString();
            start.reloaded = reloadRequested;
            start.with_config = withConfig;
            start.load_time_sec = double(loadTimer.elapsed(2)) / 1e6;
            start.file_size_mb = scenePath.isEmpty() ? 0.0 : double(QFileInfo(scenePath).size()) / (1 << 20);
            m_telemetry.recordSceneStart(start);
        }
        reloadRequested = false;
        m_telemetry.sceneStats.reset();
        m_frameTimer.restart(1);
    } else if (!m_loadingFallback) {
        m_loadedScene.recordFailure();
        reloadRequested = false;
        if (viewport) viewport->setVisible(true);
        // The empty scene takes the broken one's place; its own question finds nothing to
        // lose, as the histories are cleared. Should even that fail, it is not tried again.
        m_loadingFallback = true;
        onFileNew();
        m_loadingFallback = false;
        // The scene asked for did not load, even though the empty one did.
        m_loadedScene.recordFailure();
        if (!consoleMode)
            showAppMessageBox(boxParent(*this), tr("Error loading scene"),
                              tr("Press OK to return to an empty scene.\n\nDetails about the error are in the log."),
                              kButtonOk, AppMessageKind::Alert);
    } else {
        m_loadedScene.recordFailure();
        if (viewport) viewport->setVisible(true);
    }
    // An outermost load that found the state at LoadingScene (the start-up's) renders on.
    if (--m_loadDepth == 0 && bracket.previous() == kStateLoadingScene) bracket.restoreTo = interactiveState();
}

bool TamiroApp::loadScene(const QString& rootFile, const QString& configFile, int mode) {
    loadScene(rootFile, configFile, false, mode, 0);
    return !lastLoadFailed();
}

// ---- Saving

bool TamiroApp::keepUnreadableChanges(const QString& target) {
    if (m_unreadableChanges.isEmpty() || QFileInfo(target).absoluteFilePath() != m_unreadableChanges) return true;
    if (!QFileInfo::exists(m_unreadableChanges)) return true;
    QString kept = m_unreadableChanges + QStringLiteral(".unreadable");
    for (int n = 2; QFileInfo::exists(kept); ++n) kept = m_unreadableChanges + QStringLiteral(".unreadable%1").arg(n);
    if (!QFile::copy(m_unreadableChanges, kept)) {
        logError("Cannot keep the unreadable file %s as %s", pathToBytes(m_unreadableChanges).constData(),
                 pathToBytes(kept).constData());
        return false;
    }
    logInfo("The scene-changes file %s could not be read; it was kept as %s",
            pathToBytes(m_unreadableChanges).constData(), pathToBytes(kept).constData());
    if (m_mainWindow)
        m_mainWindow->showStatusMessage(tr("The unreadable scene-changes file was kept as %1").arg(kept), 10000);
    m_unreadableChanges.clear();
    return true;
}

bool TamiroApp::onFileSaveConfig() {
    const QString name = m_sceneProps->filenameScene();
    const QString target = name.isEmpty() ? QString() : withSceneExtension(name, QStringLiteral("kestrix"));
    const bool ok = (target.isEmpty() || keepUnreadableChanges(isSceneChangesFile(name) ? name : target)) &&
                    sceneFileHost().saveSceneChanges(*this, QString(), false, false, m_appProps->saveCamInConfig());
    if (ok) {
        if (!isSceneChangesFile(name)) m_sceneProps->setFilenameScene(target);
        m_sceneUndo->markSaved();
        m_cameraUndo->markSaved();
        sceneFileHost().saveCustomRenderQualityPreset(*this);
    } else {
        showSaveError(*this, (isSceneChangesFile(name) ? tr("Couldn't save %1") : tr("Couldn't save next to\n%1")).arg(name));
    }
    return ok;
}

bool TamiroApp::onFileSaveConfigAs(const QString& fileName) {
    if (fileName.isEmpty()) return false;
    const bool ok = keepUnreadableChanges(fileName) &&
                    sceneFileHost().saveSceneChanges(*this, fileName, false, false, m_appProps->saveCamInConfig());
    if (ok) {
        m_sceneProps->setFilenameScene(fileName);
        m_sceneUndo->markSaved();
        m_cameraUndo->markSaved();
    } else {
        showSaveError(*this, tr("Couldn't save to\n%1").arg(fileName));
    }
    return ok;
}

void TamiroApp::onFileOpenLocation() {
    const QString folder = QFileInfo(m_sceneProps->filenameScene()).dir().absolutePath();
    if (sceneFileHost().openUrl(QUrl::fromLocalFile(folder))) return;
    showAppMessageBox(boxParent(*this), tr("Error"), tr("Failed to open location") + QStringLiteral("\n\n") + folder,
                      kButtonOk, AppMessageKind::Warning);
}

bool TamiroApp::onFileSaveImage(const QString& fileName) {
    if (fileName.isEmpty()) return false;
    if (m_telemetry.enabled) m_telemetry.quick_save_image = true;
    return saveOutput(TsUtils::CharString(pathToBytes(fileName).constData()), false, false);
}

bool TamiroApp::onFileSaveImageInDir() {
    const QString name = m_sceneProps->filenameScene();
    if (name.isEmpty()) return false;
    if (m_telemetry.enabled) m_telemetry.quick_save_image = true;
    const QString path = quickImagePath(name, sceneFileHost().now());
    return saveOutput(TsUtils::CharString(pathToBytes(path).constData()), false, false);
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
