/*
 * Checks starting, stopping and sharing the library's single context, and the folder helpers
 * beside it. The context and its state belong to the process, so a test that starts the library
 * here also stops it before the next one. What can happen only once per process, such as making
 * the default TLS settings, reading the work folder variable or entering the ending state, is
 * tested in child processes. Those answer through their exit code and stderr.
 */
#include "utils/morvek_networking/include/morvek_networking/networking_context.h"

#include <event2/event.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "platform/os/scoped_env_for_tests.h"
#include "platform/os/scratch_folder_for_tests.h"
#include "utils/morvek_networking/include/morvek_networking/ssl.h"
#include "utils/morvek_networking/include/morvek_networking_private/client_workers_private.h"
#include "utils/morvek_networking/include/morvek_networking_private/context_private.h"
#include "utils/morvek_networking/include/morvek_networking_private/event_setup.h"
#include "utils/morvek_networking/test_waits.h"

namespace Morvek::Networking {
namespace {

NetworkingContext& context() { return *getMorvekNetworkingContext(); }

// Reads the flag that initializeProcess sets and deinitializeProcess clears.
bool running() { return context().flags() & NetworkingContext::kProcessInitialized; }

TEST(NetworkingContext, CExportsGiveTheVersionAndTheOneContext) {
    EXPECT_EQ(getMorvekNetworkingABIVersion(), 0x10000u);
    EXPECT_EQ(getMorvekNetworkingContext(), getMorvekNetworkingContext());
    EXPECT_NE(getMorvekNetworkingContext(), nullptr);
}

// The hook counter is not reset by a shutdown, so the zero expected here holds only while no
// earlier test in the same process has started the library. Keep this test ahead of those that do.
TEST(NetworkingContext, StartUpInstallsTheAllocatorHooksBeforeLibeventAllocates) {
    // The program's order: the library starts before anything else touches libevent.
    EXPECT_EQ(libeventHookAllocationsForTesting(), 0);
    Err err;
    ASSERT_TRUE(context().initializeProcess(err)) << err.getErrMsg();
    EXPECT_TRUE(context().flags() & NetworkingContext::kEventHooksInstalled);
    EXPECT_TRUE(context().flags() & NetworkingContext::kEvhtpHooksInstalled);
    EXPECT_TRUE(context().flags() & NetworkingContext::kSocketsStarted);
    EXPECT_EQ(libraryState(), 1);
    // Setting up libevent's threads allocated already, through the hooks.
    const int64_t afterStart = libeventHookAllocationsForTesting();
    EXPECT_GT(afterStart, 0);
    // A base made by hand shows that the hooks also serve allocations after the start. It is freed
    // before the shutdown below.
    event_config* config = newEventConfig();
    event_base* base = event_base_new_with_config(config);
    event_config_free(config);
    ASSERT_NE(base, nullptr);
    EXPECT_GT(libeventHookAllocationsForTesting(), afterStart);
    event_base_free(base);
    // The refusal leaves the running library as it was, so one deinitializeProcess is enough to
    // stop it.
    EXPECT_FALSE(context().initializeProcess(err));
    EXPECT_EQ(err.getCode(), ErrCode::kAlreadyDone);
    context().deinitializeProcess();
    EXPECT_FALSE(running());
    // The hook flags are not expected to clear: they stay for the life of the process.
    EXPECT_FALSE(context().flags() & NetworkingContext::kSocketsStarted);
}

// Covers two ways of starting twice: the same initializer returns early on its own flag, while
// another one meets kAlreadyDone and joins the running library.
TEST(NetworkingContext, InitializeDefaultTwiceAndTwoInitializersStartOnce) {
    TestWatchdog watchdog(60, "two initializers");
    const std::string folder = kxos::freshScratchFolder("ctx-two");
    NetworkingContextInitializerRAII first;
    NetworkingContextInitializerRAII second;
    TsUtils::CharString text;
    ASSERT_TRUE(first.initializeDefault(folder.c_str(), text)) << text.c_str();
    EXPECT_TRUE(first.flags() & NetworkingContextInitializerRAII::kStartedLibrary);
    EXPECT_EQ(clientWorkerCount(), 1);
    EXPECT_TRUE(first.initializeDefault(folder.c_str(), text));
    // The second accepts the running library, keeps its folder and starts no other worker.
    ASSERT_TRUE(second.initializeDefault("/no/such/folder", text)) << text.c_str();
    // Both initializers now carry the flag although the library was started once.
    EXPECT_TRUE(second.flags() & NetworkingContextInitializerRAII::kStartedLibrary);
    EXPECT_EQ(clientWorkerCount(), 1);
    EXPECT_STREQ(context().getNetworkingResourceDirectory(nullptr), folder.c_str());
    // Nothing counts the users, so this stops the library for the first initializer as well.
    second.deinitialize(false);
    EXPECT_FALSE(running());
    EXPECT_EQ(clientWorkerCount(), 0);
    // Shutdown freed the path and no temporary mode is on, hence null.
    EXPECT_EQ(context().getNetworkingResourceDirectory(nullptr), nullptr);
    // The first still carries its flag and runs the whole shutdown again on a stopped library,
    // which must do no harm.
    first.deinitialize(false);
    EXPECT_FALSE(first.flags() & NetworkingContextInitializerRAII::kStartedLibrary);
}

TEST(NetworkingContext, MissingFolderGivesTheLibrarysTextAndLeavesItStopped) {
    TestWatchdog watchdog(60, "missing folder");
    const std::string missing = kxos::scratchBase() + "/no-such-networking";
    // kProcessEndsOnDestroy must have no effect after a failed start. The destructor finds no
    // kStartedLibrary and returns before it marks the process as ending; otherwise later tests in
    // this process could not start the library.
    NetworkingContextInitializerRAII initializer(NetworkingContextInitializerRAII::kProcessEndsOnDestroy);
    TsUtils::CharString text;
    EXPECT_FALSE(initializer.initializeDefault(missing.c_str(), text));
    // The text ends with a newline and carries the normalized path, which for this input equals
    // the one passed in.
    EXPECT_EQ(std::string(text.c_str()), "morvek_networking: " + missing + " is not a valid directory\n");
    // By the time the folder is refused the process part is already up, so this checks that
    // initializeDefault took it down again.
    EXPECT_FALSE(running());
    EXPECT_EQ(clientWorkerCount(), 0);
    EXPECT_FALSE(initializer.flags() & NetworkingContextInitializerRAII::kStartedLibrary);
}

TEST(NetworkingContext, ResourceFolderIsSetOnceAndKeepsSlashes) {
    const std::string folder = kxos::freshScratchFolder("ctx-once/sub");
    Err err;
    ASSERT_TRUE(context().initializeProcess(err));
    // Both separators are accepted; the stored path has '/'.
    std::string backslashed = folder;
    // Turns ".../ctx-once/sub" into "...\sub" at the last separator; the stored path must come
    // back with the slash.
    backslashed[backslashed.rfind('/')] = '\\';
    ASSERT_TRUE(context().setNetworkingResourceDirectory(err, backslashed.c_str())) << err.getErrMsg();
    EXPECT_STREQ(context().getNetworkingResourceDirectory(nullptr), folder.c_str());
    // Even the same folder is refused while one is set. The error now stays in err, so the second
    // half of the test needs a fresh one: initializeProcess rejects an Err that already holds an
    // error.
    EXPECT_FALSE(context().setNetworkingResourceDirectory(err, folder.c_str()));
    EXPECT_EQ(err.getCode(), ErrCode::kNotAllowed);
    EXPECT_STREQ(err.getErrMsg(), "setNetworkingResourceDirectory can only be called once");
    context().deinitializeProcess();
    // Temporary mode twice is fine while no folder has been made.
    Err again;
    ASSERT_TRUE(context().initializeProcess(again));
    // Possible again because the shutdown released the first path. The mode alone stores no path,
    // so the repeat below is accepted too.
    EXPECT_TRUE(context().setNetworkingResourceDirectory(again, "$$temp"));
    EXPECT_TRUE(context().setNetworkingResourceDirectory(again, "$$temp"));
    EXPECT_FALSE(context().setNetworkingResourceDirectory(again, nullptr));
    EXPECT_EQ(again.getCode(), ErrCode::kInvalidArgument);
    context().deinitializeProcess();
}

TEST(NetworkingContext, TemporaryResourceFolderIsMadeOnUseAndRemovedAtShutdown) {
    TestWatchdog watchdog(60, "temporary folder");
    NetworkingContextInitializerRAII initializer;
    TsUtils::CharString text;
    // With "$$temp" the folder exists as soon as this returns, since setting up the default TLS
    // settings asks for the resource folder.
    ASSERT_TRUE(initializer.initializeDefault("$$temp", text)) << text.c_str();
    mvbool temporary = false;
    // Copied into a string because the context frees its path at shutdown, and the name is needed
    // for the last check.
    const std::string folder = context().getNetworkingResourceDirectory(&temporary);
    EXPECT_TRUE(temporary);
    const std::string temp = getTempPath();
    ASSERT_EQ(folder.compare(0, temp.size(), temp), 0) << folder;
    // The name is the prefix, the second and the suffix, joined by underscores.
    EXPECT_TRUE(std::regex_match(folder.substr(temp.size()), std::regex("morvek_tmp_[0-9]+_[0-9]+")))
        << folder;
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    // A file and nested folders make sure that the cleanup empties the folder before removing it;
    // rmdir alone would fail here.
    std::ofstream(folder + "/left.txt") << "x";
    std::filesystem::create_directories(folder + "/inner/deeper");
    initializer.deinitialize(false);
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(NetworkingContext, InitializationAfterProcessEndingIsRefused) {
    // This style runs the test program anew for the child instead of continuing a fork of a
    // process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Ending is a one-way state for the process, so it is entered in a child. Exit code 1 means
    // that the first start failed, 2 that the second was wrongly accepted. _Exit skips static
    // destructors and exit handlers, and the pattern requires the refusal to be all that reaches
    // stderr.
    EXPECT_EXIT(
        {
            NetworkingContextInitializerRAII initializer;
            TsUtils::CharString text;
            if (!initializer.initializeDefault(nullptr, text)) std::_Exit(1);
            initializer.deinitialize(true);
            NetworkingContextInitializerRAII later;
            const bool started = later.initializeDefault(nullptr, text);
            std::fputs(text.c_str(), stderr);
            std::_Exit(started ? 2 : 0);
        },
        testing::ExitedWithCode(0),
        "^morvek_networking: initializeProcess\\(\\) failed: Initialization after process termination\n$");
}

// The inner scope ends the initializer, whose destructor returns early because kLeaveRunning and
// kDestroying are both set.
TEST(NetworkingContext, ALeaveRunningInitializerKeepsTheLibraryRunning) {
    TestWatchdog watchdog(60, "leave running");
    {
        NetworkingContextInitializerRAII initializer(NetworkingContextInitializerRAII::kLeaveRunning);
        TsUtils::CharString text;
        ASSERT_TRUE(initializer.initializeDefault(nullptr, text)) << text.c_str();
    }
    EXPECT_TRUE(running());
    EXPECT_EQ(clientWorkerCount(), 1);
    // Nobody else stops the library now; left running, it would make the next initializeProcess
    // fail with kAlreadyDone.
    context().deinitializeProcess();
    EXPECT_EQ(clientWorkerCount(), 0);
}

// The default client settings are made once per process: each case starts a process of its own,
// whose body answers "" or what went wrong.
template <class Body>
void inAFreshProcess(Body body) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The body's answer goes to stderr, and the child must leave that empty and exit with 0. When
    // a case fails, the answer therefore appears in the test's output.
    EXPECT_EXIT(
        {
            const std::string failure = body();
            std::fputs(failure.c_str(), stderr);
            std::_Exit(failure.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "^$");
}

TEST(NetworkingContext, TheDefaultClientSettingsTrustTheBundleOfTheResourceFolderOrTheSystemStore) {
    inAFreshProcess([]() -> std::string {
        const std::string folder = kxos::freshScratchFolder("ctx-bundle");
        // Uses the system's bundle as a valid certificate file, so the machine must have one at
        // this path.
        std::filesystem::copy_file("/etc/ssl/certs/ca-certificates.crt", folder + "/morvek_cacert.pem");
        NetworkingContextInitializerRAII initializer;
        TsUtils::CharString text;
        if (!initializer.initializeDefault(folder.c_str(), text)) return text.c_str();
        ClientSSLConfiguration* ssl = context().defaultClientSSL();
        // 10 is the value of kRemoteTLS and kVerifyServer combined, the options given to the
        // default settings.
        if (!ssl || ssl->getOptions() != 10u) return "no settings with options 10";
        if (std::string(ssl->getCAFile()) != folder + "/morvek_cacert.pem") return ssl->getCAFile();
        // A bundle in the folder replaces the system store; the two are not combined.
        if (ssl->usesSystemCAStore()) return "the system store too";
        initializer.deinitialize(false);
        // The settings outlive the shutdown.
        return context().defaultClientSSL() == ssl ? "" : "the settings went with the shutdown";
    });
    // A process of its own is needed: after the first case the settings would already exist and
    // this folder would not be looked at.
    inAFreshProcess([]() -> std::string {
        const std::string folder = kxos::freshScratchFolder("ctx-nobundle");
        NetworkingContextInitializerRAII initializer;
        TsUtils::CharString text;
        if (!initializer.initializeDefault(folder.c_str(), text)) return text.c_str();
        ClientSSLConfiguration* ssl = context().defaultClientSSL();
        // An empty file name shows that no bundle was loaded.
        if (!ssl || *ssl->getCAFile()) return "a CA file without a bundle";
        return ssl->usesSystemCAStore() ? "" : "the system store is not trusted";
    });
}

// A present but invalid bundle must stop the start. Falling back to the system store would hide
// the broken file.
TEST(NetworkingContext, AnUnreadableBundleFailsTheStartUp) {
    inAFreshProcess([]() -> std::string {
        const std::string folder = kxos::freshScratchFolder("ctx-badbundle");
        std::ofstream(folder + "/morvek_cacert.pem") << "not a certificate\n";
        NetworkingContextInitializerRAII initializer;
        TsUtils::CharString text;
        // Besides the refusal, the library must be down again, as the process part was running
        // before the bundle was read.
        if (initializer.initializeDefault(folder.c_str(), text) || running()) return "started";
        const std::string expected =
            "morvek_networking: initializeDefaultSSLConfig() failed: SSL_CTX_load_verify_locations() failed for "
            "http client context.\n";
        return text.c_str() == expected ? "" : text.c_str();
    });
}

TEST(NetworkingFolders, WorkFolderComesFromTheEnvironmentOrTheLocalDataFolder) {
    // The variable is read once per process, so the two cases need separate children.
    EXPECT_EXIT(
        {
            kxos::ScopedEnv env("MORVEK_GROUP_WORK_DIR", "/somewhere/work");
            std::_Exit(std::string(getWorkDirectory().c_str()) == "/somewhere/work" ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    // A variable that is set but empty must count as unset. The expected path relies on
    // XDG_DATA_HOME being set in the test environment.
    EXPECT_EXIT(
        {
            kxos::ScopedEnv env("MORVEK_GROUP_WORK_DIR", "");
            const std::string expected = std::string(::getenv("XDG_DATA_HOME")) + "/MorvekGroup";
            std::_Exit(std::string(getWorkDirectory().c_str()) == expected ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(NetworkingFolders, TempPathIsTheTemporaryFolderWithASlash) {
    // Expects the tests' scratch base to be the process's temporary folder, with the slash added
    // by getTempPath.
    EXPECT_EQ(std::string(getTempPath()), kxos::scratchBase() + "/");
}

// A constant second takes the clock out of the names, so only the suffix can tell two folders
// apart.
time_t fixedSecond() { return 1700000000; }

TEST(NetworkingFolders, UniqueTemporaryFoldersAreNewEvenInTheSameSecond) {
    // Two processes started in the same second must never share a folder: each call makes a
    // folder of its own, and one that exists is not taken.
    setSecondsClockForTesting(fixedSecond);
    // A prefix with a folder in it replaces the default one, which keeps the folders inside the
    // scratch area.
    const std::string prefix = kxos::freshScratchFolder("unique") + "/morvek_tmp_";
    TsUtils::CharString first;
    TsUtils::CharString second;
    ASSERT_EQ(createUniqueTempDirectory(first, prefix.c_str()), 0);
    ASSERT_EQ(createUniqueTempDirectory(second, prefix.c_str()), 0);
    // Back to the real clock for the rest of the process.
    setSecondsClockForTesting(nullptr);
    EXPECT_STRNE(first.c_str(), second.c_str());
    for (const TsUtils::CharString* made : {&first, &second}) {
        struct stat st;
        ASSERT_EQ(::stat(made->c_str(), &st), 0) << made->c_str();
        // Only the owner has access, as passed to mkdir.
        EXPECT_EQ(st.st_mode & 0777, 0700u) << made->c_str();
        // rfind with position 0 looks for the text at the start only, so this is a "starts with"
        // check.
        EXPECT_EQ(std::string(made->c_str()).rfind(prefix + "1700000000_", 0), 0u) << made->c_str();
    }
    // A child process of the same second gets yet another folder.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The fork copied the restored real clock, so the child has to fix the second again to
        // compete for the same names.
        setSecondsClockForTesting(fixedSecond);
        TsUtils::CharString other;
        const bool fresh = createUniqueTempDirectory(other, prefix.c_str()) == 0 &&
                           std::string(other.c_str()) != first.c_str() &&
                           std::string(other.c_str()) != second.c_str();
        // Leaves without returning into the test framework, which would otherwise go on to run the
        // remaining tests in the child as well.
        std::_Exit(fresh ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Asks for a normal exit first: the exit code has no meaning if a signal ended the child.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(NetworkingFolders, RemoveDirectoryReportsWhatFailed) {
    // An empty path is refused with -1 before rmdir is called, so this code does not come from
    // errno.
    EXPECT_EQ(removeDirectory("").getCode(), -1);
    const std::string folder = kxos::freshScratchFolder("remove-me");
    std::ofstream(folder + "/inside") << "x";
    TsUtils::ErrorCode failed = removeDirectory(folder.c_str());
    ASSERT_TRUE(failed.isError());
    EXPECT_EQ(std::string(failed.first()->location), "TsUtils::removeDirectory");
    // 39 is ENOTEMPTY on Linux. Only the number is compared, as the wording after it comes from
    // strerror.
    EXPECT_EQ(std::string(failed.first()->message).rfind("(39) ", 0), 0u) << failed.first()->message;
    std::filesystem::remove(folder + "/inside");
    // The same call succeeds once the file is gone, so the earlier failure came from the contents.
    EXPECT_TRUE(removeDirectory(folder.c_str()).isOk());
}

}  // namespace
}  // namespace Morvek::Networking
