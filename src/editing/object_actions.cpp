/*
 * Carries out and reverses edits of scene objects: selection, moves, pivots, placements,
 * visibility and materials. An action changes the scene through core and, where it has a host,
 * reports the change to it. Moves and placements also write to a change store, with a note of its
 * state taken before and after; undo first tries to go back by those notes and records the reverse
 * edit only when that fails. Edits without a list of their own act on whatever is selected when
 * they run, so undo relies on the selection being the one redo saw.
 */
#include "src/editing/object_actions.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "src/renderer/tamiro_core.h"
#include "src/scene/scene.h"
#include "src/scene/scene_object_tree.h"

namespace nebx {

namespace {

// Compares sorted copies, so order is ignored but repeats count: {1, 2} equals {2, 1}, while {1,
// 1, 2} differs from {1, 2, 2}. The tables themselves stay unsorted.
bool sameIds(const TsUtils::Table<int32_t>& a, const TsUtils::Table<int32_t>& b) {
    if (a.count() != b.count()) return false;
    std::vector<int32_t> x(a.begin(), a.end()), y(b.begin(), b.end());
    std::sort(x.begin(), x.end());
    std::sort(y.begin(), y.end());
    return x == y;
}

// The objects the user picked (the tree selection), which the edits without a list move.
void selectedIds(const Scene& scene, TsUtils::Table<int32_t>& out) {
    out.clear();
    for (auto e : scene.objectTree().selection) out.add(int32_t(e.key));
}

// The world position of an object's pivot; (0, 0, 0) pivot for an id outside the tree.
TsUtils::Vector pivotOf(const SceneObjectTree& tree, int32_t id) {
    if (!tree.inRange(id)) return TsUtils::Vector{0, 0, 0};
    const float* p = tree.objects[id].pivot;
    return TsUtils::Vector{p[0], p[1], p[2]};
}

// Takes a point through the matrix columns and then adds the offset: with a uniform scale of 2 and
// offset (1, 0, 0), the point (3, 0, 0) becomes (7, 0, 0).
TsUtils::Vector apply(const Transform& t, const TsUtils::Vector& p) {
    return TsUtils::Vector{t.m.col[0].x * p.x + t.m.col[1].x * p.y + t.m.col[2].x * p.z + t.offs.x,
                           t.m.col[0].y * p.x + t.m.col[1].y * p.y + t.m.col[2].y * p.z + t.offs.y,
                           t.m.col[0].z * p.x + t.m.col[1].z * p.y + t.m.col[2].z * p.z + t.offs.z};
}

// Compacts the table in place and keeps the order. The write index n never passes the read index
// i, so no id is overwritten before it is tested: {4, 7, 9} without 7 ends as {4, 9} with a count
// of 2.
template <class Keep>
void keepIf(TsUtils::Table<int32_t>& ids, const Keep& keep) {
    int32_t n = 0;
    for (int32_t i = 0; i < ids.count(); ++i)
        if (keep(ids[i])) ids[n++] = ids[i];
    ids.setCount(n);
}

}  // namespace

// The inverse offset is the old one taken through the inverted matrix and negated: scale 2 with
// offset (4, 0, 0) inverts to scale 0.5 with offset (-2, 0, 0). If the matrix cannot be inverted,
// the offset is zero and the matrix stays as invertMatrix left it.
Transform invertDelta(const Transform& t) {
    Transform r;
    r.m = t.m;
    if (!invertMatrix(r.m)) {
        r.offs = TsUtils::Vector{0, 0, 0};
        return r;
    }
    Transform linear;
    linear.m = r.m;
    const TsUtils::Vector o = apply(linear, t.offs);
    r.offs = TsUtils::Vector{-o.x, -o.y, -o.z};
    return r;
}

// ---- Recording

void RecordedObjectEdit::noteBefore() {
    // The old after note is dropped here, so a new before note is never paired with the end of an
    // earlier run.
    m_before = store ? store->noteObjects() : nullptr;
    m_after.reset();
}

// Without a before note there is nothing to pair with, and the after note stays empty.
void RecordedObjectEdit::noteRecorded() { m_after = store && m_before ? store->noteObjects() : nullptr; }

// Works once for each recorded pair: both notes are dropped whether or not the store could go
// back. Callers take false, also returned without a store, as the sign that they must record the
// reverse edit themselves.
bool RecordedObjectEdit::restoreRecorded() {
    const bool done = store && m_before && m_after && store->restoreObjects(*m_before, *m_after);
    m_before.reset();
    m_after.reset();
    return done;
}

// ---- Selection

SelectObjectsAction::SelectObjectsAction(TamiroCore* core, TsUtils::Table<int32_t>& ids, int32_t mode,
                                         ObjectEditHost* host)
    : core(core), mode(mode), host(host) {
    this->ids = std::move(ids);
}

// The first run applies the requested ids and mode and keeps the resulting differences; later runs
// replay those differences. That is why ids can be freed after the first run.
int SelectObjectsAction::redo() {
    Scene& scene = *core->scene();
    if (!executed) {
        std::vector<int32_t> before;
        for (auto e : scene.objectTree().selection) before.push_back(int32_t(e.key));
        scene.selectObjects(ids, mode, &deselected, &selected);
        // Adding and removing list every id asked for; keep those whose selection changed,
        // so that undoing an addition keeps what was selected before it (and a removal does
        // not select what was never selected).
        if (mode == kSelectAdd || mode == kSelectRemove) {
            std::sort(before.begin(), before.end());
            const auto wasSelected = [&](int32_t id) {
                return std::binary_search(before.begin(), before.end(), id);
            };
            // With 1 selected, adding {1, 2} reports both ids; the filter leaves {2}, so undo
            // deselects 2 and keeps 1. Removal is filtered the other way, down to ids that were
            // selected before.
            keepIf(selected, [&](int32_t id) { return !wasSelected(id); });
            keepIf(deselected, wasSelected);
        }
        ids.freeMem();
        executed = true;
        // Equal sets mean no net change, which includes the case where both are empty.
        if (sameIds(deselected, selected)) flags |= kDiscard;
    } else {
        scene.changeSelection(&deselected, &selected);
    }
    if (host) host->onSelectionChanged(deselected, selected);
    return 0;
}

int SelectObjectsAction::undo() {
    core->scene()->changeSelection(&selected, &deselected);
    if (host) host->onSelectionChanged(selected, deselected);
    return 0;
}

// ---- Moves

MoveObjectsAction::MoveObjectsAction(TamiroCore* core, ObjectChangeRecorder* store, const Transform& delta,
                                     int32_t localSpace, ObjectEditHost* host)
    : RecordedObjectEdit(store), core(core), delta(delta), localSpace(localSpace), host(host) {
    // Construction records the move but leaves the scene alone, so an undo that comes before any
    // redo expects the objects to stand at their moved places already. The two notes enclose the
    // record, which lets that undo go back by them.
    if (!store) return;
    noteBefore();
    store->recordObjectTransforms(nullptr, delta, 0);
    noteRecorded();
}

// A null list stands for the current selection. The scene changes first, so the host is told
// about, and the store records, a move that has already happened.
void MoveObjectsAction::apply(const Transform& d, bool record) {
    const TsUtils::Table<int32_t>* list = useSelection ? nullptr : &ids;
    core->scene()->applyObjectTransform(list, d, localSpace);
    if (useSelection && host) host->updateGizmoTransform();
    if (host) host->markObjectsMoved(list);
    if (store && record) store->recordObjectTransforms(list, d, 0);
}

int MoveObjectsAction::redo() {
    noteBefore();
    apply(delta, true);
    noteRecorded();
    return 0;
}

int MoveObjectsAction::undo() {
    // In world axes the linear part turns about each pivot and the pivot moves by the
    // translation, so the translation is undone as it is; in the object's axes the translation
    // was taken through the linear part and the full inverse undoes it.
    Transform back = invertDelta(delta);
    // For scale 2 with offset (4, 0, 0), the world case goes back by (-4, 0, 0), whereas
    // localSpace 1 keeps the (-2, 0, 0) of the full inverse.
    if (localSpace != 1) back.offs = TsUtils::Vector{-delta.offs.x, -delta.offs.y, -delta.offs.z};
    apply(back, !restoreRecorded());
    return 0;
}

MovePivotsAction::MovePivotsAction(TamiroCore* core, ObjectChangeRecorder* store, const float offset[3],
                                   int32_t localSpace, ObjectEditHost* host)
    : RecordedObjectEdit(store),
      core(core),
      offset{offset[0], offset[1], offset[2]},
      localSpace(localSpace),
      host(host) {
    // Only the before note is taken here; until noteRecorded has run, restoreRecorded returns
    // false and undo records the reverse offset.
    noteBefore();
}

int MovePivotsAction::redo() {
    noteBefore();
    const TsUtils::Table<int32_t>* list = useSelection ? nullptr : &ids;
    core->scene()->movePivots(list, offset, localSpace);
    if (host) host->updateGizmoTransform();
    if (host) host->markPivotsMoved(list);
    if (store) store->recordPivotChange(list, offset);
    noteRecorded();
    return 0;
}

int MovePivotsAction::undo() {
    const bool restored = restoreRecorded();
    Scene& scene = *core->scene();
    const float back[3] = {-offset[0], -offset[1], -offset[2]};
    // movePivot takes a single id, so for an edit of the selection the ids must be collected
    // first.
    TsUtils::Table<int32_t> selection{100};
    if (useSelection) selectedIds(scene, selection);
    for (int32_t id : useSelection ? selection : ids) scene.objectTree().movePivot(id, back, localSpace);
    const TsUtils::Table<int32_t>* list = useSelection ? nullptr : &ids;
    if (host) host->updateGizmoTransform();
    if (host) host->markPivotsMoved(list);
    if (store && !restored) store->recordPivotChange(list, back);
    return 0;
}

// ---- Placements

PlaceObjectsAction::PlaceObjectsAction(TamiroCore* core, ObjectChangeRecorder* store)
    : RecordedObjectEdit(store), core(core) {
    const Scene& scene = *core->scene();
    selectedIds(scene, ids);
    for (int32_t id : ids) {
        const Transform w = scene.objectTree().worldTransform(id);
        before.add(w);
        after.add(w);
    }
    noteBefore();
    if (store) store->recordObjectTransforms(&ids, Transform::identity(), 1);
}

// To be called once the objects have reached their final places. Entries match ids by position, so
// ids must not change after construction.
void PlaceObjectsAction::captureAfter() {
    const SceneObjectTree& tree = core->scene()->objectTree();
    for (int32_t i = 0; i < ids.count(); ++i) after[i] = tree.worldTransform(ids[i]);
}

void PlaceObjectsAction::place(const TsUtils::Table<Transform>& to, bool record) {
    Scene& scene = *core->scene();
    // Recorded as the placing drag records: the transforms it starts from, then where it ends.
    if (store && record) store->recordObjectTransforms(&ids, Transform::identity(), 1);
    const SceneObjectTree& tree = scene.objectTree();
    // Parents first, each measured from where it is now: a child placed together with its
    // parent has followed the parent already and is not moved twice.
    std::vector<std::pair<int32_t, int32_t>> order;  // (depth, position)
    // Depth counts the object and its ancestors: 1 for a root, 2 for its child, 0 for an id
    // outside the tree. The bound on depth ends the walk even if parent links formed a loop.
    for (int32_t i = 0; i < ids.count(); ++i) {
        int32_t depth = 0;
        for (int32_t p = ids[i]; tree.inRange(p) && depth <= tree.count(); p = tree.objects[p].parent)
            ++depth;
        order.emplace_back(depth, i);
    }
    // A stable sort keeps objects of equal depth in the order of ids.
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    TsUtils::Table<int32_t> one{100};
    for (const auto& [depth, i] : order) {
        // Read inside the loop because earlier steps may have moved this object through its
        // parent; if that already brought it to its target, nothing is left to do.
        const Transform from = scene.objectTree().worldTransform(ids[i]);
        if (from == to[i]) continue;
        const TsUtils::Vector p = pivotOf(scene.objectTree(), ids[i]);
        Transform fromLinear;
        fromLinear.m = from.m;
        Transform toLinear;
        toLinear.m = to[i].m;
        // The linear part undoes the current matrix and applies the target one. The offset is how
        // far the pivot travels in the world, since a world-axes move turns about the pivot: with
        // the pivot at the local origin, going from x = 2 to x = 5 gives (3, 0, 0) whatever the
        // rotation.
        Transform d = multiplyTransforms(toLinear, invertDelta(fromLinear));
        const TsUtils::Vector a = apply(to[i], p), b = apply(from, p);
        d.offs = TsUtils::Vector{a.x - b.x, a.y - b.y, a.z - b.z};
        one.clear();
        one.add(ids[i]);
        scene.applyObjectTransform(&one, d, 0);
    }
    if (store && record) store->recordObjectTransforms(&ids, Transform::identity(), 2);
}

int PlaceObjectsAction::redo() {
    noteBefore();
    place(after, true);
    noteRecorded();
    return 0;
}

int PlaceObjectsAction::undo() {
    // The notes are tried before anything moves, and their result decides whether place records.
    place(before, !restoreRecorded());
    return 0;
}

// Pivots are kept as world positions, the local pivot taken through the object's world transform.
// The zero offset recorded at the end follows the before note, so it belongs to the span that the
// notes enclose.
PlacePivotsAction::PlacePivotsAction(TamiroCore* core, ObjectChangeRecorder* store, int32_t localSpace,
                                     ObjectEditHost* host)
    : RecordedObjectEdit(store), core(core), localSpace(localSpace), host(host) {
    const Scene& scene = *core->scene();
    selectedIds(scene, ids);
    for (int32_t id : ids) {
        const TsUtils::Vector w =
            apply(scene.objectTree().worldTransform(id), pivotOf(scene.objectTree(), id));
        PivotPosition p;
        p.p[0] = w.x, p.p[1] = w.y, p.p[2] = w.z;
        before.add(p);
        after.add(p);
    }
    noteBefore();
    const float zero[3] = {0, 0, 0};
    if (store) store->recordPivotChange(&ids, zero);
}

void PlacePivotsAction::captureAfter() {
    const SceneObjectTree& tree = core->scene()->objectTree();
    for (int32_t i = 0; i < ids.count(); ++i) {
        const TsUtils::Vector w = apply(tree.worldTransform(ids[i]), pivotOf(tree, ids[i]));
        after[i].p[0] = w.x, after[i].p[1] = w.y, after[i].p[2] = w.z;
    }
}

// Shifts each pivot by the difference of the two stored positions, not by its distance from where
// it is now, so from must describe the present state. Going from x = 1 to x = 4 shifts by 3, and
// undo, with the tables swapped, by -3.
void PlacePivotsAction::move(const TsUtils::Table<PivotPosition>& from,
                             const TsUtils::Table<PivotPosition>& to, bool record) {
    SceneObjectTree& tree = core->scene()->objectTree();
    // Recorded as the placing drag records: the pivots it starts from, then where they end.
    const float zero[3] = {0, 0, 0};
    if (store && record) store->recordPivotChange(&ids, zero);
    for (int32_t i = 0; i < ids.count(); ++i) {
        const float d[3] = {to[i].p[0] - from[i].p[0], to[i].p[1] - from[i].p[1], to[i].p[2] - from[i].p[2]};
        tree.movePivot(ids[i], d, localSpace);
        if (host) host->updateGizmoTransform();
    }
    if (host) host->updateGizmoTransform();
    if (host) host->markPivotsMoved(&ids);
    if (store && record) store->recordPivotChange(&ids, zero);
}

int PlacePivotsAction::redo() {
    noteBefore();
    move(before, after, true);
    noteRecorded();
    return 0;
}

int PlacePivotsAction::undo() {
    move(after, before, !restoreRecorded());
    return 0;
}

// ---- Visibility and materials

ShowHideObjectsAction::ShowHideObjectsAction(TamiroCore* core, bool useSelection,
                                             TsUtils::Table<int32_t>& ids, int32_t visible,
                                             ObjectEditHost* host)
    : core(core), useSelection(useSelection), visible(visible), host(host) {
    this->ids = std::move(ids);
}

// Any non-zero value counts as visible. A null list again means the selection, for the scene and
// the host alike.
void ShowHideObjectsAction::apply(int32_t v) {
    const TsUtils::Table<int32_t>* list = useSelection ? nullptr : &ids;
    core->scene()->setObjectsVisible(list, uint8_t(v ? 1 : 0));
    if (host) host->onObjectsVisibilityChanged(list, v != 0);
}

int ShowHideObjectsAction::redo() {
    apply(visible);
    return 0;
}

// No earlier state is stored: the opposite of visible is set on the whole list.
int ShowHideObjectsAction::undo() {
    apply(visible ? 0 : 1);
    return 0;
}

// Takes over the contents of all five tables, so the caller must not count on them afterwards.
ApplyMaterialAction::ApplyMaterialAction(TamiroCore* core, TsUtils::Table<int32_t>& ids,
                                         TsUtils::Table<int32_t>& oldMaterials,
                                         TsUtils::Table<int32_t>& newMaterials,
                                         TsUtils::Table<MaterialAssignmentRecord>& oldRecords,
                                         TsUtils::Table<MaterialAssignmentRecord>& newRecords,
                                         ObjectEditHost* host)
    : core(core), host(host) {
    this->ids = std::move(ids);
    this->oldMaterials = std::move(oldMaterials);
    this->newMaterials = std::move(newMaterials);
    this->oldRecords = std::move(oldRecords);
    this->newRecords = std::move(newRecords);
}

// Both directions share ids; only the materials and their records differ, so each table pair has
// to describe the same objects as ids.
void ApplyMaterialAction::apply(const TsUtils::Table<int32_t>& materials,
                                const TsUtils::Table<MaterialAssignmentRecord>& records) {
    core->scene()->assignMaterialToObjects(ids, materials);
    if (host) host->onMaterialsApplied(ids, materials, records);
}

int ApplyMaterialAction::redo() {
    apply(newMaterials, newRecords);
    return 0;
}

int ApplyMaterialAction::undo() {
    apply(oldMaterials, oldRecords);
    return 0;
}

}  // namespace nebx
