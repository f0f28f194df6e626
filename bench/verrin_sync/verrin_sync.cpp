// The library's locks against the standard locks on the same critical section, on one thread
// and on every processor, and the executor's hand-off to the main thread (post, eventfd wake,
// dispatch) against a condition-variable hand-off. Prints each pair's ratio.

#include <benchmark/benchmark.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/ratio_reporter.h"
#include "sources/VerrinLib/thread/locks.h"
#include "sources/VerrinLib/thread/thread_utils.h"

namespace {

int64_t g_shared = 0;  // the critical section's work

template <class Lock, class Enter, class Leave>
void lockLoop(benchmark::State& state, Lock& lock, Enter enter, Leave leave) {
    for (auto _ : state) {
        enter(lock);
        benchmark::DoNotOptimize(++g_shared);
        leave(lock);
    }
    state.SetItemsProcessed(state.iterations());
}

template <class Lock>
void exclusive(benchmark::State& state) {
    // Static, so the threads of a run contend for one object; a local would give each thread a
    // lock of its own. Each lock type has its own instance of the template and so its own lock.
    static Lock lock;
    lockLoop(
        state, lock, [](Lock& l) { l.lock(); }, [](Lock& l) { l.unlock(); });
}

void verrinReadLock(benchmark::State& state) {
    static Verrin::ReaderWriterLock lock;
    lockLoop(
        state, lock, [](auto& l) { l.lockRead(); }, [](auto& l) { l.unlockRead(); });
}
void stdSharedLock(benchmark::State& state) {
    static std::shared_mutex lock;
    lockLoop(
        state, lock, [](auto& l) { l.lock_shared(); }, [](auto& l) { l.unlock_shared(); });
}
void verrinWriteLock(benchmark::State& state) {
    // A separate object from the one in verrinReadLock, so this run sees writers only.
    static Verrin::ReaderWriterLock lock;
    lockLoop(
        state, lock, [](auto& l) { l.lockWrite(); }, [](auto& l) { l.unlockWrite(); });
}

// The plain equivalent of the library's semaphore.
class CvSemaphore {
public:
    bool signal() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_count;
        }
        // Nothing in this class waits on the signal, but the call belongs to the cost of a
        // semaphore that can wake a waiter, so it is made all the same.
        m_signal.notify_one();
        return true;
    }
    bool tryPass() {
        std::lock_guard<std::mutex> lock(m_mutex);
        // An empty semaphore is reported with false instead of blocking.
        if (m_count == 0) return false;
        --m_count;
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_signal;
    int m_count = 0;
};

template <class S>
void semaphore(benchmark::State& state) {
    static S s;
    for (auto _ : state) {
        // Each thread adds a unit before it takes one, so in CvSemaphore the count is at least 1
        // at every tryPass, however many threads run, and the failing branch is not what gets
        // timed.
        s.signal();
        benchmark::DoNotOptimize(s.tryPass());
    }
    state.SetItemsProcessed(state.iterations());
}

// A helper thread that does one hand-off each time it is asked.
template <class HandOff>
class Helper {
public:
    // The thread starts while the members are being initialised, in the order of their
    // declaration. m_thread must therefore stay the last member, or run() could read the flags and
    // the callable before they exist.
    explicit Helper(HandOff handOff) : m_handOff(handOff), m_thread([this] { run(); }) {}
    ~Helper() {
        m_stop = true;
        m_thread.join();
    }
    void ask() { m_asked.store(true, std::memory_order_release); }

private:
    void run() {
        // Spins instead of sleeping, so that being asked costs little and the hand-off back
        // dominates the measured time.
        while (!m_stop) {
            // The exchange reads and clears the request in one step, so one ask leads to one
            // hand-off. It pairs with the release store in ask(), which makes what the asking
            // thread wrote before visible here.
            if (!m_asked.exchange(false, std::memory_order_acq_rel)) continue;
            m_handOff();
        }
    }
    HandOff m_handOff;
    std::atomic<bool> m_asked{false}, m_stop{false};
    std::thread m_thread;
};

void executorHandOff(benchmark::State& state) {
    Verrin::resetMainThreadId();
    Verrin::Detail::startThreadUtils();
    // A plain bool is enough: the inner lambda that sets it runs in dispatchPendingMessages, on
    // the same thread that clears and tests it.
    bool ran = false;
    Helper helper([&] { Verrin::executeInMainThread([&] { ran = true; }); });
    const int fd = Verrin::Detail::messageQueueFd(Verrin::getThreadId());
    for (auto _ : state) {
        ran = false;
        helper.ask();
        // Waking up does not prove that the callable has run, so the flag decides and the thread
        // polls again if needed. The timeout of -1 sleeps until the descriptor is ready.
        while (!ran) {
            pollfd ready{fd, POLLIN, 0};
            ::poll(&ready, 1, -1);
            Verrin::Detail::dispatchPendingMessages();
        }
    }
    // The benchmark library may call this function several times while it settles the iteration
    // count, so each call has to undo its own start.
    Verrin::Detail::stopThreadUtils();
}

void conditionHandOff(benchmark::State& state) {
    std::mutex mutex;
    std::condition_variable signal;
    bool ran = false;
    // Declared after the mutex, the signal and the flag, so its destructor joins the thread before
    // these are destroyed. Here the flag is written by two threads and needs the mutex.
    Helper helper([&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ran = true;
        }
        signal.notify_one();
    });
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Cleared before the request goes out; a leftover true would end the wait at once. If
            // the helper answers before the wait begins, the predicate finds the flag set and the
            // missed notification does no harm.
            ran = false;
        }
        helper.ask();
        std::unique_lock<std::mutex> lock(mutex);
        signal.wait(lock, [&] { return ran; });
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    const auto quickFlag =
        std::find_if(args.begin() + 1, args.end(), [](char* a) { return std::string(a) == "--quick"; });
    // Kept as a bool because erase invalidates the iterator, and the result is needed again
    // afterwards.
    const bool quick = quickFlag != args.end();
    if (quick) args.erase(quickFlag);
    // An array and not a literal, since the argument list holds pointers to writable characters;
    // static, so it stays valid as long as the library may look at it.
    static char minTime[] = "--benchmark_min_time=0.01";
    if (quick) args.push_back(minTime);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());

    const int processors = std::max(1, Verrin::getLogicalProcessorCount());
    const std::pair<const char*, void (*)(benchmark::State&)> locks[] = {
        {"verrinMutex", exclusive<Verrin::Mutex>},
        {"stdMutex", exclusive<std::mutex>},
        {"verrinRecursiveMutex", exclusive<Verrin::RecursiveMutex>},
        {"stdRecursiveMutex", exclusive<std::recursive_mutex>},
        {"verrinReadLock", verrinReadLock},
        {"stdSharedLock", stdSharedLock},
        {"verrinWriteLock", verrinWriteLock},
        {"stdSharedMutex", exclusive<std::shared_mutex>},
        {"verrinSemaphore", semaphore<Verrin::Semaphore>},
        {"cvSemaphore", semaphore<CvSemaphore>},
    };
    for (const auto& [name, function] : locks) {
        benchmark::internal::Benchmark* b =
            benchmark::RegisterBenchmark(name, function)->Threads(1)->UseRealTime();
        if (processors > 1) b->Threads(processors);
    }
    // Registered without a thread count, because each hand-off brings its own helper thread. Real
    // time is needed, as the measured thread sleeps while it waits.
    benchmark::RegisterBenchmark("executorHandOff", executorHandOff)->UseRealTime();
    benchmark::RegisterBenchmark("conditionHandOff", conditionHandOff)->UseRealTime();

    // std::shared_mutex serves as partner twice, taken shared under stdSharedLock and exclusively
    // under stdSharedMutex, to match the read and the write side of the library's lock.
    kestrix::bench::RatioReporter reporter(
        "ratios (library / standard, time per iteration; the target is 1.2 or less):",
        {{"verrinMutex", "stdMutex"},
         {"verrinRecursiveMutex", "stdRecursiveMutex"},
         {"verrinReadLock", "stdSharedLock"},
         {"verrinWriteLock", "stdSharedMutex"},
         {"verrinSemaphore", "cvSemaphore"},
         {"executorHandOff", "conditionHandOff"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
