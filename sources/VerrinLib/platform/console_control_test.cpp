/*
 * Raises real signals in the test process and points its standard output at a file, to check the
 * control handler, the colour escapes and the width. Handlers run on another thread, so the tests
 * poll atomics after each raise. The handler belongs to the whole process, so each test ends by
 * taking its own away.
 */
#include "sources/VerrinLib/platform/console_control.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "platform/os/scratch_folder_for_tests.h"
#include "sources/VerrinLib/platform/poll_until_test.h"

namespace {

using kestrix::testing::pollUntil;

using Verrin::ConsoleColor;
using Verrin::ConsoleSignal;

// Standard output goes into a file while the call runs; the file's text.
template <class F>
std::string redirectedOutput(F&& call) {
    const std::string file = kxos::freshScratchFolder("console-colour") + "/out.txt";
    // Text still buffered from before would otherwise land in the file.
    std::fflush(stdout);
    const int saved = ::dup(1);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 1);
    ::close(fd);
    call();
    // The escape must leave the buffer while descriptor 1 is still the file.
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    return kxos::fileContent(file);
}

TEST(ConsoleColor, EscapesGoAlsoIntoFiles) {
    const std::pair<ConsoleColor, const char*> cases[] = {{ConsoleColor::Red, "\x1b[0;31m"},
                                                          {ConsoleColor::Green, "\x1b[0;32m"},
                                                          {ConsoleColor::Yellow, "\x1b[0;33m"},
                                                          {ConsoleColor::Default, "\x1b[0;0m"}};
    for (const auto& [color, escape] : cases)
        EXPECT_EQ(redirectedOutput([color = color] { Verrin::setConsoleColor(color); }), escape);
    // A file has no width.
    Verrin::Optional<int32_t> width;
    // Asked inside the redirection, as the width is that of whatever descriptor 1 is at that
    // moment.
    redirectedOutput([&] { width = Verrin::getConsoleLineWidth(); });
    EXPECT_FALSE(width.hasValue());
}

TEST(ConsoleControlHandler, SignalsReachTheStoredFunction) {
    std::atomic<int> interrupts{0}, terminates{0};
    Verrin::setConsoleControlHandler(
        [&](ConsoleSignal signal) { (signal == ConsoleSignal::Interrupt ? interrupts : terminates)++; });
    ::raise(SIGINT);
    // raise returns before the handler has run, so the count is awaited.
    ASSERT_TRUE(pollUntil([&] { return interrupts.load() == 1; }));
    ::raise(SIGTERM);
    ::raise(SIGHUP);
    // SIGTERM and SIGHUP both arrive as Terminate, hence 2.
    ASSERT_TRUE(pollUntil([&] { return terminates.load() == 2; }));
    EXPECT_EQ(interrupts.load(), 1);
    // The function refers to the two local counters, so it must go before they do.
    Verrin::setConsoleControlHandler({});
}

// The first function's capture: destroyed while its call still ran is the fault.
std::atomic<bool> g_running{false}, g_destroyedWhileRunning{false}, g_entered{false}, g_replaced{false};
// Destroyed with the last shared pointer to it, and notes whether the handler was running then.
struct Capture {
    ~Capture() { g_destroyedWhileRunning = g_destroyedWhileRunning || g_running; }
};

TEST(ConsoleControlHandler, ReplacingWaitsForTheCallInProgress) {
    auto capture = std::make_shared<Capture>();
    Verrin::setConsoleControlHandler([capture](ConsoleSignal) {
        g_running = true;
        // Set after g_running, so whoever sees g_entered knows that the call had begun.
        g_entered = true;
        // Long enough for an unguarded replacement to finish; a guarded one waits for this call.
        for (int i = 0; i < 100 && !g_replaced; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        g_running = false;
    });
    // Leaves the stored function as the only owner, so replacing that function destroys the
    // capture.
    capture.reset();
    ::raise(SIGINT);
    ASSERT_TRUE(pollUntil([] { return g_entered.load(); }));
    std::thread replacer([] {
        Verrin::setConsoleControlHandler([](ConsoleSignal) {});
        g_replaced = true;
    });
    replacer.join();
    // After the join the first function has been replaced, so a release during its call would have
    // been noted by now.
    EXPECT_FALSE(g_destroyedWhileRunning.load());
    Verrin::setConsoleControlHandler({});
}

TEST(ConsoleControlHandlerDeathTest, AnEmptyFunctionRestoresTheDefault) {
    Verrin::setConsoleControlHandler([](ConsoleSignal) {});
    Verrin::setConsoleControlHandler({});
    // The signal is raised in a child process that the death test makes, so the test process
    // itself survives.
    EXPECT_EXIT(::raise(SIGINT), testing::KilledBySignal(SIGINT), "");
}

}  // namespace
