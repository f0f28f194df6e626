#include "src/import/nested_scenes.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/zelk/zelk_plugin.h"
#include "sdkutils/base/timers_locks.h"
#include "sdkutils/log/log.h"
#include "src/import/import_state.h"
#include "src/import/import_util.h"
#include "src/import/instancers.h"
#include "src/import/node_conversion.h"
#include "src/import/tsscene_loader.h"
#include "src/import/zelk_plugin_map.h"
#include "src/plugin_params/plugin_param_access.h"
#include "src/scene_types/path_resolver.h"

namespace nebx {

using TsUtils::ZelkPlugin;

namespace {

int32_t settingInt(ZelkPlugin* plugin, const char* name) {
    return getPluginParamInt(plugin, findPluginParamIndex(plugin, name));
}

using import_util::nameOf;

// The same file whatever the spelling of its path.
std::string canonicalPath(const char* path) {
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::weakly_canonical(path ? path : "", ec);
    return ec ? std::string(path ? path : "") : p.string();
}

TsUtils::CharString resolveThroughAsset(const TssceneLoad& load, const char* path) {
    const PathResolver* resolver = load.ctx.asset ? load.ctx.asset->paths.get() : nullptr;
    return resolver ? resolver->resolvePath(path) : TsUtils::CharString(path);
}

// What a nested load takes from the plugin that places it.
struct NestedLoadSettings {
    int32_t mode = 0;
    const char* name = "";
    int32_t upAxisMode = 1;
    bool animation = false;  // the six animation fields below are given
    FrameSettings frames;
};

// Loads the file below the parent load, unless it is one of the files being loaded around
// it (a file that includes itself, directly or through others) or nests too deeply.
void loadNestedFile(Scene& scene, const char* file, const Transform& placing,
                    const NestedLoadSettings& settings, TssceneLoad& parent, const char* what,
                    const char* pluginName) {
    if (!file || !*file) {
        logWarning("%s '%s' names no scene file, skipping it!", what, pluginName);
        scene.stats().countDropped();
        return;
    }
    const TsUtils::CharString resolved = resolveThroughAsset(parent, file);
    SceneImportState& state = sceneImportState(scene);
    std::vector<std::string>& open = state.nestedFiles;
    const bool outermost = open.empty();
    if (outermost) open.push_back(canonicalPath(parent.ctx.asset ? parent.ctx.asset->path.c_str() : ""));
    const std::string key = canonicalPath(resolved.c_str());
    auto& unreadable = parent.unreadableFiles;
    const auto tried = std::find_if(unreadable.begin(), unreadable.end(),
                                    [&](const auto& entry) { return entry.first == key; });
    if (tried != unreadable.end()) {
        const std::string placer = pluginName ? pluginName : "";
        if (std::none_of(tried, unreadable.end(),
                         [&](const auto& entry) { return entry.first == key && entry.second == placer; })) {
            logWarning("%s '%s' cannot load the scene file '%s', skipping it!", what, pluginName,
                       resolved.c_str());
            unreadable.emplace_back(key, placer);
        }
        scene.stats().countDropped();
    } else if (std::find(open.begin(), open.end(), key) != open.end()) {
        logWarning("%s '%s' includes the scene file '%s' inside itself, skipping it!", what, pluginName,
                   resolved.c_str());
        scene.stats().countDropped();
    } else if (int32_t(open.size()) > kMaxNestedSceneDepth) {
        logWarning("%s '%s': scene files nested deeper than %d levels, skipping '%s'!", what, pluginName,
                   kMaxNestedSceneDepth, resolved.c_str());
        scene.stats().countDropped();
    } else {
        open.push_back(key);
        Scene::LoadTempData ctx(settings.mode);
        LoadedAssetRef asset = scene.getOrCreateLoadedAsset(resolved.c_str());
        ctx.setAsset(asset, settings.name);
        ctx.progress = parent.ctx.progress;
        ctx.progressUser = parent.ctx.progressUser;
        ctx.time = parent.ctx.time;
        ctx.loopAnimation = parent.ctx.loopAnimation;
        ctx.fogOptions = parent.ctx.fogOptions;
        ctx.toneMapOptions = parent.ctx.toneMapOptions;
        {
            TssceneLoad load(ctx, parent.converters);
            load.applyUnitsScale = 0;
            load.upAxisMode = settings.upAxisMode;
            load.frameSettings = parent.frameSettings;
            if (settings.animation) {
                load.frameSettings.animationOverride = settings.frames.animationOverride;
                load.frameSettings.speed = settings.frames.speed;
                load.frameSettings.animationType = settings.frames.animationType;
                load.frameSettings.offset = settings.frames.offset;
                load.frameSettings.start = settings.frames.start;
                load.frameSettings.length = settings.frames.length;
            }
            // The driver has logged the parse error; this says what it costs the scene.
            // Inside a nested file the placing is given in that file's space, as its nodes are.
            const Transform placed =
                outermost ? placing
                          : toSceneTransform(composeTransforms(toPreciseTransform(parent.rootTransform),
                                                               toPreciseTransform(placing)));
            // A parse the user stopped is no fault of the file: the load ends at its next step.
            if (parseTssceneFile(scene, load, resolved.c_str(), true, &parent, &placed).isError() &&
                !scene.loadShares().stopAsked()) {
                logWarning("%s '%s' cannot load the scene file '%s', skipping it!", what, pluginName,
                           resolved.c_str());
                scene.stats().countDropped();
                parent.unreadableFiles.emplace_back(key, pluginName ? pluginName : "");
            }
            // The structures the nested load made are built with the parent's.
            for (BLASWrapper* blas : ctx.blases) parent.ctx.blases.add(blas);
            for (LoadedAssetRef& a : load.nestedAssets) parent.nestedAssets.push_back(std::move(a));
        }
        // The record holds the parsed scene its background mesh tasks read.
        parent.nestedAssets.push_back(std::move(asset));
        open.pop_back();
    }
    if (outermost) open.clear();
}

}  // namespace

void loadNestedScene(Scene& scene, ZelkPlugin* plugin, TssceneLoad& load) {
    if (!plugin) return;
    // A disabled node, or one that adds neither nodes nor lights, loads nothing.
    if (settingInt(plugin, "disable") != 0) return;
    NestedLoadSettings settings;
    settings.mode = (settingInt(plugin, "add_nodes") != 0 ? kLoadGeometry | kLoadMaterials : 0) |
                    (settingInt(plugin, "add_lights") != 0 ? kLoadLights : 0);
    if (settings.mode == 0) return;
    // The file, its placement and its animation settings.
    const char* file = getPluginParamString(plugin, findPluginParamIndex(plugin, "filepath"));
    const Transform placing = toSceneTransform(readPluginTransform(plugin, "transform"));
    settings.name = nameOf(plugin);
    settings.upAxisMode = settingInt(plugin, "flip_axis");
    settings.animation = true;
    settings.frames.animationOverride = settingInt(plugin, "anim_override") != 0 ? 1 : 0;
    settings.frames.speed = getPluginParamFloat(plugin, findPluginParamIndex(plugin, "anim_speed"));
    settings.frames.animationType = settingInt(plugin, "anim_type");
    settings.frames.offset = getPluginParamFloat(plugin, findPluginParamIndex(plugin, "anim_offset"));
    settings.frames.start = settingInt(plugin, "anim_start");
    settings.frames.length = settingInt(plugin, "anim_length");
    // Load it.
    loadNestedFile(scene, file, placing, settings, load, "Nested scene", nameOf(plugin));
}

void loadNestedScenes(Scene& scene, const ZelkPluginMap& map, TssceneLoad& load) {
    TsUtils::HighResTimer timer;
    PluginTable plugins(-1);
    if (const PluginTable* found = map.find("ZelkScene"))
        for (ZelkPlugin* p : *found) plugins.add(p);
    logDev("ZelkScene plugins found: %d", plugins.count());
    for (ZelkPlugin* plugin : plugins) {
        // A load stopped in one nested file reads none of the files after it.
        if (scene.loadShares().stopAsked()) break;
        InstancerScope scope(scene, 4);
        loadNestedScene(scene, plugin, load);
    }
    logDev("ZelkScenes loaded in %.2f seconds.", double(timer.elapsed(3)) * 1e-9);
}

void loadRayserverInstancer(Scene& scene, ZelkPlugin* plugin, const Transform& world, int32_t parentObject,
                            const char* instanceName, TssceneLoad& load) {
    if (!plugin) return;
    const char* file = getPluginParamString(plugin, findPluginParamIndex(plugin, "file"));
    NestedLoadSettings settings;
    settings.mode = kLoadGeometry | kLoadMaterials;
    settings.name = instanceName ? instanceName : "";
    settings.upAxisMode = settingInt(plugin, "flip_axis");
    const int32_t savedRoot = load.ctx.rootObject;
    if (parentObject != -1) load.ctx.rootObject = parentObject;
    loadNestedFile(scene, file, world, settings, load, "Ray-server instancer", nameOf(plugin));
    load.ctx.rootObject = savedRoot;
}

}  // namespace nebx
