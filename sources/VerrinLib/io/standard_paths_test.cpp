#include "sources/VerrinLib/io/standard_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/os/scoped_env_for_tests.h"
#include "platform/os/scratch_folder_for_tests.h"
#include "sources/VerrinLib/platform/linux/detail/known_folders.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::units;
using Verrin::String;
using namespace Verrin::Io;
namespace SP = Verrin::Io::StandardPaths;

std::u16string text(const SP::Result& r) {
    return r ? units(r.value().genericStr()) : u"error: " + units(r.error());
}

// Only the environment decides while the machine's folders are switched off.
class StandardPathsWithoutMachine : public ::testing::Test {
protected:
    void SetUp() override { Verrin::Linux::setKnownFoldersEnabledForTests(false); }
    void TearDown() override { Verrin::Linux::setKnownFoldersEnabledForTests(true); }
};

TEST_F(StandardPathsWithoutMachine, RelativeBundlesNeedNoMachine) {
    kxos::ScopedEnv programFiles("ProgramFiles", nullptr);
    EXPECT_EQ(text(SP::brevikInstallationRoot(SP::Type::Relative)), u"Brevik");
    EXPECT_EQ(text(SP::lutBundle(SP::Type::Relative)), u"Brevik/lut");
    EXPECT_EQ(text(SP::toneMappingPresetsBundle(SP::Type::Relative)), u"Brevik/toneMapping");
    EXPECT_EQ(text(SP::lutBundle()), u"error: Failed to retrieve path to 64-bit program files directory.");
}

TEST_F(StandardPathsWithoutMachine, ProgramFilesMustBeAbsolute) {
    struct Case {
        const char* value;
        const char16_t* result;
    } cases[] = {
        {"D:\\Apps", u"D:/Apps"},
        {"/opt/apps", u"/opt/apps"},
        {"//server/share", u"//server/share"},
        {"//?/C:/Apps", u"//?/C:/Apps"},
        {"\\?\?\\C:\\Apps", u"/?\?/C:/Apps"},  // "\?": "??/" would be a trigraph
        {"D:Apps", nullptr},
        {"\\Apps", nullptr},
        {"///Apps", nullptr},
        {"D:", nullptr},
        {"", nullptr},
        {"Apps", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        kxos::ScopedEnv programFiles("ProgramFiles", c.value);
        kxos::ScopedEnv programFiles32("ProgramFiles(X86)", c.value);
        if (c.result) {
            EXPECT_EQ(text(SP::programFiles64Bit()), c.result);
            EXPECT_EQ(text(SP::programFiles32Bit()), c.result);
        } else {
            EXPECT_EQ(text(SP::programFiles64Bit()),
                      u"error: Failed to retrieve path to 64-bit program files directory.");
            EXPECT_EQ(text(SP::programFiles32Bit()),
                      u"error: Failed to retrieve path to 32-bit program files directory.");
            EXPECT_EQ(text(SP::iesBundle()),
                      u"error: Failed to retrieve path to 64-bit program files directory.");
        }
    }
    kxos::ScopedEnv programFiles("ProgramFiles", "D:\\Apps");
    EXPECT_EQ(text(SP::morvekInstallationRoot()), u"D:/Apps/Morvek Group");
    EXPECT_EQ(text(SP::materialBundle()), u"D:/Apps/Brevik/materials");
}

TEST_F(StandardPathsWithoutMachine, MachineFoldersFallBackToTheEnvironment) {
    const std::string scratch = kxos::uniqueScratchFolder("verrin_paths_");
    ASSERT_FALSE(scratch.empty());
    const std::u16string real = units(String::fromUtf8(std::filesystem::canonical(scratch).c_str(), '?'));
    {
        kxos::ScopedEnv local("LOCALAPPDATA", "");
        EXPECT_EQ(text(SP::brevikData()),
                  u"error: Failed to retrieve path to Brevik application data directory.");
        EXPECT_EQ(text(SP::userApplicationData()),
                  u"error: Failed to retrieve path to application data directory.");
    }
    {
        kxos::ScopedEnv local("LOCALAPPDATA", (scratch + "/.").c_str());
        EXPECT_EQ(text(SP::brevikData()), real + u"/BrevikRenderer");
    }
    {
        kxos::ScopedEnv temp("TEMP", nullptr);
        kxos::ScopedEnv tmp("TMP", (scratch + "/").c_str());
        EXPECT_EQ(text(SP::temporary()), real);
        kxos::ScopedEnv noTmp("TMP", nullptr);
        EXPECT_EQ(text(SP::temporary()), u"error: Failed to retrieve path to temporary directory.");
    }
    EXPECT_EQ(text(SP::home()), u"error: Failed to retrieve path to user home directory.");
    EXPECT_EQ(text(SP::desktop()), u"error: Failed to retrieve path to the desktop directory.");
    std::filesystem::remove_all(scratch);
}

TEST(StandardPaths, DevelopmentFoldersDefaultToTheBuildMachine) {
    {
        kxos::ScopedEnv root("VERRIN_ROOT_DIR", "");
        kxos::ScopedEnv run("VERRIN_RUN_DIR", nullptr);
        EXPECT_EQ(units(SP::verrinRootDir().genericStr()), u"E:/CI/0");
        EXPECT_EQ(units(SP::verrinRunDir().genericStr()), u"E:/CI/0/root/_rundir");
    }
    kxos::ScopedEnv root("VERRIN_ROOT_DIR", "X:/ws");
    EXPECT_EQ(units(SP::verrinRootDir().genericStr()), u"X:/ws");
}

// The Linux answers of the machine folders.
TEST(StandardPaths, LinuxMachineFolders) {
    const std::string scratch = kxos::uniqueScratchFolder("verrin_home_");
    ASSERT_FALSE(scratch.empty());
    std::filesystem::create_directories(scratch + "/config");
    std::ofstream(scratch + "/config/user-dirs.dirs")
        << "# comment\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n";
    const std::u16string home = units(String::fromUtf8(scratch.c_str(), '?'));
    {
        kxos::ScopedEnv homeVar("HOME", scratch.c_str());
        kxos::ScopedEnv config("XDG_CONFIG_HOME", (scratch + "/config").c_str());
        EXPECT_EQ(text(SP::home()), home + u"/");
        EXPECT_EQ(text(SP::desktop()), home + u"/Schreibtisch/");
        kxos::ScopedEnv noConfig("XDG_CONFIG_HOME", (scratch + "/none").c_str());
        EXPECT_EQ(text(SP::desktop()), home + u"/Desktop/");
    }
    kxos::ScopedEnv programFiles("ProgramFiles", nullptr);
    EXPECT_FALSE(SP::programFiles64Bit());
    kxos::ScopedEnv tmpdir("TMPDIR", scratch.c_str());
    EXPECT_EQ(text(SP::temporary()),
              units(String::fromUtf8(std::filesystem::canonical(scratch).c_str(), '?')));
    EXPECT_EQ(text(SP::systemApplicationData()), u"/var/lib");
    std::filesystem::remove_all(scratch);
}

}  // namespace
