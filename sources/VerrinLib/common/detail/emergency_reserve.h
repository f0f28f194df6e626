// The emergency reserve that the allocator gives back to the heap, one block per failure.
#pragma once

namespace Verrin::Detail {

// Frees the first block still held; false when none is left. Holds the reserve's lock only
// while it releases, so building the report afterwards may fail and come back here.
bool releaseEmergencyReserveBlock() noexcept;

}  // namespace Verrin::Detail
