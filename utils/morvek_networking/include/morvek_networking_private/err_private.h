// Test hooks of the error object.
#pragma once

#include <cstddef>

namespace Morvek::Networking {

// The allocator of Err's records (null restores malloc): lets a test make a push fail.
void setErrRecordAllocatorForTesting(void* (*allocate)(size_t));

}  // namespace Morvek::Networking
