// The application's side of its editing controller: the host through which the controller
// reaches the application, the slots that hand their work to the controller, and the forwards
// the application's other parts still call.
#include "src/app/tamiro_app.h"

#include "src/app/app_scene_states.h"
#include "src/app/editing_controller.h"
#include "src/app/editing_controller_host.h"

namespace kestrix {

// Calls run in two directions between the application and its editing controller. The controller
// reaches the application through the host class, which keeps a reference to the application and,
// being nested in it, may read its private members. In the other direction the application's slots
// and plain methods pass their arguments on to m_editingController and return what it returns. The
// host keeps no copies, so the controller sees the application's state as it is at the moment of
// the call. The grid overlay stands apart and goes straight from the application's fields to the
// core.
class TamiroApp::AppEditingControllerHost final : public EditingControllerHost {
public:
    explicit AppEditingControllerHost(TamiroApp& app) : m_app(app) {}

    // These getters hand out plain pointers and references to what the application holds;
    // ownership stays there. A renderer core or main window that does not exist yet comes back as
    // null.
    AppProps* appProps() const override { return m_app.m_appProps; }
    SceneProps* sceneProps() const override { return m_app.m_sceneProps; }
    AppMainWindow* mainWindow() const override { return m_app.m_mainWindow.get(); }
    RendererCore* core() const override { return m_app.m_core.get(); }
    CameraController& cameraController() override { return m_app.m_cameraController; }
    // The application itself serves as the QObject here, through its base class.
    QObject& cameraOwner() override { return m_app; }
    QSize requestedResolution() const override { return m_app.requestedResolution(); }
    ImportState& imports() override { return m_app.m_import; }

    bool loadingScene() const override { return m_app.state() == kStateLoadingScene; }
    // The value is a number, not a flag, and any value but 0 counts as suspended. The scene files
    // host hands out a reference to the same number, so what a scene load does to it is seen here
    // at once.
    bool undoSuspended() const override { return m_app.undoSuspended != 0; }
    // Loads can nest, so a depth is compared instead of a flag: at depth 2, ending the inner load
    // leaves 1 and this still answers true.
    bool replayingSceneChanges() const override { return m_app.configLoadDepth > 0; }

    nebx::SceneStateManager& sceneStates() override { return m_app.sceneStates(); }
    // Unlike sceneStates() above, this gives the raw pointer behind m_sceneStates, which is null
    // while that object does not exist.
    nebx::SceneStateHost* sceneStateHost() override { return m_app.m_sceneStates.get(); }
    void selectSceneState(int index) override { m_app.selectSceneState(index); }
    nebx::SubStateStore* recordingSubStateStore() override { return m_app.recordingSubStateStore(); }
    nebx::ObjectChangeRecorder& objectChangeRecorder() override { return m_app.objectChangeRecorder(); }
    void markObjectsMoved(const TsUtils::Table<int32_t>* ids) override { m_app.markObjectsMoved(ids); }
    void markPivotsMoved(const TsUtils::Table<int32_t>* ids) override { m_app.markPivotsMoved(ids); }
    void onObjectsVisibilityChanged(const TsUtils::Table<int32_t>* ids, bool visible) override {
        m_app.onObjectsVisibilityChanged(ids, visible);
    }

    void noteDeletedObject(int object) override { m_app.noteDeletedObject(object); }
    void noteSceneFileMaterials(int id) override { m_app.noteSceneFileMaterials(id); }
    void collectModifiedMaterialAssignments(nebx::TableOfModifiedMaterialAssignment& table) override {
        m_app.collectModifiedMaterialAssignments(table);
    }

    // The request takes the application's own import slot, so a package asked for by the
    // controller follows the same path as one asked for through that slot.
    void importAstrelPackage(const AstrelImportUserParameters& request) override {
        m_app.onImportAstrelPackage(request);
    }

private:
    TamiroApp& m_app;
};

// The caller owns the host, but the host refers to this application, so it must not be used after
// the application is gone.
std::unique_ptr<EditingControllerHost> TamiroApp::makeEditingControllerHost() {
    return std::make_unique<AppEditingControllerHost>(*this);
}

// ---- The slots

void TamiroApp::onEditUndo(bool camera) { m_editingController.onEditUndo(camera); }
void TamiroApp::onEditRedo(bool camera) { m_editingController.onEditRedo(camera); }
void TamiroApp::onBeginUndoGroup(const QString& title) { m_editingController.onBeginUndoGroup(title); }
void TamiroApp::onEndUndoGroup() { m_editingController.onEndUndoGroup(); }
void TamiroApp::onSelectParents() { m_editingController.onSelectParents(); }
void TamiroApp::onObjectsToggleVisibility(TsUtils::Table<nebx::MovableUID>* objects, bool visible) {
    m_editingController.onObjectsToggleVisibility(objects, visible);
}
// This form takes one table and a mode that says how to apply it; the overload below takes the
// newly selected and the deselected objects as two tables. The controller has a matching overload
// for both.
void TamiroApp::onObjectsSelectionChanged(TsUtils::Table<nebx::MovableUID>& objects, nebx::SelectionMode mode) {
    m_editingController.onObjectsSelectionChanged(objects, mode);
}
void TamiroApp::onObjectsSelectionChanged(TsUtils::Table<nebx::MovableUID>& selected,
                                          TsUtils::Table<nebx::MovableUID>& deselected) {
    m_editingController.onObjectsSelectionChanged(selected, deselected);
}
void TamiroApp::onObjectsNew(int type, int lightType, bool disc) {
    m_editingController.onObjectsNew(type, lightType, disc);
}
void TamiroApp::onObjectsDelete(int object, bool withChildren, bool isUserAction) {
    m_editingController.onObjectsDelete(object, withChildren, isUserAction);
}
void TamiroApp::onLoadObjectPivotsSubState() {}
void TamiroApp::onMaterialSelectBy(nebx::MaterialEx* material) { m_editingController.onMaterialSelectBy(material); }
void TamiroApp::onMaterialAssignToSelection(nebx::MaterialEx* material, bool withChildren) {
    m_editingController.onMaterialAssignToSelection(material, withChildren);
}
void TamiroApp::onMaterialDeleteUnusedAstrel() { m_editingController.onMaterialDeleteUnusedAstrel(); }
void TamiroApp::showDuplicateMaterialNameWarning() { m_editingController.showDuplicateMaterialNameWarning(); }
void TamiroApp::onCamNew(nebx::CameraConfig* cam, bool tryToUpdate) { m_editingController.onCamNew(cam, tryToUpdate); }
void TamiroApp::onCamOverwrite(nebx::CameraConfig* cam) { m_editingController.onCamOverwrite(cam); }
void TamiroApp::onCamLoad(nebx::CameraConfig* cam, bool instantly) { m_editingController.onCamLoad(cam, instantly); }
void TamiroApp::onCamDelete(nebx::CameraConfig* cam) { m_editingController.onCamDelete(cam); }
// The name arrives by value, so it is the slot's own copy and can be moved on without touching the
// caller's string.
void TamiroApp::onCamRename(nebx::CameraConfig* cam, QString newName) {
    m_editingController.onCamRename(cam, std::move(newName));
}

// ---- What the scene-changes flows, the imports and the viewport's keys call

nebx::ObjectRecordTable& TamiroApp::objectRecords() { return m_editingController.objectRecords(); }
std::vector<nebx::CameraConfig*> TamiroApp::savedCameras() { return m_editingController.savedCameras(); }
void TamiroApp::deleteSavedCameras() { m_editingController.deleteSavedCameras(); }
void TamiroApp::forgetPlacement() { m_editingController.forgetPlacement(); }
nebx::TamiroCore* TamiroApp::editingCore() { return m_editingController.editingCore(); }
void TamiroApp::leavePlacingTool() { m_editingController.leavePlacingTool(); }
void TamiroApp::selectObjectWithoutUndo(int object) { m_editingController.selectObjectWithoutUndo(object); }
nebx::SavedCameraCommands& TamiroApp::savedCameraCommands() { return m_editingController.savedCameraCommands(); }
void TamiroApp::levelCamera() { m_editingController.levelCamera(); }
void TamiroApp::newLightOfLastType() { m_editingController.newLightOfLastType(); }
void TamiroApp::cloneSelection() { m_editingController.cloneSelection(); }
void TamiroApp::growPreviewLight(double steps) { m_editingController.growPreviewLight(steps); }

// ---- The grid overlay

void TamiroApp::applyGridOverlay() {
    // Without a core nothing is drawn and nothing is lost: the settings stay in gridOverlay, and a
    // later call passes them on.
    if (!m_core) return;
    // The six values go together, so a change to one field, such as the colour, sends the other
    // five again as they stand.
    m_core->setGridOverlay(gridOverlay.enabled, gridOverlay.type, gridOverlay.flipHorizontally,
                           gridOverlay.flipVertically, gridOverlay.color, gridOverlay.lineWidth);
}

}  // namespace kestrix
