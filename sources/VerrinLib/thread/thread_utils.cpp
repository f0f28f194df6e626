#include "sources/VerrinLib/thread/thread_utils.h"

#include <sched.h>
#include <xmmintrin.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cstdio>
#include <limits>
#include <mutex>
#include <thread>

#include "platform/os/threads.h"
#include "platform/os/usable_processors.h"
#include "sources/VerrinLib/platform/linux/detail/thread_calls.h"

namespace Verrin {

namespace {

std::atomic<uint32_t> g_mainThreadId{0};

void headlessMessageBox(const String& caption, const String& text) {
    std::fprintf(stderr, "%s: %s\n", caption.toUtf8('?').text(), text.toUtf8('?').text());
    std::fflush(stderr);
}

std::atomic<Detail::MessageBoxHook> g_messageBox{headlessMessageBox};

Linux::ThreadRecord* record(ThreadHandle thread) {
    return static_cast<Linux::ThreadRecord*>(thread.native());
}

}  // namespace

uint32_t getMainThreadId() { return g_mainThreadId; }
bool isMainThread() { return Linux::currentThreadId() == g_mainThreadId; }
void resetMainThreadId() { g_mainThreadId = Linux::currentThreadId(); }
uint32_t getThreadId() { return Linux::currentThreadId(); }

void setThreadName(const String& name) { Linux::setCurrentThreadName(name); }

Optional<String> getThreadName() {
    std::optional<String> name = Linux::currentThreadName();
    if (!name) return {};
    return std::move(*name);
}

int32_t getLogicalProcessorCount() {
    static const int32_t count = kxos::usableProcessorCount();
    return count;
}

void assignThreadsToProcessors(const Stack<ThreadHandle>& threads) {
    const kxos::CpuTopology& topology = kxos::cpuTopology();
    int32_t next = 0;
    const int32_t total = threads.size();
    while (next < total && !topology.groups.empty()) {
        for (const kxos::ProcessorGroup& group : topology.groups) {
            const int processors = std::popcount(group.activeMask);
            for (int k = 0; k < processors && next < total; ++k, ++next) {
                Linux::setThreadGroupAffinity(record(threads[next]), group.number, 0);
                Linux::setThreadIdealProcessor(record(threads[next]), static_cast<uint32_t>(k));
            }
            if (next >= total) break;
        }
    }
}

void sleep(int64_t milliseconds) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point now = Clock::now();
    if (milliseconds <= 0) return;
    const int64_t room =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now).count();
    const Clock::time_point deadline =
        milliseconds >= room ? Clock::time_point::max() : now + std::chrono::milliseconds(milliseconds);
    while (Clock::now() < deadline) std::this_thread::sleep_until(deadline);
}

void yield() { ::sched_yield(); }

void threadSetupFloats() {
    _mm_setcsr(_mm_getcsr() | 0x8000);
    _mm_setcsr(_mm_getcsr() | 0x40);
}

void showCriticalErrorMessage(const char16_t* caption, const char16_t* text) {
    g_messageBox.load()(String(caption ? caption : u""), String(text ? text : u""));
}

namespace Detail {

bool threadPlacement(ThreadHandle thread, uint16_t& group, uint32_t& idealProcessor) {
    return Linux::threadPlacement(record(thread), group, idealProcessor);
}

MessageBoxHook setMessageBoxHook(MessageBoxHook hook) {
    return g_messageBox.exchange(hook ? hook : headlessMessageBox);
}

}  // namespace Detail

}  // namespace Verrin
