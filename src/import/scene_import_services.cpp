#include "src/import/scene_import_services.h"

#include <cstdio>
#include <string>

#include "sdkutils/base/files.h"
#include "sdkutils/base/mem_streams.h"
#include "sdkutils/base/timers_locks.h"
#include "sdkutils/log/log.h"
#include "sdkutils/proxy/def_mesh_file.h"
#include "src/import/asset_path_resolver.h"
#include "src/import/geometry_plugins.h"
#include "src/import/import_state.h"
#include "src/import/import_util.h"
#include "src/import/interchange_import.h"
#include "src/import/node_conversion.h"
#include "src/import/param_cache.h"
#include "src/import/tsmat_loading.h"
#include "src/lights/light_import_context.h"
#include "src/materials/animated_param.h"
#include "src/materials/material_seams.h"
#include "src/scene/anim_destinations.h"
#include "src/scene/scene.h"
#include "src/textures/projector_texture.h"

namespace nebx {

std::shared_ptr<PathResolver> SceneImportServices::newPathResolver() {
    return std::make_shared<AdvancedPathResolver>();
}

TsUtils::ErrorCode SceneImportServices::loadTsscene(Scene& scene, Scene::LoadTempData& ctx, const char* path,
                                                    bool) {
    const int64_t skippedBefore = scene.stats().skippedLights;
    TsUtils::ErrorCode err = importTssceneFile(scene, ctx, path, converters);
    // One line for the load, not one per light.
    if (const int64_t skipped = scene.stats().skippedLights - skippedBefore; skipped > 0)
        logWarning("Warning: %lld light(s) skipped: light conversion is not available yet !",
                   (long long)skipped);
    return err;
}

TsUtils::ErrorCode SceneImportServices::loadInterchange(Scene& scene, Scene::LoadTempData& ctx,
                                                        const char* path) {
    return loadInterchangeFile(scene, ctx, path, converters.materials);
}

TsUtils::ErrorCode SceneImportServices::convertTsmatAsset(Scene& scene, Scene::LoadTempData& ctx, int32_t,
                                                          const char* materialName,
                                                          const TsmatAssetDesc& asset) {
    const char* path = asset.filePath.c_str();
    std::string text;
    if (asset.text) {
        // A document made in memory (an imported package's): no file to resolve or write.
        char chunk[4096];
        int32_t got = 0;
        asset.text->Seek(0);
        while (!asset.text->IsEOF() && !asset.text->Read(chunk, int32_t(sizeof chunk), got).isError() &&
               got > 0)
            text.append(chunk, size_t(got));
    } else if (const PathResolver* resolver = ctx.asset ? ctx.asset->paths.get() : nullptr;
               std::FILE* f = TsUtils::fopenUtf8(
                   (resolver ? resolver->resolvePath(path) : TsUtils::CharString(path)).c_str(), "r")) {
        char chunk[4096];
        size_t got = 0;
        while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, got);
        std::fclose(f);
    }
    if (text.empty())
        return TsUtils::makeError("nebx::Scene::loadTsmatAsset", 1, "Cannot read the material file '%s'",
                                  path);
    TssceneLoad load(ctx, converters);
    TsmatAssetOptions options;
    options.materialAsset = asset.materialOnly;
    // A file that does not read fails the import: taken, it stood among the scene's assets empty.
    return loadTsmatPlugins(scene, load, materialName && *materialName ? materialName : ctx.name.c_str(),
                            text.c_str(), &options);
}

double SceneImportServices::sampleAnimation(AnimatedParamList& params, const FrameSettings& settings,
                                            ProgressFn progress, void* progressUser) {
    return loadAnimationFrames(params, settings, progress, progressUser);
}

namespace {

// The frame rate and path resolver of the file a light came from.
ProjectorSource projectorSourceOf(Scene& scene, int32_t sourceNumber, void*) {
    ProjectorSource source;
    const auto& byId = scene.assets().assetsById();
    const uint32_t at = byId.find(uint32_t(sourceNumber));
    if (sourceNumber < 0 || at == byId.capacity() || !byId.valueAt(at)) return source;
    LoadedAsset& asset = *byId.valueAt(at);
    source.framesPerSecond = assetImportState(asset).frameRate;
    source.resolver = asset.paths.get();
    return source;
}

}  // namespace

bool SceneImportServices::evaluateAnimation(Scene& scene, double time, int32_t mask) {
    const bool changed = evaluateLinkedAnimation(scene, time, mask);
    // Image-sequence projectors, light textures and the environment image follow the time
    // whether or not the scene is animated.
    auto* textures = scene.hub() ? dynamic_cast<TextureRequests*>(scene.hub()->textures) : nullptr;
    refreshAnimatedProjectors(scene, time, textures, projectorSourceOf, nullptr, projectorTextureOf);
    refreshAnimatedLightTextures(scene);
    refreshAnimatedEnvironment(scene, time, projectorSourceOf, nullptr);
    return changed;
}

BLASWrapper* SceneImportServices::loadAnimatedGeometry(Scene& scene, const AnimatedGeometryEntry& entry,
                                                       float frame, const LoadedAssetRef& asset,
                                                       TsUtils::Table<BLASWrapper*>& blases) {
    if (entry.remap)
        frame = float(TsUtils::getAnimatedFrame(frame, entry.animationType, entry.start, entry.length,
                                                entry.offset, entry.speed, nullptr));
    LoadGeometryResult request(blases);
    Transform geometryTransform;
    auto* plugin = static_cast<TsUtils::ZelkPlugin*>(entry.geometry);
    BLASWrapper* blas = loadGeometryPlugin(scene, plugin, frame, asset, request, geometryTransform);
    // The instance keeps the structure of its last frame: the user is told that this frame's
    // geometry (a proxy file of a frame pattern that is missing, say) is not what is shown. A
    // pattern's file that failed before gives the code of an absent geometry; its frame is still
    // named, once.
    const bool failed = !blas && request.error.isError() &&
                        (request.error.getCode() != kGeometryAbsent || request.framePattern);
    if (failed && sceneImportState(scene).firstMissingFrame(plugin, frame)) {
        const std::string why = import_util::errorChain(request.error);
        logWarning("Geometry '%s' cannot be loaded at frame %g, its previous frame is shown! (%s)",
                   plugin && plugin->getPluginName() ? plugin->getPluginName() : "", double(frame),
                   why.c_str());
        scene.stats().countChanged();
    }
    return blas;
}

void SceneImportServices::clearParamCaches(Scene&, const TsUtils::PtrHashSet& plugins) {
    TsUtils::HighResTimer timer;
    clearCachedParamValues(plugins);
    logDev("Clearing Zelk scene parameter cache took %.2f seconds.", double(timer.elapsed(3)) * 1e-9);
}

}  // namespace nebx
