// SceneStatesController: the application's scene states. It owns the one scene-state manager
// with the store of sub-states, answers what the states ask of the application (the per-object
// marks, the recording of show and hide, the gizmo), holds the recorder through which object
// edits reach the store, the scene-state side of the task queue's services (selecting a state
// by name, loading a camera) and the batch bracket's capture. It reaches the application only
// through its host.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>

#include "src/app/app_services.h"
#include "src/app/host_part.h"
#include "src/scene_states/scene_state_host.h"

namespace nebx {
class ObjectChangeRecorder;
class SceneStateManager;
class SubStateStore;
}  // namespace nebx

namespace kestrix {

class SceneStatesControllerHost;

class SceneStatesController : public SceneEditing,
                              public nebx::SceneStateHost,
                              private HostPart<SceneStatesControllerHost> {
public:
    explicit SceneStatesController(SceneStatesControllerHost& host);
    ~SceneStatesController() override;

    // The one scene-state manager, with the store of the sub-states' data.
    nebx::SceneStateManager& manager() const { return *m_manager; }
    // The store works on the core's present scene (none without a core).
    void followScene();
    // The scene closed: the store works on no scene, and the states of the closed scene go
    // (they keep its lights' properties and its objects' indices).
    void closeScene();
    // Applies the scene state at that index of the list (nothing outside it).
    void selectSceneState(int index);
    // The store while edits are recorded: none while a scene or a scene-changes file loads,
    // whose values are not the user's edits.
    nebx::SubStateStore* recordingStore();
    // Moves, pivot moves and placements (the gizmo's drags and their undo) into the store.
    nebx::ObjectChangeRecorder& objectRecorder();

    // ---- The batch bracket
    // The present scene kept as a temporary state for the batch to return to; a batch already
    // running keeps the state it took.
    void startBatch();
    // Back to the state taken at the start, which then goes; nothing without a batch.
    void endBatch();
    bool batchActive() const { return m_batch != nullptr; }
    // The capture itself (null without a batch); dropping it forgets the batch unreturned.
    std::unique_ptr<AppAction>& batchCapture() { return m_batch; }

    // ---- SceneEditing: the states and the application's saved cameras; appends are not
    // reached from here.
    int findCameraConfig(const QString& name) override;
    void loadCamera(int index) override;
    int indexOfSceneState(const QString& name) override;
    void selectSceneState(const QString& name) override;
    // The batch's temporary "CURRENT" state; its undo selects that state again (by where it
    // was inserted, not by name) and removes it.
    std::unique_ptr<AppAction> captureCurrentState() override;

    // ---- SceneStateHost: the per-object marks and the gizmo; the scene-states panel and the
    // transform panel are not built in the application yet, so those calls change nothing.
    // The per-object marks of moved objects and pivots (ids null: the selection).
    void markObjectsMoved(const TsUtils::Table<int32_t>* ids) override;
    void markPivotsMoved(const TsUtils::Table<int32_t>* ids) override;
    // Objects shown or hidden (ids null: the selection, else with everything below them):
    // recorded into the store and kept in their records, except objects whose visibility is
    // their "enabled" property.
    void onObjectsVisibilityChanged(const TsUtils::Table<int32_t>* ids, bool visible) override;
    void collectModifiedMaterialAssignments(nebx::TableOfModifiedMaterialAssignment& table) override;
    void restoreMaterialAssignments(const nebx::TableOfModifiedMaterialAssignment& table) override;
    void refreshSceneStateViews() override;
    void updateManipulator() override {}
    void updateTransformPanel() override {}
    // The gizmo follows the selected objects again.
    void updateGizmoTransform() override;
    int32_t currentTool() const override;
    // The usage record notes that a scene state was selected.
    void markSceneStateChanged() override;
    void sceneStatesMoved(int32_t index, int32_t delta) override;
    // The saved cameras and camera groups that link the state.
    std::shared_ptr<const nebx::SceneStateLinks> sceneStateLinks(int32_t index) override;
    void relinkSceneState(int32_t index, const nebx::SceneStateLinks& links) override;

private:
    // The object recorder of the store, quiet while recording is suspended.
    class ObjectRecorder;

    std::unique_ptr<nebx::SceneStateManager> m_manager;
    std::unique_ptr<ObjectRecorder> m_objectRecorder;
    std::unique_ptr<AppAction> m_batch;
};

}  // namespace kestrix
