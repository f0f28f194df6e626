/*
 * Checks loading and evaluation of the PRG sky against synthetic data files written into scratch
 * folders. The first group of tests fills files with codes that name their own position, so a
 * value read from the wrong place shows up, and then tries damaged, short and missing files. The
 * second group uses a sky whose radiance and transmittance have a closed form, and compares the
 * model's blending with it. Both go through writeSkyFile, which writes just the entries a test
 * asks for. Entries left out read as zero, so a configuration that touches such a radiance record
 * fails to load.
 */
#include "sources/Tintwork/SkyMap/prg_sky_model_data.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sources/Tintwork/SkyMap/sky_data_files.h"
#include "sources/Tintwork/testdata/sky_data_writer.h"

namespace prg_sky_tests {

using namespace Verrin;
using tintwork::testing::kPrgSkyFileBytes;
using tintwork::testing::PrgSkyRecord;
using tintwork::testing::SparseFile;
using Configuration = PrgSkyModelData::Configuration;
using Data = PrgSkyModelData;

std::string utf8(const String& s) { return s.toUtf8('?').text(); }
Io::Path pathOf(const std::string& s) { return Io::Path(String::fromUtf8(s.c_str(), '?')); }

// Writes the records of every channel, albedo, elevation and the given visibilities and
// altitudes, each made by the function, and the transmittance entries of those visibilities and
// altitudes.
using RecordMaker =
    std::function<void(PrgSkyRecord&, int channel, int albedo, int visibility, int altitude, int elevation)>;
// An ASSERT in this helper leaves the helper, not the calling test, which runs on and fails at its
// own checks. An empty factor or coefficient function leaves that section of the file at zero,
// which still loads.
void writeSkyFile(const std::string& path, std::initializer_list<int> visibilities,
                  std::initializer_list<int> altitudes, const RecordMaker& make,
                  std::initializer_list<int> albedos = {0, 1},
                  const std::function<float(int, int, int, int)>& factor = {},
                  const std::function<float(int, int, int, int)>& coefficient = {}) {
    SparseFile file(path, kPrgSkyFileBytes);
    // One record is reused for every entry, so a maker has to set each field itself or values of
    // the previous entry remain.
    auto record = std::make_unique<PrgSkyRecord>();
    for (int c = 0; c < 3; ++c)
        for (int a : albedos)
            for (int v : visibilities)
                for (int h : altitudes)
                    for (int e = 0; e < 30; ++e) {
                        make(*record, c, a, v, h, e);
                        tintwork::testing::writePrgSkyRecord(file, c, a, v, h, e, *record);
                    }
    for (int h : altitudes) {
        if (factor)
            tintwork::testing::writePrgSkyFactors(file, h,
                                                  [&](int k, int j, int n) { return factor(h, k, j, n); });
        for (int v : visibilities)
            if (coefficient)
                tintwork::testing::writePrgSkyCoefficients(
                    file, v, h, [&](int c, int n) { return coefficient(v, h, c, n); });
    }
    ASSERT_TRUE(file.ok());
}

class PrgSkyData : public ::testing::Test, protected tintwork::testing::ScratchSkyFolders {
protected:
    PrgSkyData() : ScratchSkyFolders("prg_sky") {}
    // folder belongs to the base class, which is constructed before this member.
    std::string file = folder + "/PrgSkyModelData.dat";
};

// Each entry's Z names it; U and V name their row and term, the scale its term.
int entryCode(int c, int a, int v, int h, int e) {
    // Valid for visibilities 4 and 5 and altitudes 20 and 21. The largest code, for 2, 1, 5, 21,
    // 29, is 23 * 30 + 29 = 719, a whole number that binary16 holds exactly.
    return ((((c * 2 + a) * 2 + (v - 4)) * 2 + (h - 20)) * 30 + e);
}
void codedRecord(PrgSkyRecord& r, int c, int a, int v, int h, int e) {
    // The largest U is 274 + 2 = 276, and binary16 has steps of 0.25 there, so the tests can
    // compare without a tolerance.
    for (int row = 0; row < 275; ++row)
        for (int t = 0; t < 9; ++t) r.u[row][t] = float(row) + 0.25f * float(t);
    for (int t = 0; t < 9; ++t) r.scale[t] = 1.0 + t;
    for (int row = 0; row < 205; ++row)
        for (int t = 0; t < 9; ++t) r.storedV[row][t] = float(row);
    for (int row = 0; row < 118; ++row) r.z[row] = float(entryCode(c, a, v, h, e));
}
// Codes run up to 555,903, which a float holds exactly.
float factorCode(int h, int k, int j, int n) { return float((((h - 20) * 202 + k) * 172 + j) * 8 + n); }
float coefficientCode(int v, int h, int c, int n) {
    // The added 0.5 keeps the first code different from the 0 of an unloaded slot.
    return float((((v - 4) * 2 + (h - 20)) * 3 + c) * 8 + n + 0.5f);
}

TEST_F(PrgSkyData, AConfigurationLoadsItsEntriesIntoTheirSlots) {
    writeSkyFile(file, {4, 5}, {20, 21}, codedRecord, {0, 1}, factorCode, coefficientCode);
    // The first configuration sits at the end of both grids and loads one entry of each, the
    // second has a successor in both, and the third has one in visibility alone. Mixed albedo
    // indices show that each channel picks its own.
    for (const Configuration& config : {Configuration{{0, 1, 0}, 5, 21}, Configuration{{1, 1, 1}, 4, 20},
                                        Configuration{{0, 0, 1}, 4, 21}}) {
        SCOPED_TRACE(std::to_string(config.albedoIndex[0]) + std::to_string(config.albedoIndex[1]) +
                     std::to_string(config.albedoIndex[2]) + " " + std::to_string(config.visibilityIndex) +
                     " " + std::to_string(config.altitudeIndex));
        // The file is passed by path, so the search for an installed file plays no part here.
        const Data data(config, pathOf(file));
        ASSERT_TRUE(data.loaded());
        const int visibilities = config.visibilityIndex == 5 ? 1 : 2;
        const int altitudes = config.altitudeIndex == 21 ? 1 : 2;
        for (int c = 0; c < 3; ++c)
            for (int as = 0; as < 2; ++as)
                for (int vs = 0; vs < 2; ++vs)
                    for (int hs = 0; hs < 2; ++hs)
                        for (int e : {0, 17, 29}) {
                            const float* r = data.record(c, as, vs, hs, e);
                            // Slots beyond the end of a grid are not read and keep the zeros the
                            // tables were created with.
                            const bool present =
                                config.albedoIndex[c] + as <= 1 && vs < visibilities && hs < altitudes;
                            const int a = config.albedoIndex[c] + as, v = config.visibilityIndex + vs,
                                      h = config.altitudeIndex + hs;
                            // Z[117] is the last value of a record, so a slip in the record's size
                            // or in an offset changes it.
                            ASSERT_EQ(r[Data::kZOffset + 117],
                                      present ? float(entryCode(c, a, v, h, e)) : 0.0f)
                                << c << " " << as << vs << hs << " " << e;
                            if (!present) continue;
                            // U[row][term]; V[row][term] = stored / s_term.
                            EXPECT_EQ(r[13 * 9 + 2], 13.5f);
                            // 274 + 0.25 * 8, the last row and term of U.
                            EXPECT_EQ(r[274 * 9 + 8], 276.0f);
                            // Term 4 has scale 5. The quotient is formed in double and rounded
                            // once, as the decoder does it, so exact equality holds.
                            EXPECT_EQ(r[Data::kVOffset + 204 * 9 + 4], float(204.0 / 5.0));
                            EXPECT_EQ(r[Data::kVOffset + 7 * 9 + 0], 7.0f);
                            EXPECT_EQ(r[Data::kVOffset + 3 * 9 + 2], float(3.0 / 3.0));
                        }
        for (int hs = 0; hs < 2; ++hs) {
            const bool present = hs < altitudes;
            const int h = config.altitudeIndex + hs;
            // The first and last entry of an altitude's block and one in between.
            for (auto [k, j, n] : {std::tuple{0, 0, 0}, {201, 171, 7}, {55, 100, 3}})
                EXPECT_EQ(data.factors(hs)[(k * 172 + j) * 8 + n], present ? factorCode(h, k, j, n) : 0.0f);
            for (int vs = 0; vs < 2; ++vs)
                for (int c = 0; c < 3; ++c)
                    EXPECT_EQ(data.coefficients(vs, hs, c)[7],
                              present && vs < visibilities
                                  ? coefficientCode(config.visibilityIndex + vs, h, c, 7)
                                  : 0.0f);
        }
    }
}

TEST_F(PrgSkyData, AScaleOfZeroOrNotFiniteOrAShortFileFailsTheLoad) {
    // Albedo 1 only: configurations of albedo 1 read no albedo-0 record (whose scales would be 0).
    writeSkyFile(file, {5}, {21}, codedRecord, {1});
    // With index 1 in every channel the empty albedo-0 records are skipped; the next line needs
    // them for channel 1.
    EXPECT_TRUE(Data({{1, 1, 1}, 5, 21}, pathOf(file)).loaded());
    EXPECT_FALSE(Data({{1, 0, 1}, 5, 21}, pathOf(file)).loaded());

    const std::string bad = folder + "/nan_scale";
    writeSkyFile(bad, {5}, {21}, [](PrgSkyRecord& r, int c, int a, int v, int h, int e) {
        codedRecord(r, c, a, v, h, e);
        // The last term of the last elevation in the last channel: nearly everything has been
        // decoded by the time the load fails, so the checks for 1.0 below show that decoded values
        // are replaced too. codedRecord resets the scale for the next entry.
        if (c == 2 && e == 29) r.scale[8] = std::nan("");
    });
    const Data failed({{1, 1, 1}, 5, 21}, pathOf(bad));
    EXPECT_FALSE(failed.loaded());
    EXPECT_EQ(failed.record(0, 0, 0, 0, 0)[Data::kZOffset], 1.0f);
    // Slots that this configuration would not have filled are 1.0 as well after a failure, not 0.
    EXPECT_EQ(failed.record(2, 1, 1, 1, 29)[Data::kRecordValues - 1], 1.0f);
    EXPECT_EQ(failed.factors(1)[Data::kAltitudeFactors - 1], 1.0f);
    EXPECT_EQ(failed.coefficients(1, 1, 2)[7], 1.0f);

    writeSkyFile(folder + "/short_records", {5}, {21}, codedRecord);
    // A file ending inside the coefficients that the configuration reads last.
    ASSERT_EQ(::truncate((folder + "/short_records").c_str(), kPrgSkyFileBytes - 50), 0);
    // Visibility 5 and altitude 21 own the file's last 96 bytes of coefficients, and the cut of 50
    // bytes falls inside them.
    EXPECT_FALSE(Data({{1, 1, 1}, 5, 21}, pathOf(folder + "/short_records")).loaded());
    EXPECT_FALSE(Data({{0, 0, 0}, 6, 0}, pathOf(file)).loaded());  // out of range
}

TEST_F(PrgSkyData, TheFileCountsOnlyAtItsExactSizeAndMissingGivesOnes) {
    const std::string missing =
        "PRG Sky Model Data file not found in installation nor in resources directory.";
    EXPECT_EQ(utf8(findPrgSkyModelDataFile().error()), missing);
    PrgSkyModel sky;
    // setup() goes through the file search, finds nothing and still yields usable tables of ones.
    sky.setup({0.2f, 0.2f, 0.2f}, Dir{0, 0.6f, 0.8f, 0}, Dir{0, 0, 1, 0}, 3.0f, 0.0f);
    ASSERT_TRUE(sky.data());
    EXPECT_FALSE(sky.data()->loaded());
    EXPECT_EQ(sky.data()->record(1, 1, 1, 1, 29)[Data::kZOffset + 117], 1.0f);
    EXPECT_EQ(sky.data()->factors(0)[0], 1.0f);
    // One byte short and one byte long both count as missing. The inner braces end the SparseFile
    // before the search looks at the file.
    for (int64_t size : {kPrgSkyFileBytes - 1, kPrgSkyFileBytes + 1}) {
        { SparseFile f(file, size); }
        EXPECT_EQ(utf8(findPrgSkyModelDataFile().error()), missing) << size;
    }
    { SparseFile f(file, kPrgSkyFileBytes); }
    EXPECT_EQ(utf8(findPrgSkyModelDataFile().value().genericStr()), file);
}

// A sky whose radiance follows Z only: U = 1 and V = 2 in term 0 (0 elsewhere), U[0][0] not a
// number (no view reaches row 0), Z = 1 + row / 8 + 4 albedo + elevation / 2 + 16 channel.
void flatRecord(PrgSkyRecord& r, int c, int a, int, int, int e) {
    for (int row = 0; row < 275; ++row)
        for (int t = 0; t < 9; ++t) r.u[row][t] = t == 0 ? 1.0f : 0.0f;
    // A lerp that touches this entry gives NaN even at weight 0, so reading past the end of the Z
    // of the record before it shows up in the result.
    r.u[0][0] = std::nanf("");
    for (int t = 0; t < 9; ++t) r.scale[t] = 1.0;
    for (int row = 0; row < 205; ++row)
        for (int t = 0; t < 9; ++t) r.storedV[row][t] = t == 0 ? 2.0f : 0.0f;
    // Z is linear in row, albedo and elevation, so a correct blend equals the formula at the
    // blended position. Its steps of 0.125 up to 66.125 are exact in binary16. Visibility and
    // altitude do not enter.
    for (int row = 0; row < 118; ++row) r.z[row] = 1.0f + 0.125f * row + 4.0f * a + 0.5f * e + 16.0f * c;
}
// With a single factor of 1 in every cell, the sum over terms reduces to coefficient 0, whatever
// the angle and distance.
float flatFactor(int, int, int, int n) { return n == 0 ? 1.0f : 0.0f; }
float flatCoefficient(int v, int h, int c, int n) {
    return n == 0 ? 0.5f + 0.1f * c + 0.01f * v + 0.001f * h : 0.0f;
}

// The expected radiance of the flat sky: 2 Z at the blended positions.
float flatRadiance(int channel, float thetaPosition, float elevationPosition, float albedoPosition) {
    // The 2 is U times V of term 0.
    return 2.0f * (1.0f + 0.125f * thetaPosition + 4.0f * albedoPosition + 0.5f * elevationPosition +
                   16.0f * channel);
}
// Index plus weight as one fractional row, the form flatRadiance expects.
float position(const PrgGridPosition& p) { return float(p.index) + p.weight; }

class PrgFlatSky : public PrgSkyData {
protected:
    void SetUp() override {
        // Turbidity 2.5 falls into visibility cell 3. Altitudes of 0 and 1 m need entries 0 and 1;
        // 1000 m and the midpoint used further down need 8 and 9. A setup that lands in other
        // cells reads empty records and does not load.
        writeSkyFile(file, {3, 4}, {0, 1, 8, 9}, flatRecord, {0, 1}, flatFactor, flatCoefficient);
    }
    const Dir zenith{0, 0, 1, 0};
};

TEST_F(PrgFlatSky, RadianceBlendsTheCornersOverElevationAndAlbedo) {
    const float e = 0.3f;  // between elevations 15 and 16
    // The sun lies in the x-z plane and the views in the y-z plane, which keeps gamma far from row
    // 0 and its NaN.
    const Dir sun{std::cos(e), 0, std::sin(e), 0};
    PrgSkyModel sky;
    // One albedo per channel: a blended one, the low end, whose weight is still 0.0003, and the
    // top, which is its own entry.
    sky.setup({0.5f, 0.0f, 1.0f}, sun, zenith, 2.5f, 0.0f);
    ASSERT_TRUE(sky.data()->loaded());
    EXPECT_FLOAT_EQ(sky.horizonAngle(), 1.5707964f);
    const PrgGridPosition elevation = kPrgElevationGrid.locate(1.5707964f - std::acos(sun.z));
    ASSERT_EQ(elevation.index, 15);
    // Albedo positions: index plus weight (albedo 1 is its own entry, weight 0).
    const float albedoPositions[3] = {0.1486f * 0.25f + 0.8508f * 0.5f + 0.0003f, 0.0003f, 1.0f};
    for (float viewElevation : {0.05f, 0.4f, 1.2f, 1.5707964f}) {
        const Dir view{0, std::cos(viewElevation), std::sin(viewElevation), 0};
        const XYZ v = sky.evalRadiance(1.5707964f - viewElevation, view);
        // At altitude 0 the view is not lifted, so theta is simply the view's angle to the zenith.
        // fmin guards acos against a sine rounded above 1.
        const float theta = position(kPrgThetaGrid.locate(std::acos(std::fmin(view.z, 1.0f))));
        const float got[3] = {v.x, v.y, v.z};
        for (int c = 0; c < 3; ++c) {
            const float expected = flatRadiance(c, theta, position(elevation), albedoPositions[c]);
            EXPECT_NEAR(got[c], expected, 1e-5f * expected) << viewElevation << " channel " << c;
        }
    }
    // Below the horizon from the ground: nothing.
    const XYZ ground = sky.evalRadiance(2.0f, Dir{0, 0.416f, -0.909f, 0});
    EXPECT_EQ(ground.x + ground.y + ground.z, 0.0f);
}

TEST_F(PrgFlatSky, StraightDownFromAboveTheGroundUsesTheLastThetaRowAlone) {
    PrgSkyModel sky;
    // At 1000 m the early return for ground views does not apply, so the downward view reaches the
    // tables.
    sky.setup({0.0f, 0.0f, 0.0f}, Dir{0.6f, 0, 0.8f, 0}, zenith, 2.5f, 1000.0f);
    ASSERT_TRUE(sky.data()->loaded());
    const XYZ v = sky.evalRadiance(3.1415927f, Dir{0, 0, -1, 0});
    // Row 117 alone; the value after it in memory (the next record's U[0][0]) is not a number.
    const PrgGridPosition elevation = kPrgElevationGrid.locate(1.5707964f - std::acos(0.8f));
    const float expected = flatRadiance(0, 117.0f, position(elevation), 0.0003f);
    EXPECT_NEAR(v.x, expected, 1e-5f * expected);
    // The other channels read their own last rows, so they must be free of the NaN as well.
    EXPECT_TRUE(std::isfinite(v.y) && std::isfinite(v.z));
}

TEST_F(PrgFlatSky, ASunBelowTheDataIsRaisedToItsLowestElevation) {
    const float e = -0.2f;
    PrgSkyModel sky;
    sky.setup({0.3f, 0.3f, 0.3f}, Dir{std::cos(e), 0, std::sin(e), 0}, zenith, 2.5f, 0.0f);
    EXPECT_NEAR(std::asin(sky.sunDirection().z), -0.073304f, 1e-5f);
    // The sun is turned within the plane through itself and the zenith, so its azimuth stays and y
    // remains 0.
    EXPECT_NEAR(sky.sunDirection().y, 0.0f, 1e-6f);
    const XYZ v = sky.evalRadiance(1.0f, Dir{std::sin(1.0f), 0, std::cos(1.0f), 0});
    EXPECT_TRUE(std::isfinite(v.x) && v.x > 0.0f);
    // Straight below the zenith: still a sun, raised.
    sky.setup({0.3f, 0.3f, 0.3f}, Dir{0, 0, -1, 0}, zenith, 2.5f, 0.0f);
    // Here the sun is exactly opposite the zenith and the plane of rotation is arbitrary, so the
    // elevation is checked and the azimuth is not.
    EXPECT_NEAR(std::asin(sky.sunDirection().z), -0.073304f, 1e-5f);
    EXPECT_TRUE(std::isfinite(sky.evalRadiance(1.0f, Dir{std::sin(1.0f), 0, std::cos(1.0f), 0}).x));
}

TEST_F(PrgFlatSky, TransmittanceIsTheSquareOfEachChannels) {
    PrgSkyModel sky;
    sky.setup({0.3f, 0.3f, 0.3f}, Dir{0, 0.6f, 0.8f, 0}, zenith, 2.5f, 0.0f);
    const XYZ t = sky.evalTransmittance(0.4f, 5000.0f);
    const float got[3] = {t.x, t.y, t.z};
    for (int c = 0; c < 3; ++c) {
        // Channel 0 gives 0.5 + 0.03 = 0.53, so a transmittance of 0.2809.
        const float one = flatCoefficient(3, 0, c, 0);
        EXPECT_FLOAT_EQ(got[c], one * one) << c;
    }
    // 1.6 is past the ground-level horizon of 1.5707964, so the fixed ground values come back
    // whatever the distance.
    const XYZ below = sky.evalTransmittance(1.6f, 5000.0f);
    EXPECT_EQ(below.x, 1.0058254f);
    EXPECT_EQ(below.y, 1.0f);
    EXPECT_EQ(below.z, 1.015046f);
    // NaN passes the horizon comparison as false and is turned down by the grid.
    const XYZ none = sky.evalTransmittance(std::nanf(""), 5000.0f);
    EXPECT_EQ(none.x + none.y + none.z, 0.0f);

    // Half way between altitudes 8 and 9: their coefficients blended.
    const float altitude = (960.0f + 1366.9f) / 2;
    sky.setup({0.3f, 0.3f, 0.3f}, Dir{0, 0.6f, 0.8f, 0}, zenith, 2.5f, altitude);
    // For channel 1 the two are 0.638 and 0.639, blended 0.6385, and its square is the expected
    // result.
    const float blended = 0.5f * (flatCoefficient(3, 8, 1, 0) + flatCoefficient(3, 9, 1, 0));
    EXPECT_NEAR(sky.evalTransmittance(0.4f, 5000.0f).y, blended * blended, 1e-6f);
}

TEST_F(PrgFlatSky, ModelsShareTheirDataAndThreadsEvaluateAsOne) {
    PrgSkyModel a, b;
    a.setup({0.5f, 0.0f, 1.0f}, Dir{0.6f, 0, 0.8f, 0}, zenith, 2.5f, 0.0f);
    // Sun, albedos and altitude differ from the first model, but the grid cells are the same:
    // albedo indices 0, 0, 1, visibility 3, altitude 0. Equal cells mean equal configurations,
    // hence one shared table set.
    b.setup({0.7f, 0.2f, 1.0f}, Dir{0, 0.8f, 0.6f, 0}, zenith, 2.5f, 1.0f);
    EXPECT_EQ(a.data().get(), b.data().get());
    std::vector<Dir> views;
    for (int i = 0; i < 64; ++i) {
        const float az = 0.1f * i, el = 0.02f * i;
        views.push_back(Dir{std::cos(el) * std::cos(az), std::cos(el) * std::sin(az), std::sin(el), 0});
    }
    std::vector<float> expected;
    for (const Dir& v : views) expected.push_back(a.evalRadiance(std::acos(v.z), v).x);
    // Sized before the threads start, so the reference each thread holds to its own vector stays
    // valid.
    std::vector<std::vector<float>> results(4);
    std::vector<std::thread> threads;
    for (auto& r : results)
        threads.emplace_back([&] {
            for (int repeat = 0; repeat < 20; ++repeat) {
                // Each round starts afresh, so the comparison sees the last of the 20 rounds.
                r.clear();
                for (const Dir& v : views) r.push_back(a.evalRadiance(std::acos(v.z), v).x);
            }
        });
    for (std::thread& t : threads) t.join();
    // Exact equality: evaluation changes no state, so each thread must get the same bits as the
    // single-threaded run. A NaN would fail as well, since it is unequal to itself.
    for (const auto& r : results) EXPECT_EQ(r, expected);
}

}  // namespace prg_sky_tests
