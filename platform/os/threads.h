// Threads, their names, priorities and affinity, and the processor topology seen the way
// the Windows calls describe it: processor groups of up to 64 processors and NUMA nodes
// whose processors are given as per-group masks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kxos {

using ThreadEntry = void (*)(void* argument);

// Starts a detached thread running entry(argument). stackSize 0 keeps the default.
// Returns 0 or a Windows error number; errno then holds the system's reason.
int32_t startThread(ThreadEntry entry, void* argument, size_t stackSize);

// Tests only: the next count calls of startThread fail (ERROR_NOT_ENOUGH_MEMORY, errno ENOMEM)
// without starting a thread.
void failNextThreadStartsForTesting(int count);

// Names the calling thread; the system keeps the first 15 bytes.
void setCurrentThreadName(const char* name);
// The calling thread's name as the system holds it ("" when it cannot be read).
void getCurrentThreadName(char* buffer, size_t size);

// Windows priority numbers: 0 normal, -1 below normal, -2 lowest, -15 idle; positive
// numbers raise. Lowering always works; raising again needs the right to do so, and the
// result tells whether the system took the change.
bool setCurrentThreadPriority(int priority);

struct GroupAffinity {
    uint16_t group = 0;
    uint64_t mask = 0;  // processor bits within the group
};

struct ProcessorGroup {
    uint16_t number = 0;
    uint64_t activeMask = 0;  // processors of this group the process may use
};

struct NumaNode {
    uint32_t number = 0;
    std::vector<GroupAffinity> groups;  // the node's processors, one mask per group
};

struct CpuTopology {
    std::vector<ProcessorGroup> groups;
    std::vector<NumaNode> nodes;  // in node order; at least one
    uint16_t currentGroup = 0;    // the group the process starts its threads in
};

// The machine's topology, read once from sysfs: the processors the process may run on,
// processor p being bit p % 64 of group p / 64, so up to 64 processors form one group; the
// NUMA nodes of /sys/devices/system/node, or one node holding every processor.
const CpuTopology& cpuTopology();

// Tests only: replaces the topology (null restores the machine's). While a replacement is
// installed, affinity requests are recorded per thread instead of reaching the system,
// since its processors need not exist.
void setCpuTopologyForTesting(const CpuTopology* topology);
// Tests only: the last affinity the calling thread asked for under a replaced topology;
// false when it asked for none.
bool lastRequestedAffinityForTesting(GroupAffinity* out);

// Reads a sysfs processor list such as "0-3,8,10-11"; false when the text is not one.
bool parseCpuList(const char* text, std::vector<int>& out);

// Processors active in the topology, in total and in the current group.
int activeProcessorCount();
int currentGroupProcessorCount();

// Binds the calling thread to the processors of mask in group (mask 0: the whole group).
bool setCurrentThreadGroupAffinity(uint16_t group, uint64_t mask);
// Binds the calling thread to every processor the process may use (recorded under a
// replaced topology as group 0xFFFF with every mask bit set).
bool setCurrentThreadProcessAffinity();

}  // namespace kxos
