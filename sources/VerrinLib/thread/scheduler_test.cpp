/*
 * Each test builds its own small scheduler and checks one part of the contract: states and
 * cancelling, exceptions, queue order, shutdown, heap use, parallelFor, shared futures and
 * asyncEval. Most use FnTask, which wraps a lambda and counts its runs. A common pattern is to
 * suspend the scheduler, queue work while nothing can start, then set the parallel count and wait,
 * which makes the order predictable. Results written by workers are read only after a wait on the
 * task that wrote them. The last part runs random task trees under a Watchdog, with a Registry
 * keeping the tasks for the final checks.
 */
#include "sources/VerrinLib/thread/scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/thread/shared_future.h"
#include "sources/VerrinLib/thread/thread.h"
#include "sources/VerrinLib/thread/thread_utils.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using Verrin::makeSharedPtr;
using Verrin::Scheduler;
using Verrin::SchedulerNestingMode;
using Verrin::SharedPtr;
using Verrin::Task;
using Verrin::TaskPriority;
using Verrin::TaskState;

// A task running a test's function; it may hand back a task to run next.
class FnTask : public Task {
public:
    // The function receives the task itself, so it can read its run count or return it to be run
    // again.
    explicit FnTask(std::function<SharedPtr<Task>(FnTask&)> work) : m_work(std::move(work)) {}
    // Raised before the function is called, so the function sees 1 on its first run.
    std::atomic<int> runs{0};
    // Atomic because the test's thread sets it while workers may read it.
    std::atomic<bool> valid{true};
    using Task::getWorkerThreadIndex;
    using Task::isRoot;

protected:
    SharedPtr<Task> execute() override {
        ++runs;
        return m_work(*this);
    }
    bool isValidForExecution() override { return valid; }

private:
    std::function<SharedPtr<Task>(FnTask&)> m_work;
};

// Wraps a function without a result: the empty pointer returned means no continuation. Without an
// argument the task does nothing but finish.
SharedPtr<FnTask> task(std::function<void(FnTask&)> work = {}) {
    return makeSharedPtr<FnTask>([work](FnTask& t) -> SharedPtr<Task> {
        if (work) work(t);
        return {};
    });
}

// Appends under a lock; tasks on several workers write it.
struct Log {
    std::mutex mutex;
    std::string text;
    void add(const std::string& s) {
        std::lock_guard<std::mutex> lock(mutex);
        text += s;
    }
};

TEST(Scheduler, WorkersAreNamedAndCapsAreLimitedToTheProcessors) {
    const int32_t processors = Verrin::getLogicalProcessorCount();
    struct Case {
        Verrin::Optional<int32_t> cap;
        int32_t parallel;
    };
    // A cap of 0 is raised to 1, one of 100 is lowered to the processor count on machines with
    // fewer, and no cap means all processors. The maximum stays at the processor count whatever
    // the cap.
    for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{100, processors}, Case{{}, processors}}) {
        Scheduler scheduler(Verrin::String(u"Test_Pool"), Verrin::SchedulerWorkerThreadPriority::Normal,
                            c.cap);
        EXPECT_EQ(scheduler.maxParallelWorkerThreadsCount(), processors);
        EXPECT_EQ(scheduler.parallelWorkerThreadsCount(), c.parallel);
    }
    Scheduler scheduler(Verrin::String(u"Test_A_Long_Scheduler_Name_Kept_Whole"));
    std::string name;
    // Stays -1 if the function never ran, which the ASSERT_GE below catches.
    int32_t index = -1;
    auto t = task([&](FnTask& self) {
        name = kestrix::testing::utf8(Verrin::getThreadName().value());
        index = self.getWorkerThreadIndex();
        EXPECT_EQ(Scheduler::getWorkerThreadScheduler(), &scheduler);
        EXPECT_FALSE(Scheduler::setDefaultScheduler(scheduler));  // refused on a worker
    });
    scheduler.submit(t);
    t->wait();
    ASSERT_GE(index, 0);
    // The index is padded to two digits: worker 3 ends in "_03", worker 12 in "_12".
    EXPECT_EQ(name, "Test_A_Long_Scheduler_Name_Kept_Whole_" + std::string(index < 10 ? "0" : "") +
                        std::to_string(index));
    EXPECT_FALSE(Scheduler::isWorkerThread());
    EXPECT_FALSE(Scheduler::getWorkerThreadIndex().hasValue());
    EXPECT_THROW(t->getWorkerThreadIndex(), Verrin::Exception);  // off a worker
    EXPECT_ANY_THROW(
        scheduler.setWorkerThreadsPriority(static_cast<Verrin::SchedulerWorkerThreadPriority>(3)));
}

TEST(Task, IdsStatesCancelsAndRefusals) {
    auto first = task(), second = task();
    // Ids are handed out one after another, so this holds only while no other thread creates
    // tasks.
    EXPECT_EQ(second->id(), first->id() + 1);
    EXPECT_EQ(first->rootTaskId(), first->id());
    EXPECT_TRUE(first->isRoot());
    // Neither task is submitted, so a zero limit must report "not yet" at once instead of
    // blocking.
    EXPECT_FALSE(first->waitFor(0));
    EXPECT_FALSE(first->waitTillStartedFor(0));

    Scheduler scheduler(Verrin::String(u"Test_Pool"), Verrin::SchedulerWorkerThreadPriority::Normal, 1);
    // The result is the count that was in force: 1 here from the cap, and 0 further down when the
    // suspension is lifted.
    EXPECT_EQ(scheduler.suspend(), 1);
    auto cancelled = task(), refused = task(), queued = task();
    // Has to be set before the workers resume, since it is what makes the scheduler turn the task
    // down without running it.
    refused->valid = false;
    scheduler.submit(cancelled);
    scheduler.submit(refused);
    scheduler.submit(queued);
    EXPECT_FALSE(queued->waitTillStartedFor(20));  // suspended: nothing starts
    EXPECT_TRUE(cancelled->cancel());
    // Cancelling again still reports true, unlike cancelling a task that is done, which reports
    // false at the end.
    EXPECT_TRUE(cancelled->cancel());
    // The scheduler is still suspended here, so this wait must return without help from a worker.
    cancelled->wait();  // cancelled counts as finished
    EXPECT_EQ(scheduler.setParallelWorkerThreadsCount(1), 0);
    queued->wait();
    refused->wait();
    EXPECT_EQ(cancelled->getState(), TaskState::Cancelled);
    EXPECT_EQ(refused->getState(), TaskState::Cancelled);
    EXPECT_EQ(queued->getState(), TaskState::Done);
    EXPECT_EQ(cancelled->runs + refused->runs, 0);
    EXPECT_EQ(queued->runs, 1);
    EXPECT_FALSE(queued->cancel());  // finished
}

TEST(Task, AThrowIsRethrownOnEveryWaitAndAChildsReachesItsParentUnlessTaken) {
    Scheduler scheduler(Verrin::String(u"Test_Pool"), Verrin::SchedulerWorkerThreadPriority::Normal, 2);
    auto thrower = task([](FnTask&) { throw std::runtime_error("own"); });
    scheduler.submit(thrower);
    EXPECT_THROW(thrower->wait(), std::runtime_error);
    EXPECT_THROW(thrower->wait(), std::runtime_error);
    // A zero limit is enough to rethrow, because the task has already finished.
    EXPECT_THROW(thrower->waitFor(0), std::runtime_error);
    EXPECT_EQ(thrower->getState(), TaskState::Failed);

    // Without a wait in the parent, the child's exception becomes the parent's and the parent ends
    // Failed. When the parent waits, its own function takes the exception and it ends Done.
    for (const bool parentWaits : {false, true}) {
        SharedPtr<FnTask> child;
        auto parent = task([&](FnTask&) {
            child = task([](FnTask&) { throw std::runtime_error("child"); });
            // The parent's function may return right after this, yet its outcome depends on the
            // child, so the parent cannot finish before the child does.
            scheduler.submit(child, TaskPriority::Normal, SchedulerNestingMode::Nested);
            if (parentWaits) {
                EXPECT_THROW(child->wait(), std::runtime_error);
            }
        });
        scheduler.submit(parent);
        if (parentWaits) {
            parent->wait();
            EXPECT_EQ(parent->getState(), TaskState::Done);
        } else {
            try {
                parent->wait();
                // Reached only if wait() returned normally.
                ADD_FAILURE() << "the child's exception did not reach the parent";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "child");
            }
            EXPECT_EQ(parent->getState(), TaskState::Failed);
        }
        EXPECT_EQ(child->rootTaskId(), parent->id());
        EXPECT_FALSE(child->isRoot());
    }
}

TEST(Task, ReturningItselfRunsAgainAndAContinuationRunsInItsPlace) {
    Scheduler scheduler(Verrin::String(u"Test_Pool"), Verrin::SchedulerWorkerThreadPriority::Normal, 1);
    auto again = makeSharedPtr<FnTask>([](FnTask& self) -> SharedPtr<Task> {
        // Runs 1, 2 and 3 return the task itself; run 4 sees runs equal to 4 and returns an empty
        // pointer, which ends it.
        return self.runs < 4 ? self.sharedFromThis() : SharedPtr<Task>();
    });
    scheduler.submit(again);
    again->wait();
    EXPECT_EQ(again->runs, 4);
    EXPECT_EQ(again->getState(), TaskState::Done);

    auto next = task();
    // The test never submits next; returning it is what gets it run.
    auto first = makeSharedPtr<FnTask>([&](FnTask&) -> SharedPtr<Task> { return next; });
    scheduler.submit(first);
    first->wait();
    // Waiting for first is enough: it does not count as finished until its continuation is. The
    // continuation also takes over first's root id, although it was created as a root of its own.
    EXPECT_EQ(next->getState(), TaskState::Done);
    EXPECT_EQ(next->rootTaskId(), first->id());
}

TEST(Scheduler, PrioritiesOwnQueuesAndTheNestingFilter) {
    Scheduler scheduler(Verrin::String(u"Test_Pool"), Verrin::SchedulerWorkerThreadPriority::Normal, 1);
    Log log;
    // One worker: the priority-4 task goes first.
    scheduler.suspend();
    // Both are queued before either can run, and the urgent one is submitted second, so "42" shows
    // priority winning over arrival.
    auto normal = task([&](FnTask&) { log.add("2"); }), urgent = task([&](FnTask&) { log.add("4"); });
    scheduler.submit(normal, TaskPriority::Normal);
    scheduler.submit(urgent, TaskPriority::Highest);
    scheduler.setParallelWorkerThreadsCount(1);
    normal->wait();
    urgent->wait();
    EXPECT_EQ(log.text, "42");

    // A waiting parent runs its one-level-deeper children itself, newest first, and leaves
    // children of its own level to other workers (here there are none).
    log.text.clear();
    auto parent = task([&](FnTask&) {
        auto a = task([&](FnTask&) { log.add("a"); }), b = task([&](FnTask&) { log.add("b"); });
        scheduler.submit(a, TaskPriority::Normal, SchedulerNestingMode::Nested);
        scheduler.submit(b, TaskPriority::Normal, SchedulerNestingMode::Nested);
        // The only worker is busy with this function, so it has to run the children from inside
        // the wait. It takes b first, as the newest, and then a.
        a->wait();
        b->wait();
        auto same = task([&](FnTask&) { log.add("s"); });
        scheduler.submit(same, TaskPriority::Low, SchedulerNestingMode::SameLevel);
        // The time runs out because this worker may not take a child of its own level and no other
        // worker is there to do so.
        EXPECT_FALSE(same->waitFor(30));
        log.add("p");
    });
    scheduler.submit(parent, TaskPriority::High);
    parent->wait();
    // b and a ran inside the first wait, p was logged after the failed wait, and s ran once the
    // function had returned. That s is already there shows that the parent's wait covers
    // same-level children too.
    EXPECT_EQ(log.text,
              "bap"
              "s");

    // submitIndependent from inside a task: no parent.
    SharedPtr<FnTask> independent;
    auto outer = task([&](FnTask&) {
        independent = task();
        scheduler.submitIndependent(independent, TaskPriority::Low);
    });
    scheduler.submit(outer);
    outer->wait();
    // Needs a wait of its own: it is not a child of outer, so outer may finish first.
    independent->wait();
    EXPECT_TRUE(independent->isRoot());
}

TEST(Scheduler, ShutdownDestructionAndAFailedStart) {
    {
        Scheduler unused;
        unused.shutdown();  // never started: returns at once
    }
    {
        Scheduler scheduler(Verrin::String(u"Test_Pool"), Verrin::SchedulerWorkerThreadPriority::Normal, 1);
        auto first = task();
        scheduler.submit(first);
        // Makes sure that the workers have started before the shutdown.
        first->wait();
        scheduler.shutdown();  // the workers exist now: from here on they cancel what they take
        auto late = task();
        scheduler.submit(late);
        late->wait();
        EXPECT_EQ(late->getState(), TaskState::Cancelled);
        EXPECT_EQ(late->runs, 0);
    }
    // Declared outside the scheduler's block so that the tasks outlive it and their final states
    // can be read.
    std::vector<SharedPtr<FnTask>> queued;
    {
        Scheduler scheduler(Verrin::String(u"Test_Pool"), Verrin::SchedulerWorkerThreadPriority::Normal, 1);
        scheduler.suspend();
        for (int i = 0; i < 3; ++i) {
            queued.push_back(task());
            scheduler.submit(queued.back());
        }
    }
    for (const auto& t : queued) {
        EXPECT_EQ(t->getState(), TaskState::Cancelled);
        EXPECT_EQ(t->runs, 0);
    }

    // A worker that cannot start fails the operation that started the scheduler; those started
    // before are stopped, and the next operation starts the scheduler afresh.
    Scheduler scheduler(Verrin::String(u"Test_Pool"));
    // Picks worker 1 where there are two or more processors, so one worker has already started
    // when the failure comes. With one processor it is worker 0.
    const int32_t failing = std::min(1, Verrin::getLogicalProcessorCount() - 1);
    Verrin::Detail::failSchedulerWorkerStartForTesting(failing);
    EXPECT_THROW(scheduler.submit(task()), Verrin::Exception);
    auto t = task();
    // Succeeds without resetting anything, so the forced failure applies once.
    scheduler.submit(t);
    t->wait();
    EXPECT_EQ(t->getState(), TaskState::Done);
}

// The scheduler's records and queues come from the library's heap, and go back to it.
TEST(Scheduler, ItsRecordsAndQueuesLiveOnTheLibraryHeap) {
    const auto allocated = [] { return Verrin::getVerrinMemoryStats().allocatedMemory; };
    std::vector<SharedPtr<FnTask>> tasks;
    // Created before the first reading, so the tasks' own memory is not taken for the scheduler's.
    for (int i = 0; i < 16; ++i) tasks.push_back(task());
    // Measured rather than assumed, because a lock may or may not allocate. The reading is taken
    // while the lock still exists.
    int64_t perLock = 0;  // what a queue's lock itself takes from the heap
    {
        const int64_t start = allocated();
        Verrin::Mutex lock;
        perLock = allocated() - start;
    }
    const int64_t before = allocated();
    {
        Scheduler scheduler(Verrin::String(u"Test_Pool"));
        const int64_t workers = scheduler.maxParallelWorkerThreadsCount();
        // Each worker has a record of two cache lines and five queues (a lock, a ring
        // pointer and four counts each).
        const int64_t queue = perLock + int64_t(sizeof(Verrin::Mutex)) + 5 * 8;
        // A lower bound, checked before any work is submitted, so the constructor alone must have
        // allocated this much. If a lock took 40 bytes and nothing from the heap, a queue would
        // count 80 and each worker at least 128 + 5 * 80 = 528.
        EXPECT_GE(allocated() - before, workers * (128 + 5 * queue));
        scheduler.suspend();
        // Read after suspend(), so the growth that follows comes from submitting alone. The tasks
        // stay queued while it is measured.
        const int64_t empty = allocated();
        for (const auto& t : tasks) scheduler.submitIndependent(t);
        // One global ring grown to 16 slots.
        EXPECT_GE(allocated() - empty, 16 * int64_t(sizeof(SharedPtr<Task>)));
        scheduler.resetParallelWorkerThreadsCount();
        for (const auto& t : tasks) t->wait();
    }
    // Exact, because the scheduler is gone while the 16 tasks are still held, just as in the first
    // reading.
    EXPECT_EQ(allocated(), before);
}

TEST(Scheduler, DefaultSchedulerAndWaitsFromOutsideThreads) {
    Scheduler scheduler(Verrin::String(u"Test_Pool"), Verrin::SchedulerWorkerThreadPriority::Normal, 2);
    EXPECT_TRUE(Scheduler::setDefaultScheduler(scheduler));
    EXPECT_EQ(&Scheduler::getDefaultScheduler(), &scheduler);
    std::atomic<bool> release{false};
    // Keeps a worker busy until release is set, so the timed wait below has to run out.
    auto blocker = task([&](FnTask&) {
        while (!release) Verrin::yield();
    });
    scheduler.submit(blocker);
    // Without this the timed wait could fail merely because the task was still queued.
    blocker->waitTillStarted();
    EXPECT_FALSE(blocker->waitFor(5));
    std::vector<Verrin::Thread> waiters;
    std::atomic<int> woken{0};
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            blocker->wait();
            ++woken;
        });
    // Some of the threads may not be waiting yet. They still count, since wait() also returns on a
    // finished task.
    release = true;
    for (auto& w : waiters) EXPECT_TRUE(w.join());
    EXPECT_EQ(woken, 3);
}

TEST(ParallelFor, EveryIndexOnceInlineWithinTheGrainAndTheCancelledRoot) {
    Scheduler scheduler(Verrin::String(u"Test_Pool"), Verrin::SchedulerWorkerThreadPriority::Normal, 4);
    // Sized once, because atomics cannot be moved and the vector could not grow.
    std::vector<std::atomic<int>> visits(10);
    std::atomic<int> onCaller{0};
    const uint32_t caller = Verrin::getThreadId();
    const Verrin::Function<void(int32_t)> body = [&](int32_t i) {
        ++visits[size_t(i)];
        if (Verrin::getThreadId() == caller) ++onCaller;
    };
    const auto check = [&](int expected) {
        // Swapping in 0 resets the counters, so each parallelFor is judged by itself.
        for (auto& v : visits) EXPECT_EQ(v.exchange(0), expected);
    };
    // A grain of 1 splits the 10 indices into tasks. The caller is no worker, so it only waits.
    Verrin::Detail::parallelFor(0, 10, 1, TaskPriority::Highest, scheduler, {}, body);
    check(1);
    EXPECT_EQ(onCaller, 0);  // split into tasks on the workers
    Verrin::Detail::parallelFor(0, 10, 10, TaskPriority::Normal, scheduler, {}, body);
    check(1);
    EXPECT_EQ(onCaller.exchange(0), 10);  // within the grain: here
    scheduler.suspend();
    // No worker can take the root while the scheduler is suspended. The limit of 5 lets the call
    // give up on it and run the whole range itself.
    Verrin::Detail::parallelFor(0, 10, 1, TaskPriority::Normal, scheduler, int64_t(5), body);
    check(1);
    EXPECT_EQ(onCaller.exchange(0), 10);  // the queued root was cancelled: here
    // Needed before the next part, whose outer task could otherwise not start.
    scheduler.resetParallelWorkerThreadsCount();
    // Inside a task, the waiting worker helps.
    auto outer = task(
        [&](FnTask&) { Verrin::Detail::parallelFor(0, 10, 1, TaskPriority::Normal, scheduler, {}, body); });
    scheduler.submit(outer);
    outer->wait();
    check(1);
}

TEST(SharedFuture, OneResultForEveryFutureContinuationsInOrderAndCancelledWithoutFutures) {
    Scheduler scheduler(Verrin::String(u"Test_Pool"), Verrin::SchedulerWorkerThreadPriority::Normal, 2);
    // Keeps the task from running until both callbacks are registered and isReady() has been
    // checked.
    scheduler.suspend();
    std::atomic<int> computed{0};
    // The first run gives 40 + 1 + 1 = 42; a second would give 43, so the value also shows how
    // often it was computed.
    auto shared = makeSharedPtr<Verrin::SharedFutureTask<int>>([&] { return 40 + ++computed + 1; });
    Verrin::SharedFuture<int> first(shared);
    Verrin::SharedFuture<int> second = first;
    // Counts the futures only: the pointer held in shared is not included.
    EXPECT_EQ(shared->futureCount(), 2);
    Log log;
    Verrin::CallbackLifetime a = first.then([&](const int& v) { log.add("a" + std::to_string(v)); });
    Verrin::CallbackLifetime b = second.then([&](const int& v) { log.add("b" + std::to_string(v)); });
    scheduler.submit(shared);
    EXPECT_FALSE(first.isReady());
    scheduler.setParallelWorkerThreadsCount(2);
    EXPECT_EQ(first.get(), 42);
    EXPECT_EQ(second.get(), 42);
    EXPECT_EQ(computed, 1);
    // The callbacks were added through different futures, yet they run in the order they were
    // added and are done by the time get() has returned.
    EXPECT_EQ(log.text, "a42b42");
    Verrin::CallbackLifetime late = second.then([&](const int& v) { log.add("c" + std::to_string(v)); });
    EXPECT_EQ(log.text, "a42b42c42");  // ready: called at once

    scheduler.suspend();
    auto orphan = makeSharedPtr<Verrin::SharedFutureTask<int>>([&] { return ++computed; });
    {
        // The only future disappears at the end of this scope, while its task is still queued.
        Verrin::SharedFuture<int> gone(orphan);
        scheduler.submit(orphan);
    }
    EXPECT_EQ(orphan->futureCount(), 0);
    scheduler.setParallelWorkerThreadsCount(2);
    // Nobody calls cancel(): having no futures left is what gets the task cancelled. computed
    // staying at 1 confirms that the function never ran.
    orphan->wait();
    EXPECT_EQ(orphan->getState(), TaskState::Cancelled);
    EXPECT_EQ(computed, 1);
}

TEST(AsyncEval, OneTaskOrOnePerWorker) {
    Scheduler scheduler(Verrin::String(u"Test_Pool"), Verrin::SchedulerWorkerThreadPriority::Normal, 2);
    std::atomic<int> calls{0};
    Verrin::asyncEval(TaskPriority::Highest, scheduler, [&] { ++calls; })->wait();
    EXPECT_EQ(calls.exchange(0), 1);
    Verrin::asyncEvalMaxThreads(scheduler, TaskPriority::High, [&] { ++calls; })->wait();
    // Follows the processor count and not the cap of 2: on 8 processors there are 8 calls, even
    // though only two workers run at once.
    EXPECT_EQ(calls, scheduler.maxParallelWorkerThreadsCount());
}

// Every task of the run, so the watchdog can tell which did not finish.
struct Registry {
    std::mutex mutex;
    // The pointers keep the tasks alive until clear(), long enough to check them after the
    // scheduler's destruction.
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
        if (m_againLeft > 0 && percent(m_random) < 20) {
            // Uses up one of two allowed reruns, so a task cannot keep returning itself for ever.
            --m_againLeft;
            return sharedFromThis();
        }
        m_againLeft = 0;
        // Of 100 values, 4 throw a std exception, 2 throw an int and 4 run a parallelFor from
        // inside the task; the rest go on to the children.
        const int roll = percent(m_random);
        if (roll < 4) throw std::runtime_error("stress");
        if (roll < 6) throw 7;  // not a std exception
        if (roll < 10) {
            const Verrin::Function<void(int32_t)> body = [](int32_t) {};
            Verrin::Detail::parallelFor(0, 40, 4, TaskPriority::Normal, m_scheduler, {}, body);
        }
        // A task of depth 0 has no children and no continuation, which bounds the tree: a root of
        // depth 4 has at most four levels below it.
        if (m_depth == 0) return {};
        const int children = std::uniform_int_distribution<int>(0, 3)(m_random);
        for (int c = 0; c < children; ++c) {
            const bool nested = percent(m_random) < 70;
            auto child = child_(m_depth - 1);
            auto& typed = static_cast<RandomTask&>(*child);
            // Must come before submit(), after which a worker may read the flag without a lock.
            typed.m_valid = percent(m_random) >= 5;
            m_scheduler.submit(child, TaskPriority(std::uniform_int_distribution<int>(0, 4)(m_random)),
                               nested ? SchedulerNestingMode::Nested : SchedulerNestingMode::SameLevel);
            if (percent(m_random) < 10) child->cancel();
            // wait() and waitFor() rethrow a failed child's exception. It is dropped here so that
            // the parent goes on with its remaining children.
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
        // Each task gets a generator of its own, seeded from its parent's, so no generator is
        // shared between workers.
        SharedPtr<Task> t = makeSharedPtr<RandomTask>(m_scheduler, m_registry, depth, uint32_t(m_random()));
        m_registry.add(t);
        return t;
    }

    // Bare references: the scheduler and the registry must both exist whenever a task runs.
    Scheduler& m_scheduler;
    Registry& m_registry;
    int m_depth;
    std::mt19937 m_random;
    int m_againLeft = 2;
    bool m_valid = true;
};

const char* stateName(TaskState s) {
    // The position in the table is the enum's value, so a new state needs its name at the matching
    // place.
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
              // Returns true once m_done is set, even if that happened before the wait began, and
              // false when the limit has passed.
              if (m_signal.wait_for(lock, limit, [&] { return m_done; })) return;
              std::lock_guard<std::mutex> tasks(registry.mutex);
              std::fprintf(stderr, "scheduler stress: wedged; unfinished tasks:\n");
              for (const auto& t : registry.tasks)
                  if (!t->isFinished())
                      std::fprintf(stderr, "  task %llu: %s\n", (unsigned long long)t->id(),
                                   stateName(t->getState()));
              // The test's thread would stay stuck in its wait, so the process is ended after the
              // list is printed.
              std::abort();
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Set under the mutex, so the change cannot fall between the thread's check and its
            // sleep and leave the join waiting for the full limit.
            m_done = true;
        }
        m_signal.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_signal;
    bool m_done = false;
    // Must stay the last member: the thread starts during construction and uses the mutex, signal
    // and flag at once.
    Verrin::Thread m_thread;
};

// Bounded by VERRIN_STRESS_SECONDS (0.3 by default): random task trees from the main thread
// and two outside threads, while another thread changes the parallel count and suspends.
TEST(SchedulerStress, RandomTreesAllFinishAndExceptionsReachTheirWaiters) {
    const char* given = std::getenv("VERRIN_STRESS_SECONDS");
    const double seconds = given ? std::atof(given) : 0.3;
    const int32_t cap = std::min(4, Verrin::getLogicalProcessorCount());
    Registry registry;
    // The registry is declared first and so destroyed last, which the watchdog's thread relies on.
    Watchdog watchdog(registry, std::chrono::seconds(30 + int(seconds)));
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
                // The remainder gives 0 to 4, so roots are spread over five priorities.
                scheduler.submit(root, TaskPriority(random() % 5));
                bool threw = false;
                if (random() % 4 == 0) {
                    try {
                        // Loops until the root finishes. If it failed, waitFor() throws and ends
                        // the loop instead.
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
                // Checks that an exception seen while polling is not used up: if only the polling
                // threw, threw is true and rethrown false.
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
                    // The pause lets submitters queue work and wait while no task can start. The
                    // set call that follows ends it with 1 to cap workers.
                    scheduler.suspend();
                    Verrin::sleep(1);
                }
                scheduler.setParallelWorkerThreadsCount(1 + int32_t(random() % uint32_t(cap)));
                Verrin::sleep(2);
            }
            // The last round may have left a low count, so the full count is restored before the
            // thread ends.
            scheduler.resetParallelWorkerThreadsCount();
        });
        Verrin::Thread outside1([&] { submitter(1); }), outside2([&] { submitter(2); });
        submitter(3);
        EXPECT_TRUE(outside1.join());
        EXPECT_TRUE(outside2.join());
        // Set after both outside threads are joined, so the count keeps changing for as long as
        // they submit.
        stop = true;
        // Has to be joined before the suspend() below, since another set call from it would let
        // the workers run again.
        EXPECT_TRUE(changer.join());
        EXPECT_GT(roots, 0);
        {
            // Covers children and continuations too, not just the roots waited for. The lock ends
            // with this scope because add() needs the mutex again.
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
    // Drops the registry's references, so the tasks' memory is returned before the last reading.
    registry.tasks.clear();
    EXPECT_EQ(Verrin::getVerrinMemoryStats().allocatedMemory, memoryBefore);
}

}  // namespace
