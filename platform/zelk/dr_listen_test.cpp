#include "platform/zelk/dr_listen.h"

#include <gtest/gtest.h>

#include "platform/os/scoped_env_for_tests.h"

namespace TsUtils {
namespace {

TEST(DRListenTest, LoopbackUnlessTheEnvironmentOrTheSettingOpensIt) {
    struct Case {
        const char* value;  // null: unset
        bool all;
    };
    const Case cases[] = {{nullptr, false}, {"0", false}, {"", false}, {"yes", false}, {"1", true}};
    for (const Case& c : cases) {
        kxos::ScopedEnv env("ZELK_DR_LISTEN_ALL", c.value);
        resetDRListenSettingForTesting();
        EXPECT_EQ(drListenAllInterfaces(), c.all) << (c.value ? c.value : "unset");
    }
    resetDRListenSettingForTesting();
}

TEST(DRListenTest, SettingWinsOverTheEnvironmentReadOnce) {
    kxos::ScopedEnv env("ZELK_DR_LISTEN_ALL", "1");
    resetDRListenSettingForTesting();
    setDRListenAllInterfaces(false);
    EXPECT_FALSE(drListenAllInterfaces());
    setDRListenAllInterfaces(true);
    EXPECT_TRUE(drListenAllInterfaces());
    resetDRListenSettingForTesting();
    EXPECT_TRUE(drListenAllInterfaces());
    {
        // Read once: a later change of the environment does not move it.
        kxos::ScopedEnv off("ZELK_DR_LISTEN_ALL", "0");
        EXPECT_TRUE(drListenAllInterfaces());
    }
    resetDRListenSettingForTesting();
}

}  // namespace
}  // namespace TsUtils
