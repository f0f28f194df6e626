#include "platform/os/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

bool sameName(const std::string& a, const char* b) { return kxos::asciiCaseCompare(a.c_str(), b) == 0; }

std::string quoted(const std::string& s) {
    std::string out = "\"";
    appendEscaped(out, s, EscapeStyle::kNamed);
    return out + "\"";
}

bool onlyBlanks(const std::string& s, size_t pos) {
    return s.find_first_not_of(" \t", pos) == std::string::npos;
}

bool startsWith(const std::string& s, size_t pos, const char* prefix) {
    return s.compare(pos, std::strlen(prefix), prefix) == 0;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(c | 0x20);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// 1 to maxDigits hexadecimal digits.
bool parseNumber(const std::string& raw, size_t& pos, size_t maxDigits, uint64_t& number) {
    size_t digits = 0;
    number = 0;
    for (int d; pos < raw.size() && (d = hexDigit(raw[pos])) >= 0; ++pos, ++digits) {
        if (digits == maxDigits) return false;
        number = number * 16 + static_cast<uint64_t>(d);
    }
    return digits > 0;
}

// Comma-separated items read by item(pos); an empty list is allowed.
template <class Item>
bool parseList(const std::string& raw, size_t& pos, Item item) {
    if (onlyBlanks(raw, pos)) return true;
    for (;;) {
        if (!item(pos)) return false;
        if (pos >= raw.size() || raw[pos] != ',') return true;
        ++pos;
    }
}

bool parseValue(const std::string& raw, size_t& pos, RegistryValue& value) {
    if (startsWith(raw, pos, "dword:")) {
        pos += 6;
        value.type = kRegDword;
        return parseNumber(raw, pos, 8, value.number);
    }
    if (startsWith(raw, pos, "qword:")) {
        pos += 6;
        value.type = kRegQword;
        return parseNumber(raw, pos, 16, value.number);
    }
    if (startsWith(raw, pos, "expand:")) {
        pos += 7;
        value.type = kRegExpandString;
        return readQuoted(raw, pos, value.text);
    }
    if (startsWith(raw, pos, "hex:")) {
        pos += 4;
        value.type = kRegBinary;
        return parseList(raw, pos, [&](size_t& at) {
            uint64_t byte = 0;
            if (!parseNumber(raw, at, 2, byte)) return false;
            value.text += static_cast<char>(byte);
            return true;
        });
    }
    if (startsWith(raw, pos, "multi:")) {
        pos += 6;
        value.type = kRegMultiString;
        return parseList(raw, pos, [&](size_t& at) {
            value.texts.emplace_back();
            return readQuoted(raw, at, value.texts.back());
        });
    }
    value.type = kRegString;
    return readQuoted(raw, pos, value.text);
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
    if (!parseValue(raw, pos, value) || !onlyBlanks(raw, pos)) return line;
    line.kind = Line::kValue;
    line.name = name;
    line.value = value;
    return line;
}

std::string valueLine(const std::string& name, const RegistryValue& value) {
    char hex[24];
    switch (value.type) {
        case kRegDword:
            std::snprintf(hex, sizeof hex, "%08x", static_cast<uint32_t>(value.number));
            return quoted(name) + "=dword:" + hex;
        case kRegQword:
            std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(value.number));
            return quoted(name) + "=qword:" + hex;
        case kRegExpandString:
            return quoted(name) + "=expand:" + quoted(value.text);
        case kRegBinary: {
            std::string out = quoted(name) + "=hex:";
            for (size_t i = 0; i < value.text.size(); ++i) {
                std::snprintf(hex, sizeof hex, i ? ",%02x" : "%02x",
                              static_cast<unsigned char>(value.text[i]));
                out += hex;
            }
            return out;
        }
        case kRegMultiString: {
            std::string out = quoted(name) + "=multi:";
            for (size_t i = 0; i < value.texts.size(); ++i) out += (i ? "," : "") + quoted(value.texts[i]);
            return out;
        }
        default:
            return quoted(name) + "=" + quoted(value.text);
    }
}

// Where a store keeps its text: a file (beside which its rewrite and its lock go) or memory.
struct Place {
    const std::string& path;
    std::string* memory;
};

// The store's lines; a missing file is an empty registry.
int32_t load(const Place& place, std::vector<Line>& lines) {
    lines.clear();
    std::string content;
    if (place.memory) {
        content = *place.memory;
    } else {
        const std::string& path = place.path;
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return errno == ENOENT ? kErrorSuccess : winErrorForPath(errno, path.c_str());
        const bool complete = readAllBytes(fd, content);
        const int err = errno;
        ::close(fd);
        if (!complete) return winErrorFromErrno(err);
    }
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

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

int32_t save(const Place& place, const std::vector<Line>& lines) {
    std::string content;
    for (const Line& line : lines) content += line.raw + "\n";
    if (place.memory) {
        *place.memory = std::move(content);
        return kErrorSuccess;
    }
    const std::string& path = place.path;
    int32_t err = createFolderPath(folderOf(path));
    if (err != kErrorSuccess) return err;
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

    int32_t acquire(const std::string& file) {
        int32_t err = createFolderPath(folderOf(file));
        if (err != kErrorSuccess) return err;
        const std::string path = file + ".lock";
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

// Loads the file (under the writer lock when use may save) and answers what use(lines) returns.
template <class Use>
int32_t withLines(const Place& place, bool writes, Use use) {
    WriterLock lock;  // the mutex also guards a store in memory
    if (writes && !place.memory) {
        int32_t err = lock.acquire(place.path);
        if (err != kErrorSuccess) return err;
    }
    std::vector<Line> lines;
    int32_t err = load(place, lines);
    if (err != kErrorSuccess) return err;
    return use(lines);
}

// Calls edit(lines, keyLine, valueAt, lastOfKey) with the place of key and name in the file
// (npos where missing).
template <class Edit>
int32_t editValue(const Place& place, const char* key, const char* name, bool writes, Edit edit) {
    if (!validNames(key, name)) return kErrorInvalidParameter;
    return withLines(place, writes, [&](std::vector<Line>& lines) {
        size_t keyLine, valueAt, lastOfKey;
        find(lines, key, name, keyLine, valueAt, lastOfKey);
        return edit(lines, keyLine, valueAt, lastOfKey);
    });
}

void appendKey(std::vector<Line>& lines, const char* key) {
    if (!lines.empty() && !lines.back().raw.empty()) lines.push_back(parseLine(""));
    lines.push_back(parseLine("[" + std::string(key) + "]"));
}

int32_t writeValue(const Place& place, const char* key, const char* name, const RegistryValue& value) {
    return editValue(
        place, key, name, true,
        [&](std::vector<Line>& lines, size_t keyLine, size_t valueAt, size_t lastOfKey) -> int32_t {
            Line line = parseLine(valueLine(name, value));
            if (valueAt != std::string::npos) {
                line.raw = valueLine(lines[valueAt].name, value);  // keeps the name as first written
                lines[valueAt] = line;
            } else if (keyLine != std::string::npos) {
                lines.insert(lines.begin() + static_cast<long>(lastOfKey) + 1, line);
            } else {
                appendKey(lines, key);
                lines.push_back(line);
            }
            return save(place, lines);
        });
}

// The part of a key line's name below key ("" lists every key), or npos when it is not below.
size_t belowAt(const std::string& line, const std::string& key) {
    if (key.empty()) return 0;
    if (line.size() <= key.size() + 1 || line[key.size()] != '\\') return std::string::npos;
    return kxos::asciiCaseCompare(line.c_str(), key.c_str(), key.size()) == 0 ? key.size() + 1
                                                                              : std::string::npos;
}

// Names one level below key, in file order.
std::vector<std::string> subKeys(const std::vector<Line>& lines, const std::string& key) {
    std::vector<std::string> names;
    for (const Line& line : lines) {
        if (line.kind != Line::kKey) continue;
        const size_t at = belowAt(line.name, key);
        if (at == std::string::npos) continue;
        std::string name = line.name.substr(at, line.name.find('\\', at) - at);
        if (name.empty()) continue;
        bool known = false;
        for (const std::string& n : names) known |= sameName(n, name.c_str());
        if (!known) names.push_back(name);
    }
    return names;
}

bool keyExists(const std::vector<Line>& lines, const std::string& key) {
    for (const Line& line : lines)
        if (line.kind == Line::kKey &&
            (sameName(line.name, key.c_str()) || belowAt(line.name, key) != std::string::npos))
            return true;
    return false;
}

}  // namespace

std::string registryFilePath() { return configFolder() + "/registry.ini"; }

std::string machineRegistryFilePath() { return configFolder() + "/registry-machine.ini"; }

RegistryStore RegistryStore::onFile(std::string path) {
    RegistryStore store;
    store.m_path = std::move(path);
    return store;
}

RegistryStore RegistryStore::inMemory(std::string content) {
    RegistryStore store;
    store.m_memory = std::make_shared<std::string>(std::move(content));
    return store;
}

#define KXOS_PLACE \
    Place { m_path, m_memory.get() }

int32_t RegistryStore::readValue(const char* key, const char* name, RegistryValue& value) const {
    return editValue(KXOS_PLACE, key, name, false,
                     [&](std::vector<Line>& lines, size_t, size_t valueAt, size_t) -> int32_t {
                         if (valueAt == std::string::npos) return kErrorFileNotFound;
                         value = lines[valueAt].value;
                         return kErrorSuccess;
                     });
}

int32_t RegistryStore::writeValue(const char* key, const char* name, const RegistryValue& value) const {
    switch (value.type) {
        case kRegString:
        case kRegExpandString:
        case kRegBinary:
        case kRegDword:
        case kRegMultiString:
        case kRegQword:
            return kxos::writeValue(KXOS_PLACE, key, name, value);
        default:
            return kErrorInvalidParameter;
    }
}

int32_t RegistryStore::deleteValue(const char* key, const char* name) const {
    return editValue(KXOS_PLACE, key, name, true,
                     [&](std::vector<Line>& lines, size_t, size_t valueAt, size_t) -> int32_t {
                         if (valueAt == std::string::npos) return kErrorFileNotFound;
                         lines.erase(lines.begin() + static_cast<long>(valueAt));
                         return save(KXOS_PLACE, lines);
                     });
}

int32_t RegistryStore::createKey(const char* key) const {
    if (!validNames(key, "")) return kErrorInvalidParameter;
    return withLines(KXOS_PLACE, true, [&](std::vector<Line>& lines) -> int32_t {
        if (kxos::keyExists(lines, key)) return kErrorSuccess;
        appendKey(lines, key);
        return save(KXOS_PLACE, lines);
    });
}

bool RegistryStore::keyExists(const char* key) const {
    if (!validNames(key, "")) return false;
    return withLines(KXOS_PLACE, false, [&](std::vector<Line>& lines) -> int32_t {
               return kxos::keyExists(lines, key) ? kErrorSuccess : kErrorFileNotFound;
           }) == kErrorSuccess;
}

int32_t RegistryStore::listSubKeys(const char* key, std::vector<std::string>& names) const {
    names.clear();
    if (!key || (*key && !validNames(key, ""))) return kErrorInvalidParameter;
    return withLines(KXOS_PLACE, false, [&](std::vector<Line>& lines) -> int32_t {
        if (*key && !kxos::keyExists(lines, key)) return kErrorFileNotFound;
        names = subKeys(lines, key);
        return kErrorSuccess;
    });
}

int32_t RegistryStore::listValues(const char* key,
                                  std::vector<std::pair<std::string, RegistryValue>>& values) const {
    values.clear();
    if (!validNames(key, "")) return kErrorInvalidParameter;
    return withLines(KXOS_PLACE, false, [&](std::vector<Line>& lines) -> int32_t {
        if (!kxos::keyExists(lines, key)) return kErrorFileNotFound;
        bool inKey = false;
        for (const Line& line : lines) {
            if (line.kind == Line::kKey) inKey = sameName(line.name, key);
            if (!inKey || line.kind != Line::kValue) continue;
            bool seen = false;  // a name written twice counts once, as find() reads its last line
            for (auto& [name, value] : values)
                if (sameName(name, line.name.c_str())) {
                    value = line.value;
                    seen = true;
                }
            if (!seen) values.emplace_back(line.name, line.value);
        }
        return kErrorSuccess;
    });
}

int32_t RegistryStore::deleteKey(const char* key) const {
    if (!validNames(key, "")) return kErrorInvalidParameter;
    return withLines(KXOS_PLACE, true, [&](std::vector<Line>& lines) -> int32_t {
        if (!kxos::keyExists(lines, key)) return kErrorFileNotFound;
        if (!subKeys(lines, key).empty()) return kErrorAccessDenied;
        // Its key lines and values go; lines of other forms stay.
        bool inKey = false;
        std::vector<Line> kept;
        for (Line& line : lines) {
            if (line.kind == Line::kKey) inKey = sameName(line.name, key);
            if (inKey && line.kind != Line::kOther) continue;
            kept.push_back(std::move(line));
        }
        return save(KXOS_PLACE, kept);
    });
}

#undef KXOS_PLACE

namespace {
RegistryStore userStore() { return RegistryStore::onFile(registryFilePath()); }
}  // namespace

int32_t readUserRegistryValue(const char* key, const char* name, RegistryValue& value) {
    if (validNames(key, name) && kxos::asciiCaseCompare(key, "Environment") == 0 && *name) {
        if (const char* env = std::getenv(name)) {
            value = RegistryValue{kRegString, env, 0, {}};
            return kErrorSuccess;
        }
    }
    return userStore().readValue(key, name, value);
}

int32_t writeUserRegistryString(const char* key, const char* name, const std::string& text) {
    return userStore().writeValue(key, name, RegistryValue{kRegString, text, 0, {}});
}

int32_t writeUserRegistryDword(const char* key, const char* name, uint32_t number) {
    return userStore().writeValue(key, name, RegistryValue{kRegDword, {}, number, {}});
}

int32_t writeUserRegistryValue(const char* key, const char* name, const RegistryValue& value) {
    return userStore().writeValue(key, name, value);
}

int32_t deleteUserRegistryValue(const char* key, const char* name) {
    return userStore().deleteValue(key, name);
}

int32_t createUserRegistryKey(const char* key) { return userStore().createKey(key); }

bool userRegistryKeyExists(const char* key) { return userStore().keyExists(key); }

int32_t listUserRegistrySubKeys(const char* key, std::vector<std::string>& names) {
    return userStore().listSubKeys(key, names);
}

int32_t listUserRegistryValues(const char* key, std::vector<std::pair<std::string, RegistryValue>>& values) {
    return userStore().listValues(key, values);
}

int32_t deleteUserRegistryKey(const char* key) { return userStore().deleteKey(key); }

}  // namespace kxos
