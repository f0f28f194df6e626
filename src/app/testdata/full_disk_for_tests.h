// A small tmpfs for the tests of a full disk. A test killed while one is mounted leaves it
// mounted in its scratch folder under the build folder, for good: so its mount point is named
// after the mounting process, and each new one first unmounts those whose process has ended.
#pragma once

#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace kestrix::testing {

inline constexpr char kFullDiskPrefix[] = "kestrix-full-disk-";

// A mount point of mountinfo with its octal escapes (\040 for a blank) undone.
inline std::string unescapedMountPoint(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            out += char(std::strtol(field.substr(i + 1, 3).c_str(), nullptr, 8));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// The tmpfs mount points of this process's view whose folder name starts with the prefix.
inline std::vector<std::string> fullDiskMounts() {
    std::vector<std::string> points;
    std::ifstream info("/proc/self/mountinfo");
    for (std::string line; std::getline(info, line);) {
        // id parent major:minor root mount-point options [optional...] - type source options
        std::istringstream fields(line);
        std::string id, parent, device, root, point, word;
        fields >> id >> parent >> device >> root >> point;
        while (fields >> word && word != "-") {
        }
        std::string type;
        fields >> type;
        const std::string path = unescapedMountPoint(point);
        if (type == "tmpfs" && std::filesystem::path(path).filename().string().rfind(kFullDiskPrefix, 0) == 0)
            points.push_back(path);
    }
    return points;
}

// Unmounts, and removes the folders of, the full disks left by processes that have ended; how
// many there were.
inline int unmountLeftoverFullDisks() {
    int count = 0;
    for (const std::string& point : fullDiskMounts()) {
        const std::string name = std::filesystem::path(point).filename().string();
        const long pid = std::strtol(name.c_str() + std::strlen(kFullDiskPrefix), nullptr, 10);
        if (pid <= 0 || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
        if (::umount2(point.c_str(), MNT_DETACH) != 0) continue;
        std::error_code ignored;
        std::filesystem::remove(point, ignored);
        ++count;
    }
    return count;
}

class FullDisk {
public:
    // A tmpfs of that size ("64k") in a new folder under parent, once the leftovers are gone;
    // where none can be mounted (no right to), reason() says why.
    FullDisk(const std::string& parent, const char* size) {
        unmountLeftoverFullDisks();
        m_path = parent + "/" + kFullDiskPrefix + std::to_string(::getpid());
        std::error_code failed;
        std::filesystem::create_directories(m_path, failed);
        const std::string options = std::string("size=") + size;
        if (failed)
            m_reason = "no folder " + m_path + ": " + failed.message();
        else if (::mount("tmpfs", m_path.c_str(), "tmpfs", 0, options.c_str()) != 0)
            m_reason = std::string("no tmpfs could be mounted at ") + m_path + ": " + std::strerror(errno);
        else
            m_mounted = true;
    }
    ~FullDisk() {
        if (m_mounted) ::umount2(m_path.c_str(), MNT_DETACH);
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    bool mounted() const { return m_mounted; }
    const std::string& path() const { return m_path; }
    const std::string& reason() const { return m_reason; }

private:
    std::string m_path;
    std::string m_reason;
    bool m_mounted = false;
};

}  // namespace kestrix::testing
