/*
 * Builds trace lines and passes them to the debugger output, and makes the names of shared
 * objects. printFormatted expands its text and hands it to printLine, which sends prefix, text and
 * line end in three separate calls of write. No lock joins the three, so lines printed by
 * different threads can mix.
 */
#include "zelk_dr1/transport/console.h"

#include "platform/os/debug_output.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/syscall.h>
#include <unistd.h>

namespace zdr {

namespace {

const char* monthName(int month) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return kMonths[month < 0 ? 0 : month > 11 ? 11 : month];
}

}  // namespace

void PConsole::printLine(const char* text) {
    if (!enabled()) return;
    // Read once, so that a setOptions on another thread cannot change the layout halfway through a
    // line.
    const uint32_t options = this->options();
    char prefix[128];
    size_t used = 0;
    auto append = [&](const char* format, auto... args) {
        const int n = std::snprintf(prefix + used, sizeof prefix - used, format, args...);
        // snprintf returns the length it wanted, even when it cut the text. Capping used at 127
        // keeps the remaining size from wrapping below zero.
        if (n > 0) used = std::min(sizeof prefix - 1, used + size_t(n));
    };
    // With no options set nothing is appended, and write still needs a terminated string.
    prefix[0] = '\0';
    if (options & kLineNumbers) append("%4i:  ", int(lineCounter_.fetch_add(1)));
    if (options & kThreadIds) append("[TID:0x%08X] ", unsigned(syscall(SYS_gettid)));
    if (options & kTimeStamps) {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        if (localtime_r(&now, &local) != nullptr)
            append("[%i/%s/%i|%02i:%02i:%02i]    ", local.tm_year + 1900, monthName(local.tm_mon),
                   local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    }
    write(prefix, used);
    write(text, std::strlen(text));
    write("\r\n", 2);
}

void PConsole::printFormatted(const char* format, ...) {
    if (!enabled()) return;
    std::string text(1024, '\0');
    for (;;) {
        // vsnprintf uses up the argument list, so each pass starts a new one. A result of 1024
        // does not fit the first 1024 bytes with its terminator; the second pass gets 1025.
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(text.data(), text.size(), format, args);
        va_end(args);
        if (n < 0) return;
        if (size_t(n) < text.size()) {
            text.resize(size_t(n));
            break;
        }
        text.resize(size_t(n) + 1);
    }
    printLine(text.c_str());
}

// Goes by the terminator and ignores the length, so text must be null-terminated.
void PDebuggerConsole::write(const char* text, size_t) {
    char buffer[kMaxWrite + 1];
    const size_t n = std::min(std::strlen(text), kMaxWrite);
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
    kxos::outputDebugString(buffer);
}

PDebuggerConsole& debugConsole() {
    static PDebuggerConsole console;
    return console;
}

std::string globalObjectName(const char* name) {
    std::string full = "Global\\";
    full += name;
    if (full.size() > 255) full.resize(255);
    return full;
}

// Drops the 7 characters of "Global\" after the cut, so both forms keep the same 248 characters of
// a long name.
std::string posixObjectName(const char* name) { return "/" + globalObjectName(name).substr(7); }

}  // namespace zdr
