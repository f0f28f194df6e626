#include "src/import/scene_import_services.h"

#include "sdkutils/log/log.h"
#include "src/import/asset_path_resolver.h"
#include "src/import/node_conversion.h"
#include "src/materials/animated_param.h"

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

double SceneImportServices::sampleAnimation(AnimatedParamList& params, const FrameSettings& settings,
                                            ProgressFn progress, void* progressUser) {
    return loadAnimationFrames(params, settings, progress, progressUser);
}

bool SceneImportServices::evaluateAnimation(Scene& scene, double time) {
    return evaluateLinkedAnimation(scene, time);
}

}  // namespace nebx
