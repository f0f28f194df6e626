// The registry operations the Windows layer needs, on platform/os's per-user store. Names are
// UTF-16 here and UTF-8 towards the store; every call sets the thread's last error (system_errors.h).
#pragma once

#include <cstdint>
#include <vector>

#include "sources/VerrinLib/string/string.h"

namespace Verrin::Linux {

// A key opened below a root: the root's predefined number and the sub-key path (backslashes).
struct RegistryKeyRecord {
    uint32_t root = 0;
    String path;
};

struct RegistryData {
    uint32_t type = 0;
    std::vector<uint8_t> bytes;  // as the system lays the value out (UTF-16 texts with NULs)
};

constexpr uint32_t kCurrentUserRoot = 0x80000001;
constexpr uint32_t kLocalMachineRoot = 0x80000002;

// Each returns 0 or the Windows error code, which is also kept as the last error.
int32_t openRegistryKey(uint32_t root, const String& parent, const String& subPath, RegistryKeyRecord*& key);
// Opens the key after adding it as a key without values when it is missing.
int32_t createRegistryKey(uint32_t root, const String& parent, const String& name, RegistryKeyRecord*& key);
void closeRegistryKey(RegistryKeyRecord* key);
// 5 (access denied) while the key has keys below it.
int32_t deleteRegistryKey(uint32_t root, const String& path);
int32_t queryRegistryValue(uint32_t root, const String& path, const String& name, RegistryData& data);
int32_t setRegistryValue(uint32_t root, const String& path, const String& name, const RegistryData& data);
int32_t deleteRegistryValue(uint32_t root, const String& path, const String& name);
int32_t listRegistryValues(uint32_t root, const String& path, std::vector<String>& names);

// The current user's file and the local machine's overlay file beside it, or (for tests) every
// root in memory, emptied at each switch. The local machine's seed lies below either: its keys
// and values read through, cannot be deleted (5), and a written value shadows a seeded one.
void useRegistryInMemory(bool inMemory);
// Writes a value into the root's store, with every key on its path, unobserved.
int32_t seedRegistryValue(uint32_t root, const String& path, const String& name, const RegistryData& data);

}  // namespace Verrin::Linux
