#include "platform/os/process_exit.h"

#include <gtest/gtest.h>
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
