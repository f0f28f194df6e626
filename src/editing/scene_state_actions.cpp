#include "src/editing/scene_state_actions.h"

#include "src/scene_states/scene_state_host.h"

namespace nebx {

namespace {

using C = SubStateCategory;

template <class T>
T valueOr(const SubStateStore::Named<T>& map, const QString& name) {
    auto found = map.find(name);
    return found == map.end() ? T{} : found->second;
}

SharedMaterialAssignments copyOf(const TableOfModifiedMaterialAssignment* table) {
    auto copy = std::make_shared<TableOfModifiedMaterialAssignment>();
    if (table) copy->copyFrom(*table);
    return copy;
}

// Calls f(current, stored, value) for each part of the category's values: its current value
// in the store, the store's map of it by sub-state name and the field of the data that
// carries it. The materials' assignments are the application's, and not among them.
template <class Store, class Data, class F>
void eachPart(Store& store, SubStateCategory category, Data& data, F f) {
    switch (category) {
        case C::Lights:
            f(store.currentLights, store.lightSubStates, data.lights);
            break;
        case C::Environment:
            f(store.currentEnvironment, store.environmentSubStates, data.environment);
            break;
        case C::Post:
            f(store.currentPost, store.postSubStates, data.post);
            break;
        case C::Objects:
            f(store.currentTransforms, store.transformSubStates, data.transforms);
            f(store.currentVisibility, store.visibilitySubStates, data.visibility);
            f(store.currentPivots, store.pivotSubStates, data.pivots);
            break;
        case C::Materials:
            f(store.currentMaterialRenderOptions, store.materialRenderOptionSubStates,
              data.materialRenderOptions);
            break;
    }
}

// Makes data the category's current values again, without touching the scene.
void setCurrentValues(SubStateStore& store, SubStateCategory category, const SubStateData& data) {
    eachPart(store, category, data, [](auto& current, auto&, const auto& value) { current = value; });
    store.touch(category);
}

// The actions' captions, by category index.
constexpr const char* kCreateCaptions[kSubStateCategoryCount] = {
    "Create Light Sub State", "Create Object Sub State", "Create Material Sub State", "Create Post Sub State",
    "Create Environment Sub State"};
constexpr const char* kDeleteCaptions[kSubStateCategoryCount] = {
    "Delete Light Sub State", "Delete Object Sub State", "Delete Material Sub State", "Delete Post Sub State",
    "Delete Environment Sub State"};
constexpr const char* kUpdateCaptions[kSubStateCategoryCount] = {
    "Update Light Sub State", "Update Object Sub State", "Update Material Sub State", "Update Post Sub State",
    "Update Environment Sub State"};

// Whether the category holds values under name, built-in names included.
bool hasStoredValues(const SubStateStore& s, SubStateCategory category, const QString& name) {
    switch (category) {
        case C::Lights:
            return s.lightSubStates.count(name) != 0;
        case C::Environment:
            return s.environmentSubStates.count(name) != 0;
        case C::Post:
            return s.postSubStates.count(name) != 0;
        case C::Objects:
            return s.transformSubStates.count(name) != 0;
        case C::Materials:
            break;
    }
    return false;
}

// Stores data under name, built-in names included (null: takes the name's values away), and
// nothing else: unlike the manager's store it neither lists the name nor marks the category.
void putStoredValues(SubStateStore& s, SubStateCategory category, const QString& name,
                     const SubStateData* data) {
    const SubStateData none{};
    // Material sub-states hold the application's assignments too: they are not put back here.
    if (category != C::Materials) {
        eachPart(s, category, data ? *data : none, [&](auto&, auto& stored, const auto& value) {
            if (data)
                stored[name] = value;
            else
                stored.erase(name);
        });
    }
    s.touch(category);
}

}  // namespace

SubStateData currentSubStateData(const SceneStateManager& manager, SubStateCategory category,
                                 const TableOfModifiedMaterialAssignment* assignments) {
    const SubStateStore& s = manager.store;
    SubStateData d;
    eachPart(s, category, d, [](const auto& current, const auto&, auto& value) { value = current; });
    if (category == C::Materials) d.materialAssignments = copyOf(assignments);
    return d;
}

SubStateData storedSubStateData(const SceneStateManager& manager, SubStateCategory category,
                                const QString& name) {
    const SubStateStore& s = manager.store;
    SubStateData d;
    eachPart(s, category, d,
             [&name](const auto&, const auto& stored, auto& value) { value = valueOr(stored, name); });
    // Our own copy: the store changes the content of its table in place.
    if (category == C::Materials)
        d.materialAssignments = copyOf(valueOr(s.materialAssignmentSubStates, name).get());
    return d;
}

QString uniqueSubStateName(const SceneStateManager& manager, SubStateCategory category,
                           const QString& requested) {
    const QString base = requested.isEmpty() ? QStringLiteral("Sub State") : requested;
    const QStringList& list = manager.names(category);
    // The built-in names are never stored over, listed or not: they count as taken.
    auto taken = [&list](const QString& name) {
        return list.contains(name, Qt::CaseSensitive) || name == QLatin1String(kOriginalSceneName) ||
               name == QLatin1String(kSavedSceneName);
    };
    QString candidate = base;
    for (int32_t n = 1; taken(candidate); ++n) candidate = QStringLiteral("%1 %2").arg(base).arg(n);
    return candidate;
}

// ---- The edits a step leaves

void LiveSubStateEdits::take(const SceneStateManager& manager, SubStateCategory category) {
    const int32_t flags = manager.store.flags(category);
    if (category == C::Materials || !(flags & kSubStateModified) || (flags & kSubStateNone)) return;
    m_edits.push_back(
        Edit{category, manager.currentName(category), currentSubStateData(manager, category), flags});
}

void LiveSubStateEdits::takeAll(const SceneStateManager& manager) {
    for (C c : {C::Environment, C::Lights, C::Objects, C::Post}) take(manager, c);
}

void LiveSubStateEdits::selectWith(SceneStateManager& manager, const std::function<void()>& select) const {
    SubStateStore& store = manager.store;
    std::vector<SubStateData> stored(m_edits.size());
    std::vector<bool> had(m_edits.size());
    std::vector<int32_t> flags(m_edits.size());
    for (size_t i = 0; i < m_edits.size(); ++i) {
        const Edit& e = m_edits[i];
        had[i] = hasStoredValues(store, e.category, e.name);
        if (had[i]) stored[i] = storedSubStateData(manager, e.category, e.name);
        putStoredValues(store, e.category, e.name, &e.live);
        // Marked, so that a sub-state the step left applied (a scene state's step between two
        // states that share it) is applied again.
        flags[i] = store.flags(e.category);
        store.flags(e.category) |= kSubStateModified;
    }
    select();
    for (size_t i = 0; i < m_edits.size(); ++i) {
        const Edit& e = m_edits[i];
        // Applying an object sub-state leaves empty entries where it had none, as here.
        putStoredValues(store, e.category, e.name, had[i] || e.category == C::Objects ? &stored[i] : nullptr);
        // Only where the step went back to the edited sub-state are its edits the scene's.
        if (manager.currentName(e.category) == e.name && store.appliedName(e.category) == e.name &&
            !(store.flags(e.category) & kSubStateModified))
            store.flags(e.category) = e.flags;
        else if (store.flags(e.category) == (flags[i] | kSubStateModified))
            store.flags(e.category) = flags[i];
    }
}

// ---- Create

SubStateCreateAction::SubStateCreateAction(SceneStateHost* application, SceneStateManager* manager,
                                           SubStateCategory category, const QString& requestedName,
                                           const TableOfModifiedMaterialAssignment* assignments)
    : category(category),
      data(currentSubStateData(*manager, category, assignments)),
      previousName(manager->currentName(category)),
      newName(uniqueSubStateName(*manager, category, requestedName)),
      m_application(application),
      m_manager(manager),
      m_caption(kCreateCaptions[categoryIndex(category)]),
      m_previousFlags(manager->store.flags(category)),
      m_previousApplied(manager->store.appliedName(category)) {}

int SubStateCreateAction::redo() {
    m_manager->storeSubState(newName, category, data);
    // The live values are the new sub-state's: selecting it need apply nothing.
    m_manager->store.setAppliedName(category, newName);
    m_manager->refreshAfterChange();
    return 0;
}

int SubStateCreateAction::undo() {
    SubStateStore& store = m_manager->store;
    m_manager->deleteSubState(newName, category, false);
    m_manager->setCurrentSubStateName(previousName, category);
    setCurrentValues(store, category, data);
    if (category == C::Materials && m_application && data.materialAssignments)
        m_application->restoreMaterialAssignments(*data.materialAssignments);
    store.setAppliedName(category, m_previousApplied);
    store.flags(category) = m_previousFlags;
    m_manager->refreshAfterChange();
    return 0;
}

// ---- Delete

SubStateDeleteAction::SubStateDeleteAction(SceneStateManager* manager, SubStateCategory category,
                                           const QString& name)
    : category(category),
      subStateName(name.isEmpty() ? manager->currentName(category) : name),
      m_manager(manager),
      m_caption(kDeleteCaptions[categoryIndex(category)]) {
    data = storedSubStateData(*manager, category, subStateName);
}

int SubStateRenameAction::redo() {
    // Taken, the other sub-state's values would be overwritten, and the undo would then take them
    // away for good; empty, the states naming it are not read back from the saved file.
    const QString& to = newValue;
    if (to.isEmpty() || to == QLatin1String(kOriginalSceneName) || to == QLatin1String(kSavedSceneName) ||
        to == QLatin1String(kNoneSubStateName) || m_manager->names(category).contains(to)) {
        flags |= kDiscard;
        // The editor shows the old name again.
        m_manager->refreshAfterChange();
        return 1;
    }
    return SceneStateStepAction::redo();
}

int SubStateDeleteAction::redo() {
    m_position = int32_t(m_manager->names(category).indexOf(subStateName));
    m_referringStates.clear();
    for (size_t i = 0; i < m_manager->states.size(); ++i)
        if (m_manager->states[i].subState(category) == subStateName)
            m_referringStates.push_back(m_manager->states[i].name);
    // Materials' live assignments are the scene's own, which this action cannot collect.
    m_live.reset();
    if (category != C::Materials && subStateName == m_manager->currentName(category) &&
        m_manager->store.isModified(category)) {
        m_live = std::make_unique<SubStateData>(currentSubStateData(*m_manager, category));
        m_liveFlags = m_manager->store.flags(category);
    }
    m_manager->deleteSubState(subStateName, category, true);
    m_manager->refreshAfterChange();
    return 0;
}

int SubStateDeleteAction::undo() {
    // The edited values first, so that selecting the sub-state puts them on the scene.
    m_manager->storeSubState(subStateName, category, m_live ? *m_live : data);
    QStringList& list = m_manager->names(category);
    const int32_t at = int32_t(list.indexOf(subStateName));
    if (m_position >= 0 && at >= 0 && m_position < list.size()) list.move(at, m_position);
    for (const QString& state : m_referringStates) {
        const int32_t i = m_manager->indexOfState(state);
        if (i >= 0) m_manager->states[size_t(i)].subState(category) = subStateName;
    }
    m_manager->selectSubState(subStateName, category);
    if (m_live) {
        // The stored values back under the name, and the edits since marked as such again.
        m_manager->storeSubState(subStateName, category, data);
        m_manager->store.flags(category) = m_liveFlags;
    }
    m_manager->refreshAfterChange();
    return 0;
}

// ---- Update

SubStateUpdateAction::SubStateUpdateAction(SceneStateManager* manager, SubStateCategory category,
                                           const TableOfModifiedMaterialAssignment* assignments)
    : category(category),
      oldData(storedSubStateData(*manager, category, manager->currentName(category))),
      newData(currentSubStateData(*manager, category, assignments)),
      subStateName(manager->currentName(category)),
      m_manager(manager),
      m_caption(kUpdateCaptions[categoryIndex(category)]),
      m_previousFlags(manager->store.flags(category)) {}

int SubStateUpdateAction::redo() {
    m_manager->storeSubState(subStateName, category, newData);
    m_manager->refreshAfterChange();
    return 0;
}

int SubStateUpdateAction::undo() {
    m_manager->storeSubState(subStateName, category, oldData);
    m_manager->store.flags(category) = m_previousFlags;
    m_manager->refreshAfterChange();
    return 0;
}

// ---- Scene states

namespace {

// Where the state an action recorded at index is now: there while it still has that name, else
// the first state of the name (the first save puts "SAVED SCENE" in at 1 and moves the states
// after it), else none (a file applied to the scene replaced the states), so that the action
// leaves another state alone.
int32_t stateIndex(const SceneStateManager& manager, int32_t index, const QString& name) {
    if (index >= 0 && index < int32_t(manager.states.size()) && manager.states[size_t(index)].name == name)
        return index;
    return manager.indexOfState(name);
}

QString stateNameAt(const SceneStateManager& manager, int32_t index) {
    return index >= 0 && index < int32_t(manager.states.size()) ? manager.states[size_t(index)].name
                                                                : QString();
}

}  // namespace

SceneStateChangeAction::SceneStateChangeAction(SceneStateManager* manager, int32_t oldIndex, int32_t newIndex)
    : SceneStateStepAction(manager, oldIndex, newIndex),
      m_oldName(stateNameAt(*manager, oldIndex)),
      m_newName(stateNameAt(*manager, newIndex)) {}

void SceneStateChangeAction::step(const int32_t&, const int32_t& to) {
    m_manager->selectState(stateIndex(*m_manager, to, to == newValue ? m_newName : m_oldName));
}

SceneStateChangeAction* changeToSceneState(SceneStateManager& manager, int32_t index) {
    const int32_t current = manager.indexOfState(manager.currentStateName);
    if (index < 0 || index >= int32_t(manager.states.size()) || index == current) return nullptr;
    auto* change = new SceneStateChangeAction(&manager, current, index);
    change->redo();
    return change;
}

// Selecting applies the stored values over edits not yet stored; undo gives them back.
int SceneStateChangeAction::redo() {
    m_live.clear();
    m_live.takeAll(*m_manager);
    return SceneStateStepAction::redo();
}

int SceneStateChangeAction::undo() {
    m_live.selectWith(*m_manager, [this] { step(newValue, oldValue); });
    m_manager->refreshAfterChange();
    return 0;
}

int SubStateChangeAction::redo() {
    m_live.clear();
    m_live.take(*m_manager, category);
    return SceneStateStepAction::redo();
}

int SubStateChangeAction::undo() {
    m_live.selectWith(*m_manager, [this] { step(newValue, oldValue); });
    m_manager->refreshAfterChange();
    return 0;
}

int SceneStateDeleteAction::redo() {
    m_removedAt = stateIndex(*m_manager, index, stateName);
    m_links = m_manager->stateLinks(m_removedAt);
    m_manager->deleteState(m_removedAt);
    m_manager->refreshAfterChange();
    return 0;
}

int SceneStateDeleteAction::undo() {
    // Back where it was taken from, which a save may have moved on from the panel's row; a
    // redo that found the state no more removed nothing to put back.
    if (m_removedAt < 0) return 0;
    m_manager->insertState(m_removedAt, subStates, stateName);
    m_manager->relinkState(m_removedAt, m_links.get());
    m_links.reset();
    m_manager->refreshAfterChange();
    return 0;
}

// ---- Update of a whole scene state

SceneStateUpdateAction::SceneStateUpdateAction(SceneStateHost* application, SceneStateManager* manager,
                                               int32_t index, const FiveNames& oldNames,
                                               const FiveNames& newNames,
                                               const TableOfModifiedMaterialAssignment* assignments)
    : index(index),
      oldNames(oldNames),
      newNames(newNames),
      m_manager(manager),
      m_stateName(stateNameAt(*manager, index)) {
    (void)application;
    for (int32_t i = 0; i < kSubStateCategoryCount; ++i)
        updates[size_t(i)] =
            std::make_unique<SubStateUpdateAction>(manager, kSceneStateActionOrder[i], assignments);
}

int SceneStateUpdateAction::redo() {
    m_manager->setStateSubStates(stateIndex(*m_manager, index, m_stateName), newNames);
    m_manager->refreshAfterChange();
    for (auto& u : updates) u->redo();
    return 0;
}

int SceneStateUpdateAction::undo() {
    m_manager->setStateSubStates(stateIndex(*m_manager, index, m_stateName), oldNames);
    m_manager->refreshAfterChange();
    for (auto& u : updates) u->undo();
    return 0;
}

// ---- Creation of a scene state

SceneStateCreateAction::SceneStateCreateAction(SceneStateHost* application, SceneStateManager* manager,
                                               int32_t index, const QString& stateName,
                                               const TableOfModifiedMaterialAssignment* assignments)
    : index(index), stateName(stateName), m_manager(manager) {
    const QString saved = QString::fromLatin1(kSavedSceneName);
    for (int32_t i = 0; i < kSubStateCategoryCount; ++i) {
        const SubStateCategory c = kSceneStateActionOrder[i];
        if (manager->store.isModified(c) || manager->currentName(c) == saved)
            creates[size_t(i)] =
                std::make_unique<SubStateCreateAction>(application, manager, c, stateName, assignments);
    }
}

int SceneStateCreateAction::redo() {
    m_previousStateName = m_manager->currentStateName;
    for (auto& create : creates)
        if (create) {
            create->redo();
            m_manager->store.flags(create->category) &= ~kSubStateModified;
        }
    m_manager->insertState(index, m_manager->currentSubStateNames(), stateName);
    // Redone: what the user linked to the state before the undo links to it again.
    m_manager->relinkState(index, m_links.get());
    m_links.reset();
    m_manager->selectState(index);
    m_manager->refreshAfterChange();
    return 0;
}

int SceneStateCreateAction::undo() {
    const int32_t at = stateIndex(*m_manager, index, stateName);
    m_links = m_manager->stateLinks(at);
    m_manager->deleteState(at);
    m_manager->currentStateName = m_previousStateName;
    m_manager->refreshAfterChange();
    for (auto& create : creates)
        if (create) {
            create->undo();
            m_manager->store.flags(create->category) |= kSubStateModified;
        }
    return 0;
}

}  // namespace nebx
