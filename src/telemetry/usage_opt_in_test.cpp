/*
 * Tests reading and storing the consent across the two places it can live: the per-user registry
 * value and this process's environment variable. Each test first removes the variable, because a
 * set one is read ahead of the stored value and would decide the result. Within a test the steps
 * build on one another, so reordering them changes what is checked.
 */
#include "src/telemetry/usage_opt_in.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/os/registry.h"
#include "platform/os/scratch_home_for_tests.h"

namespace kestrix {
namespace {

TEST(UsageStatisticsOptIn, OnlyAStringStartingWithOneSwitchesStatisticsOn) {
    kxos::ScratchHome home;
    ::unsetenv("MORVEK_KESTRIX_SEND_FEEDBACK");
    // A missing value has to mean no consent.
    EXPECT_FALSE(readUsageStatisticsOptIn());  // no value
    struct Case {
        std::optional<std::string> text;  // nullopt: a number-typed value of 1
        bool expected;
    };
    // Only the first character decides, so "10" counts and " 1" does not. The last text starts
    // with '1' but has 301 characters, beyond the 256-byte limit.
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
        // The message names the failing case; a case without text is shown as "dword".
        EXPECT_EQ(readUsageStatisticsOptIn(), c.expected) << (c.text ? *c.text : "dword");
    }
    // The process environment carries the per-user value too.
    ::setenv("MORVEK_KESTRIX_SEND_FEEDBACK", "1", 1);
    // The store still holds the overlong text, which reads as false, so this true can only come
    // from the process environment.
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
    // Store and variable both say "0" here, so the call has to change both.
    ASSERT_TRUE(setUsageStatisticsOptIn(true));
    EXPECT_TRUE(readUsageStatisticsOptIn());
    ::unsetenv("MORVEK_KESTRIX_SEND_FEEDBACK");
    // With the variable gone, this reads the store and shows that the write reached it too, not
    // just the copy.
    EXPECT_TRUE(readUsageStatisticsOptIn());
}

TEST(UsageStatisticsOptIn, OnlyAChangedConsentIsWrittenAndOnlyConsentMakesTheFolder) {
    kxos::ScratchHome home;
    ::unsetenv("MORVEK_KESTRIX_SEND_FEEDBACK");
    const std::filesystem::path folder = usageStatisticsFolder();
    kxos::RegistryValue value;
    // Declining with no value stored writes nothing and makes no folder.
    ASSERT_TRUE(setUsageStatisticsOptIn(false));
    // A nonzero result means that no value was found: declining matched the default, so nothing
    // was written.
    EXPECT_NE(kxos::readUserRegistryValue("Environment", "MORVEK_KESTRIX_SEND_FEEDBACK", value), 0);
    EXPECT_FALSE(std::filesystem::exists(folder));
    ASSERT_TRUE(setUsageStatisticsOptIn(true));
    ASSERT_EQ(kxos::readUserRegistryValue("Environment", "MORVEK_KESTRIX_SEND_FEEDBACK", value), 0);
    EXPECT_EQ(value.text, "1");
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // "10" already agrees: agreeing again keeps the stored text.
    ASSERT_EQ(kxos::writeUserRegistryString("Environment", "MORVEK_KESTRIX_SEND_FEEDBACK", "10"), 0);
    ASSERT_TRUE(setUsageStatisticsOptIn(true));
    ASSERT_EQ(kxos::readUserRegistryValue("Environment", "MORVEK_KESTRIX_SEND_FEEDBACK", value), 0);
    // A rewrite would have left "1" here.
    EXPECT_EQ(value.text, "10");
    // Removed so that the last check can tell whether declining creates the folder again.
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(setUsageStatisticsOptIn(false));
    ASSERT_EQ(kxos::readUserRegistryValue("Environment", "MORVEK_KESTRIX_SEND_FEEDBACK", value), 0);
    EXPECT_EQ(value.text, "0");
    EXPECT_FALSE(std::filesystem::exists(folder));
}

}  // namespace
}  // namespace kestrix
