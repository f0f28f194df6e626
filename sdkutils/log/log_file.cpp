#include "sdkutils/log/log_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/os/process.h"
#include "platform/os/safe_open.h"
#include "platform/os/user_folders.h"

namespace kestrix {

LogFile::~LogFile() { close(); }

bool LogFile::open(const std::string& path) {
    close();
    m_path = path;
    m_fd = kxos::openPrivateFileForWriting(path.c_str(), true);
    return m_fd >= 0;
}

void LogFile::close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

bool LogFile::write(const char* data, size_t size) {
    if (m_fd < 0) return false;
    return kxos::writeAllBytes(m_fd, data, size);
}

std::string applicationLogFileName(bool separateLogFile) {
    if (!separateLogFile) return "debug_log.txt";
    return "debug_log_pid" + std::to_string(kxos::currentProcessId()) + ".txt";
}

namespace {

// The previous run's log is kept as "<name>.1" (one generation), for a look after a crash.
// Only a plain file of the user's is moved; a link stays for the open to refuse.
bool openKeepingPrevious(LogFile& file, const std::string& path) {
    struct stat status{};
    if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::getuid())
        ::rename(path.c_str(), (path + ".1").c_str());
    return file.open(path);
}

}  // namespace

bool openApplicationLogFile(LogFile& file, bool separateLogFile) {
    const std::string name = applicationLogFileName(separateLogFile);
    const std::string folder = kxos::applicationDataFolder();
    kxos::createFolderPath(folder);
    if (openKeepingPrevious(file, folder + "/" + name)) return true;
    std::string temp;
    if (kxos::privateTempFolder(temp) != 0) return false;
    return openKeepingPrevious(file, temp + "/" + name);
}

}  // namespace kestrix
