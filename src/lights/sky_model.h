// The physical sky of a sun light: its radiance in every direction for the five sky models
// (0 Preetham, 1 CIE clear, 2 CIE overcast, 3 Hosek-Wilkie, 4 PRG clear sky), the sun's
// radiance and disc term, and the ground colour below the horizon. Values are RGB of the
// working colour space, photometrically scaled. setup runs on one thread; afterwards
// getRadiance only reads and is called from every thread of the sky bake.
#pragma once

#include <cstdint>

#include "src/lights/prg_sky_model.h"
#include "src/lights/sky_data.h"
#include "src/lights/sky_math.h"
#include "src/lights/sun_geometry.h"

namespace nebx {

struct SkyModelParams {
    kxmath::float3 sunDirection{0, 0, 1};
    kxmath::float3 upVector{0, 0, 1};
    float turbidity = 3.0f;
    float sizeMultiplier = 1.0f;
    float intensity = 1.0f;
    float ozone = 0.35f;
    float waterVapour = 2.0f;
    int32_t skyModel = 3;
    float horizontalIlluminance = 25000.0f;  // lux, CIE models
    float photometricScale = 1.0f;
    SkyColor filterColor{1, 1, 1};
    int32_t colorMode = 0;  // 0 filter, 1 direct, 2 override
    SkyColor groundAlbedo{0.2f, 0.2f, 0.2f};
    float blendValue = 0.1f;     // the sine of the blend angle
    float horizonOffset = 0.0f;  // degrees
    int32_t colorSpace = 1;

    void setDefaults() { *this = SkyModelParams(); }
};

// getRadiance's flag asking for the ground below the horizon.
constexpr uint32_t kSkyWithGround = 2;

struct PerezSet {
    float a, b, c, d, e;
};

// The nine coefficients of one Hosek-Wilkie channel.
struct HosekConfig {
    float c[9];
};

class SkyModel {
public:
    // The tables the model reads; they outlive it.
    explicit SkyModel(const SkyData& tables) : data(tables) {}

    void setup(const SkyModelParams& p);
    SkyColor getRadiance(const kxmath::float3& direction, uint32_t flags) const;
    SkyColor computeGroundIrradiance() const;

    const SkyData& data;
    SkyModelParams params;
    // The model evaluated: the one asked for, or 0 (Preetham) when its tables are missing.
    int32_t model = 0;
    float thetaS = 0, thetaS2 = 0, thetaS3 = 0;
    float turbidity = 0, turbidity2 = 0;
    float chi = 0, zenithLuminance = 0, zenithX = 0, zenithY = 0;
    PerezSet perezLuminance{}, perezX{}, perezY{};
    float cieFactor = 1;
    SkyColor sunRadiance, discTerm;
    double cosAlpha = 1;
    HosekConfig hosek[3]{};
    float hosekScales[3]{};  // the radiance scale per channel
    PrgSkyModel prg;
    SkyColor groundColor;
    float inverseBlend = 0;
    float fade = 1;
    float horizonOffsetRadians = 0;
};

float perezRatio(const PerezSet& set, float cosTheta, float gamma, float thetaS, float zenith);
// kind 1 clear, 2 overcast; 0 otherwise.
float cieSkyLuminance(int32_t kind, float cosTheta, float gamma, float cosGamma);
// The three channels of a Hosek-Wilkie sky with their radiance scales.
SkyColor hosekRadiance(const HosekConfig config[3], const float scales[3], float cosTheta, float gamma);
// One channel's coefficients (dataset of 1,080) or radiance scale (dataset of 120) at the
// turbidity (1 to 10), albedo and solar elevation (radians, at least 0).
void cookHosekConfiguration(const double* dataset, double turbidity, double albedo, double elevation,
                            HosekConfig& out);
float cookHosekRadiance(const double* dataset, double turbidity, double albedo, double elevation);

}  // namespace nebx
