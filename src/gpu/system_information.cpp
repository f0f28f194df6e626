#include "src/gpu/system_information.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

#include "platform/nvidia/cuda_driver.h"
#include "platform/nvidia/driver_modules.h"
#include "platform/nvidia/nvapi.h"
#include "platform/os/environment.h"
#include "platform/os/windows_facts.h"
#include "sdkutils/log/log.h"

using TsUtils::CharString;

namespace nebx {

static_assert(sizeof(softgpu::Luid) == 8, "CUDA reports adapter identities as 8 bytes");

namespace {
CharString format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
CharString format(const char* fmt, ...) {
    char text[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return CharString(text);
}

// The once-per-process caches; the start-up runs on one thread before any renderer thread.
struct NvidiaQuery {
    bool done = false;
    CharString version;
    CharString tooOld;
    int tccCount = 0;
};
NvidiaQuery g_nvidia;
struct AmdQuery {
    bool done = false;
    CharString version;
};
AmdQuery g_amd;

struct CudaDriver {
    kxnv::ModuleHandle module = nullptr;
    kxnv::CuInitFn init = nullptr;
    kxnv::CuDeviceGetCountFn getCount = nullptr;
    kxnv::CuDeviceGetFn get = nullptr;
    kxnv::CuDeviceGetLuidFn getLuid = nullptr;
    kxnv::CuDeviceGetUuidFn getUuid = nullptr;
};
CudaDriver g_cuda;

std::mutex g_remoteMutex;
std::optional<bool> g_remote;

// The newer of two file versions, compared part by part.
bool newer(const uint16_t* a, const uint16_t* b) {
    for (int i = 0; i < 4; ++i)
        if (a[i] != b[i]) return a[i] > b[i];
    return false;
}

// The file version of the NVIDIA system management tool under a folder of the
// environment; zero when the variable is not set or the file has no version.
void toolVersion(const char* variable, const char* tail, uint16_t parts[4]) {
    std::memset(parts, 0, 4 * sizeof(uint16_t));
    std::string folder;
    if (!kxos::getEnvironmentVariable(variable, folder)) return;
    char path[8192];
    std::snprintf(path, sizeof path, "%s%s", folder.c_str(), tail);
    kxos::readFileVersion(path, parts);
}

bool containsText(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Registry values are read into 256-byte buffers.
std::string value256(const std::string& v) { return v.size() > 255 ? v.substr(0, 255) : v; }
}  // namespace

CharString getWindowsVersion(CharString& errorMessage, bool log) {
    if (log) {
        kxos::LinuxFacts machine = kxos::linuxFacts();
        logInfo("System memory: %.2f GB", static_cast<double>(machine.physicalMemory) / (1ull << 30));
        logInfo("Linux %s, CPU: %s, %d logical processors", machine.kernel.c_str(),
                machine.cpu.empty() ? "unknown" : machine.cpu.c_str(), machine.logicalProcessors);
    }
    kxos::WindowsFacts facts = kxos::windowsFacts();
    if (!facts.versionKeyReadable) {
        if (log) logWarning("Failed to read Windows version");
        return CharString();
    }
    std::string build = facts.buildNumber.substr(0, 127);
    char text[256];
    std::snprintf(text, sizeof text, "%d.%d.%s", static_cast<int>(facts.majorVersion),
                  static_cast<int>(facts.minorVersion), build.c_str());
    if (facts.majorVersion < 10 || std::atoi(build.c_str()) < 17763)
        errorMessage = format("Windows version is %s.\n%s", text,
                              "Minimum required Windows 10 version is build 17763 (update 1809)!");
    return CharString(text);
}

void logGraphicsScheduling() {
    kxos::WindowsFacts facts = kxos::windowsFacts();
    if (!facts.graphicsDriversKey) {
        logDev("Failed to read graphics driver registry options");
        return;
    }
    uint32_t mode = facts.hwSchMode.value_or(0);
    logInfo("Hardware accelerated scheduling: %s", mode == 2 ? "ON" : "off");
}

CharString queryNvidiaDriver(CharString& errorMessage) {
    if (g_nvidia.done) {
        errorMessage = g_nvidia.tooOld;
        return g_nvidia.version;
    }
    g_nvidia.done = true;
    int major = 0, minor = 0;
    bool found = false;
    if (kxnv::nvInitialize() == kxnv::kNvOk) {
        uint32_t v = 0;
        char branch[kxnv::kNvShortStringMax] = {};
        kxnv::NvStatus status = kxnv::nvGetDriverAndBranchVersion(&v, branch);
        kxnv::PhysicalGpuHandle tcc[kxnv::kNvMaxPhysicalGpus] = {};
        uint32_t tccCount = 0;
        if (kxnv::nvEnumTccPhysicalGpus(tcc, &tccCount) != kxnv::kNvOk) tccCount = 0;
        g_nvidia.tccCount = static_cast<int>(tccCount);
        if (status == kxnv::kNvOk) {
            major = static_cast<int>(v / 100);
            minor = static_cast<int>(v % 100);
            found = true;
            logInfo("NVIDIA driver version %d.%d detected.", major, minor);
            if (tccCount > 0) {
                logWarning("The following devices are in TCC mode. Only WDDM devices can be used!");
                for (uint32_t i = 0; i < tccCount; ++i) {
                    char name[kxnv::kNvShortStringMax] = {};
                    kxnv::nvGetFullName(tcc[i], name);
                    logWarning("  [TCC] %s", name);
                }
            }
        }
        kxnv::nvUnload();
    }
    if (!found) {
        uint16_t a[4], b[4];
        toolVersion("programfiles", "/nvidia corporation/nvsmi/nvidia-smi.exe", a);
        toolVersion("windir", "/system32/nvidia-smi.exe", b);
        const uint16_t* v = newer(b, a) ? b : a;
        if (a[0] == 0 && b[0] == 0) {
            logWarning("Failed to detect NVIDIA driver version.");
            return CharString();
        }
        logInfo("NVIDIA driver version %d.%d.%d.%d detected.", v[0], v[1], v[2], v[3]);
        major = (v[2] % 10) * 100 + v[3] / 100;
        minor = v[3] % 100;
    }
    if (major < 436) {
        g_nvidia.tooOld =
            format("NVIDIA driver %d.%02d is too old. Minimum required version is 436.", major, minor);
        errorMessage = g_nvidia.tooOld;
    }
    g_nvidia.version = format("%d.%02d", major, minor);
    return g_nvidia.version;
}

CharString queryAmdDriver(CharString&) {
    if (g_amd.done) return g_amd.version;
    g_amd.done = true;
    kxos::WindowsFacts facts = kxos::windowsFacts();
    for (int index = 0; index <= 49; ++index)
        for (const kxos::DisplayClassKey& key : facts.displayClassKeys) {
            if (key.index != index || !key.providerName || !key.driverVersion) continue;
            std::string provider = value256(*key.providerName);
            if (!containsText(provider, "Advanced Micro Devices") && !containsText(provider, "AMD")) continue;
            std::string version = value256(*key.driverVersion);
            if (key.radeonSoftwareVersion)
                logInfo("AMD driver version %s (%s) detected.", version.c_str(),
                        value256(*key.radeonSoftwareVersion).c_str());
            else
                logInfo("AMD driver version %s detected.", version.c_str());
            g_amd.version = CharString(version.c_str());
            return g_amd.version;
        }
    logWarning("Failed to detect AMD driver version.");
    return CharString();
}

int countTccGpus() {
    if (kxnv::nvInitialize() != kxnv::kNvOk) return 0;
    kxnv::PhysicalGpuHandle handles[kxnv::kNvMaxPhysicalGpus] = {};
    uint32_t count = 0;
    if (kxnv::nvEnumTccPhysicalGpus(handles, &count) != kxnv::kNvOk) count = 0;
    kxnv::nvUnload();
    return static_cast<int>(count);
}

bool loadCudaDriver() {
    if (!g_cuda.module) g_cuda.module = kxnv::loadDriverModule("nvcuda.dll");
    if (!g_cuda.module) return false;
    auto resolve = [](auto& fn, const char* name) {
        if (!fn)
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(
                kxnv::getDriverProc(g_cuda.module, name));
    };
    resolve(g_cuda.init, "cuInit");
    resolve(g_cuda.getCount, "cuDeviceGetCount");
    resolve(g_cuda.get, "cuDeviceGet");
    resolve(g_cuda.getLuid, "cuDeviceGetLuid");
    resolve(g_cuda.getUuid, "cuDeviceGetUuid");
    return g_cuda.init && g_cuda.getCount && g_cuda.get && g_cuda.getLuid && g_cuda.getUuid;
}

void freeCudaDriver() {
    if (g_cuda.module) kxnv::freeDriverModule(g_cuda.module);
    g_cuda = CudaDriver{};
}

bool getCudaUuidForLuid(const softgpu::Luid& luid, uint8_t uuid[16]) {
    std::memset(uuid, 0, 16);
    if (!loadCudaDriver()) return false;
    g_cuda.init(0);
    int count = 0;
    g_cuda.getCount(&count);
    for (int i = 0; i < count; ++i) {
        kxnv::CuDevice device = -1;
        g_cuda.get(&device, i);
        char deviceLuid[8] = {};
        unsigned int nodeMask = 0;
        g_cuda.getLuid(deviceLuid, &nodeMask, device);
        if (std::memcmp(deviceLuid, &luid, 8) == 0) {
            kxnv::CuUuid id{};
            g_cuda.getUuid(&id, device);
            std::memcpy(uuid, id.bytes, 16);
            return true;
        }
    }
    return false;
}

bool isRemoteSession() {
    std::lock_guard<std::mutex> lock(g_remoteMutex);
    if (!g_remote) g_remote = kxos::windowsFacts().remoteSession;
    return *g_remote;
}

bool isLaptop() {
    kxos::WindowsFacts facts = kxos::windowsFacts();
    return facts.powerStatusReadable && facts.batteryFlag != 128;
}

void resetSystemInformationForTesting() {
    g_nvidia = NvidiaQuery{};
    g_amd = AmdQuery{};
    freeCudaDriver();
    std::lock_guard<std::mutex> lock(g_remoteMutex);
    g_remote.reset();
}

}  // namespace nebx
