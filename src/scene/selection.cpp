/*
 * Applies edits to sets of object ids and keeps the scene's two selections in step. A list of
 * picked ids goes as given into the tree's own set, while the same list expanded with descendants
 * goes into m_selection, both by the same mode rules. Instance masks follow m_selection, so each
 * edit drops the highlight of the old content, changes the set and then highlights the new
 * content. World bounds are gathered on request from the lights and instances that the ids lead
 * to.
 */
#include "src/scene/selection.h"

#include <vector>

#include "src/scene/scene.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx {

namespace {

// find returns a slot index, with capacity() meaning absent. Ids are stored as unsigned keys and
// cast back when read.
bool has(const TsUtils::IntHashSet& set, int32_t id) { return set.find(uint32_t(id)) != set.capacity(); }

void appendAll(const TsUtils::IntHashSet& set, TsUtils::Table<int32_t>* out) {
    if (!out) return;
    for (auto e : set) out->add(int32_t(e.key));
}

// The change set c applied to the target set t (with its last id). Replace copies c's ids
// into t; c keeps them.
bool applyTo(TsUtils::IntHashSet& t, int32_t& tLast, const TsUtils::IntHashSet& c, int32_t cLast,
             int32_t mode, TsUtils::Table<int32_t>* removed, TsUtils::Table<int32_t>* added) {
    // The size test comes first, so checking one direction is enough: with equal counts, every id
    // of c being in t makes the sets equal. The last ids take no part.
    auto differ = [&] {
        if (t.count() != c.count()) return true;
        for (auto e : c)
            if (!has(t, int32_t(e.key))) return true;
        return false;
    };
    // t and c must be separate sets for toggle and remove, because those loops change t while
    // walking c.
    switch (mode) {
        case kSelectReplace:
            if (!differ()) return false;
            // Both tables are filled before t is cleared, as its old ids would be lost afterwards.
            // They get the whole sets: {2, 3} replaced by {3, 4} reports 2 and 3 removed, 3 and 4
            // added.
            appendAll(t, removed);
            appendAll(c, added);
            t.clear();
            for (auto e : c) t.insert(e.key);
            tLast = cLast;
            return true;
        case kSelectToggle:
            if (c.count() == 0) return false;
            if (removed) removed->setGrowthStep(-1);
            if (added) added->setGrowthStep(-1);
            for (auto e : c) {
                const int32_t id = int32_t(e.key);
                if (!has(t, id)) {
                    t.insert(uint32_t(id));
                    // Toggle ignores cLast. The last id becomes whichever id was inserted last in
                    // c's slot order, and it is invalidated only when that very id is toggled off.
                    tLast = id;
                    if (added) added->add(id);
                } else {
                    t.erase(uint32_t(id));
                    if (tLast == id) tLast = kInvalidMovableUID;
                    if (removed) removed->add(id);
                }
            }
            return true;
        case kSelectAdd:
            if (!differ()) return false;
            appendAll(c, added);
            for (auto e : c) t.insert(e.key);
            // An empty change has no last id to offer, so the target keeps its own.
            if (c.count() != 0) tLast = cLast;
            return true;
        case kSelectRemove: {
            bool any = false;
            for (auto e : c) any = any || has(t, int32_t(e.key));
            if (!any) return false;
            appendAll(c, removed);
            for (auto e : c) {
                t.erase(e.key);
                if (tLast == int32_t(e.key)) tLast = kInvalidMovableUID;
            }
            return true;
        }
        default:
            return false;
    }
}

// The two tests are independent because the box starts inverted: the first point has to set both
// the minimum and the maximum.
void addPoint(float box[6], const float p[3]) {
    for (int k = 0; k < 3; ++k) {
        if (p[k] < box[k]) box[k] = p[k];
        if (p[k] > box[k + 3]) box[k + 3] = p[k];
    }
}

}  // namespace

int32_t Selection::add(const TsUtils::Table<int32_t>& list) {
    const uint32_t before = ids.count();
    for (int32_t id : list) ids.insert(uint32_t(id));
    if (list.count() > 0) lastId = list[list.count() - 1];
    // Counting the growth of the set leaves out ids already present and repeats in the list: {4,
    // 4} added to an empty set gives 1.
    return int32_t(ids.count() - before);
}

int32_t Selection::remove(const TsUtils::Table<int32_t>& list) {
    const uint32_t before = ids.count();
    for (int32_t id : list) {
        ids.erase(uint32_t(id));
        if (id == lastId) lastId = kInvalidMovableUID;
    }
    return int32_t(before - ids.count());
}

void Selection::getIds(TsUtils::Table<int32_t>& out) const {
    out.clear();
    for (auto e : ids) out.add(int32_t(e.key));
}

void Selection::clear() {
    ids.clear();
    lastId = kInvalidMovableUID;
}

// Compares membership only; two selections with the same ids but different lastId do not differ.
bool Selection::differs(const Selection& a, const Selection& b) {
    if (a.ids.count() != b.ids.count()) return true;
    for (auto e : a.ids)
        if (!b.contains(int32_t(e.key))) return true;
    return false;
}

bool Selection::apply(Selection& c, int32_t mode, TsUtils::Table<int32_t>* removed,
                      TsUtils::Table<int32_t>* added) {
    return applyTo(ids, lastId, c.ids, c.lastId, mode, removed, added);
}

// Ids that lead to nothing measurable are skipped, so the result can stay inverted, and callers
// have to expect a minimum above the maximum.
void Selection::getBounds(float out[6]) const {
    for (int k = 0; k < 3; ++k) {
        out[k] = 1e20f;
        out[k + 3] = -1e20f;
    }
    if (!owner) return;
    const SceneObjectTree& tree = owner->objectTree();
    TLASWrapper* tlas = owner->tlas();
    for (auto e : ids) {
        const int32_t id = int32_t(e.key);
        // The set may hold ids outside the tree, so each is checked before it is used as an index.
        if (id < 0 || id >= tree.count()) continue;
        const SceneObjectRecord& r = tree.objects[id];
        if (r.movable && r.movable->movableKind() == 1) {
            // Elements 9 to 11 of a light's transform are its position. Lights are handled before
            // the check for tlas, so they count even without one.
            addPoint(out, static_cast<const LightEx*>(r.movable)->transform + 9);
            continue;
        }
        if (r.instanceId < 0 || !tlas) continue;
        const TLASInstance* inst = tlas->findInstance(r.instanceId);
        const BLASWrapper* blas = tlas->getInstanceBLAS(r.instanceId);
        if (!inst || !blas) continue;
        const BLASBounds b = blas->computeBounds();
        // A structure box inverted on any axis encloses nothing, yet its corners would still
        // stretch the result.
        if (b.min[0] > b.max[0] || b.min[1] > b.max[1] || b.min[2] > b.max[2]) continue;
        const Transform& t = inst->transform;
        // All eight corners are needed, since a rotation can bring any of them to an extreme. The
        // bits of the index choose the side per axis: corner 5 (binary 101) takes max x, min y and
        // max z.
        for (int corner = 0; corner < 8; ++corner) {
            const float x = (corner & 1) ? b.max[0] : b.min[0];
            const float y = (corner & 2) ? b.max[1] : b.min[1];
            const float z = (corner & 4) ? b.max[2] : b.min[2];
            const float p[3] = {t.m.col[0].x * x + t.m.col[1].x * y + t.m.col[2].x * z + t.offs.x,
                                t.m.col[0].y * x + t.m.col[1].y * y + t.m.col[2].y * z + t.offs.y,
                                t.m.col[0].z * x + t.m.col[1].z * y + t.m.col[2].z * z + t.offs.z};
            addPoint(out, p);
        }
    }
}

// ---- The scene's two selections

void SceneObjectEdits::expandWithDescendants(const TsUtils::Table<int32_t>& list, Selection& out) const {
    // One mark per tree object, shared by the walks from all listed ids.
    std::vector<uint8_t> marks(size_t(tree().count()), 0);
    TsUtils::Table<int32_t> collected;
    for (int32_t id : list) tree().collectSubtree(id, marks, collected, true);
    for (int32_t id : collected) out.ids.insert(uint32_t(id));
    // The last id comes from the collected objects, not from the list, so picking a group can
    // leave one of its meshes as lastId.
    if (collected.count() > 0) out.lastId = collected[collected.count() - 1];
}

// Has to run before m_selection changes, because it walks the current ids: an object already taken
// out would keep its highlight bit. Ids in the gizmos' pickSet are passed over and keep theirs.
void SceneObjectEdits::unhighlightSelection() {
    if (!tlas()) return;
    for (auto e : m_selection.ids) {
        const int32_t id = int32_t(e.key);
        if (m_scene.gizmos() &&
            m_scene.gizmos()->pickSet.find(uint32_t(id)) != m_scene.gizmos()->pickSet.capacity())
            continue;
        if (id < 0 || id >= tree().count() || tree().objects[id].instanceId < 0) continue;
        tlas()->updateInstanceMask(tree().objects[id].instanceId, 0x80, 2);
    }
}

void SceneObjectEdits::highlightSelection() {
    if (tlas())
        for (auto e : m_selection.ids) {
            const int32_t id = int32_t(e.key);
            if (id >= 0 && id < tree().count() && tree().objects[id].instanceId >= 0)
                tlas()->updateInstanceMask(tree().objects[id].instanceId, 0x80, 1);
        }
    // The gizmos are marked even when there is no tlas, since they depend on the selection and not
    // only on the instance masks.
    if (m_scene.gizmos()) {
        m_scene.gizmos()->changed = 1;
        m_scene.gizmos()->transformStale = 1;
    }
}

void SceneObjectEdits::selectObjects(const TsUtils::Table<int32_t>& list, int32_t mode,
                                     TsUtils::Table<int32_t>* removed, TsUtils::Table<int32_t>* added) {
    Selection change(&m_scene);
    for (int32_t id : list) change.ids.insert(uint32_t(id));
    if (list.count() > 0) change.lastId = list[list.count() - 1];
    if (removed) removed->setGrowthStep(-1);
    if (added) added->setGrowthStep(-1);
    // Only this call fills removed and added, so they record picked ids without descendants;
    // changeSelection expands them again when they are replayed.
    applyTo(tree().selection, tree().lastSelected, change.ids, change.lastId, mode, removed, added);
    Selection expanded(&m_scene);
    expandWithDescendants(list, expanded);
    unhighlightSelection();
    m_selection.apply(expanded, mode, nullptr, nullptr);
    highlightSelection();
}

// Removal comes before adding, so an id in both lists ends up selected. Undoing a replace of {2,
// 3} by {3, 4} relies on it: taking out 3 and 4 and then adding 2 and 3 restores {2, 3}, whereas
// the other order would leave only 2.
void SceneObjectEdits::changeSelection(const TsUtils::Table<int32_t>* toRemove,
                                       const TsUtils::Table<int32_t>* toAdd) {
    if (toRemove) {
        for (int32_t id : *toRemove) {
            tree().selection.erase(uint32_t(id));
            if (tree().lastSelected == id) tree().lastSelected = kInvalidMovableUID;
        }
    }
    if (toAdd && toAdd->count() > 0) {
        for (int32_t id : *toAdd) tree().selection.insert(uint32_t(id));
        tree().lastSelected = (*toAdd)[toAdd->count() - 1];
    }
    unhighlightSelection();
    if (toRemove && toRemove->count() > 0) {
        Selection expanded(&m_scene);
        expandWithDescendants(*toRemove, expanded);
        m_selection.apply(expanded, kSelectRemove, nullptr, nullptr);
    }
    if (toAdd && toAdd->count() > 0) {
        Selection expanded(&m_scene);
        expandWithDescendants(*toAdd, expanded);
        m_selection.apply(expanded, kSelectAdd, nullptr, nullptr);
    }
    highlightSelection();
}

void SceneObjectEdits::selectParents() {
    TsUtils::Table<int32_t> selected{100}, parents{100};
    m_selection.getIds(selected);
    for (int32_t id : selected) {
        const int32_t p = tree().inRange(id) ? tree().objects[id].parent : -1;
        // An object without a parent, or an id outside the tree, stands for itself.
        const int32_t pick = p >= 0 ? p : id;
        bool listed = false;
        // Siblings share a parent, which is listed once.
        for (int32_t q : parents) listed = listed || q == pick;
        if (!listed) parents.add(pick);
    }
    selectObjects(parents, kSelectReplace, nullptr, nullptr);
}

}  // namespace nebx
