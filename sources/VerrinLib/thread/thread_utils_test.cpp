/*
 * Compares the thread layer's free functions with what can be read by other means: ids taken on a
 * second thread, the platform's processor count, a steady clock and the floating-point control
 * register. The main thread id and the message box hook belong to the whole process, so the tests
 * that change them put them back. Worker threads write to locals by reference, and join comes
 * before those locals are read.
 */
#include "sources/VerrinLib/thread/thread_utils.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/os/usable_processors.h"
#include "sources/VerrinLib/thread/locks.h"
#include "sources/VerrinLib/thread/thread.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::utf8;
using Verrin::String;
using Verrin::Thread;

TEST(ThreadUtils, TheMainThreadIsTheLoadingThreadUntilMoved) {
    // The tests' program loads the library on its main thread, before any start-up.
    EXPECT_TRUE(Verrin::isMainThread());
    EXPECT_EQ(Verrin::getMainThreadId(), Verrin::getThreadId());
    uint32_t other = 0;
    bool otherIsMain = true;
    Thread thread([&] {
        other = Verrin::getThreadId();
        otherIsMain = Verrin::isMainThread();
    });
    ASSERT_TRUE(thread.join());
    EXPECT_NE(other, Verrin::getMainThreadId());
    EXPECT_FALSE(otherIsMain);
    // Kept because mover makes itself the main thread and then ends; the reset below, run on this
    // thread, must give the same id back.
    const uint32_t main = Verrin::getMainThreadId();
    Thread mover([] { Verrin::resetMainThreadId(); });
    ASSERT_TRUE(mover.join());
    EXPECT_FALSE(Verrin::isMainThread());
    Verrin::resetMainThreadId();
    EXPECT_EQ(Verrin::getMainThreadId(), main);
}

TEST(ThreadUtils, ProcessorsPlacementSleepAndFloats) {
    EXPECT_EQ(Verrin::getLogicalProcessorCount(), kxos::usableProcessorCount());
    std::vector<Thread> threads;
    Verrin::Stack<Verrin::ThreadHandle> handles;
    // Keeps the three threads alive while they are placed and looked up; one signal each lets them
    // end.
    Verrin::Semaphore release;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&] { release.passOrWait(0); });
        handles.add(threads.back().handle());
    }
    Verrin::assignThreadsToProcessors(handles);
    const int32_t perGroup = Verrin::getLogicalProcessorCount();
    for (int i = 0; i < 3; ++i) {
        // Values that no placement here is expected to give, so a lookup that leaves them
        // unwritten fails.
        uint16_t group = 9;
        uint32_t ideal = 99;
        ASSERT_TRUE(Verrin::Detail::threadPlacement(handles[i], group, ideal));
        EXPECT_EQ(group, 0);
        // On two processors the third thread wraps round: 2 % 2 is processor 0.
        EXPECT_EQ(ideal, uint32_t(perGroup >= 3 ? i : i % perGroup));
    }
    for (int i = 0; i < 3; ++i) release.signal();
    for (Thread& t : threads) EXPECT_TRUE(t.join());

    const auto start = std::chrono::steady_clock::now();
    Verrin::sleep(0);
    Verrin::sleep(-5);
    Verrin::sleep(INT64_MIN);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    Verrin::sleep(3);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3));

    const unsigned before = _mm_getcsr();
    unsigned inThread = 0;
    Thread floats([&] {
        Verrin::threadSetupFloats();
        inThread = _mm_getcsr();
    });
    ASSERT_TRUE(floats.join());
    EXPECT_EQ(inThread & 0x8040u, 0x8040u);
    EXPECT_EQ(inThread & ~0x8040u, before & ~0x8040u);  // the other bits stay
    EXPECT_EQ(_mm_getcsr(), before);                    // only the calling thread's
}

// At namespace scope because the hook is a plain function pointer, so its lambda cannot capture a
// local.
std::vector<std::string> g_boxes;

TEST(ThreadUtils, TheCriticalErrorBoxGoesThroughItsHook) {
    g_boxes.clear();
    auto previous = Verrin::Detail::setMessageBoxHook([](const String& caption, const String& text) {
        g_boxes.push_back(utf8(caption) + "|" + utf8(text));
    });
    Verrin::showCriticalErrorMessage(u"Verrin", u"Something failed");
    Verrin::Detail::setMessageBoxHook(previous);
    EXPECT_EQ(g_boxes, std::vector<std::string>{"Verrin|Something failed"});
    // The previous hook is back, so this call takes the default way and its headless output can be
    // captured.
    testing::internal::CaptureStderr();
    Verrin::showCriticalErrorMessage(u"Caption", u"Text");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Caption: Text\n");
}

}  // namespace
