#include <gtest/gtest.h>

#include <chrono>

#include "platform/os/child_process_for_tests.h"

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

}  // namespace
