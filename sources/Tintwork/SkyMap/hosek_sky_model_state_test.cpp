/*
 * Tests state preparation, sky and sun radiance, and the loading of datasets from a folder. Most
 * tests build datasets in memory whose values encode their own position, so a wrong block, weight
 * or segment shows up as a wrong number. They pass these straight to the overloads that take data,
 * which keeps them independent of any installed tables. The last test writes real files and reads
 * back the debug records; its final lines alone touch the process-wide datasets.
 */
#include "sources/Tintwork/SkyMap/hosek_sky_model_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "platform/os/scratch_folder_for_tests.h"
#include "sources/Tintwork/SkyMap/sky_data_files.h"
#include "sources/Tintwork/SkyMap/sky_debug_records_test.h"
#include "sources/Tintwork/testdata/sky_data_writer.h"
#include "sources/VerrinLib/math/colour_science.h"

namespace hosek_state_tests {

using namespace Verrin;
using tintwork::testing::DebugRecords;

// Put in table blocks that must stay unread: even at weight 0 a NaN makes the whole sum NaN. It
// also serves as a bad wavelength.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kHalfPi = 1.57079637f;

// Every value of a dataset channel: f(albedo, turbidity 1..10, control point, parameter 0..8,
// with 9 for the radiance factor).
template <class F>
void fill(HosekSkyDataset& d, F f) {
    for (int a = 0; a < 2; ++a)
        for (int t = 1; t <= 10; ++t)
            for (int p = 0; p < 6; ++p) {
                // Repeats the table layout by hand, with turbidity counted from 1, so an indexing
                // change in the code under test does not carry over to the test data.
                for (int k = 0; k < 9; ++k)
                    d.coefficients[((a * 10 + t - 1) * 6 + p) * 9 + k] = f(a, t, p, k);
                d.radiance[(a * 10 + t - 1) * 6 + p] = f(a, t, p, 9);
            }
}

// Guards the branch that skips the next turbidity block at the upper limit; here the neighbouring
// blocks are NaN.
TEST(HosekState, TurbidityTenReadsOnlyItsOwnBlocks) {
    auto data = std::make_unique<HosekXyzData>();
    for (int c = 0; c < 3; ++c)
        fill(data->channels[c],
             [c](int a, int t, int, int k) { return t == 10 ? float(c + 1) * (a ? 3.0f : 2.0f) + k : kNaN; });
    HosekSkyModelState s;
    s.initXyz(*data, 10.0f, {0.25f, 0.5f, 1.0f}, 0.7f);
    const float albedo[3] = {0.25f, 0.5f, 1.0f};
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 10; ++k) {
            const float value = k < 9 ? s.configs[c][k] : s.radiances[c];
            const float b0 = float(c + 1) * 2.0f + k, b1 = float(c + 1) * 3.0f + k;
            // The values don't vary with the control point and the weights sum to 1, so the
            // elevation drops out and the albedo blend remains. Channel 0, parameter 0 at albedo
            // 0.25 gives 0.75 * 2 + 0.25 * 3 = 2.25.
            EXPECT_NEAR(value, (1 - albedo[c]) * b0 + albedo[c] * b1, 1e-5f * b1) << c << " " << k;
        }
    EXPECT_EQ(s.turbidity, 10.0f);
    // Turbidity beyond the datasets is held to them.
    s.initXyz(*data, 12.0f, {0.25f, 0.5f, 1.0f}, 0.7f);
    EXPECT_EQ(s.turbidity, 10.0f);
    EXPECT_TRUE(std::isfinite(s.configs[2][8]));
}

// At elevation pi/2 the first five weights must be exactly 0. The 1e6 in their control points
// would make even a tiny leftover weight visible, which is why the comparisons are exact.
TEST(HosekState, TheZenithSunWeighsOnlyTheLastControlPoint) {
    auto data = std::make_unique<HosekXyzData>();
    for (int c = 0; c < 3; ++c)
        fill(data->channels[c],
             [](int a, int t, int p, int k) { return p == 5 ? float(a * 100 + t * 10 + k) : 1e6f; });
    HosekSkyModelState s;
    s.initXyz(*data, 3.0f, {0.0f, 0.0f, 0.0f}, kHalfPi);
    for (int k = 0; k < 9; ++k) EXPECT_EQ(s.configs[1][k], float(30 + k)) << k;
    // Parameter 9 stands for the radiance factor in fill(), hence 0 * 100 + 3 * 10 + 9.
    EXPECT_EQ(s.radiances[0], 39.0f);
    // Half way between turbidities 3 and 4, albedo 1.
    s.initXyz(*data, 3.5f, {1.0f, 1.0f, 1.0f}, 2.0f);  // elevation held to pi/2
    // Parameter 4 at albedo 1 is 134 for turbidity 3 and 144 for turbidity 4, so 139 is expected.
    EXPECT_FLOAT_EQ(s.configs[2][4], 0.5f * (134.0f + 144.0f));
    EXPECT_EQ(s.elevation, kHalfPi);
}

// The p * p term gives each control point its own value, so swapped weights would show; the
// smaller terms do the same for turbidity, albedo and parameter. The expected value is worked out
// in double.
TEST(HosekState, BlendsFollowTheBernsteinWeightsOfTheElevation) {
    auto data = std::make_unique<HosekXyzData>();
    for (int c = 0; c < 3; ++c)
        fill(data->channels[c],
             [](int a, int t, int p, int k) { return float(p * p) + 0.1f * t + 0.01f * a + 0.001f * k; });
    const float e = 0.3f, turbidity = 2.25f, albedo = 0.4f;
    HosekSkyModelState s;
    s.initXyz(*data, turbidity, {albedo, albedo, albedo}, e);
    const double x = std::pow(double(e) * 2.0 / 3.14159265358979, 1.0 / 3.0);
    const double w[6] = {std::pow(1 - x, 5),
                         5 * std::pow(1 - x, 4) * x,
                         10 * std::pow(1 - x, 3) * x * x,
                         10 * std::pow(1 - x, 2) * x * x * x,
                         5 * (1 - x) * std::pow(x, 4),
                         std::pow(x, 5)};
    const auto block = [&](int a, int t, int k) {
        double sum = 0;
        for (int p = 0; p < 6; ++p) sum += w[p] * (p * p + 0.1 * t + 0.01 * a + 0.001 * k);
        return sum;
    };
    for (int k : {0, 4, 8}) {
        // Turbidity 2.25 puts 0.75 on block 2 and 0.25 on block 3, each split 0.6 to 0.4 between
        // the two albedos.
        const double expected = 0.6 * 0.75 * block(0, 2, k) + 0.4 * 0.75 * block(1, 2, k) +
                                0.6 * 0.25 * block(0, 3, k) + 0.4 * 0.25 * block(1, 3, k);
        EXPECT_NEAR(s.configs[0][k], expected, 1e-5 * expected) << k;
    }
}

// Sets one channel by hand instead of calling an init method, since radiance() reads nothing but
// that channel's parameters and factor. The three views lie near the sun, low at a right angle or
// so, and almost opposite it.
TEST(HosekState, RadianceIsTheModelsFormula) {
    HosekSkyModelState s{};
    const float p[9] = {-1.2f, -0.3f, 2.1f, 0.8f, -4.0f, 0.2f, 0.15f, 0.05f, 0.7f};
    for (int k = 0; k < 9; ++k) s.configs[4][k] = p[k];
    s.radiances[4] = 3.5f;
    for (auto [cosTheta, gamma] : {std::pair{0.9f, 0.2f}, {0.1f, 1.4f}, {0.5f, 3.0f}}) {
        const double cg = std::cos(gamma);
        const double chi = (1 + cg * cg) / std::pow(1 + p[8] * p[8] - 2 * p[8] * cg, 1.5);
        const double expected = (1 + p[0] * std::exp(p[1] / (cosTheta + 0.01))) *
                                (p[2] + p[3] * std::exp(p[4] * gamma) + p[5] * cg * cg + p[6] * chi +
                                 p[7] * std::sqrt(cosTheta)) *
                                3.5;
        EXPECT_NEAR(s.radiance(cosTheta, gamma, 4), expected, 1e-5 * std::fabs(expected))
            << cosTheta << " " << gamma;
    }
    // Below the horizon the view is held at it: a number, not NaN.
    EXPECT_EQ(s.radiance(-0.3f, 1.0f, 4), s.radiance(0.0f, 1.0f, 4));
}

// A sun whose bin b direct radiance at turbidity t is 1000 (b + 1) + 10 t (cubics of a constant),
// and whose darkening is 1 + b / 10 + 0.2 (d + ... + d^5).
std::unique_ptr<HosekSpectralData> syntheticSun() {
    // make_unique zeroes the datasets, so the sky channels stay 0 and the tests that use this look
    // at the sun alone.
    auto data = std::make_unique<HosekSpectralData>();
    for (int b = 0; b < 11; ++b) {
        HosekSolarDataset& bin = data->bins[b];
        for (int t = 1; t <= 10; ++t)
            for (int k = 0; k < 45; ++k) {
                float* c = bin.radiance + ((t - 1) * 45 + k) * 4;
                // With the higher terms 0 the cubic ignores its position in the segment, so the
                // solar elevation has no effect. Bin 0 at turbidity 3 is 1030 everywhere.
                c[0] = c[1] = c[2] = 0.0f;
                c[3] = 1000.0f * float(b + 1) + 10.0f * float(t);
            }
        bin.limbDarkening[0] = 1.0f + 0.1f * float(b);
        for (int i = 1; i < 6; ++i) bin.limbDarkening[i] = 0.2f;
    }
    return data;
}

// Expected darkening of the synthetic sun, summed in the same order and precision as the code
// under test so that results can be compared exactly. At d = 1 bin 0 gives 2 and bin 10 gives 3.
float darkening(int b, float d) {
    const float c0 = 1.0f + 0.1f * float(b);
    float sum = c0, power = 1;
    for (int i = 1; i < 6; ++i) {
        power *= d;
        sum += 0.2f * power;
    }
    return sum;
}

TEST(HosekState, SolarRadianceInterpolatesTheBinsAndEndsAt720) {
    const auto data = syntheticSun();
    HosekSkyModelState s;
    s.initSpectral(*data, 0.6f, 3.0f, 0.2f);
    for (int c = 0; c < 11; ++c) {
        EXPECT_EQ(s.skyEmissionCorrection[c], 1.0f);
        EXPECT_EQ(s.sunEmissionCorrection[c], 1.0f);
    }
    EXPECT_EQ(s.solarRadius, 0.0044505894f);
    EXPECT_EQ(s.discRadius, 0.0044505745f);
    const float zenith = kHalfPi - 0.6f;
    // One wavelength just outside each end, both ends themselves, one inside the last bin, and
    // NaN.
    const float lambdas[] = {319.0f, 320.0f, 719.0f, 720.0f, 721.0f, kNaN};
    float out[6];
    s.solarRadiance(data.get(), zenith, 0.0f, lambdas, out, 6);  // the disc's centre: d = 1
    const auto direct = [](int b) { return 1000.0f * float(b + 1) + 30.0f; };
    EXPECT_EQ(out[0], 0.0f);
    // 320 nm falls on bin 0 with fraction 0, so no interpolation blurs the value: 2 * 1030 = 2060.
    EXPECT_EQ(out[1], darkening(0, 1.0f) * direct(0));
    // 719 nm is 9.975 bins from the start, so f is 0.975 between bins 9 and 10.
    const float f = 399.0f * 0.025f - 9.0f;
    EXPECT_FLOAT_EQ(
        out[2], ((1 - f) * darkening(9, 1) + f * darkening(10, 1)) * ((1 - f) * direct(9) + f * direct(10)));
    EXPECT_EQ(out[3], darkening(10, 1.0f) * direct(10));  // exactly the 720 nm bin
    EXPECT_EQ(out[4], 0.0f);
    EXPECT_EQ(out[5], 0.0f);

    // Beyond the disc's radius the darkening is its constant coefficient.
    s.solarRadiance(data.get(), zenith, 0.01f, lambdas + 1, out, 1);
    EXPECT_EQ(out[0], 1.0f * direct(0));
    // Turbidity 10: the turbidity-10 blocks alone.
    s.initSpectral(*data, 0.6f, 10.0f, 0.2f);
    s.solarRadiance(data.get(), zenith, 0.0f, lambdas + 3, out, 1);
    EXPECT_EQ(out[0], darkening(10, 1.0f) * (11000.0f + 100.0f));
    // Half way between turbidities 4 and 5.
    s.initSpectral(*data, 0.6f, 4.5f, 0.2f);
    s.solarRadiance(data.get(), zenith, 0.0f, lambdas + 3, out, 1);
    // The mean of 11040 at turbidity 4 and 11050 at turbidity 5, times the darkening of bin 10.
    EXPECT_FLOAT_EQ(out[0], darkening(10, 1.0f) * (11000.0f + 45.0f));
}

// The constant term names the segment that was read, and u^3 adds the offset within it. Elevation
// 1.2, for example, falls in segment 41. The list also covers both ends and a sun below the
// horizon, which is held to elevation 0.
TEST(HosekState, TheElevationSegmentsFollowTheCubeRootOfTheElevation) {
    auto data = std::make_unique<HosekSpectralData>();
    // Segment k's cubic: u^3 + k, at every turbidity, bin 0; no darkening.
    for (int t = 1; t <= 10; ++t)
        for (int k = 0; k < 45; ++k) {
            float* c = data->bins[0].radiance + ((t - 1) * 45 + k) * 4;
            c[0] = 1.0f;
            c[3] = float(k);
        }
    data->bins[0].limbDarkening[0] = 1.0f;
    HosekSkyModelState s;
    const float lambda = 320.0f;
    for (float e : {0.0f, 0.01f, 0.5f, 1.2f, kHalfPi, -0.2f}) {
        // The state's own elevation of 0.2 differs from e on purpose of the check: solarRadiance()
        // must follow the zenith angle it is given.
        s.initSpectral(*data, 0.2f, 2.0f, 0.0f);
        float out;
        s.solarRadiance(data.get(), kHalfPi - e, 0.0f, &lambda, &out, 1);
        // The elevation as the state sees it: from the zenith angle, held to [0, pi/2].
        const float held = std::fmin(std::fmax(kHalfPi - (kHalfPi - e), 0.0f), kHalfPi);
        int k = int(45.0f * std::pow(held * 0.63661975f, 0.33333334f));
        // At pi/2 the cube root gives about 45, one more than the last segment.
        k = std::min(k, 44);
        const float u = held - float(k * k * k) * 1.723782e-5f;
        EXPECT_FLOAT_EQ(out, u * u * u + float(k)) << e;
    }
}

// A null dataset must select the black body whatever the angle, so the same values are expected at
// the centre, within the disc and far outside it. 830 nm is included because the 320 to 720 nm
// limit doesn't apply on this path.
TEST(HosekState, WithoutTheSolarTablesTheSunIsABlackBody) {
    HosekSkyModelState s;
    s.initSpectral(*std::make_unique<HosekSpectralData>(), 0.5f, 3.0f, 0.1f);
    const float lambdas[] = {360.0f, 500.0f, 830.0f, 0.0f, -5.0f, kNaN};
    float out[6];
    for (float gamma : {0.0f, 0.003f, 0.5f}) {
        s.solarRadiance(nullptr, 1.0f, gamma, lambdas, out, 6);
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(out[i], Spectral::getBlackBodySpectralPower(5778.0f, lambdas[i]) * 1e-9f);
            EXPECT_GT(out[i], 0.0f);
        }
        // The comparisons above call the same library function as the code under test; this fixed
        // number pins the magnitude and unit as well.
        EXPECT_NEAR(out[1], 2.64e4f, 0.01e4f);
        // Zero, negative and NaN wavelengths give 0 instead of reaching the black-body formula.
        for (int i = 3; i < 6; ++i) EXPECT_EQ(out[i], 0.0f);
    }
}

TEST(HosekState, TheDatasetsComeFromTheFolderAsFloat32OrAreMissingOnce) {
    const std::string folder = kxos::freshScratchFolder("hosek_state");
    auto xyz = std::make_unique<HosekDatasets>();
    for (int c = 0; c < 3; ++c) {
        // Most of these decimals have no exact float, so a successful load shows that rounding to
        // float32 is accepted.
        for (int i = 0; i < HosekDatasets::kCoefficientCount; ++i)
            xyz->coefficients[c][i] = 0.1 * c + 1e-4 * i;
        for (int i = 0; i < HosekDatasets::kRadianceCount; ++i) xyz->radiance[c][i] = 1.0 + 0.01 * i + c;
    }
    ASSERT_TRUE(tintwork::testing::writeHosekDatasetFile(folder + "/" + kHosekDatasetFile, *xyz));
    {
        DebugRecords records;
        const std::unique_ptr<HosekXyzData> data = loadHosekXyzData(folder);
        ASSERT_TRUE(data);
        // The last coefficient of the last channel, which also proves that the copy runs to the
        // end of the table.
        EXPECT_EQ(data->channels[2].coefficients[1079], float(0.2 + 1e-4 * 1079));
        EXPECT_EQ(data->channels[1].radiance[119], float(1.0 + 0.01 * 119 + 1));
        // A successful load must be silent.
        EXPECT_TRUE(records.lines().empty());
        // No spectral table there: one record, with what does without it.
        EXPECT_FALSE(loadHosekSpectralData(folder));
        ASSERT_EQ(records.lines().size(), 1u);
        EXPECT_NE(records.lines()[0].find("Verrin::loadHosekSpectralData|settings|Sky data file \"" + folder +
                                          "/hosek_spectral.txt\" not found: "),
                  std::string::npos)
            << records.lines()[0];
        EXPECT_NE(records.lines()[0].find("5778 K black body"), std::string::npos);
    }
    {
        DebugRecords records;
        // Replaces the good file with one of three numbers. The 3600 expected in the message is 3
        // channels of 1080 coefficients and 120 radiance factors.
        ASSERT_TRUE(tintwork::testing::writeSkyText(folder + "/" + kHosekDatasetFile, "1 2 3\n"));
        EXPECT_FALSE(loadHosekXyzData(folder));
        EXPECT_FALSE(loadHosekXyzData(""));
        ASSERT_EQ(records.lines().size(), 2u);
        EXPECT_NE(records.lines()[0].find(
                      "holds 3 numbers, 3600 expected: the Hosek-Wilkie XYZ sky is unavailable"),
                  std::string::npos)
            << records.lines()[0];
        EXPECT_NE(records.lines()[1].find("No sky data folder (KESTRIX_SKY_DATA is not set)"),
                  std::string::npos)
            << records.lines()[1];
    }
    // The process's datasets: the state says whether it had them.
    HosekSkyModelState s;
    // Holds on machines with and without the installed tables, since it compares the return value
    // with what the accessor finds.
    EXPECT_EQ(s.initXyz(3.0f, {0.1f, 0.1f, 0.1f}, 0.4f), hosekXyzData() != nullptr);
    EXPECT_EQ(s.initSpectral(0.4f, 3.0f, 0.1f), hosekSpectralData() != nullptr);
    // Turbidity is set in both cases, as the fallback runs the same preparation on zero datasets.
    EXPECT_EQ(s.turbidity, 3.0f);
}

}  // namespace hosek_state_tests
