/*
 * Connects the scene-state manager to the application. Calls run both ways: the application
 * selects, captures and closes states here, while the manager, built with this object as its host,
 * comes back through it to move objects, refresh views and load cameras. The manager's store is
 * shared with the object recorder, which gets it only while recording is allowed. The store must
 * point at the core's present scene, so selecting and capturing call followScene() first.
 */
#include "src/app/app_scene_states.h"

#include "src/app/tamiro_app.h"
#include "src/editing/batch_scene_state.h"
#include "src/preferences/app_props.h"

namespace kestrix {

namespace {

// Owns the running batch, so the batch lives as long as the action does; undo() ends it.
class BatchStateAction : public AppAction {
public:
    explicit BatchStateAction(std::unique_ptr<nebx::BatchSceneState> batch) : m_batch(std::move(batch)) {}
    void undo() override { m_batch->end(); }

private:
    std::unique_ptr<nebx::BatchSceneState> m_batch;
};

}  // namespace

AppSceneStates::AppSceneStates(TamiroApp& app) : m_app(app), m_manager(this) {}

AppSceneStates::~AppSceneStates() = default;

// Without a core the store is given a null scene, so it keeps no pointer from an earlier one.
void AppSceneStates::followScene() {
    RendererCore* core = m_app.core();
    m_manager.store.setScene(core ? core->scene() : nullptr);
}

// The manager is cleared while the store still has its scene; only then is the scene taken away.
void AppSceneStates::closeScene() {
    m_manager.clear();
    m_manager.store.setScene(nullptr);
}

// Null means "do not record": while undo is suspended (any count above 0) or a scene is loading.
nebx::SubStateStore* AppSceneStates::recordingStore() {
    if (m_app.undoSuspended > 0 || m_app.state() == kStateLoadingScene) return nullptr;
    return &m_manager.store;
}

// ---- The object recorder

nebx::SubStateObjectRecorder& AppSceneStates::ObjectRecorder::inner() const {
    // Looked up again on every call, so a recorder kept across a load or an undo suspension never
    // uses an outdated answer.
    m_inner.store = m_owner.recordingStore();
    return m_inner;
}

void AppSceneStates::ObjectRecorder::recordObjectTransforms(const TsUtils::Table<int32_t>* ids,
                                                           const nebx::Transform& delta, int32_t phase) {
    inner().recordObjectTransforms(ids, delta, phase);
}

void AppSceneStates::ObjectRecorder::recordPivotChange(const TsUtils::Table<int32_t>* ids, const float delta[3]) {
    inner().recordPivotChange(ids, delta);
}

std::shared_ptr<const nebx::ObjectRecordingNote> AppSceneStates::ObjectRecorder::noteObjects() const {
    return inner().noteObjects();
}

bool AppSceneStates::ObjectRecorder::restoreObjects(const nebx::ObjectRecordingNote& before,
                                                    const nebx::ObjectRecordingNote& after) {
    return inner().restoreObjects(before, after);
}

// ---- What applying sub-states asks of the application

void AppSceneStates::markObjectsMoved(const TsUtils::Table<int32_t>* ids) { m_app.markObjectsMoved(ids); }

void AppSceneStates::markPivotsMoved(const TsUtils::Table<int32_t>* ids) { m_app.markPivotsMoved(ids); }

void AppSceneStates::onObjectsVisibilityChanged(const TsUtils::Table<int32_t>* ids, bool visible) {
    m_app.onObjectsVisibilityChanged(ids, visible);
}

void AppSceneStates::updateGizmoTransform() { m_app.updateGizmoTransform(); }

void AppSceneStates::refreshSceneStateViews() {
    if (AppMainWindow* window = m_app.mainWindow()) window->refreshSceneStateViews();
}

void AppSceneStates::markSceneStateChanged() {
    if (m_app.usageStatisticsEnabled()) m_app.telemetry().sceneStateChanged = true;
}

int32_t AppSceneStates::currentTool() const { return m_app.appProps() ? m_app.appProps()->currentTool() : 0; }

// The index of the first saved camera of that name, in the camera panel's order.
int AppSceneStates::findCameraConfig(const QString& name) {
    // The lookup comes first, so an unknown name gives -1; the index counts in the same list
    // loadCamera() reads.
    return m_app.findCameraConfig(name) ? int(m_app.cameraConfigNames().indexOf(name)) : -1;
}

void AppSceneStates::loadCamera(int index) {
    const QStringList names = m_app.cameraConfigNames();
    // With three saved cameras, 0 to 2 pass; -1 from a failed search and 3 do nothing.
    if (index < 0 || index >= names.size()) return;
    if (nebx::CameraConfig* cam = m_app.findCameraConfig(names[index])) m_app.onCamLoad(cam, true);
}

int AppSceneStates::indexOfSceneState(const QString& name) { return m_manager.indexOfState(name); }

void AppSceneStates::selectSceneState(const QString& name) {
    followScene();
    m_manager.selectStateByName(name);
}

std::unique_ptr<AppAction> AppSceneStates::captureCurrentState() {
    followScene();
    auto batch = std::make_unique<nebx::BatchSceneState>(m_manager, this);
    // Started before it is wrapped, so the caller receives an action whose undo() has a running
    // batch to end.
    batch->start();
    return std::make_unique<BatchStateAction>(std::move(batch));
}

void AppSceneStates::collectModifiedMaterialAssignments(nebx::TableOfModifiedMaterialAssignment& table) {
    m_app.collectModifiedMaterialAssignments(table);
}

void AppSceneStates::restoreMaterialAssignments(const nebx::TableOfModifiedMaterialAssignment& table) {
    m_app.restoreMaterialAssignments(table);
}

}  // namespace kestrix
