#include <gtest/gtest.h>

#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "src/app/tamiro_app.h"
#include "src/app/task_info.h"
#include "src/app/test_runner.h"
#include "src/app/testdata/app_test_support.h"

namespace kestrix {
namespace {

namespace fs = std::filesystem;

using testing::readFile;
using testing::writeFile;

class AppTestRuns : public testing::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        makeApp();
        ASSERT_TRUE(app->init());
        app->idleTimer()->stop();
        suite = home.path("tmp") + "/suite";
        writeFile(suite + "/a.tsscene", "scene");
        writeFile(suite + "/b.tsscene", "scene");
        machine.journal.clear();
    }
    // Viewport frames with the test hook, as the idle tick runs them.
    void frames(int count) {
        for (int i = 0; i < count && app->offlineJobs().testRunner().active; ++i) {
            app->frameLoop().renderFrame();
            app->offlineJobs().stepTests();
        }
    }
    // The entries that start with the word(s): a path in an entry may hold them too.
    std::vector<std::string> journalWith(const std::string& part) const {
        std::vector<std::string> out;
        for (const std::string& e : machine.journal)
            if (e.rfind(part + " ", 0) == 0) out.push_back(e);
        return out;
    }
    std::string suite;
};

TEST_F(AppTestRuns, ListsAndFoldersStartRunsAndOtherFilesDoNot) {
    writeFile(suite + "/list.kestrix",
              R"({"tests": {"base_path": ")" + suite +
                  R"(", "results_file": "r.txt", "test_cases": [{"name": "a", "tsscene": "a.tsscene"}]}})");
    writeFile(suite + "/changes.kestrix", R"({"camera": {}})");
    writeFile(suite + "/changes.nebx", "not json");
    struct Case {
        std::string path;
        bool started;
    };
    const Case cases[] = {
        {suite + "/changes.kestrix", false}, {suite + "/changes.nebx", false}, {suite + "/a.tsscene", false},
        {suite + "/missing", false},         {suite + "/list.kestrix", true},  {suite, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app->offlineJobs().offerToTestRunner(QString::fromStdString(c.path)), c.started) << c.path;
        app->offlineJobs().testRunner().reset();
    }
    // A test list that cannot run is taken, so that it is not applied as scene changes; nothing
    // runs. The window shows why, as for a scene that does not load: it was told in the log
    // alone. A run nobody answers gets no box.
    const struct {
        const char* testCase;
        const char* reason;
    } refusals[] = {
        {R"({"name": "../a", "tsscene": "a.tsscene"})",
         "test '../a': the name is no file name of the list's folder (one without '/', not empty, not '__tmp')"},
        {R"({"name": "a", "tsscene": "a.tsscene", "samples_mult": -2})",
         "test 'a': samples_mult -2 is not above 0 and at most 1000"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.testCase);
        writeFile(suite + "/refused.kestrix", R"({"tests": {"base_path": ")" + suite +
                                                  R"(", "results_file": "r.txt", "test_cases": [)" +
                                                  r.testCase + "]}}");
        for (const bool console : {false, true}) {
            consoleMode = console;
            testing::recordedBoxes().clear();
            EXPECT_TRUE(
                app->offlineJobs().offerToTestRunner(QString::fromStdString(suite + "/refused.kestrix")));
            EXPECT_FALSE(app->offlineJobs().testRunner().active);
            app->offlineJobs().testRunner().reset();
            if (console) {
                EXPECT_TRUE(testing::recordedBoxes().empty());
                continue;
            }
            ASSERT_EQ(testing::recordedBoxes().size(), 1u);
            EXPECT_EQ(testing::recordedBoxes()[0].title, "Error loading test list");
            EXPECT_EQ(testing::recordedBoxes()[0].text.toStdString(),
                      std::string("refused.kestrix cannot run as a test list: ") + r.reason +
                          "\n\nNo test was run.");
            EXPECT_EQ(testing::recordedBoxes()[0].kind, AppMessageKind::Alert);
        }
        consoleMode = false;
    }
    writeFile(
        suite + "/refused.kestrix",
        R"({"tests": {"base_path": ")" + suite +
            R"(", "results_file": "r.txt", "test_cases": [{"name": "../a", "tsscene": "a.tsscene"}]}})");
    // Opened as a task, from the command line or the command server, it is a failed one with
    // the reason: it was noted as done, and the host's getStatus told of no failure.
    auto task = std::make_shared<LoadSceneTaskInfo>(QString::fromStdString(suite + "/refused.kestrix"));
    task->taskId = app->tasks().drawId();
    app->enqueueTask(task);
    app->processTasks();
    EXPECT_TRUE(app->tasks().empty());
    EXPECT_FALSE(app->offlineJobs().testRunner().active);
    EXPECT_EQ(app->tasks().lastFailure().id, task->taskId);
    EXPECT_NE(app->tasks().lastFailure().text.find("refused.kestrix cannot run: test '../a'"),
              std::string::npos)
        << app->tasks().lastFailure().text;
    app->offlineJobs().testRunner().reset();
    // Not while an offline job renders.
    app->offlineJobs().currentOfflineJob().state = kOfflineRendering;
    EXPECT_FALSE(app->offlineJobs().offerToTestRunner(QString::fromStdString(suite)));
    app->offlineJobs().currentOfflineJob().state = kOfflineNone;
}

TEST_F(AppTestRuns, FolderRunWaitsForAProcessedFrameOfTheNewScene) {
    // The frames after a load are not post-processed yet: no image of them is taken.
    machine.unprocessedFrames = 1000;
    ASSERT_TRUE(app->offlineJobs().offerToTestRunner(QString::fromStdString(suite)));
    frames(20);
    EXPECT_EQ(journalWith("load scene"), std::vector<std::string>{"load scene " + suite + "/a.tsscene 0"});
    EXPECT_TRUE(journalWith("save").empty());
    machine.unprocessedFrames = 0;
    frames(20);
    EXPECT_FALSE(app->offlineJobs().testRunner().active);
    EXPECT_EQ(journalWith("load scene").size(), 2u);
    // No reference yet: each image is saved as its reference (synchronously, no alpha, one file).
    const std::vector<std::string> saves = journalWith("save");
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(saves[0].rfind("save " + suite + "/a.png", 0), 0u) << saves[0];
    EXPECT_EQ(saves[1].rfind("save " + suite + "/b.png", 0), 0u) << saves[1];
    const std::string results = readFile(suite + "/test_results.txt");
    EXPECT_NE(results.find("[GEN  ] /a.tsscene\n[GEN  ] /b.tsscene\n"), std::string::npos) << results;
    EXPECT_NE(results.find("suite - passed all 2 tests\n"), std::string::npos) << results;
}

TEST_F(AppTestRuns, SceneThatFailsToLoadFailsItsTestWithoutAnImage) {
    machine.loadSucceeds = false;
    ASSERT_TRUE(app->offlineJobs().offerToTestRunner(QString::fromStdString(suite)));
    frames(20);
    EXPECT_FALSE(app->offlineJobs().testRunner().active);
    EXPECT_TRUE(journalWith("save").empty());
    const std::string results = readFile(suite + "/test_results.txt");
    EXPECT_NE(results.find("[FAIL ] " + suite + "/a.tsscene"), std::string::npos) << results;
    EXPECT_NE(results.find("suite - failed 2 / 2 tests\n"), std::string::npos) << results;
    // Nobody watches a run: a box about the failed load would hold it until someone answered.
    EXPECT_TRUE(testing::recordedBoxes().empty()) << testing::recordedBoxes().front().text.toStdString();
}

// A list test whose scene-changes file is missing fails without an image, told in the log; it
// rendered the scene without it and passed, or made that image its reference.
TEST_F(AppTestRuns, AListTestWhoseSceneChangesFileIsMissingFailsWithoutAnImage) {
    writeFile(suite + "/list.kestrix", R"({"tests": {"base_path": ")" + suite +
                                           R"(", "results_file": "r.txt", "test_cases": [
        {"name": "c", "tsscene": "a.tsscene", "nebx": "missing.kestrix", "samples_mult": 0.01},
        {"name": "d", "tsscene": "b.tsscene", "samples_mult": 0.01}]}})");
    ASSERT_TRUE(app->offlineJobs().offerToTestRunner(QString::fromStdString(suite + "/list.kestrix")));
    int exitCode = -1;
    app->offlineJobs().testRunner().exitProcess = [&](int code) { exitCode = code; };
    frames(40);
    EXPECT_EQ(exitCode, 0);
    const std::vector<std::string> saves = journalWith("save");
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].rfind("save " + suite + "/d.png", 0), 0u) << saves[0];
    const std::string results = readFile(suite + "/r.txt");
    EXPECT_NE(results.find("\nc, "), std::string::npos) << results;
    EXPECT_NE(results.find(", CHANGE\nd, "), std::string::npos) << results;
    const std::string log = readFile(logPath());
    EXPECT_NE(log.find("The test's scene-changes file " + suite + "/missing.kestrix does not exist"),
              std::string::npos);
}

}  // namespace
}  // namespace kestrix
