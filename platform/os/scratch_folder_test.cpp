/*
 * Checks the scratch folder helpers against the real file system: how the base is chosen from
 * TMPDIR, how a named folder is emptied or made, and how unique folders get their names.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/os/scoped_env_for_tests.h"
#include "platform/os/scratch_folder_for_tests.h"

namespace kxos {
namespace {

namespace fs = std::filesystem;

TEST(ScratchFolder, TheBaseIsTmpdirOrTmp) {
    struct Case {
        const char* tmpdir;
        const char* base;
    } cases[] = {{nullptr, "/tmp"}, {"", "/tmp"}, {"/var/scratch", "/var/scratch"}, {"rel", "rel"}};
    // The ScopedEnv lives for one round, so TMPDIR has its old value again before the next case.
    for (const Case& c : cases) {
        ScopedEnv env("TMPDIR", c.tmpdir);
        EXPECT_EQ(scratchBase(), c.base) << (c.tmpdir ? c.tmpdir : "(unset)");
    }
}

TEST(ScratchFolder, AFreshFolderIsEmptiedOrMadeWithItsParents) {
    const std::string base = scratchBase();
    const std::string folder = freshScratchFolder("fresh/inner");
    EXPECT_EQ(folder, base + "/fresh/inner");
    ASSERT_TRUE(fs::is_directory(folder));
    fs::create_directories(folder + "/sub");
    std::ofstream(folder + "/sub/file") << "x";
    std::ofstream(folder + "/file") << "x";
    // The folder now holds a file and a filled subfolder, so emptying it has to work recursively.
    EXPECT_EQ(freshScratchFolder("fresh/inner"), folder);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder));
    // A file standing where the folder goes is replaced by it.
    std::ofstream(base + "/was_a_file") << "x";
    EXPECT_TRUE(fs::is_directory(freshScratchFolder("was_a_file")));
}

TEST(ScratchFolder, UniqueFoldersAreNewAndDistinct) {
    const std::string base = scratchBase();
    const std::string a = uniqueScratchFolder("unique_");
    const std::string b = uniqueScratchFolder("unique_");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_NE(a, b);
    for (const std::string& f : {a, b}) {
        EXPECT_EQ(f.rfind(base + "/unique_", 0), 0u) << f;
        // One for the slash, 7 for "unique_" and 6 for the characters mkdtemp fills in.
        EXPECT_EQ(f.size(), base.size() + 1 + 7 + 6) << f;
        EXPECT_TRUE(fs::is_directory(f) && fs::is_empty(f)) << f;
    }
    // mkdtemp makes only the last folder of a path, so a missing base makes it fail.
    ScopedEnv env("TMPDIR", (base + "/no_such_folder").c_str());
    EXPECT_EQ(uniqueScratchFolder("unique_"), "");
}

}  // namespace
}  // namespace kxos
