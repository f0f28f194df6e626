#include "sdkutils/log/log_file.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/os/process.h"
#include "platform/os/safe_open.h"
#include "platform/os/user_folders.h"

namespace kestrix {

LogFile::~LogFile() { close(); }

bool LogFile::open(const std::string& path) {
    close();
    m_path = path;
    m_writeError = 0;
    m_writeFailureTaken = false;
    m_fd = kxos::openPrivateFileForWriting(path.c_str(), true);
    return m_fd >= 0;
}

void LogFile::close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

bool LogFile::write(const char* data, size_t size) {
    if (m_fd < 0) return false;
    if (kxos::writeAllBytes(m_fd, data, size)) return true;
    if (m_writeError == 0) m_writeError = errno != 0 ? errno : EIO;
    return false;
}

bool LogFile::takeWriteFailure(int& error) {
    if (m_writeError == 0 || m_writeFailureTaken) return false;
    m_writeFailureTaken = true;
    error = m_writeError;
    return true;
}

std::string applicationLogFileName(bool separateLogFile) {
    if (!separateLogFile) return "debug_log.txt";
    return "debug_log_pid" + std::to_string(kxos::currentProcessId()) + ".txt";
}

namespace {

// The previous run's log is kept as "<name>.1" (one generation), for a look after a crash.
// Only a plain file of the user's is moved; a link stays for the open to refuse. One that cannot
// be moved (a read-only folder) is not emptied either: false, with errno set.
bool openKeepingPrevious(LogFile& file, const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::getuid() &&
        ::rename(path.c_str(), (path + ".1").c_str()) != 0)
        return false;
    return file.open(path);
}

// The process id of a second instance's log name, or 0 for any other name.
int32_t separateLogProcess(const char* name) {
    static const char kPrefix[] = "debug_log_pid";
    if (std::strncmp(name, kPrefix, sizeof kPrefix - 1) != 0) return 0;
    const char* digits = name + sizeof kPrefix - 1;
    char* end = nullptr;
    const long pid = std::strtol(digits, &end, 10);
    if (end == digits || *digits < '0' || *digits > '9' || std::strcmp(end, ".txt") != 0 || pid <= 0 ||
        pid > 0x7fffffff)
        return 0;
    return int32_t(pid);
}

// Every run beside the first one (a job started while the window is open) leaves a log named by
// its process: the newest ones of ended processes are kept, the older ones go with their
// previous generation. A running process's log and files of others stay.
void pruneSeparateLogs(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::pair<struct timespec, std::string>> ended;
    while (const dirent* entry = ::readdir(dir)) {
        const int32_t pid = separateLogProcess(entry->d_name);
        if (pid == 0 || pid == kxos::currentProcessId()) continue;
        const std::string path = folder + "/" + entry->d_name;
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::getuid() ||
            kxos::processAlive(pid))
            continue;
        ended.emplace_back(status.st_mtim, path);
    }
    ::closedir(dir);
    if (ended.size() <= kKeptSeparateLogs) return;
    std::sort(ended.begin(), ended.end(), [](const auto& a, const auto& b) {
        return a.first.tv_sec != b.first.tv_sec ? a.first.tv_sec > b.first.tv_sec
                                                : a.first.tv_nsec > b.first.tv_nsec;
    });
    for (size_t i = kKeptSeparateLogs; i < ended.size(); ++i) {
        ::unlink(ended[i].second.c_str());
        ::unlink((ended[i].second + ".1").c_str());
    }
}

bool openIn(LogFile& file, const std::string& folder, bool separateLogFile) {
    if (!openKeepingPrevious(file, folder + "/" + applicationLogFileName(separateLogFile))) return false;
    if (separateLogFile) pruneSeparateLogs(folder);
    return true;
}

}  // namespace

bool openApplicationLogFile(LogFile& file, bool separateLogFile, int* dataFolderError) {
    const std::string folder = kxos::applicationDataFolder();
    kxos::createFolderPath(folder);
    if (dataFolderError) *dataFolderError = 0;
    if (openIn(file, folder, separateLogFile)) return true;
    if (dataFolderError) *dataFolderError = errno != 0 ? errno : EIO;
    std::string temp;
    if (kxos::privateTempFolder(temp) != 0) return false;
    return openIn(file, temp, separateLogFile);
}

}  // namespace kestrix
