/*
 * Builds per-user folder paths from the environment and creates folders, reporting failures as
 * Windows error numbers. The path functions read their variables through absoluteEnv, and the data
 * and config folders fall back to a place under homeFolder. Nothing is cached, so a changed
 * variable counts from the next call. Only createFolderPath and privateTempFolder change anything
 * on disk.
 */
#include "platform/os/user_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/os/win_errors.h"

namespace kxos {

namespace {

// The XDG base variables count only when they hold an absolute path.
std::string absoluteEnv(const char* name) {
    // An empty value counts as unset too, since its first character is the terminator.
    // "/x/config/" comes back as "/x/config", while "/" keeps its only character.
    const char* v = std::getenv(name);
    if (!v || v[0] != '/') return {};
    std::string s(v);
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

std::string homeFolder() {
    std::string home = absoluteEnv("HOME");
    if (!home.empty()) return home;
    struct passwd pw;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "/";
}

std::string xdgBase(const char* variable, const char* fallbackUnderHome) {
    std::string base = absoluteEnv(variable);
    if (base.empty()) {
        base = homeFolder();
        // A home of "/" already ends in a separator, so ".config" gives "/.config" and not
        // "//.config".
        if (base.size() > 1) base += '/';
        base += fallbackUnderHome;
    }
    return base;
}

std::string xdgFolder(const char* variable, const char* fallbackUnderHome) {
    return xdgBase(variable, fallbackUnderHome) + "/Kestrix";
}

}  // namespace

std::string applicationDataFolder() { return xdgFolder("XDG_DATA_HOME", ".local/share"); }

std::string localAppDataFolder() { return xdgBase("XDG_DATA_HOME", ".local/share"); }

std::string configFolder() { return xdgFolder("XDG_CONFIG_HOME", ".config"); }

std::string tempFolder() {
    std::string t = absoluteEnv("TMPDIR");
    return t.empty() ? std::string("/tmp") : t;
}

std::string runtimeFolder() { return absoluteEnv("XDG_RUNTIME_DIR"); }

int32_t createFolderPath(const std::string& path, unsigned mode) {
    if (path.empty()) return kErrorPathNotFound;
    struct stat st;
    // An existing folder is accepted as it stands; mode is not applied to it.
    if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? kErrorSuccess : kErrorDirectory;
    // Starting at 1 skips the leading slash. "/a/b" makes "/a" at position 2 and "/a/b" at
    // position 4, the end of the path.
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') continue;
        std::string part = path.substr(0, pos);
        if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return winErrorForPath(errno, part.c_str());
    }
    if (::stat(path.c_str(), &st) != 0) return winErrorForPath(errno, path.c_str());
    return S_ISDIR(st.st_mode) ? kErrorSuccess : kErrorDirectory;
}

int32_t privateTempFolder(std::string& folder) {
    std::string reason;
    return privateTempFolder(folder, reason);
}

int32_t privateTempFolder(std::string& folder, std::string& reason) {
    reason.clear();
    const uid_t uid = ::geteuid();
    folder = tempFolder() + "/kestrix-" + std::to_string(uid);
    // Takes the error as a value because winErrorForPath may call stat, which can change errno.
    const auto failed = [&](int err) {
        reason = std::strerror(err);
        return winErrorForPath(err, folder.c_str());
    };
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return failed(errno);
    // Whatever is there now must be our own real folder, closed to everybody else.
    struct stat st;
    // lstat looks at the entry itself, so a symbolic link fails the folder check below even when
    // it points to a folder.
    if (::lstat(folder.c_str(), &st) != 0) return failed(errno);
    if (!S_ISDIR(st.st_mode)) {
        reason = "it is not a folder";
        return kErrorAccessDenied;
    }
    if (st.st_uid != uid) {
        reason = "it belongs to another user";
        return kErrorAccessDenied;
    }
    // Reached only for a folder this user owns. Mode 0755 leaves 055 under the mask and is
    // narrowed to 0700.
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
        reason = std::string("other users may enter it and it cannot be closed: ") + std::strerror(errno);
        return kErrorAccessDenied;
    }
    return kErrorSuccess;
}

}  // namespace kxos
