// The JSON files with which tests and experiments switch a stand-in's behaviour: one way to
// parse them, walk an object's settings and say what was wrong, so that every stand-in
// refuses a bad file with the same kind of reason.
#pragma once

#include <rapidjson/document.h>

#include <string>

namespace kxos {

// Parses json into doc; false with a reason ("JSON error at offset N: ...") when it is no JSON.
bool parseJsonSwitches(const std::string& json, rapidjson::Document& doc, std::string& error);

// What a reader made of one setting. kFailed: the reader has given the reason itself.
enum class SwitchRead { kRead, kBadValue, kUnknown, kFailed };

// The words before the quoted setting name in the reasons for an unknown setting and a bad value.
struct SwitchWords {
    const char* unknown = "unknown setting";
    const char* badValue = "bad value for";
};

// "<words> \"key\"".
std::string switchReason(const char* words, const char* key);

// Hands every member of object, in order, to read(key, value); stops at the first one that is
// not read, false with its reason.
template <class Read>
bool readSwitches(const rapidjson::Value& object, const SwitchWords& words, std::string& error, Read&& read) {
    for (auto m = object.MemberBegin(); m != object.MemberEnd(); ++m) {
        const char* key = m->name.GetString();
        const SwitchRead result = read(key, m->value);
        if (result == SwitchRead::kRead) continue;
        if (result == SwitchRead::kUnknown) error = switchReason(words.unknown, key);
        if (result == SwitchRead::kBadValue) error = switchReason(words.badValue, key);
        return false;
    }
    return true;
}

// Reads a whole regular file; false with the system's reason (strerror) when it cannot be
// opened or read, or kNotRegularFileText for a folder, FIFO or device, which is never waited on.
bool readSwitchFile(const char* path, std::string& text, std::string& error);

}  // namespace kxos
