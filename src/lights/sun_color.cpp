/*
 * Builds a 114-sample spectrum of the sun, either read from the PRG sky model or made by binning
 * the solar table and multiplying each bin by five atmospheric transmittances. The spectrum is
 * reduced to XYZ, then to RGB whose channel mean carries the luminance, clamped, faded and finally
 * divided by the disc's size term. The colour conversions wrap the TsUtils ones, and the
 * luminance-keeping one serves both the optional normalisation and the final result.
 */
#include "src/lights/sun_color.h"

#include <algorithm>
#include <cmath>

#include "sdkutils/base/colour_spaces.h"
#include "sdkutils/base/spectra.h"
#include "src/lights/sky_model.h"
#include "src/lights/sun_geometry.h"

namespace nebx {

namespace {

using TsUtils::IrregularSpectrum;
using TsUtils::RegularSpectrum;

// Absorption coefficients of the atmosphere's gases by wavelength (nm).
const float kOzoneWavelengths[64] = {
    300, 305, 310, 315, 320, 325, 330, 335, 340, 345, 350, 355, 445, 450, 455, 460,
    465, 470, 475, 480, 485, 490, 495, 500, 505, 510, 515, 520, 525, 530, 535, 540,
    545, 550, 555, 560, 565, 570, 575, 580, 585, 590, 595, 600, 605, 610, 620, 630,
    640, 650, 660, 670, 680, 690, 700, 710, 720, 730, 740, 750, 760, 770, 780, 790,
};
// Entry i belongs to kOzoneWavelengths[i]. computeSunColor passes the length as a literal 64, so a
// new entry must change both arrays and that literal.
const float kOzoneValues[64] = {
    10.0f,  4.8f,   2.7f,   1.35f,  0.8f,   0.38f,  0.16f,  0.075f, 0.04f,  0.019f, 0.007f, 0.0f,   0.003f,
    0.003f, 0.004f, 0.006f, 0.008f, 0.009f, 0.012f, 0.014f, 0.017f, 0.021f, 0.025f, 0.03f,  0.035f, 0.04f,
    0.045f, 0.048f, 0.057f, 0.063f, 0.07f,  0.075f, 0.08f,  0.085f, 0.095f, 0.103f, 0.11f,  0.12f,  0.122f,
    0.12f,  0.118f, 0.115f, 0.12f,  0.125f, 0.13f,  0.12f,  0.105f, 0.09f,  0.079f, 0.067f, 0.057f, 0.048f,
    0.036f, 0.028f, 0.023f, 0.018f, 0.014f, 0.011f, 0.01f,  0.009f, 0.007f, 0.004f, 0.0f,   0.0f,
};
const float kMixedGasWavelengths[4] = {759, 760, 770, 771};
const float kMixedGasValues[4] = {0.0f, 3.0f, 0.21f, 0.0f};
const float kWaterWavelengths[13] = {689, 690, 700, 710, 720, 730, 740, 750, 760, 770, 780, 790, 800};
const float kWaterValues[13] = {0.0f,   0.016f,   0.024f,   0.0125f, 1.0f,    0.87f, 0.061f,
                                0.001f, 0.00001f, 0.00001f, 0.0006f, 0.0175f, 0.036f};

// 114 bins over 456 nm make each 4 nm wide. The loops below write that step as a literal 4.0f, so
// these constants cannot change alone.
constexpr int kBins = 114;
constexpr float kFirstNm = 350.0f, kLastNm = 806.0f;

SkyColor fromTs(const TsUtils::Color& c) { return {c.r, c.g, c.b}; }
TsUtils::Color toTs(const SkyColor& c) { return {c.r, c.g, c.b}; }

}  // namespace

SkyColor xyzToRgb(const SkyColor& xyz, int32_t colorSpace) {
    return fromTs(TsUtils::xyzToRgb(toTs(xyz), colorSpace));
}
SkyColor rgbToXyz(const SkyColor& rgb, int32_t colorSpace) {
    return fromTs(TsUtils::rgbToXyz(toTs(rgb), colorSpace));
}

// Converts at Y = 1, then rescales so that the channel mean equals Y. With Y = 2 and a converted
// colour of (1.2, 0.9, 0.6), the mean is 0.9 and the result about (2.67, 2, 1.33).
SkyColor xyzToRgbWithLuminance(const SkyColor& xyz, int32_t colorSpace) {
    if (xyz.r + xyz.g + xyz.b < 1e-6f) return xyz;
    // Without luminance there is no chromaticity to keep (no spectrum gets here).
    if (!(xyz.g > 0.0f)) return {};
    const SkyColor rgb = xyzToRgb({xyz.r / xyz.g, 1.0f, xyz.b / xyz.g}, colorSpace);
    const float mean = (rgb.r + rgb.g + rgb.b) * 0.33333334f;
    return mean != 0.0f ? scaled(rgb, xyz.g / mean) : SkyColor{};
}

// The radius affects only the final division, not the colour. The PRG branch uses neither
// turbidity, ozone nor waterVapour.
SkyColor computeSunColor(const SkyModel& model, float sunZenith, float turbidity, float ozone,
                         double sunRadiusKm, float waterVapour, SkyColor* discTerm, int32_t kind,
                         int32_t colorSpace) {
    // Stops at about 89.91 degrees. Beyond 93.885 degrees the air mass formula would raise a
    // negative number to a fractional power and give NaN.
    const float theta = std::min(sunZenith, 1.5692255f);
    const double sinAlpha = sunDiscSine(sunRadiusKm);
    // One minus the cosine of the disc's angular radius, which is its solid angle over 2 pi. It is
    // near 1e-5 for a sine of 0.00465, too small a difference from 1 to take accurately in float.
    const double k = 1.0 - std::sqrt(1.0 - sinAlpha * sinAlpha);

    float samples[kBins];
    // Kind 4 without PRG sun data falls back to the attenuated solar spectrum.
    const bool prgSun = kind == 4 && model.data.hasPrgSun();
    if (prgSun) {
        float wavelengths[kBins];
        for (int j = 0; j < kBins; ++j) wavelengths[j] = kFirstNm + 4.0f * float(j);
        model.prg.getSunSpectrum(theta, wavelengths, samples, kBins);
    } else {
        // The solar spectrum by wavenumber into 4 nm bins of W/m^2/nm.
        double bins[kBins] = {};
        for (const SolarSpectrumRow& row : model.data.solarSpectrum) {
            const double lambda = (1.0 / row.wavenumber) * 0.01 * 1e9;
            // floor, unlike a plain cast, sends 349 nm to bin -1, so it is rejected instead of
            // landing in bin 0. A wavenumber of 20000 gives 500 nm, hence 37.5 and bin 37.
            const double b = std::floor((lambda - kFirstNm) * kBins / (kLastNm - kFirstNm));
            // Rows sharing a bin add up, and the factor 114 / 456 turns the sum into a value per
            // nm.
            if (b >= 0 && b < kBins) bins[int(b)] += (row.value / 0.05) * kBins / (kLastNm - kFirstNm);
        }
        float extraterrestrial[kBins];
        for (int j = 0; j < kBins; ++j) extraterrestrial[j] = float(bins[j]);
        const RegularSpectrum e(kFirstNm, kLastNm, kBins, extraterrestrial);

        float s = 1.0f;
        // Scales the spectrum before attenuation so that its unattenuated colour has a mean of
        // 127500. The same condition skips the factor 683 further down, so the two tests must stay
        // alike.
        if (kind == 3 || colorSpace == 1) {
            const SkyColor c = xyzToRgbWithLuminance(fromTs(TsUtils::spectrumToXyz10(e)), colorSpace);
            const float mean = (c.r + c.g + c.b) / 3.0f;
            s = mean > 0.0f ? 127500.0f / mean : 0.0f;
        }
        // Relative optical air mass and the aerosols' Angstrom coefficient.
        const float m = 1.0f / (std::cos(theta) + 0.15f * std::pow(93.885f - theta * 57.29578f, -1.253f));
        const float beta = 0.046083659f * turbidity - 0.04586026f;
        const IrregularSpectrum ozoneK(kOzoneValues, kOzoneWavelengths, 64);
        const IrregularSpectrum gasK(kMixedGasValues, kMixedGasWavelengths, 4);
        const IrregularSpectrum waterK(kWaterValues, kWaterWavelengths, 13);
        for (int j = 0; j < kBins; ++j) {
            const float lambda = kFirstNm + 4.0f * float(j), lm = lambda / 1000.0f;
            // The formula takes micrometres. At air mass 10 it passes about 0.23 at 0.5 and 0.69
            // at 0.7, which reddens a low sun.
            const float tauR = std::exp(-0.008735f * m * std::pow(lm, -4.08f));
            const float tauA = std::exp(-beta * m * std::pow(lm, -1.3f));
            const float tauO = std::exp(-ozoneK.getValue(lambda) * ozone * m);
            const float kg = gasK.getValue(lambda);
            const float tauG = std::exp(-1.41f * kg * m / std::pow(1.0f + 118.93f * kg * m, 0.45f));
            const float kw = waterK.getValue(lambda);
            const float tauW = std::exp(-0.2385f * kw * waterVapour * m /
                                        std::pow(1.0f + 20.07f * kw * waterVapour * m, 0.45f));
            samples[j] = e.getValue(lambda) * s * tauR * tauA * tauO * tauG * tauW;
        }
    }

    const RegularSpectrum p(kFirstNm, kLastNm, kBins, samples);
    SkyColor d;
    if (prgSun) {
        d = scaled(xyzToRgbWithLuminance(fromTs(TsUtils::spectrumToXyz2(p)), colorSpace),
                   1.0858096e-5f * 683.0f);
    } else {
        // 0.15915494 is 1 / (2 pi). Together with the division by k it spreads the sun's
        // irradiance over the disc's solid angle.
        d = scaled(xyzToRgbWithLuminance(fromTs(TsUtils::spectrumToXyz10(p)), colorSpace), 0.15915494f);
        if (!(kind == 3 || colorSpace == 1)) d = scaled(d, 683.0f);
    }
    // Colours outside the target gamut can have negative channels, which are cut to 0 before
    // fading.
    d = {std::max(0.0f, d.r) * model.fade, std::max(0.0f, d.g) * model.fade,
         std::max(0.0f, d.b) * model.fade};
    // Written before the size test, so a sun of size 0 still delivers this term.
    if (discTerm) *discTerm = d;
    if (k < 1e-12) return {};
    return scaled(d, float(1.0 / k));
}

}  // namespace nebx
