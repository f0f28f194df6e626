// The undoable edits of scene states and sub-states made in the scene-state panels. Each is
// a thin wrapper around one SceneStateManager operation and its inverse, keeping copies of
// the names and sub-state data it needs; none merges, and every redo and undo ends with the
// manager's refresh of the scene-state views, the manipulator and the transform panel.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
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
SubStateData storedSubStateData(const SceneStateManager& manager, SubStateCategory category,
                                const QString& name);

// The requested name (empty: "Sub State"), else "<name> 1", "<name> 2", ... whichever is
// first not listed in the category and not a built-in name.
QString uniqueSubStateName(const SceneStateManager& manager, SubStateCategory category,
                           const QString& requested);

class SubStateCreateAction : public Action {
public:
    int redo() override;
    int undo() override;
    const char* name() const override { return m_caption; }

    // application and assignments serve materials only (null: none).
    SubStateCreateAction(SceneStateHost* application, SceneStateManager* manager, SubStateCategory category,
                         const QString& requestedName, const TableOfModifiedMaterialAssignment* assignments);

    const SubStateCategory category;
    SubStateData data;
    QString previousName;
    QString newName;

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

    // Copies the named sub-state's data (empty name: the category's current one).
    SubStateDeleteAction(SceneStateManager* manager, SubStateCategory category, const QString& name);

    const SubStateCategory category;
    SubStateData data;
    QString subStateName;

private:
    SceneStateManager* m_manager;
    const char* m_caption;
    // Taken by redo: where the name stood in the list and which states named it (by their
    // names: a save may move them), so that undo puts both back.
    int32_t m_position = -1;
    std::vector<QString> m_referringStates;
    // Taken by redo when the sub-state was the current one and edited since it was stored:
    // the live values and flags, which undo puts back on the scene over the stored ones.
    std::unique_ptr<SubStateData> m_live;
    int32_t m_liveFlags = 0;
};

class SubStateUpdateAction : public Action {
public:
    int redo() override;
    int undo() override;
    const char* name() const override { return m_caption; }

    // assignments serve materials only (null: none).
    SubStateUpdateAction(SceneStateManager* manager, SubStateCategory category,
                         const TableOfModifiedMaterialAssignment* assignments);

    const SubStateCategory category;
    SubStateData oldData;
    SubStateData newData;
    QString subStateName;

private:
    SceneStateManager* m_manager;
    const char* m_caption;
    // Given back on undo: the live values are the new data, not the old ones put back.
    int32_t m_previousFlags;
};

// ---- One class per category and operation (the panels' names for them)

template <SubStateCategory Category>
class CategorySubStateCreateAction final : public SubStateCreateAction {
public:
    CategorySubStateCreateAction(SceneStateManager* manager, const QString& requestedName)
        : SubStateCreateAction(nullptr, manager, Category, requestedName, nullptr) {}
};
template <SubStateCategory Category>
class CategorySubStateDeleteAction final : public SubStateDeleteAction {
public:
    explicit CategorySubStateDeleteAction(SceneStateManager* manager, const QString& name = {})
        : SubStateDeleteAction(manager, Category, name) {}
};
template <SubStateCategory Category>
class CategorySubStateUpdateAction final : public SubStateUpdateAction {
public:
    explicit CategorySubStateUpdateAction(SceneStateManager* manager)
        : SubStateUpdateAction(manager, Category, nullptr) {}
};

using LigthSubStateCreateAction = CategorySubStateCreateAction<SubStateCategory::Lights>;
using EnvSubStateCreateAction = CategorySubStateCreateAction<SubStateCategory::Environment>;
using ObjSubStateCreateAction = CategorySubStateCreateAction<SubStateCategory::Objects>;
using PostSubStateCreateAction = CategorySubStateCreateAction<SubStateCategory::Post>;
// Materials also restore the application's assignments on undo.
class MtlSubStateCreateAction final : public SubStateCreateAction {
public:
    // assignments: collected by the application (null: none).
    MtlSubStateCreateAction(SceneStateHost* application, SceneStateManager* manager,
                            const TableOfModifiedMaterialAssignment* assignments,
                            const QString& requestedName)
        : SubStateCreateAction(application, manager, SubStateCategory::Materials, requestedName,
                               assignments) {}
};

using LigthSubStateDeleteAction = CategorySubStateDeleteAction<SubStateCategory::Lights>;
using EnvSubStateDeleteAction = CategorySubStateDeleteAction<SubStateCategory::Environment>;
using ObjSubStateDeleteAction = CategorySubStateDeleteAction<SubStateCategory::Objects>;
using MtlSubStateDeleteAction = CategorySubStateDeleteAction<SubStateCategory::Materials>;
using PostSubStateDeleteAction = CategorySubStateDeleteAction<SubStateCategory::Post>;

using LigthSubStateUpdateAction = CategorySubStateUpdateAction<SubStateCategory::Lights>;
using EnvSubStateUpdateAction = CategorySubStateUpdateAction<SubStateCategory::Environment>;
using ObjSubStateUpdateAction = CategorySubStateUpdateAction<SubStateCategory::Objects>;
using PostSubStateUpdateAction = CategorySubStateUpdateAction<SubStateCategory::Post>;
class MtlSubStateUpdateAction final : public SubStateUpdateAction {
public:
    MtlSubStateUpdateAction(SceneStateManager* manager, const TableOfModifiedMaterialAssignment* assignments)
        : SubStateUpdateAction(manager, SubStateCategory::Materials, assignments) {}
};

// The edits not yet stored of the current sub-states a step leaves (materials excepted: their
// live assignments are the scene's own), taken before the step. Undoing the step selects the
// sub-states with these edits standing in for their stored values, then puts the stored values
// back and marks the edits as not stored again.
class LiveSubStateEdits {
public:
    void take(const SceneStateManager& manager, SubStateCategory category);
    void takeAll(const SceneStateManager& manager);
    // Runs select (the undo's step) with the edits in place.
    void selectWith(SceneStateManager& manager, const std::function<void()>& select) const;
    void clear() { m_edits.clear(); }

private:
    struct Edit {
        SubStateCategory category;
        QString name;
        SubStateData live;
        int32_t flags;
    };
    std::vector<Edit> m_edits;
};

// An edit between two values of the manager's (names or indexes): redo steps from the old
// value to the new, undo back; each ends with the manager's refresh.
template <class Value>
class SceneStateStepAction : public Action {
public:
    int redo() override {
        step(oldValue, newValue);
        m_manager->refreshAfterChange();
        return 0;
    }
    int undo() override {
        step(newValue, oldValue);
        m_manager->refreshAfterChange();
        return 0;
    }

    Value oldValue;
    Value newValue;

protected:
    SceneStateStepAction(SceneStateManager* manager, const Value& oldValue, const Value& newValue)
        : oldValue(oldValue), newValue(newValue), m_manager(manager) {}
    virtual void step(const Value& from, const Value& to) = 0;

    SceneStateManager* m_manager;
};

// ---- Selection and renaming of sub-states (filled by the panels)

class SubStateChangeAction final : public SceneStateStepAction<QString> {
public:
    SubStateChangeAction(SceneStateManager* manager, SubStateCategory category, const QString& oldName,
                         const QString& newName)
        : SceneStateStepAction(manager, oldName, newName), category(category) {}
    const char* name() const override { return "Change Sub State"; }
    int redo() override;
    int undo() override;

    SubStateCategory category;

private:
    void step(const QString&, const QString& to) override { m_manager->selectSubState(to, category); }

    LiveSubStateEdits m_live;
};

class SubStateRenameAction final : public SceneStateStepAction<QString> {
public:
    SubStateRenameAction(SceneStateManager* manager, SubStateCategory category, const QString& oldName,
                         const QString& newName)
        : SceneStateStepAction(manager, oldName, newName), category(category) {}
    // Refuses (and discards itself) a name that is empty, built in or another sub-state's.
    int redo() override;
    const char* name() const override { return "Rename Sub State"; }

    SubStateCategory category;

private:
    void step(const QString& from, const QString& to) override {
        m_manager->renameSubState(from, to, category);
    }
};

// ---- Scene states

class SceneStateChangeAction final : public SceneStateStepAction<int32_t> {
public:
    SceneStateChangeAction(SceneStateManager* manager, int32_t oldIndex, int32_t newIndex);
    const char* name() const override { return "Change Scene State"; }
    int redo() override;
    int undo() override;

private:
    void step(const int32_t&, const int32_t& to) override;

    LiveSubStateEdits m_live;

    // The states' names when the action was made: a save may move them to other indexes.
    QString m_oldName, m_newName;
};

// The change from the state in force to the state at index, executed and ready for the
// history; null for an index outside the list or the state already in force, which is left as
// it stands.
SceneStateChangeAction* changeToSceneState(SceneStateManager& manager, int32_t index);

class SceneStateRenameAction final : public SceneStateStepAction<QString> {
public:
    SceneStateRenameAction(SceneStateManager* manager, const QString& oldName, const QString& newName)
        : SceneStateStepAction(manager, oldName, newName) {}
    const char* name() const override { return "Rename Scene State"; }

private:
    void step(const QString& from, const QString& to) override { m_manager->renameState(from, to); }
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
    // Taken by redo: where the state stood and what linked to it, given back by undo.
    int32_t m_removedAt = -1;
    std::shared_ptr<const SceneStateLinks> m_links;
};

// Order of the owned sub-state actions of the two composites.
inline constexpr SubStateCategory kSceneStateActionOrder[kSubStateCategoryCount] = {
    SubStateCategory::Environment, SubStateCategory::Lights, SubStateCategory::Materials,
    SubStateCategory::Objects, SubStateCategory::Post};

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
    QString m_stateName;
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
    // Taken by undo: what linked to the state, given back by the redo.
    std::shared_ptr<const SceneStateLinks> m_links;
};

}  // namespace nebx
