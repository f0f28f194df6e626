#include "sources/VerrinLib/thread/thread.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>

#include "sources/VerrinLib/common/debug_logger.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/platform/linux/detail/thread_calls.h"
#include "sources/VerrinLib/platform/windows/win_utils.h"
#include "sources/VerrinLib/process_utils.h"
#include "sources/VerrinLib/thread/thread_utils.h"

namespace Verrin {

namespace {

// Lives on the starting thread's stack until the new thread has taken its function.
struct StartRecord {
    String name;
    bool started = false;
    std::mutex mutex;
    std::condition_variable signal;
    Function<void()> function;
};

const char16_t kThreadFile[] = u"sources/VerrinLib/thread/Thread";

void entry(void* argument) {
    auto* start = static_cast<StartRecord*>(argument);
    Function<void()> function = std::move(start->function);
    if (!start->name.empty()) setThreadName(start->name);
    {
        std::lock_guard<std::mutex> lock(start->mutex);
        start->started = true;
        start->signal.notify_one();
    }
    try {
        function();
    } catch (const std::exception& e) {
        if (isDevelopmentEnviro())
            DebugLogger(String(kThreadFile), 55, String(u"Verrin::entryPointCommon"), String())
                << exceptionToString(e);
        throw;  // out of the thread: the process ends
    } catch (...) {
        if (isDevelopmentEnviro())
            DebugLogger(String(kThreadFile), 59, String(u"Verrin::entryPointCommon"), String())
                << String(u"Unknown exception escaped Verrin::Thread");
    }
}

}  // namespace

Thread::Thread(Params params, Function<void()> function) {
    StartRecord start;
    start.name = std::move(params.name);
    start.function = std::move(function);
    Linux::ThreadRecord* thread = Linux::createThread(static_cast<size_t>(params.stackSize), entry, &start);
    if (!thread)
        throw Exception(String(u"The thread could not be started: ") + WinApi::getLastErrorMessage());
    std::unique_lock<std::mutex> lock(start.mutex);
    start.signal.wait(lock, [&] { return start.started; });
    m_handle = thread;
}

Thread::Thread(Function<void()> function) : Thread(Params(), std::move(function)) {}

Thread::Thread(Thread&& o) noexcept : m_handle(o.m_handle) { o.m_handle = nullptr; }

Thread& Thread::operator=(Thread&& o) noexcept {
    if (m_handle) std::terminate();
    m_handle = o.m_handle;
    o.m_handle = nullptr;
    return *this;
}

Thread::~Thread() {
    if (m_handle) std::terminate();
}

bool Thread::join(const Optional<int64_t>& timeoutMilliseconds) {
    if (!m_handle) return false;
    auto* thread = static_cast<Linux::ThreadRecord*>(m_handle);
    const uint32_t result = Linux::waitForThread(thread, Detail::systemWaitMilliseconds(timeoutMilliseconds));
    if (result == Linux::kWaitTimeout) return false;
    Linux::closeThread(thread);
    m_handle = nullptr;
    return result == Linux::kWaitObject0;
}

void Thread::detach() {
    Linux::closeThread(static_cast<Linux::ThreadRecord*>(m_handle));
    m_handle = nullptr;
}

namespace Detail {

uint32_t systemWaitMilliseconds(const Optional<int64_t>& timeout) {
    if (!timeout) return Linux::kInfinite;
    if (timeout.value() <= 0) return 0;
    return timeout.value() >= int64_t(Linux::kInfinite - 1) ? Linux::kInfinite - 1
                                                            : uint32_t(timeout.value());
}

void failNextThreadStartsForTesting(int count) { Linux::failNextThreadCreationsForTesting(count); }

}  // namespace Detail

}  // namespace Verrin
