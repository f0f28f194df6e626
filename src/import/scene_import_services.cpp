#include "src/import/scene_import_services.h"

#include "src/import/node_conversion.h"
#include "src/materials/animated_param.h"

namespace nebx {

TsUtils::ErrorCode SceneImportServices::loadTsscene(Scene& scene, Scene::LoadTempData& ctx, const char* path,
                                                    bool) {
    return importTssceneFile(scene, ctx, path, converters);
}

double SceneImportServices::sampleAnimation(AnimatedParamList& params, const FrameSettings& settings,
                                            ProgressFn progress, void* progressUser) {
    return loadAnimationFrames(params, settings, progress, progressUser);
}

bool SceneImportServices::evaluateAnimation(Scene& scene, double time) {
    return evaluateLinkedAnimation(scene, time);
}

}  // namespace nebx
