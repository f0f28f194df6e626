// The application's side of its controllers: the slots that hand their work to them, the
// accessors and forwards the application's other parts still call, and the HDR display switch.
// The controllers' hosts are in app_controllers.cpp.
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
#include <utility>

#include "sdkutils/log/process_flags.h"
#include "src/animation/app_timeline.h"
#include "src/animation/application_animations.h"
#include "src/animation/sun_keys.h"
#include "src/app/app_controllers.h"
#include "src/app/app_message_box.h"
#include "src/app/app_util.h"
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
#include "src/app/render_settings_controller.h"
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
#include "src/editing/camera_actions.h"
#include "src/editing/saved_camera_commands.h"
#include "src/editing/undo_stack.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"
#include "tamiro.pb.h"

namespace kestrix {

static_assert(CameraHost::kUserPause == TamiroApp::kUserPause &&
                  CameraHost::kIdlePause == TamiroApp::kIdlePause,
              "the controller's pause bits are the application's");

// ---- The slots and timeline handlers

void TamiroApp::syncCamProps(bool fromLiveLink) { m_controllers->camera.syncCameraProperties(fromLiveLink); }
void TamiroApp::onCameraTransitionTime(double timeSec) {
    m_controllers->camera.onCameraTransitionTime(sender(), timeSec);
}
void TamiroApp::onRestoreSceneCamera() { m_controllers->camera.onRestoreSceneCamera(); }
void TamiroApp::onFrameView() { m_controllers->camera.onFrameView(); }
void TamiroApp::onFirstPerson(bool checked) { m_controllers->camera.onFirstPerson(checked); }
void TamiroApp::onFPSNavigation(bool enable) { m_controllers->camera.onFPSNavigation(enable); }
void TamiroApp::onRecordWalkthrough(bool checked) { m_controllers->camera.onRecordWalkthrough(checked); }
void TamiroApp::onFlipUpAxis() { m_controllers->camera.onFlipUpAxis(); }
void TamiroApp::onFocusOut() { m_controllers->camera.onFocusOut(); }

// ---- The timeline controller

void TamiroApp::onSunGeoAnimationToggled(nebx::MovableUID sunUid, bool enabled) {
    m_controllers->timeline.toggleSunKey(sunUid, enabled);
}
void TamiroApp::onSunGeoAnimationUpdated(nebx::MovableUID sunUid, bool startKeyframe) {
    m_controllers->timeline.updateSunKey(sunUid, startKeyframe);
}

// ---- The shortcut keys

// ---- The scene-states controller

struct TamiroApp::BatchView {
    nebx::CameraView pose;
    nebx::CameraParams params;
};

void TamiroApp::onStartBatchOfflineRendering() {
    m_controllers->offlineJobs.beginBatch();
    m_controllers->sceneStates->startBatch();
    // A second start keeps the first capture, as the scene state does.
    nebx::TamiroCore* core = m_core ? m_core->tamiroCore() : nullptr;
    if (m_batchView || !core || !core->scene() || !core->scene()->activeCameraState()) return;
    auto view = std::make_shared<BatchView>();
    view->pose = m_controllers->camera.currentCameraPose();
    // The size the user asked for, not the one the viewport fitted it to.
    const QSize requested = m_controllers->renderSettings.requestedResolution();
    view->pose.renderWidth = requested.width();
    view->pose.renderHeight = requested.height();
    if (const nebx::CameraParams* p = core->getCameraParams()) {
        view->params = *p;
        core->setCameraParams();
    }
    m_batchView = std::move(view);
    m_batchCameraLoaded = false;
}
void TamiroApp::onEndBatchOfflineRendering() {
    m_controllers->sceneStates->endBatch();
    // The entries' cameras were loaded as the user loads one, size and all: the view the user
    // left comes back at once.
    const std::shared_ptr<BatchView> view = std::exchange(m_batchView, nullptr);
    if (view && std::exchange(m_batchCameraLoaded, false))
        m_controllers->camera.changeCameraSmoothly(view->pose, view->params, false, false, 1);
    // The status bar told each failure for a moment only; the batch's end tells them all.
    const QStringList failures = m_controllers->offlineJobs.endBatch();
    if (failures.isEmpty() || consoleMode) return;
    showAppMessageBox(m_mainWindow ? m_mainWindow->window() : nullptr,
                      QCoreApplication::translate("TamiroApp", "Render queue"),
                      QCoreApplication::translate("TamiroApp", "Not every render of the queue was written:") +
                          QStringLiteral("\n\n") + failures.join('\n'),
                      kButtonOk, AppMessageKind::Warning);
}

// ---- The preference wiring

// ---- The slots

namespace {

// The render queue and its jobs render the viewport's own scene and camera: a step of either
// history would change the picture a job is rendering, and the queue's end, which brings back
// the scene it started from, would leave the history out of step with the scene.
// refusal: the status line's sentence, untranslated.
bool historyWaitsForRenders(const TamiroApp& app, const char* refusal) {
    if (!app.finalRenderRuns()) return false;
    if (AppMainWindow* window = app.mainWindow())
        window->showStatusMessage(QCoreApplication::translate("TamiroApp", refusal), 5000);
    return true;
}

}  // namespace

void TamiroApp::onEditUndo(bool camera) {
    if (!historyWaitsForRenders(
            *this,
            camera ? QT_TRANSLATE_NOOP("TamiroApp", "Undo Camera is not available while final renders run")
                   : QT_TRANSLATE_NOOP("TamiroApp", "Undo is not available while final renders run")))
        m_controllers->editing.onEditUndo(camera);
}
void TamiroApp::onEditRedo(bool camera) {
    if (!historyWaitsForRenders(
            *this,
            camera ? QT_TRANSLATE_NOOP("TamiroApp", "Redo Camera is not available while final renders run")
                   : QT_TRANSLATE_NOOP("TamiroApp", "Redo is not available while final renders run")))
        m_controllers->editing.onEditRedo(camera);
}
void TamiroApp::onBeginUndoGroup(const QString& title) { m_controllers->editing.onBeginUndoGroup(title); }
void TamiroApp::onEndUndoGroup() { m_controllers->editing.onEndUndoGroup(); }
void TamiroApp::onSelectParents() { m_controllers->editing.onSelectParents(); }
void TamiroApp::onObjectsToggleVisibility(TsUtils::Table<nebx::MovableUID>* objects, bool visible) {
    m_controllers->editing.onObjectsToggleVisibility(objects, visible);
}
void TamiroApp::onObjectsSelectionChanged(TsUtils::Table<nebx::MovableUID>& objects,
                                          nebx::SelectionMode mode) {
    m_controllers->editing.onObjectsSelectionChanged(objects, mode);
}
void TamiroApp::onObjectsSelectionChanged(TsUtils::Table<nebx::MovableUID>& selected,
                                          TsUtils::Table<nebx::MovableUID>& deselected) {
    m_controllers->editing.onObjectsSelectionChanged(selected, deselected);
}
void TamiroApp::onObjectsNew(int type, int lightType, bool disc) {
    m_controllers->editing.onObjectsNew(type, lightType, disc);
}
void TamiroApp::onObjectsDelete(int object, bool withChildren, bool isUserAction) {
    m_controllers->editing.onObjectsDelete(object, withChildren, isUserAction);
}
void TamiroApp::onLoadObjectPivotsSubState() {}
void TamiroApp::onMaterialSelectBy(nebx::MaterialEx* material) {
    m_controllers->editing.onMaterialSelectBy(material);
}
void TamiroApp::onMaterialAssignToSelection(nebx::MaterialEx* material, bool withChildren) {
    m_controllers->editing.onMaterialAssignToSelection(material, withChildren);
}
void TamiroApp::onMaterialDeleteUnusedAstrel() { m_controllers->editing.onMaterialDeleteUnusedAstrel(); }
void TamiroApp::showDuplicateMaterialNameWarning() {
    m_controllers->editing.showDuplicateMaterialNameWarning();
}
void TamiroApp::onCamNew(nebx::CameraConfig* cam, bool tryToUpdate) {
    m_controllers->editing.onCamNew(cam, tryToUpdate);
}
void TamiroApp::onCamOverwrite(nebx::CameraConfig* cam) { m_controllers->editing.onCamOverwrite(cam); }
void TamiroApp::onCamLoad(nebx::CameraConfig* cam, bool instantly) {
    m_controllers->editing.onCamLoad(cam, instantly);
}
void TamiroApp::onCamDelete(nebx::CameraConfig* cam) { m_controllers->editing.onCamDelete(cam); }
void TamiroApp::onCamRename(nebx::CameraConfig* cam, QString newName) {
    m_controllers->editing.onCamRename(cam, std::move(newName));
}

static_assert(SceneFileAppHost::kLoadingScene == kStateLoadingScene,
              "the controller's loading state is the application's");

// ---- The File menu's slots

void TamiroApp::onFileNew() { m_controllers->sceneFiles.onFileNew(); }
void TamiroApp::onFileOpen(QString fileName) { m_controllers->sceneFiles.openSceneFile(fileName); }
bool TamiroApp::onFileOpenConfig(const QString& fileName, bool loadMainScene) {
    return m_controllers->sceneFiles.onFileOpenConfig(fileName, loadMainScene);
}
bool TamiroApp::onFileSaveConfig() { return m_controllers->sceneFiles.onFileSaveConfig(); }
bool TamiroApp::onFileSaveConfigAs(const QString& fileName) {
    return m_controllers->sceneFiles.onFileSaveConfigAs(fileName);
}
void TamiroApp::onFileReloadScene() { m_controllers->sceneFiles.onFileReloadScene(); }
void TamiroApp::onFileOpenLocation() { m_controllers->sceneFiles.onFileOpenLocation(); }
bool TamiroApp::onFileSaveImage(const QString& fileName) {
    return m_controllers->sceneFiles.onFileSaveImage(fileName);
}
bool TamiroApp::onFileSaveImageInDir() { return m_controllers->sceneFiles.onFileSaveImageInDir(); }
void TamiroApp::onFileImport(const std::string& filepath, Qt::KeyboardModifiers mods, bool dragDropImport) {
    m_controllers->sceneFiles.onFileImport(filepath, mods, dragDropImport);
}

// ---- The host's defaults: what this build has.

bool SceneFileHost::loadSceneChanges(TamiroApp& app, const QString& path, bool loadMainScene, bool full) {
    return app.sceneFiles().loadConfig(path, loadMainScene, full);
}

bool SceneFileHost::saveSceneChanges(TamiroApp& app, const QString& path, bool defaultsOnly,
                                     bool statisticsOnly, bool withCamera) {
    return app.sceneFiles().saveConfig(TsUtils::CharString(pathToBytes(path).constData()), defaultsOnly,
                                       statisticsOnly, withCamera);
}

void SceneFileHost::loadDefaultConfig(TamiroApp& app) { app.sceneFiles().loadDefaultConfig(); }

void SceneFileHost::applyDefaultEnvironment(TamiroApp& app) { app.sceneFiles().prepareDefaultEnvironment(); }

void SceneFileHost::endScene(TamiroApp& app) { app.sceneFiles().endScene(); }

void SceneFileHost::showFormatNotice(TamiroApp& app, const QString& path) {
    if (isInterchangeFile(path.toStdString())) app.sceneFiles().showExperimentalFormatNotice();
}

void SceneFileHost::updateImporter(TamiroApp& app, const QString& name) {
    app.assetLibrary().client().updateImporter(name);
}

bool SceneFileHost::openUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

// ---- Snapshot jobs

void TamiroApp::onFileAbortSnapshot() { m_controllers->sceneFiles.endAbortedSnapshot(false); }

void TamiroApp::onFileAbortSnapshotAndSave() { m_controllers->sceneFiles.endAbortedSnapshot(true); }

void TamiroApp::onFileCancelSnapshotOrSequenceDialog() {
    std::lock_guard<std::recursive_mutex> lock(m_appLock);
    m_controllers->offlineJobs.currentOfflineJob() = OfflineRenderTaskInfo(-1);
}

void TamiroApp::onStartedBatchSize(int batchSize) {
    if (m_controllers->telemetry.optIn)
        m_controllers->telemetry.sceneEnd().add_batch_render_count(uint32_t(batchSize));
}

// ---- The HDR display switch, and the transparency overlay's use

void TamiroApp::onPropertyChanged(nebx::Property& property) {
    if (!m_core) return;
    wakeFrameLoop();
    if (m_core->isRendererOption(property, "hilight_transp_pixels")) {
        // Marked as the window's features are: only in a run that started agreed.
        if (m_controllers->usageWiring.marking() && m_core->rendererOption("hilight_transp_pixels").toBool())
            if (FeaturesUsed* f = m_controllers->telemetry.markFeatures()) f->set_highlight_transparent(true);
        return;
    }
    if (m_core->isPostOption(property, "hdr_on")) setHdrOutput(m_core->postOption("hdr_on").toBool());
}

bool switchHdrOutput(PresentationRenderer& renderer, RendererCore* core, bool on) {
    if (!renderer.hdrOutput()) return true;
    renderer.switchHdrOutput(on);
    renderer.rebuildOverlayPipeline();
    if (!core || core->setHdrOutput(on)) return true;
    // Post-processing kept its format: the swap chain and the overlay go back to it.
    renderer.switchHdrOutput(!on);
    renderer.rebuildOverlayPipeline();
    return false;
}

void TamiroApp::setHdrOutput(bool on) {
    if (!m_renderer) return;
    const int switches = ++m_hdrSwitches;
    if (switchHdrOutput(*m_renderer, m_core.get(), on)) {
        // What was refused is in effect now: the refusal's warning no longer holds.
        if (!m_hdrRefusal.isEmpty() && on == m_hdrRefusalWanted) {
            if (m_mainWindow) m_mainWindow->withdrawStatusMessage(m_hdrRefusal);
            m_hdrRefusal.clear();
        }
        return;
    }
    // The option and the preference take no new value while they announce this one. A switch
    // made before that pass runs is the one in effect, and is not set back.
    QTimer::singleShot(0, this, [this, on, switches] {
        if (switches == m_hdrSwitches) showHdrOutputRefused(on);
    });
}

void TamiroApp::showHdrOutputRefused(bool wanted) {
    if (!m_core) return;
    // The option and the window's switch show the output in effect; the saved preference keeps
    // the user's choice, which the next start tries again.
    m_core->setPostOption("hdr_on", !wanted);
    const bool kept = m_appProps->hdrOn() == wanted;
    if (kept) {
        m_appProps->setHdrOn(!wanted);
        m_keptHdrChoice = wanted ? 1 : 0;
    }
    if (!m_mainWindow) return;
    // What stays first: a narrow bar cuts the end.
    QString text = wanted ? trApp("Warning: HDR output stays off: not enough video memory")
                          : trApp("Warning: HDR output stays on: not enough video memory");
    if (kept)
        text += wanted ? trApp(" (the setting stays on for the next start)")
                       : trApp(" (the setting stays off for the next start)");
    m_mainWindow->showStatusMessage(text, 0);
    m_hdrRefusal = text;
    m_hdrRefusalWanted = wanted;
}

// ---- The 3D mouse

static_assert(OfflineJobHost::kUserPause == TamiroApp::kUserPause,
              "the jobs' pause bit is the application's");

void TamiroApp::onOfflineRenderingCanceled() { m_controllers->offlineJobs.cancelRunningJob(); }

bool TamiroApp::startEncoding(bool useEngineResolution, const QString& fileName, bool generateFilename) {
    return m_controllers->videoCapture.startEncoding(useEngineResolution, fileName, generateFilename);
}

void TamiroApp::endEncoding() {
    m_frameLoop.recordVideoFramesUntilNow();
    (void)m_controllers->videoCapture.finishEncoding();
}

void TamiroApp::onStartLiveLinkServer() { m_controllers->liveLink.startServers(); }
void TamiroApp::onStopLiveLinkServer() { m_controllers->liveLink.stopServers(); }
void TamiroApp::onChangeLiveLinkPort() { m_controllers->liveLink.changePort(); }

void TamiroApp::onImportAstrelPackage(const kestrix::AstrelImportUserParameters& request) {
    // The service's request may come while a scene loads, whose progress runs the events: an
    // import inside the load would build into the scene the load is building. It waits for
    // the load's end (the box of a failed load runs its loop inside the load too).
    if (state() == kStateLoadingScene) {
        QTimer::singleShot(100, this, [this, request] { onImportAstrelPackage(request); });
        return;
    }
    m_controllers->assetLibrary.onImportRequest(request);
}
void TamiroApp::onAstrelBrowser(Qt::DockWidgetArea area) {
    m_controllers->assetLibrary.onBrowserDocked(area);
}

// ---- The update check's and the usage statistics' wiring

// ---- The controllers, as the application's other parts and its tests reach them

OfflineJobController& TamiroApp::offlineJobs() const { return m_controllers->offlineJobs; }
TimelineController& TamiroApp::timelineController() { return m_controllers->timeline; }
ShortcutKeys& TamiroApp::commandShortcuts() { return m_controllers->shortcutKeys; }
SceneStatesController& TamiroApp::sceneStatesController() const { return *m_controllers->sceneStates; }
bool TamiroApp::finalRenderRuns() const {
    return m_controllers->offlineJobs.currentOfflineJob().isRunning() ||
           m_controllers->sceneStates->batchActive();
}
EditingController& TamiroApp::editing() { return m_controllers->editing; }
LiveLinkController& TamiroApp::liveLink() { return m_controllers->liveLink; }
AssetLibraryController& TamiroApp::assetLibrary() { return m_controllers->assetLibrary; }
RenderSettingsController& TamiroApp::renderSettings() const { return m_controllers->renderSettings; }
SceneFileController& TamiroApp::sceneFiles() { return m_controllers->sceneFiles; }
CameraController& TamiroApp::cameraController() { return m_controllers->camera; }

// ---- The render size's slots

void TamiroApp::onResolutionChange() {
    wakeFrameLoop();
    m_controllers->renderSettings.repeatResolutionRequest();
}
void TamiroApp::onResolutionChange(int width, int height, bool offline, uint elementFlags, int numMattes,
                                   const nebx::DenoiserMode* denoiserMode) {
    wakeFrameLoop();
    m_controllers->renderSettings.requestResolution(width, height, offline, elementFlags, numMattes,
                                                    denoiserMode);
}
void TamiroApp::onTimelineResolutionChange(int width, int height, bool fromConfig) {
    m_controllers->renderSettings.timelineResolutionChanged(width, height, fromConfig);
}
void TamiroApp::onNavigationPivotTypeChanged(int value) {
    m_controllers->renderSettings.navigationPivotTypeChanged(value);
}
void TamiroApp::onMouseSensModifierToggled(bool checked) {
    m_controllers->renderSettings.setFineNavigation(checked);
}

TamiroTelemetry& TamiroApp::telemetry() { return m_controllers->telemetry; }
TamiroCommandServer* TamiroApp::commandServer() const { return m_controllers->commandServer; }

AppWindowHost& TamiroApp::windowHost() { return m_controllers->window(*this); }

}  // namespace kestrix
