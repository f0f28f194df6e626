#include "platform/os/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace kxos {

int32_t currentProcessId() { return static_cast<int32_t>(::getpid()); }

int32_t parentProcessId(int32_t pid) {
    char name[64];
    std::snprintf(name, sizeof name, "/proc/%d/stat", static_cast<int>(pid));
    int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char buffer[1024];
    ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (n <= 0) return 0;
    buffer[n] = '\0';
    // "pid (name) state ppid ...": the name may hold blanks and parentheses, so the fields
    // after it are found from its last closing parenthesis.
    const char* close = std::strrchr(buffer, ')');
    if (!close) return 0;
    char state = 0;
    int parent = 0;
    if (std::sscanf(close + 1, " %c %d", &state, &parent) != 2) return 0;
    return parent;
}

bool processExecutablePath(int32_t pid, std::string& path) {
    char name[64];
    std::snprintf(name, sizeof name, "/proc/%d/exe", static_cast<int>(pid));
    std::string target(256, '\0');
    for (;;) {
        ssize_t n = ::readlink(name, target.data(), target.size());
        if (n < 0) return false;
        if (static_cast<size_t>(n) < target.size()) {
            target.resize(static_cast<size_t>(n));
            break;
        }
        if (target.size() >= 65536) return false;
        target.resize(target.size() * 2);
    }
    path = std::move(target);
    return true;
}

bool currentExecutablePath(std::string& path) { return processExecutablePath(currentProcessId(), path); }

namespace {

bool baseNameIs(const std::string& path, const std::string& name) {
    // Windows-style command lines name the image with backslashes.
    const size_t slash = path.find_last_of("/\\");
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    return !base.empty() && ::strcasecmp(base.c_str(), name.c_str()) == 0;
}

bool processMatches(const std::string& folder, const std::string& imageName) {
    std::string target(4096, '\0');
    const ssize_t n = ::readlink((folder + "/exe").c_str(), target.data(), target.size() - 1);
    if (n > 0) {
        target.resize(size_t(n));
        // A running image that was replaced reads "<path> (deleted)".
        static const std::string deleted = " (deleted)";
        if (target.size() > deleted.size() &&
            target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0)
            target.resize(target.size() - deleted.size());
        if (baseNameIs(target, imageName)) return true;
    }
    std::ifstream cmdline(folder + "/cmdline", std::ios::binary);
    if (!cmdline) return false;
    std::string first;
    std::getline(cmdline, first, '\0');
    return baseNameIs(first, imageName);
}

}  // namespace

bool findServiceProcess(const std::string& imageName, const std::string& procRoot) {
    if (imageName.empty()) return false;
    DIR* dir = ::opendir(procRoot.c_str());
    if (!dir) return false;
    bool found = false;
    while (!found) {
        const dirent* entry = ::readdir(dir);
        if (!entry) break;
        const char* name = entry->d_name;
        if (!*name || std::strspn(name, "0123456789") != std::strlen(name)) continue;
        found = processMatches(procRoot + "/" + name, imageName);
    }
    ::closedir(dir);
    return found;
}

}  // namespace kxos
