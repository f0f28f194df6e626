/*
 * Drives one environment variable through unset, empty, non-ASCII and longest values, and checks
 * what the lookup returns for each. The steps share the process environment, so their order
 * matters and the last one removes the variable.
 */
#include "sources/VerrinLib/platform/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::units;
using Verrin::String;

TEST(Environment, GetEnvironmentVariable) {
    const String name(u"KESTRIX_VERRIN_ENV_TEST");
    // A value inherited from the calling shell would make the first check fail.
    unsetenv("KESTRIX_VERRIN_ENV_TEST");
    EXPECT_FALSE(Verrin::getEnvironmentVariable(name).hasValue());
    setenv("KESTRIX_VERRIN_ENV_TEST", "", 1);
    EXPECT_FALSE(Verrin::getEnvironmentVariable(name).hasValue());  // empty counts as unset
    setenv("KESTRIX_VERRIN_ENV_TEST", "h\xC3\xA9llo", 1);
    ASSERT_TRUE(Verrin::getEnvironmentVariable(name).hasValue());
    // The six UTF-8 bytes become five units.
    EXPECT_EQ(units(*Verrin::getEnvironmentVariable(name)), u"h\u00e9llo");
    // With its terminator the value may take 32767 units, no more.
    setenv("KESTRIX_VERRIN_ENV_TEST", std::string(32766, 'v').c_str(), 1);
    EXPECT_EQ(Verrin::getEnvironmentVariable(name)->length(), 32766);
    setenv("KESTRIX_VERRIN_ENV_TEST", std::string(32767, 'v').c_str(), 1);
    EXPECT_FALSE(Verrin::getEnvironmentVariable(name).hasValue());
    unsetenv("KESTRIX_VERRIN_ENV_TEST");
}

}  // namespace
