#include "src/app/loaded_scene.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/os/scratch_folder_for_tests.h"

namespace kestrix {
namespace {

namespace fs = std::filesystem;

class LoadedSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = kxos::freshScratchFolder("kestrix_loaded_scene_" +
                                       std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                       "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override { fs::remove_all(dir); }
    QByteArray write(const std::string& name, const std::string& text) {
        const fs::path path = dir / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
        return QByteArray::fromStdString(path.string());
    }
    QByteArray file(const std::string& name) const {
        return QByteArray::fromStdString((dir / name).string());
    }
    fs::path dir;
};

TEST_F(LoadedSceneTest, AFailedLoadKeepsWhatTheLastGoodOneRead) {
    LoadedScene scene;
    EXPECT_FALSE(scene.failed());
    EXPECT_TRUE(scene.jobInputs().empty());

    const QByteArray root = write("scene.tsscene", "#include \"parts/a.tsscene\"\n");
    write("parts/a.tsscene", "");
    scene.recordLoad(root);
    scene.recordLoadTime(0.5);
    EXPECT_FALSE(scene.failed());
    EXPECT_DOUBLE_EQ(scene.loadSeconds(), 0.5);
    const std::vector<QByteArray> read{root, file("parts/a.tsscene")};
    EXPECT_EQ(scene.jobInputs(), read);

    scene.recordFailure();
    EXPECT_TRUE(scene.failed());
    EXPECT_DOUBLE_EQ(scene.loadSeconds(), 0.5);
    EXPECT_EQ(scene.jobInputs(), read);

    // A live-link scene has no file: only the scene-changes files remain inputs.
    scene.recordConfigFile(file("changes.kestrix"));
    scene.recordLoad(QByteArray());
    EXPECT_FALSE(scene.failed());
    EXPECT_EQ(scene.jobInputs(), std::vector<QByteArray>{file("changes.kestrix")});
}

TEST_F(LoadedSceneTest, IncludesAreReadWhenAskedForNotWhenLoaded) {
    LoadedScene scene;
    const QByteArray root = write("scene.tsscene", "#include \"b.tsscene\"\n");
    scene.recordLoad(root);
    // Written after the load, before the first question: the job sees it.
    write("b.tsscene", "");
    EXPECT_EQ(scene.jobInputs(), (std::vector<QByteArray>{root, file("b.tsscene")}));
    // Asked again without a load in between: the answer is the one read before.
    write("b.tsscene", "#include \"c.tsscene\"\n");
    write("c.tsscene", "");
    EXPECT_EQ(scene.jobInputs().size(), 2u);
    scene.recordConfigFile(file("changes.kestrix"));
    EXPECT_EQ(scene.jobInputs(),
              (std::vector<QByteArray>{root, file("b.tsscene"), file("c.tsscene"), file("changes.kestrix")}));
}

}  // namespace
}  // namespace kestrix
