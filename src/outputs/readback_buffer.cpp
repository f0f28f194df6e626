/*
 * Carries GPU results to the CPU: a caller creates a read-back buffer, copies a GPU buffer into it
 * and then maps it. A fault set by tests makes the first or the last step fail along its normal
 * error path.
 */
#include "src/outputs/readback_buffer.h"

#include <atomic>

#include "platform/softgpu/resource.h"
#include "sdkutils/log/log.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/d3d_error.h"
#include "src/gpu/device.h"
#include "src/gpu/gpu_resources.h"

namespace nebx {

namespace {

std::atomic<ReadbackFault> g_fault{ReadbackFault::kNone};

}  // namespace

void setReadbackFaultForTesting(ReadbackFault fault) { g_fault = fault; }

softgpu::Ref<softgpu::Resource> createReadbackBuffer(Device& device, uint64_t size) {
    softgpu::Ref<softgpu::Resource> buffer;
    // The test fault leaves buffer null, so it meets the same log line and null return as a real
    // failure.
    if (g_fault.load() != ReadbackFault::kNoBuffer)
        buffer = createBuffer(device, size, softgpu::ResourceFlags::None, softgpu::ResourceStates::CopyDest,
                              heapOf(device, softgpu::HeapType::Readback));
    if (!buffer)
        logError("ERROR: Failed to create a read-back buffer of %llu bytes", (unsigned long long)size);
    return buffer;
}

void* mapReadbackBuffer(const softgpu::Ref<softgpu::Resource>& buffer, const char* operation, int line) {
    if (!buffer) return nullptr;
    void* data = nullptr;
    const softgpu::Result hr =
        g_fault.load() == ReadbackFault::kMapFails ? softgpu::kErrorFail : buffer->map(0, nullptr, &data);
    // A map that succeeds without giving an address counts as a failure too and is reported as
    // kErrorFail.
    if (softgpu::failed(hr) || !data) {
        reportD3DError(softgpu::failed(hr) ? hr : softgpu::kErrorFail, operation, line);
        return nullptr;
    }
    return data;
}

void copyToReadback(Device& device, const softgpu::Ref<softgpu::Resource>& readback,
                    const softgpu::Ref<softgpu::Resource>& source, uint64_t bytes) {
    CommandWrapper& wrapper = *device.directWrapper;
    // The source must arrive in the unordered-access state, and it is put back there after the
    // copy.
    wrapper.transition(source, softgpu::ResourceStates::UnorderedAccess, softgpu::ResourceStates::CopySource);
    wrapper.list->copyBufferRegion(readback.get(), 0, source.get(), 0, bytes);
    wrapper.transition(source, softgpu::ResourceStates::CopySource, softgpu::ResourceStates::UnorderedAccess);
    wrapper.execute();
    // Without the wait a caller could map the buffer before the copy has landed.
    wrapper.waitIdle();
}

}  // namespace nebx
