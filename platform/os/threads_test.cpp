/*
 * Exercises thread start, naming, priority, processor-list parsing and affinity against the
 * running system, then affinity once more against an invented topology. Tests of started threads
 * fill in a Probe, pass it to startThread and read the results after waiting on the probe's event.
 * Injected start failures and the replaced topology outlive the call that sets them, so the tests
 * use the failures up and put the machine's topology back. Affinity is changed in short-lived
 * std::threads, which leaves the thread running the tests with its own mask.
 */
#include "platform/os/threads.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <cstring>
#include <string>
#include <thread>

#include "platform/os/events.h"

namespace kxos {
namespace {

// Inputs are written before the thread starts and results read after done.wait() returns, so no
// lock guards the fields. The probe sits on the test's stack while the thread is detached: a test
// must wait before it returns.
struct Probe {
    Event done{true};
    std::string name;
    // -1 is also what sched_getscheduler returns on failure, so neither an unset nor a failed
    // reading matches an expected policy.
    int policy = -1;
    const char* nameToSet = nullptr;
    int priority = 0;
    bool setPriority = false;
    bool priorityResult = false;
};

// Runs on the started thread because the name and priority setters act on their caller. done.set()
// must stay last: it releases the test to read the fields, and the probe may be gone soon after.
void probeEntry(void* p) {
    auto* probe = static_cast<Probe*>(p);
    if (probe->nameToSet) setCurrentThreadName(probe->nameToSet);
    if (probe->setPriority) probe->priorityResult = setCurrentThreadPriority(probe->priority);
    // Larger than the 16 bytes Linux keeps for a name, so any cut seen by the test comes from the
    // system and not from this buffer.
    char name[32];
    getCurrentThreadName(name, sizeof name);
    probe->name = name;
    probe->policy = sched_getscheduler(0);
    probe->done.set();
}

TEST(ThreadsTest, StartedThreadKeepsFifteenCharactersOfItsName) {
    Probe probe;
    probe.nameToSet = "Command Server Thread";
    ASSERT_EQ(startThread(probeEntry, &probe, 0), 0);
    probe.done.wait();
    // "Command" is 7 characters, the blank the 8th, "Server" ends at 14, and the 15th is the
    // trailing blank.
    EXPECT_EQ(probe.name, "Command Server ");
}

TEST(ThreadsTest, StackSizeIsAccepted) {
    Probe probe;
    ASSERT_EQ(startThread(probeEntry, &probe, 256 * 1024), 0);
    probe.done.wait();
    Probe tiny;
    ASSERT_EQ(startThread(probeEntry, &tiny, 1), 0);  // raised to the system minimum
    tiny.done.wait();
}

TEST(ThreadsTest, InjectedStartFailuresReturnAnErrorAndStartNothing) {
    failNextThreadStartsForTesting(2);
    Probe probe;
    // 8 is ERROR_NOT_ENOUGH_MEMORY.
    EXPECT_EQ(startThread(probeEntry, &probe, 0), 8);
    EXPECT_EQ(startThread(probeEntry, &probe, 0), 8);
    // A wait of 0 only polls; the time-out shows that neither refused call ran probeEntry.
    EXPECT_EQ(probe.done.wait(0), WAIT_TIMEOUT);
    // Both failures are used up, so the same probe, its event still unset, can now serve a real
    // start.
    ASSERT_EQ(startThread(probeEntry, &probe, 0), 0);
    probe.done.wait();
}

// The idle priority takes the idle policy; a lowered one keeps the normal policy.
TEST(ThreadsTest, LoweredPrioritiesTakeTheirPolicy) {
    const struct {
        int priority;
        int policy;
    } cases[] = {{-15, SCHED_IDLE}, {-1, SCHED_OTHER}};
    for (const auto& c : cases) {
        Probe probe;
        probe.setPriority = true;
        probe.priority = c.priority;
        ASSERT_EQ(startThread(probeEntry, &probe, 0), 0) << c.priority;
        probe.done.wait();
        EXPECT_TRUE(probe.priorityResult) << c.priority;
        EXPECT_EQ(probe.policy, c.policy) << c.priority;
    }
}

TEST(ThreadsTest, ParsesSysfsProcessorLists) {
    std::vector<int> cpus;
    ASSERT_TRUE(parseCpuList("0-3,8,10-11\n", cpus));
    EXPECT_EQ(cpus, (std::vector<int>{0, 1, 2, 3, 8, 10, 11}));
    // Emptied so that the check below speaks for the empty text and not for the list before it.
    cpus.clear();
    EXPECT_TRUE(parseCpuList("", cpus));
    EXPECT_TRUE(cpus.empty());
    EXPECT_FALSE(parseCpuList("3-1", cpus));
    EXPECT_FALSE(parseCpuList("x", cpus));
    EXPECT_FALSE(parseCpuList(nullptr, cpus));
}

TEST(ThreadsTest, MachineTopologyCoversTheProcessorsTheProcessMayUse) {
    const CpuTopology& t = cpuTopology();
    ASSERT_FALSE(t.groups.empty());
    ASSERT_FALSE(t.nodes.empty());
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    EXPECT_LE(activeProcessorCount(), CPU_COUNT(&set));
    EXPECT_GT(activeProcessorCount(), 0);
    // The sum matches the active count when the nodes cover each usable processor once; one left
    // out or listed in two nodes would shift it.
    int inNodes = 0;
    for (const auto& n : t.nodes)
        for (const auto& g : n.groups) inNodes += __builtin_popcountll(g.mask);
    EXPECT_EQ(inNodes, activeProcessorCount());
    EXPECT_GT(currentGroupProcessorCount(), 0);
    if (activeProcessorCount() <= 64) {
        EXPECT_EQ(t.groups.size(), 1u);  // one processor group
        EXPECT_EQ(currentGroupProcessorCount(), activeProcessorCount());
    }
}

TEST(ThreadsTest, GroupAffinityBindsTheCallingThread) {
    const CpuTopology& t = cpuTopology();
    const ProcessorGroup& g = t.groups.front();
    int firstBit = __builtin_ctzll(g.activeMask);
    // Bit b of group g is processor g * 64 + b: bit 3 of group 1 is processor 67.
    int expectedCpu = g.number * 64 + firstBit;
    std::thread([&] {
        ASSERT_TRUE(setCurrentThreadGroupAffinity(g.number, uint64_t{1} << firstBit));
        cpu_set_t set;
        CPU_ZERO(&set);
        ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
        EXPECT_EQ(CPU_COUNT(&set), 1);
        EXPECT_TRUE(CPU_ISSET(expectedCpu, &set));
        ASSERT_TRUE(setCurrentThreadProcessAffinity());
        CPU_ZERO(&set);
        ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
        EXPECT_EQ(CPU_COUNT(&set), activeProcessorCount());
        // With the machine's own topology in place the requests went to the system, so nothing was
        // recorded for this thread.
        EXPECT_FALSE(lastRequestedAffinityForTesting(nullptr));
    }).join();
}

TEST(ThreadsTest, FakeTopologyAnswersAndRecordsAffinity) {
    CpuTopology fake;
    fake.groups = {{0, ~uint64_t{0}}, {1, 0xFFFF}};
    // Node 0 takes the low 40 bits of group 0; node 1 takes its upper 24 and the 16 of group 1, so
    // one node spans two groups and 40 + 24 + 16 gives the 80 processors.
    fake.nodes = {{0, {{0, 0xFFFFFFFFFFull}}}, {1, {{0, 0xFFFFFF0000000000ull}, {1, 0xFFFF}}}};
    fake.currentGroup = 1;
    setCpuTopologyForTesting(&fake);
    EXPECT_EQ(activeProcessorCount(), 80);
    EXPECT_EQ(currentGroupProcessorCount(), 16);
    // Requests are recorded per thread, so they must be read back on the thread that made them.
    std::thread([] {
        EXPECT_TRUE(setCurrentThreadGroupAffinity(1, 0xF0));
        GroupAffinity a;
        ASSERT_TRUE(lastRequestedAffinityForTesting(&a));
        EXPECT_EQ(a.group, 1);
        EXPECT_EQ(a.mask, 0xF0u);
        EXPECT_TRUE(setCurrentThreadProcessAffinity());
        ASSERT_TRUE(lastRequestedAffinityForTesting(&a));
        EXPECT_EQ(a.group, 0xFFFF);
    }).join();
    setCpuTopologyForTesting(nullptr);
    EXPECT_LE(activeProcessorCount(), 64 * static_cast<int>(cpuTopology().groups.size()));
}

}  // namespace
}  // namespace kxos
