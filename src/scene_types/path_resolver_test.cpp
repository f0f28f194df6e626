// Relative paths of a file looked for beside it.
#include "src/scene_types/path_resolver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

using namespace nebx;

namespace {

class SceneFolder : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("kestrix_resolver_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder / "maps");
        std::ofstream(folder / "maps" / "wood.png") << "x";
        scene = (folder / "scene.tsscene").string();
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::filesystem::path folder;
    std::string scene;
};

}  // namespace

TEST_F(SceneFolder, RelativePathsThatAreThereResolveBesideTheSceneFile) {
    const SceneFileResolver resolver(scene.c_str());
    const std::string beside = (folder / "maps" / "wood.png").string();
    struct Case {
        const char* path;
        std::string want;
    };
    const Case cases[] = {
        {"maps/wood.png", beside},
        {"maps/stone.png", "maps/stone.png"},  // not there: as it was
        {"/elsewhere/wood.png", "/elsewhere/wood.png"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(std::string(resolver.resolvePath(c.path).c_str()), c.want) << c.path;
    EXPECT_EQ(std::string(resolver.resolvePath(nullptr).c_str()), "");
}

TEST_F(SceneFolder, WithoutAFolderNothingMoves) {
    for (const char* file : {static_cast<const char*>(nullptr), "", "<live link>"}) {
        const SceneFileResolver resolver(file);
        EXPECT_TRUE(resolver.folder().empty());
        EXPECT_EQ(std::string(resolver.resolvePath("maps/wood.png").c_str()), "maps/wood.png");
    }
}
