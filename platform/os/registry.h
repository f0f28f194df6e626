// The per-user registry: typed values under named keys, kept in
// $XDG_CONFIG_HOME/Kestrix/registry.ini. Values under the key "Environment" are also taken
// from the process environment when a variable of that name is set there, as the per-user
// environment reaches every new process. Key and value names compare without regard to case.
//
// File form: a "[key]" line opens a key; its values follow as
//     "name"="text"          a string (\\ \" \n \r \t escaped)
//     "name"=dword:0000002a  a 32-bit number in hexadecimal
//     "name"=qword:000000000000002a    a 64-bit number in hexadecimal
//     "name"=expand:"text"   a string with unexpanded %VARIABLE% references
//     "name"=hex:0a,ff       bytes
//     "name"=multi:"a","b"   a list of strings
// A "[key]" line with no values is a key without values; a key also exists while a key below
// it does ("[a\b]" makes "a" exist). Lines of any other form are kept as they are when the
// file is rewritten.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kxos {

enum RegistryValueType : uint32_t {
    kRegNone = 0,
    kRegString = 1,        // REG_SZ
    kRegExpandString = 2,  // REG_EXPAND_SZ
    kRegBinary = 3,        // REG_BINARY
    kRegDword = 4,         // REG_DWORD
    kRegMultiString = 7,   // REG_MULTI_SZ
    kRegQword = 11,        // REG_QWORD
};

struct RegistryValue {
    RegistryValueType type = kRegNone;
    std::string text;                // kRegString, kRegExpandString; the bytes of kRegBinary
    uint64_t number = 0;             // kRegDword, kRegQword
    std::vector<std::string> texts;  // kRegMultiString
};

std::string registryFilePath();
// The local machine's values that VerrinLib writes, beside the per-user file.
std::string machineRegistryFilePath();

// 0 and the value, or 2 (file not found) when the value does not exist, or the error of
// reading the file.
int32_t readUserRegistryValue(const char* key, const char* name, RegistryValue& value);
// 0 or the Windows error number. The file is replaced as a whole (written beside it, then
// renamed), mode 0600.
int32_t writeUserRegistryString(const char* key, const char* name, const std::string& text);
int32_t writeUserRegistryDword(const char* key, const char* name, uint32_t number);
// Any type; a kRegDword keeps the low 32 bits of number. 0 or the error.
int32_t writeUserRegistryValue(const char* key, const char* name, const RegistryValue& value);
// 0, 2 when there was no such value, or the error.
int32_t deleteUserRegistryValue(const char* key, const char* name);

// Keys are named by their full path below the store, components separated by backslashes.
// 0 when the key exists or was added (as a key without values), or the error.
int32_t createUserRegistryKey(const char* key);
bool userRegistryKeyExists(const char* key);
// The names of the keys one level below key ("" lists the top level) as first written, in file
// order; 0, 2 when key does not exist, or the error.
int32_t listUserRegistrySubKeys(const char* key, std::vector<std::string>& names);
// The values of key in file order; 0, 2 when key does not exist, or the error.
int32_t listUserRegistryValues(const char* key, std::vector<std::pair<std::string, RegistryValue>>& values);
// 0, 2 when key does not exist, 5 (access denied) while it has keys below it, or the error.
int32_t deleteUserRegistryKey(const char* key);

// A store of this form on any file, or held in memory (a new, empty or seeded store for tests
// and for stores that are not kept). Its operations answer as the per-user ones above, which
// are this store on registryFilePath() (plus the "Environment" rule). Copies share one store.
class RegistryStore {
public:
    static RegistryStore onFile(std::string path);
    static RegistryStore inMemory(std::string content = {});

    int32_t readValue(const char* key, const char* name, RegistryValue& value) const;
    int32_t writeValue(const char* key, const char* name, const RegistryValue& value) const;
    int32_t deleteValue(const char* key, const char* name) const;
    int32_t createKey(const char* key) const;
    bool keyExists(const char* key) const;
    int32_t listSubKeys(const char* key, std::vector<std::string>& names) const;
    int32_t listValues(const char* key, std::vector<std::pair<std::string, RegistryValue>>& values) const;
    int32_t deleteKey(const char* key) const;

private:
    std::string m_path;
    std::shared_ptr<std::string> m_memory;
};

}  // namespace kxos
