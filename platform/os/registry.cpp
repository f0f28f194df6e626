#include "platform/os/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/os/safe_open.h"
#include "platform/os/text_escape.h"
#include "platform/os/user_folders.h"
#include "platform/os/win_errors.h"

namespace kxos {

namespace {

std::mutex g_registryMutex;

struct Line {
    enum Kind { kOther, kKey, kValue } kind = kOther;
    std::string raw;
    std::string name;  // the key of a kKey line, the value name of a kValue line
    RegistryValue value;
};

bool sameName(const std::string& a, const char* b) { return ::strcasecmp(a.c_str(), b) == 0; }

std::string quoted(const std::string& s) {
    std::string out = "\"";
    appendEscaped(out, s, EscapeStyle::kNamed);
    return out + "\"";
}

bool onlyBlanks(const std::string& s, size_t pos) {
    return s.find_first_not_of(" \t", pos) == std::string::npos;
}

Line parseLine(const std::string& raw) {
    Line line;
    line.raw = raw;
    size_t start = raw.find_first_not_of(" \t");
    if (start == std::string::npos) return line;
    if (raw[start] == '[') {
        size_t end = raw.find(']', start);
        if (end != std::string::npos && onlyBlanks(raw, end + 1)) {
            line.kind = Line::kKey;
            line.name = raw.substr(start + 1, end - start - 1);
        }
        return line;
    }
    size_t pos = start;
    std::string name;
    if (!readQuoted(raw, pos, name) || pos >= raw.size() || raw[pos] != '=') return line;
    ++pos;
    RegistryValue value;
    if (raw.compare(pos, 6, "dword:") == 0) {
        pos += 6;
        size_t digits = 0;
        uint32_t number = 0;
        while (pos < raw.size() && digits < 9 && std::isxdigit(static_cast<unsigned char>(raw[pos]))) {
            char c = raw[pos++];
            number = number * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
            ++digits;
        }
        if (digits == 0 || digits > 8 || !onlyBlanks(raw, pos)) return line;
        value.type = kRegDword;
        value.number = number;
    } else {
        if (!readQuoted(raw, pos, value.text) || !onlyBlanks(raw, pos)) return line;
        value.type = kRegString;
    }
    line.kind = Line::kValue;
    line.name = name;
    line.value = value;
    return line;
}

std::string valueLine(const std::string& name, const RegistryValue& value) {
    if (value.type == kRegDword) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08x", value.number);
        return quoted(name) + "=dword:" + hex;
    }
    return quoted(name) + "=" + quoted(value.text);
}

// The file's lines; a missing file is an empty registry.
int32_t load(std::vector<Line>& lines) {
    lines.clear();
    const std::string path = registryFilePath();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? kErrorSuccess : winErrorForPath(errno, path.c_str());
    std::string content;
    const bool complete = readAllBytes(fd, content);
    const int err = errno;
    ::close(fd);
    if (!complete) return winErrorFromErrno(err);
    size_t pos = 0;
    while (pos < content.size()) {
        size_t end = content.find('\n', pos);
        if (end == std::string::npos) end = content.size();
        std::string raw = content.substr(pos, end - pos);
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        lines.push_back(parseLine(raw));
        pos = end + 1;
    }
    return kErrorSuccess;
}

int32_t save(const std::vector<Line>& lines) {
    std::string content;
    for (const Line& line : lines) content += line.raw + "\n";
    const std::string folder = configFolder();
    int32_t err = createFolderPath(folder);
    if (err != kErrorSuccess) return err;
    const std::string path = registryFilePath();
    const std::string temp = path + ".new" + std::to_string(::getpid());
    int fd = openPrivateFileForWriting(temp.c_str(), true);
    if (fd < 0) return winErrorForPath(errno, temp.c_str());
    if (!writeAllBytes(fd, content.data(), content.size())) {
        const int e = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return winErrorFromErrno(e);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
        int e = errno;
        ::unlink(temp.c_str());
        return winErrorFromErrno(e);
    }
    return kErrorSuccess;
}

// Index of the key's header line and of the value's line (npos when missing).
void find(const std::vector<Line>& lines, const char* key, const char* name, size_t& keyLine,
          size_t& valueLine, size_t& lastOfKey) {
    keyLine = valueLine = lastOfKey = std::string::npos;
    bool inKey = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        if (line.kind == Line::kKey) {
            inKey = sameName(line.name, key);
            if (inKey && keyLine == std::string::npos) {
                keyLine = i;
                lastOfKey = i;
            }
            continue;
        }
        if (!inKey) continue;
        if (line.kind == Line::kValue) {
            lastOfKey = i;
            if (sameName(line.name, name)) valueLine = i;
        }
    }
}

bool validNames(const char* key, const char* name) {
    if (!key || !*key || !name) return false;
    for (const char* p = key; *p; ++p)
        if (*p == ']' || *p == '\n' || *p == '\r') return false;
    return true;
}

// Held around every read-modify-write: the mutex is this copy of the code only, while another
// copy in a loaded library or another process rewrites the same file. Readers need no lock, as
// the file is replaced whole by rename.
class WriterLock {
public:
    WriterLock() : m_lock(g_registryMutex) {}
    ~WriterLock() {
        if (m_fd >= 0) ::close(m_fd);  // also releases the flock
    }
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

    int32_t acquire() {
        int32_t err = createFolderPath(configFolder());
        if (err != kErrorSuccess) return err;
        const std::string path = registryFilePath() + ".lock";
        m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0) return winErrorForPath(errno, path.c_str());
        while (::flock(m_fd, LOCK_EX) != 0)
            if (errno != EINTR) return winErrorFromErrno(errno);
        return kErrorSuccess;
    }

private:
    std::lock_guard<std::mutex> m_lock;
    int m_fd = -1;
};

// Loads the file (under the writer lock when the edit may save) and calls
// edit(lines, keyLine, valueAt, lastOfKey) with the place of key and name in it (npos where
// missing); what edit returns is the answer.
template <class Edit>
int32_t editValue(const char* key, const char* name, bool writes, Edit edit) {
    if (!validNames(key, name)) return kErrorInvalidParameter;
    WriterLock lock;
    if (writes) {
        int32_t err = lock.acquire();
        if (err != kErrorSuccess) return err;
    }
    std::vector<Line> lines;
    int32_t err = load(lines);
    if (err != kErrorSuccess) return err;
    size_t keyLine, valueAt, lastOfKey;
    find(lines, key, name, keyLine, valueAt, lastOfKey);
    return edit(lines, keyLine, valueAt, lastOfKey);
}

int32_t writeValue(const char* key, const char* name, const RegistryValue& value) {
    return editValue(
        key, name, true,
        [&](std::vector<Line>& lines, size_t keyLine, size_t valueAt, size_t lastOfKey) -> int32_t {
            Line line = parseLine(valueLine(name, value));
            if (valueAt != std::string::npos) {
                line.raw = valueLine(lines[valueAt].name, value);  // keeps the name as first written
                lines[valueAt] = line;
            } else if (keyLine != std::string::npos) {
                lines.insert(lines.begin() + static_cast<long>(lastOfKey) + 1, line);
            } else {
                if (!lines.empty() && !lines.back().raw.empty()) lines.push_back(parseLine(""));
                lines.push_back(parseLine("[" + std::string(key) + "]"));
                lines.push_back(line);
            }
            return save(lines);
        });
}

}  // namespace

std::string registryFilePath() { return configFolder() + "/registry.ini"; }

int32_t readUserRegistryValue(const char* key, const char* name, RegistryValue& value) {
    if (validNames(key, name) && ::strcasecmp(key, "Environment") == 0 && *name) {
        if (const char* env = std::getenv(name)) {
            value = RegistryValue{kRegString, env, 0};
            return kErrorSuccess;
        }
    }
    return editValue(key, name, false,
                     [&](std::vector<Line>& lines, size_t, size_t valueAt, size_t) -> int32_t {
                         if (valueAt == std::string::npos) return kErrorFileNotFound;
                         value = lines[valueAt].value;
                         return kErrorSuccess;
                     });
}

int32_t writeUserRegistryString(const char* key, const char* name, const std::string& text) {
    return writeValue(key, name, RegistryValue{kRegString, text, 0});
}

int32_t writeUserRegistryDword(const char* key, const char* name, uint32_t number) {
    return writeValue(key, name, RegistryValue{kRegDword, {}, number});
}

int32_t deleteUserRegistryValue(const char* key, const char* name) {
    return editValue(key, name, true,
                     [](std::vector<Line>& lines, size_t, size_t valueAt, size_t) -> int32_t {
                         if (valueAt == std::string::npos) return kErrorFileNotFound;
                         lines.erase(lines.begin() + static_cast<long>(valueAt));
                         return save(lines);
                     });
}

}  // namespace kxos
