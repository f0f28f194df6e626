#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "platform/os/child_process_for_tests.h"
#include "platform/os/watchdog_for_tests.h"

namespace {

TEST(ChildProcessFinish, ALimitEndsAProgramThatRunsOnAndKeepsWhatItPrinted) {
    kxos::ChildProcess child;
    ASSERT_TRUE(child.start("/bin/sh", {"sh", "-c", "echo started; exec sleep 30"}));
    const auto start = std::chrono::steady_clock::now();
    const kxos::ChildResult r = child.finish(300);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(r.exitCode, 128 + SIGKILL);
    EXPECT_EQ(r.out, "started\n");
}

TEST(ChildProcessFinish, AProgramEndingWithinItsLimitGivesItsOwnExitCode) {
    kxos::ChildProcess child;
    ASSERT_TRUE(child.start("/bin/sh", {"sh", "-c", "echo out; echo err >&2; exit 3"}));
    const kxos::ChildResult r = child.finish(60000);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out, "out\n");
    EXPECT_EQ(r.err, "err\n");
}

// A word reaches the command as it is, whatever the shell would otherwise make of it.
TEST(ShellWord, TheShellPassesTheTextOnUnchanged) {
    for (const char* text : {"plain", "", "a folder/with spaces", "it's", "''", "$HOME `id` $(id)", "*",
                             "a\"b\\c", "; rm -rf x", "line\nbreak"}) {
        int status = -1;
        EXPECT_EQ(kxos::commandOutput("printf %s " + kxos::shellWord(text), &status), text);
        EXPECT_EQ(status, 0) << text;
    }
}

// A child that ended, or never started, takes no signal: kill(-1, sig) would send it to every
// process this user may signal, here a shell that says so.
TEST(ChildProcessSignal, NoChildRunningSignalsNobody) {
    kxos::ChildProcess witness;
    ASSERT_TRUE(witness.start("/bin/sh",
                              {"sh", "-c", "trap 'echo signalled' WINCH; echo ready; read line; echo done"}));
    ASSERT_EQ(witness.readLine(), "ready");
    kxos::ChildProcess ended;
    ASSERT_TRUE(ended.start("/bin/sh", {"sh", "-c", "exit 0"}));
    EXPECT_EQ(ended.finish(5000).exitCode, 0);
    ended.signal(SIGWINCH);
    kxos::ChildProcess never;
    never.signal(SIGWINCH);
    const kxos::ChildResult r = witness.finish(5000);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "done\n");
}

// A test that hangs under a watchdog ends with the watchdog's words, not ctest's time-out.
TEST(TestWatchdogDeathTest, AHungTestEndsNamingWhatHung) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            kxos::TestWatchdog watchdog(1, "the peer's replies");
            for (;;) pause();
        },
        testing::ExitedWithCode(3), "watchdog expired: the peer's replies");
}

}  // namespace
