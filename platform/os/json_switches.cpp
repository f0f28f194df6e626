#include "platform/os/json_switches.h"

#include <fcntl.h>
#include <rapidjson/error/en.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/os/safe_open.h"

namespace kxos {

bool parseJsonSwitches(const std::string& json, rapidjson::Document& doc, std::string& error) {
    doc.Parse(json.c_str(), json.size());
    if (!doc.HasParseError()) return true;
    error = std::string("JSON error at offset ") + std::to_string(doc.GetErrorOffset()) + ": " +
            rapidjson::GetParseError_En(doc.GetParseError());
    return false;
}

std::string switchReason(const char* words, const char* key) {
    return std::string(words) + " \"" + key + "\"";
}

bool readSwitchFile(const char* path, std::string& text, std::string& error) {
    const int fd = openRegularFile(path, O_RDONLY);
    if (fd < 0) {
        const int err = errno;
        error = isNotRegularFileError(err) ? kNotRegularFileText : std::strerror(err);
        return false;
    }
    std::string content;
    const bool complete = readAllBytes(fd, content);
    const int err = errno;
    ::close(fd);
    if (!complete) {
        error = std::strerror(err);
        return false;
    }
    text = std::move(content);
    return true;
}

}  // namespace kxos
