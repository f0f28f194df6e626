/*
 * Checks when and in what order the main-thread executor runs functions. The test thread is the
 * main thread and pumps messages by hand with dispatchPendingMessages, so a queued function runs
 * at a chosen point. Functions append to a record that is then compared with the expected order.
 * Other threads merely post, so the record needs no lock.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "sources/VerrinLib/common/debug_logger.h"
#include "sources/VerrinLib/platform/windows/win_utils.h"
#include "sources/VerrinLib/thread/thread.h"
#include "sources/VerrinLib/lib.h"
#include "sources/VerrinLib/thread/thread_utils.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using Verrin::executeInMainThread;
using Verrin::ExecuteMainThread;
using Verrin::Thread;

class Executor : public ::testing::Test {
protected:
    // The executor of a library an earlier test keeps started is used and left running.
    void SetUp() override {
        ASSERT_TRUE(Verrin::isMainThread());
        // True when this fixture starts the executor, and so must stop it in TearDown.
        m_own = !Verrin::Lib::isStarted();
        if (m_own) Verrin::Detail::startThreadUtils();
    }
    void TearDown() override {
        // Functions left in the queues write to members of this fixture, so a round is pumped
        // while it still exists, even if the executor stays running for later tests.
        Verrin::Detail::dispatchPendingMessages();
        if (m_own) Verrin::Detail::stopThreadUtils();
    }
    bool m_own = false;
    std::vector<std::string> order;
};

TEST_F(Executor, OnTheMainThreadItRunsAtOnceUnlessAskedToQueue) {
    ASSERT_TRUE(Verrin::getExecuteInMainThreadImplWindow());
    void* window = Verrin::getExecuteInMainThreadImplWindow().native();
    EXPECT_EQ(kestrix::testing::utf8(Verrin::WinApi::Detail::windowTitle(window).value()),
              "");  // never given one
    EXPECT_TRUE(Verrin::WinApi::setWindowTitle(window, Verrin::String(u"Hidden")));
    EXPECT_EQ(kestrix::testing::utf8(Verrin::WinApi::Detail::windowTitle(window).value()), "Hidden");
    Verrin::WinApi::setWindowTitle(window, Verrin::String());  // the window may outlive the test
    // The address of a plain integer stands for a window that does not exist; both title calls
    // must refuse it.
    int stranger = 0;
    EXPECT_FALSE(Verrin::WinApi::setWindowTitle(&stranger, Verrin::String(u"x")));
    EXPECT_FALSE(Verrin::WinApi::Detail::windowTitle(&stranger).hasValue());
    // On the main thread, outside a drain and without flags, the function runs before the call
    // returns. AlwaysQueue further down leaves the record at one entry until the pump.
    EXPECT_TRUE(executeInMainThread([&] { order.push_back("now"); }));
    EXPECT_EQ(order, std::vector<std::string>{"now"});
    EXPECT_TRUE(executeInMainThread([&] { order.push_back("queued"); }, ExecuteMainThread::AlwaysQueue));
    EXPECT_EQ(order.size(), 1u);
    EXPECT_EQ(Verrin::Detail::dispatchPendingMessages(), 1);
    EXPECT_EQ(order, (std::vector<std::string>{"now", "queued"}));
}

TEST_F(Executor, InsideANormalDrainNormalWorkQueuesAndUrgentWorkRunsAtOnce) {
    executeInMainThread(
        [&] {
            order.push_back("first");
            // The normal drain is running, so this plain call is queued although it comes from the
            // main thread. It lands behind "second", which was queued before the pump began.
            executeInMainThread([&] { order.push_back("behind"); });
            // Urgent lifts the restriction inside a drain, so this runs inline, between "first"
            // and "first done".
            executeInMainThread([&] { order.push_back("urgent"); }, ExecuteMainThread::Urgent);
            order.push_back("first done");
        },
        ExecuteMainThread::AlwaysQueue);
    executeInMainThread([&] { order.push_back("second"); }, ExecuteMainThread::AlwaysQueue);
    // One round is enough, since the drain goes on until the queue is empty, including what its
    // functions add.
    Verrin::Detail::dispatchPendingMessages();
    EXPECT_EQ(order, (std::vector<std::string>{"first", "urgent", "first done", "second", "behind"}));
}

TEST_F(Executor, ANestedLoopDefersTheNormalQueueButRunsTheUrgentOne) {
    executeInMainThread(
        [&] {
            order.push_back("outer");
            executeInMainThread([&] { order.push_back("normal"); }, ExecuteMainThread::AlwaysQueue);
            // Urgent alone would run inline here; with AlwaysQueue the function has to travel
            // through the urgent queue and its message.
            executeInMainThread(
                [&] { order.push_back("urgent"); },
                Verrin::Flags<ExecuteMainThread>(ExecuteMainThread::AlwaysQueue) | ExecuteMainThread::Urgent);
            // Two messages wait here. The normal one arrives at depth 2 and runs nothing, the
            // urgent one drains its queue, and "normal" is left for the outer drain once this
            // function returns.
            Verrin::Detail::dispatchPendingMessages();  // a modal loop inside a queued function
            order.push_back("outer done");
        },
        ExecuteMainThread::AlwaysQueue);
    // The spare rounds would show a function that ran twice.
    for (int i = 0; i < 3; ++i) Verrin::Detail::dispatchPendingMessages();
    EXPECT_EQ(order, (std::vector<std::string>{"outer", "urgent", "outer done", "normal"}));
}

TEST_F(Executor, ThreePostsFromAnotherThreadMakeOneMessageAndRunInOrder) {
    const int fd = Verrin::Detail::messageQueueFd(Verrin::getThreadId());
    // Nothing is queued yet, so the descriptor must not be readable; otherwise the later poll
    // would prove nothing.
    pollfd idle{fd, POLLIN, 0};
    EXPECT_EQ(::poll(&idle, 1, 0), 0);
    // "a" posts the message and marks the queue as posted; "b" and "c" find the mark and are just
    // appended. The join makes sure all three are in before the pump.
    Thread poster([&] {
        for (const char* name : {"a", "b", "c"})
            EXPECT_TRUE(executeInMainThread([&, name] { order.push_back(name); }));
    });
    ASSERT_TRUE(poster.join());
    pollfd ready{fd, POLLIN, 0};
    EXPECT_EQ(::poll(&ready, 1, 0), 1);  // the queue's descriptor tells the loop
    EXPECT_EQ(Verrin::Detail::dispatchPendingMessages(), 1);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
    pollfd drained{fd, POLLIN, 0};
    EXPECT_EQ(::poll(&drained, 1, 0), 0);
}

TEST_F(Executor, AThrowingFunctionIsReportedAndTheQueueRunsOn) {
    // Static so that the handler, which captures nothing, can reach it; cleared below because it
    // outlives a repeated run of the test.
    static std::vector<std::string> reports;
    reports.clear();
    Verrin::DebugLogger::Handler previous = Verrin::DebugLogger::setHandler(Verrin::DebugLogger::Handler(
        [](const Verrin::DebugLogger::Message& m) { reports.push_back(kestrix::testing::utf8(m.text)); }));
    executeInMainThread([] { throw std::runtime_error("bad"); }, ExecuteMainThread::AlwaysQueue);
    executeInMainThread([&] { order.push_back("after"); }, ExecuteMainThread::AlwaysQueue);
    Verrin::Detail::dispatchPendingMessages();
    // An int is not a std::exception, so this goes through the catch-all branch and its different
    // text.
    executeInMainThread([] { throw 3; }, ExecuteMainThread::AlwaysQueue);
    Verrin::Detail::dispatchPendingMessages();
    // Later work still runs at once and in later drains.
    executeInMainThread([&] { order.push_back("at once"); });
    executeInMainThread([&] { order.push_back("later"); }, ExecuteMainThread::AlwaysQueue);
    EXPECT_EQ(Verrin::Detail::dispatchPendingMessages(), 1);
    // Put back before the fatal assertion on the count, which would leave the test early.
    Verrin::DebugLogger::setHandler(previous);
    EXPECT_EQ(order, (std::vector<std::string>{"after", "at once", "later"}));
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NE(reports[0].find("bad"), std::string::npos);
    EXPECT_NE(reports[1].find("Unknown exception"), std::string::npos);
}

TEST_F(Executor, ASecondClassOfTheNameGetsACounter) {
    // The test stops and restarts the executor, which it may not do to one that belongs to a
    // started library.
    if (!m_own) GTEST_SKIP() << kestrix::testing::kLibraryStartedEarlier;
    Verrin::WinApi::ModuleHandle module =
        Verrin::WinApi::getModuleHandle(reinterpret_cast<const void*>(&Verrin::Detail::startThreadUtils));
    // The running executor has registered the plain name in this module, so the first free name
    // carries a 0; after the stop the plain name is free again.
    EXPECT_EQ(kestrix::testing::utf8(Verrin::WinApi::Detail::makeUniqueWindowClassName(
                  module, Verrin::String(u"RenderVerrinHiddenGlobalWindow"))),
              "RenderVerrinHiddenGlobalWindow0");
    Verrin::Detail::stopThreadUtils();
    EXPECT_FALSE(Verrin::getExecuteInMainThreadImplWindow());
    EXPECT_EQ(kestrix::testing::utf8(Verrin::WinApi::Detail::makeUniqueWindowClassName(
                  module, Verrin::String(u"RenderVerrinHiddenGlobalWindow"))),
              "RenderVerrinHiddenGlobalWindow");
    // Posting without a window fails and keeps the function; the next start and call post it.
    EXPECT_FALSE(executeInMainThread([&] { order.push_back("kept"); }, ExecuteMainThread::AlwaysQueue));
    Verrin::Detail::startThreadUtils();
    // The queue now holds "kept" and "next" under one message, and the drain runs them in that
    // order.
    EXPECT_TRUE(executeInMainThread([&] { order.push_back("next"); }, ExecuteMainThread::AlwaysQueue));
    Verrin::Detail::dispatchPendingMessages();
    EXPECT_EQ(order, (std::vector<std::string>{"kept", "next"}));
}

// Bounded by VERRIN_STRESS_SECONDS (1 by default): many threads post while the main thread
// pumps with nested loops and some functions throw; each function runs once, in its poster's
// order, and nothing wedges.
TEST_F(Executor, ManyPostersAndNestedPumpsRunEveryFunctionOnceInOrder) {
    const char* given = std::getenv("VERRIN_STRESS_SECONDS");
    const double seconds = given ? std::atof(given) : 1.0;
    constexpr int kPosters = 6;
    std::atomic<bool> stop{false};
    // Poster p uses slot 2p for normal and 2p + 1 for urgent work: poster 2 has slots 4 and 5. The
    // two queues may overtake each other, so order is checked within a slot.
    std::vector<std::vector<int>> runs(kPosters *
                                       2);  // per poster and queue, touched on the main thread only
    std::atomic<int> posted[kPosters * 2] = {};
    std::atomic<int> outstanding{0};  // posted, not yet run: posters wait above a bound
    Verrin::DebugLogger::Handler previous = Verrin::DebugLogger::setHandler(
        Verrin::DebugLogger::Handler([](const Verrin::DebugLogger::Message&) {}));
    std::vector<Thread> posters;
    for (int p = 0; p < kPosters; ++p)
        posters.emplace_back([&, p] {
            for (int i = 0; !stop; ++i) {
                const bool urgent = i % 3 == 0;
                const int slot = p * 2 + urgent;
                while (outstanding > 256 && !stop) Verrin::yield();
                // The number of this function within its slot; just one poster writes a slot, so
                // numbers follow posting order.
                const int n = posted[slot]++;
                ++outstanding;
                executeInMainThread(
                    [&, slot, n] {
                        --outstanding;
                        // Recorded before the nested pump and the throw: the pump may run later
                        // functions of the same urgent slot, and a throw would skip the record.
                        runs[slot].push_back(n);
                        if (n % 97 == 0) Verrin::Detail::dispatchPendingMessages();  // nested loop
                        if (n % 89 == 0) throw std::runtime_error("thrown on purpose");
                    },
                    urgent ? Verrin::Flags<ExecuteMainThread>(ExecuteMainThread::Urgent)
                           : Verrin::Flags<ExecuteMainThread>());
                if (i % 64 == 0) Verrin::yield();
            }
        });
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        pollfd ready{Verrin::Detail::messageQueueFd(Verrin::getThreadId()), POLLIN, 0};
        ::poll(&ready, 1, 5);
        Verrin::Detail::dispatchPendingMessages();
    }
    // Posters held at the bound also watch this flag, so they can be joined although nothing is
    // pumped meanwhile. After the joins the posted counts are final.
    stop = true;
    for (Thread& t : posters) ASSERT_TRUE(t.join());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto allRan = [&] {
        for (int s = 0; s < kPosters * 2; ++s)
            if (int(runs[s].size()) != posted[s]) return false;
        return true;
    };
    while (!allRan() && std::chrono::steady_clock::now() < deadline)
        Verrin::Detail::dispatchPendingMessages();
    Verrin::DebugLogger::setHandler(previous);
    ASSERT_TRUE(allRan()) << "the executor wedged";
    int total = 0;
    for (int s = 0; s < kPosters * 2; ++s) {
        // Slot contents of exactly 0, 1, 2 and so on rule out a lost, repeated or reordered
        // function.
        for (int i = 0; i < int(runs[s].size()); ++i) ASSERT_EQ(runs[s][i], i) << "queue slot " << s;
        total += int(runs[s].size());
    }
    EXPECT_GT(total, kPosters);
}

}  // namespace

namespace {

// A loop inside a queued function that finds more normal work queued is not woken again and
// again for it: the outer drain runs it once the function returns.
TEST_F(Executor, ANestedLoopIsNotWokenAgainForDeferredNormalWork) {
    // Messages handled by each nested round. The first takes the message for "deferred" at depth 2
    // and leaves the queue marked as posted, so no further message comes: 1, 0, 0.
    std::vector<int> nestedDispatches;
    executeInMainThread(
        [&] {
            executeInMainThread([&] { order.push_back("deferred"); }, ExecuteMainThread::AlwaysQueue);
            for (int i = 0; i < 3; ++i) nestedDispatches.push_back(Verrin::Detail::dispatchPendingMessages());
            order.push_back("outer done");
        },
        ExecuteMainThread::AlwaysQueue);
    EXPECT_EQ(Verrin::Detail::dispatchPendingMessages(), 1);
    EXPECT_EQ(nestedDispatches, (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(order, (std::vector<std::string>{"outer done", "deferred"}));
    // Later work is announced again.
    executeInMainThread([&] { order.push_back("later"); }, ExecuteMainThread::AlwaysQueue);
    // The outer drain cleared the mark when it ended, so this function got a message of its own.
    EXPECT_EQ(Verrin::Detail::dispatchPendingMessages(), 1);
    EXPECT_EQ(order.back(), "later");
}

TEST(MessageQueue, AnEndedThreadsQueueAndItsDescriptorAreFreed) {
    int fd = -1;
    Thread thread([&] {
        // Asking for the descriptor gives this thread a message queue, which must go when the
        // thread ends.
        fd = Verrin::Detail::messageQueueFd(Verrin::getThreadId());
        Verrin::Detail::dispatchPendingMessages();
    });
    ASSERT_TRUE(thread.join());
    ASSERT_GE(fd, 0);
    errno = 0;
    // The join is over, so the number must no longer name an open descriptor; EBADF tells this
    // from other failures.
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
}

}  // namespace
