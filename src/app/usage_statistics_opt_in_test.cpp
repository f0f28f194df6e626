/*
 * Checks how the consent is read and stored, on a scratch home. Both tests first clear the process
 * variable, because an inherited copy is read ahead of the stored value and would decide the
 * answer.
 */
#include "src/app/usage_statistics_opt_in.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/os/registry.h"
#include "platform/os/scratch_home_for_tests.h"

namespace kestrix {
namespace {

TEST(UsageStatisticsOptIn, OnlyAStringStartingWithOneSwitchesStatisticsOn) {
    kxos::ScratchHome home;
    ::unsetenv("MORVEK_KESTRIX_SEND_FEEDBACK");
    EXPECT_FALSE(readUsageStatisticsOptIn());  // no value
    struct Case {
        std::optional<std::string> text;  // nullopt: a number-typed value of 1
        bool expected;
    };
    // Only the first character counts, so "10" passes and " 1" does not. The last text starts with
    // '1' but has 301 characters, past the limit of 255.
    const Case cases[] = {
        {"1", true}, {"10", true},          {"0", false},  {"yes", false},
        {"", false}, {std::nullopt, false}, {" 1", false}, {"1" + std::string(300, 'x'), false},
    };
    for (const Case& c : cases) {
        if (c.text)
            ASSERT_EQ(kxos::writeUserRegistryString("Environment", "MORVEK_KESTRIX_SEND_FEEDBACK", *c.text),
                      0);
        else
            ASSERT_EQ(kxos::writeUserRegistryDword("Environment", "MORVEK_KESTRIX_SEND_FEEDBACK", 1), 0);
        EXPECT_EQ(readUsageStatisticsOptIn(), c.expected) << (c.text ? *c.text : "dword");
    }
    // The process environment carries the per-user value too.
    ::setenv("MORVEK_KESTRIX_SEND_FEEDBACK", "1", 1);
    // The store still holds the overlong text, which reads as no consent, so this answer can only
    // come from the process variable.
    EXPECT_TRUE(readUsageStatisticsOptIn());
    ::unsetenv("MORVEK_KESTRIX_SEND_FEEDBACK");
}

TEST(UsageStatisticsOptIn, SettingTheConsentIsWhatTheNextReadSees) {
    kxos::ScratchHome home;
    ::unsetenv("MORVEK_KESTRIX_SEND_FEEDBACK");
    ASSERT_TRUE(setUsageStatisticsOptIn(true));
    EXPECT_TRUE(readUsageStatisticsOptIn());
    EXPECT_EQ(::getenv("MORVEK_KESTRIX_SEND_FEEDBACK"), nullptr) << "no copy made that would hide the store";
    ASSERT_TRUE(setUsageStatisticsOptIn(false));
    EXPECT_FALSE(readUsageStatisticsOptIn());
    // An inherited copy follows, so that this process reads what it stored.
    ::setenv("MORVEK_KESTRIX_SEND_FEEDBACK", "0", 1);
    // Both copies say "0" here and both must change: the next read sees the inherited one, the
    // read after unsetenv the stored one.
    ASSERT_TRUE(setUsageStatisticsOptIn(true));
    EXPECT_TRUE(readUsageStatisticsOptIn());
    ::unsetenv("MORVEK_KESTRIX_SEND_FEEDBACK");
    EXPECT_TRUE(readUsageStatisticsOptIn());
}

}  // namespace
}  // namespace kestrix
