#include "platform/os/debug_output.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/os/safe_open.h"

namespace kxos {

namespace {
std::atomic<void (*)(const char*)> g_sink{nullptr};

}  // namespace

void outputDebugString(const char* text) {
    if (!text) return;
    if (auto sink = g_sink.load(std::memory_order_acquire)) {
        sink(text);
        return;
    }
    // One write per message, so messages of several threads do not interleave mid-line.
    writeAllBytes(STDERR_FILENO, text, std::strlen(text));
}

void setDebugOutputSinkForTesting(void (*sink)(const char* text)) {
    g_sink.store(sink, std::memory_order_release);
}

}  // namespace kxos
