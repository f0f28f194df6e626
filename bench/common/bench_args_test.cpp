/*
 * Runs the argument readers over tables of command lines and compares the outcome and the
 * variables they leave. benchArgv turns a case's words into an argv whose pointers lead into those
 * same strings, so each test keeps its own modifiable copy of the words for as long as the reader
 * runs. The expected values start from defaults that differ from what the options set, which shows
 * whether a variable was touched.
 */
#include "bench/common/bench_args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kxbench {
namespace {

// The initial values are what a case expects for an option it does not give.
struct Parsed {
    bool ok = false;
    bool quick = false;
    int32_t frames = 5;
    std::string scene = "default";
};

// The argv of a run of "bench" with the words; they must outlive it.
std::vector<char*> benchArgv(std::vector<std::string>& words) {
    // The program name goes in before any pointer is taken: inserting moves the strings, and a
    // pointer taken earlier could dangle.
    words.insert(words.begin(), "bench");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    return argv;
}

// The words as a command line, for a failing case's message.
std::string joined(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& w : words) line += w + " ";
    return line;
}

// Takes the words by value because benchArgv changes them and argv points into them. The scene is
// copied into a std::string, so the result outlives both.
Parsed parse(std::vector<std::string> words) {
    std::vector<char*> argv = benchArgv(words);
    Parsed p;
    p.ok = readBenchArgs(int(argv.size()), argv.data(),
                         {{"--quick", p.quick}, {"--frames", p.frames}, {"--scene", p.scene}});
    return p;
}

// Covers a repeated option, where the later value wins (1, then 2, gives 2), and the ways a number
// is refused: missing, trailing letters, empty and too large.
TEST(BenchArgs, SetWhatIsGivenAndRefuseWhatIsNot) {
    struct Case {
        std::vector<std::string> words;
        bool ok;
        bool quick;
        int32_t frames;
        const char* scene;
    } cases[] = {
        {{}, true, false, 5, "default"},
        {{"--quick", "--frames", "12", "--scene", "a.tsscene"}, true, true, 12, "a.tsscene"},
        {{"--frames", "-3"}, true, false, -3, "default"},  // ranges are the benchmark's to check
        {{"--frames", "1", "--frames", "2"}, true, false, 2, "default"},
        {{"--frames"}, false, false, 5, "default"},
        {{"--frames", "12x"}, false, false, 5, "default"},
        {{"--frames", ""}, false, false, 5, "default"},
        {{"--frames", "99999999999"}, false, false, 5, "default"},
        {{"--fast"}, false, false, 5, "default"},
        {{"12"}, false, false, 5, "default"},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.words);
        const std::string line = joined(c.words);
        EXPECT_EQ(p.ok, c.ok) << line;
        // After a refusal the variables are not compared, so those columns of a failing case are
        // mere filler.
        if (!c.ok) continue;
        EXPECT_EQ(p.quick, c.quick) << line;
        EXPECT_EQ(p.frames, c.frames) << line;
        EXPECT_EQ(p.scene, c.scene) << line;
    }
}

// Frames starts at 5 and the quick callback makes it 2. With "--frames 9 --quick" the callback
// still runs first and the option then sets 9, so the order of the words makes no difference.
TEST(BenchArgs, QuickMakesTheRunSmallFirstAndTheOptionsBesideItHold) {
    struct Case {
        std::vector<std::string> words;
        bool ok;
        int32_t frames;
    } cases[] = {
        {{}, true, 5},
        {{"--quick"}, true, 2},
        {{"--frames", "9", "--quick"}, true, 9},
        {{"--quick", "--frames", "9"}, true, 9},
        {{"--fast"}, false, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.words));
        // The case is const and benchArgv adds the program name to its argument, hence the copy.
        std::vector<std::string> words = c.words;
        std::vector<char*> argv = benchArgv(words);
        int32_t frames = 5;
        const bool ok =
            readQuickBenchArgs(int(argv.size()), argv.data(), "usage: bench [--quick] [--frames N]",
                               [&] { frames = 2; }, {{"--frames", frames}});
        EXPECT_EQ(ok, c.ok);
        if (ok) {
            EXPECT_EQ(frames, c.frames);
        }
    }
}

// Here --quick wins over the options: "--width 100 --quick" first sets the width to 100, then the
// whole run becomes 16 x 16 with 1 frame. Without it, an option left out keeps its start value, as
// the height of 32 does beside "--width 20 --frames 7".
TEST(BenchArgs, AFrameRunTakesTheQuickOneWhollyAndRefusesASmallSize) {
    struct Case {
        std::vector<std::string> words;
        bool ok;
        FrameRun want;
    } cases[] = {
        {{}, true, {64, 32, 4}},
        {{"--width", "20", "--frames", "7"}, true, {20, 32, 7}},
        {{"--quick"}, true, {16, 16, 1}},
        {{"--width", "100", "--quick"}, true, {16, 16, 1}},
        {{"--quick", "--height", "100"}, true, {16, 16, 1}},
        {{"--width", "15"}, false, {}},
        {{"--height", "8"}, false, {}},
        {{"--frames", "0"}, false, {}},
        {{"--size", "20"}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.words));
        std::vector<std::string> words = c.words;
        std::vector<char*> argv = benchArgv(words);
        FrameRun run{64, 32, 4};
        const bool ok = readFrameRunArgs(int(argv.size()), argv.data(), "bench", run, {16, 16, 1});
        EXPECT_EQ(ok, c.ok);
        // A refused run has no expected size, and a wrong outcome is already reported above.
        if (!ok || !c.ok) continue;
        EXPECT_EQ(run.width, c.want.width);
        EXPECT_EQ(run.height, c.want.height);
        EXPECT_EQ(run.frames, c.want.frames);
    }
}

TEST(BenchArgs, ASwitchIsFoundWhereverItStands) {
    // The switch stands last, behind an option and its value, so a search that looked at the first
    // word alone would miss it.
    std::vector<std::string> words = {"--frames", "3", "--quick"};
    std::vector<char*> argv = benchArgv(words);
    EXPECT_TRUE(hasBenchSwitch(int(argv.size()), argv.data(), "--quick"));
    EXPECT_FALSE(hasBenchSwitch(int(argv.size()), argv.data(), "--keep"));
}

}  // namespace
}  // namespace kxbench
