#include "sources/VerrinLib/thread/scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "sources/VerrinLib/common/exception.h"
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
    explicit FnTask(std::function<SharedPtr<Task>(FnTask&)> work) : m_work(std::move(work)) {}
    std::atomic<int> runs{0};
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
    for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{100, processors}, Case{{}, processors}}) {
        Scheduler scheduler(Verrin::String(u"Test_Pool"), Verrin::SchedulerWorkerThreadPriority::Normal,
                            c.cap);
        EXPECT_EQ(scheduler.maxParallelWorkerThreadsCount(), processors);
        EXPECT_EQ(scheduler.parallelWorkerThreadsCount(), c.parallel);
    }
    Scheduler scheduler(Verrin::String(u"Test_A_Long_Scheduler_Name_Kept_Whole"));
    std::string name;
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
    EXPECT_EQ(second->id(), first->id() + 1);
    EXPECT_EQ(first->rootTaskId(), first->id());
    EXPECT_TRUE(first->isRoot());
    EXPECT_FALSE(first->waitFor(0));
    EXPECT_FALSE(first->waitTillStartedFor(0));

    Scheduler scheduler(Verrin::String(u"Test_Pool"), Verrin::SchedulerWorkerThreadPriority::Normal, 1);
    EXPECT_EQ(scheduler.suspend(), 1);
    auto cancelled = task(), refused = task(), queued = task();
    refused->valid = false;
    scheduler.submit(cancelled);
    scheduler.submit(refused);
    scheduler.submit(queued);
    EXPECT_FALSE(queued->waitTillStartedFor(20));  // suspended: nothing starts
    EXPECT_TRUE(cancelled->cancel());
    EXPECT_TRUE(cancelled->cancel());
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
    EXPECT_THROW(thrower->waitFor(0), std::runtime_error);
    EXPECT_EQ(thrower->getState(), TaskState::Failed);

    for (const bool parentWaits : {false, true}) {
        SharedPtr<FnTask> child;
        auto parent = task([&](FnTask&) {
            child = task([](FnTask&) { throw std::runtime_error("child"); });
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
        return self.runs < 4 ? self.sharedFromThis() : SharedPtr<Task>();
    });
    scheduler.submit(again);
    again->wait();
    EXPECT_EQ(again->runs, 4);
    EXPECT_EQ(again->getState(), TaskState::Done);

    auto next = task();
    auto first = makeSharedPtr<FnTask>([&](FnTask&) -> SharedPtr<Task> { return next; });
    scheduler.submit(first);
    first->wait();
    EXPECT_EQ(next->getState(), TaskState::Done);
    EXPECT_EQ(next->rootTaskId(), first->id());
}

TEST(Scheduler, PrioritiesOwnQueuesAndTheNestingFilter) {
    Scheduler scheduler(Verrin::String(u"Test_Pool"), Verrin::SchedulerWorkerThreadPriority::Normal, 1);
    Log log;
    // One worker: the priority-4 task goes first.
    scheduler.suspend();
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
        a->wait();
        b->wait();
        auto same = task([&](FnTask&) { log.add("s"); });
        scheduler.submit(same, TaskPriority::Low, SchedulerNestingMode::SameLevel);
        EXPECT_FALSE(same->waitFor(30));
        log.add("p");
    });
    scheduler.submit(parent, TaskPriority::High);
    parent->wait();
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
        first->wait();
        scheduler.shutdown();  // the workers exist now: from here on they cancel what they take
        auto late = task();
        scheduler.submit(late);
        late->wait();
        EXPECT_EQ(late->getState(), TaskState::Cancelled);
        EXPECT_EQ(late->runs, 0);
    }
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
    const int32_t failing = std::min(1, Verrin::getLogicalProcessorCount() - 1);
    Verrin::Detail::failSchedulerWorkerStartForTesting(failing);
    EXPECT_THROW(scheduler.submit(task()), Verrin::Exception);
    auto t = task();
    scheduler.submit(t);
    t->wait();
    EXPECT_EQ(t->getState(), TaskState::Done);
}

TEST(Scheduler, DefaultSchedulerAndWaitsFromOutsideThreads) {
    Scheduler scheduler(Verrin::String(u"Test_Pool"), Verrin::SchedulerWorkerThreadPriority::Normal, 2);
    EXPECT_TRUE(Scheduler::setDefaultScheduler(scheduler));
    EXPECT_EQ(&Scheduler::getDefaultScheduler(), &scheduler);
    std::atomic<bool> release{false};
    auto blocker = task([&](FnTask&) {
        while (!release) Verrin::yield();
    });
    scheduler.submit(blocker);
    blocker->waitTillStarted();
    EXPECT_FALSE(blocker->waitFor(5));
    std::vector<Verrin::Thread> waiters;
    std::atomic<int> woken{0};
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            blocker->wait();
            ++woken;
        });
    release = true;
    for (auto& w : waiters) EXPECT_TRUE(w.join());
    EXPECT_EQ(woken, 3);
}

TEST(ParallelFor, EveryIndexOnceInlineWithinTheGrainAndTheCancelledRoot) {
    Scheduler scheduler(Verrin::String(u"Test_Pool"), Verrin::SchedulerWorkerThreadPriority::Normal, 4);
    std::vector<std::atomic<int>> visits(10);
    std::atomic<int> onCaller{0};
    const uint32_t caller = Verrin::getThreadId();
    const Verrin::Function<void(int32_t)> body = [&](int32_t i) {
        ++visits[size_t(i)];
        if (Verrin::getThreadId() == caller) ++onCaller;
    };
    const auto check = [&](int expected) {
        for (auto& v : visits) EXPECT_EQ(v.exchange(0), expected);
    };
    Verrin::Detail::parallelFor(0, 10, 1, TaskPriority::Highest, scheduler, {}, body);
    check(1);
    EXPECT_EQ(onCaller, 0);  // split into tasks on the workers
    Verrin::Detail::parallelFor(0, 10, 10, TaskPriority::Normal, scheduler, {}, body);
    check(1);
    EXPECT_EQ(onCaller.exchange(0), 10);  // within the grain: here
    scheduler.suspend();
    Verrin::Detail::parallelFor(0, 10, 1, TaskPriority::Normal, scheduler, int64_t(5), body);
    check(1);
    EXPECT_EQ(onCaller.exchange(0), 10);  // the queued root was cancelled: here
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
    scheduler.suspend();
    std::atomic<int> computed{0};
    auto shared = makeSharedPtr<Verrin::SharedFutureTask<int>>([&] { return 40 + ++computed + 1; });
    Verrin::SharedFuture<int> first(shared);
    Verrin::SharedFuture<int> second = first;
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
    EXPECT_EQ(log.text, "a42b42");
    Verrin::CallbackLifetime late = second.then([&](const int& v) { log.add("c" + std::to_string(v)); });
    EXPECT_EQ(log.text, "a42b42c42");  // ready: called at once

    scheduler.suspend();
    auto orphan = makeSharedPtr<Verrin::SharedFutureTask<int>>([&] { return ++computed; });
    {
        Verrin::SharedFuture<int> gone(orphan);
        scheduler.submit(orphan);
    }
    EXPECT_EQ(orphan->futureCount(), 0);
    scheduler.setParallelWorkerThreadsCount(2);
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
    EXPECT_EQ(calls, scheduler.maxParallelWorkerThreadsCount());
}

}  // namespace
