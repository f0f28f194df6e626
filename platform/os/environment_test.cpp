#include "platform/os/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace kxos {
namespace {

TEST(OsEnvironment, SetEmptyAndUnset) {
    std::string v = "keep";
    ::unsetenv("KX_OS_ENV_TEST");
    EXPECT_FALSE(getEnvironmentVariable("KX_OS_ENV_TEST", v));
    EXPECT_EQ(v, "keep");
    ::setenv("KX_OS_ENV_TEST", "", 1);
    EXPECT_TRUE(getEnvironmentVariable("KX_OS_ENV_TEST", v));
    EXPECT_EQ(v, "");
    ::setenv("KX_OS_ENV_TEST", "a=b", 1);
    EXPECT_TRUE(getEnvironmentVariable("KX_OS_ENV_TEST", v));
    EXPECT_EQ(v, "a=b");
    EXPECT_FALSE(getEnvironmentVariable(nullptr, v));
    EXPECT_FALSE(getEnvironmentVariable("", v));
    ::unsetenv("KX_OS_ENV_TEST");
}

TEST(OsEnvironment, ASwitchIsOnForAnyValueButEmptyAndZero) {
    ::unsetenv("KX_OS_ENV_TEST");
    EXPECT_FALSE(environmentSwitchOn("KX_OS_ENV_TEST"));
    for (const char* off : {"", "0"}) {
        ::setenv("KX_OS_ENV_TEST", off, 1);
        EXPECT_FALSE(environmentSwitchOn("KX_OS_ENV_TEST")) << '"' << off << '"';
    }
    for (const char* on : {"1", "yes", "00", "0 "}) {
        ::setenv("KX_OS_ENV_TEST", on, 1);
        EXPECT_TRUE(environmentSwitchOn("KX_OS_ENV_TEST")) << '"' << on << '"';
    }
    ::unsetenv("KX_OS_ENV_TEST");
}

}  // namespace
}  // namespace kxos
