// What the two AI denoisers share of the CUDA driver beyond CudaDenoiser's interface: the
// driver's entry points (process-wide, filled by every CudaDenoiser::loadCuda) and the record
// of a device buffer mapped into CUDA memory.
#pragma once

#include "platform/nvidia/cuda_driver.h"
#include "src/passes/render_pass_helper.h"

namespace nebx {

// A buffer mapped into CUDA memory. The record holds a reference, so a cached buffer stays
// alive while it is cached. Empty: no resource, view slot -1, no handles.
struct CudaInteropEntry {
    TrackedResource buffer;
    kxnv::CuExternalMemory memory = nullptr;
    kxnv::CuDevicePtr pointer = 0;
};

struct CudaEntryPoints {
    kxnv::CuInitFn cuInit = nullptr;
    kxnv::CuDeviceGetCountFn cuDeviceGetCount = nullptr;
    kxnv::CuDeviceGetFn cuDeviceGet = nullptr;
    kxnv::CuDeviceGetLuidFn cuDeviceGetLuid = nullptr;
    kxnv::CuDevicePrimaryCtxRetainFn cuDevicePrimaryCtxRetain = nullptr;
    kxnv::CuDevicePrimaryCtxReleaseFn cuDevicePrimaryCtxRelease = nullptr;
    kxnv::CuCtxPushCurrentFn cuCtxPushCurrent = nullptr;
    kxnv::CuCtxPopCurrentFn cuCtxPopCurrent = nullptr;
    kxnv::CuCtxSynchronizeFn cuCtxSynchronize = nullptr;
    kxnv::CuStreamCreateFn cuStreamCreate = nullptr;
    kxnv::CuStreamDestroyFn cuStreamDestroy = nullptr;
    kxnv::CuMemAllocFn cuMemAlloc = nullptr;
    kxnv::CuMemFreeFn cuMemFree = nullptr;
    kxnv::CuImportExternalMemoryFn cuImportExternalMemory = nullptr;
    kxnv::CuExternalMemoryGetMappedBufferFn cuExternalMemoryGetMappedBuffer = nullptr;
    kxnv::CuDestroyExternalMemoryFn cuDestroyExternalMemory = nullptr;
    kxnv::CuImportExternalSemaphoreFn cuImportExternalSemaphore = nullptr;
    kxnv::CuDestroyExternalSemaphoreFn cuDestroyExternalSemaphore = nullptr;
    kxnv::CuExternalSemaphoresAsyncFn cuSignalExternalSemaphoresAsync = nullptr;
    kxnv::CuExternalSemaphoresAsyncFn cuWaitExternalSemaphoresAsync = nullptr;
};

// The entry points of the last successful load (valid while any CudaDenoiser holds the library).
const CudaEntryPoints& cudaEntryPoints();

}  // namespace nebx
