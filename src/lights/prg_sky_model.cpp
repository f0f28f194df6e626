/*
 * Evaluates a fitted clear-sky radiance model and the spectrum of the sun seen through the
 * atmosphere, both from tables in a block the caller owns. The setup step turns the solar
 * elevation and albedo into four block views and two fractions per channel, and getRadiance blends
 * the reconstructions of those views. The sun direction and shadow axis must describe the same
 * elevation as the one given to setup, because the sky lookup combines them. The sun spectrum
 * takes its own zenith angle and needs just the data pointers.
 */
#include "src/lights/prg_sky_model.h"

#include <algorithm>
#include <cmath>

#include "src/lights/sky_math.h"

namespace nebx {

// Ascending order is required by the search in setup. Index 3 is the horizon and index 23 the
// zenith.
const float PRG_ELEVATIONS[PrgBlock::kElevations] = {
    -0.049742f, -0.017453f, -0.000175f, 0.0f,      0.017453f, 0.049742f, 0.091281f, 0.140499f,
    0.19635f,   0.258134f,  0.325329f,  0.397411f, 0.474206f, 0.555364f, 0.64071f,  0.730071f,
    0.823097f,  0.919963f,  1.020319f,  1.123992f, 1.230981f, 1.341111f, 1.454557f, 1.570796f,
};

namespace {

// Must stay equal to the first entry of PRG_ELEVATIONS, the deepest sun the tables cover.
constexpr float kLowestElevation = -0.049742f;
using sky_math::kHalfPi;
constexpr double kPlanetRadius = 6378000.0;
constexpr double kAtmosphere = 100000.0;

float valueOf(const PrgSegment& s, float offset) { return s.slope * offset + s.intercept; }

// Both vectors must have unit length. The clamp keeps a dot product rounded to just above 1 from
// making acos return NaN.
kxmath::float3 slerpTowards(const kxmath::float3& from, const kxmath::float3& to, float fraction) {
    const float psi = std::acos(std::clamp(dot(from, to), -1.0f, 1.0f));
    // The division by sin(psi) of a true slerp only scales: normalising does it.
    return normalizeSafe(from * std::sin((1.0f - fraction) * psi) + to * std::sin(fraction * psi));
}

}  // namespace

// Keeps the pointers without copying, so both arrays must outlive their use. The views made by
// setup point into the block, so a new block needs a new setup.
void PrgSkyModel::setData(const PrgBlock* block, const float* radiance) {
    data = block;
    sunRadiance = radiance;
}

// Computes a fractional table index u: halfway between entries 4 and 5, u is 4.5, which gives
// block 4 and fraction 0.5. Elevations outside the table use the nearest end.
void PrgSkyModel::setup(const float albedo[3], float h) {
    // The elevation's place among the blocks.
    float u = 0;
    if (h < PRG_ELEVATIONS[0]) {
        u = 0;
    } else if (h > PRG_ELEVATIONS[23]) {
        u = 23;
    } else {
        for (int i = 1; i < 24; ++i) {
            // Snapping to an entry avoids a blend with a fraction near 1, and lets a sun a hair
            // below 0 count as on the horizon.
            if (std::fabs(h - PRG_ELEVATIONS[i]) < 1e-6f) {
                u = float(i);
                break;
            }
            if (PRG_ELEVATIONS[i] > h) {
                u = float(i) - (PRG_ELEVATIONS[i] - h) / (PRG_ELEVATIONS[i] - PRG_ELEVATIONS[i - 1]);
                break;
            }
        }
    }
    const int32_t e = std::clamp(int32_t(u), 0, 23);
    float fe = u - float(e);
    // There is no block after the last one, so the zenith entry is used alone.
    if (e == 23) fe = 0;
    const int32_t e0 = std::min(e, 23), e1 = std::min(e + 1, 23);
    elevationIndex = e;
    sunAboveHorizon = e >= 3;
    rankStride = PrgBlock::kRankStride;

    for (int c = 0; c < 3; ++c) {
        Channel& ch = channels[c];
        // Negative albedos (a colour space's overshoot) count as 0: the albedo levels are 0 and 1.
        const float a = std::max(0.0f, albedo[c]);
        const int32_t ai = int32_t(a);
        // An albedo of 0.3 gives levels 0 and 1 with fraction 0.3. Values of 1 or more all use
        // level 1 without a blend.
        const float fa = ai >= 1 ? 0.0f : a - float(ai);
        const int32_t a0 = std::min(ai, 1), a1 = std::min(ai + 1, 1);
        ch.elevationFraction = fe;
        ch.albedoFraction = fa;
        // The elevation varies fastest: getRadiance relies on views 0 and 1 sharing the lower
        // albedo and 2 and 3 the upper.
        const int32_t blocks[4][2] = {{e0, a0}, {e1, a0}, {e0, a1}, {e1, a1}};
        for (int k = 0; k < 4; ++k) {
            BlockView& v = ch.views[k];
            if (!data) {
                v = BlockView();
                continue;
            }
            // Blocks lie by channel, then albedo, then elevation, so elevation 4 at albedo 1 is
            // block 4 + 24 = 28 of its channel.
            const PrgSegment* block =
                data->segments.data() + size_t(c) * PrgBlock::kChannelSegments +
                size_t(blocks[k][0] + PrgBlock::kElevations * blocks[k][1]) * PrgBlock::kBlockSegments;
            v.gamma = block;
            v.alpha = block + (PrgBlock::kGammaBreaks - 1);
            v.zero = block + PrgBlock::kZeroOffset;
        }
    }
}

// Changes sunDirection in place, so store the true direction again before each call; a second call
// with the same elevation would raise the sun twice.
void PrgSkyModel::adjustSunBelowHorizon(float h, const kxmath::float3& n) {
    shadowAxis = kxmath::float3();
    if (h >= 0) return;
    if (h < kLowestElevation) {
        // The sun is kHalfPi - h from the zenith, so the fraction is the lift over that arc. For h
        // = -0.1 it is 0.050258 / 1.670796, about 0.03.
        sunDirection = slerpTowards(sunDirection, n, (kLowestElevation - h) / (kHalfPi - h));
        h = kLowestElevation;
    }
    // 90 degrees from the sun in the plane of the sun and the zenith, on the zenith's side.
    shadowAxis = slerpTowards(sunDirection, n, kHalfPi / (kHalfPi - h));
}

// Breakpoints must ascend. With 0, 0.1 and 0.3, an angle of 0.1 gives n = 2, so segment 1 at
// offset 0. Angles outside the range extend the first or last segment.
PrgSkyModel::SegmentPosition PrgSkyModel::locate(const float* breaks, int32_t count, float angle) const {
    // The number of breakpoints at or below the angle, by bisection.
    const int32_t n = int32_t(std::upper_bound(breaks, breaks + count, angle) - breaks);
    // count breakpoints bound count - 1 segments; an angle past the last uses the last one.
    const int32_t index = std::clamp(n - 1, 0, count - 2);
    return {index, angle - breaks[index]};
}

// Sums the products of the alpha and gamma curves over the ranks and scales by the zero curve,
// which exists once per block. The fit can dip below 0, so the result is cut off there.
float PrgSkyModel::reconstruct(const BlockView& view, const SegmentPosition& gamma,
                               const SegmentPosition& alpha, const SegmentPosition& zero) const {
    const float z = valueOf(view.zero[zero.index], zero.offset);
    float sum = 0;
    for (int r = 0; r < PrgBlock::kRanks; ++r)
        sum += valueOf(view.alpha[r * rankStride + alpha.index], alpha.offset) *
               valueOf(view.gamma[r * rankStride + gamma.index], gamma.offset);
    return std::max(z * sum, 0.0f);
}

void PrgSkyModel::getRadiance(float viewZenith, const kxmath::float3& v, float out[3]) const {
    out[0] = out[1] = out[2] = 0;
    if (!data) return;
    const float gammaAngle = std::acos(std::clamp(dot(v, sunDirection), -1.0f, 1.0f));
    // With the sun below the horizon the alpha tables are read by the angle from the shadow axis,
    // which adjustSunBelowHorizon must have set.
    const float alphaAngle =
        sunAboveHorizon ? viewZenith : std::acos(std::clamp(dot(v, shadowAxis), -1.0f, 1.0f));
    // All channels and blocks share the breakpoints, so three searches serve up to twelve
    // reconstructions.
    const SegmentPosition g = locate(data->gammaBreaks.data(), PrgBlock::kGammaBreaks, gammaAngle);
    const SegmentPosition a = locate(data->alphaBreaks.data(), PrgBlock::kAlphaBreaks, alphaAngle);
    const SegmentPosition z = locate(data->zeroBreaks.data(), PrgBlock::kZeroBreaks, viewZenith);
    for (int c = 0; c < 3; ++c) {
        const Channel& ch = channels[c];
        const float fe = ch.elevationFraction, fa = ch.albedoFraction;
        float p = reconstruct(ch.views[0], g, a, z);
        // Blends elevation first and albedo second. A fraction below 1e-6 skips the reconstruction
        // it would hardly weigh.
        if (fe >= 1e-6f) p = fe * reconstruct(ch.views[1], g, a, z) + (1.0f - fe) * p;
        if (fa >= 1e-6f) {
            float q = reconstruct(ch.views[2], g, a, z);
            if (fe >= 1e-6f) q = fe * reconstruct(ch.views[3], g, a, z) + (1.0f - fe) * q;
            out[c] = (1.0f - fa) * p + fa * q;
        } else {
            out[c] = p;
        }
    }
}

// Mixes the 32 basis values of two neighbouring bands. It reads data unchecked; getSunSpectrum has
// already returned if that is null.
void PrgSkyModel::blendTransmittanceBasis(int32_t band, int32_t next, float w, float basis[32]) const {
    const float* a = data->transmittance.data() + size_t(PrgBlock::kBasisRecord + band) * 32;
    const float* b = data->transmittance.data() + size_t(PrgBlock::kBasisRecord + next) * 32;
    for (int k = 0; k < 32; ++k) basis[k] = (1.0f - w) * a[k] + w * b[k];
}

// Interpolates over distance, then altitude. On the last row or column the neighbour is left out,
// so a coordinate of 1 doesn't read past the grid.
float PrgSkyModel::lookupTransmittance(float xa, float xd, const float basis[32]) const {
    const float ua = float(PrgBlock::kAltitudes) * xa, ud = float(PrgBlock::kDistances) * xd;
    const int32_t ia = int32_t(std::floor(ua)), id = int32_t(std::floor(ud));
    const int32_t a0 = std::clamp(ia, 0, PrgBlock::kAltitudes - 1);
    const int32_t d0 = std::clamp(id, 0, PrgBlock::kDistances - 1);
    const bool nextA = ia < PrgBlock::kAltitudes - 1, nextD = id < PrgBlock::kDistances - 1;
    const float fa = ua - float(a0), fd = ud - float(d0);
    auto value = [&](int32_t a, int32_t d) {
        const float* record = data->transmittance.data() + size_t(d * PrgBlock::kAltitudes + a) * 32;
        float sum = 0;
        for (int k = 0; k < 32; ++k) sum += record[k] * basis[k];
        return sum;
    };
    auto atAltitude = [&](int32_t a) {
        const float t = nextD ? (1.0f - fd) * value(a, d0) + fd * value(a, d0 + 1) : value(a, d0);
        // Clamping before the altitude blend keeps the cubed result within 0 to 1.
        return std::clamp(t, 0.0f, 1.0f);
    };
    const float t0 = atAltitude(a0);
    const float t = nextA ? fa * atAltitude(a0 + 1) + (1.0f - fa) * t0 : t0;
    // The cube comes after the interpolation, so a blended 0.5 means a transmittance of 0.125.
    return t * t * t;
}

int32_t PrgSkyModel::getSunSpectrum(float theta, const float* wavelengths, float* out, int32_t count) const {
    if (theta >= kHalfPi || !data || !sunRadiance) {
        for (int32_t i = 0; i < count; ++i) out[i] = 0;
        return count;
    }
    // Where the ray toward the sun leaves the atmosphere.
    const double c = std::cos(double(theta)), s = std::sin(double(theta));
    const double a = c * c + s * s, b = 2.0 * kPlanetRadius * c;
    // The constant is about (R + A)^2 - R^2 for the radius and atmosphere height above, 100000 *
    // 12856000 in square metres. The roots are the ray's distances to the outer sphere.
    const double disc = b * b + 4.0 * a * 1.2856003e12;
    double length = -1;
    if (disc > 0) {
        const double r1 = (std::sqrt(disc) - b) / (2 * a), r2 = (-b - std::sqrt(disc)) / (2 * a);
        // From inside the sphere one root is negative, so the larger one is the way out. For a sun
        // at the zenith it is 100 km.
        length = r1 > 0 && r2 > 0 ? std::min(r1, r2) : std::max(r1, r2);
    }
    // The exit point relative to the planet's centre, with px along the local vertical. Its height
    // and its arc along the ground become the two grid coordinates.
    const double px = length * c + kPlanetRadius, py = length * s;
    const double rho = std::sqrt(px * px + py * py);
    const float xa =
        float(std::pow(std::clamp(rho - kPlanetRadius, 0.0, kAtmosphere) / kAtmosphere, 0.33333334));
    const float xd = float(std::min(
        1.0, std::pow(std::acos(std::clamp(px / rho, -1.0, 1.0)) * kPlanetRadius / 1571524.4, 0.25)));
    for (int32_t i = 0; i < count; ++i) {
        const float t = (wavelengths[i] - 320.0f) / 40.0f;
        float transmittance = 0;
        // Wavelengths outside the bands get 0. For 550 nm, t is 5.75, so bands 5 and 6 mix with
        // weight 0.75 on the second; the last band mixes with itself.
        if (t >= 0 && t < float(PrgBlock::kBands)) {
            const int32_t band = int32_t(t);
            float basis[32];
            blendTransmittanceBasis(band, band + (band < PrgBlock::kBands - 1 ? 1 : 0), t - float(band),
                                    basis);
            transmittance = lookupTransmittance(xa, xd, basis);
        }
        // One radiance value per nanometre, without interpolation: 550 nm reads entry 240.
        const int32_t at = std::clamp(int32_t(wavelengths[i] - 310.0f), 0, kPrgSunRadianceCount - 1);
        out[i] = transmittance * sunRadiance[at];
    }
    return count;
}

}  // namespace nebx
