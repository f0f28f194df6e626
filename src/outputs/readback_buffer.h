// Read-back buffers of the main device: creation, a copy of a GPU buffer into one, and
// mapping with the failure reported.
#pragma once

#include <cstdint>

#include "platform/softgpu/object.h"

namespace softgpu {
class Resource;
}

namespace nebx {

class Device;

// A CPU-readable buffer of size bytes in the copy-destination state; null when it cannot
// be created (logged).
softgpu::Ref<softgpu::Resource> createReadbackBuffer(Device& device, uint64_t size);
// Maps the whole buffer for reading; null on failure, reported under operation.
void* mapReadbackBuffer(const softgpu::Ref<softgpu::Resource>& buffer, const char* operation, int line);
// Copies bytes of an unordered-access buffer to the start of the read-back buffer on the
// device's direct wrapper and waits for it.
void copyToReadback(Device& device, const softgpu::Ref<softgpu::Resource>& readback,
                    const softgpu::Ref<softgpu::Resource>& source, uint64_t bytes);

// Faults for tests: read-back buffers are not created, or their maps fail.
enum class ReadbackFault { kNone, kNoBuffer, kMapFails };
void setReadbackFaultForTesting(ReadbackFault fault);

}  // namespace nebx
