/*
 * Passes object edits on to the sub-state store and lets an undo put the store's objects category
 * back exactly. An edit takes one note before its recording and one after it; restoreObjects
 * writes the first back only while the store still matches the second. With no store, recording
 * does nothing, noting gives null and restoring fails.
 */
#include "src/editing/sub_state_object_recorder.h"

#include "src/scene_states/sub_state_store.h"

namespace nebx {

// Everything of the objects category, so that an undo never drops what something else wrote.
struct ObjectRecordingNote {
    // The stored sub-states are noted along with the current values, because recording an edit can
    // also add an object's earlier place to sub-states captured before it.
    SubStateStore::Named<ObjectTransformMap> transformSubStates;
    SubStateStore::Named<ObjectVisibilityMap> visibilitySubStates;
    SubStateStore::Named<ObjectPivotMap> pivotSubStates;
    ObjectTransformMap currentTransforms;
    ObjectVisibilityMap currentVisibility;
    ObjectPivotMap currentPivots;
    int32_t flags = 0;
    // Compared like the rest: a different applied name alone makes restoreObjects refuse.
    QString applied;
};

namespace {

// Walks both tables in step, so it relies on equal tables iterating in the same order. The size
// check keeps j from passing the end of b.
template <class Map, class Equal>
bool namedEqual(const SubStateStore::Named<Map>& a, const SubStateStore::Named<Map>& b, const Equal& equal) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if (i->first != j->first || !equal(i->second, j->second)) return false;
    return true;
}

bool visibilityEqual(const ObjectVisibilityMap& a, const ObjectVisibilityMap& b) { return a == b; }

// The flags and the name come first because they are cheap; the maps are walked only while
// everything before them matched.
bool standsAs(const SubStateStore& s, const ObjectRecordingNote& n) {
    return s.flags(SubStateCategory::Objects) == n.flags &&
           s.appliedName(SubStateCategory::Objects) == n.applied &&
           transformMapsEqual(s.currentTransforms, n.currentTransforms) &&
           pivotMapsEqual(s.currentPivots, n.currentPivots) && s.currentVisibility == n.currentVisibility &&
           namedEqual(s.transformSubStates, n.transformSubStates, transformMapsEqual) &&
           namedEqual(s.pivotSubStates, n.pivotSubStates, pivotMapsEqual) &&
           namedEqual(s.visibilitySubStates, n.visibilitySubStates, visibilityEqual);
}

}  // namespace

void SubStateObjectRecorder::recordObjectTransforms(const TsUtils::Table<int32_t>* ids,
                                                    const Transform& delta, int32_t phase) {
    if (store) store->recordObjectTransforms(ids, delta, phase);
}

void SubStateObjectRecorder::recordPivotChange(const TsUtils::Table<int32_t>* ids, const float delta[3]) {
    if (store) store->recordPivotChange(ids, delta);
}

// An unchanged category gives the same pointer again. If one edit goes from A to B and the next
// from B to C, the two edits hold three notes, with B shared.
std::shared_ptr<const ObjectRecordingNote> SubStateObjectRecorder::noteObjects() const {
    if (!store) return nullptr;
    // One edit's note of how its recording left the category is usually the next edit's note
    // of how it found it: they share one copy.
    if (m_last && standsAs(*store, *m_last)) return m_last;
    auto n = std::make_shared<ObjectRecordingNote>();
    n->transformSubStates = store->transformSubStates;
    n->visibilitySubStates = store->visibilitySubStates;
    n->pivotSubStates = store->pivotSubStates;
    n->currentTransforms = store->currentTransforms;
    n->currentVisibility = store->currentVisibility;
    n->currentPivots = store->currentPivots;
    n->flags = store->flags(SubStateCategory::Objects);
    n->applied = store->appliedName(SubStateCategory::Objects);
    m_last = n;
    return n;
}

// The whole comparison comes before the first write, so a refusal leaves the store untouched.
// Passing one note as both arguments just tests whether the store matches it.
bool SubStateObjectRecorder::restoreObjects(const ObjectRecordingNote& before,
                                            const ObjectRecordingNote& after) {
    if (!store || !standsAs(*store, after)) return false;
    // Copied, not moved: the note may be shared with another edit and is needed again after a
    // redo.
    store->transformSubStates = before.transformSubStates;
    store->visibilitySubStates = before.visibilitySubStates;
    store->pivotSubStates = before.pivotSubStates;
    store->currentTransforms = before.currentTransforms;
    store->currentVisibility = before.currentVisibility;
    store->currentPivots = before.currentPivots;
    // The maps were assigned directly, without a recording call, so the flags must be put back
    // too; otherwise the category would still count as modified after the undo.
    store->flags(SubStateCategory::Objects) = before.flags;
    store->setAppliedName(SubStateCategory::Objects, before.applied);
    return true;
}

}  // namespace nebx
