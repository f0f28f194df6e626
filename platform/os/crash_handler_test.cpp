#include "platform/os/crash_handler.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/os/scratch_home_for_tests.h"
#include "platform/os/user_folders.h"
#include "platform/os/scratch_folder_for_tests.h"

namespace kxos {
namespace {

int occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
}

class CrashHandler : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(privateTempFolder(folder), 0);
        dump = folder + "/Kestrix_b7_p1.dmp";
    }
    ScratchHome home;
    std::string folder, dump;
};

// These faults are the point of the tests: a sanitizer must let the hardware raise them.
volatile int g_sink;
__attribute__((no_sanitize("undefined"))) void integerDivisionByZero(void*) {
    volatile int one = 1, zero = 0;
    g_sink = one / zero;
}

// The null pointer is read from a volatile global, so the compiler cannot see it and drop or
// rewrite the write at any optimisation level: the write really faults.
int* volatile g_nullTarget = nullptr;

__attribute__((no_sanitize("undefined"))) void nullWrite(void*) { *g_nullTarget = 1; }

TEST_F(CrashHandler, GuardedCrashesReturnTheirSignalAndOnlyTheFirstWritesTheDump) {
    EXPECT_EXIT(
        {
            installCrashHandler(dump.c_str(), "Kestrix 1.0.0 build 7");
            int first = runCrashGuarded(nullWrite, nullptr);
            bool attempted = crashDumpAttempted();
            int second = runCrashGuarded([](void*) { ::abort(); }, nullptr);
            int clean = runCrashGuarded([](void*) {}, nullptr);
            ::_exit(first == SIGSEGV && attempted && second == SIGABRT && clean == 0 ? 42 : 1);
        },
        ::testing::ExitedWithCode(42), "");
    const std::string text = fileContent(dump);
    EXPECT_EQ(occurrences(text, "Kestrix crash report\n"), 1);
    EXPECT_NE(text.find("signal: 11 (SIGSEGV)\n"), std::string::npos);
    EXPECT_NE(text.find("address: 0x0000000000000000\n"), std::string::npos);
    EXPECT_NE(text.find("build: Kestrix 1.0.0 build 7\n"), std::string::npos);
    const size_t trace = text.find("backtrace:\n");
    const size_t map = text.find("memory map:\n");
    ASSERT_NE(trace, std::string::npos);
    ASSERT_NE(map, std::string::npos);
    EXPECT_NE(text.substr(trace, map - trace).find("kx_os_tests"), std::string::npos);
    EXPECT_NE(text.find("[stack]", map), std::string::npos);
    struct stat st;
    ASSERT_EQ(::stat(dump.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(CrashHandler, ADumpThatCannotBeMadeIsAttemptedButNotWritten) {
    EXPECT_EXIT(
        {
            const bool before = crashDumpWritten();
            installCrashHandler((dump + ".missing/dump.dmp").c_str(), "b");
            runCrashGuarded(nullWrite, nullptr);
            ::_exit(!before && crashDumpAttempted() && !crashDumpWritten() ? 42 : 1);
        },
        ::testing::ExitedWithCode(42), "");
    EXPECT_EXIT(
        {
            installCrashHandler(dump.c_str(), "b");
            runCrashGuarded(nullWrite, nullptr);
            ::_exit(crashDumpWritten() ? 42 : 1);
        },
        ::testing::ExitedWithCode(42), "");
}

TEST_F(CrashHandler, EveryCrashSignalIsCaughtByTheGuard) {
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
        EXPECT_EXIT(
            {
                installCrashHandler(dump.c_str(), "b");
                static int raised;
                raised = sig;
                ::_exit(runCrashGuarded([](void*) { ::raise(raised); }, nullptr) == sig ? 42 : 1);
            },
            ::testing::ExitedWithCode(42), "")
            << sig;
    }
    EXPECT_EXIT(
        {
            installCrashHandler(dump.c_str(), "b");
            ::_exit(runCrashGuarded(integerDivisionByZero, nullptr) == SIGFPE ? 42 : 1);
        },
        ::testing::ExitedWithCode(42), "");
    EXPECT_NE(fileContent(dump).find("signal: 8 (SIGFPE)"), std::string::npos);
}

TEST_F(CrashHandler, UnguardedCrashWritesTheDumpAndEndsTheProcessWithTheSignal) {
    EXPECT_EXIT(
        {
            installCrashHandler(dump.c_str(), "b");
            nullWrite(nullptr);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    EXPECT_NE(fileContent(dump).find("signal: 11 (SIGSEGV)"), std::string::npos);
}

TEST_F(CrashHandler, CrashOnAnotherThreadAfterAGuardedOneWritesNoSecondDump) {
    EXPECT_EXIT(
        {
            installCrashHandler(dump.c_str(), "b");
            runCrashGuarded(nullWrite, nullptr);
            // The first dump names SIGSEGV; this one would name SIGABRT.
            std::thread([] { ::abort(); }).join();
        },
        ::testing::KilledBySignal(SIGABRT), "");
    const std::string text = fileContent(dump);
    EXPECT_EQ(occurrences(text, "Kestrix crash report"), 1);
    EXPECT_NE(text.find("SIGSEGV"), std::string::npos);
    EXPECT_EQ(text.find("SIGABRT"), std::string::npos);
}

TEST_F(CrashHandler, APlantedLinkAtTheDumpPathIsNotFollowed) {
    const std::string victim = home.path("data") + "/victim.txt";
    std::ofstream(victim) << "precious";
    ASSERT_EQ(::symlink(victim.c_str(), dump.c_str()), 0);
    EXPECT_EXIT(
        {
            installCrashHandler(dump.c_str(), "b");
            ::_exit(runCrashGuarded(nullWrite, nullptr) == SIGSEGV ? 42 : 1);
        },
        ::testing::ExitedWithCode(42), "");
    EXPECT_EQ(fileContent(victim), "precious");
    struct stat st;
    ASSERT_EQ(::lstat(dump.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

}  // namespace
}  // namespace kxos
