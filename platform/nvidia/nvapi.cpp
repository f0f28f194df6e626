/*
 * Answers NVAPI-style queries from the driver configuration and the software adapter list instead
 * of a real driver. nvInitialize() must succeed first: the queries check a mutex-guarded count
 * that nvUnload() lowers again. The enumeration calls hand out numbers disguised as handles, and
 * findGpu() turns such a number back into a GPU by looking it up afresh on each call. No GPU state
 * is kept between calls, so a handle is only as stable as the lists behind it.
 */
#include "platform/nvidia/nvapi.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/nvidia/driver_config.h"
#include "platform/softgpu/adapter.h"

namespace kxnv {

namespace {
std::mutex g_nvapiMutex;
int32_t g_initCount = 0;

// Handles number the GPUs from 1 (display adapters) and from kTccBase (TCC GPUs), so a
// handle stays meaningful while the adapter list is the same.
constexpr uintptr_t kTccBase = 0x1000;

struct Gpu {
    std::string name;
    softgpu::Luid luid;
    bool tcc = false;
};

// Keeps the order of softgpu::adapters(), since a display GPU's handle is its place in this list
// plus 1. 0x10DE is NVIDIA's PCI vendor ID.
std::vector<softgpu::Ref<softgpu::Adapter>> nvidiaAdapters() {
    std::vector<softgpu::Ref<softgpu::Adapter>> out;
    for (const softgpu::Ref<softgpu::Adapter>& a : softgpu::adapters())
        if (a->config().vendorId == 0x10DE) out.push_back(a);
    return out;
}

// The lock is released on return, so the answer is a snapshot: another thread may unload while the
// caller's query is still running.
bool initialized() {
    std::lock_guard<std::mutex> lock(g_nvapiMutex);
    return g_initCount > 0;
}

// Handle 2 gives the second NVIDIA adapter and 0x1001 the second TCC GPU. Null, which is 0, and
// numbers past the end of either list are refused. A TCC GPU has no adapter here, so its luid is
// not filled in.
bool findGpu(PhysicalGpuHandle handle, Gpu& out) {
    uintptr_t id = reinterpret_cast<uintptr_t>(handle);
    if (id >= kTccBase) {
        DriverConfig c = driverConfig();
        if (id - kTccBase >= c.tccGpus.size()) return false;
        out.name = c.tccGpus[id - kTccBase];
        out.tcc = true;
        return true;
    }
    std::vector<softgpu::Ref<softgpu::Adapter>> list = nvidiaAdapters();
    if (id == 0 || id > list.size()) return false;
    out.name = list[id - 1]->config().description;
    out.luid = list[id - 1]->luid();
    return true;
}

// Text too long for the buffer is cut to kNvShortStringMax - 1 characters and still terminated, so
// out must have room for kNvShortStringMax.
void copyText(const std::string& text, char* out) {
    std::snprintf(out, kNvShortStringMax, "%s", text.c_str());
}
}  // namespace

NvStatus nvInitialize() {
    DriverConfig c = driverConfig();
    if (!c.nvapiPresent) return kNvLibraryNotFound;
    if (c.initializeStatus != kNvOk) return c.initializeStatus;
    // A TCC GPU alone is enough to initialise. The failing returns come before the count is
    // raised, so a failed call must not be paired with nvUnload().
    if (nvidiaAdapters().empty() && c.tccGpus.empty()) return kNvNvidiaDeviceNotFound;
    std::lock_guard<std::mutex> lock(g_nvapiMutex);
    ++g_initCount;
    return kNvOk;
}

NvStatus nvUnload() {
    std::lock_guard<std::mutex> lock(g_nvapiMutex);
    // Refusing at zero keeps the count from going negative, which would make a later
    // nvInitialize() appear to have no effect.
    if (g_initCount == 0) return kNvApiNotInitialized;
    --g_initCount;
    return kNvOk;
}

int32_t nvInitializeCount() {
    std::lock_guard<std::mutex> lock(g_nvapiMutex);
    return g_initCount;
}

NvStatus nvGetDriverAndBranchVersion(uint32_t* version, char branch[kNvShortStringMax]) {
    if (!initialized()) return kNvApiNotInitialized;
    if (!version || !branch) return kNvInvalidArgument;
    DriverConfig c = driverConfig();
    if (c.versionStatus != kNvOk) return c.versionStatus;
    *version = c.driverVersion;
    copyText(c.branch, branch);
    return kNvOk;
}

NvStatus nvEnumPhysicalGpus(PhysicalGpuHandle handles[kNvMaxPhysicalGpus], uint32_t* count) {
    if (!initialized()) return kNvApiNotInitialized;
    if (!handles || !count) return kNvInvalidArgument;
    size_t n = nvidiaAdapters().size();
    *count = 0;
    // Handles start at 1 so that none is null. GPUs beyond kNvMaxPhysicalGpus are dropped
    // silently, and array entries past the count are not written.
    for (size_t i = 0; i < n && i < kNvMaxPhysicalGpus; ++i)
        handles[(*count)++] = reinterpret_cast<PhysicalGpuHandle>(static_cast<uintptr_t>(i + 1));
    return *count ? kNvOk : kNvNvidiaDeviceNotFound;
}

NvStatus nvEnumTccPhysicalGpus(PhysicalGpuHandle handles[kNvMaxPhysicalGpus], uint32_t* count) {
    if (!initialized()) return kNvApiNotInitialized;
    if (!handles || !count) return kNvInvalidArgument;
    size_t n = driverConfig().tccGpus.size();
    *count = 0;
    for (size_t i = 0; i < n && i < kNvMaxPhysicalGpus; ++i)
        handles[(*count)++] = reinterpret_cast<PhysicalGpuHandle>(kTccBase + i);
    // Having no TCC GPUs is a success with a count of 0, unlike the display enumeration, which
    // reports that no device was found.
    return kNvOk;
}

NvStatus nvGetFullName(PhysicalGpuHandle gpu, char name[kNvShortStringMax]) {
    if (!initialized()) return kNvApiNotInitialized;
    if (!name) return kNvInvalidArgument;
    Gpu g;
    if (!findGpu(gpu, g)) return kNvInvalidHandle;
    copyText(g.name, name);
    return kNvOk;
}

NvStatus nvGetAdapterIdFromPhysicalGpu(PhysicalGpuHandle gpu, softgpu::Luid* luid) {
    if (!initialized()) return kNvApiNotInitialized;
    if (!luid) return kNvInvalidArgument;
    Gpu g;
    if (!findGpu(gpu, g)) return kNvInvalidHandle;
    // The handle is valid but has no adapter LUID to give, so the error differs from the one for
    // an unknown handle, and luid is left untouched.
    if (g.tcc) return kNvError;
    *luid = g.luid;
    return kNvOk;
}

NvStatus nvGetShaderSubPipeCount(PhysicalGpuHandle gpu, uint32_t* count) {
    if (!initialized()) return kNvApiNotInitialized;
    if (!count) return kNvInvalidArgument;
    Gpu g;
    if (!findGpu(gpu, g)) return kNvInvalidHandle;
    *count = driverConfig().shaderSubPipeCount;
    return kNvOk;
}

// Drops all outstanding counts at once, so a test need not balance the nvInitialize() calls made
// before it.
void resetNvapiForTesting() {
    std::lock_guard<std::mutex> lock(g_nvapiMutex);
    g_initCount = 0;
}

}  // namespace kxnv
