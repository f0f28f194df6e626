// The processors this process may run on: its affinity mask, so that taskset, cgroup CPU
// sets and container limits shrink the thread counts sized from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kxos {

// The processors of the process's affinity mask, read on a mask sized for the machine (the
// fixed 1024-processor set of glibc is too small on larger machines). False when the mask
// cannot be read.
bool readAffinityProcessors(std::vector<int>& processors);

// The number of those processors; the online processor count when the mask cannot be read;
// never below 1.
int usableProcessorCount();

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
