// Spectra tabulated at evenly spread or at listed wavelengths (nanometres). Both borrow their
// arrays: the caller keeps them alive while the spectrum is used.
#pragma once

#include <cstdint>

#include "sdkutils/base/colour_spaces.h"

namespace TsUtils {

// count samples from first to last: sample i at first + i * (last - first) / (count - 1).
class RegularSpectrum final : public Spectrum {
public:
    RegularSpectrum(float firstWavelength, float lastWavelength, int32_t sampleCount,
                    const float* sampleValues)
        : first(firstWavelength), last(lastWavelength), count(sampleCount), samples(sampleValues) {}
    // Linear between samples; 0 below the first wavelength and from the last one on.
    float getValue(float wavelength) const override;

    float first, last;
    int32_t count;
    const float* samples;
};

// values[i] at wavelengths[i], the wavelengths ascending.
class IrregularSpectrum final : public Spectrum {
public:
    IrregularSpectrum(const float* valueTable, const float* wavelengthTable, int32_t entryCount)
        : values(valueTable), wavelengths(wavelengthTable), count(entryCount) {}
    // Linear between entries; 0 below the first wavelength and from the last one on.
    float getValue(float wavelength) const override;

    const float* values;
    const float* wavelengths;
    int32_t count;
};

}  // namespace TsUtils
