#include "platform/os/debug_output.h"

#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/os/scoped_env_for_tests.h"

namespace kxos {
namespace {

std::string g_seen;
void sink(const char* text) { g_seen += text; }

// Sets or clears NEBX_DEBUG_OUTPUT for one test.
struct DebugOutputSetting : ScopedEnv {
    explicit DebugOutputSetting(const char* value) : ScopedEnv("NEBX_DEBUG_OUTPUT", value) {}
};

std::string stderrOf(void (*write)()) {
    ::testing::internal::CaptureStderr();
    write();
    return ::testing::internal::GetCapturedStderr();
}

TEST(DebugOutput, StandardErrorHasTheTextAsItIsOnlyWhenAskedFor) {
    if (debuggerAttached()) GTEST_SKIP() << "a debugger sees the traces";
    auto write = [] {
        outputDebugString("[WinThreadManager] Constructor.\n");
        outputDebugString("no line end");
        outputDebugString(nullptr);
    };
    struct Case {
        const char* setting;
        const char* expected;
    } cases[] = {{"1", "[WinThreadManager] Constructor.\nno line end"},
                 {"yes", "[WinThreadManager] Constructor.\nno line end"},
                 {nullptr, ""},
                 {"", ""},
                 {"0", ""}};
    for (const Case& c : cases) {
        DebugOutputSetting setting(c.setting);
        EXPECT_EQ(stderrOf(write), c.expected) << (c.setting ? c.setting : "(unset)");
    }
}

// A traced process shows its traces unasked, as a debugger shows them: a child that its
// parent (this test) traces writes to a pipe in place of standard error.
TEST(DebugOutput, ATracedProcessWritesItsTracesUnasked) {
    DebugOutputSetting setting(nullptr);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        ::dup2(fds[1], STDERR_FILENO);
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(3);
        if (!debuggerAttached()) _exit(4);
        outputDebugString("traced\n");
        _exit(0);
    }
    ::close(fds[1]);
    int status = 0;
    // A traced child stops at each signal it gets; let it go on until it ends.
    while (::waitpid(child, &status, 0) == child && WIFSTOPPED(status))
        ::ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(intptr_t(WSTOPSIG(status))));
    std::string seen;
    char buffer[256];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) seen.append(buffer, size_t(n));
    ::close(fds[0]);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "this machine lets no process be traced";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child did not see its tracer";
    EXPECT_EQ(seen, "traced\n");
}

TEST(DebugOutput, TestSinkTakesOverAndGivesBack) {
    DebugOutputSetting setting("1");
    setDebugOutputSinkForTesting(sink);
    g_seen.clear();
    outputDebugString("a");
    outputDebugString("b");
    EXPECT_EQ(g_seen, "ab");
    setDebugOutputSinkForTesting(nullptr);
    EXPECT_EQ(stderrOf([] { outputDebugString("c"); }), "c");
    EXPECT_EQ(g_seen, "ab");
}

}  // namespace
}  // namespace kxos
