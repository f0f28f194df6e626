/*
 * Builds a ready-made sun: createDefaultSun allocates a light, fills its properties through setAt,
 * aims it, then puts it in the object tree and makes it the environment's sun. The up vector has
 * to be settled before the matrix, and the transform before the tree node, as each of those steps
 * takes the earlier result as input.
 */
#include "src/lights/light_preparation.h"

#include "src/lights/sun_geometry.h"
#include "src/properties/property.h"
#include "src/scene/scene.h"

namespace nebx {

void prepareSceneLights(Scene&) {}

namespace {

void setAt(LightEx& light, int32_t slot, const Variant& value) {
    if (Property* p = light.prop(slot)) p->setValue(value);
}

}  // namespace

int32_t createDefaultSun(Scene& scene, bool upAxisY, bool enabled) {
    const int32_t i = scene.allocLight(true);
    LightEx& sun = *scene.lightObjects()[i];
    setAt(sun, kLightType, Variant(int32_t(10)));
    sun.name = "Kestrix Default Sun";
    setAt(sun, kLightEnabled, Variant(enabled));
    setAt(sun, kLightIntensity, Variant(0.033f));
    if (upAxisY) {
        sun.upVector[0] = 0, sun.upVector[1] = 1, sun.upVector[2] = 0;
    }
    // The 45 and 0 degrees match the altitude set below and the default azimuth, so transform and
    // properties describe one direction.
    const SunMatrix m = sunMatrixFromAltitudeAzimuth(45.0f, 0.0f, kxmath::float3(sun.upVector));
    // The rows of the sun's matrix are the columns of the light's transform.
    for (int r = 0; r < 3; ++r) {
        sun.transform[3 * r] = m.row[r].x;
        sun.transform[3 * r + 1] = m.row[r].y;
        sun.transform[3 * r + 2] = m.row[r].z;
    }
    sun.transform[9] = sun.transform[10] = sun.transform[11] = 0;
    setAt(sun, kLightAltitude, Variant(45.0f));
    // 4 is PRG Clear Sky; a light left at its default has 3.
    setAt(sun, kLightSkyModel, Variant(int32_t(4)));
    setAt(sun, kLightSunPositionMode, Variant(int32_t(1)));
    setAt(sun, kLightShadowBias, Variant(0.001f));
    sun.updateSkyVisibility();
    sun.objectIndex = scene.objectTree().addObject(sun.transform, sun.name.c_str(), -1, -1, upAxisY ? 2 : 0);
    scene.linkLightToObjectTree(sun);
    scene.lights().setEnvSun(&sun);
    return i;
}

}  // namespace nebx
