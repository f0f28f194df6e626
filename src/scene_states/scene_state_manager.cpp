/*
 * Keeps the list of scene states and, for each category, the sub-state names and the current one,
 * while the values themselves lie in the store under the same names. A state holds five names
 * rather than data, so selecting it has the store apply each named sub-state to the scene. Since
 * names are the only join, renaming or deleting a sub-state has to reach the store, the name list
 * and the states together. Links to states go by index instead, so insertState and deleteState
 * report each shift to the host.
 */
#include "src/scene_states/scene_state_manager.h"

#include "src/scene_states/scene_state_host.h"

namespace nebx {

namespace {

using C = SubStateCategory;

const QString kOriginal = QString::fromLatin1(kOriginalSceneName);
const QString kSaved = QString::fromLatin1(kSavedSceneName);
const QString kNone = QString::fromLatin1(kNoneSubStateName);

}  // namespace

// The store gets the same host. It may be null, so each use of m_host in this class checks it
// first.
SceneStateManager::SceneStateManager(SceneStateHost* host) : store(host), m_host(host) {}

// ---- Selection

void SceneStateManager::selectState(int32_t index) {
    if (index >= 0 && index < int32_t(states.size())) {
        // A copy: selecting may run callbacks that edit the list.
        const NameSceneStatePair state = states[size_t(index)];
        currentStateName = state.name;
        for (C c : {C::Environment, C::Lights, C::Objects, C::Materials, C::Post})
            selectSubState(state.subState(c), c);
    }
    // Outside the range check, so a call with an unknown index, such as the -1 for a name not
    // found, changes no state but still leaves the mark.
    if (m_host) m_host->markSceneStateChanged();
}

void SceneStateManager::selectStateByName(const QString& name) { selectState(indexOfState(name)); }

// "NONE" only raises a flag: the scene and the current name stay as they were. Any other name is
// applied and then becomes current, which lowers the flag again.
void SceneStateManager::selectSubState(const QString& name, SubStateCategory category) {
    if (name == kNone) {
        store.flags(category) |= kSubStateNone;
        return;
    }
    store.applySubState(name, category);
    currentName(category) = name;
    store.flags(category) &= ~kSubStateNone;
}

int32_t SceneStateManager::indexOfState(const QString& name) const {
    for (size_t i = 0; i < states.size(); ++i)
        if (states[i].name == name) return int32_t(i);
    return -1;
}

QStringList SceneStateManager::stateNames() const {
    QStringList out;
    for (const NameSceneStatePair& s : states) out.append(s.name);
    return out;
}

// Fills the names by position, in the order categoryAtPosition gives, so that the result can serve
// directly as the names of a state.
FiveNames SceneStateManager::currentSubStateNames() const {
    FiveNames out;
    for (int32_t p = 0; p < kSubStateCategoryCount; ++p) out[size_t(p)] = currentName(categoryAtPosition(p));
    return out;
}

// ---- States

void SceneStateManager::insertState(int32_t index, const FiveNames& subStates, const QString& name) {
    // An index outside the list is clamped: with three states, 7 appends at 3 and -2 inserts at 0.
    // The host gets the clamped index, since links at or after it move up by one.
    const int32_t at = index < 0 ? 0 : index > int32_t(states.size()) ? int32_t(states.size()) : index;
    states.insert(states.begin() + at, NameSceneStatePair{name, subStates});
    if (m_host) m_host->sceneStatesMoved(at, 1);
}

void SceneStateManager::setStateSubStates(int32_t index, const FiveNames& subStates) {
    if (index < 0 || index >= int32_t(states.size())) return;
    states[size_t(index)].subStates = subStates;
}

void SceneStateManager::deleteState(int32_t index) {
    if (index < 0 || index >= int32_t(states.size())) return;
    states.erase(states.begin() + index);
    // The host drops links to the removed state and lowers those behind it: after removing 1, a
    // link to 3 becomes 2. Whoever wants to restore the state must therefore call stateLinks
    // before this method.
    if (m_host) m_host->sceneStatesMoved(index, -1);
}

std::shared_ptr<const SceneStateLinks> SceneStateManager::stateLinks(int32_t index) const {
    if (!m_host || index < 0 || index >= int32_t(states.size())) return nullptr;
    return m_host->sceneStateLinks(index);
}

// The counterpart of stateLinks, for use once the state is back in the list at index. Null links
// mean that nothing pointed to it.
void SceneStateManager::relinkState(int32_t index, const SceneStateLinks* links) {
    if (m_host && links && index >= 0 && index < int32_t(states.size()))
        m_host->relinkSceneState(index, *links);
}

void SceneStateManager::renameState(const QString& oldName, const QString& newName) {
    const int32_t i = indexOfState(oldName);
    if (i < 0) return;
    states[size_t(i)].name = newName;
    // The state in force keeps being it under its new name: the list marks it by name.
    if (currentStateName == oldName) currentStateName = newName;
}

// Tries the base itself first, then adds a counter from 1: with "View" and "View 1" taken, the
// result is "View 2".
QString SceneStateManager::makeUniqueStateName(const QString& base) const {
    QString name = base;
    for (int32_t counter = 1; indexOfState(name) >= 0; ++counter)
        name = QString("%1 %2").arg(base).arg(counter);
    return name;
}

// ---- Sub-states

void SceneStateManager::storeSubState(const QString& name, SubStateCategory category,
                                      const SubStateData& data) {
    // The two built-in names are filled only by captureOriginalScene and captureSavedScene, so
    // storing under them does nothing.
    if (name == kOriginal || name == kSaved) return;
    // Taken before the switch because both the materials case and the naming below depend on
    // whether the name is the current one.
    const QString before = currentName(category);
    switch (category) {
        case C::Lights:
            store.lightSubStates[name] = data.lights;
            break;
        case C::Objects:
            store.setObjectSubState(name, data.transforms, data.visibility, data.pivots);
            break;
        case C::Post:
            store.postSubStates[name] = data.post;
            break;
        case C::Environment:
            store.environmentSubStates[name] = data.environment;
            break;
        case C::Materials: {
            SharedMaterialAssignments& table = store.materialAssignmentSubStates[name];
            // The current sub-state keeps its table object; only its content changes.
            if (name != before || !table) table = std::make_shared<TableOfModifiedMaterialAssignment>();
            if (data.materialAssignments)
                table->copyFrom(*data.materialAssignments);
            else
                table->entries.clear();
            store.materialRenderOptionSubStates[name] = data.materialRenderOptions;
            break;
        }
    }
    store.touch(category);
    if (name != before) {
        currentName(category) = name;
        // Callers store under a new name only when it is not listed; a listed one is not
        // listed twice.
        if (!names(category).contains(name)) names(category).append(name);
    }
    // What was just stored counts as the unmodified content, so captureSavedScene will not capture
    // this category again until it changes.
    store.flags(category) &= ~kSubStateModified;
}

// Unlike storeSubState, this takes the values from the store's own capture, accepts the built-in
// names and leaves the modified flag to the caller.
void SceneStateManager::createSubStateFromCurrent(const QString& name, SubStateCategory category) {
    store.captureSubState(name, category);
    currentName(category) = name;
    if (!names(category).contains(name)) names(category).append(name);
}

void SceneStateManager::deleteSubState(const QString& name, SubStateCategory category, bool selectPrevious) {
    QStringList& list = names(category);
    if (list.isEmpty()) return;
    if (selectPrevious) {
        const int32_t at = int32_t(list.indexOf(name));
        // The first name has no predecessor, so deleting it selects nothing. With "ORIGINAL
        // SCENE", "Warm" and "Cool", deleting "Cool" applies "Warm", and does so before the data
        // of "Cool" is erased.
        if (at > 0) {
            const QString previous = list[at - 1];
            currentName(category) = previous;
            store.applySubState(previous, category);
        }
    }
    store.eraseSubState(name, category);
    list.removeOne(name);
    // States that used the name now say "NONE" and will leave the category alone when selected.
    clearSubStateReferences(name, category);
}

void SceneStateManager::renameSubState(const QString& oldName, const QString& newName,
                                       SubStateCategory category) {
    store.renameSubState(oldName, newName, category);
    currentName(category) = newName;
    QStringList& list = names(category);
    const int32_t at = int32_t(list.indexOf(oldName));
    // Replaced in place, so the name keeps its position, on which the choice of the previous
    // sub-state in deleteSubState depends.
    if (at >= 0) list[at] = newName;
    renameSubStateReferences(oldName, newName, category);
    refreshAfterChange();
}

void SceneStateManager::setCurrentSubStateName(const QString& name, SubStateCategory category) {
    currentName(category) = name;
}

// Neither looks for a duplicate nor makes an entry in the store; addSubStateName does both.
void SceneStateManager::appendSubStateName(const QString& name, SubStateCategory category) {
    names(category).append(name);
}

void SceneStateManager::clearSubStateReferences(const QString& name, SubStateCategory category) {
    for (NameSceneStatePair& s : states)
        if (s.subState(category) == name) s.subState(category) = kNone;
}

void SceneStateManager::renameSubStateReferences(const QString& oldName, const QString& newName,
                                                 SubStateCategory category) {
    for (NameSceneStatePair& s : states)
        if (s.subState(category) == oldName) s.subState(category) = newName;
}

// ---- Built-in states, clearing, file support

void SceneStateManager::captureOriginalScene() {
    for (C c : {C::Lights, C::Environment, C::Objects, C::Materials, C::Post})
        if (!names(c).contains(kOriginal)) createSubStateFromCurrent(kOriginal, c);
    if (indexOfState(kOriginal) < 0) {
        FiveNames all;
        all.fill(kOriginal);
        insertState(0, all, kOriginal);
    }
    refreshAfterChange();
}

// Records the present scene as "SAVED SCENE", with new data only for modified categories. If post
// was modified and lights stand unmodified at "Dim", the state refers to "SAVED SCENE" for post
// and to "Dim" for lights.
void SceneStateManager::captureSavedScene() {
    for (C c : {C::Environment, C::Lights, C::Objects, C::Materials, C::Post}) {
        if (store.isModified(c)) {
            createSubStateFromCurrent(kSaved, c);
            store.flags(c) &= ~kSubStateModified;
        } else if (currentName(c) != kSaved) {
            // An earlier saved copy that is no longer current is out of date. Removing it turns
            // references to it into "NONE"; the saved state itself gets fresh names below.
            deleteSubState(kSaved, c, false);
        }
    }
    const int32_t at = indexOfState(kSaved);
    if (at < 0)
        insertState(1, currentSubStateNames(), kSaved);
    else
        setStateSubStates(at, currentSubStateNames());
    selectStateByName(kSaved);
    refreshAfterChange();
}

void SceneStateManager::clear() {
    states.clear();
    currentStateName.clear();
    for (C c : {C::Lights, C::Environment, C::Objects, C::Materials, C::Post}) {
        names(c).clear();
        currentName(c).clear();
        store.clearCategory(c);
    }
}

void SceneStateManager::addSubStateName(const QString& name, SubStateCategory category) {
    // "NONE" means "leave the category alone" and never names data: listing it would offer
    // a sub-state that does nothing.
    if (name == kNone || names(category).contains(name)) return;
    // Makes the empty entry first, so that a listed name has data behind it even before a reader
    // fills it in.
    store.createEmptySubState(name, category);
    names(category).append(name);
}

// All five names are plain strings, so a swapped pair would still compile; assigning them by
// category keeps the result independent of the order inside FiveNames. Unlike insertState, this
// does not call the host, so existing links keep their index.
void SceneStateManager::addState(const QString& name, const QString& environment, const QString& lights,
                                 const QString& materials, const QString& objects, const QString& post,
                                 bool atFront) {
    NameSceneStatePair s{name, {}};
    s.subState(C::Lights) = lights;
    s.subState(C::Environment) = environment;
    s.subState(C::Materials) = materials;
    s.subState(C::Objects) = objects;
    s.subState(C::Post) = post;
    if (atFront)
        states.insert(states.begin(), s);
    else
        states.push_back(s);
}

// The order matters: the transform panel is filled from the manipulator, which therefore has to be
// recomputed first.
void SceneStateManager::refreshAfterChange() {
    if (!m_host) return;
    m_host->refreshSceneStateViews();
    m_host->updateManipulator();
    m_host->updateTransformPanel();
}

}  // namespace nebx
