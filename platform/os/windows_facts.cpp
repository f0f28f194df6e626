#include "platform/os/windows_facts.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <mutex>

#include "platform/os/system_info.h"

namespace kxos {

namespace {
std::mutex g_factsMutex;
WindowsFacts& current() {
    static WindowsFacts facts;
    return facts;
}
}  // namespace

WindowsFacts windowsFacts() {
    std::lock_guard<std::mutex> lock(g_factsMutex);
    return current();
}

void setWindowsFacts(const WindowsFacts& facts) {
    std::lock_guard<std::mutex> lock(g_factsMutex);
    current() = facts;
}

void resetWindowsFacts() { setWindowsFacts(WindowsFacts{}); }

bool readFileVersion(const char* path, uint16_t parts[4]) {
    std::memset(parts, 0, 4 * sizeof(uint16_t));
    if (!path) return false;
    WindowsFacts facts = windowsFacts();
    for (const FileVersionFact& f : facts.fileVersions)
        if (f.path == path) {
            std::memcpy(parts, f.parts, 4 * sizeof(uint16_t));
            return true;
        }
    return false;
}

LinuxFacts linuxFacts() {
    LinuxFacts facts;
    utsname u{};
    if (uname(&u) == 0) facts.kernel = std::string(u.release) + " " + u.machine;
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);)
        if (line.rfind("model name", 0) == 0) {
            size_t colon = line.find(':');
            if (colon != std::string::npos) {
                size_t start = line.find_first_not_of(" \t", colon + 1);
                if (start != std::string::npos) facts.cpu = line.substr(start);
            }
            break;
        }
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    facts.logicalProcessors = n > 0 ? static_cast<int>(n) : 0;
    facts.physicalMemory = kxos::getPhysicalMemoryBytes();
    return facts;
}

}  // namespace kxos
