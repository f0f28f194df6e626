#include "platform/os/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/os/text_escape.h"

namespace kxos {

int32_t currentProcessId() { return static_cast<int32_t>(::getpid()); }

bool processAlive(int32_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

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

// Windows-style command lines name the image with backslashes.
std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool baseNameIs(const std::string& path, const std::string& name) {
    const std::string base = baseName(path);
    return !base.empty() && kxos::asciiCaseCompare(base.c_str(), name.c_str()) == 0;
}

// The target of <folder>/exe; empty when it cannot be read.
std::string exeTarget(const std::string& folder) {
    std::string target(4096, '\0');
    const ssize_t n = ::readlink((folder + "/exe").c_str(), target.data(), target.size() - 1);
    if (n <= 0) return std::string();
    target.resize(size_t(n));
    // A running image that was replaced reads "<path> (deleted)".
    static const std::string deleted = " (deleted)";
    if (target.size() > deleted.size() &&
        target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0)
        target.resize(target.size() - deleted.size());
    return target;
}

std::string firstCommandWord(const std::string& folder) {
    std::ifstream cmdline(folder + "/cmdline", std::ios::binary);
    std::string first;
    if (cmdline) std::getline(cmdline, first, '\0');
    return first;
}

bool processMatches(const std::string& folder, const std::string& imageName) {
    const std::string target = exeTarget(folder);
    if (!target.empty() && baseNameIs(target, imageName)) return true;
    return baseNameIs(firstCommandWord(folder), imageName);
}

bool isNumber(const char* name) { return *name && std::strspn(name, "0123456789") == std::strlen(name); }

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
        if (!isNumber(name)) continue;
        found = processMatches(procRoot + "/" + name, imageName);
    }
    ::closedir(dir);
    return found;
}

std::vector<int32_t> listProcessIds(const std::string& procRoot) {
    std::vector<int32_t> ids;
    DIR* dir = ::opendir(procRoot.c_str());
    if (!dir) return ids;
    while (const dirent* entry = ::readdir(dir))
        if (isNumber(entry->d_name))
            ids.push_back(static_cast<int32_t>(std::strtol(entry->d_name, nullptr, 10)));
    ::closedir(dir);
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::string processImageName(int32_t pid, const std::string& procRoot) {
    const std::string folder = procRoot + "/" + std::to_string(pid);
    std::string name = baseName(exeTarget(folder));
    if (name.empty()) name = baseName(firstCommandWord(folder));
    if (name.empty()) {
        std::ifstream comm(folder + "/comm");
        std::getline(comm, name);
    }
    return name;
}

}  // namespace kxos
