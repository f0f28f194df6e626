/*
 * Turns the Node plugins of a parsed file into instances and tree objects. loadNodes walks the
 * plugins and hands them to NodeConversion::loadNode, which sends a node to an instancer, to a
 * ray-server file, to createNodeInstance or into a group object. createNodeInstance joins
 * geometry, transforms, material, tree object and animation links for one placement, and serves
 * mesh lights as well. Group transforms wait until the loop is over, because NodeHierarchyMap must
 * know a group's children first. Animation links are shared through the scene and are dropped when
 * its main asset changes.
 */
#include "src/import/node_conversion.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/zelk/plugin_parameter.h"
#include "platform/zelk/zelk_plugin.h"
#include "sdkutils/base/plugin_base.h"
#include "sdkutils/base/timers_locks.h"
#include "sdkutils/log/log.h"
#include "sdkutils/proxy/def_mesh_file.h"
#include "src/import/geometry_plugins.h"
#include "src/import/import_state.h"
#include "src/import/import_util.h"
#include "src/import/instancers.h"
#include "src/import/nested_scenes.h"
#include "src/import/scene_settings.h"
#include "src/import/tsmat_loading.h"
#include "src/import/tsscene_loader.h"
#include "src/import/user_attributes.h"
#include "src/import/zelk_plugin_map.h"
#include "src/keyframes/anim_sequence.h"
#include "src/materials/animated_param.h"
#include "src/plugin_params/plugin_param_access.h"
#include "src/scene/anim_destinations.h"
#include "src/scene/material_services.h"
#include "src/scene/scene.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx {

using TsUtils::CharString;
using TsUtils::Vector;
using TsUtils::ZelkPlugin;

namespace {

// ---- The geometry step ---------------------------------------------------------------------

// Static meshes through background tasks, proxy files through the proxy loader.
void loadNodeGeometry(Scene& scene, ZelkPlugin* geometry, double time, TssceneLoad& load, NodeGeometry& out) {
    Scene::LoadTempData& ctx = load.ctx;
    LoadGeometryResult request(ctx.blases);
    // The request carries the load's context in and brings back whether the geometry is animated,
    // whether it is a frame pattern, and its error.
    request.load = &ctx;
    out.blas = loadGeometryPlugin(scene, geometry, time, ctx.asset, request, out.transform);
    out.animated = request.animated != 0;
    out.framePattern = request.framePattern != 0;
    out.error = request.error;
    // A loader that returns nothing and gives no reason gets an error here, so that
    // createNodeInstance has something to put in its warning.
    if (!out.blas && !out.error.isError())
        out.error = geometry ? TsUtils::makeError("nebx::Scene::loadGeometryPlugin", 1,
                                                  "Geometry of type %s cannot be loaded",
                                                  TsUtils::getPluginTypeName(geometry))
                             : TsUtils::makeError("nebx::Scene::loadGeometryPlugin", 1, "No geometry");
}

// One pointer for the whole process: createNodeInstance calls through it for nodes and mesh lights
// alike, whichever scene they belong to.
NodeGeometryLoader g_geometryLoader = loadNodeGeometry;

// ---- Helpers -------------------------------------------------------------------------------

// The node's "pivot_offset", when it has a value.
bool pivotOffset(ZelkPlugin* plugin, Vector& out) {
    const int32_t index = findPluginParamIndex(plugin, "pivot_offset");
    // Without a value, out is left as it was, so callers set their own default first or do not
    // read it.
    if (!pluginParamValue(plugin, index)) return false;
    out = getPluginParamVector(plugin, index);
    return true;
}

// The first element of the transform that is not a finite number (the matrix by columns,
// then the offset), or -1.
int32_t firstNonFiniteElement(const TsUtils::Transform& t, double& value) {
    // Elements 0 to 8 are the matrix and 9 to 11 the offset, so element 10 is the y offset. The
    // value that was tested goes out as well, for the warning to print.
    for (int32_t i = 0; i < 12; ++i) {
        value = i < 9 ? double(t.matrix.m[i]) : t.offset[i - 9];
        if (!std::isfinite(value)) return i;
    }
    return -1;
}

// A transform that is not finite places the instance nowhere (the top-level build drops it
// without a word): the node is skipped with a warning instead, and counted as dropped.
bool placeable(ZelkPlugin* node, const TsUtils::Transform& t, SceneLoadStats& stats) {
    double value = 0;
    // Called twice for a placement: on the node's own transform before any geometry is loaded, and
    // on the composed one after it has been narrowed to floats.
    const int32_t element = firstNonFiniteElement(t, value);
    if (element < 0) return true;
    logWarning("Node '%s' has a transform that is not finite (element %d is %g), skipping it!",
               node && node->getPluginName() ? node->getPluginName() : "", element, value);
    stats.countDropped();
    return false;
}

// Whether the structure build can invert the placed transform, as it must to trace the
// instance: a zero scale on any axis, or one so small that its inverse overflows a float,
// leaves the instance out of every render without a word.
bool invertible(const TsUtils::Transform& t) {
    const float* m = t.matrix.m;  // by columns
    // The letters name the matrix row by row (a, b, c is the first row) although it is stored by
    // columns. Doubles keep small scales alive: a scale of 1e-20 on each axis has a determinant of
    // about 1e-60, which a float would round to zero.
    const double a = m[0], b = m[3], c = m[6], d = m[1], e = m[4], f = m[7], g = m[2], h = m[5], i = m[8];
    const double A = e * i - f * h, B = f * g - d * i, C = d * h - e * g;
    const double det = a * A + b * B + c * C;
    if (det == 0.0 || !std::isfinite(det)) return false;
    // By rows, so that entry 3 * r + k over the determinant is row r, column k of the inverse.
    const double adjugate[9] = {A, c * h - b * i, b * f - c * e, B, a * i - c * g, c * d - a * f,
                                C, b * g - a * h, a * e - b * d};
    for (int r = 0; r < 3; ++r) {
        // The offset of the inverse, minus the inverse matrix times the offset, has to fit a float
        // too. With a scale of 1e-30 the matrix part is 1e30 and passes, but an offset of 1e10
        // makes the move 1e40, which does not.
        double move = 0;
        for (int k = 0; k < 3; ++k) {
            const double v = adjugate[3 * r + k] / det;
            // Tested as a float, since the double result is still finite where the float is not: a
            // scale of 1e-39 inverts to 1e39, above the largest float of about 3.4e38.
            if (!std::isfinite(float(v))) return false;
            move -= v * t.offset[k];
        }
        if (!std::isfinite(float(move))) return false;
    }
    return true;
}

uint32_t materialWordOf(int32_t index) {
    // Tested before the sign, which would otherwise take the invalid index for a real material.
    if (index == INVALID_MATERIAL) return kMaterialScene | kMaterialNone;
    return index >= 0 ? sceneMaterialWord(index) : builtInMaterialWord(index);
}

// Mesh and face counters grow on the background mesh tasks while nodes are converted.
int64_t backgroundCounter(const int64_t& counter) {
    // The atomic read keeps a value from being seen half written. The relaxed order promises
    // nothing between two counters, so meshes and faces may come from slightly different moments,
    // which is good enough for a progress text. The cast is needed because the atomic reference is
    // to a non-const integer.
    return std::atomic_ref<int64_t>(const_cast<int64_t&>(counter)).load(std::memory_order_relaxed);
}

}  // namespace

// ---- Animation links ------------------------------------------------------------------------

namespace {

// Destinations belong to the main asset the scene had when they were made. The separate flag is
// needed because an empty weak pointer also counts as expired: without it, destinations made
// before there was a main asset would look stale at once.
bool animationIsStale(const Scene& scene) {
    const SceneAnimDestinations* d = scene.animationState().animDestinations();
    if (!d) return false;
    if (!d->hadMainAsset) return scene.mainAsset() != nullptr;
    return d->mainAsset.expired() || d->mainAsset.lock() != scene.mainAsset();
}

}  // namespace

// Called ahead of evaluating, linking and loading, so that sequences bound to an earlier main
// asset do not drive the instances of the present one.
void dropStaleAnimation(Scene& scene) {
    if (!animationIsStale(scene)) return;
    scene.animationState().releaseSequences();
}

bool evaluateSceneAnimation(Scene& scene, double seconds, int32_t mask) {
    dropStaleAnimation(scene);
    const SceneAnimationState& animation = scene.animationState();
    if (!animation.animation()) return false;
    // Keys are sampled by frame, so seconds are multiplied by the frame rate: 2 seconds at 24
    // frames per second evaluates frame 48. 24 also stands in when no destinations have been made.
    const double fps = animation.animDestinations() ? animation.animDestinations()->framesPerSecond : 24.0;
    return animation.animation()->evaluate(seconds * fps, mask);
}

// Looks the import state up without creating it, so that a scene nothing was imported into stays
// untouched. The flag is set by prepareAnimationLinks.
bool evaluateLinkedAnimation(Scene& scene, double seconds, int32_t mask) {
    const SceneImportState* state = findSceneImportState(scene);
    return state && state->animationLinked && evaluateSceneAnimation(scene, seconds, mask);
}

// Takes over the destination whatever happens: it goes to the sequence, or is released here when
// there is none. Callers can therefore pass a new object straight in and must not use it after a
// null result.
AnimSequence* AnimationLinks::link(ZelkPlugin* plugin, const char* name, int32_t kind,
                                   const TsUtils::Transform* post, const TsUtils::Transform* pre,
                                   AnimDestinationBase* destination, int32_t record, int32_t recordId) const {
    AnimatedParamLink* l =
        params->addParam(plugin, name, sequences, *settings, kind, post, pre, record, recordId);
    if (!l || !l->sequence) {
        destination->release();
        return nullptr;
    }
    l->sequence->setDestination(destination);
    return l->sequence;
}

// Run before each link rather than once per load. The managers are made on first need, so a scene
// without keys does not get any, and later calls find them in place. On false the links are empty
// and must not be used.
bool prepareAnimationLinks(Scene& scene, TssceneLoad& load, AnimationLinks& links) {
    links = AnimationLinks{};
    Scene::LoadTempData& ctx = load.ctx;
    if (!scene.animationEnabled() || !load.frameSettings.animated) return false;
    if (ctx.asset && !ctx.asset->notLiveLink) return false;
    dropStaleAnimation(scene);
    SceneAnimationState& animation = scene.animationState();
    if (!animation.animation()) animation.setAnimation(std::make_shared<AnimSequenceManager>());
    if (!animation.animDestinations()) {
        auto destinations = std::make_shared<SceneAnimDestinations>();
        // This pair is what animationIsStale compares later, so both are taken together at the
        // moment the destinations are made.
        destinations->mainAsset = scene.mainAsset();
        destinations->hadMainAsset = scene.mainAsset() != nullptr;
        destinations->releaseList = [](AnimSequenceManager& sequences, SceneAnimDestinations::List& list) {
            sequences.releaseDestinations(list);
        };
        animation.setAnimDestinations(std::move(destinations));
    }
    // Only a load that brings a new scene sets the rate; one in another mode leaves it as it is.
    // The test for a positive duration keeps the division in range: 0.04 seconds per frame gives
    // 25.
    if (load.mode() == kLoadNewScene && load.frameSettings.secondsPerFrame > 0.0)
        animation.animDestinations()->framesPerSecond = 1.0 / load.frameSettings.secondsPerFrame;
    sceneImportState(scene).animationLinked = 1;
    if (!ctx.animatedParams) ctx.animatedParams = std::make_shared<AnimatedParamList>();
    if (!ctx.frameSettings) ctx.frameSettings = std::make_shared<FrameSettings>(load.frameSettings);
    links.sequences = animation.animation();
    links.destinations = animation.animDestinations();
    // Both are borrowed, the list from the load's context and the settings from the load itself,
    // so the links are good only while that load lives.
    links.params = ctx.animatedParams.get();
    links.settings = &load.frameSettings;
    return true;
}

// ---- Transforms ----------------------------------------------------------------------------

TsUtils::Transform composeTransforms(const TsUtils::Transform& a, const TsUtils::Transform& b) {
    // The result applies b first and then a: matrix A times B, offset a plus A times b's offset.
    // If a scales by 2 and moves by (10, 0, 0) and b moves by (1, 0, 0), the offset is (12, 0, 0).
    // Sums run in double; the matrix is rounded to float at the end, the offset is not.
    const float* am = a.matrix.m;
    const float* bm = b.matrix.m;
    TsUtils::Transform r;
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row) {
            double s = 0;
            for (int k = 0; k < 3; ++k) s += double(am[3 * k + row]) * bm[3 * c + k];
            r.matrix.m[3 * c + row] = float(s);
        }
    for (int row = 0; row < 3; ++row) {
        double s = a.offset[row];
        for (int k = 0; k < 3; ++k) s += double(am[3 * k + row]) * b.offset[k];
        r.offset[row] = s;
    }
    return r;
}

TsUtils::Transform toPreciseTransform(const Transform& t) {
    TsUtils::Transform r;
    r.matrix = TsUtils::toMatrix3f(t.m);
    r.offset[0] = t.offs.x, r.offset[1] = t.offs.y, r.offset[2] = t.offs.z;
    return r;
}

// Offsets lose precision here, 16777217 becoming 16777216 as a float, so transforms are composed
// in the precise form first and narrowed once at the end.
Transform toSceneTransform(const TsUtils::Transform& t) {
    Transform r;
    r.m = TsUtils::toMatrix(t.matrix);
    r.offs = TsUtils::Vector{float(t.offset[0]), float(t.offset[1]), float(t.offset[2])};
    return r;
}

// Reads the parameter's value directly where it can, which keeps the offset in double precision;
// the fallback goes through the float Transform. An empty value list has no element 0 to read and
// takes the fallback too.
TsUtils::Transform readPluginTransform(ZelkPlugin* plugin, const char* name, double time) {
    const int32_t index = findPluginParamIndex(plugin, name);
    if (isPluginParamValid(plugin, index)) {
        TsUtils::ZelkPluginParameter* value = pluginParamValue(plugin, index);
        if (value && value->getCount(time) != 0) return value->getTransform(0, time);
    }
    return toPreciseTransform(getPluginParamTransform(plugin, index, nullptr, time));
}

bool isPluginParamAnimated(ZelkPlugin* plugin, const char* name) {
    return isPluginParamAnimated(plugin, findPluginParamIndex(plugin, name));
}

// ---- Geometry step -------------------------------------------------------------------------

void setNodeGeometryLoader(NodeGeometryLoader loader) {
    // A null loader brings the default back, so the pointer can be called without a check.
    g_geometryLoader = loader ? loader : loadNodeGeometry;
}
NodeGeometryLoader nodeGeometryLoader() { return g_geometryLoader; }

// ---- Names ---------------------------------------------------------------------------------

void getNodeSceneNames(ZelkPlugin* node, CharString* name, CharString* scenePath) {
    // The list holds the display name first and the scene path second. Either output may be null
    // when the caller has no use for it. An empty display name falls back on the plugin's own
    // name.
    const int32_t index = findPluginParamIndex(node, "scene_name");
    if (name) {
        const char* n = getPluginParamString(node, index, 0);
        if (!*n && node && node->getPluginName()) n = node->getPluginName();
        *name = n;
    }
    if (scenePath) *scenePath = getPluginParamString(node, index, 1);
}

// ---- Hierarchy map -------------------------------------------------------------------------

NodeHierarchyMap::NodeHierarchyMap(SceneObjectTree& tree, int32_t rootId) : m_tree(tree) {
    // The root entry is there from the start, so the walk in addChild has a place to end. Its id
    // can be -1 when the load has no root object. Entries are held by pointer, so m_root and the
    // child lists stay good while the map grows.
    auto root = std::make_unique<Entry>();
    root->id = rootId;
    m_root = root.get();
    m_byId.emplace(rootId, std::move(root));
}

void NodeHierarchyMap::addNode(ZelkPlugin* plugin, int32_t parentId, int32_t id) {
    auto found = m_byId.find(id);
    // An entry can exist already without a plugin, when addChild made it as a link in the chain
    // above some child. It then only receives its plugin; it is linked to its parent by now, and
    // linking again would list it twice.
    if (found != m_byId.end()) {
        found->second->plugin = plugin;
        if (plugin) m_byPlugin[plugin] = id;
        return;
    }
    auto entry = std::make_unique<Entry>();
    entry->plugin = plugin;
    entry->parentId = parentId;
    entry->id = id;
    Entry* e = entry.get();
    m_byId.emplace(id, std::move(entry));
    if (plugin) m_byPlugin[plugin] = id;
    addChild(parentId, e);
}

// With root 5, adding object 9 under 8, whose own parent is 5, first makes an entry for 8 that
// holds 9 and then hangs 8 under 5. Entries made this way have no plugin until addNode brings one.
void NodeHierarchyMap::addChild(int32_t parentId, Entry* entry) {
    // Builds the chain of entries up to one that exists.
    while (true) {
        auto found = m_byId.find(parentId);
        if (found != m_byId.end()) {
            found->second->children.push_back(entry);
            return;
        }
        auto parent = std::make_unique<Entry>();
        parent->id = parentId;
        parent->parentId = parentId >= 0 && parentId < m_tree.count() ? m_tree.objects[parentId].parent : -1;
        parent->children.push_back(entry);
        // Taken before the move below, which leaves the local pointer empty. The new entry is the
        // child to be hung in the next round.
        entry = parent.get();
        m_byId.emplace(parentId, std::move(parent));
        // The top of the tree (-1) has no parent; a record that is its own parent ends the walk too.
        if (parentId < 0 || entry->parentId == parentId) return;
        parentId = entry->parentId;
    }
}

void NodeHierarchyMap::applyGroupTransforms(const Transform* loadTransform) {
    // An explicit stack instead of recursion, so that a deep hierarchy cannot exhaust the call
    // stack. next is the child to visit when the entry is on top again.
    struct Frame {
        Entry* entry;
        size_t next;
    };
    std::vector<Frame> stack{{m_root, 0}};
    const TsUtils::Transform L = loadTransform ? toPreciseTransform(*loadTransform) : TsUtils::Transform{};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < top.entry->children.size()) {
            // The child is fetched and the counter advanced before the push, because the push may
            // move the vector's storage and leave top pointing at nothing.
            Entry* child = top.entry->children[top.next++];
            stack.push_back(Frame{child, 0});
            continue;
        }
        Entry* e = top.entry;
        stack.pop_back();
        // Only an entry with both children and a plugin is a group to set. The root belongs to the
        // load, and an entry made merely to complete a chain has no transform to read.
        if (e == m_root || e->children.empty() || !e->plugin) continue;
        if (e->id < 0 || e->id >= m_tree.count()) continue;
        TsUtils::Transform t = readPluginTransform(e->plugin, "transform");
        // Only the load's transform is put in front, not the parent group's: a node's transform
        // already counts from the file's origin, and multiplying the parents in would apply them
        // twice.
        if (loadTransform) t = composeTransforms(L, t);
        const SceneObjectRecord& object = m_tree.objects[e->id];
        // A pivot the object already has wins; the node's "pivot_offset" fills in only for one
        // that is all zero.
        float pivot[3] = {object.pivot[0], object.pivot[1], object.pivot[2]};
        Vector v;
        if (pivot[0] == 0 && pivot[1] == 0 && pivot[2] == 0 && pivotOffset(e->plugin, v))
            pivot[0] = v.x, pivot[1] = v.y, pivot[2] = v.z;
        m_tree.setTransformAndPivot(e->id, toSceneTransform(t), pivot, -1);
    }
    // The groups' world transforms are in: the children's local transforms follow them.
    if (m_tree.inRange(m_root->id)) {
        m_tree.recomputeLocalTransforms(m_root->id);
    } else {
        // With no root object there is no record to start from, so the update starts at the
        // top-level entries one by one.
        for (const Entry* child : m_root->children) m_tree.recomputeLocalTransforms(child->id);
    }
}

int32_t NodeHierarchyMap::idOf(ZelkPlugin* plugin) const {
    auto found = m_byPlugin.find(plugin);
    return found == m_byPlugin.end() ? -1 : found->second;
}

const NodeHierarchyMap::Entry* NodeHierarchyMap::entry(int32_t id) const {
    auto found = m_byId.find(id);
    return found == m_byId.end() ? nullptr : found->second.get();
}

// ---- Conversion ----------------------------------------------------------------------------

NodeConversion::NodeConversion(Scene& scene, TssceneLoad& load) : m_scene(scene), m_load(load) {}

NodeConversion::~NodeConversion() = default;

std::string NodeConversion::objectPath(int32_t id) const {
    return std::string(m_scene.objectTree().objectPath(id).c_str());
}

int32_t NodeConversion::findObjectByPath(const std::string& path) const {
    return m_scene.objectTree().findByPath(path.c_str());
}

// A null world gives the identity. Group nodes are added that way and get their real transform
// from applyGroupTransforms after the last node.
int32_t NodeConversion::addObject(const Transform* world, const char* name, int32_t parentId,
                                  int32_t instanceId, const float* pivot) {
    return m_scene.objectTree().addObject(world ? *world : Transform::identity(), pivot,
                                          CharString(name ? name : ""), parentId, m_load.ctx.upAxisY != 0,
                                          instanceId, kSceneLink);
}

int32_t NodeConversion::findOrCreatePath(const std::string& path) {
    // An empty path means no parent. Any other path has its absent objects created on the way.
    if (path.empty()) return -1;
    return m_scene.objectTree().findOrCreateByPath(CharString(std::string_view(path)), CharString());
}

// Open only while loadNodes runs in hierarchy mode. Other callers convert without a map, which is
// why its uses check the pointer first.
void NodeConversion::openHierarchy() {
    m_hierarchy = std::make_unique<NodeHierarchyMap>(m_scene.objectTree(), m_load.ctx.rootObject);
}
void NodeConversion::closeHierarchy() { m_hierarchy.reset(); }

// Also leaves m_nameExists behind for createNodeInstance, so the two must be called as a pair for
// the same node. With a root path of "left" and a scene path of "scene/a/b/box" the parent path is
// "left/a/b"; the last part is the node itself and is cut off.
void NodeConversion::resolveNodeParent(ZelkPlugin* node, CharString& name, int32_t& parentId) {
    CharString scenePath;
    getNodeSceneNames(node, &name, &scenePath);
    parentId = m_load.ctx.rootObject;
    const std::string prefix(m_load.rootPath.c_str());
    std::string parentPath = prefix;
    const char* path = scenePath.c_str();
    if (std::string_view(path).starts_with("scene/")) {
        const char* last = std::strrchr(path + 6, '/');
        // "scene/box" has no further slash, so the node sits directly under the load's root.
        if (last) {
            const std::string dir(path + 6, size_t(last - (path + 6)));
            if (!dir.empty()) parentPath = prefix.empty() ? dir : prefix + "/" + dir;
        }
    }
    m_nameExists = false;
    if (!m_scene.hierarchyMode()) return;
    if (!parentPath.empty()) {
        // Creates the parents that are not there yet, so a node may come before its group in the
        // file; loadNode finds the group's object by path later.
        parentId = findOrCreatePath(parentPath);
        m_nameExists = findObjectByPath(parentPath + "/" + name.c_str()) >= 0;
    } else {
        m_nameExists = findObjectByPath(name.c_str()) >= 0;
    }
}

// Returns the instance id, or -1 when nothing was placed. A given info means that the caller
// places an instancer's record. A given meshLight means that a light wants its mesh: errors then
// go to the placement instead of the log, and an instance it already has can be used again.
int32_t NodeConversion::createNodeInstance(ZelkPlugin* plugin, const char* name, int32_t parentId,
                                           const Transform& parentTransform, ZelkPlugin* material,
                                           const InstanceUserInfo* info, MeshLightPlacement* meshLight) {
    Scene::LoadTempData& ctx = m_load.ctx;
    ZelkPlugin* geometry = getPluginParamPluginByName(plugin, "geometry");

    // A load that repeats its own frame range samples its geometry at the remapped frame.
    const FrameSettings& frames = m_load.frameSettings;
    double time = ctx.time;
    if (frames.animationOverride)
        time = float(TsUtils::getAnimatedFrame(float(time), frames.animationType, frames.start, frames.length,
                                               frames.offset, frames.speed, nullptr));

    const TsUtils::Transform T = readPluginTransform(plugin, "transform");
    // Checked before the geometry, so that no mesh is read for a node that cannot be placed.
    if (!placeable(plugin, T, m_scene.stats())) return -1;

    NodeGeometry geom;
    g_geometryLoader(m_scene, geometry, time, m_load, geom);
    // A mesh read that the load's stop ended is no fault of the node or its file.
    if (!geom.blas && m_scene.loadShares().stopAsked()) return -1;
    if (!geom.blas && geom.framePattern && geom.error.isError() && m_scene.tlas() && !meshLight) {
        // One frame's file of a pattern is missing (a file that failed before says so with the
        // code of an absent geometry): the node stays on an empty structure, so that the
        // frames whose files exist show it as the sequence reaches them.
        geom.blas = m_scene.tlas()->addBLAS(CharString(import_util::nameOf(geometry)), nullptr);
        ctx.blases.add(geom.blas);
        // The frame is named here; its later evaluations are not named again.
        sceneImportState(m_scene).firstMissingFrame(geometry, time);
        logWarning("Geometry '%s' cannot be loaded at frame %g, it is not shown at that frame! (%s)",
                   import_util::nameOf(geometry), std::floor(time + 0.5),
                   import_util::errorChain(geom.error).c_str());
        m_scene.stats().countChanged();
    }
    if (!geom.blas || !m_scene.tlas()) {
        // The light's caller does the reporting, so the message is handed over and nothing is
        // logged or counted here. For an absent geometry the error stays empty, as placeMeshLight
        // set it.
        if (meshLight) {
            if (geom.error.getCode() != kGeometryAbsent && geom.error.first())
                meshLight->error = geom.error.first()->message;
            return -1;
        }
        // Passed over without a warning and without counting a drop, unlike the failure below.
        if (geom.error.getCode() == kGeometryAbsent) return -1;
        logWarning("Node '%s' is missing its geometry or it cannot be loaded, skipping it! (%s)",
                   plugin && plugin->getPluginName() ? plugin->getPluginName() : "",
                   import_util::errorChain(geom.error).c_str());
        m_scene.stats().countDropped();
        return -1;
    }

    // L after P after T after G, the offsets in double precision.
    const TsUtils::Transform G = toPreciseTransform(geom.transform);
    TsUtils::Transform placed = composeTransforms(T, G);
    // Each step puts the next transform in front of what is placed so far, so the load's transform
    // acts last. With G and P as identity, a T of (0, 0, 1) and an L of (-3, 0, 0) end at (-3, 0,
    // 1).
    placed = composeTransforms(toPreciseTransform(parentTransform), placed);
    placed = composeTransforms(toPreciseTransform(m_load.rootTransform), placed);
    const Transform world = toSceneTransform(placed);
    // Checked again because finite parts can still compose to something that is not: an offset of
    // 1e39 is fine as a double and infinite as a float.
    if (!placeable(plugin, toPreciseTransform(world), m_scene.stats())) return -1;
    // Kept, so that a new scale from the editor or the animation shows it again. Only a node's
    // own still placement is warned of: an instancer's record scaled to nothing (a particle not
    // yet born, or gone) and a node whose keys scale it up later are meant so, and each record
    // would repeat the warning under the name of the node it places.
    const bool fromFile = !ctx.asset || ctx.asset->notLiveLink;
    // The keys of a live-link asset are not linked, so its node counts as still even when its
    // transform has keys.
    const bool keyed =
        m_scene.animationEnabled() && fromFile &&
        (m_keyedRecord.instancer || m_keyedRecord.node || isPluginParamAnimated(plugin, "transform"));
    if (!info && !keyed && !invertible(toPreciseTransform(world))) {
        logWarning(
            "Node '%s' has a transform that scales it to nothing (its matrix has no inverse), it is "
            "not drawn!",
            plugin && plugin->getPluginName() ? plugin->getPluginName() : "");
        m_scene.stats().countDropped();
    }

    int32_t materialIndex = INVALID_MATERIAL;
    if (m_load.mode() & kLoadMaterials) {
        // A material from the caller goes before the node's own. When the load leaves materials
        // out, the instance keeps the word for none.
        ZelkPlugin* mtl = material ? material : getPluginParamPluginByName(plugin, "material");
        const char* mtlType = mtl ? TsUtils::getPluginTypeName(mtl) : nullptr;
        materialIndex = mtlType && std::strcmp(mtlType, "MtlTsmat") == 0
                            ? loadTsmatMaterialPlugin(m_scene, mtl, m_load)
                            : m_load.converters.materials->convertMaterial(m_scene, mtl, m_load);
    }

    // The pivot is given in the geometry's space.
    float pivot[3] = {0, 0, 0};
    if (Vector v; pivotOffset(plugin, v)) {
        // Component r of the geometry's matrix times the pivot, plus its offset. With a geometry
        // scaled by 2 and moved by (1, 0, 0), a pivot of (3, 0, 0) becomes (7, 0, 0).
        const Transform& g = geom.transform;
        for (int r = 0; r < 3; ++r)
            pivot[r] = (&g.m.col[0].x)[r] * v.x + (&g.m.col[1].x)[r] * v.y + (&g.m.col[2].x)[r] * v.z +
                       (&g.offs.x)[r];
        sceneImportState(m_scene).objectCentresSet = 1;
    }

    // A copy, because the node's own values are filled in next and the caller's record must not
    // change under it.
    InstanceUserInfo user = info ? *info : InstanceUserInfo{};
    fillInstanceUserInfo(m_scene, user, plugin, geometry);
    // A mesh light given its mesh again keeps its instance.
    TLASWrapper* tlas = m_scene.tlas();
    // The stored id alone is not enough, as that instance may have been removed since; if so, a
    // new one is made.
    const bool again = meshLight && meshLight->existing >= 0 && tlas->findInstance(meshLight->existing);
    int32_t id = -1;
    if (again) {
        id = meshLight->existing;
        // Updating in place keeps the id, so whatever refers to the instance by id still finds it.
        tlas->updateInstance(id, geom.blas, world, materialWordOf(materialIndex), false);
    } else {
        id = tlas->addInstance(geom.blas, &world, materialWordOf(materialIndex), &user);
        // Made while a live-link instancer converts: the instance belongs to its group, which
        // a change or deletion of the instancer rebuilds or removes.
        if (id >= 0) m_scene.liveSync().addInstancerGroupMember(id, -1);
    }
    // Mesh lights are left out of the node count. Their structure is handed back only when there
    // is an instance to go with it.
    if (meshLight)
        meshLight->blas = id >= 0 ? geom.blas : nullptr;
    else
        ++m_scene.stats().nodes;

    // Geometry that changes with time is loaded again for every frame.
    if (geom.animated && fromFile && id >= 0) {
        dropStaleAnimation(m_scene);
        SceneAnimationState& animation = m_scene.animationState();
        if (!animation.animatedGeometry())
            animation.setAnimatedGeometry(std::make_shared<AnimatedGeometryRegistry>());
        AnimatedGeometryEntry entry;
        // The remapping is copied value by value, because the load's frame settings are gone by
        // the time later frames ask for the geometry.
        entry.instanceId = id;
        entry.geometry = geometry;
        entry.assetId = ctx.asset ? ctx.asset->assetId : -1;
        entry.remap = frames.animationOverride;
        entry.speed = frames.speed;
        entry.animationType = frames.animationType;
        entry.offset = frames.offset;
        entry.start = frames.start;
        entry.length = frames.length;
        // The entry names the plugin: the parsed scene stays while the geometry animates.
        if (animation.animatedGeometry()->entries.count(id) == 0)
            ++sceneImportState(m_scene).animatedNodeInstances;
        // An id that is used again, as for a mesh light given its mesh anew, has its entry
        // replaced; the counter above rises only for a new id.
        animation.animatedGeometry()->entries[id] = entry;
    }

    const char* type = TsUtils::getPluginTypeName(plugin);
    if (id >= 0 && type && std::strcmp(type, "LightMesh") == 0) {
        // The instance was made with the word of its "material" parameter; for a LightMesh plugin
        // that word is replaced with the one for its light.
        const int32_t light = m_load.converters.materials->convertLightMeshMaterial(m_scene, plugin, m_load);
        m_scene.tlas()->setInstanceMaterial(
            id, light == INVALID_MATERIAL ? materialWordOf(INVALID_MATERIAL) : builtInMaterialWord(~light));
    }

    // An Instancer2 places the same node many times under one name. Looking the name up there
    // would fold all the placements into a single object, so each gets an object of its own
    // instead.
    const bool inInstancer2 = (sceneImportState(m_scene).instancerBits & 2) != 0;
    int32_t objectId = -1;
    if (m_scene.hierarchyMode() && !again) {
        int32_t found = -1;
        if (m_nameExists && !inInstancer2) {
            const std::string path = parentId >= 0 ? objectPath(parentId) + "/" + (name ? name : "")
                                                   : std::string(name ? name : "");
            found = findObjectByPath(path);
        }
        if (found < 0) {
            objectId = addObject(&world, name ? name : "", parentId, id, pivot);
            if (m_hierarchy) m_hierarchy->addNode(plugin, parentId, objectId);
        } else {
            // The object is there already, for example made as a parent on some path. It takes
            // over this instance, transform and pivot, so no second object of the same path
            // appears.
            objectId = found;
            float w[12];
            toWorld(world, w);
            m_scene.objectTree().updateObject(found, w, pivot, id);
        }
    }

    if (m_scene.animationEnabled() && fromFile && id >= 0) {
        if (m_keyedRecord.instancer || m_keyedRecord.node) {
            // The instancer's keys move the instance: L after P after W after (T after G), the
            // node's own transform as at time 0.
            SceneImportState& state = sceneImportState(m_scene);
            ++state.animatedNodeInstances;
            ZelkPlugin* keyedBy = m_keyedRecord.instancer ? m_keyedRecord.instancer : m_keyedRecord.node;
            // One sequence drives the instance: the node's own keys cannot join the instancer's.
            if (isPluginParamAnimated(plugin, "transform") &&
                state.keyedNodesOfKeyedInstancers.insert(plugin).second) {
                // The set accepts a plugin once, so a node placed by a thousand records is warned
                // of once.
                logWarning(
                    "Node '%s' is animated and placed by '%s', which is animated too: it follows '%s', its "
                    "own transform as at frame 0!",
                    import_util::nameOf(plugin), import_util::nameOf(keyedBy), import_util::nameOf(keyedBy));
                m_scene.stats().countChanged();
            }
            const TsUtils::Transform TG = composeTransforms(T, G);
            if (m_keyedRecord.instancer) {
                // What lies left and right of the sampled key is fixed here once. With a post of
                // (0, 0, 4) and a pre of (0, 0, 1), a key at (5, 0, 0) puts the instance at (5, 0,
                // 5).
                const Transform post = toSceneTransform(composeTransforms(
                    toPreciseTransform(m_load.rootTransform), toPreciseTransform(m_keyedRecord.parent)));
                const Transform pre = toSceneTransform(TG);
                linkTransform(m_keyedRecord.instancer, post, &pre, objectId, id, m_keyedRecord.record,
                              m_keyedRecord.id);
            } else {
                // Here the keys belong to the node that places the instancer, so its sampled value
                // takes the place of P. The record's own placement moves to the right-hand side,
                // and only L remains on the left.
                const Transform pre =
                    toSceneTransform(composeTransforms(toPreciseTransform(m_keyedRecord.recordWorld), TG));
                linkTransform(m_keyedRecord.node, m_load.rootTransform, &pre, objectId, id);
            }
        } else if (isPluginParamAnimated(plugin, "transform")) {
            // Instances that move keep their parsed scene for the animation.
            ++sceneImportState(m_scene).animatedNodeInstances;
            // The sampled value is placed like the instance: L after P after (T after G).
            const Transform post =
                parentTransform.isIdentity()
                    ? m_load.rootTransform
                    : toSceneTransform(composeTransforms(toPreciseTransform(m_load.rootTransform),
                                                         toPreciseTransform(parentTransform)));
            // With the geometry's transform on the right, a key equal to T gives the very
            // placement computed above, so the instance does not jump at the first evaluation.
            linkTransform(plugin, post, &geom.transform, objectId, id);
        }
        // A node whose visibility is animated exists, visible or not as at time 0.
        if (!inInstancer2 && isPluginParamAnimated(plugin, "visible")) {
            // loadNode lets a hidden node through when its visibility has keys, so the starting
            // state must be set here or it would show until the first evaluation.
            const bool visible = getPluginParamInt(plugin, findPluginParamIndex(plugin, "visible")) != 0;
            m_scene.tlas()->updateInstanceMask(id, 0x7F, visible ? 1 : 2);
            AnimationLinks links;
            if (prepareAnimationLinks(m_scene, m_load, links))
                if (AnimSequence* sequence = links.link(plugin, "visible", kAnimInt, nullptr, nullptr,
                                                        new AnimDstBLASInstanceVisible(m_scene, id)))
                    links.sequences->linkDestination(links.destinations->byInstance[id], sequence);
        }
    }

    // Stays -1 for an instance that was kept, since no object is made or looked up in that case,
    // and outside hierarchy mode.
    if (meshLight) meshLight->objectId = objectId;
    PendingInstance pending;
    pending.blas = geom.blas;
    pending.transform = world;
    pending.objectIndex = objectId;
    m_load.pendingInstances.add(pending);
    return id;
}

// The outputs are cleared first so that a failed attempt does not leave the result of an earlier
// one behind. The placement's existing id is input and is left alone.
int32_t NodeConversion::placeMeshLight(ZelkPlugin* plugin, MeshLightPlacement& placement) {
    placement.blas = nullptr;
    placement.objectId = -1;
    placement.error = "";
    CharString name;
    int32_t parentId = -1;
    resolveNodeParent(plugin, name, parentId);
    return createNodeInstance(plugin, name.c_str(), parentId, Transform::identity(), nullptr, nullptr,
                              &placement);
}

// A null node is ignored, so callers may pass a table's entries as they are.
void NodeConversion::loadNode(ZelkPlugin* node) {
    if (!node) return;
    TsUtils::ZelkPluginParameter* visibleValue =
        pluginParamValue(node, findPluginParamIndex(node, "visible"));
    // No parameter means visible. Animated visibility counts as visible too, as the node has to
    // exist for its keys to show it; otherwise the value at time 0 decides.
    const bool visible = !visibleValue ||
                         (m_scene.animationEnabled() && isPluginParamAnimated(node, "visible")) ||
                         visibleValue->getInt(0, 0.0) != 0;
    ZelkPlugin* geometry = getPluginParamPluginByName(node, "geometry");
    // A hidden node with geometry ends here. One without goes on, because it is a group and its
    // children may be visible.
    if (!visible && geometry) return;

    CharString name;
    int32_t parentId = -1;
    resolveNodeParent(node, name, parentId);
    // A node that places an instancer or a ray-server file has no mesh of its own.
    const char* geometryType = geometry ? TsUtils::getPluginTypeName(geometry) : nullptr;
    const bool instancer2 = geometryType && std::strcmp(geometryType, "Instancer2") == 0;
    if (visible && geometryType && (instancer2 || std::strcmp(geometryType, "GeomRayserverInstancer") == 0)) {
        const Transform T = toSceneTransform(readPluginTransform(node, "transform"));
        // Marks the kind of instancer for the calls below; createNodeInstance tests bit 2 to
        // decide whether an object may be found by name.
        InstancerScope scope(m_scene, instancer2 ? 2 : 4);
        const bool fromFile = !m_load.ctx.asset || m_load.ctx.asset->notLiveLink;
        m_keyedPlacement =
            instancer2 && fromFile && m_scene.animationEnabled() && isPluginParamAnimated(node, "transform")
                ? node
                : nullptr;
        if (instancer2)
            loadInstancer(m_scene, geometry, &T, 0, 1, m_load, *this);
        else
            loadRayserverInstancer(m_scene, geometry, T, -1, name.c_str(), m_load);
        // Cleared before returning, so that the next node is not tied to the keys of this one.
        m_keyedPlacement = nullptr;
        return;
    }
    if (geometry) {
        createNodeInstance(node, name.c_str(), parentId, Transform::identity(), nullptr, nullptr);
        return;
    }
    // A node without geometry yields only a tree object, so there is nothing left to do when the
    // scene keeps no hierarchy.
    if (!m_scene.hierarchyMode()) return;

    // A group node: an object of its own, found again by node or by path.
    int32_t id = -1;
    bool known = false;
    if (m_hierarchy) {
        // The map is asked first, as a node met before has its id there. The path comes second and
        // finds an object made earlier on behalf of a child.
        id = m_hierarchy->idOf(node);
        known = id >= 0;
        if (!known) {
            CharString scenePath;
            getNodeSceneNames(node, nullptr, &scenePath);
            const char* path = scenePath.c_str();
            if (std::string_view(path).starts_with("scene/")) {
                const std::string prefix(m_load.rootPath.c_str());
                // The full path including the node itself, unlike the parent path in
                // resolveNodeParent. With "left" in front, "scene/a/b" becomes "left/a/b" because
                // path + 5 keeps the slash; with nothing in front, path + 6 drops it and gives
                // "a/b".
                const std::string full =
                    prefix.empty() ? std::string(path + 6) : prefix + std::string(path + 5);
                id = findObjectByPath(full);
            }
        }
    }
    if (id < 0) id = addObject(nullptr, name.c_str(), parentId, -1);
    // Registered so that applyGroupTransforms can read the node's transform later; the object was
    // added with the identity.
    if (m_hierarchy && !known) m_hierarchy->addNode(node, parentId, id);
    const bool fromFile = !m_load.ctx.asset || m_load.ctx.asset->notLiveLink;
    if (m_scene.animationEnabled() && fromFile && isPluginParamAnimated(node, "transform"))
        linkTransform(node, m_load.rootTransform, nullptr, id, -1);
}

// Links keys so that the object or instance is placed at post, then the sampled value, then pre. A
// record of 0 or more reads the keys of that entry in an instancer's "instances" list instead of
// the plugin's "transform". Returns false when the load is not animated or no sequence was found.
bool NodeConversion::linkTransform(ZelkPlugin* plugin, const Transform& post, const Transform* pre,
                                   int32_t objectId, int32_t instanceId, int32_t record, int32_t recordId) {
    AnimationLinks links;
    if (!prepareAnimationLinks(m_scene, m_load, links)) return false;
    const TsUtils::Transform postT = toPreciseTransform(post);
    const TsUtils::Transform preT = pre ? toPreciseTransform(*pre) : TsUtils::Transform{};
    AnimSequence* sequence = links.link(
        plugin, record >= 0 ? "instances" : "transform", kAnimTransform, &postT, pre ? &preT : nullptr,
        new AnimDstBLASInstanceTransform(m_scene, objectId, instanceId), record, recordId);
    if (!sequence) return false;
    SceneAnimDestinations& d = *links.destinations;
    // Destinations of an instance are listed under its id; those of a group, which has no
    // instance, go into one common list. Only the instances enter the count of animated
    // transforms.
    links.sequences->linkDestination(instanceId >= 0 ? d.byInstance[instanceId] : d.objects, sequence);
    if (instanceId >= 0) ++d.animatedTransforms;
    return true;
}

std::string statisticsText(const Scene& scene) {
    // Four 64-bit numbers of at most 20 characters each and the words between them stay well below
    // 256.
    char text[256];
    std::snprintf(text, sizeof text, "%lld nodes, %lld lights, %lld meshes, %lld faces",
                  (long long)scene.stats().nodes, (long long)scene.stats().lights,
                  (long long)backgroundCounter(scene.stats().meshes),
                  (long long)backgroundCounter(scene.stats().faces));
    return text;
}

void loadNodes(Scene& scene, const ZelkPluginMap& map, TssceneLoad& load) {
    logDev("Loading nodes...");
    TsUtils::HighResTimer timer;
    dropStaleAnimation(scene);
    // A table of the load's own, so the count n and the indices hold for the whole loop.
    PluginTable nodes(-1);
    if (const PluginTable* list = map.find("Node"))
        for (ZelkPlugin* p : *list) nodes.add(p);
    const int32_t n = nodes.count();
    logDev("Node plugins found: %d", n);

    // One conversion for the whole list: the hierarchy map and the notes passed from one step to
    // the next live in it.
    NodeConversion conversion(scene, load);
    if (scene.hierarchyMode()) conversion.openHierarchy();
    // Keeps the number of reports near a thousand for large files. With 2500 nodes the step is 2
    // and about 1250 reports go out; below 2000 nodes each one is reported. The last node is
    // reported in any case.
    const int32_t step = std::max(1, n / 1000);
    // A stopped load converts no more nodes and tells no more: the scene it was for is cleared.
    for (int32_t i = 0; i < n && !scene.loadShares().stopAsked(); ++i) {
        conversion.loadNode(nodes[i]);
        // Asked again because the stop may have come during the conversion, and no progress is to
        // be told after it.
        if (scene.loadShares().stopAsked()) break;
        if (i + 1 == n || i % step == 0)
            reportLoadProgress(load.ctx, i + 1, n, "Loaded node %d of %d | %s", i + 1, n,
                               statisticsText(scene).c_str());
    }
    if (conversion.hierarchy()) {
        // An identity load transform is left out so that groups keep their own transforms exactly.
        const bool identity = load.rootTransform.isIdentity();
        // Has to wait for the end of the loop: a group is recognised by its children, and these
        // may come after it in the file.
        conversion.hierarchy()->applyGroupTransforms(identity ? nullptr : &load.rootTransform);
        conversion.closeHierarchy();
    }
    logDev("Nodes loaded in %.2f seconds.", double(timer.elapsed(3)) * 1e-9);
}

}  // namespace nebx
