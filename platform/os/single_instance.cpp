#include "platform/os/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/os/safe_open.h"
#include "platform/os/user_folders.h"
#include "platform/os/win_errors.h"

namespace kxos {

SingleInstanceBlock::~SingleInstanceBlock() { release(); }

void SingleInstanceBlock::release() {
    // The file stays: removing it would let a newcomer lock a fresh file while a third
    // process still waits on the old one.
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

SingleInstanceBlock::Result SingleInstanceBlock::create(const char* key, size_t size) {
    release();
    m_error = kErrorSuccess;
    m_reason.clear();
    const auto failed = [this](int32_t error, std::string reason) {
        m_error = error;
        m_reason = std::move(reason);
        return kFailed;
    };
    if (!key || !*key || size == 0) return failed(kErrorInvalidParameter, std::strerror(EINVAL));
    std::string folder = runtimeFolder();
    struct stat st;
    if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        // The system's words for the folder, not ones made from the error number: "Access is
        // denied" for a folder that is a file or another user's would send the user astray.
        std::string reason;
        const int32_t err = privateTempFolder(folder, reason);
        if (err != kErrorSuccess) {
            m_path = folder + "/" + key + ".lock";
            return failed(err, reason);
        }
    }
    m_path = folder + "/" + key + ".lock";
    int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
    if (fd < 0) {
        // O_NOFOLLOW refuses a link in the lock's place with ELOOP, whose words would mislead.
        const int err = errno;
        return failed(winErrorForPath(err, m_path.c_str()),
                      err == ELOOP ? "it is a symbolic link" : std::strerror(err));
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return failed(kErrorAccessDenied, kNotRegularFileText);
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) {
            m_error = kErrorAlreadyExists;
            return kAlreadyExists;
        }
        return failed(winErrorFromErrno(err), std::strerror(err));
    }
    m_fd = fd;
    return kCreated;
}

}  // namespace kxos
