#include "sources/VerrinLib/thread/standby_thread.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>

#include "sources/VerrinLib/common/debug_logger.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/platform/linux/detail/thread_calls.h"
#include "sources/VerrinLib/process_utils.h"
#include "sources/VerrinLib/thread/locks.h"
#include "sources/VerrinLib/thread/thread.h"
#include "sources/VerrinLib/thread/thread_utils.h"

namespace Verrin {

struct StandbyThread::State {
    bool started = false;
    std::condition_variable signal;
    std::mutex lock;  // held by the thread for the whole of a job
    Mutex invokeLock;
    std::atomic<int32_t> ready{0};
    String name{u"___VERRIN_standbyThread"};
    Thread thread;
    // Written under lock before the thread is woken, so a spurious wake-up never reads them
    // half-set; jobSet is what isRunning reads without the lock.
    Function<void()> job;
    std::atomic<bool> jobSet{false};
    bool lowPriority = false;
    bool endRequested = false;
    int32_t stackSize = 5 * 1024 * 1024;
    Optional<int64_t> joinTimeout;
};

namespace {

void runJob(const Function<void()>& job) {
    try {
        job();
    } catch (const std::exception& e) {
        showCriticalErrorMessage(u"Error", exceptionToString(e).text());
        Detail::throwStopException("sources/VerrinLib/thread/StandbyThread", 127);
    } catch (...) {
        // Not fatal: the thread stays, so later jobs still find it.
        if (isDevelopmentEnviro())
            DebugLogger(String(u"sources/VerrinLib/thread/standby_thread.cpp"), __LINE__,
                        String(u"Verrin::StandbyThread"), String())
                << u"Unknown exception escaped a stand-by job";
    }
}

}  // namespace

StandbyThread::StandbyThread() : m_state(new State) {}

StandbyThread::~StandbyThread() {
    State& s = *m_state;
    { std::lock_guard<std::mutex> wait(s.lock); }
    {
        std::lock_guard<Mutex> invoking(s.invokeLock);
        if (s.started) {
            {
                std::lock_guard<std::mutex> lock(s.lock);
                s.job = nullptr;
                s.jobSet = false;
                s.endRequested = true;
            }
            s.signal.notify_all();
            s.thread.join(s.joinTimeout);
        }
    }
    delete m_state;  // a thread still joinable after a timed-out join ends the process here
}

void StandbyThread::configure(int32_t stackSize, const String& name, const Optional<int64_t>& joinTimeout) {
    m_state->stackSize = stackSize;
    m_state->name = name;
    m_state->joinTimeout = joinTimeout;
}

void StandbyThread::invoke(const Function<void()>& job, bool lowPriority) {
    State& s = *m_state;
    std::lock_guard<Mutex> invoking(s.invokeLock);
    if (!s.started) {
        s.ready = 0;
        s.thread = Thread(Thread::Params{s.name, static_cast<uint64_t>(s.stackSize)}, [&s] {
            threadSetupFloats();
            std::unique_lock<std::mutex> lock(s.lock);
            s.ready = 1;
            bool background = false;
            for (;;) {
                s.signal.wait(lock);
                s.ready = 1;
                if (s.endRequested) break;
                if (!s.jobSet) continue;  // a wake-up nobody asked for
                if (s.lowPriority != background) {
                    background = s.lowPriority;
                    Linux::setCurrentThreadBackgroundMode(background);
                }
                runJob(s.job);
                s.job = nullptr;
                s.jobSet = false;
            }
        });
        while (!s.ready) yield();
        { std::lock_guard<std::mutex> asleep(s.lock); }
        s.started = true;
    }
    {
        std::lock_guard<std::mutex> idle(s.lock);  // waits for the job before
        s.lowPriority = lowPriority;
        s.job = job;
        s.jobSet = true;
        s.ready = 0;
    }
    s.signal.notify_all();
    while (!s.ready) yield();
}

bool StandbyThread::isRunning() const { return m_state->jobSet; }

void StandbyThread::waitForThis() { std::lock_guard<std::mutex> wait(m_state->lock); }

namespace Detail {

int backgroundModeSwitches() { return Linux::backgroundModeSwitches(); }

}  // namespace Detail

}  // namespace Verrin
