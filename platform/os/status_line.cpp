#include "platform/os/status_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace kxos {

namespace {

std::mutex g_statusMutex;
bool g_open = false;  // a status line is on standard error's terminal
std::string g_text;   // what it shows

// "\r" back to the line's start, then erase to its end.
constexpr const char* kEraseLine = "\r\033[K";

void draw() {
    std::fprintf(stderr, "%s%s", kEraseLine, g_text.c_str());
    std::fflush(stderr);
}

void erase() {
    std::fputs(kEraseLine, stderr);
    std::fflush(stderr);
}

// Whether standard output writes to the terminal standard error's status line is on.
bool outputSharesTheTerminal() {
    struct stat out, err;
    return ::isatty(STDOUT_FILENO) == 1 && ::fstat(STDOUT_FILENO, &out) == 0 &&
           ::fstat(STDERR_FILENO, &err) == 0 && out.st_rdev == err.st_rdev;
}

}  // namespace

void showStatusLine(const std::string& text) {
    std::lock_guard<std::mutex> lock(g_statusMutex);
    g_text = text;
    g_open = true;
    draw();
}

void clearStatusLine() {
    std::lock_guard<std::mutex> lock(g_statusMutex);
    if (!g_open) return;
    erase();
    g_open = false;
}

void writeConsoleText(const char* text) {
    std::lock_guard<std::mutex> lock(g_statusMutex);
    const bool around = g_open && outputSharesTheTerminal();
    if (around) erase();
    std::fputs(text, stdout);
    std::fflush(stdout);
    if (around) draw();
}

}  // namespace kxos
