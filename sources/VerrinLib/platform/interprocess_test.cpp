/*
 * Checks the named event and mutex within one process and against a second one. The second process
 * is a helper program started by peer(), which takes its commands as arguments and is followed
 * through its output and exit code. Each test with a peer waits for its end or for a line it
 * prints before testing the shared object, so no result depends on timing.
 */
#include "sources/VerrinLib/platform/interprocess.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sources/VerrinLib/platform/child_process.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::messageOf;
using kestrix::testing::utf8;
using Verrin::ChildProcess;
using Verrin::ExecutionFlag;
using Verrin::InterprocessEvent;
using Verrin::InterprocessMutex;
using Verrin::String;
using Mode = Verrin::InterprocessEvent::Mode;

// Other checkouts run these tests on the same machine at the same time: names carry the pid.
String uniqueName(const char* stem) {
    return String::fromUtf8((std::string(stem) + std::to_string(::getpid())).c_str(), '?');
}

// A peer process running the test child's commands, its output captured.
ChildProcess peer(std::initializer_list<std::string> args, Verrin::Flags<ExecutionFlag> flags) {
    std::vector<String> list;
    for (const std::string& a : args) list.push_back(String::fromUtf8(a.c_str(), '?'));
    auto child =
        ChildProcess::start(Verrin::Io::Path(String::fromUtf8(KESTRIX_TEST_CHILD, '?')),
                            Verrin::ArrayView<const String>(list.data(), int64_t(list.size())), flags);
    if (!child) ADD_FAILURE() << utf8(child.error());
    return std::move(child.value());
}

// Linux shows POSIX shared memory as files in /dev/shm, so a look there tells whether an event
// still exists without opening it, which could create it.
bool segmentExists(const String& name) {
    return std::filesystem::exists("/dev/shm/" + utf8(Verrin::Detail::interprocessKey(name)));
}

TEST(InterprocessEvent, NamesOfOneToThirtyCharacters) {
    const std::u16string refused = u"Could not create InterprocessEvent (name is too short or long).";
    EXPECT_EQ(messageOf([] { InterprocessEvent(String(), Mode::OpenOrCreate); }), refused);
    EXPECT_EQ(
        messageOf([] { InterprocessEvent(String(std::u16string(31, u'n').c_str()), Mode::OpenOrCreate); }),
        refused);
    // The stem is filled up to what the pid leaves: a pid of 5 digits gets 25 letters, 30
    // characters in all. The empty message means that nothing was thrown.
    const String thirty = uniqueName(std::string(30 - std::to_string(::getpid()).size(), 'n').c_str());
    EXPECT_EQ(messageOf([&] { InterprocessEvent(thirty, Mode::OpenOrCreate); }), u"");
}

TEST(InterprocessEvent, CreateAndOpenRequireTheirState) {
    // The space and the slash are both replaced in the key, so the test also covers names that
    // need the appended hash.
    const String name = uniqueName("k102 event/");
    EXPECT_EQ(utf8(String::fromUtf16(messageOf([&] { InterprocessEvent(name, Mode::Open); }).c_str(), '?')),
              "InterprocessEvent \"" + utf8(name) + "\" does not exist.");
    // The failed open left nothing behind.
    EXPECT_FALSE(segmentExists(name));
    {
        InterprocessEvent first(name, Mode::Create);
        EXPECT_TRUE(segmentExists(name));
        EXPECT_EQ(
            utf8(String::fromUtf16(messageOf([&] { InterprocessEvent(name, Mode::Create); }).c_str(), '?')),
            "InterprocessEvent \"" + utf8(name) + "\" already exists.");
        // This open also shows that the refused Create above did not remove the event that first
        // still uses.
        InterprocessEvent opened(name, Mode::Open);
        opened.set();
        // Both objects stand for one event, so first sees what opened has set. This wait takes the
        // signal, and the next look finds none.
        EXPECT_TRUE(first.wait(0));
        // Negative time-outs look once, never wait without a limit.
        EXPECT_FALSE(first.wait(0));
        EXPECT_FALSE(first.wait(-1));
        // A name differing only in a replaced character is another event.
        EXPECT_NE(utf8(Verrin::Detail::interprocessKey(uniqueName("k102_event_"))),
                  utf8(Verrin::Detail::interprocessKey(name)));
    }
    // The last user removed it.
    EXPECT_FALSE(segmentExists(name));
}

TEST(InterprocessEvent, SetByAnotherProcess) {
    const String name = uniqueName("k102set");
    InterprocessEvent event(name, Mode::Create);
    ChildProcess child = peer({"set", utf8(name)}, ExecutionFlag::CaptureStdOut);
    const auto result = child.wait();
    EXPECT_EQ(utf8(result.errorMessage), "") << utf8(result.stdOut.valueOr(String()));
    // The peer has already ended, so the signal was given before this wait began and must have
    // been kept for it.
    EXPECT_TRUE(event.wait(5000));
    EXPECT_FALSE(event.wait(0));
}

TEST(InterprocessEvent, AKilledCreatorLeavesNoStaleEvent) {
    const String name = uniqueName("k102stale");
    ChildProcess child = peer({"event", utf8(name), "signal", "9"}, ExecutionFlag::CaptureStdOut);
    const auto result = child.wait();
    EXPECT_EQ(utf8(*result.stdOut), "created\n");
    // 137 is 128 + 9, the usual exit code for an end by signal 9. Such an end runs no destructors,
    // so the peer could not remove its event itself.
    EXPECT_EQ(*result.exitCode, 137);
    EXPECT_EQ(messageOf([&] { InterprocessEvent(name, Mode::Create); }), u"");
}

TEST(InterprocessMutex, HeldByAnotherProcess) {
    // The empty name leaves two spaces in the message. The braces matter: with parentheses the
    // statement would declare a function and construct nothing.
    EXPECT_EQ(messageOf([] { InterprocessMutex unnamed{String()}; }), u"Creating mutex  failed!");
    const String name = uniqueName("k102 mutex/");
    ChildProcess child =
        peer({"mutex", utf8(name), "cat"}, ExecutionFlag::CaptureStdOut | ExecutionFlag::PipeStdIn);
    auto input = child.getBinaryStdIn();
    auto output = child.getStdOut();
    ASSERT_TRUE(input.hasValue() && output.hasValue());
    // The peer prints this line once it has the lock; trying earlier could find the mutex free.
    ASSERT_EQ(utf8(output.value().readLine().valueOr(String())), "locked");
    InterprocessMutex mutex(name);
    for (int64_t timeout : {int64_t(0), int64_t(-1), int64_t(20)})
        EXPECT_FALSE(mutex.lock(timeout)) << timeout;
    // The holder's end releases it.
    input.value().reset();
    EXPECT_EQ(*child.wait().exitCode, 0);
    EXPECT_TRUE(mutex.lock(0));
    mutex.unlock();
    // Without the unlock above this call would return false, as the object would still hold the
    // lock.
    EXPECT_TRUE(mutex.lock());
}

}  // namespace
