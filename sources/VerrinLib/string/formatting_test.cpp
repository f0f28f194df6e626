/*
 * Pins the exact text of each formatting function under fixed number punctuation, so that the
 * results do not depend on the machine's locale. Small provider functions describe the locales,
 * and a scoped guard installs one of them for the length of a test or block. Expected strings
 * concentrate on boundaries: rounding ties, unit changes, sign placement and extreme integers. The
 * timestamp test reads the real clock and therefore checks lengths and separators only.
 */
#include "sources/VerrinLib/string/formatting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "sources/VerrinLib/locale.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::units;
using Verrin::String;
using Verrin::TimestampFormat;
namespace Str = Verrin::Str;
namespace Detail = Verrin::Detail;

// Grouping sizes are character values, so the string holds the number 3 and not the digit '3'.
Detail::NumberPunctuation pointComma() { return {u'.', u',', String(u"\x03"), false}; }
Detail::NumberPunctuation commaPoint() { return {u',', u'.', String(u"\x03"), false}; }
// An empty grouping string turns separators off for both floating-point and integer values.
Detail::NumberPunctuation ungrouped() { return {u'.', u',', String(), false}; }
// Indian-style grouping: three on the right, then twos.
Detail::NumberPunctuation threeThenTwo() { return {u'.', u',', String(u"\x03\x02"), false}; }

// The punctuation the formatting sees, for one test.
class Punctuation {
public:
    // The provider is process-wide state, so two guards must not overlap in one scope.
    explicit Punctuation(Detail::NumberPunctuationProvider provider) {
        Detail::setNumberPunctuationProvider(provider);
    }
    // Runs on each way out of the scope, so a chosen locale does not leak into the next test.
    ~Punctuation() { Detail::setNumberPunctuationProvider(nullptr); }
};

TEST(Formatting, DecimalsUnderPointComma) {
    const Punctuation p(pointComma);
    EXPECT_EQ(units(Str::getFormatted(1234.5678, 2)), u"1,234.57");
    // With no decimals the point disappears as well, and .5678 rounds the integer up.
    EXPECT_EQ(units(Str::getFormatted(1234.5678, 0)), u"1,235");
    EXPECT_EQ(units(Str::getFormatted(-1234567.5, 1)), u"-1,234,567.5");
    EXPECT_EQ(units(Str::getFormatted(0.125, 2)), u"0.13");  // halves away from zero
    EXPECT_EQ(units(Str::getFormatted(-0.125, 2)), u"-0.13");
    // Three digits fill one group exactly and must not get a leading separator.
    EXPECT_EQ(units(Str::getFormatted(999.0, 0)), u"999");
    EXPECT_EQ(units(Str::getFormattedWithoutTrailingZeros(2.0, 1)), u"2");
    EXPECT_EQ(units(Str::getFormattedWithoutTrailingZeros(2.5, 1)), u"2.5");
    // The zeros of an integer are not trailing decimals and must stay.
    EXPECT_EQ(units(Str::getFormattedWithoutTrailingZeros(100.0, 0)), u"100");
    EXPECT_EQ(units(Str::getFormattedWithoutTrailingZeros(1.50, 3)), u"1.5");
}

TEST(Formatting, DecimalsUnderOtherLocales) {
    {
        // Each block ends its guard before the next one installs another provider.
        const Punctuation p(commaPoint);
        EXPECT_EQ(units(Str::getFormatted(1234.5678, 2)), u"1.234,57");
        // The text is "1.234,00" before stripping; only the comma counts as the decimal point, so
        // the grouping dot survives.
        EXPECT_EQ(units(Str::getFormattedWithoutTrailingZeros(1234.0, 2)), u"1.234");
        EXPECT_EQ(units(Str::getFormattedWithoutTrailingZeros(1000.0, 0)), u"1.000");
        EXPECT_EQ(units(Str::getFormatted(uint64_t{1234567})), u"1.234.567");
        EXPECT_EQ(units(Str::getFormattedMemorySize(1536)), u"1,5 kB");
        // Durations take the decimal point from the locale, while the separator comes from the
        // caller.
        EXPECT_EQ(units(Str::getTime(3723456, ':', 2)), u"1:02:03,45");
    }
    {
        const Punctuation p(ungrouped);
        EXPECT_EQ(units(Str::getFormatted(1234567.25, 2)), u"1234567.25");
        EXPECT_EQ(units(Str::getFormatted(uint64_t{1234567})), u"1234567");
    }
    {
        const Punctuation p(threeThenTwo);
        // From the right the sizes are 3, 2, 2, and the remaining 1 stands alone.
        EXPECT_EQ(units(Str::getFormatted(12345678.0, 0)), u"1,23,45,678");
        EXPECT_EQ(units(Str::getFormatted(uint64_t{12345678})), u"12,345,678");  // integers: always threes
    }
}

TEST(Formatting, Integers) {
    const Punctuation p(pointComma);
    EXPECT_EQ(units(Str::getFormatted(uint64_t{0})), u"0");
    EXPECT_EQ(units(Str::getFormatted(uint64_t{999})), u"999");
    EXPECT_EQ(units(Str::getFormatted(uint64_t{1234567})), u"1,234,567");
    // The largest value below the switch to millions.
    EXPECT_EQ(units(Str::getFormatted(uint64_t{99999999})), u"99,999,999");
    EXPECT_EQ(units(Str::getFormatted(uint64_t{123456789})), u"123 M");
    // 18446744073709551615 divided by a million leaves 14 digits, which are still grouped.
    EXPECT_EQ(units(Str::getFormatted(UINT64_MAX)), u"18,446,744,073,709 M");
}

TEST(Formatting, MemorySizes) {
    const Punctuation p(pointComma);
    struct Case {
        uint64_t bytes;
        const char16_t* expected;
    };
    // The rows sit on both sides of each unit change. 1048575 is 1023.999 kB, which rounds to
    // 1,024 without moving to MB, and 5 << 40 shows that GB is the largest unit.
    const Case cases[] = {{0, u"0 B"},         {1023, u"1023 B"},         {1024, u"1 kB"},
                          {1536, u"1.5 kB"},   {1048575, u"1,024 kB"},    {1 << 20, u"1 MB"},
                          {1u << 30, u"1 GB"}, {5ull << 40, u"5,120 GB"}, {(3ull << 30) / 2, u"1.5 GB"}};
    for (const Case& c : cases) EXPECT_EQ(units(Str::getFormattedMemorySize(c.bytes)), c.expected) << c.bytes;
    EXPECT_EQ(units(Str::getFormattedMemorySize(Verrin::Expected<uint64_t, String>(2048))), u"2 kB");
    // An error is shown in place of the size, with its text inside the brackets.
    EXPECT_EQ(units(Str::getFormattedMemorySize(
                  Verrin::Expected<uint64_t, String>(Verrin::makeUnexpected(String(u"disk gone"))))),
              u"<ERROR: disk gone>");
}

TEST(Formatting, PaddingAndHexadecimal) {
    EXPECT_EQ(units(Str::leftPad(7, 3, u'0')), u"007");
    EXPECT_EQ(units(Str::leftPad(-5, 3, u'0')), u"-05");
    // A width smaller than the number does not cut it.
    EXPECT_EQ(units(Str::leftPad(12345, 2, u'0')), u"12345");
    // The smallest int64_t has no positive counterpart in its type, so this guards the unsigned
    // negation.
    EXPECT_EQ(units(Str::leftPad(INT64_MIN, 0, u' ')), u"-9223372036854775808");
    EXPECT_EQ(units(Str::leftPad(4, 3, u' ')), u"  4");
    EXPECT_EQ(units(Str::toHexadecimal(255, true)), u"0xff");
    EXPECT_EQ(units(Str::toHexadecimal(0, false)), u"0");
    EXPECT_EQ(units(Str::toHexadecimal(UINT64_MAX, false)), u"ffffffffffffffff");
}

// Plain digits of every integer type, ungrouped under a locale that groups.
TEST(Formatting, PlainDecimalsIgnoreTheLocale) {
    const Punctuation grouped(commaPoint);
    EXPECT_EQ(units(Str::toDecimal(1234567)), u"1234567");
    EXPECT_EQ(units(Str::toDecimal(INT64_MIN)), u"-9223372036854775808");
    EXPECT_EQ(units(Str::toDecimal(UINT64_MAX)), u"18446744073709551615");
    EXPECT_EQ(units(Str::toDecimal(uint32_t(4294967295u))), u"4294967295");
    EXPECT_EQ(units(Str::toDecimal(int16_t(-7))), u"-7");
    EXPECT_EQ(units(Str::toDecimal(size_t(0))), u"0");
}

TEST(Formatting, DatesAndDurations) {
    const Punctuation p(pointComma);
    std::tm date{};
    // tm stores years since 1900 and months from 0, so 124 and 2 mean March 2024.
    date.tm_year = 124;
    date.tm_mon = 2;
    date.tm_mday = 5;
    EXPECT_EQ(units(Str::getIsoDate(date)), u"2024-03-05");
    date.tm_year = -1890;  // year 10: not padded
    EXPECT_EQ(units(Str::getIsoDate(date)), u"10-03-05");
    EXPECT_EQ(units(Str::getTime(3723456, ':', 2)), u"1:02:03.45");
    // The sign stands once at the front, and the parts are computed from the magnitude: 61 seconds
    // are 0:01:01.
    EXPECT_EQ(units(Str::getTime(-61000, ':', 0)), u"-0:01:01");
    EXPECT_EQ(units(Str::getTime(90000000, ':', 0)), u"25:00:00");
    // The third digit checks that float error does not turn 999 into 998.
    EXPECT_EQ(units(Str::getTime(999, '.', 3)), u"0.00.00.999");
    // The hour count stays ungrouped although this provider groups by three.
    EXPECT_EQ(units(Str::getTime(360000000000, 'h', 0)), u"100000h00h00");
}

TEST(Formatting, CurrentTimestamp) {
    // A fixed zone makes local time predictable; tzset makes the C library read the variable.
    setenv("TZ", "UTC", 1);
    tzset();
    const String both = Str::getCurrentTimestamp(Verrin::Flags<TimestampFormat>(TimestampFormat::Date) |
                                                 Verrin::Flags<TimestampFormat>(TimestampFormat::Time));
    EXPECT_EQ(both.length(), 19);
    // Index 10 follows the ten characters of the date, and index 13 follows the two-digit hour.
    EXPECT_EQ(both[10], u' ');
    EXPECT_EQ(both[13], u':');
    EXPECT_EQ(Str::getCurrentTimestamp(TimestampFormat::Time).length(), 8);
    EXPECT_EQ(Str::getCurrentTimestamp(TimestampFormat::Date).length(), 10);
    // No flag gives no text, not a lone space.
    EXPECT_EQ(Str::getCurrentTimestamp({}).length(), 0);
    unsetenv("TZ");
    tzset();
}

}  // namespace
