// Compiled without -msse4.1, unlike the rest of the library: this file runs before anything
// else of it and must not use the instructions it checks for. The features are read here with
// CPUID rather than through getCpuFeatures, whose file is built with SSE 4.1.
#include "sources/VerrinLib/common/processor_check.h"

#include <cpuid.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "sources/VerrinLib/thread/thread_utils.h"

namespace Verrin::Detail {

namespace {

bool processorHasSse41() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_SSE4_1) != 0;
}

// Before the library's static initialisers (priority 101 comes before the default ones).
__attribute__((constructor(101))) void checkProcessorAtLoad() { runProcessorCheckAtLoad(processorHasSse41); }

}  // namespace

int checkProcessor(ProcessorQuery hasSse41) {
    if (hasSse41()) return 0;
    // The mark lives in this process's environment only: nothing outlives a crash, and another
    // process's id never matches.
    char name[64];
    std::snprintf(name, sizeof name, "Verrin_FirstTimeInProcess%u", static_cast<unsigned>(::getpid()));
    if (std::getenv(name)) return -1;
    ::setenv(name, "1", 1);
    showCriticalErrorMessage(
        u"Application error",
        u"Your processor doesn't support required features (SSE 4.1). Morvek Brevik won't work "
        u"on this PC. Contact our support for more info.");
    return -1;
}

void runProcessorCheckAtLoad(ProcessorQuery hasSse41) {
    if (checkProcessor(hasSse41) != 0) ::_exit(1);
}

}  // namespace Verrin::Detail
