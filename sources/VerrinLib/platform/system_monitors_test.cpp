/*
 * Drives the checker and the speed monitor with injected input: a memory state set through
 * InjectedMemory, and a scratch folder laid out like the system's processor folder. The callback
 * only counts, in an atomic because it runs on the worker's thread.
 */
#include "sources/VerrinLib/platform/system_monitors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/os/scratch_folder_for_tests.h"
#include "sources/VerrinLib/platform/poll_until_test.h"

namespace {

using kestrix::testing::pollUntil;

using Verrin::LowSystemMemoryChecker;

std::atomic<int> g_calls{0};
void countCall() { g_calls++; }

// To be declared before the checkers of a test: it is then destroyed after them, when their
// workers have been joined.
struct InjectedMemory {
    explicit InjectedMemory(bool low, bool available = true) {
        Verrin::Detail::setLowMemoryForTests(low, available);
    }
    ~InjectedMemory() { Verrin::Detail::setLowMemoryForTests({}); }
};

TEST(LowSystemMemoryChecker, CallsWhileLowAndStopEndsThePause) {
    g_calls = 0;
    const InjectedMemory injected(false);
    {
        // An hour's pause: only the stop can end it.
        LowSystemMemoryChecker checker(3600 * 1000);
        checker.start(countCall);
        ASSERT_TRUE(checker.isRunning());
        Verrin::Detail::setLowMemoryForTests(true);
        // The injected change wakes the worker, and the long pause then holds the count at 1.
        ASSERT_TRUE(pollUntil([] { return g_calls.load() == 1; }));
        checker.stop();
        EXPECT_FALSE(checker.isRunning());
        EXPECT_EQ(g_calls.load(), 1);
    }
    // A short interval calls again while memory stays low; a null function stops the worker.
    LowSystemMemoryChecker checker(1);
    checker.start(countCall);
    // The count is still 1 from the first checker, so reaching 4 takes three calls from this one.
    EXPECT_TRUE(pollUntil([] { return g_calls.load() >= 4; }));
    checker.start(nullptr);
    EXPECT_FALSE(checker.isRunning());
}

TEST(LowSystemMemoryChecker, NoWorkerWithoutAMemoryState) {
    g_calls = 0;
    // Low but unknowable: the missing state must win, or the worker would start and call.
    const InjectedMemory injected(true, false);
    LowSystemMemoryChecker checker(1);
    checker.start(countCall);
    EXPECT_FALSE(checker.isRunning());
    EXPECT_EQ(g_calls.load(), 0);
}

TEST(CpuSpeed, FromCpufreqOrZero) {
    const std::string folder = kxos::freshScratchFolder("cpu-speed");
    Verrin::Detail::setCpuFolderForTests(folder.c_str());
    Verrin::CpuSpeedSampler sampler;
    Verrin::CpuSpeedMonitor monitor(3600 * 1000);
    // No counters (as in containers): 0, and no sample is counted.
    EXPECT_EQ(sampler.getCurrent(), 0.0);
    monitor.update();
    EXPECT_EQ(monitor.getCurrentAverage(), 0.0);
    for (const auto& [cpu, khz] : {std::pair("cpu0", "2000000"), std::pair("cpu1", "3000000")}) {
        std::filesystem::create_directories(folder + "/" + cpu + "/cpufreq");
        std::ofstream(folder + "/" + cpu + "/cpufreq/scaling_cur_freq") << khz << "\n";
    }
    // A folder that begins with cpu but has no digit next; the sampler must not take it for a
    // processor.
    std::filesystem::create_directories(folder + "/cpufreq");
    EXPECT_NEAR(sampler.getCurrent(), 2500.0, 1e-9);
    // The zero sample left the timer expired: this one counts, the next waits for the interval.
    monitor.update();
    monitor.update();
    EXPECT_NEAR(monitor.getCurrentAverage(), 2500.0, 1e-9);
    monitor.reset();
    EXPECT_EQ(monitor.getCurrentAverage(), 0.0);
    Verrin::Detail::setCpuFolderForTests(nullptr);
}

}  // namespace
