/*
 * Checks the sun data from file lookup to evaluated radiance, using synthetic files whose values
 * make the expected result computable by hand. The fixture points the environment at scratch
 * folders, and each test writes just the entries it needs there, leaving the rest of a full-size
 * file zero. Numbered entries show which block landed in which slot, while flat entries reduce the
 * transmittance to a single coefficient. The missing-file flag, the cache and the solar table
 * belong to the process and outlive a single test, so tests either bring them to a known state or
 * go around them.
 */
#include "sources/Tintwork/SkyMap/prg_sun_model_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/scoped_env_for_tests.h"
#include "platform/os/scratch_folder_for_tests.h"
#include "sources/Tintwork/SkyMap/prg_data_loading.h"
#include "sources/Tintwork/SkyMap/sky_data_files.h"
#include "sources/Tintwork/SkyMap/sky_debug_records_test.h"
#include "sources/Tintwork/testdata/sky_data_writer.h"
#include "sources/VerrinLib/math/colour_science.h"
#include "sources/VerrinLib/process_utils.h"

namespace prg_sun_tests {

using namespace Verrin;
using tintwork::testing::DebugRecords;
using tintwork::testing::kPrgSunFileBytes;
using tintwork::testing::SparseFile;
using Configuration = PrgSunModelData::Configuration;

std::string utf8(const String& s) { return s.toUtf8('?').text(); }

// Values that name their entry: no two entries of the file share one.
float factorValue(int altitude, int k, int j, int n) {
    // The largest value is 22 * 202 * 172 * 12 - 1 = 9,172,415, below 2^24, so each index is held
    // exactly in a float and can be compared with EXPECT_EQ.
    return float(((altitude * 202 + k) * 172 + j) * 12 + n);
}
// Numbers the coefficients on their own, from 0 to 6 * 22 * 11 * 12 - 1 = 17,423.
float coefficientValue(int visibility, int altitude, int bin, int n) {
    return float(((visibility * 22 + altitude) * 11 + bin) * 12 + n);
}

// Writes the named entries of the sun file (the other bytes stay zero).
void writeEntries(const std::string& path, std::initializer_list<int> altitudes,
                  std::initializer_list<int> visibilities) {
    SparseFile file(path, kPrgSunFileBytes);
    for (int a : altitudes) {
        tintwork::testing::writePrgSunFactors(file, a,
                                              [a](int k, int j, int n) { return factorValue(a, k, j, n); });
        // Coefficients are written for each pair of a named altitude and a named visibility, so a
        // test has to name the neighbours it expects in slot 1 as well.
        for (int v : visibilities)
            tintwork::testing::writePrgSunCoefficients(
                file, v, a, [v, a](int bin, int n) { return coefficientValue(v, a, bin, n); });
    }
    // A fatal assertion returns from this helper only; the calling test is marked as failed but
    // still runs on.
    ASSERT_TRUE(file.ok());
}

// A scratch folder for the sky data and an empty development workspace, through the environment.
class PrgSunData : public ::testing::Test, protected tintwork::testing::ScratchSkyFolders {
protected:
    PrgSunData() : ScratchSkyFolders("prg_sun") {}
    // Base classes are constructed before members, so folder already has its value when this
    // initializer uses it.
    std::string file = folder + "/PrgSunModelData.dat";
};

// Altitudes 6 and 9 and visibilities 1 and 4 are written around the first case's blocks, so a read
// that is off by one entry finds a wrong number and not just zeros.
TEST_F(PrgSunData, AConfigurationLoadsItsEntriesAndTheNextOnesIntoTheirSlots) {
    writeEntries(file, {6, 7, 8, 9, 20, 21}, {1, 2, 3, 4, 5});
    struct Case {
        Configuration configuration;
        int altitudes, visibilities;
    };
    // The cases are the inside of both grids, the end of both, where only slot 0 is filled, and
    // the last position that still has a next entry in each.
    for (const Case& c : {Case{{2, 7}, 2, 2}, Case{{5, 21}, 1, 1}, Case{{4, 20}, 2, 2}}) {
        const int v0 = c.configuration.visibilityIndex, a0 = c.configuration.altitudeIndex;
        SCOPED_TRACE(std::to_string(v0) + "," + std::to_string(a0));
        const PrgSunModelData data(c.configuration, Io::Path(String::fromUtf8(file.c_str(), '?')));
        ASSERT_TRUE(data.loaded());
        for (int slot = 0; slot < 2; ++slot) {
            const bool present = slot < c.altitudes;
            // Probes the first entry, the last and one in between; the last is index (201 * 172 +
            // 171) * 12 + 11 = 416,927, the end of an altitude's factors.
            for (auto [k, j, n] : {std::tuple{0, 0, 0}, {201, 171, 11}, {17, 93, 5}})
                EXPECT_EQ(data.factors(slot)[(k * 172 + j) * 12 + n],
                          present ? factorValue(a0 + slot, k, j, n) : 0.0f)
                    << slot << ": " << k << " " << j << " " << n;
            for (int vs = 0; vs < 2; ++vs)
                for (auto [bin, n] : {std::pair{0, 0}, {10, 11}, {4, 7}})
                    EXPECT_EQ(
                        data.coefficients(vs, slot, bin)[n],
                        present && vs < c.visibilities ? coefficientValue(v0 + vs, a0 + slot, bin, n) : 0.0f)
                        << vs << " " << slot << ": " << bin << " " << n;
        }
    }
}

TEST_F(PrgSunData, TheFileCountsOnlyAtItsExactSize) {
    const std::string missing =
        "PRG Sun Model Data file not found in installation nor in resources directory.";
    { SparseFile f(file, kPrgSunFileBytes); }
    // The report flag outlives a single test, so a lookup is made to succeed here before the file
    // goes missing and records are counted.
    ASSERT_TRUE(findPrgSunModelDataFile());
    std::filesystem::remove(file);
    {
        // Missing once more: one record naming where it was looked for, then no more.
        DebugRecords records;
        EXPECT_EQ(utf8(findPrgSunModelDataFile().error()), missing);
        // The second lookup must give the same error text although it adds no record.
        EXPECT_EQ(utf8(findPrgSunModelDataFile().error()), missing);
        ASSERT_EQ(records.lines().size(), 1u);
        EXPECT_NE(records.lines()[0].find("|settings|" + missing + " Looked for: " + workspace +
                                          "/resources/BrevikCommonInstallerResources/prgSkyModel/"
                                          "PrgSunModelData.dat " +
                                          file + " "),
                  std::string::npos)
            << records.lines()[0];
    }
    // One byte on either side of the right size shows that the comparison is exact and not a
    // minimum.
    for (int64_t size : {kPrgSunFileBytes - 1, kPrgSunFileBytes + 1}) {
        { SparseFile f(file, size); }
        // A new collector for each size keeps the counts apart: each wrong size must produce a
        // record of its own, naming the size found.
        DebugRecords records;
        const Expected<Io::Path, String> found = findPrgSunModelDataFile();
        ASSERT_FALSE(found) << size;
        EXPECT_EQ(utf8(found.error()), missing);
        ASSERT_EQ(records.lines().size(), 1u);
        EXPECT_NE(records.lines()[0].find(std::to_string(size) + " bytes, not 36759360"), std::string::npos)
            << records.lines()[0];
    }
    { SparseFile f(file, kPrgSunFileBytes); }
    ASSERT_TRUE(findPrgSunModelDataFile());
    EXPECT_EQ(utf8(findPrgSunModelDataFile().value().genericStr()), file);
}

TEST_F(PrgSunData, TheWorkspaceComesFirstThenTheSkyDataFolderThenTheProgramsResources) {
    const std::string inWorkspace = workspace + "/resources/BrevikCommonInstallerResources/prgSkyModel";
    std::filesystem::create_directories(inWorkspace);
    { SparseFile f(file, kPrgSunFileBytes); }
    // The workspace folder exists by now but holds no file, so the search has to go on to the next
    // place.
    EXPECT_EQ(utf8(findPrgSunModelDataFile().value().genericStr()), file);
    { SparseFile f(inWorkspace + "/PrgSunModelData.dat", kPrgSunFileBytes); }
    // Both places now hold a valid file, so this result can only come from their order.
    EXPECT_EQ(utf8(findPrgSunModelDataFile().value().genericStr()), inWorkspace + "/PrgSunModelData.dat");

    const Stack<Io::Path> places = Detail::prgDataFilePlaces(String(u"PrgSunModelData.dat"));
    ASSERT_EQ(places.size(), 3);
    EXPECT_EQ(utf8(places[0].genericStr()), inWorkspace + "/PrgSunModelData.dat");
    EXPECT_EQ(utf8(places[1].genericStr()), file);
    EXPECT_EQ(utf8(places[2].genericStr()), utf8(getExecutableFilePath().parentDirectory().genericStr()) +
                                                "/resources/PrgSunModelData.dat");

    // Without a sky data folder, the installation's sky-model folder takes its place.
    const std::string programs = kxos::freshScratchFolder("prg_sun_programs");
    kxos::ScopedEnv noFolder(kSkyDataVariable, nullptr);
    kxos::ScopedEnv programFiles("ProgramFiles", programs.c_str());
    const Stack<Io::Path> installed = Detail::prgDataFilePlaces(String(u"PrgSunModelData.dat"));
    ASSERT_EQ(installed.size(), 3);
    EXPECT_EQ(utf8(installed[1].genericStr()), programs + "/Brevik/prgSkyModel/PrgSunModelData.dat");
}

TEST_F(PrgSunData, AFailedLoadHoldsOnesAndSaysSoOnlyThroughLoaded) {
    // No file anywhere, and a file ending inside section A or inside section B.
    const PrgSunModelData none({1, 1});
    {
        // 1,000,000 bytes end inside altitude 0's factors, while configuration {1, 1} starts
        // reading at byte 1,667,712, past the end.
        SparseFile f(folder + "/short_a", 1000000);
        // Configuration {5, 21} needs the last 528 bytes of the file, of which 428 are there. Its
        // factors are complete, yet they too must end up as ones.
        SparseFile g(folder + "/short_b", kPrgSunFileBytes - 100);
    }
    const PrgSunModelData shortA({1, 1}, Io::Path(String::fromUtf8((folder + "/short_a").c_str(), '?')));
    const PrgSunModelData shortB({5, 21}, Io::Path(String::fromUtf8((folder + "/short_b").c_str(), '?')));
    // Visibility 6 is one past the grid, so load throws before it opens the file; the constructor
    // must turn that into the same result as a short read.
    const PrgSunModelData outside({6, 0}, Io::Path(String::fromUtf8((folder + "/short_b").c_str(), '?')));
    for (const PrgSunModelData* data : {&none, &shortA, &shortB, &outside}) {
        EXPECT_FALSE(data->loaded());
        for (int slot = 0; slot < 2; ++slot) {
            EXPECT_EQ(data->factors(slot)[0], 1.0f);
            EXPECT_EQ(data->factors(slot)[PrgSunModelData::kAltitudeFactors - 1], 1.0f);
            // For slot 1 this is ((1 * 2 + 1) * 11 + 10) * 12 + 11 = 527, the very last
            // coefficient.
            EXPECT_EQ(data->coefficients(1, slot, 10)[11], 1.0f);
        }
    }
}

// Factors whose first term is 1: a cell's transmittance is the first coefficient of its bin.
void writeFlatFile(const std::string& path) {
    SparseFile file(path, kPrgSunFileBytes);
    // These altitudes and visibilities cover both slots of the configurations evaluated against
    // flatCoefficient, {3, 0} and {2, 8}.
    for (int a : {0, 1, 8, 9}) {
        tintwork::testing::writePrgSunFactors(file, a, [](int, int, int n) { return n == 0 ? 1.0f : 0.0f; });
        for (int v = 2; v <= 4; ++v)
            tintwork::testing::writePrgSunCoefficients(file, v, a, [v, a](int bin, int n) {
                // Each index has its own step, so a mix-up of indices changes the result:
                // visibility 3, altitude 0, bin 4 gives 0.2 + 0.15 + 0 + 0.08 = 0.43.
                return n == 0 ? 0.2f + 0.05f * float(v) + 0.01f * float(a) + 0.02f * float(bin) : 0.0f;
            });
    }
    ASSERT_TRUE(file.ok());
}

// Must stay the same formula as in writeFlatFile, since the tests take their expected values from
// here.
float flatCoefficient(int v, int a, int bin) {
    return 0.2f + 0.05f * float(v) + 0.01f * float(a) + 0.02f * float(bin);
}

TEST_F(PrgSunData, TransmittanceIsTheSolarRadianceTimesTheSquareOfTheBinsTransmittance) {
    writeFlatFile(file);
    PrgSunModel sun;
    // Both inputs lie on grid points, so the neighbours have no weight and the expected value is a
    // plain coefficient without blending.
    sun.setup(2.5f, 0.0f);  // visibility 59.4 (index 3), the ground
    ASSERT_TRUE(sun.ready());
    ASSERT_TRUE(sun.data()->loaded());
    EXPECT_FLOAT_EQ(sun.horizonAngle(), 1.5707964f);
    const std::vector<float>& solar = prgSunRadianceTable();
    // Pairs on either side of each limit: 359.9 and 360 part bins 0 and 1, 719 and 720 part bins 9
    // and 10, and 309 and 760 fall just outside the range.
    const float lambdas[] = {309.0f, 310.0f, 315.0f, 359.9f, 360.0f, 719.0f, 720.0f, 759.5f, 760.0f, 830.0f};
    const int bins[] = {-1, 0, 0, 0, 1, 9, 10, 10, -1, -1};
    float out[10];
    sun.evalTransmittance(0.3f, lambdas, out, 10);
    for (int i = 0; i < 10; ++i) {
        const float t = bins[i] < 0 ? 0.0f : flatCoefficient(3, 0, bins[i]);
        // The radiance index truncates as well: 359.9 nm reads entry 49, the value for 359 nm.
        EXPECT_FLOAT_EQ(out[i], bins[i] < 0 ? 0.0f : solar[size_t(lambdas[i] - 310.0f)] * t * t)
            << lambdas[i];
    }
    // Rules out that the comparisons above passed merely because both sides were zero.
    EXPECT_GT(out[6], 0.0f);
    // At and below the horizon angle: nothing.
    sun.evalTransmittance(sun.horizonAngle(), lambdas, out, 10);
    for (float v : out) EXPECT_EQ(v, 0.0f);
    // NaN compares false with the horizon angle and so takes the same early return.
    sun.evalTransmittance(std::nanf(""), lambdas, out, 10);
    for (float v : out) EXPECT_EQ(v, 0.0f);
}

TEST_F(PrgSunData, TransmittanceBlendsTheNeighbouringVisibilitiesAndAltitudes) {
    writeFlatFile(file);
    PrgSunModel sun;
    const float altitude = (960.0f + 1366.9f) / 2;  // half way from altitude 8 to 9
    sun.setup(3.0f, altitude);
    const PrgGridPosition v = kPrgVisibilityGrid.locate(prgVisibilityOfTurbidity(3.0f));
    ASSERT_EQ(v.index, 2);
    // Requires a visible share of the next visibility; with a weight near 0 the test would pass
    // even without blending.
    ASSERT_GT(v.weight, 0.05f);
    const PrgGridPosition a = kPrgAltitudeGrid.locate(altitude);
    ASSERT_EQ(a.index, 8);
    ASSERT_NEAR(a.weight, 0.5f, 1e-6f);
    const float lambda = 500.0f;  // bin 4
    float out;
    sun.evalTransmittance(0.2f, &lambda, &out, 1);
    // Blends over altitude first and visibility second. The transmittance is blended before it is
    // squared; blending squared values would give a different number.
    const auto overAltitude = [&](int vis) {
        return prgLerp(flatCoefficient(vis, 8, 4), flatCoefficient(vis, 9, 4), a.weight);
    };
    const float t = prgLerp(overAltitude(2), overAltitude(3), v.weight);
    // Entry 190 is 500 nm. The tolerance is relative to the result and leaves room for a different
    // order of rounding.
    EXPECT_NEAR(out, prgSunRadianceTable()[190] * t * t, 1e-6f * out);
    // Above the ground the horizon lies below the horizontal, so the angle exceeds pi / 2: about
    // 1.590 at 1163 m.
    EXPECT_FLOAT_EQ(sun.horizonAngle(),
                    float(3.14159265358979 - std::asin(6378000.0 / (6378000.0 + altitude))));
}

TEST_F(PrgSunData, ModelsOfOneConfigurationShareOneCopyUntilAllLetGo) {
    writeFlatFile(file);
    auto first = std::make_unique<PrgSunModel>();
    auto second = std::make_unique<PrgSunModel>();
    first->setup(2.5f, 0.0f);
    second->setup(2.5f, 0.5f);  // the same altitude interval
    ASSERT_TRUE(first->data());
    EXPECT_EQ(first->data().get(), second->data().get());
    PrgSunModel other;
    other.setup(2.5f, 100.0f);
    // Both copies are alive here, so different addresses do mean different objects.
    EXPECT_NE(other.data().get(), first->data().get());

    // A weak pointer watches the copy without keeping it alive, which shows that the cache doesn't
    // hold it either once both models are gone.
    const WeakPtr<const PrgSunModelData> weak(first->data());
    first.reset();
    EXPECT_FALSE(weak.expired());
    second.reset();
    EXPECT_TRUE(weak.expired());
    // Loaded again, a new copy.
    const SharedPtr<const PrgSunModelData> again = getPrgSunModelData({3, 0});
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->loaded());
    // The reloaded copy is a new object, so the old weak pointer stays expired.
    EXPECT_TRUE(weak.expired());
}

TEST_F(PrgSunData, ThreadsAskingAtOnceGetOneCopyAndEvaluateAsOne) {
    writeFlatFile(file);
    // Sized before the threads start, so each thread writes only its own element and the vector
    // never reallocates. The held pointers also keep the copy alive until they are compared.
    std::vector<SharedPtr<const PrgSunModelData>> got(6);
    {
        std::vector<std::thread> threads;
        for (size_t i = 0; i < got.size(); ++i)
            threads.emplace_back([&, i] { got[i] = getPrgSunModelData({2, 8}); });
        for (std::thread& t : threads) t.join();
    }
    for (const auto& data : got) EXPECT_EQ(data.get(), got[0].get());

    PrgSunModel sun;
    // 1100 m lies between grid altitudes 8 and 9, so the model uses the configuration {2, 8} that
    // the threads just loaded.
    sun.setup(3.0f, 1100.0f);
    std::vector<float> lambdas;
    // 95 wavelengths, of which the 15 from 760 nm on must come out as 0.
    for (int l = 360; l <= 830; l += 5) lambdas.push_back(float(l));
    std::vector<float> expected(lambdas.size());
    // The single-threaded result is the reference; this call also makes sure that the solar table
    // is loaded before the threads evaluate.
    sun.evalTransmittance(0.7f, lambdas.data(), expected.data(), int(lambdas.size()));
    std::vector<std::vector<float>> results(4, std::vector<float>(lambdas.size()));
    std::vector<std::thread> threads;
    for (auto& r : results)
        threads.emplace_back([&] {
            for (int repeat = 0; repeat < 50; ++repeat)
                sun.evalTransmittance(0.7f, lambdas.data(), r.data(), int(r.size()));
        });
    for (std::thread& t : threads) t.join();
    // Exact equality is right here, since each thread repeats the same arithmetic on the same
    // shared data.
    for (const auto& r : results) EXPECT_EQ(r, expected);
}

TEST_F(PrgSunData, TheSolarTableComesFromTheFolderOrIsABlackBody) {
    std::vector<float> values(521);
    // Each value differs from its neighbour by about 1, so a table shifted by one entry would not
    // compare equal.
    for (int i = 0; i < 521; ++i) values[size_t(i)] = 9829.41f + float(i);
    ASSERT_TRUE(tintwork::testing::writePrgSunRadianceFile(folder + "/" + kPrgSunRadianceFile, values));
    {
        DebugRecords records;
        // Calls the loader directly, because prgSunRadianceTable keeps whatever its first call in
        // the process loaded.
        const std::vector<float> table = loadPrgSunRadianceTable(folder);
        EXPECT_EQ(table, values);
        EXPECT_TRUE(records.lines().empty());
    }
    const std::string empty = kxos::freshScratchFolder("prg_sun_no_table");
    for (const std::string& where : {empty, std::string()}) {
        DebugRecords records;
        const std::vector<float> table = loadPrgSunRadianceTable(where);
        ASSERT_EQ(table.size(), 521u);
        // These are 310, 500, 720 and 830 nm, both ends of the table included.
        for (int i : {0, 190, 410, 520})
            EXPECT_FLOAT_EQ(table[size_t(i)],
                            Spectral::getBlackBodySpectralPower(5778.0f, float(310 + i)) * 1e-9f);
        // A fixed number checks the unit independently; the comparison above uses the same formula
        // and factor as the code under test and would miss an error they share.
        EXPECT_NEAR(table[190], 2.64e4f, 0.01e4f);  // W / (m^2 sr nm) at 500 nm
        ASSERT_EQ(records.lines().size(), 1u);
        EXPECT_NE(records.lines()[0].find("Verrin::loadPrgSunRadianceTable|settings|"), std::string::npos);
        EXPECT_NE(records.lines()[0].find("5778 K black body"), std::string::npos) << records.lines()[0];
    }
}

}  // namespace prg_sun_tests
