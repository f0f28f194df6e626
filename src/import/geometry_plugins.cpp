#include "src/import/geometry_plugins.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/zelk/parameter_list.h"
#include "platform/zelk/plugin_parameter.h"
#include "platform/zelk/zelk_plugin.h"
#include "sdkutils/base/files.h"
#include "sdkutils/log/log.h"
#include "sdkutils/proxy/def_mesh_file.h"
#include "src/import/import_state.h"
#include "src/import/import_util.h"
#include "src/import/scene_settings.h"
#include "src/import/static_mesh_task.h"
#include "src/plugin_params/plugin_param_access.h"
#include "src/scene/blas_wrapper.h"
#include "src/scene/scene_services.h"
#include "src/scene_types/path_resolver.h"

namespace nebx {

using TsUtils::ZelkPluginParameter;

namespace {

// Wrappers nested deeper than this are taken for a cycle.
constexpr int32_t kMaxMeshChain = 64;

using import_util::isType;

// The value the plugin itself holds for the parameter (not its declaration's default).
ZelkPluginParameter* ownValue(ZelkPlugin* plugin, const char* name) {
    if (!plugin || !plugin->parameterList()) return nullptr;
    const int32_t index = findPluginParamIndex(plugin, name);
    return index >= 0 ? pluginParamValue(plugin, index) : nullptr;
}

int32_t paramInt(ZelkPlugin* plugin, const char* name, double time = 0.0) {
    return getPluginParamInt(plugin, findPluginParamIndex(plugin, name), time);
}
float paramFloat(ZelkPlugin* plugin, const char* name, double time = 0.0) {
    return getPluginParamFloat(plugin, findPluginParamIndex(plugin, name), 0, time);
}

// The next plugin of a wrapper's "mesh"; null when it names none.
ZelkPlugin* meshOf(ZelkPlugin* wrapper) { return getPluginParamPluginByName(wrapper, "mesh"); }

bool endsWalk(ZelkPlugin* plugin) {
    return isType(plugin, "GeomStaticMesh") || isType(plugin, "GeomMeshFile") || !ownValue(plugin, "mesh");
}

// A proxy file is found through the file's path resolver.
TsUtils::CharString resolveProxyPath(const LoadedAsset* asset, const TsUtils::CharString& name) {
    return asset && asset->paths ? asset->paths->resolvePath(name.c_str()) : name;
}

// The largest level the subdivider takes (the low four bits of the level).
constexpr int32_t kMaxSubdivisionLevel = 15;

// True the first time the scene's plugin goes into the set of warnings told once (a plugin is
// read again at each frame and may be read by several loads at once); always true without records.
bool firstWarningOf(Scene& scene, std::unordered_set<const void*> SceneImportState::*told,
                    ZelkPlugin* plugin) {
    auto* records = dynamic_cast<SceneImportRecords*>(&scene.services());
    if (!records) return true;
    SceneImportState& state = records->stateOf(scene);
    std::lock_guard<std::mutex> lock(state.tooDeepSubdivisionMutex);
    return (state.*told).insert(plugin).second;
}

// True the first time the scene's mesh file asks for a level above the largest.
bool firstTooDeepSubdivision(Scene& scene, ZelkPlugin* meshFile) {
    return firstWarningOf(scene, &SceneImportState::tooDeepSubdivisionFiles, meshFile);
}

// The first wrapper of the chain that asks for displacement (a displacement texture and an
// amount that is not 0); null when none does.
ZelkPlugin* displacingWrapper(ZelkPlugin* geometry) {
    ZelkPlugin* plugin = geometry;
    for (int32_t depth = 0; plugin && !endsWalk(plugin) && depth < kMaxMeshChain; ++depth) {
        if (isType(plugin, "GeomDisplacedMesh") || isType(plugin, "GeomStaticSmoothedMesh")) {
            const bool texture = getPluginParamPluginByName(plugin, "displacement_tex_color") ||
                                 getPluginParamPluginByName(plugin, "displacement_tex_float");
            if (texture && paramFloat(plugin, "displacement_amount") != 0.0f) return plugin;
        }
        plugin = meshOf(plugin);
    }
    return nullptr;
}

// True the first time the scene's wrapper is found asking for displacement.
bool firstDisplacement(Scene& scene, ZelkPlugin* wrapper) {
    return firstWarningOf(scene, &SceneImportState::displacedGeometries, wrapper);
}

}  // namespace

ZelkPlugin* followMeshChain(ZelkPlugin* geometry) {
    ZelkPlugin* plugin = geometry;
    for (int32_t depth = 0; plugin && !endsWalk(plugin); ++depth) {
        if (depth >= kMaxMeshChain) return nullptr;
        plugin = meshOf(plugin);
    }
    return plugin;
}

int32_t getSubdivisionLevel(Scene& scene, ZelkPlugin* geometry, bool* explicitLevel) {
    if (explicitLevel) *explicitLevel = false;
    if (!geometry) return 0;
    int32_t level = 0;
    if (isType(geometry, "GeomStaticSmoothedMesh")) {
        ZelkPluginParameter* useGlobals = ownValue(geometry, "use_globals");
        if (!useGlobals || useGlobals->getInt(0, 0.0) != 0) {
            level = scene.defaultSubdivLevel();
        } else if (ZelkPluginParameter* maxSubdivs = ownValue(geometry, "max_subdivs")) {
            level = subdivisionLevelFromMaxSubdivs(maxSubdivs->getInt(0, 0.0));
            if (explicitLevel) *explicitLevel = true;
        } else {
            level = 2;
        }
    }
    ZelkPlugin* mesh = followMeshChain(geometry);
    if (!mesh) return 0;
    if (isType(mesh, "GeomStaticMesh")) {
        ZelkPluginParameter* enable = ownValue(mesh, "osd_subdiv_enable");
        if (enable && enable->getInt(0, 0.0) == 0) return level;
        if (ZelkPluginParameter* osdLevel = ownValue(mesh, "osd_subdiv_level")) {
            const int32_t v = osdLevel->getInt(0, 0.0);
            level = v < 0 ? 0 : v > 5 ? 5 : v;
            if (explicitLevel) *explicitLevel = true;
        }
    }
    return level;
}

GeomMeshFileParams readGeomMeshFileParams(ZelkPlugin* meshFile, double frame) {
    GeomMeshFileParams p;
    p.animSpeed = paramFloat(meshFile, "anim_speed", frame);
    p.animType = paramInt(meshFile, "anim_type", frame);
    p.animOffset = paramFloat(meshFile, "anim_offset", frame);
    p.animOverride = paramInt(meshFile, "anim_override", frame);
    p.animFrame = paramFloat(meshFile, "anim_frame", frame);
    p.animStart = paramInt(meshFile, "anim_start", frame);
    p.animLength = paramInt(meshFile, "anim_length", frame);
    p.useAlembicOffset = paramInt(meshFile, "use_alembic_offset", frame) != 0;
    p.time = frame;
    // The subdivider takes the low four bits of the level.
    p.subdivision.levels = std::clamp(paramInt(meshFile, "subdiv_level", frame), 0, kMaxSubdivisionLevel);
    p.subdivision.scheme = paramInt(meshFile, "subdiv_type", frame);
    p.subdivision.textureBoundaryMode = paramInt(meshFile, "subdiv_preserve_map_borders", frame);
    p.subdivision.pinBoundaries = paramInt(meshFile, "subdiv_preserve_geom_borders", frame) != 0 ? 1 : 0;
    p.subdivision.smoothTextures = paramInt(meshFile, "subdiv_uvs", frame) != 0 ? 1 : 0;
    p.subdivideAllMeshes = paramInt(meshFile, "subdiv_all_meshes", frame) != 0 ? 1 : 0;
    return p;
}

int32_t proxyFileFrame(const GeomMeshFileParams& p, uint8_t& animated) {
    const float time = float(p.time);
    if (p.animOverride == 1) {
        if (p.animLength <= 1) return 0;
        animated = 1;
        return int32_t(std::floor(float(TsUtils::getAnimatedFrame(time, p.animType, p.animStart, p.animLength,
                                                                  p.animOffset, p.animSpeed, nullptr))));
    }
    if (p.animOverride == 2) {
        animated = 1;
        return int32_t(std::floor(p.animFrame));
    }
    return int32_t(std::floor(
        float(TsUtils::getAnimatedFrame(time, p.animType, 0, INT_MAX, p.animOffset, p.animSpeed, nullptr))));
}

Transform proxyFileTransform(ZelkPlugin* meshFile) {
    Transform t;
    const int32_t flip = paramInt(meshFile, "flip_axis");
    if (flip == 1)
        t.m = TsUtils::Matrix{{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}};
    else if (flip == 2)
        t.m = TsUtils::Matrix{{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}};
    const float s = paramFloat(meshFile, "scale");
    for (TsUtils::Vector& c : t.m.col) c = TsUtils::Vector{c.x * s, c.y * s, c.z * s};
    return t;
}

BLASWrapper* loadGeometryPlugin(Scene& scene, ZelkPlugin* geometry, double time, LoadedAssetRef asset,
                                LoadGeometryResult& request, Transform& geometryTransform) {
    if (!geometry) return nullptr;
    const int32_t level = getSubdivisionLevel(scene, geometry);
    const double frame = std::floor(time + 0.5);
    ZelkPlugin* plugin = followMeshChain(geometry);
    if (!plugin) return nullptr;
    // The surface is not displaced: the user is told, rather than left to wonder at a flat mesh.
    if (ZelkPlugin* wrapper = displacingWrapper(geometry); wrapper && firstDisplacement(scene, wrapper))
        logWarning(
            "Geometry '%s' asks for displacement, which the renderer does not apply: its mesh is drawn "
            "undisplaced.",
            nameOf(wrapper));
    geometryTransform = Transform::identity();
    if (isType(plugin, "GeomStaticMesh"))
        return getStaticMeshBLAS(scene, plugin, level, frame, std::move(asset), request);
    if (!isType(plugin, "GeomMeshFile")) return nullptr;

    // The live-link renderer's own clock is not kept by this scene: live-link proxies take
    // the frame too.
    const GeomMeshFileParams params = readGeomMeshFileParams(plugin, frame);
    const int32_t askedLevel = paramInt(plugin, "subdiv_level", frame);
    if (askedLevel > kMaxSubdivisionLevel && firstTooDeepSubdivision(scene, plugin))
        logWarning(
            "Mesh file '%s' asks for subdivision level %d, above the largest the program subdivides "
            "to: %d is used.",
            nameOf(plugin), askedLevel, kMaxSubdivisionLevel);
    const TsUtils::CharString file(
        getPluginParamString(plugin, findPluginParamIndex(plugin, "file"), 0, frame));
    const int32_t fileFrame = proxyFileFrame(params, request.animated);
    TsUtils::CharString expanded = expandFrameInPath(asset ? asset->paths.get() : nullptr, file, fileFrame);
    if (expanded != file) request.animated = request.framePattern = 1;
    geometryTransform = proxyFileTransform(plugin);
    const TsUtils::CharString path = resolveProxyPath(asset.get(), expanded);

    // The file is read at the frame of the settings; a file of several frames animates.
    TsUtils::ErrorCode err;
    ProxyLoadResult proxy(*request.blases);
    proxy.error = &err;
    // Read for a load: the read tells the load how far it is and ends with its stop.
    if (request.load) {
        proxy.progress = request.load->progress;
        proxy.progressUser = request.load->progressUser;
    }
    BLASWrapper* blas = scene.services().loadTsmesh(scene, path.c_str(), params, proxy,
                                                    proxyDefaultMapChannel(scene.stats().hostId));
    if (proxy.animated) request.animated = 1;
    if (err.isError()) request.error = err;
    return blas;
}

}  // namespace nebx
