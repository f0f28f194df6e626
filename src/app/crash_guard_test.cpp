/*
 * Checks the dump's name and path, and the guard's path for a body that returns normally; no test
 * here crashes on purpose. The last test pins the forms of the build constants, whose number goes
 * into the dump's name.
 */
#include "src/app/crash_guard.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "platform/os/scratch_home_for_tests.h"
#include "src/app/build_info.h"

namespace kestrix {
namespace {

TEST(CrashGuard, DumpNameCarriesBuildNumberAndProcessIdInThePrivateFolder) {
    kxos::ScratchHome home;
    const std::string base = crashDumpBaseName();
    EXPECT_EQ(base,
              "Kestrix_b" + std::to_string(buildInfo().buildNumber) + "_p" + std::to_string(::getpid()));
    // The name is formatted into a 32-byte buffer, which leaves 31 characters before the
    // terminating null.
    EXPECT_LT(base.size(), 32u);
    EXPECT_EQ(crashDumpFilePath(),
              home.path("tmp") + "/kestrix-" + std::to_string(::geteuid()) + "/" + base + ".dmp");
}

TEST(CrashGuard, WithoutACrashTheBodysResultPassesThrough) {
    kxos::ScratchHome home;
    int seen = 0;
    // The body must be a plain function pointer, so the lambda captures nothing and reaches seen
    // through userData. The 2 differs from both the initial result 0 and the crash value -1.
    EXPECT_EQ(runWithCrashGuard(
                  [](void* p) {
                      *static_cast<int*>(p) = 1;
                      return 2;
                  },
                  &seen),
              2);
    EXPECT_EQ(seen, 1);
}

TEST(BuildInfo, ConstantsHaveTheirForms) {
    const BuildInfo& b = buildInfo();
    EXPECT_TRUE(std::regex_match(b.sourceHash, std::regex("x[0-9a-f]{8}"))) << b.sourceHash;
    EXPECT_TRUE(std::regex_match(b.buildDate, std::regex("[A-Z][a-z]{2}\\.\\d{2}\\.\\d{4}"))) << b.buildDate;
    EXPECT_GE(b.buildNumber, 0);
    // Position 0 means the description starts with this text.
    EXPECT_EQ(buildDescription().find("Kestrix " + std::to_string(b.versionMajor) + "."), 0u);
    // The dump names the hash as the about box does, without its "x".
    EXPECT_NE(buildDescription().find(std::string(" hash ") + (b.sourceHash + 1) + " date "),
              std::string::npos)
        << buildDescription();
}

}  // namespace
}  // namespace kestrix
