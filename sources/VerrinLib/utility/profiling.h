// Traced scopes: one object at the top of a function worth watching reports, in development
// environments, how long the scope took when it took at least the threshold.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/utility/timer.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

namespace Io {
class Path;
}
class StringView;

// The flame-graph build option is off: always throws.
[[noreturn]] VERRIN_API void dumpFunctionTraces(const Io::Path& path, StringView name);

namespace Detail {

class TraceElapsedTime {
public:
    // The texts are the caller's literals (UTF-8); description may be null.
    TraceElapsedTime(const char* file, const char* function, const char* description, int64_t thresholdMs)
        : m_file(file), m_function(function), m_description(description), m_thresholdMs(thresholdMs) {}
    VERRIN_API ~TraceElapsedTime();
    TraceElapsedTime(const TraceElapsedTime&) = delete;
    TraceElapsedTime& operator=(const TraceElapsedTime&) = delete;

private:
    // What the flame-graph option would call at the scope's start; nobody calls it while the
    // option is off.
    VERRIN_API void recordBeginFlameGraphTrace();
    friend void recordBeginFlameGraphTraceForTests(TraceElapsedTime& scope);

    Timer m_timer{1000};
    const char* m_file;
    const char* m_function;
    const char* m_description;
    int64_t m_thresholdMs;
};

// The report's text: the name without "Verrin::", " (description)", " took " and the
// formatted milliseconds; the record adds "ms.".
VERRIN_API String traceElapsedTimeText(const char* function, const char* description, int64_t elapsedMs);
// The flame-graph records, made at load.
VERRIN_API void prepareFlameGraphRecords();
// Tests: records the scope on the calling thread; the label of a thread's record; empty when none.
VERRIN_API void recordBeginFlameGraphTraceForTests(TraceElapsedTime& scope);
VERRIN_API String flameGraphThreadLabel(uint32_t threadId);
VERRIN_API uint32_t currentLinuxThreadId();

}  // namespace Detail

}  // namespace Verrin
