// The Node plugins of a tsscene turned into scene content: per node a BLAS of its geometry, one
// top-level instance with the node's transform, material and user information, and an object
// of the object tree under the parent its scene path names. Group nodes (no geometry) become
// objects of their own whose transforms are set once all their children are in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/zelk/value_types.h"
#include "sdkutils/base/char_string.h"
#include "sdkutils/base/error_code.h"
#include "src/scene_types/transform.h"

namespace TsUtils {
class ZelkPlugin;
}

namespace nebx {

class BLASWrapper;
class Scene;
class SceneObjectTree;
class ZelkPluginMap;
struct InstanceUserInfo;
struct TssceneLoad;

// ---- Transforms with offsets in double precision -----------------------------------------

// a after b: matrix a.m * b.m, offset a.m * offset(b) + offset(a), the offsets in double.
TsUtils::Transform composeTransforms(const TsUtils::Transform& a, const TsUtils::Transform& b);
TsUtils::Transform toPreciseTransform(const Transform& t);
Transform toSceneTransform(const TsUtils::Transform& t);
// The named transform parameter at the time with its offset in double precision (the
// declaration's default, else the identity, when the plugin does not set it).
TsUtils::Transform readPluginTransform(TsUtils::ZelkPlugin* plugin, const char* name, double time = 0.0);

// True when the named parameter has two or more keys.
bool isPluginParamAnimated(TsUtils::ZelkPlugin* plugin, const char* name);

// ---- Animation links ------------------------------------------------------------------------

class AnimDestinationBase;
class AnimSequence;
class AnimSequenceManager;
class AnimatedParamList;
struct FrameSettings;
struct SceneAnimDestinations;

// What a converter needs to link the load's animated parameters to the scene's animation.
struct AnimationLinks {
    AnimSequenceManager* sequences = nullptr;
    SceneAnimDestinations* destinations = nullptr;
    AnimatedParamList* params = nullptr;
    const FrameSettings* settings = nullptr;

    // The sequence of the plugin's animated parameter, now driving the destination; null when
    // the parameter has none, and the destination is released. post and pre (may be null)
    // apply to transform values; a record of 0 or more reads that record of an instancer.
    AnimSequence* link(TsUtils::ZelkPlugin* plugin, const char* name, int32_t kind,
                       const TsUtils::Transform* post, const TsUtils::Transform* pre,
                       AnimDestinationBase* destination, int32_t record = -1, int32_t recordId = -1) const;
};
// Makes the scene's animation on first use (a new main file starts afresh) and the load's list
// of animated parameters, and marks the scene's animation for evaluation when its time is set. False,
// leaving links empty, when the load records no animation: animation off, a file of one frame,
// a live-link load.
bool prepareAnimationLinks(Scene& scene, TssceneLoad& load, AnimationLinks& links);
// Forgets the scene's animation when it was made for content that is gone: another main file,
// or none since the scene was cleared.
void dropStaleAnimation(Scene& scene);
// The scene's animation at a time in seconds; true when anything was applied.
bool evaluateSceneAnimation(Scene& scene, double seconds, int32_t mask = 255);
// The same for a scene whose loads linked animated parameters; false for any other.
bool evaluateLinkedAnimation(Scene& scene, double seconds, int32_t mask = 255);

// ---- The geometry step ---------------------------------------------------------------------

// What the geometry of one node gives the node conversion.
struct NodeGeometry {
    BLASWrapper* blas = nullptr;
    Transform transform;        // the geometry's own transform, applied before the node's
    bool animated = false;      // the geometry varies over time
    bool framePattern = false;  // a proxy file named by a frame pattern
    TsUtils::ErrorCode error;
};

using NodeGeometryLoader = void (*)(Scene& scene, TsUtils::ZelkPlugin* geometry, double time,
                                    TssceneLoad& load, NodeGeometry& out);
// The loader every node conversion uses from now on; null restores the default, which loads
// static meshes and proxy files.
void setNodeGeometryLoader(NodeGeometryLoader loader);
NodeGeometryLoader nodeGeometryLoader();

// ---- Names and hierarchy -------------------------------------------------------------------

// The node's name (string 0 of "scene_name", else the plugin's name) and scene path (string 1).
void getNodeSceneNames(TsUtils::ZelkPlugin* node, TsUtils::CharString* name, TsUtils::CharString* scenePath);

// The group objects of one node loop: which node made which object and which objects are the
// children of which, so that groups get their transforms once their children are in.
class NodeHierarchyMap {
public:
    struct Entry {
        TsUtils::ZelkPlugin* plugin = nullptr;
        std::vector<Entry*> children;
        int32_t parentId = -1;
        int32_t id = -1;
    };

    NodeHierarchyMap(SceneObjectTree& tree, int32_t rootId);
    NodeHierarchyMap(const NodeHierarchyMap&) = delete;
    NodeHierarchyMap& operator=(const NodeHierarchyMap&) = delete;

    void addNode(TsUtils::ZelkPlugin* plugin, int32_t parentId, int32_t id);
    void addChild(int32_t parentId, Entry* entry);
    // Writes the transform of every group node (L after the node's transform when L is given)
    // into its object, children before parents.
    void applyGroupTransforms(const Transform* loadTransform);

    // -1 when the node has no object here.
    int32_t idOf(TsUtils::ZelkPlugin* plugin) const;
    const Entry* entry(int32_t id) const;
    const Entry* root() const { return m_root; }

private:
    SceneObjectTree& m_tree;
    std::unordered_map<int32_t, std::unique_ptr<Entry>> m_byId;
    std::unordered_map<const TsUtils::ZelkPlugin*, int32_t> m_byPlugin;
    Entry* m_root = nullptr;
};

// ---- Conversion ----------------------------------------------------------------------------

// What the placement of a mesh light's own mesh reports: the mesh, the object it went under
// (-1: none), and why there is none.
struct MeshLightPlacement {
    int32_t existing = -1;  // the light's instance, which takes the mesh again
    BLASWrapper* blas = nullptr;
    int32_t objectId = -1;
    TsUtils::CharString error;
};

// The node conversion of one load. Single operations (one node, one instance) may be called
// on their own, as the live sync and the instancer conversion do; loadNodes runs them all.
class NodeConversion {
public:
    NodeConversion(Scene& scene, TssceneLoad& load);
    NodeConversion(const NodeConversion&) = delete;
    NodeConversion& operator=(const NodeConversion&) = delete;
    ~NodeConversion();

    void loadNode(TsUtils::ZelkPlugin* node);
    // The instance id, or -1 when no instance was made.
    int32_t createNodeInstance(TsUtils::ZelkPlugin* plugin, const char* name, int32_t parentId,
                               const Transform& parentTransform, TsUtils::ZelkPlugin* material,
                               const InstanceUserInfo* info, MeshLightPlacement* meshLight = nullptr);
    // A "LightMesh" plugin's mesh, placed like a node's with its emissive material; its
    // failures are left to the light import to report, and it counts as a light, not a node.
    int32_t placeMeshLight(TsUtils::ZelkPlugin* plugin, MeshLightPlacement& placement);
    // The node's name and the object under which it goes; records whether that name already
    // exists there.
    void resolveNodeParent(TsUtils::ZelkPlugin* node, TsUtils::CharString& name, int32_t& parentId);

    // The next instance is placed as a new object, whatever objects of its name exist (the
    // instancers' instances).
    void clearNameExists() { m_nameExists = false; }
    // Set while an instancer places its instances (which are never looked up by path).
    bool setPlacingInstances(bool on) {
        const bool was = m_placingInstances;
        m_placingInstances = on;
        return was;
    }
    // What moves the instances placed next: the record of a keyed instancer (its keys placed
    // by parent, the instancer's own placement as at time 0), else the keyed node that places
    // the instancer (its keys before the record's world transform as at time 0). Nothing when
    // both are null.
    struct KeyedRecord {
        TsUtils::ZelkPlugin* instancer = nullptr;
        int32_t record = -1;
        int32_t id = -1;  // the record's instance id when the instancer's ids are unique, else -1
        Transform parent;
        TsUtils::ZelkPlugin* node = nullptr;
        Transform recordWorld;
    };
    KeyedRecord setKeyedRecord(const KeyedRecord& record) {
        const KeyedRecord was = m_keyedRecord;
        m_keyedRecord = record;
        return was;
    }
    // The node whose keyed transform places the instancer loadNode expands, or null.
    TsUtils::ZelkPlugin* keyedPlacement() const { return m_keyedPlacement; }

    // Hierarchy mode: the map lives while the node loop runs.
    void openHierarchy();
    void closeHierarchy();
    NodeHierarchyMap* hierarchy() const { return m_hierarchy.get(); }

    // The object of a full path ("Group/Sub/Box"), -1 when none.
    int32_t findObjectByPath(const std::string& path) const;
    // Finds or creates every object along the path; the id of its last object.
    int32_t findOrCreatePath(const std::string& path);
    std::string objectPath(int32_t id) const;

private:
    int32_t addObject(const Transform* world, const char* name, int32_t parentId, int32_t instanceId,
                      const float* pivot = nullptr);
    // Links the plugin's animated "transform" (or, for a record of 0 or more, that record of
    // its "instances") to an instance and/or object destination.
    bool linkTransform(TsUtils::ZelkPlugin* plugin, const Transform& post, const Transform* pre,
                       int32_t objectId, int32_t instanceId, int32_t record = -1, int32_t recordId = -1);

    Scene& m_scene;
    TssceneLoad& m_load;
    std::unique_ptr<NodeHierarchyMap> m_hierarchy;
    bool m_nameExists = false;
    bool m_placingInstances = false;
    KeyedRecord m_keyedRecord;
    TsUtils::ZelkPlugin* m_keyedPlacement = nullptr;
};

// "N nodes, N lights, N meshes, N faces" of the scene so far.
std::string statisticsText(const Scene& scene);

// Converts every Node plugin of the load, in file order, with progress and timing.
void loadNodes(Scene& scene, const ZelkPluginMap& map, TssceneLoad& load);

}  // namespace nebx
