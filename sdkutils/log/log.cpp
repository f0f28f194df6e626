/*
 * Formats printf-style entries and hands them, one at a time, to a handler's callback. The level
 * functions and the free functions at the end go through one macro into vlog, which builds the
 * text before taking the log mutex and calls the callback while holding it. Replacing the global
 * handler takes the same mutex, so a swap never falls in the middle of a delivery.
 * FirstLoggedError builds on that swap: it puts its own sink in front and forwards to the handler
 * it displaced.
 */
#include "sdkutils/log/log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "platform/os/text_escape.h"

namespace kestrix {

namespace {
std::mutex g_logMutex;
LogHandler g_handler;
}  // namespace

void LogHandler::vlog(const LogHandler& handler, const char* format, va_list args, int level) {
    // Formatted on the caller's stack, without allocation (render threads log); only a longer
    // entry (a path list, a material dump) is formatted again into a buffer of its own size, so
    // that it reaches the log whole.
    if (!format) format = "";
    char stackText[1024];
    va_list again;
    // The first vsnprintf uses up args, so a second pass needs its own copy.
    va_copy(again, args);
    const int r = std::vsnprintf(stackText, sizeof stackText, format, args);
    char* text = stackText;
    std::unique_ptr<char[]> longText;
    size_t length = r > 0 ? static_cast<size_t>(r) : 0;
    // The 2 covers line feed and terminator: 1022 characters still fit the stack buffer, 1023 do
    // not.
    if (length + 2 > sizeof stackText) {
        longText.reset(new (std::nothrow) char[length + 2]);
        if (longText && std::vsnprintf(longText.get(), length + 1, format, again) == r)
            text = longText.get();
        else  // out of memory: the start, cut between characters
            length = kxos::utf8Prefix(stackText, sizeof stackText - 2);
    }
    va_end(again);
    if (length > 0) text[length++] = '\n';
    text[length] = '\0';
    // Handler fields are read only under the lock, as the reference may be to g_handler. The mutex
    // is not recursive, so a sink that logs would block itself.
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (handler.callback) handler.callback(level, text, handler.userData);
}

#define KESTRIX_LOG_AT(handler, level)                       \
    va_list args;                                            \
    va_start(args, format);                                  \
    kestrix::LogHandler::vlog(handler, format, args, level); \
    va_end(args)

void LogHandler::dev(const LogHandler& handler, const char* format, ...) { KESTRIX_LOG_AT(handler, kLogDev); }
void LogHandler::info(const LogHandler& handler, const char* format, ...) {
    KESTRIX_LOG_AT(handler, kLogInfo);
}
void LogHandler::warning(const LogHandler& handler, const char* format, ...) {
    KESTRIX_LOG_AT(handler, kLogWarning);
}
void LogHandler::error(const LogHandler& handler, const char* format, ...) {
    KESTRIX_LOG_AT(handler, kLogError);
}
void LogHandler::log(const LogHandler& handler, int level, const char* format, ...) {
    KESTRIX_LOG_AT(handler, level);
}

namespace {
thread_local bool t_logOnly = false;
}  // namespace

// Saving the outer value makes nesting work: an inner scope saves true and puts true back, and
// only the outermost restores false.
LogOnlyScope::LogOnlyScope() : m_outer(t_logOnly) { t_logOnly = true; }
LogOnlyScope::~LogOnlyScope() { t_logOnly = m_outer; }
bool LogOnlyScope::active() { return t_logOnly; }

const LogHandler& globalLogHandler() { return g_handler; }

FirstLoggedError::FirstLoggedError() { m_previous = setLogHandler({&FirstLoggedError::sink, this}); }

FirstLoggedError::~FirstLoggedError() {
    // Uninstalls the sink before the text it writes is freed; the pointer end returned dies here
    // too.
    end();
    std::free(m_text);
}

const char* FirstLoggedError::end() {
    // A second call, such as the destructor's, must not reinstall the old handler over a newer
    // one.
    if (!m_ended) {
        setLogHandler(m_previous);
        m_ended = true;
    }
    return m_text ? m_text : "";
}

// Runs under the log's lock, as setLogHandler does, so the text is whole once end returns.
void FirstLoggedError::sink(int level, const char* text, void* userData) {
    auto* self = static_cast<FirstLoggedError*>(userData);
    // Zero means nothing to keep. "disk full\n" gives 10, then 9 without its line feed, so 10
    // bytes are allocated.
    size_t length = level == kLogError && !self->m_text && text != nullptr ? std::strlen(text) : 0;
    if (length > 0 && text[length - 1] == '\n') --length;
    if (length > 0) {
        // Out of memory the entry still reaches the log below; only the caller's reason is missing.
        if ((self->m_text = static_cast<char*>(std::malloc(length + 1)))) {
            std::memcpy(self->m_text, text, length);
            self->m_text[length] = '\0';
        }
    }
    // Calls the callback directly, because vlog would lock the mutex this thread already holds.
    if (self->m_previous.callback) self->m_previous.callback(level, text, self->m_previous.userData);
}

LogHandler setLogHandler(const LogHandler& handler) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    LogHandler previous = g_handler;
    g_handler = handler;
    return previous;
}

const char* logLevelTag(int level) {
    switch (level) {
        case kLogInfo:
            return " [inf] ";
        case kLogWarning:
            return " [Wrn] ";
        case kLogError:
            return " [ERR] ";
        // Levels are compared whole, so a combination such as 12 lands here as well.
        default:
            return " [dev] ";
    }
}

const char* logLevelColor(int level) {
    switch (level) {
        case kLogInfo:
            return "rgb(194, 197, 201)";
        case kLogWarning:
            return "rgb(220, 140, 0)";
        case kLogError:
            return "rgb(255, 0, 0)";
        default:
            return "rgb(136, 136, 136)";
    }
}

}  // namespace kestrix

void logDev(const char* format, ...) { KESTRIX_LOG_AT(kestrix::g_handler, kestrix::kLogDev); }
void logInfo(const char* format, ...) { KESTRIX_LOG_AT(kestrix::g_handler, kestrix::kLogInfo); }
void logWarning(const char* format, ...) { KESTRIX_LOG_AT(kestrix::g_handler, kestrix::kLogWarning); }
void logError(const char* format, ...) { KESTRIX_LOG_AT(kestrix::g_handler, kestrix::kLogError); }
void logMessage(int level, const char* format, ...) { KESTRIX_LOG_AT(kestrix::g_handler, level); }
