/*
 * Mediates between the scene-state manager and the application, with requests passing both ways
 * through the host. Selecting or capturing a state first points the manager's store at the core's
 * scene and then calls the manager. While it applies, moves or deletes states, the manager calls
 * back here as its host, to shift camera links, note usage or handle material assignments. Object
 * edits take a separate path, through a recorder that asks at each call whether recording is
 * suspended. A batch is one captured action, kept from its start until its end undoes it.
 */
#include "src/app/scene_states_controller.h"

#include <QPointer>
#include <QStringList>

#include <algorithm>

#include "src/animation/camera_config.h"
#include "src/app/scene_states_controller_host.h"
#include "src/telemetry/tamiro_telemetry.h"
#include "src/editing/batch_scene_state.h"
#include "src/editing/sub_state_object_recorder.h"
#include "src/preferences/app_props.h"
#include "src/scene_states/scene_state_host.h"
#include "src/scene_states/scene_state_manager.h"
#include "tamiro.pb.h"

namespace kestrix {

namespace {

// Who linked a removed state: the cameras by identity, held weakly so that one deleted since
// stays unlinked and a camera made later at its address is not taken for it; the groups by
// position.
class LinksToState final : public nebx::SceneStateLinks {
public:
    std::vector<QPointer<const nebx::CameraConfig>> cameras;
    std::vector<int32_t> groups;
};

// Wraps a started batch as an action, so that undoing the action ends the batch. Destroying it
// without undo only destroys the batch object and does not call end from here.
class BatchStateAction : public AppAction {
public:
    explicit BatchStateAction(std::unique_ptr<nebx::BatchSceneState> batch) : m_batch(std::move(batch)) {}
    void undo() override { m_batch->end(); }

private:
    std::unique_ptr<nebx::BatchSceneState> m_batch;
};

}  // namespace

// ---- The object recorder

class SceneStatesController::ObjectRecorder final : public nebx::ObjectChangeRecorder {
public:
    explicit ObjectRecorder(SceneStatesController& owner) : m_owner(owner) {}
    void recordObjectTransforms(const TsUtils::Table<int32_t>* ids, const nebx::Transform& delta,
                                int32_t phase) override {
        inner().recordObjectTransforms(ids, delta, phase);
    }
    void recordPivotChange(const TsUtils::Table<int32_t>* ids, const float delta[3]) override {
        inner().recordPivotChange(ids, delta);
    }
    std::shared_ptr<const nebx::ObjectRecordingNote> noteObjects() const override {
        return inner().noteObjects();
    }
    bool restoreObjects(const nebx::ObjectRecordingNote& before,
                        const nebx::ObjectRecordingNote& after) override {
        return inner().restoreObjects(before, after);
    }

private:
    // The store's recorder aimed at the store, or at nothing while recording is suspended.
    nebx::SubStateObjectRecorder& inner() const {
        // The store is asked for again at each call, so a suspension that begins or ends between
        // two edits counts from the next one. A pointer kept from an earlier call would record
        // values set by a load. The recorder is mutable because noteObjects is const and comes
        // through here too.
        m_inner.store = m_owner.recordingStore();
        return m_inner;
    }
    SceneStatesController& m_owner;
    mutable nebx::SubStateObjectRecorder m_inner;
};

// The manager receives this object while it is still being built, so it can only keep the pointer
// until the constructor is done. Members are destroyed in reverse order, so a batch, which refers
// to the manager, goes before it.
SceneStatesController::SceneStatesController(SceneStatesControllerHost& host)
    : HostPart(host),
      m_manager(std::make_unique<nebx::SceneStateManager>(this)),
      m_objectRecorder(std::make_unique<ObjectRecorder>(*this)) {}

// Defined here because the unique pointers need the complete manager and ObjectRecorder types to
// delete them.
SceneStatesController::~SceneStatesController() = default;

void SceneStatesController::followScene() {
    RendererCore* core = m_host.core();
    m_manager->store.setScene(core ? core->scene() : nullptr);
}

void SceneStatesController::closeScene() {
    m_manager->clear();
    m_manager->store.setScene(nullptr);
}

void SceneStatesController::selectSceneState(int index) {
    // With two states, 0 and 1 pass, while -1 and 2 return before the store's scene is touched.
    if (index < 0 || index >= int(m_manager->states.size())) return;
    followScene();
    m_manager->selectState(index);
}

// Callers must test for null at each use and not keep the pointer, since suspension can change
// between calls.
nebx::SubStateStore* SceneStatesController::recordingStore() {
    if (m_host.recordingSuspended()) return nullptr;
    return &m_manager->store;
}

nebx::ObjectChangeRecorder& SceneStatesController::objectRecorder() { return *m_objectRecorder; }

// ---- The batch bracket

void SceneStatesController::startBatch() {
    // A second start keeps the first capture: that is the scene the batch must return to.
    if (m_batch) return;
    // A null capture leaves no batch active, so a later start tries again.
    m_batch = m_host.sceneEditing().captureCurrentState();
}

void SceneStatesController::endBatch() {
    if (!m_batch) return;
    // Moved out before the undo, so batchActive is already false while the state returns, and an
    // end called from within finds nothing to undo twice.
    std::unique_ptr<AppAction> batch = std::move(m_batch);
    batch->undo();
}

// ---- What applying sub-states asks of the application

void SceneStatesController::refreshSceneStateViews() { m_host.refreshSceneStateViews(); }

void SceneStatesController::markSceneStateChanged() {
    if (FeaturesUsed* f = m_host.telemetry().markFeatures()) f->set_scene_state_changed(true);
}

// The saved cameras link their state by its index: they keep the state, not the place.
void SceneStatesController::sceneStatesMoved(int32_t index, int32_t delta) {
    // With states Day and Night, a state put in at 1 turns a link of 1 into 2 and leaves 0 alone.
    // Deleting state 0 then turns 2 into 1, and a link of 0 into -1.
    for (nebx::CameraConfig* camera : m_host.savedCameras())
        if (camera) camera->linkedSceneState = nebx::movedStateLink(camera->linkedSceneState, index, delta);
    m_host.moveCameraGroupSceneStates(index, delta);
}

// Must be called before the state's removal is passed to sceneStatesMoved, which sets the links to
// -1 and leaves nothing to find.
std::shared_ptr<const nebx::SceneStateLinks> SceneStatesController::sceneStateLinks(int32_t index) {
    auto links = std::make_shared<LinksToState>();
    for (const nebx::CameraConfig* camera : m_host.savedCameras())
        if (camera && camera->linkedSceneState == index) links->cameras.push_back(camera);
    links->groups = m_host.cameraGroupsLinkedTo(index);
    // Null means that nothing linked the state. As relinkSceneState takes a reference, its caller
    // has to check for this first.
    if (links->cameras.empty() && links->groups.empty()) return nullptr;
    return links;
}

void SceneStatesController::relinkSceneState(int32_t index, const nebx::SceneStateLinks& links) {
    // Links of another implementation give null here and are ignored.
    const auto* mine = dynamic_cast<const LinksToState*>(&links);
    if (!mine) return;
    for (nebx::CameraConfig* camera : m_host.savedCameras())
        if (camera && std::any_of(mine->cameras.begin(), mine->cameras.end(),
                                  [camera](const QPointer<const nebx::CameraConfig>& linked) {
                                      // A camera deleted since reads as null, which never equals
                                      // the non-null camera tested here.
                                      return linked.data() == camera;
                                  }))
            camera->linkedSceneState = index;
    for (int32_t group : mine->groups) m_host.linkCameraGroupSceneState(group, index);
}

int32_t SceneStatesController::currentTool() const {
    return m_host.appProps() ? m_host.appProps()->currentTool() : 0;
}

// The index of the first saved camera of that name, in the camera panel's order.
int SceneStatesController::findCameraConfig(const QString& name) {
    // The index holds only while the list of names stays the same, as loadCamera fetches that list
    // anew to turn it back into a name.
    return m_host.findCameraConfig(name) ? int(m_host.cameraConfigNames().indexOf(name)) : -1;
}

void SceneStatesController::loadCamera(int index) {
    const QStringList names = m_host.cameraConfigNames();
    if (index < 0 || index >= names.size()) return;
    if (nebx::CameraConfig* cam = m_host.findCameraConfig(names[index])) m_host.onCamLoad(cam, true);
}

int SceneStatesController::indexOfSceneState(const QString& name) { return m_manager->indexOfState(name); }

void SceneStatesController::selectSceneState(const QString& name) {
    followScene();
    m_manager->selectStateByName(name);
}

std::unique_ptr<AppAction> SceneStatesController::captureCurrentState() {
    // The store must be on the present scene before the batch starts, or the capture would work on
    // whichever scene was set last.
    followScene();
    auto batch = std::make_unique<nebx::BatchSceneState>(*m_manager, this);
    batch->start();
    return std::make_unique<BatchStateAction>(std::move(batch));
}

void SceneStatesController::collectModifiedMaterialAssignments(
    nebx::TableOfModifiedMaterialAssignment& table) {
    m_host.collectModifiedMaterialAssignments(table);
}

void SceneStatesController::restoreMaterialAssignments(const nebx::TableOfModifiedMaterialAssignment& table) {
    m_host.restoreMaterialAssignments(table);
}

}  // namespace kestrix
