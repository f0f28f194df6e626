// Trace output of the networking library (standard output, one lock, line prefixes), stack
// traces and simple performance counters.
#pragma once

#include <cstdint>

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/table.h"
#include "utils/morvek_networking/include/morvek_networking/err.h"
#include "utils/morvek_networking/include/morvek_networking/morvek_api.h"

namespace Morvek::Networking {

// One line per stack frame, the capturing function's caller first.
struct MORVEK_API DebugCapturedStack {
    TsUtils::Table<TsUtils::CharString> lines{100};
};

class MORVEK_API Debug {
public:
    // Trace flags.
    static constexpr unsigned kClientPrints = 0x1;
    static constexpr unsigned kServerPrints = 0x2;
    static constexpr unsigned kLibeventDebug = 0x8;
    static constexpr unsigned kMainThreadOnly = 0x10;
    static constexpr unsigned kOtherThreadsOnly = 0x20;

    // flags = (flags | set) & ~clear. Meant for set-up time: the flags are read without a lock.
    static void changeFlags(unsigned set, unsigned clear);
    static unsigned getFlags();
    static mvbool wantTrace(unsigned mask);
    // The thread the main-thread filters compare with (ids as currentThreadId gives them).
    static void setMainThread(unsigned long threadId);
    static unsigned long currentThreadId();

    // Client-side and server-side prints (flags 0x1 and 0x2), "#C# " and "#S# " at line starts.
    static void printClient(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
    static void printServer(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
    // Always printed, with the thread id "{%llx} " at line starts.
    static void traceIt(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
    // The text as it is.
    static void traceString(const char* text);
    // A hex dump: 8 bytes on the first line, 32 on the others, a blank more at every fourth
    // byte from the end.
    static void traceMemDump(const void* address, unsigned bytes, const char* fmt = nullptr, ...)
        __attribute__((format(printf, 3, 4)));
    static void printTimestamp(const char* text);

    static void captureStackTrace(DebugCapturedStack& out);
    // Traces each line as "  [line]"; captures the stack now when given none.
    static void printStackTrace(DebugCapturedStack* stack);
};

// Counters a host keeps and prints straight to standard output (no lock, no trace flags).
class MORVEK_API Perf {
public:
    class MORVEK_API Counter {
    public:
        virtual ~Counter();
        virtual void printToConsole(const char* name, mvbool newline) const = 0;
    };

    class MORVEK_API EventCount : public Counter {
    public:
        void increment() { ++count; }
        void printToConsole(const char* name, mvbool newline) const override;
        uint32_t count = 0;
    };

    class MORVEK_API MinMaxInt : public Counter {
    public:
        void add(int32_t value);
        void printToConsole(const char* name, mvbool newline) const override;
        int32_t min = -1;
        int32_t max = -1;
        bool empty = true;
    };

    class MORVEK_API TimeElapsed : public Counter {
    public:
        // One timing in milliseconds of the system tick counter, fed into its TimeElapsed.
        class MORVEK_API Measurement {
        public:
            explicit Measurement(TimeElapsed& stats) : m_stats(&stats) {}
            // count measurements in one C run-time allocation (freeArray releases it), each
            // started now when start is true; null for a count of 0 or less.
            static Measurement* newArray(TimeElapsed& stats, bool start, int count);
            static void freeArray(Measurement* measurements);
            void start();
            void stop();
            void stopAndIgnore() { m_running = 0; }
            void printToConsole(const char* name, bool newline);
            bool running() const { return m_running != 0; }

        private:
            TimeElapsed* m_stats;
            uint32_t m_startTick = 0;
            uint32_t m_running = 0;
        };

        void printToConsole(const char* name, mvbool newline) const override;
        uint32_t max = 0;
        uint32_t min = 0;
        uint32_t total = 0;
        uint32_t samples = 0;
    };
};

}  // namespace Morvek::Networking
