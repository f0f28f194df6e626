/*
 * Checks the folder functions against real environment variables and a scratch folder tree. The
 * first test changes only variables and compares paths; the others create folders, links and files
 * below the scratch home and look at modes and error numbers. The variables belong to the whole
 * process, so the fixture puts HOME back after each test.
 */
#include "platform/os/user_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/os/scratch_home_for_tests.h"
#include "platform/os/win_errors.h"

namespace kxos {
namespace {

class UserFolders : public ::testing::Test {
protected:
    ScratchHome home;
    // Initialised after home, so it holds the value HOME has once ScratchHome has been
    // constructed.
    std::string savedHome = ::getenv("HOME") ? ::getenv("HOME") : "";
    void TearDown() override { ::setenv("HOME", savedHome.c_str(), 1); }
};

TEST_F(UserFolders, XdgVariablesWhenAbsoluteElseTheHomeDefaults) {
    ::setenv("HOME", "/home/render", 1);
    struct Case {
        const char* data;
        const char* config;
        const char* tmp;
        std::string wantData, wantConfig, wantTmp;
    };
    // The rows cover absolute values, unset variables, and relative or empty values, which must
    // give the same defaults as unset ones. The trailing slash of "/x/config/" must not show up as
    // a double slash.
    const Case cases[] = {
        {"/x/data", "/x/config/", "/x/tmp", "/x/data/Kestrix", "/x/config/Kestrix", "/x/tmp"},
        {nullptr, nullptr, nullptr, "/home/render/.local/share/Kestrix", "/home/render/.config/Kestrix",
         "/tmp"},
        {"rel/data", "", "rel", "/home/render/.local/share/Kestrix", "/home/render/.config/Kestrix", "/tmp"},
    };
    for (const Case& c : cases) {
        auto set = [](const char* name, const char* v) { v ? ::setenv(name, v, 1) : ::unsetenv(name); };
        set("XDG_DATA_HOME", c.data);
        set("XDG_CONFIG_HOME", c.config);
        set("TMPDIR", c.tmp);
        EXPECT_EQ(applicationDataFolder(), c.wantData);
        EXPECT_EQ(localAppDataFolder() + "/Kestrix", c.wantData);
        EXPECT_EQ(configFolder(), c.wantConfig);
        EXPECT_EQ(tempFolder(), c.wantTmp);
    }
}

TEST_F(UserFolders, PrivateTempFolderIsMadeClosedAndNarrowedWhenLoose) {
    std::string folder;
    ASSERT_EQ(privateTempFolder(folder), kErrorSuccess);
    EXPECT_EQ(folder, home.path("tmp") + "/kestrix-" + std::to_string(::geteuid()));
    struct stat st;
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Loosens the folder so that the second call finds it already there and has to take the chmod
    // branch.
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    ASSERT_EQ(privateTempFolder(folder), kErrorSuccess);
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Both kinds of entry make mkdir fail with EEXIST, so the refusal has to come from the lstat
// check. The path is still stored in folder.
TEST_F(UserFolders, PlantedLinkOrFileAtThePrivateFolderIsRefused) {
    const std::string name = home.path("tmp") + "/kestrix-" + std::to_string(::geteuid());
    const std::string target = home.path("elsewhere");
    ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
    ASSERT_EQ(::symlink(target.c_str(), name.c_str()), 0);
    std::string folder;
    EXPECT_EQ(privateTempFolder(folder), kErrorAccessDenied);
    EXPECT_EQ(folder, name);
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);  // the link's target was not touched

    // The link must go first, or the stream would open its target instead of making a plain file
    // at this name.
    ASSERT_EQ(::unlink(name.c_str()), 0);
    std::ofstream(name) << "x";
    EXPECT_EQ(privateTempFolder(folder), kErrorAccessDenied);
}

TEST_F(UserFolders, CreateFolderPathMakesParentsAndRejectsFiles) {
    const std::string deep = home.path("data") + "/a/b/c";
    EXPECT_EQ(createFolderPath(deep), kErrorSuccess);
    struct stat st;
    ASSERT_EQ(::stat(deep.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The second call finds the whole path and returns before any mkdir.
    EXPECT_EQ(createFolderPath(deep), kErrorSuccess);
    std::ofstream(home.path("data") + "/file") << "x";
    EXPECT_EQ(createFolderPath(home.path("data") + "/file"), kErrorDirectory);
    // mkdir on "file" gives EEXIST and is passed over; the next one, on "file/sub", fails because
    // its parent is no folder.
    EXPECT_NE(createFolderPath(home.path("data") + "/file/sub"), kErrorSuccess);
}

}  // namespace
}  // namespace kxos
