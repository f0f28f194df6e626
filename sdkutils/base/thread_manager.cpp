/*
 * Keeps a pool of reusable worker threads and hands them either the shares of one parallel job or
 * a single detached procedure. The caller fills in a thread's record, then posts a message to that
 * record's queue; the worker wakes, reads the record and runs the work. A job's caller blocks on a
 * counting waiter that its workers release, polling progress and abort meanwhile, while a
 * procedure's caller returns at once. The manager's lock guards the thread and waiter lists, and a
 * lock in the thread's record decides whether a worker may still touch the manager. Records are
 * reference counted, because a worker may outlive the manager that started it.
 */
#include "sdkutils/base/thread_manager.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/os/events.h"
#include "platform/os/threads.h"
#include "platform/os/usable_processors.h"
#include "platform/os/win_errors.h"
#include "sdkutils/base/allocator.h"
#include "sdkutils/base/env_settings.h"
#include "sdkutils/base/progress_callback.h"
#include "sdkutils/base/sysinfo.h"

namespace TsUtils {

namespace {

// A new record goes from kStarting to kTaken when its thread comes up. After that a thread cycles
// through kTaken, kBusy and kIdle, and kFinished is the end. Only a kIdle thread can be claimed
// for new work.
enum ThreadState : int32_t {
    kIdle = 0,
    kBusy = 1,
    kFinished = 2,
    kTaken = 3,
    kStarting = 4,
};

// A message carries just this id; the work itself travels in the fields of ThreadData, which must
// be filled in before the message is posted.
enum Message : int32_t {
    kRunJob = 0x1000,
    kQuit = 0x1001,
    kRunProcedure = 0x1002,
};

// Indexed directly by m_priorityLevel, so the level must stay within 0 to 2.
constexpr int kPriorityTable[3] = {0, -1, -15};
// Longest pause between two polls of progress and abort in run; the end of the work wakes the
// caller sooner.
constexpr uint32_t kWaitStepMs = 200;

struct QueueNode {
    int32_t id;
    QueueNode* next;
};

// None makes no affinity call at all, so a thread keeps the binding it already has.
enum class Binding { None, Set, Process };

thread_local ThreadData* t_thread = nullptr;

// Unset means enabled. Text that does not start with a number parses as 0, so it disables affinity
// just as "0" does.
bool threadAffinityDisabled() {
    const char* v = std::getenv("ZELK_USE_THREAD_AFFINITY");
    return v && std::atol(v) == 0;
}

// Stricter than the affinity switch: the text must parse as a number, and "%i" also accepts hex
// and octal, so "0x0" disables groups while "off" does not.
bool cpuGroupsDisabled() {
    const char* v = std::getenv("ZELK_USE_CPU_GROUPS");
    int value;
    return v && std::sscanf(v, "%i", &value) == 1 && value == 0;
}

// Stop codes and progress counts are plain int32_t fields that jobs reach through pointers, so
// atomic access is laid over them here.
int32_t atomicLoad(int32_t* p) { return std::atomic_ref<int32_t>(*p).load(); }
void atomicStore(int32_t* p, int32_t v) { std::atomic_ref<int32_t>(*p).store(v); }

}  // namespace

// A reusable completion counter for one run.
struct Waiter {
    std::mutex lock;
    int32_t pending = 0;
    std::unique_ptr<kxos::Event> event;  // manual reset, made on first use
    // Claimed by compare-exchange from 0 to 1 in takeWaiter and given back by run once its wait is
    // over.
    std::atomic<int32_t> inUse{0};

    // One thread's share is done; the last one releases the waiting caller. The event is set
    // under the lock so that a caller who already saw the count reach 0 and reused the
    // waiter can never be woken by a late signal.
    void finishOne() {
        std::lock_guard<std::mutex> guard(lock);
        if (--pending == 0) event->set();
    }
    int32_t pendingCount() {
        std::lock_guard<std::mutex> guard(lock);
        return pending;
    }
};

struct alignas(128) ThreadData {
    explicit ThreadData(WinThreadManager* manager) : owner(manager) {}

    // Besides the tag data, its lock settles whether the thread may use the manager: orphaned is
    // set while holding it, and the worker holds it whenever it follows owner.
    MemoryTagData memory;
    // The current job.
    MultiThreaded* job = nullptr;
    // Points into the job, so it is valid only until the run's caller is released.
    int32_t* stopCode = nullptr;
    // Null when the run collects no per-thread progress; the worker then counts into a local
    // variable.
    int32_t* progress = nullptr;
    int32_t threadIndex = 0;
    std::atomic<int32_t> state{kIdle};
    Waiter* waiter = nullptr;
    int32_t threadCount = 0;
    WinThreadManager* owner;
    ThreadProcedure* procedure = nullptr;
    uint64_t argument = 0;
    // How the thread sets itself up for its next work.
    int32_t priority = 0;
    // Last priority set on the thread, so the system call is made only when the value changes.
    int32_t appliedPriority = 0;
    // The current work's name, copied when it was handed out, for the termination report.
    char workName[64] = {0};
    Binding binding = Binding::None;
    kxos::GroupAffinity affinity;
    // The message queue.
    SequenceST<QueueNode, 100> nodes;
    // Both ends are null when the queue is empty. The links point straight into the node storage,
    // so growing it must not move existing nodes.
    QueueNode* head = nullptr;
    QueueNode* tail = nullptr;
    QueueNode* freeNodes = nullptr;
    int32_t queueCount = 0;
    // Auto reset, since one thread alone waits on it.
    kxos::Event queueEvent{false};
    std::mutex queueLock;
    // Manual reset, so it stays signalled for a terminate call that starts waiting after the
    // thread has ended.
    kxos::Event finished{true};
    // Set when the manager stopped waiting for this thread: it must not touch the manager.
    std::atomic<bool> orphaned{false};
    // Starts at 1 and is raised to 2 before the thread starts: one reference for the manager's
    // list, one for the thread itself.
    std::atomic<int32_t> refCount{1};

    // Appends at the tail, so messages are handled in posting order. Used nodes are recycled from
    // the free list before new ones are allocated.
    void post(int32_t id) {
        {
            std::lock_guard<std::mutex> guard(queueLock);
            QueueNode* n = freeNodes;
            if (n)
                freeNodes = n->next;
            else
                n = nodes.add(1);
            n->id = id;
            n->next = nullptr;
            if (tail)
                tail->next = n;
            else
                head = n;
            tail = n;
            ++queueCount;
        }
        queueEvent.set();
    }

    int32_t take() {
        for (;;) {
            {
                std::lock_guard<std::mutex> guard(queueLock);
                if (QueueNode* n = head) {
                    head = n->next;
                    if (!head) tail = nullptr;
                    --queueCount;
                    n->next = freeNodes;
                    freeNodes = n;
                    return n->id;
                }
                // Reset under the lock, right after the queue was seen empty. A post that follows
                // links its node first and signals afterwards, so its wake-up cannot be lost. A
                // late signal for a node already taken only causes one more pass through the loop.
                queueEvent.reset();
            }
            queueEvent.wait();
        }
    }

    // Records come from the SDK allocator on a cache-line boundary.
    static ThreadData* create(WinThreadManager* manager) {
        void* memory = vmallocAligned(sizeof(ThreadData));
        return memory ? new (memory) ThreadData(manager) : nullptr;
    }
    // Counterpart of create: the object was built by placement new, so its destructor is called by
    // hand before the memory is returned.
    void destroy() {
        this->~ThreadData();
        vfreeAligned(this);
    }
    // Whoever drops the last reference frees the record, so a caller must not touch it afterwards
    // unless it holds another reference.
    void release() {
        if (refCount.fetch_sub(1) == 1) destroy();
    }
};

ThreadProcedure::~ThreadProcedure() = default;
const char* ThreadProcedure::getThreadName() { return nullptr; }

MemoryTrackedDefaultImpl* ThreadManager::getMemoryTracked() { return nullptr; }

int threadsIgnoreNuma() {
    static EnvIntVariable ignoreNuma("ZELK_THREADS_IGNORE_NUMA", 0);
    return ignoreNuma.value();
}

// Worked out once and cached; later changes to the environment have no effect.
int getNumThreads() {
    static const int value = [] {
        const char* v = std::getenv("ZELK_NUM_THREADS");
        // A positive setting wins outright and skips the quota limit below. Zero, a negative
        // number or other text falls through to detection.
        if (const int set = v ? std::atoi(v) : 0; set > 0) return set;
        int n = 0;
        if (threadAffinityDisabled()) {
            n = kxos::currentGroupProcessorCount();
        } else if (threadsIgnoreNuma()) {
            n = kxos::activeProcessorCount();
        } else {
            for (const auto& node : kxos::cpuTopology().nodes)
                for (const auto& g : node.groups) n += std::popcount(g.mask);
            if (n <= 0) n = kxos::currentGroupProcessorCount();
        }
        // A control group's CPU quota leaves the mask whole: more threads than it grants
        // only take turns on it.
        if (const int limit = kxos::cgroupCpuLimit(""); limit > 0) n = std::min(n, limit);
        return n;
    }();
    return value;
}

WinThreadManager* newThreadManager() { return new WinThreadManager(getGlobalMemoryTracker()); }

WinThreadManager::WinThreadManager(ZelkMemoryTracker* tracker) : MemoryTrackedDefaultImpl(tracker, &m_lock) {
    debugPrintf("[WinThreadManager] Constructor.\n");
    if (!threadAffinityDisabled()) {
        m_numaEntryPoints = true;
        m_groupEntryPoints = !cpuGroupsDisabled();
    }
}

WinThreadManager::~WinThreadManager() {
    debugPrintf("[WinThreadManager] Destructor.\n");
    detachMainThread();
    terminate(0);
}

// Builds the table that spreads job threads over processors. Each entry stores the running total
// of processors up to and including itself: two nodes of 8 give 8 and 16. m_usedSets counts the
// entries worth binding to, and run binds only when there are at least two.
void WinThreadManager::computeProcessorSets() {
    const kxos::CpuTopology& topology = kxos::cpuTopology();
    m_sets.clear();
    m_usedSets = 0;
    m_processorCount = 0;
    if (threadsIgnoreNuma()) {
        int32_t total = 0;
        for (const auto& g : topology.groups) {
            total += std::popcount(g.activeMask);
            m_sets.add({g.number, 0, total});
        }
        // The masks are 0 on this path, yet each group counts as used, so two or more groups still
        // lead to binding.
        m_usedSets = m_entryCount = m_sets.count();
        m_processorCount = total;
        return;
    }
    if (m_groupEntryPoints) {
        int32_t total = 0;
        for (const auto& node : topology.nodes) {
            for (const auto& g : node.groups) {
                total += std::popcount(g.mask);
                m_sets.add({g.group, g.mask, total});
                // A node with an empty mask keeps its entry but repeats the previous total, so
                // processorSetFor passes over it.
                if (g.mask) ++m_usedSets;
            }
        }
        m_processorCount = total;
    }
    if (m_sets.count() == 0 && m_numaEntryPoints) {
        uint32_t highest = 0;
        for (const auto& node : topology.nodes) highest = node.number > highest ? node.number : highest;
        uint64_t processMask = 0;
        for (const auto& g : topology.groups)
            if (g.number == 0) processMask = g.activeMask;
        // Reached only when no group entries were added. It needs more than one node, and the node
        // masks are cut down to the active processors of group 0.
        if (highest > 0 && processMask) {
            m_processorCount = std::popcount(processMask);
            int32_t total = 0;
            for (uint32_t n = 0; n <= highest; ++n) {
                const kxos::NumaNode* node = nullptr;
                for (const auto& candidate : topology.nodes)
                    if (candidate.number == n) node = &candidate;
                // A gap in the node numbers drops the whole table; m_usedSets is then 0 and run
                // does no binding.
                if (!node) {
                    m_sets.clear();
                    m_usedSets = 0;
                    break;
                }
                uint64_t mask = 0;
                for (const auto& g : node->groups)
                    if (g.group == 0) mask = g.mask & processMask;
                total += std::popcount(mask);
                m_sets.add({0, mask, total});
                if (mask) ++m_usedSets;
            }
        }
    }
    // Becomes 0 or more even if the table is empty, which ends the -1 state that makes run compute
    // it.
    m_entryCount = m_sets.count();
}

// Finds the first set whose running total exceeds k. With totals 4, 4, 8 the values 0 to 3 give
// set 0 and 4 to 7 give set 2; the empty set 1 is never chosen. A k beyond the last total gives
// the last set, and an empty table gives -1.
int WinThreadManager::processorSetFor(const Table<ProcessorSet>& sets, int k) {
    for (int32_t i = 0; i < sets.count(); ++i)
        if (sets[i].cumulativeCount > k) return i;
    return sets.count() - 1;
}

// Returns a thread reserved for the caller, an idle one if possible, otherwise a new one, or null
// if none could be started. A new thread may still be starting on return; messages posted to it
// wait in its queue.
ThreadData* WinThreadManager::takeThread(ProgressCallback* progress) {
    ThreadData* record = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        ThreadData* idle = nullptr;
        m_threads.forEach([&](ThreadData* t) {
            int32_t expected = kIdle;
            // The test of idle comes first, so the walk claims at most one thread even though it
            // visits the whole list.
            if (!idle && t && t->state.compare_exchange_strong(expected, kTaken)) idle = t;
        });
        if (idle) return idle;
        record = ThreadData::create(this);
        int32_t error = kxos::kErrorNotEnoughMemory;
        int reason = ENOMEM;
        if (record) {
            record->state.store(kStarting);
            // Set before the start, because the new thread may drop its own reference at any time
            // after it.
            record->refCount.store(2);  // the list's and the thread's own
            // Started under the lock, so that no one sees a record whose thread never came up.
            error = kxos::startThread(workerMain, record, static_cast<size_t>(m_stackSize));
            // Read at once, before another call can change errno.
            reason = errno;
        }
        if (error != 0) {
            // No thread ever ran on this record, so it is destroyed directly rather than through
            // its two references.
            if (record) record->destroy();
            debugPrintf("[WinThreadManager] Could not start a worker thread: %s\n", std::strerror(reason));
            return nullptr;
        }
        // The slot of a thread that retired is used again, so that the list does not grow
        // with every burst of procedures.
        ThreadData** slot = nullptr;
        m_threads.forEach([&](ThreadData*& t) {
            if (!slot && !t) slot = &t;
        });
        *(slot ? slot : m_threads.add(1)) = record;
    }
    // A caller with a message loop keeps it running until the new thread has left kStarting.
    if (progress && progress->needsMessagePump()) {
        while (record->state.load() == kStarting) {
            progress->pumpMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return record;
}

// Waiters are reused, and threads keep pointers to them, so an entry must stay at its address as
// the list grows.
Waiter* WinThreadManager::takeWaiter(int numThreads) {
    Waiter* waiter = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        m_waiters.forEach([&](Waiter& w) {
            int32_t expected = 0;
            if (!waiter && w.inUse.compare_exchange_strong(expected, 1)) waiter = &w;
        });
        if (!waiter) {
            waiter = m_waiters.add(1);
            waiter->inUse.store(1);
        }
    }
    // The previous caller may have been woken while finishOne still held this lock; taking it
    // waits until that call is out.
    std::lock_guard<std::mutex> guard(waiter->lock);
    if (waiter->pending < 1) {
        if (!waiter->event) waiter->event = std::make_unique<kxos::Event>(true);
        waiter->pending = numThreads;
        // The event stays set from the previous run; without the reset the next wait would return
        // at once.
        waiter->event->reset();
    }
    return waiter;
}

// Must come after procedure and job are set, since both are asked for the name, the procedure
// first. It runs on the caller's thread, so the tag is fetched there and attached later by the
// worker.
void WinThreadManager::prepareWork(ThreadData* thread) {
    const char* name = thread->procedure ? thread->procedure->getThreadName() : nullptr;
    if (!name && thread->job) name = thread->job->getThreadName();
    // Longer names are cut to 63 characters. The copy lets terminate print the name without
    // touching a job or procedure that may be gone.
    std::snprintf(thread->workName, sizeof thread->workName, "%s", name ? name : "");
    zevereGetTag(&thread->memory.tag);
    thread->priority = kPriorityTable[m_priorityLevel];
}

// Blocks until all shares are accounted for, then returns the job's stop code: 0 if nothing set
// one, otherwise an abort code, kThreadStartFailed or a value stored by the job. A null job
// returns 0, and a thread count of 0 or less means the default count.
int WinThreadManager::run(int numThreads, MultiThreaded* job, ProgressCallback* progress,
                          int collectProgress) {
    if (!job) return 0;
    if (numThreads <= 0) numThreads = getNumThreads();
    atomicStore(&job->stopCode, 0);
    atomicStore(&job->progressCount, 0);
    if (progress) {
        progress->report(kProgressThreads, "Setting up %i thread(s)\n", numThreads);
        progress->beginGroup();
    }
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (m_entryCount == -1) {
            computeProcessorSets();
            if (progress) {
                progress->info("[WinThreadManager] Using %lu processor(s) in %lu group(s)",
                               static_cast<unsigned long>(m_processorCount),
                               static_cast<unsigned long>(m_usedSets));
                progress->beginGroup();
                for (int32_t i = 0; i < m_sets.count(); ++i)
                    progress->info("Processor group %lu mask: 0x%llX", static_cast<unsigned long>(i),
                                   static_cast<unsigned long long>(m_sets[i].mask));
                progress->endGroup();
            }
        }
    }
    std::unique_ptr<int32_t[]> counters;
    // One counter per share; they can live in this call because it does not return before the
    // workers are done with them.
    if (collectProgress && progress) counters = std::make_unique<int32_t[]>(numThreads);

    Waiter* waiter = takeWaiter(numThreads);
    // Every thread is taken before any gets the job, so that a thread done early is not
    // taken again for another share: each share runs on a thread of its own.
    ThreadData* local[64];
    std::unique_ptr<ThreadData*[]> heap;
    ThreadData** taken = local;
    if (numThreads > 64) {
        heap = std::make_unique<ThreadData*[]>(numThreads);
        taken = heap.get();
    }
    for (int i = 0; i < numThreads; ++i) {
        taken[i] = takeThread(progress);
        if (!taken[i]) {
            // Its share cannot be done: the run ends with a stop code instead of waiting forever.
            std::atomic_ref<int32_t> stop(job->stopCode);
            int32_t expected = 0;
            // Only the first stop code is kept. No share has been posted yet, so the workers that
            // were obtained will see the code and skip the job.
            stop.compare_exchange_strong(expected, kThreadStartFailed);
            // Stands in for the missing thread: with 4 shares and one failed start, the 3
            // remaining workers bring the count to 0.
            waiter->finishOne();
        }
    }
    int k = 0;
    for (int i = 0; i < numThreads; ++i) {
        ThreadData* t = taken[i];
        if (!t) continue;
        t->job = job;
        t->stopCode = &job->stopCode;
        t->progress = counters ? &counters[i] : nullptr;
        t->waiter = waiter;
        t->threadCount = numThreads;
        t->threadIndex = i;
        t->procedure = nullptr;
        prepareWork(t);
        t->binding = Binding::None;
        if (m_usedSets > 1 && m_processorCount > 0) {
            // With totals 8 and 16, ten threads put k at 0 to 7 in set 0 and at 8 and 9 in set 1;
            // after 16 threads k starts again at 0.
            const ProcessorSet& set = m_sets[processorSetFor(m_sets, k)];
            t->binding = Binding::Set;
            t->affinity = {set.group, set.mask};
            k = (k + 1) % m_processorCount;
        }
        // Posted last: the worker reads the record without a lock of its own, and the queue's lock
        // makes the fields above visible to it.
        t->post(kRunJob);
    }

    for (;;) {
        if (waiter->pendingCount() <= 0) break;
        if (waiter->event->wait(kWaitStepMs) == kxos::WAIT_OBJECT_0) break;
        // Without a progress callback there is nothing to poll, so the loop just goes on waiting.
        if (!progress) continue;
        if (progress->needsMessagePump()) progress->pumpMessages();
        if (counters) {
            int32_t sum = atomicLoad(&job->progressCount);
            for (int i = 0; i < numThreads; ++i) sum += atomicLoad(&counters[i]);
            progress->setProgress(sum);
        }
        // An abort only stores the code. The loop keeps waiting, because the shares already
        // running still use the job, the counters and the waiter.
        if (int abort = progress->checkAbort()) atomicStore(&job->stopCode, abort);
    }
    waiter->inUse.store(0);
    if (progress) {
        progress->endGroup();
        progress->report(kProgressThreads, "Threads completed\n");
        if (progress->needsMessagePump()) progress->pumpMessages();
    }
    return atomicLoad(&job->stopCode);
}

// Returns as soon as the work is queued, so 0 means handed over, not completed. The procedure must
// stay alive until its run method has returned.
int WinThreadManager::runProcedure(ThreadProcedure* procedure, uint64_t argument, int threadIndex) {
    if (!procedure) return 0;
    ThreadData* t = takeThread(nullptr);
    if (!t) {
        debugPrintf("[WinThreadManager] No thread could be started for the procedure \"%s\"\n",
                    procedure->getThreadName() ? procedure->getThreadName() : "");
        return kThreadStartFailed;
    }
    t->procedure = procedure;
    t->argument = argument;
    t->threadIndex = threadIndex;
    t->job = nullptr;
    t->stopCode = nullptr;
    t->progress = nullptr;
    t->waiter = nullptr;
    t->threadCount = 1;
    prepareWork(t);
    // A reused thread may still be bound to the set of an earlier job; this makes the worker issue
    // a new affinity call.
    t->binding = Binding::Process;
    t->post(kRunProcedure);
    return 0;
}

// Called by a worker after a procedure. True means it has left the list and must end; false means
// it is idle again and may be claimed at once. A negative spare limit turns retiring off.
bool WinThreadManager::retireIfSpare(ThreadData* thread) {
    for (;;) {
        {
            // The thread's own lock first: terminate, which takes it to give up on a thread,
            // cannot do so meanwhile, so the manager is alive while it is held. The manager's
            // lock is only tried: whoever holds it may be waiting for the thread's lock.
            std::lock_guard<std::recursive_mutex> own(thread->memory.lock);
            WinThreadManager* manager = thread->owner;
            // The orphaned test must stay first: once it is set, the manager may be gone and must
            // not be read.
            if (thread->orphaned.load() || manager->m_spareThreadLimit.load() < 0 ||
                manager->m_terminating.load() != 0) {
                thread->state.store(kIdle);
                return false;
            }
            std::unique_lock<std::recursive_mutex> lock(manager->m_lock, std::try_to_lock);
            if (lock.owns_lock()) return manager->retireLocked(thread);
        }
        // Both locks are released by now, so the holder of the manager's lock can get on before
        // the next try.
        std::this_thread::yield();
    }
}

bool WinThreadManager::retireLocked(ThreadData* thread) {
    // Counted and marked idle under the lock, so that threads ending together do not each
    // find room below the limit.
    int32_t idle = 0;
    ThreadData** own = nullptr;
    m_threads.forEach([&](ThreadData*& t) {
        if (t == thread)
            own = &t;
        else if (t && t->state.load() == kIdle)
            ++idle;
    });
    // With a limit of 2, the thread stays if fewer than two others are idle and retires otherwise;
    // a limit of 0 keeps none.
    if (!own || idle < m_spareThreadLimit.load()) {
        thread->state.store(kIdle);
        return false;
    }
    // Out of the list, so that no one hands it work or waits for it; the list's reference
    // goes with it.
    *own = nullptr;
    // Cannot free the record here, as the thread still holds its own reference and the caller
    // still holds the record's lock.
    thread->release();
    return true;
}

// Gives the share index when called from one of this manager's workers, and -1 from another thread
// or an orphaned worker.
int WinThreadManager::getThreadIndex() {
    ThreadData* t = t_thread;
    return t && t->owner == this && !t->orphaned.load() ? t->threadIndex : -1;
}

int WinThreadManager::threadCount() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    int n = 0;
    m_threads.forEach([&](ThreadData* t) { n += t != nullptr; });
    return n;
}

int WinThreadManager::waiterCount() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_waiters.count();
}

// The visitor runs with the manager's lock held, so slow work in it holds up the taking of
// threads. Threads that have finished are skipped.
void WinThreadManager::forEachThreadTagData(ThreadTagVisitor visit, void* context) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_threads.forEach([&](ThreadData* t) {
        if (!t) return;
        t->refCount.fetch_add(1);
        if (t->state.load() != kFinished) visit(context, t->memory);
        t->release();
    });
}

namespace {

// Must run on the worker itself, since these calls act on the current thread.
void applyWorkSettings(ThreadData* t) {
    if (t->priority != t->appliedPriority) {
        kxos::setCurrentThreadPriority(t->priority);
        t->appliedPriority = t->priority;
    }
    if (t->binding == Binding::Set)
        kxos::setCurrentThreadGroupAffinity(t->affinity.group, t->affinity.mask);
    else if (t->binding == Binding::Process)
        kxos::setCurrentThreadProcessAffinity();
}

void attachMemory(ThreadData* t) { zevereSetMemoryDataForCurrentThread(&t->memory, &t->memory.tag); }
void detachMemory() { zevereSetMemoryDataForCurrentThread(nullptr, nullptr); }

}  // namespace

// Body of a worker: it handles messages until told to quit or retired after a procedure, then
// merges, signals its end and drops its reference.
void WinThreadManager::workerMain(void* record) {
    auto* t = static_cast<ThreadData*>(record);
    t_thread = t;
    int32_t starting = kStarting;
    // This change ends the pump loop in takeThread.
    t->state.compare_exchange_strong(starting, kTaken);
    {
        std::lock_guard<std::recursive_mutex> lock(t->memory.lock);
        zevereInitializeForCurrentThread();
    }
    for (bool quit = false; !quit;) {
        switch (t->take()) {
            case kRunJob: {
                t->state.store(kBusy);
                MultiThreaded* job = t->job;
                int32_t* stopCode = t->stopCode;
                // Copied up front: once the state is kIdle another caller may claim this record
                // and overwrite its fields, so finishOne goes through the copy.
                Waiter* waiter = t->waiter;
                applyWorkSettings(t);
                // A run already stopped skips the job, but the share is still counted as finished
                // below.
                if (atomicLoad(stopCode) == 0) {
                    if (const char* name = job->getThreadName()) kxos::setCurrentThreadName(name);
                    setJobFloatingPointMode();
                    attachMemory(t);
                    int32_t local = 0;
                    job->threadProc(stopCode, t->progress ? t->progress : &local, t->threadIndex,
                                    t->threadCount);
                    detachMemory();
                }
                t->progress = nullptr;
                // Idle before the caller is released, so that its next run finds this thread.
                t->state.store(kIdle);
                waiter->finishOne();
                break;
            }
            case kRunProcedure: {
                t->state.store(kBusy);
                applyWorkSettings(t);
                if (const char* name = t->procedure->getThreadName()) kxos::setCurrentThreadName(name);
                setJobFloatingPointMode();
                attachMemory(t);
                t->procedure->run(t->argument);
                detachMemory();
                quit = retireIfSpare(t);
                break;
            }
            case kQuit:
                quit = true;
                break;
            default:
                break;
        }
    }
    detachMemory();
    // The pointer is only tested, as the job may no longer exist. It is null if the last work was
    // a procedure, and then nothing is merged.
    if (t->job) {
        // Held across test and merge, so terminate cannot orphan the thread and move on while the
        // manager is in use.
        std::lock_guard<std::recursive_mutex> lock(t->memory.lock);
        if (!t->orphaned.load()) t->owner->mergeFinishingThread(t->memory);
    }
    zevereTerminateForCurrentThread();
    debugPrintf("[WinThreadManager] Terminating thread %i\n", t->threadIndex);
    t_thread = nullptr;
    // The state is stored before the event, because terminate checks it again after its wait. The
    // release comes last, since it may free the record.
    t->state.store(kFinished);
    t->finished.set();
    t->release();
    debugPrintf("[WinThreadManager] Thread is terminating\n");
}

// Ends the pool: asks the threads to quit, waits for a limited time, and cuts loose those still
// working. The force argument only adds a log line.
void WinThreadManager::terminate(int force) {
    auto started = std::chrono::steady_clock::now();
    // Raised before taking the lock, so that a worker trying to retire goes idle and reads its
    // quit message instead of spinning on a lock held here.
    m_terminating.fetch_add(1);
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    debugPrintf("[WinThreadManager] Terminating %i threads\n", m_threads.count());
    if (memoryTracker()) reportTagNames();
    // The quit message queues behind work already posted, which therefore still runs first.
    m_threads.forEach([](ThreadData* t) {
        if (t) t->post(kQuit);
    });
    // One window for all threads together, not one per thread.
    auto windowStart = std::chrono::steady_clock::now();
    auto windowEnd = windowStart + std::chrono::milliseconds(m_terminateWindowMs);
    bool allEnded = true;
    int index = 0;
    m_threads.forEach([&](ThreadData*& t) {
        int i = index++;
        if (!t) return;
        if (t->state.load() != kFinished) {
            debugPrintf("[WinThreadManager] Waiting for thread (index %d) to finish...\n", i);
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                windowEnd - std::chrono::steady_clock::now());
            // With a window of 500 ms, a first thread that takes 400 leaves 100 for the rest; once
            // it is used up, only the state is checked.
            if (left.count() > 0) t->finished.wait(static_cast<uint32_t>(left.count()));
        }
        if (t->state.load() != kFinished) {
            allEnded = false;
            if (t->workName[0])
                debugPrintf(
                    "[WinThreadManager] Thread (index %d) with name \"%s\" did not terminate for the "
                    "timeout interval.\n",
                    i, t->workName);
            else
                debugPrintf(
                    "[WinThreadManager] Thread (index %d) did not terminate for the timeout interval.\n", i);
            if (force)
                debugPrintf(
                    "[WinThreadManager] Thread (index %d) cannot be killed here; it ends when its work "
                    "returns.\n",
                    i);
            // Waits out a worker that is just using the manager; from then on the worker sees the
            // flag and keeps away.
            std::lock_guard<std::recursive_mutex> threadLock(t->memory.lock);
            t->orphaned.store(true);
        }
        // Drops the list's reference only; a thread still running keeps its record alive through
        // its own.
        t->release();
        t = nullptr;
    });
    m_threads.freeAll();
    // A thread that is still running may yet release its waiter: keep the waiters alive.
    if (allEnded)
        m_waiters.freeAll();
    else
        m_waiters.abandon();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    debugPrintf("[WinThreadManager] All threads terminated for %.3f sec\n", seconds);
    m_terminating.fetch_sub(1);
}

}  // namespace TsUtils
