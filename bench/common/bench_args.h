// The command line of a benchmark: switches and "--name VALUE" options, each bound to the
// variable it sets, read in one pass.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

namespace kxbench {

struct BenchArg {
    enum class Kind { Switch, Int, Text };
    BenchArg(const char* name, bool& on) : name(name), kind(Kind::Switch), target(&on) {}
    BenchArg(const char* name, int32_t& value) : name(name), kind(Kind::Int), target(&value) {}
    BenchArg(const char* name, std::string& value) : name(name), kind(Kind::Text), target(&value) {}

    const char* name;
    Kind kind;
    void* target;
};

// Sets the variables of the arguments given. False, with what is wrong on stderr, at an
// unknown argument, an option without its value or a number that is not a whole one.
bool readBenchArgs(int argc, char** argv, std::initializer_list<BenchArg> args);

// True when the command line holds the switch, wherever it stands: for a switch such as
// --quick that changes the defaults the other options then override.
bool hasBenchSwitch(int argc, char** argv, const char* name);

// The options of a benchmark with a small form for the tests: with --quick, quick first makes
// the run small, and the options given beside it still hold. False as readBenchArgs, the usage
// line printed after what is wrong.
bool readQuickBenchArgs(int argc, char** argv, const char* usage, const std::function<void()>& quick,
                        std::initializer_list<BenchArg> args);

// The size and frame count of a benchmark over frames of a viewport pass.
struct FrameRun {
    int32_t width, height, frames;
};

// Reads --width, --height and --frames into run; --quick puts quick in place of all three,
// whatever else is given. False, with what is wrong on stderr, at a wrong command line, a size
// below 16 x 16 or no frame; `name` begins that line.
bool readFrameRunArgs(int argc, char** argv, const char* name, FrameRun& run, const FrameRun& quick);

// The usage line on stderr; 2, the exit code of a wrong command line.
int benchUsage(const char* usage);

}  // namespace kxbench
