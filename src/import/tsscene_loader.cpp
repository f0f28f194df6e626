#include "src/import/tsscene_loader.h"

#include <strings.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/os/text_escape.h"
#include "platform/zelk/interface_ids.h"
#include "platform/zelk/tsscene_parser.h"
#include "platform/zelk/zelk_plugin.h"
#include "platform/zelk/zelk_scene.h"
#include "sdkutils/base/paths.h"
#include "sdkutils/base/plugin_manager.h"
#include "sdkutils/base/progress_callback.h"
#include "sdkutils/base/timers_locks.h"
#include "sdkutils/log/log.h"
#include "src/import/camera_conversion.h"
#include "src/import/color_mapping.h"
#include "src/import/import_state.h"
#include "src/import/instancers.h"
#include "src/import/nested_scenes.h"
#include "src/import/node_conversion.h"
#include "src/import/param_cache.h"
#include "src/import/tsmat_loading.h"
#include "src/import/zelk_plugin_map.h"
#include "src/lights/environment_fog.h"
#include "src/lights/light_conversion.h"
#include "src/materials/animated_param.h"
#include "src/plugin_params/plugin_param_access.h"
#include "src/scene/blas_wrapper.h"
#include "src/scene/light_object.h"
#include "src/scene/object_names.h"
#include "src/scene/camera_state.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx {

using TsUtils::ErrorCode;
using TsUtils::Matrix;
using TsUtils::Vector;
using TsUtils::ZelkPlugin;

namespace {

constexpr int32_t kNoMaterialIndex = 0x7FFFFFFF;

double seconds(const TsUtils::HighResTimer& t) { return double(t.elapsed(3)) * 1e-9; }

// ---- Default converters: lights are counted and skipped, the environment is left alone -----

bool skipLightPlugin(Scene& scene, ZelkPlugin* light, TssceneLoad& load, const LightInstancingParent*) {
    return skipLight(scene, light, load);
}
void skipEnvironment(Scene&, const ZelkPluginMap&, TssceneLoad&) {}
// Samples what the converters registered as animated, frame by frame.
void sampleAnimation(Scene& scene, TssceneLoad& load) { scene.loadAnimation(load.ctx); }

// The converter without a material manager: stateless, so one serves every table.
TssceneMaterialConverter& requestKeeper() {
    static TssceneMaterialConverter keeper;
    return keeper;
}

// ---- Parsing ---------------------------------------------------------------------------------

// Parse progress through the SDK's progress callback: whole percentages only. The parse stops
// when a report of the load was answered with a request to stop.
class ParsingCB : public TsUtils::ProgressCallback {
public:
    ParsingCB(void (*fn)(void*, const char*, int, int), void* user, const char* path,
              const SceneLoadShares& shares)
        : m_progress(fn, user, path), m_shares(shares) {}
    void setProgress(int current) override {
        m_value = current;
        m_progress.setProgress(current, getTotal());
    }
    int getProgress() override { return m_value; }
    int checkAbort() override { return m_shares.stopAsked() ? 1 : 0; }
    // While an included file is read: its percentage tells the main file's, which holds, so
    // the last one is told again; the load's report runs the window's events, where the user
    // may ask to stop.
    int needsMessagePump() override { return 1; }
    void pumpMessages() override { m_progress.tellAgain(); }
    void vmessage(int, const char*, va_list) override {}

private:
    ParsingProgress m_progress;
    const SceneLoadShares& m_shares;
    int32_t m_value = 0;
};

// What a scene file holds before it is parsed: nothing at all and white space alone are no
// scene (a file cut short or never written) and are refused, where comments alone parse as a
// scene of nothing. Only the bytes up to the first other one are read.
enum class SceneFileText { kSomething, kEmpty, kBlank };

SceneFileText sceneFileText(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    // What cannot be opened or read is the parser's to tell.
    if (!file) return SceneFileText::kSomething;
    SceneFileText text = SceneFileText::kEmpty;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        for (size_t i = 0; i < n; ++i) {
            const char c = buffer[i];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') {
                std::fclose(file);
                return SceneFileText::kSomething;
            }
        }
        text = SceneFileText::kBlank;
    }
    if (std::ferror(file)) text = SceneFileText::kSomething;
    std::fclose(file);
    return text;
}

// ---- Geometry helpers ------------------------------------------------------------------------

Matrix scaled(const Matrix& m, float s) {
    Matrix r = m;
    for (Vector& c : r.col) c = Vector{c.x * s, c.y * s, c.z * s};
    return r;
}

void growBounds(float* bounds, const Vector& p) {
    const float v[3] = {p.x, p.y, p.z};
    for (int k = 0; k < 3; ++k) {
        if (v[k] < bounds[k]) bounds[k] = v[k];
        if (v[k] > bounds[k + 3]) bounds[k + 3] = v[k];
    }
}

// Grows the bounds by the 8 corners of the box transformed by t; an empty box adds nothing.
void addTransformedBox(float* bounds, const float* min, const float* max, const Transform& t) {
    for (int k = 0; k < 3; ++k)
        if (min[k] > max[k]) return;
    for (int c = 0; c < 8; ++c) {
        const Vector p{(c & 1) ? max[0] : min[0], (c & 2) ? max[1] : min[1], (c & 4) ? max[2] : min[2]};
        const Vector q = mul(t.m, p);
        growBounds(bounds, Vector{q.x + t.offs.x, q.y + t.offs.y, q.z + t.offs.z});
    }
}

// ---- Object tree helpers ---------------------------------------------------------------------

bool childNameTaken(const SceneObjectTree& tree, int32_t parent, const std::string& name) {
    TsUtils::Table<int32_t> children;
    tree.childIndices(parent, children);
    for (int32_t c : children)
        if (name == tree.objectName(c).c_str()) return true;
    return false;
}

std::string makeUniqueChildName(const SceneObjectTree& tree, int32_t parent, const char* base,
                                const char* pattern) {
    std::string name(base ? base : "");
    for (int32_t n = 1; childNameTaken(tree, parent, name); ++n) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, pattern, n);
        name = std::string(base ? base : "") + suffix;
    }
    return name;
}

std::string objectPath(const SceneObjectTree& tree, int32_t index) {
    return std::string(tree.objectPath(index).c_str());
}

int32_t childCount(const SceneObjectTree& tree, int32_t parent, int32_t* onlyChild) {
    TsUtils::Table<int32_t> children;
    tree.childIndices(parent, children);
    if (children.count() > 0) *onlyChild = children[children.count() - 1];
    return children.count();
}

bool readsYUp(const Vector& up) {
    const float len = std::sqrt(up.x * up.x + up.y * up.y + up.z * up.z);
    if (!(len > 0.0f)) return false;
    return std::fabs(up.x / len) <= 1e-6f && std::fabs(up.y / len - 1.0f) <= 1e-6f &&
           std::fabs(up.z / len) <= 1e-6f;
}

// While the meshes are read: the triangles read so far, told at every turn of the wait, so
// that the window stays alive however long one mesh takes.
struct MeshWaitProgress {
    Scene* scene;
    Scene::LoadTempData* ctx;
};

void reportMeshProgress(void* user) {
    auto* p = static_cast<MeshWaitProgress*>(user);
    // Stopped: the wait is for the tasks that run, which end at once; it tells nothing new.
    if (p->scene->loadShares().stopAsked()) return;
    const int64_t faces = std::atomic_ref<int64_t>(p->scene->stats().faces).load(std::memory_order_relaxed);
    const int64_t vertices =
        std::atomic_ref<int64_t>(p->scene->stats().vertices).load(std::memory_order_relaxed);
    reportLoadProgress(*p->ctx, int(faces), int(faces + 1000000), "%lld faces, %lld vertices",
                       (long long)faces, (long long)vertices);
}

void waitForMeshTasks(Scene& scene, Scene::LoadTempData& ctx) {
    MeshWaitProgress progress{&scene, &ctx};
    scene.stats().backgroundWaitSeconds = float(scene.waitForBackgroundTasks(reportMeshProgress, &progress));
}

}  // namespace

TssceneConverters::TssceneConverters()
    : loadCameras(loadCamera),
      loadLight(skipLightPlugin),
      loadNodes(nebx::loadNodes),
      loadInstancers(nebx::loadInstancers),
      loadNestedScenes(nebx::loadNestedScenes),
      loadEnvironment(skipEnvironment),
      loadAnimation(sampleAnimation),
      materials(&requestKeeper()) {}

int32_t TssceneMaterialConverter::convertMaterial(Scene&, ZelkPlugin* material, TssceneLoad& load) {
    if (material)
        load.materialRequests.add(
            TsUtils::CharString(material->getPluginName() ? material->getPluginName() : ""));
    return kNoMaterialIndex;
}

void TssceneMaterialConverter::nameImportedMaterial(Scene&, int32_t, const char*, TssceneLoad&) {}

int32_t TssceneMaterialConverter::convertLightMeshMaterial(Scene&, ZelkPlugin*, TssceneLoad&) {
    return kNoMaterialIndex;
}

int32_t TssceneMaterialConverter::convertLightTextureMaterial(Scene&, ZelkPlugin*, const char*,
                                                              TssceneLoad&) {
    return kNoMaterialIndex;
}

bool TssceneMaterialConverter::isAnimatedMaterial(Scene&, int32_t) { return false; }

void TssceneMaterialConverter::convertEnvironmentFog(Scene&, ZelkPlugin* settings, float metersScale,
                                                     bool force, RendererOptions& options, TssceneLoad&) {
    loadEnvironmentFog(settings, metersScale, force, options);
}

ErrorCode importTssceneFile(Scene& scene, Scene::LoadTempData& ctx, const char* path,
                            const TssceneConverters& converters) {
    if (!path) return TsUtils::makeError("nebx::Scene::parseTssceneFile", 1, "No scene to load");
    TssceneLoad load(ctx, converters);
    if (!ctx.asset) ctx.asset = scene.getOrCreateLoadedAsset(path);
    return parseTssceneFile(scene, load, path, false, nullptr, nullptr);
}

void ParsingProgress::setProgress(int32_t value, int32_t total) {
    if (total <= 0) total = 1;
    const int32_t percent = int32_t(float(value) * 100.0f / float(total));
    if (percent <= m_lastPercent) return;
    m_lastPercent = percent;
    tellAgain();
}

void ParsingProgress::tellAgain() {
    reportProgressTo(m_fn, m_user, m_lastPercent, 100, "Parsing scene \"%s\" ...", m_path.c_str());
}

TsUtils::CharString sceneNameFromPath(const char* path) {
    const std::string file(TsUtils::getFileName(path ? path : "").c_str());
    // The group's name is read as other names from files are; the path stays raw for opening.
    return utf8ObjectName(file.size() > 8 ? file.substr(0, file.size() - 8).c_str() : "");
}

bool isLeftHandedScene(const ZelkPluginMap& map) {
    if (const PluginTable* units = map.find("SettingsUnitsInfo"))
        for (ZelkPlugin* p : *units) {
            const int32_t i = findPluginParamIndex(p, "coordinate_system");
            if (p && i >= 0) return getPluginParamInt(p, i) == 1;
        }
    if (ZelkPlugin* view = map.first("RenderView")) {
        const Transform t = getPluginParamTransform(view, findPluginParamIndex(view, "transform"));
        const Vector &a = t.m.col[0], &b = t.m.col[1], &c = t.m.col[2];
        const double cx = double(a.y) * b.z - double(a.z) * b.y;
        const double cy = double(a.z) * b.x - double(a.x) * b.z;
        const double cz = double(a.x) * b.y - double(a.y) * b.x;
        return cx * c.x + cy * c.y + cz * c.z < 0.0;
    }
    if (ZelkPlugin* info = map.first("InfoRenderEngine"))
        return kxos::asciiCaseCompare(getPluginParamString(info, findPluginParamIndex(info, "host")),
                                      "Cinema 4D") == 0;
    return false;
}

Matrix makeUpAxisMatrix(int32_t mode, const Vector& rendererUp, const Vector& sceneUp, bool mirror) {
    Matrix m = Matrix::identity();
    if (mode == 1) mode = sceneUp == rendererUp ? 1 : (sceneUp.z > 0.5f ? 2 : 3);
    if (mode == 2 || mode == 3) {
        const double angle = mode == 2 ? M_PI / 2 : -M_PI / 2;
        const float c = float(std::cos(angle)), s = float(std::sin(angle));
        m.col[1] = Vector{0, c, -s};
        m.col[2] = Vector{0, s, c};
    }
    if (mirror) {
        if (mode == 2)
            for (Vector& col : m.col) col.z = -col.z;
        else
            m.col[2] = Vector{-m.col[2].x, -m.col[2].y, -m.col[2].z};
    }
    return m;
}

ErrorCode parseTssceneFile(Scene& scene, TssceneLoad& load, const char* path, bool keepParsedScene,
                           TssceneLoad* parent, const Transform* parentTransform) {
    Scene::LoadTempData& ctx = load.ctx;
    AssetImportState& asset = assetImportState(*ctx.asset);
    ParsedScene* parsed = asset.parsed;
    const bool reused = parsed != nullptr;
    if (!reused) {
        if (const SceneFileText text = sceneFileText(path); text != SceneFileText::kSomething) {
            reportLoadProgress(ctx, 0, 0, "ERROR: Failed to parse scene \"%s\" (see log)", path);
            const char* what = text == SceneFileText::kEmpty ? "is empty" : "holds nothing but white space";
            logError("Scene file %s %s: it is not a scene", path, what);
            return TsUtils::makeError("nebx::Scene::parseTssceneFile", 13,
                                      "%s: the file %s, it is not a scene", path, what);
        }
        auto fresh = std::make_unique<ParsedScene>();
        fresh->plugins.reset(
            TsUtils::newLocalPluginManager(scene.hub() ? scene.hub()->pluginManager : nullptr));
        fresh->scene = std::make_unique<TsUtils::ZelkScene>(*fresh->plugins, nullptr, 0);
        ParsingCB progress(ctx.progress, ctx.progressUser, path, scene.loadShares());
        TsUtils::HighResTimer timer;
        logDev("Parsing scene \"%s\"", path);
        ErrorCode err;
        fresh->scene->parse(err, path, &progress, 1, nullptr);
        const double parseSeconds = seconds(timer);
        logDev("Parsing scene took %.2f seconds.", parseSeconds);
        // Stopped on request, or asked to stop as the parse ended: nothing failed.
        if (scene.loadShares().stopAsked()) {
            logInfo("The scene load stopped on request while parsing %s.", path);
            deleteParsedSceneInBackground(fresh.release(), scene.threadManager());
            return TsUtils::makeError("nebx::Scene::parseTssceneFile", 3, "Scene load stopped");
        }
        if (err.isError()) {
            reportLoadProgress(ctx, 0, 0, "ERROR: Failed to parse scene \"%s\" (see log)", path);
            TsUtils::TsSceneParser* parser = fresh->scene->parser();
            const int32_t line = parser ? parser->lastError().line : 0;
            const char* message = parser ? parser->lastError().message.c_str() : "";
            logError("Parser error at %s:%d: %s", path, line, message ? message : "");
            deleteParsedSceneInBackground(fresh.release(), scene.threadManager());
            return err;
        }
        parsed = fresh.release();
    }
    asset.parsed = nullptr;  // held here until its fate is decided
    const TsUtils::CharString name = sceneNameFromPath(path);
    const int64_t outOfMemoryBefore = scene.stats().meshesOutOfMemory;
    loadTsscene(scene, load, *parsed->plugins, name.c_str(), parent, parentTransform);

    SceneImportState& state = sceneImportState(scene);
    if (keepParsedScene) {
        if (parent) parent->parsedScenes.insert(parsed);
        asset.parsed = parsed;
    } else if (!reused && state.animatedNodeInstances == 0) {
        deleteParsedSceneInBackground(parsed, scene.threadManager());
    } else {
        clearZelkSceneParamCaches(*parsed->scene);
        asset.parsed = parsed;
    }
    // 10. The nested scenes' meshes have been read by now (the outermost load waited).
    for (auto entry : load.parsedScenes) {
        if (parent)
            parent->parsedScenes.insert(entry.key);
        else if (auto* nested = static_cast<ParsedScene*>(const_cast<void*>(entry.key));
                 nested && nested->scene)
            clearZelkSceneParamCaches(*nested->scene);
    }
    load.parsedScenes.clear();
    // Stopped while its meshes were read: what it made goes with the scene it was for.
    if (scene.loadShares().stopAsked()) {
        logInfo("The scene load stopped on request while loading %s.", path);
        return TsUtils::makeError("nebx::Scene::parseTssceneFile", 3, "Scene load stopped");
    }
    // The outermost load has waited for every mesh, its nested files' too: one that did not fit
    // in memory would be missing from the picture.
    const int64_t outOfMemory = scene.stats().meshesOutOfMemory - outOfMemoryBefore;
    if (!parent && outOfMemory > 0) {
        reportLoadProgress(ctx, 0, 0, "ERROR: Not enough memory for the meshes of \"%s\" (see log)", path);
        logError("Scene %s: %lld mesh(es) do not fit in memory; the scene is not loaded", path,
                 (long long)outOfMemory);
        return TsUtils::makeError("nebx::Scene::parseTssceneFile", 2,
                                  "%s: not enough memory for %lld mesh(es)", path, (long long)outOfMemory);
    }
    reportLoadProgress(ctx, 1, 1, "%s loaded successfully.", path);
    return ErrorCode();
}

namespace {

// The group object of a merged file, under the parent's root, and the root transform its
// contents are placed by: the parent's, scaled, and turned to the renderer's up axis unless
// the tree is live (the group object turns then, once the bounds are known).
void addMergeGroup(Scene& scene, TssceneLoad& load, const char* sceneName, TssceneLoad* parent,
                   const Transform* parentTransform, float unitsScale, const Vector& rendererUp,
                   const Vector& sceneUp) {
    Scene::LoadTempData& ctx = load.ctx;
    const bool liveTree = parentTransform == nullptr;
    const int32_t parentObject = parent ? parent->ctx.rootObject : -1;
    const std::string groupName =
        ctx.name.length() > 0 ? std::string(ctx.name.c_str())
                              : makeUniqueChildName(scene.objectTree(), parentObject, sceneName, "@%d");
    const float s = load.applyUnitsScale ? unitsScale : 1.0f;
    Matrix M = Matrix::identity();
    if (liveTree) {
        M = scaled(M, s);
    } else {
        const bool mirror = parent && parent->leftHanded != load.leftHanded;
        M = scaled(makeUpAxisMatrix(load.upAxisMode, rendererUp, sceneUp, mirror), s);
    }
    const Transform P = parentTransform ? *parentTransform : Transform::identity();
    load.rootTransform.m = mul(P.m, M);
    load.rootTransform.offs = P.offs;
    const uint8_t flags = ctx.upAxisY ? 0x2 : 0;  // object flag bit 1: up is Y
    ctx.rootObject = scene.objectTree().addObject(nullptr, groupName.c_str(), parentObject, -1, flags);
    load.rootPath = objectPath(scene.objectTree(), ctx.rootObject).c_str();
    ctx.name = groupName.c_str();
}

// The materials of a load without geometry, each converted once and listed with its name.
void loadMaterialsAlone(Scene& scene, ZelkPluginMap& map, TssceneLoad& load) {
    Scene::LoadTempData& ctx = load.ctx;
    const TssceneConverters& conv = load.converters;
    ctx.materials.clear();
    PluginTable materials(-1);
    map.getInstances(materials, TsUtils::kMaterialInterfaceID);
    for (ZelkPlugin* material : materials) {
        const char* type = TsUtils::getPluginTypeName(material);
        const int32_t index = type && std::strcmp(type, "MtlTsmat") == 0
                                  ? loadTsmatMaterialPlugin(scene, material, load)
                                  : conv.materials->convertMaterial(scene, material, load);
        if (index == kNoMaterialIndex) continue;
        ctx.materials.add(index);
        load.convertedMaterials.emplace_back(material->getPluginName() ? material->getPluginName() : "",
                                             index);
    }
}

// Nodes, instancers and nested scenes (a nested file's own too, placed inside it); a nested
// file hands what it made to its parent, the outermost one waits for the meshes and takes
// the bounds of what was placed.
void loadGeometry(Scene& scene, ZelkPluginMap& map, TssceneLoad& load, TssceneLoad* parent,
                  AssetImportState& asset) {
    Scene::LoadTempData& ctx = load.ctx;
    const TssceneConverters& conv = load.converters;
    conv.loadNodes(scene, map, load);
    // After a stop nothing more is converted; the tasks queued meanwhile are still waited for.
    if (!scene.loadShares().stopAsked()) conv.loadInstancers(scene, map, load);
    if (!scene.loadShares().stopAsked()) conv.loadNestedScenes(scene, map, load);
    if (parent) {
        for (void* node : load.createdNodes) parent->createdNodes.add(node);
        for (const PendingInstance& i : load.pendingInstances) parent->pendingInstances.add(i);
    } else {
        // The meshes are read in the background; their structures must be whole first.
        waitForMeshTasks(scene, ctx);
        TsUtils::HighResTimer boundsTimer;
        for (const PendingInstance& i : load.pendingInstances) {
            if (!i.blas || !scene.tlas()) continue;
            const BLASBounds b = scene.tlas()->getBLASBounds(i.blas);
            addTransformedBox(ctx.bounds, b.min, b.max, i.transform);
        }
        for (int k = 0; k < 3; ++k) {
            asset.boundsMin[k] = ctx.bounds[k];
            asset.boundsMax[k] = ctx.bounds[k + 3];
        }
        logDev("Computing scene bounding box took %.2f seconds.", seconds(boundsTimer));
    }
    load.pendingInstances.clear();
}

// The group object of a merged file that made one object: the object takes its place.
void collapseMergeGroup(Scene& scene, TssceneLoad& load) {
    Scene::LoadTempData& ctx = load.ctx;
    SceneObjectTree& tree = scene.objectTree();
    const int32_t group = ctx.rootObject;
    int32_t child = -1;
    if (group >= 0 && group == tree.count() - 2 && childCount(tree, group, &child) == 1 &&
        child == group + 1) {
        MovableObject* movable = tree.objects[child].movable;
        if (tree.collapseOnlyChild(group) && movable && movable->movableKind() == 1)
            static_cast<LightEx*>(movable)->objectIndex = group;
        ctx.rootObject = group;
        load.rootPath = objectPath(tree, group).c_str();
    }
}

// Turns a live tree's merge group by C, the file's up axis to the renderer's: its bounds,
// and the group alone (what was placed below it keeps its world transform).
void turnMergeGroup(Scene& scene, TssceneLoad& load, AssetImportState& asset, const Matrix& C) {
    Scene::LoadTempData& ctx = load.ctx;
    float box[6] = {1e20f, 1e20f, 1e20f, -1e20f, -1e20f, -1e20f};
    Transform t;
    t.m = C;
    const float mn[3] = {ctx.bounds[0], ctx.bounds[1], ctx.bounds[2]};
    const float mx[3] = {ctx.bounds[3], ctx.bounds[4], ctx.bounds[5]};
    addTransformedBox(box, mn, mx, t);
    std::memcpy(ctx.bounds, box, sizeof box);
    for (int k = 0; k < 3; ++k) {
        asset.boundsMin[k] = box[k];
        asset.boundsMax[k] = box[k + 3];
    }
    if (ctx.rootObject >= 0 && ctx.rootObject < scene.objectTree().count()) {
        // Only the group turns: what was placed below it keeps its world transform.
        SceneObjectTree& tree = scene.objectTree();
        const Transform w = tree.worldTransform(ctx.rootObject);
        Transform turned;
        turned.m = mul(C, w.m);
        turned.offs = mul(C, w.offs);
        tree.setTransformAndPivot(ctx.rootObject, turned, tree.objects[ctx.rootObject].pivot, -1);
        tree.recomputeLocalTransforms(ctx.rootObject);
    }
}

}  // namespace

void loadTsscene(Scene& scene, TssceneLoad& load, TsUtils::PluginManager& plugins, const char* sceneName,
                 TssceneLoad* parent, const Transform* parentTransform) {
    Scene::LoadTempData& ctx = load.ctx;
    const int32_t mode = load.mode();
    const TssceneConverters& conv = load.converters;
    SceneImportState& state = sceneImportState(scene);
    AssetImportState& asset = assetImportState(*ctx.asset);

    // The plugin map of the file.
    reportLoadProgress(ctx, 0, 1, "Creating plugins ...");
    ZelkPluginMap map;
    TsUtils::HighResTimer mapTimer;
    map.fillFromPlugman(plugins);
    const double mapSeconds = seconds(mapTimer);
    // The objects before the load, for a merge group to collapse.
    ++asset.loadCount;
    const int64_t objectsBefore = scene.stats().nodes + scene.stats().lights;
    if (!load.skipPluginSummary) {
        logDev("Filling plug-in map took %.2f seconds.", mapSeconds);
        if (mode != kLoadCameras && asset.loadCount == 1) logPluginSummary(state.pluginCounts, map);
    }
    // A new scene is the main asset.
    const bool isMain = mode == kLoadNewScene;
    ctx.asset->mainScene = isMain ? 1 : 0;
    if (isMain) scene.assets().setMainAsset(ctx.asset);
    // The file's units, up axis and frame rate.
    float unitsScale = 1.0f, framesScale = 24.0f;
    Vector sceneUp{0, 0, 1};
    loadUnitsInfo(scene, map, unitsScale, sceneUp, framesScale, isMain);
    asset.frameRate = framesScale;
    asset.materialFrameRate = framesScale;
    ctx.upAxisY = readsYUp(sceneUp) ? 1 : 0;
    load.leftHanded = isLeftHandedScene(map) ? 1 : 0;
    if (isMain) {
        state.leftHanded = load.leftHanded;
        // Pivots are the new main scene's own: the flag of the scene before it goes.
        state.objectCentresSet = 0;
    }
    // The group object and the root transform of a merged file.
    const bool mergeRoot = !isMain && (mode & (kLoadGeometry | kLoadLights)) != 0;
    const bool liveTree = parentTransform == nullptr;
    const CameraState* camera = scene.activeCameraState();
    const Vector rendererUp = camera && camera->upAxisZ == 0 ? Vector{0, 1, 0} : Vector{0, 0, 1};
    if (mergeRoot)
        addMergeGroup(scene, load, sceneName, parent, parentTransform, unitsScale, rendererUp, sceneUp);
    // The host that wrote the file: its primary map channel and material naming.
    int32_t hostCode = 0;
    loadRenderEngineInfo(scene, map, hostCode, isMain);
    asset.primaryChannel = primaryMapChannel(hostCode);
    asset.materialVersion = state.rendererVersion[0];
    asset.materialSceneNames =
        hostCode == kHostMaya || hostCode == kHostModo || hostCode == kHostCinema4D ? 0 : 1;
    // The main scene's default subdivision level.
    if (isMain) {
        scene.setDefaultSubdivLevel(2);
        if (ZelkPlugin* disp = map.first("SettingsDefaultDisplacement")) {
            const int32_t i = findPluginParamIndex(disp, "maxSubdivs");
            if (i >= 0)
                scene.setDefaultSubdivLevel(subdivisionLevelFromMaxSubdivs(getPluginParamInt(disp, i)));
        }
    }
    // Left-handed files are mirrored in x.
    const bool flip = parent ? state.leftHanded != 0 : isLeftHandedScene(map);
    if (flip) {
        for (Vector& c : load.rootTransform.m.col) c.x = -c.x;
        load.rootTransform.offs.x = -load.rootTransform.offs.x;
    }
    // Output settings and cameras.
    if (mode & (kLoadCameras | kLoadGeometry | kLoadLights))
        loadOutputSettings(scene, load.frameSettings, ctx.loopAnimation != 0, map, framesScale, isMain);
    if (mode & kLoadCameras) conv.loadCameras(scene, map, load, isMain);
    // Lights.
    if (mode & kLoadLights) {
        PluginTable lights(-1);
        map.getInstances(lights, TsUtils::kLightInterfaceID);
        logDev("Light plugins found: %d .", lights.count());
        for (ZelkPlugin* light : lights)
            if (conv.loadLight(scene, light, load, nullptr)) ++scene.stats().lights;
        logDev("Lights loaded.");
    }
    if ((mode & kLoadMaterials) && !(mode & kLoadGeometry)) loadMaterialsAlone(scene, map, load);
    if (mode & kLoadGeometry) loadGeometry(scene, map, load, parent, asset);
    // Stopped while the geometry was read: the rest of the file is not read either.
    if (scene.loadShares().stopAsked()) return;
    // The environment, and its fog: the scattering-fog options from the fog among the
    // environment's volumes, lengths in metres by the file's units.
    if (mode & kLoadEnvironment) conv.loadEnvironment(scene, map, load);
    if ((mode & kLoadEnvironment) && ctx.fogOptions) {
        const CameraState* camera = scene.activeCameraState();
        conv.materials->convertEnvironmentFog(scene, map.first("SettingsEnvironment"),
                                              camera ? camera->sceneScale : 1.0f, isMain, *ctx.fogOptions,
                                              load);
    }
    // The file's own tone mapping, for a new main scene.
    if (isMain && ctx.toneMapOptions) loadColorMapping(map, *ctx.toneMapOptions);
    conv.loadAnimation(scene, load);
    // A merged file that added one object needs no group of its own.
    if (mergeRoot && !parent && scene.stats().nodes + scene.stats().lights == objectsBefore + 1)
        collapseMergeGroup(scene, load);
    // The up axis of a merged file goes onto its group object.
    if (mergeRoot && liveTree) {
        const Matrix C = makeUpAxisMatrix(load.upAxisMode, rendererUp, sceneUp, false);
        if (!(C == Matrix::identity())) turnMergeGroup(scene, load, asset, C);
    }
    // What the load made, for the log.
    if (mode != kLoadCameras) {
        // A nested file's meshes may still be read in the background: their counters are atomic.
        const int64_t meshes = std::atomic_ref<int64_t>(scene.stats().meshes).load(std::memory_order_relaxed);
        const int64_t faces = std::atomic_ref<int64_t>(scene.stats().faces).load(std::memory_order_relaxed);
        char text[256];
        std::snprintf(text, sizeof text, "%lld nodes, %lld lights, %lld meshes, %lld faces",
                      (long long)scene.stats().nodes, (long long)scene.stats().lights, (long long)meshes,
                      (long long)faces);
        logInfo("Loaded '%s' | %s", sceneName ? sceneName : "", text);
    }
    // Textures are waited for by the end of the load (Scene::finalizeBatchLoading); the
    // plugin map goes with this scope.
}

}  // namespace nebx
