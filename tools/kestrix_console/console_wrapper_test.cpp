/*
 * Runs the built wrapper as a real process and checks what a caller sees of it: exit code, output,
 * errors and its reaction to signals. Tests that need just the final result go through wrap or
 * runChild, which return once the run is over. Those that must write input or send a signal midway
 * start a ChildProcess, talk to it and then collect the result with finish. Small shell scripts
 * stand in for kestrix, chosen through KESTRIX_CONSOLE_CHILD, except in the last test, which
 * covers the lookup without that variable.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/os/child_process_for_tests.h"
#include "platform/os/scratch_home_for_tests.h"

namespace {

const std::string kWrapper = KESTRIX_CONSOLE_PATH;

// The wrapper replaces argv[0] with the child's path, so wrap("/bin/sh", {"-c", s}) ends up
// running /bin/sh -c s.
kxos::ChildResult wrap(const std::string& child, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"kestrix_console"};
    argv.insert(argv.end(), args.begin(), args.end());
    return kxos::runChild(kWrapper, argv, {{"KESTRIX_CONSOLE_CHILD", child}});
}

TEST(ConsoleWrapper, RelaysOutputErrorsAndExitCodes) {
    struct Case {
        const char* script;
        int exitCode;
        const char* out;
        const char* err;
    };
    // In the kill rows the shell signals itself, so the wrapper sees a death by signal and not an
    // exit: SIGTERM is 15, giving 143.
    const Case cases[] = {
        {"echo out; echo err >&2; exit 7", 7, "out\n", "err\n"},
        {"printf 'no line feed'", 0, "no line feed", ""},
        {"exit 255", 255, "", ""},
        {"kill -TERM $$", 128 + SIGTERM, "", ""},
        {"kill -SEGV $$", 128 + SIGSEGV, "", ""},
        {"kill -KILL $$", 128 + SIGKILL, "", ""},
    };
    for (const Case& c : cases) {
        kxos::ChildResult r = wrap("/bin/sh", {"-c", c.script});
        EXPECT_EQ(r.exitCode, c.exitCode) << c.script;
        EXPECT_EQ(r.out, c.out) << c.script;
        EXPECT_EQ(r.err, c.err) << c.script;
    }
}

TEST(ConsoleWrapper, ArgumentsReachTheChildUnchangedWithoutAShell) {
    kxos::ScratchHome home;
    const std::string marker = home.path("tmp") + "/marker";
    // printf repeats its format for each argument, so a bar closes each one and the empty argument
    // shows as two bars in a row. A shell in between would have run the touch and expanded the
    // star.
    kxos::ChildResult r = wrap(
        "/usr/bin/printf", {"%s|", "a b", "$(touch " + marker + ")", "*", ";", "", "\"q\"", "-deviceList"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "a b|$(touch " + marker + ")|*|;||\"q\"|-deviceList|");
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(ConsoleWrapper, ChildSharesTheStandardInput) {
    kxos::ChildProcess child;
    ASSERT_TRUE(child.start(kWrapper, {"kestrix_console", "-c", "read x; echo got $x"},
                            {{"KESTRIX_CONSOLE_CHILD", "/bin/sh"}}));
    ASSERT_TRUE(child.writeInput("hello\n"));
    kxos::ChildResult r = child.finish();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "got hello\n");
}

TEST(ConsoleWrapper, ASignalToTheWrapperEndsTheChildAndIsReported) {
    kxos::ChildProcess child;
    // exec puts sleep in the shell's place, so the signal reaches the process that holds the
    // output open. Reading "ready" first ensures that the child is running when the signal is
    // sent.
    ASSERT_TRUE(child.start(kWrapper, {"kestrix_console", "-c", "echo ready; exec sleep 60"},
                            {{"KESTRIX_CONSOLE_CHILD", "/bin/sh"}}));
    EXPECT_EQ(child.readLine(), "ready");
    child.signal(SIGTERM);
    kxos::ChildResult r = child.finish();
    EXPECT_EQ(r.exitCode, 128 + SIGTERM);
}

// The wrapper killed outright cannot pass a signal on: the child is ended by SIGTERM all the
// same, and can tidy up, rather than rendering on with nobody to report to.
TEST(ConsoleWrapper, TheWrapperKilledOutrightEndsTheChild) {
    kxos::ScratchHome home;
    const std::string marker = home.path("tmp") + "/ended";
    // The shell lets go of the wrapper's output once it has said who it is, so that the
    // wrapper's end is read whether or not the shell outlives it.
    const std::string script = "trap 'echo term > " + marker +
                               "; exit 0' TERM; echo $$; exec >/dev/null 2>&1; while :; do sleep 0.1; done";
    kxos::ChildProcess child;
    ASSERT_TRUE(
        child.start(kWrapper, {"kestrix_console", "-c", script}, {{"KESTRIX_CONSOLE_CHILD", "/bin/sh"}}));
    // The id is printed after the trap is set, so reading it also means the trap is in place. atoi
    // gives 0 for text without a number, and kill with 0 would signal the test's own process
    // group.
    const int shell = std::atoi(child.readLine().c_str());
    ASSERT_GT(shell, 0);
    child.signal(SIGKILL);
    kxos::ChildResult r = child.finish();
    EXPECT_EQ(r.exitCode, 128 + SIGKILL);
    bool ended = false;
    // The marker is written independently of the wrapper's end, so it is polled for up to 200
    // times 50 ms, about 10 s.
    for (int i = 0; i < 200 && !ended; ++i) {
        ended = std::filesystem::exists(marker);
        if (!ended) ::usleep(50000);
    }
    EXPECT_TRUE(ended) << "the child outlived the wrapper";
    if (!ended) ::kill(shell, SIGKILL);
}

// Started under nohup, the wrapper and its child keep ignoring a hangup (one to either);
// without it, a hangup ends the child and is reported.
TEST(ConsoleWrapper, AHangupIgnoredFromTheStartStaysIgnoredInTheChild) {
    const std::string script = "kill -HUP $PPID; kill -HUP $$; sleep 0.2; echo survived";
    // After -c, the shell takes kWrapper as $0 and the rest as $@. An ignored signal stays ignored
    // across exec, so the wrapper starts with SIGHUP ignored.
    const std::vector<std::string> nohup = {"/bin/sh", "-c", "trap '' HUP; exec \"$0\" \"$@\"",
                                            kWrapper,  "-c", script};
    kxos::ChildResult ignored = kxos::runChild("/bin/sh", nohup, {{"KESTRIX_CONSOLE_CHILD", "/bin/sh"}});
    EXPECT_EQ(ignored.exitCode, 0) << ignored.err;
    EXPECT_EQ(ignored.out, "survived\n");

    kxos::ChildResult ended = wrap("/bin/sh", {"-c", script});
    EXPECT_EQ(ended.exitCode, 128 + SIGHUP);
    EXPECT_EQ(ended.out, "");
}

TEST(ConsoleWrapper, StartsTheKestrixBesideItselfAndReportsAMissingOne) {
    kxos::ScratchHome home;
    const std::string folder = home.path("tmp") + "/bin";
    std::filesystem::create_directories(folder);
    // The wrapper looks in the folder of its own executable, so a copy in an empty folder finds no
    // kestrix until the link below is made.
    std::filesystem::copy_file(kWrapper, folder + "/kestrix_console");
    kxos::ChildResult missing = kxos::runChild(folder + "/kestrix_console", {"kestrix_console", "-version"},
                                               {{"KESTRIX_CONSOLE_CHILD", std::nullopt}});
    EXPECT_EQ(missing.exitCode, 127);
    EXPECT_NE(missing.err.find("kestrix_console: cannot start \"" + folder + "/kestrix\""), std::string::npos)
        << missing.err;

    ASSERT_EQ(::symlink("/usr/bin/printf", (folder + "/kestrix").c_str()), 0);
    kxos::ChildResult r = kxos::runChild(folder + "/kestrix_console", {"kestrix_console", "%s-", "-version"},
                                         {{"KESTRIX_CONSOLE_CHILD", std::nullopt}});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "-version-");
}

}  // namespace
