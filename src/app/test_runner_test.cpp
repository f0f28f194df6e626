/*
 * Drives a TestRunner by hand, one step per frame, and checks the images, results file, log and
 * exit code it leaves behind. Nothing is rendered: a fake core writes chosen bytes for the
 * runner's current test, and the fixtures set fields such as the sample count before they call
 * step, then record the scene it hands back. List runs begin with loadList on a JSON file, folder
 * runs with startFolder on a tree of scene files, and both go on until the runner turns inactive.
 * Image comparison in folder runs can start the real perceptualdiff program, which the last tests
 * also run directly as a process.
 */
#include "src/app/test_runner.h"
#include "sdkutils/bitmaps/test_support.h"
#include "sdkutils/log/log_capture_test.h"
#include "src/app/testdata/file_text.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <QStringList>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kestrix {
namespace {

namespace fs = std::filesystem;
using TsUtils::CharString;

// The test's own clean folder, as a canonical path.
std::string scratchFolder(const char* name) { return fs::canonical(kxtest::cleanTestFolder(name)).string(); }

using testing::readFile;
using testing::writeFile;

// A newline at the end adds no extra entry, but blank lines in between stay as empty strings:
// "a\n\nb\n" gives "a", "", "b". The line counts checked below rest on this.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) out.push_back(line);
    return out;
}

// A PNG of 32 x 32 grey pixels, the first `changed` pixels of the top rows white.
std::string pngBytes(int changed) {
    // `changed` may be at most 1024, the pixels of the image. Pixels are filled row by row: 200
    // whitens rows 0 to 5 (192 pixels) and the first 8 of row 6. Tests compare files with a fresh
    // call, so equal counts must encode to equal bytes.
    QImage image(32, 32, QImage::Format_RGB888);
    image.fill(QColor(100, 110, 120));
    for (int i = 0; i < changed; ++i) image.setPixelColor(i % 32, i / 32, Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Writes the bytes chosen for the scene of the runner's current test, and what it was told.
class FakeCore : public TestRunnerCore {
public:
    // Keeps a reference, not a copy, so the runner must outlive the core. Both fixtures declare
    // the runner before the core for this reason; members are built in that order and destroyed in
    // reverse.
    explicit FakeCore(const TestRunner& runner) : m_runner(runner) {}
    std::map<std::string, std::string> imageOfScene;  // by scene file name
    std::string defaultImage = "image bytes";
    // Changes of mode, not calls: a mode set again right after itself is not added.
    std::vector<int> modes;
    std::vector<std::string> saved;
    int resets = 0;
    bool failSaves = false;

    bool saveOutput(const char* path) override {
        // Recorded before the failure check, so `saved` lists attempts, failed ones included. An
        // empty list proves that no save was tried.
        saved.push_back(path);
        if (failSaves) return false;
        std::string bytes = defaultImage;
        // Needs `current` to be a valid index, so the runner must still be on the test whose image
        // it saves.
        const TestCase& test = m_runner.tests[m_runner.current];
        // Looked up by file name without the folder, so scenes of the same name in two folders
        // would get the same bytes.
        auto it = imageOfScene.find(fs::path(test.scenePath.c_str()).filename().string());
        if (it != imageOfScene.end()) bytes = it->second;
        writeFile(path, bytes);
        return true;
    }
    void resetState(bool) override { ++resets; }
    void setTestMode(int32_t mode) override {
        if (modes.empty() || modes.back() != mode) modes.push_back(mode);
    }

private:
    const TestRunner& m_runner;
};

TEST(FilesEqual, ComparesPathsThenContentInBlocks) {
    const std::string dir = scratchFolder("files_equal");
    const std::string big(1048576 + 10, 'x');
    // The two big files differ at offset 1048581, just past the first 1048576 bytes. A comparison
    // that stopped after one block of that size would call them equal.
    std::string bigOther = big;
    bigOther[1048576 + 5] = 'y';
    writeFile(dir + "/a", "same");
    writeFile(dir + "/b", "same");
    writeFile(dir + "/c", "diff");
    writeFile(dir + "/d", "same and longer");
    writeFile(dir + "/e", "");
    writeFile(dir + "/f", "");
    writeFile(dir + "/big1", big);
    writeFile(dir + "/big2", big);
    writeFile(dir + "/big3", bigOther);
    struct Case {
        std::string a, b;
        bool equal;
    };
    // The missing file is tried on either side, as each side is opened on its own. In the last
    // pair neither file was written, so the expected true can come from the path comparison alone.
    const Case cases[] = {
        {dir + "/a", dir + "/b", true},
        {dir + "/a", dir + "/c", false},
        {dir + "/a", dir + "/d", false},
        {dir + "/e", dir + "/f", true},
        {dir + "/a", dir + "/missing", false},
        {dir + "/missing", dir + "/a", false},
        {dir + "/big1", dir + "/big2", true},
        {dir + "/big1", dir + "/big3", false},
        {dir + "/Missing", dir + "/missING", true},  // equal paths, letter case ignored
    };
    for (const Case& c : cases) EXPECT_EQ(filesEqual(c.a.c_str(), c.b.c_str()), c.equal) << c.a << " " << c.b;
}

TEST(MemoryText, ScalesByTheSizeOfTheFigure) {
    struct Case {
        int64_t bytes;
        const char* text;
    };
    // Values sit on both sides of each change of unit. 1024 and 1073741824 still print in the
    // smaller unit and change one byte later, while 1048576 already prints as M. 1048575 / 1024 is
    // 1023.999, which rounds to 1024.00 K.
    const Case cases[] = {
        {0, "0.00"},         {1024, "1024.00"},         {1025, "1.00 K"},       {1048575, "1024.00 K"},
        {1048576, "1.00 M"}, {1073741824, "1024.00 M"}, {1073741825, "1.00 G"}, {3221225472, "3.00 G"},
    };
    for (const Case& c : cases) EXPECT_EQ(memoryText(c.bytes), c.text) << c.bytes;
}

TEST(DiffTool, FoundInTheFolderOrItsParentsThenBesideTheExecutable) {
    const std::string root = scratchFolder("diff_tool");
    fs::create_directories(root + "/a/b/c");
    fs::create_directories(root + "/bin");
    writeFile(root + "/bin/perceptualdiff", "#!/bin/sh\n");
    // No folder from c upwards in the test's tree holds the tool yet, so the second argument's
    // folder supplies it.
    EXPECT_EQ(findDiffTool((root + "/a/b/c").c_str(), (root + "/bin").c_str()),
              (root + "/bin/perceptualdiff").c_str());
    // Two levels above the start folder and with the .exe ending, yet it wins over the copy in
    // bin, which is still there.
    writeFile(root + "/a/perceptualdiff.exe", "#!/bin/sh\n");
    EXPECT_EQ(findDiffTool((root + "/a/b/c").c_str(), (root + "/bin").c_str()),
              (root + "/a/perceptualdiff.exe").c_str());
    // One level nearer than the .exe in a, so the nearest folder decides. The empty second
    // argument shows that the walk upwards needs no fallback.
    writeFile(root + "/a/b/perceptualdiff", "#!/bin/sh\n");
    EXPECT_EQ(findDiffTool((root + "/a/b/c").c_str(), ""), (root + "/a/b/perceptualdiff").c_str());
    fs::remove_all(root + "/a");
    fs::remove_all(root + "/bin");
    // Created again but empty, so the search starts in a folder that exists and finds the tool
    // neither there nor in the removed bin.
    fs::create_directories(root + "/a");
    EXPECT_TRUE(findDiffTool((root + "/a").c_str(), (root + "/bin").c_str()).empty());
}

// ---- List runs

class ListRun : public ::testing::Test {
protected:
    std::string dir = scratchFolder("list_run");
    TestRunner runner;
    FakeCore core{runner};
    std::vector<std::string> loads;
    // -1 means the runner has not asked to end the process; the checks tell this apart from the
    // codes 0 and 1.
    int exitCode = -1;

    void SetUp() override {
        // Replaces the call that ends the process, so a finished list leaves its code here and the
        // test goes on to its checks.
        runner.exitProcess = [this](int code) { exitCode = code; };
    }
    void writeList(const std::string& cases, bool forceReload = false) {
        // `cases` is pasted in as raw JSON rows, and `dir` goes in unescaped, so it must hold no
        // quote or backslash. The scenes folder is never created: the fake core uses just the file
        // name of a scene path. The relative results file ends up beside the list.
        writeFile(dir + "/tests.kestrix", R"({"tests": {"base_path": ")" + dir +
                                              R"(/scenes", "results_file": "results.txt", "force_reload": )" +
                                              (forceReload ? "true" : "false") + R"(, "test_cases": [)" +
                                              cases + "]}}");
    }
    bool start() {
        // Returns before the other fields are touched when the list is refused. Otherwise the run
        // is put before its first test, so the next step writes the header and hands out the first
        // scene. A test can therefore call this more than once.
        if (!runner.loadList((dir + "/tests.kestrix").c_str())) return false;
        runner.core = &core;
        runner.lastScene = CharString();
        runner.current = -1;
        return true;
    }
    // One frame at that sample count, as the test hook runs it.
    void frame(int samples) {
        runner.samples = samples;
        // 3 << 20 is 3145728 bytes, which the result lines show as 3.00 M; the load time of 0.25
        // appears there as 0.2.
        runner.memory = 3 << 20;
        runner.loadTime = 0.25f;
        // Must come before step: the rate is timed from the sample at which measuring starts.
        // Before the first test `current` is -1 and there is nothing to time.
        if (runner.current >= 0 && samples == runner.fpsStart) runner.fpsTimer.restart(1);
        CharString scene, config;
        runner.step(scene, config);
        // step leaves the scene empty on frames that need no load, so `loads` holds just the
        // scenes handed out, in order.
        if (!scene.empty()) loads.push_back(scene.c_str());
    }
    // Frames until the runner moves on to another test (or ends).
    void renderTest(int upTo) {
        // Remembered because the step that finishes a test also moves `current` on and hands out
        // the next scene. The loop ends there, and the next call can start at sample 1 without a
        // frame(0) in between.
        const int current = runner.current;
        for (int s = 1; s <= upTo && runner.active && runner.current == current; ++s) frame(s);
    }
};

TEST_F(ListRun, OneLinePerTestChangeOnlyForChangedImagesThenExitZero) {
    writeList(R"({"name": "same", "tsscene": "one.tsscene", "nebx": "same.kestrix"},
                 {"name": "changed", "tsscene": "one.tsscene"},
                 {"name": "new", "tsscene": "two.tsscene"})");
    // The three tests cover the three outcomes: a reference with equal bytes, one with other
    // bytes, and none at all for "new". The bytes need not be a real image, since a list run
    // compares them as they are.
    writeFile(dir + "/same.png", core.defaultImage);
    writeFile(dir + "/changed.png", "older bytes");
    ASSERT_TRUE(start());
    EXPECT_EQ(runner.tests.count(), 3);
    EXPECT_EQ(runner.tests[0].configPath, (dir + "/same.kestrix").c_str());
    EXPECT_TRUE(runner.tests[1].configPath.empty());

    frame(0);  // the header and the first test's scene
    ASSERT_EQ(readFile(dir + "/results.txt"), "Test, load (s.), Mem. (GBs), FPS\n");
    // 100 samples are enough for a test without a multiplier; twice that is the end point when
    // samples_mult is 2.
    for (int i = 0; i < 3; ++i) renderTest(100);
    EXPECT_EQ(exitCode, 0);
    EXPECT_FALSE(runner.active);

    // The same scene twice without force_reload loads once.
    EXPECT_EQ(loads, (std::vector<std::string>{dir + "/scenes/one.tsscene", dir + "/scenes/two.tsscene"}));
    const std::vector<std::string> out = lines(readFile(dir + "/results.txt"));
    // The header, one line for each of the three tests, and the closing line with the running
    // time.
    ASSERT_EQ(out.size(), 5u);
    // rfind with position 0 can match at the start alone, so a result of 0 means "begins with".
    // The check stops before the frame rate, which depends on the machine's speed.
    EXPECT_EQ(out[1].rfind("same, 0.2, 3.00 M, ", 0), 0u) << out[1];
    EXPECT_EQ(out[1].find("CHANGE"), std::string::npos);
    EXPECT_EQ(out[2].rfind("changed, 0.2, 3.00 M, ", 0), 0u) << out[2];
    EXPECT_EQ(out[2].substr(out[2].size() - 8), ", CHANGE");
    EXPECT_EQ(out[3].find("CHANGE"), std::string::npos);
    EXPECT_EQ(out[4].rfind("Tests ran for 0 minute(s) ", 0), 0u) << out[4];
    EXPECT_EQ(runner.tests[0].status, kTestPassed);
    EXPECT_EQ(runner.tests[1].status, kTestFailed);
    EXPECT_EQ(runner.tests[2].status, kTestGenerated);
    // The reference of a changed test is not replaced; the new image goes beside it under a name
    // of its own. A missing reference is created from the new image.
    EXPECT_EQ(readFile(dir + "/changed CHANGED.png"), core.defaultImage);
    EXPECT_EQ(readFile(dir + "/new.png"), core.defaultImage);
    EXPECT_FALSE(fs::exists(dir + "/__tmp.png"));
    // One entry, so mode 2 is still set when the list ends. A folder run, in contrast, goes back
    // to mode 0.
    EXPECT_EQ(core.modes, std::vector<int>{2});
}

TEST_F(ListRun, SamplesMultiplierMovesTheEvaluationAndTheClockStart) {
    writeList(R"({"name": "double", "tsscene": "one.tsscene", "samples_mult": 2})", true);
    ASSERT_TRUE(start());
    frame(0);
    // The multiplier of 2 scales both points, so measuring starts at 50 and the image is taken at
    // 200.
    EXPECT_EQ(runner.fpsStart, 50);
    EXPECT_EQ(runner.fpsEnd, 200);
    // Stops at 199, one short of the end point, to show that nothing is saved early. frame(50)
    // restarts the clock on the way.
    for (int s = 1; s < 200; ++s) frame(s);
    EXPECT_EQ(exitCode, -1);
    EXPECT_TRUE(core.saved.empty());
    frame(200);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(core.saved, std::vector<std::string>{dir + "/double.png"});
}

TEST_F(ListRun, ResultsThatCannotBeWrittenAreLoggedAndEndTheProcessWithOne) {
    // Written out in full because writeList fixes the results file. The folder named here does not
    // exist, so each attempt to write the results fails.
    writeFile(dir + "/tests.kestrix",
              R"({"tests": {"base_path": ")" + dir +
                  R"(/scenes", "results_file": "no folder/results.txt", "test_cases": [
        {"name": "a", "tsscene": "one.tsscene"}, {"name": "b", "tsscene": "two.tsscene"}]}})");
    ASSERT_TRUE(start());
    // Must exist before the first frame, which is the first to write to the results file and so
    // the one that logs the error.
    kestrix::testing::LogCapture log(kLogError);
    frame(0);
    for (int i = 0; i < 2; ++i) renderTest(100);
    EXPECT_FALSE(runner.active);
    // Both tests ran to their end; the code is 1 because of the results file alone.
    EXPECT_EQ(exitCode, 1);
    // Once, however often the file was tried.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Cannot write the test results file " + dir +
                                                    "/no folder/results.txt"});
    // The images are still kept.
    EXPECT_EQ(readFile(dir + "/a.png"), core.defaultImage);
}

TEST_F(ListRun, ForceReloadLoadsTheSameSceneAgain) {
    writeList(R"({"name": "a", "tsscene": "one.tsscene"}, {"name": "b", "tsscene": "one.tsscene"})", true);
    ASSERT_TRUE(start());
    frame(0);
    // The second load comes from the step that ends the first test, so the second test need not be
    // rendered. Without force_reload the same two rows would give one load.
    renderTest(100);
    EXPECT_EQ(loads.size(), 2u);
}

TEST_F(ListRun, ListsThatAreNotRunsStayInactive) {
    // In order: no JSON, JSON without a test list, no base path, no results file, and a list whose
    // entries are not objects and so leave no test to run.
    const std::string bad[] = {
        "not json",
        R"({"camera": {}})",
        R"({"tests": {"results_file": "r.txt", "test_cases": [{"name": "a", "tsscene": "a.tsscene"}]}})",
        R"({"tests": {"base_path": "/x", "test_cases": [{"name": "a", "tsscene": "a.tsscene"}]}})",
        R"({"tests": {"base_path": "/x", "results_file": "r.txt", "test_cases": [5, "a"]}})",
    };
    // Such a file is most often a scene-changes file, broken or not, whose own reader reports it.
    kestrix::testing::LogCapture errors(kLogError);
    for (const std::string& text : bad) {
        writeFile(dir + "/tests.kestrix", text);
        EXPECT_FALSE(runner.loadList((dir + "/tests.kestrix").c_str())) << text;
        EXPECT_FALSE(runner.active);
    }
    EXPECT_FALSE(runner.loadList((dir + "/missing.kestrix").c_str()));
    // gtest evaluates the streamed part on failure alone, that is when at least one line was
    // logged, so front() is not called on an empty list.
    EXPECT_TRUE(errors.lines().empty()) << errors.lines().front();
}

// A test whose images would leave the list's folder or clash with the temporary, or whose
// sample counts no int holds, keeps the whole list from running, told in the log; such a list
// is no scene-changes file either. Nothing is written.
TEST_F(ListRun, TestsWhoseImagesOrCountsCannotBeKeptRefuseTheList) {
    // The last two rows clash with the row "fine" that the loop puts before each of these. "fine"
    // comes again with another scene, and "fine CHANGED" would own the file that a changed image
    // of "fine" is written to.
    const std::string rows[] = {
        R"({"name": "../escaped", "tsscene": "one.tsscene"})",
        R"({"name": "sub/x", "tsscene": "one.tsscene"})",
        R"({"name": "", "tsscene": "one.tsscene"})",
        R"({"name": "__tmp", "tsscene": "one.tsscene"})",
        R"({"name": "..", "tsscene": "one.tsscene"})",
        R"({"name": "a", "tsscene": "one.tsscene", "samples_mult": 1e30})",
        R"({"name": "a", "tsscene": "one.tsscene", "samples_mult": 0})",
        R"({"name": "a", "tsscene": "one.tsscene", "samples_mult": -3})",
        R"({"name": "fine", "tsscene": "two.tsscene"})",
        R"({"name": "fine CHANGED", "tsscene": "two.tsscene"})",
    };
    for (const std::string& row : rows) {
        writeList(R"({"name": "fine", "tsscene": "one.tsscene"}, )" + row);
        // A new capture for each row, so exactly one line is expected every time, whatever earlier
        // rows logged.
        kestrix::testing::LogCapture errors(kLogError);
        EXPECT_FALSE(start()) << row;
        EXPECT_FALSE(runner.active) << row;
        EXPECT_TRUE(runner.refusedList) << row;
        ASSERT_EQ(errors.lines().size(), 1u) << row;
        EXPECT_EQ(errors.lines()[0].rfind("Test list " + dir + "/tests.kestrix cannot run: test '", 0), 0u)
            << errors.lines()[0];
        // The two rows with the second scene are the name clashes; the word CHANGED picks which of
        // the two reasons must be given.
        if (row.find("two.tsscene") != std::string::npos) {
            EXPECT_EQ(errors.lines()[0],
                      "Test list " + dir + "/tests.kestrix cannot run: test '" +
                          (row.find("CHANGED") != std::string::npos
                               ? "fine CHANGED': its reference is the changed image of test 'fine'"
                               : "fine': another test of the list has this name"));
        }
        if (row.find("1e30") != std::string::npos)
            EXPECT_EQ(errors.lines()[0], "Test list " + dir +
                                             "/tests.kestrix cannot run: test 'a': samples_mult 1e+30 is not "
                                             "above 0 and at most 1000");
    }
    EXPECT_FALSE(fs::exists(dir + "/results.txt"));
    // The same test twice is the same image twice.
    writeList(R"({"name": "a", "tsscene": "one.tsscene"}, {"name": "a", "tsscene": "one.tsscene"})");
    EXPECT_TRUE(start());
    // A fine list after it runs, and a multiplier up to 1000 is taken.
    writeList(R"({"name": "a.b", "tsscene": "one.tsscene", "samples_mult": 1000})");
    EXPECT_TRUE(start());
    // Set by each refused list above, and cleared again once a list loads.
    EXPECT_FALSE(runner.refusedList);
}

// A scene that does not load renders no samples: its line has a rate of 0, not a negative one.
TEST_F(ListRun, ASceneThatDoesNotLoadHasNoFrameRate) {
    writeList(R"({"name": "a", "tsscene": "missing.tsscene"}, {"name": "b", "tsscene": "one.tsscene"})");
    ASSERT_TRUE(start());
    frame(0);
    // Marks the test just entered by frame(0). The next step then ends it at zero samples instead
    // of waiting for the end point.
    runner.markLoadFailed();
    // Restarted by hand, since frame() does so just at the starting sample, which a failed scene
    // does not reach. The sleep makes sure some time has passed, so the expected rate of 0.00 does
    // not come from a clock that stood still.
    runner.fpsTimer.restart(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    frame(0);
    const std::vector<std::string> out = lines(readFile(dir + "/results.txt"));
    // The header and the line of "a"; "b" has only been entered. A failed load is marked CHANGE
    // although no image was saved.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1], "a, 0.2, 3.00 M, 0.00, CHANGE");
}

// ---- Folder runs

class FolderRun : public ::testing::Test {
protected:
    std::string root = scratchFolder("folder_run");
    // One level below the scratch folder, so that a test can put files in the parent of the folder
    // that is run.
    std::string dir = root + "/suite";
    TestRunner runner;
    FakeCore core{runner};
    std::vector<std::pair<std::string, std::string>> loads;  // scene, scene-changes file

    void SetUp() override {
        fs::create_directories(dir);
        // The folder searched for the comparison tool when neither the suite nor its parents hold
        // one. Tests that must do without the tool clear this field before they start a run.
        runner.toolFallbackFolder = fs::path(KESTRIX_PERCEPTUALDIFF_PATH).parent_path().string().c_str();
    }
    void scene(const std::string& relative) { writeFile(dir + "/" + relative, "scene\n"); }
    void frame(int samples) {
        runner.samples = samples;
        CharString scenePath, config;
        runner.step(scenePath, config);
        if (!scenePath.empty()) loads.emplace_back(scenePath.c_str(), config.c_str());
    }
    void runAll(bool amd = false) {
        // Starts from the beginning each time, so it can follow an earlier start or a finished
        // run. The results file is then that of the latest run.
        runner.startFolder(&core, dir.c_str(), amd);
        runner.minSamples = 4;
        // A test ends at sample 4, and that step already enters the next one, so the following
        // frame(0) changes nothing. The guard turns a run that never ends into failed checks
        // instead of a hang.
        for (int guard = 0; runner.active && guard < 1000; ++guard) {
            frame(0);
            for (int s = 1; s <= 4 && runner.active; ++s) frame(s);
        }
    }
    std::string results() { return readFile(dir + "/test_results.txt"); }
};

TEST_F(FolderRun, GeneratedFailedAndRegeneratedLinesAndASummaryTree) {
    // a: passes byte for byte; b: no reference; sub/c: one white pixel, which the tool
    // accepts; sub/deeper/d: a white block it refuses. "empty" holds no scene.
    scene("a.tsscene");
    scene("b.TSSCENE");
    scene("sub/c.tsscene");
    scene("sub/deeper/d.tsscene");
    writeFile(dir + "/empty/readme.txt", "no scenes");
    writeFile(dir + "/sub/deeper/notes.md", "x");
    const std::string reference = pngBytes(0);
    // Real PNG data, unlike the default bytes, because the tool has to decode the images of c and
    // d.
    core.defaultImage = reference;
    core.imageOfScene["c.tsscene"] = pngBytes(1);
    core.imageOfScene["d.tsscene"] = pngBytes(200);
    writeFile(dir + "/a.png", reference);
    writeFile(dir + "/sub/c.png", reference);
    writeFile(dir + "/sub/deeper/d.png", reference);
    // Left over from an earlier failure; the new failing image must replace it.
    writeFile(dir + "/sub/deeper/d.FAILED.png", "old failure");

    // Started without frames just to look at the tree. runAll below starts the folder again.
    runner.startFolder(&core, dir.c_str(), false);
    ASSERT_TRUE(runner.active);
    EXPECT_EQ(core.resets, 1);
    EXPECT_EQ(runner.diffToolPath, KESTRIX_PERCEPTUALDIFF_PATH);
    ASSERT_EQ(runner.groups.count(), 3);  // suite, sub, deeper; "empty" pruned
    EXPECT_EQ(runner.groups[1].parent, 0);
    EXPECT_EQ(runner.groups[2].depth, 2);
    runAll();

    EXPECT_FALSE(runner.active);
    EXPECT_TRUE(runner.finished);
    const std::vector<std::string> out = lines(results());
    ASSERT_GE(out.size(), 1u);
    EXPECT_EQ(out[0].rfind("Running tests on 20", 0), 0u) << out[0];
    std::vector<std::string> tagged;
    for (const std::string& line : out)
        if (!line.empty() && line[0] == '[') tagged.push_back(line);
    // In the byte order of the entries, each sub-folder where its name sorts.
    ASSERT_EQ(tagged.size(), 3u) << results();
    // "a" passes and gets no line. A generated entry shows its path relative to the suite, while
    // the other two kinds show the full path.
    EXPECT_EQ(tagged[0], "[GEN  ] /b.TSSCENE");
    EXPECT_EQ(tagged[1].rfind("[REGEN] " + dir + "/sub/c.tsscene   =dpx=1 =err=", 0), 0u) << tagged[1];
    EXPECT_EQ(tagged[2].rfind("[FAIL ] " + dir + "/sub/deeper/d.tsscene   =dpx=200 =err=", 0), 0u)
        << tagged[2];
    EXPECT_NE(tagged[2].find(" =norm="), std::string::npos);
    EXPECT_NE(tagged[2].find(" =fratio="), std::string::npos);

    const std::string text = results();
    const std::string summary =
        std::string(100, '-') + "\nSummary\n" + std::string(100, '-') + "\nTests ran for 0 minute(s) ";
    EXPECT_NE(text.find(summary), std::string::npos) << text;
    // Counts include sub-folders: the suite's 4 tests are a, b and the two below sub, and the one
    // failure of d shows at each level above it. The tabs follow the depth of the folder.
    EXPECT_NE(
        text.find(
            "suite - failed 1 / 4 tests\n\tsub - failed 1 / 2 tests\n\t\tdeeper - failed 1 / 1 tests\n"),
        std::string::npos)
        << text;

    EXPECT_EQ(readFile(dir + "/sub/c.png"), pngBytes(1));  // accepted: the reference follows
    EXPECT_EQ(readFile(dir + "/sub/deeper/d.FAILED.png"), pngBytes(200));
    EXPECT_EQ(readFile(dir + "/sub/deeper/d.png"), reference);
    EXPECT_EQ(readFile(dir + "/b.png"), reference);
    for (const char* tmp : {"/__tmp.png", "/sub/__tmp.png", "/sub/deeper/__tmp.png"})
        EXPECT_FALSE(fs::exists(dir + tmp));
    // Mode 1 while a folder runs and 0 once it has ended. The two starts leave a single 1, because
    // the fake core drops repeats.
    EXPECT_EQ(core.modes, (std::vector<int>{1, 0}));

    char status[512];
    runner.statusText(status);
    EXPECT_EQ(std::string(status).rfind("Failed 1 of 4 tests, ran for ", 0), 0u) << status;
    EXPECT_EQ(std::string(status).substr(std::string(status).size() - 3), " s.");
}

TEST_F(FolderRun, SecondRunOverItsOwnReferencesPassesSilently) {
    scene("a.tsscene");
    scene("more/b.tsscene");
    runAll();
    // The first run finds no references and creates them; the second compares against those. Its
    // results file must hold no tagged line, so the first run's lines must be gone as well.
    runAll();
    const std::vector<std::string> out = lines(results());
    // line[0] is allowed on a blank line: for an empty std::string it is the null character, which
    // is not a bracket.
    for (const std::string& line : out) EXPECT_NE(line[0], '[') << line;
    EXPECT_NE(results().find("suite - passed all 2 tests\n\tmore - passed all 1 tests\n"), std::string::npos)
        << results();
}

// Scenes whose references carry the temporary's name are compared as any other: the scene
// named __tmp passed without a comparison and lost its reference.
TEST_F(FolderRun, AReferenceNamedAsTheTemporaryIsComparedAndKept) {
    scene("__tmp.tsscene");
    scene("__tmp1.tsscene");
    scene("a.tsscene");
    runAll();
    EXPECT_EQ(readFile(dir + "/__tmp.png"), core.defaultImage);
    EXPECT_EQ(readFile(dir + "/__tmp1.png"), core.defaultImage);
    runAll();
    EXPECT_NE(results().find("passed all 3 tests"), std::string::npos) << results();
    EXPECT_EQ(readFile(dir + "/__tmp.png"), core.defaultImage);
    // A changed image fails, beside its kept reference.
    const std::string first = core.defaultImage;
    core.defaultImage = "other bytes";
    // Without the tool, differing bytes are enough to fail, so these bytes need not be images.
    // Takes effect with the start inside runAll.
    runner.toolFallbackFolder = CharString();
    runAll();
    for (const char* name : {"__tmp", "__tmp1", "a"}) {
        EXPECT_NE(results().find("[FAIL ] " + dir + "/" + name + ".tsscene"), std::string::npos) << results();
        EXPECT_EQ(readFile(dir + "/" + name + ".png"), first) << name;
        EXPECT_EQ(readFile(dir + "/" + name + ".FAILED.png"), core.defaultImage) << name;
    }
    // With __tmp.png and __tmp1.png taken by references, the runner needs another name for its
    // temporary; the next number must not be left behind either.
    EXPECT_FALSE(fs::exists(dir + "/__tmp2.png"));
}

TEST_F(FolderRun, NearestSceneChangesFileWithinTwentyParentsIsUsed) {
    writeFile(root + "/test_cfg.nebx", "{}");
    scene("x/y/z/a.tsscene");
    writeFile(dir + "/x/y/test_cfg.nebx", "{}");
    scene("x/y/z/w/b.tsscene");
    scene("c.tsscene");
    // Started once to read the configuration of each test. As no frame runs here, `loads` later
    // holds just the three scenes of runAll.
    runner.startFolder(&core, dir.c_str(), false);
    ASSERT_EQ(runner.tests.count(), 3);
    std::map<std::string, std::string> configOf;
    for (const TestCase& t : runner.tests)
        configOf[fs::path(t.scenePath.c_str()).filename().string()] = t.configPath.c_str();
    // The file in x/y is two levels nearer to the suite's scenes below it than the one above the
    // suite, so it wins for both a and b.
    EXPECT_EQ(configOf["a.tsscene"], dir + "/x/y/test_cfg.nebx");
    EXPECT_EQ(configOf["b.tsscene"], dir + "/x/y/test_cfg.nebx");  // inherited
    EXPECT_EQ(configOf["c.tsscene"], root + "/test_cfg.nebx");     // from the parent folder
    // Every test hands out its scene-changes file with the scene.
    runAll();
    ASSERT_EQ(loads.size(), 3u);
    for (const auto& [scenePath, config] : loads)
        EXPECT_EQ(config, configOf[fs::path(scenePath).filename().string()]) << scenePath;
}

TEST_F(FolderRun, WithAnAmdDeviceTheFileSizeRatioDecides) {
    scene("near.tsscene");
    scene("far.tsscene");
    // Plain letters, not images, so the verdict cannot come from comparing pixels. The ratio is
    // new size over old: 1010 / 1000 = 1.01 is accepted and replaces the reference, 1030 / 1000 =
    // 1.03 fails.
    writeFile(dir + "/near.png", std::string(1000, 'r'));
    writeFile(dir + "/far.png", std::string(1000, 'r'));
    core.imageOfScene["near.tsscene"] = std::string(1010, 'n');  // 1 % larger
    core.imageOfScene["far.tsscene"] = std::string(1030, 'f');   // 3 % larger
    runAll(true);
    EXPECT_EQ(readFile(dir + "/near.png"), std::string(1010, 'n'));
    EXPECT_EQ(readFile(dir + "/far.FAILED.png"), std::string(1030, 'f'));
    // The pixel figures of the accepted line are zero, as just the size ratio was worked out.
    const std::string text = results();
    EXPECT_NE(
        text.find("[REGEN] " + dir + "/near.tsscene   =dpx=0 =err=0.000000 =norm=0.000000 =fratio=1.010000"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("[FAIL ] " + dir + "/far.tsscene"), std::string::npos) << text;
}

TEST_F(FolderRun, WithoutTheToolEveryDifferingImageFails) {
    scene("a.tsscene");
    writeFile(dir + "/a.png", pngBytes(0));
    // One white pixel, a difference that the tool accepts in the test of the summary tree. It
    // fails here because no tool is there to judge it.
    core.defaultImage = pngBytes(1);
    runner.toolFallbackFolder = CharString();
    runAll();
    EXPECT_NE(results().find("[FAIL ] " + dir + "/a.tsscene"), std::string::npos) << results();
}

TEST_F(FolderRun, SceneThatDoesNotLoadFailsWithoutAnImage) {
    scene("a.tsscene");
    writeFile(dir + "/a.png", pngBytes(0));
    runner.startFolder(&core, dir.c_str(), false);
    runner.minSamples = 1;
    frame(0);
    runner.markLoadFailed();
    runner.samples = 0;
    CharString s, c;
    // With the load marked as failed, this one step at zero samples ends the test, and with it the
    // run, although minSamples is 1. No save is even tried.
    runner.step(s, c);
    EXPECT_TRUE(core.saved.empty());
    EXPECT_TRUE(runner.finished);
    EXPECT_NE(results().find("[FAIL ] " + dir + "/a.tsscene"), std::string::npos) << results();
}

TEST_F(FolderRun, ImageThatCannotBeSavedIsAFailureNeverAReference) {
    scene("a.tsscene");
    scene("b.tsscene");
    writeFile(dir + "/b.png", pngBytes(0));
    // "a" has no reference and "b" has one, so this covers both the path that would create a
    // reference and the path that would replace it.
    core.failSaves = true;
    runAll();
    const std::string text = results();
    EXPECT_NE(text.find("[FAIL ] " + dir + "/a.tsscene"), std::string::npos) << text;
    EXPECT_NE(text.find("[FAIL ] " + dir + "/b.tsscene"), std::string::npos) << text;
    // Matches inside "REGEN" too, so this one search rules out both tags.
    EXPECT_EQ(text.find("GEN"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(dir + "/a.png"));
    EXPECT_EQ(readFile(dir + "/b.png"), pngBytes(0));
}

TEST_F(FolderRun, StatusTextNamesTheSceneWhileRunning) {
    scene("kitchen.tsscene");
    scene("porch.tsscene");
    runner.startFolder(&core, dir.c_str(), false);
    runner.minSamples = 1;
    char status[512];
    runner.statusText(status);
    // No scene is named before the first step, as no test has been entered yet.
    EXPECT_STREQ(status, "Tests - failed / run / total : 0 / 0 / 2");
    frame(0);
    runner.statusText(status);
    EXPECT_STREQ(status, "kitchen\nTests - failed / run / total : 0 / 0 / 2");
    // The single sample finishes kitchen, which gets its first reference and so counts as run but
    // not failed. The same step enters porch.
    frame(1);
    runner.statusText(status);
    EXPECT_STREQ(status, "porch\nTests - failed / run / total : 0 / 1 / 2");
}

TEST_F(FolderRun, LinksToFoldersAreNotFollowed) {
    scene("a.tsscene");
    scene("sub/b.tsscene");
    // Points back to a folder above itself, so following it would descend without end. The second
    // link would count the scene in sub twice.
    fs::create_directory_symlink(dir, dir + "/sub/loop");
    fs::create_directory_symlink(dir + "/sub", dir + "/again");
    runner.startFolder(&core, dir.c_str(), false);
    EXPECT_EQ(runner.tests.count(), 2);
    EXPECT_EQ(runner.groups.count(), 2);
}

TEST_F(FolderRun, FolderWithoutScenesStartsNothing) {
    writeFile(dir + "/notes.txt", "x");
    runner.startFolder(&core, dir.c_str(), false);
    EXPECT_FALSE(runner.active);
    // Folders without scenes are pruned, and here that includes the top folder itself.
    EXPECT_EQ(runner.groups.count(), 0);
}

}  // namespace
}  // namespace kestrix

namespace kestrix {
namespace {

struct ToolRun {
    // Stays apart from the tool's own codes 0, 1 and 2, so a crash matches no expected result.
    int exitCode = -1;
    std::string out;
};

ToolRun runTool(const std::vector<std::string>& args) {
    QProcess tool;
    QStringList list;
    // Each argument is passed separately and not through a shell, so paths with spaces need no
    // quotes.
    for (const std::string& a : args) list << QString::fromStdString(a);
    tool.start(KESTRIX_PERCEPTUALDIFF_PATH, list);
    // Must come before the exit code and the output are read. It blocks for at most 60 seconds and
    // needs no event loop.
    tool.waitForFinished(60000);
    return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1,
            tool.readAllStandardOutput().toStdString()};
}

TEST(PerceptualDiff, CountsDifferentPixelsAndAcceptsBelowTheThreshold) {
    const std::string dir = scratchFolder("perceptualdiff");
    writeFile(dir + "/ref.png", pngBytes(0));
    struct Case {
        int changed;
        int exitCode;
        std::string pixelsLine;
    };
    const Case cases[] = {
        {0, 0, "0 pixels are different"},
        {4, 0, "4 pixels are different"},  // below the threshold of 5
        {5, 1, "5 pixels are different"},
        {200, 1, "200 pixels are different"},
    };
    for (const Case& c : cases) {
        // Overwrites the image of the case before, while the reference stays the same for all
        // cases.
        writeFile(dir + "/img.png", pngBytes(c.changed));
        const ToolRun r =
            runTool({dir + "/ref.png", dir + "/img.png", "-sum-errors", "-fov", "85.0", "-threshold", "5"});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
        const std::vector<std::string> out = lines(r.out);
        ASSERT_EQ(out.size(), 4u) << r.out;
        EXPECT_EQ(out[1], c.pixelsLine);
        EXPECT_EQ(out[2].substr(out[2].size() - 10), " error sum");
        EXPECT_EQ(out[3].substr(out[3].size() - 21), " normalzied error sum");
        // stod reads the number at the start and ignores the words after it, so the figure must
        // come first on its line.
        const double sum = std::stod(out[2]);
        const double normalized = std::stod(out[3]);
        // White over (100, 110, 120) differs by 155 + 145 + 135 levels per pixel.
        EXPECT_NEAR(sum, c.changed * 435.0 / 255.0, 0.01) << r.out;
        // Divided by the 32 x 32 = 1024 pixels of the image. For 200 white pixels the sum is 200 *
        // 435 / 255 = 341.18, and the normalized value 0.3332.
        EXPECT_NEAR(normalized, sum / 1024.0, 1e-4);
    }
}

TEST(PerceptualDiff, RefusesWhatItCannotCompare) {
    const std::string dir = scratchFolder("perceptualdiff_bad");
    writeFile(dir + "/ref.png", pngBytes(0));
    writeFile(dir + "/broken.png", "not an image");
    // A valid image of another size. This is the one case with exit code 1, the code for images
    // that differ; arguments or files the tool cannot use give 2.
    QImage small(16, 16, QImage::Format_RGB888);
    small.fill(Qt::gray);
    small.save(QString::fromStdString(dir + "/small.png"));
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    };
    // In order: one image alone, a missing file, a file that is no image, an option without its
    // value, a value that is no number, an angle out of range, an unknown option, and two sizes
    // that do not match.
    const Case cases[] = {
        {{dir + "/ref.png"}, 2},
        {{dir + "/ref.png", dir + "/missing.png"}, 2},
        {{dir + "/ref.png", dir + "/broken.png"}, 2},
        {{dir + "/ref.png", dir + "/ref.png", "-threshold"}, 2},
        {{dir + "/ref.png", dir + "/ref.png", "-threshold", "many"}, 2},
        {{dir + "/ref.png", dir + "/ref.png", "-fov", "500"}, 2},
        {{dir + "/ref.png", dir + "/ref.png", "-unknown"}, 2},
        {{dir + "/ref.png", dir + "/small.png"}, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(runTool(c.args).exitCode, c.exitCode) << c.args.back();
}

}  // namespace
}  // namespace kestrix
