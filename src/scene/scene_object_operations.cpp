// The scene's object-level edits: moves, visibility, materials and mattes, the placing
// highlight, new, duplicated and deleted objects, and the geometry nothing uses any more.
#include "src/scene/scene_object_operations.h"

#include <cstring>
#include <vector>

#include "src/scene/anim_destinations.h"
#include "src/scene/material_services.h"
#include "src/scene/scatter_object.h"
#include "src/scene/scene.h"
#include "src/scene/scene_graph.h"
#include "src/scene/scene_services.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx {

// Carries edits made on the object tree over to what mirrors it: instance records in the
// acceleration structure, lights, graph links and loaded assets. An edit typically turns its id
// table or the selection into a list, skips deleted objects, changes the tree first and then
// copies the result to the instance or light behind the object. Sets such as m_changedObjects,
// m_newObjects and m_scatterToRegenerate collect what was touched; deletion consults and prunes
// them. Creation and duplication link new objects in the graph, and duplication later reads those
// links to tell new objects from others.
uint32_t materialReference(int32_t index) {
    if (index < 0) {
        // Complementing maps -1 to 0, -2 to 1 and so on, so index -3 becomes kMaterialBuiltIn + 2.
        // A number too large for the index field turns into the built-in "none" reference instead
        // of spilling into the bits above.
        const uint32_t n = ~uint32_t(index);
        return n <= kMaterialIndexMask ? kMaterialBuiltIn + n : kMaterialBuiltIn | kMaterialNone;
    }
    // The index is added to kMaterialScene below, so anything wider than the mask would alter the
    // bits that tell the kinds of reference apart.
    if (index == kInvalidMaterialIndex || uint32_t(index) > kMaterialIndexMask)
        return kMaterialScene | kMaterialNone;
    return kMaterialScene + uint32_t(index);
}

namespace {

// The reference occupies bits 0 to 26; the lock, side and placing bits above stay.
constexpr uint32_t kReferenceBits = 0x07FFFFFFu;
// The word setObjectPlacing starts from when no record is found for an instance.
constexpr uint32_t kNoRecordWord = kMaterialNone;

// Tells whether an edit may touch the object; the answer, including for an index outside the
// table, rests entirely with isDeleted.
bool validObject(const SceneObjectTree& tree, int32_t index) { return !tree.isDeleted(index); }

// A null table means the selection, while an empty table means no objects at all. The ids are
// copied into out, so the caller's loop does not walk the selection itself while it edits.
void idsOrSelection(const TsUtils::Table<int32_t>* ids, const TsUtils::IntHashSet& selection,
                    TsUtils::Table<int32_t>& out) {
    if (ids) {
        for (int32_t id : *ids) out.add(id);
        return;
    }
    for (auto e : selection) out.add(int32_t(e.key));
}

}  // namespace

SceneObjectTree& SceneObjectEdits::tree() const { return m_scene.objectTree(); }
TLASWrapper* SceneObjectEdits::tlas() const { return m_scene.tlas(); }

// ---- Moves

void SceneObjectEdits::onObjectTransformChanged(int32_t index, const float world[12]) {
    // Expects the tree to hold the new transform already: this method only passes world on to the
    // instance and the light, and does not write it to the tree.
    if (!validObject(tree(), index)) return;
    SceneObjectRecord& r = tree().objects[index];
    if (r.instanceId >= 0 && tlas()) {
        if (TLASInstance* record = tlas()->findInstance(r.instanceId)) {
            // setInstanceTransform runs first, as the argument, and what it returns tells
            // markInstanceDirty what changed.
            tlas()->markInstanceDirty(r.instanceId,
                                      tlas()->setInstanceTransform(record, r.instanceId, fromWorld(world)));
            // Reached only when a record was found, so groups and other objects without an
            // instance never enter the set from here.
            m_changedObjects.insert(uint32_t(index));
        }
    }
    // The kind must be tested before the cast: the movable pointer can also hold a scatter object,
    // which has no light transform to copy into.
    if (r.movable && r.movable->movableKind() == 1) {
        std::memcpy(static_cast<LightEx*>(r.movable)->transform, world, 12 * sizeof(float));
        m_scene.lights().markLightsDirty();
        if (m_scene.gizmos()) m_scene.gizmos()->changed = 1;
    }
}

// Gives each listed object the same world transform; it is an absolute placement, not an offset.
// Descendants follow through the tree, and each one is then pushed to its instance or light.
void SceneObjectEdits::setObjectTransform(const TsUtils::Table<int32_t>* ids, const float world[12]) {
    TsUtils::Table<int32_t> list;
    idsOrSelection(ids, tree().selection, list);
    for (int32_t id : list) {
        if (!validObject(tree(), id)) continue;
        tree().setWorldTransform(id, world);
        // The object and every descendant the tree moved with it.
        std::vector<uint8_t> marks;
        TsUtils::Table<int32_t> moved;
        tree().collectSubtree(id, marks, moved, false);
        for (int32_t m : moved) {
            float w[12];
            // Read back from the tree because a descendant's world transform differs from the one
            // passed in.
            tree().worldRecord(m, w);
            onObjectTransformChanged(m, w);
        }
    }
}

void SceneObjectEdits::applyObjectTransform(const TsUtils::Table<int32_t>* ids, const float world[12]) {
    // The tree has to be updated before the report, which reads the positions to send from it.
    setObjectTransform(ids, world);
    reportObjectMoves(ids);
}

void SceneObjectEdits::reportObjectMoves(const TsUtils::Table<int32_t>* ids) {
    if (!m_moveSender || !m_moveSender->serverRunning()) return;
    TsUtils::Table<int32_t> list;
    idsOrSelection(ids, tree().selection, list);
    for (int32_t id : list) {
        if (!validObject(tree(), id)) continue;
        // The client places its node where the object now stands, whatever moved it there.
        float world[12];
        tree().worldRecord(id, world);
        // The last three of the twelve floats are the position, the only part of the transform
        // that is sent. A failed send ends the loop, so the remaining objects are not reported.
        if (!m_moveSender->sendObjectMoved(tree().objectName(id).c_str(), world + 9)) break;
    }
}

// Adds the offset straight to the stored pivot, so a pivot of (1, 0, 0) with offset (0, 2, 0)
// becomes (1, 2, 0). No instance is marked dirty. movePivots differs in leaving the arithmetic to
// the tree, which takes a mode.
void SceneObjectEdits::moveObjectPivots(const TsUtils::Table<int32_t>* ids, const float offset[3]) {
    TsUtils::Table<int32_t> list;
    idsOrSelection(ids, tree().selection, list);
    for (int32_t id : list)
        if (validObject(tree(), id))
            for (int k = 0; k < 3; ++k) tree().objects[id].pivot[k] += offset[k];
}

void SceneObjectEdits::applyObjectTransform(const TsUtils::Table<int32_t>* ids, const Transform& delta,
                                            int32_t mode) {
    // The tree works out the new transforms and calls back with an object's index and world
    // transform; the callback converts that to twelve floats and takes the same route as an
    // absolute placement. The move report follows once the tree is done.
    tree().applyDeltaTransform(ids, delta, mode, [this](int32_t index, const Transform& world) {
        float w[12];
        toWorld(world, w);
        onObjectTransformChanged(index, w);
    });
    reportObjectMoves(ids);
}

void SceneObjectEdits::movePivots(const TsUtils::Table<int32_t>* ids, const float vector[3], int32_t mode) {
    TsUtils::Table<int32_t> list;
    idsOrSelection(ids, tree().selection, list);
    for (int32_t id : list)
        if (validObject(tree(), id)) tree().movePivot(id, vector, mode);
}

// ---- Visibility, placing, materials and mattes

void SceneObjectEdits::setObjectsVisible(const TsUtils::Table<int32_t>* ids, uint8_t mode) {
    // Only an explicit id table is widened to descendants. With null ids, m_selection.ids is used
    // as it stands, without expansion.
    Selection expanded(&m_scene);
    if (ids) expandWithDescendants(*ids, expanded);
    const TsUtils::IntHashSet& set = ids ? expanded.ids : m_selection.ids;
    if (!tlas()) return;
    for (auto e : set) {
        const int32_t id = int32_t(e.key);
        // Groups and scatter objects have no instance of their own and are passed over here.
        if (!validObject(tree(), id) || tree().objects[id].instanceId < 0) continue;
        const int32_t instance = tree().objects[id].instanceId;
        const TLASInstance* record = tlas()->findInstance(instance);
        // The lock bit in the material word also protects visibility: a locked instance keeps its
        // mask.
        if (!record || (record->materialWord & kMaterialLocked)) continue;
        const uint32_t m = record->instanceMask & 0xFF;
        // Modes 1 and 0 set or clear the low seven bits and keep bit 7; any other mode replaces
        // the mask with 0x7F. From 0x80, mode 1 gives 0xFF, mode 0 gives 0x80 and the rest give
        // 0x7F.
        const uint32_t mask = mode == 1 ? (m | 0x7F) : mode == 0 ? (m & ~0x7Fu) : 0x7Fu;
        tlas()->updateInstanceMask(instance, mask, 0);
    }
}

// Returns true only if the material word was changed. It does not schedule an update itself, which
// lets setSelectionPlacing change many objects and schedule once.
bool SceneObjectEdits::setObjectPlacing(int32_t index, bool placing) {
    if (!validObject(tree(), index)) return false;
    const int32_t instance = tree().objects[index].instanceId;
    if (instance < 0 || !tlas()) return false;
    const TLASInstance* record = tlas()->findInstance(instance);
    const uint32_t word = record ? record->materialWord : kNoRecordWord;
    const uint32_t next = placing ? (word | kMaterialForceNonOpaque) : (word & ~kMaterialForceNonOpaque);
    if (next == word) return false;
    tlas()->setInstanceMaterial(instance, next);
    return true;
}

void SceneObjectEdits::setSelectionPlacing(bool placing) {
    bool any = false;
    // The call stands left of the || on purpose: the other way round, the first change would
    // short-circuit the expression and the remaining objects would be skipped.
    for (auto e : m_selection.ids) any = setObjectPlacing(int32_t(e.key), placing) || any;
    if (any && tlas()) tlas()->scheduleUpdateTLASAndInstanceData();
}

// One material goes to all the listed objects; several are paired with the ids by position. With
// ids 4, 5, 6 and two materials, 4 and 5 receive one each and 6 is left alone.
void SceneObjectEdits::assignMaterialToObjects(const TsUtils::Table<int32_t>& ids,
                                               const TsUtils::Table<int32_t>& materials) {
    const int32_t materialCount = materials.count();
    if (materialCount == 0 || !tlas()) return;
    for (int32_t i = 0; i < ids.count(); ++i) {
        // With several materials, objects past the end of the list keep theirs.
        if (materialCount > 1 && i >= materialCount) break;
        const int32_t id = ids[i];
        if (!validObject(tree(), id)) continue;
        const SceneObjectRecord& r = tree().objects[id];
        // Lights are skipped even if they have an instance.
        if (r.instanceId < 0 || (r.movable && r.movable->movableKind() == 1)) continue;
        const TLASInstance* record = tlas()->findInstance(r.instanceId);
        if (!record) continue;
        const uint32_t reference = materialReference(materials[materialCount == 1 ? 0 : i]);
        // Only the reference is exchanged. A word of 0x10000005 is first cut to 0x10000000, then
        // the new reference is put in, so a locked or placing object stays so.
        tlas()->setInstanceMaterial(r.instanceId, (record->materialWord & ~kReferenceBits) | reference);
        m_changedObjects.insert(uint32_t(id));
    }
}

void SceneObjectEdits::setThumbnailTargetMaterial(int32_t material) {
    if (tlas()) tlas()->setThumbnailTargetsMaterial(materialReference(material));
}

void SceneObjectEdits::collectThumbnailTargets(TsUtils::Table<int32_t>& out) const {
    out.clear();
    if (!tlas()) return;
    TsUtils::Table<int32_t> instances;
    tlas()->getThumbnailTargets(instances);
    // Maps instance ids back to object indices. Building it once costs one pass over the tree,
    // instead of a search through all objects for each target.
    TsUtils::IntHashMap<int32_t> owners{10, 0.8f, 0.25f};
    for (int32_t i = 0; i < tree().count(); ++i)
        if (!tree().objects[i].deleted() && tree().objects[i].instanceId >= 0)
            owners.insert(uint32_t(tree().objects[i].instanceId), i);
    for (int32_t instance : instances) {
        const uint32_t slot = owners.find(uint32_t(instance));
        // find returns capacity() for a missing key, so a target instance that belongs to no live
        // object is left out.
        if (slot != owners.capacity()) out.add(owners.valueAt(slot));
    }
}

void SceneObjectEdits::setObjectMatte(int32_t index, int32_t matte, int32_t channel) {
    if (!validObject(tree(), index) || !tlas()) return;
    // Packs matte and channel into one number, four channels to a matte: matte 2 with channel 1 is
    // slot 9. The channel wraps, so 5 counts as 1, and a negative matte gives -1, the value
    // clearMattes also writes for "no matte".
    const int32_t slot = matte < 0 ? -1 : matte * 4 + (channel & 3);
    auto setSlot = [&](int32_t instance) {
        TLASInstance* record = tlas()->findInstance(instance);
        // An unchanged slot returns early, so that the instance is not marked dirty for nothing.
        if (!record || record->secondInstanceValue == slot) return;
        record->secondInstanceValue = slot;
        tlas()->markInstanceDirty(instance, kChangeInstanceData);
    };
    // A group renders nothing of its own: the objects below it take its matte.
    TsUtils::Table<int32_t> objects;
    if (tree().isGroup(index)) {
        std::vector<uint8_t> marks;
        tree().collectSubtree(index, marks, objects, true);
    } else {
        objects.add(index);
    }
    for (int32_t id : objects) {
        // A scatter object has no instance of its own either: what renders of it are its copies.
        if (const MorvekScatterEx* scatter = getScatter(id)) {
            // In this list the node's first word is the instance id of a generated copy.
            for (const SceneListNode* n = scatter->generatedInstances(); n; n = n->next) setSlot(n->first);
            continue;
        }
        const SceneObjectRecord& r = tree().objects[id];
        if (r.instanceId < 0 || (r.movable && r.movable->movableKind() == 1)) continue;
        setSlot(r.instanceId);
    }
}

void SceneObjectEdits::clearMattes() {
    // Comes before the acceleration structure check, so the materials' matte slots are cleared
    // even when there are no instances to visit.
    if (m_scene.materials() && m_scene.materials()->clearMatteSlots())
        m_scene.materials()->materialsChanged = 1;
    if (!tlas()) return;
    for (auto g : tlas()->groups)
        for (auto e : g.value->instances) {
            // Instances already without a matte are not marked dirty.
            if (e.value.secondInstanceValue == -1) continue;
            e.value.secondInstanceValue = -1;
            tlas()->markInstanceDirty(int32_t(e.key), kChangeInstanceData);
        }
}

// ---- New objects

namespace {

// The object a chain of "src" links ends at (the object itself when it copies nothing); a
// chain that loops ends where it closed.
int32_t rootSource(Graph& graph, const SceneObjectTree& tree, int32_t index) {
    std::vector<uint8_t> seen(size_t(tree.count()), 0);
    int32_t root = index;
    while (tree.inRange(root) && !seen[size_t(root)]) {
        seen[size_t(root)] = 1;
        Graph::ConnectionIterator it(graph, {{Graph::kMovable, root}, "src"}, false, false);
        const Graph::ConnectionRecord* r = it.next();
        // A link to something other than an object in the table ends the walk, and the last good
        // object is the answer.
        if (!r || r->key.destination.node.type != Graph::kMovable ||
            !tree.inRange(r->key.destination.node.id))
            break;
        root = r->key.destination.node.id;
    }
    return root;
}

}  // namespace

// Hands the new object's index back through the reference. The object is recorded twice:
// m_newObjects is consulted on deletion, while the graph link is what duplicateSelection tests.
void SceneObjectEdits::addObjectNode(int32_t& index, const char* name, const ObjectCreationParams& params) {
    const TsUtils::CharString unique = tree().makeUniqueChildName(params.parent, name, " (%d)");
    // Saved links: the scene-changes file keeps what the graph lists as new objects.
    index = tree().addObject(Transform::identity(), nullptr, unique, params.parent,
                             m_scene.upAxisFlags()[0] != 0, -1, kSavedLink);
    m_newObjects.insert(uint32_t(index));
    const Graph::SlotSpec object{{Graph::kMovable, index}, nullptr};
    m_scene.graph().connect(object, {{Graph::kNewObjects, 0}, nullptr}, kSavedLink);
    if (params.temporary) m_scene.setObjectTemporary(index, true);
}

// Kind 1 makes a light and kind 2 a scatter object; any other kind adds nothing to the tree and
// returns null.
MovableObject* SceneObjectEdits::createObject(int32_t kind, const char* name,
                                              const ObjectCreationParams& params) {
    int32_t index = -1;
    MovableObject* result = nullptr;
    if (kind == 1) {
        LightEx* light = m_scene.lights().lightObjects()[m_scene.allocLight(true)];
        addObjectNode(index, name, params);
        light->objectIndex = index;
        // Taken from the tree, not from the parameter, because addObjectNode may have numbered the
        // name to make it unique.
        light->name = tree().objectName(index);
        m_scene.linkLightToObjectTree(*light);
        m_scene.lights().markLightsDirty();
        result = light;
    } else if (kind == 2) {
        addObjectNode(index, name, params);
        result = tree().objects[index].movable = new MorvekScatterEx(m_scene, index);
    }
    // Has no effect on an object without an instance.
    if (result && params.placing) setObjectPlacing(index, true);
    return result;
}

// On return, out holds the copies of the top-most objects only, while pairs, if given, lists copy
// then source for each duplicated object, descendants included.
void SceneObjectEdits::duplicateSelection(TsUtils::Table<int32_t>& out, TsUtils::Table<int32_t>* pairs) {
    const Graph::SlotSpec newObjectsList{{Graph::kNewObjects, 0}, nullptr};
    // Only the top-most selected objects: a selected ancestor duplicates its subtree anyway.
    TsUtils::Table<int32_t> tops;
    for (auto e : tree().selection) {
        const int32_t id = int32_t(e.key);
        bool covered = false;
        // Climbs the parents to look for a selected one. A deleted id starts at -1, so it counts
        // as uncovered and is dropped by the check in the next loop.
        for (int32_t p = validObject(tree(), id) ? tree().objects[id].parent : -1;
             p >= 0 && p < tree().count(); p = tree().objects[p].parent)
            if (tree().selection.find(uint32_t(p)) != tree().selection.capacity()) covered = true;
        if (covered) {
            if (tree().lastSelected == id) tree().lastSelected = -1;
            continue;
        }
        tops.add(id);
    }
    for (int32_t top : tops) {
        if (!validObject(tree(), top)) continue;
        std::vector<uint8_t> marks;
        TsUtils::Table<int32_t> subtree;
        tree().collectSubtree(top, marks, subtree, false);
        // Maps each source to its copy so that the hierarchy is rebuilt among the copies. If group
        // 5 becomes 10, its child 6 finds 5 in the map and its copy goes under 10. This relies on
        // parents coming before their children in the subtree list.
        TsUtils::IntHashMap<int32_t> copies{10, 0.8f, 0.25f};
        for (int32_t source : subtree) {
            // Copied by value: adding records may move the table.
            const SceneObjectRecord r = tree().objects[source];
            int32_t parent = r.parent;
            const uint32_t mapped = copies.find(uint32_t(parent));
            if (source != top && mapped != copies.capacity()) parent = copies.valueAt(mapped);
            // Only the top copy lands beside its source and needs a new name; the others go under
            // a copied parent, where their old names can stay.
            const TsUtils::CharString name =
                source == top ? tree().makeUniqueChildName(parent, tree().objectName(source).c_str(), " (%d)")
                              : tree().objectName(source);
            // The instance is duplicated first because the new tree record is created with its id.
            const int32_t instance =
                r.instanceId >= 0 && tlas() ? tlas()->duplicateInstance(r.instanceId) : -1;
            // Kept by the scene-changes file as clones are: saved links to the parent and to
            // the new-objects list, and to the source it copies unless that was made here
            // too (a copy of a new light or group is written as what it is).
            const int32_t root = rootSource(m_scene.graph(), tree(), source);
            const bool rootIsNew =
                m_scene.graph().isConnected({{Graph::kMovable, root}, nullptr}, newObjectsList);
            const int32_t copy = tree().addObject(tree().worldTransform(source), r.pivot, name, parent,
                                                  (r.flags & kObjectUpIsY) != 0, instance, kSavedLink);
            const Graph::SlotSpec copySlot{{Graph::kMovable, copy}, nullptr};
            if (!rootIsNew)
                m_scene.graph().connect({{Graph::kMovable, copy}, "src"}, {{Graph::kMovable, root}, "clones"},
                                        kSavedLink);
            m_scene.graph().connect(copySlot, newObjectsList, kSavedLink);
            copies.insert(uint32_t(source), copy);
            if (pairs) {
                pairs->add(copy);
                pairs->add(source);
            }
            m_newObjects.insert(uint32_t(copy));
            if (r.movable && r.movable->movableKind() == 1) {
                // A light registers its own duplicate, whereas a scatter clone is returned and has
                // to be stored in the new record here.
                if (static_cast<LightEx*>(r.movable)->duplicate(copy, instance))
                    m_scene.lights().markLightsDirty();
            } else if (r.movable && r.movable->movableKind() == 2) {
                tree().objects[copy].movable = r.movable->clone(copy, instance, 1);
            }
            if (source == top) out.add(copy);
        }
    }
    // Copied lights join their groups.
    if (m_scene.lights().lightsDirty()) m_scene.services().gatherLightGroupData(m_scene);
}

// ---- Deleting

BLASWrapper* SceneObjectEdits::removeInstance(int32_t instanceId) {
    if (!tlas()) return nullptr;
    BLASWrapper* blas = tlas()->removeInstance(instanceId);
    SceneAnimDestinations* destinations = m_scene.animationState().animDestinations();
    if (destinations) {
        auto it = destinations->byInstance.find(instanceId);
        if (it != destinations->byInstance.end()) {
            // Releasing needs both the animation and the release callback; the map entry is erased
            // either way, so no destination stays listed under a removed instance.
            if (m_scene.animationState().animation() && destinations->releaseList)
                destinations->releaseList(*m_scene.animationState().animation(), it->second);
            destinations->byInstance.erase(it);
        }
    }
    return blas;
}

void SceneObjectEdits::releaseBLAS(BLASWrapper* blas, TsUtils::StringHashMap<int32_t>* touched) {
    if (!blas || !tlas()) return;
    const LoadedAssetRef asset = m_scene.assets().find(blas->sourceName.c_str());
    if (!asset) return;
    if (asset->interchangeImport) {
        // The asset's structures go together, once none of them has an instance left.
        if (touched) touched->insert(asset->path.c_str(), 0);
        return;
    }
    // Must precede removeBLAS, since it still reads the structure and its name.
    m_scene.assets().forgetStructure(blas, blas->sourceName.c_str());
    tlas()->removeBLAS(blas);
}

// Works in stages: the tree is changed first, then selections and dependent scatter objects are
// updated, and only then are lights, movables, instances and geometry released. On return, ids
// holds only those deleted objects that were not in m_newObjects.
void SceneObjectEdits::deleteObjects(int32_t index, bool withChildren, TsUtils::Table<int32_t>& ids) {
    m_scene.waitIdleAll();
    // Keeps what the later stages need, taken before the tree record is marked deleted.
    struct Removed {
        int32_t index, instanceId;
        MovableObject* movable;
    };
    std::vector<Removed> removed;
    auto take = [&](int32_t i) {
        SceneObjectRecord& r = tree().objects[i];
        removed.push_back({i, r.instanceId, r.movable});
        tree().markDeleted(i);
    };
    if (validObject(tree(), index)) {
        if (withChildren) {
            std::vector<uint8_t> marks;
            TsUtils::Table<int32_t> subtree;
            tree().collectSubtree(index, marks, subtree, false);
            for (int32_t i : subtree) {
                ids.add(i);
                take(i);
            }
            // Unlinking the top object is enough, as the rest of the subtree hangs below it.
            tree().unlinkFromParent(index);
        } else {
            // The children move up to the parent and stay where they are.
            const Transform world = tree().worldTransform(index);
            TsUtils::Table<int32_t> children;
            tree().childIndices(index, children);
            Removed e{index, -1, nullptr};
            tree().deleteObject(index, e.instanceId, e.movable);
            removed.push_back(e);
            for (int32_t c : children) {
                // Only children left without any parent need correcting. They have lost the
                // deleted object's transform, so it is multiplied back in: with that object at x =
                // 10 and the child at 2 below it, the child is set to 12.
                if (tree().objects[c].parent != -1) continue;
                TsUtils::Table<int32_t> one;
                one.add(c);
                tree().setWorldTransforms(&one, multiplyTransforms(world, tree().worldTransform(c)),
                                          TransformCallback(), true);
            }
            ids.add(index);
        }
    }
    // Deleted objects leave both selections; their ids are not reused.
    for (const Removed& e : removed) {
        tree().selection.erase(uint32_t(e.index));
        if (tree().lastSelected == e.index) tree().lastSelected = -1;
        m_selection.ids.erase(uint32_t(e.index));
        if (m_selection.lastId == e.index) m_selection.lastId = -1;
    }
    // Scatter objects that read a deleted object generate without it.
    for (const Removed& e : removed) {
        Graph::ConnectionIterator it(m_scene.graph(), {{Graph::kMovable, e.index}, nullptr}, false, false);
        while (const Graph::ConnectionRecord* link = it.next())
            if (link->key.destination.node.type == Graph::kMovable)
                m_scatterToRegenerate.insert(uint32_t(link->key.destination.node.id));
    }
    TsUtils::StringHashMap<int32_t> touched{10, 0.8f, 0.25f};
    TsUtils::Table<int32_t> reported(100);
    for (const Removed& e : removed) {
        if (e.movable && e.movable->movableKind() == 1) {
            LightEx* light = static_cast<LightEx*>(e.movable);
            // The slot range and the removed flag are checked so that a light already taken out is
            // not removed a second time.
            if (light->slot >= 0 && light->slot < m_scene.lights().lightObjects().count() &&
                !light->removed) {
                m_scene.removeLight(light->slot);
                m_scene.lights().markLightsDirty();
            }
        } else if (e.movable) {
            // Non-light movables are owned through the tree record, so deleting the object ends
            // their life here.
            delete e.movable;
        } else if (e.instanceId >= 0) {
            BLASWrapper* blas = removeInstance(e.instanceId);
            // Geometry shared with a remaining instance has a count above zero and stays.
            if (blas && tlas()->getBLASInstanceCount(blas) == 0) releaseBLAS(blas, &touched);
        }
        // Has to come after the loop that queues scatter objects, which may have queued one that
        // is itself being deleted.
        m_scatterToRegenerate.erase(uint32_t(e.index));
        m_changedObjects.erase(uint32_t(e.index));
        // erase reports whether the id was present, so an object created as new disappears without
        // being listed to the caller.
        if (!m_newObjects.erase(uint32_t(e.index))) reported.add(e.index);
    }
    ids.clear();
    for (int32_t i : reported) ids.add(i);
    for (auto t : touched) {
        const LoadedAssetRef asset = m_scene.assets().find(t.key);
        if (!asset) continue;
        TsUtils::Table<BLASWrapper*> structures;
        bool used = false;
        for (auto g : tlas()->groups) {
            BLASWrapper* blas = g.value->blas;
            if (!blas || !(blas->sourceName == asset->path)) continue;
            // Collected first and removed after the loop, so that the groups are not changed while
            // they are being walked.
            structures.add(blas);
            used = used || tlas()->getBLASInstanceCount(blas) > 0;
        }
        // One instance is enough to keep the whole asset: if two of three structures are unused,
        // all three stay.
        if (used) continue;
        for (BLASWrapper* blas : structures) tlas()->removeBLAS(blas);
        m_scene.assets().forget(asset, asset->path.c_str());
    }
    // Runs after the geometry removals above, so the offsets are computed from what is left.
    if (tlas()) tlas()->updateLightGeometryOffsets();
    m_scene.flushDeferredReleases();
}

// ---- Lookups and assets

LightEx* SceneObjectEdits::getLight(int32_t index) const {
    if (!validObject(tree(), index)) return nullptr;
    MovableObject* m = tree().objects[index].movable;
    return m && m->movableKind() == 1 ? static_cast<LightEx*>(m) : nullptr;
}

MorvekScatterEx* SceneObjectEdits::getScatter(int32_t index) const {
    if (!validObject(tree(), index)) return nullptr;
    MovableObject* m = tree().objects[index].movable;
    return m && m->movableKind() == 2 ? static_cast<MorvekScatterEx*>(m) : nullptr;
}

void SceneObjectEdits::collectLights(TsUtils::Table<LightEx*>& out) const {
    // The lights with an object in the tree, in object order.
    for (int32_t i = 0; i < tree().count(); ++i)
        if (LightEx* light = getLight(i)) out.add(light);
}

void SceneObjectEdits::deleteUnusedAssets(const TsUtils::IntHashSet& assetIds) {
    if (m_scene.materials()) m_scene.materials()->deleteAssetMaterials(m_scene.sceneId(), assetIds);
    m_scene.assets().forgetAssets(assetIds);
}

// An unknown id, or an entry without an asset, gives an empty string and leaves mainScene
// unwritten, so a caller should set its own default first.
TsUtils::CharString SceneObjectEdits::getAssetPath(int32_t assetId, uint8_t* mainScene) const {
    const uint32_t slot = m_scene.assets().assetsById().find(uint32_t(assetId));
    if (slot == m_scene.assets().assetsById().capacity() || !m_scene.assets().assetsById().valueAt(slot))
        return TsUtils::CharString();
    const LoadedAsset& asset = *m_scene.assets().assetsById().valueAt(slot);
    if (mainScene) *mainScene = asset.mainScene;
    return asset.path;
}

}  // namespace nebx
