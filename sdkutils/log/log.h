// The global log sink and the logging calls every subsystem uses.
#pragma once

#include <cstdarg>

namespace kestrix {

// Exactly one bit per entry.
enum LogLevel : int {
    kLogDev = 1,
    kLogInfo = 2,
    kLogWarning = 4,
    kLogError = 8,
};

// The sink receives one entry at a time: the whole formatted text with its line feed (an empty
// text comes without one). Calls are serialised; a sink must not log itself.
struct LogHandler {
    void (*callback)(int level, const char* text, void* userData) = nullptr;
    void* userData = nullptr;

    // printf-style entries through the given handler (the renderer passes the global one,
    // globalLogHandler()). Without a callback the entry is dropped.
    static void dev(const LogHandler& handler, const char* format, ...) __attribute__((format(printf, 2, 3)));
    static void info(const LogHandler& handler, const char* format, ...)
        __attribute__((format(printf, 2, 3)));
    static void warning(const LogHandler& handler, const char* format, ...)
        __attribute__((format(printf, 2, 3)));
    static void error(const LogHandler& handler, const char* format, ...)
        __attribute__((format(printf, 2, 3)));
    static void log(const LogHandler& handler, int level, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    static void vlog(const LogHandler& handler, const char* format, va_list args, int level);
};

// The process-wide handler that logDev and its siblings use.
const LogHandler& globalLogHandler();

// Installs the process-wide sink and returns the previous one. Until one is installed,
// entries are dropped.
LogHandler setLogHandler(const LogHandler& handler);

// While one lives on a thread, what that thread logs goes to the log alone and not also to a
// console run's standard error: failures that nothing of the job depends on, such as a service
// of the machine that is not running. Scopes nest.
class LogOnlyScope {
public:
    LogOnlyScope();
    ~LogOnlyScope();
    LogOnlyScope(const LogOnlyScope&) = delete;
    LogOnlyScope& operator=(const LogOnlyScope&) = delete;
    // Whether one lives on the calling thread.
    static bool active();

private:
    bool m_outer;
};

// While one lives, the first error entry logged (from any thread) is kept, without its line
// feed, and every entry still goes on to the handler it replaced: a failure's reason for the
// user or a host, who should not have to look for it in the log. Scopes nest when they end in
// the order they began.
class FirstLoggedError {
public:
    FirstLoggedError();
    ~FirstLoggedError();
    FirstLoggedError(const FirstLoggedError&) = delete;
    FirstLoggedError& operator=(const FirstLoggedError&) = delete;
    // Gives the previous handler back; the text is final from then on. Empty without an error.
    const char* end();

private:
    static void sink(int level, const char* text, void* userData);
    LogHandler m_previous;
    bool m_ended = false;
    char* m_text = nullptr;  // whole, however long; null until an error comes
};

// " [inf] ", " [Wrn] ", " [ERR] " for 2, 4 and 8; " [dev] " for every other value.
const char* logLevelTag(int level);
// The Debug Log window's colour of a level, "rgb(136, 136, 136)" for every unknown value.
const char* logLevelColor(int level);

}  // namespace kestrix

// printf-style entries at levels 1, 2, 4 and 8 through the global handler; callable from
// any thread at any time.
void logDev(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logMessage(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
