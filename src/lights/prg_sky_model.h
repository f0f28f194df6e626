// The PRG clear sky (sky model 4): a tristimulus radiance model fitted as piecewise-linear
// segments over the angle to the sun (gamma), the view zenith or the angle from the shadow
// axis (alpha) and the view zenith again (zero), for two ground albedos and 24 solar
// elevations, and a spectral transmittance model that gives the sun's spectrum at the ground.
// The data lives in a PrgBlock (sky_data.h). Per sky set-up: store sunDirection, then
// adjustSunBelowHorizon, then setup; afterwards getRadiance and getSunSpectrum only read.
#pragma once

#include <cstdint>

#include "src/lights/sky_data.h"
#include "src/lights/sun_geometry.h"

namespace nebx {

// The solar elevations (radians) of the coefficient blocks.
extern const float PRG_ELEVATIONS[PrgBlock::kElevations];

class PrgSkyModel {
public:
    // One coefficient block as its three kinds of segments.
    struct BlockView {
        const PrgSegment* gamma = nullptr;  // 10 ranks of 478, gamma segments first in each
        const PrgSegment* alpha = nullptr;  // the block's entry 274 on
        const PrgSegment* zero = nullptr;   // the block's entry 4,780 on
    };
    // Per channel: the blocks of (e0, a0), (e1, a0), (e0, a1), (e1, a1) and the fractions.
    struct Channel {
        BlockView views[4];
        float elevationFraction = 0;
        float albedoFraction = 0;
    };
    // Where an angle falls among its breakpoints.
    struct SegmentPosition {
        int32_t index = 0;
        float offset = 0;
    };

    // The block the model reads and the 521 sun radiance values from 310 nm (either may be
    // null: without the block the sky is black, without both the sun spectrum is 0).
    void setData(const PrgBlock* block, const float* sunRadiance);

    // albedo per channel (XYZ), the solar elevation in radians.
    void setup(const float albedo[3], float elevation);
    // Raises a sun more than 0.049742 rad below the horizon to that depth and writes the
    // shadow axis (cleared for a sun at or above the horizon).
    void adjustSunBelowHorizon(float elevation, const kxmath::float3& up);
    // Three channel values for a view at zenith angle viewZenith along the unit vector view.
    void getRadiance(float viewZenith, const kxmath::float3& view, float out[3]) const;
    // The solar spectral radiance at the ground at each wavelength (nm); all 0 for a sun at or
    // below the horizon. Returns count.
    int32_t getSunSpectrum(float sunZenith, const float* wavelengths, float* out, int32_t count) const;

    // ---- The steps
    SegmentPosition locate(const float* breaks, int32_t count, float angle) const;
    float reconstruct(const BlockView& view, const SegmentPosition& gamma, const SegmentPosition& alpha,
                      const SegmentPosition& zero) const;
    void blendTransmittanceBasis(int32_t band, int32_t next, float weight, float basis[32]) const;
    float lookupTransmittance(float altitude, float distance, const float basis[32]) const;

    const PrgBlock* data = nullptr;
    const float* sunRadiance = nullptr;
    Channel channels[3];
    int32_t elevationIndex = 0;  // e of the last setup
    int32_t rankStride = PrgBlock::kRankStride;
    uint8_t sunAboveHorizon = 0;
    kxmath::float3 shadowAxis;
    kxmath::float3 sunDirection{0, 0, 1};
};

}  // namespace nebx
