// The application's log file: opened without following links, written one whole entry per
// write, so nothing is left in a buffer when the process dies.
#pragma once

#include <cstddef>
#include <string>

namespace kestrix {

class LogFile {
public:
    LogFile() = default;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    ~LogFile();

    // Opens the file for writing, emptying it. A link, a foreign or a special file at the
    // path is refused; a new file gets mode 0600. False with errno set on failure (the
    // previous file is closed either way).
    bool open(const std::string& path);
    void close();
    bool isOpen() const { return m_fd >= 0; }
    // The path of the last open attempt.
    const std::string& path() const { return m_path; }
    // False when the file is not open or the write failed.
    bool write(const char* data, size_t size);
    // True once after the first write that failed since the file was opened (a full disk),
    // with its errno: the log tells of it once, not at every entry.
    bool takeWriteFailure(int& error);

private:
    int m_fd = -1;
    std::string m_path;
    int m_writeError = 0;
    bool m_writeFailureTaken = false;
};

// "debug_log.txt", or "debug_log_pid<pid>.txt" while another instance runs.
std::string applicationLogFileName(bool separateLogFile);

// Opens the application's log file in the per-user application-data folder (created with its
// parents), else in the private per-user temporary folder under the same name. The file a
// previous run left there is kept as "<name>.1", replacing the one before. Of the logs of ended
// processes that ran beside another instance, the newest kKeptSeparateLogs stay in that folder.
// False when both fail; the in-memory log works on regardless. dataFolderError, when given,
// gets the errno of the first attempt when that failed, else 0.
bool openApplicationLogFile(LogFile& file, bool separateLogFile, int* dataFolderError = nullptr);
constexpr size_t kKeptSeparateLogs = 10;

}  // namespace kestrix
