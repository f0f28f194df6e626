// What applying sub-states sets on the scene's objects: the per-object marks of moved objects
// and pivots, the recording of show and hide over a sub-hierarchy, and the gizmo.
//
// The core's headers use Qt's keywords as names: they come before any Qt header.
#include "src/renderer/tamiro_core.h"
#include "src/scene/gizmo_manager.h"
#include "src/scene/scene.h"
#include "src/scene/scene_graph.h"
#include "src/scene/scene_object_tree.h"
#include "src/scene/selection.h"

#include "src/app/scene_states_controller.h"

#include <vector>

#include "src/app/scene_states_controller_host.h"
#include "src/editing/object_records.h"
#include "src/editing/scene_panels.h"
#include "src/scene_states/sub_state_store.h"

namespace kestrix {

namespace {

// Sets a record flag on the listed objects, or on the selected ones.
void markListedOrSelected(SceneStatesControllerHost& host, const TsUtils::Table<int32_t>* ids,
                          uint32_t flag) {
    nebx::TamiroCore* core = host.editingCore();
    if (!core || !core->scene()) return;
    TsUtils::Table<int32_t> list{100};
    if (ids)
        for (int32_t id : *ids) list.add(id);
    else
        core->scene()->selection().getIds(list);
    host.objectRecords().mark(list.begin(), list.count(), flag);
}

}  // namespace

void SceneStatesController::markObjectsMoved(const TsUtils::Table<int32_t>* ids) {
    markListedOrSelected(m_host, ids, nebx::ObjectRecord::kTransformChanged);
}

void SceneStatesController::markPivotsMoved(const TsUtils::Table<int32_t>* ids) {
    markListedOrSelected(m_host, ids, nebx::ObjectRecord::kPivotChanged);
}

void SceneStatesController::onObjectsVisibilityChanged(const TsUtils::Table<int32_t>* ids, bool visible) {
    nebx::TamiroCore* core = m_host.editingCore();
    nebx::Scene* scene = core ? core->scene() : nullptr;
    if (!scene) return;
    // As the scene shows and hides them: a list with everything below it, the selection as
    // it stands (it holds the selected groups' objects already).
    TsUtils::Table<int32_t> affected{100};
    if (ids) {
        std::vector<uint8_t> marks;
        for (int32_t id : *ids)
            if (scene->objectTree().inRange(id))
                scene->objectTree().collectSubtree(id, marks, affected, false);
    } else {
        scene->selection().getIds(affected);
    }
    nebx::SubStateStore* store = recordingStore();
    nebx::ObjectRecordTable& records = m_host.objectRecords();
    for (int32_t id : affected) {
        if (!scene->objectTree().inRange(id) || nebx::objectEnabledProperty(core, id)) continue;
        // A temporary object (an undone copy) is saved with no state, so none is recorded.
        if (scene->isObjectTemporary(id)) continue;
        nebx::ObjectRecord& r = records[id];
        // An object the tree never registered was shown as loaded.
        const bool old = (r.flags & nebx::ObjectRecord::kRegistered)
                             ? (r.flags & nebx::ObjectRecord::kVisible) != 0
                             : true;
        if (store) store->recordVisibilityChange(id, old, visible);
        r.flags |= nebx::ObjectRecord::kVisibilityChanged;
        if (visible)
            r.flags |= nebx::ObjectRecord::kVisible;
        else
            r.flags &= ~nebx::ObjectRecord::kVisible;
    }
}

void SceneStatesController::updateGizmoTransform() {
    nebx::TamiroCore* core = m_host.editingCore();
    nebx::Scene* scene = core ? core->scene() : nullptr;
    if (scene && scene->gizmos()) scene->gizmos()->updateGizmoTransform();
}

}  // namespace kestrix
