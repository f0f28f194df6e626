// Regression test runs of the real program: a folder of two sample scenes, rendered, compared
// and summarised by kestrix with the image-difference tool beside it, and a test list that
// ends the process.
#include <gtest/gtest.h>
#include <signal.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/child_process_for_tests.h"
#include "platform/os/scratch_home_for_tests.h"
#include "src/app/testdata/file_text.h"
#include "src/app/testdata/process_runs.h"

namespace kestrix {
namespace {

namespace fs = std::filesystem;

using testing::contains;
using testing::kKestrix;
using testing::kSamples;
using testing::readFile;
using testing::writeFile;

class TestRunProcess : public ::testing::Test {
protected:
    void SetUp() override {
        // The interactive denoiser: the default asks about the NVIDIA one, which is absent. A
        // small window: the viewport renders and denoises every frame while the program runs.
        writeFile(home.path("config") + "/Kestrix/kestrix.ini",
                  "[Preferences]\ndenoiserChoice=1\n[WindowState]\nSize=@Size(400 300)\n");
        fs::permissions(home.path("run"), fs::perms::owner_all, fs::perm_options::replace);
    }
    kxos::ChildProcess::EnvChanges env() const {
        return {{"QT_QPA_PLATFORM", "offscreen"},
                {"NEBX_ENABLE_EXPERIMENTAL_FEATURES", std::nullopt},
                {"KESTRIX_CONSOLE_CHILD", std::nullopt},
                {"NEBX_SOFTGPU_CONFIG", std::nullopt},
                {"NEBX_SOFTGPU_DEVICES", std::nullopt}};
    }
    // The program on the folder until the results end with their summary; the program then
    // keeps running and is ended here.
    std::string folderRun(const std::string& folder) {
        const std::string results = folder + "/test_results.txt";
        fs::remove(results);
        kxos::ChildProcess child;
        EXPECT_TRUE(child.start(kKestrix, {"kestrix", folder}, env()));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        std::string text;
        while (std::chrono::steady_clock::now() < deadline) {
            text = readFile(results);
            const size_t summary = text.find("\nSummary\n");
            if (summary != std::string::npos && text.size() > 1 && text.back() == '\n' &&
                std::regex_search(text.substr(summary), std::regex("\tmore - [^\n]*tests\n")))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        child.signal(SIGTERM);
        const kxos::ChildResult end = child.finish();
        EXPECT_TRUE(contains(text, "Summary")) << "no summary; output:\n" << end.out << end.err;
        return text;
    }
    static std::vector<std::string> taggedLines(const std::string& text) {
        std::vector<std::string> out;
        std::stringstream s(text);
        for (std::string line; std::getline(s, line);)
            if (!line.empty() && line[0] == '[') out.push_back(line);
        return out;
    }

    kxos::ScratchHome home;
};

TEST_F(TestRunProcess, FolderRunGeneratesReferencesThenPassesAndFailsAChangedImage) {
    const std::string suite = home.path("tmp") + "/suite";
    fs::create_directories(suite + "/more");
    fs::copy_file(kSamples + "/render_sample.tsscene", suite + "/render_sample.tsscene");
    fs::copy_file(kSamples + "/textured_sample.tsscene", suite + "/more/textured_sample.tsscene");
    // The bitmap beside the scene: a folder without scenes, which gets no group.
    fs::create_directories(suite + "/more/textures");
    fs::copy_file(kSamples + "/textures/quadrants.png", suite + "/more/textures/quadrants.png");

    std::string text = folderRun(suite);
    EXPECT_TRUE(
        std::regex_search(text, std::regex("^Running tests on \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\n")))
        << text;
    EXPECT_EQ(taggedLines(text), (std::vector<std::string>{"[GEN  ] /more/textured_sample.tsscene",
                                                           "[GEN  ] /render_sample.tsscene"}))
        << text;
    EXPECT_TRUE(contains(text, "suite - passed all 2 tests\n\tmore - passed all 1 tests\n")) << text;

    // The references are the scenes: a red cube under a white sky, and the textured cube.
    const QImage cube(QString::fromStdString(suite + "/render_sample.png"));
    const QImage textured(QString::fromStdString(suite + "/more/textured_sample.png"));
    ASSERT_FALSE(cube.isNull());
    ASSERT_FALSE(textured.isNull());
    const QColor centre = cube.pixelColor(cube.width() / 2, cube.height() / 2);
    EXPECT_GT(centre.red(), 150);
    EXPECT_LT(centre.green(), 110);
    const QColor sky = cube.pixelColor(cube.width() / 2, 4);
    EXPECT_GT(sky.red() + sky.green() + sky.blue(), 3 * 200);
    EXPECT_NE(readFile(suite + "/more/textured_sample.png"), readFile(suite + "/render_sample.png"));

    // Second run: the cube renders as before (silent); the textured cube's reference is now
    // the plain cube's.
    const std::string plainReference = readFile(suite + "/render_sample.png");
    writeFile(suite + "/more/textured_sample.png", plainReference);
    text = folderRun(suite);
    std::vector<std::string> tagged = taggedLines(text);
    // The same build renders the same bytes; should another processor round a pixel
    // differently, the tool accepts the image and the reference follows it.
    tagged.erase(std::remove_if(tagged.begin(), tagged.end(),
                                [&](const std::string& l) {
                                    return l.rfind("[REGEN] " + suite + "/render_sample.tsscene", 0) == 0;
                                }),
                 tagged.end());
    ASSERT_EQ(tagged.size(), 1u) << text;
    const std::regex fail("\\[FAIL \\] " + suite +
                          "/more/textured_sample\\.tsscene   =dpx=(\\d+) =err=[0-9.]+ =norm=[0-9.]+ "
                          "=fratio=[0-9.]+");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(tagged[0], m, fail)) << tagged[0];
    EXPECT_GT(std::stoi(m[1].str()), 5);
    EXPECT_TRUE(contains(text, "suite - failed 1 / 2 tests\n\tmore - failed 1 / 1 tests\n")) << text;
    EXPECT_EQ(readFile(suite + "/more/textured_sample.png"),
              plainReference);  // a failure keeps the reference
    EXPECT_TRUE(fs::exists(suite + "/more/textured_sample.FAILED.png"));
    EXPECT_FALSE(fs::exists(suite + "/more/__tmp.png"));
    EXPECT_FALSE(fs::exists(suite + "/__tmp.png"));
}

TEST_F(TestRunProcess, ListRunWritesItsResultsAndEndsTheProcessWithZero) {
    const std::string dir = home.path("tmp") + "/list";
    writeFile(dir + "/tests.kestrix", R"({"tests": {"base_path": ")" + kSamples +
                                          R"(", "results_file": "results.txt", "test_cases": [
        {"name": "cube", "tsscene": "render_sample.tsscene", "samples_mult": 0.02},
        {"name": "textured", "tsscene": "textured_sample.tsscene", "samples_mult": 0.02}]}})");
    writeFile(dir + "/textured.png", "not the textured cube's image");
    const kxos::ChildResult r = kxos::runChild(kKestrix, {"kestrix", dir + "/tests.kestrix"}, env());
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string text = readFile(dir + "/results.txt");
    EXPECT_TRUE(std::regex_match(text, std::regex("Test, load \\(s\\.\\), Mem\\. \\(GBs\\), FPS\n"
                                                  "cube, \\d+\\.\\d, [0-9.]+( [KMG])?, [0-9.]+\n"
                                                  "textured, \\d+\\.\\d, [0-9.]+( [KMG])?, [0-9.]+, CHANGE\n"
                                                  "Tests ran for 0 minute\\(s\\) \\d+ second\\(s\\) !\n")))
        << text;
    EXPECT_FALSE(QImage(QString::fromStdString(dir + "/cube.png")).isNull());
    EXPECT_FALSE(QImage(QString::fromStdString(dir + "/textured CHANGED.png")).isNull());
}

}  // namespace
}  // namespace kestrix
