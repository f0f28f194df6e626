#include "sdkutils/base/spectra.h"

#include <gtest/gtest.h>

namespace TsUtils {
namespace {

const float kValues[4] = {1.0f, 3.0f, 5.0f, 9.0f};
const float kWavelengths[4] = {400.0f, 410.0f, 430.0f, 500.0f};

struct Case {
    float wavelength;
    float irregular;  // over kWavelengths
    float regular;    // 400 to 430 nm, four samples 10 nm apart
};

TEST(Spectra, EdgesAndInteriorOfBothKinds) {
    const IrregularSpectrum irregular(kValues, kWavelengths, 4);
    const RegularSpectrum regular(400.0f, 430.0f, 4, kValues);
    const Case cases[] = {
        {399.9f, 0.0f, 0.0f},  // below the first wavelength
        {400.0f, 1.0f, 1.0f},  // exactly the first: its value
        {405.0f, 2.0f, 2.0f}, {410.0f, 3.0f, 3.0f},
        {420.0f, 4.0f, 5.0f}, {430.0f, 5.0f, 0.0f},  // the regular one's last wavelength gives 0
        {465.0f, 7.0f, 0.0f}, {500.0f, 0.0f, 0.0f},  // the irregular one's last wavelength gives 0
        {600.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(irregular.getValue(c.wavelength), c.irregular) << c.wavelength;
        EXPECT_FLOAT_EQ(regular.getValue(c.wavelength), c.regular) << c.wavelength;
    }
}

TEST(Spectra, TooFewEntriesGiveZero) {
    EXPECT_EQ(IrregularSpectrum(kValues, kWavelengths, 1).getValue(400.0f), 0.0f);
    EXPECT_EQ(RegularSpectrum(400.0f, 430.0f, 1, kValues).getValue(400.0f), 0.0f);
    EXPECT_EQ(RegularSpectrum(400.0f, 430.0f, 4, nullptr).getValue(410.0f), 0.0f);
}

TEST(Spectra, AConstantRegularSpectrumIntegratesLikeTheObserver) {
    const float ones[3] = {1.0f, 1.0f, 1.0f};
    // Wider than the observers' 380..780 nm: every sample sees 1.
    const RegularSpectrum flat(300.0f, 900.0f, 3, ones);
    struct One final : Spectrum {
        float getValue(float) const override { return 1.0f; }
    } one;
    const Color a = spectrumToXyz2(flat), b = spectrumToXyz2(one);
    EXPECT_NEAR(a.r, b.r, 1e-4f);
    EXPECT_NEAR(a.g, b.g, 1e-4f);
    EXPECT_NEAR(a.b, b.b, 1e-4f);
}

}  // namespace
}  // namespace TsUtils
