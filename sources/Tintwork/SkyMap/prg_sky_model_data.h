// The PRG sky: sky radiance in three channels and the atmosphere's transmittance along a view
// ray, from the data file "PrgSkyModelData.dat" (published data we do not carry). This model
// and its file are the shading library's; the renderer's PRG sky (src/lights/prg_sky_model.h)
// is another model with other data.
//
// "PrgSkyModelData.dat", 237,076,928 bytes of headerless little-endian blocks:
//   radiance  for channel 0..2, albedo 0..1, visibility 0..5, altitude 0..21, elevation 0..29:
//             a record of 8,948 bytes (35,434,080 per albedo, 5,905,680 per visibility,
//             268,440 per altitude). A record holds, for term c = 0..8, 275 binary16 U[.][c]
//             (over gamma), one float64 scale s_c and 205 binary16 V[.][c] x s_c (over alpha);
//             then 118 binary16 Z (over theta);
//   A'        for altitude 0..21, angle cell 0..201, altitude cell 0..171: 8 float32 factors
//             (1,111,808 bytes per altitude);
//   C'        for visibility 0..5, altitude 0..21, channel 0..2: 8 float32 coefficients (2,112
//             bytes per visibility, 96 per altitude).
// A configuration loads its own entries and the next ones of each grid (one at the end of a
// grid), with all 30 elevations: about 15 MB. Loaded configurations are shared process-wide
// while some model holds them.
#pragma once

#include <cstdint>
#include <vector>

#include "sources/Tintwork/SkyMap/prg_model_grids.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/VerrinLib/common/expected.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/io/path.h"
#include "sources/VerrinLib/math/value_types.h"

namespace Verrin {

class TINTWORK_API PrgSkyModelData {
public:
    struct Configuration {
        int32_t albedoIndex[3] = {0, 0, 0};  // per channel, 0 or 1
        int32_t visibilityIndex = 0;
        int32_t altitudeIndex = 0;
        bool operator==(const Configuration&) const = default;
    };

    static constexpr int64_t kFileSize = 237076928;
    static constexpr int kChannels = 3, kAlbedos = 2, kVisibilities = 6, kAltitudes = 22, kElevations = 30;
    static constexpr int kTerms = 9, kGammaRows = 275, kAlphaRows = 205, kThetaRows = 118;
    // A record in memory: U[275][9], then V[205][9], then Z[118].
    static constexpr int kRecordValues = (kGammaRows + kAlphaRows) * kTerms + kThetaRows;  // 4,438
    static constexpr int kVOffset = kGammaRows * kTerms;
    static constexpr int kZOffset = kVOffset + kAlphaRows * kTerms;
    static constexpr int kTransmittanceTerms = 8;
    static constexpr int kAltitudeFactors =
        PrgTransmittanceGrid::kAngleCells * PrgTransmittanceGrid::kAltitudeCells * kTransmittanceTerms;

    // The configuration from the file findPrgSkyModelDataFile finds, or from that file. Any
    // failure (no file, a read error, a short read, a V scale of 0 or not finite) leaves every
    // value 1.0 and loaded() false; no error leaves the constructor.
    explicit PrgSkyModelData(const Configuration& configuration);
    PrgSkyModelData(const Configuration& configuration, const Io::Path& file);

    const Configuration& configuration() const { return m_configuration; }
    bool loaded() const { return m_loaded; }
    // Slots are relative to the configuration (slot 0 its own entry, slot 1 the next one);
    // elevations are all loaded.
    const float* record(int channel, int albedoSlot, int visibilitySlot, int altitudeSlot,
                        int elevation) const {
        return &m_records[recordIndex(channel, albedoSlot, visibilitySlot, altitudeSlot, elevation) *
                          kRecordValues];
    }
    // The factors A' of one altitude: [angle cell][altitude cell][8].
    const float* factors(int altitudeSlot) const {
        return &m_factors[size_t(altitudeSlot) * kAltitudeFactors];
    }
    // The 8 coefficients C' of one visibility, altitude and channel.
    const float* coefficients(int visibilitySlot, int altitudeSlot, int channel) const {
        return &m_coefficients[((size_t(visibilitySlot) * 2 + size_t(altitudeSlot)) * kChannels +
                                size_t(channel)) *
                               kTransmittanceTerms];
    }

private:
    static size_t recordIndex(int channel, int albedoSlot, int visibilitySlot, int altitudeSlot,
                              int elevation) {
        return (((size_t(channel) * 2 + size_t(albedoSlot)) * 2 + size_t(visibilitySlot)) * 2 +
                size_t(altitudeSlot)) *
                   kElevations +
               size_t(elevation);
    }
    void load(const Io::Path& file);

    Configuration m_configuration;
    std::vector<float> m_records;       // [3 channels][2 albedos][2 visibilities][2 altitudes][30][4438]
    std::vector<float> m_factors;       // [2 altitudes][202][172][8]
    std::vector<float> m_coefficients;  // [2 visibilities][2 altitudes][3 channels][8]
    bool m_loaded = false;
};

// The data file: the first place holding "PrgSkyModelData.dat" of exactly its size, else
// "PRG Sky Model Data file not found in installation nor in resources directory.".
TINTWORK_API Expected<Io::Path, String> findPrgSkyModelDataFile();
// The data of a configuration: shared while some holder keeps it, loaded on a miss.
TINTWORK_API SharedPtr<const PrgSkyModelData> getPrgSkyModelData(
    const PrgSkyModelData::Configuration& configuration);

// The sky of one ground albedo, sun, turbidity and observer altitude. Evaluation is read-only:
// any number of threads may evaluate one prepared model.
class TINTWORK_API PrgSkyModel {
public:
    // Ground albedo per channel (held to [0, 1]), unit sun and zenith directions, turbidity,
    // altitude (m, held to [0, 15000]).
    void setup(const float (&albedo)[3], const Dir& sunDirection, const Dir& zenithDirection, float turbidity,
               float altitude);
    // The three channels' radiance toward a unit view direction of zenith angle viewZenith;
    // zero before setup.
    XYZ evalRadiance(float viewZenith, const Dir& view) const;
    // The transmittance of the atmosphere along a view ray of zenith angle viewZenith up to a
    // distance (m); zero before setup and for an angle that is not finite.
    XYZ evalTransmittance(float viewZenith, float distanceLimit) const;

    // Tells sky from ground: views at or beyond it see the ground.
    float horizonAngle() const { return m_horizonAngle; }
    bool ready() const { return m_ready; }
    const SharedPtr<const PrgSkyModelData>& data() const { return m_data; }
    // The sun direction the radiance is evaluated with: raised to the lowest elevation of the
    // data when the sun is below it.
    const Dir& sunDirection() const { return m_sunDirection; }

private:
    struct Channel {
        // Corner E: bit 0 altitude, bit 1 visibility, bit 2 elevation, bit 3 albedo.
        const float* corners[16] = {};
        float albedoWeight = 0, elevationWeight = 0, visibilityWeight = 0, altitudeWeight = 0;
    };
    float channelRadiance(const Channel& channel, const PrgGridPosition (&angles)[3]) const;

    float m_horizonAngle = 0;
    float m_altitude = 0;
    PrgGridPosition m_altitudePosition;
    PrgGridPosition m_visibilityPosition;
    bool m_ready = false;
    SharedPtr<const PrgSkyModelData> m_data;
    Channel m_channels[3];
    bool m_sunAboveHorizon = false;
    Dir m_twilightDirection;
    Dir m_sunDirection;
    Dir m_zenithDirection;
};

}  // namespace Verrin
