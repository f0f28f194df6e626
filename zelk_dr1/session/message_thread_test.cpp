/*
 * Checks the queue, the waits and the loop without a network: the null connection id puts each
 * post into the object's own queue. Time is a tick that the tests move by hand, so limits of 20
 * and 50 seconds pass at once, while short real sleeps let the other threads notice.
 * RecordingThread notes what was handled and on which thread, and can hold a handler at a gate or
 * make it wait for a reply. Some tests run the loop; in others a requester or the test itself
 * empties the queue.
 */
#include "zelk_dr1/session/message_thread.h"

#include "zelk_dr1/session/messages.h"

#include "platform/os/tick_count.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zdr {
namespace thread_tests {

// Atomic because waiting threads read it while the test moves it.
std::atomic<uint32_t> gTick{1000};
uint32_t testTick() { return gTick.load(); }

// The tick stands still unless a test moves it.
class ManualTick : public ::testing::Test {
protected:
    void SetUp() override { kxos::setTickSource(testTick); }
    void TearDown() override { kxos::setTickSource(nullptr); }
};

template <class F>
bool settles(F&& holds) {
    // Polls in real time for about 5 seconds at most, then asks once more, so the result is the
    // state at the end.
    for (int i = 0; i < 1000 && !holds(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return holds();
}

class RecordingThread : public MessageThread {
public:
    // The loop must end here: handleMessage uses the members below, and they are gone before the
    // base class destructor runs.
    ~RecordingThread() override { stopThread(); }
    int handleMessage(ThreadMessage& message) override {
        if (message.code == TM_FIND_HOST) {
            // Set before the wait, so that a test can tell when the loop is held. A promise gives
            // out its future once, so one object can take a single TM_FIND_HOST.
            inGate = true;
            gate.get_future().wait();
        }
        // A handler that waits for a reply on the loop's own thread, as a server's frame loop does.
        if (message.code == TM_FETCH_SCENE) {
            ThreadMessage reply;
            inNestedWait = true;
            // The ping goes into this object's own queue and is handled inside this wait, so it is
            // recorded before the TM_FETCH_SCENE that sent it.
            sendMessage(nestedError, reply, ConnectionId{}, TM_PING, 1, 0, 0, nullptr, 0, 1);
            inNestedWait = false;
        }
        // Taken after the nested wait, which calls this function again on the same thread; this
        // mutex is not recursive and would lock up.
        std::lock_guard<std::mutex> guard(lock);
        handled.push_back(message.code);
        threads.push_back(std::this_thread::get_id());
        return 0;
    }
    void onIdle() override { ++idles; }
    int isAborted() override { return aborted.load(); }
    void setSession(int32_t session) { sessionId_ = session; }
    std::vector<int32_t> codes() {
        std::lock_guard<std::mutex> guard(lock);
        return handled;
    }

    std::mutex lock;
    std::vector<int32_t> handled;
    std::vector<std::thread::id> threads;
    std::atomic<int> idles{0};
    std::atomic<int> aborted{0};
    // A TM_FIND_HOST holds its handler until the gate opens.
    std::promise<void> gate;
    std::atomic<bool> inGate{false};
    std::atomic<bool> inNestedWait{false};
    TsUtils::ErrorCode nestedError;
};

std::string text(const TsUtils::ErrorCode& error) { return error.toString().c_str(); }

TEST_F(ManualTick, AReplyIsMatchedByItsParamAndOthersAreHandledOnTheWaitingThreadInOrder) {
    RecordingThread thread;
    // No loop runs in this test, so the requester is the one thread that takes messages.
    auto requester = std::async(std::launch::async, [&] {
        TsUtils::ErrorCode error;
        ThreadMessage reply;
        thread.sendMessage(error, reply, ConnectionId{}, TM_DATA_REQUEST, 0, 0, 0, nullptr, 0, 1);
        return std::make_pair(std::string(error.isError() ? text(error) : ""), reply);
    });
    // The request itself, posted here, is the first message taken and handled.
    ASSERT_TRUE(settles([&] { return thread.codes().size() == 1; }));
    thread.postMessage(ConnectionId{}, TM_PING, 0, 0, 0, nullptr, 0);
    thread.postMessage(ConnectionId{}, TM_STATUS_TEXT, 1, 0, 0, nullptr, 0);
    // The asked code stands in param1, which makes this the reply. The two before it carry 0 and 1
    // there and go to the handler instead.
    thread.postMessage(ConnectionId{}, TM_REPLY_STATUS2, TM_DATA_REQUEST, 0, 0, nullptr, 0);
    const auto [error, reply] = requester.get();
    EXPECT_EQ(error, "");
    EXPECT_EQ(reply.code, TM_REPLY_STATUS2);
    EXPECT_EQ(thread.codes(), (std::vector<int32_t>{TM_DATA_REQUEST, TM_PING, TM_STATUS_TEXT}));
    // The test's own thread only posted, so its id must not turn up among those that handled.
    for (const auto id : thread.threads) EXPECT_NE(id, std::this_thread::get_id());
}

TEST_F(ManualTick, SilenceEndsTheWaitForAReplyButTrafficDoesNot) {
    RecordingThread thread;
    std::atomic<bool> done{false};
    auto requester = std::async(std::launch::async, [&] {
        TsUtils::ErrorCode error;
        ThreadMessage reply;
        thread.sendMessage(error, reply, ConnectionId{}, TM_GET_SCENE, 0, 0, 0, nullptr, 0, 1);
        done = true;
        return text(error);
    });
    ASSERT_TRUE(settles([&] { return thread.codes().size() == 1; }));
    // Unrelated messages, each after most of the limit: every one starts the wait anew.
    for (int i = 0; i < 3; ++i) {
        // Three steps of 40000 make 120000, far past the limit of 50000, but each stays below it
        // and the message that follows starts the count again.
        gTick += 40000;
        // Leaves the waiter time for a few 10 ms slices, so that a time-out that came too early
        // would show before the message arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        thread.postMessage(ConnectionId{}, TM_PING, 0, 0, 0, nullptr, 0);
        ASSERT_TRUE(settles([&] { return thread.codes().size() == size_t(2 + i); }));
        EXPECT_FALSE(done.load());
    }
    gTick += 50001;
    const std::string error = requester.get();
    EXPECT_NE(error.find("No response received for the specified timeout of 50000"), std::string::npos)
        << error;
}

TEST_F(ManualTick, AnAbortEndsEveryWait) {
    RecordingThread thread;
    auto waiting = std::async(std::launch::async, [&] {
        ThreadMessage message;
        TsUtils::ErrorCode error;
        // A time-out of 0 waits without limit, so nothing but a message or the abort can end this.
        const int taken = thread.getMessage(message, 0, error);
        return std::make_pair(taken, text(error));
    });
    // The waiter has to be waiting by now; if it came later, it would find the ping in the queue
    // and return 1.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    thread.aborted = 1;
    // The flag is already set, so the ping merely wakes the waiter, which sees the abort and
    // leaves the message in the queue.
    thread.postMessage(ConnectionId{}, TM_PING, 0, 0, 0, nullptr, 0);
    const auto [taken, error] = waiting.get();
    EXPECT_EQ(taken, 0);
    EXPECT_NE(error.find("Rendering aborted while waiting for network message"), std::string::npos) << error;

    TsUtils::ErrorCode sent;
    ThreadMessage reply;
    // Refused before anything is posted, as the flag is still set.
    thread.sendMessage(sent, reply, ConnectionId{}, TM_GET_SCENE, 0, 0, 0, nullptr, 0, 1);
    EXPECT_NE(text(sent).find("Rendering is currently aborted"), std::string::npos);
}

TEST_F(ManualTick, MessagesOfAForeignSessionAreRefusedAndNeverHandled) {
    RecordingThread thread;
    thread.setSession(7);
    const struct {
        int32_t session;
        int32_t direct;
        // Against session 7: a foreign message is refused, one of the same session is queued, and
        // a foreign direct one is handled at once.
        bool refused;
    } cases[] = {{5, 0, true}, {7, 0, false}, {5, 1, false}};
    for (const auto& c : cases) {
        NMMessage n;
        n.sessionId = c.session;
        n.direct = c.direct;
        n.code = TM_STATUS_TEXT;
        EXPECT_EQ(thread.onMessage(n), c.refused ? 2 : 0);
        ThreadMessage queued;
        TsUtils::ErrorCode error;
        if (c.direct != 0) {
            EXPECT_EQ(thread.codes().back(), TM_STATUS_TEXT);
            // A direct message leaves nothing in the queue, and with the tick standing still the
            // wait below would not run out.
            continue;
        }
        ASSERT_EQ(thread.getMessage(queued, 1, error), 1);
        // The message has the null connection id, so its refusal lands in this same queue, with
        // the refused code in param1.
        EXPECT_EQ(queued.code, c.refused ? TM_REPLY_REFUSED : TM_STATUS_TEXT);
        if (c.refused) {
            EXPECT_EQ(queued.param1, TM_STATUS_TEXT);
        }
    }
    EXPECT_EQ(thread.codes(), (std::vector<int32_t>{TM_STATUS_TEXT})) << "only the direct one was handled";
    thread.setSession(0);
    NMMessage any;
    any.sessionId = 99;
    any.code = TM_PING;
    // In session 0 no message is foreign, so 99 is let in and queued.
    EXPECT_EQ(thread.onMessage(any), 0);
    EXPECT_EQ(thread.queuedCount(), 1);
}

TEST_F(ManualTick, TheStopRecordEndsTheLoopAndLeavesWhatFollowsIt) {
    RecordingThread thread;
    thread.stopThread();
    EXPECT_FALSE(thread.running()) << "stopping a loop that does not run returns at once";
    thread.runThread();
    EXPECT_TRUE(thread.running());
    thread.postMessage(ConnectionId{}, TM_FIND_HOST, 0, 0, 0, nullptr, 0);
    ASSERT_TRUE(settles([&] { return thread.inGate.load(); }));
    auto stopping = std::async(std::launch::async, [&] { thread.stopThread(); });
    // The loop is held in its handler, so the one queued record is the stop. Waiting for it makes
    // sure that the ping is posted behind it.
    ASSERT_TRUE(settles([&] { return thread.queuedCount() == 1; }));
    thread.postMessage(ConnectionId{}, TM_PING, 0, 0, 0, nullptr, 0);
    thread.gate.set_value();
    stopping.get();
    EXPECT_FALSE(thread.running());
    // What is left is the ping: the loop ended at the stop record and did not look further.
    EXPECT_EQ(thread.queuedCount(), 1);
    EXPECT_EQ(thread.codes(), (std::vector<int32_t>{TM_FIND_HOST}));
    // The loop starts again and takes what was left.
    thread.runThread();
    ASSERT_TRUE(settles([&] { return thread.codes().size() == 2; }));
    thread.stopThread();
}

// A stop asked for while a handler waits for a reply on the loop's thread: the wait ends and the
// loop stops, instead of the wait handling the stop record like any message and the loop waiting on.
TEST_F(ManualTick, AStopDuringANestedWaitEndsTheWaitAndTheLoop) {
    RecordingThread thread;
    thread.runThread();
    thread.postMessage(ConnectionId{}, TM_FETCH_SCENE, 0, 0, 0, nullptr, 0);
    // Once the ping is recorded, the nested wait has nothing left to take and is waiting for a
    // reply.
    ASSERT_TRUE(settles([&] { return thread.inNestedWait.load() && thread.codes().size() == 1; }));
    auto stopping = std::async(std::launch::async, [&] { thread.stopThread(); });
    // A limited wait, since the future's destructor would block for good on a stop that does not
    // end.
    const bool stopped = stopping.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    if (!stopped) {  // free the test: the awaited reply, then another stop record
        thread.postMessage(ConnectionId{}, TM_DATA_RESULT, TM_PING, 0, 0, nullptr, 0);
        ASSERT_TRUE(settles([&] { return !thread.inNestedWait.load(); }));
        thread.postMessage(ConnectionId{}, TM_STOP_THREAD, 0, 0, 0, nullptr, 0);
    }
    stopping.get();
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(thread.running());
    EXPECT_FALSE(thread.inNestedWait.load());
    EXPECT_NE(text(thread.nestedError).find("stopping"), std::string::npos) << text(thread.nestedError);
    EXPECT_EQ(thread.codes(), (std::vector<int32_t>{TM_PING, TM_FETCH_SCENE}))
        << "the stop record is no message";
}

TEST_F(ManualTick, IdleComesAfterTwentySecondsOfSilenceAndAfterTwentySecondsOfTraffic) {
    RecordingThread thread;
    thread.runThread();
    // Gives the loop time to read its first tick. Real time passes here but the tick does not, so
    // no idle call is due.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(thread.idles.load(), 0);
    gTick += 20001;
    ASSERT_TRUE(settles([&] { return thread.idles.load() == 1; }));
    // Steady traffic: no silence ends a wait, yet the call comes once 20 s have passed.
    for (int i = 0; i < 5; ++i) {
        gTick += 5000;
        thread.postMessage(ConnectionId{}, TM_PING, 0, 0, 0, nullptr, 0);
        ASSERT_TRUE(settles([&] { return thread.codes().size() == size_t(i + 1); }));
    }
    // The fourth message comes exactly 20000 after the first idle call, which is not yet more than
    // the wait; the fifth comes at 25000 and brings the second call, just before it is handled.
    EXPECT_EQ(thread.idles.load(), 2);
    thread.stopThread();
}

TEST_F(ManualTick, RecordsAreReusedAcrossManyMessages) {
    RecordingThread thread;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 250; ++i) thread.postMessage(ConnectionId{}, TM_PING, i, 0, 0, nullptr, 0);
        ThreadMessage message;
        TsUtils::ErrorCode error;
        for (int i = 0; i < 250; ++i) {
            ASSERT_EQ(thread.getMessage(message, 1, error), 1);
            // The counter in param1 shows that messages come out in the order they went in, also
            // when their records are used again.
            EXPECT_EQ(message.param1, i);
        }
    }
    EXPECT_EQ(thread.queuedCount(), 0);
    // 750 messages went through, but no more than 250 were queued at a time.
    EXPECT_EQ(thread.storedRecords(), 250) << "spent records are taken again before the storage grows";
}

}  // namespace thread_tests
}  // namespace zdr
