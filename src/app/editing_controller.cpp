// The editing controller's commands: saved cameras, object and material commands, the scene
// panels, gizmo edits, light placement and the material browser's commands. The controllers of
// src/editing do the work; the controller is their host, reaching its histories and, through its
// own host, the settings, the scene states and the main window.
//
// The core's headers use Qt's keywords as names: they come before any Qt header.
#include "src/renderer/tamiro_core.h"
#include "src/scene/camera_state.h"
#include "src/scene/gizmo_manager.h"
#include "src/scene/scene.h"
#include "src/scene/scene_object_tree.h"
#include "src/scene/selection.h"
#include "src/materials/material_manager.h"

#include <QVector>
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "sdkutils/log/log.h"
#include "sdkutils/log/process_flags.h"
#include "src/animation/camera_config.h"
#include "src/app/app_import.h"
#include "src/app/app_message_box.h"
#include "src/app/app_services.h"
#include "src/app/astrel_client.h"
#include "src/app/camera_controller.h"
#include "src/app/editing_controller.h"
#include "src/app/editing_controller_host.h"
#include "src/app/shortcut_table.h"
#include "src/scene_states/scene_state_manager.h"
#include "src/scene_states/sub_state_store.h"
#include "src/editing/camera_actions.h"
#include "src/editing/editing_host.h"
#include "src/editing/gizmo_edits.h"
#include "src/editing/object_commands.h"
#include "src/telemetry/tamiro_telemetry.h"
#include "src/editing/object_records.h"
#include "src/editing/saved_camera_commands.h"
#include "src/editing/scene_prop_change_action.h"
#include "src/editing/scene_state_actions.h"
#include "src/editing/scene_panels.h"
#include "src/editing/undo_stack.h"
#include "src/materials/material_ex.h"
#include "src/preferences/app_props.h"
#include "src/ui/binding/property_links_manager.h"
#include "src/preferences/scene_props.h"
#include "tamiro.pb.h"

namespace kestrix {

namespace {

// The controller as the editing commands' host: its two histories, the application's camera
// changes and transitions, the per-object records and the main window.
class CommandsHost final : public nebx::EditingHost, public nebx::CameraTransitionHost {
public:
    // The core may be null, and the methods that use the scene test for it. It is fixed for the
    // host's lifetime, so a different core needs a new host.
    CommandsHost(EditingController& editing, EditingControllerHost& host, nebx::TamiroCore* core)
        : m_editing(editing), m_host(host), m_core(core) {}

    // ---- Navigation
    void recordMouseCameraMove(const nebx::CameraTransform& savedCamera, float savedRoll) override {
        // The move has already happened: the action is built from the view before it and the
        // camera as it stands now. It is recorded without being run, in the camera history.
        nebx::SmoothChangeCameraAction* action =
            nebx::finishedCameraMoveAction(m_core, savedCamera, savedRoll, float(cameraOrthoWidth()), this);
        m_editing.pushUndoAction(action, true);
    }
    // Properties set through navigation go to the camera history, so undoing a scene edit does not
    // step through them.
    void setPropertyWithUndo(const char* name, double value) override {
        m_editing.setPropertyWithUndo(QByteArray(name), QVariant(value), true);
    }

    // ---- Camera changes: the application runs the transitions over its frames.
    void setCameraTransition(nebx::SmoothChangeCameraAction* action,
                             nebx::CameraTransitionStep step) override {
        m_host.cameraController().setRunningCameraTransition(action, step);
    }
    void applyCameraTransitionStep(const nebx::CameraView& from, const nebx::CameraParams& fromParams,
                                   const nebx::CameraView& to, const nebx::CameraParams& toParams,
                                   double eased) override {
        m_host.cameraController().stepCameraTransition(from, fromParams, to, toParams, eased);
    }
    void syncCamProps(bool fromLiveLink) override {
        m_host.cameraController().syncCameraProperties(fromLiveLink);
    }
    void forgetCameraTransition(nebx::SmoothChangeCameraAction* action) override {
        m_host.cameraController().forgetCameraTransition(action);
    }

    // Takes the action over and returns true only when it has become an entry of the scene
    // history. While recording is suspended the action is deleted, so a caller that gets false
    // must not use it again. Unlike the controller's function of the same name, it has no way to
    // reach the camera history.
    bool pushUndoAction(nebx::Action* action) override {
        if (!action) return false;
        if (m_editing.undoSuspended) {
            delete action;
            return false;
        }
        if (!m_editing.sceneUndoStack().push(action)) return false;
        // The redo caption is empty because a newly recorded action drops the redo tail.
        if (AppMainWindow* w = m_host.mainWindow())
            w->setUndoRedoCaptions(m_editing.sceneUndoStack().undoName(), QString());
        return true;
    }
    void clearSceneUndo() override {
        // The scene changed in a way no entry can take back: it differs from any saved state.
        m_editing.sceneUndoStack().clear(true);
        if (AppMainWindow* w = m_host.mainWindow()) w->setUndoRedoCaptions(QString(), QString());
    }
    bool undoSuspended() const override { return m_editing.undoSuspended != 0; }

    // A saved camera's view: its index in the saved cameras becomes the scene camera it stands
    // for, which the change makes active at its end.
    void moveCameraTo(const nebx::CameraView& view, const nebx::CameraParams& params,
                      double seconds) override {
        // The view is copied because its index is translated. With five saved cameras, index 2
        // becomes the sceneCameraIndex of the third one, while 5 or -1 becomes -1, which stands
        // for no scene camera.
        nebx::CameraView target = view;
        const std::vector<nebx::CameraConfig*> cameras = m_editing.savedCameras();
        target.savedCamera = view.savedCamera >= 0 && view.savedCamera < int32_t(cameras.size())
                                 ? cameras[size_t(view.savedCamera)]->sceneCameraIndex
                                 : -1;
        // Only whether seconds is above zero is passed on, not the duration itself; zero asks for
        // the change without a transition.
        m_host.cameraController().changeCameraSmoothly(target, params, seconds > 0, false, 1);
    }
    // The getters from here on are also called without settings or scene properties, so each one
    // has a fallback value instead of requiring them.
    double cameraTransitionTime() const override {
        return m_host.appProps() ? double(m_host.appProps()->camTransitionTime()) : 1.0;
    }
    double renderMetersScale() const override {
        return m_host.sceneProps() ? m_host.sceneProps()->renderMetersScale() : 0.01;
    }
    double cameraOrthoWidth() const override {
        return m_host.sceneProps() ? m_host.sceneProps()->camOrthoWidth() : 1000.0;
    }
    QSize userRenderSize() const override {
        // Both sides must be positive for the request to count. A request of 1920 by 0 gives 1280
        // by 720 as a whole, not a mix of the two, so callers can divide by either side.
        const QSize r = m_host.requestedResolution();
        return r.width() > 0 && r.height() > 0 ? r : QSize(1280, 720);
    }

    // The records live in the host, so they disappear together with the commands when dropCommands
    // or useEditingCore replaces them.
    nebx::ObjectRecordTable& objectRecords() override { return m_records; }
    void onSelectParents() override {
        if (nebx::Scene* scene = m_core ? m_core->scene() : nullptr) scene->edits().selectParents();
    }
    // The panel is refreshed for the given handle first, then the gizmo is placed anew on what is
    // selected now.
    void updateManipulator(int32_t handle) override {
        m_editing.refreshTransformPanel(handle);
        updateGizmoTransform();
    }
    void onSelectionChanged(const TsUtils::Table<int32_t>& deselected,
                            const TsUtils::Table<int32_t>& selected) override {
        AppMainWindow* w = m_host.mainWindow();
        if (!w) return;
        w->updateSelectedObjects(deselected, selected);
        // The material browser's buttons follow whether anything is selected.
        if (!m_core || !m_core->scene()) return;
        // The whole selection is read again because the two tables hold only the change.
        // Deselecting one of two objects gives an empty selected table although something is still
        // selected.
        TsUtils::Table<int32_t> all{100};
        m_core->scene()->selection().getIds(all);
        w->selectionAvailable(all.count() > 0);
    }
    // The marks, and show and hide into the scene states, are the application's.
    void markObjectsMoved(const TsUtils::Table<int32_t>* ids) override { m_host.markObjectsMoved(ids); }
    void markPivotsMoved(const TsUtils::Table<int32_t>* ids) override { m_host.markPivotsMoved(ids); }
    void onObjectsVisibilityChanged(const TsUtils::Table<int32_t>* ids, bool visible) override {
        // The application hears of the change before the window does, and it hears of it even when
        // there is no window.
        m_host.onObjectsVisibilityChanged(ids, visible);
        if (AppMainWindow* w = m_host.mainWindow()) w->updateObjectVisibility(ids, visible);
    }
    // records runs parallel to ids, one for each object. materials holds either one entry for all
    // the objects or one for each of them. The per-object records written here are what
    // selectedObjectMaterial and onMaterialDeleteUnusedAstrel read later.
    void onMaterialsApplied(const TsUtils::Table<int32_t>& ids, const TsUtils::Table<int32_t>& materials,
                            const TsUtils::Table<nebx::MaterialAssignmentRecord>& records) override {
        // The assignments differ from the materials sub-state applied last.
        if (nebx::SubStateStore* store = m_host.recordingSubStateStore())
            store->flags(nebx::SubStateCategory::Materials) |= nebx::kSubStateModified;
        for (int32_t i = 0; i < ids.count(); ++i) {
            nebx::ObjectRecord& r = m_records[ids[i]];
            // With ids 4 and 9 and the single material 7, both objects get 7. With materials 7 and
            // 8, object 4 gets 7 and object 9 gets 8.
            r.directMaterial = materials[materials.count() == 1 ? 0 : i];
            // The changed mark follows the record in both directions: an assignment that is no
            // longer a modification clears it, so such an object stops counting as a user of its
            // material.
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
    int32_t currentTool() const override { return m_host.appProps() ? m_host.appProps()->currentTool() : 0; }
    void setCurrentTool(int32_t tool) override {
        if (m_host.appProps()) m_host.appProps()->setCurrentTool(tool);
    }

    // Without a main window the box is shown with no parent.
    int showMessageBox(const QString& title, const QString& text, int buttons, int kind) override {
        AppMainWindow* w = m_host.mainWindow();
        return showAppMessageBox(w ? w->window() : nullptr, title, text, buttons, AppMessageKind(kind));
    }
    void showStatusMessage(const QString& text, int timeoutMs) override {
        if (AppMainWindow* w = m_host.mainWindow()) w->showStatusMessage(text, timeoutMs);
    }
    void activateMainWindow() override {
        if (AppMainWindow* w = m_host.mainWindow()) w->activateMainWindow();
    }
    void addCameraCard(nebx::CameraConfig* camera, int32_t group) override {
        if (AppMainWindow* w = m_host.mainWindow()) w->addCameraCard(camera, group);
    }
    void orderCamerasAsPanel(QVector<nebx::CameraConfig*>& cameras) override {
        if (AppMainWindow* w = m_host.mainWindow()) w->orderCamerasAsPanel(cameras);
    }
    void setCurrentCameraCard(nebx::CameraConfig* camera) override {
        if (AppMainWindow* w = m_host.mainWindow()) w->setCurrentCameraCard(camera);
    }
    void removeCameraCard(nebx::CameraConfig* camera) override {
        if (AppMainWindow* w = m_host.mainWindow()) w->removeCameraCard(camera);
    }
    void insertCameraCard(nebx::CameraConfig* camera, int32_t group, const nebx::CameraConfig* reference,
                          bool above, bool current) override {
        if (AppMainWindow* w = m_host.mainWindow())
            w->insertCameraCard(camera, group, reference, above, current);
    }
    void moveCameraCard(nebx::CameraConfig* camera, int32_t group, const nebx::CameraConfig* reference,
                        bool above) override {
        if (AppMainWindow* w = m_host.mainWindow()) w->moveCameraCard(camera, group, reference, above);
    }
    int32_t currentCameraCardIndex() const override {
        AppMainWindow* w = m_host.mainWindow();
        // -1 stands for no current card, which is also the answer without a window.
        return w ? w->currentCameraCardIndex() : -1;
    }
    nebx::AnimationGroup* cameraTrack() override { return m_host.cameraTrack(); }
    int32_t sceneStateCount() const override { return int32_t(m_host.sceneStates().states.size()); }
    // A state a saved camera brings is a step of the history, as one chosen in the states
    // panel: its undo gives back the edits not yet stored that the state replaced, so that the
    // edits before it undo from where they were made. The state in force is left as it stands.
    void selectSceneState(int32_t index) override {
        // changeToSceneState gives null when there is nothing to change, and then no entry is
        // made. The controller's pushUndoAction only records, so what it receives here is a change
        // already carried out.
        if (auto* change = nebx::changeToSceneState(m_host.sceneStates(), index))
            m_editing.pushUndoAction(change);
    }
    int32_t cameraGroupSceneState(int32_t group) const override {
        AppMainWindow* w = m_host.mainWindow();
        return w ? w->cameraGroupSceneState(group) : -1;
    }
    bool cameraGroupState(int32_t group, nebx::CameraGroupState& state) const override {
        AppMainWindow* w = m_host.mainWindow();
        // The scene state is read into a local and copied only on success, so a failure leaves
        // that field of the caller's state as it was.
        int sceneState = -1;
        if (!w || !w->cameraGroupState(group, state.name, sceneState, state.expanded)) return false;
        state.sceneState = sceneState;
        return true;
    }
    void insertCameraGroup(int32_t group, const nebx::CameraGroupState& state) override {
        if (AppMainWindow* w = m_host.mainWindow())
            w->insertCameraGroup(group, state.name, state.sceneState, state.expanded);
    }
    void removeCameraGroup(int32_t group) override {
        if (AppMainWindow* w = m_host.mainWindow()) w->removeCameraGroup(group);
    }
    void renameCameraGroup(int32_t group, const QString& name) override {
        if (AppMainWindow* w = m_host.mainWindow()) w->renameCameraGroup(group, name);
    }
    void stopCameraRecording() override {
        if (AppMainWindow* w = m_host.mainWindow()) w->stopCameraRecording();
    }
    void showLightType(int32_t type) override {
        if (AppMainWindow* w = m_host.mainWindow()) w->setLightTypeChooser(type);
    }
    void updateTransformPanel() override {
        if (AppMainWindow* w = m_host.mainWindow()) w->updateTransformPanel();
    }
    void addObjectTreeItems(int32_t id, int32_t count) override {
        if (AppMainWindow* w = m_host.mainWindow()) w->addObjectTreeItems(id, count);
    }
    void rebuildLightPanels() override {
        if (AppMainWindow* w = m_host.mainWindow()) w->rebuildLightPanels();
    }
    // The collecting is the controller's work; the panels reach it through this call when they
    // refill the material browser.
    void sceneMaterials(std::vector<nebx::BrowserMaterial>& out) override {
        m_editing.collectSceneMaterials(out);
    }
    void clearMaterialBrowser() override {
        if (AppMainWindow* w = m_host.mainWindow()) w->clearMaterialBrowser();
    }
    void fillMaterialBrowser(const nebx::MaterialBrowserContents& contents) override {
        if (AppMainWindow* w = m_host.mainWindow()) w->fillMaterialBrowser(contents);
    }
    // The open-file dialog the light panels' file rows use.
    QString chooseIesFile() override {
        // An empty result means no file was chosen. It is also the answer in console mode and as
        // long as no open-file function has been installed.
        if (consoleMode || !PropertyUILinksManager::openFileFunction) return QString();
        AppMainWindow* w = m_host.mainWindow();
        return PropertyUILinksManager::openFileFunction(w ? w->window() : nullptr,
                                                        QStringLiteral("Choose IES Profile"), QString(),
                                                        QStringLiteral("IES profiles (*.ies *.IES)"));
    }

private:
    EditingController& m_editing;
    EditingControllerHost& m_host;
    nebx::TamiroCore* m_core;
    nebx::ObjectRecordTable m_records;
};

// Takes a snapshot of the settings for one mouse event, so that the gizmo code needs no access to
// them. Both callers take a fresh one each time, and a changed setting therefore counts from the
// next event. Without settings the struct's defaults are used.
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

// The command objects that work on one core, built and dropped as a unit. The host must stay the
// first member: the others are constructed with a reference to it, and since members are destroyed
// in reverse order it also outlives them.
struct EditingController::Commands {
    Commands(EditingController& editing, EditingControllerHost& app, nebx::TamiroCore* core)
        : host(editing, app, core),
          cameras(core, host, &app.cameraOwner()),
          // Edits reach the scene states: the lights' "enabled" changes, and the moves,
          // pivots and placements of the gizmo with their undo.
          objects(core, host, &app.sceneStates().store),
          panels(core, host),
          gizmos(core, host, &app.objectChangeRecorder()),
          core(core) {}
    CommandsHost host;
    nebx::SavedCameraCommands cameras;
    nebx::ObjectCommands objects;
    nebx::ScenePanels panels;
    nebx::GizmoEdits gizmos;
    // Declared last, but this does not matter to the members above: the initialisers use the
    // constructor's parameter of the same name.
    nebx::TamiroCore* core;
};

// The two histories exist from the start, whereas the commands are built on first use. They can
// thus survive a change of commands, which is why useEditingCore has to clear the camera history
// itself.
EditingController::EditingController(EditingControllerHost& host)
    : HostPart(host),
      m_sceneUndo(std::make_unique<nebx::UndoStack>(50)),
      m_cameraUndo(std::make_unique<nebx::UndoStack>(100)) {}

EditingController::~EditingController() = default;

// Gives the core the application has now, or null. editingCore instead gives the one the commands
// were built on, and after useEditingCore the two can differ.
nebx::TamiroCore* EditingController::rendererCore() const {
    RendererCore* core = m_host.core();
    return core ? core->tamiroCore() : nullptr;
}

// Builds the commands on first use with the core present at that moment, which may be null. They
// keep that pointer, so a core that appears or changes later is seen only after dropCommands or
// useEditingCore.
EditingController::Commands& EditingController::commands() {
    if (!m_commands) m_commands = std::make_unique<Commands>(*this, m_host, rendererCore());
    return *m_commands;
}

// The per-object records and the list of saved cameras go with the commands. References handed out
// earlier, such as those from cameraConfigs, objectRecords or navigationHost, end here; the next
// call that needs the commands builds new ones.
void EditingController::dropCommands() { m_commands.reset(); }

nebx::CameraConfig* EditingController::createCameraConfig(const QString& name, int sceneCameraIndex,
                                                          bool tryToUpdate) {
    return commands().cameras.createCameraConfig(name, sceneCameraIndex, tryToUpdate);
}
nebx::CameraConfig* EditingController::findCameraConfig(const QString& name) {
    return commands().cameras.findCameraConfig(name);
}
QStringList EditingController::cameraConfigNames() { return commands().cameras.cameraConfigNames(); }
void EditingController::uniqueCameraName(QString& name) { commands().cameras.uniqueCameraName(name); }
// This is the live list and not a copy. savedCameras gives a copy for callers that keep it while
// cameras are added or removed.
QVector<nebx::CameraConfig*>& EditingController::cameraConfigs() { return commands().cameras.cameras; }
// This function and the next two return the same object through three different interfaces, so
// what one of them changes is seen through the others.
nebx::NavigationHost& EditingController::navigationHost() { return commands().host; }
nebx::CameraTransitionHost& EditingController::cameraTransitionHost() { return commands().host; }
nebx::ObjectEditHost& EditingController::objectEditHost() { return commands().host; }

void EditingController::useEditingCore(nebx::TamiroCore* core) {
    // The camera history's changes call back into the host that goes.
    m_cameraUndo->clear();
    // The new commands are fully built before the old ones are destroyed by the assignment, so
    // both exist for a moment. The core is the caller's and need not be the one rendererCore
    // returns.
    m_commands = std::make_unique<Commands>(*this, m_host, core);
}

void EditingController::recordMouseCameraMove(const nebx::CameraTransform& savedCamera, float savedRoll) {
    commands().host.recordMouseCameraMove(savedCamera, savedRoll);
}

// The change is made by running the action's own redo, so the first setting and a later redo take
// the same path. True means the value was set, not that an entry exists: while recording is
// suspended it is also true. False comes back without scene properties or when the action fails.
bool EditingController::setPropertyWithUndo(const QByteArray& name, const QVariant& value, bool camera) {
    SceneProps* props = m_host.sceneProps();
    if (!props) return false;
    // The entry is named by the property's display label, as the option rows' entries are.
    auto* action =
        new nebx::ScenePropChangeAction(props, name, value, props->labels().value(QString::fromLatin1(name)));
    // The action is run by hand because recording it does not run it.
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
    // The newest entry gets the chance to absorb this change, so a run of changes it accepts stays
    // one step to undo. The action is owned by the history from here on and may already be
    // deleted.
    mergeOrPush(action, camera);
    return true;
}

// Runs on each move of a dragged material: it picks the object under the cursor, works out the
// mode from the modifiers, and replaces the preview only when one of these has changed. It needs
// an active drag with a material and a core with a scene.
void EditingController::previewMaterialDrag(int x, int y, Qt::KeyboardModifiers modifiers) {
    MaterialDrag& drag = m_host.imports().materialDrag;
    nebx::TamiroCore* core = editingCore();
    if (!drag.active || !drag.material || !core || !core->scene()) return;
    nebx::PickResult hit{};
    core->pick(x, y, hit, false);
    // Empty space becomes -1, so leaving an object counts as a change of target and its preview is
    // taken back.
    const int32_t object = hit.nothingHit ? -1 : hit.objectIndex;
    const bool sameMaterial = (modifiers & Qt::AltModifier) != 0;
    // Alt takes precedence over Ctrl: with both held, sameMaterial is true and withChildren is
    // false, so the two modes are never on together.
    const bool withChildren = !sameMaterial && (modifiers & Qt::ControlModifier) != 0;
    if (object == drag.object && withChildren == drag.withChildren && sameMaterial == drag.sameMaterial)
        return;
    nebx::SubStateStore* store = m_host.recordingSubStateStore();
    // The old preview is taken back while the drag still describes it, before the fields below are
    // overwritten. Without this step the new preview would be laid over the old one, and the
    // object left behind would keep the dragged material.
    takeBackMaterialPreview(drag, store);
    // The target is stored even if nothing is previewed below. A cursor moving over empty space,
    // or a material that is refused, then ends at the comparison above on the next move.
    drag.object = object;
    drag.withChildren = withChildren;
    drag.sameMaterial = sameMaterial;
    const auto* material = static_cast<const nebx::MaterialEx*>(drag.material);
    // A material whose name its source scene shares could not be saved as an assignment.
    if (object < 0 || material->duplicateName) return;
    using Target = nebx::ObjectCommands::DragTarget;
    // Read before the preview starts, because applying materials sets the modified flag in this
    // same store. -1 stands for no store.
    drag.materialsFlags = store ? store->flags(nebx::SubStateCategory::Materials) : -1;
    drag.preview = commands().objects.previewMaterialDrag(
        object, int32_t(material->index),
        sameMaterial ? Target::SameMaterial : (withChildren ? Target::WithChildren : Target::Object));
}

void EditingController::onCamNew(nebx::CameraConfig* cam, bool tryToUpdate) {
    commands().cameras.onCamNew(cam, tryToUpdate);
}
void EditingController::onCamOverwrite(nebx::CameraConfig* cam) { commands().cameras.onCamOverwrite(cam); }
void EditingController::onCamLoad(nebx::CameraConfig* cam, bool instantly) {
    commands().cameras.onCamLoad(cam, instantly);
}
void EditingController::onCamDelete(nebx::CameraConfig* cam) { commands().cameras.onCamDelete(cam); }
// The name is taken by value, so a caller may pass a camera's own name without it changing during
// the rename.
void EditingController::onCamRename(nebx::CameraConfig* cam, QString newName) {
    commands().cameras.onCamRename(cam, std::move(newName));
}
nebx::CameraConfig* EditingController::newCameraFromView() { return commands().cameras.newCameraFromView(); }
void EditingController::overwriteCamera(nebx::CameraConfig* cam) { commands().cameras.overwriteCamera(cam); }
void EditingController::deleteCamera(nebx::CameraConfig* cam) { commands().cameras.deleteCamera(cam); }
void EditingController::renameCamera(nebx::CameraConfig* cam, const QString& newName) {
    commands().cameras.renameCamera(cam, newName);
}
void EditingController::cameraCardMoved(nebx::CameraConfig* cam, int group,
                                        const nebx::CameraConfig* reference, bool above) {
    commands().cameras.cameraMoved(cam, group, reference, above);
}

void EditingController::cloneSelection() {
    TsUtils::Table<int32_t> tops{16};
    Commands& e = commands();
    e.objects.cloneSelection(e.panels, m_host.recordingSubStateStore(), tops);
    AppProps* props = m_host.appProps();
    // Read after the cloning. Move, Rotate and Scale are kept as they are; from any other tool the
    // user is taken to Move, so that the clones can be dragged at once. The settings must exist
    // here.
    const int32_t tool = props->currentTool();
    if (tool != shortcuts::kToolMove && tool != shortcuts::kToolRotate && tool != shortcuts::kToolScale)
        props->setCurrentTool(shortcuts::kToolMove);
}

// The scale is read at each call, so the scene properties must exist. Unlike the host's
// renderMetersScale, there is no fallback here.
void EditingController::growPreviewLight(double steps) {
    commands().objects.growPreviewLight(steps, m_host.sceneProps()->renderMetersScale());
}

void EditingController::onObjectsToggleVisibility(TsUtils::Table<int32_t>* objects, bool visible) {
    commands().objects.onObjectsToggleVisibility(objects, visible);
}
void EditingController::onObjectsSelectionChanged(TsUtils::Table<int32_t>& objects,
                                                  nebx::SelectionMode mode) {
    commands().objects.onObjectsSelectionChanged(objects, mode);
}
void EditingController::onObjectsSelectionChanged(const TsUtils::Table<int32_t>& objects, int mode) {
    commands().objects.onObjectsSelectionChanged(objects, mode);
}
// The order is selected, then deselected, the reverse of the host's onSelectionChanged. Both
// tables have the same type, so swapped arguments would still compile.
void EditingController::onObjectsSelectionChanged(TsUtils::Table<int32_t>& selected,
                                                  TsUtils::Table<int32_t>& deselected) {
    commands().objects.onObjectsSelectionChanged(selected, deselected);
}
void EditingController::onObjectsNew(int32_t type, int32_t lightType, bool disc) {
    // markFeatures can give null, and then nothing is noted. Only lights and scatters are counted
    // here; the object itself is created in each case.
    if (FeaturesUsed* f = m_host.telemetry().markFeatures()) {
        if (type == nebx::kNewLight) f->set_light_created(true);
        if (type == nebx::kNewScatter) f->set_morvek_scatter_created(true);
    }
    commands().objects.onObjectsNew(type, lightType, disc, m_host.loadingScene());
}
void EditingController::onObjectsDelete(int32_t object, bool withChildren, bool isUserAction) {
    // The ids are collected and noted before the deletion, as the objects and the children that go
    // with them cannot be looked up afterwards. Deletions the program makes itself are not noted.
    if (isUserAction)
        for (int32_t id : commands().objects.objectsADeletionNames(object, withChildren))
            m_host.noteDeletedObject(id);
    commands().objects.onObjectsDelete(object, withChildren, isUserAction);
}
void EditingController::onMaterialAssignToSelection(int material, bool withChildren, bool duplicateName) {
    commands().objects.onMaterialAssignToSelection(material, withChildren, duplicateName);
}
void EditingController::onMaterialSelectBy(int material) {
    // The use is noted before the selection runs, whether or not any object carries the material.
    if (FeaturesUsed* f = m_host.telemetry().markFeatures()) f->set_select_by_mtl(true);
    commands().objects.onMaterialSelectBy(material);
}
void EditingController::onMaterialDeleteUnusedAstrel() {
    // The materials in use: the modified assignments and every material sub-state's table,
    // which the scene-state store will add; the assignments are the per-object records.
    std::set<int32_t> assigned, inUse;
    Commands& e = commands();
    // Ids run from 0 up to the table's count, and an id without a record gives null. Only records
    // marked as changed count: kMaterialChanged is set and cleared by the host's
    // onMaterialsApplied.
    for (int32_t id = 0; id < e.host.objectRecords().count(); ++id)
        if (const nebx::ObjectRecord* r = e.host.objectRecords().find(id);
            r && (r->flags & nebx::ObjectRecord::kMaterialChanged))
            assigned.insert(r->directMaterial);
    // This translates between two numberings. If a changed object has directMaterial 12 and an
    // entry here has material 12 and materialId 40, then 40 goes into inUse. The command below
    // takes the materialId values and must not be given the scene's indices.
    for (const auto& [name, m] : e.objects.astrelMaterials)
        if (assigned.count(m.material)) inUse.insert(m.materialId);
    e.objects.onMaterialDeleteUnusedAstrel(inUse);
}

// Passes a mouse move to the gizmo code. The button state and the file hover are fields of the
// gizmo object and not arguments, so both have to be set before the call, and on every call, or
// the values of the previous move would still apply.
void EditingController::onGizmoMouse(int x, int y, Qt::KeyboardModifiers modifiers) {
    // A drag of a handle runs while the viewport's left button is held.
    nebx::GizmoEdits& gizmos = commands().gizmos;
    gizmos.buttonHeld = m_host.cameraController().leftButtonHeld();
    // A file or asset dragged over the viewport follows the surface under the cursor: the drop
    // places it there, and the hover moves nothing of the scene nor leaves a step in its history.
    ImportState& imports = m_host.imports();
    gizmos.fileHover = imports.hover;
    gizmos.onGizmoMouse(x, y, modifiers, gizmoEditSettings(m_host.appProps()));
    // The placement is copied after the call because the call is what works it out. Outside a
    // hover the import state's placement is left untouched.
    if (imports.hover) {
        static_assert(sizeof(nebx::Transform) == sizeof imports.placement,
                      "a placement is a transform's 12 floats");
        // A plain byte copy, since the import state keeps the transform as raw floats. The
        // assertion above stops the build if the two sizes ever differ.
        std::memcpy(static_cast<void*>(imports.placement), &gizmos.placementTransform,
                    sizeof imports.placement);
    }
}
// Without commit this only moves the preview light under the cursor. With commit the light is
// placed and the next one is started, but only if the gizmo code reports success; a click that
// finds no place leaves everything as it was.
void EditingController::placeLightAtCursor(int x, int y, Qt::KeyboardModifiers modifiers, bool commit) {
    Commands& e = commands();
    const nebx::GizmoEditSettings settings = gizmoEditSettings(m_host.appProps());
    if (!e.gizmos.placeLightAtCursor(x, y, modifiers, commit, settings, e.objects.previewLight) || !commit)
        return;
    // A placing click keeps the light where it stands (one history entry) and the tool goes on
    // with the next light of the same kind under the cursor: else leaving the tool deleted the
    // only light, and no light could be placed at all.
    e.objects.finishLightPlacement();
    // The type and disc setting are still those of the light just placed, so the next one is of
    // the same kind.
    e.objects.createPlacementLight(e.objects.placementLightType, e.objects.placementDisc);
    // The new light is moved to the cursor at once, with commit false so that the same click does
    // not place it too. previewLight is read again here because the light it stood for has just
    // been finished.
    e.gizmos.placeLightAtCursor(x, y, modifiers, false, settings, e.objects.previewLight);
}
// The tree is filled first, then the application takes note of the materials under the same id.
void EditingController::fillObjectTree(int id) {
    commands().panels.fillObjectTree(id);
    m_host.noteSceneFileMaterials(id);
}
void EditingController::createLightsUI() { commands().panels.createLightsUI(); }
void EditingController::refreshMaterialBrowser() { commands().panels.refreshMaterialBrowser(); }

// ---- What the scene-changes flows read and reset of the editing commands
nebx::ObjectRecordTable& EditingController::objectRecords() { return commands().host.objectRecords(); }
// Returns a snapshot in the order of the live list. moveCameraTo relies on that order, because a
// view refers to its saved camera by index.
std::vector<nebx::CameraConfig*> EditingController::savedCameras() {
    const QVector<nebx::CameraConfig*>& cameras = commands().cameras.cameras;
    return std::vector<nebx::CameraConfig*>(cameras.begin(), cameras.end());
}
// Removes the saved cameras without making entries in either history, unlike deleting one by
// command.
void EditingController::deleteSavedCameras() {
    nebx::SavedCameraCommands& saved = commands().cameras;
    for (nebx::CameraConfig* cam : saved.cameras) {
        if (AppMainWindow* w = m_host.mainWindow()) w->removeCameraCard(cam);
        // The card goes first, while the camera is still valid. deleteLater keeps the object alive
        // until control returns to the event loop, whereas the list is emptied right away, so
        // nothing finds the camera through it in between.
        cam->deleteLater();
    }
    saved.cameras.clear();
}

// ---- For importing (scene_import.cpp)
nebx::TamiroCore* EditingController::editingCore() { return commands().core; }

void EditingController::forgetPlacement() {
    // Tests the pointer directly instead of calling commands(), which would build the whole set
    // only to reset it.
    if (m_commands) m_commands->gizmos.reset();
}

// Does nothing unless the current tool is 6 or 7, the two this code treats as placing tools. The
// settings must exist.
void EditingController::leavePlacingTool() {
    int32_t tool = m_host.appProps()->currentTool();
    if (tool == 6 || tool == 7) commands().objects.leavePlacingTool(tool);
}

void EditingController::cancelLightPlacement() { commands().objects.cancelLightPlacement(); }

// The action is a local object that is run once and never handed to a history, so the selection is
// replaced without leaving an entry. The host is still passed to it, as for a recorded selection.
void EditingController::selectObjectWithoutUndo(int object) {
    TsUtils::Table<int32_t> ids;
    ids.add(object);
    nebx::SelectObjectsAction select(commands().core, ids, nebx::kSelectReplace, &commands().host);
    select.redo();
}

nebx::SavedCameraCommands& EditingController::savedCameraCommands() { return commands().cameras; }
// Sets the camera level at once, without a transition, and records the finished change as one step
// of the camera history. Without a core, a scene or an active camera it does nothing.
void EditingController::levelCamera() {
    nebx::TamiroCore* core = rendererCore();
    nebx::Scene* scene = core ? core->scene() : nullptr;
    nebx::CameraState* camera = scene ? scene->activeCameraState() : nullptr;
    if (!camera) return;
    nebx::CameraTransform before;
    // The view is saved before anything is written, because the action further down is built from
    // it. The roll is kept apart from the frame and has to be saved on its own.
    std::memcpy(&before, camera->frame, sizeof before);
    const float beforeRoll = camera->rollAngle;
    // Worked out from the current frame, so it must come before that frame is overwritten.
    const nebx::CameraTransform level = camera->levelledTransform();
    std::memcpy(camera->frame, &level, sizeof level);
    camera->rollAngle = 0.0f;
    // The camera is written directly here, so it has to be marked as changed and the accumulated
    // image restarted by hand.
    camera->changed = 1;
    core->resetAccumulation(true, false);
    // The change as one camera step from the view before (none when it was level already).
    SceneProps* props = m_host.sceneProps();
    // This must follow the writes above: the action takes the saved view as its start and the
    // camera's present view as its end. Earlier, the two would be equal and no action would come
    // back.
    nebx::SmoothChangeCameraAction* action = nebx::finishedCameraMoveAction(
        core, before, beforeRoll, float(props ? props->camOrthoWidth() : 1000.0), &commands().host);
    if (!action) return;
    // Set before the push, because pushUndoAction deletes the action while recording is suspended.
    action->kind = 2;
    pushUndoAction(action, true);
}
// Takes the type and disc setting last used for placing. It goes through onObjectsNew so that the
// light is also counted as a used feature.
void EditingController::newLightOfLastType() {
    onObjectsNew(nebx::kNewLight, commands().objects.placementLightType, commands().objects.placementDisc);
}

// ---- The material browser's commands: select by and assign a material from its record, the
// duplicate-name warning, the material of the selection, the scene's materials for the refill,
// and asset-library texts dropped on the material list.

void EditingController::onMaterialSelectBy(nebx::MaterialEx* material) {
    // The browser holds material records while the commands work with indices. A null record is
    // ignored, here and in the assignment below.
    if (material) onMaterialSelectBy(int(material->index));
}

void EditingController::onMaterialAssignToSelection(nebx::MaterialEx* material, bool withChildren) {
    // The duplicate-name mark is passed on and not tested here, so that the refusal and its
    // warning stay in one place.
    if (material) onMaterialAssignToSelection(int(material->index), withChildren, material->duplicateName);
}

// No material is meant: kNoMaterial is only a filler, and the true for duplicateName is what leads
// to the refusal.
void EditingController::showDuplicateMaterialNameWarning() {
    // The refusal of an assignment is the one place that words the warning.
    onMaterialAssignToSelection(int(nebx::kNoMaterial), false, true);
}

// Looks only at the first id of the selection, and at the material assigned directly to that
// object. Null comes back for an empty selection, for an object without a record, and when there
// is no scene or material manager.
nebx::MaterialEx* EditingController::selectedObjectMaterial() {
    nebx::TamiroCore* core = rendererCore();
    nebx::Scene* scene = core ? core->scene() : nullptr;
    nebx::MaterialManager* materials = core ? core->materialManager() : nullptr;
    if (!scene || !materials) return nullptr;
    TsUtils::Table<int32_t> selected{100};
    scene->selection().getIds(selected);
    if (selected.count() == 0) return nullptr;
    const nebx::ObjectRecord* record = objectRecords().find(selected[0]);
    return record ? materials->getMaterial(record->directMaterial) : nullptr;
}

// Lists the materials registered under the current scene's id, ordered by serial number.
void EditingController::collectSceneMaterials(std::vector<nebx::BrowserMaterial>& out) {
    // Emptied before any test, so that the early returns below leave an empty list and not the
    // contents of an earlier call.
    out.clear();
    nebx::TamiroCore* core = rendererCore();
    nebx::MaterialManager* manager = core ? core->materialManager() : nullptr;
    if (!manager || !core->scene()) return;
    const uint32_t at = manager->sceneNames.find(uint32_t(core->scene()->sceneId()));
    // find gives the table's capacity when the scene has no entry, so this value must not be used
    // as a position.
    if (at == manager->sceneNames.capacity()) return;
    std::vector<const nebx::MaterialEx*> named;
    // Entries without a material, or whose material has no index, are skipped, since the browser
    // refers to materials by index.
    for (auto e : manager->sceneNames.valueAt(at)->serials)
        if (e.value && e.value->index != nebx::kNoMaterial) named.push_back(e.value);
    // Sorting makes the list independent of the order in which the table is walked: serials 5, 2
    // and 9 come out as 2, 5 and 9, and a refill shows the materials in the same order again.
    std::sort(named.begin(), named.end(), [](auto* a, auto* b) { return a->serial < b->serial; });
    for (const nebx::MaterialEx* m : named) out.push_back(nebx::BrowserMaterial{m->index, int32_t(m->kind)});
}

// Text that parses as a request goes straight to the application's import. Anything else is logged
// and, when there is a user to see it, reported in a message box.
void EditingController::importDroppedAstrelAsset(const QByteArray& text) {
    AstrelImportUserParameters request;
    if (parseAstrelImportRequest(text.toStdString(), request)) {
        m_host.importAstrelPackage(request);
        return;
    }
    // The list let it in by its first characters; what follows is not a request.
    const QString id = QString::fromUtf8(text).mid(7, 36);
    // The id is only for the messages: up to 36 characters after the first 7. A text of 20
    // characters gives 13 of them, and one of 7 or fewer gives an empty id. The temporary byte
    // array lives until the call ends, so its pointer stays valid for the logging.
    logError("A text dropped on the material list is not an asset-library request (package %s).",
             id.toUtf8().constData());
    // In console mode nobody could close the box, so the log entry is the only report.
    if (consoleMode) return;
    AppMainWindow* w = m_host.mainWindow();
    showAppMessageBox(w ? w->window() : nullptr, "Failed to import Astrel asset",
                      "Failed to import Astrel asset!\nLook for more information in the log.\n\nID: " + id,
                      kButtonOk, AppMessageKind::Warning);
}

}  // namespace kestrix
