/*
 * Starts detached threads, sets the name, priority and processor affinity of the calling thread,
 * and describes the machine's processors in groups of 64. The topology is read once from the
 * affinity list, /sys and sysconf, and the counting and affinity functions all go through
 * cpuTopology. A test can put its own topology in place; affinity calls are then recorded per
 * thread and not applied. Thread starts can likewise be made to fail a set number of times.
 */
#include "platform/os/threads.h"

#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <new>
#include <string>

#include "platform/os/usable_processors.h"
#include "platform/os/win_errors.h"

namespace kxos {

namespace {

struct StartRecord {
    ThreadEntry entry;
    void* argument;
};

// Copies the record and frees it before calling entry, so nothing leaks if the thread ends inside
// entry and never comes back here.
void* threadTrampoline(void* p) {
    StartRecord record = *static_cast<StartRecord*>(p);
    delete static_cast<StartRecord*>(p);
    record.entry(record.argument);
    return nullptr;
}

std::atomic<int> g_failStarts{0};

// Reads lists such as "0-2,8" as 0, 1, 2, 8, up to a newline or the end. Empty text is a valid,
// empty list. Numbers are appended to out, and those read before an error stay there.
bool parseList(const std::string& text, std::vector<int>& out) {
    size_t i = 0;
    auto number = [&](int& v) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
        long n = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            n = n * 10 + (text[i++] - '0');
            // Stops before n can overflow, and bounds how many entries a range can add.
            if (n > 1 << 20) return false;
        }
        v = static_cast<int>(n);
        return true;
    };
    while (i < text.size() && text[i] != '\n') {
        int a, b;
        if (!number(a)) return false;
        b = a;
        if (i < text.size() && text[i] == '-') {
            ++i;
            if (!number(b) || b < a) return false;
        }
        for (int c = a; c <= b; ++c) out.push_back(c);
        if (i < text.size() && text[i] == ',') ++i;
    }
    return true;
}

bool readCpuListFile(const std::string& path, std::vector<int>& out) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    std::getline(in, line);
    return parseList(line, out);
}

// Processor 70 is bit 6 of group 1. A group gets its entry when its first processor is added.
void addCpu(std::vector<GroupAffinity>& masks, int cpu) {
    auto group = static_cast<uint16_t>(cpu / 64);
    uint64_t bit = uint64_t{1} << (cpu % 64);
    for (auto& m : masks) {
        if (m.group == group) {
            m.mask |= bit;
            return;
        }
    }
    masks.push_back({group, bit});
}

bool isActive(const std::vector<GroupAffinity>& active, int cpu) {
    for (const auto& m : active)
        if (m.group == cpu / 64) return (m.mask >> (cpu % 64)) & 1;
    return false;
}

// Keeps the processors that are both allowed to this process and online. The later steps rely on
// at least one group being there, which the fallback below ensures.
CpuTopology readMachineTopology() {
    CpuTopology t;
    std::vector<int> allowed;
    readAffinityProcessors(allowed);
    std::vector<int> online;
    bool haveOnline = readCpuListFile("/sys/devices/system/cpu/online", online);
    std::vector<GroupAffinity> active;
    for (int c : allowed) {
        // Without a readable online list, every allowed processor counts as online.
        bool on = !haveOnline;
        for (int o : online) on = on || o == c;
        if (on) addCpu(active, c);
    }
    if (active.empty()) {
        long n = sysconf(_SC_NPROCESSORS_ONLN);
        // Counts at least one processor even when sysconf fails, so groups.front() below is valid.
        for (int c = 0; c < (n > 0 ? n : 1); ++c) addCpu(active, c);
    }
    for (const auto& m : active) t.groups.push_back({m.group, m.mask});

    std::vector<uint32_t> nodeNumbers;
    if (DIR* dir = opendir("/sys/devices/system/node")) {
        while (dirent* e = readdir(dir)) {
            unsigned number;
            char rest;
            // The extra %c must find nothing: "node12" converts one item and is taken, "node12x"
            // converts two and is not.
            if (std::sscanf(e->d_name, "node%u%c", &number, &rest) == 1) nodeNumbers.push_back(number);
        }
        closedir(dir);
    }
    // readdir gives names in no set order.
    std::sort(nodeNumbers.begin(), nodeNumbers.end());
    for (uint32_t node : nodeNumbers) {
        std::vector<int> cpus;
        if (!readCpuListFile("/sys/devices/system/node/node" + std::to_string(node) + "/cpulist", cpus))
            continue;
        NumaNode n;
        n.number = node;
        for (int c : cpus)
            if (isActive(active, c)) addCpu(n.groups, c);
        // A node with no active processor, such as one with memory alone, is left out.
        if (!n.groups.empty()) t.nodes.push_back(std::move(n));
    }
    // With no usable node information, one node holds all active processors.
    if (t.nodes.empty()) {
        NumaNode n;
        n.groups = active;
        t.nodes.push_back(std::move(n));
    }
    int cpu = sched_getcpu();
    t.currentGroup = static_cast<uint16_t>(cpu >= 0 ? cpu / 64 : t.groups.front().number);
    bool known = false;
    for (const auto& g : t.groups) known = known || g.number == t.currentGroup;
    // The thread may be on a processor outside the active groups, and currentGroup must name a
    // listed one.
    if (!known) t.currentGroup = t.groups.front().number;
    return t;
}

std::mutex g_topologyMutex;
const CpuTopology* g_fakeTopology = nullptr;

struct RequestedAffinity {
    bool requested = false;
    GroupAffinity affinity;
};
thread_local RequestedAffinity t_requested;

const CpuTopology* fakeTopology() {
    std::lock_guard<std::mutex> lock(g_topologyMutex);
    return g_fakeTopology;
}

// A processor at or past CPU_SETSIZE does not fit the set and is skipped; if none is left the
// answer is false and the affinity stays as it was. Pid 0 means the calling thread.
bool applyCpuSet(const std::vector<GroupAffinity>& masks) {
    cpu_set_t set;
    CPU_ZERO(&set);
    int n = 0;
    for (const auto& m : masks) {
        for (int bit = 0; bit < 64; ++bit) {
            int cpu = m.group * 64 + bit;
            if (((m.mask >> bit) & 1) && cpu < CPU_SETSIZE) {
                CPU_SET(cpu, &set);
                ++n;
            }
        }
    }
    return n > 0 && sched_setaffinity(0, sizeof set, &set) == 0;
}

}  // namespace

bool parseCpuList(const char* text, std::vector<int>& out) { return text && parseList(text, out); }

// Returns 0 or a Windows-style error code, and on failure sets errno as well.
int32_t startThread(ThreadEntry entry, void* argument, size_t stackSize) {
    int pending = g_failStarts.load();
    while (pending > 0) {
        // A failed exchange reloads pending, so when several threads start at once each planned
        // failure is used up by exactly one of them.
        if (g_failStarts.compare_exchange_weak(pending, pending - 1)) {
            errno = ENOMEM;
            return kErrorNotEnoughMemory;
        }
    }
    auto* record = new (std::nothrow) StartRecord{entry, argument};
    if (!record) {
        errno = ENOMEM;
        return kErrorNotEnoughMemory;
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stackSize > 0) {
        // pthread_attr_setstacksize refuses sizes below the minimum, so a small request is raised
        // to it.
        if (stackSize < static_cast<size_t>(PTHREAD_STACK_MIN)) stackSize = PTHREAD_STACK_MIN;
        pthread_attr_setstacksize(&attr, stackSize);
    }
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, threadTrampoline, record);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // The new thread frees the record only if it was created; otherwise it still belongs here.
        delete record;
        errno = rc;  // pthread_create leaves errno alone
        return winErrorFromErrno(rc);
    }
    return 0;
}

void failNextThreadStartsForTesting(int count) { g_failStarts.store(count > 0 ? count : 0); }

void setCurrentThreadName(const char* name) {
    if (!name) return;
    // Linux allows 15 bytes and the NUL and refuses longer names, so the name is cut; strncpy adds
    // no NUL to a cut one.
    char shortName[16];
    std::strncpy(shortName, name, 15);
    shortName[15] = '\0';
    pthread_setname_np(pthread_self(), shortName);
}

void getCurrentThreadName(char* buffer, size_t size) {
    if (!buffer || size == 0) return;
    char name[16] = {0};
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) name[0] = '\0';
    std::snprintf(buffer, size, "%s", name);
}

bool setCurrentThreadPriority(int priority) {
    // Idle maps onto the idle policy; the other levels onto the thread's nice value.
    if (priority <= -15) {
        sched_param param{};
        return pthread_setschedparam(pthread_self(), SCHED_IDLE, &param) == 0;
    }
    int policy;
    sched_param param{};
    // A thread coming back from idle must leave that policy first, as the nice value has no useful
    // effect under it. SCHED_OTHER accepts just priority 0.
    if (pthread_getschedparam(pthread_self(), &policy, &param) == 0 && policy != SCHED_OTHER) {
        param.sched_priority = 0;
        if (pthread_setschedparam(pthread_self(), SCHED_OTHER, &param) != 0) return false;
    }
    // Levels from -2 to -14 all give 10. On Linux the nice value belongs to the single thread,
    // hence gettid. A negative value usually needs a privilege, and without it the answer is
    // false.
    int nice = priority >= 2 ? -10 : priority == 1 ? -5 : priority == 0 ? 0 : priority == -1 ? 5 : 10;
    return setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice) == 0;
}

// The machine's topology is fixed at the first call that needs it: later changes to affinity or
// online processors are not seen, and currentGroup is that of the thread which called first.
const CpuTopology& cpuTopology() {
    if (const CpuTopology* fake = fakeTopology()) return *fake;
    static const CpuTopology machine = readMachineTopology();
    return machine;
}

// Keeps the pointer, not a copy: the topology must outlive its use, and null brings the machine's
// own back.
void setCpuTopologyForTesting(const CpuTopology* topology) {
    std::lock_guard<std::mutex> lock(g_topologyMutex);
    g_fakeTopology = topology;
}

bool lastRequestedAffinityForTesting(GroupAffinity* out) {
    if (!t_requested.requested) return false;
    if (out) *out = t_requested.affinity;
    return true;
}

int activeProcessorCount() {
    int n = 0;
    for (const auto& g : cpuTopology().groups) n += std::popcount(g.activeMask);
    return n;
}

int currentGroupProcessorCount() {
    const CpuTopology& t = cpuTopology();
    for (const auto& g : t.groups)
        if (g.number == t.currentGroup) return std::popcount(g.activeMask);
    return 0;
}

// A mask of 0 means all active processors of the group. Other masks are cut to the active ones:
// 0x3C with 0x0F active gives 0x0C. An unknown group, or a mask with no active processor, leaves
// an empty set and gives false.
bool setCurrentThreadGroupAffinity(uint16_t group, uint64_t mask) {
    const CpuTopology& t = cpuTopology();
    uint64_t active = 0;
    for (const auto& g : t.groups)
        if (g.number == group) active = g.activeMask;
    if (fakeTopology()) {
        t_requested.requested = true;
        // Recorded as asked for, before any cut to the active processors.
        t_requested.affinity = {group, mask};
        return true;
    }
    return applyCpuSet({{group, mask ? mask & active : active}});
}

bool setCurrentThreadProcessAffinity() {
    const CpuTopology& t = cpuTopology();
    if (fakeTopology()) {
        t_requested.requested = true;
        // Group 0xFFFF with all bits set marks a request for the whole process in the record.
        t_requested.affinity = {0xFFFF, ~uint64_t{0}};
        return true;
    }
    std::vector<GroupAffinity> all;
    for (const auto& g : t.groups) all.push_back({g.number, g.activeMask});
    return applyCpuSet(all);
}

}  // namespace kxos
