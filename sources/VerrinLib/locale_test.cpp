/*
 * Checks the locale fallback, the provider and its cache, and the April rule. Tests change
 * environment variables through ScopedEnv, which puts them back at the end of the scope, and
 * install providers that stay until replaced.
 */
#include "sources/VerrinLib/locale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::units;
using Verrin::Optional;
using Verrin::String;
namespace Detail = Verrin::Detail;

// An environment variable set for one scope, restored after.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        // Copied, since setenv may invalidate what getenv returned; m_had tells an unset variable
        // from an empty one.
        if (const char* old = std::getenv(name)) m_old = old, m_had = true;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedEnv() { m_had ? setenv(m_name, m_old.c_str(), 1) : unsetenv(m_name); }

private:
    // Not copied, so the name must outlive the object; the callers pass literals.
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

Detail::NumberPunctuation decimalComma() { return {u',', u'.', String(u"\x03"), false}; }

TEST(Locale, UnknownUserLocaleFallsBackToClassic) {
    for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        // LC_ALL overrides LC_NUMERIC, which overrides LANG, so all three are cleared to let the
        // bad one decide.
        const ScopedEnv all("LC_ALL", nullptr), numeric("LC_NUMERIC", nullptr), lang("LANG", nullptr);
        const ScopedEnv bad(variable, "xx_NOWHERE.UTF-8");
        const Detail::NumberPunctuation p = Detail::userLocalePunctuation();
        EXPECT_TRUE(p.fellBackToClassic) << variable;
        EXPECT_EQ(p.decimalPoint, u'.');
        EXPECT_EQ(p.thousandsSeparator, u',');
        EXPECT_EQ(units(p.grouping), u"");
    }
    const ScopedEnv all("LC_ALL", "C");
    EXPECT_FALSE(Detail::userLocalePunctuation().fellBackToClassic);
}

TEST(Locale, AnswersComeFromTheProvider) {
    Detail::setNumberPunctuationProvider(decimalComma);
    EXPECT_EQ(Verrin::decimalPointCharacter(), u',');
    EXPECT_EQ(Verrin::thousandsSeparatorCharacter(), u'.');
    EXPECT_EQ(units(Verrin::digitsGroupingString()), u"\x03");
    Detail::setNumberPunctuationProvider(nullptr);
    const ScopedEnv all("LC_ALL", "C");
    Detail::setNumberPunctuationProvider(nullptr);  // forget the cached answers
    EXPECT_EQ(Verrin::decimalPointCharacter(), u'.');
    EXPECT_EQ(Verrin::thousandsSeparatorCharacter(), u',');
    EXPECT_EQ(units(Verrin::digitsGroupingString()), u"");
}

TEST(Locale, AprilFools) {
    const int64_t april1 = 1711929600 + 3600;  // 2024-04-01 01:00 UTC
    // Two hours before 01:00 is 23:00 on 31 March.
    const int64_t march31 = april1 - 7200;
    EXPECT_TRUE(Detail::isAprilsFoolsDayAt(Verrin::nullOptional, april1));
    EXPECT_FALSE(Detail::isAprilsFoolsDayAt(Verrin::nullOptional, march31));
    EXPECT_TRUE(Detail::isAprilsFoolsDayAt(Optional<String>(String(u"1")), march31));
    // Only exactly "1" forces true; other values, even "0", leave the date to decide.
    for (const char16_t* other : {u"true", u" 1", u"1 ", u"0"}) {
        EXPECT_FALSE(Detail::isAprilsFoolsDayAt(Optional<String>(String(other)), march31));
        EXPECT_TRUE(Detail::isAprilsFoolsDayAt(Optional<String>(String(other)), april1));
    }
    // Must be set before the first call in the process, whose answer is kept.
    const ScopedEnv forced("VerrinAprilFools", "1");
    EXPECT_TRUE(Verrin::isAprilsFoolsDay());
}

}  // namespace
