// The Windows facts the device start-up reads (registry values, power status, remote
// session, file versions of the NVIDIA tools), answered on Linux the way the requirement
// checks want them: a Windows 10 build that passes, no battery, a local session, no
// NVIDIA tool files, no registry keys of the graphics drivers. Tests replace the answers
// to reach the other paths. The machine's real facts are read by linuxFacts for the log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kxos {

// One key "SYSTEM\CurrentControlSet\Control\Class\{4d36e968-e325-11ce-bfc1-08002be10318}\00NN".
struct DisplayClassKey {
    int index = 0;  // NN
    std::optional<std::string> providerName;
    std::optional<std::string> driverVersion;
    std::optional<std::string> radeonSoftwareVersion;
};

struct FileVersionFact {
    std::string path;
    uint16_t parts[4] = {};  // a.b.c.d
};

struct WindowsFacts {
    // "SOFTWARE\Microsoft\Windows NT\CurrentVersion"
    bool versionKeyReadable = true;
    uint32_t majorVersion = 10;
    uint32_t minorVersion = 0;
    std::string buildNumber = "17763";
    // "SYSTEM\CurrentControlSet\Control\GraphicsDrivers" and its "HwSchMode"
    bool graphicsDriversKey = false;
    std::optional<uint32_t> hwSchMode;
    // The power status; a battery flag of 128 means no system battery.
    bool powerStatusReadable = true;
    uint8_t batteryFlag = 128;
    bool remoteSession = false;
    std::vector<DisplayClassKey> displayClassKeys;
    std::vector<FileVersionFact> fileVersions;
};

WindowsFacts windowsFacts();
void setWindowsFacts(const WindowsFacts& facts);
// Back to the platform's answers.
void resetWindowsFacts();

// The file version of a program or library: the facts' answer for its path, else the version
// note our build writes into its files; false (parts zero) when it has neither.
bool readFileVersion(const char* path, uint16_t parts[4]);
// The version note alone: an ELF note of owner "Kestrix", type 1, holding four little-endian
// 16-bit numbers (major, minor, build, revision).
bool readVersionNote(const char* path, uint16_t parts[4]);
constexpr uint32_t kVersionNoteType = 1;

// What the machine really is, for the log.
struct LinuxFacts {
    std::string kernel;  // release and machine of uname
    std::string cpu;     // "model name" of /proc/cpuinfo, empty when unknown
    int logicalProcessors = 0;
    uint64_t physicalMemory = 0;  // bytes
};
LinuxFacts linuxFacts();

}  // namespace kxos
