#include "sources/VerrinLib/platform/linux/detail/registry_calls.h"

#include <strings.h>

#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "platform/os/machine_facts.h"
#include "platform/os/registry.h"
#include "platform/os/windows_facts.h"
#include "sources/VerrinLib/platform/linux/detail/system_errors.h"
#include "sources/VerrinLib/platform/linux/detail/native_text.h"

namespace Verrin::Linux {

namespace {

constexpr uint32_t kClassesRoot = 0x80000000;
constexpr uint32_t kUsersRoot = 0x80000003;
constexpr uint32_t kCurrentConfigRoot = 0x80000005;

// What the local machine answers without any file: the facts every requirement reader shares.
kxos::RegistryStore machineSeed() {
    kxos::RegistryStore seed = kxos::RegistryStore::inMemory();
    const kxos::WindowsFacts facts = kxos::windowsFacts();
    if (facts.versionKeyReadable) {
        const char* key = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
        seed.writeValue(key, "CurrentMajorVersionNumber", {kxos::kRegDword, {}, facts.majorVersion, {}});
        seed.writeValue(key, "CurrentMinorVersionNumber", {kxos::kRegDword, {}, facts.minorVersion, {}});
        seed.writeValue(key, "CurrentBuildNumber", {kxos::kRegString, facts.buildNumber, 0, {}});
        seed.writeValue(key, "CurrentBuild", {kxos::kRegString, facts.buildNumber, 0, {}});
    }
    const kxos::CpuIdentity cpu = kxos::cpuIdentity();
    const char* processor = "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
    seed.createKey(processor);
    if (cpu.hasBrand) seed.writeValue(processor, "ProcessorNameString", {kxos::kRegString, cpu.brand, 0, {}});
    seed.createKey("SOFTWARE\\BrevikRenderer");
    return seed;
}

// The store written for one root, and below it (local machine only) the read-only seed.
struct RootStores {
    kxos::RegistryStore top;
    std::optional<kxos::RegistryStore> seed;
    bool userFile = false;  // the per-user file, whose "Environment" key also reads the environment
};

// Nothing on Linux keeps the other roots; they start empty in every process. The files'
// places are taken at each call, as the configuration folder may move (tests do so).
struct Stores {
    bool inMemory = false;
    kxos::RegistryStore user = kxos::RegistryStore::inMemory(), machine = kxos::RegistryStore::inMemory(),
                        classes = kxos::RegistryStore::inMemory(), users = kxos::RegistryStore::inMemory(),
                        currentConfig = kxos::RegistryStore::inMemory();
};

std::mutex g_storesMutex;

Stores& stores() {
    static Stores s;
    return s;
}

const kxos::RegistryStore& seedStore() {
    static const kxos::RegistryStore seed = machineSeed();
    return seed;
}

bool storesOf(uint32_t root, RootStores& found) {
    std::lock_guard<std::mutex> lock(g_storesMutex);
    Stores& all = stores();
    switch (root) {
        case kCurrentUserRoot:
            found = {all.inMemory ? all.user : kxos::RegistryStore::onFile(kxos::registryFilePath()),
                     std::nullopt, !all.inMemory};
            return true;
        case kLocalMachineRoot:
            found = {
                all.inMemory ? all.machine : kxos::RegistryStore::onFile(kxos::machineRegistryFilePath()),
                seedStore(), false};
            return true;
        case kClassesRoot:
            found = {all.classes, std::nullopt, false};
            return true;
        case kUsersRoot:
            found = {all.users, std::nullopt, false};
            return true;
        case kCurrentConfigRoot:
            found = {all.currentConfig, std::nullopt, false};
            return true;
        default:
            return false;
    }
}

bool keyIn(const RootStores& stores, const std::string& path) {
    return stores.top.keyExists(path.c_str()) || (stores.seed && stores.seed->keyExists(path.c_str()));
}

bool seeded(const RootStores& stores, const std::string& path) {
    return stores.seed && stores.seed->keyExists(path.c_str());
}

bool seededValue(const RootStores& stores, const std::string& path, const std::string& name) {
    kxos::RegistryValue value;
    return stores.seed && stores.seed->readValue(path.c_str(), name.c_str(), value) == 0;
}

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
            texts.push_back(nativeText(String(current.c_str(), static_cast<int>(current.size()))));
            current.clear();
        } else {
            current.push_back(unit);
        }
    }
    if (!current.empty())
        texts.push_back(nativeText(String(current.c_str(), static_cast<int>(current.size()))));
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
            if (!value.texts.empty() && value.texts.back().empty()) value.texts.pop_back();  // the list's end
            return true;
        default:
            return false;
    }
}

}  // namespace

int32_t openRegistryKey(uint32_t root, const String& parent, const String& subPath, RegistryKeyRecord*& key) {
    key = nullptr;
    const String path = joined(parent, subPath);
    RootStores stores;
    if (!storesOf(root, stores)) return keepLastError(kErrorFileNotFound);
    if (!path.empty() && !keyIn(stores, nativeText(path))) return keepLastError(kErrorFileNotFound);
    key = new RegistryKeyRecord{root, path};
    return keepLastError(0);
}

int32_t createRegistryKey(uint32_t root, const String& parent, const String& name, RegistryKeyRecord*& key) {
    key = nullptr;
    if (name.empty()) return keepLastError(kErrorInvalidParameter);
    RootStores stores;
    if (!storesOf(root, stores)) return keepLastError(kErrorFileNotFound);
    const String path = joined(parent, name);
    if (const int32_t error = stores.top.createKey(nativeText(path).c_str())) return keepLastError(error);
    key = new RegistryKeyRecord{root, path};
    return keepLastError(0);
}

void closeRegistryKey(RegistryKeyRecord* key) { delete key; }

int32_t deleteRegistryKey(uint32_t root, const String& path) {
    RootStores stores;
    if (!storesOf(root, stores) || path.empty()) return keepLastError(kErrorFileNotFound);
    if (seeded(stores, nativeText(path))) return keepLastError(kErrorAccessDenied);
    return keepLastError(stores.top.deleteKey(nativeText(path).c_str()));
}

int32_t queryRegistryValue(uint32_t root, const String& path, const String& name, RegistryData& data) {
    data = RegistryData();
    RootStores stores;
    if (!storesOf(root, stores)) return keepLastError(kErrorFileNotFound);
    kxos::RegistryValue value;
    const std::string key = nativeText(path), valueName = nativeText(name);
    int32_t error = stores.userFile ? kxos::readUserRegistryValue(key.c_str(), valueName.c_str(), value)
                                    : stores.top.readValue(key.c_str(), valueName.c_str(), value);
    if (error == kErrorFileNotFound && stores.seed)
        error = stores.seed->readValue(key.c_str(), valueName.c_str(), value);
    if (error) return keepLastError(error);
    data = toData(value);
    return keepLastError(0);
}

int32_t setRegistryValue(uint32_t root, const String& path, const String& name, const RegistryData& data) {
    RootStores stores;
    if (!storesOf(root, stores)) return keepLastError(kErrorFileNotFound);
    kxos::RegistryValue value;
    if (!fromData(data, value)) return keepLastError(kErrorInvalidParameter);
    return keepLastError(stores.top.writeValue(nativeText(path).c_str(), nativeText(name).c_str(), value));
}

int32_t deleteRegistryValue(uint32_t root, const String& path, const String& name) {
    RootStores stores;
    if (!storesOf(root, stores)) return keepLastError(kErrorFileNotFound);
    const std::string key = nativeText(path), valueName = nativeText(name);
    const int32_t error = stores.top.deleteValue(key.c_str(), valueName.c_str());
    if (error == kErrorFileNotFound && seededValue(stores, key, valueName))
        return keepLastError(kErrorAccessDenied);
    return keepLastError(error);
}

int32_t listRegistryValues(uint32_t root, const String& path, std::vector<String>& names) {
    names.clear();
    RootStores stores;
    if (!storesOf(root, stores)) return keepLastError(kErrorFileNotFound);
    const std::string key = nativeText(path);
    if (!keyIn(stores, key)) return keepLastError(kErrorFileNotFound);
    // The seed's values first, then the written ones that do not shadow one of them.
    std::vector<std::pair<std::string, kxos::RegistryValue>> seededValues, written;
    if (stores.seed) stores.seed->listValues(key.c_str(), seededValues);
    stores.top.listValues(key.c_str(), written);
    for (const auto& entry : seededValues) names.push_back(String::fromUtf8(entry.first.c_str(), '?'));
    for (const auto& entry : written) {
        bool shadows = false;
        for (const auto& seen : seededValues)
            shadows |= ::strcasecmp(seen.first.c_str(), entry.first.c_str()) == 0;
        if (!shadows) names.push_back(String::fromUtf8(entry.first.c_str(), '?'));
    }
    return keepLastError(0);
}

void useRegistryInMemory(bool inMemory) {
    std::lock_guard<std::mutex> lock(g_storesMutex);
    stores() = Stores();
    stores().inMemory = inMemory;
}

int32_t seedRegistryValue(uint32_t root, const String& path, const String& name, const RegistryData& data) {
    RootStores stores;
    if (!storesOf(root, stores) || path.empty()) return keepLastError(kErrorFileNotFound);
    kxos::RegistryValue value;
    if (!fromData(data, value)) return keepLastError(kErrorInvalidParameter);
    return keepLastError(stores.top.writeValue(nativeText(path).c_str(), nativeText(name).c_str(), value));
}

}  // namespace Verrin::Linux
