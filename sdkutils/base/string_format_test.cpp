#include "sdkutils/base/string_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "sdkutils/base/comma_locale_test.h"

using TsUtils::formatLargeNumber;

namespace {
std::string large(int64_t value, int mode, int size = 64) {
    char buf[64] = "unchanged";
    formatLargeNumber(buf, size, value, mode);
    return buf;
}
}  // namespace

TEST(FormatString, ReportsCutTextAndTrueLengths) {
    char buf[4];
    EXPECT_EQ(TsUtils::formatString(buf, 4, "abcd"), -1);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(TsUtils::formatString(buf, 4, "abc"), 3);
    EXPECT_STREQ(buf, "abc");
    buf[0] = 'z';
    EXPECT_EQ(TsUtils::formatString(buf, 0, "abc"), 0);
    EXPECT_EQ(TsUtils::formatString(buf, -1, "abc"), 0);
    EXPECT_EQ(buf[0], 'z');
    EXPECT_EQ(TsUtils::formatString(buf, 4, "%d", 12), 2);
    EXPECT_STREQ(buf, "12");
}

// A thread under a locale with a decimal comma writes '.' inside the scope and its own comma
// again after it.
TEST(CLocaleScope, PutsTheDotOnAThreadWithACommaLocaleForItsLifetime) {
    locale_t comma = kestrix::testing::newCommaLocale();
    if (!comma) GTEST_SKIP() << "no locale with a decimal comma is available";
    locale_t previous = uselocale(comma);
    char text[32];
    {
        TsUtils::CLocaleScope scope;
        std::snprintf(text, sizeof text, "%.1f", 1.5);
        EXPECT_STREQ(text, "1.5");
    }
    std::snprintf(text, sizeof text, "%.1f", 1.5);
    EXPECT_STREQ(text, "1,5");
    uselocale(previous);
    freelocale(comma);
}

// Style 0 counts in binary units, 1 in words with their uneven bounds, 2 writes the whole number
// with thousands separators.
TEST(FormatLargeNumber, Styles) {
    struct Case {
        int style;
        int64_t value;
        const char* expected;
    } cases[] = {
        {0, 0, "0.00"},
        {0, 1024, "1024.00"},
        {0, 1025, "1.00 K"},
        {0, 1500, "1.46 K"},
        {0, 1048575, "1024.00 K"},
        {0, 1048576, "1.00 M"},
        {0, 1073741824, "1024.00 M"},
        {0, 1073741825, "1.00 G"},
        {0, int64_t(5) << 30, "5.00 G"},
        {0, -5, "-5.00"},
        {1, 5, "5.00"},
        {1, 1000, "1000.00"},
        {1, 1001, "1.00 thousand"},
        {1, 999999, "1000.00 thousand"},
        {1, 1000000, "1.00 million"},
        {1, 1000000000, "1000.00 million"},
        {1, 1000000001, "1.00 billion"},
        {1, 2500000000, "2.50 billion"},
        {2, 0, "0"},
        {2, 5, "5"},
        {2, 999, "999"},
        {2, 1000, "1,000"},
        {2, 1234567, "1,234,567"},
        {2, 1000001, "1,000,001"},
        {2, INT64_MAX, "9,223,372,036,854,775,807"},
        {2, -1234, "-1,234"},
        {2, INT64_MIN, "-9,223,372,036,854,775,808"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(large(c.value, c.style), c.expected) << "style " << c.style << ", " << c.value;
}

TEST(FormatLargeNumber, StopsWhenTheBufferIsFull) {
    char buf[6];
    EXPECT_EQ(formatLargeNumber(buf, sizeof buf, 1234567, 2), -1);
    // "1," fits, the next group is cut where formatString cut it.
    EXPECT_STREQ(buf, "1,234");
    EXPECT_EQ(formatLargeNumber(buf, sizeof buf, 1500, 0), -1);
    EXPECT_STREQ(buf, "1.46 ");
    buf[0] = 'q';
    EXPECT_EQ(formatLargeNumber(buf, 0, 5, 2), 0);
    EXPECT_EQ(buf[0], 'q');
    EXPECT_EQ(formatLargeNumber(buf, sizeof buf, 12345, 2), -1);
    EXPECT_STREQ(buf, "12,34");  // 6 bytes cannot hold "12,345" and its NUL
    EXPECT_EQ(formatLargeNumber(buf, sizeof buf, 1234, 2), 5);
    EXPECT_STREQ(buf, "1,234");
}

TEST(ParseDecimalInt, WholeNumbersThatFitAnIntOnly) {
    struct Case {
        const char* text;
        bool ok;
        int value;
    };
    const Case cases[] = {
        {"0", true, 0},
        {"42", true, 42},
        {"+7", true, 7},
        {"-5", true, -5},
        {"007", true, 7},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999999", false, 0},
        {"", false, 0},
        {"+", false, 0},
        {"-", false, 0},
        {"+-1", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"12x", false, 0},
        {"0x10", false, 0},
        {"1e3", false, 0},
        {"1.0", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int out = 12345;
        EXPECT_EQ(TsUtils::parseDecimalInt(out, c.text), c.ok);
        EXPECT_EQ(out, c.ok ? c.value : 12345);  // written only on success
    }
    int out = 1;
    EXPECT_FALSE(TsUtils::parseDecimalInt(out, nullptr));
    EXPECT_EQ(out, 1);
}
