/*
 * Checks the order of calls in a CallbackList and how the handles returned by add() end a
 * registration: by reset, by destruction, after a move, or not at all once released. Further tests
 * cover a handle that outlives its list, a callback that throws, and a callback that uses the list
 * calling it.
 */
#include "sources/VerrinLib/common/callback_list.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Verrin::CallbackLifetime;
using Verrin::CallbackList;

TEST(CallbackList, CallsInIdOrderAndLifetimesRemove) {
    std::vector<std::string> calls;
    CallbackList<int> list;
    CallbackLifetime a = list.add([&](int v) { calls.push_back("a" + std::to_string(v)); });
    CallbackLifetime b = list.add([&](int v) { calls.push_back("b" + std::to_string(v)); });
    list.notify(1);
    a.reset();
    CallbackLifetime c = list.add([&](int v) { calls.push_back("c" + std::to_string(v)); });
    list.notify(2);
    // The callback a is gone before the second round, and c takes the next id after b, so the
    // value 2 reaches b first and then c.
    EXPECT_EQ(calls, (std::vector<std::string>{"a1", "b1", "b2", "c2"}));
    EXPECT_FALSE(a.isActive());
    a.reset();  // once only
    CallbackLifetime moved = std::move(b);
    EXPECT_FALSE(b.isActive());
    { CallbackLifetime gone = std::move(moved); }
    // The registration of b moved on to gone, whose destructor removed it, so only c is left to be
    // called.
    calls.clear();
    list.notify(3);
    EXPECT_EQ(calls, std::vector<std::string>{"c3"});
    c.release();  // kept for the list's life
    list.notify(4);
    EXPECT_EQ(calls.back(), "c4");
    EXPECT_FALSE(list.empty());
}

TEST(CallbackList, ALifetimeOutlivingItsListDoesNothing) {
    CallbackLifetime lifetime;
    {
        CallbackList<> list;
        lifetime = list.add([] {});
    }
    // Active means that the handle still holds its function, not that the list exists. The
    // function keeps only a weak pointer, so reset() finds the data gone and removes nothing.
    EXPECT_TRUE(lifetime.isActive());
    lifetime.reset();
    EXPECT_FALSE(lifetime.isActive());
}

TEST(CallbackList, ACallbackThatThrowsLeavesTheListUsable) {
    CallbackList<> list;
    CallbackLifetime thrower = list.add([] { throw std::runtime_error("callback failed"); });
    // The exception unwinds notify(), which clears the notifying thread's id on the way out. If
    // the id stayed set, the next use on this thread would abort.
    EXPECT_THROW(list.notify(), std::runtime_error);
    // The same thread may use the list again.
    EXPECT_FALSE(list.empty());
    thrower.reset();
    int calls = 0;
    CallbackLifetime counter = list.add([&] { ++calls; });
    list.notify();
    EXPECT_EQ(calls, 1);
}

TEST(CallbackListDeathTest, ACallbackUsingItsOwnListIsCaught) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The inner add() is stopped by the thread id check before it waits for the mutex, so the
    // child ends with the message instead of hanging.
    EXPECT_DEATH(
        {
            CallbackList<> list;
            std::optional<CallbackLifetime> inner;
            CallbackLifetime outer = list.add([&] { inner.emplace(list.add([] {})); });
            list.notify();
        },
        "a callback used the list that is calling it");
}

}  // namespace
