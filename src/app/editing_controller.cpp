// The application's editing commands: saved cameras, object and material commands, the scene
// panels, gizmo edits and light placement. The controllers of src/editing do the work; the
// application is their host, reaching the undo history, the settings and the main window.
//
// The core's headers use Qt's keywords as names: they come before any Qt header.
#include "src/renderer/tamiro_core.h"
#include "src/scene/camera_state.h"
#include "src/scene/gizmo_manager.h"
#include "src/scene/scene.h"
#include "src/scene/scene_object_tree.h"
#include "src/scene/selection.h"

#include <QVector>
#include <cstring>
#include <utility>

#include "sdkutils/log/process_flags.h"
#include "src/animation/camera_config.h"
#include "src/app/app_message_box.h"
#include "src/app/shortcut_table.h"
#include "src/app/tamiro_app.h"
#include "src/scene_states/scene_state_manager.h"
#include "src/scene_states/sub_state_store.h"
#include "src/editing/camera_actions.h"
#include "src/editing/editing_host.h"
#include "src/editing/gizmo_edits.h"
#include "src/editing/object_commands.h"
#include "src/editing/object_records.h"
#include "src/editing/saved_camera_commands.h"
#include "src/editing/scene_prop_change_action.h"
#include "src/editing/scene_panels.h"
#include "src/editing/undo_stack.h"
#include "src/materials/material_ex.h"
#include "src/preferences/app_props.h"
#include "src/ui/binding/property_links_manager.h"
#include "src/preferences/scene_props.h"

namespace kestrix {

namespace {

// The application as the editing commands' host: its two histories, its camera changes and
// transitions, its per-object records and its main window.
class AppEditingHost final : public nebx::EditingHost, public nebx::CameraTransitionHost {
public:
    AppEditingHost(TamiroApp& app, nebx::TamiroCore* core) : m_app(app), m_core(core) {}

    // ---- Navigation
    void recordMouseCameraMove(const nebx::CameraTransform& savedCamera, float savedRoll) override {
        nebx::SmoothChangeCameraAction* action = nebx::finishedCameraMoveAction(
            m_core, savedCamera, savedRoll, float(cameraOrthoWidth()), this);
        m_app.pushUndoAction(action, true);
    }
    void setPropertyWithUndo(const char* name, double value) override {
        m_app.setPropertyWithUndo(QByteArray(name), QVariant(value), true);
    }

    // ---- Camera changes: the application runs the transitions over its frames.
    void setCameraTransition(nebx::SmoothChangeCameraAction* action, nebx::CameraTransitionStep step) override {
        m_app.cameraController().setRunningCameraTransition(action, step);
    }
    void applyCameraTransitionStep(const nebx::CameraView& from, const nebx::CameraParams& fromParams,
                                   const nebx::CameraView& to, const nebx::CameraParams& toParams,
                                   double eased) override {
        m_app.cameraController().stepCameraTransition(from, fromParams, to, toParams, eased);
    }
    void syncCamProps(bool fromLiveLink) override { m_app.cameraController().syncCameraProperties(fromLiveLink); }
    void forgetCameraTransition(nebx::SmoothChangeCameraAction* action) override {
        m_app.cameraController().forgetCameraTransition(action);
    }

    bool pushUndoAction(nebx::Action* action) override {
        if (!action) return false;
        if (m_app.undoSuspended) {
            delete action;
            return false;
        }
        if (!m_app.sceneUndoStack().push(action)) return false;
        if (AppMainWindow* w = m_app.mainWindow())
            w->setUndoRedoCaptions(m_app.sceneUndoStack().undoName(), QString());
        return true;
    }
    void clearSceneUndo() override {
        // The scene changed in a way no entry can take back: it differs from any saved state.
        m_app.sceneUndoStack().clear(true);
        if (AppMainWindow* w = m_app.mainWindow()) w->setUndoRedoCaptions(QString(), QString());
    }
    bool undoSuspended() const override { return m_app.undoSuspended != 0; }

    // A saved camera's view: its index in the saved cameras becomes the scene camera it stands
    // for, which the change makes active at its end.
    void moveCameraTo(const nebx::CameraView& view, const nebx::CameraParams& params, double seconds) override {
        nebx::CameraView target = view;
        const std::vector<nebx::CameraConfig*> cameras = m_app.savedCameras();
        target.savedCamera = view.savedCamera >= 0 && view.savedCamera < int32_t(cameras.size())
                                 ? cameras[size_t(view.savedCamera)]->sceneCameraIndex
                                 : -1;
        m_app.cameraController().changeCameraSmoothly(target, params, seconds > 0, false, 1);
    }
    double cameraTransitionTime() const override {
        return m_app.appProps() ? double(m_app.appProps()->camTransitionTime()) : 1.0;
    }
    double renderMetersScale() const override {
        return m_app.sceneProps() ? m_app.sceneProps()->renderMetersScale() : 0.01;
    }
    double cameraOrthoWidth() const override {
        return m_app.sceneProps() ? m_app.sceneProps()->camOrthoWidth() : 1000.0;
    }
    QSize userRenderSize() const override {
        const QSize r = m_app.requestedResolution();
        return r.width() > 0 && r.height() > 0 ? r : QSize(1280, 720);
    }

    nebx::ObjectRecordTable& objectRecords() override { return m_records; }
    void onSelectParents() override {
        nebx::Scene* scene = m_core ? m_core->scene() : nullptr;
        if (!scene) return;
        const nebx::SceneObjectTree& tree = scene->objectTree();
        TsUtils::Table<int32_t> selected{100}, parents{100};
        scene->selection().getIds(selected);
        for (int32_t id : selected) {
            const int32_t p = tree.inRange(id) ? tree.objects[id].parent : -1;
            const int32_t pick = p >= 0 ? p : id;
            bool listed = false;
            for (int32_t q : parents) listed = listed || q == pick;
            if (!listed) parents.add(pick);
        }
        scene->selectObjects(parents, nebx::kSelectReplace, nullptr, nullptr);
    }
    void updateManipulator(int32_t handle) override {
        m_app.refreshTransformPanel(handle);
        updateGizmoTransform();
    }
    void onSelectionChanged(const TsUtils::Table<int32_t>& deselected, const TsUtils::Table<int32_t>& selected) override {
        AppMainWindow* w = m_app.mainWindow();
        if (!w) return;
        w->updateSelectedObjects(deselected, selected);
        // The material browser's buttons follow whether anything is selected.
        if (!m_core || !m_core->scene()) return;
        TsUtils::Table<int32_t> all{100};
        m_core->scene()->selection().getIds(all);
        w->selectionAvailable(all.count() > 0);
    }
    // The marks, and show and hide into the scene states, are the application's.
    void markObjectsMoved(const TsUtils::Table<int32_t>* ids) override { m_app.markObjectsMoved(ids); }
    void markPivotsMoved(const TsUtils::Table<int32_t>* ids) override { m_app.markPivotsMoved(ids); }
    void onObjectsVisibilityChanged(const TsUtils::Table<int32_t>* ids, bool visible) override {
        m_app.onObjectsVisibilityChanged(ids, visible);
        if (AppMainWindow* w = m_app.mainWindow()) w->updateObjectVisibility(ids, visible);
    }
    void onMaterialsApplied(const TsUtils::Table<int32_t>& ids, const TsUtils::Table<int32_t>& materials,
                            const TsUtils::Table<nebx::MaterialAssignmentRecord>& records) override {
        // The assignments differ from the materials sub-state applied last.
        if (nebx::SubStateStore* store = m_app.recordingSubStateStore())
            store->flags(nebx::SubStateCategory::Materials) |= nebx::kSubStateModified;
        for (int32_t i = 0; i < ids.count(); ++i) {
            nebx::ObjectRecord& r = m_records[ids[i]];
            r.directMaterial = materials[materials.count() == 1 ? 0 : i];
            r.subtreeMaterial = records[i].subtreeMaterial;
            if (records[i].modified)
                r.flags |= nebx::ObjectRecord::kMaterialChanged;
            else
                r.flags &= ~nebx::ObjectRecord::kMaterialChanged;
        }
    }
    void updateGizmoTransform() override {
        if (nebx::Scene* scene = m_core ? m_core->scene() : nullptr)
            if (scene->gizmos()) scene->gizmos()->updateGizmoTransform();
    }
    int32_t currentTool() const override { return m_app.appProps() ? m_app.appProps()->currentTool() : 0; }
    void setCurrentTool(int32_t tool) override {
        if (m_app.appProps()) m_app.appProps()->setCurrentTool(tool);
    }

    int showMessageBox(const QString& title, const QString& text, int buttons, int kind) override {
        AppMainWindow* w = m_app.mainWindow();
        return showAppMessageBox(w ? w->window() : nullptr, title, text, buttons, AppMessageKind(kind));
    }
    void showStatusMessage(const QString& text, int timeoutMs) override {
        if (AppMainWindow* w = m_app.mainWindow()) w->showStatusMessage(text, timeoutMs);
    }
    void activateMainWindow() override {
        if (AppMainWindow* w = m_app.mainWindow()) w->activateMainWindow();
    }
    void addCameraCard(nebx::CameraConfig* camera, int32_t group) override {
        if (AppMainWindow* w = m_app.mainWindow()) w->addCameraCard(camera, group);
    }
    void orderCamerasAsPanel(QVector<nebx::CameraConfig*>& cameras) override {
        if (AppMainWindow* w = m_app.mainWindow()) w->orderCamerasAsPanel(cameras);
    }
    void setCurrentCameraCard(nebx::CameraConfig* camera) override {
        if (AppMainWindow* w = m_app.mainWindow()) w->setCurrentCameraCard(camera);
    }
    void removeCameraCard(nebx::CameraConfig* camera) override {
        if (AppMainWindow* w = m_app.mainWindow()) w->removeCameraCard(camera);
    }
    int32_t sceneStateCount() const override { return int32_t(m_app.sceneStates().states.size()); }
    void selectSceneState(int32_t index) override { m_app.selectSceneState(index); }
    int32_t cameraGroupSceneState(int32_t group) const override {
        AppMainWindow* w = m_app.mainWindow();
        return w ? w->cameraGroupSceneState(group) : -1;
    }
    void stopCameraRecording() override {
        if (AppMainWindow* w = m_app.mainWindow()) w->stopCameraRecording();
    }
    void showLightType(int32_t type) override {
        if (AppMainWindow* w = m_app.mainWindow()) w->setLightTypeChooser(type);
    }
    void updateTransformPanel() override {
        if (AppMainWindow* w = m_app.mainWindow()) w->updateTransformPanel();
    }
    void addObjectTreeItems(int32_t id, int32_t count) override {
        if (AppMainWindow* w = m_app.mainWindow()) w->addObjectTreeItems(id, count);
    }
    void rebuildLightPanels() override {
        if (AppMainWindow* w = m_app.mainWindow()) w->rebuildLightPanels();
    }
    void sceneMaterials(std::vector<nebx::BrowserMaterial>& out) override { m_app.collectSceneMaterials(out); }
    void clearMaterialBrowser() override {
        if (AppMainWindow* w = m_app.mainWindow()) w->clearMaterialBrowser();
    }
    void fillMaterialBrowser(const nebx::MaterialBrowserContents& contents) override {
        if (AppMainWindow* w = m_app.mainWindow()) w->fillMaterialBrowser(contents);
    }
    // The open-file dialog the light panels' file rows use.
    QString chooseIesFile() override {
        if (consoleMode || !PropertyUILinksManager::openFileFunction) return QString();
        AppMainWindow* w = m_app.mainWindow();
        return PropertyUILinksManager::openFileFunction(w ? w->window() : nullptr, QStringLiteral("Choose IES Profile"),
                                                        QString(), QStringLiteral("IES profiles (*.ies *.IES)"));
    }

private:
    TamiroApp& m_app;
    nebx::TamiroCore* m_core;
    nebx::ObjectRecordTable m_records;
};

nebx::GizmoEditSettings gizmoEditSettings(const AppProps* p) {
    nebx::GizmoEditSettings s;
    if (!p) return s;
    s.navigationPreset = p->navigationPreset();
    s.currentTool = p->currentTool();
    s.useLocalSpace = p->useLocalSpace();
    s.toolGroupSelect = p->toolGroupSelect();
    s.placeLightsOrientMode = p->placeLightsOrientMode();
    s.placeLightsRotation = p->placeLightsRotation();
    s.placeLightsSnapOn = p->placeLightsSnapOn();
    s.placeLightsSnapDistance = p->placeLightsSnapDistance();
    s.placeLightsDistance = p->placeLightsDistance();
    return s;
}

}  // namespace

struct TamiroApp::EditingCommands {
    EditingCommands(TamiroApp& app, nebx::TamiroCore* core)
        : host(app, core),
          cameras(core, host, &app),
          // Edits reach the scene states: the lights' "enabled" changes, and the moves,
          // pivots and placements of the gizmo with their undo.
          objects(core, host, &app.sceneStates().store),
          panels(core, host),
          gizmos(core, host, &app.objectChangeRecorder()),
          core(core) {}
    AppEditingHost host;
    nebx::SavedCameraCommands cameras;
    nebx::ObjectCommands objects;
    nebx::ScenePanels panels;
    nebx::GizmoEdits gizmos;
    nebx::TamiroCore* core;
};

TamiroApp::EditingCommands& TamiroApp::editing() {
    if (!m_editing) {
        nebx::TamiroCore* core = m_core ? m_core->tamiroCore() : nullptr;
        m_editing = {new EditingCommands(*this, core), [](EditingCommands* e) { delete e; }};
    }
    return *m_editing;
}

nebx::CameraConfig* TamiroApp::createCameraConfig(const QString& name, int sceneCameraIndex, bool tryToUpdate) {
    return editing().cameras.createCameraConfig(name, sceneCameraIndex, tryToUpdate);
}
nebx::CameraConfig* TamiroApp::findCameraConfig(const QString& name) {
    return editing().cameras.findCameraConfig(name);
}
QStringList TamiroApp::cameraConfigNames() { return editing().cameras.cameraConfigNames(); }
void TamiroApp::uniqueCameraName(QString& name) { editing().cameras.uniqueCameraName(name); }
QVector<nebx::CameraConfig*>& TamiroApp::cameraConfigs() { return editing().cameras.cameras; }
nebx::NavigationHost& TamiroApp::navigationHost() { return editing().host; }
nebx::CameraTransitionHost& TamiroApp::cameraTransitionHost() { return editing().host; }
nebx::ObjectEditHost& TamiroApp::objectEditHost() { return editing().host; }

void TamiroApp::useEditingCore(nebx::TamiroCore* core) {
    // The camera history's changes call back into the host that goes.
    m_cameraUndo->clear();
    m_editing = {new EditingCommands(*this, core), [](EditingCommands* e) { delete e; }};
}

void TamiroApp::recordMouseCameraMove(const nebx::CameraTransform& savedCamera, float savedRoll) {
    editing().host.recordMouseCameraMove(savedCamera, savedRoll);
}

bool TamiroApp::setPropertyWithUndo(const QByteArray& name, const QVariant& value, bool camera) {
    if (!m_sceneProps) return false;
    auto* action = new nebx::ScenePropChangeAction(m_sceneProps, name, value);
    if (action->redo() != 0) {
        delete action;
        return false;
    }
    // While a scene loads its values are not the user's edits: they neither become an entry
    // nor continue the user's last one.
    if (undoSuspended) {
        delete action;
        return true;
    }
    mergeOrPush(action, camera);
    return true;
}

void TamiroApp::previewMaterialDrag(int x, int y, Qt::KeyboardModifiers modifiers) {
    MaterialDrag& drag = m_import.materialDrag;
    nebx::TamiroCore* core = editingCore();
    if (!drag.active || !drag.material || !core || !core->scene()) return;
    nebx::PickResult hit{};
    core->pick(x, y, hit, false);
    const int32_t object = hit.nothingHit ? -1 : hit.objectIndex;
    const bool sameMaterial = (modifiers & Qt::AltModifier) != 0;
    const bool withChildren = !sameMaterial && (modifiers & Qt::ControlModifier) != 0;
    if (object == drag.object && withChildren == drag.withChildren && sameMaterial == drag.sameMaterial) return;
    if (nebx::Action* previous = std::exchange(drag.preview, nullptr)) {
        previous->undo();
        delete previous;
    }
    drag.object = object;
    drag.withChildren = withChildren;
    drag.sameMaterial = sameMaterial;
    const auto* material = static_cast<const nebx::MaterialEx*>(drag.material);
    // A material whose name its source scene shares could not be saved as an assignment.
    if (object < 0 || material->duplicateName) return;
    using Target = nebx::ObjectCommands::DragTarget;
    drag.preview = editing().objects.previewMaterialDrag(
        object, int32_t(material->index),
        sameMaterial ? Target::SameMaterial : (withChildren ? Target::WithChildren : Target::Object));
}

void TamiroApp::onCamNew(nebx::CameraConfig* cam, bool tryToUpdate) { editing().cameras.onCamNew(cam, tryToUpdate); }
void TamiroApp::onCamOverwrite(nebx::CameraConfig* cam) { editing().cameras.onCamOverwrite(cam); }
void TamiroApp::onCamLoad(nebx::CameraConfig* cam, bool instantly) { editing().cameras.onCamLoad(cam, instantly); }
void TamiroApp::onCamDelete(nebx::CameraConfig* cam) { editing().cameras.onCamDelete(cam); }
void TamiroApp::onCamRename(nebx::CameraConfig* cam, QString newName) {
    editing().cameras.onCamRename(cam, std::move(newName));
}

void TamiroApp::cloneSelection() {
    TsUtils::Table<int32_t> tops{16};
    EditingCommands& e = editing();
    e.objects.cloneSelection(e.panels, recordingSubStateStore(), tops);
    const int32_t tool = m_appProps->currentTool();
    if (tool != shortcuts::kToolMove && tool != shortcuts::kToolRotate && tool != shortcuts::kToolScale)
        m_appProps->setCurrentTool(shortcuts::kToolMove);
}

void TamiroApp::growPreviewLight(double steps) {
    editing().objects.growPreviewLight(steps, m_sceneProps->renderMetersScale());
}

void TamiroApp::onObjectsToggleVisibility(TsUtils::Table<nebx::MovableUID>* objects, bool visible) {
    editing().objects.onObjectsToggleVisibility(objects, visible);
}
void TamiroApp::onObjectsSelectionChanged(TsUtils::Table<nebx::MovableUID>& objects, nebx::SelectionMode mode) {
    editing().objects.onObjectsSelectionChanged(objects, mode);
}
void TamiroApp::onObjectsSelectionChanged(const TsUtils::Table<int32_t>& objects, int mode) {
    editing().objects.onObjectsSelectionChanged(objects, mode);
}
void TamiroApp::onObjectsSelectionChanged(TsUtils::Table<nebx::MovableUID>& selected,
                                          TsUtils::Table<nebx::MovableUID>& deselected) {
    editing().objects.onObjectsSelectionChanged(selected, deselected);
}
void TamiroApp::onLoadObjectPivotsSubState() {}
void TamiroApp::onObjectsNew(int type, int lightType, bool disc) {
    editing().objects.onObjectsNew(type, lightType, disc, state() == kStateLoadingScene);
}
void TamiroApp::onObjectsDelete(int object, bool withChildren, bool isUserAction) {
    if (isUserAction) noteDeletedObject(object);
    editing().objects.onObjectsDelete(object, withChildren, isUserAction);
}
void TamiroApp::onMaterialAssignToSelection(int material, bool withChildren, bool duplicateName) {
    editing().objects.onMaterialAssignToSelection(material, withChildren, duplicateName);
}
void TamiroApp::onMaterialSelectBy(int material) { editing().objects.onMaterialSelectBy(material); }
void TamiroApp::onMaterialDeleteUnusedAstrel() {
    // The materials in use: the modified assignments and every material sub-state's table,
    // which the scene-state store will add; the assignments are the per-object records.
    std::set<int32_t> assigned, inUse;
    EditingCommands& e = editing();
    for (int32_t id = 0; id < e.host.objectRecords().count(); ++id)
        if (const nebx::ObjectRecord* r = e.host.objectRecords().find(id);
            r && (r->flags & nebx::ObjectRecord::kMaterialChanged))
            assigned.insert(r->directMaterial);
    for (const auto& [name, m] : e.objects.astrelMaterials)
        if (assigned.count(m.material)) inUse.insert(m.materialId);
    e.objects.onMaterialDeleteUnusedAstrel(inUse);
}

void TamiroApp::onGizmoMouse(int x, int y, Qt::KeyboardModifiers modifiers) {
    // A drag of a handle runs while the viewport's left button is held.
    editing().gizmos.buttonHeld = m_cameraController.leftButtonHeld();
    editing().gizmos.onGizmoMouse(x, y, modifiers, gizmoEditSettings(m_appProps));
}
void TamiroApp::placeLightAtCursor(int x, int y, Qt::KeyboardModifiers modifiers, bool commit) {
    EditingCommands& e = editing();
    e.gizmos.placeLightAtCursor(x, y, modifiers, commit, gizmoEditSettings(m_appProps), e.objects.previewLight);
}
void TamiroApp::fillObjectTree(int id) {
    editing().panels.fillObjectTree(id);
    noteSceneFileMaterials(id);
}
void TamiroApp::createLightsUI() { editing().panels.createLightsUI(); }
void TamiroApp::refreshMaterialBrowser() { editing().panels.refreshMaterialBrowser(); }

// ---- What the scene-changes flows read and reset of the editing commands
nebx::ObjectRecordTable& TamiroApp::objectRecords() { return editing().host.objectRecords(); }
std::vector<nebx::CameraConfig*> TamiroApp::savedCameras() {
    const QVector<nebx::CameraConfig*>& cameras = editing().cameras.cameras;
    return std::vector<nebx::CameraConfig*>(cameras.begin(), cameras.end());
}
void TamiroApp::deleteSavedCameras() {
    nebx::SavedCameraCommands& commands = editing().cameras;
    for (nebx::CameraConfig* cam : commands.cameras) {
        if (AppMainWindow* w = mainWindow()) w->removeCameraCard(cam);
        cam->deleteLater();
    }
    commands.cameras.clear();
}

// ---- For importing (tamiro_app_import.cpp)
nebx::TamiroCore* TamiroApp::editingCore() { return editing().core; }

void TamiroApp::forgetPlacement() {
    if (m_editing) m_editing->gizmos.reset();
}

void TamiroApp::leavePlacingTool() {
    int32_t tool = m_appProps->currentTool();
    if (tool == 6 || tool == 7) editing().objects.leavePlacingTool(tool);
}

void TamiroApp::selectObjectWithoutUndo(int object) {
    TsUtils::Table<int32_t> ids;
    ids.add(object);
    nebx::SelectObjectsAction select(editing().core, ids, nebx::kSelectReplace, &editing().host);
    select.redo();
}

nebx::SavedCameraCommands& TamiroApp::savedCameraCommands() { return editing().cameras; }
void TamiroApp::levelCamera() {
    nebx::TamiroCore* core = m_core ? m_core->tamiroCore() : nullptr;
    nebx::Scene* scene = core ? core->scene() : nullptr;
    nebx::CameraState* camera = scene ? scene->activeCameraState() : nullptr;
    if (!camera) return;
    nebx::CameraTransform before;
    std::memcpy(&before, camera->frame, sizeof before);
    const float beforeRoll = camera->rollAngle;
    const nebx::CameraTransform level = camera->levelledTransform();
    std::memcpy(camera->frame, &level, sizeof level);
    camera->rollAngle = 0.0f;
    camera->changed = 1;
    core->resetAccumulation(true, false);
    // The change as one camera step from the view before (none when it was level already).
    nebx::SmoothChangeCameraAction* action = nebx::finishedCameraMoveAction(
        core, before, beforeRoll, float(m_sceneProps ? m_sceneProps->camOrthoWidth() : 1000.0), &editing().host);
    if (!action) return;
    action->kind = 2;
    pushUndoAction(action, true);
}
void TamiroApp::newLightOfLastType() {
    onObjectsNew(nebx::kNewLight, editing().objects.placementLightType, editing().objects.placementDisc);
}

}  // namespace kestrix
