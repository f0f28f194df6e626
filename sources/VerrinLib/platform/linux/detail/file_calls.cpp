/*
 * Opens descriptors with chosen flags and wraps them in stdio streams, and saves files by writing
 * a temporary that is later renamed over the final name. A save runs create, writes to file(),
 * then commit, which calls finish itself when the caller has not. Flush, error check, sync and
 * rename are taken from the g_calls table at the moment of use, so a replaced entry affects the
 * next step of a save already under way. Opening and saving report failure as null or false with
 * the reason in errno.
 */
#include "sources/VerrinLib/platform/linux/detail/file_calls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/os/replacement_file.h"
#include "platform/os/safe_open.h"

namespace Verrin::Linux {

namespace {

constexpr FileCalls kSystemCalls{std::fread, std::fwrite, std::fflush, std::ferror, ::fdatasync, std::rename};
FileCalls g_calls = kSystemCalls;

// Wraps a descriptor, closing it when no stream results.
FILE* streamOver(int fd, const char* mode) {
    if (fd < 0) return nullptr;
    FILE* file = ::fdopen(fd, mode);
    if (!file) {
        // close may overwrite errno, and the caller needs the reason why fdopen failed.
        const int err = errno;
        ::close(fd);
        errno = err;
    }
    return file;
}

}  // namespace

String currentDirectory() {
    // With a null buffer getcwd allocates one of the needed size, which must be freed here.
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
    // stat follows links, so a link to a folder is refused too. A failing stat is no refusal: the
    // open below then creates the missing file or reports its own error.
    if (::stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return nullptr;
    }
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    return streamOver(::open(path, flags, 0666), append ? "ab" : "wb");
}

FILE* openFileForUpdate(const char* path) {
    struct stat st;
    if (::stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return nullptr;
    }
    // O_CREAT makes a missing file, which fopen's "r+b" would not do; without O_TRUNC the existing
    // bytes stay.
    return streamOver(::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666), "r+b");
}

bool seekFile(FILE* file, int64_t offset, int whence) { return ::fseeko(file, offset, whence) == 0; }

int64_t tellFile(FILE* file) { return ::ftello(file); }

namespace {

kxos::ReplacementFile& coreOf(void* core) { return *static_cast<kxos::ReplacementFile*>(core); }

}  // namespace

ReplacementFile::ReplacementFile() : m_core(new kxos::ReplacementFile) {}

ReplacementFile::~ReplacementFile() { delete static_cast<kxos::ReplacementFile*>(m_core); }

bool ReplacementFile::create(const char* finalPath) {
    kxos::ReplacementFile& core = coreOf(m_core);
    if (core.create(finalPath) && core.file()) return true;
    switch (core.refusal()) {
        case kxos::ReplaceRefusal::None:
            // With no refusal recorded the core's error number is passed on, or the current errno
            // when that number is zero.
            errno = core.errorNumber() ? core.errorNumber() : errno;
            break;
        case kxos::ReplaceRefusal::Folder:
            errno = EISDIR;
            break;
        default:
            errno = ENXIO;
            break;
    }
    core.abandon();
    return false;
}

FILE* ReplacementFile::file() const { return coreOf(m_core).file(); }

bool ReplacementFile::finish() {
    kxos::ReplacementFile& core = coreOf(m_core);
    // Stops a second finish, or one without a created file, before the stream is touched.
    if (!core.isCreated() || m_finished) {
        errno = EBADF;
        return false;
    }
    const kxos::ReplacementCalls calls{g_calls.flush, g_calls.error, g_calls.sync};
    int err = 0;
    const char* what = nullptr;
    if (core.finish(err, what, calls)) {
        m_finished = true;
        return true;
    }
    // abandon runs before errno is set, so nothing it calls can hide the reason.
    core.abandon();
    errno = err ? err : EIO;
    return false;
}

bool ReplacementFile::commit() {
    kxos::ReplacementFile& core = coreOf(m_core);
    if (!m_finished && !finish()) return false;
    int err = 0;
    // The core is told of the rename only once it has succeeded, and before abandon, which runs on
    // both paths.
    if (g_calls.rename(core.temporaryName(), core.finalName()) != 0)
        err = errno ? errno : EIO;
    else
        core.renamed();
    core.abandon();
    m_finished = false;
    errno = err;
    return err == 0;
}

}  // namespace Verrin::Linux
