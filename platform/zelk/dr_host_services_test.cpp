#include "platform/zelk/dr_host_services.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/os/scoped_env_for_tests.h"

namespace TsUtils {
namespace {

TEST(DRHostServicesTest, PeersOfTheSameMajorByteMayJoinUnlessTestsSayOtherwise) {
    EXPECT_EQ(getCurrentDRZelkVersion(), kZelkDRVersion);
    EXPECT_EQ(getZelkVersion_1017(), kZelkSdkVersion);
    const struct {
        uint64_t peer;
        int compatible;
    } cases[] = {{0x050100, 1}, {0x0500FF, 1}, {0x05FFFF, 1}, {0x04FFFF, 0}, {0x060000, 0}, {0x1050100, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(isOtherHostVerCompatible(c.peer), c.compatible) << std::hex << c.peer;

    setDRVersionForTesting(0x060001, -1);
    EXPECT_EQ(getCurrentDRZelkVersion(), 0x060001u);
    EXPECT_EQ(isOtherHostVerCompatible(0x060000), 1);
    EXPECT_EQ(isOtherHostVerCompatible(0x050100), 0);
    setDRVersionForTesting(0x060001, 1);
    EXPECT_EQ(isOtherHostVerCompatible(0x010000), 1);
    setDRVersionForTesting(0x060001, 0);
    EXPECT_EQ(isOtherHostVerCompatible(0x060001), 0);
    setDRVersionForTesting(kZelkDRVersion, -1);
}

TEST(DRHostServicesTest, TheCacheFolderIsPrivateOnceAskedForWriting) {
    const std::string root = ::testing::TempDir() + "/dr_cache_" + std::to_string(::getpid());
    char folder[1024];
    {
        kxos::ScopedEnv cache("XDG_CACHE_HOME", root.c_str());
        getAssetsCacheFolder(folder, sizeof folder, false);
        EXPECT_EQ(std::string(folder), root + "/zelk/assets");
        struct stat info;
        EXPECT_NE(::stat(folder, &info), 0) << "listing makes nothing";
        getAssetsCacheFolder(folder, sizeof folder, true);
        ASSERT_EQ(::stat(folder, &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
    {
        kxos::ScopedEnv cache("XDG_CACHE_HOME", nullptr);
        kxos::ScopedEnv home("HOME", "/home/render");
        getAssetsCacheFolder(folder, sizeof folder, false);
        EXPECT_EQ(std::string(folder), "/home/render/.cache/zelk/assets");
        getAssetsCacheFolder(folder, 8, false);
        EXPECT_EQ(std::string(folder), "/home/r");
    }
    ::rmdir((root + "/zelk/assets").c_str());
    ::rmdir((root + "/zelk").c_str());
    ::rmdir(root.c_str());
}

}  // namespace
}  // namespace TsUtils
