// The processors this process may run on: its affinity mask, so that taskset, cgroup CPU
// sets and container limits shrink the thread counts sized from it.
#pragma once

#include <vector>

namespace kxos {

// The processors of the process's affinity mask, read on a mask sized for the machine (the
// fixed 1024-processor set of glibc is too small on larger machines). False when the mask
// cannot be read.
bool readAffinityProcessors(std::vector<int>& processors);

// The number of those processors; the online processor count when the mask cannot be read;
// never below 1.
int usableProcessorCount();

}  // namespace kxos
