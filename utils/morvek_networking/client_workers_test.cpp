#include <event2/event.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "utils/morvek_networking/include/morvek_networking/activity.h"
#include "utils/morvek_networking/include/morvek_networking/networking_context.h"
#include "utils/morvek_networking/include/morvek_networking/oneshotevent.h"
#include "utils/morvek_networking/include/morvek_networking_private/client_workers_private.h"
#include "utils/morvek_networking/test_waits.h"

namespace Morvek::Networking {
namespace {

NetworkingContext& library() { return *getMorvekNetworkingContext(); }

// The library started with count workers, stopped again at the end of the test.
class RunningLibrary {
public:
    explicit RunningLibrary(int count) {
        Err err;
        started = library().initializeProcess(err) && library().establishClientRequestPool(err, count);
        message = err.getErrMsg() ? err.getErrMsg() : "";
    }
    ~RunningLibrary() { library().deinitializeProcess(); }
    bool started = false;
    std::string message;
};

struct IdleClient : WorkerLoadSource {
    explicit IdleClient(int32_t pending = 0) : pending(pending) {}
    int32_t pendingRequests() const override { return pending; }
    int32_t pending;
};

void attach(HttpClientWorkerThread* worker, WorkerLoadSource* client) {
    AllWorkersLock all;
    worker->attachClient(client);
}

void detach(HttpClientWorkerThread* worker, WorkerLoadSource* client) {
    AllWorkersLock all;
    worker->detachClient(client);
}

int32_t loadOf(HttpClientWorkerThread* worker) {
    AllWorkersLock all;
    return worker->load();
}

// The library with one client worker for the test, stopped at its end; a wait that does not end
// fails the test.
class OnAWorker : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(running.started) << running.message; }

    TestWatchdog watchdog{30, "a test on the client worker"};
    RunningLibrary running{1};
};

event_base* noBase() { return nullptr; }

TEST(ClientWorkers, AWorkerWithoutAnEventBaseFailsTheStartInsteadOfHanging) {
    TestWatchdog watchdog(30, "worker without an event base");
    setWorkerBaseFactoryForTesting(noBase);
    Err err;
    ASSERT_TRUE(library().initializeProcess(err));
    EXPECT_FALSE(library().establishClientRequestPool(err, 2));
    EXPECT_EQ(err.getCode(), ErrCode::kSystemCallFailed);
    EXPECT_EQ(clientWorkerCount(), 0);
    setWorkerBaseFactoryForTesting(nullptr);
    library().deinitializeProcess();
    // And the default start-up reports it in the library's words.
    setWorkerBaseFactoryForTesting(noBase);
    NetworkingContextInitializerRAII initializer;
    TsUtils::CharString text;
    EXPECT_FALSE(initializer.initializeDefault(nullptr, text));
    EXPECT_EQ(
        std::string(text.c_str()),
        "morvek_networking: initClientRequestPool() failed: HTTP client worker could not make its event base\n");
    EXPECT_FALSE(library().flags() & NetworkingContext::kProcessInitialized);
    setWorkerBaseFactoryForTesting(nullptr);
}

TEST_F(OnAWorker, PoolGrowsToTheCountAndNoFurther) {
    Err err;
    EXPECT_TRUE(library().establishClientRequestPool(err, 1));
    EXPECT_EQ(clientWorkerCount(), 1);
    EXPECT_TRUE(library().establishClientRequestPool(err, 0));
    EXPECT_TRUE(library().establishClientRequestPool(err, 2));
    EXPECT_EQ(clientWorkerCount(), 2);
    EXPECT_TRUE(clientWorkerAt(0)->isRunning());
    EXPECT_TRUE(clientWorkerAt(1)->isRunning());
    EXPECT_NE(clientWorkerAt(0)->threadId(), clientWorkerAt(1)->threadId());
}

TEST(ClientWorkers, ThePoolNeedsTheLibraryStarted) {
    Err err;
    EXPECT_FALSE(library().establishClientRequestPool(err, 1));
    EXPECT_EQ(err.getCode(), ErrCode::kNotReady);
    EXPECT_STREQ(err.getErrMsg(), "NetworkingContext not properly initialized");
}

TEST_F(OnAWorker, TheLeastLoadedWorkerIsChosenAndTheFirstWinsTies) {
    Err err;
    ASSERT_TRUE(library().establishClientRequestPool(err, 2)) << err.getErrMsg();
    HttpClientWorkerThread* first = clientWorkerAt(0);
    HttpClientWorkerThread* second = clientWorkerAt(1);
    EXPECT_EQ(chooseLeastLoadedWorker(), first);
    IdleClient idle[3];
    for (IdleClient& c : idle) attach(first, &c);
    EXPECT_EQ(loadOf(first), 3);
    EXPECT_EQ(chooseLeastLoadedWorker(), second);
    // 2 per pending request plus 1 per client, 2 per timer.
    IdleClient busy(2);
    attach(second, &busy);
    EXPECT_EQ(loadOf(second), 5);
    EXPECT_EQ(chooseLeastLoadedWorker(), first);
    {
        TimeoutEvent timer;
        timer.setTimeout(60000);
        EXPECT_EQ(loadOf(first), 5);
        EXPECT_EQ(chooseLeastLoadedWorker(), first);
    }
    EXPECT_TRUE(waitUntil([&] { return loadOf(first) == 3; }));
    for (IdleClient& c : idle) detach(first, &c);
    detach(second, &busy);
    EXPECT_EQ(chooseLeastLoadedWorker(), first);
}

struct TimerProbe {
    std::atomic<int> calls{0};
    std::vector<unsigned> nexts;
    std::atomic<uint32_t> workerTid{0};
};

void recordCall(TimeoutEvent*, unsigned& next, void* user) {
    auto* probe = static_cast<TimerProbe*>(user);
    const int call = probe->calls.fetch_add(1);
    probe->workerTid.store(uint32_t(::gettid()));
    next = size_t(call) < probe->nexts.size() ? probe->nexts[size_t(call)] : 0;
}

TEST_F(OnAWorker, AOneShotTimeoutFiresOnceOnTheWorkerAndIsThenElapsed) {
    TimerProbe probe;
    TimeoutEvent timer(recordCall, &probe);
    EXPECT_FALSE(timer.hasElapsed());
    timer.setTimeout(50);
    ASSERT_TRUE(waitUntil([&] { return bool(timer.hasElapsed()); })) << "the timeout never elapsed";
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(probe.calls.load(), 1);
    EXPECT_EQ(probe.workerTid.load(), clientWorkerAt(0)->threadId());
    // 0 clears elapsed and arms nothing.
    timer.setTimeout(0);
    EXPECT_FALSE(timer.hasElapsed());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(probe.calls.load(), 1);
}

TEST_F(OnAWorker, ACallbackThatAsksAgainRefiresUntilDestroyed) {
    TimerProbe probe;
    probe.nexts.assign(1000, 20);
    auto* timer = new TimeoutEvent(recordCall, &probe);
    timer->setTimeout(20);
    ASSERT_TRUE(waitUntil([&] { return probe.calls.load() >= 3; }));
    EXPECT_FALSE(timer->hasElapsed());
    delete timer;
    const int atDestruction = probe.calls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_EQ(probe.calls.load(), atDestruction);
}

TEST_F(OnAWorker, ANextIntervalOf250RearmsAndZeroEndsIt) {
    TimerProbe probe;
    probe.nexts = {250, 0};
    TimeoutEvent timer(recordCall, &probe);
    timer.setTimeout(10);
    ASSERT_TRUE(waitUntil([&] { return probe.calls.load() == 1; }));
    EXPECT_FALSE(timer.hasElapsed());
    ASSERT_TRUE(waitUntil([&] { return bool(timer.hasElapsed()); }));
    EXPECT_EQ(probe.calls.load(), 2);
}

struct SlowCallback {
    std::atomic<bool> inside{false};
    std::atomic<bool> finished{false};
};

void slowCall(TimeoutEvent*, unsigned&, void* user) {
    auto* slow = static_cast<SlowCallback*>(user);
    slow->inside.store(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    slow->finished.store(true);
}

TEST_F(OnAWorker, DestructionWaitsForARunningCallback) {
    SlowCallback slow;
    auto* timer = new TimeoutEvent(slowCall, &slow);
    timer->setTimeout(1);
    ASSERT_TRUE(waitUntil([&] { return slow.inside.load(); }));
    delete timer;
    EXPECT_TRUE(slow.finished.load());
}

TEST(TimeoutEvents, WithoutARunningWorkerATimeoutNeverFires) {
    TimerProbe probe;
    TimeoutEvent timer(recordCall, &probe);
    timer.setTimeout(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(timer.hasElapsed());
    EXPECT_EQ(probe.calls.load(), 0);
}

TEST_F(OnAWorker, TheCallbackIsFixedByTheFirstSetting) {
    TimerProbe first;
    TimerProbe second;
    TimeoutEvent timer(recordCall, &first);
    timer.setCallback(recordCall, &second);
    timer.setTimeout(5);
    ASSERT_TRUE(waitUntil([&] { return bool(timer.hasElapsed()); }));
    EXPECT_EQ(first.calls.load(), 1);
    EXPECT_EQ(second.calls.load(), 0);
}

void blockWorker(WorkerCommand* command) {
    auto* gate = static_cast<std::atomic<int>*>(command->data);
    gate->store(1);
    while (gate->load() != 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Holds the worker inside a command until release, so that later commands queue up.
struct BlockedWorker {
    explicit BlockedWorker(HttpClientWorkerThread* worker) {
        blocker.data = &gate;
        blocker.probe = blockWorker;
        held = worker->post(&blocker) && waitUntil([&] { return gate.load() == 1; });
    }
    void release() { gate.store(2); }
    std::atomic<int> gate{0};
    WorkerCommand blocker;
    bool held = false;
};

TEST_F(OnAWorker, ShutdownWithCommandsQueuedAnswersThemAll) {
    HttpClientWorkerThread* worker = clientWorkerAt(0);
    BlockedWorker blocked(worker);
    ASSERT_TRUE(blocked.held);
    WorkerCommand queued[3];
    for (WorkerCommand& c : queued) ASSERT_TRUE(worker->post(&c));
    std::thread stopper([] { library().deinitializeProcess(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    blocked.release();
    stopper.join();
    for (WorkerCommand& c : queued) EXPECT_TRUE(c.done.check());
    EXPECT_EQ(clientWorkerCount(), 0);
}

TEST_F(OnAWorker, ASecondStopCommandReleasesTheFirstMarker) {
    HttpClientWorkerThread* worker = clientWorkerAt(0);
    BlockedWorker blocked(worker);
    ASSERT_TRUE(blocked.held);
    OneShotEvent firstStopped;
    OneShotEvent secondStopped;
    WorkerCommand stops[2];
    stops[0].kind = stops[1].kind = kStopWorker;
    stops[0].stopped = &firstStopped;
    stops[1].stopped = &secondStopped;
    ASSERT_TRUE(worker->post(&stops[0]));
    ASSERT_TRUE(worker->post(&stops[1]));
    blocked.release();
    stops[1].done.wait();
    EXPECT_TRUE(firstStopped.check());
    secondStopped.wait();
    EXPECT_FALSE(worker->isRunning());
    WorkerCommand late;
    EXPECT_FALSE(worker->post(&late));
}

void bindHere(WorkerCommand* command) {
    auto* event = static_cast<DoWorkEvent*>(command->target);
    event->bind(*static_cast<HttpClientWorkerThread*>(command->data)->getEventLoopEngine());
}

struct WorkSeen {
    std::atomic<uint32_t> flags{0};
    std::atomic<uint32_t> tid{0};
};

void recordWork(uint16_t flags, void* owner) {
    auto* seen = static_cast<WorkSeen*>(owner);
    seen->tid.store(uint32_t(::gettid()));
    seen->flags.fetch_or(flags);
}

TEST_F(OnAWorker, DeferredWorkFlagsFromAnyThreadReachTheWorkFunctionThere) {
    HttpClientWorkerThread* worker = clientWorkerAt(0);
    WorkSeen seen;
    DoWorkEvent work(recordWork, &seen);
    EXPECT_FALSE(work.signal(1));
    WorkerCommand bind;
    bind.target = &work;
    bind.data = worker;
    bind.probe = bindHere;
    ASSERT_TRUE(worker->postAndWait(bind));
    EXPECT_TRUE(work.signal(0));
    EXPECT_TRUE(work.signal(0x5));
    EXPECT_TRUE(work.signal(0x100));
    ASSERT_TRUE(waitUntil([&] { return seen.flags.load() == 0x105; }));
    EXPECT_EQ(seen.tid.load(), worker->threadId());
    WorkerCommand unbind;
    unbind.target = &work;
    unbind.probe = [](WorkerCommand* c) { static_cast<DoWorkEvent*>(c->target)->unbind(); };
    ASSERT_TRUE(worker->postAndWait(unbind));
    EXPECT_FALSE(work.isBound());
}

TEST(CommandLockGuard, WaitsWhileAnotherThreadHoldsTheAllWorkersWord) {
    TestWatchdog watchdog(30, "command lock guard");
    kxos::CriticalSection section;
    section.initialize();
    std::atomic<uint64_t> word{0};
    {
        CommandLockGuard guard(section, &word);
        word.store(uint64_t(::gettid()));
        guard.lock();
        EXPECT_TRUE(guard.isLocked());
    }
    word.store(0);
    std::atomic<bool> locked{false};
    word.store(1);  // held by a thread that is not the guard's
    std::thread taker([&] {
        CommandLockGuard guard(section, &word);
        guard.lock();
        locked.store(guard.isLocked());
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(locked.load());
    // Backing off, it holds nothing: the section is free for the word's holder.
    EXPECT_TRUE(section.tryEnter());
    section.leave();
    word.store(0);
    taker.join();
    EXPECT_TRUE(locked.load());
    std::atomic<uint8_t> cancel{1};
    CommandLockGuard cancelled(section, &word, &cancel);
    cancelled.lock();
    EXPECT_FALSE(cancelled.isLocked());
    CommandLockGuard plain(section, nullptr);
    plain.lock();
    EXPECT_TRUE(plain.isLocked());
    plain.unlock();
    section.destroy();
}

// ---------------------------------------------------------------- activities

TEST(Activities, APlainActivityBeginsOnceAndEnds) {
    Activity activity;
    EXPECT_TRUE(activity.begin());
    EXPECT_FALSE(activity.begin());
    EXPECT_TRUE(activity.isStillRunning(false));
    activity.end(nullptr);
    EXPECT_TRUE(activity.getEventObject().check());
    EXPECT_EQ(activity.getState(), Activity::kGsBegan | Activity::kGsEnded);
    Activity::AwaitStatus status = Activity::kNeverBegun;
    activity.awaitEnd(&status);
    EXPECT_EQ(status, Activity::kEnded);
    EXPECT_FALSE(activity.isStillRunning(false));
}

TEST(Activities, AnEventedActivityReportsItsEnd) {
    // Setting the event on end must leave the ended bit in place.
    for (Activity::AEv mode : {Activity::kEvented, Activity::kEventedBegun}) {
        Activity activity(mode);
        EXPECT_EQ(bool(activity.begin()), mode == Activity::kEvented) << mode;
        activity.end(nullptr);
        EXPECT_TRUE(activity.getEventObject().check()) << mode;
        EXPECT_EQ(activity.getState(), Activity::kGsBegan | Activity::kGsEnded) << mode;
        EXPECT_FALSE(activity.isStillRunning(false)) << mode;
    }
}

TEST(Activities, AbortEndsRunningWorkAndRefusesLaterBegins) {
    Activity running;
    ASSERT_TRUE(running.begin());
    running.abort();
    EXPECT_EQ(running.result().getCode(), ErrCode::kApplicationError);
    EXPECT_STREQ(running.result().getErrMsg(), "aborted");
    EXPECT_TRUE(running.getEventObject().check());
    EXPECT_EQ(running.getState(), Activity::kGsBegan | Activity::kGsEnded | Activity::kGsAborted);

    Activity early;
    early.abort();
    EXPECT_EQ(early.getState(), Activity::kGsAborted);
    EXPECT_FALSE(early.begin());
    EXPECT_EQ(early.getState(), Activity::kGsAborted);
    Activity::AwaitStatus status = Activity::kEnded;
    early.awaitEnd(&status);
    EXPECT_EQ(status, Activity::kAbortedNeverBegun);
    early.end(nullptr);
    EXPECT_EQ(early.getState(), Activity::kGsAborted);
    early.awaitBeganAndEnded();
}

TEST(Activities, ResultsRestartsAndClosing) {
    Activity failing;
    ASSERT_TRUE(failing.begin());
    Err withoutCode;
    failing.end(&withoutCode);
    EXPECT_STREQ(failing.result().getErrMsg(), "unknown error");

    Activity restartable(Activity::kPlain, Activity::kRestartable);
    ASSERT_TRUE(restartable.begin());
    restartable.end(nullptr);
    EXPECT_TRUE(restartable.begin());
    EXPECT_EQ(restartable.getState(), Activity::kGsBegan | Activity::kGsRestartable);

    Activity closing;
    ASSERT_TRUE(closing.begin());
    EXPECT_TRUE(closing.isStillRunning(true));
    closing.endIfStarted();
    EXPECT_EQ(closing.getState(), Activity::kGsBegan | Activity::kGsEnded | Activity::kGsClosed);
    EXPECT_FALSE(closing.begin());

    Activity once;
    EXPECT_TRUE(once.beginEnd());
    EXPECT_FALSE(once.beginEnd());
    Activity notBegun;
    Activity::AwaitStatus status = Activity::kEnded;
    notBegun.awaitEnd(&status);
    EXPECT_EQ(status, Activity::kNeverBegun);
    notBegun.endIfStarted();
    EXPECT_EQ(notBegun.getState(), 0u);
}

TEST(Activities, AWaiterOnAnotherThreadWakesAtTheEnd) {
    TestWatchdog watchdog(30, "activity wait");
    Activity activity(Activity::kEvented);
    std::thread worker([&] {
        activity.begin();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        activity.end(nullptr);
    });
    activity.awaitBeganAndEnded();
    EXPECT_TRUE(activity.getState() & Activity::kGsEnded);
    worker.join();
}

}  // namespace
}  // namespace Morvek::Networking
