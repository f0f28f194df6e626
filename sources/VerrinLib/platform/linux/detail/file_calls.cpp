#include "sources/VerrinLib/platform/linux/detail/file_calls.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/os/safe_open.h"

namespace Verrin::Linux {

namespace {

constexpr FileCalls kSystemCalls{std::fread, std::fwrite, std::fflush, std::ferror, ::fdatasync, std::rename};
FileCalls g_calls = kSystemCalls;
std::atomic<unsigned> g_temporaryCounter{0};

// Wraps a descriptor, closing it when no stream results.
FILE* streamOver(int fd, const char* mode) {
    if (fd < 0) return nullptr;
    FILE* file = ::fdopen(fd, mode);
    if (!file) {
        const int err = errno;
        ::close(fd);
        errno = err;
    }
    return file;
}

}  // namespace

String currentDirectory() {
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd) return String(u"/");
    String text = String::fromUtf8(cwd, '_');
    std::free(cwd);
    return text;
}

Optional<String> realPath(const String::CharBuffer<char>& path) {
    if (path.length() == 0) return nullOptional;
    char* real = ::realpath(path.text(), nullptr);
    if (!real) return nullOptional;
    String text = String::fromUtf8(real, '_');
    std::free(real);
    return text;
}

FileCalls& fileCalls() { return g_calls; }
void resetFileCalls() { g_calls = kSystemCalls; }

FILE* openFileForReading(const char* path) {
    // Linux would open a folder for reading; the streams' open fails on one.
    return streamOver(kxos::openRegularFile(path, O_RDONLY), "rb");
}

FILE* openFileForWriting(const char* path, bool append) {
    struct stat st;
    if (::stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return nullptr;
    }
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    return streamOver(::open(path, flags, 0666), append ? "ab" : "wb");
}

bool seekFile(FILE* file, int64_t offset, int whence) { return ::fseeko(file, offset, whence) == 0; }

int64_t tellFile(FILE* file) { return ::ftello(file); }

bool ReplacementFile::create(const char* finalPath) {
    abandon();
    std::string name(finalPath ? finalPath : "");
    if (name.empty()) {
        errno = ENOENT;
        return false;
    }
    struct stat st = {};
    bool exists = false;
    if (::lstat(name.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            char* real = ::realpath(name.c_str(), nullptr);
            if (!real) return false;
            name = real;
            std::free(real);
            if (::stat(name.c_str(), &st) != 0) return false;
        }
        exists = true;
        if (!S_ISREG(st.st_mode)) {
            errno = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
            return false;
        }
        if (::access(name.c_str(), W_OK) != 0) return false;
    } else if (errno != ENOENT) {
        return false;
    }
    const size_t slash = name.rfind('/');
    const std::string prefix = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    const mode_t mode = exists ? (st.st_mode & 07777) : 0666;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".%d.%u.tmp", int(::getpid()), g_temporaryCounter.fetch_add(1));
        const size_t room = NAME_MAX - std::strlen(suffix);
        m_temporary = prefix + (base.size() > room ? base.substr(0, room) : base) + suffix;
        fd = ::open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd >= 0 && exists) (void)::fchmod(fd, mode);  // the umask must not narrow the kept mode
    m_file = streamOver(fd, "wb");
    if (!m_file) {
        const int err = errno;
        if (fd >= 0) ::unlink(m_temporary.c_str());
        m_temporary.clear();
        errno = err;
        return false;
    }
    m_final = name;
    return true;
}

bool ReplacementFile::commit() {
    if (!m_file) {
        errno = EBADF;
        return false;
    }
    int err = 0;
    if (g_calls.flush(m_file) != 0)
        err = errno ? errno : EIO;
    else if (g_calls.error(m_file))
        err = EIO;
    else if (g_calls.sync(::fileno(m_file)) != 0)
        err = errno ? errno : EIO;
    if (std::fclose(m_file) != 0 && !err) err = errno ? errno : EIO;
    m_file = nullptr;
    if (!err && g_calls.rename(m_temporary.c_str(), m_final.c_str()) != 0) err = errno ? errno : EIO;
    if (err) ::unlink(m_temporary.c_str());
    m_temporary.clear();
    errno = err;
    return err == 0;
}

void ReplacementFile::abandon() {
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
    if (!m_temporary.empty()) ::unlink(m_temporary.c_str());
    m_temporary.clear();
}

}  // namespace Verrin::Linux
