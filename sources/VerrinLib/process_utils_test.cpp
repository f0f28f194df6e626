#include "sources/VerrinLib/process_utils.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/os/debug_output.h"
#include "platform/os/scratch_home_for_tests.h"
#include "sources/VerrinLib/platform/windows/registry_for_tests.h"
#include "sources/VerrinLib/verrin_test.h"
#include "sources/VerrinLib/platform/windows/registry.h"

namespace {

using Verrin::String;
namespace Reg = Verrin::WinApi::Registry;

using kestrix::testing::utf8;

void seedDword(const String& key, const String& name, int32_t number) {
    ASSERT_TRUE(Reg::seedValue(key, name, 4, &number, 4));
}

TEST(ProcessUtils, ClocksAndCalendarTime) {
    int64_t last = Verrin::clockInMilliseconds();
    for (int i = 0; i < 1000; ++i) {
        const int64_t now = Verrin::clockInMilliseconds();
        EXPECT_GE(now, last);
        last = now;
    }
    EXPECT_EQ(Verrin::Detail::counterNanoseconds(123'456'789, 10'000'000) / 1'000'000, 123'456'789 / 10'000);
    // A counter near the top of its range at a frequency that does not divide 1e9.
    EXPECT_EQ(Verrin::Detail::counterNanoseconds(3'000'000'000'000'000LL, 3'000'000),
              1'000'000'000'000'000'000LL);

    const std::tm epoch = Verrin::convertToUtcCalendarTime(0);
    EXPECT_EQ(epoch.tm_year, 70);
    EXPECT_EQ(epoch.tm_mon, 0);
    EXPECT_EQ(epoch.tm_mday, 1);
    EXPECT_EQ(epoch.tm_hour + epoch.tm_min + epoch.tm_sec, 0);
    EXPECT_EQ(epoch.tm_wday, 4);                                         // a Thursday
    const std::tm leap = Verrin::convertToUtcCalendarTime(951'782'400);  // 2000-02-29
    EXPECT_EQ(leap.tm_year, 100);
    EXPECT_EQ(leap.tm_mon, 1);
    EXPECT_EQ(leap.tm_mday, 29);
    EXPECT_EQ(Verrin::convertToLocalCalendarTime(951'782'400).tm_year, 100);
}

TEST(ProcessUtils, ExecutableAndModulePaths) {
    EXPECT_TRUE(Verrin::getModuleFilePath(nullptr).genericStr().empty());
    EXPECT_EQ(
        utf8(String(Verrin::getModuleFilePath(reinterpret_cast<const void*>(&Verrin::clockInMilliseconds))
                        .fileName())),
        "libVerrinLib.so");
    const std::string program = utf8(Verrin::getExecutableFilePath().genericStr());
    EXPECT_EQ(program.substr(program.rfind('/') + 1), "verrin_lib_tests");
    static int here = 0;
    EXPECT_EQ(utf8(Verrin::getModuleFilePath(&here).genericStr()), program);
}

TEST(ProcessUtils, TheEnvironmentModeFollowsItsRegistryCode) {
    kxos::ScratchHome home;
    kestrix::testing::InMemoryRegistry memory;
    const String key = Verrin::Detail::environmentModeKey();
    EXPECT_EQ(key.length(), 40);
    EXPECT_EQ(Verrin::Detail::environmentModeValueName().length(), 14);
    EXPECT_EQ(Verrin::Detail::readEnvironmentMode(), 0);
    EXPECT_FALSE(Verrin::isDevelopmentEnviro());  // nothing set by default
    EXPECT_FALSE(Verrin::isExpertOrDevelopmentEnviro());
    struct Case {
        int32_t code;
        int mode;
    };
    for (const Case& c : {Case{Verrin::Detail::kExpertEnviroCode, 1},
                          Case{Verrin::Detail::kDevelopmentEnviroCode, 2}, Case{1, 0}, Case{0, 0}}) {
        seedDword(key, Verrin::Detail::environmentModeValueName(), c.code);
        EXPECT_EQ(Verrin::Detail::readEnvironmentMode(), c.mode) << c.code;
    }
    // A text value of the same name is no code.
    const char16_t text[] = u"x";
    ASSERT_TRUE(Reg::seedValue(key, Verrin::Detail::environmentModeValueName(), 1, text, sizeof text));
    EXPECT_EQ(Verrin::Detail::readEnvironmentMode(), 0);
    // The first answer stays for the life of the process.
    EXPECT_FALSE(Verrin::isExpertOrDevelopmentEnviro());
}

TEST(ProcessUtils, ConfigurationValuesReadOnlyAsTheirTypes) {
    kxos::ScratchHome home;
    kestrix::testing::InMemoryRegistry memory;
    const String product(u"HKEY_LOCAL_MACHINE/SOFTWARE/BrevikRenderer");
    EXPECT_FALSE(Verrin::readConfigurationInt(String(u"Threads")).hasValue());
    seedDword(product, String(u"Threads"), -7);
    const char16_t text[] = u"12";
    ASSERT_TRUE(Reg::seedValue(product, String(u"Text"), 1, text, sizeof text));
    EXPECT_EQ(Verrin::readConfigurationInt(String(u"threads")).value(), -7);
    EXPECT_FALSE(Verrin::readConfigurationInt(String(u"Text")).hasValue());
    EXPECT_EQ(utf8(Verrin::readConfigurationString(String(u"Text")).value()), "12");
    EXPECT_FALSE(Verrin::readConfigurationString(String(u"Threads")).hasValue());
}

TEST(ProcessUtils, SecureRandomFillsTheBufferAndTheRestAreFacts) {
    std::array<std::byte, 64> a{}, b{};
    ASSERT_TRUE(Verrin::secureRandom(a.data(), int(a.size())));
    ASSERT_TRUE(Verrin::secureRandom(b.data(), int(b.size())));
    EXPECT_NE(a, b);
    EXPECT_TRUE(Verrin::secureRandom(nullptr, 0));
    EXPECT_FALSE(Verrin::secureRandom(a.data(), -1));
    EXPECT_EQ(Verrin::isDebuggerAttached(), kxos::debuggerAttached());
}

// The scale is fixed at the first call of the process, which an earlier test may have made: the
// check runs in a fresh child process.
TEST(ProcessUtilsDeathTest, TheFontScaleIsFixedAtTheFirstCall) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Verrin::setScreenLogicalDpi(144);
            const double scale = Verrin::getFontScale();
            Verrin::setScreenLogicalDpi(192);
            std::fprintf(stderr, "scale %g then %g\n", scale, Verrin::getFontScale());
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "scale 1\\.5 then 1\\.5");
}

}  // namespace
