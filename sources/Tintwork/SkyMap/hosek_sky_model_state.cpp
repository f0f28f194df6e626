/*
 * Loads the sky tables, prepares a state from them and evaluates sky and sun radiance. The loaders
 * read doubles, check that they fit and narrow them to float; the process-wide accessors do this
 * once and keep the result. An init call holds its inputs to the table ranges, then blends the
 * control points into nine parameters and a radiance factor per channel, which radiance()
 * evaluates. solarRadiance() goes back to the spectral tables and takes turbidity, disc radius and
 * sun corrections from the state, so an init call must come before either.
 */
#include "sources/Tintwork/SkyMap/hosek_sky_model_state.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "sources/Tintwork/SkyMap/sky_data_files.h"
#include "sources/Tintwork/SkyMap/sky_table_report.h"
#include "sources/VerrinLib/math/colour_science.h"

namespace Verrin {

namespace {

constexpr float kHalfPi = 1.57079637f;
constexpr float kTwoOverPi = 0.63661975f;
constexpr float kBlackBodyKelvin = 5778.0f;

// NaN goes to the low end, so that no index is made from it.
float held(float v, float low, float high) {
    // The negated test is true for NaN as well as for small values; written as v < low it would
    // let NaN through to the integer conversions.
    if (!(v >= low)) return low;
    return v > high ? high : v;
}

// The control-point position of an elevation: (e 2/pi)^(1/3), at most 1.
float controlPosition(float elevation) {
    // Elevation 0 gives 0 and pi/2 gives about 1. The cap below takes off any rounding excess,
    // which would otherwise make 1 - x negative in the weights.
    const float x = std::pow(elevation * kTwoOverPi, 0.33333334f);
    return x > 1.0f ? 1.0f : x;
}

// The Bernstein-weighted sum over the six control points of dataset[albedo][turbidity], stride
// values apart.
float bernstein(const float* dataset, int albedo, int turbidity, int stride, int k, const float (&w)[6]) {
    // Turbidity counts from 1, albedo is 0 or 1, and each block holds six control points of stride
    // values. With stride 9, albedo 1, turbidity 10 and k 8 the block starts at 19 * 54 = 1026,
    // and its last control point is read at 1026 + 45 + 8 = 1079, the end of the array.
    const float* p = dataset + (albedo * 10 + (turbidity - 1)) * 6 * stride + k;
    float sum = 0;
    for (int j = 0; j < 6; ++j) sum += w[j] * p[j * stride];
    return sum;
}

// The albedo and turbidity blend of value k of a dataset.
float blend(const float* dataset, int stride, int k, float turbidity, float albedo, const float (&w)[6]) {
    // Needs turbidity in [1, 10], which the init methods ensure. Turbidity 2.25 with albedo 0.4
    // weighs the four blocks 0.45 and 0.30 at turbidity 2, then 0.15 and 0.10 at turbidity 3.
    const int t = int(turbidity);
    const float f = turbidity - float(t);
    float v = (1 - albedo) * (1 - f) * bernstein(dataset, 0, t, stride, k, w) +
              albedo * (1 - f) * bernstein(dataset, 1, t, stride, k, w);
    // At turbidity 10 there is no next block: index 11 would land in the other albedo's data for
    // albedo 0 and past the array for albedo 1. The fraction is 0 there, so nothing is lost.
    if (t < 10)
        v += (1 - albedo) * f * bernstein(dataset, 0, t + 1, stride, k, w) +
             albedo * f * bernstein(dataset, 1, t + 1, stride, k, w);
    return v;
}

void prepareChannel(const HosekSkyDataset& data, float turbidity, float albedo, float elevation,
                    float (&config)[9], float& radiance) {
    const float x = controlPosition(elevation);
    const float ix = 1.0f - x;
    // The weights sum to 1. At x = 0.5, an elevation of about 0.196, they are 1, 5, 10, 10, 5 and
    // 1 thirty-seconds.
    const float w[6] = {ix * ix * ix * ix * ix,   5 * ix * ix * ix * ix * x, 10 * ix * ix * ix * x * x,
                        10 * ix * ix * x * x * x, 5 * ix * x * x * x * x,    x * x * x * x * x};
    for (int k = 0; k < 9; ++k) config[k] = blend(data.coefficients, 9, k, turbidity, albedo, w);
    radiance = blend(data.radiance, 1, 0, turbidity, albedo, w);
}

// Every value of the tables has a float32: they are kept as floats.
template <class... Tables>
bool fitSingleFloats(const char* path, std::string& error, const Tables&... tables) {
    // sizeof spans the whole two-dimensional array, so one call covers every channel of a table;
    // the fold stops at the first table that fails.
    return (Detail::fitSingleFloats(path, &tables[0][0], sizeof tables / sizeof(double), error) && ...);
}

void copyRows(const double* in, float* out, int count) {
    for (int i = 0; i < count; ++i) out[i] = float(in[i]);
}

}  // namespace

std::unique_ptr<HosekXyzData> loadHosekXyzData(const std::string& folder) {
    auto datasets = std::make_unique<HosekDatasets>();
    if (!Detail::loadSkyTable(
            folder, kHosekDatasetFile, u"Verrin::loadHosekXyzData", "the Hosek-Wilkie XYZ sky is unavailable",
            [&](const char* path, std::string& error) {
                // The read must come first, as the fit check looks at what it filled in. A false
                // from either makes the loader return null.
                return readHosekDatasets(path, *datasets, error) &&
                       fitSingleFloats(path, error, datasets->coefficients, datasets->radiance);
            }))
        return nullptr;
    auto data = std::make_unique<HosekXyzData>();
    for (int c = 0; c < 3; ++c) {
        copyRows(datasets->coefficients[c], data->channels[c].coefficients, HosekDatasets::kCoefficientCount);
        copyRows(datasets->radiance[c], data->channels[c].radiance, HosekDatasets::kRadianceCount);
    }
    return data;
}

std::unique_ptr<HosekSpectralData> loadHosekSpectralData(const std::string& folder) {
    auto datasets = std::make_unique<HosekSpectralDatasets>();
    if (!Detail::loadSkyTable(folder, kHosekSpectralFile, u"Verrin::loadHosekSpectralData",
                              "the spectral Hosek-Wilkie sky is unavailable and its sun a 5778 K black body",
                              [&](const char* path, std::string& error) {
                                  return readHosekSpectralDatasets(path, *datasets, error) &&
                                         fitSingleFloats(path, error, datasets->coefficients,
                                                         datasets->radiance, datasets->solar,
                                                         datasets->limbDarkening);
                              }))
        return nullptr;
    auto data = std::make_unique<HosekSpectralData>();
    for (int c = 0; c < HosekSpectralData::kChannels; ++c) {
        copyRows(datasets->coefficients[c], data->channels[c].coefficients, HosekDatasets::kCoefficientCount);
        copyRows(datasets->radiance[c], data->channels[c].radiance, HosekDatasets::kRadianceCount);
        // The solar tables go to bins and the sky tables to channels, though both are indexed by
        // the same eleven wavelengths.
        copyRows(datasets->solar[c], data->bins[c].radiance, HosekSpectralDatasets::kSolarCount);
        copyRows(datasets->limbDarkening[c], data->bins[c].limbDarkening,
                 HosekSpectralDatasets::kLimbDarkeningCount);
    }
    return data;
}

const HosekXyzData* hosekXyzData() {
    static std::once_flag once;
    static std::unique_ptr<HosekXyzData> data;
    // A failed load also counts as done: the null stays for the life of the process, and a file
    // added later is not picked up. An exception would leave the flag unset, and the next call
    // would try again.
    std::call_once(once, [] { data = loadHosekXyzData(skyDataFolder()); });
    return data.get();
}

const HosekSpectralData* hosekSpectralData() {
    static std::once_flag once;
    static std::unique_ptr<HosekSpectralData> data;
    std::call_once(once, [] { data = loadHosekSpectralData(skyDataFolder()); });
    return data.get();
}

bool HosekSkyModelState::initXyz(float t, const float (&albedo)[3], float e) {
    if (const HosekXyzData* data = hosekXyzData()) {
        initXyz(*data, t, albedo, e);
        return true;
    }
    // The value-initialized datasets are all zero, so the channels come out zero while turbidity,
    // elevation, radii and corrections are set as usual.
    initXyz(HosekXyzData{}, t, albedo, e);
    return false;
}

void HosekSkyModelState::initXyz(const HosekXyzData& data, float t, const float (&albedo)[3], float e) {
    // Clears the channels the loop below doesn't fill, 3 to 10, whose radiance is then 0. This
    // relies on the struct staying trivially copyable.
    std::memset(this, 0, sizeof *this);
    turbidity = held(t, 1.0f, 10.0f);
    elevation = held(e, 0.0f, kHalfPi);
    for (int c = 0; c < 3; ++c)
        prepareChannel(data.channels[c], turbidity, held(albedo[c], 0.0f, 1.0f), elevation, configs[c],
                       radiances[c]);
    solarRadius = kSolarRadius;
    discRadius = kDiscRadius;
    // Set for all eleven channels because solarRadiance() multiplies by the sun's correction of a
    // bin, and a zero there would black out the sun.
    for (int c = 0; c < kMaxChannels; ++c) skyEmissionCorrection[c] = sunEmissionCorrection[c] = 1.0f;
}

// Elevation comes before turbidity here and after it in initXyz(); both are floats, so the
// compiler won't notice a swap.
bool HosekSkyModelState::initSpectral(float e, float t, float albedo) {
    if (const HosekSpectralData* data = hosekSpectralData()) {
        initSpectral(*data, e, t, albedo);
        return true;
    }
    // The scalars still hold, for the black-body sun.
    initSpectral(*std::make_unique<HosekSpectralData>(), e, t, albedo);
    return false;
}

void HosekSkyModelState::initSpectral(const HosekSpectralData& data, float e, float t, float albedo) {
    std::memset(this, 0, sizeof *this);
    turbidity = held(t, 1.0f, 10.0f);
    elevation = held(e, 0.0f, kHalfPi);
    const float a = held(albedo, 0.0f, 1.0f);
    for (int c = 0; c < HosekSpectralData::kChannels; ++c)
        prepareChannel(data.channels[c], turbidity, a, elevation, configs[c], radiances[c]);
    solarRadius = kSolarRadius;
    discRadius = kDiscRadius;
    for (int c = 0; c < kMaxChannels; ++c) skyEmissionCorrection[c] = sunEmissionCorrection[c] = 1.0f;
}

float HosekSkyModelState::radiance(float cosTheta, float gamma, int channel) const {
    const float* p = configs[channel];
    // A negative cosine would make the square root below NaN and could bring ct + 0.01 to zero.
    const float ct = held(cosTheta, 0.0f, 1.0f);
    const float cg = std::cos(gamma);
    // A peak around the sun whose sharpness is set by p[8]: with 0.7 and gamma 0 the base is 1.49
    // - 1.4 = 0.09, its power 0.027, and chi about 74.
    const float chi = (1.0f + cg * cg) / std::pow(1.0f + p[8] * p[8] - 2.0f * p[8] * cg, 1.5f);
    return (1.0f + p[0] * std::exp(p[1] / (ct + 0.01f))) *
           (p[2] + p[3] * std::exp(p[4] * gamma) + p[5] * cg * cg + p[6] * chi + p[7] * std::sqrt(ct)) *
           radiances[channel];
}

void HosekSkyModelState::solarRadiance(float sunZenith, float gamma, const float* wavelengths, float* out,
                                       int count) const {
    solarRadiance(hosekSpectralData(), sunZenith, gamma, wavelengths, out, count);
}

void HosekSkyModelState::solarRadiance(const HosekSpectralData* data, float sunZenith, float gamma,
                                       const float* wavelengths, float* out, int count) const {
    // This path uses neither the angles nor the state. The 1e-9 factor takes the value from per
    // metre to per nanometre.
    if (!data) {
        for (int i = 0; i < count; ++i) {
            const float l = wavelengths[i];
            out[i] = l > 0.0f && std::isfinite(l)
                         ? Spectral::getBlackBodySpectralPower(kBlackBodyKelvin, l) * 1e-9f
                         : 0.0f;
        }
        return;
    }
    const float s = std::sin(gamma);
    // The disc cosine: 1 at the centre, 0 at the rim and, through fmax, beyond it, where the
    // result is not cut to zero. At gamma = 0.003 it is about 0.739.
    const float d = std::sqrt(std::fmax(1.0f - s * s / (discRadius * discRadius), 0.0f));
    const float e = held(kHalfPi - sunZenith, 0.0f, kHalfPi);
    // Segments are even in the cube root of the elevation, so segment k starts at k^3 * (pi/2) /
    // 45^3, which is where 1.723782e-5 comes from. Elevation 0.5 gives 30.7, so k = 30, a start of
    // 0.4654 and u = 0.0346.
    int k = int(45.0f * std::pow(e * kTwoOverPi, 0.33333334f));
    if (k > 44) k = 44;
    const float u = e - float(k * k * k) * 1.723782e-5f;
    int t = int(turbidity);
    float g = turbidity - float(t);
    // Turbidity 10 becomes the upper end of the pair 9 and 10, so that upper stays inside the
    // table.
    if (t >= 10) {
        t = 9;
        g = 1.0f;
    }
    // The cubics of turbidities t and t + 1 (blocks t - 1 and t) at segment k.
    const auto direct = [&](int bin) {
        const float* lower = data->bins[bin].radiance + ((t - 1) * 45 + k) * 4;
        const float* upper = lower + 45 * 4;
        const auto cubic = [&](const float* c) { return c[0] * u * u * u + c[1] * u * u + c[2] * u + c[3]; };
        return sunEmissionCorrection[bin] * ((1.0f - g) * cubic(lower) + g * cubic(upper));
    };
    const auto darkening = [&](int bin) {
        const float* c = data->bins[bin].limbDarkening;
        float sum = 0, power = 1;
        for (int i = 0; i < 6; ++i) {
            sum += c[i] * power;
            power *= d;
        }
        return sum;
    };
    // Neighbouring wavelengths in one bin reuse its four values. Unsorted input gives the same
    // results with more evaluations; -1 matches no bin, so the first wavelength in range fills the
    // cache.
    int cachedBin = -1;
    float direct0 = 0, direct1 = 0, dark0 = 0, dark1 = 0;
    for (int i = 0; i < count; ++i) {
        const float l = wavelengths[i];
        // Also true for NaN, which must not reach the integer conversion below.
        if (!(l >= 320.0f && l <= 720.0f)) {
            out[i] = 0.0f;
            continue;
        }
        // 0.025 is 1 / 40 nm: 500 nm gives 4.5, half way between bin 4 (480 nm) and bin 5 (520
        // nm).
        const float w = (l - 320.0f) * 0.025f;
        int b = int(w);
        float f = w - float(b);
        // 720 nm lands on bin 10, which has no upper neighbour, so it is taken as the far end of
        // bin 9.
        if (b >= 10) {
            b = 9;
            f = 1.0f;
        }
        if (b != cachedBin) {
            cachedBin = b;
            direct0 = direct(b);
            direct1 = direct(b + 1);
            dark0 = darkening(b);
            dark1 = darkening(b + 1);
        }
        // (1 - f) a + f b: exactly the upper bin's value at 720 nm.
        out[i] = ((1.0f - f) * dark0 + f * dark1) * ((1.0f - f) * direct0 + f * direct1);
    }
}

}  // namespace Verrin
