/*
 * Checks the path resolution against real files in a scratch folder. The fixture clears the
 * environment variables, the process-wide asset folder table and its clock after every test, since
 * they would otherwise carry over into the next one. make() creates files, resolved() runs
 * resolveBitmapPath on a text, and many tests compare its answer with the full path that make()
 * returned. A test that changes ZELK_ASSETS_PATH once the table has entries must reset the table
 * before the new value counts.
 */
#include "sdkutils/bitmaps/bitmap_paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "sdkutils/base/message_log_test.h"
#include "sdkutils/bitmaps/test_support.h"

namespace TsUtils {
namespace {

namespace fs = std::filesystem;

// A scratch folder of the running test with the environment of the resolution cleared.
class BitmapPathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = kxtest::emptyScratchFolder("tree");
        unsetenv("ZELK_SCENE_BASE_PATH");
        unsetenv("ZELK_ASSETS_PATH");
        resetAssetSearchFoldersForTesting();
    }
    void TearDown() override {
        unsetenv("ZELK_SCENE_BASE_PATH");
        unsetenv("ZELK_ASSETS_PATH");
        resetAssetSearchFoldersForTesting();
        setAssetFolderClockForTesting(nullptr);
        fs::remove_all(root);
    }
    // Makes the file (and its folders) under root; its full path.
    std::string make(const std::string& relative) {
        // On Linux a backslash is an ordinary character here, so "C:\tex\wood.png" becomes one
        // file of that name directly in root. relative must not start with '/', which would make
        // the join drop root.
        const fs::path path = fs::path(root) / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
        return path.string();
    }
    std::string resolved(const char* path, bool noCheck = false, const char* base = nullptr,
                         bool* ok = nullptr) {
        CharString text(path);
        const bool found = resolveBitmapPath(text, nullptr, noCheck, base);
        if (ok) *ok = found;
        return text.c_str();
    }
    std::string root;
};

TEST_F(BitmapPathsTest, SceneBaseJoinRules) {
    struct Case {
        const char* path;
        const char* base;
        const char* joined;
    } cases[] = {
        {"maps/wood.png", "/proj", "/proj/maps/wood.png"},
        {"maps\\wood.png", "/proj/", "/proj/maps/wood.png"},   // no double separator
        {"\\maps\\wood.png", "/proj", "/proj/maps/wood.png"},  // one leading separator dropped
        {"/maps/wood.png", "/proj", "/maps/wood.png"},         // a Linux absolute path stays
        {"C:\\maps\\wood.png", "/proj", "C:\\maps\\wood.png"},
        {"maps/wood.png", "", "maps/wood.png"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(joinSceneBasePath(CharString(c.path), c.base).c_str(), c.joined) << c.path;
}

TEST_F(BitmapPathsTest, RelativePathsResolveUnderTheBaseFolders) {
    const std::string wood = make("proj/maps/wood.png");
    const std::string other = make("other/maps/wood.png");
    bool ok = false;
    EXPECT_EQ(resolved("maps\\wood.png", false, (root + "/proj").c_str(), &ok), wood);
    EXPECT_TRUE(ok);
    // The environment's base folder comes first.
    setenv("ZELK_SCENE_BASE_PATH", (root + "/other").c_str(), 1);
    EXPECT_EQ(resolved("maps/wood.png", false, (root + "/proj").c_str()), other);
    // Without the existence test the first join is the answer.
    EXPECT_EQ(resolved("maps/none.png", true, (root + "/proj").c_str(), &ok), root + "/other/maps/none.png");
    EXPECT_TRUE(ok);
    unsetenv("ZELK_SCENE_BASE_PATH");
    // What cannot be placed keeps its text.
    EXPECT_EQ(resolved("maps/none.png", false, (root + "/proj").c_str(), &ok), "maps/none.png");
    EXPECT_FALSE(ok);
    CharString empty;
    // The empty path is refused even without the existence test, where any other path is accepted.
    EXPECT_FALSE(resolveBitmapPath(empty, nullptr, true, "/proj"));
}

TEST_F(BitmapPathsTest, EnvironmentReferencesAreExpanded) {
    const std::string wood = make("proj/maps/wood.png");
    setenv("KESTRIX_TEST_TEXTURES", (root + "/proj").c_str(), 1);
    // The text starts with '$' and would count as relative, but it is expanded first and is then
    // an absolute path, so no base is needed.
    EXPECT_EQ(resolved("${KESTRIX_TEST_TEXTURES}/maps/wood.png"), wood);
    unsetenv("KESTRIX_TEST_TEXTURES");
}

TEST_F(BitmapPathsTest, NamesDifferingOnlyInCaseAreFoundWhenUnique) {
    const std::string wood = make("proj/maps/wood.png");
    EXPECT_EQ(resolved((root + "/proj/maps/Wood.PNG").c_str()), wood);
    EXPECT_EQ(resolved("maps/WOOD.png", false, (root + "/proj").c_str()), wood);
    // Two candidates: none is taken.
    make("proj/maps/WOOD.png");
    bool ok = true;
    // "wOOd.png" equals neither file exactly, so the folder scan runs and meets two matches.
    resolved((root + "/proj/maps/wOOd.png").c_str(), false, nullptr, &ok);
    EXPECT_FALSE(ok);
    // Only the file name may differ, not its folders.
    resolved((root + "/proj/MAPS/wood.png").c_str(), false, nullptr, &ok);
    EXPECT_FALSE(ok);
}

TEST_F(BitmapPathsTest, WindowsPathsAreNeverOpenedAsLinuxPaths) {
    // A Linux file whose name spells the Windows path, in the working folder.
    const std::string cwd = fs::current_path().string();
    // With root as the working directory, opening either text as a plain relative name would
    // succeed, so a false answer shows that this is not attempted.
    ASSERT_EQ(chdir(root.c_str()), 0);
    make("C:\\tex\\wood.png");
    make("\\\\server\\share\\wood.png");
    bool ok = true;
    resolved("C:\\tex\\wood.png", false, nullptr, &ok);
    EXPECT_FALSE(ok);
    resolved("\\\\server\\share\\wood.png", false, nullptr, &ok);
    EXPECT_FALSE(ok);
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    // Found by name in an asset folder, in another case too.
    const std::string wood = make("assets/wood.png");
    setenv("ZELK_ASSETS_PATH", (root + "/assets").c_str(), 1);
    // The two failed lookups above already filled the table with the entry for an unset variable;
    // without the reset the new value would not be read.
    resetAssetSearchFoldersForTesting();
    // The drive and its folders are ignored. assets/Wood.PNG does not exist, so the hit comes from
    // the match without regard to case.
    EXPECT_EQ(resolved("C:\\projects\\tex\\Wood.PNG"), wood);
    EXPECT_EQ(resolved("\\\\server\\share\\wood.png"), wood);
}

TEST_F(BitmapPathsTest, AssetFolderListsFromTheEnvironment) {
    struct Case {
        const char* value;
        int count;
        bool firstEmpty;
    } cases[] = {{"a;", 1, false}, {";a", 2, true}, {"a;b", 2, false}, {";", 1, true}};
    // The folders need not exist, because entries are counted whether or not they are accessible.
    // A ';' at the end adds no entry of its own, so "a;" gives one entry and ";" gives one empty
    // entry.
    for (const Case& c : cases) {
        resetAssetSearchFoldersForTesting();
        setenv("ZELK_ASSETS_PATH", c.value, 1);
        const Table<CharString>& folders = getAssetSearchFolders(nullptr);
        EXPECT_EQ(folders.count(), c.count) << c.value;
        // EXPECT_EQ lets the test go on after a wrong count, so the index is guarded.
        if (folders.count() > 0) {
            EXPECT_EQ(folders[0].empty(), c.firstEmpty) << c.value;
        }
    }
    // Unset: one empty entry, and the variable is not read again.
    resetAssetSearchFoldersForTesting();
    unsetenv("ZELK_ASSETS_PATH");
    EXPECT_EQ(getAssetSearchFolders(nullptr).count(), 1);
    setenv("ZELK_ASSETS_PATH", "/x", 1);
    EXPECT_TRUE(getAssetSearchFolders(nullptr)[0].empty());
    // Empty: nothing, and read again next time.
    resetAssetSearchFoldersForTesting();
    setenv("ZELK_ASSETS_PATH", "", 1);
    EXPECT_EQ(getAssetSearchFolders(nullptr).count(), 0);
    // No reset is needed here: a table with no entries counts as unread.
    setenv("ZELK_ASSETS_PATH", "/x", 1);
    EXPECT_EQ(getAssetSearchFolders(nullptr).count(), 1);
}

TEST_F(BitmapPathsTest, AnEmptyFirstAssetFolderSkipsTheSearch) {
    make("assets/wood.png");
    // wood.png lies in the second folder, yet resolveBitmapPath skips the search on seeing the
    // empty first entry.
    setenv("ZELK_ASSETS_PATH", (";" + root + "/assets").c_str(), 1);
    bool ok = true;
    resolved("C:\\old\\wood.png", false, nullptr, &ok);
    EXPECT_FALSE(ok);
}

TEST_F(BitmapPathsTest, AssetFolderSearchTriesTheNameThenTheWholeRelativePath) {
    const std::string nested = make("assets/tex/wood.png");
    // A table of its own keeps the environment out of this test.
    Table<CharString> folders;
    folders.add(CharString((root + "/assets").c_str()));
    CharString path("tex\\wood.png");
    // assets/wood.png does not exist yet, so the hit comes from the second attempt, the whole path
    // with its '\' turned into '/'.
    EXPECT_TRUE(searchAssetFolders(folders, path));
    EXPECT_EQ(std::string(path.c_str()), nested);
    // A drive path tries the name only.
    CharString drive("C:\\tex\\wood.png");
    EXPECT_FALSE(searchAssetFolders(folders, drive));
    EXPECT_STREQ(drive.c_str(), "C:\\tex\\wood.png");
    const std::string flat = make("assets/wood.png");
    EXPECT_TRUE(searchAssetFolders(folders, drive));
    EXPECT_EQ(std::string(drive.c_str()), flat);
}

int64_t g_now = 0;
// The folder test reads the clock before and after, so it sees 1500 ms each time, above the limit
// of 1000, whatever g_now held.
int64_t slowClock() { return g_now += 1500; }

TEST_F(BitmapPathsTest, SlowAssetFoldersAreReported) {
    setAssetFolderClockForTesting(slowClock);
    setenv("ZELK_ASSETS_PATH", (root + ";/no/such/folder").c_str(), 1);
    kxtest::MessageLog log;
    EXPECT_EQ(getAssetSearchFolders(&log).count(), 2);
    // Each slow folder gives two warnings. ASSERT stops the test on a wrong count, as the lines
    // are indexed below.
    ASSERT_EQ(log.lines.size(), 4u);
    EXPECT_EQ(log.lines[0], "Time for checking ZELK_ASSETS_PATH path \"" + root +
                                "\" : 1.50 seconds! Path was accessible.\n");
    EXPECT_EQ(log.lines[2],
              "Time for checking ZELK_ASSETS_PATH path \"/no/such/folder\" : 1.50 seconds! Path was not "
              "accessible.\n");
    EXPECT_EQ(log.lines[3],
              "Removing \"/no/such/folder\" from the ZELK_ASSETS_PATH environment variable will speed up "
              "rendering!\n");
}

TEST_F(BitmapPathsTest, FrameNumbersTakeTheFormThatExists) {
    const std::string base = root + "/seq";
    make("seq/img.0012.png");
    // Frame 12 tries "12" and "012" before "0012" matches; frame 3 goes up to "000003" in vain.
    // The upper-case tag at the end is replaced but not moved, so that case finds nothing and
    // loses its tag.
    const struct {
        const char* pattern;
        int frame;
        int found;
        const char* name;
    } cases[] = {
        {"img.<frameNum>.png", 12, 1, "img.0012.png"},
        // A tag after the extension moves before it.
        {"img.png.<FRAMENUM>", 12, 0, "img.png."},
        {"img.png.<frameNum>", 12, 1, "img.0012.png"},
        // Nothing found: the tag goes.
        {"img.<frameNum>.png", 3, 0, "img..png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " at frame " + std::to_string(c.frame));
        char name[64];
        std::snprintf(name, sizeof name, "%s", c.pattern);
        EXPECT_EQ(findFrameFile(base.c_str(), nullptr, name, sizeof name, c.frame), c.found);
        EXPECT_STREQ(name, c.name);
    }
    char out[64];
    EXPECT_TRUE(moveFrameTagBeforeExtension("name.exr.<frameNum>", out, sizeof out));
    EXPECT_STREQ(out, "name.<frameNum>.exr");
    // Before the tag there is just "a", with no extension to move the tag in front of.
    EXPECT_FALSE(moveFrameTagBeforeExtension("a.<frameNum>", out, sizeof out));
}

}  // namespace
}  // namespace TsUtils
