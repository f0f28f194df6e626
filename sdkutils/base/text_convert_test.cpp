/*
 * Runs tables of inputs through the converters, number parsers and text helpers, and compares
 * results, lengths and written buffers with literal values. The conversion tables go through
 * toUtf16 and toUtf8, which measure first and then fill, so both modes of the converters are
 * covered. Round-trip tests feed the output of one direction into the other. Buffers and results
 * are filled with marker values beforehand, which shows what a call left alone. The CommaLocale
 * fixture changes the numeric locale of the whole process and must put "C" back, because a later
 * test expects a decimal point.
 */
#include "sdkutils/base/text_convert.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/scratch_folder_for_tests.h"
#include "sdkutils/base/string_builder.h"
#include "sdkutils/base/string_format.h"

using namespace TsUtils;

namespace {

// Measures with a null output, then converts into exactly n + 1 units. The input is passed as a C
// string, so it ends at the first NUL byte.
std::u16string toUtf16(const std::string& bytes) {
    int n = utf8ToUtf16(bytes.c_str(), nullptr, 0);
    // The fill value differs from 0, so the terminator check below passes only if the converter
    // wrote one.
    std::u16string out(static_cast<size_t>(n) + 1, u'\xFFFF');
    EXPECT_EQ(utf8ToUtf16(bytes.c_str(), out.data(), n + 1), n);
    EXPECT_EQ(out[static_cast<size_t>(n)], 0);
    out.resize(static_cast<size_t>(n));
    return out;
}

// The same steps in bytes, with 0x7F as the filler.
std::string toUtf8(const std::u16string& units) {
    int n = utf16ToUtf8(units.c_str(), nullptr, 0);
    std::string out(static_cast<size_t>(n) + 1, '\x7F');
    EXPECT_EQ(utf16ToUtf8(units.c_str(), out.data(), n + 1), n);
    EXPECT_EQ(out[static_cast<size_t>(n)], 0);
    out.resize(static_cast<size_t>(n));
    return out;
}

}  // namespace

// An escaped byte b shows up as the pair 0xDBC0, 0xDC00 + b, so 0xFF gives 0xDBC0 0xDCFF. The
// "escape range" bytes decode to U+100041, which is reserved for escapes, and so become four
// escaped bytes. An encoded surrogate is accepted and stays one unit.
TEST(Utf8ToUtf16, ValidAndInvalidSequences) {
    struct Case {
        const char* name;
        std::string bytes;
        std::u16string units;
    } cases[] = {
        {"ascii", "Az/", u"Az/"},
        {"two bytes", "\xC3\xA9", u"\u00E9"},
        {"three bytes", "\xE2\x82\xAC", u"\u20AC"},
        {"four bytes", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"highest", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"invalid byte", "\x41\xFF\x42", {0x41, 0xDBC0, 0xDCFF, 0x42}},
        {"overlong slash", "\xC0\xAF", {0xDBC0, 0xDCC0, 0xDBC0, 0xDCAF}},
        {"overlong three", "\xE0\x80\xAF", {0xDBC0, 0xDCE0, 0xDBC0, 0xDC80, 0xDBC0, 0xDCAF}},
        {"escape range",
         "\xF4\x80\x81\x81",
         {0xDBC0, 0xDCF4, 0xDBC0, 0xDC80, 0xDBC0, 0xDC81, 0xDBC0, 0xDC81}},
        {"above U+10FFFF",
         "\xF4\x90\x80\x80",
         {0xDBC0, 0xDCF4, 0xDBC0, 0xDC90, 0xDBC0, 0xDC80, 0xDBC0, 0xDC80}},
        {"lone continuation", "\x80x", {0xDBC0, 0xDC80, 'x'}},
        // The lead and the continuations read so far are escaped; the next byte starts anew.
        {"cut sequence", "\xE2\x82x", {0xDBC0, 0xDCE2, 0xDBC0, 0xDC82, 'x'}},
        {"cut at the end", "a\xF0\x9F", {'a', 0xDBC0, 0xDCF0, 0xDBC0, 0xDC9F}},
        {"encoded surrogate", "\xED\xA0\x80", {0xD800}},
        {"six-byte form",
         "\xFC\x84\x80\x80\x80\x80",
         {0xDBC0, 0xDCFC, 0xDBC0, 0xDC84, 0xDBC0, 0xDC80, 0xDBC0, 0xDC80, 0xDBC0, 0xDC80, 0xDBC0, 0xDC80}},
        {"empty", "", u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toUtf16(c.bytes), c.units) << c.name;
        EXPECT_EQ(utf8ToUtf16(c.bytes.c_str(), nullptr, 0), static_cast<int>(c.units.size())) << c.name;
    }
}

// In "high then high" the first 0xD800 has no partner and is encoded alone; 0xD801 0xDC00 then
// form U+10400. "escaped ascii" shows that this direction also turns U+100041 into a plain "A",
// although utf8ToUtf16 does not escape a valid ASCII byte.
TEST(Utf16ToUtf8, PairsLoneSurrogatesAndEscapedBytes) {
    struct Case {
        const char* name;
        std::u16string units;
        // Some literals are split because a hex escape takes in every hex digit after it: "\x80a"
        // would be read as one escape.
        std::string bytes;
    } cases[] = {
        {"ascii", u"Az", "Az"},
        {"bmp", u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
        {"pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
        {"lone high", {0xD800}, "\xED\xA0\x80"},
        {"lone low",
         {0xDC00, 'a'},
         "\xED\xB0\x80"
         "a"},
        {"high then high", {0xD800, 0xD801, 0xDC00}, "\xED\xA0\x80\xF0\x90\x90\x80"},
        {"escaped byte", {0xDBC0, 0xDCFF}, "\xFF"},
        {"escaped ascii", {0xDBC0, 0xDC41}, "A"},
        {"U+1000FF is escaped, U+100100 is not", {0xDBC0, 0xDD00}, "\xF4\x80\x84\x80"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toUtf8(c.units), c.bytes) << c.name;
        EXPECT_EQ(utf16ToUtf8(c.units.c_str(), nullptr, 0), static_cast<int>(c.bytes.size())) << c.name;
    }
}

TEST(UtfConversion, AnyByteStringSurvivesTheRoundTrip) {
    // The samples mix stray and cut sequences, an overlong form, a code point from the escape
    // range, an encoded surrogate, a five-byte form and ordinary text.
    const std::string samples[] = {
        "\x41\xFF\x42",
        "\xC0\xAF",
        "\xF4\x80\x81\x81",
        "\xED\xA0\x80",
        "caf\xC3\xA9 \xF0\x9F\x98\x80",
        "\xE2\x82",
        "\xFE\xFF\x80\xBF",
        "\xF8\x88\x80\x80\x80",
    };
    for (const std::string& s : samples) EXPECT_EQ(toUtf8(toUtf16(s)), s);

    // Every byte value after every lead byte.
    for (int lead = 1; lead < 256; ++lead) {
        // Both loops start at 1 because a NUL would end the text. Steps of 7 still reach ASCII,
        // continuation and lead bytes.
        for (int next = 1; next < 256; next += 7) {
            // The trailing z shows that decoding finds its place again after an invalid pair.
            std::string s = {static_cast<char>(lead), static_cast<char>(next), 'z'};
            ASSERT_EQ(toUtf8(toUtf16(s)), s) << lead << " " << next;
        }
    }
}

// The strict reading the object names and the paths share: no overlong form, no surrogate,
// nothing above U+10FFFF, nothing cut short.
TEST(Utf8Check, OnlyWellFormedSequencesCount) {
    // The two expectations are independent: "ok \xE9" starts with a one-byte character, yet the
    // text as a whole is not UTF-8. The text with a NUL is built with its length, as the literal
    // alone would end at "a".
    const struct {
        std::string text;
        bool utf8;
        int firstLength;  // of the sequence at the start
    } cases[] = {
        {"", true, 0},
        {"plain", true, 1},
        {"\xC3\xA9t\xC3\xA9", true, 2},
        {"\xE2\x82\xAC", true, 3},
        {"\xF0\x9F\x98\x80", true, 4},
        {"\xF4\x8F\xBF\xBF", true, 4},       // U+10FFFF
        {std::string("a\0b", 3), true, 1},   // a NUL is a character of its own
        {"\xE9", false, 0},                  // Latin-1
        {"\xC0\xAF", false, 0},              // overlong
        {"\xE0\x80\xAF", false, 0},          // overlong
        {"\xED\xA0\x80", false, 0},          // a surrogate
        {"\xF4\x90\x80\x80", false, 0},      // above U+10FFFF
        {"\xE2\x82", false, 0},              // cut short
        {"\x80", false, 0},                  // a continuation alone
        {"\xF8\x88\x80\x80\x80", false, 0},  // five bytes
        {"ok \xE9", false, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isUtf8(c.text), c.utf8) << ::testing::PrintToString(c.text);
        char32_t code = 0;
        EXPECT_EQ(utf8SequenceLength(c.text.data(), c.text.size(), code), c.firstLength)
            << ::testing::PrintToString(c.text);
    }
    char32_t code = 0;
    // Also checks the decoded value, which the table leaves out.
    ASSERT_EQ(utf8SequenceLength("\xF0\x9F\x98\x80", 4, code), 4);
    EXPECT_EQ(code, char32_t(0x1F600));
    EXPECT_EQ(utf8SequenceLength("\xF0\x9F\x98\x80", 3, code), 0) << "the size ends it";
}

// A path's bytes that are not UTF-8 travel as lone surrogates and come back as themselves.
TEST(PathText, EveryByteOfAPathComesBack) {
    // The byte 0xE9 becomes the single unit 0xDCE9, not the pair starting with 0xDBC0 that
    // utf8ToUtf16 would give.
    EXPECT_EQ(utf16FromPathBytes("/m/caf\xE9"), std::u16string(u"/m/caf\xDCE9"));
    // Well-formed sequences get no escape: two bytes give one unit and four bytes give a pair.
    EXPECT_EQ(utf16FromPathBytes("\xC3\xA9\xF0\x9F\x98\x80"), std::u16string(u"\u00E9\U0001F600"));
    EXPECT_EQ(pathBytesFromUtf16(u"/m/caf\xDCE9"), "/m/caf\xE9");
    EXPECT_EQ(pathBytesFromUtf16(std::u16string(1, char16_t(0xD800)) + u"x"), "?x")
        << "a lone surrogate that is no escape";
    for (int lead = 1; lead < 256; ++lead)
        for (int next = 1; next < 256; next += 5) {
            // The slash in front and the z behind show that neighbours of an invalid byte are
            // kept.
            const std::string bytes = {'/', char(lead), char(next), 'z'};
            ASSERT_EQ(pathBytesFromUtf16(utf16FromPathBytes(bytes)), bytes) << lead << " " << next;
        }
}

// Only the escapes of bytes that are not UTF-8 (U+DC80 to U+DCFF) turn into Latin-1; the
// surrogates either side of them and the text's own characters stay.
TEST(PathText, EscapedBytesReadAsLatin1) {
    std::u16string text = u"caf\xDCE9 \xDC80\xDCFF \xDC7F\xDD00 \u00E9";
    pathBytesAsLatin1(text.data(), text.size());
    EXPECT_EQ(text, std::u16string(u"caf\u00E9 \u0080\u00FF \xDC7F\xDD00 \u00E9"));
}

TEST(UtfConversion, StopsWhenTheOutputIsFull) {
    char16_t wide[8];
    // Single units may fill the output to its end, leaving no room for a terminator.
    std::memset(wide, 0x55, sizeof wide);
    // The c is refused once two units are written, and no terminator follows. The third unit keeps
    // the marker 0x5555, which shows that nothing was written past the size.
    EXPECT_EQ(utf8ToUtf16("abc", wide, 2), 2);
    EXPECT_EQ(wide[0], u'a');
    EXPECT_EQ(wide[1], u'b');
    EXPECT_EQ(wide[2], 0x5555);
    // A pair needs two units and a terminator.
    EXPECT_EQ(utf8ToUtf16("a\xF0\x9F\x98\x80z", wide, 3), 1);
    // The pair was refused as 1 + 2 >= 3, so the free place after the a takes the terminator.
    EXPECT_EQ(wide[1], 0);
    // One more unit of room is enough: the a, the pair and a terminator fill all four.
    EXPECT_EQ(utf8ToUtf16("a\xF0\x9F\x98\x80", wide, 4), 3);
    EXPECT_EQ(wide[3], 0);
    // With a z after the pair, the same four units are full and the z takes the last place instead
    // of a terminator.
    EXPECT_EQ(utf8ToUtf16("a\xF0\x9F\x98\x80z", wide, 4), 4);
    EXPECT_EQ(wide[3], u'z');
    // An escaped byte is a pair as well.
    EXPECT_EQ(utf8ToUtf16("a\xFF", wide, 3), 1);
    // A size of 0 returns before anything is written, so the a from the call above is still there.
    EXPECT_EQ(utf8ToUtf16("x", wide, 0), 0);
    EXPECT_EQ(wide[0], u'a');

    char narrow[8];
    std::memset(narrow, 'Q', sizeof narrow);
    EXPECT_EQ(utf16ToUtf8(u"abc", narrow, 2), 2);
    EXPECT_EQ(narrow[2], 'Q');
    // The a takes one byte, and 1 + 3 >= 4 refuses the euro sign whole rather than cutting it.
    EXPECT_EQ(utf16ToUtf8(u"a\u20AC", narrow, 4), 1);  // three bytes and a NUL do not fit in 3
    EXPECT_STREQ(narrow, "a");
    EXPECT_EQ(utf16ToUtf8(u"a\u20AC", narrow, 5), 4);
    EXPECT_STREQ(narrow, "a\xE2\x82\xAC");
    const char16_t escaped[] = {'a', 0xDBC0, 0xDCFF, 0};
    EXPECT_EQ(utf16ToUtf8(escaped, narrow, 2), 2);  // the restored byte is a single byte
    EXPECT_EQ(static_cast<unsigned char>(narrow[1]), 0xFF);
}

TEST(UtfConverter, ConvertsOnceFromEitherSide) {
    // The last byte is invalid on purpose, so the conversion has to carry an escape.
    UtfConverter fromUtf8("caf\xC3\xA9\xFF");
    const char16_t* wide = fromUtf8.wide();
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::u16string(wide), (std::u16string{'c', 'a', 'f', 0xE9, 0xDBC0, 0xDCFF}));
    // Six units and the terminator: the two-byte character shrinks to one unit while the escaped
    // byte grows to two. The byte count below is 7 as well, by coincidence of this text.
    EXPECT_EQ(fromUtf8.wideSize(), 7);
    EXPECT_EQ(fromUtf8.utf8Size(), 7);
    // The same pointer shows that the second call reuses the first result.
    EXPECT_EQ(fromUtf8.wide(), wide);
    EXPECT_EQ(fromUtf8.toCharString(), "caf\xC3\xA9\xFF");

    UtfConverter fromWide(u"\u20AC1");
    EXPECT_STREQ(fromWide.utf8(),
                 "\xE2\x82\xAC"
                 "1");
    // Three bytes for the euro sign, one for the digit and one for the terminator.
    EXPECT_EQ(fromWide.utf8Size(), 5);
    EXPECT_EQ(fromWide.wideSize(), 3);

    // The cast picks a constructor; a bare nullptr would fit both the char and the char16_t one.
    UtfConverter none(static_cast<const char*>(nullptr));
    EXPECT_EQ(none.wide(), nullptr);
    EXPECT_EQ(none.utf8(), nullptr);
    EXPECT_EQ(none.toCharString().ptr(), nullptr);
}

// Blanks are skipped in front but not behind, so "42 " gives 0. Values past 32 bits give 0 too
// instead of being clamped to the limit.
TEST(NumberParsers, StringToInt) {
    struct Case {
        const char* text;
        int expected;
    } cases[] = {
        {" 42", 42},
        {"\t\r\n 42", 42},
        {"42 ", 0},
        {"4a", 0},
        {"-7", -7},
        {"+7", 7},
        {"", 0},
        {"-", 0},
        {"  ", 0},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", 0},
        {"99999999999999999999", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(stringToInt(c.text), c.expected) << '"' << c.text << '"';
    EXPECT_EQ(stringToInt(nullptr), 0);
}

// Unlike stringToInt, this one refuses leading blanks and reports failure separately from a zero.
TEST(NumberParsers, ParseInt32) {
    struct Case {
        const char* text;
        bool ok;
        int32_t value;
    } cases[] = {
        {"0", true, 0},
        {"+12", true, 12},
        {"-12", true, -12},
        {"2147483647", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {" 12", false, 0},
        {"12 ", false, 0},
        {"", false, 0},
        {"+", false, 0},
        {"1e3", false, 0},
        {"0x10", false, 0},
    };
    for (const Case& c : cases) {
        // The marker 777 has to survive a failed parse, since the result may be written only on
        // success.
        int32_t result = 777;
        EXPECT_EQ(parseInt32(&result, c.text), c.ok ? 1 : 0) << c.text;
        EXPECT_EQ(result, c.ok ? c.value : 777) << c.text;
    }
}

// The attribute parsers of the EXR header text and of the typed attributes read numbers by
// these rules alike.
TEST(NumberParsers, IntegerAndDecimalTexts) {
    // The tests look at permitted characters, not at number syntax. So "1-2+3" passes as a
    // decimal, while "1E5" fails because the upper-case E is not in the set and ".5" fails because
    // a point may not come first.
    struct Case {
        const char* text;
        bool integer, decimal;
    } cases[] = {
        {"0", true, true},     {"-12", true, true},   {"+7", true, true},     {"-", true, true},
        {"1e-5", false, true}, {"-2.5", false, true}, {"2.", false, true},    {"1-2+3", false, true},
        {"", false, false},    {".5", false, false},  {"1E5", false, false},  {"nan", false, false},
        {" 1", false, false},  {"1 ", false, false},  {"0x10", false, false}, {"e5", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isIntegerText(c.text), c.integer) << '"' << c.text << '"';
        EXPECT_EQ(isDecimalText(c.text), c.decimal) << '"' << c.text << '"';
    }
    EXPECT_FALSE(isIntegerText(nullptr));
    EXPECT_FALSE(isDecimalText(nullptr));
}

// Base 0 reads "017" as octal 15 and "19" as decimal, while "08" is taken as octal and fails at
// the 8. "0x" has no digit after the prefix and fails as well. In base 36 each z is worth 35.
// Signs are refused in every base tried here.
TEST(NumberParsers, ParseUInt32) {
    struct Case {
        const char* text;
        int base;
        bool ok;
        uint32_t value;
    } cases[] = {
        {"4294967295", 10, true, UINT32_MAX},
        {"4294967296", 10, false, 0},
        {"0x1F", 0, true, 31},
        {"017", 0, true, 15},
        {"0", 0, true, 0},
        {"19", 0, true, 19},
        {"08", 0, false, 0},
        {"0x", 0, false, 0},
        {"ff", 16, true, 255},
        {"0xff", 16, true, 255},
        {"zz", 36, true, 35 * 36 + 35},
        {"101", 2, true, 5},
        {"102", 2, false, 0},
        {"ff", 10, false, 0},
        {"-1", 10, false, 0},
        {"+1", 10, false, 0},
        {" 1", 16, false, 0},
        {"-1", 16, false, 0},
        {"", 16, false, 0},
        {"1", 1, false, 0},
        {"1", 37, false, 0},
        {"12x", 10, false, 0},
        {"FFFFFFFFF", 16, false, 0},
    };
    for (const Case& c : cases) {
        uint32_t result = 777;
        EXPECT_EQ(parseUInt32(&result, c.text, c.base), c.ok ? 1 : 0) << c.text << " base " << c.base;
        EXPECT_EQ(result, c.ok ? c.value : 777u) << c.text << " base " << c.base;
    }
}

// The size cases show which end is kept: -12345 in 4 bytes gives "345", the last digits without
// the sign. Outside base 10 a negative value prints its magnitude, so -255 is "FF" in base 16. A
// size of 1 leaves room for the terminator alone.
TEST(NumberParsers, IntToString) {
    struct Case {
        int64_t value;
        int base, size;
        const char* expected;
        int length;
    } cases[] = {
        {-255, 16, 16, "FF", 2},    {-255, 10, 16, "-255", 4}, {255, 2, 5, "1111", 4},
        {255, 2, 9, "11111111", 8}, {0, 10, 2, "0", 1},        {0, 10, 1, "", 0},
        {123456, 10, 4, "456", 3},  {-12345, 10, 4, "345", 3}, {48879, 16, 8, "BEEF", 4},
        {10, 1, 8, "", 0},          {10, 17, 8, "", 0},        {INT64_MIN, 16, 32, "8000000000000000", 16},
    };
    for (const Case& c : cases) {
        char buf[40];
        // The filler makes a missing terminator visible: the comparison below would run on into
        // the x characters.
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(intToString(c.value, buf, c.base, c.size), c.length) << c.value << " base " << c.base;
        EXPECT_STREQ(buf, c.expected) << c.value << " base " << c.base;
    }
    char untouched = 'q';
    // A size of 0 must not write even the terminator, so a single char serves as the buffer.
    EXPECT_EQ(intToString(5, &untouched, 10, 0), 0);
    EXPECT_EQ(untouched, 'q');
}

TEST(NumberParsers, StringToDoubleC) {
    char* end = nullptr;
    EXPECT_DOUBLE_EQ(stringToDoubleC("1.25xyz", &end), 1.25);
    EXPECT_STREQ(end, "xyz");
    // strtod skips leading blanks itself, unlike parseInt32.
    EXPECT_DOUBLE_EQ(stringToDoubleC(" -2e3", &end), -2000.0);
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread writes its own element and the vector does
    // not reallocate under them.
    std::vector<double> results(4);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&results, t] { results[t] = stringToDoubleC("0.125", nullptr); });
    for (auto& t : threads) t.join();
    for (double r : results) EXPECT_DOUBLE_EQ(r, 0.125);
    // A null text also sets end to null, replacing the pointer left by the call above.
    EXPECT_EQ(stringToDoubleC(nullptr, &end), 0.0);
    EXPECT_EQ(end, nullptr);
}

namespace {

// A process locale with a decimal comma, built with localedef from a character map and a
// definition of our own, so that no locale data of the machine is needed.
class CommaLocale : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        m_dir = std::filesystem::path(kxos::scratchBase()) / ("kx_locale_" + std::to_string(getpid()));
        std::filesystem::create_directories(m_dir);
        // Each stream is a temporary that closes at the end of its statement, so both files are
        // complete before localedef reads them.
        std::ofstream(m_dir / "mini.cm")
            << "<code_set_name> KXMINI\n<comment_char> %\n<escape_char> /\n"
               "CHARMAP\n<U002C> /x2c COMMA\n<U002E> /x2e FULL STOP\nEND CHARMAP\n";
        std::ofstream(m_dir / "comma.src") << "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"\"\n"
                                              "grouping -1\nEND LC_NUMERIC\n";
        // The single quotes keep paths with blanks in one piece for the shell, and the redirection
        // drops the tool's warnings.
        std::string command = "localedef -c -f '" + (m_dir / "mini.cm").string() + "' -i '" +
                              (m_dir / "comma.src").string() + "' '" + (m_dir / "kx_comma").string() +
                              "' >/dev/null 2>&1";
        // localedef reports the categories left undefined with exit status 1.
        (void)std::system(command.c_str());
        // Must be set before setlocale, which searches this folder for the locale's name.
        setenv("LOCPATH", m_dir.c_str(), 1);
        // A null result means that the locale could not be loaded, whatever the reason. It is the
        // real test of success here, as the exit status of localedef is ignored.
        m_active = std::setlocale(LC_NUMERIC, "kx_comma") != nullptr;
    }
    // Goes back to "C" so that later tests in this process see a decimal point again. The
    // error_code form of remove_all reports a failure without throwing.
    void TearDown() override {
        std::setlocale(LC_NUMERIC, "C");
        unsetenv("LOCPATH");
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    std::filesystem::path m_dir;
    bool m_active = false;
};

}  // namespace

TEST_F(CommaLocale, NumbersIgnoreTheProcessLocale) {
    if (!m_active) GTEST_SKIP() << "localedef could not make a test locale";
    char plain[16];
    std::snprintf(plain, sizeof plain, "%.1f", 1.5);
    // Without this check the tests below could pass under a point locale and prove nothing.
    ASSERT_STREQ(plain, "1,5");  // the process locale really is in force

    char* end = nullptr;
    EXPECT_DOUBLE_EQ(stringToDoubleC("2.5", &end), 2.5);
    // An empty rest shows that the whole text was read; with a decimal comma in force, parsing
    // would stop at the point.
    EXPECT_STREQ(end, "");
    char buf[32];
    EXPECT_EQ(formatString(buf, sizeof buf, "%.2f", 0.5), 4);
    EXPECT_STREQ(buf, "0.50");
    formatLargeNumber(buf, sizeof buf, 1500, kLargeNumberBinary);
    // 1500 / 1024 is about 1.465, printed with two decimals.
    EXPECT_STREQ(buf, "1.46 K");
    StringBuilder b(16, 0.0f);
    b.appendFloat(1.5);
    b.appendFormat(" %g", 0.25);
    EXPECT_STREQ(b.c_str(), "1.500000 0.25");
    // The one helper that asks for the process locale's decimal point.
    localizeDecimalPoint("3.75", buf, sizeof buf);
    EXPECT_STREQ(buf, "3,75");
    std::snprintf(plain, sizeof plain, "%.1f", 1.5);
    EXPECT_STREQ(plain, "1,5");  // the scopes put the thread's locale back
}

// The set "/\\" is two characters, a slash and a backslash. kContainsAll needs both in the text,
// so "a/b" fails, while kContainsOnly permits nothing else, so "/a" fails. The 0xE9 case covers
// bytes that are negative where char is signed, and mode 7 stands for an unknown mode, which gives
// false.
TEST(TextTests, ContainsChars) {
    struct Case {
        const char* text;
        const char* set;
        int mode;
        bool expected;
    } cases[] = {
        {"a/b", "/\\", kContainsAny, true},
        {"a-b", "/\\", kContainsAny, false},
        {"a/b\\", "/\\", kContainsAll, true},
        {"a/b", "/\\", kContainsAll, false},
        {"ab", "/\\", kContainsNone, true},
        {"a/b", "/\\", kContainsNone, false},
        {"//\\", "/\\", kContainsOnly, true},
        {"/a", "/\\", kContainsOnly, false},
        {"", "/", kContainsAny, false},
        {"", "/", kContainsAll, false},
        {"", "/", kContainsNone, true},
        {"", "/", kContainsOnly, true},
        {"abc", "", kContainsAny, false},
        {"abc", "", kContainsOnly, true},
        {"\xE9t\xE9", "\xE9", kContainsAny, true},
        {"abc", "a", 7, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(containsChars(c.text, c.set, c.mode), c.expected) << c.text << " mode " << c.mode;
    // A null text counts as an empty one.
    EXPECT_TRUE(containsChars(nullptr, "a", kContainsNone));
    EXPECT_FALSE(containsChars(nullptr, "a", kContainsAny));
}

// In the C literal "\\*" the pattern is a backslash and a star, so it matches a star and nothing
// else. Both "!" and "^" negate a bracket set. With case ignored, the range "[A-C]" takes a
// lower-case b too.
TEST(TextTests, WildcardMatchFollowsShellRules) {
    struct Case {
        const char* pattern;
        const char* text;
        bool caseSensitive;
        bool expected;
    } cases[] = {
        {"*.exr", "beauty.exr", true, true},
        {"*.exr", "beauty.EXR", true, false},
        {"*.exr", "beauty.EXR", false, true},
        {"frame_??.png", "frame_01.png", true, true},
        {"frame_??.png", "frame_1.png", true, false},
        {"[a-c]x", "bx", true, true},
        {"[!a-c]x", "bx", true, false},
        {"[^a-c]x", "dx", true, true},
        {"\\*", "*", true, true},
        {"\\*", "a", true, false},
        {"[A-C]*", "b.txt", false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wildcardMatch(c.pattern, c.text, c.caseSensitive), c.expected)
            << c.pattern << " " << c.text;
}

TEST(TextTests, SanitizeIdentifierAndLocalizeDecimalPoint) {
    char out[32];
    sanitizeIdentifier("Diffuse (1).x", out, sizeof out);
    // The blank, both brackets and the point each give one underscore, and neighbouring ones are
    // not merged.
    EXPECT_STREQ(out, "Diffuse__1__x");
    sanitizeIdentifier("caf\xC3\xA9_9", out, sizeof out);
    // Two underscores come from the two bytes of the accented letter and the third was in the text
    // already.
    EXPECT_STREQ(out, "caf___9");
    sanitizeIdentifier("abcdef", out, 4);
    // Four bytes hold three characters and the terminator.
    EXPECT_STREQ(out, "abc");
    sanitizeIdentifier(nullptr, out, sizeof out);
    EXPECT_STREQ(out, "");

    // The process runs in the "C" locale here: the point is ".".
    localizeDecimalPoint("1,5", out, sizeof out);
    EXPECT_STREQ(out, "1.5");
    localizeDecimalPoint("2.5,0", out, sizeof out);
    // The first separator is a point already and is replaced by itself; the comma after it is not
    // touched.
    EXPECT_STREQ(out, "2.5,0");
    localizeDecimalPoint("42", out, sizeof out);
    EXPECT_STREQ(out, "42");
    localizeDecimalPoint("1234,5", out, 4);
    // The output is full before the separator is reached, so this is plain truncation.
    EXPECT_STREQ(out, "123");
}
