/*
 * Walks the command line once, matching each word by exact spelling against a table of names and
 * writing the value through the bound pointer, cast by the entry's kind. The public readers differ
 * in how they build that table and in when --quick takes effect. Variables are set as their words
 * are read, so a refused command line leaves the earlier ones changed.
 */
#include "bench/common/bench_args.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace kxbench {

namespace {

// Leaves out alone on failure. An empty text leaves end at its start, "12x" stops at the x, and
// 99999999999 fails as ERANGE or, where long has 64 bits, at the int32_t bounds.
bool readInt(const char* text, int32_t& out) {
    // strtol sets errno on overflow but never clears it, so a stale ERANGE would refuse a good
    // number.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end || errno == ERANGE || v < std::numeric_limits<int32_t>::min() ||
        v > std::numeric_limits<int32_t>::max())
        return false;
    out = static_cast<int32_t>(v);
    return true;
}

bool readArgs(int argc, char** argv, const std::vector<BenchArg>& args) {
    for (int i = 1; i < argc; ++i) {
        const BenchArg* arg = nullptr;
        for (const BenchArg& a : args)
            if (!std::strcmp(argv[i], a.name)) arg = &a;
        if (!arg) {
            std::fprintf(stderr, "%s: unknown argument '%s'\n", argv[0], argv[i]);
            return false;
        }
        if (arg->kind == BenchArg::Kind::Switch) {
            *static_cast<bool*>(arg->target) = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "%s: %s needs a value\n", argv[0], arg->name);
            return false;
        }
        // The next word is the value whatever it looks like: "--frames --quick" tries "--quick" as
        // a number and fails.
        const char* value = argv[++i];
        if (arg->kind == BenchArg::Kind::Text) {
            *static_cast<std::string*>(arg->target) = value;
        } else if (!readInt(value, *static_cast<int32_t*>(arg->target))) {
            std::fprintf(stderr, "%s: %s takes a whole number, not '%s'\n", argv[0], arg->name, value);
            return false;
        }
    }
    return true;
}

}  // namespace

bool readBenchArgs(int argc, char** argv, std::initializer_list<BenchArg> args) {
    return readArgs(argc, argv, std::vector<BenchArg>(args));
}

bool hasBenchSwitch(int argc, char** argv, const char* name) {
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], name)) return true;
    return false;
}

bool readQuickBenchArgs(int argc, char** argv, const char* usage, const std::function<void()>& quick,
                        std::initializer_list<BenchArg> args) {
    // Must run before readArgs, or the small values would overwrite the options given.
    if (hasBenchSwitch(argc, argv, "--quick")) quick();
    bool quickSwitch = false;
    // readArgs refuses a name outside the table, so --quick needs an entry although its work is
    // already done.
    std::vector<BenchArg> all = {{"--quick", quickSwitch}};
    all.insert(all.end(), args);
    if (readArgs(argc, argv, all)) return true;
    benchUsage(usage);
    return false;
}

bool readFrameRunArgs(int argc, char** argv, const char* name, FrameRun& run, const FrameRun& quick) {
    bool quickSwitch = false;
    if (!readBenchArgs(argc, argv,
                       {{"--quick", quickSwitch},
                        {"--width", run.width},
                        {"--height", run.height},
                        {"--frames", run.frames}}))
        return false;
    // Replaced before the range check, so the quick sizes have to pass it too.
    if (quickSwitch) run = quick;
    if (run.width < 16 || run.height < 16 || run.frames < 1) {
        std::fprintf(stderr, "%s: the size must be at least 16 x 16 and frames at least 1\n", name);
        return false;
    }
    return true;
}

int benchUsage(const char* usage) {
    std::fprintf(stderr, "%s\n", usage);
    return 2;
}

}  // namespace kxbench
