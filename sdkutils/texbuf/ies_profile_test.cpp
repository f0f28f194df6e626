/*
 * Writes small IES texts to files, loads them into IESProfile and checks the messages, the parsed
 * fields and the sampled intensities. Most tests take a default IesFile, change the fields under
 * test, pass its text to writeFile and load the path that comes back. The shape table and the
 * smoothSegment test work on values set directly, with no file. Expected intensities are written
 * as candela over pi, because getIntensity returns that. Exact comparisons are kept for results
 * that must come from identical arithmetic or an early return; the others allow a tolerance.
 */
#include "sdkutils/texbuf/ies_profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "sdkutils/base/comma_locale_test.h"
#include "sdkutils/base/thread_manager.h"
#include "sdkutils/texbuf/ies_profile_test.h"

using namespace TsUtils;
using kestrix::testing::IesFile;
using kestrix::testing::writeFile;

namespace {

constexpr float kPi = 3.14159265358979323846f;

// An empty string stands for success, so a load that wrongly succeeds shows up as a mismatch with
// the expected message. The profile belongs to the caller and may still hold what an earlier
// failed load left, since parse clears it first.
std::string loadMessage(IESProfile& p, const std::string& path) {
    ErrorCode e = p.load(path.c_str());
    return e ? e.first()->message : "";
}

// Puts path in place of the first "%s". The format must contain one: callers with a plain message
// compare it directly instead.
std::string quoted(const std::string& format, const std::string& path) {
    const size_t at = format.find("%s");
    return format.substr(0, at) + path + format.substr(at + 2);
}

float intensity(const IESProfile& p, float x, float y, float z, int mode = kIESBilinear) {
    const float d[3] = {x, y, z};
    return p.getIntensity(d, mode);
}

// One profile goes through all the failures in turn, so each load also has to start cleanly from
// the half-read state of the one before it.
TEST(IESProfileRead, FailuresNameTheirCause) {
    IESProfile p;
    EXPECT_EQ(std::string(p.load(nullptr).first()->message), "No IES profile specified");
    const std::string missing = ::testing::TempDir() + "no_such.ies";
    EXPECT_EQ(loadMessage(p, missing), quoted("Cannot open IES profile \"%s\"", missing));
    EXPECT_EQ(p.load(missing.c_str()).getCode(), -1);

    struct Case {
        const char* name;
        std::string text;
        std::string message;  // %s: the path
    };
    IesFile good;
    IesFile include = good;
    include.tilt = "TILT=INCLUDE\n1\n";
    const std::string valid = good.text();
    // The numbers alone: the 10 skipped characters are "TILT=NONE" and its line feed, so the
    // default tilt line must stay exactly that.
    const std::string numbers = valid.substr(valid.find("TILT=NONE\n") + 10);
    const std::string head = good.header + good.tilt;
    IesFile unsortedHorizontal;
    // 90 after 180 is refused while the angles are read, before any candela value is reached.
    unsortedHorizontal.horizontal = {0, 180, 90};
    // Changes the first occurrence of from in a copy of the valid text. The pattern must occur
    // there: with find returning npos, replace throws std::out_of_range.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string t = valid;
        return t.replace(t.find(from), from.size(), to);
    };
    // Each text breaks one rule of parseStream. The huge grid asks for 100000 x 1000 = 100000000
    // values, above the limit of 10000000. In "1,,1000" one comma is skipped and the second is
    // pushed back, where "%f" fails on it. "nan" and "inf" are valid input for "%f", so the finite
    // checks have to catch them, and the value number in those messages counts from 1.
    const Case cases[] = {
        {"no_tilt.ies", good.header + "1 1000 1 5 1 1 2 0 0 0\n",
         "File \"%s\" does not contain photometric data"},
        {"short_include.ies", good.header + "TILT=INCLUDE\n1\n2\n", "Error in IES profile format \"%s\""},
        {"no_vertical.ies", replaced("1 1000 1 5 1", "1 1000 1 0 1"), "Error in IES profile format \"%s\""},
        {"negative_horizontal.ies", replaced("1 1000 1 5 1", "1 1000 1 5 -3"),
         "Error in IES profile format \"%s\""},
        {"huge_grid.ies", replaced("1 1000 1 5 1", "1 1000 1 100000 1000"),
         "Error in IES profile format \"%s\""},
        {"type_4.ies", replaced("1 1000 1 5 1 1 2", "1 1000 1 5 1 4 2"), "Error reading photometric type"},
        {"type_minus_1.ies", replaced("1 1000 1 5 1 1 2", "1 1000 1 5 1 -1 2"),
         "Error reading photometric type"},
        {"two_commas.ies", replaced("1 1000 1", "1,,1000 1"), "Error reading lumens per lamp"},
        {"short_candela.ies", valid.substr(0, valid.size() - 6), "Error reading intensity value"},
        // Values that would leave the light black, or its web unsearchable, name themselves.
        {"nan_candela.ies", replaced("100 100 100 ", "100 100 nan "),
         "Intensity value 3 of IES profile \"%s\" is not a finite number"},
        {"inf_candela.ies", replaced("100 100 100 100 ", "100 100 100 inf "),
         "Intensity value 4 of IES profile \"%s\" is not a finite number"},
        {"unsorted_vertical.ies", replaced("0 45 90 135 180", "0 90 45 135 180"),
         "The vertical angles of IES profile \"%s\" are not finite and ascending"},
        {"infinite_vertical.ies", replaced("0 45 90 135 180", "0 45 90 135 inf"),
         "The vertical angles of IES profile \"%s\" are not finite and ascending"},
        {"zero_multiplier.ies", replaced("1 1000 1 5", "1 1000 0 5"),
         "The candela multiplier of IES profile \"%s\" is not a positive number"},
        {"negative_multiplier.ies", replaced("1 1000 1 5", "1 1000 -2 5"),
         "The candela multiplier of IES profile \"%s\" is not a positive number"},
        {"zero_ballast.ies", replaced("\n1 1 50\n", "\n0 1 50\n"),
         "The ballast factor of IES profile \"%s\" is not a positive number"},
        {"unsorted_horizontal.ies", unsortedHorizontal.text(),
         "The horizontal angles of IES profile \"%s\" are not finite and ascending"},
    };
    for (const Case& c : cases) {
        const std::string path = writeFile(c.name, c.text);
        EXPECT_EQ(loadMessage(p, path),
                  c.message.find("%s") == std::string::npos ? c.message : quoted(c.message, path))
            << c.name;
    }

    // A file cut before each value fails with that value's message.
    const char* messages[] = {"Error reading number of lamps",
                              "Error reading lumens per lamp",
                              "Error reading candela multiplier",
                              "Error reading number of vertical angles",
                              "Error reading number of horizontal angles",
                              "Error reading photometric type",
                              "Error reading units type",
                              "Error reading width",
                              "Error reading length",
                              "Error reading height",
                              "Error reading ballast factor",
                              "Error reading reserved value",
                              "Error reading input watts",
                              "Error reading vertical angle",
                              "Error reading vertical angle",
                              "Error reading vertical angle",
                              "Error reading vertical angle",
                              "Error reading vertical angle",
                              "Error reading horizontal angle"};
    // Splits at white space, so the loop below can hand the file over one value at a time.
    std::istringstream words(numbers);
    // Starts with no numbers at all. Round k therefore loads a file with k - 1 values and expects
    // the message of value k: the fourth round holds "1 1000 1" and fails at the number of
    // vertical angles.
    std::string cut = head, word;
    for (const char* message : messages) {
        const std::string path = writeFile("cut.ies", cut);
        EXPECT_EQ(loadMessage(p, path), message) << cut;
        // Stops the test if there are more messages than values. The 19 messages cover 13 header
        // numbers, 5 vertical angles and 1 horizontal angle.
        ASSERT_TRUE(bool(words >> word));
        cut += word + "\n";
    }
}

// The tilt line decides how many values are skipped before the lamp count. INCLUDE takes a
// geometry number, a pair count and twice that many values: 2 x 2 = 4 in the fifth form, 2 x 13 =
// 26 over four lines in the sixth. One value too many or too few would shift the header, which the
// angle count and a candela value below would show.
TEST(IESProfileRead, TiltFormsAllReadTheSameWeb) {
    IesFile f;
    // An included tilt table's lists may run over several lines, or share one.
    for (const char* tilt :
         {"TILT=NONE\n", "TILT= none\n", "tilt=NONE\n", "TILT=lamp.tlt\n", "TILT=INCLUDE\n1\n2\n0 90\n1 1\n",
          "TILT=INCLUDE\n1\n13\n0 15 30 45 60 75 90\n105 120 135 150 165 180\n"
          "1 0.99 0.97 0.95 0.92 0.9 0.88\n0.9 0.92 0.95 0.97 0.99 1\n",
          "TILT=INCLUDE\n3 2 0 90 1 1\n"}) {
        f.tilt = tilt;
        IESProfile p;
        ASSERT_FALSE(p.load(writeFile("tilt.ies", f.text()).c_str())) << tilt;
        EXPECT_EQ(p.verticalCount, 5) << tilt;
        EXPECT_EQ(p.candela(0, 2), 100.0f) << tilt;
    }
}

TEST(IESProfileRead, OneCommaBetweenValuesReads) {
    IesFile f;
    f.separator = ", ";
    // Distinct values, so that a value lost or read twice at a comma changes the last one.
    f.candela = {1, 2, 3, 4, 5};
    IESProfile p;
    ASSERT_FALSE(p.load(writeFile("commas.ies", f.text()).c_str()));
    EXPECT_EQ(p.candela(0, 4), 5.0f);
    EXPECT_EQ(p.luminousFlux, 1000.0f);
}

// The factors multiply to 2 x 0.5 = 1, so the candela values come out as written; with one factor
// dropped, 30 would read as 15 or 60. The flux is 2 lamps x 500 lumens and takes neither factor.
TEST(IESProfileRead, ValuesAreScaledAndNumbersTakeCForms) {
    // Two lamps, a candela multiplier of 2 and a ballast factor of 0.5; "%i" reads hex.
    const std::string text =
        "IESNA:LM-63-2002\nTILT=NONE\n2 500 2 0x2 1 1 2 0 0 0\n0.5 1 50\n0 90\n0\n10 30\n";
    IESProfile p;
    ASSERT_FALSE(p.load(writeFile("scaled.ies", text).c_str()));
    EXPECT_EQ(p.edition(), 1);
    EXPECT_EQ(p.luminousFlux, 1000.0f);
    EXPECT_EQ(p.candela(0, 1), 30.0f);
    EXPECT_EQ(p.maxIntensity, 30.0f);
}

// fgets stops at line feeds only, so without the split in readIESLine the header and "TILT=" would
// arrive as one line and the tilt line would not be found at its start. Among the numbers a
// carriage return is just another separator.
TEST(IESProfileRead, BareCarriageReturnsEndLines) {
    IesFile f;
    std::string text = f.text();
    for (char& c : text)
        if (c == '\n') c = '\r';
    IESProfile p;
    ASSERT_FALSE(p.load(writeFile("mac.ies", text).c_str()));
    EXPECT_EQ(p.horizontalCount, 1);
    EXPECT_EQ(p.candela(0, 4), 100.0f);
}

TEST(IESProfileRead, NumbersIgnoreTheThreadsLocale) {
    locale_t comma = kestrix::testing::newCommaLocale();
    if (!comma) GTEST_SKIP() << "no locale with a decimal comma";
    IesFile f;
    f.lumens = "1000.5";
    const std::string path = writeFile("locale.ies", f.text());
    // From here to the switch back there are no assertions: a failing ASSERT returns at once and
    // would leave the comma locale set on this thread for the tests that follow. Results are kept
    // in variables and checked afterwards.
    const locale_t previous = uselocale(comma);
    IESProfile p;
    const bool failed = bool(p.load(path.c_str()));
    float parsed = 0;
    // Gives 0.5 only under the comma locale; under "C" the scan would stop at the comma and leave
    // 0.
    std::sscanf("0,5", "%f", &parsed);  // the thread's own locale is back
    // The locale has to be out of use before it is freed.
    uselocale(previous);
    freelocale(comma);
    ASSERT_FALSE(failed);
    EXPECT_EQ(p.luminousFlux, 1000.5f);
    EXPECT_EQ(parsed, 0.5f);
}

TEST(IESProfileRead, HorizontalRangeSetsTheSymmetry) {
    struct Case {
        std::vector<float> horizontal;
        uint32_t flags;
        int shift;
    };
    // For type C the last angle decides: up to 0 is axial, up to 90 a quadrant, up to 180 lateral.
    // A last angle of 270 counts only with a first of 90, and then turns the web by a quarter
    // circle. A full circle to 360 sets no flag.
    const Case cases[] = {
        {{0}, kIESAxial, 0},
        {{0, 45, 90}, kIESLateral | kIESQuadrant, 0},
        {{0, 90, 180}, kIESLateral, 0},
        {{90, 180, 270}, kIESLateral, 1},
        {{0, 90, 180, 270, 360}, 0, 0},
    };
    for (const Case& c : cases) {
        IesFile f;
        f.horizontal = c.horizontal;
        IESProfile p;
        ASSERT_FALSE(p.load(writeFile("symmetry.ies", f.text()).c_str()));
        // Masks out the type, edition and shape bits, which share the same word.
        EXPECT_EQ(p.flags & (kIESAxial | kIESLateral | kIESQuadrant), c.flags) << c.horizontal.back();
        EXPECT_EQ(p.horizontalShift, c.shift) << c.horizontal.back();
        EXPECT_FLOAT_EQ(p.horizontalShiftAngle, c.shift ? kPi / 2 : 0.0f);
    }
    // Types A and B: lateral for 0..90 only.
    for (const auto& [horizontal, lateral] :
         std::vector<std::pair<std::vector<float>, bool>>{{{0, 45, 90}, true}, {{-90, 0, 90}, false}}) {
        // Type 3 stands for both here, as types 2 and 3 take the same branch in parseStream. The
        // first angle must be 0 as well: -90..90 ends at 90 too, but already holds both sides.
        IesFile f;
        f.type = 3;
        f.vertical = {-90, 0, 90};
        f.horizontal = horizontal;
        IESProfile p;
        ASSERT_FALSE(p.load(writeFile("type_a.ies", f.text()).c_str()));
        EXPECT_EQ((p.flags & kIESLateral) != 0, lateral);
    }
}

TEST(IESProfileRead, CoarseIndexFrom113Angles) {
    // 112 is the largest count without an index and 113 the smallest with one; 400 gives 25 angles
    // to each sixteenth.
    for (const int n : {112, 113, 400}) {
        IesFile f;
        f.vertical.clear();
        for (int i = 0; i < n; ++i) f.vertical.push_back(180.0f * float(i) / float(n - 1));
        IESProfile p;
        ASSERT_FALSE(p.load(writeFile("coarse.ies", f.text()).c_str()));
        EXPECT_EQ(p.verticalIndexLength, n > 112 ? 16 : 0) << n;
        EXPECT_EQ(p.verticalAngles[0], 0.0f);
        EXPECT_EQ(p.verticalAngles[n - 1], 180.0f);
        // Without an index the block starts at the angles themselves, so the pointer below would
        // lie in front of it.
        if (n == 112) continue;
        const float* index = p.verticalAngles - 16;
        EXPECT_EQ(index[0], 180.0f);
        // Entry i is angle n x (16 - i) / 16, so the last entry is angle n / 16: number 7 for 113
        // angles, 25 for 400.
        EXPECT_EQ(index[15], p.verticalAngles[n / 16]);
        // Every coarse look-up finds the cell of the plain search.
        for (float x = -5; x < 190; x += 0.173f)
            ASSERT_EQ(findAngleIndexCoarse(index, p.verticalAngles, n, x),
                      findAngleIndex(p.verticalAngles, n, x))
                << n << " " << x;
        // Exact angles must return their own index, also where two sixteenths meet. This needs
        // distinct angles, which the even spacing gives.
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(findAngleIndexCoarse(index, p.verticalAngles, n, p.verticalAngles[i]), i);
    }
}

TEST(IESProfileRead, OpeningShapes) {
    struct Case {
        int edition;
        float w, l, h;
        int code;
        float wAfter, lAfter;
    };
    // The 2002 rules compare dimensions exactly, so equal ones use the same literal. With width
    // 0.3, length 0 and height -0.2 the height is negative, the length is 0 and width and height
    // differ: code 15, and the width turns to -0.3. In the older table the signs 0, +, - pick
    // entry [1][2][0], code 5. A NaN width counts as sign 0.
    const Case cases[] = {
        // The 2002 rules.
        {1, -0.2f, -0.2f, -0.2f, 3, -0.2f, -0.2f},
        {1, -0.2f, -0.3f, -0.2f, 9, -0.2f, 0.3f},
        {1, -0.3f, 0.6f, -0.3f, 5, -0.3f, 0.6f},
        {1, -0.3f, 0.6f, -0.2f, 12, -0.3f, 0.6f},
        {1, 0.4f, -0.3f, -0.3f, 6, 0.4f, -0.3f},
        {1, 0.4f, 0.5f, -0.3f, 13, 0.4f, 0.5f},
        {1, -0.3f, 0, -0.3f, 14, -0.3f, 0},
        {1, 0.3f, 0, -0.2f, 15, -0.3f, 0},
        {1, 0.3f, -0.5f, 0.2f, 16, 0.3f, 0.5f},
        {1, -0.3f, -0.3f, 0.2f, 4, -0.3f, -0.3f},
        {1, -0.3f, 0.5f, 0.2f, 11, -0.3f, -0.5f},
        {1, -0.3f, -0.3f, 0, 2, -0.3f, -0.3f},
        {1, -0.3f, -0.5f, 0, 7, -0.3f, 0.5f},
        {1, 0, 0, 0, 0, 0, 0},
        {1, 0.3f, -0.5f, 0, 1, 0.3f, 0.5f},
        // Older editions: the signs only, the dimensions as read.
        {0, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 1, 16, 0, 0},
        {0, 0, 1, -1, 5, 0, 1},
        {0, 1, 0, -1, 6, 1, 0},
        {0, 1, 1, -1, 0, 1, 1},
        {0, 1, -1, 1, 8, 1, -1},
        {0, 1, -1, -1, 10, 1, -1},
        {0, -1, 0, 0, 2, -1, 0},
        {0, -1, 0, -1, 3, -1, 0},
        {0, -1, 0, 1, 4, -1, 0},
        {0, -1, 1, 1, 7, -1, 1},
        {0, -1, 1, -1, 9, -1, 1},
        {0, -1, -1, 1, 0, -1, -1},
        {0, NAN, 1, 0, 1, NAN, 1},
    };
    for (const Case& c : cases) {
        IESProfile p;
        // classifyOpening takes the edition from the flags, so no file is needed.
        p.flags = uint32_t(c.edition) << kIESEditionShift | 1u;
        p.width = c.w;
        p.length = c.l;
        p.height = c.h;
        p.classifyOpening();
        EXPECT_EQ(p.shapeCode(), c.code) << c.edition << " " << c.w << " " << c.l << " " << c.h;
        // NaN compares unequal to itself, so that row can check only the code and the length.
        if (!std::isnan(c.w)) {
            EXPECT_EQ(p.width, c.wAfter) << c.code;
        }
        EXPECT_EQ(p.length, c.lAfter) << c.code;
    }
    // Read from a file: width 0 with a negative length is a width.
    IesFile f;
    // parseStream moves the length into the width before classifying. The signs are then -, 0, 0,
    // which is code 2; left in place, 0, -, 0 would give code 0. The value stays -0.3 and only the
    // flag tells that it is in feet.
    f.length = -0.3f;
    f.units = 1;
    IESProfile p;
    ASSERT_FALSE(p.load(writeFile("opening.ies", f.text()).c_str()));
    EXPECT_EQ(p.width, -0.3f);
    EXPECT_EQ(p.length, 0.0f);
    EXPECT_EQ(p.shapeCode(), 2);
    EXPECT_TRUE(p.flags & kIESFeet);
}

// ---- Sampling

IesFile quadrantFile() {
    IesFile f;
    // Four horizontal angles are the fewest for which interpolateSmooth smooths horizontally
    // instead of blending linearly.
    f.horizontal = {0, 30, 60, 90};
    f.candela.clear();
    // Horizontal is the outer loop, the order in which candela(h, v) indexes the values.
    // Horizontal 90 and vertical 90 are h = 3 and v = 2, so 30 + 4 + 1 = 35.
    for (int h = 0; h < 4; ++h)
        for (int v = 0; v < 5; ++v) f.candela.push_back(float(10 * h + v * v + 1));
    return f;
}

TEST(IESProfileSampling, QuadrantSymmetryMirrorsBothComponents) {
    IESProfile p;
    ASSERT_FALSE(p.load(writeFile("quadrant.ies", quadrantFile().text()).c_str()));
    ASSERT_TRUE(p.flags & kIESQuadrant);
    for (const int mode : {kIESBilinear, kIESSmooth}) {
        const float x = 0.48f, y = 0.6f, z = -0.64f;
        const float value = intensity(p, x, y, z, mode);
        EXPECT_GT(value, 0.0f);
        // Equal to the last bit, since the signs are dropped before the angle is computed.
        EXPECT_EQ(intensity(p, -x, y, z, mode), value) << mode;
        EXPECT_EQ(intensity(p, x, -y, z, mode), value) << mode;
        EXPECT_EQ(intensity(p, -x, -y, z, mode), value) << mode;
    }
    // On the grid both modes give the file's value over pi: +X and +Y at the horizon are
    // horizontal 0 and 90 at vertical 90 (+X must not wrap round to 360 degrees).
    for (const int mode : {kIESBilinear, kIESSmooth}) {
        EXPECT_NEAR(intensity(p, 1, 0, 0, mode), (0.0f + 4 + 1) / kPi, 1e-3f);
        // The polynomial puts +Y about 2e-6 radians past 90 degrees, so this sample lies just
        // inside the mirrored cell beyond the last angle; hence a tolerance.
        EXPECT_NEAR(intensity(p, 0, 1, 0, mode), (30.0f + 4 + 1) / kPi, 1e-3f);
    }
}

TEST(IESProfileSampling, SmoothFollowsLinearDataExactly) {
    IesFile f;
    f.vertical = {0, 30, 60, 90, 120, 150, 180};
    // Each value equals its angle, so the expected intensity is theta over pi. With one horizontal
    // angle and seven vertical ones, smooth mode smooths vertically only.
    f.candela = {0, 30, 60, 90, 120, 150, 180};
    IESProfile p;
    ASSERT_FALSE(p.load(writeFile("linear.ies", f.text()).c_str()));
    for (float theta = 5; theta < 180; theta += 17) {
        const float t = theta * kPi / 180;
        const float x = std::sin(t), z = -std::cos(t);
        EXPECT_NEAR(intensity(p, x, 0, z, kIESSmooth), theta / kPi, 0.05f) << theta;
        EXPECT_NEAR(intensity(p, x, 0, z, kIESBilinear), theta / kPi, 0.05f) << theta;
    }
}

TEST(IESProfileSampling, TypesAAndBAreDarkBeyondNinetyDegrees) {
    for (const int type : {2, 3}) {
        IesFile f;
        f.type = type;
        f.vertical = {-90, 0, 90};
        f.horizontal = {-90, 0, 90};
        IESProfile p;
        ASSERT_FALSE(p.load(writeFile("type_ab.ies", f.text()).c_str()));
        EXPECT_NEAR(intensity(p, 0, 0, -1), 100 / kPi, 1e-3f) << type;  // along the axis
        EXPECT_EQ(intensity(p, 0, 0, 1), 0.0f) << type;                 // behind it
        // The horizontal angle is atan2(0.6, -0.53), about 131 degrees, for both types, since x
        // and y are equal. Past 90 getIntensity returns 0 before it looks at the grid.
        EXPECT_EQ(intensity(p, 0.6f, 0.6f, 0.53f), 0.0f) << type;
    }
}

TEST(IESProfileSampling, LateralTypeAMirrorsTheFirstComponent) {
    IesFile f;
    f.type = 3;
    f.vertical = {-90, -45, 0, 45, 90};
    f.horizontal = {0, 30, 60, 90};
    f.candela.clear();
    for (int i = 0; i < 20; ++i) f.candela.push_back(float(i * i));
    IESProfile p;
    ASSERT_FALSE(p.load(writeFile("lateral_a.ies", f.text()).c_str()));
    ASSERT_TRUE(p.flags & kIESLateral);
    // Type 3 takes the horizontal angle from x and the vertical one from y: about 32 and 17
    // degrees, inside a cell, where smoothing runs in both directions.
    const float value = intensity(p, 0.5f, 0.3f, -0.81f, kIESSmooth);
    EXPECT_GT(value, 0.0f);
    EXPECT_EQ(intensity(p, -0.5f, 0.3f, -0.81f, kIESSmooth), value);
}

TEST(IESProfileSampling, WithoutValuesOrTypeEveryDirectionIsOne) {
    IESProfile empty;
    EXPECT_EQ(intensity(empty, 0, 0, -1), 1.0f);
    IesFile f;
    // Type 0 loads without an error, but getIntensity has no angle convention for it and returns a
    // plain 1, not divided by pi.
    f.type = 0;
    IESProfile p;
    ASSERT_FALSE(p.load(writeFile("type_0.ies", f.text()).c_str()));
    EXPECT_EQ(intensity(p, 0.3f, 0.4f, 0.866f), 1.0f);
}

TEST(IESProfileSampling, BelowTheFirstVerticalAngleTheFirstRowHolds) {
    // An uplight's web starts at 90 degrees; below it nothing is extrapolated (which would give
    // 80 cd straight down here), as above the last angle nothing is.
    IesFile f;
    f.vertical = {90, 135, 180};
    f.candela = {60, 50, 100};
    IESProfile p;
    ASSERT_FALSE(p.load(writeFile("uplight.ies", f.text()).c_str()));
    for (const int mode : {kIESBilinear, kIESSmooth}) {
        EXPECT_NEAR(intensity(p, 0, 0, -1, mode), 60 / kPi, 1e-4f) << mode;
        // acos(0.6) is about 53 degrees, still under the first angle, so it is raised to 90. With
        // three vertical angles and one horizontal, smooth mode falls back to bilinear and both
        // modes agree.
        EXPECT_NEAR(intensity(p, 0.8f, 0, -0.6f, mode), 60 / kPi, 1e-4f) << mode;
        EXPECT_NEAR(intensity(p, 0, 0, 1, mode), 100 / kPi, 1e-3f) << mode;
    }
}

TEST(IESProfileSampling, IsotropicThousandCandelaIsFourPiThousandLumens) {
    IesFile f;
    f.lumens = "-1";  // absolute photometry: the flux is the web's power
    f.candela.assign(5, 1000);
    std::unique_ptr<WinThreadManager> threads(newThreadManager());
    for (ThreadManager* manager :
         {static_cast<ThreadManager*>(nullptr), static_cast<ThreadManager*>(threads.get())}) {
        IESProfile p;
        // Must be set before the load, which already computes the integral for a file without a
        // positive flux; clear keeps the manager. The null round takes the plain loop, the other
        // the threaded one.
        p.threadManager = manager;
        ASSERT_FALSE(p.load(writeFile("isotropic.ies", f.text()).c_str()));
        // Each sample is 1000 / pi, and the mean times 4 pi x pi gives 4000 pi, about 12566
        // lumens.
        EXPECT_NEAR(p.luminousFlux, 4 * kPi * 1000, 0.5f);
        // Returns the value kept from the load, hence exact equality.
        EXPECT_EQ(p.getIntegratedLightPower(), p.luminousFlux);
        EXPECT_EQ(p.integratedPower, p.luminousFlux);
    }
    threads->terminate(0);
}

TEST(IESProfileSampling, SmoothSegmentOfCollinearPointsIsTheLine) {
    const float p0[2] = {0, 1}, p1[2] = {10, 2}, p2[2] = {20, 3}, p3[2] = {30, 4};
    // Here lambda is 10 / 40 = 0.25 and both control points fall on (15, 2.5), the middle of the
    // segment, so the curve parameter is linear in x. At x = 12.5 it is 0.25 and the result 2.25.
    for (float x = 10; x <= 20; x += 2.5f) EXPECT_NEAR(smoothSegment(p0, p1, p2, p3, x), 1 + x / 10, 1e-5f);
    // Used as both p1 and p2: a width of 0 returns before the division by it.
    const float same[2] = {10, 7};
    EXPECT_EQ(smoothSegment(p0, same, same, p3, 10), 7.0f);  // an empty segment is its start
}

}  // namespace
