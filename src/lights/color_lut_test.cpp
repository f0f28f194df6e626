/*
 * Checks ColorLUT from the outside: small .cube, .3dl and .look texts are built in memory, written
 * with writeFile and passed to load, and then the public fields, failure() and evaluate are
 * compared with values worked out by hand. The string builders at file scope make the repeated
 * parts of those texts, and a case cuts or prefixes them to break a single rule. load also bakes,
 * so the entries seen afterwards are the baked ones; most tests pass kLutSrgb, under which they
 * expect the file's own numbers back. Two tests leave this path: one calls parseLUTNumber
 * directly, the other fills the fields by hand to reach evaluate with chosen breakpoints. Files go
 * to the test's temporary folder.
 */
#include "src/lights/color_lut.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string>

#include "sdkutils/base/comma_locale_test.h"
#include "sdkutils/texbuf/ies_profile_test.h"

namespace nebx {
namespace {

using kestrix::testing::writeFile;

// The lines of an identity 3D table of size n, red fastest as .cube files hold them.
std::string identityCubeLines(int n) {
    std::string s;
    char line[96];
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                // Dividing by n - 1 puts the last lattice point at exactly 1, so n must be at
                // least 2. Six decimals round by at most 5e-7, well inside the 1e-5 that
                // expectColor allows.
                std::snprintf(line, sizeof line, "%.6f %.6f %.6f\n", r / float(n - 1), g / float(n - 1),
                              b / float(n - 1));
                s += line;
            }
    return s;
}

std::string eightCorners(int lines = 8) {
    std::string s;
    for (int i = 0; i < lines; ++i)
        s += std::to_string(i & 1) + " " + std::to_string((i >> 1) & 1) + " " + std::to_string(i >> 2) + "\n";
    return s;
}

// Compares with a tolerance, since decimals and interpolation both round. EXPECT rather than
// ASSERT lets one run report all three channels, and the text in what tells which entry was meant.
void expectColor(const LutColor& c, float r, float g, float b, const char* what) {
    EXPECT_NEAR(c.r, r, 1e-5f) << what;
    EXPECT_NEAR(c.g, g, 1e-5f) << what;
    EXPECT_NEAR(c.b, b, 1e-5f) << what;
}

TEST(ColorLut, CubeFilesLoadOnlyWhenTheTableIsWhole) {
    // The accepted cases have exactly as many readable entries as the size in force needs. In
    // comma_line.cube the odd line yields one number and is no entry, so eight remain; in
    // last_size_wins.cube a size of 3 would need 27 entries, while the later 2 needs 8. In
    // flat_domain.cube only the minimum is given, and it meets the default maximum of 1. 1e39 lies
    // past the largest float, about 3.4e38.
    const struct {
        const char* name;
        std::string text;
        bool loads;
    } cases[] = {
        {"eight.cube", "TITLE \"x\"\n# comment\nLUT_3D_SIZE 2\n" + eightCorners(), true},
        {"seven.cube", "LUT_3D_SIZE 2\n" + eightCorners(7), false},
        {"curves.cube", "LUT_1D_SIZE 3\n0 0 0\n0.5 0.5 0.5\n1 1 1\n", true},
        {"comma_line.cube", "LUT_3D_SIZE 2\n0.5,0.25,0.1\n" + eightCorners(), true},
        {"last_size_wins.cube", "LUT_3D_SIZE 3\nLUT_3D_SIZE 2\n" + eightCorners(), true},
        // A byte-order mark before the first keyword, indented keywords, Windows line ends.
        {"byte_order_mark.cube", "\xEF\xBB\xBFLUT_3D_SIZE 2\n" + eightCorners(), true},
        {"byte_order_mark_title.cube", "\xEF\xBB\xBFTITLE \"x\"\nLUT_1D_SIZE 2\n0 0 0\n1 1 1\n", true},
        {"indented.cube", "  TITLE \"x\"\n\tLUT_3D_SIZE 2\n" + eightCorners(), true},
        {"crlf.cube", "LUT_1D_SIZE 2\r\n0 0 0\r\n1 1 1\r\n", true},
        // Nothing read is no table: it never passes as a loaded one.
        {"empty.cube", "", false},
        {"no_size.cube", "TITLE \"nothing\"\n", false},
        {"no_entries.cube", "LUT_3D_SIZE 0\n", false},
        // One entry per axis leaves no cell to interpolate in.
        {"size_one.cube", "LUT_3D_SIZE 1\n0 0 0\n", false},
        {"size_one_1d.cube", "LUT_1D_SIZE 1\n0.5 0.5 0.5\n", false},
        {"huge_size.cube", "LUT_3D_SIZE 2147483647\n" + eightCorners(), false},
        {"negative_size.cube", "LUT_3D_SIZE -2\n" + eightCorners(), false},
        {"flat_domain.cube", "LUT_3D_SIZE 2\nDOMAIN_MIN 1 1 1\n" + eightCorners(), false},
        // Every channel's domain must rise, not only one of them.
        {"flat_blue_domain.cube", "LUT_3D_SIZE 2\nDOMAIN_MIN 0 0 0.5\nDOMAIN_MAX 1 1 0.5\n" + eightCorners(),
         false},
        {"reversed_domain.cube", "LUT_3D_SIZE 2\nDOMAIN_MIN 1 1 1\nDOMAIN_MAX 0 0 0\n" + eightCorners(),
         false},
        {"reversed_red_domain.cube", "LUT_1D_SIZE 2\nDOMAIN_MIN 2 0 0\nDOMAIN_MAX 1 1 1\n0 0 0\n1 1 1\n",
         false},
        // An entry or a domain that is no finite number would turn the image black or NaN.
        {"infinite_entry.cube", "LUT_3D_SIZE 2\ninf 0 0\n" + eightCorners(7), false},
        {"nan_entry.cube", "LUT_1D_SIZE 2\n0 nan 0\n1 1 1\n", false},
        {"huge_entry.cube", "LUT_1D_SIZE 2\n0 0 0\n1e39 1 1\n", false},
        {"infinite_domain.cube", "LUT_3D_SIZE 2\nDOMAIN_MAX inf 1 1\n" + eightCorners(), false},
        {"unknown.lut", "LUT_3D_SIZE 2\n" + eightCorners(), false},
        {"no_extension", "LUT_3D_SIZE 2\n" + eightCorners(), false},
    };
    for (const auto& c : cases) {
        ColorLUT lut;
        EXPECT_EQ(lut.load(writeFile(c.name, c.text).c_str(), kLutSrgb), c.loads) << c.name;
        // After a failure the table must be empty, not half read, so that a caller who goes on to
        // use it has no partial entries.
        if (!c.loads) {
            EXPECT_EQ(lut.size, 0) << c.name;
            EXPECT_EQ(lut.entries.count(), 0) << c.name;
        }
    }
    ColorLUT lut;
    EXPECT_FALSE(lut.load(nullptr, kLutSrgb));
    EXPECT_FALSE(lut.load("", kLutSrgb));
    // A path that ends in a slash names no regular file and has no known extension. The next check
    // uses a proper extension, so there only the absent file can be the reason for the failure.
    EXPECT_FALSE(lut.load(writeFile("missing/", "").c_str(), kLutSrgb));
    EXPECT_FALSE(lut.load((::testing::TempDir() + "not_there.cube").c_str(), kLutSrgb));
}

// A table that does not load says why, for the warning the user reads; one that loads says
// nothing.
TEST(ColorLut, ATableThatDoesNotLoadSaysWhy) {
    // The folder's name ends in .cube so that its extension cannot be what load objects to.
    const std::string folder = ::testing::TempDir() + "lut_folder.cube";
    // EEXIST is accepted because the folder stays behind after a run and the next run may find it
    // again.
    ASSERT_TRUE(::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST);
    // The files are built so that the message belongs to one rule. The size-one file holds 1
    // entry, the right count for 1 cubed, so only its size can be refused. The short one needs 17
    // * 17 * 17 = 4913 entries; the 1D one needs just its size, 2. Entries are counted from 1 in
    // the messages: the 1e39 stands in the second line and is reported as entry 2.
    const struct {
        const char* name;
        std::string path, failure;
    } cases[] = {
        {"whole", writeFile("why_whole.cube", "LUT_3D_SIZE 2\n" + eightCorners()), ""},
        {"missing", ::testing::TempDir() + "why_not_there.cube", "there is no such file"},
        {"folder", folder, "it is a folder"},
        {"other extension", writeFile("why_grade.png", "LUT_3D_SIZE 2\n" + eightCorners()),
         "it is not a .cube, .3dl or .look file"},
        {"no size", writeFile("why_no_size.cube", "TITLE \"x\"\n" + eightCorners()),
         "the file gives no table size"},
        {"size one", writeFile("why_size_one.cube", "LUT_3D_SIZE 1\n0 0 0\n"),
         "its size, 1, is not 2 to 2097151 entries an axis"},
        {"cut short", writeFile("why_short.cube", "LUT_3D_SIZE 17\n0 0 0\n1 1 1\n"),
         "the file holds 2 entries where a size of 17 needs 4913"},
        {"one entry too many", writeFile("why_long.cube", "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n1 1 1\n"),
         "the file holds 3 entries where a size of 2 needs 2"},
        {"past the float range", writeFile("why_huge.cube", "LUT_1D_SIZE 2\n0 0 0\n1 1e39 1\n"),
         "entry 2 is not a finite number"},
        {"reversed domain",
         writeFile("why_domain.cube", "LUT_3D_SIZE 2\nDOMAIN_MIN 1 1 1\nDOMAIN_MAX 0 0 0\n" + eightCorners()),
         "its domain does not rise in every channel"},
    };
    for (const auto& c : cases) {
        ColorLUT lut;
        // An empty expected message doubles as the expectation that the load succeeds.
        EXPECT_EQ(lut.load(c.path.c_str(), kLutSrgb), c.failure.empty()) << c.name;
        // The whole text is compared, so a change of wording in load or validate has to be made in
        // the cases too.
        EXPECT_EQ(std::string(lut.failure()), c.failure) << c.name;
    }
    ColorLUT lut;
    EXPECT_FALSE(lut.load("", kLutSrgb));
    EXPECT_STREQ(lut.failure(), "no file is named");
}

TEST(ColorLut, ACubeOfSizeTwoKeepsItsEntriesAndTheDefaultDomain) {
    ColorLUT lut;
    ASSERT_TRUE(lut.load(writeFile("plain.cube", "LUT_3D_SIZE 2\n" + eightCorners()).c_str(), kLutSrgb));
    EXPECT_TRUE(lut.threeDimensional);
    EXPECT_EQ(lut.size, 2);
    // The stride from one blue plane to the next is size squared, 2 * 2.
    EXPECT_EQ(lut.planeStride, 4);
    // ASSERT ends the test here if the count is wrong, before an entry is indexed. Entry 5 is 1 +
    // 0 * 2 + 1 * 4, hence red 1, green 0, blue 1.
    ASSERT_EQ(lut.entries.count(), 8);
    expectColor(lut.entries[5], 1, 0, 1, "entry 5");
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(lut.domainMin[c], 0.0f);
        EXPECT_EQ(lut.domainMax[c], 1.0f);
        // The scale is the reciprocal of the domain's width, 1 / (1 - 0), which is exact and can
        // be compared without tolerance.
        EXPECT_EQ(lut.scale[c], 1.0f);
    }
}

TEST(ColorLut, IndentedKeywordsReadTheirValues) {
    ColorLUT lut;
    const std::string text =
        "  DOMAIN_MIN 0.5 0.5 0.5\n    DOMAIN_MAX 2 3 4\n  LUT_3D_SIZE 2\n" + eightCorners();
    // The three maxima differ so that a channel given its neighbour's number would show. The
    // domain lines also stand before the size line, which must not matter.
    ASSERT_TRUE(lut.load(writeFile("indented_domain.cube", text).c_str(), kLutSrgb));
    EXPECT_EQ(lut.size, 2);
    EXPECT_FLOAT_EQ(lut.domainMin[0], 0.5f);
    EXPECT_FLOAT_EQ(lut.domainMax[0], 2.0f);
    EXPECT_FLOAT_EQ(lut.domainMax[1], 3.0f);
    EXPECT_FLOAT_EQ(lut.domainMax[2], 4.0f);
}

TEST(ColorLut, AnInputRangeLineIsTheDomainOfAllThreeChannels) {
    for (const char* keyword : {"LUT_1D_INPUT_RANGE", "LUT_3D_INPUT_RANGE"}) {
        SCOPED_TRACE(keyword);
        ColorLUT lut;
        // Character 4 of the keyword is the digit in "1D" or "3D". The table has to be of the same
        // kind, because a range for the other kind is ignored.
        const bool oneD = keyword[4] == '1';
        const std::string text =
            std::string(keyword) + " -0.5 2\n" +
            (oneD ? "LUT_1D_SIZE 2\n-0.5 -0.5 -0.5\n2 2 2\n" : "LUT_3D_SIZE 2\n" + eightCorners());
        ASSERT_TRUE(lut.load(writeFile("input_range.cube", text).c_str(), kLutSrgb));
        for (int c = 0; c < 3; ++c) {
            // The two numbers of the line are the minimum and maximum, and both are spread over
            // red, green and blue.
            EXPECT_FLOAT_EQ(lut.domainMin[c], -0.5f);
            EXPECT_FLOAT_EQ(lut.domainMax[c], 2.0f);
        }
    }
    // The range of the other kind of table, or one that is empty, is none of this table's.
    for (const char* line : {"LUT_1D_INPUT_RANGE 0 2\n", "LUT_3D_INPUT_RANGE 2 2\n"}) {
        SCOPED_TRACE(line);
        ColorLUT other;
        // Both lines must be passed over without failing the load. The second is of the right kind
        // but spans nothing, 2 to 2; a flat DOMAIN_MIN and DOMAIN_MAX pair, by contrast, makes
        // load fail.
        ASSERT_TRUE(other.load(
            writeFile("other_range.cube", line + ("LUT_3D_SIZE 2\n" + eightCorners())).c_str(), kLutSrgb));
        for (int c = 0; c < 3; ++c) {
            EXPECT_FLOAT_EQ(other.domainMin[c], 0.0f);
            EXPECT_FLOAT_EQ(other.domainMax[c], 1.0f);
        }
    }
    // Over [0, 2] an identity of two entries leaves 0.5 as it is, not at 1.
    ColorLUT lut;
    ASSERT_TRUE(lut.load(
        writeFile("range_identity.cube", "LUT_1D_INPUT_RANGE 0 2\nLUT_1D_SIZE 2\n0 0 0\n2 2 2\n").c_str(),
        kLutSrgb));
    // With the domain [0, 2] the scale is 0.5: red 0.5 falls at 0.25 of the only cell, and a
    // quarter of the way from 0 to 2 is 0.5 again.
    float rgb[3] = {0.5f, 0.25f, 1.0f};
    lut.evaluate(rgb);
    EXPECT_NEAR(rgb[0], 0.5f, 1e-5f);
    EXPECT_NEAR(rgb[1], 0.25f, 1e-5f);
    EXPECT_NEAR(rgb[2], 1.0f, 1e-5f);
}

TEST(ColorLut, DomainLinesFillTheChannelsTheyGive) {
    ColorLUT lut;
    const std::string text = "DOMAIN_MIN 0.1\nDOMAIN_MAX 2\nLUT_3D_SIZE 2\n" + eightCorners();
    ASSERT_TRUE(lut.load(writeFile("domain.cube", text).c_str(), kLutSrgb));
    // One number on a domain line sets red alone; green and blue keep their defaults of 0 and 1.
    // The scale then differs by channel, and red's is 1 / (2 - 0.1).
    EXPECT_FLOAT_EQ(lut.domainMin[0], 0.1f);
    EXPECT_EQ(lut.domainMin[1], 0.0f);
    EXPECT_EQ(lut.domainMin[2], 0.0f);
    EXPECT_EQ(lut.domainMax[0], 2.0f);
    EXPECT_EQ(lut.domainMax[1], 1.0f);
    EXPECT_EQ(lut.domainMax[2], 1.0f);
    EXPECT_FLOAT_EQ(lut.scale[0], 1.0f / 1.9f);
}

TEST(ColorLut, NumbersOfDataLines) {
    // The member used counts the characters the cursor moves, leading blanks included: "
    // \t-2.5E+1x" has three blanks and seven characters of number, 10 in all, and stops at the x.
    // "1e999" succeeds as infinity, so the parser does not refuse overflow; load rejects such
    // entries later.
    const struct {
        const char* text;
        bool ok;
        float value;
        int used;
    } cases[] = {
        {"+0.5", true, 0.5f, 4},
        {"0.25", true, 0.25f, 4},
        {"1e-1", true, 0.1f, 4},
        {"  \t-2.5E+1x", true, -25.0f, 10},
        {".5", true, 0.5f, 2},
        {"7.", true, 7.0f, 2},
        {"1e999", true, INFINITY, 5},
        {",0.25", false, 0, 0},
        {"-", false, 0, 0},
        {"abc", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const auto& c : cases) {
        // The parser moves the cursor it is given, so a copy is passed and c.text stays as the
        // start to measure from.
        const char* cursor = c.text;
        // No case yields -123, so finding it afterwards proves that a failed parse left the output
        // alone.
        float v = -123;
        EXPECT_EQ(parseLUTNumber(cursor, v), c.ok) << c.text;
        EXPECT_EQ(cursor - c.text, c.used) << c.text;
        if (c.ok)
            EXPECT_FLOAT_EQ(v, c.value) << c.text;
        else
            EXPECT_EQ(v, -123) << c.text;
    }
    // Blanks separate the three numbers; a comma stops the first and the second never starts.
    ColorLUT lut;
    const std::string text = "LUT_1D_SIZE 2\n+0.5 0.25 1e-1\n0.5,0.25,0.1\n1 1 1\n";
    ASSERT_TRUE(lut.load(writeFile("numbers.cube", text).c_str(), kLutSrgb));
    // Three data lines follow a size of 2. The load succeeds only because the comma line counts as
    // no entry.
    ASSERT_EQ(lut.entries.count(), 2);
    expectColor(lut.entries[0], 0.5f, 0.25f, 0.1f, "blank separated");
    expectColor(lut.entries[1], 1, 1, 1, "the comma line is skipped");
}

TEST(ColorLut, NumbersReadTheSameUnderACommaLocale) {
    locale_t comma = kestrix::testing::newCommaLocale();
    if (!comma) GTEST_SKIP() << "no locale with a decimal comma";
    // uselocale changes the calling thread alone. While it holds, the C library's own number
    // functions expect a comma and would stop at the point, reading 0.5 as 0.
    const locale_t previous = uselocale(comma);
    ColorLUT lut;
    const bool loaded =
        lut.load(writeFile("locale.cube", "DOMAIN_MAX 0.5 0.5 0.5\nLUT_3D_SIZE 2\n" + eightCorners()).c_str(),
                 kLutSrgb);
    // The old locale comes back before anything is asserted: a failing ASSERT returns at once and
    // would leave the comma locale on for later tests. It must also be back before freelocale, as
    // a locale in use may not be freed.
    uselocale(previous);
    freelocale(comma);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(lut.domainMax[0], 0.5f);
    EXPECT_EQ(lut.domainMax[2], 0.5f);
}

// The .3dl shaper of 17 breakpoints (0, 64, ..., 960, 1023) and 17^3 data lines.
std::string shaperFile(int last, bool decreasing) {
    std::string s = "# made by the test\n";
    for (int k = 0; k < 17; ++k) {
        // The last breakpoint is set apart from the even steps of 64 because its size decides
        // whether the shaper counts as even.
        int v = k == 16 ? last : k * 64;
        // The ninth breakpoint becomes 1 after 448, which breaks the rising order in one place
        // only.
        if (decreasing && k == 8) v = 1;
        s += std::to_string(v) + (k < 16 ? " " : "\n");
    }
    // Blue varies fastest in the file: the value at (r, g, b) codes its place.
    for (int r = 0; r < 17; ++r)
        for (int g = 0; g < 17; ++g)
            for (int b = 0; b < 17; ++b)
                s += std::to_string(r * 256) + " " + std::to_string(g * 256) + " " +
                     std::to_string(b == 16 ? 4095 : b * 256) + "\n";
    return s;
}

TEST(ColorLut, ThreeDlShaperAndData) {
    ColorLUT lut;
    ASSERT_TRUE(lut.load(writeFile("identity.3dl", shaperFile(1023, false)).c_str(), kLutSrgb));
    EXPECT_TRUE(lut.threeDimensional);
    EXPECT_EQ(lut.size, 17);
    // 64 / 1023 is 0.06256, close enough to the even spacing of 1 / 16 = 0.0625 for the shaper to
    // stay inactive. The breakpoints are stored all the same.
    EXPECT_FALSE(lut.shaperActive);
    ASSERT_EQ(lut.shaper.count(), 17);
    EXPECT_FLOAT_EQ(lut.shaper[1], 64.0f / 1023.0f);
    EXPECT_FLOAT_EQ(lut.shaper[16], 1.0f);
    ASSERT_EQ(lut.entries.count(), 17 * 17 * 17);
    // Reordered so that red varies fastest; 4095 is 4095 / 4096.
    const int n = 17;
    expectColor(lut.entries[3 + 5 * n + 7 * n * n], 3 * 256 / 4096.0f, 5 * 256 / 4096.0f, 7 * 256 / 4096.0f,
                "entry (3, 5, 7)");
    expectColor(lut.entries[16 * n * n], 0, 0, 4095.0f / 4096.0f, "entry (0, 0, 16)");

    ColorLUT wide;
    ASSERT_TRUE(wide.load(writeFile("wide.3dl", shaperFile(4095, false)).c_str(), kLutSrgb));
    EXPECT_FLOAT_EQ(wide.shaper[16], 1.0f);            // g = 4096
    EXPECT_FLOAT_EQ(wide.shaper[1], 64.0f / 4095.0f);  // far from k / 16: active
    EXPECT_TRUE(wide.shaperActive);

    // A decreasing shaper leaves nothing, which is a failure.
    ColorLUT broken;
    EXPECT_FALSE(broken.load(writeFile("decreasing.3dl", shaperFile(1023, true)).c_str(), kLutSrgb));
    EXPECT_EQ(broken.entries.count(), 0);
}

// A .3dl file's entries are 10, 12 or 16-bit integers: each is read at its own depth, so that
// an identity of any depth is an identity (not a white or a dark image).
TEST(ColorLut, ThreeDlEntriesAreReadAtTheDepthTheirLargestValueShows) {
    // The divisor comes from the largest entry in the file, not from the breakpoints, which are
    // the same in all cases. 1500 is more than 10 bits hold and is divided by 4096; 20000 is more
    // than 12 bits hold and is divided by 65536. 255 still counts as 10-bit and gives about 0.249,
    // not 1.
    const struct {
        int largest;
        float steps;
    } cases[] = {{1023, 1024},   {4095, 4096},   {3000, 4096}, {1500, 4096},
                 {65535, 65536}, {20000, 65536}, {255, 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.largest);
        // Three breakpoints make a table of size 3, so 27 data lines have to follow.
        std::string text = "0 512 1023\n";
        for (int r = 0; r < 3; ++r)
            for (int g = 0; g < 3; ++g)
                for (int b = 0; b < 3; ++b)
                    text += std::to_string(r * c.largest / 2) + " " + std::to_string(g * c.largest / 2) +
                            " " + std::to_string(b * c.largest / 2) + "\n";
        ColorLUT lut;
        ASSERT_TRUE(lut.load(writeFile("depth.3dl", text).c_str(), kLutSrgb));
        ASSERT_EQ(lut.entries.count(), 27);
        const float top = float(c.largest) / c.steps;
        // Only lattice points 0 and 2 are checked. The middle value is cut by integer division,
        // 1023 / 2 giving 511, while 2 * 1023 / 2 is exact.
        expectColor(lut.entries[26], top, top, top, "entry (2, 2, 2)");
        // Entry 2 is red alone. In the file's order the third line is blue alone, so a reader that
        // did not reorder would fail here.
        expectColor(lut.entries[2], top, 0, 0, "entry (2, 0, 0)");
    }
}

TEST(ColorLut, AnActiveShaperPlacesTheCells) {
    // Breakpoints 0, 0.5, 0.75, 1 of a 1D-like ramp through a 4^3 table.
    ColorLUT lut;
    // The fields are set by hand, without load, so nothing is validated or baked. The domain and
    // scale keep their defaults, [0, 1] and 1, and planeStride stays 0.
    lut.threeDimensional = true;
    lut.size = 4;
    lut.shaperActive = true;
    for (float s : {0.0f, 0.5f, 0.75f, 1.0f}) lut.shaper.add(s);
    // Four breakpoints have three gaps, 0.5, 0.25 and 0.25, whose reciprocals are 2, 4 and 4. They
    // must match the breakpoints added above.
    for (float d : {2.0f, 4.0f, 4.0f}) lut.shaperInverseSpacing.add(d);
    for (int b = 0; b < 4; ++b)
        for (int g = 0; g < 4; ++g)
            for (int r = 0; r < 4; ++r) lut.entries.add(LutColor{float(r), float(g), float(b)});
    // The entries hold their own lattice indices, so a result reads as a cell plus a fraction. Red
    // 0.25 gives 0.25 * 2 = 0.5 in cell 0, where even spacing would give 0.75; green gives (0.625
    // - 0.5) * 4 = 0.5 in cell 1.
    float c[3] = {0.25f, 0.625f, 2.0f};
    lut.evaluate(c);
    EXPECT_FLOAT_EQ(c[0], 0.5f);  // half way through cell 0
    EXPECT_FLOAT_EQ(c[1], 1.5f);  // half way through cell 1
    EXPECT_FLOAT_EQ(c[2], 3.0f);  // past the last breakpoint: the end
}

std::string lookFile(const std::string& size, const std::string& data) {
    // The size goes in exactly as passed: the quotation marks are part of what the reader expects,
    // so callers supply them, and the unquoted case leaves them out to fail.
    return "<?xml version=\"1.0\"?>\n<look>\n  <LUT>\n    <size>" + size + "</size>\n    <data>" + data +
           "</data>\n  </LUT>\n</look>\n";
}

TEST(ColorLut, LookFiles) {
    // Eight entries of a size-2 table: 0000803F is 1.0, 0000807F infinity.
    std::string words;
    const char* one = "0000803F";
    const char* zero = "00000000";
    for (int i = 0; i < 8; ++i) {
        // Bit c of the index is channel c, so red varies fastest and entry 6, binary 110, is (0,
        // 1, 1).
        for (int c = 0; c < 3; ++c) words += ((i >> c) & 1) ? one : zero;
        // Alternating spaces and line ends shows that either may separate the words, and keeps
        // every entry at 25 characters.
        words += i % 2 ? "\n" : " ";
    }
    ColorLUT lut;
    ASSERT_TRUE(lut.load(writeFile("corners.look", lookFile("\"2\"", words)).c_str(), kLutSrgb));
    EXPECT_EQ(lut.size, 2);
    ASSERT_EQ(lut.entries.count(), 8);
    expectColor(lut.entries[6], 0, 1, 1, "entry 6");

    // Infinity in entry 5 gives the identity value of its place, (1, 0, 1).
    std::string broken = words;
    // 5 * 25 = 125 is where entry 5's red begins. Eight digits replace eight, so the rest of the
    // data stays in place.
    broken.replace(5 * 25, 8, "0000807F");  // 24 digits and a separator per entry
    ColorLUT patched;
    // Unlike a .cube file, where an infinite entry fails the load, a .look file still loads and
    // has the entry replaced.
    ASSERT_TRUE(patched.load(writeFile("infinite.look", lookFile("\"2\"", broken)).c_str(), kLutSrgb));
    expectColor(patched.entries[5], 1, 0, 1, "identity in place of infinity");

    // short.look loses its last 9 characters, the final line end and one 8-digit word, so the last
    // entry has no blue. The broken XML never closes its data element.
    const struct {
        const char* name;
        std::string text;
    } failures[] = {
        {"unquoted.look", lookFile("2", words)},
        {"no_size.look", "<look><LUT><data>" + words + "</data></LUT></look>"},
        {"short.look", lookFile("\"2\"", words.substr(0, words.size() - 9))},
        {"broken_xml.look", "<look><LUT><size>\"2\"</size><data>" + words + "</LUT>"},
        {"empty.look", ""},
    };
    for (const auto& f : failures) {
        ColorLUT l;
        EXPECT_FALSE(l.load(writeFile(f.name, f.text).c_str(), kLutSrgb)) << f.name;
    }
}

TEST(ColorLut, EvaluateInterpolatesTrilinearlyAndPerCurve) {
    ColorLUT cube;
    // Output = (r, g, b) squared at the lattice points of a 3^3 table.
    const std::string text = "LUT_3D_SIZE 3\n" + identityCubeLines(3);
    ASSERT_TRUE(cube.load(writeFile("id3.cube", text).c_str(), kLutSrgb));
    // The lattice points are 0, 0.5 and 1 and hold their own coordinates. Green 0.6 lies at 1.2
    // cells, and 0.5 + 0.2 * 0.5 gives 0.6 back.
    float c[3] = {0.25f, 0.6f, 1.4f};
    cube.evaluate(c);
    EXPECT_NEAR(c[0], 0.25f, 1e-5f);
    EXPECT_NEAR(c[1], 0.6f, 1e-5f);
    EXPECT_NEAR(c[2], 1.0f, 1e-5f);  // clamped to the domain

    ColorLUT curves;
    ASSERT_TRUE(
        curves.load(writeFile("curves2.cube", "LUT_1D_SIZE 2\n0 1 0.5\n1 0 0.5\n").c_str(), kLutSrgb));
    // In a 1D table a channel follows its own column: red rises from 0 to 1, green falls from 1 to
    // 0, so 0.25 becomes 0.75, and blue is 0.5 everywhere.
    float d[3] = {0.25f, 0.25f, 0.9f};
    curves.evaluate(d);
    EXPECT_FLOAT_EQ(d[0], 0.25f);
    EXPECT_FLOAT_EQ(d[1], 0.75f);
    EXPECT_FLOAT_EQ(d[2], 0.5f);
}

TEST(ColorLut, AnIdentityTableInLinearSpaceBakesToAnIdentityOverSrgb) {
    for (int32_t space : {kLutLinear, kLutLog}) {
        // The identity of the file's space, linear or log: trilinear look-ups keep it exact.
        ColorLUT lut;
        // load bakes with the given space, so what follows looks at the table over sRGB input.
        // Decoding to the file's space, an identity look-up and encoding back should cancel out.
        ASSERT_TRUE(
            lut.load(writeFile("id17.cube", "LUT_3D_SIZE 17\n" + identityCubeLines(17)).c_str(), space));
        EXPECT_FALSE(lut.shaperActive);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(lut.domainMin[c], 0.0f, 1e-6f);
            EXPECT_NEAR(lut.domainMax[c], 1.0f, 1e-5f);
        }
        // The lattice is evenly spaced over the sRGB-encoded domain, and each entry returns
        // its own input.
        const int n = 17;
        // Red takes both ends, the first dark step, where the curves bend most, and two points
        // between, while green and blue stay at 3 and 11. For i = 5 the entry is 5 + 51 + 3179 =
        // 3235 and red should be 0.3125.
        for (int i : {0, 1, 5, 8, 16}) {
            const float u = float(i) / float(n - 1);
            const LutColor& e = lut.entries[i + 3 * n + 11 * n * n];
            // The log space is allowed five times the error of the linear one.
            const float tolerance = space == kLutLinear ? 2e-4f : 1e-3f;
            EXPECT_NEAR(e.r, u, tolerance) << space << " " << i;
            EXPECT_NEAR(e.g, 3.0f / 16.0f, tolerance) << space << " " << i;
            EXPECT_NEAR(e.b, 11.0f / 16.0f, tolerance) << space << " " << i;
        }
    }
}

}  // namespace
}  // namespace nebx
