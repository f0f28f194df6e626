/*
 * Checks the sky table readers against files written to scratch folders: block order, exact
 * counts, float range, sign syntax and the size limit. The tests write a table through the
 * testdata helpers, read it back and compare values or look for a fragment of the error text, so
 * rewording a message in the readers can break them. One test goes through loadHosekXyzData to
 * show that the float range is enforced there too.
 */
#include "sources/Tintwork/SkyMap/sky_data_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/os/scoped_env_for_tests.h"
#include "platform/os/scratch_folder_for_tests.h"
#include "sources/Tintwork/SkyMap/hosek_sky_model_state.h"
#include "sources/Tintwork/testdata/sky_data_writer.h"

namespace sky_data_files_tests {

using namespace Verrin;

TEST(SkyDataFiles, TheFolderIsTheVariablesValueAtEachCall) {
    {
        // Lives in its own block so that this setting is undone before the variable is unset
        // below.
        kxos::ScopedEnv set(kSkyDataVariable, "/somewhere/sky");
        EXPECT_EQ(skyDataFolder(), "/somewhere/sky");
    }
    kxos::ScopedEnv unset(kSkyDataVariable, nullptr);
    EXPECT_EQ(skyDataFolder(), "");
}

TEST(SkyDataFiles, TheSpectralDatasetsReadInTheirOrder) {
    const std::string folder = kxos::freshScratchFolder("sky_data_files");
    // Kept on the heap: the record is 33,066 doubles, about 258 KiB.
    auto written = std::make_unique<HosekSpectralDatasets>();
    // One counter runs through all four blocks, so the values tell where they stood in the file
    // and a swapped or shifted block shows up.
    double next = 0;
    for (auto& row : written->coefficients)
        for (double& v : row) v = next++;
    for (auto& row : written->radiance)
        for (double& v : row) v = next++;
    // The halves and, below, the negative values set these blocks apart further and take fractions
    // and signs through the text form.
    for (auto& row : written->solar)
        for (double& v : row) v = next++ + 0.5;
    for (auto& row : written->limbDarkening)
        for (double& v : row) v = -(next++);
    // Proves that the loops filled as many numbers as the format demands, with none left unset.
    ASSERT_EQ(next, HosekSpectralDatasets::kTotalCount);
    const std::string path = folder + "/" + kHosekSpectralFile;
    ASSERT_TRUE(tintwork::testing::writeHosekSpectralFile(path, *written));

    auto read = std::make_unique<HosekSpectralDatasets>();
    std::string error;
    ASSERT_TRUE(readHosekSpectralDatasets(path.c_str(), *read, error)) << error;
    EXPECT_EQ(read->coefficients[10][1079], 11.0 * 1080 - 1);
    EXPECT_EQ(read->radiance[0][0], 11.0 * 1080);
    // 11 x 1,200 = 13,200 numbers precede the solar block; row 3 starts 5,400 later, so element 7
    // holds 18,607 + 0.5.
    EXPECT_EQ(read->solar[3][7], 11.0 * 1200 + 3 * 1800 + 7 + 0.5);
    EXPECT_EQ(read->limbDarkening[10][5], -(33066.0 - 1));
    // A bytewise comparison works because the record is nothing but doubles, with no padding
    // between them.
    EXPECT_EQ(std::memcmp(read.get(), written.get(), sizeof *read), 0);

    // One number short or over: refused, the record unchanged.
    std::vector<double> numbers(HosekSpectralDatasets::kTotalCount - 1, 1.0);
    ASSERT_TRUE(tintwork::testing::writeSkyText(folder + "/short",
                                                tintwork::testing::skyTableText(numbers, "short")));
    EXPECT_FALSE(readHosekSpectralDatasets((folder + "/short").c_str(), *read, error));
    EXPECT_NE(error.find("holds 33065 numbers, 33066 expected"), std::string::npos) << error;
    numbers.resize(HosekSpectralDatasets::kTotalCount + 1, 1.0);
    ASSERT_TRUE(
        tintwork::testing::writeSkyText(folder + "/long", tintwork::testing::skyTableText(numbers, "long")));
    EXPECT_FALSE(readHosekSpectralDatasets((folder + "/long").c_str(), *read, error));
    EXPECT_NE(error.find("more than 33066 numbers"), std::string::npos) << error;
    // Still the value from the first read; both refused files held nothing but 1.0.
    EXPECT_EQ(read->limbDarkening[10][5], -(33066.0 - 1));
}

TEST(SkyDataFiles, ANumberBeyondSinglePrecisionIsRefusedWhereTheTableIsKeptInFloats) {
    const std::string folder = kxos::freshScratchFolder("sky_data_float_range");
    std::vector<double> sun(kPrgSunRadianceCount, 1000.0);
    // The largest float is about 3.4e38.
    sun[200] = 1e39;  // finite as read, infinite as a float
    const std::string sunPath = folder + "/" + kPrgSunRadianceFile;
    ASSERT_TRUE(tintwork::testing::writeSkyText(sunPath, tintwork::testing::skyTableText(sun, "sun")));
    std::vector<float> table;
    std::string error;
    EXPECT_FALSE(readPrgSunRadiance(sunPath.c_str(), table, error));
    EXPECT_NE(error.find("beyond single precision"), std::string::npos) << error;
    EXPECT_TRUE(table.empty());

    auto hosek = std::make_unique<HosekDatasets>();
    for (auto& row : hosek->coefficients)
        for (double& v : row) v = 0.5;
    for (auto& row : hosek->radiance)
        for (double& v : row) v = 2.0;
    const std::string hosekPath = folder + "/" + kHosekDatasetFile;
    ASSERT_TRUE(tintwork::testing::writeHosekDatasetFile(hosekPath, *hosek));
    EXPECT_TRUE(loadHosekXyzData(folder));
    // The very last of the 3,600 numbers, and negative: the check must reach the end of the table
    // and look at the magnitude.
    hosek->radiance[2][119] = -1e39;
    // Same path as before, so the second load has to read the file again to fail.
    ASSERT_TRUE(tintwork::testing::writeHosekDatasetFile(hosekPath, *hosek));
    EXPECT_FALSE(loadHosekXyzData(folder));
}

TEST(SkyDataFiles, ASignIsOneSign) {
    const std::string folder = kxos::freshScratchFolder("sky_data_signs");
    const std::string path = folder + "/signs.txt";
    std::vector<double> numbers;
    std::string error;
    // The +-3 stands behind a # and must not be parsed; +.25e1 is 2.5.
    ASSERT_TRUE(tintwork::testing::writeSkyText(path, "+1.5 -2 +.25e1 # +-3\n"));
    ASSERT_TRUE(readSkyTableNumbers(path.c_str(), 10, numbers, error)) << error;
    EXPECT_EQ(numbers, (std::vector<double>{1.5, -2.0, 2.5}));
    // The valid 1 in front shows that a good start does not excuse a bad token later on.
    for (const char* bad : {"+-3", "++3", "-+3", "+ 3", "+"}) {
        ASSERT_TRUE(tintwork::testing::writeSkyText(path, std::string("1 ") + bad + "\n"));
        EXPECT_FALSE(readSkyTableNumbers(path.c_str(), 10, numbers, error)) << bad;
        EXPECT_NE(error.find("is not a number"), std::string::npos) << error;
    }
}

TEST(SkyDataFiles, ATextTableLargerThanItsLimitIsRefusedUnread) {
    const std::string folder = kxos::freshScratchFolder("sky_data_large");
    const std::string path = folder + "/large.txt";
    // Blanks alone would parse as an empty table without error, so a failure here can come from
    // nothing but the size.
    ASSERT_TRUE(tintwork::testing::writeSkyText(path, std::string(size_t(kSkyTableMaxBytes) + 1, ' ')));
    std::vector<double> numbers;
    std::string error;
    EXPECT_FALSE(readSkyTableNumbers(path.c_str(), 10, numbers, error));
    EXPECT_NE(error.find("is too large"), std::string::npos) << error;
    std::string bytes;
    // The same file passes with a limit one byte higher, which shows that the limit is inclusive.
    EXPECT_TRUE(readSkyDataFile(path.c_str(), kSkyTableMaxBytes + 1, bytes, error)) << error;
    EXPECT_EQ(bytes.size(), size_t(kSkyTableMaxBytes) + 1);
}

}  // namespace sky_data_files_tests
