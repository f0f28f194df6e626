/*
 * Each probe tries its denoiser for real and returns a plain yes or no. The NVIDIA one climbs from
 * the driver module to the device count to the OptiX table, and frees each module it loaded on the
 * way out.
 */
#include "src/passes/denoiser_probe.h"

#include "platform/nvidia/cuda_driver.h"
#include "platform/nvidia/driver_modules.h"
#include "platform/nvidia/optix.h"
#include "src/passes/intel_denoiser.h"

namespace nebx {

bool intelDenoiserReady() {
    DenoiserIntel denoiser;
    denoiser.setCpuMode(true);
    return denoiser.init(nullptr, nullptr, false) && denoiser.isReady();
}

bool nvidiaDenoiserReady() {
    kxnv::ModuleHandle cuda = kxnv::loadDriverModule("nvcuda.dll");
    if (!cuda) return false;
    bool ready = false;
    auto init = reinterpret_cast<kxnv::CuInitFn>(kxnv::getDriverProc(cuda, "cuInit"));
    auto count = reinterpret_cast<kxnv::CuDeviceGetCountFn>(kxnv::getDriverProc(cuda, "cuDeviceGetCount"));
    int devices = 0;
    // Short-circuiting keeps the order: cuInit has to succeed before another CUDA call is valid,
    // and a driver that reports zero devices counts as not ready.
    if (init && count && init(0) == kxnv::kCuSuccess && count(&devices) == kxnv::kCuSuccess && devices > 0) {
        if (kxnv::ModuleHandle optix = kxnv::loadDriverModule("nvoptix.dll")) {
            auto query = reinterpret_cast<kxnv::OptixQueryFunctionTableFn>(
                kxnv::getDriverProc(optix, "optixQueryFunctionTable"));
            kxnv::OptixFunctionTable table{};
            ready = query && query(kxnv::kOptixAbiVersion, 0, nullptr, nullptr, &table, sizeof table) ==
                                 kxnv::kOptixSuccess;
            kxnv::freeDriverModule(optix);
        }
    }
    kxnv::freeDriverModule(cuda);
    return ready;
}

}  // namespace nebx
