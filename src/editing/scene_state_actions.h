// The undoable edits of scene states and sub-states made in the scene-state panels. Each is
// a thin wrapper around one SceneStateManager operation and its inverse, keeping copies of
// the names and sub-state data it needs; none merges, and every redo and undo ends with the
// manager's refresh of the scene-state views, the manipulator and the transform panel.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "src/editing/action.h"
#include "src/scene_states/scene_state_manager.h"
#include "src/scene_states/sub_state_category.h"
#include "src/scene_states/sub_state_store.h"

namespace nebx {

class SceneStateHost;

// The members of data that belong to the category: the store's current values (for
// materials, the given assignments and the current render option map), or a stored
// sub-state's (empty where it has none).
SubStateData currentSubStateData(const SceneStateManager& manager, SubStateCategory category,
                                 const TableOfModifiedMaterialAssignment* assignments = nullptr);
SubStateData storedSubStateData(const SceneStateManager& manager, SubStateCategory category, const QString& name);

// The requested name (empty: "Sub State"), else "<name> 1", "<name> 2", ... whichever is
// first not listed in the category and not a built-in name.
QString uniqueSubStateName(const SceneStateManager& manager, SubStateCategory category, const QString& requested);

class SubStateCreateAction : public Action {
public:
    int redo() override;
    int undo() override;
    const char* name() const override { return m_caption; }

    const SubStateCategory category;
    SubStateData data;
    QString previousName;
    QString newName;

protected:
    SubStateCreateAction(SceneStateHost* application, SceneStateManager* manager, SubStateCategory category,
                         const QString& requestedName, const TableOfModifiedMaterialAssignment* assignments,
                         const char* caption);

private:
    SceneStateHost* m_application;
    SceneStateManager* m_manager;
    const char* m_caption;
    // How the store stood at construction, given back on undo: the live values still differ
    // from the previous sub-state, so it stays modified (a later save must capture them).
    int32_t m_previousFlags;
    QString m_previousApplied;
};

class SubStateDeleteAction : public Action {
public:
    int redo() override;
    int undo() override;
    const char* name() const override { return m_caption; }

    const SubStateCategory category;
    SubStateData data;
    QString subStateName;

protected:
    // Copies the named sub-state's data (empty name: the category's current one).
    SubStateDeleteAction(SceneStateManager* manager, SubStateCategory category, const QString& name,
                         const char* caption);

private:
    SceneStateManager* m_manager;
    const char* m_caption;
    // Taken by redo: where the name stood in the list and which states named it, so that
    // undo puts both back.
    int32_t m_position = -1;
    std::vector<int32_t> m_referringStates;
};

class SubStateUpdateAction : public Action {
public:
    int redo() override;
    int undo() override;
    const char* name() const override { return m_caption; }

    const SubStateCategory category;
    SubStateData oldData;
    SubStateData newData;
    QString subStateName;

protected:
    SubStateUpdateAction(SceneStateManager* manager, SubStateCategory category,
                         const TableOfModifiedMaterialAssignment* assignments, const char* caption);

private:
    SceneStateManager* m_manager;
    const char* m_caption;
    // Given back on undo: the live values are the new data, not the old ones put back.
    int32_t m_previousFlags;
};

// ---- One class per category and operation

class LigthSubStateCreateAction final : public SubStateCreateAction {
public:
    LigthSubStateCreateAction(SceneStateManager* manager, const QString& requestedName)
        : SubStateCreateAction(nullptr, manager, SubStateCategory::Lights, requestedName, nullptr,
                               "Create Light Sub State") {}
};
class EnvSubStateCreateAction final : public SubStateCreateAction {
public:
    EnvSubStateCreateAction(SceneStateManager* manager, const QString& requestedName)
        : SubStateCreateAction(nullptr, manager, SubStateCategory::Environment, requestedName, nullptr,
                               "Create Environment Sub State") {}
};
class ObjSubStateCreateAction final : public SubStateCreateAction {
public:
    ObjSubStateCreateAction(SceneStateManager* manager, const QString& requestedName)
        : SubStateCreateAction(nullptr, manager, SubStateCategory::Objects, requestedName, nullptr,
                               "Create Object Sub State") {}
};
class MtlSubStateCreateAction final : public SubStateCreateAction {
public:
    // assignments: collected by the application (null: none).
    MtlSubStateCreateAction(SceneStateHost* application, SceneStateManager* manager,
                            const TableOfModifiedMaterialAssignment* assignments, const QString& requestedName)
        : SubStateCreateAction(application, manager, SubStateCategory::Materials, requestedName, assignments,
                               "Create Material Sub State") {}
};
class PostSubStateCreateAction final : public SubStateCreateAction {
public:
    PostSubStateCreateAction(SceneStateManager* manager, const QString& requestedName)
        : SubStateCreateAction(nullptr, manager, SubStateCategory::Post, requestedName, nullptr,
                               "Create Post Sub State") {}
};

class LigthSubStateDeleteAction final : public SubStateDeleteAction {
public:
    explicit LigthSubStateDeleteAction(SceneStateManager* manager, const QString& name = {})
        : SubStateDeleteAction(manager, SubStateCategory::Lights, name, "Delete Light Sub State") {}
};
class EnvSubStateDeleteAction final : public SubStateDeleteAction {
public:
    explicit EnvSubStateDeleteAction(SceneStateManager* manager, const QString& name = {})
        : SubStateDeleteAction(manager, SubStateCategory::Environment, name, "Delete Environment Sub State") {}
};
class ObjSubStateDeleteAction final : public SubStateDeleteAction {
public:
    explicit ObjSubStateDeleteAction(SceneStateManager* manager, const QString& name = {})
        : SubStateDeleteAction(manager, SubStateCategory::Objects, name, "Delete Object Sub State") {}
};
class MtlSubStateDeleteAction final : public SubStateDeleteAction {
public:
    explicit MtlSubStateDeleteAction(SceneStateManager* manager, const QString& name = {})
        : SubStateDeleteAction(manager, SubStateCategory::Materials, name, "Delete Material Sub State") {}
};
class PostSubStateDeleteAction final : public SubStateDeleteAction {
public:
    explicit PostSubStateDeleteAction(SceneStateManager* manager, const QString& name = {})
        : SubStateDeleteAction(manager, SubStateCategory::Post, name, "Delete Post Sub State") {}
};

class LigthSubStateUpdateAction final : public SubStateUpdateAction {
public:
    explicit LigthSubStateUpdateAction(SceneStateManager* manager)
        : SubStateUpdateAction(manager, SubStateCategory::Lights, nullptr, "Update Light Sub State") {}
};
class EnvSubStateUpdateAction final : public SubStateUpdateAction {
public:
    explicit EnvSubStateUpdateAction(SceneStateManager* manager)
        : SubStateUpdateAction(manager, SubStateCategory::Environment, nullptr, "Update Environment Sub State") {}
};
class ObjSubStateUpdateAction final : public SubStateUpdateAction {
public:
    explicit ObjSubStateUpdateAction(SceneStateManager* manager)
        : SubStateUpdateAction(manager, SubStateCategory::Objects, nullptr, "Update Object Sub State") {}
};
class MtlSubStateUpdateAction final : public SubStateUpdateAction {
public:
    MtlSubStateUpdateAction(SceneStateManager* manager, const TableOfModifiedMaterialAssignment* assignments)
        : SubStateUpdateAction(manager, SubStateCategory::Materials, assignments, "Update Material Sub State") {}
};
class PostSubStateUpdateAction final : public SubStateUpdateAction {
public:
    explicit PostSubStateUpdateAction(SceneStateManager* manager)
        : SubStateUpdateAction(manager, SubStateCategory::Post, nullptr, "Update Post Sub State") {}
};

// ---- Selection and renaming of sub-states (filled by the panels)

class SubStateChangeAction final : public Action {
public:
    SubStateChangeAction(SceneStateManager* manager, SubStateCategory category, const QString& oldName,
                         const QString& newName)
        : category(category), oldName(oldName), newName(newName), m_manager(manager) {}
    int redo() override;
    int undo() override;
    const char* name() const override { return "Change Sub State"; }

    SubStateCategory category;
    QString oldName;
    QString newName;

private:
    SceneStateManager* m_manager;
};

class SubStateRenameAction final : public Action {
public:
    SubStateRenameAction(SceneStateManager* manager, SubStateCategory category, const QString& oldName,
                         const QString& newName)
        : category(category), oldName(oldName), newName(newName), m_manager(manager) {}
    int redo() override;
    int undo() override;
    const char* name() const override { return "Rename Sub State"; }

    SubStateCategory category;
    QString oldName;
    QString newName;

private:
    SceneStateManager* m_manager;
};

// ---- Scene states

class SceneStateChangeAction final : public Action {
public:
    SceneStateChangeAction(SceneStateManager* manager, int32_t oldIndex, int32_t newIndex)
        : oldIndex(oldIndex), newIndex(newIndex), m_manager(manager) {}
    int redo() override;
    int undo() override;
    const char* name() const override { return "Change Scene State"; }

    int32_t oldIndex;
    int32_t newIndex;

private:
    SceneStateManager* m_manager;
};

class SceneStateRenameAction final : public Action {
public:
    SceneStateRenameAction(SceneStateManager* manager, const QString& oldName, const QString& newName)
        : oldName(oldName), newName(newName), m_manager(manager) {}
    int redo() override;
    int undo() override;
    const char* name() const override { return "Rename Scene State"; }

    QString oldName;
    QString newName;

private:
    SceneStateManager* m_manager;
};

class SceneStateDeleteAction final : public Action {
public:
    SceneStateDeleteAction(SceneStateManager* manager, int32_t index, const FiveNames& subStates,
                           const QString& stateName)
        : index(index), subStates(subStates), stateName(stateName), m_manager(manager) {}
    int redo() override;
    int undo() override;
    const char* name() const override { return "Delete Scene State"; }

    int32_t index;
    FiveNames subStates;
    QString stateName;

private:
    SceneStateManager* m_manager;
};

// Order of the owned sub-state actions of the two composites.
inline constexpr SubStateCategory kSceneStateActionOrder[kSubStateCategoryCount] = {
    SubStateCategory::Environment, SubStateCategory::Lights, SubStateCategory::Materials, SubStateCategory::Objects,
    SubStateCategory::Post};

class SceneStateUpdateAction final : public Action {
public:
    // Builds the five Update actions from the current values now.
    SceneStateUpdateAction(SceneStateHost* application, SceneStateManager* manager, int32_t index,
                           const FiveNames& oldNames, const FiveNames& newNames,
                           const TableOfModifiedMaterialAssignment* assignments);
    int redo() override;
    int undo() override;
    const char* name() const override { return "Update Scene State"; }

    int32_t index;
    FiveNames oldNames;
    FiveNames newNames;
    // In the order of kSceneStateActionOrder.
    std::array<std::unique_ptr<SubStateUpdateAction>, kSubStateCategoryCount> updates;

private:
    SceneStateManager* m_manager;
};

class SceneStateCreateAction final : public Action {
public:
    // A new sub-state, named after the state, for each category that is modified or stands
    // on "SAVED SCENE"; the others are reused.
    SceneStateCreateAction(SceneStateHost* application, SceneStateManager* manager, int32_t index,
                           const QString& stateName, const TableOfModifiedMaterialAssignment* assignments);
    int redo() override;
    int undo() override;
    const char* name() const override { return "Create Scene State"; }

    int32_t index;
    QString stateName;
    // In the order of kSceneStateActionOrder; empty where the category is reused.
    std::array<std::unique_ptr<SubStateCreateAction>, kSubStateCategoryCount> creates;

private:
    SceneStateManager* m_manager;
    QString m_previousStateName;
};

}  // namespace nebx
