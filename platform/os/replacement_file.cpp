#include "platform/os/replacement_file.h"

#include <dirent.h>

#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kxos {

namespace {

std::atomic<unsigned> g_counter{0};

bool isUnder(const std::string& path, const char* root) {
    const size_t n = std::strlen(root);
    return path.compare(0, n, root) == 0 && (path.size() == n || path[n] == '/');
}

// The folder's real name when it is a system folder: /dev (but for its shared-memory
// tmpfs, which is meant for files), /proc, /sys, or a kernel file system mounted anywhere.
// Empty for any other folder, and for one that does not exist (the open reports that).
std::string systemFolderOf(const std::string& folder) {
    char* real = ::realpath(folder.c_str(), nullptr);
    if (!real) return std::string();
    std::string path(real);
    std::free(real);
    const bool system = (isUnder(path, "/dev") && !isUnder(path, "/dev/shm")) || isUnder(path, "/proc") ||
                        isUnder(path, "/sys") || isKernelFileSystem(path.c_str());
    return system ? path : std::string();
}

}  // namespace

// Writing there (as root) changes the system.
bool isKernelFileSystem(const char* path) {
    struct statfs fs;
    if (::statfs(path, &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
        case PROC_SUPER_MAGIC:
        case SYSFS_MAGIC:
        case DEVPTS_SUPER_MAGIC:
        case CGROUP_SUPER_MAGIC:
        case CGROUP2_SUPER_MAGIC:
        case DEBUGFS_MAGIC:
        case TRACEFS_MAGIC:
        case SECURITYFS_MAGIC:
        case BPF_FS_MAGIC:
        case PSTOREFS_MAGIC:
        case EFIVARFS_MAGIC:
        case 0x62656570:  // configfs
        case 0x65735543:  // fusectl
            return true;
        default:
            return false;
    }
}

ReplacedEntry findReplacedEntry(std::string& name, struct stat& st) {
    if (::lstat(name.c_str(), &st) != 0) return ReplacedEntry::Nothing;
    if (S_ISLNK(st.st_mode)) {
        char* real = ::realpath(name.c_str(), nullptr);
        if (!real || ::stat(real, &st) != 0) {
            std::free(real);
            return ReplacedEntry::LinkToNothing;
        }
        name = real;
        std::free(real);
    }
    return ReplacedEntry::Found;
}

void keepOwnerAndMode(int fd, mode_t mode, uid_t uid, gid_t gid) {
    struct stat now;
    if (::fstat(fd, &now) == 0 && (now.st_uid != uid || now.st_gid != gid)) (void)::fchown(fd, uid, gid);
    (void)::fchmod(fd, mode);
}

const ReplacementCalls& systemReplacementCalls() {
    static constexpr ReplacementCalls kCalls{std::fflush, std::ferror, ::fdatasync};
    return kCalls;
}

int createTemporaryBeside(const std::string& finalName, const std::string& ending, bool hidden,
                          std::string& temporary) {
    const size_t slash = finalName.rfind('/');
    const std::string prefix = slash == std::string::npos ? std::string() : finalName.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? finalName : finalName.substr(slash + 1);
    if (hidden) base.insert(0, 1, '.');
    int fd = -1;
    int err = EEXIST;
    for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
        const std::string suffix =
            "." + std::to_string(int(::getpid())) + "." + std::to_string(g_counter.fetch_add(1)) + ending;
        // The temporary name must still be a valid name when the final one is near the limit.
        const size_t room = suffix.size() < NAME_MAX ? NAME_MAX - suffix.size() : 0;
        temporary = prefix + (base.size() > room ? base.substr(0, room) : base) + suffix;
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        err = fd < 0 ? errno : 0;
    }
    errno = err;
    return fd;
}

namespace {
int removeTemporariesOfEndedWriters(const std::string& finalName);
}  // namespace

bool ReplacementFile::refuse(ReplaceRefusal why) {
    m_refusal = why;
    return false;
}

bool ReplacementFile::fail(int err, const std::string& path) {
    m_error = err;
    m_errorPath = path;
    return false;
}

bool ReplacementFile::create(const char* finalName, bool hidden) {
    abandon();
    m_refusal = ReplaceRefusal::None;
    m_systemFolder.clear();
    m_error = 0;
    m_errorPath.clear();
    if (!finalName || !*finalName) return fail(ENOENT, std::string());
    std::string name(finalName);
    for (char& c : name)
        if (c == '\\') c = '/';
    m_final = name;

    // What is there now decides whether it may be replaced, and by which name.
    struct stat st = {};
    bool exists = false;
    switch (findReplacedEntry(name, st)) {
        case ReplacedEntry::Nothing:
            if (errno != ENOENT) return fail(errno, name);
            break;
        case ReplacedEntry::LinkToNothing:
            return refuse(ReplaceRefusal::LinkToNothing);
        case ReplacedEntry::Found:
            m_final = name;
            exists = true;
            if (S_ISDIR(st.st_mode)) return refuse(ReplaceRefusal::Folder);
            if (!S_ISREG(st.st_mode)) return refuse(ReplaceRefusal::NotRegularFile);
            break;
    }

    const size_t slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    m_systemFolder = systemFolderOf(folder);
    if (!m_systemFolder.empty()) return refuse(ReplaceRefusal::SystemFolder);
    // A file the caller may not write stays as it is, as with writing it in place.
    if (exists && ::access(name.c_str(), W_OK) != 0) return fail(errno, name);

    // A save killed outright (SIGKILL, a power loss) could not remove its temporary: the next
    // save of the name does, or each such end leaves another file beside it.
    removeTemporariesOfEndedWriters(name);
    m_fd = createTemporaryBeside(name, ".tmp", hidden, m_temporary);
    if (m_fd < 0) {
        const int err = errno;
        const std::string temporary = m_temporary;
        m_temporary.clear();
        return fail(err, temporary);
    }
    // Held while the temporary is written: the process id in its name means nothing to a save
    // on another machine sharing the folder, or in another process-id namespace.
    (void)::flock(m_fd, LOCK_EX | LOCK_NB);
    m_keepOwner = exists;
    m_mode = st.st_mode & 0777;
    m_uid = st.st_uid;
    m_gid = st.st_gid;
    return true;
}

FILE* ReplacementFile::file() {
    if (!m_file && m_fd >= 0) m_file = ::fdopen(m_fd, "wb");
    return m_file;
}

bool ReplacementFile::finish(int& err, const char*& what, const ReplacementCalls& calls) {
    err = 0;
    what = nullptr;
    if (m_file) {
        if (calls.flush(m_file) != 0)
            err = errno ? errno : EIO;
        else if (calls.error(m_file))
            what = "a write failed";
    }
    const int fd = m_file ? ::fileno(m_file) : m_fd;
    // Libraries that write by name have closed their own descriptors; the sync reaches
    // their data too, and reports what the file system could not store.
    if (!err && !what && calls.sync(fd) != 0) err = errno ? errno : EIO;
    if (!err && !what && m_keepOwner) keepOwnerAndMode(fd, m_mode, m_uid, m_gid);
    const int closed = m_file ? std::fclose(m_file) : ::close(m_fd);
    if (closed != 0 && !err && !what) err = errno;
    m_file = nullptr;
    m_fd = -1;
    if (!err && !what) {
        // The final name may have changed since create; never rename over a folder, a
        // device or a pipe.
        struct stat st;
        if (::lstat(m_final.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
            what = "it is no longer a regular file";
    }
    return !err && !what;
}

void ReplacementFile::abandon() {
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
        m_fd = -1;
    } else if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temporary.empty()) ::unlink(m_temporary.c_str());
    m_temporary.clear();
}

namespace {

bool allDigits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Cuts ".<digits>" off the end of name into digits; false when the name does not end so.
bool cutNumber(std::string& name, std::string& digits) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    digits = name.substr(dot + 1);
    if (!allDigits(digits)) return false;
    name.resize(dot);
    return true;
}

// Cuts ending off the end of name; false when the name does not end so (or is only the ending).
bool cutEnding(std::string& name, const std::string& ending) {
    if (name.size() <= ending.size() || name.compare(name.size() - ending.size(), ending.size(), ending) != 0)
        return false;
    name.resize(name.size() - ending.size());
    return true;
}

// Whether what a temporary name keeps of its final name belongs to an output named stem...:
// the stem itself, or the stem followed by a dot (frame numbers, element names, extensions).
// A final name near the length limit is cut short in its temporary name.
bool belongsTo(const std::string& kept, const std::string& stem) {
    if (kept.size() >= stem.size())
        return kept.compare(0, stem.size(), stem) == 0 &&
               (kept.size() == stem.size() || kept[stem.size()] == '.');
    return kept.size() >= 200 && stem.compare(0, kept.size(), kept) == 0;
}

// Splits a path into its folder ("." for none) and its last name.
void splitPath(const std::string& path, std::string& folder, std::string& name) {
    const size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// The entries of folder named as createTemporaryBeside names the temporaries of a file called
// name ("<kept>.<pid>.<n>.tmp", or ".tmp" and the name's extension) go where remove, given the
// entry's path, what it keeps of the final name (a leading dot when hidden) and the writer's
// process id, removes them. Returns how many went.
template <typename Remove>
int removeTemporariesIn(const std::string& folder, const std::string& name, const Remove& remove) {
    const size_t dot = name.rfind('.');
    const std::string endings[] = {".tmp",
                                   dot == std::string::npos || dot == 0 ? ".tmp" : ".tmp" + name.substr(dot)};
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        std::string kept = entry->d_name;
        if (!cutEnding(kept, endings[0]) && !cutEnding(kept, endings[1])) continue;
        std::string counter, owner;
        if (!cutNumber(kept, counter) || !cutNumber(kept, owner)) continue;
        if (remove(folder + "/" + entry->d_name, kept, owner)) ++removed;
    }
    ::closedir(dir);
    return removed;
}

// The temporaries of finalName (hidden or not) whose writing process has ended, of this user's.
// One of a process that still runs is left to it, whoever runs it, and so is one still locked.
int removeTemporariesOfEndedWriters(const std::string& finalName) {
    std::string folder, base;
    splitPath(finalName, folder, base);
    if (base.empty()) return 0;
    const std::string ownPid = std::to_string(int(::getpid()));
    // A name near the length limit is cut short in its temporary.
    const auto names = [&base](const std::string& k) {
        return k == base || (k.size() >= 200 && base.compare(0, k.size(), k) == 0);
    };
    return removeTemporariesIn(
        folder, base, [&](const std::string& path, const std::string& kept, const std::string& owner) {
            if (owner == ownPid) return false;
            if (!names(kept) && !(kept.size() > 1 && kept[0] == '.' && names(kept.substr(1)))) return false;
            const long pid = std::strtol(owner.c_str(), nullptr, 10);
            if (pid <= 0 || pid > INT_MAX || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH) return false;
            struct stat st;
            if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
                return false;
            // One still locked is written by a process this one cannot see.
            const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) return false;
            struct stat opened;
            const bool gone = ::fstat(fd, &opened) == 0 && opened.st_ino == st.st_ino &&
                              opened.st_dev == st.st_dev && ::flock(fd, LOCK_SH | LOCK_NB) == 0 &&
                              ::unlink(path.c_str()) == 0;
            ::close(fd);
            return gone;
        });
}

}  // namespace

int removeTemporariesOf(const std::string& full, pid_t pid) {
    std::string folder, name;
    splitPath(full, folder, name);
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    if (stem.empty()) return 0;
    const std::string ownPid = std::to_string(pid);
    return removeTemporariesIn(
        folder, name, [&](const std::string& path, const std::string& kept, const std::string& owner) {
            if (owner != ownPid) return false;
            if (!belongsTo(kept, stem) &&
                !(kept.size() > 1 && kept[0] == '.' && belongsTo(kept.substr(1), stem)))
                return false;
            return ::unlink(path.c_str()) == 0;
        });
}

}  // namespace kxos
