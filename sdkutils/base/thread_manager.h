// The pool of long-lived worker threads that runs the utility code's parallel jobs and
// single background procedures.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "sdkutils/base/multithreaded.h"
#include "sdkutils/base/plugin_base.h"
#include "sdkutils/base/table.h"

namespace TsUtils {

class ProgressCallback;

// A body started on one worker thread.
class ThreadProcedure {
public:
    virtual ~ThreadProcedure();
    virtual void run(uint64_t argument) = 0;
    // The name the thread carries while it runs the procedure; null keeps its name.
    virtual const char* getThreadName();
};

class ThreadManager : public PluginBase {
public:
    // Stops all worker threads.
    virtual void terminate(int force) = 0;
    // Runs the job on numThreads threads (0: getNumThreads), waits for it and returns its
    // stop code (0 when it ran to its end).
    virtual int run(int numThreads, MultiThreaded* job, ProgressCallback* progress, int collectProgress) = 0;
    // 0 normal, 1 below normal, 2 idle, for threads given work from now on.
    virtual void setThreadPriority(int level) = 0;
    // Starts the procedure on one idle thread and returns 0 at once; non-zero when no
    // thread could be started for it.
    virtual int runProcedure(ThreadProcedure* procedure, uint64_t argument, int threadIndex) = 0;
    virtual int runProcedure(ThreadProcedure* procedure, uint64_t argument) = 0;
    // Stack size of threads created from now on (0: the default).
    virtual void setStackSize(int bytes) = 0;
    // Index of the calling worker thread in its current work; -1 on other threads.
    virtual int getThreadIndex() = 0;
    virtual MemoryTrackedDefaultImpl* getMemoryTracked();
};

// The stop code of a run in which a worker thread could not be started (its share of the
// job is not done), and the result of runProcedure when no thread could be started.
constexpr int kThreadStartFailed = -2;

// The default number of worker threads, computed once per process.
int getNumThreads();
// ZELK_THREADS_IGNORE_NUMA, read once.
int threadsIgnoreNuma();

struct ThreadData;
struct Waiter;

class WinThreadManager : public ThreadManager, public MemoryTrackedDefaultImpl {
public:
    // One processor group or NUMA node that threads are spread over.
    struct ProcessorSet {
        uint16_t group;
        uint64_t mask;
        int32_t cumulativeCount;  // processors in this set and all sets before it
    };

    explicit WinThreadManager(ZelkMemoryTracker* tracker);
    ~WinThreadManager() override;

    void terminate(int force) override;
    int run(int numThreads, MultiThreaded* job, ProgressCallback* progress, int collectProgress) override;
    void setThreadPriority(int level) override { m_priorityLevel = level < 0 ? 0 : level > 2 ? 2 : level; }
    int runProcedure(ThreadProcedure* procedure, uint64_t argument, int threadIndex) override;
    int runProcedure(ThreadProcedure* procedure, uint64_t argument) override {
        return runProcedure(procedure, argument, 0);
    }
    void setStackSize(int bytes) override { m_stackSize = bytes > 0 ? bytes : 0; }
    int getThreadIndex() override;
    MemoryTrackedDefaultImpl* getMemoryTracked() override { return this; }
    // How long terminate waits for all its threads together before it gives up on them.
    void setTerminateWindowMs(int ms) { m_terminateWindowMs = ms > 0 ? ms : 0; }
    // How many idle threads are kept for later work; a thread whose procedure returns while
    // that many are idle already ends. Negative (the default) keeps every thread.
    void setSpareThreadLimit(int count) { m_spareThreadLimit.store(count); }

    // Threads in the list (created and not terminated), and the completion waiters made.
    int threadCount();
    int waiterCount();
    // The processor sets, computed by the first run; -1 entries before.
    int processorSetCount() const { return m_entryCount; }
    const Table<ProcessorSet>& processorSets() const { return m_sets; }
    int usedProcessorSets() const { return m_usedSets; }
    int processorCount() const { return m_processorCount; }
    // The set the k-th processor of the round-robin walk belongs to.
    static int processorSetFor(const Table<ProcessorSet>& sets, int k);

protected:
    void forEachThreadTagData(ThreadTagVisitor visit, void* context) override;

private:
    friend struct ThreadData;
    static void workerMain(void* record);

    void computeProcessorSets();
    ThreadData* takeThread(ProgressCallback* progress);
    Waiter* takeWaiter(int numThreads);
    void prepareWork(ThreadData* thread);
    // After a procedure: true when the thread left the list and must end; otherwise it is
    // idle again.
    static bool retireIfSpare(ThreadData* thread);
    bool retireLocked(ThreadData* thread);

    bool m_numaEntryPoints = false;
    bool m_groupEntryPoints = false;
    Table<ProcessorSet> m_sets{100};
    int32_t m_usedSets = 0;
    int32_t m_processorCount = 0;
    int32_t m_entryCount = -1;
    SequenceST<ThreadData*, 10> m_threads;
    SequenceST<Waiter, 10> m_waiters;
    std::recursive_mutex m_lock;
    int32_t m_priorityLevel = 0;
    int32_t m_stackSize = 0;
    int32_t m_terminateWindowMs = 2000;
    std::atomic<int32_t> m_spareThreadLimit{-1};
    // Non-zero while terminate runs.
    std::atomic<int32_t> m_terminating{0};
};

// The process's thread manager, bound to the SDK's global memory tracker.
WinThreadManager* newThreadManager();

}  // namespace TsUtils
