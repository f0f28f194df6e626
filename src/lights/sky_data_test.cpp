/*
 * Tests the sky table readers and the loader on files written into scratch folders. The reader
 * tests feed good and deliberately damaged files and check the values, the reason given and that a
 * refused file leaves the output alone. The loading tests go through loadSkyData and compare what
 * is logged, or kept as notes, with the tables left out. The last one holds the computed black
 * body against measured values.
 */
#include "src/lights/sky_data_test.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/os/scratch_folder_for_tests.h"
#include "sdkutils/log/log.h"
#include "src/gpu/test_devices_test.h"
#include "src/lights/sky_data.h"

namespace nebx {
namespace {

// The result of mkdir is not checked, so a folder that already exists is used again with whatever
// it holds.
std::string scratch(const std::string& name) {
    const std::string dir = kxos::scratchPath("sky_data_" + name);
    ::mkdir(dir.c_str(), 0700);
    return dir;
}

// Returns the path so that a call can write a file and name it to a reader in one expression.
std::string file(const std::string& dir, const std::string& name, const std::string& text) {
    const std::string path = dir + "/" + name;
    testing::writeText(path, text);
    return path;
}

// Breaks the line after each tenth number, so the count-based readers meet both spaces and
// newlines between numbers.
std::string repeated(const char* number, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += std::string(number) + (i % 10 == 9 ? "\n" : " ");
    return text;
}

// One small text covers a comment line, a comment after the values, a leading tab, a plus sign, a
// carriage return before the newline and both cases of the exponent letter.
TEST(SkyDataReaders, SolarSpectrumTakesCommentsSignsAndExponents) {
    const std::string dir = scratch("solar");
    const std::string path =
        file(dir, "s.txt", "# wavenumber value\n12420 0.0716\n\t+15000   6.76e-2 # red\r\n60 1.0195E-5\n");
    std::vector<SolarSpectrumRow> rows;
    std::string error;
    ASSERT_TRUE(readSolarSpectrum(path.c_str(), rows, error)) << error;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_FLOAT_EQ(rows[0].wavenumber, 12420.0f);
    EXPECT_FLOAT_EQ(rows[0].value, 0.0716f);
    EXPECT_FLOAT_EQ(rows[1].wavenumber, 15000.0f);
    EXPECT_FLOAT_EQ(rows[1].value, 0.0676f);
    EXPECT_FLOAT_EQ(rows[2].value, 1.0195e-5f);
}

// name serves as the file's name as well as the label in failures; message is a part of the
// expected error, not all of it.
struct BadText {
    const char* name;
    const char* text;
    const char* message;
};

// The word, comma, glued and infinite cases are refused while the text is parsed. The odd, empty
// and zero cases parse well and are refused by readSolarSpectrum's own checks on pairs and
// wavenumbers.
TEST(SkyDataReaders, BrokenSolarSpectraAreRefusedWithTheirReason) {
    const std::string dir = scratch("solar_bad");
    const BadText cases[] = {
        {"odd", "100 1\n200\n", "holds 3 numbers, not pairs"},
        {"empty", "# nothing\n", "holds 0 numbers"},
        {"word", "100 1\n200 abc\n", "\"abc\" on line 2 is not a number"},
        {"comma", "100 1,5\n", "\"1,5\" on line 1 is not a number"},
        {"glued", "100 1.5x\n", "\"1.5x\" on line 1"},
        {"zero", "0 1\n", "row 1 has no positive wavenumber"},
        {"infinite", "100 1e999\n", "is not a number"},
    };
    for (const BadText& c : cases) {
        const std::string path = file(dir, c.name, c.text);
        // Starts with one row so that the size check below can tell an untouched table from a
        // cleared or replaced one.
        std::vector<SolarSpectrumRow> rows{{1, 1}};
        std::string error;
        EXPECT_FALSE(readSolarSpectrum(path.c_str(), rows, error)) << c.name;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(rows.size(), 1u) << c.name << " changed the table";
    }
    std::vector<SolarSpectrumRow> rows;
    std::string error;
    EXPECT_FALSE(readSolarSpectrum((dir + "/missing").c_str(), rows, error));
    EXPECT_NE(error.find("cannot be opened"), std::string::npos) << error;
    // A path that exists but is no regular file has to be refused as well; the wording is left
    // open.
    EXPECT_FALSE(readSolarSpectrum(dir.c_str(), rows, error));  // a folder
}

// 3600 is three channels of 1,080 coefficients and 120 radiances. One number fewer and one more
// are both tried, since a reader that only checked for enough numbers would accept the longer
// file.
TEST(SkyDataReaders, FixedCountTablesNeedExactlyTheirCount) {
    const std::string dir = scratch("counts");
    HosekDatasets hosek{};
    std::string error;
    EXPECT_TRUE(readHosekDatasets(file(dir, "h", repeated("0.5", 3600)).c_str(), hosek, error)) << error;
    // The last coefficient of the last channel, so a table filled only in part would show.
    EXPECT_EQ(hosek.coefficients[2][1079], 0.5);
    EXPECT_EQ(hosek.radiance[0][0], 0.5);
    EXPECT_FALSE(readHosekDatasets(file(dir, "h1", repeated("0.5", 3599)).c_str(), hosek, error));
    EXPECT_NE(error.find("holds 3599 numbers, 3600 expected"), std::string::npos) << error;
    EXPECT_FALSE(readHosekDatasets(file(dir, "h2", repeated("0.5", 3601)).c_str(), hosek, error));
    // The longer file is reported as more than 3600 and not as 3601, unlike the shorter one, whose
    // exact count is given.
    EXPECT_NE(error.find("more than 3600 numbers"), std::string::npos) << error;

    std::vector<float> sun;
    EXPECT_TRUE(readPrgSunRadiance(file(dir, "s", repeated("9829.41", 521)).c_str(), sun, error)) << error;
    ASSERT_EQ(sun.size(), 521u);
    EXPECT_FLOAT_EQ(sun[520], 9829.41f);
    EXPECT_FALSE(readPrgSunRadiance(file(dir, "s1", repeated("1", 520)).c_str(), sun, error));
}

TEST(SkyDataReaders, TheSyntheticFolderReadsBack) {
    const std::string dir = scratch("synthetic");
    testing::writeSyntheticSkyData(dir);
    testing::LogLines log;
    const std::unique_ptr<SkyData> data = loadSkyData(dir.c_str());
    // The message after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
    EXPECT_TRUE(data->solarSpectrumMeasured);
    EXPECT_EQ(data->solarSpectrum.size(), 2496u);
    ASSERT_TRUE(data->hosek);
    // The index is 162 + 9 + 4 = 175. The third argument counts from 1, so its 4 matches the
    // factor 3 in 9 * 6 * 3.
    EXPECT_NEAR(data->hosek->coefficients[1][9 * 6 * 3 + 9 + 4],
                testing::syntheticHosekCoefficient(1, 0, 4, 1, 4), 1e-8);
    // 119 = 60 * 1 + 6 * 9 + 5, the last radiance entry, with the argument 10 again counting from
    // 1.
    EXPECT_NEAR(data->hosek->radiance[2][119], testing::syntheticHosekRadiance(2, 1, 10, 5), 1e-8);
    ASSERT_TRUE(data->prg);
    const PrgBlock reference = testing::syntheticPrgBlock();
    // Compared exactly, unlike the Hosek values above: the binary file carries the floats' bits,
    // with no decimal text in between.
    EXPECT_EQ(data->prg->gammaBreaks, reference.gammaBreaks);
    EXPECT_EQ(data->prg->zeroBreaks.back(), 3.1415927f);
    EXPECT_EQ(data->prg->segments.back().intercept, reference.segments.back().intercept);
    EXPECT_EQ(data->prg->transmittance, reference.transmittance);
    EXPECT_TRUE(data->hasPrgSun());
}

// Starts from the bytes of a good file and spoils one thing per case, so each reaches the check it
// is meant for with all earlier ones passed.
TEST(SkyDataReaders, BrokenClearSkyFilesAreRefused) {
    const std::string dir = scratch("prg_bad");
    const std::string good = dir + "/good.bin";
    testing::writePrgBlockFile(good, testing::syntheticPrgBlock());
    std::string bytes;
    {
        FILE* f = std::fopen(good.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
        std::fclose(f);
    }
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    };
    std::string magic = bytes, version = bytes, count = bytes, unordered = bytes;
    magic[0] = 'X';
    version[8] = 2;
    // 275 is stored as the bytes 19 and 1; with the low byte set to 1 it reads 1 + 256.
    count[12] = 1;  // 275 becomes 257
    // The second gamma breakpoint below the first.
    const float low = -5.0f;
    // The header takes 32 bytes and each breakpoint 4, so the second gamma breakpoint starts at
    // byte 36.
    std::memcpy(&unordered[32 + 4], &low, 4);
    // The short case keeps the magic but ends inside the header, and the truncated one keeps the
    // whole header and lacks only the last float, so they give different messages. The longer case
    // has a single extra byte.
    const Case cases[] = {
        {"magic", magic, "is not a clear-sky data file"},
        {"version", version, "has version 2, 1 expected"},
        {"count", count, "count 1 is 257, 275 expected"},
        {"truncated", bytes.substr(0, bytes.size() - 4), "is truncated"},
        {"longer", bytes + "x", "is larger than the clear-sky data"},
        {"short", bytes.substr(0, 10), "is not a clear-sky data file"},
        {"unordered", unordered, "breakpoints are not ascending"},
    };
    for (const Case& c : cases) {
        const std::string path = file(dir, c.name, c.bytes);
        PrgBlock block;
        std::string error;
        EXPECT_FALSE(readPrgBlock(path.c_str(), block, error)) << c.name;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
        EXPECT_TRUE(block.segments.empty()) << c.name;
    }
}

// Three tables fail in two ways: the spectrum and the PRG block are absent, and the sun table is
// present with 3 numbers where 521 are needed. The Hosek file is good and must load without a
// line.
TEST(SkyDataLoading, MissingAndBrokenFilesFallBackOneLineEach) {
    const std::string dir = scratch("partial");
    testing::writeSyntheticSkyData(dir, {.solar = false, .hosek = true, .prg = false, .prgSun = false});
    file(dir, kPrgSunRadianceFile, "1 2 3\n");
    testing::LogLines log;
    const std::unique_ptr<SkyData> data = loadSkyData(dir.c_str());
    EXPECT_FALSE(data->solarSpectrumMeasured);
    EXPECT_EQ(data->solarSpectrum.size(), 2496u);  // the black body
    EXPECT_TRUE(data->hosek);
    EXPECT_FALSE(data->prg);
    EXPECT_TRUE(data->prgSunRadiance.empty());
    EXPECT_FALSE(data->hasPrgSun());
    EXPECT_EQ(log.count("solar_spectrum.txt\" not found: the sun's colour follows a black-body spectrum"), 1);
    EXPECT_EQ(log.count("prg_clear_sky.bin\" not found: the PRG sky falls back to the Preetham sky"), 1);
    EXPECT_EQ(log.count("prg_sun_radiance.txt\" holds 3 numbers, 521 expected: the PRG sun's colour"), 1);
    // The total shows that nothing else was logged, such as a line for the table that loaded.
    EXPECT_EQ(log.lines().size(), 3u);
}

// Without a folder each fallback has its line, the tables it concerns and its weight: the Hosek
// and PRG skies drawn as the Preetham sky change what the user chose and warn; the black body
// standing in for the measured solar spectrum, which nobody chose, is a note (it was one warning
// for all of them, which made every scene with a sun load with a warning).
TEST(SkyDataLoading, NoFolderNotesTheSpectrumAndWarnsOfTheSkies) {
    testing::LogLines log;
    const std::unique_ptr<SkyData> data = loadSkyData(nullptr);
    EXPECT_FALSE(data->hosek);
    EXPECT_FALSE(data->prg);
    EXPECT_FALSE(data->solarSpectrumMeasured);
    const std::string none = "No sky data folder (KESTRIX_SKY_DATA is not set): ";
    const std::vector<testing::LogLines::Line> expected = {
        {kestrix::kLogInfo, none + "the sun's colour follows a black-body spectrum"},
        {kestrix::kLogWarning, none + "the Hosek sky falls back to the Preetham sky"},
        {kestrix::kLogWarning, none + "the PRG sky falls back to the Preetham sky"},
    };
    // Compares level, text and order at once. There are three lines for four tables because the
    // PRG sky and its sun share one.
    EXPECT_EQ(log.entries(), expected);
    // An empty folder name counts as none, like null.
    EXPECT_EQ(loadSkyData("")->prg, nullptr);
}

TEST(SkyDataLoading, ASunReadsTheSpectrumAndItsSkyTheModelsTables) {
    SkyData none;
    SkyData prgSun;
    // An empty block is enough here: hasPrgSun asks only that the block exists and that the sun
    // table has its full count.
    prgSun.prg = std::make_unique<PrgBlock>();
    prgSun.prgSunRadiance.assign(kPrgSunRadianceCount, 1.0f);
    const struct {
        const SkyData* data;
        int32_t model;
        bool sky;
        uint32_t tables;
    } cases[] = {
        {&none, 0, false, kSolarSpectrumTable},
        {&none, 0, true, kSolarSpectrumTable},
        {&none, 3, false, kSolarSpectrumTable},
        {&none, 3, true, kSolarSpectrumTable | kHosekTable},
        // Without its own table the PRG sun's colour comes from the spectrum.
        {&none, 4, false, kSolarSpectrumTable | kPrgTable | kPrgSunTable},
        {&prgSun, 4, true, kPrgTable | kPrgSunTable},
    };
    for (const auto& c : cases)
        EXPECT_EQ(skyTablesUsed(*c.data, c.model, c.sky), c.tables) << c.model << (c.sky ? " sky" : " sun");
}

// The same load as without a folder above, but with a place for the notes: they have to arrive
// there and the log has to stay empty.
TEST(SkyDataLoading, NotesKeepWhatALoadLeftOutUntold) {
    testing::LogLines log;
    std::vector<SkyDataNote> notes;
    const std::unique_ptr<SkyData> data = loadSkyData(nullptr, &notes);
    EXPECT_FALSE(data->solarSpectrumMeasured);
    EXPECT_TRUE(log.lines().empty());
    // Every table is spoken of once, none as an error; only the spectrum's note is information.
    ASSERT_EQ(notes.size(), 3u);
    uint32_t tables = 0;
    for (const SkyDataNote& n : notes) {
        SCOPED_TRACE(n.text);
        // No table may appear in two notes. Together with the check after the loop, where 1, 2 and
        // 12 add up to 15, this means each table is in exactly one.
        EXPECT_EQ(tables & n.tables, 0u);
        tables |= n.tables;
        EXPECT_FALSE(n.error);
        EXPECT_EQ(n.info, n.tables == kSolarSpectrumTable);
        // rfind from position 0 matches only at the start, so this checks the prefix of the text.
        EXPECT_EQ(n.text.rfind("No sky data folder (KESTRIX_SKY_DATA is not set): ", 0), 0u);
    }
    EXPECT_EQ(tables, kAllSkyTables);
}

TEST(SkyDataLoading, TheBlackBodyIsNearTheSunsMeasuredRows) {
    const std::vector<SolarSpectrumRow> rows = blackBodySolarSpectrum();
    ASSERT_EQ(rows.size(), 2496u);
    EXPECT_EQ(rows.front().wavenumber, 60.0f);
    EXPECT_EQ(rows.back().wavenumber, 49960.0f);
    // Measured values: 0.0676 at 15,000 cm^-1, 0.04768 at 20,000 cm^-1.
    EXPECT_NEAR(rows[(15000 - 60) / 20].value, 0.0676f, 0.0676f * 0.12f);
    // Row i stands at 60 + 20 i, so 20,000 cm^-1 is row 997. The 12 percent allow about 0.0420 to
    // 0.0534, as the real spectrum is not an exact black body.
    EXPECT_NEAR(rows[(20000 - 60) / 20].value, 0.04768f, 0.04768f * 0.12f);
}

}  // namespace
}  // namespace nebx
