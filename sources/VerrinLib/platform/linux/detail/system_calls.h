// The machine and process facts of the system information, from /proc, /sys, the password
// database, the environment and the processor itself. Failed reads set the thread's last error
// (system_errors.h).
#pragma once

#include <cstdint>
#include <vector>

#include "sources/VerrinLib/string/string.h"

namespace Verrin::Linux {

void cpuIdRegisters(int32_t leaf, int32_t subLeaf, uint32_t registers[4]);
// The low word of extended control register 0; only valid when the processor reports OSXSAVE.
uint32_t extendedControlRegister0();

// Empty when unknown.
String computerName();
String loggedInUserName();
// The messages locale as a locale name ("en-US"); false for "C", "POSIX" or none.
bool userLocaleName(String& name);
// The distribution's PRETTY_NAME (empty when unknown) and the kernel's release.
String distributionName();
String kernelRelease();

struct SystemMemory {
    uint64_t physical = 0;
    uint64_t commitLimit = 0;
    uint64_t used = 0;  // of the commit limit
};
struct ProcessMemory {
    uint64_t used = 0;
    uint64_t peak = 0;
};
// False (last error set) when the figures cannot be read.
bool readSystemMemory(SystemMemory& memory);
bool readProcessMemory(ProcessMemory& memory);

void processorTopology(int32_t& packages, int32_t& cores);
// One description per display adapter, naming its vendor ("NVIDIA", "AMD", "Intel", or the PCI
// vendor id): all the system tells without the vendor's driver.
std::vector<String> displayAdapterDescriptions();

}  // namespace Verrin::Linux
