// What the scene states need of the application: per-object change marks, the recording of
// visibility changes over a sub-hierarchy, the material assignments, view refreshes, the
// gizmo and the usage mark. The application implements it; nothing else here reaches it.
#pragma once

#include <cstdint>
#include <memory>

#include "sdkutils/base/table.h"

namespace nebx {

class TableOfModifiedMaterialAssignment;

// What linked to a state before it was removed, in the host's own terms: kept by whoever
// may put the state back.
class SceneStateLinks {
public:
    virtual ~SceneStateLinks() = default;
};

class SceneStateHost {
public:
    virtual ~SceneStateHost() = default;
    // ids null: the selected objects. Marks the transforms as changed (saved later).
    virtual void markObjectsMoved(const TsUtils::Table<int32_t>* ids) = 0;
    // ids null: the selected objects. Marks the pivots as changed.
    virtual void markPivotsMoved(const TsUtils::Table<int32_t>* ids) = 0;
    // For each object and every object below it (other than those whose visibility is an
    // "enabled" property): records the change in the store, keeps the visible bit and the
    // change mark, refreshes the object list.
    virtual void onObjectsVisibilityChanged(const TsUtils::Table<int32_t>* ids, bool visible) = 0;
    // Refills the table with the objects whose assignment differs from the loaded scene.
    virtual void collectModifiedMaterialAssignments(TableOfModifiedMaterialAssignment& table) = 0;
    // Puts the table's assignments on the scene.
    virtual void restoreMaterialAssignments(const TableOfModifiedMaterialAssignment& table) = 0;
    // The scene-states panel and the linked-state labels of the cameras.
    virtual void refreshSceneStateViews() = 0;
    // Recomputes the transform manipulator from the selection.
    virtual void updateManipulator() = 0;
    // Refills the transform panel from the manipulator, in local or world space.
    virtual void updateTransformPanel() = 0;
    // Places the gizmo again after the selected objects' transforms or pivots changed.
    virtual void updateGizmoTransform() = 0;
    // The current tool (2 to 5 are the transform tools).
    virtual int32_t currentTool() const = 0;
    // A scene state was selected: the usage mark, when usage statistics are on.
    virtual void markSceneStateChanged() = 0;
    // A state was inserted at index (delta 1) or removed from it (delta -1): what links states
    // by their index (the saved cameras) follows, see movedStateLink.
    virtual void sceneStatesMoved(int32_t index, int32_t delta) = 0;
    // Taken before the state at index is removed: what links to it (null: nothing does).
    virtual std::shared_ptr<const SceneStateLinks> sceneStateLinks(int32_t index) {
        (void)index;
        return nullptr;
    }
    // The state is back at index: what linked to it before it went links to it again.
    virtual void relinkSceneState(int32_t index, const SceneStateLinks& links) { (void)index, (void)links; }
};

// A link to the state at link after a state was inserted at index (delta 1) or removed from it
// (delta -1): the same state at its new index, or -1 (none) for the removed state itself.
inline int32_t movedStateLink(int32_t link, int32_t index, int32_t delta) {
    if (link < 0 || link < index) return link;
    if (delta < 0 && link == index) return -1;
    return link + delta;
}

// A host with no views, gizmo or usage marks behind it: for scene states driven without the
// application (command-line tools, benchmarks). Its tool is none of the transform tools.
class QuietSceneStateHost : public SceneStateHost {
public:
    void markObjectsMoved(const TsUtils::Table<int32_t>*) override {}
    void markPivotsMoved(const TsUtils::Table<int32_t>*) override {}
    void onObjectsVisibilityChanged(const TsUtils::Table<int32_t>*, bool) override {}
    void collectModifiedMaterialAssignments(TableOfModifiedMaterialAssignment&) override {}
    void restoreMaterialAssignments(const TableOfModifiedMaterialAssignment&) override {}
    void refreshSceneStateViews() override {}
    void updateManipulator() override {}
    void updateTransformPanel() override {}
    void updateGizmoTransform() override {}
    int32_t currentTool() const override { return 1; }
    void markSceneStateChanged() override {}
    void sceneStatesMoved(int32_t, int32_t) override {}
};

}  // namespace nebx
