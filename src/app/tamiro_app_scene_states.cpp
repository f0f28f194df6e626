// The application's scene states (the recording of show and hide and the per-object marks
// that applying sub-states sets), and the slots of the batch bracket over them.
//
// The core's headers use Qt's keywords as names: they come before any Qt header.
#include "src/renderer/tamiro_core.h"
#include "src/scene/gizmo_manager.h"
#include "src/scene/scene.h"
#include "src/scene/scene_object_tree.h"
#include "src/scene/selection.h"

#include "src/app/app_scene_states.h"

#include <vector>

#include "src/app/tamiro_app.h"
#include "src/editing/object_records.h"
#include "src/editing/scene_panels.h"

namespace kestrix {

nebx::SceneStateManager& TamiroApp::sceneStates() const { return m_sceneStates->manager(); }

void TamiroApp::selectSceneState(int index) {
    if (index < 0 || index >= int(sceneStates().states.size())) return;
    m_sceneStates->followScene();
    sceneStates().selectState(index);
}

nebx::SceneStateHost& TamiroApp::sceneStateHost() const { return *m_sceneStates; }
nebx::SubStateStore* TamiroApp::recordingSubStateStore() const { return m_sceneStates->recordingStore(); }
nebx::ObjectChangeRecorder& TamiroApp::objectChangeRecorder() const { return m_sceneStates->objectRecorder(); }

namespace {

// The listed objects, or the selected ones.
void listOrSelection(nebx::Scene& scene, const TsUtils::Table<int32_t>* ids, TsUtils::Table<int32_t>& out) {
    if (ids)
        for (int32_t id : *ids) out.add(id);
    else
        scene.selection().getIds(out);
}

}  // namespace

void TamiroApp::markObjectsMoved(const TsUtils::Table<int32_t>* ids) {
    nebx::TamiroCore* core = editingCore();
    if (!core || !core->scene()) return;
    TsUtils::Table<int32_t> list{100};
    listOrSelection(*core->scene(), ids, list);
    objectRecords().mark(list.begin(), list.count(), nebx::ObjectRecord::kTransformChanged);
}

void TamiroApp::markPivotsMoved(const TsUtils::Table<int32_t>* ids) {
    nebx::TamiroCore* core = editingCore();
    if (!core || !core->scene()) return;
    TsUtils::Table<int32_t> list{100};
    listOrSelection(*core->scene(), ids, list);
    objectRecords().mark(list.begin(), list.count(), nebx::ObjectRecord::kPivotChanged);
}

void TamiroApp::onObjectsVisibilityChanged(const TsUtils::Table<int32_t>* ids, bool visible) {
    nebx::TamiroCore* core = editingCore();
    nebx::Scene* scene = core ? core->scene() : nullptr;
    if (!scene) return;
    // As the scene shows and hides them: a list with everything below it, the selection as
    // it stands (it holds the selected groups' objects already).
    TsUtils::Table<int32_t> affected{100};
    if (ids) {
        std::vector<uint8_t> marks;
        for (int32_t id : *ids)
            if (scene->objectTree().inRange(id)) scene->objectTree().collectSubtree(id, marks, affected, false);
    } else {
        scene->selection().getIds(affected);
    }
    nebx::SubStateStore* store = recordingSubStateStore();
    nebx::ObjectRecordTable& records = objectRecords();
    for (int32_t id : affected) {
        if (!scene->objectTree().inRange(id) || nebx::objectEnabledProperty(core, id)) continue;
        nebx::ObjectRecord& r = records[id];
        // An object the tree never registered was shown as loaded.
        const bool old = (r.flags & nebx::ObjectRecord::kRegistered) ? (r.flags & nebx::ObjectRecord::kVisible) != 0 : true;
        if (store) store->recordVisibilityChange(id, old, visible);
        r.flags |= nebx::ObjectRecord::kVisibilityChanged;
        if (visible)
            r.flags |= nebx::ObjectRecord::kVisible;
        else
            r.flags &= ~nebx::ObjectRecord::kVisible;
    }
}

void TamiroApp::updateGizmoTransform() {
    nebx::TamiroCore* core = editingCore();
    nebx::Scene* scene = core ? core->scene() : nullptr;
    if (scene && scene->gizmos()) scene->gizmos()->updateGizmoTransform();
}

void TamiroApp::onStartBatchOfflineRendering() {
    // A second start keeps the first capture: that is the scene the batch must return to.
    if (m_batchAction) return;
    m_batchAction = sceneEditing().captureCurrentState();
}

void TamiroApp::onEndBatchOfflineRendering() {
    if (!m_batchAction) return;
    std::unique_ptr<AppAction> batch = std::move(m_batchAction);
    batch->undo();
}

}  // namespace kestrix
