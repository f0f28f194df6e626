// Importing, appending and dropping files, the asset-library drags, the HDR display switch and
// the 3D mouse's side of the application.
// The renderer's headers come before Qt's, whose "slots" macro they would not survive.
#include "src/renderer/core_camera.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/camera_state.h"
#include "src/scene/gizmo_manager.h"
#include "src/scene/scene.h"
#include "src/scene/scene_object_tree.h"
#include "src/scene/selection.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/navlib/navlib.h"
#include "platform/os/native_keys.h"
#include "sdkutils/log/log.h"
#include "sdkutils/log/process_flags.h"
#include "src/animation/camera_config.h"
#include "src/animation/mouse3d_navigation.h"
#include "src/app/app_message_box.h"
#include "src/app/import_files.h"
#include "src/app/native_paths.h"
#include "src/app/tamiro_app.h"
#include "src/editing/action.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"

namespace kestrix {

namespace {

constexpr const char* kAstrelFailureTitle = "Failed to import Astrel asset";
constexpr const char* kAstrelFailureText = "Failed to import Astrel asset!\nLook for more information in the log.\n\n";

void showAstrelFailure(QWidget* parent, const std::string& packageId) {
    if (consoleMode) return;
    showAppMessageBox(parent, kAstrelFailureTitle,
                      QString(kAstrelFailureText) + "ID: " + QString::fromStdString(packageId), kButtonOk,
                      AppMessageKind::Warning);
}

bool envFlagSet(const char* name) {
    const char* v = std::getenv(name);
    return v && *v && std::strcmp(v, "0") != 0;
}

std::string lowerExtension(const std::string& path) { return QString::fromStdString(fileExtension(path)).toLower().toStdString(); }

}  // namespace

// ---- Importing and dropping files

void TamiroApp::onFileImport(const std::string& path, Qt::KeyboardModifiers mods, bool dragDropImport) {
    const bool ready = m_core && m_core->sceneAbsentOrReady();
    if (!ready && !lastLoadFailed()) return;
    if (m_currentOfflineJob.isRunning() || !m_core) return;
    const QString qpath = pathFromBytes(path.c_str());
    // Test lists and folders of regression tests start the runner instead of importing.
    if (offerToTestRunner(qpath)) return;
    const ImportRoute route = importRoute(path);
    switch (route) {
        case ImportRoute::kTestFolder:
            return;
        case ImportRoute::kSceneChanges:
            if (mods & Qt::ControlModifier)
                enqueueTask(std::make_shared<LoadConfigTaskInfo>(qpath));
            else
                enqueueTask(std::make_shared<LoadSceneTaskInfo>(qpath));
            return;
        case ImportRoute::kEnvironment:
            m_core->setRendererOption("env_use_texture", QVariant(1));
            m_core->setRendererOption("env_image_path", QVariant(qpath));
            return;
        case ImportRoute::kLut:
            m_core->setPostOption("lut_path", QVariant(qpath));
            m_core->setPostOption("apply_lut", QVariant(true));
            return;
        case ImportRoute::kConvertible:
            importThroughTsmesh(path, mods, dragDropImport);
            return;
        case ImportRoute::kIgnored:
            return;
        case ImportRoute::kNative:
        case ImportRoute::kInterchange:
            break;
    }
    if (lowerExtension(path) == "abc" && !envFlagSet("NEBX_ENABLE_EXPERIMENTAL_FEATURES") &&
        importThroughTsmesh(path, mods, dragDropImport))
        return;

    bool open = false;
    switch (m_appProps ? m_appProps->dropBehavior() : 0) {
        case 0: {
            const int choice = m_import.choosers.importDialog ? m_import.choosers.importDialog(dragDropImport) : 0;
            if (choice == 1) {
                open = true;
            } else if (choice == 3) {
                std::fill(m_import.placement, m_import.placement + 12, 0.0f);
            } else if (choice != 2) {
                return;
            }
            break;
        }
        case 1:
            if (m_import.choosers.confirmDiscard && !m_import.choosers.confirmDiscard()) return;
            open = true;
            break;
        case 2:
            std::fill(m_import.placement, m_import.placement + 12, 0.0f);
            break;
        case 3:
            break;
        default:
            return;
    }
    if (route == ImportRoute::kInterchange) showExperimentalFormatNotice();
    if (open) {
        enqueueTask(std::make_shared<LoadSceneTaskInfo>(qpath));
        return;
    }
    auto append = std::make_shared<AppendSceneTaskInfo>(qpath);
    std::copy(m_import.placement, m_import.placement + 12, append->transform);
    enqueueTask(append);
}

bool TamiroApp::acceptDroppedFile(const std::string& path, bool allowImages) {
    const float identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    std::copy(identity, identity + 12, m_import.placement);
    const int acceptance = dropAcceptance(path, allowImages);
    if (acceptance == 1) beginViewportHover();
    return acceptance != 0;
}

namespace {
nebx::GizmoManager* gizmosOf(nebx::TamiroCore* tc) {
    nebx::Scene* scene = tc ? tc->scene() : nullptr;
    return scene ? scene->gizmos() : nullptr;
}
}  // namespace

void TamiroApp::beginViewportHover() {
    if (!m_mainWindow || !m_mainWindow->window() || !m_mainWindow->window()->isVisible()) return;
    if (QWidget* viewport = m_mainWindow->viewportWidget()) viewport->setFocus();
    onFocusIn();
    if (m_import.materialDrag.active) return;
    leavePlacingTool();
    m_import.hover = true;
    if (nebx::GizmoManager* gizmos = gizmosOf(editingCore())) {
        gizmos->updateGizmoGlobals();
        gizmos->surfacePicking = 1;
        gizmos->alignToSurface = m_import.align ? 1 : 0;
    }
}

void TamiroApp::endViewportHover(bool dropped) {
    if (m_import.hover) {
        m_import.hover = false;
        if (nebx::GizmoManager* gizmos = gizmosOf(editingCore())) {
            gizmos->surfacePicking = 0;
            gizmos->alignToSurface = m_import.align ? 1 : 0;
        }
    }
    MaterialDrag& drag = m_import.materialDrag;
    if (!drag.active) return;
    drag.active = false;
    if (nebx::Action* preview = drag.preview) {
        drag.preview = nullptr;
        if (dropped) {
            pushUndoAction(preview);
        } else {
            preview->undo();
            delete preview;
        }
    }
    drag = MaterialDrag{};
    if (m_mainWindow) m_mainWindow->showStatusMessage(QString(), 10000);
}

bool TamiroApp::beginAstrelMaterialDrag(const AstrelImportUserParameters& parameters) {
    const std::string key = parameters.packageId.toStdString() + (parameters.triplanarMapping ? "T" : "");
    QWidget* parent = m_mainWindow ? m_mainWindow->window() : nullptr;
    if (!m_import.materialCache.count(key)) {
        // The import may download and load for a while: the user sees why nothing moves.
        if (m_mainWindow) m_mainWindow->showWorkInProgress(QStringLiteral("Loading Astrel material..."));
        const bool imported = importAstrelAsset(parameters, m_import.placement, true, false, nullptr, true);
        if (m_mainWindow) m_mainWindow->closeWorkInProgress();
        if (!imported) {
            showAstrelFailure(parent, parameters.packageId.toStdString());
            return false;
        }
    }
    auto it = m_import.materialCache.find(key);
    if (it == m_import.materialCache.end()) {
        if (!consoleMode)
            showAppMessageBox(parent, "Error", "Unexpected: Missing material", kButtonOk, AppMessageKind::Alert);
        return false;
    }
    leavePlacingTool();
    MaterialDrag& drag = m_import.materialDrag;
    drag = MaterialDrag{};
    drag.active = true;
    drag.key = key;
    drag.material = it->second;
    if (m_mainWindow) {
        m_mainWindow->showStatusMessage(
            "Hold Ctrl to assign to children or Alt to assign to all objects with the same material.", 0);
        if (m_mainWindow->window() && m_mainWindow->window()->isVisible()) {
            if (QWidget* viewport = m_mainWindow->viewportWidget()) viewport->setFocus();
            onFocusIn();
        }
    }
    return true;
}

void TamiroApp::dropAstrelAsset(const std::string& text) {
    if (m_import.materialDrag.active) {
        endViewportHover(true);
        return;
    }
    AstrelImportUserParameters parameters;
    if (parseAstrelImportRequest(text, parameters)) {
        const bool imported = importAstrelAsset(parameters, m_import.placement, true, false, nullptr, true);
        if (!imported) showAstrelFailure(m_mainWindow ? m_mainWindow->window() : nullptr, parameters.packageId.toStdString());
    }
    endViewportHover(true);
}

bool TamiroApp::importThroughTsmesh(const std::string& path, Qt::KeyboardModifiers mods, bool dragDropImport) {
    const std::string twin = tsmeshTwin(path);
    if (QFileInfo::exists(pathFromBytes(twin.c_str()))) {
        onFileImport(twin, mods, dragDropImport);
        return true;
    }
    std::string produced;
    const int result = m_import.choosers.conversionDialog ? m_import.choosers.conversionDialog(path, produced) : -1;
    if (result == 1) return false;
    if (result == 0 && !produced.empty() && QFileInfo::exists(pathFromBytes(produced.c_str()))) {
        onFileImport(produced, mods, dragDropImport);
        if (FeaturesUsed* features = m_telemetry.markFeatures()) ++features->ply2tsmesh_conversions;
    }
    return true;
}

void TamiroApp::showExperimentalFormatNotice() {
    if (consoleMode || !m_appProps || m_appProps->assimpExperimentalWarned()) return;
    showAppMessageBox(m_mainWindow ? m_mainWindow->window() : nullptr, "Experimental feature",
                      "Additional file formats such as\nFBX, OBJ, 3DS, PLY, STL, TER, DAE, GLTF\nare supported "
                      "experimentally through a third party library.\n",
                      kButtonOk, AppMessageKind::Warning);
    m_appProps->setAssimpExperimentalWarned(true);
}

// ---- Appending

bool TamiroApp::appendScene(const TsUtils::CharString& path, const float placement[12], bool recordImport,
                            bool deferFinalize, nebx::AppendedFileRecord* record) {
    nebx::TamiroCore* core = editingCore();
    nebx::Scene* scene = core ? core->scene() : nullptr;
    if (!scene) {
        logError("Failed to append scene \"%s\" !", path.c_str());
        return false;
    }
    const int first = scene->cameras().count();
    int32_t parts = 0;
    if (!m_appProps || m_appProps->importLights()) parts |= nebx::kLoadLights;
    if (!m_appProps || m_appProps->importMaterials()) parts |= nebx::kLoadMaterials;
    if (!m_appProps || m_appProps->importGeometry()) parts |= nebx::kLoadGeometry;
    if (!m_appProps || m_appProps->importCameras()) parts |= nebx::kLoadCameras;
    nebx::SceneLoadOptions options;
    options.liveLinkMode = 0;
    options.deferFinalize = deferFinalize ? 1 : 0;
    options.createDefaultSun = 1;
    if (record) options.name = TsUtils::CharString(record->rootName.toUtf8().constData());
    options.loopAnimation =
        record ? record->loopAnimation : (m_appProps ? m_appProps->importWithLoopedAnimation() : true);
    nebx::SceneLoadResult result;
    // A load with nothing to take (every part switched off) loads nothing and fails.
    const bool loaded = parts != 0 && core->loadScene(path.c_str(), parts, options, &result);
    if (!loaded) {
        logError("Failed to append scene \"%s\" !", path.c_str());
        return false;
    }
    float corrected[12];
    std::copy(placement, placement + 12, corrected);
    placeAppendedScene(path.c_str(), nullptr, options, result, corrected, recordImport, record);
    std::vector<nebx::CameraConfig*> added;
    for (int i = first; i < scene->cameras().count(); ++i) {
        QString name = QString::fromUtf8(scene->cameras()[i] ? scene->cameras()[i]->name.c_str() : "");
        if (name.isEmpty()) name = QString("Camera %1").arg(i);
        if (nebx::CameraConfig* camera = createCameraConfig(name, i, false)) added.push_back(camera);
    }
    if (!added.empty() && m_mainWindow)
        m_mainWindow->groupSavedCameras(QFileInfo(pathFromBytes(path.c_str())).completeBaseName() + " Cams", added);
    return true;
}

bool TamiroApp::appendAstrelAsset(const AstrelImportUserParameters& parameters, const AstrelPackageInfo& package,
                                  const float placement[12], bool recordImport, bool deferFinalize,
                                  nebx::AppendedFileRecord* record) {
    uint32_t revision = parameters.revision;
    if (revision == 0) {
        const size_t colon = package.key.find(':');
        const std::string digits = colon == std::string::npos ? std::string() : package.key.substr(colon + 1);
        if (!digits.empty() && digits.size() <= 9 && digits.find(':') == std::string::npos &&
            digits.find_first_not_of("0123456789") == std::string::npos)
            revision = uint32_t(std::stoul(digits));
    }
    const bool triplanar = record ? record->triplanar : parameters.triplanarMapping;
    const std::string cacheKey = parameters.packageId.toStdString() + (triplanar ? "T" : "");
    const std::string key = cacheKey + ":" + std::to_string(revision);
    const std::string displayName = package.name + (triplanar ? " [Triplanar]" : "");

    nebx::TamiroCore* core = editingCore();
    nebx::Scene* scene = core ? core->scene() : nullptr;
    nebx::SceneLoadOptions options;
    options.createDefaultSun = 1;
    if (record) options.name = TsUtils::CharString(record->rootName.toUtf8().constData());
    options.loopAnimation =
        record ? record->loopAnimation : (m_appProps ? m_appProps->importWithLoopedAnimation() : true);
    nebx::SceneLoadResult result;
    bool loaded = false;
    if (scene) {
        core->waitForDevices();
        nebx::TsmatAssetDesc asset;
        asset.filePath = TsUtils::CharString(package.materialFile.c_str());
        asset.materialOnly = package.kind == 4 ? 1 : 0;
        nebx::TsmatImportOptions tsmat;
        tsmat.name = TsUtils::CharString(displayName.c_str());
        tsmat.deferFinalize = 1;
        TsUtils::ErrorCode err;
        scene->loadTsmatAsset(err, asset, package.materialSlot, displayName.c_str(), package.secondFile.c_str(), tsmat,
                              result);
        if (err) {
            logError("Error loading tsmat: %s", err.toString().c_str());
        } else {
            loaded = deferFinalize || core->finishLoading(0, true);
        }
    }
    if (!loaded) {
        logError("Failed to append Astrel asset \"%s\" (%s) !", displayName.c_str(), key.c_str());
        return false;
    }
    m_import.materialCache[cacheKey] = package.kind == 4 ? result.lastMaterial : nullptr;
    const float* offset = package.pivotOffset;
    if ((offset[0] != 0 || offset[1] != 0 || offset[2] != 0) && scene->objectTree().inRange(result.objectIndex)) {
        scene->objectTree().movePivot(result.objectIndex, offset, 1);
        if (nebx::GizmoManager* gizmos = scene->gizmos()) gizmos->updateGizmoTransform();
    }
    AstrelImportUserParameters placed = parameters;
    placed.revision = revision;
    placed.triplanarMapping = triplanar;
    float corrected[12];
    std::copy(placement, placement + 12, corrected);
    placeAppendedScene(displayName, &placed, options, result, corrected, recordImport, record);
    return true;
}

void TamiroApp::placeAppendedScene(const std::string& path, const AstrelImportUserParameters* astrel,
                                   const nebx::SceneLoadOptions& options, const nebx::SceneLoadResult& result,
                                   float placement[12], bool recordImport, nebx::AppendedFileRecord* record) {
    ++undoSuspended;
    const int root = result.objectIndex;
    // A package keeps its placement as given, recorded or replayed alike.
    std::string key;
    if (astrel) key = astrel->packageId.toStdString() + ":" + std::to_string(astrel->revision);
    if (recordImport) {
        nebx::AppendedFileRecord added;
        added.fileName = key.empty() ? pathFromBytes(path.c_str()) : QString::fromStdString(key);
        std::copy(placement, placement + 12, added.transform);
        added.rootObject = root;
        added.astrel = !key.empty();
        added.triplanar = astrel && astrel->triplanarMapping;
        added.sceneIndex = result.assetId;
        added.loopAnimation = options.loopAnimation != 0;
        importList.push_back(std::move(added));
        m_telemetry.recordImportedAsset(pathFromBytes(path.c_str()), !key.empty());
    } else if (record) {
        record->rootObject = root;
        record->sceneIndex = result.assetId;
    }
    nebx::TamiroCore* core = editingCore();
    nebx::Scene* scene = core ? core->scene() : nullptr;
    if (root >= 0 && scene) {
        fillObjectTree(root);
        if (!isZeroPlacement(placement)) {
            if (key.empty()) {
                const nebx::CameraState* camera = scene->activeCameraState();
                const bool zUp = camera && camera->upAxisZ == 1;
                const nebx::SceneObjectTree& tree = scene->objectTree();
                const nebx::Transform world = tree.worldTransform(root);
                const float zero[3] = {0, 0, 0};
                const float* pivot = tree.inRange(root) ? tree.objects[root].pivot : zero;
                correctPlacement(placement, result.bounds, zUp, &world.m.col[0].x, pivot);
            }
            nebx::Transform delta;
            std::memcpy(static_cast<void*>(&delta), placement, sizeof(float) * 12);
            TsUtils::Table<int32_t> ids;
            ids.add(root);
            scene->applyObjectTransform(&ids, delta, 0);
        }
        selectObjectWithoutUndo(root);
    }
    if (recordImport) {
        createLightsUI();
        refreshMaterialBrowser();
    }
    restartFrameTimer();
    --undoSuspended;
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

class Mouse3DAppHost final : public nebx::Mouse3DHost {
public:
    explicit Mouse3DAppHost(TamiroApp& app) : m_app(app) {}

    bool sceneZUp() override {
        const nebx::CameraState* camera = activeCamera();
        return camera && camera->upAxisZ == 1;
    }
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
        camera->changed = 1;
        core()->resetAccumulation(false, false);
    }
    void renderSize(int& width, int& height) override {
        width = m_app.renderResolution().width();
        height = m_app.renderResolution().height();
    }
    void clipDistances(float& nearClip, float& farClip) override {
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
        return bounds[0] <= bounds[3];
    }
    bool selectionBounds(float bounds[6]) override {
        const nebx::Scene* s = scene();
        if (!s || s->selection().empty()) return false;
        s->selection().getBounds(bounds);
        return bounds[0] <= bounds[3];
    }
    bool pivotShown() override { return m_pivotShown; }
    void showPivot(bool shown, const float pivot[3]) override {
        (void)pivot;
        m_pivotShown = shown;
        if (nebx::TamiroCore* c = core(); c && c->getCameraParams()) c->setCameraParams();
    }
    bool pickCentre(float point[3]) override {
        nebx::TamiroCore* c = core();
        if (!c || !scene()) return false;
        nebx::PickResult hit{};
        c->pick(m_app.renderResolution().width() / 2, m_app.renderResolution().height() / 2, hit, false);
        if (hit.nothingHit) return false;
        std::memcpy(point, hit.position, sizeof(float) * 3);
        return true;
    }
    std::string commandLabel(int command) override {
        QString name = m_app.mainWindow() ? m_app.mainWindow()->commandName(command) : QString();
        return name.isEmpty() ? std::to_string(command) : name.toStdString();
    }
    int commandShortcut(int command) override {
        return command > 0 && command < TamiroApp::kCommandCount ? m_app.shortcutKeys[command] : 0;
    }
    void sendKey(int key, bool press) override {
        if (m_app.mouse3DKeySink) {
            m_app.mouse3DKeySink(key, press);
            return;
        }
        // As the keyboard would: the binding's code, its modifiers inside it.
        QWidget* viewport = m_app.mainWindow() ? m_app.mainWindow()->viewportWidget() : nullptr;
        if (!viewport) return;
        QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &event);
    }

private:
    nebx::TamiroCore* core() const { return m_app.editingCore(); }
    nebx::Scene* scene() const { return core() ? core()->scene() : nullptr; }
    nebx::CameraState* activeCamera() const {
        nebx::Scene* s = scene();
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

bool TamiroApp::enableMouse3D(std::shared_ptr<navlib::Nav3DLibrary> library) {
    if (!m_mouse3D) {
        // Only the first attempt of a session is logged: the library's absence is no news after it.
        if (m_mouse3DFailureLogged && !library) return false;
        m_mouse3DHost = {new Mouse3DAppHost(*this), [](Mouse3DAppHost* h) { delete h; }};
        m_mouse3D = {new nebx::Mouse3DNavigation(*m_mouse3DHost, std::move(library)),
                     [](nebx::Mouse3DNavigation* n) { delete n; }};
    } else {
        // A scene was loaded: the session starts again on it.
        m_mouse3D->close();
    }
    if (m_mouse3D->enable()) return true;
    m_mouse3DFailureLogged = true;
    m_mouse3D.reset();
    m_mouse3DHost.reset();
    return false;
}

}  // namespace kestrix
