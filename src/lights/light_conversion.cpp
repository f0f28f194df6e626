/*
 * Adds one to the scene's skipped count per call, creating no light.
 */
#include "src/lights/light_conversion.h"

#include "src/scene/scene.h"

namespace nebx {

bool skipLight(Scene& scene, TsUtils::ZelkPlugin*, TssceneLoad&) {
    ++scene.stats().skippedLights;
    return false;
}

}  // namespace nebx
