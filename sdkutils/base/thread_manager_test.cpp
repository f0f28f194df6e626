/*
 * Checks the worker thread pool from outside: small jobs and procedures record what they see on
 * the worker threads (index, name, floating-point mode, affinity, how often they ran), and the
 * tests compare those records with the pool's counters after run has returned or an event has been
 * set. Blocking is made deliberate with events, so the tests control which threads are busy when a
 * thread is started, retired or terminated. Processor layouts are faked through process-wide hooks
 * that a test must reset before its local topology goes away. The thread-count settings are
 * computed once per process, so those cases start this same binary again as a child and parse the
 * NAME=value lines it prints.
 */
#include "sdkutils/base/thread_manager.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/affinity_child_for_tests.h"
#include "platform/os/usable_processors.h"
#include "platform/os/debug_output.h"
#include "platform/os/events.h"
#include "platform/os/threads.h"
#include "sdkutils/base/progress_callback.h"

// The environment block runChild copies from; POSIX leaves its declaration to the program.
extern char** environ;

namespace TsUtils {
namespace {

// The thread manager's diagnostic lines, kept for the whole process: threads left running
// by a test may still write after it ended.
struct LogCapture {
    std::mutex mutex;
    std::vector<std::string> lines;
    std::string waitFor;
    int waitCount = 0;
    kxos::Event reached{true};

    // The capture is allocated and never deleted, so a worker that outlives its test, or even
    // main, still finds a live mutex and vector to write to. The sink is installed by the first
    // call, so lines written before that are not kept; tests that count lines call clear first,
    // which also guarantees the installation.
    static LogCapture& instance() {
        static LogCapture* capture = [] {
            auto* c = new LogCapture;
            kxos::setDebugOutputSinkForTesting(&LogCapture::sink);
            return c;
        }();
        return *capture;
    }
    // Runs on whichever thread writes the line, hence the lock. The countdown sets the event just
    // once per expect call: armed with 3 it goes 2, 1, 0 and fires at 0, and later matches only
    // take it below zero.
    static void sink(const char* text) {
        LogCapture* c = &instance();
        std::lock_guard<std::mutex> lock(c->mutex);
        c->lines.emplace_back(text);
        if (!c->waitFor.empty() && std::strstr(text, c->waitFor.c_str()) && --c->waitCount == 0)
            c->reached.set();
    }
    // Drops the lines only; a countdown armed by expect stays armed.
    void clear() {
        std::lock_guard<std::mutex> lock(mutex);
        lines.clear();
    }
    // Counts lines, not occurrences: a line that holds the text twice adds one.
    int count(const std::string& part) {
        std::lock_guard<std::mutex> lock(mutex);
        int n = 0;
        for (const auto& l : lines) n += l.find(part) != std::string::npos;
        return n;
    }
    // Arms reached() for the next n lines that contain part.
    void expect(const std::string& part, int n) {
        // Reset and arming happen under the sink's lock, so no line is counted against a
        // half-changed target. Lines captured earlier do not count, so this must be called before
        // the action that produces the awaited ones.
        std::lock_guard<std::mutex> lock(mutex);
        reached.reset();
        waitFor = part;
        waitCount = n;
    }
};

// Fails instead of hanging when something deadlocks; the bound is far above any honest run.
template <class F>
void withinBound(F&& body) {
    // The body runs on a thread of its own, so code inside it sees that thread's identity and not
    // the caller's.
    kxos::Event done(true);
    std::thread t([&] {
        body();
        done.set();
    });
    if (done.wait(120000) != kxos::WAIT_OBJECT_0) {
        std::fprintf(stderr, "deadlock: the body did not return\n");
        // A stuck thread can't be joined, and destroying a joinable std::thread would call
        // std::terminate. Leaving the process at once, without destructors, turns the hang into a
        // plain failure with exit code 3.
        std::_Exit(3);
    }
    t.join();
}

// Counts how often each index is processed and how many indices each thread did. The index isn't
// checked against the vector, so the count given to the run must not exceed the one given to the
// constructor.
class ForJob : public MultiThreadedFor {
public:
    explicit ForJob(int count) : hits(count) {
        for (auto& h : hits) h.store(0);
    }
    void processIndex(int index, int*, int, int) override { hits[index].fetch_add(1); }
    // Lets the base class work through this thread's share first and reads the progress value only
    // afterwards, so perThread holds final counts. A thread that got no index still leaves an
    // entry, with whatever its progress says.
    int threadProc(int* stopCode, int* progress, int threadIndex, int numThreads) override {
        int r = MultiThreadedFor::threadProc(stopCode, progress, threadIndex, numThreads);
        std::lock_guard<std::mutex> lock(mutex);
        perThread[threadIndex] = *progress;
        return r;
    }
    std::vector<std::atomic<int>> hits;
    std::mutex mutex;
    std::map<int, int> perThread;
};

// The job has one slot although the run has no indices, so a wrongly processed index 0 would show
// up as a hit instead of writing outside the vector.
TEST(ThreadManagerTest, ForJobWithNoIndicesProcessesNothing) {
    WinThreadManager manager(nullptr);
    ForJob job(1);
    EXPECT_EQ(MultiThreadedFor::run(&job, &manager, 0, 4, nullptr, 0), 0);
    EXPECT_EQ(job.hits[0].load(), 0);
}

TEST(ThreadManagerTest, ThousandIndicesOnEightThreadsAreEachProcessedOnce) {
    WinThreadManager manager(nullptr);
    ForJob job(1000);
    EXPECT_EQ(MultiThreadedFor::run(&job, &manager, 1000, 8, nullptr, 0), 0);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(job.hits[i].load(), 1) << i;
    // All eight threads must have entered threadProc, even one that found no index left, and their
    // separate counts must add up to the 1000 hits checked above.
    ASSERT_EQ(job.perThread.size(), 8u);
    int sum = 0;
    for (auto& [thread, done] : job.perThread) sum += done;
    EXPECT_EQ(sum, 1000);
}

// Records what each worker thread sees of itself. The sets and the map collect a value per thread,
// but csr, name and policy are single fields that each thread overwrites, so after a run they show
// the last thread to take the lock; they suit properties that all threads of a run share.
class IdentityJob : public MultiThreaded {
public:
    explicit IdentityJob(ThreadManager* m) : manager(m) {}
    int threadProc(int*, int*, int threadIndex, int numThreads) override {
        std::lock_guard<std::mutex> lock(mutex);
        threads.insert(std::this_thread::get_id());
        indices.insert(threadIndex);
        reportedIndex[threadIndex] = manager->getThreadIndex();
        counts.insert(numThreads);
        // The SSE control register belongs to the thread, so it has to be read here and not in the
        // test body.
        csr = _mm_getcsr();
        // Linux keeps at most 15 characters of a thread name, so 32 bytes hold it whole and any
        // shortening a test sees didn't come from this buffer.
        char n[32];
        kxos::getCurrentThreadName(n, sizeof n);
        name = n;
        // On Linux, 0 asks for the policy of the calling thread, which is the worker.
        policy = sched_getscheduler(0);
        return 0;
    }
    const char* getThreadName() override { return threadName; }

    ThreadManager* manager;
    const char* threadName = nullptr;
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::set<int> indices, counts;
    std::map<int, int> reportedIndex;
    unsigned csr = 0;
    std::string name;
    int policy = -1;
};

// A run with a single thread must not be short-cut onto the caller: the recorded thread id differs
// from the test's own, and the pool holds one thread afterwards.
TEST(ThreadManagerTest, OneThreadStillRunsOnAWorker) {
    WinThreadManager manager(nullptr);
    IdentityJob job(&manager);
    EXPECT_EQ(manager.run(1, &job, nullptr, 0), 0);
    ASSERT_EQ(job.threads.size(), 1u);
    EXPECT_NE(*job.threads.begin(), std::this_thread::get_id());
    EXPECT_EQ(job.reportedIndex[0], 0);
    EXPECT_EQ(job.counts, (std::set<int>{1}));
    EXPECT_EQ(manager.threadCount(), 1);
}

TEST(ThreadManagerTest, ThreadIndexIsMinusOneOnThreadsTheManagerDidNotCreate) {
    WinThreadManager manager(nullptr), other(nullptr);
    EXPECT_EQ(manager.getThreadIndex(), -1);
    std::thread([&] { EXPECT_EQ(manager.getThreadIndex(), -1); }).join();
    // The index is tied to the manager that owns the thread. The job gets its indices 0 to 2 from
    // one manager, yet asking the other from the same threads gives -1.
    IdentityJob job(&other);  // asks `other` from the threads of `manager`
    manager.run(3, &job, nullptr, 0);
    EXPECT_EQ(job.indices, (std::set<int>{0, 1, 2}));
    for (auto& [index, reported] : job.reportedIndex) EXPECT_EQ(reported, -1);
}

TEST(ThreadManagerTest, JobsRunFlushingDenormalsWithTheirThreadNameAndPriority) {
    WinThreadManager manager(nullptr);
    unsigned saved = _mm_getcsr();
    // 0x1F80 is the register's default: all exceptions masked, flush-to-zero and
    // denormals-are-zero off. The worker must report both on (0x8000 | 0x0040 = 0x8040) with the
    // exceptions still masked, whatever the caller has set.
    _mm_setcsr(0x1F80);  // the caller's mode must not matter
    IdentityJob job(&manager);
    job.threadName = "Texture upload worker";
    // Level 2 is idle and applies to threads given work from now on, so it is set before the run;
    // SCHED_IDLE below is what the worker sees of it.
    manager.setThreadPriority(2);
    manager.run(2, &job, nullptr, 0);
    _mm_setcsr(saved);
    EXPECT_EQ(job.csr & 0x8040, 0x8040u);
    EXPECT_EQ(job.csr & 0x1F80, 0x1F80u);
    // "Texture upload worker" is cut to its first 15 characters, which end in the space after
    // "upload".
    EXPECT_EQ(job.name, "Texture upload ");
    EXPECT_EQ(job.policy, SCHED_IDLE);
}

TEST(ThreadManagerTest, ZeroThreadsMeansTheDefaultCount) {
    WinThreadManager manager(nullptr);
    IdentityJob job(&manager);
    manager.run(0, &job, nullptr, 0);
    EXPECT_EQ(job.counts, (std::set<int>{getNumThreads()}));
    EXPECT_EQ(static_cast<int>(job.indices.size()), getNumThreads());
}

// Index 0 stops the job; every other index waits for that, so each thread processes at
// most the one index it already took.
class StoppingForJob : public MultiThreadedFor {
public:
    // The stop code is shared with the other threads, so it is stored atomically, and it is stored
    // before the event is set. The other way round, a released thread could still find the code at
    // 0 and take a second index, which would break the bound of one index per thread.
    void processIndex(int index, int* stopCode, int, int) override {
        processed.fetch_add(1);
        if (index == 0) {
            std::atomic_ref<int>(*stopCode).store(7);
            stopped.set();
        } else {
            stopped.wait();
        }
    }
    std::atomic<int> processed{0};
    // Set once but waited for by as many threads as took another index, so it has to stay set.
    kxos::Event stopped{true};
};

// At least index 0 is processed, and at most one index for each of the 8 threads, out of 1000. The
// second job on the same manager shows that the 7 doesn't linger.
TEST(ThreadManagerTest, AStopCodeEndsTheJobAndIsReturned) {
    WinThreadManager manager(nullptr);
    StoppingForJob job;
    EXPECT_EQ(MultiThreadedFor::run(&job, &manager, 1000, 8, nullptr, 0), 7);
    EXPECT_GE(job.processed.load(), 1);
    EXPECT_LE(job.processed.load(), 8);
    // The next run starts with a clean stop code.
    ForJob next(10);
    EXPECT_EQ(MultiThreadedFor::run(&next, &manager, 10, 8, nullptr, 0), 0);
}

// Counts the threads that were given the job, so 0 means that every one of them skipped it.
class CountingJob : public MultiThreaded {
public:
    int threadProc(int*, int*, int, int) override {
        entered.fetch_add(1);
        return 0;
    }
    std::atomic<int> entered{0};
};

TEST(ThreadManagerTest, ThreadsThatFindTheStopCodeSetSkipTheJob) {
    // The first thread cannot be started: the run is stopped before any other thread gets
    // the job, so all of them skip it.
    WinThreadManager manager(nullptr);
    // Makes the next single thread start fail. Of the four threads wanted, three remain in the
    // pool, and none of those three enters the job.
    kxos::failNextThreadStartsForTesting(1);
    CountingJob job;
    EXPECT_EQ(manager.run(4, &job, nullptr, 0), kThreadStartFailed);
    EXPECT_EQ(job.entered.load(), 0);
    EXPECT_EQ(manager.threadCount(), 3);
}

TEST(ThreadManagerTest, AWorkerThatCannotStartDoesNotHangTheRun) {
    WinThreadManager manager(nullptr);
    LogCapture::instance().clear();
    // Leaves one idle thread behind. The run of three then reuses it and needs two more; one start
    // fails, so 1 + 1 = 2 threads are left, and the last run has to start one again to get its
    // three.
    CountingJob warm;
    manager.run(1, &warm, nullptr, 0);
    kxos::failNextThreadStartsForTesting(1);
    CountingJob job;
    int code = 0;
    // A run that kept waiting for the share of the failed thread would never return, so the call
    // is bounded.
    withinBound([&] { code = manager.run(3, &job, nullptr, 0); });
    EXPECT_EQ(code, kThreadStartFailed);
    EXPECT_EQ(job.entered.load(), 0);     // stopped before any thread got the job
    EXPECT_EQ(manager.threadCount(), 2);  // the failed record was dropped
    EXPECT_EQ(LogCapture::instance().count("Could not start a worker thread: Cannot allocate memory"), 1);
    // Later runs are whole again.
    CountingJob after;
    EXPECT_EQ(manager.run(3, &after, nullptr, 0), 0);
    EXPECT_EQ(after.entered.load(), 3);
}

// A thread the system refuses for real (its stack does not fit the address space the process may
// take) is said in the system's words.
TEST(ThreadManagerTest, AWorkerThatTheSystemRefusesIsLoggedWithTheSystemsReason) {
    // A fresh process: the limit must not meet other tests' threads and allocations.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    // With this style gtest starts the binary afresh for the death test instead of only forking
    // the current process. The flag is global, so the old value is put back at the end.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto refusedRun = [] {
        LogCapture::instance().clear();
        WinThreadManager manager(nullptr);
        // Asks for 1 GiB of stack per thread, four times the 256 MiB of address space the limit
        // below leaves. It must come before the run, since it applies to threads created from then
        // on.
        manager.setStackSize(1 << 30);
        long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        // The first number in statm is the process's whole address space in pages. With 50,000
        // pages of 4096 bytes the limit is 204,800,000 + 268,435,456 = 473,235,456 bytes, so
        // ordinary allocations still work while the 1 GiB stack can't be mapped.
        const rlimit limit{rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (rlim_t(256) << 20),
                           RLIM_INFINITY};
        // Without a page count or a limit the test would prove nothing, so the child leaves with
        // 3, which the expected exit code 0 turns into a failure.
        if (pages <= 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
        CountingJob job;
        const int code = manager.run(2, &job, nullptr, 0);
        const int tried = LogCapture::instance().count("Could not start a worker thread");
        const int told =
            LogCapture::instance().count("Could not start a worker thread: Resource temporarily unavailable");
        // The run may try one start or both, so the number isn't fixed; what counts is that at
        // least one was refused and that each refusal carries the system's reason.
        std::fprintf(stderr, "run %d, reasons %s\n", code, tried > 0 && told == tried ? "told" : "missing");
        std::_Exit(0);
    };
    EXPECT_EXIT(refusedRun(), ::testing::ExitedWithCode(0),
                "run " + std::to_string(kThreadStartFailed) + ", reasons told");
    GTEST_FLAG_SET(death_test_style, style);
}

class SignalProcedure : public ThreadProcedure {
public:
    SignalProcedure(ThreadManager* m, const char* n) : manager(m), name(n) {}
    // Everything is recorded before started is set, so a test that has waited for started or done
    // can read the plain fields without a lock. With hold set, the thread then stays busy until
    // the test sets release.
    void run(uint64_t argument) override {
        seenArgument = argument;
        seenIndex = manager->getThreadIndex();
        char n[32];
        kxos::getCurrentThreadName(n, sizeof n);
        threadName = n;
        csr = _mm_getcsr();
        started.set();
        if (hold) release.wait();
        done.set();
    }
    const char* getThreadName() override { return name; }

    ThreadManager* manager;
    const char* name;
    // Read by the worker without a lock, so it must be set before the procedure is started.
    bool hold = false;
    kxos::Event started{true};
    kxos::Event release{true};
    kxos::Event done{true};
    uint64_t seenArgument = 0;
    // The manager reports -1 or an index from 0 up, so -2 means the procedure hasn't run.
    int seenIndex = -2;
    std::string threadName;
    unsigned csr = 0;
};

TEST(ThreadManagerTest, ProceduresRunAsynchronouslyOnAWorker) {
    WinThreadManager manager(nullptr);
    SignalProcedure p(&manager, "Proxy mesh loader");
    p.hold = true;
    // The procedure is held until release is set on the next line, so a call that waited for it
    // would never come back. The index 5 is simply handed through to getThreadIndex, though the
    // pool has a single thread.
    EXPECT_EQ(manager.runProcedure(&p, 99, 5), 0);  // returns while the procedure still runs
    p.release.set();
    p.done.wait();
    EXPECT_EQ(p.seenArgument, 99u);
    EXPECT_EQ(p.seenIndex, 5);
    EXPECT_EQ(p.threadName, "Proxy mesh load");
    EXPECT_EQ(p.csr & 0x8040, 0x8040u);
    // A null name leaves the thread's name alone, and the overload without an index reports 0.
    SignalProcedure q(&manager, nullptr);
    EXPECT_EQ(manager.runProcedure(&q, 1), 0);
    q.done.wait();
    EXPECT_EQ(q.seenIndex, 0);
}

TEST(ThreadManagerTest, AProcedureWithoutAThreadReportsFailure) {
    WinThreadManager manager(nullptr);
    SignalProcedure p(&manager, "never");
    kxos::failNextThreadStartsForTesting(1);
    EXPECT_EQ(manager.runProcedure(&p, 1), kThreadStartFailed);
    // A wait of zero only looks at the event: the procedure must not have run, neither on a worker
    // nor on the caller. The failed thread's record is gone too, and the same procedure object can
    // be started again afterwards.
    EXPECT_EQ(p.done.wait(0), kxos::WAIT_TIMEOUT);
    EXPECT_EQ(manager.threadCount(), 0);
    EXPECT_EQ(manager.runProcedure(&p, 2), 0);
    p.done.wait();
    EXPECT_EQ(p.seenArgument, 2u);
}

// Procedures that wait for one gate; each counts itself out when it returns.
struct GatedProcedure : ThreadProcedure {
    // One object is run by ten threads at once, so it holds only atomics and the gate. left is
    // raised before the method returns, thus before the manager can retire the thread; tests
    // therefore have to wait for the thread count as well as for left.
    void run(uint64_t) override {
        ++entered;
        gate.wait();
        ++left;
    }
    kxos::Event gate{true};
    std::atomic<int> entered{0}, left{0};
};

// With a spare limit, the threads of procedures that returned beyond the limit end, and their
// places serve later procedures; without one every thread is kept for reuse.
TEST(ThreadManagerTest, ASpareLimitEndsTheThreadsBeyondIt) {
    // Negative keeps all ten threads, 0 keeps none, and 2 lets eight of the ten end.
    for (const int limit : {-1, 0, 2}) {
        WinThreadManager manager(nullptr);
        manager.setSpareThreadLimit(limit);
        GatedProcedure p;
        // The gate is closed, so no thread becomes idle between the calls and each start needs a
        // new one: ten threads, whatever the limit.
        for (int i = 0; i < 10; ++i) ASSERT_EQ(manager.runProcedure(&p, 0), 0) << limit;
        // Polls for at most 1000 sleeps of 5 ms, about five seconds, and the expectations after
        // the loop report what was reached.
        for (int i = 0; i < 1000 && p.entered.load() < 10; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(manager.threadCount(), 10) << limit;
        p.gate.set();
        const int kept = limit < 0 ? 10 : limit;
        for (int i = 0; i < 1000 && (p.left.load() < 10 || manager.threadCount() != kept); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(p.left.load(), 10) << limit;
        EXPECT_EQ(manager.threadCount(), kept) << limit;
        // Ten more still run, on kept threads and new ones in the freed places.
        for (int i = 0; i < 10; ++i) ASSERT_EQ(manager.runProcedure(&p, 0), 0) << limit;
        for (int i = 0; i < 1000 && (p.left.load() < 20 || manager.threadCount() != kept); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(p.left.load(), 20) << limit;
        EXPECT_EQ(manager.threadCount(), kept) << limit;
    }
}

TEST(ThreadManagerTest, ConsecutiveRunsReuseThreadsAndWaiters) {
    WinThreadManager manager(nullptr);
    CountingJob first;
    manager.run(4, &first, nullptr, 0);
    EXPECT_EQ(manager.threadCount(), 4);
    for (int i = 0; i < 100; ++i) {
        CountingJob job;
        ASSERT_EQ(manager.run(4, &job, nullptr, 0), 0);
        ASSERT_EQ(job.entered.load(), 4);
    }
    EXPECT_EQ(manager.threadCount(), 4);
    // The runs follow one another and each waits for its job, so a single waiter is free again
    // every time; a second one would mean it wasn't reused.
    EXPECT_EQ(manager.waiterCount(), 1);
}

TEST(ThreadManagerTest, AfterTerminateANewRunStartsFreshThreads) {
    WinThreadManager manager(nullptr);
    LogCapture::instance().clear();
    IdentityJob before(&manager);
    manager.run(3, &before, nullptr, 0);
    manager.terminate(0);
    // Threads and waiters both leave their lists, and idle threads end within the wait window, so
    // no line about a timeout appears. The manager stays usable: the next run builds its threads
    // from nothing and numbers them from 0 again.
    EXPECT_EQ(manager.threadCount(), 0);
    EXPECT_EQ(manager.waiterCount(), 0);
    EXPECT_EQ(LogCapture::instance().count("[WinThreadManager] Terminating 3 threads"), 1);
    EXPECT_EQ(LogCapture::instance().count("did not terminate"), 0);
    IdentityJob after(&manager);
    manager.run(3, &after, nullptr, 0);
    EXPECT_EQ(manager.threadCount(), 3);
    EXPECT_EQ(after.indices, (std::set<int>{0, 1, 2}));
    EXPECT_EQ(after.reportedIndex[2], 2);
}

// Each outer worker starts a run of its own on the same manager and blocks in it. Four blocked
// threads ask for three more each, so the pool has to grow; waiting for an idle thread could hang
// for ever.
class NestedJob : public MultiThreaded {
public:
    explicit NestedJob(ThreadManager* m) : manager(m) {}
    int threadProc(int*, int*, int threadIndex, int) override {
        ForJob inner(50);
        int code = MultiThreadedFor::run(&inner, manager, 50, 3, nullptr, 0);
        int sum = 0;
        for (auto& h : inner.hits) sum += h.load();
        totals.fetch_add(sum);
        // Read after the inner run, to show that the calling worker's index was left alone or put
        // back.
        if (code == 0 && manager->getThreadIndex() == threadIndex) ok.fetch_add(1);
        return 0;
    }
    ThreadManager* manager;
    std::atomic<int> totals{0};
    std::atomic<int> ok{0};
};

TEST(ThreadManagerTest, AJobStartedFromAWorkerDoesNotDeadlock) {
    WinThreadManager manager(nullptr);
    NestedJob job(&manager);
    withinBound([&] { EXPECT_EQ(manager.run(4, &job, nullptr, 0), 0); });
    EXPECT_EQ(job.totals.load(), 4 * 50);
    EXPECT_EQ(job.ok.load(), 4);  // the outer thread's own index survives the inner run
}

// Keeps its worker inside the job until release is set, so a test can terminate the manager in the
// middle of a run.
class HoldingJob : public MultiThreaded {
public:
    int threadProc(int*, int*, int, int) override {
        started.set();
        release.wait();
        return 0;
    }
    const char* getThreadName() override { return "Held job"; }
    kxos::Event started{true};
    kxos::Event release{true};
};

TEST(ThreadManagerTest, HungThreadsShareOneWaitWindowAndKeepTheirWaiters) {
    LogCapture& log = LogCapture::instance();
    log.clear();
    // On the heap because it is deleted halfway through the test, while its threads still work.
    auto* manager = new WinThreadManager(nullptr);
    SignalProcedure a(manager, "Hung procedure A"), b(manager, "Hung procedure B");
    a.hold = b.hold = true;
    ASSERT_EQ(manager->runProcedure(&a, 1), 0);
    ASSERT_EQ(manager->runProcedure(&b, 2), 0);
    HoldingJob job;
    int code = -1;
    // run blocks until the job returns, so it needs a thread of its own while the test calls
    // terminate.
    std::thread runner([&] { code = manager->run(1, &job, nullptr, 0); });
    // All three threads must be inside their work before terminate is called; otherwise one could
    // still be idle and end in time, and the count of three timeouts would be wrong.
    a.started.wait();
    b.started.wait();
    job.started.wait();
    ASSERT_EQ(manager->threadCount(), 3);

    auto start = std::chrono::steady_clock::now();
    manager->terminate(1);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                  .count();
    // One 2000 ms window for all three; a window per thread would take at least 6000 ms.
    EXPECT_GE(ms, 1990);
    // The lower bound allows 10 ms of clock slack under the 2000 ms window; the upper one stays
    // below the 6000 ms that three windows in a row would take.
    EXPECT_LT(ms, 5900);
    EXPECT_EQ(log.count("did not terminate for the timeout interval"), 3);
    EXPECT_EQ(log.count("with name \"Hung procedure A\""), 1);
    EXPECT_EQ(log.count("with name \"Held job\""), 1);
    EXPECT_EQ(log.count("cannot be killed"), 3);
    EXPECT_EQ(manager->threadCount(), 0);

    // The manager goes while the threads still work; they end once their work returns, and
    // the job's waiter is still there for the one that finishes a share.
    delete manager;
    // Armed before the releases, since a thread may write its last line as soon as it is let go.
    log.expect("[WinThreadManager] Thread is terminating", 3);
    a.release.set();
    b.release.set();
    job.release.set();
    withinBound([&] { runner.join(); });
    EXPECT_EQ(code, 0);
    // The procedures and the job live on this stack and the threads use them until their work
    // returns, so the test stays until all three threads have announced their end.
    withinBound([&] { log.reached.wait(); });
}

TEST(ThreadManagerTest, ProgressCallbackHearsTheSetUpAndCanAbort) {
    class Callback : public MessageTextCallback {
    public:
        void setProgress(int current) override { last = current; }
        int getProgress() override { return last; }
        // Aborts only at 5 * 3 = 15, the sum of the three threads' progress. If the manager passed
        // on anything else, the job would never be stopped and the bound around the run would end
        // the test.
        int checkAbort() override { return last == 5 * 3 ? 9 : 0; }
        void onMessage(int level, const char* text) override {
            lines.push_back(std::to_string(level) + " " + text);
        }
        void beginGroup() override { lines.push_back("begin"); }
        void endGroup() override { lines.push_back("end"); }
        std::atomic<int> last{0};
        std::vector<std::string> lines;
    };
    // Each thread reports progress 5 and then runs until the abort reaches it.
    class AbortableJob : public MultiThreaded {
    public:
        int threadProc(int* stopCode, int* progress, int, int) override {
            // The manager reads the progress and writes the stop code while this thread runs, so
            // both go through atomic_ref.
            std::atomic_ref<int>(*progress).store(5);
            while (std::atomic_ref<int>(*stopCode).load() == 0) std::this_thread::yield();
            return 0;
        }
    };
    WinThreadManager manager(nullptr);
    Callback cb;
    AbortableJob job;
    int code = 0;
    withinBound([&] { code = manager.run(3, &job, &cb, 1); });
    EXPECT_EQ(code, 9);
    EXPECT_EQ(cb.last.load(), 15);
    // Guards the fixed indices below. Only the two ends of the list are checked, because what lies
    // between depends on the processor sets that are reported.
    ASSERT_GE(cb.lines.size(), 6u);
    EXPECT_EQ(cb.lines[0], "30000 Setting up 3 thread(s)\n");
    EXPECT_EQ(cb.lines[1], "begin");
    EXPECT_EQ(cb.lines[2].rfind("39998 [WinThreadManager] Using ", 0), 0u) << cb.lines[2];
    EXPECT_EQ(cb.lines[3], "begin");
    EXPECT_EQ(cb.lines[cb.lines.size() - 3], "end");
    EXPECT_EQ(cb.lines[cb.lines.size() - 2], "end");
    EXPECT_EQ(cb.lines.back(), "30000 Threads completed\n");
    // The processor report comes with the first run only.
    cb.lines.clear();
    CountingJob quick;
    manager.run(2, &quick, &cb, 0);
    EXPECT_EQ(cb.lines, (std::vector<std::string>{"30000 Setting up 2 thread(s)\n", "begin", "end",
                                                  "30000 Threads completed\n"}));
}

// Two NUMA nodes over 74 processors in two groups: node 0 holds processors 0-1 of group 0,
// node 1 the rest of group 0 and ten processors of group 1.
kxos::CpuTopology twoNodeTopology() {
    kxos::CpuTopology t;
    t.groups = {{0, ~uint64_t{0}}, {1, 0x3FF}};
    // Node 0 has 2 processors; node 1 has 62 in group 0 (all bits but the lowest two) and 10 in
    // group 1, 74 in all. Since node 1 spans both groups, it has to become two sets.
    t.nodes = {{0, {{0, 0x3}}}, {1, {{0, ~uint64_t{0} << 2}, {1, 0x3FF}}}};
    return t;
}

// Notes the affinity asked for on each worker. A thread that was never bound leaves no entry, so
// an empty map means no binding, while entered still counts it.
class AffinityJob : public MultiThreaded {
public:
    int threadProc(int*, int*, int threadIndex, int) override {
        kxos::GroupAffinity a;
        std::lock_guard<std::mutex> lock(mutex);
        ++entered;
        if (kxos::lastRequestedAffinityForTesting(&a)) bound[threadIndex] = {a.group, a.mask};
        return 0;
    }
    std::mutex mutex;
    int entered = 0;
    std::map<int, std::pair<uint16_t, uint64_t>> bound;
};

TEST(ThreadManagerTest, NumaNodesAcrossGroupsBecomeProcessorSetsFilledInTurn) {
    kxos::CpuTopology topology = twoNodeTopology();
    // The hook is given the address of a local, so it is reset at the end of the test; the inner
    // block destroys the manager before that.
    kxos::setCpuTopologyForTesting(&topology);
    {
        WinThreadManager manager(nullptr);
        EXPECT_EQ(manager.processorSetCount(), -1);
        AffinityJob job;
        manager.run(3, &job, nullptr, 0);
        ASSERT_EQ(manager.processorSetCount(), 3);
        const auto& sets = manager.processorSets();
        EXPECT_EQ(sets[0].group, 0);
        EXPECT_EQ(sets[0].mask, 0x3u);
        // The counts run on over the sets: 2, then 2 + 62 = 64, then 64 + 10 = 74.
        EXPECT_EQ(sets[0].cumulativeCount, 2);
        EXPECT_EQ(sets[1].group, 0);
        EXPECT_EQ(sets[1].cumulativeCount, 64);
        EXPECT_EQ(sets[2].group, 1);
        EXPECT_EQ(sets[2].mask, 0x3FFu);
        EXPECT_EQ(sets[2].cumulativeCount, 74);
        EXPECT_EQ(manager.usedProcessorSets(), 3);
        EXPECT_EQ(manager.processorCount(), 74);
        // Threads 0 and 1 fill node 0, thread 2 starts on node 1.
        using Bound = std::map<int, std::pair<uint16_t, uint64_t>>;
        EXPECT_EQ(job.bound, (Bound{{0, {0, 0x3}}, {1, {0, 0x3}}, {2, {0, ~uint64_t{0} << 2}}}));
        // The walk over all 74 processors, then round again.
        std::vector<int> expected;
        // Processor k belongs to the first set whose running count is greater than k: 1 is below 2
        // and gives set 0, 2 and 63 give set 1, 64 gives set 2.
        for (int k = 0; k < 74; ++k) expected.push_back(k < 2 ? 0 : k < 64 ? 1 : 2);
        for (int k = 0; k < 74; ++k) EXPECT_EQ(WinThreadManager::processorSetFor(sets, k), expected[k]) << k;
    }
    kxos::setCpuTopologyForTesting(nullptr);
}

TEST(ThreadManagerTest, WithoutGroupCallsNodesOfTheFirstGroupAreUsed) {
    kxos::CpuTopology topology = twoNodeTopology();
    kxos::setCpuTopologyForTesting(&topology);
    // Without groups, node 1's ten processors in group 1 drop out, which leaves two sets and 2 +
    // 62 = 64 processors. This setting is taken anew by each manager, so it can change within one
    // process, unlike the thread count.
    setenv("ZELK_USE_CPU_GROUPS", "0", 1);
    {
        WinThreadManager manager(nullptr);
        AffinityJob job;
        manager.run(3, &job, nullptr, 0);
        ASSERT_EQ(manager.processorSetCount(), 2);
        EXPECT_EQ(manager.processorSets()[0].cumulativeCount, 2);
        EXPECT_EQ(manager.processorSets()[1].mask, ~uint64_t{0} << 2);
        EXPECT_EQ(manager.processorSets()[1].cumulativeCount, 64);
        EXPECT_EQ(manager.processorCount(), 64);
        EXPECT_EQ(job.bound.at(2).second, ~uint64_t{0} << 2);
    }
    setenv("ZELK_USE_CPU_GROUPS", "0x1", 1);  // any other value keeps them
    {
        WinThreadManager manager(nullptr);
        CountingJob job;
        manager.run(1, &job, nullptr, 0);
        EXPECT_EQ(manager.processorSetCount(), 3);
    }
    unsetenv("ZELK_USE_CPU_GROUPS");
    setenv("ZELK_USE_THREAD_AFFINITY", "0", 1);
    {
        WinThreadManager manager(nullptr);
        AffinityJob job;
        manager.run(3, &job, nullptr, 0);
        // 0 means that the sets were computed and there are none; before the first run it would be
        // -1.
        EXPECT_EQ(manager.processorSetCount(), 0);
        EXPECT_TRUE(job.bound.empty());
    }
    unsetenv("ZELK_USE_THREAD_AFFINITY");
    kxos::setCpuTopologyForTesting(nullptr);
}

TEST(ThreadManagerTest, OneNodeMachineBindsNothing) {
    kxos::CpuTopology t;
    t.groups = {{0, 0xFF}};
    t.nodes = {{0, {{0, 0xFF}}}};
    kxos::setCpuTopologyForTesting(&t);
    {
        WinThreadManager manager(nullptr);
        AffinityJob job;
        manager.run(2, &job, nullptr, 0);
        EXPECT_EQ(manager.processorSetCount(), 1);
        // With one set there is nothing to spread over, so the threads are left unbound.
        EXPECT_TRUE(job.bound.empty());
        SignalProcedure p(&manager, nullptr);
        manager.runProcedure(&p, 0);
        p.done.wait();
    }
    kxos::setCpuTopologyForTesting(nullptr);
}

// ---- The environment settings are read once per process: each case runs in a child. ----

// Groups of 64 and 16 processors; NUMA nodes that list only 56 of them, so that each way
// of counting gives its own answer.
kxos::CpuTopology childTopology() {
    kxos::CpuTopology t;
    t.groups = {{0, ~uint64_t{0}}, {1, 0xFFFF}};
    // 40 processors in node 0 and 16 in node 1 make 56; the groups make 64 + 16 = 80, and the
    // current group alone has 64. The expected values of the environment tests are these three
    // numbers.
    t.nodes = {{0, {{0, 0xFFFFFFFFFFull}}}, {1, {{1, 0xFFFF}}}};
    return t;
}

TEST(ThreadManagerChild, Report) {
    // The variable doubles as switch and mode: without it an ordinary test run skips this case,
    // "fake" installs the made-up topology and "run" adds a real run to the report.
    const char* mode = std::getenv("KESTRIX_THREADS_CHILD");
    if (!mode) GTEST_SKIP() << "runs as a child of the environment tests";
    kxos::CpuTopology fake = childTopology();
    // Must come before the first getNumThreads, whose result is kept for the life of the process.
    if (std::strstr(mode, "fake")) kxos::setCpuTopologyForTesting(&fake);
    std::printf("NUM_THREADS=%d\n", getNumThreads());
    if (std::strstr(mode, "run")) {
        WinThreadManager manager(nullptr);
        AffinityJob job;
        manager.run(0, &job, nullptr, 0);
        std::printf("RUN_THREADS=%d\n", job.entered);
        std::printf("SETS=%d USED=%d\n", manager.processorSetCount(), manager.usedProcessorSets());
        for (int i = 0; i < manager.processorSetCount(); ++i)
            std::printf("SET=%d:%llx:%d\n", manager.processorSets()[i].group,
                        static_cast<unsigned long long>(manager.processorSets()[i].mask),
                        manager.processorSets()[i].cumulativeCount);
        std::printf("BOUND=%zu\n", job.bound.size());
        if (job.bound.count(0))
            std::printf("BOUND0=%d:%llx\n", job.bound[0].first,
                        static_cast<unsigned long long>(job.bound[0].second));
    }
    // Standard output is a pipe here and so fully buffered; the flush hands the report over.
    std::fflush(stdout);
}

// Runs the child case with the ZELK_ variables given (and no others); returns its report lines.
std::vector<std::string> runChild(const char* mode, const std::vector<std::string>& variables) {
    // Copies the parent's environment without its ZELK_ settings and any earlier mode variable, so
    // that a case sees just the settings it names.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "ZELK_", 5) != 0 && std::strncmp(*e, "KESTRIX_THREADS_CHILD=", 22) != 0)
            env.emplace_back(*e);
    env.push_back(std::string("KESTRIX_THREADS_CHILD=") + mode);
    for (const auto& v : variables) env.push_back(v);
    // These pointers lead into the strings of env, so they are taken only after the last
    // push_back; growing the vector would move the strings and leave the pointers dangling.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    EXPECT_GT(n, 0);
    // readlink doesn't terminate its result, which is why a byte was kept back; on failure the
    // path becomes empty.
    self[n > 0 ? n : 0] = '\0';
    std::string filter = "--gtest_filter=ThreadManagerChild.Report";
    char* argv[] = {self, filter.data(), nullptr};

    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid;
    int rc = posix_spawn(&pid, self, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its own write end, or the read loop below would never see the end of
    // the pipe.
    close(fds[1]);
    EXPECT_EQ(rc, 0);
    std::string out;
    char buffer[4096];
    // Reads to the end before waiting for the child: a child with more output than the pipe holds
    // would block, and waiting for it first would hang both.
    for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<size_t>(got));
    close(fds[0]);
    int status = 0;
    if (rc == 0) waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    std::vector<std::string> report;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t end = out.find('\n', pos);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(pos, end - pos);
        // Keeps the NAME=value lines and drops gtest's bracketed ones. Its note about the filter
        // also has a capital and an equals sign and gets through, which does no harm because
        // callers look for exact lines or prefixes. An empty line fails the first check, so
        // line[0] is never read from it.
        if (line.find('=') != std::string::npos && line.find_first_of("[ ") != 0 && std::isupper(line[0]))
            report.push_back(line);
        pos = end + 1;
    }
    return report;
}

// 12 is the length of "NUM_THREADS=". The fallback is no number, so a child without a report fails
// the comparison.
std::string numThreadsOf(const std::vector<std::string>& report) {
    for (const auto& l : report)
        if (l.rfind("NUM_THREADS=", 0) == 0) return l.substr(12);
    return "missing";
}

TEST(ThreadManagerEnvironmentTest, NumThreadsFollowsTheEnvironment) {
    struct Case {
        std::vector<std::string> variables;
        int expected;
        bool quotaLimits;  // a CPU quota of this machine's control group lowers the default
    } cases[] = {
        {{}, 56, true},  // the processors of the NUMA nodes
        {{"ZELK_NUM_THREADS=6"}, 6, false},
        {{"ZELK_NUM_THREADS=0"}, 56, true},
        {{"ZELK_NUM_THREADS=-3"}, 56, true},
        {{"ZELK_NUM_THREADS=abc"}, 56, true},
        {{"ZELK_USE_THREAD_AFFINITY=0"}, 64, true},  // the current group only
        {{"ZELK_USE_THREAD_AFFINITY=text"}, 64, true},
        {{"ZELK_USE_THREAD_AFFINITY=1"}, 56, true},
        {{"ZELK_THREADS_IGNORE_NUMA=1"}, 80, true},  // every group
        {{"ZELK_THREADS_IGNORE_NUMA=0"}, 56, true},
        {{"ZELK_NUM_THREADS=6", "ZELK_USE_THREAD_AFFINITY=0"}, 6, false},
    };
    // A value above 0 is a limit in processors; otherwise there is none.
    const int quota = kxos::cgroupCpuLimit("");
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& v : c.variables) shown += v + " ";
        // With a quota of 8, the default of 56 becomes 8, while an explicit ZELK_NUM_THREADS=6 is
        // taken as it is. Zero, negative and non-numeric counts fall back to the default and so
        // come under the quota too.
        const int expected = c.quotaLimits && quota > 0 ? std::min(c.expected, quota) : c.expected;
        EXPECT_EQ(numThreadsOf(runChild("fake", c.variables)), std::to_string(expected)) << shown;
    }
}

TEST(ThreadManagerEnvironmentTest, OnThisMachineTheDefaultIsEveryUsableProcessor) {
    const int quota = kxos::cgroupCpuLimit("");
    // The expected counts are worked out in this process and compared with what a child on the
    // same machine reports.
    const auto limited = [quota](int n) { return std::to_string(quota > 0 ? std::min(n, quota) : n); };
    EXPECT_EQ(numThreadsOf(runChild("machine", {})), limited(kxos::activeProcessorCount()));
    EXPECT_EQ(numThreadsOf(runChild("machine", {"ZELK_USE_THREAD_AFFINITY=0"})),
              limited(kxos::currentGroupProcessorCount()));
}

// Under taskset or a container's CPU set the default is what the process may use, the same
// count the software GPU's worker pool takes.
TEST(ThreadManagerEnvironmentTest, TheDefaultFollowsARestrictedAffinityMask) {
    kxos::ChildResult child;
    // The settings without a value are removed for the child, so that an explicit count or
    // affinity setting of the parent can't hide the effect of the mask.
    const kxos::ChildProcess::EnvChanges env = {{"KESTRIX_THREADS_CHILD", "machine"},
                                                {"ZELK_NUM_THREADS", std::nullopt},
                                                {"ZELK_USE_THREAD_AFFINITY", std::nullopt},
                                                {"ZELK_THREADS_IGNORE_NUMA", std::nullopt}};
    if (!kxos::runTestsOnProcessors(2, "ThreadManagerChild.Report", env, child))
        GTEST_SKIP() << "fewer than two processors to run on";
    EXPECT_EQ(child.exitCode, 0) << child.err;
    EXPECT_NE(child.out.find("NUM_THREADS=2\n"), std::string::npos) << child.out;
}

// A container's CPU quota (its mask left whole) limits the default as a mask would.
TEST(ThreadManagerEnvironmentTest, TheDefaultFollowsACpuQuota) {
    kxos::ChildResult child;
    const kxos::ChildProcess::EnvChanges env = {{"KESTRIX_THREADS_CHILD", "machine"},
                                                {"ZELK_NUM_THREADS", std::nullopt},
                                                {"ZELK_USE_THREAD_AFFINITY", std::nullopt},
                                                {"ZELK_THREADS_IGNORE_NUMA", std::nullopt}};
    if (!kxos::runTestsUnderCpuQuota(2, "ThreadManagerChild.Report", env, child))
        GTEST_SKIP()
            << "fewer processors than the quota, or no control group with a CPU quota can be made here";
    EXPECT_EQ(child.exitCode, 0) << child.err;
    // The line break in the searched text keeps a count such as 24 from passing as 2.
    EXPECT_NE(child.out.find("NUM_THREADS=2\n"), std::string::npos) << child.out;
}

TEST(ThreadManagerEnvironmentTest, RunsWithTheDefaultCountAndTheChosenSpreading) {
    auto has = [](const std::vector<std::string>& report, const std::string& line) {
        for (const auto& l : report)
            if (l == line) return true;
        return false;
    };
    // The mode holds both words, so the child uses the made-up topology and also runs a job. The
    // sets are the two nodes, with running counts 40 and 40 + 16 = 56.
    auto report = runChild("fake run", {"ZELK_NUM_THREADS=3"});
    EXPECT_TRUE(has(report, "RUN_THREADS=3")) << ::testing::PrintToString(report);
    EXPECT_TRUE(has(report, "SETS=2 USED=2"));
    EXPECT_TRUE(has(report, "SET=0:ffffffffff:40"));
    EXPECT_TRUE(has(report, "SET=1:ffff:56"));

    report = runChild("fake run", {"ZELK_NUM_THREADS=2", "ZELK_THREADS_IGNORE_NUMA=1"});
    EXPECT_TRUE(has(report, "SETS=2 USED=2")) << ::testing::PrintToString(report);
    // Ignoring the nodes makes each group one set, with counts 64 and 64 + 16 = 80 and the mask 0.
    EXPECT_TRUE(has(report, "SET=0:0:64"));
    EXPECT_TRUE(has(report, "SET=1:0:80"));
    EXPECT_TRUE(has(report, "BOUND0=0:0"));  // mask 0: the whole group

    report = runChild("fake run", {"ZELK_NUM_THREADS=2", "ZELK_USE_THREAD_AFFINITY=0"});
    EXPECT_TRUE(has(report, "SETS=0 USED=0")) << ::testing::PrintToString(report);
    EXPECT_TRUE(has(report, "BOUND=0"));
}

}  // namespace
}  // namespace TsUtils
