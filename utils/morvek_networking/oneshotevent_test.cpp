/*
 * Exercises shared events, handler answers, the record cache and multiple waits through the public
 * event calls. The cache test depends on process-wide state: it moves the library state from 0 to
 * 1 and back, and it counts on no cache record being in use when it starts. The threaded tests
 * join their setter before the events it uses go out of scope.
 */
#include "utils/morvek_networking/include/morvek_networking/oneshotevent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <thread>
#include <vector>

#include "utils/morvek_networking/include/morvek_networking_private/event_setup.h"
#include "utils/morvek_networking/test_waits.h"

namespace Morvek {
namespace {

using Networking::TestWatchdog;

TEST(OneShotEvent, CopiesShareOneEventThatOutlivesTheOriginal) {
    TestWatchdog watchdog(30, "copies");
    auto* original = new OneShotEvent;
    OneShotEvent copy(*original);
    EXPECT_FALSE(copy.check());
    EXPECT_TRUE(original->set());
    EXPECT_TRUE(copy.check());
    EXPECT_TRUE(copy.reset());
    EXPECT_FALSE(original->check());
    delete original;
    // The original is gone by now, so this set and wait work on an event kept alive by the copy's
    // share alone.
    std::thread setter([&] { copy.set(); });
    EXPECT_TRUE(copy.wait());
    setter.join();
    // Returns at once because the wait above left the manual-reset event signalled; the reset half
    // is what the next check sees.
    EXPECT_TRUE(copy.waitAndReset());
    EXPECT_FALSE(copy.check());
    // A copy has a notify record without a handler.
    OneShotEventNotifyHandler handler = nullptr;
    void* user = &handler;
    EXPECT_TRUE(copy.getInstalledNotifyHandler(&handler, &user));
    EXPECT_EQ(handler, nullptr);
    OneShotEvent plain;
    EXPECT_FALSE(plain.getInstalledNotifyHandler(&handler, &user));
}

TEST(OneShotEvent, NotifyHandlersDecideEachOperation) {
    TestWatchdog watchdog(30, "a handler's skip still waited");
    struct Log {
        std::vector<int> types;
        int32_t answer = kOneShotSkipFalse;
    } log;
    auto handler = [](const OneShotEvent*, OneShotEventNotifyType type, void* user) -> int32_t {
        auto* l = static_cast<Log*>(user);
        // Logged before answering, so skipped operations appear in the list too.
        l->types.push_back(type);
        return l->answer;
    };
    {
        OneShotEvent event;
        Err err;
        ASSERT_TRUE(event.installNotifyHandler(err, handler, &log));
        EXPECT_FALSE(event.installNotifyHandler(err, handler, &log));
        EXPECT_EQ(err.getCode(), ErrCode::kAlreadyDone);
        // Never set, yet wait returns at once.
        EXPECT_FALSE(event.wait());
        EXPECT_FALSE(event.set());
        log.answer = 0;  // skip, report true
        EXPECT_TRUE(event.waitAndReset());
        EXPECT_TRUE(event.check());
        log.answer = kOneShotProceed;
        // The earlier set was skipped by the handler and did not reach the event, so the real
        // state is still unsignalled.
        EXPECT_FALSE(event.check());
        EXPECT_TRUE(event.set());
        EXPECT_TRUE(event.check());
    }
    // The final entry comes from the destructor at the end of the block, which is why the log is
    // declared outside it.
    EXPECT_EQ(log.types, (std::vector<int>{kOneShotWait, kOneShotSet, kOneShotWaitAndReset, kOneShotCheck,
                                           kOneShotCheck, kOneShotSet, kOneShotCheck, kOneShotDestroy}));
}

TEST(OneShotEvent, TheCacheHoldsSixSlabsOf64AndThe385thEventOwnsItsHandle) {
    ASSERT_TRUE(Networking::changeLibraryState(0, 1));
    // 6 * 64 + 1, one more than the cache can hold.
    constexpr int kCount = 385;
    // Raw storage, so construction and destruction are explicit and the operator delete at the end
    // frees memory without running destructors.
    auto* storage = static_cast<OneShotEvent*>(::operator new(sizeof(OneShotEvent) * kCount));
    OneShotEvent::constructMultiple(storage, kCount);
    int fromCache = 0;
    for (int i = 0; i < kCount - 1; ++i) fromCache += Networking::oneShotEventFromCacheForTesting(storage[i]);
    EXPECT_EQ(fromCache, kCount - 1);
    EXPECT_FALSE(Networking::oneShotEventFromCacheForTesting(storage[kCount - 1]));
    // A cache event comes back unsignalled to its next user.
    storage[0].set();
    OneShotEvent::destructMultiple(storage, kCount);
    // Takes the lowest free slot, the one storage[0] had while it was signalled.
    OneShotEvent again;
    EXPECT_TRUE(Networking::oneShotEventFromCacheForTesting(again));
    EXPECT_FALSE(again.check());
    ASSERT_TRUE(Networking::changeLibraryState(1, 0));
    OneShotEvent outside;
    EXPECT_FALSE(Networking::oneShotEventFromCacheForTesting(outside));
    OneShotEvent::destructMultiple(nullptr, 3);
    ::operator delete(storage);
}

TEST(OneShotEvent, WaitMultipleWaitsForEachInTurn) {
    TestWatchdog watchdog(30, "waitMultiple");
    OneShotEvent events[3];
    std::atomic<int> setCount{0};
    std::thread setter([&] {
        // Set in reverse, so the event that is waited for first is signalled last and the count
        // must already be 3 when the wait returns.
        for (int i = 2; i >= 0; --i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // Counted before the set: the wait may return the moment the last one is set.
            ++setCount;
            events[i].set();
        }
    });
    OneShotEvent::waitMultiple(events, 3);
    EXPECT_EQ(setCount.load(), 3);
    setter.join();
}

}  // namespace
}  // namespace Morvek
