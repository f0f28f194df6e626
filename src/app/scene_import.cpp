// Importing, appending and dropping files and the asset-library drags.
// The renderer's headers come before Qt's, whose "slots" macro they would not survive.
#include "src/astrel/astrel_client.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/camera_state.h"
#include "src/scene/gizmo_manager.h"
#include "src/scene/scene.h"
#include "src/scene/scene_object_tree.h"
#include "src/scene_states/scene_state_manager.h"
#include "src/scene_states/sub_state_store.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QWidget>
#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/os/environment.h"
#include "sdkutils/base/mem_streams.h"
#include "sdkutils/log/log.h"
#include "sdkutils/log/process_flags.h"
#include "src/animation/camera_config.h"
#include "src/app/app_import.h"
#include "src/app/app_message_box.h"
#include "src/app/app_services.h"
#include "src/app/import_files.h"
#include "src/app/loaded_scene.h"
#include "src/app/native_paths.h"
#include "src/app/scene_file_app_host.h"
#include "src/app/scene_file_controller.h"
#include "src/app/task_info.h"
#include "src/telemetry/tamiro_telemetry.h"
#include "src/editing/action.h"
#include "src/editing/appended_file_record.h"
#include "src/editing/undo_stack.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"
#include "tamiro.pb.h"

namespace kestrix {

namespace {

// What an appended scene load keeps of the record it restores (or the preferences when new): its
// root name and looped animation; appended scenes bring a default sun.
nebx::SceneLoadOptions appendOptions(const nebx::AppendedFileRecord* record, const AppProps* props) {
    nebx::SceneLoadOptions options;
    options.createDefaultSun = 1;
    if (record) options.name = TsUtils::CharString(record->rootName.toUtf8().constData());
    options.loopAnimation =
        record ? record->loopAnimation : (props ? props->importWithLoopedAnimation() : true);
    return options;
}

// An append reports its steps on the load's bar, and the last of them may never come (a package's
// load ends without a step of its own; a failed one stops short): the bar goes once the append
// has ended, however it ended. A scene load that appends its recorded imports keeps it.
class AppendProgressEnd {
public:
    explicit AppendProgressEnd(SceneFileAppHost& host) : m_host(host) {}
    ~AppendProgressEnd() {
        if (m_host.state() != SceneFileAppHost::kLoadingScene && m_host.mainWindow())
            m_host.mainWindow()->hideProgress();
    }
    AppendProgressEnd(const AppendProgressEnd&) = delete;
    AppendProgressEnd& operator=(const AppendProgressEnd&) = delete;

private:
    SceneFileAppHost& m_host;
};

}  // namespace

// ---- Importing and dropping files

void SceneFileController::onFileImport(const std::string& path, Qt::KeyboardModifiers mods,
                                       bool dragDropImport) {
    // The drag was taken, so the user looks for what came of it.
    if (!m_host.core() || refuseImportNow(dragDropImport)) return;
    const bool ready = m_host.core()->sceneAbsentOrReady();
    if (!ready && !m_host.loadedScene().failed()) return;
    // A drop comes while another program (the drag's source) holds the focus, which paused the
    // viewport: without the focus back, a dropped environment or look-up table showed nothing
    // until the user clicked into the window.
    if (dragDropImport) regainFocusForDrop();
    const QString qpath = pathFromBytes(path.c_str());
    // Test lists and folders of regression tests start the runner instead of importing.
    if (m_host.offerToTestRunner(qpath)) return;
    const ImportRoute route = importRoute(path);
    switch (route) {
        case ImportRoute::kTestFolder:
            // Taken by the drag (a folder has no extension), but no folder of tests: the drop
            // would end without a word.
            if (m_host.mainWindow())
                m_host.mainWindow()->showStatusMessage(
                    QCoreApplication::translate("TamiroApp",
                                                "%1 is neither a folder of tests nor a file to import.")
                        .arg(QFileInfo(qpath).fileName()),
                    10000);
            return;
        case ImportRoute::kSceneChanges:
            if (mods & Qt::ControlModifier)
                m_host.enqueueTask(std::make_shared<LoadConfigTaskInfo>(qpath));
            else
                m_host.enqueueTask(std::make_shared<LoadSceneTaskInfo>(qpath));
            return;
        case ImportRoute::kEnvironment:
            m_host.core()->setRendererOption("env_use_texture", QVariant(1));
            m_host.core()->setRendererOption("env_image_path", QVariant(qpath));
            return;
        case ImportRoute::kLut:
            m_host.core()->setPostOption("lut_path", QVariant(qpath));
            m_host.core()->setPostOption("apply_lut", QVariant(true));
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
    if (lowerFileExtension(path) == "abc" &&
        !kxos::environmentSwitchOn("NEBX_ENABLE_EXPERIMENTAL_FEATURES") &&
        importThroughTsmesh(path, mods, dragDropImport))
        return;

    bool open = false;
    switch (m_host.appProps() ? m_host.appProps()->dropBehavior() : 0) {
        case 0: {
            const ImportChoosers& choosers = m_import.choosers;
            const int choice = choosers.importDialog ? choosers.importDialog(dragDropImport) : 0;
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
        m_host.enqueueTask(std::make_shared<LoadSceneTaskInfo>(qpath));
        return;
    }
    auto append = std::make_shared<AppendSceneTaskInfo>(qpath);
    std::copy(m_import.placement, m_import.placement + 12, append->transform);
    m_host.enqueueTask(append);
}

bool SceneFileController::acceptDroppedFile(const std::string& path, bool allowImages) {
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

bool SceneFileController::refuseImportNow(bool tell) {
    // A render queue holds the scene between its jobs too: the next one would render the import.
    // A scene load runs the window's events, a drop among them, while it builds the scene the
    // import would go into; the drop is not held for its end, as the load may end in another
    // scene than the one the user dropped onto.
    const char* why = m_host.finalRenderRuns() ? "Nothing is imported while a final render runs."
                      : m_loadDepth > 0        ? "Nothing is imported while a scene loads."
                                               : nullptr;
    if (!why) return false;
    if (tell && m_host.core() && m_host.mainWindow())
        m_host.mainWindow()->showStatusMessage(QCoreApplication::translate("TamiroApp", why), 10000);
    return true;
}

bool SceneFileController::regainFocusForDrop() {
    if (!m_host.mainWindow() || !m_host.mainWindow()->window() || !m_host.mainWindow()->window()->isVisible())
        return false;
    if (QWidget* viewport = m_host.mainWindow()->viewportWidget()) viewport->setFocus();
    m_host.onFocusIn();
    return true;
}

void SceneFileController::beginViewportHover() {
    if (!regainFocusForDrop()) return;
    if (m_import.materialDrag.active) return;
    // A final render or a scene load refuses the drop, so nothing shows where it would go:
    // during a job the cursor reaches no surface pick and the preview would stand at the world's
    // origin, and during a load the scene is not whole.
    if (refuseImportNow(false)) return;
    m_host.leavePlacingTool();
    m_import.hover = true;
    if (nebx::GizmoManager* gizmos = gizmosOf(m_host.editingCore())) {
        gizmos->updateGizmoGlobals();
        // A new drag starts at the placement's identity until the cursor finds a surface.
        gizmos->surfaceFrame = nebx::GizmoTransform{};
        gizmos->surfacePicking = 1;
        gizmos->alignToSurface = m_import.align ? 1 : 0;
    }
}

void takeBackMaterialPreview(MaterialDrag& drag, nebx::SubStateStore* store) {
    nebx::Action* preview = std::exchange(drag.preview, nullptr);
    if (!preview) return;
    preview->undo();
    delete preview;
    if (store && drag.materialsFlags >= 0)
        store->flags(nebx::SubStateCategory::Materials) = drag.materialsFlags;
    drag.materialsFlags = -1;
}

void SceneFileController::endViewportHover(bool dropped) {
    if (m_import.hover) {
        m_import.hover = false;
        if (nebx::GizmoManager* gizmos = gizmosOf(m_host.editingCore())) {
            gizmos->surfacePicking = 0;
            gizmos->alignToSurface = m_import.align ? 1 : 0;
        }
    }
    MaterialDrag& drag = m_import.materialDrag;
    if (!drag.active) return;
    drag.active = false;
    if (dropped && drag.preview)
        m_host.pushUndoAction(std::exchange(drag.preview, nullptr));
    else
        takeBackMaterialPreview(drag, &m_host.sceneStates().store);
    drag = MaterialDrag{};
    if (m_host.mainWindow()) m_host.mainWindow()->showStatusMessage(QString(), 10000);
}

bool SceneFileController::beginAstrelMaterialDrag(const AstrelImportUserParameters& parameters) {
    // Its hover assigns the material to the scene the render holds.
    if (refuseImportNow(true)) return false;
    const std::string key = parameters.packageId.toStdString() + (parameters.triplanarMapping ? "T" : "");
    QWidget* parent = m_host.mainWindow() ? m_host.mainWindow()->window() : nullptr;
    if (!m_import.materialCache.count(key)) {
        // The import may download and load for a while: the user sees why nothing moves.
        if (m_host.mainWindow())
            m_host.mainWindow()->showWorkInProgress(QStringLiteral("Loading Astrel material..."));
        const bool imported =
            m_host.importAstrelAsset(parameters, m_import.placement, true, false, nullptr, true);
        if (m_host.mainWindow()) m_host.mainWindow()->closeWorkInProgress();
        if (!imported) {
            m_host.tellAstrelImportFailure(parameters.packageId);
            return false;
        }
    }
    // A package that is no material, or whose document defined none, has nothing to drag.
    auto it = m_import.materialCache.find(key);
    if (it == m_import.materialCache.end() || !it->second) {
        if (!consoleMode)
            showAppMessageBox(parent, "Error", "Unexpected: Missing material", kButtonOk,
                              AppMessageKind::Alert);
        return false;
    }
    m_host.leavePlacingTool();
    MaterialDrag& drag = m_import.materialDrag;
    drag = MaterialDrag{};
    drag.active = true;
    drag.key = key;
    drag.material = it->second;
    if (m_host.mainWindow())
        m_host.mainWindow()->showStatusMessage(
            "Hold Ctrl to assign to children or Alt to assign to all objects with the same material.", 0);
    regainFocusForDrop();
    return true;
}

void SceneFileController::dropAstrelAsset(const std::string& text) {
    if (m_import.materialDrag.active) {
        endViewportHover(true);
        return;
    }
    AstrelImportUserParameters parameters;
    if (!refuseImportNow(true) && parseAstrelImportRequest(text, parameters)) {
        const bool imported =
            m_host.importAstrelAsset(parameters, m_import.placement, true, false, nullptr, true);
        if (!imported) m_host.tellAstrelImportFailure(parameters.packageId);
    }
    endViewportHover(true);
}

bool SceneFileController::importThroughTsmesh(const std::string& path, Qt::KeyboardModifiers mods,
                                              bool dragDropImport) {
    const std::string twin = tsmeshTwin(path);
    if (QFileInfo::exists(pathFromBytes(twin.c_str()))) {
        onFileImport(twin, mods, dragDropImport);
        return true;
    }
    std::string produced;
    const ImportChoosers& choosers = m_import.choosers;
    const int result = choosers.conversionDialog ? choosers.conversionDialog(path, produced) : -1;
    if (result == 1) return false;
    if (result == 0 && !produced.empty() && QFileInfo::exists(pathFromBytes(produced.c_str()))) {
        onFileImport(produced, mods, dragDropImport);
        if (FeaturesUsed* features = m_host.telemetry().markFeatures())
            features->set_ply2tsmesh_conversions(features->ply2tsmesh_conversions() + 1);
    }
    return true;
}

void SceneFileController::showExperimentalFormatNotice() {
    if (consoleMode || !m_host.appProps() || m_host.appProps()->assimpExperimentalWarned()) return;
    showAppMessageBox(
        m_host.mainWindow() ? m_host.mainWindow()->window() : nullptr, "Experimental feature",
        "Additional file formats such as\nFBX, OBJ, 3DS, PLY, STL, TER, DAE, GLTF\nare supported "
        "experimentally through a third party library.\n",
        kButtonOk, AppMessageKind::Warning);
    m_host.appProps()->setAssimpExperimentalWarned(true);
}

// ---- Appending

bool SceneFileController::appendScene(const TsUtils::CharString& path, const float placement[12],
                                      bool recordImport, bool deferFinalize,
                                      nebx::AppendedFileRecord* record) {
    const AppendProgressEnd progressEnd(m_host);
    nebx::TamiroCore* core = m_host.editingCore();
    nebx::Scene* scene = core ? core->scene() : nullptr;
    if (!scene) {
        logError("Failed to append scene \"%s\" !", path.c_str());
        return false;
    }
    const int first = scene->cameras().count();
    int32_t parts = 0;
    if (!m_host.appProps() || m_host.appProps()->importLights()) parts |= nebx::kLoadLights;
    if (!m_host.appProps() || m_host.appProps()->importMaterials()) parts |= nebx::kLoadMaterials;
    if (!m_host.appProps() || m_host.appProps()->importGeometry()) parts |= nebx::kLoadGeometry;
    if (!m_host.appProps() || m_host.appProps()->importCameras()) parts |= nebx::kLoadCameras;
    nebx::SceneLoadOptions options = appendOptions(record, m_host.appProps());
    options.liveLinkMode = 0;
    options.deferFinalize = deferFinalize ? 1 : 0;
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
        if (nebx::CameraConfig* camera = m_host.createCameraConfig(name, i, false)) added.push_back(camera);
    }
    if (!added.empty() && m_host.mainWindow())
        m_host.mainWindow()->groupSavedCameras(
            QFileInfo(pathFromBytes(path.c_str())).completeBaseName() + " Cams", added);
    return true;
}

bool SceneFileController::appendAstrelAsset(const AstrelImportUserParameters& parameters,
                                            const AstrelPackageInfo& package, const float placement[12],
                                            bool recordImport, bool deferFinalize,
                                            nebx::AppendedFileRecord* record) {
    uint32_t revision = uint32_t(parameters.revision);
    if (revision == 0) {
        QString id;
        splitPackageKey(QString::fromStdString(package.key), id, revision);
    }
    const bool triplanar = record ? record->triplanar : parameters.triplanarMapping;
    const std::string cacheKey = parameters.packageId.toStdString() + (triplanar ? "T" : "");
    const std::string key = cacheKey + ":" + std::to_string(revision);
    const std::string displayName = package.name + (triplanar ? " [Triplanar]" : "");

    const AppendProgressEnd progressEnd(m_host);
    nebx::TamiroCore* core = m_host.editingCore();
    nebx::Scene* scene = core ? core->scene() : nullptr;
    nebx::SceneLoadOptions options = appendOptions(record, m_host.appProps());
    nebx::SceneLoadResult result;
    bool loaded = false;
    if (scene) {
        core->waitForDevices();
        nebx::TsmatAssetDesc asset;
        asset.filePath = TsUtils::CharString(package.materialFile.c_str());
        // The import's document is read from memory: no temporary file.
        TsUtils::PMemStream text(65536);
        if (!package.tsmatText.empty()) {
            int32_t written = 0;
            text.Open();
            text.Write(package.tsmatText.data(), int32_t(package.tsmatText.size()), written);
            asset.text = &text;
        }
        asset.materialOnly = package.kind == 4 ? 1 : 0;
        nebx::TsmatImportOptions tsmat;
        tsmat.name = TsUtils::CharString(displayName.c_str());
        tsmat.deferFinalize = 1;
        TsUtils::ErrorCode err;
        scene->loadTsmatAsset(err, asset, package.materialSlot, displayName.c_str(),
                              package.secondFile.c_str(), tsmat, result);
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
    if ((offset[0] != 0 || offset[1] != 0 || offset[2] != 0) &&
        scene->objectTree().inRange(result.objectIndex)) {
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

void SceneFileController::placeAppendedScene(const std::string& path,
                                             const AstrelImportUserParameters* astrel,
                                             const nebx::SceneLoadOptions& options,
                                             const nebx::SceneLoadResult& result, float placement[12],
                                             bool recordImport, nebx::AppendedFileRecord* record) {
    ++m_host.undoSuspended();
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
        m_host.telemetry().recordImportedAsset(pathFromBytes(path.c_str()), !key.empty());
    } else if (record) {
        record->rootObject = root;
        record->sceneIndex = result.assetId;
    }
    nebx::TamiroCore* core = m_host.editingCore();
    nebx::Scene* scene = core ? core->scene() : nullptr;
    if (root >= 0 && scene) {
        m_host.fillObjectTree(root);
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
        m_host.selectObjectWithoutUndo(root);
    }
    if (recordImport) {
        m_host.createLightsUI();
        m_host.refreshMaterialBrowser();
    }
    m_host.restartFrameTimer();
    --m_host.undoSuspended();
    // No entry takes the append back, and those before it act on the selection of their
    // moment, which now holds the appended scene: undone, a move moved that instead.
    if (recordImport && root >= 0 && m_host.undoSuspended() == 0) {
        m_host.undoStack(false).clear(true);
        if (m_host.mainWindow()) m_host.mainWindow()->setUndoRedoCaptions(QString(), QString());
    }
}

}  // namespace kestrix
