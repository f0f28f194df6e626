/*
 * Random trees of tasks are submitted to one scheduler from three threads while a fourth keeps
 * changing how many workers may run. Each RandomTask draws its behaviour from its own generator:
 * run again, throw, call parallelFor, submit children or hand back a continuation. Tasks enter the
 * Registry before they are submitted or returned, so the final checks and the Watchdog can inspect
 * them. The Registry must outlive the scheduler and the Watchdog, and it is emptied before the
 * library's heap is compared with its starting level.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <stdexcept>
#include <vector>

#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/thread/scheduler.h"
#include "sources/VerrinLib/thread/thread.h"
#include "sources/VerrinLib/thread/thread_utils.h"

namespace {

using Verrin::makeSharedPtr;
using Verrin::Scheduler;
using Verrin::SchedulerNestingMode;
using Verrin::SharedPtr;
using Verrin::Task;
using Verrin::TaskPriority;
using Verrin::TaskState;

// Every task of the run, so the watchdog can tell which did not finish.
struct Registry {
    std::mutex mutex;
    // Holding a SharedPtr keeps finished tasks alive, so their states can still be read after the
    // scheduler is gone.
    std::vector<SharedPtr<Task>> tasks;
    void add(const SharedPtr<Task>& t) {
        std::lock_guard<std::mutex> lock(mutex);
        tasks.push_back(t);
    }
};

class RandomTask : public Task {
public:
    RandomTask(Scheduler& scheduler, Registry& registry, int depth, uint32_t seed)
        : m_scheduler(scheduler), m_registry(registry), m_depth(depth), m_random(seed) {}

protected:
    SharedPtr<Task> execute() override {
        std::uniform_int_distribution<int> percent(0, 99);
        // At most two reruns, each with a 20% chance, so execute() runs three times at the most.
        // The count survives between runs because the same object is run again.
        if (m_againLeft > 0 && percent(m_random) < 20) {
            --m_againLeft;
            return sharedFromThis();
        }
        m_againLeft = 0;
        // One draw from 0 to 99 picks the outcome: 0-3 throw a runtime_error, 4-5 throw an int,
        // 6-9 run an empty parallelFor and go on, and 10 or more go straight on.
        const int roll = percent(m_random);
        if (roll < 4) throw std::runtime_error("stress");
        if (roll < 6) throw 7;  // not a std exception
        if (roll < 10) {
            const Verrin::Function<void(int32_t)> body = [](int32_t) {};
            Verrin::Detail::parallelFor(0, 40, 4, TaskPriority::Normal, m_scheduler, {}, body);
        }
        // Leaves stop here, which also keeps the continuation below from being made with depth -1.
        if (m_depth == 0) return {};
        const int children = std::uniform_int_distribution<int>(0, 3)(m_random);
        for (int c = 0; c < children; ++c) {
            const bool nested = percent(m_random) < 70;
            auto child = child_(m_depth - 1);
            auto& typed = static_cast<RandomTask&>(*child);
            // Set before submit(): m_valid is a plain bool, and a worker may read it as soon as
            // the child is queued.
            typed.m_valid = percent(m_random) >= 5;
            m_scheduler.submit(child, TaskPriority(std::uniform_int_distribution<int>(0, 4)(m_random)),
                               nested ? SchedulerNestingMode::Nested : SchedulerNestingMode::SameLevel);
            // The child is already queued, so the cancel may meet it waiting, running or finished.
            if (percent(m_random) < 10) child->cancel();
            try {
                // A waiting worker may help only with deeper children: its own level's are
                // waited for with a limit.
                if (nested && percent(m_random) < 50)
                    child->wait();
                else if (percent(m_random) < 30)
                    child->waitFor(std::uniform_int_distribution<int>(0, 2)(m_random));
            } catch (...) {
            }
        }
        if (percent(m_random) < 10) return child_(m_depth - 1);  // a continuation
        return {};
    }
    bool isValidForExecution() override { return m_valid; }

private:
    SharedPtr<Task> child_(int depth) {
        // The seed comes from the parent's generator, so what a task draws follows from its root's
        // seed and not from timing.
        SharedPtr<Task> t = makeSharedPtr<RandomTask>(m_scheduler, m_registry, depth, uint32_t(m_random()));
        m_registry.add(t);
        return t;
    }

    Scheduler& m_scheduler;
    Registry& m_registry;
    int m_depth;
    std::mt19937 m_random;
    int m_againLeft = 2;
    bool m_valid = true;
};

const char* stateName(TaskState s) {
    // Indexed by the enum's numeric value, so the table must keep the order of TaskState.
    static const char* names[] = {"queued", "running", "done", "failed", "again", "cancelled"};
    return names[int(s)];
}

// Fails the test with the unfinished tasks' states instead of hanging when the run outlasts
// its bound by far.
class Watchdog {
public:
    Watchdog(Registry& registry, std::chrono::seconds limit)
        : m_thread([this, &registry, limit] {
              std::unique_lock<std::mutex> lock(m_mutex);
              // The predicate is checked before sleeping as well, so a run that ends before this
              // thread gets here is not missed.
              if (m_signal.wait_for(lock, limit, [&] { return m_done; })) return;
              std::lock_guard<std::mutex> tasks(registry.mutex);
              std::fprintf(stderr, "scheduler stress: wedged; unfinished tasks:\n");
              for (const auto& t : registry.tasks)
                  if (!t->isFinished())
                      std::fprintf(stderr, "  task %llu: %s\n", (unsigned long long)t->id(),
                                   stateName(t->getState()));
              std::abort();
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_signal.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_signal;
    bool m_done = false;
    // Declared last because members are built in this order: the thread starts at once and uses
    // the three above.
    Verrin::Thread m_thread;
};

// Bounded by VERRIN_STRESS_SECONDS (0.3 by default): random task trees from the main thread
// and two outside threads, while another thread changes the parallel count and suspends.
TEST(SchedulerStress, RandomTreesAllFinishAndExceptionsReachTheirWaiters) {
    const char* given = std::getenv("VERRIN_STRESS_SECONDS");
    const double seconds = given ? std::atof(given) : 0.3;
    const int32_t cap = std::min(4, Verrin::getLogicalProcessorCount());
    Registry registry;
    // Whole seconds are added to the 30: the default 0.3 gives 30, a run of 60 gives 90.
    Watchdog watchdog(registry, std::chrono::seconds(30 + int(seconds)));
    // Read after the watchdog is built. It is still alive at the last reading, so whatever it
    // holds counts in both.
    const int64_t memoryBefore = Verrin::getVerrinMemoryStats().allocatedMemory;
    {
        Scheduler scheduler(Verrin::String(u"Stress"), Verrin::SchedulerWorkerThreadPriority::Normal, cap);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        std::atomic<int> roots{0}, failedRoots{0};
        const auto submitter = [&](uint32_t seed) {
            std::mt19937 random(seed);
            while (std::chrono::steady_clock::now() < deadline) {
                SharedPtr<Task> root = makeSharedPtr<RandomTask>(scheduler, registry, 4, uint32_t(random()));
                registry.add(root);
                scheduler.submit(root, TaskPriority(random() % 5));
                bool threw = false;
                // A quarter of the roots are first polled with short waits, which may throw as
                // well. The plain wait() below must then throw again.
                if (random() % 4 == 0) {
                    try {
                        while (!root->waitFor(1)) {
                        }
                    } catch (...) {
                        threw = true;
                    }
                }
                bool rethrown = false;
                try {
                    root->wait();
                } catch (...) {
                    rethrown = true;
                }
                threw = threw || rethrown;
                // Fails only when the polling saw an exception and wait() did not: threw is then
                // true and rethrown false.
                EXPECT_EQ(rethrown, threw);
                EXPECT_TRUE(root->isFinished());
                EXPECT_EQ(threw, root->getState() == TaskState::Failed);
                if (threw) {
                    EXPECT_ANY_THROW(root->wait());  // and on every later wait
                    ++failedRoots;
                }
                ++roots;
            }
        };
        std::atomic<bool> stop{false};
        Verrin::Thread changer([&] {
            std::mt19937 random(5);
            while (!stop) {
                if (random() % 3 == 0) {
                    scheduler.suspend();
                    Verrin::sleep(1);
                }
                // Gives 1 to cap workers, never 0, so a suspension from the same round ends here.
                scheduler.setParallelWorkerThreadsCount(1 + int32_t(random() % uint32_t(cap)));
                Verrin::sleep(2);
            }
            scheduler.resetParallelWorkerThreadsCount();
        });
        Verrin::Thread outside1([&] { submitter(1); }), outside2([&] { submitter(2); });
        submitter(3);
        EXPECT_TRUE(outside1.join());
        EXPECT_TRUE(outside2.join());
        stop = true;
        EXPECT_TRUE(changer.join());
        EXPECT_GT(roots, 0);
        {
            // The roots have been waited for; this also covers children and continuations that
            // nobody waited for. The scope ends the lock before add() takes the same mutex below.
            std::lock_guard<std::mutex> lock(registry.mutex);
            for (const auto& t : registry.tasks) EXPECT_TRUE(t->isFinished()) << stateName(t->getState());
        }
        // Destroyed with work queued: everything still queued ends cancelled.
        scheduler.suspend();
        for (int i = 0; i < 20; ++i) {
            SharedPtr<Task> root = makeSharedPtr<RandomTask>(scheduler, registry, 2, uint32_t(i));
            registry.add(root);
            scheduler.submit(root);
        }
    }
    std::lock_guard<std::mutex> lock(registry.mutex);
    for (const auto& t : registry.tasks) EXPECT_TRUE(t->isFinished()) << stateName(t->getState());
    // The registry's references have to go first, or the tasks it keeps alive would still count as
    // allocated.
    registry.tasks.clear();
    EXPECT_EQ(Verrin::getVerrinMemoryStats().allocatedMemory, memoryBefore);
}

}  // namespace
