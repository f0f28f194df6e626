// The PRG sun: the atmosphere's transmittance of sunlight per wavelength, from the data file
// "PrgSunModelData.dat" (published data we do not carry), and the solar radiance it attenuates.
//
// "PrgSunModelData.dat", 36,759,360 bytes of headerless little-endian float32 blocks:
//   A  for altitude 0..21, angle cell 0..201, altitude cell 0..171: 12 factors (1,667,712
//      bytes per altitude);
//   B  for visibility 0..5, altitude 0..21, wavelength bin 0..10: 12 coefficients (11,616 bytes
//      per visibility, 528 per altitude).
// A configuration (visibility index, altitude index) loads only its own entries and the next
// ones of each grid (one entry at the end of a grid): about 3.3 MB. Loaded configurations are
// shared process-wide while some model holds them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sources/Tintwork/SkyMap/prg_model_grids.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/VerrinLib/common/expected.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/io/path.h"

namespace Verrin {

class TINTWORK_API PrgSunModelData {
public:
    struct Configuration {
        int32_t visibilityIndex = 0;
        int32_t altitudeIndex = 0;
        bool operator==(const Configuration&) const = default;
    };

    static constexpr int64_t kFileSize = 36759360;
    static constexpr int kVisibilities = 6, kAltitudes = 22, kBins = 11, kTerms = 12;
    static constexpr int kAltitudeFactors =
        PrgTransmittanceGrid::kAngleCells * PrgTransmittanceGrid::kAltitudeCells * kTerms;

    // The configuration from the file findPrgSunModelDataFile finds, or from that file. Any
    // failure (no file, a read error, a short read) leaves every value 1.0 and loaded() false;
    // no error leaves the constructor.
    explicit PrgSunModelData(const Configuration& configuration);
    PrgSunModelData(const Configuration& configuration, const Io::Path& file);

    const Configuration& configuration() const { return m_configuration; }
    bool loaded() const { return m_loaded; }
    // Slots are relative to the configuration: slot 0 is its own entry, slot 1 the next one.
    // The factors A of one altitude: [angle cell][altitude cell][12].
    const float* factors(int altitudeSlot) const {
        return &m_factors[size_t(altitudeSlot) * kAltitudeFactors];
    }
    // The 12 coefficients B of one visibility, altitude and bin.
    const float* coefficients(int visibilitySlot, int altitudeSlot, int bin) const {
        return &m_coefficients[((size_t(visibilitySlot) * 2 + size_t(altitudeSlot)) * kBins + size_t(bin)) *
                               kTerms];
    }

private:
    void load(const Io::Path& file);

    Configuration m_configuration;
    std::vector<float> m_factors;       // [2 altitudes][202][172][12]
    std::vector<float> m_coefficients;  // [2 visibilities][2 altitudes][11][12]
    bool m_loaded = false;
};

// The data file: the first place holding "PrgSunModelData.dat" of exactly its size, else
// "PRG Sun Model Data file not found in installation nor in resources directory.".
TINTWORK_API Expected<Io::Path, String> findPrgSunModelDataFile();
// The data of a configuration: shared while some holder keeps it, loaded on a miss.
TINTWORK_API SharedPtr<const PrgSunModelData> getPrgSunModelData(
    const PrgSunModelData::Configuration& configuration);

// The solar radiance at 310, 311, ... 830 nm (521 values) that the sun's transmittance
// attenuates: prg_sun_radiance.txt of the sky data folder (sky_data_files.h), or without it a
// 5778 K black body's spectral radiance per nanometre, with one debug record.
TINTWORK_API std::vector<float> loadPrgSunRadianceTable(const std::string& folder);
// The process's, from skyDataFolder(), loaded on the first call.
TINTWORK_API const std::vector<float>& prgSunRadianceTable();

// The sun's spectral transmittance for one turbidity and observer altitude.
class TINTWORK_API PrgSunModel {
public:
    // Turbidity (as a visibility on its grid) and altitude (m, held to [0, 15000]).
    void setup(float turbidity, float altitude);
    // out[i] = S T^2 at wavelengths[i] (nm): S the solar radiance, T the transmittance along the
    // sun's ray. 0 at or below the horizon angle, before setup, and outside 310 to 759 nm.
    void evalTransmittance(float sunZenith, const float* wavelengths, float* out, int count) const;

    float horizonAngle() const { return m_horizonAngle; }
    bool ready() const { return m_ready; }
    const SharedPtr<const PrgSunModelData>& data() const { return m_data; }

private:
    float m_horizonAngle = 0;
    float m_altitude = 0;
    PrgGridPosition m_altitudePosition;
    PrgGridPosition m_visibilityPosition;
    bool m_ready = false;
    SharedPtr<const PrgSunModelData> m_data;
};

}  // namespace Verrin
