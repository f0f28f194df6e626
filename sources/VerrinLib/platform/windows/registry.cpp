#include "sources/VerrinLib/platform/windows/registry.h"

#include <cwctype>
#include <mutex>
#include <vector>

#include "sources/VerrinLib/platform/linux/detail/registry_calls.h"

namespace Verrin::WinApi::Registry {

namespace {

using Linux::RegistryData;
using Linux::RegistryKeyRecord;

constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegExpandSz = 2;
constexpr uint32_t kRegDword = 4;
constexpr uint32_t kRegQword = 11;

struct RootName {
    const char16_t* name;
    uint32_t number;
};
constexpr RootName kRoots[] = {{u"HKEY_CLASSES_ROOT", 0x80000000},
                               {u"HKEY_CURRENT_USER", 0x80000001},
                               {u"HKEY_LOCAL_MACHINE", 0x80000002},
                               {u"HKEY_USERS", 0x80000003},
                               {u"HKEY_CURRENT_CONFIG", 0x80000005}};

KeyHandle rootHandle(uint32_t number) { return reinterpret_cast<KeyHandle>(static_cast<uintptr_t>(number)); }

bool isPredefined(KeyHandle handle) {
    const uintptr_t number = reinterpret_cast<uintptr_t>(handle);
    return number >= 0x80000000u && number <= 0x80000005u;
}

// The root and sub-key path a handle stands for.
void locate(KeyHandle handle, uint32_t& root, String& path) {
    if (isPredefined(handle)) {
        root = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle));
        path.clear();
        return;
    }
    const auto* record = static_cast<const RegistryKeyRecord*>(handle);
    root = record->root;
    path = record->path;
}

String withBackslashes(const String& text) {
    String result(text.view());
    result.replaceAll(u"/", u"\\");
    return result;
}

int32_t firstSeparator(const String& text, bool slashesToo) {
    for (int32_t i = 0; i < text.length(); ++i)
        if (text[i] == u'\\' || (slashesToo && text[i] == u'/')) return i;
    return -1;
}

int32_t lastBackslash(const String& text) {
    for (int32_t i = text.length() - 1; i >= 0; --i)
        if (text[i] == u'\\') return i;
    return -1;
}

String part(const String& text, int32_t start, int32_t end) {
    return String(text.text() + start, end - start);
}

std::mutex& observerMutex() {
    static std::mutex mutex;
    return mutex;
}
std::vector<WeakPtr<Observer>>& observers() {
    static std::vector<WeakPtr<Observer>> list;
    return list;
}

// Walks a copy, so an observer may register another without the list changing under the walk.
template <class Call>
void notify(const Call& call) {
    std::vector<WeakPtr<Observer>> snapshot;
    {
        std::lock_guard<std::mutex> lock(observerMutex());
        snapshot = observers();
    }
    for (const WeakPtr<Observer>& entry : snapshot)
        if (SharedPtr<Observer> observer = entry.lock()) call(*observer);
}

bool query(KeyHandle handle, const String& name, RegistryData& data) {
    uint32_t root = 0;
    String path;
    locate(handle, root, path);
    return Linux::queryRegistryValue(root, path, name, data) == 0;
}

bool write(Key& key, const String& name, const RegistryData& data) {
    uint32_t root = 0;
    String path;
    locate(key.handle, root, path);
    if (Linux::setRegistryValue(root, path, name, data) != 0) return false;
    notify([&](Observer& o) { o.onValueSet(key.path, name); });
    return true;
}

RegistryData numberData(uint32_t type, uint64_t number, int bytes) {
    RegistryData data;
    data.type = type;
    for (int i = 0; i < bytes; ++i) data.bytes.push_back(static_cast<uint8_t>(number >> (8 * i)));
    return data;
}

}  // namespace

Observer::~Observer() = default;

Key::Key(const String& path, KeyHandle handle, bool isRootKey)
    : handle(handle), path(path), isRootKey(isRootKey) {}

Key::Key(Key&& o) noexcept : handle(o.handle), path(std::move(o.path)), isRootKey(o.isRootKey) {
    o.handle = nullptr;
}

Key& Key::operator=(Key&& o) noexcept {
    if (this != &o) {
        if (handle && !isRootKey) Linux::closeRegistryKey(static_cast<RegistryKeyRecord*>(handle));
        handle = o.handle;
        path = std::move(o.path);
        isRootKey = o.isRootKey;
        o.handle = nullptr;
    }
    return *this;
}

Key::~Key() {
    if (handle && !isRootKey) Linux::closeRegistryKey(static_cast<RegistryKeyRecord*>(handle));
}

Optional<Key> Key::openSubKey(const String& subPath, uint32_t) const {
    const String sub = withBackslashes(subPath);
    uint32_t root = 0;
    String parent;
    locate(handle, root, parent);
    RegistryKeyRecord* record = nullptr;
    if (Linux::openRegistryKey(root, parent, sub, record) != 0) return {};
    return Key(String(path) + u"\\" + sub, record, false);
}

Optional<Key> Key::createSubKey(const String& name) {
    uint32_t root = 0;
    String parent;
    locate(handle, root, parent);
    RegistryKeyRecord* record = nullptr;
    if (Linux::createRegistryKey(root, parent, name, record) != 0) return {};
    const String created = String(path) + u"\\" + name;
    notify([&](Observer& o) { o.onKeyCreated(created); });
    return Key(created, record, false);
}

bool Key::deleteSubKey(const String& subPath) {
    const String sub = withBackslashes(subPath);
    uint32_t root = 0;
    String parent;
    locate(handle, root, parent);
    const String full = parent.empty() ? sub : String(parent) + u"\\" + sub;
    if (Linux::deleteRegistryKey(root, full) != 0) return false;
    const String deleted = String(path) + u"\\" + sub;
    notify([&](Observer& o) { o.onKeyDeleted(deleted); });
    return true;
}

bool Key::subKeyExists(const String& subPath) const { return openSubKey(subPath, 0).hasValue(); }

bool Key::valueExists(const String& name) const {
    RegistryData data;
    return query(handle, name, data);
}

Optional<int32_t> Key::getIntValue(const String& name) const {
    RegistryData data;
    if (!query(handle, name, data) || data.type != kRegDword || data.bytes.size() != 4) return {};
    uint32_t number = 0;
    for (int i = 0; i < 4; ++i) number |= uint32_t(data.bytes[i]) << (8 * i);
    return static_cast<int32_t>(number);
}

Optional<int64_t> Key::getInt64Value(const String& name) const {
    RegistryData data;
    if (!query(handle, name, data) || (data.type != kRegDword && data.type != kRegQword) ||
        data.bytes.size() > 8)
        return {};
    uint64_t number = 0;
    for (size_t i = 0; i < data.bytes.size(); ++i) number |= uint64_t(data.bytes[i]) << (8 * i);
    return static_cast<int64_t>(number);
}

Optional<String> Key::getStringValue(const String& name) const {
    RegistryData data;
    if (!query(handle, name, data) || (data.type != kRegSz && data.type != kRegExpandSz)) return {};
    data.bytes.push_back(0);
    data.bytes.push_back(0);
    std::u16string units;
    for (size_t i = 0; i + 1 < data.bytes.size(); i += 2) {
        const char16_t unit = static_cast<char16_t>(data.bytes[i] | (data.bytes[i + 1] << 8));
        if (unit == 0) break;
        units.push_back(unit);
    }
    return String(units.c_str(), static_cast<int>(units.size()));
}

bool Key::setValue(const String& name, const String& value) {
    RegistryData data;
    data.type = kRegSz;
    const char16_t* units = value.text();
    for (int32_t i = 0; i <= value.length(); ++i) {
        data.bytes.push_back(static_cast<uint8_t>(units[i] & 0xFF));
        data.bytes.push_back(static_cast<uint8_t>(units[i] >> 8));
    }
    return write(*this, name, data);
}

bool Key::setValue(const String& name, int32_t value) {
    return write(*this, name, numberData(kRegDword, static_cast<uint32_t>(value), 4));
}

bool Key::setValue(const String& name, int64_t value) {
    return write(*this, name, numberData(kRegQword, static_cast<uint64_t>(value), 8));
}

bool Key::deleteValue(const String& name) {
    uint32_t root = 0;
    String keyPath;
    locate(handle, root, keyPath);
    if (Linux::deleteRegistryValue(root, keyPath, name) != 0) return false;
    notify([&](Observer& o) { o.onValueDeleted(path, name); });
    return true;
}

Expected<Key, String> rootKey(const String& name) {
    const int32_t separator = firstSeparator(name, true);
    std::u16string upper;
    for (int32_t i = 0; i < (separator < 0 ? name.length() : separator); ++i)
        upper.push_back(static_cast<char16_t>(std::towupper(static_cast<wint_t>(name[i]))));
    for (const RootName& root : kRoots)
        if (upper == root.name) return Key(name, rootHandle(root.number), true);
    return makeUnexpected(String(name) + u" is not a valid registry root key");
}

Optional<Key> openKey(const String& path, uint32_t access) {
    const String full = withBackslashes(path);
    const int32_t separator = firstSeparator(full, false);
    Expected<Key, String> root = rootKey(separator < 0 ? full : part(full, 0, separator));
    if (!root) return {};
    if (separator < 0) return std::move(root.value());
    return root.value().openSubKey(part(full, separator + 1, full.length()), access);
}

Optional<Key> createKey(const String& path) {
    const String full = withBackslashes(path);
    const int32_t separator = lastBackslash(full);
    if (separator < 0) return {};
    Optional<Key> parent = openKey(part(full, 0, separator), kKeyCreateSubKey);
    if (!parent) return {};
    return parent.value().createSubKey(part(full, separator + 1, full.length()));
}

bool deleteKey(const String& path) {
    const String full = withBackslashes(path);
    const int32_t separator = firstSeparator(full, false);
    if (separator < 0) return false;
    Expected<Key, String> root = rootKey(part(full, 0, separator));
    if (!root) return false;
    return root.value().deleteSubKey(part(full, separator + 1, full.length()));
}

bool keyExists(const String& path) { return openKey(path, kKeyQueryValue).hasValue(); }

bool valueExists(const String& path, const String& name) {
    Optional<Key> key = openKey(path, kKeyQueryValue);
    return key && key.value().valueExists(name);
}

Optional<int32_t> getIntValue(const String& path, const String& name) {
    Optional<Key> key = openKey(path, kKeyQueryValue);
    return key ? key.value().getIntValue(name) : Optional<int32_t>();
}

Optional<int64_t> getInt64Value(const String& path, const String& name) {
    Optional<Key> key = openKey(path, kKeyQueryValue);
    return key ? key.value().getInt64Value(name) : Optional<int64_t>();
}

Optional<String> getStringValue(const String& path, const String& name) {
    Optional<Key> key = openKey(path, kKeyQueryValue);
    return key ? key.value().getStringValue(name) : Optional<String>();
}

template <class T>
static bool setThrough(const String& path, const String& name, const T& value) {
    Optional<Key> key = openKey(path, kKeySetValue);
    return key && key.value().setValue(name, value);
}

bool setValue(const String& path, const String& name, const String& value) {
    return setThrough(path, name, value);
}
bool setValue(const String& path, const String& name, int32_t value) { return setThrough(path, name, value); }
bool setValue(const String& path, const String& name, int64_t value) { return setThrough(path, name, value); }

bool deleteValue(const String& path, const String& name) {
    Optional<Key> key = openKey(path, kKeySetValue);
    return key && key.value().deleteValue(name);
}

namespace {

class RegistryKey final : public IRegistryValue {
public:
    RegistryKey(uint32_t root, String path) : m_root(root), m_path(std::move(path)) {}
    String getName() const override { return m_name; }
    uint32_t getType() const override { return m_type; }
    Array<uint8_t> getData() const override {
        RegistryData data;
        Array<uint8_t> bytes;
        if (Linux::queryRegistryValue(m_root, m_path, m_name, data) != 0) return bytes;
        for (uint8_t b : data.bytes) bytes.add(b);
        return bytes;
    }
    void select(const String& name, uint32_t type) {
        m_name = name;
        m_type = type;
    }

private:
    uint32_t m_root;
    String m_path;
    String m_name;
    uint32_t m_type = 0;
};

}  // namespace

void enumerateRegistryValues(KeyHandle parent, String subPath,
                             const Function<void(const IRegistryValue&)>& callback) {
    uint32_t root = 0;
    String parentPath;
    locate(parent, root, parentPath);
    RegistryKeyRecord* record = nullptr;
    if (Linux::openRegistryKey(root, parentPath, withBackslashes(subPath), record) != 0) return;
    std::vector<String> names;
    if (Linux::listRegistryValues(record->root, record->path, names) == 0) {
        RegistryKey value(record->root, record->path);
        for (const String& name : names) {
            RegistryData data;
            if (Linux::queryRegistryValue(record->root, record->path, name, data) != 0) continue;
            value.select(name, data.type);
            callback(value);
        }
    }
    Linux::closeRegistryKey(record);
}

void prepareObservers() {
    observerMutex();
    observers();
}

void registerObserver(const WeakPtr<Observer>& observer) {
    std::lock_guard<std::mutex> lock(observerMutex());
    std::vector<WeakPtr<Observer>>& list = observers();
    list.push_back(observer);
    std::vector<WeakPtr<Observer>> alive;
    for (const WeakPtr<Observer>& entry : list)
        if (!entry.expired()) alive.push_back(entry);
    list.swap(alive);
}

void useInMemoryRegistry(bool inMemory) { Linux::useRegistryInMemory(inMemory); }

bool seedValue(const String& path, const String& name, uint32_t type, const void* data, int32_t size) {
    const String full = withBackslashes(path);
    const int32_t separator = firstSeparator(full, false);
    if (separator < 0 || size < 0) return false;
    Expected<Key, String> root = rootKey(part(full, 0, separator));
    if (!root) return false;
    RegistryData bytes;
    bytes.type = type;
    const auto* first = static_cast<const uint8_t*>(data);
    bytes.bytes.assign(first, first + size);
    uint32_t number = 0;
    String none;
    locate(root.value().handle, number, none);
    return Linux::seedRegistryValue(number, part(full, separator + 1, full.length()), name, bytes) == 0;
}

}  // namespace Verrin::WinApi::Registry
