#include "sources/VerrinLib/platform/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/os/child_process_for_tests.h"
#include "sources/VerrinLib/io/path.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::utf8;
using Verrin::Process;
using Verrin::String;

std::string ownName() {
    char target[4096] = {};
    EXPECT_GT(::readlink("/proc/self/exe", target, sizeof target - 1), 0);
    const std::string path = target;
    return path.substr(path.rfind('/') + 1);
}

TEST(Process, InvalidIdsAndANullHandleAnswerClearly) {
    const auto zero = Process::getProcessFromId(0);
    ASSERT_FALSE(zero.hasValue());
    EXPECT_EQ(utf8(zero.error()), "Invalid processId");
    // An id no process has (beyond the kernel's largest).
    const auto dead = Process::getProcessFromId(0x7FFFFFF0u);
    ASSERT_FALSE(dead.hasValue());
    EXPECT_FALSE(dead.error().empty());

    auto null = Process::getProcessFromHandle(Verrin::ProcessHandle{});
    ASSERT_TRUE(null.hasValue());
    Process& p = null.value();
    EXPECT_FALSE(p.isRunning());
    EXPECT_EQ(p.pid(), 0u);
    EXPECT_EQ(utf8(p.kill().error()), "Handle is not valid");
    EXPECT_EQ(utf8(p.getExecutable().error()), "Handle is not valid");
}

TEST(Process, AChildIsOpenedByIdAndKilledOnce) {
    kxos::ChildProcess child;
    ASSERT_TRUE(child.start("/bin/sleep", {"sleep", "30"}));
    auto opened = Process::getProcessFromId(static_cast<uint32_t>(child.pid()));
    ASSERT_TRUE(opened.hasValue()) << utf8(opened.error());
    Process p = std::move(opened.value());
    EXPECT_TRUE(p.isRunning());
    EXPECT_EQ(p.pid(), static_cast<uint32_t>(child.pid()));
    const auto exe = p.getExecutable();
    ASSERT_TRUE(exe.hasValue());
    EXPECT_EQ(utf8(exe.value().nativeStr()).substr(utf8(exe.value().nativeStr()).rfind('/') + 1), "sleep");

    ASSERT_TRUE(p.kill().hasValue());
    EXPECT_FALSE(p.isRunning());
    EXPECT_EQ(p.pid(), 0u);
    EXPECT_EQ(utf8(p.kill().error()), "Handle is not valid");
    EXPECT_EQ(child.finish(5000).exitCode, 128 + SIGKILL);
}

TEST(Process, AProcessThatEndedByItselfKeepsItsIdButDoesNotRun) {
    kxos::ChildProcess child;
    ASSERT_TRUE(child.start("/bin/true", {"true"}));
    const auto id = static_cast<uint32_t>(child.pid());
    auto opened = Process::getProcessFromId(id);
    ASSERT_TRUE(opened.hasValue());
    child.finish(5000);  // reaped: the id may now name another process
    EXPECT_FALSE(opened.value().isRunning());
    EXPECT_EQ(opened.value().pid(), id);
    EXPECT_FALSE(opened.value().getExecutable().hasValue());
    EXPECT_FALSE(opened.value().kill().hasValue());
}

TEST(Processes, ListingsNameTheRunningProgramsWithoutTheFirstEntry) {
    const std::string own = ownName();
    const Verrin::Stack<String> names = Verrin::listRunningProcesses();
    bool ownListed = false;
    for (const String& name : names) {
        EXPECT_NE(utf8(name), "[System Process]");
        ownListed |= utf8(name) == own;
    }
    EXPECT_TRUE(ownListed);

    bool selfFound = false;
    for (const Process& p : Process::listRunningProcesses()) {
        EXPECT_NE(p.pid(), 0u);
        if (p.pid() == Verrin::getThisProcessPid()) {
            selfFound = true;
            EXPECT_TRUE(p.isRunning());
        }
    }
    EXPECT_TRUE(selfFound);
    EXPECT_EQ(Verrin::getThisProcessPid(), static_cast<uint32_t>(::getpid()));
}

TEST(Processes, RunningByBareNameLetterCaseIgnoredExeAllowed) {
    const std::string own = ownName();
    std::string upper = own;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        std::string name;
        bool running;
    };
    const Case cases[] = {{own, true},
                          {upper, true},
                          {own + ".exe", true},
                          {upper + ".EXE", true},
                          {"/proc/self/" + own, false},
                          {"", false},
                          {".exe", false},
                          {own + "x", false}};
    for (const Case& c : cases)
        EXPECT_EQ(Verrin::isProcessRunning(String::fromUtf8(c.name.c_str(), '?')), c.running) << c.name;
}

// A process the caller may not signal is kept by id: as root the check runs as nobody.
TEST(ProcessDeathTest, AProcessThatMayNotBeSignalledIsKeptByIdOnly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (::geteuid() == 0 && ::setuid(65534) != 0) std::_Exit(10);
            struct stat st {};
            if (::stat("/proc/1", &st) != 0 || st.st_uid == ::geteuid()) std::_Exit(0);  // nothing foreign
            auto opened = Process::getProcessFromId(1);
            if (!opened.hasValue()) std::_Exit(11);
            Process& p = opened.value();
            const bool kept = !p.isRunning() && p.pid() == 1 && utf8(p.kill().error()) == "Access denied" &&
                              p.getExecutable().hasValue() && p.getExecutable().value().nativeStr().empty();
            // Listed, it carries its bare name.
            bool listedByName = false;
            for (const Process& q : Process::listRunningProcesses())
                if (q.pid() == 1)
                    listedByName =
                        q.getExecutable().hasValue() && !q.getExecutable().value().nativeStr().empty();
            std::_Exit(kept ? (listedByName ? 0 : 13) : 12);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
