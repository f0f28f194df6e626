// The Hosek-Wilkie analytic sky: its state prepared for one turbidity, albedo and solar
// elevation from the fitted datasets, the sky radiance of a channel and the solar-disc radiance
// with limb darkening per wavelength. The datasets are published fits we do not carry: they are
// read from the sky data folder (sky_data_files.h) and kept as float32.
#pragma once

#include <memory>
#include <string>

#include "sources/Tintwork/tintwork_api.h"

namespace Verrin {

// One channel's sky datasets: the nine parameters [albedo 0..1][turbidity 1..10][control point
// 0..5][parameter], then the radiance factors [albedo][turbidity][control point].
struct HosekSkyDataset {
    float coefficients[1080];
    float radiance[120];
};
// One 40 nm bin's sun: cubic coefficients [turbidity 1..10][elevation segment 0..44][c0..c3],
// and the limb darkening, a polynomial in the disc cosine (coefficients of d^0 .. d^5).
struct HosekSolarDataset {
    float radiance[1800];
    float limbDarkening[6];
};
// Channels X, Y and Z.
struct HosekXyzData {
    HosekSkyDataset channels[3];
};
// Channels and bins 320, 360, ... 720 nm.
struct HosekSpectralData {
    static constexpr int kChannels = 11;
    HosekSkyDataset channels[kChannels];
    HosekSolarDataset bins[kChannels];
};

// The datasets of a sky data folder (empty: none) as float32; null, with one debug record
// (channel "settings") naming the file and what does without it, when the file is missing or
// broken.
TINTWORK_API std::unique_ptr<HosekXyzData> loadHosekXyzData(const std::string& folder);
TINTWORK_API std::unique_ptr<HosekSpectralData> loadHosekSpectralData(const std::string& folder);
// The process's datasets, from skyDataFolder(), loaded on the first call; null without them.
// Safe from any thread.
TINTWORK_API const HosekXyzData* hosekXyzData();
TINTWORK_API const HosekSpectralData* hosekSpectralData();

// 136 floats, room for eleven channels. Turbidity is held to [1, 10], albedo to [0, 1] and the
// solar elevation to [0, pi/2], the ranges the datasets cover.
struct TINTWORK_API HosekSkyModelState {
    static constexpr int kMaxChannels = 11;
    static constexpr float kSolarRadius = 0.0044505894f;
    static constexpr float kDiscRadius = 0.0044505745f;

    float configs[kMaxChannels][9];  // A, B, C, D, E, F, G, H, I per channel
    float radiances[kMaxChannels];   // the zenith radiance factor per channel
    float turbidity;
    float solarRadius;
    float discRadius;
    float skyEmissionCorrection[kMaxChannels];
    float sunEmissionCorrection[kMaxChannels];
    float elevation;

    // Channels 0..2 (X, Y, Z) from the process's XYZ datasets; false, with the channels zero,
    // when there are none.
    bool initXyz(float turbidity, const float (&albedo)[3], float elevation);
    void initXyz(const HosekXyzData& data, float turbidity, const float (&albedo)[3], float elevation);
    // Channels 0..10 from the process's spectral datasets, both emission corrections of every
    // channel 1; false, with the sky channels zero, when there are none (the solar radiance then
    // is a black body's).
    bool initSpectral(float elevation, float turbidity, float albedo);
    void initSpectral(const HosekSpectralData& data, float elevation, float turbidity, float albedo);

    // Sky radiance of a channel for a view of zenith cosine cosTheta (held to [0, 1]) at an angle
    // gamma from the sun.
    float radiance(float cosTheta, float gamma, int channel) const;
    // The solar radiance (per nanometre) at each of count wavelengths (nm), at an angle gamma
    // from the sun's centre (sunZenith held to [0, pi/2]). From the process's spectral
    // datasets, 0 outside 320 to 720 nm; without them (data null) a 5778 K black body's
    // spectral radiance at every wavelength, without limb darkening.
    void solarRadiance(float sunZenith, float gamma, const float* wavelengths, float* out, int count) const;
    void solarRadiance(const HosekSpectralData* data, float sunZenith, float gamma, const float* wavelengths,
                       float* out, int count) const;
};

static_assert(sizeof(HosekSkyModelState) == 136 * sizeof(float));

}  // namespace Verrin
