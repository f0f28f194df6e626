// The machine's identity facts for the usage statistics: the firmware's product UUID and the
// processor's identification strings.
#pragma once

#include <cstdint>
#include <string>

namespace kxos {

// Readable by root only on most systems.
inline constexpr const char* kProductUuidFile = "/sys/class/dmi/id/product_uuid";

// The whole text of the product UUID file (as it stands, line break included). 0, or the
// Windows error number of the failure (5 for a file only root may read); errno then holds the
// system's reason.
int32_t readProductUuid(std::string& text, const char* file = kProductUuidFile);

struct CpuIdentity {
    std::string vendor;  // the 12 characters of leaf 0 in the standard order ("GenuineIntel")
    std::string brand;   // leaves 0x80000002 to 0x80000004, untrimmed; empty when not reported
    bool hasBrand = false;
};
CpuIdentity cpuIdentity();

}  // namespace kxos
