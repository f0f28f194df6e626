/*
 * Turns one set of sky parameters into constants, then evaluates the sky from them for a view
 * direction. setup settles the model and the sun's elevation first, then cooks the Perez, Hosek
 * and PRG coefficients, colours the sun, normalises the CIE skies and lastly integrates the
 * finished sky into a ground colour. That last step calls getRadiance itself, so whatever
 * getRadiance reads without the ground flag must be set before it. getRadiance works out luminance
 * and chromaticity or XYZ by model, converts to RGB, scales, and blends toward the ground.
 */
#include "src/lights/sky_model.h"

#include <algorithm>
#include <cmath>

#include "src/lights/sky_math.h"
#include "src/lights/sun_color.h"

namespace nebx {

namespace {

using sky_math::kHalfPi;
using sky_math::kPi;

// k holds slope and intercept pairs for a to e in turn. With t = 3 and the luminance table, a is
// 0.17872 * 3 - 1.46303 = -0.92687.
PerezSet linearInT(float t, const float (&k)[10]) {
    return {k[0] * t + k[1], k[2] * t + k[3], k[4] * t + k[5], k[6] * t + k[7], k[8] * t + k[9]};
}

// Chromaticity x, y and luminance Y to RGB with the luminance as the channel mean.
SkyColor chromaticityToRgb(float x, float y, float luminance, int32_t colorSpace) {
    // Takes xyY to XYZ at Y = 1; the wanted luminance comes in only through the scaling below.
    const SkyColor rgb = xyzToRgb({x / y, 1.0f, (1.0f - x - y) / y}, colorSpace);
    const float m = mean(rgb);
    // A mean near zero or negative would blow the colour up or flip its sign, so it gives black.
    return m < 1e-6f ? SkyColor{} : scaled(rgb, luminance / m);
}

// The Bernstein-weighted sum over the six control points of dataset[albedo][turbidity],
// stride values apart.
double bezier(const double* dataset, int32_t albedo, int32_t turbidityLevel, int32_t stride, int32_t k,
              const double (&w)[6]) {
    // The order is albedo (2), turbidity (10), control point (6), then stride values. For stride
    // 9, albedo 1, turbidity level 3 and k = 2 the first value is at (10 + 2) * 6 * 9 + 2 = 650 of
    // 1,080.
    const double* p = dataset + (albedo * 10 + (turbidityLevel - 1)) * 6 * stride + k;
    double sum = 0;
    for (int j = 0; j < 6; ++j) sum += w[j] * p[j * stride];
    return sum;
}

// The albedo and turbidity blend of one coefficient k.
double cook(const double* dataset, int32_t stride, int32_t k, double turbidity, double a, double h) {
    // The cube root gives low suns more of the curve's range: an elevation of pi / 16 is 1/8 of
    // the way up but x = 0.5. The max keeps pow from a negative base, which would give NaN; the
    // PRG model does pass an elevation slightly below 0.
    const double x = std::pow(std::max(0.0, h) / (3.14159265358979 / 2), 0.33333334);
    const double ix = 1.0 - x;
    const double w[6] = {ix * ix * ix * ix * ix,   5 * ix * ix * ix * ix * x, 10 * ix * ix * ix * x * x,
                         10 * ix * ix * x * x * x, 5 * ix * x * x * x * x,    x * x * x * x * x};
    // The datasets hold turbidity levels 1 to 10 only.
    turbidity = std::clamp(turbidity, 1.0, 10.0);
    // Truncation is the floor here, as the value is at least 1. A turbidity of 3.25 takes 0.75 of
    // level 3 and 0.25 of level 4.
    const int32_t t = int32_t(turbidity);
    const double r = turbidity - t;
    double v = (1 - a) * (1 - r) * bezier(dataset, 0, t, stride, k, w) +
               a * (1 - r) * bezier(dataset, 1, t, stride, k, w);
    // At level 10 r is 0 and there is no level 11: the index would run into the next albedo's
    // values, or past the end of the table for albedo 1.
    if (t != 10)
        v += (1 - a) * r * bezier(dataset, 0, t + 1, stride, k, w) +
             a * r * bezier(dataset, 1, t + 1, stride, k, w);
    return v;
}

}  // namespace

// The Perez function in the view direction over its value at the zenith, times the zenith's own
// value: with cosTheta = 1 and gamma = thetaS the result is exactly zenith. cosTheta must be above
// 0, which getRadiance ensures by its clamp to 0.001.
float perezRatio(const PerezSet& p, float cosTheta, float gamma, float thetaS, float zenith) {
    const float cg = std::cos(gamma), cs = std::cos(thetaS);
    return (1.0f + p.a * std::exp(p.b / cosTheta)) * (1.0f + p.c * std::exp(p.d * gamma) + p.e * cg * cg) *
           zenith / ((1.0f + p.c * std::exp(p.d * thetaS) + p.e * cs * cs) * (1.0f + p.a * std::exp(p.b)));
}

// Relative values only; setup finds the cieFactor that gives them their level. The overcast sky
// runs from 1 at the horizon to 3 at the zenith, and the clear one needs cosTheta above 0.
float cieSkyLuminance(int32_t kind, float cosTheta, float gamma, float cosGamma) {
    if (kind == 1)
        return (1.0f - std::exp(-0.32f / cosTheta)) *
               (1.0f + 10.98f * std::exp(-3.0f * gamma) + 0.4945f * cosGamma * cosGamma);
    if (kind == 2) return 1.0f + 2.0f * cosTheta;
    return 0.0f;
}

// The channels are X, Y and Z, which getRadiance converts to RGB. The 0.01 keeps the exponent
// finite at the horizon, and the square root needs cosTheta of at least 0.
SkyColor hosekRadiance(const HosekConfig config[3], const float scales[3], float cosTheta, float gamma) {
    const float cg = std::cos(gamma);
    float out[3];
    for (int ch = 0; ch < 3; ++ch) {
        const float* c = config[ch].c;
        const float mie = (1.0f + cg * cg) / std::pow(1.0f + c[8] * c[8] - 2.0f * c[8] * cg, 1.5f);
        out[ch] = (1.0f + c[0] * std::exp(c[1] / (cosTheta + 0.01f))) *
                  (c[2] + c[3] * std::exp(c[4] * gamma) + c[5] * cg * cg + c[6] * mie +
                   c[7] * std::sqrt(cosTheta)) *
                  scales[ch];
    }
    return {out[0], out[1], out[2]};
}

// Each of the nine coefficients is blended on its own, in double, and rounded to float at the end.
void cookHosekConfiguration(const double* dataset, double turbidity, double albedo, double elevation,
                            HosekConfig& out) {
    for (int k = 0; k < 9; ++k) out.c[k] = float(cook(dataset, 9, k, turbidity, albedo, elevation));
}

float cookHosekRadiance(const double* dataset, double turbidity, double albedo, double elevation) {
    return float(cook(dataset, 1, 0, turbidity, albedo, elevation));
}

void SkyModel::setup(const SkyModelParams& p) {
    params = p;
    model = p.skyModel;
    // A fallback leaves params.skyModel as asked for; the code below and getRadiance go by model.
    if ((model == 3 && !data.hosek) || (model == 4 && !data.prg) || model < 0 || model > 4) model = 0;
    const kxmath::float3& n = params.upVector;
    const kxmath::float3& s = params.sunDirection;

    // Below the horizon the sun stays at the lowest elevation the model handles and fades
    // out over the next 0.25 rad.
    thetaS = std::acos(std::clamp(dot(s, n), -1.0f, 1.0f));
    const float lowest = model == 4 ? -0.049742f : 0.0f;
    // Example for models 0 to 3: an elevation of -0.125 gives fade = (-0.125 + 0.25) / 0.25 = 0.5,
    // while thetaS becomes pi / 2 and h becomes 0.
    float h = kHalfPi - thetaS;
    fade = 1;
    if (h < lowest) {
        thetaS = kHalfPi - lowest;
        const float k = lowest - 0.25f;
        fade = h < k ? 0.0f : (h - k) / (lowest - k);
        h = lowest;
    }
    thetaS2 = thetaS * thetaS;
    thetaS3 = thetaS2 * thetaS;
    // The turbidity the sun light takes (2 to 20): outside it Preetham's zenith luminance goes
    // negative or the aerosols brighten, and the sky and sun blow out.
    const float t = std::fmax(std::fmin(params.turbidity, 20.0f), 2.0f);
    turbidity = t;
    turbidity2 = t * t;

    // Preetham's zenith values and Perez sets.
    chi = (kPi - 2.0f * thetaS) * (0.44444445f - t / 120.0f);
    // The fit gives kcd/m², hence the factor of 1,000. The chromaticity fits below are cubic in
    // thetaS and quadratic in the turbidity, so they use the raised sun too.
    zenithLuminance = (std::tan(chi) * (4.0453f * t - 4.971f) - 0.2155f * t + 2.4192f) * 1000.0f;
    zenithX = (0.06377f * thetaS2 - 0.02902f * thetaS3 - 0.03202f * thetaS + 0.00394f) * t +
              turbidity2 * (0.00165f * thetaS3 - 0.00374f * thetaS2 + 0.00208f * thetaS) +
              (0.11693f * thetaS3 - 0.21196f * thetaS2 + 0.06052f * thetaS + 0.25885f);
    zenithY = (0.0897f * thetaS2 - 0.04214f * thetaS3 - 0.04153f * thetaS + 0.00515f) * t +
              turbidity2 * (0.00275f * thetaS3 - 0.0061f * thetaS2 + 0.00316f * thetaS) +
              (0.15346f * thetaS3 - 0.26756f * thetaS2 + 0.06669f * thetaS + 0.26688f);
    perezLuminance = linearInT(t, {0.17872f, -1.46303f, -0.3554f, 0.42749f, -0.02266f, 5.32505f, 0.12064f,
                                   -2.57705f, -0.06696f, 0.37027f});
    perezX = linearInT(t, {-0.01925f, -0.25922f, -0.06651f, 0.00081f, -0.00041f, 0.21247f, -0.06409f,
                           -0.89887f, -0.00325f, 0.04517f});
    perezY = linearInT(t, {-0.01669f, -0.26078f, -0.09495f, 0.00921f, -0.00792f, 0.21023f, -0.04405f,
                           -1.65369f, -0.01092f, 0.05291f});

    // cosAlpha is the cosine of the sun disc's half angle, from the sine that sunDiscSine returns.
    const double sunRadiusKm = double(params.sizeMultiplier) * kSunRadiusKm;
    const double ratio = sunDiscSine(sunRadiusKm);
    cosAlpha = std::sqrt(1.0 - ratio * ratio);

    const SkyColor albedo = rgbToXyz(params.groundAlbedo, params.colorSpace);
    // Cooked whenever the tables are there, not just for model 3. Each of X, Y and Z takes its own
    // albedo, and cook narrows the turbidity further, to 10.
    if (data.hosek) {
        const float a[3] = {albedo.r, albedo.g, albedo.b};
        for (int c = 0; c < 3; ++c) {
            cookHosekConfiguration(data.hosek->coefficients[c], t, a[c], h, hosek[c]);
            hosekScales[c] = cookHosekRadiance(data.hosek->radiance[c], t, a[c], h);
        }
    }

    // The PRG state, whichever model is asked for (the PRG sun may colour it).
    prg.setData(data.prg.get(), data.hasPrgSun() ? data.prgSunRadiance.data() : nullptr);
    // The PRG model gets the real sun direction and elevation, not the raised thetaS and h, since
    // it does its own raising. The direction must be set before adjustSunBelowHorizon, and both
    // come before prg.setup.
    prg.sunDirection = s;
    const float hPrg = kHalfPi - std::min(std::acos(std::min(1.0f, dot(s, n))), kPi);
    prg.adjustSunBelowHorizon(hPrg, n);
    const SkyColor& g = params.groundAlbedo;
    const float prgAlbedo[3] = {g.r + g.g + g.b > 0 ? albedo.r : 0.0f, g.r + g.g + g.b > 0 ? albedo.g : 0.0f,
                                g.r + g.g + g.b > 0 ? albedo.b : 0.0f};
    prg.setup(prgAlbedo, hPrg);

    // Takes the whole model, so the state above is filled in first, and writes the disc term as
    // well as the radiance.
    sunRadiance = computeSunColor(*this, thetaS, t, params.ozone, sunRadiusKm, params.waterVapour, &discTerm,
                                  model, params.colorSpace);
    const float ps = params.photometricScale;
    if (params.colorMode == 1) {
        // Direct: grey and independent of the photometric scale; a faded sun (a disc of mean
        // 0) is black rather than a division by 0.
        const float m = mean(sunRadiance), w = mean(discTerm);
        // Multiplying by ps further down cancels this division: with ps = 0.001, perScale is 500
        // and the disc term ends as 0.5 times the intensity and filter colour.
        const float perScale = ps != 0.0f ? 0.5f / ps : 0.0f;
        sunRadiance = grey(w > 0.0f ? m / w * perScale : 0.0f);
        discTerm = grey(perScale);
    } else if (params.colorMode == 2) {
        // The colour goes but the mean stays, so the sun keeps its brightness until the filter is
        // applied.
        sunRadiance = grey(mean(sunRadiance));
        discTerm = grey(mean(discTerm));
    }
    sunRadiance = times(scaled(sunRadiance, ps * params.intensity), params.filterColor);
    discTerm = times(scaled(discTerm, ps * params.intensity), params.filterColor);

    cieFactor = 1;
    // Sums luminance * cos(e) * sin(e) over the upper hemisphere: cos(e) is the ring's share of
    // solid angle, sin(e) the projection onto the ground. The 50 by 200 steps of pi / 100 cover a
    // quarter turn up and a full turn round.
    if (model == 1 || model == 2) {
        const kxmath::float3 t1 = perpendicular(n), t2 = cross(n, t1);
        double sum = 0;
        for (int i = 0; i < 50; ++i) {
            const float e = float(i) * 0.03141593f + 1e-6f, ce = std::cos(e), se = std::sin(e);
            for (int j = 0; j < 200; ++j) {
                const float phi = float(j) * 0.03141593f;
                const kxmath::float3 d = (t1 * std::cos(phi) + t2 * std::sin(phi)) * ce + n * se;
                // Kept just inside -1 to 1, because rounding could otherwise take acos out of its
                // range and turn the sum into NaN.
                const float c = 0.99999f * dot(d, s);
                const float l = model == 1
                                    ? (1.0f + 10.98f * std::exp(-3.0f * std::acos(c)) + 0.4945f * c * c) *
                                          (1.0f - std::exp(-0.32f / se))
                                    : 1.0f + 2.0f * se;
                sum += double(l) * ce * se;
            }
        }
        // The constant is (pi / 100)², the area of one step. The overcast sky integrates to about
        // 7.33, so 25,000 lux gives a factor of about 3,410.
        const double integral = sum * 0.0009869605;
        cieFactor = integral > 1e-6 ? float(params.horizontalIlluminance / integral) : 1e12f;
    }

    horizonOffsetRadians = params.horizonOffset * kPi / 180.0f;
    // Must follow the sun, the CIE factor and the horizon offset, all of which enter the
    // irradiance.
    groundColor = times(params.groundAlbedo, computeGroundIrradiance());
    inverseBlend = params.blendValue != 0.0f ? 1.0f / params.blendValue : 0.0f;
}

// direction must be of unit length, as its dot products are used as cosines.
SkyColor SkyModel::getRadiance(const kxmath::float3& direction, uint32_t flags) const {
    const kxmath::float3& n = params.upVector;
    kxmath::float3 v = direction;
    float e = std::clamp(dot(v, n), -1.0f, 1.0f);
    float theta = std::acos(e);
    const float o = horizonOffsetRadians;
    if (o != 0.0f) {
        // Squeezes zenith angles so that the sky reaches below the horizon: with an offset of 10
        // degrees, a view at 90 degrees is looked up at 85.
        theta = theta * (kPi - o) / kPi;
        const float old = e;
        e = std::cos(theta);
        // Swaps the part along the up vector for the new cosine, which keeps the azimuth, so that
        // gamma follows the moved view.
        v = normalizeSafe(v - n * old + n * e);
    }
    const bool ground = (flags & kSkyWithGround) != 0;
    const float blend = params.blendValue;
    // Models 0 to 3 stop at the horizon, while the PRG sky goes on down to -blend, where its
    // transition ends.
    if (ground && ((model != 4 && e <= 0.001f) || e <= -blend)) return groundColor;
    // Lower views take the horizon's zenith angle, but v is left alone, so gamma still follows the
    // true direction.
    if (e < 0.001f) theta = std::acos(0.001f);
    const float cosTheta = std::clamp(e, 0.001f, 1.0f);
    const float cosGamma = std::clamp(dot(v, params.sunDirection), -1.0f, 1.0f);
    const float gamma = std::acos(cosGamma);

    SkyColor c;
    switch (model) {
        case 0:
        case 1:
        case 2: {
            // The overcast sky keeps this one chromaticity; the CIE clear sky borrows Preetham's.
            float x = 0.31f, y = 0.33f, luminance;
            if (model != 2) {
                x = perezRatio(perezX, cosTheta, gamma, thetaS, zenithX);
                y = perezRatio(perezY, cosTheta, gamma, thetaS, zenithY);
            }
            luminance = model == 0 ? perezRatio(perezLuminance, cosTheta, gamma, thetaS, zenithLuminance)
                                   : cieSkyLuminance(model, cosTheta, gamma, cosGamma) * cieFactor;
            c = chromaticityToRgb(x, y, luminance, params.colorSpace);
            break;
        }
        case 3: {
            const SkyColor xyz = hosekRadiance(hosek, hosekScales, cosTheta, gamma);
            const SkyColor rgb = xyzToRgb(xyz, params.colorSpace);
            c = clampedAtZero({rgb.r * 799.16156f, rgb.g * 798.5647f, rgb.b * 792.44354f});
            break;
        }
        default: {
            float xyz[3];
            prg.getRadiance(theta, v, xyz);
            // 683 lm/W takes the radiometric XYZ to photometric units.
            c = clampedAtZero(scaled(xyzToRgb({xyz[0], xyz[1], xyz[2]}, params.colorSpace), 683.0f));
            break;
        }
    }
    // The CIE skies get their level from horizontalIlluminance, so the intensity is left out.
    const float scale =
        model == 1 || model == 2 ? params.photometricScale : params.photometricScale * params.intensity;
    c = scaled(c, scale * fade);

    if (ground) {
        // -1 means no blending. With blend = 0.1 and e = 0.05, models 0 to 3 get t = 0.5 and f =
        // 0.5; the PRG sky, blending from -0.1 to 0.1, gets t = 0.75 and f = 0.84375.
        float t = -1;
        if (model != 4 && e < blend)
            t = e * inverseBlend;
        else if (-blend < e && e < blend)
            t = std::clamp(e * inverseBlend * 0.5f + 0.5f, 0.0f, 1.0f);
        if (t >= 0) {
            const float f = (3.0f - 2.0f * t) * t * t;
            c = {(1 - f) * groundColor.r + f * c.r, (1 - f) * groundColor.g + f * c.g,
                 (1 - f) * groundColor.b + f * c.b};
        }
    }
    // Models 0 to 2 have not been clamped so far, and a chromaticity outside the colour space has
    // negative channels.
    return clampedAtZero(c);
}

// Returns irradiance divided by pi, so that albedo times it is the radiance of a matte ground.
// Steps even in the cosine give 3,200 samples of equal solid angle, 2 pi / 3200 each; over pi that
// is 0.000625. A sky of 1 everywhere gives 1600 * 0.000625 = 1.
SkyColor SkyModel::computeGroundIrradiance() const {
    const kxmath::float3& n = params.upVector;
    const kxmath::float3 d = perpendicular(n);
    const kxmath::float3 b = cross(n, d);
    double sum[3] = {0, 0, 0};
    for (int i = 0; i < 40; ++i) {
        const float c = (float(i) + 0.5f) / 40.0f, s = std::sqrt(1.0f - c * c);
        for (int j = 0; j < 80; ++j) {
            const float phi = (float(j) + 0.5f) / 80.0f * 2.0f * kPi;
            // Flag 1 lacks the kSkyWithGround bit, so groundColor, which is still being worked
            // out, is not read.
            const SkyColor l = getRadiance(b * (s * std::sin(phi)) + d * (s * std::cos(phi)) + n * c, 1);
            sum[0] += double(l.r) * c;
            sum[1] += double(l.g) * c;
            sum[2] += double(l.b) * c;
        }
    }
    // A sun below the horizon adds nothing to the ground.
    const float sunUp = 2.0f * std::clamp(dot(params.sunDirection, n), 0.0f, 1.0f);
    return {float(sum[0] * 0.000625) + discTerm.r * sunUp, float(sum[1] * 0.000625) + discTerm.g * sunUp,
            float(sum[2] * 0.000625) + discTerm.b * sunUp};
}

}  // namespace nebx
