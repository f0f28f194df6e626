/*
 * Queries entry status, lists folders and creates or renames entries with Linux system calls.
 * Status queries, folder creation, renames and temporary names go through g_fsCalls, while listing
 * calls opendir, readdir and fstatat directly and so ignores replaced entries. Both probes convert
 * their result with fill, so a path and an open descriptor can be compared by device and inode.
 */
#include "sources/VerrinLib/platform/linux/detail/file_system_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace Verrin::Linux {

namespace {

int systemStatx(int dirFd, const char* path, int flags, unsigned mask, struct statx* out) {
    return ::statx(dirFd, path, flags, mask, out);
}
int systemMkdir(const char* path, unsigned mode) { return ::mkdir(path, static_cast<mode_t>(mode)); }

constexpr FileSystemCalls kSystemFsCalls{systemStatx, systemMkdir, std::rename, ::mkstemps, ::mkdtemp};
FileSystemCalls g_fsCalls = kSystemFsCalls;

// The birth time is not among the basic stats and has to be asked for separately.
constexpr unsigned kStatMask = STATX_BASIC_STATS | STATX_BTIME;

FileTime timeOf(const struct statx_timestamp& t) { return {t.tv_sec, t.tv_nsec}; }

void fill(const struct statx& sx, EntryStatus& status) {
    status.directory = S_ISDIR(sx.stx_mode);
    status.regular = S_ISREG(sx.stx_mode);
    status.link = S_ISLNK(sx.stx_mode);
    status.size = static_cast<int64_t>(sx.stx_size);
    status.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    status.inode = sx.stx_ino;
    status.lastWrite = timeOf(sx.stx_mtime);
    status.lastAccess = timeOf(sx.stx_atime);
    // The returned mask tells what the file system really supplied; without this bit stx_btime
    // means nothing, so birth stays zero.
    status.hasBirth = (sx.stx_mask & STATX_BTIME) != 0;
    status.birth = status.hasBirth ? timeOf(sx.stx_btime) : FileTime{};
}

}  // namespace

FileSystemCalls& fileSystemCalls() { return g_fsCalls; }
void resetFileSystemCalls() { g_fsCalls = kSystemFsCalls; }

Probe probeEntry(const char* path, bool followLinks, EntryStatus& status) {
    // Reset first, so a failed query leaves no values from an earlier one.
    status = EntryStatus{};
    struct statx sx {};
    if (g_fsCalls.statx(AT_FDCWD, path, followLinks ? 0 : AT_SYMLINK_NOFOLLOW, kStatMask, &sx) == 0) {
        fill(sx, status);
        return Probe::Ok;
    }
    switch (errno) {
        case ENOENT:
        // ENOTDIR arises when a middle part of the path is a file, as in "a.txt/b"; nothing can
        // exist there, so it counts as not found.
        case ENOTDIR:
            return Probe::NotFound;
        case ENAMETOOLONG:
            return Probe::InvalidName;
        default:
            return Probe::Unreadable;
    }
}

bool probeOpenFile(int fd, EntryStatus& status) {
    status = EntryStatus{};
    struct statx sx {};
    // AT_EMPTY_PATH with an empty path makes statx describe the descriptor itself.
    if (g_fsCalls.statx(fd, "", AT_EMPTY_PATH, kStatMask, &sx) != 0) return false;
    fill(sx, status);
    return true;
}

bool listDirectory(const char* path, bool includeDots, Stack<DirectoryEntry>& entries) {
    DIR* dir = ::opendir(path);
    if (!dir) return false;
    while (const dirent* e = ::readdir(dir)) {
        // Matches exactly "." and ".."; names such as ".a" or "..." are ordinary entries.
        const bool dots =
            e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0));
        if (dots && !includeDots) continue;
        DirectoryEntry entry;
        entry.name = String::fromUtf8(e->d_name, '_');
        entry.directory = e->d_type == DT_DIR;
        entry.link = e->d_type == DT_LNK;
        // Some file systems give no type (DT_UNKNOWN), so it is looked up without following links.
        // A link is then looked up again through its target; a dangling link fails that and stays
        // a non-folder.
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            struct stat st {};
            if (e->d_type == DT_UNKNOWN && ::fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                entry.link = S_ISLNK(st.st_mode), entry.directory = S_ISDIR(st.st_mode);
            if (entry.link && ::fstatat(dirfd(dir), e->d_name, &st, 0) == 0)
                entry.directory = S_ISDIR(st.st_mode);
        }
        entries.add(std::move(entry));
    }
    ::closedir(dir);
    return true;
}

bool makeDirectory(const char* path) { return g_fsCalls.mkdir(path, 0777) == 0; }

bool renameEntry(const char* from, const char* to) { return g_fsCalls.rename(from, to) == 0; }

bool createTemporaryFile(char* nameTemplate, int suffixLength) {
    // The suffix length excludes the ending from the pattern: "aXXXXXX.tmp" needs 4. The file
    // stays on disk after the close, which keeps the name taken.
    const int fd = g_fsCalls.mkstemps(nameTemplate, suffixLength);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool createTemporaryDirectory(char* nameTemplate) { return g_fsCalls.mkdtemp(nameTemplate) != nullptr; }

}  // namespace Verrin::Linux
