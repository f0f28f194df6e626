#include "sources/VerrinLib/platform/linux/detail/system_calls.h"

#include <cpuid.h>

#include <cstdio>
#include <new>
#include <string>

#include "platform/os/system_info.h"
#include "platform/os/win_errors.h"
#include "sources/VerrinLib/platform/linux/detail/system_errors.h"

namespace Verrin::Linux {

namespace {

String fromUtf8(const std::string& text) { return String::fromUtf8(text.c_str(), '?'); }

constexpr uint32_t kNotEnoughMemory = 8;
constexpr uint32_t kInvalidData = 13;

// The figures of one /proc text, or the reason they are missing as the last error.
bool readProcText(const char* path, std::string& text) {
    if (kxos::readSmallFile(path, text)) return true;
    setLastError(static_cast<uint32_t>(kxos::lastWinError()));
    return false;
}

// The out-of-memory report reads the figures while the C heap may be exhausted: a refusal
// there turns a figure into an error text rather than a second exception of another kind.
template <class Read>
bool withoutHeapFailure(Read read) {
    try {
        return read();
    } catch (const std::bad_alloc&) {
        setLastError(kNotEnoughMemory);
        return false;
    }
}

bool field(const std::string& text, const char* name, uint64_t& bytes) {
    if (kxos::procKibField(text, name, bytes)) return true;
    setLastError(kInvalidData);
    return false;
}

}  // namespace

void cpuIdRegisters(int32_t leaf, int32_t subLeaf, uint32_t registers[4]) {
    __cpuid_count(leaf, subLeaf, registers[0], registers[1], registers[2], registers[3]);
}

uint32_t extendedControlRegister0() {
    uint32_t low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return low;
}

String computerName() {
    std::string name;
    return kxos::getComputerName(name) ? fromUtf8(name) : String();
}

String loggedInUserName() {
    std::string name;
    return kxos::getLoggedInUserName(name) ? fromUtf8(name) : String();
}

bool userLocaleName(String& name) {
    std::string text;
    if (!kxos::getUserLocaleName(text)) return false;
    name = fromUtf8(text);
    return true;
}

String distributionName() {
    std::string text, name;
    if (kxos::readSmallFile("/etc/os-release", text) || kxos::readSmallFile("/usr/lib/os-release", text))
        kxos::osReleasePrettyName(text, name);
    return fromUtf8(name);
}

String kernelRelease() { return fromUtf8(kxos::kernelRelease()); }

// Linux has no commit charge to compare: these are approximations. The commit limit is RAM plus
// swap, what is available counts reclaimable RAM and the free swap.
bool readSystemMemory(SystemMemory& memory) {
    return withoutHeapFailure([&memory] {
        std::string text;
        uint64_t total = 0, swapTotal = 0, available = 0, swapFree = 0;
        if (!readProcText("/proc/meminfo", text) || !field(text, "MemTotal", total) ||
            !field(text, "SwapTotal", swapTotal) || !field(text, "MemAvailable", available) ||
            !field(text, "SwapFree", swapFree))
            return false;
        const uint64_t limit = total + swapTotal;
        const uint64_t free = available + swapFree;
        memory = {total, limit, limit > free ? limit - free : 0};
        return true;
    });
}

// The process's private bytes are approximated by its anonymous resident pages plus what of it
// is swapped out; the peak by the resident high-water mark.
bool readProcessMemory(ProcessMemory& memory) {
    return withoutHeapFailure([&memory] {
        std::string text;
        uint64_t anonymous = 0, swapped = 0, peak = 0;
        if (!readProcText("/proc/self/status", text) || !field(text, "RssAnon", anonymous) ||
            !field(text, "VmSwap", swapped) || !field(text, "VmHWM", peak))
            return false;
        memory = {anonymous + swapped, peak};
        return true;
    });
}

void processorTopology(int32_t& packages, int32_t& cores) {
    const kxos::ProcessorTopology topology = kxos::readProcessorTopology();
    packages = topology.packages;
    cores = topology.cores;
}

std::vector<String> displayAdapterDescriptions() {
    std::vector<String> descriptions;
    for (uint32_t vendor : kxos::displayAdapterVendors()) {
        switch (vendor) {
            case 0x10DE:
                descriptions.push_back(String(u"NVIDIA"));
                break;
            case 0x1002:
            case 0x1022:
                descriptions.push_back(String(u"AMD"));
                break;
            case 0x8086:
                descriptions.push_back(String(u"Intel"));
                break;
            default: {
                char text[32];
                std::snprintf(text, sizeof text, "PCI vendor 0x%04x", vendor);
                descriptions.push_back(String::fromAscii(text));
            }
        }
    }
    return descriptions;
}

}  // namespace Verrin::Linux
