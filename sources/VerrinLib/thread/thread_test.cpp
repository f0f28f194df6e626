#include "sources/VerrinLib/thread/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/thread/locks.h"
#include "sources/VerrinLib/thread/thread_utils.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::utf8;
using Verrin::String;
using Verrin::Thread;

TEST(Thread, JoinWaitsTimesOutOrFindsNothing) {
    Verrin::Semaphore release;
    std::atomic<bool> ran{false};
    Thread thread([&] {
        release.passOrWait(0);
        ran = true;
    });
    EXPECT_TRUE(thread.isJoinable());
    EXPECT_FALSE(thread.join(int64_t(0)));   // running: at once, and kept
    EXPECT_FALSE(thread.join(int64_t(-1)));  // not "no limit": -1 does not wait
    EXPECT_FALSE(thread.join(int64_t(30)));  // waits that long
    EXPECT_TRUE(thread.isJoinable());
    release.signal();
    EXPECT_TRUE(thread.join());
    EXPECT_TRUE(ran);
    EXPECT_FALSE(thread.isJoinable());
    EXPECT_FALSE(thread.join());  // owns nothing
}

TEST(Thread, TimeOutsAreClampedNeverTruncated) {
    struct Case {
        Verrin::Optional<int64_t> timeout;
        uint32_t wait;
    };
    const Case cases[] = {
        {{}, 0xFFFFFFFFu},
        {int64_t(-1), 0},
        {int64_t(0), 0},
        {int64_t(1), 1},
        {int64_t(0xFFFFFFFDu), 0xFFFFFFFDu},
        {int64_t(0xFFFFFFFFu), 0xFFFFFFFEu},
        {int64_t(1) << 32, 0xFFFFFFFEu},
        {INT64_MIN, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Verrin::Detail::systemWaitMilliseconds(c.timeout), c.wait);
}

TEST(Thread, NamesStackAndDetach) {
    const String longName(u"A_forty_character_thread_name_for_tests!");
    ASSERT_EQ(longName.length(), 40);
    String seen, unnamed, own;
    Thread named(Thread::Params{longName, 256 * 1024}, [&] { seen = Verrin::getThreadName().value(); });
    ASSERT_TRUE(named.join());
    EXPECT_EQ(utf8(seen), utf8(longName));
    const String programName = Verrin::getThreadName().value();  // the system's name of this thread
    Thread plain([&] { unnamed = Verrin::getThreadName().value(); });
    ASSERT_TRUE(plain.join());
    EXPECT_EQ(utf8(unnamed), utf8(programName).substr(0, 15));  // inherited from the starting thread

    std::atomic<bool> done{false};
    Verrin::Semaphore go;
    Thread loose([&] {
        go.passOrWait(0);
        done = true;
    });
    loose.detach();
    EXPECT_FALSE(loose.isJoinable());
    go.signal();
    while (!done) Verrin::yield();

    Thread moved = Thread([] {});
    Thread target;
    target = std::move(moved);
    EXPECT_FALSE(moved.isJoinable());
    EXPECT_TRUE(target.join());
}

TEST(Thread, AThreadTheSystemRefusesIsAnException) {
    Verrin::Detail::failNextThreadStartsForTesting(1);
    bool ran = false;
    const std::u16string message = kestrix::testing::messageOf([&] { Thread thread([&] { ran = true; }); });
    EXPECT_EQ(message.substr(0, 30), u"The thread could not be starte");
    EXPECT_FALSE(ran);
    Thread next([&] { ran = true; });  // only the one refused
    EXPECT_TRUE(next.join());
    EXPECT_TRUE(ran);
}

TEST(ThreadDeathTest, AJoinableThreadDestroyedOrAStdExceptionEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Verrin::Semaphore never;
            Thread thread([&] { never.passOrWait(0); });
        },
        "");
    EXPECT_DEATH(
        {
            Thread thread([] { throw Verrin::Exception(u"escaped"); });
            thread.join();
        },
        "");
}

TEST(Thread, AnExceptionOfAnotherKindJustEndsTheThread) {
    bool after = false;
    Thread thread([] { throw 7; });
    EXPECT_TRUE(thread.join());
    Thread next([&] { after = true; });
    EXPECT_TRUE(next.join());
    EXPECT_TRUE(after);
}

}  // namespace
