// The command line of a benchmark: switches and "--name VALUE" options, each bound to the
// variable it sets, read in one pass.
#pragma once

#include <cstdint>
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

}  // namespace kxbench
