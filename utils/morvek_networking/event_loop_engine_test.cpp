/*
 * Runs the engine on real worker threads and checks its loop results, command records, events and
 * timers. LoopThread binds an engine on its own thread, runs the loop and records what arrives,
 * while the test thread posts commands and waits for the counts to change. Steps that must happen
 * on the worker, such as making or deleting live events, are passed in as setUp and tearDown
 * functions. Send hooks cut, interrupt or refuse writes to show that records still arrive whole.
 * Results gathered without a lock are read after the worker has been joined or has raised an
 * atomic flag.
 */
#include "utils/morvek_networking/include/morvek_networking/event_loop_engine.h"

#include <event2/event.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "utils/morvek_networking/include/morvek_networking_private/event_setup.h"
#include "utils/morvek_networking/test_waits.h"

namespace Morvek::Networking {
namespace {

// LoopThread keeps records of this type for itself, so they count arrivals without setting off an
// engine command.
constexpr uint32_t kTestType = 5;

struct Received {
    uint32_t type;
    uint32_t param;
    uint64_t value;
};

// A worker thread that binds its engine, runs setUp on itself, then loops until told to exit.
class LoopThread : public IEventLoopThread {
public:
    // initializeOnWorker compares this pointer with itself and refuses to bind if they differ.
    EventLoopEngine* getEventLoopEngine() override { return &engine; }

    void onEventLoopSignal(EventLoopEvent* event, int32_t timedOut) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            signals.push_back({event, timedOut});
        }
        // Called after the lock is released, so a hook can use signalCount or start timers without
        // deadlock or holding up the test thread.
        if (onSignal) onSignal(event, timedOut);
    }

    mvbool notificationReceived(uint32_t type, uint32_t param, uint64_t value) override {
        // Other types must go on to the base class, or exit requests and event signals would have
        // no effect.
        if (type != kTestType) return IEventLoopThread::notificationReceived(type, param, value);
        {
            std::lock_guard<std::mutex> lock(mutex);
            received.push_back({type, param, value});
        }
        if (onTestRecord) onTestRecord(param, value);
        return true;
    }

    void start(std::function<void()> setUp = nullptr) {
        thread = std::thread([this, setUp] {
            // Binding records the id of the calling thread, so it has to happen here and not in
            // the test thread.
            bound = engine.initializeOnWorker(nullptr, this);
            if (bound && setUp) setUp();
            // Raised after setUp, so when start returns, the events and slots made there can be
            // read by the test.
            ready = true;
            if (bound) loopResult = engine.doEvents(EventLoopEngine::kUntilExit);
            // Runs on the worker and before shutdown, because an event's destructor frees its
            // timer and slot only while this thread is still bound.
            if (tearDown) tearDown();
            engine.shutdownOnWorker();
            finished = true;
        });
        ASSERT_TRUE(waitUntil([this] { return ready.load(); })) << "the worker never bound its engine";
        ASSERT_TRUE(bound.load());
    }

    void stop() {
        // Lets the destructor or a test call stop again after the thread has been joined.
        if (!thread.joinable()) return;
        // The loop may not have begun yet, and a request while idle is forgotten: ask again
        // until it has returned.
        ASSERT_TRUE(waitUntil([this] {
            engine.exitDoEventsLoop();
            return finished.load();
        })) << "the loop did not return after exit";
        thread.join();
    }

    size_t receivedCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return received.size();
    }
    size_t signalCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return signals.size();
    }

    ~LoopThread() {
        // Destroying a std::thread that is still joinable would end the whole process, for
        // instance after a failed ASSERT that left the test early.
        if (thread.joinable()) stop();
    }

    struct Signal {
        EventLoopEvent* event;
        int32_t timedOut;
    };

    EventLoopEngine engine;
    std::thread thread;
    std::atomic<bool> ready{false};
    std::atomic<bool> bound{false};
    std::atomic<bool> finished{false};
    // Stays at -1 if the loop was not entered.
    std::atomic<int> loopResult{-1};
    // The hooks are read on the worker without a lock: set onSignal and onTestRecord before start,
    // and tearDown before stop.
    std::function<void(EventLoopEvent*, int32_t)> onSignal;
    std::function<void(uint32_t, uint64_t)> onTestRecord;
    std::function<void()> tearDown;
    std::mutex mutex;
    std::vector<Received> received;
    std::vector<Signal> signals;
};

TEST(EventLoopEngine, CommandRecordLayoutIsByteExact) {
    struct Case {
        uint32_t type;
        uint32_t param;
        uint64_t value;
        uint8_t bytes[12];
    };
    // The first byte is the type shifted by 3 plus the two top parameter bits: 1 << 3 = 0x08 in
    // the second row, and (31 << 3) | 3 = 0xFB in the third.
    const Case cases[] = {
        {3,
         0x1000005,
         0x0102030405060708ull,
         {0x19, 0x00, 0x00, 0x05, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
        {1, 0x00ABCDEF, 7, {0x08, 0xAB, 0xCD, 0xEF, 0x07, 0, 0, 0, 0, 0, 0, 0}},
        // The parameter keeps 26 bits and bit 2 of byte 0 stays zero.
        {31, 0xFFFFFFFF, ~0ull, {0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {2, 0, 0, {0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        uint8_t record[12];
        encodeCommandRecord(record, c.type, c.param, c.value);
        EXPECT_EQ(std::memcmp(record, c.bytes, 12), 0) << "type " << c.type;
        uint32_t type, param;
        uint64_t value;
        decodeCommandRecord(record, type, param, value);
        EXPECT_EQ(type, c.type);
        // The parameter comes back cut to 26 bits, so 0xFFFFFFFF returns as 0x3FFFFFF.
        EXPECT_EQ(param, c.param & 0x3FFFFFF);
        EXPECT_EQ(value, c.value);
    }
}

TEST(EventLoopEngine, DoEventsResultsForTypesStatesAndExit) {
    TestWatchdog watchdog(30, "doEvents results");
    EventLoopEngine unbound;
    // Without a base the call returns before it touches the loop state.
    EXPECT_EQ(unbound.doEvents(EventLoopEngine::kOnePassNoWait), EventLoopEngine::kNothingPending);
    EXPECT_EQ(unbound.getWorkerTid(), ~0u);
    EXPECT_EQ(unbound.getEventBase(), nullptr);
    // Exit without a base does nothing.
    unbound.exitDoEventsLoop();

    LoopThread worker;
    std::atomic<int> typeFive{-1}, nested{-1}, onePass{-1};
    // Runs inside the worker's own doEvents. The value 5 is refused by the range check, and the
    // valid type after it by the loop state.
    worker.onTestRecord = [&](uint32_t, uint64_t) {
        typeFive = worker.engine.doEvents(static_cast<EventLoopEngine::DoEventsType>(5));
        // A second loop while one runs on this engine.
        nested = worker.engine.doEvents(EventLoopEngine::kOnePassNoWait);
    };
    worker.start();
    EXPECT_NE(worker.engine.getWorkerTid(), ~0u);
    EXPECT_NE(worker.engine.getEventBase(), nullptr);
    ASSERT_TRUE(worker.engine.sendNotify(kTestType, 0, 0));
    // nested is written last, so once it has changed typeFive is set as well.
    ASSERT_TRUE(waitUntil([&] { return nested.load() != -1; }));
    EXPECT_EQ(typeFive.load(), EventLoopEngine::kDoEventsError);
    EXPECT_EQ(nested.load(), EventLoopEngine::kDoEventsError);
    worker.stop();
    EXPECT_EQ(worker.loopResult.load(), EventLoopEngine::kRanNormally);

    // On an engine of its own with no loop running, a non-blocking pass with nothing to do
    // returns at once, and an exit request while idle is forgotten.
    LoopThread idle;
    // Binding belongs to a thread, so a short-lived one serves as the worker here; the join makes
    // its results visible to the checks below.
    std::thread([&] {
        ASSERT_TRUE(idle.engine.initializeOnWorker(nullptr, &idle));
        idle.engine.exitDoEventsLoop();
        onePass = idle.engine.doEvents(EventLoopEngine::kOnePassNoWait);
        idle.engine.shutdownOnWorker();
    }).join();
    // The command event is always there, so a bound engine never has nothing at all pending.
    EXPECT_EQ(onePass.load(), EventLoopEngine::kRanNormally);
    EXPECT_EQ(idle.engine.getEventBase(), nullptr);
}

TEST(EventLoopEngine, ExitWhileIdleDoesNotEndALaterLoop) {
    TestWatchdog watchdog(30, "exit while idle");
    LoopThread worker;
    std::atomic<bool> exited{false};
    // setUp runs after binding but before doEvents, so the state is still idle and the request
    // changes nothing.
    worker.start([&] { worker.engine.exitDoEventsLoop(); });
    // The loop keeps serving records after the forgotten request.
    ASSERT_TRUE(worker.engine.sendNotify(kTestType, 1, 2));
    // An arriving record proves that the loop really runs, which makes the check on finished
    // meaningful.
    ASSERT_TRUE(waitUntil([&] { return worker.receivedCount() == 1; }));
    EXPECT_FALSE(worker.finished.load());
    worker.stop();
    exited = worker.finished.load();
    EXPECT_TRUE(exited);
}

TEST(EventLoopEngine, ASecondExitRequestBeforeTheFirstArrivesStillEndsTheLoop) {
    TestWatchdog watchdog(30, "double exit");
    LoopThread worker;
    std::atomic<bool> busy{false}, release{false};
    // The worker is held inside a record while both requests are made.
    worker.onTestRecord = [&](uint32_t, uint64_t) {
        busy = true;
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    worker.start();
    ASSERT_TRUE(worker.engine.sendNotify(kTestType, 0, 0));
    // Waiting for busy makes sure the loop is running; a request made earlier could find it idle
    // and be ignored.
    ASSERT_TRUE(waitUntil([&] { return busy.load(); }));
    worker.engine.exitDoEventsLoop();
    // The state is already kExitRequested, so this call sends nothing and must leave the first
    // request in force.
    worker.engine.exitDoEventsLoop();
    release = true;
    EXPECT_TRUE(waitUntil([&] { return worker.finished.load(); }, 5000))
        << "the loop went on after two exit requests";
    if (!worker.finished.load()) {
        // Let the harness end the thread: a fresh request on a loop that still runs.
        worker.engine.sendNotify(EventLoopEngine::kCmdExitLoop, 0, 0);
    }
}

TEST(EventLoopEngine, PendingSignalEventBecomesLiveAtBindingAndForeignOrOneShotSignalsFail) {
    TestWatchdog watchdog(30, "pending signal event");
    LoopThread worker;
    // Made before binding, so it is queued without a state. Declared after worker, it is destroyed
    // first, while the engine its destructor uses still exists.
    EventLoopEvent pending(worker.engine, EventLoopEvent::kSignalOnly);
    EXPECT_FALSE(pending.isLive());
    EXPECT_FALSE(pending.signal());
    EventLoopEvent* oneShot = nullptr;
    EventLoopEvent* onWorker = nullptr;
    worker.start([&] {
        oneShot = new EventLoopEvent(worker.engine, EventLoopEvent::kOneShotTimer);
        onWorker = new EventLoopEvent(worker.engine, EventLoopEvent::kSignalOnly);
    });
    // Deleted on the worker, where their slots and the timer can be released.
    worker.tearDown = [&] {
        delete oneShot;
        delete onWorker;
    };
    // start returned only after binding, and binding brings queued events to life before it
    // finishes.
    EXPECT_TRUE(pending.isLive());
    EXPECT_TRUE(pending.signal());
    ASSERT_TRUE(waitUntil([&] { return worker.signalCount() == 1; }));
    {
        std::lock_guard<std::mutex> lock(worker.mutex);
        EXPECT_EQ(worker.signals[0].event, &pending);
        // The signal came as a command and not from a timer, hence 0.
        EXPECT_EQ(worker.signals[0].timedOut, 0);
    }
    // Made on this thread while the engine is bound elsewhere: inert.
    EventLoopEvent foreign(worker.engine, EventLoopEvent::kSignalOnly);
    // The constructor saw a worker that was neither unbound nor this thread, so the event was
    // neither built nor queued.
    EXPECT_FALSE(foreign.isLive());
    EXPECT_FALSE(foreign.signal());
    EXPECT_FALSE(foreign.signal(5));
    // A one-shot timer is not signalled; one made on the worker after binding is live.
    EXPECT_FALSE(oneShot->signal());
    // The value travels in the record but is not passed to onEventLoopSignal, so only the event is
    // checked below.
    EXPECT_TRUE(onWorker->signal(42));
    ASSERT_TRUE(waitUntil([&] { return worker.signalCount() == 2; }));
    {
        std::lock_guard<std::mutex> lock(worker.mutex);
        EXPECT_EQ(worker.signals[1].event, onWorker);
    }
    worker.stop();
    // Unbinding took the pending event's state; it comes back at the next binding.
    EXPECT_FALSE(pending.isLive());
}

TEST(EventLoopEngine, OneShotTimerFiresOnceAndReArmsFromItsCallback) {
    TestWatchdog watchdog(30, "one-shot timer");
    LoopThread worker;
    EventLoopEvent* timer = nullptr;
    std::atomic<int> firings{0};
    std::atomic<bool> rearmedInside{false};
    std::chrono::steady_clock::time_point started, first, second;
    worker.onSignal = [&](EventLoopEvent* event, int32_t) {
        const int n = ++firings;
        if (n == 1) {
            first = std::chrono::steady_clock::now();
            // Inside the callback this only notes the request; the 100 ms start once the callback
            // has returned.
            rearmedInside = event->startTimer(timeval{0, 100000});
        } else {
            second = std::chrono::steady_clock::now();
        }
    };
    worker.start([&] {
        timer = new EventLoopEvent(worker.engine, EventLoopEvent::kOneShotTimer);
        started = std::chrono::steady_clock::now();
        EXPECT_TRUE(timer->startTimer(timeval{0, 250000}));
    });
    // Set after start but before stop, as the worker reads it only when its loop has ended.
    worker.tearDown = [&] { delete timer; };
    ASSERT_TRUE(waitUntil([&] { return firings.load() >= 2; }))
        << "the timer fired " << firings.load() << " times";
    // Neither more firings afterwards.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The second callback did not re-arm. The pause of 300 ms is longer than either interval, so
    // an unwanted firing would have shown.
    EXPECT_EQ(firings.load(), 2);
    EXPECT_TRUE(rearmedInside.load());
    {
        std::lock_guard<std::mutex> lock(worker.mutex);
        ASSERT_EQ(worker.signals.size(), 2u);
        EXPECT_EQ(worker.signals[0].timedOut, 1);
        EXPECT_EQ(worker.signals[1].timedOut, 1);
    }
    using ms = std::chrono::milliseconds;
    // Lower bounds only: a loaded machine fires late, never early.
    EXPECT_GE(std::chrono::duration_cast<ms>(first - started).count(), 240);
    EXPECT_GE(std::chrono::duration_cast<ms>(second - first).count(), 90);
    worker.stop();
}

TEST(EventLoopEngine, InactivityTimerReArmsItselfUntilItsIntervalIsZero) {
    TestWatchdog watchdog(30, "inactivity timer");
    LoopThread worker;
    EventLoopEvent* timer = nullptr;
    std::atomic<int> firings{0};
    worker.onSignal = [&](EventLoopEvent* event, int32_t timedOut) {
        EXPECT_EQ(timedOut, 1);
        // The third firing ends the series: a zero interval re-arms without a time-out.
        if (++firings == 3) event->setInactivityTimeout(0);
    };
    worker.start([&] {
        timer = new EventLoopEvent(worker.engine, EventLoopEvent::kInactivityTimer);
        // This only stores the interval. The callEventAdd that follows starts the countdown.
        EXPECT_TRUE(timer->setInactivityTimeout(30));
        timer->callEventAdd();
    });
    worker.tearDown = [&] { delete timer; };
    ASSERT_TRUE(waitUntil([&] { return firings.load() >= 3; })) << "fired " << firings.load() << " times";
    // 200 ms cover more than six intervals of 30 ms, enough for a timer that had gone on to be
    // noticed.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(firings.load(), 3);
    worker.stop();
}

TEST(EventLoopEngine, TimerCallsRefuseTheWrongModeOrValue) {
    TestWatchdog watchdog(30, "timer modes");
    LoopThread worker;
    struct Result {
        const char* what;
        bool expected;
        bool got;
    };
    std::vector<Result> results;
    worker.start([&] {
        // The three events are locals of setUp and are destroyed on the worker before its loop
        // begins.
        EventLoopEvent oneShot(worker.engine, EventLoopEvent::kOneShotTimer);
        EventLoopEvent inactivity(worker.engine, EventLoopEvent::kInactivityTimer);
        EventLoopEvent signalOnly(worker.engine, EventLoopEvent::kSignalOnly);
        // The calls run in the order of the rows. Their results are kept and compared on the test
        // thread after stop has joined the worker.
        results = {
            {"inactivity -1", false, bool(inactivity.setInactivityTimeout(-1))},
            {"inactivity on one-shot", false, bool(oneShot.setInactivityTimeout(100))},
            {"startTimer on inactivity", false, bool(inactivity.startTimer(timeval{1, 0}))},
            {"startTimer on signal-only", false, bool(signalOnly.startTimer(timeval{1, 0}))},
            {"inactivity 1500", true, bool(inactivity.setInactivityTimeout(1500))},
            {"inactivity 0", true, bool(inactivity.setInactivityTimeout(0))},
            {"startTimer stops with zero", true, bool(oneShot.startTimer(timeval{0, 0}))},
        };
    });
    worker.stop();
    // Fails if setUp did not run; the loop below would pass on an empty list.
    ASSERT_EQ(results.size(), 7u);
    for (const Result& r : results) EXPECT_EQ(r.got, r.expected) << r.what;
}

TEST(EventLoopEngine, ValueQueuePopsFrontFirst) {
    TestWatchdog watchdog(30, "value queue");
    LoopThread worker;
    std::vector<std::pair<uint64_t, int>> pops;
    worker.start([&] {
        EventLoopEvent event(worker.engine, EventLoopEvent::kSignalOnly);
        // Each push goes to the front, so 9 ends up before 7. The third pop finds nothing, and
        // only its result is checked.
        event.pushValueAtFront(7);
        event.pushValueAtFront(9);
        for (int i = 0; i < 3; ++i) {
            uint64_t value = 0;
            const int result = event.popValue(value);
            pops.push_back({value, result});
        }
    });
    worker.stop();
    ASSERT_EQ(pops.size(), 3u);
    EXPECT_EQ(pops[0], std::make_pair(uint64_t(9), int(EventLoopEvent::kPoppedMore)));
    EXPECT_EQ(pops[1], std::make_pair(uint64_t(7), int(EventLoopEvent::kPoppedLast)));
    EXPECT_EQ(pops[2].second, EventLoopEvent::kQueueEmpty);
}

// seen is filled on the worker without a lock, so the test reads it only after stop.
struct WorkCounter : DoWorkEventBase {
    void doWork(uint16_t flags) override { seen.push_back(flags); }
    std::vector<uint16_t> seen;
};

TEST(EventLoopEngine, PostedWorkReachesItsHandlerAndUnknownTypesAreNotHandled) {
    TestWatchdog watchdog(30, "posted work");
    LoopThread worker;
    WorkCounter first, second;
    int32_t slots[2] = {-1, -1};
    worker.start([&] {
        slots[0] = worker.engine.registerHandler(&first);
        slots[1] = worker.engine.registerHandler(&second);
        worker.engine.unregisterHandler(slots[0]);
        // Numbers outside the table are ignored, and emptying slot 0 leaves the second handler at
        // slot 1.
        worker.engine.unregisterHandler(-4);
        worker.engine.unregisterHandler(99);
    });
    EXPECT_EQ(slots[0], 0);
    EXPECT_EQ(slots[1], 1);
    // The handler takes 16 bits of the parameter, so 0x12345 arrives as 0x2345. The last argument
    // is the slot.
    ASSERT_TRUE(worker.engine.sendNotify(EventLoopEngine::kCmdPostWork, 0x12345, 1));
    ASSERT_TRUE(worker.engine.sendNotify(EventLoopEngine::kCmdPostWork, 0x1, 0));   // removed
    ASSERT_TRUE(worker.engine.sendNotify(EventLoopEngine::kCmdPostWork, 0x1, 77));  // no such slot
    // Records keep their order, so once this one has arrived the three before it have been
    // dispatched.
    ASSERT_TRUE(worker.engine.sendNotify(kTestType, 0, 0));
    ASSERT_TRUE(waitUntil([&] { return worker.receivedCount() == 1; }));
    worker.stop();
    EXPECT_TRUE(first.seen.empty());
    EXPECT_EQ(second.seen, std::vector<uint16_t>{0x2345});
    // Type 9 is nobody's.
    EXPECT_FALSE(worker.IEventLoopThread::notificationReceived(9, 0, 0));
}

// Sends in pieces of at most g_piece bytes, failing every third call with EINTR first.
std::atomic<size_t> g_piece{12};
std::atomic<int> g_calls{0};
std::atomic<int> g_pauseAfterFirstPieceMs{0};

ssize_t piecewiseSend(int socket, const void* data, size_t length) {
    const int call = ++g_calls;
    // Nothing is written on these calls, so the sender has to repeat from the same position.
    if (call % 3 == 0) {
        errno = EINTR;
        return -1;
    }
    const ssize_t n = ::send(socket, data, std::min(length, g_piece.load()), MSG_NOSIGNAL);
    // Only the first attempt at a record asks for all 12 bytes; the rest after a partial write is
    // shorter, so there is one pause at the start.
    if (g_pauseAfterFirstPieceMs.load() && length == 12)
        std::this_thread::sleep_for(std::chrono::milliseconds(g_pauseAfterFirstPieceMs.load()));
    return n;
}

struct SendHookGuard {
    explicit SendHookGuard(size_t piece, int pauseMs = 0) {
        // The settings are stored before the hook goes in, so the first send already sees them.
        g_piece = piece;
        g_calls = 0;
        g_pauseAfterFirstPieceMs = pauseMs;
        setCommandSendForTesting(piecewiseSend);
    }
    // The destructor removes the hook even when a failed ASSERT leaves the test early.
    ~SendHookGuard() { setCommandSendForTesting(nullptr); }
};

TEST(EventLoopEngine, ShortWritesAndInterruptedSendsKeepEveryRecordWhole) {
    TestWatchdog watchdog(60, "short writes");
    LoopThread worker;
    worker.start();
    // In pieces of 5 a record goes out as 5, 5 and 2 bytes, with interrupted calls in between.
    SendHookGuard hook(5);
    constexpr int kPerThread = 300;
    std::vector<std::thread> posters;
    std::atomic<int> failed{0};
    for (uint32_t t = 0; t < 2; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // The poster's number sits from bit 40 up and the record's number below it: poster
                // 1, record 2 gives 0x10002020202. A byte lost or mixed in from the other poster
                // changes the value.
                const uint64_t value = (uint64_t(t) << 40) | (uint64_t(i) * 0x01010101ull);
                if (!worker.engine.sendNotify(kTestType, t, value)) ++failed;
            }
        });
    }
    for (std::thread& p : posters) p.join();
    EXPECT_EQ(failed.load(), 0);
    ASSERT_TRUE(waitUntil([&] { return worker.receivedCount() >= 2 * kPerThread; }, 20000))
        << "received " << worker.receivedCount() << " of " << 2 * kPerThread;
    worker.stop();
    // The posters may alternate freely, but each one's records must arrive in the order it sent
    // them, so each has its own counter.
    int next[2] = {0, 0};
    std::lock_guard<std::mutex> lock(worker.mutex);
    ASSERT_EQ(worker.received.size(), size_t(2 * kPerThread));
    for (const Received& r : worker.received) {
        ASSERT_EQ(r.type, kTestType);
        ASSERT_LT(r.param, 2u);
        const uint64_t expected = (uint64_t(r.param) << 40) | (uint64_t(next[r.param]) * 0x01010101ull);
        ASSERT_EQ(r.value, expected) << "poster " << r.param << " record " << next[r.param];
        ++next[r.param];
    }
}

TEST(EventLoopEngine, ARecordSplitAcrossReceivesIsDispatchedOnce) {
    TestWatchdog watchdog(30, "split record");
    LoopThread worker;
    worker.start();
    {
        // Five bytes, a pause in which the worker reads them alone, then the other seven.
        SendHookGuard hook(5, 100);
        // The parameter uses bit 25, so its top bits share the first byte with the type and arrive
        // in the first piece.
        ASSERT_TRUE(worker.engine.sendNotify(kTestType, 0x2ABCDEF, 0x1122334455667788ull));
    }
    ASSERT_TRUE(waitUntil([&] { return worker.receivedCount() == 1; }));
    // Leaves time for a second dispatch of the same record to show up before the count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    worker.stop();
    std::lock_guard<std::mutex> lock(worker.mutex);
    ASSERT_EQ(worker.received.size(), 1u);
    EXPECT_EQ(worker.received[0].param, 0x2ABCDEFu);
    EXPECT_EQ(worker.received[0].value, 0x1122334455667788ull);
}

std::atomic<int> g_wouldBlock{0};
std::atomic<int> g_sleptMs{0};

ssize_t busyOnceSend(int socket, const void* data, size_t length) {
    // fetch_sub returns the old value: starting from 2, two calls fail and the third sends.
    if (g_wouldBlock.fetch_sub(1) > 0) {
        errno = EAGAIN;
        return -1;
    }
    return ::send(socket, data, length, MSG_NOSIGNAL);
}

TEST(EventLoopEngine, ASendThatWouldBlockWaitsAndRetries) {
    TestWatchdog watchdog(30, "send retry");
    LoopThread worker;
    worker.start();
    g_wouldBlock = 2;
    g_sleptMs = 0;
    setCommandSendForTesting(busyOnceSend);
    setCommandRetrySleepForTesting([](int ms) { g_sleptMs += ms; });
    const bool sent = worker.engine.sendNotify(kTestType, 3, 4);
    // Both hooks are removed before the checks, so a failed one cannot leave them in place for
    // later tests.
    setCommandSendForTesting(nullptr);
    setCommandRetrySleepForTesting(nullptr);
    EXPECT_TRUE(sent);
    // Two refusals with a pause of 20 ms each; the hook adds them up without really sleeping.
    EXPECT_EQ(g_sleptMs.load(), 40);
    ASSERT_TRUE(waitUntil([&] { return worker.receivedCount() == 1; }));
    worker.stop();
    // Unbound: nothing to write to.
    EXPECT_FALSE(worker.engine.sendNotify(kTestType, 0, 0));
}

TEST(EventLoopEngine, EveryBaseComesFromTheConfigurationThatIgnoresTheEnvironment) {
    // libevent would leave epoll out for this variable, unless told to ignore the environment.
    ::setenv("EVENT_NOEPOLL", "1", 1);
    event_config* config = newEventConfig();
    ASSERT_NE(config, nullptr);
    event_base* base = event_base_new_with_config(config);
    event_config_free(config);
    // Made while the variable is still set, as a control: it shows that the variable does exclude
    // epoll when the environment is read.
    event_base* plain = event_base_new();
    ::unsetenv("EVENT_NOEPOLL");
    ASSERT_NE(base, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_STREQ(event_base_get_method(base), "epoll");
    EXPECT_STRNE(event_base_get_method(plain), "epoll");
    event_base_free(base);
    event_base_free(plain);
    // A base given to the engine stays the caller's.
    TestWatchdog watchdog(30, "given base");
    LoopThread worker;
    event_base* given = nullptr;
    std::thread([&] {
        event_config* c = newEventConfig();
        given = event_base_new_with_config(c);
        event_config_free(c);
        ASSERT_TRUE(worker.engine.initializeOnWorker(given, &worker));
        EXPECT_EQ(worker.engine.getEventBase(), given);
        worker.engine.shutdownOnWorker();
        // The engine has been shut down by now, and freeing the base here is correct only because
        // shutdownOnWorker leaves a given base alone.
        event_base_free(given);
    }).join();
    LoopThread other;
    // worker answers with its own engine and not with other's, so binding is refused before any
    // socket is made.
    std::thread([&] { EXPECT_FALSE(other.engine.initializeOnWorker(nullptr, &worker)); }).join();
}

}  // namespace
}  // namespace Morvek::Networking
