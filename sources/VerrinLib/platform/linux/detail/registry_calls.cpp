#include "sources/VerrinLib/platform/linux/detail/registry_calls.h"

#include <cstring>
#include <string>

#include "platform/os/registry.h"

namespace Verrin::Linux {

namespace {

thread_local int32_t t_lastError = 0;

constexpr int32_t kFileNotFound = 2;
constexpr int32_t kInvalidParameter = 87;

int32_t keep(int32_t error) {
    t_lastError = error;
    return error;
}

std::string utf8(const String& text) { return std::string(text.toUtf8('?').text()); }

// Only the per-user root has a store so far; the other roots hold no keys.
bool hasStore(uint32_t root) { return root == kCurrentUserRoot; }

String joined(const String& parent, const String& child) {
    if (parent.empty()) return child;
    if (child.empty()) return parent;
    return String(parent) + u"\\" + child;
}

void appendUtf16(std::vector<uint8_t>& bytes, const std::string& text) {
    const String s = String::fromUtf8(text.c_str(), '?');
    const char16_t* units = s.text();
    for (int32_t i = 0; i <= s.length(); ++i) {
        bytes.push_back(static_cast<uint8_t>(units[i] & 0xFF));
        bytes.push_back(static_cast<uint8_t>(units[i] >> 8));
    }
}

void appendLittleEndian(std::vector<uint8_t>& bytes, uint64_t number, int count) {
    for (int i = 0; i < count; ++i) bytes.push_back(static_cast<uint8_t>(number >> (8 * i)));
}

uint64_t readLittleEndian(const std::vector<uint8_t>& bytes, size_t count) {
    uint64_t number = 0;
    for (size_t i = 0; i < count && i < bytes.size(); ++i) number |= uint64_t(bytes[i]) << (8 * i);
    return number;
}

// The UTF-16 texts of the bytes, each up to its NUL; a text not ended by one ends with the data.
std::vector<std::string> utf16Texts(const std::vector<uint8_t>& bytes) {
    std::vector<std::string> texts;
    std::u16string current;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const char16_t unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (unit == 0) {
            texts.push_back(utf8(String(current.c_str(), static_cast<int>(current.size()))));
            current.clear();
        } else {
            current.push_back(unit);
        }
    }
    if (!current.empty()) texts.push_back(utf8(String(current.c_str(), static_cast<int>(current.size()))));
    return texts;
}

RegistryData toData(const kxos::RegistryValue& value) {
    RegistryData data;
    data.type = value.type;
    switch (value.type) {
        case kxos::kRegString:
        case kxos::kRegExpandString:
            appendUtf16(data.bytes, value.text);
            break;
        case kxos::kRegBinary:
            data.bytes.assign(value.text.begin(), value.text.end());
            break;
        case kxos::kRegDword:
            appendLittleEndian(data.bytes, value.number, 4);
            break;
        case kxos::kRegQword:
            appendLittleEndian(data.bytes, value.number, 8);
            break;
        case kxos::kRegMultiString:
            for (const std::string& text : value.texts) appendUtf16(data.bytes, text);
            data.bytes.push_back(0);
            data.bytes.push_back(0);
            break;
        default:
            break;
    }
    return data;
}

bool fromData(const RegistryData& data, kxos::RegistryValue& value) {
    value.type = static_cast<kxos::RegistryValueType>(data.type);
    switch (data.type) {
        case kxos::kRegString:
        case kxos::kRegExpandString: {
            const std::vector<std::string> texts = utf16Texts(data.bytes);
            value.text = texts.empty() ? std::string() : texts.front();
            return true;
        }
        case kxos::kRegBinary:
            value.text.assign(data.bytes.begin(), data.bytes.end());
            return true;
        case kxos::kRegDword:
            value.number = readLittleEndian(data.bytes, 4);
            return data.bytes.size() == 4;
        case kxos::kRegQword:
            value.number = readLittleEndian(data.bytes, 8);
            return data.bytes.size() == 8;
        case kxos::kRegMultiString:
            value.texts = utf16Texts(data.bytes);
            return true;
        default:
            return false;
    }
}

}  // namespace

int32_t lastRegistryError() { return t_lastError; }

int32_t openRegistryKey(uint32_t root, const String& parent, const String& subPath, RegistryKeyRecord*& key) {
    key = nullptr;
    const String path = joined(parent, subPath);
    if (!hasStore(root)) return keep(kFileNotFound);
    if (!path.empty() && !kxos::userRegistryKeyExists(utf8(path).c_str())) return keep(kFileNotFound);
    key = new RegistryKeyRecord{root, path};
    return keep(0);
}

int32_t createRegistryKey(uint32_t root, const String& parent, const String& name, RegistryKeyRecord*& key) {
    key = nullptr;
    if (name.empty()) return keep(kInvalidParameter);
    if (!hasStore(root)) return keep(kFileNotFound);
    const String path = joined(parent, name);
    if (const int32_t error = kxos::createUserRegistryKey(utf8(path).c_str())) return keep(error);
    key = new RegistryKeyRecord{root, path};
    return keep(0);
}

void closeRegistryKey(RegistryKeyRecord* key) { delete key; }

int32_t deleteRegistryKey(uint32_t root, const String& path) {
    if (!hasStore(root) || path.empty()) return keep(kFileNotFound);
    return keep(kxos::deleteUserRegistryKey(utf8(path).c_str()));
}

int32_t queryRegistryValue(uint32_t root, const String& path, const String& name, RegistryData& data) {
    data = RegistryData();
    if (!hasStore(root)) return keep(kFileNotFound);
    kxos::RegistryValue value;
    if (const int32_t error = kxos::readUserRegistryValue(utf8(path).c_str(), utf8(name).c_str(), value))
        return keep(error);
    data = toData(value);
    return keep(0);
}

int32_t setRegistryValue(uint32_t root, const String& path, const String& name, const RegistryData& data) {
    if (!hasStore(root)) return keep(kFileNotFound);
    kxos::RegistryValue value;
    if (!fromData(data, value)) return keep(kInvalidParameter);
    return keep(kxos::writeUserRegistryValue(utf8(path).c_str(), utf8(name).c_str(), value));
}

int32_t deleteRegistryValue(uint32_t root, const String& path, const String& name) {
    if (!hasStore(root)) return keep(kFileNotFound);
    return keep(kxos::deleteUserRegistryValue(utf8(path).c_str(), utf8(name).c_str()));
}

int32_t listRegistryValues(uint32_t root, const String& path, std::vector<String>& names) {
    names.clear();
    if (!hasStore(root)) return keep(kFileNotFound);
    std::vector<std::pair<std::string, kxos::RegistryValue>> values;
    if (const int32_t error = kxos::listUserRegistryValues(utf8(path).c_str(), values)) return keep(error);
    for (const auto& entry : values) names.push_back(String::fromUtf8(entry.first.c_str(), '?'));
    return keep(0);
}

}  // namespace Verrin::Linux
