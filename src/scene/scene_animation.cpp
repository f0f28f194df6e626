// The animation step of a load: once every plugin is converted, the parameters with keys
// that the converters registered are sampled frame by frame into their sequences.
#include "src/scene/scene.h"
#include "src/scene/scene_services.h"

namespace nebx {

void Scene::loadAnimation(LoadTempData& ctx) {
    // A load that registered nothing (a materials-only load, a file of one frame, a loader
    // without animation) has nothing to sample.
    if (!ctx.animatedParams || !ctx.frameSettings) return;
    m_stats.animationSeconds = float(
        m_services.sampleAnimation(*ctx.animatedParams, *ctx.frameSettings, ctx.progress, ctx.progressUser));
}

}  // namespace nebx
