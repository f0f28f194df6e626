// SceneStateManager: the named scene states, each naming one sub-state per category, and
// the sub-state names of every category, over the SubStateStore that holds their data.
// A state stores no values itself; selecting it applies its five sub-states. Every
// operation stands alone, so that undo actions can run it and its inverse one by one.
#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "src/scene_states/sub_state_category.h"
#include "src/scene_states/sub_state_store.h"

namespace nebx {

class SceneStateHost;
class SceneStateLinks;

// Five sub-state names in position order: lights, environment, materials, objects, post.
using FiveNames = std::array<QString, kSubStateCategoryCount>;

// One scene state: its name and its five sub-state names in position order.
struct NameSceneStatePair {
    QString name;
    FiveNames subStates;

    const QString& subState(SubStateCategory category) const {
        return subStates[positionOfCategory(category)];
    }
    QString& subState(SubStateCategory category) { return subStates[positionOfCategory(category)]; }
};

class SceneStateManager {
public:
    explicit SceneStateManager(SceneStateHost* host);
    SceneStateManager(const SceneStateManager&) = delete;
    SceneStateManager& operator=(const SceneStateManager&) = delete;

    // ---- Selection
    // Applies the state's sub-states (environment, lights, objects, materials, post); an
    // index outside the list applies nothing. Either way the usage mark is set.
    void selectState(int32_t index);
    void selectStateByName(const QString& name);
    // "NONE" only sets the category's none flag; any other name is applied and made current.
    void selectSubState(const QString& name, SubStateCategory category);
    int32_t indexOfState(const QString& name) const;
    QStringList stateNames() const;
    FiveNames currentSubStateNames() const;

    // ---- States
    // Inserts before index (clamped into the list).
    void insertState(int32_t index, const FiveNames& subStates, const QString& name);
    // An index outside the list changes nothing.
    void setStateSubStates(int32_t index, const FiveNames& subStates);
    void deleteState(int32_t index);
    // What links to the state at index (the host's cameras and groups), for relinkState to
    // give back once an undone deletion puts the state back; null when nothing does.
    std::shared_ptr<const SceneStateLinks> stateLinks(int32_t index) const;
    void relinkState(int32_t index, const SceneStateLinks* links);
    // The first state of that name; nothing when there is none.
    void renameState(const QString& oldName, const QString& newName);
    // base, else "base 1", "base 2", ... (the counter always on the given base).
    QString makeUniqueStateName(const QString& base) const;

    // ---- Sub-states
    // Replaces the category's data under name; the built-in names are refused.
    void storeSubState(const QString& name, SubStateCategory category, const SubStateData& data);
    void createSubStateFromCurrent(const QString& name, SubStateCategory category);
    // selectPrevious: the entry before name becomes current and is applied (a name without
    // one selects nothing). States that named it say "NONE" afterwards.
    void deleteSubState(const QString& name, SubStateCategory category, bool selectPrevious);
    void renameSubState(const QString& oldName, const QString& newName, SubStateCategory category);
    void setCurrentSubStateName(const QString& name, SubStateCategory category);
    void appendSubStateName(const QString& name, SubStateCategory category);
    void clearSubStateReferences(const QString& name, SubStateCategory category);
    void renameSubStateReferences(const QString& oldName, const QString& newName, SubStateCategory category);

    // ---- Built-in states, clearing, file support
    void captureOriginalScene();
    // While saving: fresh "SAVED SCENE" sub-states for the modified categories, stale ones
    // dropped, the "SAVED SCENE" state (index 1) naming the current sub-states, then selected.
    void captureSavedScene();
    // Empties states, names and the store's data and flags (the applied names stay).
    void clear();
    // Reading a file: a name the list lacks gets empty data and is listed ("NONE" is not).
    void addSubStateName(const QString& name, SubStateCategory category);
    // Reading a file; note the order: environment before lights.
    void addState(const QString& name, const QString& environment, const QString& lights,
                  const QString& materials, const QString& objects, const QString& post, bool atFront);
    // The scene-state views, the manipulator and the transform panel.
    void refreshAfterChange();

    QStringList& names(SubStateCategory category) { return subStateNames[categoryIndex(category)]; }
    const QStringList& names(SubStateCategory category) const {
        return subStateNames[categoryIndex(category)];
    }
    QString& currentName(SubStateCategory category) { return currentSubStateName[categoryIndex(category)]; }
    const QString& currentName(SubStateCategory category) const {
        return currentSubStateName[categoryIndex(category)];
    }

    // Read directly by the panels and the scene-changes file.
    std::vector<NameSceneStatePair> states;
    QStringList subStateNames[kSubStateCategoryCount];    // by category number
    QString currentSubStateName[kSubStateCategoryCount];  // by category number
    QString currentStateName;
    SubStateStore store;

private:
    SceneStateHost* m_host;
};

}  // namespace nebx
