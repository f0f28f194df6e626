#include "platform/os/json_switches.h"

#include <rapidjson/error/en.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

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
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    std::stringstream content;
    content << file.rdbuf();
    text = content.str();
    return true;
}

}  // namespace kxos
