#include "platform/os/process.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/os/child_process_for_tests.h"
#include "platform/os/scratch_folder_for_tests.h"

namespace kxos {
namespace {

TEST(OsProcess, OwnIdParentAndExecutable) {
    EXPECT_EQ(currentProcessId(), static_cast<int32_t>(::getpid()));
    EXPECT_EQ(parentProcessId(currentProcessId()), static_cast<int32_t>(::getppid()));
    std::string path;
    ASSERT_TRUE(currentExecutablePath(path));
    EXPECT_EQ(path.substr(path.rfind('/') + 1), "kx_os_tests");
    EXPECT_EQ(path[0], '/');
}

TEST(OsProcess, ChildSeesUsAsParentEvenWithParenthesesInItsName) {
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

TEST(OsProcess, ExecutableOfAnotherProgram) {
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

// One process folder of a made-up /proc: its exe link, cmdline and comm ("" leaves it out).
struct FakeProcess {
    const char* exe;
    std::string cmdline;
    const char* comm;
};

std::string fakeProcRoot(const std::vector<FakeProcess>& processes) {
    const std::string root = freshScratchFolder("fake_proc");
    int pid = 100;
    for (const FakeProcess& p : processes) {
        const std::string folder = root + "/" + std::to_string(pid++);
        std::filesystem::create_directories(folder);
        if (*p.exe) std::filesystem::create_symlink(p.exe, folder + "/exe");
        if (!p.cmdline.empty()) std::ofstream(folder + "/cmdline", std::ios::binary) << p.cmdline;
        if (*p.comm) std::ofstream(folder + "/comm") << p.comm;
    }
    // Entries that are not processes are passed over.
    std::filesystem::create_directories(root + "/self");
    std::ofstream(root + "/meminfo") << "pelmarservice.exe";
    return root;
}

TEST(FindServiceProcess, MatchesImageOfExeOrFirstCommandWordIgnoringCase) {
    using namespace std::string_literals;
    struct Case {
        const char* what;
        std::vector<FakeProcess> processes;
        bool found;
    };
    const Case cases[] = {
        {"exe", {{"/usr/bin/bash", "bash\0"s, "bash"}, {"/opt/svc/pelmarservice.exe", "", ""}}, true},
        {"exe in other case", {{"/opt/svc/PelmarService.EXE", "", ""}}, true},
        {"replaced image", {{"/opt/svc/pelmarservice.exe (deleted)", "", ""}}, true},
        {"link name in cmdline",
         {{"/opt/svc/asset_service",
           "/opt/bin/pelmarservice.exe\0--port\0"
           "0\0"s,
           ""}},
         true},
        {"Windows-style cmdline", {{"", "C:\\Program Files\\PelmarService.exe\0"s, ""}}, true},
        {"only a later word", {{"/usr/bin/sh", "sh\0pelmarservice.exe\0"s, ""}}, false},
        {"only comm, cut short", {{"/usr/bin/other", "other\0"s, "pelmarservice.e"}}, false},
        {"a longer name", {{"/opt/pelmarservice.exe.bak", "x-pelmarservice.exe\0"s, ""}}, false},
        {"no process", {}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.found, findServiceProcess("pelmarservice.exe", fakeProcRoot(c.processes))) << c.what;
}

TEST(FindServiceProcess, UnreadableProcAndEmptyNameMatchNothing) {
    EXPECT_FALSE(findServiceProcess("pelmarservice.exe", freshScratchFolder("fake_proc") + "/missing"));
    EXPECT_FALSE(findServiceProcess("", fakeProcRoot({{"/opt/x", "x\0", ""}})));
}

TEST(FindServiceProcess, SeesARealChildStartedThroughALink) {
    const std::string folder = freshScratchFolder("service_link");
    const std::string link = folder + "/PelmarService.exe";
    std::filesystem::create_symlink("/bin/sleep", link);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execl(link.c_str(), link.c_str(), "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    bool seen = false;
    for (int i = 0; i < 500 && !seen; ++i) {
        seen = findServiceProcess("pelmarservice.exe");
        if (!seen) ::usleep(10000);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(seen);
}

TEST(ProcessListing, IdsAscendingAndImageNames) {
    const std::vector<int32_t> ids = listProcessIds();
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    EXPECT_NE(std::find(ids.begin(), ids.end(), currentProcessId()), ids.end());
    std::string exe;
    ASSERT_TRUE(currentExecutablePath(exe));
    EXPECT_EQ(processImageName(currentProcessId()), exe.substr(exe.rfind('/') + 1));
    EXPECT_EQ(processImageName(0x7FFFFFF0), "");
    EXPECT_TRUE(listProcessIds("/nonexistent").empty());
}

}  // namespace
}  // namespace kxos
