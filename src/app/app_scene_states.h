// The application's scene states: its one scene-state manager with the store of sub-states,
// what the states ask of the application, and the scene-state side of the task queue's
// services (selecting a state by name, the batch bracket) over them.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>

#include "src/app/app_services.h"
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

    // ---- SceneEditing: the states and the application's saved cameras; appends are not
    // reached from here.
    int findCameraConfig(const QString& name) override;
    void loadCamera(int index) override;
    int indexOfSceneState(const QString& name) override;
    void selectSceneState(const QString& name) override;
    // The batch's temporary "CURRENT" state; its undo selects that state again (by where it
    // was inserted, not by name) and removes it.
    std::unique_ptr<AppAction> captureCurrentState() override;

    // ---- SceneStateHost. The per-object records, the panels and the gizmo are not built in
    // the application yet: those calls change nothing.
    void markObjectsMoved(const TsUtils::Table<int32_t>* ids) override { (void)ids; }
    void markPivotsMoved(const TsUtils::Table<int32_t>* ids) override { (void)ids; }
    void onObjectsVisibilityChanged(const TsUtils::Table<int32_t>* ids, bool visible) override {
        (void)ids, (void)visible;
    }
    void collectModifiedMaterialAssignments(nebx::TableOfModifiedMaterialAssignment& table) override;
    void restoreMaterialAssignments(const nebx::TableOfModifiedMaterialAssignment& table) override;
    void refreshSceneStateViews() override {}
    void updateManipulator() override {}
    void updateTransformPanel() override {}
    void updateGizmoTransform() override {}
    int32_t currentTool() const override { return 0; }
    void markSceneStateChanged() override {}

private:
    TamiroApp& m_app;
    nebx::SceneStateManager m_manager;
};

}  // namespace kestrix
