// The built-in regression tester and benchmark. A list run renders the scenes of a JSON test
// list to a sample count, writes load time, memory and frame rate to a results file and
// compares each image byte for byte with its reference; the process ends after the last test
// (with 1 when the results file could not be written).
// A folder run takes every tsscene file below a folder as a test, compares its image with the
// reference beside it (byte for byte, then through the image-difference tool) and writes a
// results file with a summary per folder; the application keeps running.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/table.h"
#include "sdkutils/base/timers_locks.h"

namespace kestrix {

// What a run needs of the renderer core.
class TestRunnerCore {
public:
    virtual ~TestRunnerCore() = default;
    // The present image into the file now (no alpha, one file, no frame number); false when
    // nothing was written.
    virtual bool saveOutput(const char* path) = 0;
    // A fresh adaptive display state and per-frame history; with all, the statistics too.
    virtual void resetState(bool all) { (void)all; }
    // The renderer's test mode: 2 list run, 1 folder run, 0 none.
    virtual void setTestMode(int32_t mode) { (void)mode; }
};

enum TestStatus : int32_t {
    kTestNotRun = 0,
    kTestFailed = 1,  // failed, or changed in a list run
    kTestPassed = 2,  // passed, or unchanged
    kTestGenerated = 3,
    kTestRegenerated = 4,
};

struct TestCase {
    TsUtils::CharString name;
    TsUtils::CharString scenePath;
    TsUtils::CharString configPath;  // empty when none
    int32_t status = kTestNotRun;
    int32_t group = -1;  // -1 in list runs
    float samplesMult = 1.0f;
    float sizeRatio = 1.0f;
    int32_t differentPixels = 0;
    float errorSum = 0.0f;
    float normalizedErrorSum = 0.0f;
};

struct TestGroup {
    TsUtils::CharString folder;
    int32_t failed = 0;
    int32_t run = 0;
    int32_t parent = -1;  // the enclosing group, -1 for the top
    int32_t depth = 0;
    std::vector<int32_t> tests;
};

class TestRunner {
public:
    TestRunner();

    // Makes the list active when it names a base path, a results file and at least one test.
    // The caller then hands over the core and starts from before the first test.
    bool loadList(const char* listFile);
    void startFolder(TestRunnerCore* core, const char* folder, bool amdInUse);
    // Once a frame while active: fills the paths when the next test needs loading (the scene
    // path only when the scene changes or force_reload is set).
    void step(TsUtils::CharString& scenePath, TsUtils::CharString& configPath);
    // The run's status line for display (at most 511 characters and the terminator).
    void statusText(char buffer[512]) const;
    void reset();
    // The scene the current test asked for did not load: the test fails at the next step
    // without an image, instead of waiting for samples that never come.
    void markLoadFailed() { m_loadFailed = true; }

    bool active = false;
    // The last list loaded is a test list that cannot run (told in the log): no other reader
    // should take it. Why it cannot, for the window to show.
    bool refusedList = false;
    std::string refusal;
    uint8_t mode = 0;  // 0 list run, 1 folder run
    TsUtils::CharString basePath;
    TsUtils::CharString listFolder;
    TsUtils::CharString resultsPath;
    TsUtils::CharString diffToolPath;
    int32_t fpsStartSamples = 25;
    int32_t fpsEndSamples = 100;
    bool forceReload = false;
    TsUtils::Table<TestCase> tests;
    TsUtils::Table<TestGroup> groups;
    TestRunnerCore* core = nullptr;
    TsUtils::CharString lastScene;
    int32_t current = -1;
    TsUtils::HighResTimer fpsTimer;
    int32_t minSamples = 1;
    TsUtils::HighResTimer runTimer;
    bool finished = false;
    float runSeconds = 0.0f;
    int32_t failedCount = 0, runCount = 0;
    int32_t samples = 0;
    int64_t memory = 0;
    float loadTime = 0.0f;
    int32_t fpsStart = 0, fpsEnd = 0;
    bool amdInUse = false;

    // The folder searched for the image-difference tool after the run's folder and its
    // parents: the executable's own.
    TsUtils::CharString toolFallbackFolder;
    // Ends the process after a list run, with 0, or 1 when its results could not be written;
    // by default std::exit.
    std::function<void(int exitCode)> exitProcess;

private:
    bool m_loadFailed = false;
    // The results file could not be written (told in the log once per run): a list run that
    // ends without its results is no success.
    bool m_resultsLost = false;
    void noteResultsLost();
    void scanFolder(const char* folder, const char* inheritedConfig, int32_t parent, int32_t depth);
    void evaluateListTest(TestCase& test);
    void evaluateFolderTest(TestCase& test);
    // Runs the image-difference tool; true when it accepts the image.
    bool runDiffTool(TestCase& test, const char* reference, const char* image);
    void appendResults(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void writeSummary();
};

// True for equal paths (letter case ignored) and for two files with the same bytes; false
// when either cannot be opened.
bool filesEqual(const char* a, const char* b);

// "%.2lf%s" of a byte count in G, M, K or bytes, as the list run's results show memory.
TsUtils::CharString memoryText(int64_t bytes);

// The image-difference tool ("perceptualdiff.exe" or "perceptualdiff") in the folder or the
// nearest parent folder, else in the fallback folder; empty when none has it.
TsUtils::CharString findDiffTool(const char* folder, const char* fallbackFolder);

}  // namespace kestrix
