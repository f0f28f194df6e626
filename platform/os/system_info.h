// Machine and process facts: computer name, user and locale, memory figures, processor
// topology, display adapters, the distribution's name, executable paths.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kxos {

// The machine's name in lower case: the first line of /etc/hostname, else gethostname.
// False (name left alone) when neither gives a name.
bool getComputerName(std::string& name);
// The same from a given hostname file, then gethostname when useHostnameCall is set.
bool getComputerNameFrom(const char* hostnameFile, bool useHostnameCall, std::string& name);

// Total physical memory in bytes, 0 when it cannot be determined.
uint64_t getPhysicalMemoryBytes();
// MemTotal of a /proc/meminfo text in bytes, 0 when absent.
uint64_t parseMemTotalBytes(const char* meminfoText);

// The executable of a process (0 = the calling one). False when the process cannot be
// inspected (gone, or not ours to read); path is left alone then.
bool getProcessExecutablePath(uint32_t processId, std::string& path);

// The value of a "Name:   123 kB" line of a /proc/meminfo or /proc/<pid>/status text, in
// bytes; false when the field is absent.
bool procKibField(const std::string& text, const char* field, uint64_t& bytes);
// The whole of a small file (a /proc or /sys text); false when it cannot be read.
bool readSmallFile(const char* path, std::string& text);

// The user of the process: the password database's name for the effective user, else $USER.
// False when neither names anyone.
bool getLoggedInUserName(std::string& name);

// The messages locale from LC_ALL, LC_MESSAGES, then LANG (the first one set and not empty),
// written the way locale names are ("en_US.UTF-8@euro" -> "en-US"). False for "C", "POSIX" and
// when none is set.
bool getUserLocaleName(std::string& name);

// PRETTY_NAME of an os-release text, its quotes removed; false when absent or empty.
bool osReleasePrettyName(const std::string& osReleaseText, std::string& name);
// The kernel's release (uname), empty when unknown.
std::string kernelRelease();

// Physical packages and cores of the online processors below a cpu folder (cpuN/topology's
// physical_package_id and core_id); zeros when none can be read.
struct ProcessorTopology {
    int packages = 0;
    int cores = 0;
};
ProcessorTopology readProcessorTopology(const char* cpuFolder = "/sys/devices/system/cpu");

// The PCI vendor ids of the display adapters below a drm folder (cardN/device/vendor), in card
// order; none in a container or on a machine without a graphics driver.
std::vector<uint32_t> displayAdapterVendors(const char* drmFolder = "/sys/class/drm");

}  // namespace kxos
