// The scene's selections and object-level edits (SceneObjectEdits), and what they take: how
// a new object is made, the sender of object moves to a connected live-link client, and the
// instance material reference of a material index.
#pragma once

#include <cstdint>

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/hash_containers.h"
#include "sdkutils/base/table.h"
#include "src/scene/selection.h"

namespace nebx {

class BLASWrapper;
class LightEx;
class MorvekScatterEx;
class MovableObject;
class Scene;
class SceneObjectTree;
class TLASWrapper;
struct Transform;

inline constexpr int32_t kInvalidMaterialIndex = 0x7FFFFFFF;

// The instance material reference of a material index: a scene material (0 to 0xFFFFFF),
// a complemented built-in index, or the "no material" kinds for what is out of range.
uint32_t materialReference(int32_t index);

struct ObjectCreationParams {
    int32_t parent = -1;    // -1: a top-level object
    uint8_t placing = 0;    // put in placing state after creation
    uint8_t temporary = 0;  // also listed among the temporary objects
};

// The second live-link protocol as the object moves reach it.
class ObjectMoveSender {
public:
    virtual ~ObjectMoveSender() = default;
    virtual bool serverRunning() = 0;
    // False when no client is connected or the name is empty; sending then stops.
    virtual bool sendObjectMoved(const char* name, const float translation[3]) = 0;
};

// The scene's part for its two selections (selection.cpp) and its object edits
// (scene_object_operations.cpp), with what the edits track: the objects made after the load,
// the temporary ones among them, the objects whose instance changed and the scatter objects to
// regenerate. Objects are named by their tree index; invalid indices and objects without
// instances are skipped silently.
class SceneObjectEdits {
public:
    explicit SceneObjectEdits(Scene& scene) : m_scene(scene), m_selection(&scene) {}
    SceneObjectEdits(const SceneObjectEdits&) = delete;
    SceneObjectEdits& operator=(const SceneObjectEdits&) = delete;

    // The scene selection: the tree selection's objects with their descendants.
    Selection& selection() { return m_selection; }
    const Selection& selection() const { return m_selection; }
    void expandWithDescendants(const TsUtils::Table<int32_t>& ids, Selection& out) const;
    void selectObjects(const TsUtils::Table<int32_t>& ids, int32_t mode, TsUtils::Table<int32_t>* removed,
                       TsUtils::Table<int32_t>* added);
    void changeSelection(const TsUtils::Table<int32_t>* toRemove, const TsUtils::Table<int32_t>* toAdd);
    // The selection replaced by the parents of its objects, each once (an object without a
    // parent stands for itself).
    void selectParents();
    // Objects whose instance moved or changed material since the dynamic update last ran.
    const TsUtils::IntHashSet& changedObjects() const { return m_changedObjects; }
    TsUtils::IntHashSet& changedObjects() { return m_changedObjects; }
    // The scatter objects whose instances the next procedural update generates again.
    TsUtils::IntHashSet& scatterToRegenerate() { return m_scatterToRegenerate; }
    const TsUtils::IntHashSet& scatterToRegenerate() const { return m_scatterToRegenerate; }
    // ids null: the tree selection. applyObjectTransform also reports the move to the sender.
    void applyObjectTransform(const TsUtils::Table<int32_t>* ids, const float world[12]);
    // Tells a connected live-link client where each object (ids null: of the tree selection)
    // now stands, its world translation.
    void reportObjectMoves(const TsUtils::Table<int32_t>* ids);
    void setObjectTransform(const TsUtils::Table<int32_t>* ids, const float world[12]);
    void onObjectTransformChanged(int32_t index, const float world[12]);
    void moveObjectPivots(const TsUtils::Table<int32_t>* ids, const float offset[3]);
    // The edit forms of the undo actions. ids null: the tree selection. The delta is applied
    // about each object's pivot (mode 1: in the object's own axes); every moved object's
    // instance or light follows, and a connected live-link client is told where each moved
    // object now stands (reportObjectMoves).
    void applyObjectTransform(const TsUtils::Table<int32_t>* ids, const Transform& delta, int32_t mode);
    // vector in world space (mode 1: the object's rotated axes), as SceneObjectTree::movePivot.
    void movePivots(const TsUtils::Table<int32_t>* ids, const float vector[3], int32_t mode);
    // Mode 0 hides, 1 shows keeping the highlight, others show without it; ids null: the
    // scene selection, else the objects with their descendants. Locked instances keep theirs.
    void setObjectsVisible(const TsUtils::Table<int32_t>* ids, uint8_t mode);
    bool setObjectPlacing(int32_t index, bool placing);
    void setSelectionPlacing(bool placing);
    // One material serves every object, else entry i serves object i (objects past the list
    // keep theirs); an empty list does nothing.
    void assignMaterialToObjects(const TsUtils::Table<int32_t>& ids,
                                 const TsUtils::Table<int32_t>& materials);
    // The material (a scene material index; kInvalidMaterialIndex: none) of every instance marked
    // as a thumbnail target, and those targets' object ids.
    void setThumbnailTargetMaterial(int32_t material);
    void collectThumbnailTargets(TsUtils::Table<int32_t>& out) const;
    void setObjectMatte(int32_t index, int32_t matte, int32_t channel);
    void clearMattes();
    void addObjectNode(int32_t& index, const char* name, const ObjectCreationParams& params);
    // Kind 1 a light, kind 2 a scatter object; null for other kinds.
    MovableObject* createObject(int32_t kind, const char* name, const ObjectCreationParams& params);
    // out receives the copies of the top-most selected objects; pairs (when given) one
    // (copy, source) pair of ids for every object made, subtrees included.
    void duplicateSelection(TsUtils::Table<int32_t>& out, TsUtils::Table<int32_t>* pairs = nullptr);
    // ids receives the deleted objects that came from loaded files.
    void deleteObjects(int32_t index, bool withChildren, TsUtils::Table<int32_t>& ids);
    BLASWrapper* removeInstance(int32_t instanceId);
    // touched collects the interchange assets whose structures may all be unused now.
    void releaseBLAS(BLASWrapper* blas, TsUtils::StringHashMap<int32_t>* touched);
    LightEx* getLight(int32_t index) const;
    MorvekScatterEx* getScatter(int32_t index) const;
    void collectLights(TsUtils::Table<LightEx*>& out) const;
    void deleteUnusedAssets(const TsUtils::IntHashSet& assetIds);
    // mainScene (when given) receives whether the asset was loaded as the main scene.
    TsUtils::CharString getAssetPath(int32_t assetId, uint8_t* mainScene = nullptr) const;
    void setObjectMoveSender(ObjectMoveSender* sender) { m_moveSender = sender; }
    // Objects made after the load (not from a file); the graph marks the temporary ones.
    const TsUtils::IntHashSet& newObjects() const { return m_newObjects; }
    // What Scene::clear empties with the content: the changed objects and the scatter objects
    // to regenerate, and later, with the object tree, the selection and the made objects.
    void clearChangedObjects() {
        m_scatterToRegenerate.clear();
        m_changedObjects.clear();
    }
    void clearSelectionAndNewObjects() {
        m_selection.clear();
        m_newObjects.clear();
    }

private:
    void unhighlightSelection();
    void highlightSelection();
    SceneObjectTree& tree() const;
    TLASWrapper* tlas() const;

    Scene& m_scene;
    Selection m_selection;
    TsUtils::IntHashSet m_changedObjects{10, 0.8f, 0.25f};
    TsUtils::IntHashSet m_scatterToRegenerate{10, 0.8f, 0.25f};
    TsUtils::IntHashSet m_newObjects{10, 0.8f, 0.25f};
    ObjectMoveSender* m_moveSender = nullptr;
};

}  // namespace nebx
