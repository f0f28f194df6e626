/*
 * Supplies what a light record takes from beyond the light itself: the state of a photometric
 * profile and the frame, disc and radiance of a sun. Callers go through gpuLightSources(), which
 * hands out the installed object or, failing that, a shared default. For a sun, the terms are
 * first filled from the light's own transform, then overwritten from its sky data once these hold
 * a model, and finally turned with the environment where that applies. Each stage therefore leaves
 * a complete result if the next one does not run.
 */
#include "src/lights/gpu_light_sources.h"

#include <cmath>

#include "src/lights/photometric_file_manager.h"
#include "src/lights/sun_cached_data.h"
#include "src/lights/sun_geometry.h"
#include "src/properties/property.h"
#include "src/scene/camera_state.h"
#include "src/scene/light_object.h"
#include "src/scene/scene.h"
#include "src/scene/scene_gpu_lights.h"

namespace nebx {

namespace {

// Turns a world direction as the environment's rotation and mirror turn an image: mirrored
// in longitude, then turned back by the rotation, about the up axis.
void turnLikeTheEnvironment(float v[3], bool zUp, float rotation, bool flip) {
    // The rotation counts whole turns, so 0.25 is 90 degrees. With Z up and no mirror, (0, 1, 0)
    // then becomes (1, 0, 0); with the mirror it becomes (-1, 0, 0).
    const double angle = 2.0 * 3.14159265358979323846 * double(rotation);
    const float c = float(std::cos(angle)), s = float(std::sin(angle));
    const float a = zUp ? v[0] : v[2];
    // With Y up the horizontal pair is (z, -x), and the minus sign is undone on writing back, so
    // the same two formulas serve both up axes.
    float b = zUp ? v[1] : -v[0];
    if (flip) b = -b;
    const float a2 = a * c + b * s, b2 = b * c - a * s;
    if (zUp) {
        v[0] = a2, v[1] = b2;
    } else {
        v[2] = a2, v[0] = -b2;
    }
}

const GpuLightSources g_defaultSources;
const GpuLightSources* g_sources = nullptr;

}  // namespace

bool GpuLightSources::iesProfile(const LightEx& light, GpuIesProfile& out) const {
    out = GpuIesProfile{};
    if (!light.iesProfile.valid()) return false;
    // A profile of another manager, or of none, counts as failed.
    const PhotometricFileManager* files = photometricFilesOf(light);
    // True with loaded still false tells the caller that a profile is assigned but unusable,
    // unlike the false returned for no profile at all.
    if (!files || light.iesProfile.owner() != files || !files->isLoaded(light.iesProfile)) return true;
    const PhotometricFileEntry& entry = files->getEntry(light.iesProfile.index());
    out.loaded = true;
    out.info = entry.info;
    out.oneDimensional = entry.oneDimensional;
    out.textureIndex = entry.texture.index >= 0 ? entry.texture.index : -1;
    return true;
}

void GpuLightSources::sunTerms(Scene& scene, LightEx& light, GpuSunTerms& out) const {
    sunTermsFromGeometry(light, out);
    // The sun's frame, disc and radiance are those of its sky, so that the two agree.
    SunCachedData& data = ensureSunData(light);
    const CameraState* camera = scene.activeCameraState();
    const SceneGpuLights& s = scene.gpuLights();
    data.update(light, scene.lights().environment().skyCorrection, s.photometricScale, s.rgbColorSpace,
                camera ? camera->upAxisZ : 1);
    // Without a model the geometric frame and disc stand, and the radiance stays zero.
    if (!data.model) return;
    for (int i = 0; i < 12; ++i) out.transform[i] = data.sunTransform[i];
    const kxmath::float3* frame[3] = {&data.tangent, &data.bitangent, &data.direction};
    float* axes[3] = {out.tangent, out.bitangent, out.direction};
    for (int a = 0; a < 3; ++a) axes[a][0] = frame[a]->x, axes[a][1] = frame[a]->y, axes[a][2] = frame[a]->z;
    const SkyColor& l = data.model->sunRadiance;
    out.sunTerm[0] = l.r, out.sunTerm[1] = l.g, out.sunTerm[2] = l.b;
    out.correctedRadiance[0] = data.sunColor.r, out.correctedRadiance[1] = data.sunColor.g;
    out.correctedRadiance[2] = data.sunColor.b;
    out.cosAngularRadius = float(data.model->cosAlpha);
    out.oneMinusCos = 1.0 - data.model->cosAlpha;
    // The sky's own sun stands where the turned sky shows it.
    const SceneLights& lights = scene.lights();
    if (lights.envSun() != &light || lights.envUseTexture() != 2) return;
    const float rotation = lights.envRotation();
    const bool flip = lights.envFlip(), zUp = !camera || camera->upAxisZ != 0;
    if (rotation == 0.0f && !flip) return;
    turnLikeTheEnvironment(out.tangent, zUp, rotation, flip);
    turnLikeTheEnvironment(out.direction, zUp, rotation, flip);
    const float* t = out.tangent;
    const float* d = out.direction;
    // A mirror reverses handedness, so the bitangent is rebuilt as direction cross tangent instead
    // of being turned like the other two.
    out.bitangent[0] = d[1] * t[2] - d[2] * t[1];
    out.bitangent[1] = d[2] * t[0] - d[0] * t[2];
    out.bitangent[2] = d[0] * t[1] - d[1] * t[0];
    // Only the three axes turn; the offset in elements 9 to 11 keeps its value.
    for (int row = 0; row < 3; ++row) turnLikeTheEnvironment(out.transform + 3 * row, zUp, rotation, flip);
}

const GpuLightSources& gpuLightSources() { return g_sources ? *g_sources : g_defaultSources; }
// Only the pointer is kept, so the object must outlive its installation; null brings the default
// back.
void setGpuLightSources(const GpuLightSources* sources) { g_sources = sources; }

void sunTermsFromGeometry(const LightEx& light, GpuSunTerms& out) {
    out = GpuSunTerms{};
    for (int i = 0; i < 12; ++i) out.transform[i] = light.transform[i];
    float s[3] = {light.transform[6], light.transform[7], light.transform[8]};
    const float len = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    if (len > 0)
        for (float& v : s) v /= len;
    float t[3];
    // Dividing by the longer of the two projections keeps the tangent well defined. An axis of (0,
    // 0, 1) gives tangent (-1, 0, 0); a zero axis reaches the other branch, where n is 0 and the
    // tangent falls back to (1, 0, 0).
    if (s[0] * s[0] + s[2] * s[2] > s[0] * s[0] + s[1] * s[1]) {
        const float n = std::sqrt(s[0] * s[0] + s[2] * s[2]);
        t[0] = -s[2] / n, t[1] = 0, t[2] = s[0] / n;
    } else {
        const float n = std::sqrt(s[0] * s[0] + s[1] * s[1]);
        t[0] = n > 0 ? s[1] / n : 1, t[1] = n > 0 ? -s[0] / n : 0, t[2] = 0;
    }
    for (int k = 0; k < 3; ++k) {
        out.direction[k] = s[k];
        out.tangent[k] = t[k];
    }
    out.bitangent[0] = s[1] * t[2] - s[2] * t[1];
    out.bitangent[1] = s[2] * t[0] - s[0] * t[2];
    out.bitangent[2] = s[0] * t[1] - s[1] * t[0];
    const double multiplier = sunSizeMultiplier(light);
    const double ratio = sunDiscSine(multiplier * kSunRadiusKm);
    const double cosine = std::sqrt(1.0 - ratio * ratio);
    out.cosAngularRadius = float(cosine);
    // Equals 1 - cosine without subtracting two nearly equal numbers: a ratio of 0.0001 gives
    // about 5e-9, while the float cosine is already 1.
    out.oneMinusCos = ratio * ratio / (1.0 + cosine);
}

}  // namespace nebx
