// The environment of sky mode: the baked sky of the scene's environment sun.
#include "src/import/import_state.h"
#include "src/lights/sun_cached_data.h"
#include "src/lights/texture_manager.h"
#include "src/properties/property.h"
#include "src/renderer/hub_resources.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/light_object.h"
#include "src/scene/scene.h"

namespace nebx {

int32_t TamiroCore::updateSkyTexture() {
    LightEx* sun = m_scene ? m_scene->lights().envSun() : nullptr;
    if (!sun || sun->removed || !m_hub || !m_hub->textureManager) return -1;
    SunCachedData& data = ensureSunData(*sun);
    const CameraState* camera = m_scene->activeCameraState();
    const int32_t upAxis = camera ? camera->upAxisZ : 1;
    // The texels' directions follow the up axis: a flipped axis bakes again.
    if (upAxis != m_skyUpAxis) data.dirty = 1;
    m_skyUpAxis = upAxis;
    const SceneImportState* units = findSceneImportState(*m_scene);
    const int32_t bakes = data.bakeCount;
    const int32_t index = data.getSkyTexture(
        *m_hub->textureManager, m_hub->threadManager, *sun, m_scene->lights().environment().skyCorrection,
        units ? units->photometricScale : 0.001f, units ? units->rgbColorSpace : 1, upAxis);
    // A new sky lights the scene anew, also when it took the old texture's slot.
    if (data.bakeCount != bakes) resetAccumulation(true, true);
    return index;
}

}  // namespace nebx
