/*
 * Checks the number readers against tables of text, expected answer, value and end position.
 * runCases() drives one reader over such a table, and the tests differ mainly in table and reader;
 * the test of doubles also switches the process locale around its run. The end position is
 * compared for failures too, which pins down the difference between no digits (0) and overflow
 * (after the digits).
 */
#include "sources/VerrinLib/io/text_parse.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <type_traits>

namespace {

namespace Parse = Verrin::TextParse;

Verrin::StringView viewOf(const std::u16string& s) {
    return Verrin::StringView(s.data(), static_cast<int>(s.size()));
}

// Runs a reader on each case's text from position 0: its answer, the position afterwards and,
// when it read, the value.
template <class Case, std::size_t N, class Read>
void runCases(const Case (&cases)[N], Read read) {
    for (const Case& c : cases) {
        const std::u16string text(c.text);
        SCOPED_TRACE(std::string(text.begin(), text.end()));
        int32_t pos = 0;
        std::remove_const_t<decltype(c.value)> value{};
        EXPECT_EQ(read(viewOf(text), pos, value), c.ok);
        EXPECT_EQ(pos, c.end);
        // A failed read has no value to compare, so the 0 in those table rows is only a filler.
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST(TextParse, IntegersTakeASignAndFailOnOverflow) {
    const struct {
        const char16_t* text;
        bool ok;
        int64_t value;
        int32_t end;  // the position afterwards
    } cases[] = {
        {u"+12 ", true, 12, 3},
        {u"-12x", true, -12, 3},
        {u"9223372036854775807", true, INT64_MAX, 19},
        {u"-9223372036854775808", true, INT64_MIN, 20},
        {u"9223372036854775808", false, 0, 19},
        {u"99999999999999999999999", false, 0, 23},
        {u"+", false, 0, 0},
        {u" 1", false, 0, 0},
        {u"abc", false, 0, 0},
    };
    runCases(cases, Parse::readInt64);
    int32_t pos = 0;
    uint64_t u = 0;
    const std::u16string minus(u"-1");
    // Only a plus is accepted as a sign here, so the minus stands where a digit must be.
    EXPECT_FALSE(Parse::readUInt64(viewOf(minus), pos, u));
}

TEST(TextParse, DoublesInTheDecimalFormsOnly) {
    // A locale whose decimal mark is a comma must not change what reads.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    // Null means the locale is not installed; the current one then stays in force and the table
    // still runs.
    const bool commaLocale = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    const struct {
        const char16_t* text;
        bool ok;
        double value;
        int32_t end;
    } cases[] = {
        {u"1.5", true, 1.5, 3}, {u".5", true, 0.5, 2},      {u"5.", true, 5.0, 2},  {u"1e5", true, 1e5, 3},
        {u"1,5", true, 1.0, 1}, {u"-.25e+2", true, -25, 7}, {u"2e+", true, 2.0, 1}, {u"0x1p3", true, 0.0, 1},
        {u"inf", false, 0, 0},  {u"nan", false, 0, 0},      {u".", false, 0, 0},    {u"1e999", false, 0, 5},
    };
    runCases(cases, Parse::readDouble);
    // The locale is process-wide, so it is put back for later tests. previous is a copy because a
    // further setlocale() may overwrite the string returned earlier.
    std::setlocale(LC_NUMERIC, previous.c_str());
    if (!commaLocale) GTEST_LOG_(INFO) << "de_DE.UTF-8 is not installed; read under the current locale only";
}

TEST(TextParse, HexWithOrWithoutPrefix) {
    const struct {
        const char16_t* text;
        bool ok;
        uint64_t value;
        int32_t end;
    } cases[] = {
        {u"0xff", true, 0xff, 4},
        {u"FF", true, 0xff, 2},
        {u"0x", true, 0, 1},
        {u"g", false, 0, 0},
        {u"0x0000000000000000", true, 0, 18},
        {u"10000000000000000", false, 0, 17},
    };
    runCases(cases, Parse::readHex);
}

}  // namespace
