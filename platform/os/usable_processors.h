// The processors this process may run on: its affinity mask, so that taskset, cgroup CPU
// sets and container limits shrink the thread counts sized from it, and the CPU time a
// control group's quota grants it; and where those groups' files are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kxos {

// The processors of the process's affinity mask, read on a mask sized for the machine (the
// fixed 1024-processor set of glibc is too small on larger machines). False when the mask
// cannot be read.
bool readAffinityProcessors(std::vector<int>& processors);

// The number of those processors (the online processor count when the mask cannot be read),
// no more than cgroupCpuLimit allows; never below 1.
int usableProcessorCount();

// The folders of the process's control group in the hierarchies that hold `controller`: each
// cgroup v1 mount that names it, and the unified (v2) hierarchy's first mount, each with the
// folders of the groups above the process's there, its own first and the mount's top last.
// `root` goes before every path read ("" for the system's own; a test's tree).
struct CgroupFolders {
    bool v2 = false;
    std::vector<std::string> folders;
};
std::vector<CgroupFolders> cgroupFolders(const std::string& root, const std::string& controller);
// How often cgroupFolders searched (its callers that read often keep what it found).
uint64_t cgroupFolderSearches();

// The processors' worth of CPU time the quotas of the process's control groups grant (cgroup
// v2 cpu.max, v1 cpu.cfs_quota_us over cpu.cfs_period_us; the smallest of its group and the
// groups above it), rounded up and at least 1; 0 when no quota limits it or none can be read.
// `root` goes before every path read ("" for the system's own; a test's tree).
int cgroupCpuLimit(const std::string& root);

// Binds the calling thread to `processors` (the other threads keep their masks; a process
// it starts inherits it). False when the list is empty, holds a negative number, or the
// system refuses the set.
bool bindCallingThread(const std::vector<int>& processors);

// Threads in all for the value of the thread-count setting `name` (null or empty: unset)
// when the process may use `usable` processors: a count from 1 to `most` as it stands, also
// above `usable`; more is cut to `most`; 0 or anything else takes `usable` (itself kept
// within 1 to `most`). A value not taken as it stands leaves a line for standard error in
// warning (when given).
uint32_t threadCountSetting(const char* name, const char* value, uint32_t usable, uint32_t most,
                            std::string* warning);

}  // namespace kxos
