/*
 * Tests the process entry mostly from outside: the fixture starts a probe program, directly or
 * through the console wrapper, and the tests read its exit code, its output and the files it
 * leaves. The probe prints a block of lines about itself, which parseInfo turns into a ProbeInfo,
 * so that the paths it names can be checked on the disk. Tests of a second instance first start a
 * holder and wait for its word that it holds, since only then is the lock taken. The two plain
 * text functions, displayFailureText and isConsoleWrapperPath, are called without a child process.
 */
#include "src/app/process_entry.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>

#include "platform/os/child_process_for_tests.h"
#include "platform/os/scratch_folder_for_tests.h"
#include "platform/os/scratch_home_for_tests.h"
#include "platform/os/user_folders.h"
#include "src/app/testdata/full_disk_for_tests.h"

namespace kestrix {
namespace {

const std::string kProbe = KESTRIX_ENTRY_PROBE;
const std::string kWrapper = KESTRIX_CONSOLE_PATH;
// The console form of the warning, which has to match the text in processEntry to the letter;
// outside console mode the same state is told by a box with other words.
const std::string kAlreadyRunning = "Warning: Application is already running. Performance may be reduced.\n";

// What the probe reports about itself.
struct ProbeInfo {
    std::string mode;
    int pid = 0;
    // Neither 0 nor 1, so that a report that could not be read fails a check for either answer.
    int separate = -1;
    std::string log, dump, env, args;
};

// Searches the whole output, so a warning or a box printed ahead of the report does no harm.
// Without a match the defaults stay: an empty mode, pid 0 and separate -1. The dot does not match
// a line break, so each path or argument text ends with its line.
ProbeInfo parseInfo(const std::string& out) {
    ProbeInfo info;
    std::smatch m;
    static const std::regex head(
        R"(mode=(\w+) pid=(\d+) separate=(\d)\nlog=(.*)\ndump=(.*)\nenv=(.*)\nargs=(.*)\n)");
    if (std::regex_search(out, m, head)) {
        info.mode = m[1];
        info.pid = std::stoi(m[2]);
        info.separate = std::stoi(m[3]);
        info.log = m[4];
        info.dump = m[5];
        info.env = m[6];
        info.args = m[7];
    }
    return info;
}

class Entry : public ::testing::Test {
protected:
    // GoogleTest builds the fixture anew for each test, so no test meets the log, lock or dump of
    // the one before.
    kxos::ScratchHome home;
    // The wrapper learns from KESTRIX_CONSOLE_CHILD to run the probe. The other two have no value
    // here, so that the "software,1" a probe reports comes from processEntry and not from the
    // shell that runs the tests.
    const kxos::ChildProcess::EnvChanges env = {{"KESTRIX_CONSOLE_CHILD", kProbe},
                                                {"QT_QUICK_BACKEND", std::nullopt},
                                                {"ZELK_DR_HACK_KESTRIX", std::nullopt}};

    // The parent is the test program and not the wrapper, so the probe reports gui mode. The
    // program's name goes in front as argv[0], which the entry leaves out of the command line.
    kxos::ChildResult probe(std::vector<std::string> args) {
        args.insert(args.begin(), "kestrix_entry_probe");
        return kxos::runChild(kProbe, args, env);
    }
    // Here the wrapper is the probe's parent, which is what startedFromConsoleWrapper looks for;
    // messages then go to standard output instead of a box.
    kxos::ChildResult wrapped(std::vector<std::string> args) {
        args.insert(args.begin(), "kestrix_console");
        return kxos::runChild(kWrapper, args, env);
    }
    // A first instance that runs until its input closes; what it printed before holding.
    std::string startHolder(kxos::ChildProcess& holder) {
        std::string out;
        // EXPECT and not ASSERT, as ASSERT cannot be used in a function that returns a value. The
        // loop below also stops when the output ends, so a holder that dies early does not hang
        // the test.
        EXPECT_TRUE(holder.start(kProbe, {"kestrix_entry_probe", "--hold"}, env));
        for (std::string line; (line = holder.readLine()) != "holding" && !holder.outputEnded();)
            out += line + "\n";
        return out;
    }
    // Asked in the test's own process, so it fits the children only while they share its temporary
    // folder. The full-disk test gives its children another TMPDIR and therefore builds the path
    // by hand.
    std::string privateTemp() {
        std::string folder;
        kxos::privateTempFolder(folder);
        return folder;
    }
};

// The advice names only what is to change: a variable already unset, or a platform that opens no
// display, is no way out.
TEST(DisplayFailureText, AJobIsToldToUnsetOnlyTheVariablesThatAreSet) {
    // Covers each way the text can branch. With all three variables set, the names are joined with
    // nothing before the first, a comma before the second and "and" before the last: "DISPLAY,
    // WAYLAND_DISPLAY and QT_QPA_PLATFORM". The offscreen text is the same for a job and a window,
    // because the function returns before it looks at job.
    const struct {
        const char* platform;
        const char* display;
        const char* wayland;
        bool job;
        const char* text;
    } cases[] = {
        {"", ":5", "", true,
         "kestrix: cannot open the display \":5\" (DISPLAY); a job needs none: unset DISPLAY to run without "
         "one"},
        {"xcb", ":5", "", true,
         "kestrix: cannot open the display \":5\" (DISPLAY) for the Qt platform \"xcb\" (QT_QPA_PLATFORM); a "
         "job needs none: unset DISPLAY and QT_QPA_PLATFORM to run without one"},
        {"xcb", "", "", true,
         "kestrix: cannot open a display: DISPLAY is not set for the Qt platform \"xcb\" (QT_QPA_PLATFORM); a "
         "job needs none: unset QT_QPA_PLATFORM to run without one"},
        {"xcb", ":5", "wayland-0", true,
         "kestrix: cannot open the display \":5\" (DISPLAY) for the Qt platform \"xcb\" (QT_QPA_PLATFORM); a "
         "job needs none: unset DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM to run without one"},
        {"wayland", "", "", true,
         "kestrix: cannot open a display: WAYLAND_DISPLAY is not set for the Qt platform \"wayland\" "
         "(QT_QPA_PLATFORM); a job needs none: unset QT_QPA_PLATFORM to run without one"},
        {"offscreen", "", "", true,
         "kestrix: the Qt platform \"offscreen\" (QT_QPA_PLATFORM) did not start, though it needs no display"},
        {"offscreen", ":5", "", false,
         "kestrix: the Qt platform \"offscreen\" (QT_QPA_PLATFORM) did not start, though it needs no display"},
        {"", ":5", "", false,
         "kestrix: cannot open the display \":5\" (DISPLAY); the window needs a running desktop or X server "
         "(Xvfb) there"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.platform) + " " + c.display + " " + c.wayland +
                     (c.job ? " job" : " window"));
        EXPECT_EQ(displayFailureText(c.platform, c.display, c.wayland, c.job), c.text);
    }
}

TEST(ConsoleWrapperPath, AnyPathContainingTheWrapperNameCounts) {
    EXPECT_TRUE(isConsoleWrapperPath("/opt/kestrix/kestrix_console"));
    // The name is in a folder here and not in the file: the whole path is searched.
    EXPECT_TRUE(isConsoleWrapperPath("/home/u/kestrix_console_old/bin/tool"));
    // The search minds upper and lower case.
    EXPECT_FALSE(isConsoleWrapperPath("/opt/kestrix/Kestrix_Console"));
    EXPECT_FALSE(isConsoleWrapperPath("/usr/bin/bash"));
    EXPECT_FALSE(isConsoleWrapperPath(""));
}

// Runs the probe once by itself and once under the wrapper; the mode must differ while the
// environment set for the libraries is the same.
TEST_F(Entry, ConsoleModeOnlyUnderTheWrapperAndTheEnvironmentForTheLibraries) {
    kxos::ChildResult direct = probe({"a b", "c"});
    EXPECT_EQ(direct.exitCode, 0);
    ProbeInfo d = parseInfo(direct.out);
    EXPECT_EQ(d.mode, "gui");
    EXPECT_EQ(d.separate, 0);
    EXPECT_EQ(d.env, "software,1");
    // Arguments are joined by single blanks, so "a b" and "c" can no longer be told from three
    // arguments.
    EXPECT_EQ(d.args, "a b c");
    EXPECT_EQ(d.log, home.path("data") + "/Kestrix/debug_log.txt");
    EXPECT_NE(kxos::fileContent(d.log).find(" [inf] probe started\n"), std::string::npos);

    kxos::ChildResult console = wrapped({"-version"});
    EXPECT_EQ(console.exitCode, 0);
    // The direct run has ended and its lock with it, so no warning may stand before the report.
    EXPECT_EQ(console.out.find("mode=console"), 0u) << console.out;
    ProbeInfo c = parseInfo(console.out);
    EXPECT_EQ(c.env, "software,1");
    EXPECT_EQ(c.args, "-version");
}

TEST_F(Entry, SecondInstanceUnderTheWrapperWarnsWithoutALineBreakAndLogsToItsOwnFile) {
    kxos::ChildProcess holder;
    const std::string holderOut = startHolder(holder);
    kxos::ChildResult second = wrapped({});
    EXPECT_EQ(second.exitCode, 0);
    // The expected text runs from the warning straight into the report at position 0: an empty
    // line between them, or anything printed earlier, fails the check.
    EXPECT_EQ(second.out.find(kAlreadyRunning + "mode=console"), 0u) << second.out;
    ProbeInfo info = parseInfo(second.out);
    EXPECT_EQ(info.separate, 1);
    // The pid in the name keeps the logs of several extra copies apart.
    EXPECT_EQ(info.log, home.path("data") + "/Kestrix/debug_log_pid" + std::to_string(info.pid) + ".txt");
    EXPECT_NE(kxos::fileContent(info.log).find(" [inf] probe started\n"), std::string::npos);

    kxos::ChildResult first = holder.finish();
    EXPECT_EQ(first.exitCode, 0);
    // The holder reported itself before it said "holding", so its report is in what startHolder
    // read and not in what finish returns.
    EXPECT_EQ(parseInfo(holderOut).log, home.path("data") + "/Kestrix/debug_log.txt");
    EXPECT_EQ(parseInfo(holderOut).separate, 0);
}

TEST_F(Entry, SecondInstanceOutsideTheWrapperAsksAndNoEndsAtOnce) {
    kxos::ChildProcess holder;
    startHolder(holder);
    // The probe prints a box as text, title first, and takes the button from --answer, so no
    // window is needed.
    const std::string question =
        "[box Warning] Application is already running.\nPerformance will be reduced!\n\n"
        "Continue with new instance?\n";
    // Declining makes processEntry return 0 before run is called, so the question is the whole
    // output.
    kxos::ChildResult no = probe({"--answer=no"});
    EXPECT_EQ(no.exitCode, 0);
    EXPECT_EQ(no.out, question);  // nothing of the application ran

    kxos::ChildResult yes = probe({"--answer=yes"});
    EXPECT_EQ(yes.exitCode, 0);
    ASSERT_EQ(yes.out.find(question), 0u);
    ProbeInfo info = parseInfo(yes.out);
    EXPECT_EQ(info.mode, "gui");
    EXPECT_EQ(info.separate, 1);
    // The holder has to be gone before the next run, or that one would be asked as well.
    holder.finish();

    // Alone again: no question.
    kxos::ChildResult alone = probe({"--answer=no"});
    // Had a box been shown, "no" would have ended the run without a report; a report at position 0
    // shows that none was.
    EXPECT_EQ(alone.out.find("mode=gui"), 0u);
    EXPECT_EQ(parseInfo(alone.out).separate, 0);
}

TEST_F(Entry, AKilledFirstInstanceLeavesNoStaleLock) {
    kxos::ChildProcess holder;
    startHolder(holder);
    // SIGKILL cannot be caught, so no code of the holder gets to release the lock: it has to go
    // with the process itself.
    holder.signal(SIGKILL);
    // A child ended by a signal is reported as 128 plus its number, here 128 + 9 = 137.
    EXPECT_EQ(holder.finish().exitCode, 128 + SIGKILL);
    kxos::ChildResult next = wrapped({});
    EXPECT_EQ(next.out.find("mode=console"), 0u) << next.out;
    EXPECT_EQ(parseInfo(next.out).separate, 0);
}

// A lock that cannot be taken is said, with the system's reason, and the run logs to a file of
// its own: a copy already running would not be noticed, and its log must not be moved aside.
TEST_F(Entry, ALockThatCannotBeTakenIsSaidAndTheRunLogsToItsOwnFile) {
    // The file behind the name "kestrix_shmem" that processEntry gives to the lock. Each case puts
    // something there that is no regular file.
    const std::string lock = home.path("run") + "/kestrix_shmem.lock";
    const struct {
        const char* name;
        std::function<void()> make;
        const char* reason;
    } cases[] = {
        {"a folder", [&] { std::filesystem::create_directories(lock); }, "Is a directory"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }, "not a regular file"},
        {"a link", [&] { std::filesystem::create_symlink(home.path("run") + "/elsewhere", lock); },
         "it is a symbolic link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before left, since make needs the place empty. A link is removed
        // itself, not what it points to.
        std::filesystem::remove_all(lock);
        c.make();
        kxos::ChildResult run = wrapped({});
        EXPECT_EQ(run.exitCode, 0);
        // Under the wrapper this warning goes to standard output, so it can be checked together
        // with the report that follows it.
        EXPECT_EQ(run.out.find("Warning: The instance lock " + lock + " cannot be taken (" + c.reason +
                               "): another running copy is not noticed, and this one logs to a file "
                               "of its own.\nmode=console"),
                  0u)
            << run.out;
        const ProbeInfo info = parseInfo(run.out);
        EXPECT_EQ(info.separate, 1);
        EXPECT_EQ(info.log, home.path("data") + "/Kestrix/debug_log_pid" + std::to_string(info.pid) + ".txt");
    }
}

// Counts only the files directly in the folder. A missing folder throws, which GoogleTest reports
// as a failed test.
int dumpFiles(const std::string& folder) {
    int n = 0;
    for (auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".dmp") ++n;
    return n;
}

TEST_F(Entry, ForcedCrashWritesOneDumpInThePrivateFolderAndEndsWithMinusOne) {
    kxos::ChildResult r = wrapped({"--crash=segv"});
    // An exit status keeps only the low eight bits, so -1 arrives as 255.
    EXPECT_EQ(r.exitCode, 255);
    ProbeInfo info = parseInfo(r.out);
    std::smatch m;
    // The digits after "_b" may be any, but the pid must be the probe's own.
    const std::regex name("Kestrix_b(\\d+)_p" + std::to_string(info.pid));
    const std::string base = std::filesystem::path(info.dump).stem().string();
    ASSERT_TRUE(std::regex_match(base, m, name)) << info.dump;
    EXPECT_EQ(info.dump, privateTemp() + "/" + base + ".dmp");
    // One search for all three lines, so their order is checked too, with nothing between them.
    // "%TEMP%" is printed literally and is not replaced by a folder.
    EXPECT_NE(r.out.find("Writing crash dump to \"" + info.dump + "\"\n" + "Kestrix crashed! " + base +
                         ".dmp written to %TEMP%\n" + "result=-1\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(dumpFiles(privateTemp()), 1);
    const std::string dump = kxos::fileContent(info.dump);
    EXPECT_NE(dump.find("signal: 11 (SIGSEGV)\n"), std::string::npos);
    EXPECT_NE(dump.find("build: Kestrix "), std::string::npos);
    EXPECT_NE(dump.find("backtrace:\n"), std::string::npos);
    struct stat st;
    ASSERT_EQ(::stat(info.dump.c_str(), &st), 0);
    // The mask drops the file type and leaves the permissions: only the owner may read the dump or
    // enter its folder.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(privateTemp().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Both crashes are announced and both end in result=-1, but the file is written once.
TEST_F(Entry, ASecondCrashWritesNoSecondDumpButStillEndsTheRunWithMinusOne) {
    kxos::ChildResult r = wrapped({"--crash=twice"});
    EXPECT_EQ(r.exitCode, 255);
    auto count = [&](const std::string& what) {
        int n = 0;
        for (size_t p = r.out.find(what); p != std::string::npos; p = r.out.find(what, p + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("Writing crash dump to"), 1) << r.out;
    EXPECT_EQ(count("Kestrix crashed! "), 2);
    EXPECT_EQ(count("result=-1\n"), 2);
    EXPECT_EQ(dumpFiles(privateTemp()), 1);
    // The file must still tell of the first crash: the second may neither replace it nor add to
    // it.
    const std::string dump = kxos::fileContent(parseInfo(r.out).dump);
    EXPECT_NE(dump.find("SIGSEGV"), std::string::npos);
    EXPECT_EQ(dump.find("SIGABRT"), std::string::npos);
}

TEST_F(Entry, CrashOutsideConsoleModeIsShownInABox) {
    kxos::ChildResult r = probe({"--crash=fpe", "--answer=yes"});
    EXPECT_EQ(r.exitCode, 255);
    // The dump's name holds the pid, so the expected text is built from the path the probe
    // reported.
    const std::string base = std::filesystem::path(parseInfo(r.out).dump).stem().string();
    EXPECT_NE(r.out.find("[box Kestrix crashed!] Minidump written to %TEMP% folder.\nFilename " + base +
                         ".dmp\n"
                         "result=-1\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(kxos::fileContent(parseInfo(r.out).dump).find("signal: 8 (SIGFPE)"), std::string::npos);
}

TEST_F(Entry, ACrashWhoseDumpCannotBeMadeSaysSoInsteadOfNamingADump) {
    // What stands at the private folder's place is no folder: the dump has nowhere to go.
    const std::string blocked = home.path("tmp") + "/kestrix-" + std::to_string(::geteuid());
    // The temporary stream creates an empty file and closes it at the end of the statement, before
    // the child runs.
    std::ofstream(blocked) << "";
    kxos::ChildResult console = wrapped({"--crash=segv"});
    EXPECT_EQ(console.exitCode, 255);
    const std::string dump = parseInfo(console.out).dump;
    // A search from the end limited to position 0 tests for a prefix: the path is still the one
    // below the blocked place.
    EXPECT_EQ(dump.rfind(blocked + "/Kestrix_b", 0), 0u) << dump;
    EXPECT_NE(
        console.out.find("Kestrix crashed! No crash dump could be written to " + dump + "\nresult=-1\n"),
        std::string::npos)
        << console.out;
    // The failure must take the place of the usual message and not be added to it.
    EXPECT_EQ(console.out.find("written to %TEMP%"), std::string::npos) << console.out;

    kxos::ChildResult box = probe({"--crash=fpe", "--answer=yes"});
    EXPECT_EQ(box.exitCode, 255);
    EXPECT_NE(box.out.find("[box Kestrix crashed!] No minidump could be written to\n" +
                           parseInfo(box.out).dump + "\nresult=-1\n"),
              std::string::npos)
        << box.out;
    EXPECT_EQ(box.out.find("Minidump written"), std::string::npos) << box.out;
}

TEST_F(Entry, ACrashOnAFullDiskLeavesNoEmptyDumpAndSaysSo) {
    // The private folder lies on a disk that takes new files but no more bytes.
    const testing::FullDisk disk(home.root(), "16k");
    // Where such a disk cannot be mounted, the test is skipped with the reason instead of failing.
    if (!disk.mounted()) GTEST_SKIP() << disk.reason();
    const std::string folder = disk.path() + "/kestrix-" + std::to_string(::geteuid());
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    // What create_directory grants depends on the umask, so the mode is set to exactly 0700, as
    // the private folder has elsewhere.
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    {
        std::ofstream fill(disk.path() + "/fill", std::ios::binary);
        const std::string block(4096, 'x');
        // Writes until the stream fails, which means the disk is full. The block's end closes the
        // file before any child starts.
        while (fill.write(block.data(), block.size())) {
        }
    }
    // A copy, as the fixture's env is const and shared by probe and wrapped; hence runChild is
    // called directly below.
    kxos::ChildProcess::EnvChanges full = env;
    full.emplace_back("TMPDIR", disk.path());
    const kxos::ChildResult console = kxos::runChild(kWrapper, {"kestrix_console", "--crash=segv"}, full);
    EXPECT_EQ(console.exitCode, 255);
    const std::string dump = parseInfo(console.out).dump;
    EXPECT_EQ(dump.rfind(folder + "/Kestrix_b", 0), 0u) << console.out;
    EXPECT_NE(console.out.find("Kestrix crashed! No crash dump could be written to " + dump + "\n"),
              std::string::npos)
        << console.out;
    const kxos::ChildResult box =
        kxos::runChild(kProbe, {"kestrix_entry_probe", "--crash=fpe", "--answer=yes"}, full);
    EXPECT_NE(box.out.find("[box Kestrix crashed!] No minidump could be written to\n"), std::string::npos)
        << box.out;
    EXPECT_EQ(box.out.find("Minidump written"), std::string::npos) << box.out;
    // A dump that was created but could not be filled must be removed again.
    EXPECT_EQ(dumpFiles(folder), 0);
}

TEST_F(Entry, CrashOnAnotherThreadWritesTheDumpAndEndsTheProcessWithTheSignal) {
    kxos::ChildResult r = wrapped({"--crash=thread"});
    // Here the process ends by the signal, 128 + 6 = 134, and not with the 255 of the other
    // crashes; no result line is printed either.
    EXPECT_EQ(r.exitCode, 128 + SIGABRT);
    EXPECT_NE(r.out.find("Writing crash dump to"), std::string::npos);
    EXPECT_EQ(r.out.find("result="), std::string::npos);
    EXPECT_EQ(dumpFiles(privateTemp()), 1);
}

TEST_F(Entry, PlantedLinksAtTheDumpAndLogPathsAreNotFollowed) {
    // The target of both links: if its text changes, something was written through a link.
    const std::string victim = home.path("config") + "/victim.txt";
    std::ofstream(victim) << "precious";
    std::filesystem::create_directories(home.path("data") + "/Kestrix");
    ASSERT_EQ(::symlink(victim.c_str(), (home.path("data") + "/Kestrix/debug_log.txt").c_str()), 0);

    kxos::ChildProcess child;
    // The dump's name holds the pid, so its link can only be planted once the process runs. The
    // hold gives the time: read the report, make the link, then let the crash happen.
    ASSERT_TRUE(child.start(kWrapper, {"kestrix_console", "--hold", "--crash=segv"}, env));
    std::string out;
    for (std::string line; (line = child.readLine()) != "holding";) {
        ASSERT_FALSE(child.outputEnded());
        out += line + "\n";
    }
    ProbeInfo info = parseInfo(out);
    EXPECT_EQ(info.log, privateTemp() + "/debug_log.txt");  // the fallback
    ASSERT_EQ(::symlink(victim.c_str(), info.dump.c_str()), 0);
    // Closes the child's input, which ends the hold and lets the crash go on.
    kxos::ChildResult r = child.finish();
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_NE(r.out.find("Writing crash dump to \"" + info.dump + "\"\n"), std::string::npos);
    EXPECT_NE(r.out.find("Kestrix crashed! "), std::string::npos);
    EXPECT_EQ(kxos::fileContent(victim), "precious");
    struct stat st;
    // lstat looks at the link itself and not at its target: the link must still be there, neither
    // removed nor replaced by a dump.
    ASSERT_EQ(::lstat(info.dump.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

}  // namespace
}  // namespace kestrix
