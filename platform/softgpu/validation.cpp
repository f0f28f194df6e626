/*
 * Collects validation errors as text and passes them on. A report is formatted once, then goes
 * either to the calling thread's capture list or to the shared record, which counts it, keeps it
 * and hands it to the handler or stderr. Captured findings reach that record only when they are
 * replayed. The mutex guards the handler and the messages, while the switch and the counter are
 * atomics that can be read without it.
 */
#include "platform/softgpu/validation.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include "platform/os/environment.h"
#include "platform/os/text_format.h"
#include "platform/softgpu/detail/validation_capture.h"

namespace softgpu {

namespace {
std::atomic<bool> g_enabled{kxos::environmentSwitchOn("NEBX_SOFTGPU_VALIDATION")};
std::atomic<uint64_t> g_count{0};
std::mutex g_mutex;
ValidationHandler g_handler = nullptr;
void* g_userData = nullptr;
std::deque<std::string> g_messages;
thread_local std::vector<std::string>* t_capture = nullptr;

// The handler runs with g_mutex held, so it must not call back into functions that lock it, such
// as takeValidationMessages.
void record(const char* text) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_count.fetch_add(1, std::memory_order_relaxed);
    // Drops the oldest text but not its count: after 300 reports, 256 messages remain and the
    // counter says 300.
    if (g_messages.size() >= 256) g_messages.pop_front();
    g_messages.emplace_back(text);
    if (g_handler)
        g_handler(text, g_userData);
    else
        std::fprintf(stderr, "softgpu validation: %s\n", text);
}
}  // namespace

void setValidationEnabled(bool enabled) { g_enabled.store(enabled, std::memory_order_relaxed); }

bool validationEnabled() { return g_enabled.load(std::memory_order_relaxed); }

void setValidationHandler(ValidationHandler handler, void* userData) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_handler = handler;
    g_userData = userData;
}

uint64_t validationErrorCount() { return g_count.load(std::memory_order_relaxed); }

std::vector<std::string> takeValidationMessages() {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<std::string> out(g_messages.begin(), g_messages.end());
    g_messages.clear();
    g_count.store(0, std::memory_order_relaxed);
    return out;
}

void reportValidationError(const char* format, ...) {
    // Whole, however long the names or the list in it: the message is kept as a string anyway.
    va_list args;
    va_start(args, format);
    std::string text = kxos::formattedV(format, args);
    va_end(args);
    if (t_capture)
        t_capture->push_back(std::move(text));
    else
        record(text.c_str());
}

namespace detail {

// Affects this thread only. The list must stay alive until capture is ended with null.
void captureValidationFindings(std::vector<std::string>* into) { t_capture = into; }

void recordValidationFindings(const std::vector<std::string>& findings) {
    for (const std::string& f : findings) record(f.c_str());
}

}  // namespace detail

}  // namespace softgpu
