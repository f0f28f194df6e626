// What other files of the library use of the context, and its test hooks.
#pragma once

#include <cstdint>
#include <ctime>

namespace Morvek::Networking {

// libevent's allocator and fatal-error hooks; prepareEventLibrary calls it before anything
// else of libevent.
void installEventLibraryHooks();

// Tests only: allocations made through the library's allocator hooks so far.
int64_t libeventHookAllocationsForTesting();
// Tests only: sets the termination state.
void setTerminationStateForTesting(int32_t value);
// Tests only: the clock of the temporary folders' names (null restores it).
void setSecondsClockForTesting(time_t (*now)());

}  // namespace Morvek::Networking
