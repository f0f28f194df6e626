#include "bench/common/bench_process.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "sdkutils/log/log.h"
#include "sdkutils/log/process_flags.h"

namespace kxbench {

namespace {
std::chrono::steady_clock::time_point g_logStart;
}  // namespace

void quietLog(bool everyLine) {
    kestrix::suppressMessageBoxes = true;
    g_logStart = std::chrono::steady_clock::now();
    kestrix::LogHandler quiet;
    quiet.callback = [](int level, const char* text, void* all) {
        if (all)
            std::fprintf(stderr, "%8.3f %s",
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - g_logStart).count(),
                         text);
        else if (level >= kestrix::kLogError)
            std::fputs(text, stderr);
    };
    static int everyLineTag;
    quiet.userData = everyLine ? &everyLineTag : nullptr;
    kestrix::setLogHandler(quiet);
}

std::string tempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

double processorSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

}  // namespace kxbench
