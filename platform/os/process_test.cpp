#include "platform/os/process.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/os/child_process_for_tests.h"

namespace kxos {
namespace {

TEST(Process, OwnIdParentAndExecutable) {
    EXPECT_EQ(currentProcessId(), static_cast<int32_t>(::getpid()));
    EXPECT_EQ(parentProcessId(currentProcessId()), static_cast<int32_t>(::getppid()));
    std::string path;
    ASSERT_TRUE(currentExecutablePath(path));
    EXPECT_EQ(path.substr(path.rfind('/') + 1), "kx_os_tests");
    EXPECT_EQ(path[0], '/');
}

TEST(Process, ChildSeesUsAsParentEvenWithParenthesesInItsName) {
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::prctl(PR_SET_NAME, "a) b (c) 9 Z", 0, 0, 0);
        ::close(release[1]);
        char c = 1;
        (void)!::write(ready[1], &c, 1);
        (void)!::read(release[0], &c, 1);
        ::_exit(0);
    }
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_EQ(parentProcessId(child), currentProcessId());
    ::close(release[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    ::close(release[0]);
    EXPECT_EQ(parentProcessId(child), 0);  // gone
    std::string path = "unchanged";
    EXPECT_FALSE(processExecutablePath(child, path));
    EXPECT_EQ(path, "unchanged");
}

TEST(Process, ExecutableOfAnotherProgram) {
    ChildProcess cat;
    ASSERT_TRUE(cat.start("/bin/cat", {"cat"}));
    const pid_t child = cat.pid();
    char real[PATH_MAX];
    ASSERT_NE(::realpath("/bin/cat", real), nullptr);
    std::string path;
    EXPECT_TRUE(processExecutablePath(child, path));
    EXPECT_EQ(path, real);
    EXPECT_EQ(parentProcessId(child), currentProcessId());
    cat.finish();
}

}  // namespace
}  // namespace kxos
