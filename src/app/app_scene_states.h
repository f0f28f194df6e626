// The application's scene states: its one scene-state manager with the store of sub-states,
// what the states ask of the application, the recorder through which object edits reach the
// store, and the scene-state side of the task queue's services (selecting a state by name,
// the batch bracket) over them.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>

#include "src/app/app_services.h"
#include "src/editing/sub_state_object_recorder.h"
#include "src/scene_states/scene_state_host.h"
#include "src/scene_states/scene_state_manager.h"

namespace kestrix {

class TamiroApp;

class AppSceneStates : public SceneEditing, public nebx::SceneStateHost {
public:
    explicit AppSceneStates(TamiroApp& app);
    ~AppSceneStates() override;

    nebx::SceneStateManager& manager() { return m_manager; }
    // The store works on the core's present scene (none without a core).
    void followScene();
    // The scene closed: the store works on no scene, and the states of the closed scene go
    // (they keep its lights' properties and its objects' indices).
    void closeScene();
    // The store while edits are recorded: none while a scene or a scene-changes file loads,
    // whose values are not the user's edits.
    nebx::SubStateStore* recordingStore();
    // Moves, pivot moves and placements (the gizmo's drags and their undo) into the store.
    nebx::ObjectChangeRecorder& objectRecorder() { return m_objectRecorder; }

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
    void markObjectsMoved(const TsUtils::Table<int32_t>* ids) override;
    void markPivotsMoved(const TsUtils::Table<int32_t>* ids) override;
    void onObjectsVisibilityChanged(const TsUtils::Table<int32_t>* ids, bool visible) override;
    void collectModifiedMaterialAssignments(nebx::TableOfModifiedMaterialAssignment& table) override;
    void restoreMaterialAssignments(const nebx::TableOfModifiedMaterialAssignment& table) override;
    void refreshSceneStateViews() override;
    void updateManipulator() override {}
    void updateTransformPanel() override {}
    void updateGizmoTransform() override;
    int32_t currentTool() const override;
    // The usage record notes that a scene state was selected.
    void markSceneStateChanged() override;

private:
    // The object recorder of the store, quiet while recording is suspended.
    class ObjectRecorder final : public nebx::ObjectChangeRecorder {
    public:
        explicit ObjectRecorder(AppSceneStates& owner) : m_owner(owner) {}
        void recordObjectTransforms(const TsUtils::Table<int32_t>* ids, const nebx::Transform& delta,
                                    int32_t phase) override;
        void recordPivotChange(const TsUtils::Table<int32_t>* ids, const float delta[3]) override;
        std::shared_ptr<const nebx::ObjectRecordingNote> noteObjects() const override;
        bool restoreObjects(const nebx::ObjectRecordingNote& before, const nebx::ObjectRecordingNote& after) override;

    private:
        // The store's recorder aimed at the store, or at nothing while recording is suspended.
        nebx::SubStateObjectRecorder& inner() const;
        AppSceneStates& m_owner;
        mutable nebx::SubStateObjectRecorder m_inner;
    };

    TamiroApp& m_app;
    nebx::SceneStateManager m_manager;
    ObjectRecorder m_objectRecorder{*this};
};

}  // namespace kestrix
