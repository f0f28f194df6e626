// The CUDA driver exported by the "nvcuda.dll" module: one CUDA device per NVIDIA adapter
// of the software GPU (unless configured without), with the adapter's identity and a fixed
// UUID; primary contexts, streams, device memory, and the interop with the software GPU:
// its shared resources imported as external memory and its shared fences as external
// semaphores. Device pointers are host pointers, and an imported resource's mapped buffer
// is that resource's own bytes, so interop copies nothing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kxnv {

// Result codes with the driver's values.
using CuResult = int32_t;
inline constexpr CuResult kCuSuccess = 0;
inline constexpr CuResult kCuErrorInvalidValue = 1;
inline constexpr CuResult kCuErrorNotInitialized = 3;
inline constexpr CuResult kCuErrorNoDevice = 100;
inline constexpr CuResult kCuErrorInvalidDevice = 101;
inline constexpr CuResult kCuErrorOutOfMemory = 2;
inline constexpr CuResult kCuErrorInvalidContext = 201;
inline constexpr CuResult kCuErrorInvalidHandle = 400;
inline constexpr CuResult kCuErrorIllegalState = 401;
inline constexpr CuResult kCuErrorLaunchFailed = 719;
inline constexpr CuResult kCuErrorUnknown = 999;

// The driver's name of a result ("CUDA_ERROR_NO_DEVICE"), "CUDA_ERROR_UNKNOWN" for others.
const char* cudaResultName(CuResult result);

using CuDevicePtr = uint64_t;
using CuContext = struct CuContextTag*;
using CuStream = struct CuStreamTag*;
using CuExternalMemory = struct CuExternalMemoryTag*;
using CuExternalSemaphore = struct CuExternalSemaphoreTag*;

// External memory: a software-GPU resource's shared handle, dedicated.
inline constexpr uint32_t kCuExternalMemoryD3D12Resource = 5;
inline constexpr uint32_t kCuExternalMemoryDedicated = 1;
struct CuExternalMemoryHandleDesc {
    uint32_t type = 0;
    void* handle = nullptr;
    uint64_t size = 0;
    uint32_t flags = 0;
};
struct CuExternalMemoryBufferDesc {
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t flags = 0;
};
// External semaphores: a software-GPU fence's shared handle; the fence value is the
// semaphore's payload.
inline constexpr uint32_t kCuExternalSemaphoreD3D12Fence = 4;
struct CuExternalSemaphoreHandleDesc {
    uint32_t type = 0;
    void* handle = nullptr;
    uint32_t flags = 0;
};
struct CuExternalSemaphoreParams {
    uint64_t fenceValue = 0;
    uint32_t flags = 0;
};

using CuDevice = int32_t;
struct CuUuid {
    uint8_t bytes[16];
};

// The entry points as getDriverProc hands them out, under the names "cuInit",
// "cuDeviceGetCount", "cuDeviceGet", "cuDeviceGetLuid" and "cuDeviceGetUuid".
using CuInitFn = CuResult (*)(unsigned int flags);
using CuDeviceGetCountFn = CuResult (*)(int* count);
using CuDeviceGetFn = CuResult (*)(CuDevice* device, int ordinal);
// luid receives 8 bytes: the adapter identity's low then high part, little-endian.
using CuDeviceGetLuidFn = CuResult (*)(char* luid, unsigned int* nodeMask, CuDevice device);
using CuDeviceGetUuidFn = CuResult (*)(CuUuid* uuid, CuDevice device);
// "cuDevicePrimaryCtxRetain", "cuDevicePrimaryCtxRelease": one context per device, counted.
using CuDevicePrimaryCtxRetainFn = CuResult (*)(CuContext* context, CuDevice device);
using CuDevicePrimaryCtxReleaseFn = CuResult (*)(CuDevice device);
// "cuCtxPushCurrent_v2", "cuCtxPopCurrent_v2": the calling thread's stack of contexts;
// "cuCtxSynchronize": waits for every stream of the current context.
using CuCtxPushCurrentFn = CuResult (*)(CuContext context);
using CuCtxPopCurrentFn = CuResult (*)(CuContext* context);
using CuCtxSynchronizeFn = CuResult (*)();
// "cuStreamCreate", "cuStreamDestroy_v2": a stream runs its work in call order on a thread
// of its own.
using CuStreamCreateFn = CuResult (*)(CuStream* stream, unsigned int flags);
using CuStreamDestroyFn = CuResult (*)(CuStream stream);
// "cuMemAlloc_v2", "cuMemFree_v2" (which also unmaps a mapped external buffer).
using CuMemAllocFn = CuResult (*)(CuDevicePtr* pointer, size_t bytes);
using CuMemFreeFn = CuResult (*)(CuDevicePtr pointer);
// "cuImportExternalMemory", "cuExternalMemoryGetMappedBuffer", "cuDestroyExternalMemory".
using CuImportExternalMemoryFn = CuResult (*)(CuExternalMemory* memory,
                                              const CuExternalMemoryHandleDesc* desc);
using CuExternalMemoryGetMappedBufferFn = CuResult (*)(CuDevicePtr* pointer, CuExternalMemory memory,
                                                       const CuExternalMemoryBufferDesc* desc);
using CuDestroyExternalMemoryFn = CuResult (*)(CuExternalMemory memory);
// "cuImportExternalSemaphore", "cuDestroyExternalSemaphore", and the stream operations
// "cuSignalExternalSemaphoresAsync" (the fence takes the value once the stream's earlier
// work is done) and "cuWaitExternalSemaphoresAsync" (the stream's later work waits until
// the fence reaches the value).
using CuImportExternalSemaphoreFn = CuResult (*)(CuExternalSemaphore* semaphore,
                                                 const CuExternalSemaphoreHandleDesc* desc);
using CuDestroyExternalSemaphoreFn = CuResult (*)(CuExternalSemaphore semaphore);
using CuExternalSemaphoresAsyncFn = CuResult (*)(const CuExternalSemaphore* semaphores,
                                                 const CuExternalSemaphoreParams* params, unsigned int count,
                                                 CuStream stream);

// The UUID the device of the k-th CUDA device reports (tests compare against it).
CuUuid cudaDeviceUuid(int ordinal);

// The module's export table (used by the module table).
void* cudaDriverProc(const char* name);
// Tests: forgets cuInit.
void resetCudaForTesting();

}  // namespace kxnv
