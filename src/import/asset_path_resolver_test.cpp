#include "src/import/asset_path_resolver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/os/scratch_folder_for_tests.h"
#include "platform/zelk/zelk_residency_manager.h"
#include "sdkutils/base/comma_locale_test.h"
#include "sdkutils/bitmaps/bitmap_manager.h"
#include "sdkutils/bitmaps/image_file_list.h"
#include "sdkutils/bitmaps/test_support.h"
#include "sdkutils/render_output/render_output_test.h"
#include "src/import/import_fixture_test.h"
#include "src/textures/image_sequence.h"
#include "src/textures/texture_manager.h"

namespace nebx {
namespace {

namespace fs = std::filesystem;

// A scene folder in the scratch folder, with its files made on request.
class AssetPathResolverTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = kxos::scratchPath("resolver_" + std::to_string(getpid()) + "_" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        scene = root + "/scene";
        fs::create_directories(scene);
        resolver.setBaseFolder((scene + "/main.tsscene").c_str());
    }
    void TearDown() override { fs::remove_all(root); }
    std::string make(const std::string& relative, const std::string& text = "x") {
        const fs::path path = fs::path(root) / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
        return path.string();
    }
    std::string resolve(const char* path, bool* found = nullptr) {
        return resolver.resolve(path, found).c_str();
    }

    std::string root, scene;
    testing::ImportLogCapture log;
    AdvancedPathResolver resolver;
};

// The resolver's own bitmap manager reads tsimg files named as any other bitmap, also in a
// process that has not started the renderer (which registers tsimg bitmaps for all).
TEST_F(AssetPathResolverTest, ItsBitmapManagerReadsTsImgFiles) {
    const std::string exr = root + "/picture.exr";
    std::string output;
    ASSERT_EQ(kxtest::runCommand("oiiotool --nosoftwareattrib --pattern fill:top=1,0,0:bottom=0,0,1 6x5 3 "
                                 "-d float -o " +
                                     kxtest::quote(exr),
                                 &output),
              0)
        << output;
    fs::create_directories(scene + "/textures");
    ASSERT_NO_FATAL_FAILURE(kxtest::convertToTsImg(exr, scene + "/textures/picture.tsimg"));

    TsUtils::setTsImgBufferMaker(nullptr);
    AdvancedPathResolver own;
    own.setBaseFolder((scene + "/main.tsscene").c_str());
    TsUtils::BitmapRequest request;
    request.fileName = "picture.tsimg";
    TsUtils::BmpHandle* handle = own.bitmapManager()->getBitmapHandle(&request);
    ASSERT_NE(handle, nullptr);
    TsUtils::ZelkResidencyManager resources;
    const TsUtils::ErrorCode loaded =
        own.bitmapManager()->loadBitmap(handle, &resources, nullptr, nullptr, nullptr);
    EXPECT_TRUE(loaded.isOk()) << loaded.toString().c_str();
    TsUtils::BmpFloatBuf* buffer = own.bitmapManager()->getBuffer(handle);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->getWidth(), 6);
    EXPECT_EQ(buffer->getHeight(), 5);
    own.bitmapManager()->releaseBitmapHandle(handle);
}

TEST_F(AssetPathResolverTest, TheOrderOfTheSearch) {
    const std::string maps = make("scene/maps/wood.jpg");
    const std::string textures = make("scene/textures/wood.jpg");
    const std::string relative = make("scene/sub/stone.jpg");
    const std::string absolute = make("elsewhere/brick.jpg");
    struct Case {
        const char* path;
        std::string want;
    } cases[] = {
        {"C:\\old\\project\\maps\\wood.jpg", maps},  // by name, "maps" before "textures"
        {"sub/stone.jpg", relative},                 // the relative join
        {"sub\\stone.jpg", relative},
        {"/nowhere/sub/stone.jpg", relative},  // by the scan: "sub" is no search folder
    };
    for (const Case& c : cases) {
        bool found = false;
        EXPECT_EQ(resolve(c.path, &found), c.want) << c.path;
        EXPECT_TRUE(found) << c.path;
    }
    bool found = false;
    EXPECT_EQ(resolve(absolute.c_str(), &found), absolute);
    EXPECT_TRUE(found);
    EXPECT_EQ(resolve("", &found), "");
    EXPECT_FALSE(found);
}

TEST_F(AssetPathResolverTest, WindowsNamesInAnotherCaseAreFoundInTheSearchFolders) {
    const std::string file = make("scene/textures/quadrants.png");
    bool found = false;
    EXPECT_EQ(resolve("C:\\projects\\tex\\Quadrants.PNG", &found), file);
    EXPECT_TRUE(found);
    EXPECT_EQ(resolve("\\\\server\\share\\QUADRANTS.png"), file);
    // A Linux file whose name spells a Windows path is not what it names.
    const std::string cwd = fs::current_path().string();
    ASSERT_EQ(chdir(scene.c_str()), 0);
    make("scene/D:\\x\\only.png");
    SimplePathResolver simple;
    simple.setBaseFolder("");
    EXPECT_EQ(std::string(simple.resolve("D:\\x\\only.png", &found).c_str()), "D:\\x\\only.png");
    EXPECT_FALSE(found);
    ASSERT_EQ(chdir(cwd.c_str()), 0);
}

TEST_F(AssetPathResolverTest, TheScanFindsNamesInAnotherCaseUnderTurkish) {
    const std::string file = make("scene/a/b/wood_diffuse.png");
    locale_t turkish = kestrix::testing::newTurkishLocale();
    if (!turkish) GTEST_SKIP() << "no Turkish locale";
    const locale_t previous = uselocale(turkish);
    bool found = false;
    const std::string resolved = resolve("C:\\projects\\tex\\WOOD_DIFFUSE.PNG", &found);
    uselocale(previous);
    freelocale(turkish);
    EXPECT_EQ(resolved, file);
    EXPECT_TRUE(found);
}

TEST_F(AssetPathResolverTest, AScenesFilesAreFoundBesideTheFileItsLinkNames) {
    const std::string texture = make("proj/v3/textures/quadrants.png");
    const std::string sub = make("proj/v3/sub/stone.jpg");
    make("proj/v3/scene.tsscene");
    fs::create_symlink("../proj/v3/scene.tsscene", scene + "/current.tsscene");
    resolver.setBaseFolder((scene + "/current.tsscene").c_str());
    bool found = false;
    EXPECT_EQ(resolve("textures/quadrants.png", &found), texture);
    EXPECT_TRUE(found);
    EXPECT_EQ(resolve("sub\\stone.jpg", &found), sub);
    EXPECT_TRUE(found);
    EXPECT_EQ(resolve("C:\\old\\Quadrants.PNG", &found), texture);
    EXPECT_TRUE(found);
    // The link's own folder comes first.
    const std::string beside = make("scene/textures/quadrants.png");
    resolver.setBaseFolder((scene + "/current.tsscene").c_str());
    EXPECT_EQ(resolve("textures/quadrants.png", &found), beside);
    // A scene that is no link has no other folder.
    resolver.setBaseFolder((root + "/proj/v3/scene.tsscene").c_str());
    EXPECT_EQ(resolve("sub/stone.jpg", &found), sub);
    resolver.setBaseFolder((scene + "/main.tsscene").c_str());
    EXPECT_EQ(resolve("sub/stone.jpg", &found), "sub/stone.jpg");
    EXPECT_FALSE(found);
}

TEST_F(AssetPathResolverTest, FailuresAreRemembered) {
    SimplePathResolver simple;
    simple.setBaseFolder((scene + "/main.tsscene").c_str());
    bool found = true;
    EXPECT_EQ(std::string(simple.resolve("late.png", &found).c_str()), "late.png");
    EXPECT_FALSE(found);
    make("scene/late.png");
    simple.resolve("late.png", &found);
    EXPECT_FALSE(found) << "the failure is cached";
    simple.setBaseFolder((scene + "/main.tsscene").c_str());
    EXPECT_EQ(std::string(simple.resolve("late.png", &found).c_str()), scene + "/late.png");
    EXPECT_TRUE(found);
}

TEST_F(AssetPathResolverTest, TheScanFindsFilesDeepInTheTreeByName) {
    const std::string deep = make("scene/a/b/wood.jpg");
    bool found = false;
    EXPECT_EQ(resolve("X:\\proj\\maps\\WOOD.JPG", &found), deep);
    EXPECT_TRUE(found);
    // Two copies of one file are one candidate.
    const std::string copy = make("scene/c/wood.jpg");
    fs::last_write_time(copy, fs::last_write_time(deep));
    resolver.setBaseFolder((scene + "/main.tsscene").c_str());
    log.clear();
    EXPECT_NE(resolve("wood.jpg"), "wood.jpg");
    EXPECT_EQ(log.count("multiple ways"), 0);
}

TEST_F(AssetPathResolverTest, AmongSeveralTheLongestMatchingFolderWins) {
    const std::string maps = make("scene/b/maps/wood.jpg", "longer");
    make("scene/a/textures/wood.jpg", "short");
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(resolve("X:\\proj\\maps\\wood.jpg"), maps);
        EXPECT_EQ(
            log.count("There are multiple ways to resolve file 'wood.jpg'. Trying to choose best match..."),
            i + 1)
            << "not cached: chosen again";
    }
}

TEST_F(AssetPathResolverTest, TheScanNeverFollowsDirectoryLinks) {
    make("outside/hidden.png");
    make("scene/real/seen.png");
    ASSERT_EQ(symlink((root + "/outside").c_str(), (scene + "/link").c_str()), 0);
    ASSERT_EQ(symlink(scene.c_str(), (scene + "/real/loop").c_str()), 0);
    ASSERT_EQ(symlink((root + "/outside/hidden.png").c_str(), (scene + "/real/filelink.png").c_str()), 0);
    bool found = true;
    resolve("hidden.png", &found);
    EXPECT_FALSE(found);
    EXPECT_EQ(resolve("seen.png"), scene + "/real/seen.png");
    EXPECT_EQ(resolve("filelink.png"), scene + "/real/filelink.png") << "a link to a file is a file";
}

int64_t g_clock = 0;
int64_t slowScan() { return g_clock += 6000; }

TEST_F(AssetPathResolverTest, TheScanKeepsToItsTimeLimit) {
    make("scene/top.png");
    make("scene/deep/er/bottom.png");
    resolver.setScanLimit(10000, slowScan);
    bool found = false;
    EXPECT_EQ(resolve("bottom.png", &found), "bottom.png");
    EXPECT_FALSE(found);
    EXPECT_EQ(log.count("Abandoning asset path resolving subfolder scan - it took over 10 seconds!"), 1);
}

TEST_F(AssetPathResolverTest, AnEmptyBaseFolderScansNothing) {
    // The working folder holds the file; with no base folder it is not looked for there.
    make("cwd/lost.png");
    const std::string cwd = fs::current_path().string();
    ASSERT_EQ(chdir((root + "/cwd").c_str()), 0);
    resolver.setBaseFolder("");
    bool found = true;
    EXPECT_EQ(resolve("lost.png", &found), "lost.png");
    EXPECT_FALSE(found);
    EXPECT_EQ(resolver.searchFolders().count(), 0);
    ASSERT_EQ(chdir(cwd.c_str()), 0);
}

// A scene named by its file name alone lies in the working folder: its relative paths start
// there, and its folders are searched, as for any other scene (a set of tiles needs each of
// its files found).
TEST_F(AssetPathResolverTest, ASceneNamedByItsFileNameAloneResolvesFromTheWorkingFolder) {
    const std::string tile = make("cwd/textures/tiles.1001.png");
    const std::string cwd = fs::current_path().string();
    ASSERT_EQ(chdir((root + "/cwd").c_str()), 0);
    for (const char* sceneFile : {"main.tsscene", "./main.tsscene"}) {
        resolver.setBaseFolder(sceneFile);
        for (const char* path : {"textures/tiles.1001.png", "C:\\old\\tiles.1001.png", "tiles.1001.png"}) {
            bool found = false;
            const std::string resolved = resolve(path, &found);
            EXPECT_TRUE(found) << sceneFile << ": " << path;
            EXPECT_TRUE(fs::exists(resolved) && fs::equivalent(resolved, tile))
                << sceneFile << ": " << path << " -> " << resolved;
        }
    }
    ASSERT_EQ(chdir(cwd.c_str()), 0);
}

// A scene named by a relative path finds a file its path climbs out of the scene's folder to,
// as one named by its absolute path does.
TEST_F(AssetPathResolverTest, ASceneNamedByARelativePathFindsFilesAboveItsFolder) {
    const std::string leaf = make("maps/leaf.png");
    make("scene/maps/leaf.png", "not this one");
    const std::string cwd = fs::current_path().string();
    ASSERT_EQ(chdir(root.c_str()), 0);
    for (const char* sceneFile : {"scene/main.tsscene", "./scene/main.tsscene"}) {
        resolver.setBaseFolder(sceneFile);
        bool found = false;
        const std::string resolved = resolve("../maps/leaf.png", &found);
        EXPECT_TRUE(found) << sceneFile;
        EXPECT_TRUE(fs::exists(resolved) && fs::equivalent(resolved, leaf))
            << sceneFile << " -> " << resolved;
    }
    ASSERT_EQ(chdir(cwd.c_str()), 0);
}

TEST_F(AssetPathResolverTest, PushedFoldersAreSearchedUntilPopped) {
    const std::string extra = make("library/leaf.png");
    bool found = false;
    resolver.pushSearchFolder((root + "/library").c_str());
    EXPECT_EQ(resolver.extraSearchFolderCount(), 1);
    EXPECT_EQ(resolve("leaf.png", &found), extra);
    resolver.popSearchFolders(1);
    EXPECT_EQ(resolver.extraSearchFolderCount(), 0);
    EXPECT_EQ(resolver.searchFolders().count(), 5);
    EXPECT_STREQ(resolver.searchFolders()[4].c_str(), (scene + "/zelk_proxy").c_str());
}

TEST_F(AssetPathResolverTest, ImageFileListsAreCachedPerNameAndSettings) {
    const std::string list = make("scene/seq.ifl", "a.png\nb.png\n");
    ImageSequenceParams params;
    const TsUtils::ImageFileList* first = resolver.getImageFileList(list.c_str(), params);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->names.count(), 2);
    EXPECT_EQ(resolver.getImageFileList(list.c_str(), params), first);
    params.listPlaybackRate = 2;
    const TsUtils::ImageFileList* faster = resolver.getImageFileList(list.c_str(), params);
    EXPECT_NE(faster, first);
    EXPECT_EQ(faster->playbackRate, 2.0f);
    EXPECT_EQ(resolver.getImageFileList((scene + "/none.ifl").c_str(), params), nullptr);
    make("scene/none.ifl", "c.png\n");
    EXPECT_EQ(resolver.getImageFileList((scene + "/none.ifl").c_str(), params), nullptr)
        << "failures are kept";
}

TEST_F(AssetPathResolverTest, ImageSequencesShowTheEntryOfTheirList) {
    make("scene/maps/seq.ifl", "a.png 2\nb.png\n");
    ImageSequenceParams params;
    params.listEndCondition = 1;
    const char* shown[] = {"a.png", "a.png", "b.png", "b.png", "a.png", "a.png"};
    for (int32_t frame = 0; frame < 6; ++frame) {
        params.currentFrame = frame;
        TsUtils::CharString name("C:\\work\\SEQ.IFL");
        EXPECT_TRUE(resolveImageSequenceFrame(&resolver, name, params)) << frame;
        EXPECT_EQ(std::string(name.c_str()), scene + "/maps/" + shown[frame]) << frame;
    }
    // A list that cannot be read stands as a plain file.
    TsUtils::CharString missing("gone.ifl");
    EXPECT_FALSE(resolveImageSequenceFrame(&resolver, missing, params));
    EXPECT_STREQ(missing.c_str(), "gone.ifl");
}

TEST_F(AssetPathResolverTest, TheTextureManagerResolvesThroughASearchFolder) {
    const std::string file = make("scene/textures/wood.png");
    TsUtils::Table<Device*> none{-1};
    TextureManager textures(none, nullptr);
    TextureRef ref = textures.requestTexture("D:\\old\\Wood.png", &resolver, TextureColorSettings(), nullptr);
    ASSERT_EQ(ref.index, 0);
    EXPECT_EQ(std::string(textures.entry(0).data.path.c_str()), file);
    releaseTextureRef(ref);
}

}  // namespace
}  // namespace nebx
