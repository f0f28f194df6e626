/*
 * Works out where a sun light stands, prepares a sky model from its properties and bakes that sky
 * into a float texture. getSkyTexture runs update first, which acts while the dirty flag is set:
 * it drops the old texture, places the sun, then fills the parameters and sets the model up. The
 * bake fills the new texture row by row on several threads that share the model and the colour
 * correction. The texture index doubles as the cache state: -1 leads to a bake, another value is
 * returned as it is.
 */
#include "src/lights/sun_cached_data.h"

#include <algorithm>
#include <cmath>

#include "sdkutils/base/multithreaded.h"
#include "sdkutils/base/shared_array.h"
#include "sdkutils/base/thread_manager.h"
#include "sdkutils/log/log.h"
#include "src/lights/light_property_descs.h"
#include "src/lights/sky_color_correction.h"
#include "src/lights/sky_math.h"
#include "src/properties/property.h"
#include "src/scene/scoped_timer.h"
#include "src/textures/texture_manager.h"

namespace nebx {

namespace {

using sky_math::kPi;

float floatOf(const LightEx& l, int32_t slot, float fallback) {
    const Property* p = l.prop(slot);
    return p ? p->getFloat() : fallback;
}
int32_t intOf(const LightEx& l, int32_t slot, int32_t fallback) {
    const Property* p = l.prop(slot);
    return p ? p->getInt() : fallback;
}
SkyColor colorOf(const LightEx& l, int32_t slot, const SkyColor& fallback) {
    const Property* p = l.prop(slot);
    const float* f = p ? p->getFloats() : nullptr;
    return f ? SkyColor{f[0], f[1], f[2]} : fallback;
}

// Writes the nine values of the rows and leaves m[9] to m[11], the offset, as they were.
void setRows(float (&m)[12], const SunMatrix& rows) {
    for (int r = 0; r < 3; ++r) {
        m[3 * r] = rows.row[r].x;
        m[3 * r + 1] = rows.row[r].y;
        m[3 * r + 2] = rows.row[r].z;
    }
}

// The sun's matrix from its position mode: altitude and azimuth, a place and time, or the
// light's own transform.
void placeSun(const LightEx& light, const kxmath::float3& up, int32_t upAxis, float (&m)[12]) {
    // The caller has already put the light's transform in m, so mode 0, an unknown mode or a
    // missing time, date or place leaves the sun where that transform puts it.
    switch (intOf(light, kLightSunPositionMode, 0)) {
        case 1:
            setRows(m, sunMatrixFromAltitudeAzimuth(floatOf(light, kLightAltitude, 0),
                                                    floatOf(light, kLightAzimuth, 0), up));
            break;
        case 2:
        case 3: {
            const Property* time = light.prop(kLightTime);
            const Property* date = light.prop(kLightDate);
            const Property* place = light.prop(kLightGeoCoordinates);
            if (!time || !date || !place) break;
            const int32_t* t = time->value().ints();
            const int32_t* d = date->value().ints();
            const float* geo = place->getFloats();
            // Summer time is an hour ahead: half past midnight is half past eleven of the day
            // before, which a day fraction below 0 counts.
            const int32_t hour = t[0] - (intOf(light, kLightDaylightSavingTime, 0) ? 1 : 0);
            const int32_t zoneIndex = intOf(light, kLightTimeZone, 0);
            const double zone =
                zoneIndex >= 0 && zoneIndex < kTimeZoneCount ? kTimeZones[zoneIndex].utcOffsetHours : 0.0;
            // The zone is subtracted to reach UTC, and the result may leave the range 0 to 1:
            // 09:00 in a zone of +12 gives 0.375 - 0.5 = -0.125, which is 21:00 UTC of the day
            // before.
            const double dayFraction = (hour + t[1] / 60.0 + t[2] / 3600.0) / 24.0 - zone / 24.0;
            // The geo coordinates hold latitude, then longitude.
            setRows(m, sunMatrixFromGeolocation(upAxis != 0, floatOf(light, kLightNorthOffset, 0), geo[1],
                                                geo[0], d[0], d[1], d[2], dayFraction));
            break;
        }
        default:
            break;
    }
}

// The bake over the texture's rows.
class MultiThreadedForSkyBake final : public TsUtils::MultiThreadedFor {
public:
    MultiThreadedForSkyBake(const SkyModel& model, const SkyColorCorrection& correction, float* texels,
                            int32_t upAxis)
        : m_model(model), m_correction(correction), m_texels(texels), m_upAxis(upAxis) {}
    // A row starts index * 2304 floats into the buffer, so rows run at the same time write to
    // separate ranges. The model and the correction are held by reference and must outlive the run
    // unchanged.
    void processIndex(int index, int*, int, int) override {
        bakeSkyRow(m_model, m_correction, m_upAxis, index, m_texels + size_t(index) * kSkyTextureSize * 3);
    }
    const char* getThreadName() override { return "nebx Sky Bake"; }

private:
    const SkyModel& m_model;
    const SkyColorCorrection& m_correction;
    float* m_texels;
    int32_t m_upAxis;
};

}  // namespace

float sunSizeMultiplier(const LightEx& light) {
    return std::max(floatOf(light, kLightSizeMultiplier, 1.0f), kSmallestSunSize);
}

kxmath::float3 skyTexelDirection(int32_t row, int32_t column, int32_t upAxis) {
    // Row 0 gives pi, straight down; row 384 gives pi / 2, the horizon; row 767 stops pi / 768
    // short of the zenith. There is no half-texel shift.
    const float theta = (1.0f - float(row) / float(kSkyTextureSize)) * kPi;
    const float st = std::sin(theta), ct = std::cos(theta);
    const float phi = 2.0f * kPi * (1.0f - float(column) / float(kSkyTextureSize));
    // Both forms are one direction in two frames: Z-up (x, y, z) becomes Y-up (x, z, -y). Column
    // 192 of row 384 has phi = 1.5 pi, hence (0, -1, 0) with Z up and (0, 0, 1) with Y up.
    return upAxis != 0 ? kxmath::float3{std::cos(phi) * st, std::sin(phi) * st, ct}
                       : kxmath::float3{std::cos(phi) * st, ct, -std::sin(phi) * st};
}

void bakeSkyRow(const SkyModel& model, const SkyColorCorrection& correction, int32_t upAxis, int32_t row,
                float* texels) {
    for (int32_t c = 0; c < kSkyTextureSize; ++c) {
        const SkyColor l = correction.apply(model.getRadiance(skyTexelDirection(row, c, upAxis), 3));
        texels[3 * c] = l.r;
        texels[3 * c + 1] = l.g;
        texels[3 * c + 2] = l.b;
    }
}

SunCachedData::~SunCachedData() { releaseSkyTexture(); }

void SunCachedData::releaseSkyTexture() { releaseTextureRef(texture); }

void SunCachedData::noteTablesUsed(bool sky) const {
    if (m_tables || !model) return;
    noteSkyTablesUsed(skyTablesUsed(model->data, params.skyModel, sky));
}

void SunCachedData::update(LightEx& light, const PhysicalSkyColorCorrection& correction,
                           float photometricScale, int32_t colorSpace, int32_t upAxis) {
    // A change of the correction, scale, colour space or up axis passed here has no effect by
    // itself: whoever changes one must also set dirty.
    if (!dirty) return;
    dirty = 0;
    releaseSkyTexture();

    for (int i = 0; i < 12; ++i) sunTransform[i] = light.transform[i];
    const kxmath::float3 up = normalizeSafe(kxmath::float3(light.upVector));
    placeSun(light, up, upAxis, sunTransform);

    // Defaults go in first because the reads below pass a field's current value as the fallback;
    // without the reset a missing property would keep the value of the last update.
    params.setDefaults();
    params.upVector = up;
    params.sunDirection = normalizeSafe(kxmath::float3{sunTransform[6], sunTransform[7], sunTransform[8]});
    params.turbidity = floatOf(light, kLightTurbidity, params.turbidity);
    params.sizeMultiplier = sunSizeMultiplier(light);
    params.intensity = floatOf(light, kLightIntensity, params.intensity);
    params.ozone = floatOf(light, kLightOzone, params.ozone);
    params.waterVapour = floatOf(light, kLightWaterVapour, params.waterVapour);
    params.horizontalIlluminance = floatOf(light, kLightHorizIllum, params.horizontalIlluminance);
    params.skyModel = intOf(light, kLightSkyModel, params.skyModel);
    params.filterColor = colorOf(light, kLightColor, params.filterColor);
    params.groundAlbedo = colorOf(light, kLightGroundAlbedo, params.groundAlbedo);
    params.horizonOffset = floatOf(light, kLightHorizonOffset, params.horizonOffset);
    params.colorMode = intOf(light, kLightColorMode, params.colorMode);
    // The cosine of 90 degrees less the angle is the sine of the angle: the default 5.73917 gives
    // about 0.1.
    params.blendValue = std::cos((90.0f - floatOf(light, kLightBlendAngle, 5.73917f)) * kPi / 180.0f);
    params.photometricScale = photometricScale;
    params.colorSpace = colorSpace;

    if (!model) model = std::make_unique<SkyModel>(m_tables ? *m_tables : skyData());
    model->setup(params);

    // Read back after setup, so the frame follows the direction the model holds. The order of the
    // cross product makes tangent, bitangent and direction a right-handed frame.
    direction = model->params.sunDirection;
    tangent = perpendicular(direction);
    bitangent = cross(direction, tangent);
    sunColor = SkyColorCorrection(correction).apply(model->sunRadiance);
}

int32_t SunCachedData::getSkyTexture(TextureManager& textures, TsUtils::ThreadManager* threads,
                                     LightEx& light, const PhysicalSkyColorCorrection& correction,
                                     float photometricScale, int32_t colorSpace, int32_t upAxis) {
    update(light, correction, photometricScale, colorSpace, upAxis);
    // update has released the texture if the light was dirty, so an index still here belongs to
    // the current sky.
    if (texture.index != -1) return texture.index;
    ScopedTimer timer("Baking sky texture");
    releaseSkyTexture();
    texture = textures.createTexture(kSkyTextureSize, kSkyTextureSize, 3, 32, false, nullptr, false, true, 1);
    if (texture.index == -1) return -1;

    constexpr int32_t kCount = kSkyTextureSize * kSkyTextureSize * 3;
    TsUtils::SharedArray<float> texels;
    if (!texels.allocateUninitialized(kCount) || !texels.data()) {
        // The texture stays without pixels until the sun changes.
        logError("Baking sky texture: cannot allocate %d bytes", int(kCount * sizeof(float)));
        return texture.index;
    }
    const SkyColorCorrection prepared(correction);
    MultiThreadedForSkyBake job(*model, prepared, texels.data(), upAxis);
    TsUtils::MultiThreadedFor::run(&job, threads, kSkyTextureSize, std::max(1, TsUtils::getNumThreads()),
                                   nullptr, 0);
    // addRef gives the copy a reference beside the one that texture holds, so handing the copy on
    // does not cost the cache its own.
    TextureRef given = texture;
    textures.addRef(given);
    textures.setTexturePixels(given, texels, kSkyTextureRowPitch);
    ++bakeCount;
    return texture.index;
}

SunCachedData& ensureSunData(LightEx& light) {
    if (SunCachedData* data = sunDataOf(light)) return *data;
    auto data = std::make_unique<SunCachedData>();
    // Taken before the move: data is empty afterwards, while the object itself stays where it is.
    SunCachedData& made = *data;
    light.sunData = std::move(data);
    return made;
}

// The cast gives null for an empty pointer as well as for another type of sun data.
SunCachedData* sunDataOf(const LightEx& light) { return dynamic_cast<SunCachedData*>(light.sunData.get()); }

}  // namespace nebx
