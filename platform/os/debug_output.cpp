#include "platform/os/debug_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/os/environment.h"
#include "platform/os/safe_open.h"

namespace kxos {

namespace {
std::atomic<void (*)(const char*)> g_sink{nullptr};

bool askedForDebugOutput() { return environmentSwitchOn("NEBX_DEBUG_OUTPUT"); }

}  // namespace

bool debuggerAttached() {
    // "TracerPid:\t<pid>" in the process's status; 0 when nothing traces it.
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[4096];
    size_t used = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer + used, sizeof(buffer) - 1 - used);
        if (n > 0) used += size_t(n);
        if (n == 0 || used == sizeof(buffer) - 1 || (n < 0 && errno != EINTR)) break;
    }
    ::close(fd);
    buffer[used] = '\0';
    const char* line = std::strstr(buffer, "\nTracerPid:");
    if (!line) return false;
    return std::strtol(line + std::strlen("\nTracerPid:"), nullptr, 10) != 0;
}

void outputDebugString(const char* text) {
    if (!text) return;
    if (auto sink = g_sink.load(std::memory_order_acquire)) {
        sink(text);
        return;
    }
    // Looked up each time: traces are few, and a debugger can attach at any moment.
    if (!askedForDebugOutput() && !debuggerAttached()) return;
    // One write per message, so messages of several threads do not interleave mid-line.
    writeAllBytes(STDERR_FILENO, text, std::strlen(text));
}

void setDebugOutputSinkForTesting(void (*sink)(const char* text)) {
    g_sink.store(sink, std::memory_order_release);
}

}  // namespace kxos
