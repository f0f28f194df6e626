// The scene object tree: every object the user can see, name, select and move (meshes through
// their TLAS instances, lights and scatter objects through their MovableObject, and groups that
// only carry a transform), addressed by object index, TLAS instance id or full path. The
// parent/child and clone relations are links of the scene's node graph; the tree keeps the
// records, names, transforms and look-up maps beside them. GUI thread only, no lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/hash_containers.h"
#include "sdkutils/base/table.h"
#include "src/scene_types/transform.h"

namespace nebx {

class Graph;
class MovableObject;
class TLASWrapper;

// A parent field holding this marks an object added without a place in the hierarchy.
inline constexpr int32_t kNotInHierarchy = INT32_MIN;
// Record flags.
inline constexpr uint32_t kObjectDeleted = 0x1;
inline constexpr uint32_t kObjectUpIsY = 0x2;
// Graph link types: scene links are rebuilt on every load, saved links come from editing.
inline constexpr uint8_t kSavedLink = 0;
inline constexpr uint8_t kSceneLink = 1;

// A transform kept as an orthonormal rotation times an upper-triangular scale-shear, plus the
// translation: the gizmo reads clean axes and repeated edits do not drift.
struct DecomposedTransform {
    TsUtils::Matrix rotation = TsUtils::Matrix::identity();
    TsUtils::Matrix scaleShear = TsUtils::Matrix::identity();
    TsUtils::Vector translation;

    Transform compose() const;
    TsUtils::Matrix linearPart() const;
    // Tests both parts against the identity within 1e-6 and snaps what passes.
    bool isIdentity();
};

// Gram-Schmidt split; a mirror shows as a negative sz. A degenerate 3x3 part keeps the columns
// normalised so far and an identity scale-shear.
DecomposedTransform decomposeTransform(const Transform& t);
// The general 3x4 inverse (cofactors in double); a singular part gives the identity.
Transform inverseTransform(const Transform& t);
// a after b.
Transform multiplyTransforms(const Transform& a, const Transform& b);

struct SceneObjectRecord {
    int32_t parent = -1;       // -1 scene root, kNotInHierarchy detached
    int32_t instanceId = -1;   // TLAS instance, -1 none
    int32_t worldSlot = -1;    // index into the world-transform slots, -1 none
    int32_t nameIndex = -1;
    uint32_t flags = 0;
    float pivot[3] = {0, 0, 0};  // in the object's own coordinates
    // The world transform when worldSlot is -1, else the transform relative to the parent.
    DecomposedTransform stored;
    MovableObject* movable = nullptr;  // owned by the scene

    bool deleted() const { return (flags & kObjectDeleted) != 0; }
};

// TLAS instance id to object index; the first object registered under an id keeps it.
class UidIndexMap {
public:
    // -1 when the id is unknown.
    int32_t find(int32_t instanceId) const {
        const uint32_t at = m_map.find(uint32_t(instanceId));
        return at == m_map.capacity() ? -1 : m_map.valueAt(at);
    }
    void insert(int32_t instanceId, int32_t index) { m_map.insert(uint32_t(instanceId), index); }
    bool erase(int32_t instanceId) { return m_map.erase(uint32_t(instanceId)); }
    void clear() { m_map.clear(); }
    uint32_t count() const { return m_map.count(); }

private:
    TsUtils::IntHashMap<int32_t> m_map{10, 0.8f, 0.25f};
};

// Called for every non-group object whose world transform an edit changed; may be empty.
using TransformCallback = std::function<void(int32_t index, const Transform& world)>;

// One object made by a clone: (new index, source index).
struct ClonePair {
    int32_t clone = -1;
    int32_t source = -1;
};

class SceneObjectTree {
public:
    // Without a graph of the scene the tree keeps one of its own.
    SceneObjectTree();
    explicit SceneObjectTree(Graph& graph);
    ~SceneObjectTree();
    SceneObjectTree(const SceneObjectTree&) = delete;
    SceneObjectTree& operator=(const SceneObjectTree&) = delete;

    Graph& graph() const { return *m_graph; }
    int32_t count() const { return objects.count(); }
    bool inRange(int32_t index) const { return index >= 0 && index < objects.count(); }

    // ---- Building and looking up

    int32_t addObject(const Transform& world, const float pivot[3], const TsUtils::CharString& name,
                      int32_t parent, bool upIsY, int32_t instanceId, uint8_t linkType);
    void connectToParent(int32_t parent, int32_t index, uint8_t linkType);
    // The identity for an index out of range.
    Transform worldTransform(int32_t index) const;
    // A shared empty string for an index out of range.
    const TsUtils::CharString& objectName(int32_t index) const;
    // Parent's path, "/" and the name (no escaping); the bare name at the root; null for a
    // negative index.
    TsUtils::CharString objectPath(int32_t index) const;
    // -1 when no object is registered under the path.
    int32_t findByPath(const char* path) const;
    int32_t instanceOf(int32_t index) const;
    // True for an index out of range and for objects without instance and movable object.
    bool isGroup(int32_t index) const;
    bool isDeleted(int32_t index) const { return !inRange(index) || objects[index].deleted(); }
    // The parent of the object's "parent" link, or -1.
    void childIndices(int32_t index, TsUtils::Table<int32_t>& out, int32_t excluded = -1) const;
    // The object and its descendants depth first, each once; marks (one byte per object,
    // cleared by the caller) are the scene's.
    void collectSubtree(int32_t index, TsUtils::Table<int32_t>& out, bool nonGroupsOnly, uint8_t* marks,
                        int32_t markCount) const;
    // The object with that path, created with any missing groups above it; childExists is
    // set when the found object has a child of exactly that name.
    int32_t findOrCreateByPath(const TsUtils::CharString& path, const TsUtils::CharString& childName,
                               bool* childExists = nullptr);
    // Completes the objects of the new-objects list after a saved scene graph was read.
    void restoreNewObjectLinks(TLASWrapper* tlas);
    // Sets the record's instance and registers it.
    void setInstance(int32_t index, int32_t instanceId);
    // Empties everything; the scene calls it whenever it clears.
    void clear();

    // ---- Editing

    void setWorldTransforms(const TsUtils::Table<int32_t>* ids, const Transform& world,
                            const TransformCallback& callback, bool propagate);
    // mode 1: the object's own axes; any other: world axes.
    void applyDeltaTransform(const TsUtils::Table<int32_t>* ids, const Transform& delta, int32_t mode,
                             const TransformCallback& callback);
    void propagateToChild(int32_t index, const Transform& parentWorld, const TransformCallback& callback);
    void movePivot(int32_t index, const float vector[3], int32_t mode);
    void setTransformAndPivot(int32_t index, const Transform& world, const float pivot[3], int32_t instanceId);
    void recomputeLocalTransforms(int32_t index);
    TsUtils::CharString makeUniqueChildName(int32_t parent, const char* base, const char* format) const;
    TsUtils::CharString makeCopyName(const char* name, int32_t parent) const;
    TsUtils::CharString makeCloneName(const char* name, int32_t source, int32_t parent) const;
    int32_t cloneObject(int32_t source, int32_t parent, bool rename, TLASWrapper* tlas,
                        TsUtils::Table<ClonePair>& pairs);
    bool renameObject(int32_t index, const TsUtils::CharString& name);
    // -1 and null for an index out of range.
    void deleteObject(int32_t index, int32_t& instanceId, MovableObject*& movable);
    void markDeleted(int32_t index);
    // Drops the object's links to its parent; the record keeps its parent field.
    void unlinkFromParent(int32_t index);
    // The loader's merge of a group with its one child: the child (the last record) takes the
    // group's record and name; the group keeps its index and path.
    bool collapseOnlyChild(int32_t group);

    // ---- Forms of the scene's own callers (world records of twelve floats)

    int32_t addObject(const float world[12], const char* name, int32_t parent, int32_t instanceId,
                      uint32_t flags, const float pivot[3] = nullptr);
    // Transform and pivot as loaded; refreshes the local transforms below.
    void updateObject(int32_t index, const float world[12], const float pivot[3], int32_t instanceId);
    // Moves the object; its descendants follow. Ids out of range change nothing.
    void setWorldTransform(int32_t index, const float world[12]);
    void worldRecord(int32_t index, float world[12]) const;
    struct WorldRecord {
        float w[12];
        float operator[](int i) const { return w[i]; }
        const float* data() const { return w; }
    };
    WorldRecord worldRecord(int32_t index) const {
        WorldRecord r;
        worldRecord(index, r.w);
        return r;
    }
    void collectSubtree(int32_t index, std::vector<uint8_t>& marks, TsUtils::Table<int32_t>& out,
                        bool nonGroupsOnly) const;

    TsUtils::Table<SceneObjectRecord> objects{-1};
    TsUtils::Table<DecomposedTransform> worldSlots{-1};
    UidIndexMap instanceMap;
    TsUtils::Table<TsUtils::CharString> names{-1};
    TsUtils::StringHashMap<int32_t> pathMap{10, 0.8f, 0.25f};
    // The objects that transform edits without an explicit list move.
    TsUtils::IntHashSet selection{10, 0.8f, 0.25f};
    int32_t lastSelected = -1;

private:
    void selectTopMost(const TsUtils::Table<int32_t>* ids, TsUtils::Table<int32_t>& out) const;
    void writeWorld(int32_t index, const DecomposedTransform& world);
    int32_t parentLinkOf(int32_t index, uint8_t* linkType) const;
    // propagateToChild with visit marks kept across calls.
    void propagateWith(int32_t index, const Transform& parentWorld, const TransformCallback& callback,
                   std::vector<uint8_t>& marks);
    int32_t rootSourceOf(int32_t index) const;
    int32_t cloneOne(int32_t source, int32_t parent, bool rename, TLASWrapper* tlas,
                     TsUtils::Table<ClonePair>& pairs);

    std::unique_ptr<Graph> m_ownGraph;
    Graph* m_graph = nullptr;
};

}  // namespace nebx
