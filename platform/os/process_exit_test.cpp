#include "platform/os/process_exit.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
bool g_sawExit = false;
__attribute__((destructor)) void reportExitInDestructor() {
    // Only in the child below: its exit status tells what the destructor saw.
    if (g_sawExit) ::_exit(kxos::processExitStarted() ? 42 : 43);
}
}  // namespace

TEST(ProcessExit, DestructorsRunningAtExitSeeTheExitStarted) {
    kxos::watchProcessExit();
    EXPECT_FALSE(kxos::processExitStarted());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        g_sawExit = true;
        std::exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 42);
    EXPECT_FALSE(kxos::processExitStarted());
}

namespace {
// The child's exit status, or -1 when it has not ended within a minute (it is killed then).
int childStatus(pid_t child) {
    for (int i = 0; i < 6000; ++i) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        ::usleep(10000);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return -1;
}
}  // namespace

// An end that would wait for ever is cut short with the code; one that leaves the deadline's
// scope in time ends as it would have.
TEST(ProcessExit, AnArmedDeadlineEndsAStuckEndWithItsCode) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        kxos::ExitDeadline deadline;
        deadline.arm(7, 50);
        for (;;) ::pause();
    }
    EXPECT_EQ(childStatus(child), 7);

    child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        {
            kxos::ExitDeadline deadline;
            deadline.arm(7, 60000);
        }
        ::_exit(3);
    }
    EXPECT_EQ(childStatus(child), 3);
}
