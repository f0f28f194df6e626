// Path-based access to the registry: "ROOT/sub/key" or "ROOT\sub\key", where ROOT is one of the
// predefined root names. Nothing throws; every change made here is reported to the observers.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/array.h"
#include "sources/VerrinLib/common/expected.h"
#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin::WinApi::Registry {

// An open key, or one of the predefined root keys (numbers 0x80000000 to 0x80000005).
using KeyHandle = void*;

constexpr uint32_t kKeyQueryValue = 0x0001;
constexpr uint32_t kKeySetValue = 0x0002;
constexpr uint32_t kKeyCreateSubKey = 0x0004;
constexpr uint32_t kKeyRead = 0x20019;
constexpr uint32_t kKeyAllAccess = 0xF003F;

class VERRIN_API Key {
public:
    Key(const String& path, KeyHandle handle, bool isRootKey);
    Key(Key&& o) noexcept;
    Key& operator=(Key&& o) noexcept;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key();

    Optional<Key> openSubKey(const String& subPath, uint32_t access) const;
    Optional<Key> createSubKey(const String& name);
    bool deleteSubKey(const String& subPath);
    bool subKeyExists(const String& subPath) const;
    bool valueExists(const String& name) const;
    Optional<int32_t> getIntValue(const String& name) const;
    Optional<int64_t> getInt64Value(const String& name) const;
    Optional<String> getStringValue(const String& name) const;
    bool setValue(const String& name, const String& value);
    bool setValue(const String& name, int32_t value);
    bool setValue(const String& name, int64_t value);
    bool deleteValue(const String& name);

    KeyHandle handle = nullptr;
    String path;
    bool isRootKey = false;
};

class VERRIN_API IRegistryValue : public Polymorphic {
public:
    virtual String getName() const = 0;
    virtual uint32_t getType() const = 0;
    virtual Array<uint8_t> getData() const = 0;
};

class VERRIN_API Observer {
public:
    virtual ~Observer();
    virtual void onKeyCreated(const String& path) = 0;
    virtual void onKeyDeleted(const String& path) = 0;
    virtual void onValueSet(const String& keyPath, const String& name) = 0;
    virtual void onValueDeleted(const String& keyPath, const String& name) = 0;
};

VERRIN_API Expected<Key, String> rootKey(const String& name);
VERRIN_API Optional<Key> openKey(const String& path, uint32_t access);
VERRIN_API Optional<Key> createKey(const String& path);
VERRIN_API bool deleteKey(const String& path);
VERRIN_API bool keyExists(const String& path);
VERRIN_API bool valueExists(const String& path, const String& name);
VERRIN_API Optional<int32_t> getIntValue(const String& path, const String& name);
VERRIN_API Optional<int64_t> getInt64Value(const String& path, const String& name);
VERRIN_API Optional<String> getStringValue(const String& path, const String& name);
VERRIN_API bool setValue(const String& path, const String& name, const String& value);
VERRIN_API bool setValue(const String& path, const String& name, int32_t value);
VERRIN_API bool setValue(const String& path, const String& name, int64_t value);
VERRIN_API bool deleteValue(const String& path, const String& name);
VERRIN_API void enumerateRegistryValues(KeyHandle parent, String subPath,
                                        const Function<void(const IRegistryValue&)>& callback);
// Safe from any thread, also from inside a notification: notifications walk a snapshot.
VERRIN_API void registerObserver(const WeakPtr<Observer>& observer);
// The observer list, made at load so that it is released at unload in its place.
VERRIN_API void prepareObservers();

// For tests: every root held in memory (true) or the current user's file and the local
// machine's overlay file again (false); each switch empties the memory. The local machine's
// seed (the operating-system version, the processor name, the product key) lies below both.
VERRIN_API void useInMemoryRegistry(bool inMemory);
// For tests: writes a value of any type (its bytes as the system lays them out) with every key
// on its path, notifying nobody; false for a path without a root or a key.
VERRIN_API bool seedValue(const String& path, const String& name, uint32_t type, const void* data,
                          int32_t size);

}  // namespace Verrin::WinApi::Registry
