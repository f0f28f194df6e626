#include "platform/nvidia/driver_modules.h"

#include <strings.h>

#include <algorithm>
#include <mutex>

#include "platform/nvidia/cuda_driver.h"
#include "platform/nvidia/driver_config.h"
#include "platform/nvidia/optix.h"
#include "platform/nvidia/video_encode_api.h"
#include "platform/os/text_escape.h"

namespace kxnv {

namespace {
struct Module {
    const char* name;
    void* (*proc)(const char* name);
    bool (*present)(const DriverConfig& config);
    int32_t loads;
};

Module g_modules[] = {
    {"nvcuda.dll", &cudaDriverProc, [](const DriverConfig& c) { return c.cudaPresent; }, 0},
    // The OptiX denoiser comes with the display driver and runs on its CUDA driver.
    {"nvoptix.dll", &optixDriverProc, [](const DriverConfig& c) { return c.cudaPresent && c.optixPresent; },
     0},
    {"nvEncodeAPI64.dll", &videoEncodeDriverProc, [](const DriverConfig& c) { return c.nvencPresent; }, 0},
};
std::mutex g_modulesMutex;

Module* fromHandle(ModuleHandle handle) {
    for (Module& m : g_modules)
        if (reinterpret_cast<ModuleHandle>(&m) == handle) return &m;
    return nullptr;
}
}  // namespace

ModuleHandle loadDriverModule(const char* name, int32_t* error) {
    if (error) *error = 0;
    DriverConfig config = driverConfig();
    std::lock_guard<std::mutex> lock(g_modulesMutex);
    for (Module& m : g_modules)
        if (name && !kxos::asciiCaseCompare(name, m.name) && m.present(config)) {
            ++m.loads;
            return reinterpret_cast<ModuleHandle>(&m);
        }
    if (error) *error = kErrorModNotFound;
    return nullptr;
}

void* getDriverProc(ModuleHandle module, const char* name) {
    if (!name) return nullptr;
    Module* m;
    {
        std::lock_guard<std::mutex> lock(g_modulesMutex);
        m = fromHandle(module);
        if (!m || m->loads == 0) return nullptr;
    }
    DriverConfig config = driverConfig();
    if (std::find(config.cudaMissing.begin(), config.cudaMissing.end(), name) != config.cudaMissing.end())
        return nullptr;
    return m->proc(name);
}

bool freeDriverModule(ModuleHandle module) {
    std::lock_guard<std::mutex> lock(g_modulesMutex);
    Module* m = fromHandle(module);
    if (!m || m->loads == 0) return false;
    --m->loads;
    return true;
}

int32_t driverModuleLoadCount(const char* name) {
    std::lock_guard<std::mutex> lock(g_modulesMutex);
    for (Module& m : g_modules)
        if (name && !kxos::asciiCaseCompare(name, m.name)) return m.loads;
    return 0;
}

}  // namespace kxnv
