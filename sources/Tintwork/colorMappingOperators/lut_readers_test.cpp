/*
 * Checks both readers and the parsers beneath them on text built in memory. readCube and read3dl
 * run a reader on a string and return its result code with the tables it left, so that a test can
 * look at both. Tables of cases cover which texts are accepted, and separate tests trace single
 * rows to the entries they must fill, which pins the order of the channels and the hand-over
 * between the 1D and the 3D table.
 */
#include <gtest/gtest.h>

#include <string>

#include "sources/Tintwork/colorMappingOperators/lut_readers.h"
#include "sources/Tintwork/testdata/lut_test_files.h"

namespace lut_readers_test {

using namespace lut_testing;

struct CubeRead {
    int32_t result;
    Optional<Lut1D> table1D;
    Optional<Lut3D> table3D;
    String title;
};
CubeRead readCube(const std::string& text) {
    CubeRead r;
    // A new state for each call keeps the DOMAIN lines of one text from scaling the rows of the
    // next.
    CubeReaderState state;
    r.result = readCubeFile(*streamOf(text), state, r.table1D, r.table3D, r.title);
    return r;
}

// Equal rows suit the cases that depend on the count alone; the order of entries is tested
// elsewhere with differing rows.
std::string rows(int count, const char* row = "0.5 0.5 0.5") {
    std::string text;
    for (int i = 0; i < count; ++i) text += std::string(row) + "\n";
    return text;
}

TEST(CubeReader, CaseTable) {
    struct Row {
        const char* name;
        std::string text;
        int32_t result;
        int32_t points1D, points3D;  // 0: no table
    };
    const std::string grid2 = rows(8);
    // The last two cases fail through the row index: after 20 rows the second table holds 8, and
    // after 8 rows the 1D table holds 2, so in both the next row lies past the end. The size 1290
    // is itself accepted and fails because 8 rows fall short of its cube.
    const Row table[] = {
        {"1D then 3D", "LUT_1D_SIZE 2\nLUT_3D_SIZE 2\n" + rows(2, "0.25 0.25 0.25") + grid2, 0, 2, 2},
        {"3D then 1D", "LUT_3D_SIZE 2\nLUT_1D_SIZE 2\n" + rows(2, "0.25 0.25 0.25") + grid2, 0, 2, 2},
        {"17 points, 4913 rows", "LUT_3D_SIZE 17\n" + rows(4913), 0, 0, 17},
        {"17 points, 4912 rows", "LUT_3D_SIZE 17\n" + rows(4912), 3, 0, 0},
        {"17 points, 4914 rows", "LUT_3D_SIZE 17\n" + rows(4914), 3, 0, 0},
        {"domain max 0", "DOMAIN_MAX 0 0 0\nLUT_3D_SIZE 2\n" + grid2, 3, 0, 0},
        {"SIZE line with a trailing blank", "LUT_3D_SIZE 2 \n" + grid2, 3, 0, 0},
        {"tab separators", "LUT_3D_SIZE 2\n" + rows(8, "0.5\t0.5\t0.5"), 3, 0, 0},
        {"no SIZE line", grid2, 3, 0, 0},
        {"comments, blank and CR LF lines", "# c\r\n\r\nLUT_3D_SIZE 2\r\n" + grid2, 0, 0, 2},
        {"unknown keywords", "LUT_IN_VIDEO_RANGE\nLUT_3D_SIZE 2\n" + grid2, 0, 0, 2},
        // Tables of fewer than two points and sizes whose N^3 leaves 32 bits are refused at once.
        {"zero points", "LUT_3D_SIZE 0\n", 3, 0, 0},
        {"one point", "LUT_3D_SIZE 1\n0 0 0\n", 3, 0, 0},
        {"one-point 1D", "LUT_1D_SIZE 1\n0 0 0\n", 3, 0, 0},
        {"negative size", "LUT_1D_SIZE -5\n", 3, 0, 0},
        {"oversized SIZE line", "LUT_3D_SIZE 2000000\n0 0 0\n", 3, 0, 0},
        {"N^3 past 32 bits", "LUT_3D_SIZE 1291\n0 0 0\n", 3, 0, 0},
        {"N^3 past 64 bits", "LUT_3D_SIZE 20910235\n0 0 0\n", 3, 0, 0},
        {"huge N with few rows", "LUT_3D_SIZE 1290\n" + grid2, 3, 0, 0},
        // A repeated SIZE line keeps the row index: a smaller new table is never written past.
        {"repeated smaller SIZE", "LUT_3D_SIZE 3\n" + rows(20) + "LUT_3D_SIZE 2\n" + grid2, 3, 0, 0},
        {"1D after 3D rows", "LUT_3D_SIZE 2\n" + grid2 + "LUT_1D_SIZE 2\n" + rows(2), 3, 0, 0},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        const CubeRead r = readCube(row.text);
        EXPECT_EQ(r.result, row.result);
        if (row.result != 0) continue;
        EXPECT_EQ(r.table1D ? r.table1D->pointsPerSide : 0, row.points1D);
        EXPECT_EQ(r.table3D ? r.table3D->pointsPerSide : 0, row.points3D);
        // The 1D rows are 0.25 and the 3D rows 0.5, so this fails if the rows went to the tables
        // in the order of the SIZE lines.
        if (r.table1D) EXPECT_EQ(r.table1D->entries[1].x, 0.25f);
        if (r.table3D) EXPECT_EQ(r.table3D->entries.size(), row.points3D * row.points3D * row.points3D);
    }
}

TEST(CubeReader, ReadsOneDThenThreeDRowsWhateverTheOrderOfTheirSizeLines) {
    for (const char* header : {"LUT_1D_SIZE 2\nLUT_3D_SIZE 2\n", "LUT_3D_SIZE 2\nLUT_1D_SIZE 2\n"}) {
        // substr(14) takes off as many characters as "LUT_3D_SIZE 2\n" has, because the header
        // already declares the 3D table.
        const CubeRead r = readCube(header + std::string("0 0 0\n1 1 1\n") + identityCube(2).substr(14));
        ASSERT_EQ(r.result, 0) << header;
        EXPECT_EQ(r.table1D->entries[1].y, 1.0f);
        // With two points per side an entry's index is r + 2g + 4b, so entries 1, 2 and 4 are one
        // step in red, green and blue.
        EXPECT_EQ(r.table3D->entries[1].x, 1.0f);
        EXPECT_EQ(r.table3D->entries[2].y, 1.0f);
        EXPECT_EQ(r.table3D->entries[4].z, 1.0f);
    }
}

TEST(CubeReader, ALaterOneDTableHandsBackToTheThreeDTableWithoutWritingPastIt) {
    // The 3D rows come first; a 1D table declared after them takes the index on at 8, and once
    // it is full the 3D table starts again at its first entry.
    const CubeRead r = readCube("LUT_3D_SIZE 2\n" + rows(8, "0.1 0.1 0.1") + "LUT_1D_SIZE 9\n" + rows(1) +
                                rows(8, "0.75 0.75 0.75"));
    ASSERT_EQ(r.result, 0);
    // Entries 0 to 7 were never given a row and stay zero; the single 0.5 row lands at index 8.
    EXPECT_EQ(r.table1D->entries[0].x, 0.0f);
    EXPECT_EQ(r.table1D->entries[8].x, 0.5f);
    ASSERT_EQ(r.table3D->entries.size(), 8);
    for (const Rgb& e : r.table3D->entries) EXPECT_EQ(e.x, 0.75f);
}

TEST(CubeReader, DomainLinesScaleTheRowsAfterThemAndInputRangesSetTheTableDomain) {
    const CubeRead halved =
        readCube("DOMAIN_MIN 0 0 0\nDOMAIN_MAX 2 2 2\nLUT_3D_SIZE 2\n" + rows(8, "1 2 -1"));
    ASSERT_EQ(halved.result, 0);
    EXPECT_EQ(halved.table3D->entries[5].x, 0.5f);
    EXPECT_EQ(halved.table3D->entries[5].y, 1.0f);
    EXPECT_EQ(halved.table3D->entries[5].z, 0.0f);  // negative values are cut at 0
    const CubeRead ranged =
        readCube("LUT_3D_SIZE 2\nLUT_3D_INPUT_RANGE 0 4\nLUT_1D_INPUT_RANGE 0 4\n" + rows(8));
    ASSERT_EQ(ranged.result, 0);
    EXPECT_EQ(ranged.table3D->domainMax, 4.0f);
    // A range that runs backwards is ignored: the read succeeds and the end stays at 1.
    EXPECT_EQ(readCube("LUT_3D_SIZE 2\nLUT_3D_INPUT_RANGE 4 1\n" + rows(8)).table3D->domainMax, 1.0f);
}

TEST(CubeReader, TitlesInQuotesMayHoldSpaces) {
    EXPECT_EQ(kestrix::testing::utf8(readCube("TITLE \"warm film look\"\n" + identityCube(2)).title),
              "warm film look");
    EXPECT_EQ(kestrix::testing::utf8(readCube("TITLE plain\n" + identityCube(2)).title), "plain");
    // The placeholder takes "two" and leaves " words", which is trailing input, so the line is not
    // taken as a title.
    EXPECT_EQ(kestrix::testing::utf8(readCube("TITLE two words\n" + identityCube(2)).title), "");
}

TEST(CubeReader, LinesOfUpTo1023Characters) {
    const std::string comment1023 = "#" + std::string(1022, 'x');
    EXPECT_EQ(readCube(comment1023 + "\n" + identityCube(2)).result, 0);
    EXPECT_EQ(readCube(identityCube(2) + comment1023).result, 0);
    // One more character fills the buffer, which refuses the text even though the table before it
    // is complete and the line is a comment.
    EXPECT_EQ(readCube(identityCube(2) + comment1023 + "x").result, 3);
    EXPECT_EQ(readCube(comment1023 + "x\n" + identityCube(2)).result, 3);
}

TEST(LutNumberParsers, FloatCases) {
    struct Row {
        const char16_t* text;
        bool ok;
        float value;
    };
    // The accepted forms include a bare fraction with or without a sign and a point with nothing
    // after it. A tab does not end a number, so "1.5\t" fails.
    const Row table[] = {
        {u"-.5", true, -0.5f},  {u"+.5", true, 0.5f}, {u".5", true, 0.5f},      {u"1.5e-3", true, 1.5e-3f},
        {u"1.5x", false, 0},    {u"2", true, 2.0f},   {u"-1.25", true, -1.25f}, {u"3.", true, 3.0f},
        {u"1e2", true, 100.0f}, {u"x", false, 0},     {u"1x", false, 0},        {u"1.5\t", false, 0},
        {u"1e", false, 0},      {u"", false, 0},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(kestrix::testing::utf8(String(row.text)));
        const LutParse<float> r = parseFloat(row.text);
        EXPECT_EQ(bool(r), row.ok);
        if (row.ok) EXPECT_NEAR(r.value, row.value, 1e-6f);
    }
    EXPECT_STREQ(parseInteger(u"99999999999").error, "Parsed number too big for given variable type");
    EXPECT_STREQ(parseInteger(u"  ").error, "String does not contain any number");
    EXPECT_STREQ(parseString(u"\"open").error, "String is missing ending quotes");
    // After the 1 just " 2" is left, too short to hold two more numbers.
    EXPECT_STREQ(parseRgb(u"1 2").error, "Invalid color input");
}

TEST(LutNumberParsers, MatchFormatResults) {
    int32_t n = 0;
    void* out[] = {&n};
    EXPECT_EQ(matchFormat(u"SIZE %d", u"SIZE 4", out), FormatMatchResult::Match);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(matchFormat(u"SIZE %d", u"SIZE 4 ", out), FormatMatchResult::TrailingInput);
    EXPECT_EQ(matchFormat(u"SIZE %d", u"SIZE", out), FormatMatchResult::InputEnded);
    EXPECT_EQ(matchFormat(u"SIZE %d", u"SIZE x", out), FormatMatchResult::ValueError);
    EXPECT_EQ(matchFormat(u"SIZE %d", u"SIZW 4", out), FormatMatchResult::Mismatch);
}

struct ThreeDlRead {
    int32_t result;
    Optional<Lut1D> table1D;
    Optional<Lut3D> table3D;
};
ThreeDlRead read3dl(const std::string& text) {
    ThreeDlRead r;
    r.result = read3dlFile(*streamOf(text), r.table1D, r.table3D);
    return r;
}

TEST(ThreeDlReader, ShaperAndRowsAreScaledByTheirBitDepth) {
    const ThreeDlRead r = read3dl(identity3dl(17, 4095, 1023));
    ASSERT_EQ(r.result, 0);
    ASSERT_EQ(r.table1D->pointsPerSide, 17);
    EXPECT_FLOAT_EQ(r.table1D->entries[16].x, 1.0f);
    // The second shaper value is 63, the integer quotient of 1023 / 16, not an exact sixteenth.
    EXPECT_FLOAT_EQ(r.table1D->entries[1].x, 63.0f / 1023.0f);
    ASSERT_EQ(r.table3D->pointsPerSide, 17);
    // Blue varies fastest in the file, red in the table.
    const float step = float(4095 / 16) / 4095.0f;
    // step is 255 / 4095, again from an integer division. The entry one step in red comes from
    // colour row 289, counted from 0, and the one in blue from row 1.
    EXPECT_FLOAT_EQ(r.table3D->entries[r.table3D->indexOf(1, 0, 0)].x, step);
    EXPECT_FLOAT_EQ(r.table3D->entries[r.table3D->indexOf(0, 0, 1)].z, step);
    EXPECT_FLOAT_EQ(r.table3D->entries[r.table3D->indexOf(16, 16, 16)].y, 1.0f);
}

TEST(ThreeDlReader, CaseTable) {
    struct Row {
        const char* name;
        std::string text;
        int32_t result;
    };
    std::string trailing = identity3dl(2, 1023);
    // The blank goes to the end of the first line, where the fourth placeholder then fails; seven
    // rows remain and 7 is no cube.
    trailing.insert(trailing.find('\n'), " ");
    // substr(6) drops the six characters of "0 0 0\n", and the line "0" restores the count to
    // eight.
    const Row table[] = {
        {"2 points", identity3dl(2, 1023), 0},
        {"words are ignored", "3DMESH\nMesh 4 12\n" + identity3dl(2, 1023), 0},
        {"a row with a trailing blank is ignored", trailing, 3},
        {"not a cube", identity3dl(2, 1023) + "0 0 0\n", 3},
        {"no rows", "0 64 128 1023\n", 3},
        {"one row", "0 0 0\n", 3},
        {"a row of one value counts", identity3dl(2, 1023).substr(6) + "0\n", 0},
        {"a bad shaper token", "0 64 128 1023x\n" + identity3dl(2, 1023), 3},
        {"a 1024-character line", identity3dl(2, 1023) + std::string(1024, '1'), 3},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(read3dl(row.text).result, row.result);
    }
}

}  // namespace lut_readers_test
