// The environment of sky mode: the baked sky of the scene's environment sun.
#include "src/renderer/core_sky.h"

#include "src/import/import_state.h"
#include "src/lights/sun_cached_data.h"
#include "src/properties/property.h"
#include "src/renderer/hub_resources.h"
#include "src/scene/light_object.h"
#include "src/scene/scene.h"
#include "src/textures/texture_manager.h"

namespace nebx {

int32_t CoreSky::updateTexture(Scene* scene, HubResources* hub, bool& rebaked) {
    rebaked = false;
    LightEx* sun = scene ? scene->lights().envSun() : nullptr;
    if (!sun || sun->removed || !hub || !hub->textureManager) return -1;
    SunCachedData& data = ensureSunData(*sun);
    const CameraState* camera = scene->activeCameraState();
    const int32_t upAxis = camera ? camera->upAxisZ : 1;
    // The texels' directions follow the up axis: a flipped axis bakes again.
    if (upAxis != m_upAxis) data.dirty = 1;
    m_upAxis = upAxis;
    const SceneImportState* units = findSceneImportState(*scene);
    const int32_t bakes = data.bakeCount;
    const int32_t index = data.getSkyTexture(
        *hub->textureManager, hub->threadManager, *sun, scene->lights().environment().skyCorrection,
        units ? units->photometricScale : 0.001f, units ? units->rgbColorSpace : 1, upAxis);
    rebaked = data.bakeCount != bakes;
    // The sky shown reads its model's tables, and its sun the spectrum.
    data.noteTablesUsed(true);
    return index;
}

void CoreSky::noteTablesShown(const Scene* scene) {
    const LightEx* sun = scene ? scene->lights().envSun() : nullptr;
    if (!sun || sun->removed) return;
    if (const SunCachedData* data = sunDataOf(*sun)) data->noteTablesUsed(true);
}

}  // namespace nebx
