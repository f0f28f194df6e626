#include "sources/VerrinLib/platform/linux/detail/embedded_resources.h"

#include <dlfcn.h>

#include <cwctype>
#include <mutex>
#include <vector>

#include "sources/VerrinLib/platform/linux/detail/system_errors.h"

namespace Verrin::Linux {

namespace {

constexpr uint32_t kResourceTypeNotFound = 1813;
constexpr uint32_t kResourceNameNotFound = 1814;

struct ModuleTable {
    const void* key;  // the address registered with, which unregisters this table alone
    const void* module;
    const EmbeddedResource* table;
    int32_t count;
};

std::mutex g_tablesMutex;

std::vector<ModuleTable>& tables() {
    static std::vector<ModuleTable> list;
    return list;
}

const void* moduleOf(const void* address) {
    Dl_info info;
    return ::dladdr(address, &info) != 0 ? info.dli_fbase : nullptr;
}

bool sameName(const char16_t* a, const String& b) {
    int32_t i = 0;
    for (; a[i] && i < b.length(); ++i)
        if (std::towupper(static_cast<wint_t>(a[i])) != std::towupper(static_cast<wint_t>(b[i])))
            return false;
    return !a[i] && i == b.length();
}

}  // namespace

const EmbeddedResource* findEmbeddedResource(const void* module, WinApi::Detail::EmbeddedResourceKind kind,
                                             const String& name, int32_t id) {
    std::lock_guard<std::mutex> lock(g_tablesMutex);
    bool kindSeen = false;
    for (const ModuleTable& entry : tables()) {
        if (entry.module != module) continue;
        for (int32_t i = 0; i < entry.count; ++i) {
            const EmbeddedResource& resource = entry.table[i];
            if (resource.kind != kind) continue;
            kindSeen = true;
            if (kind == kFileResource ? sameName(resource.name, name) : resource.id == id) {
                setLastError(0);
                return &resource;
            }
        }
    }
    setLastError(kindSeen ? kResourceNameNotFound : kResourceTypeNotFound);
    return nullptr;
}

}  // namespace Verrin::Linux

namespace Verrin::WinApi::Detail {

void registerEmbeddedResources(const void* inModule, const EmbeddedResource* table, int32_t count) {
    const void* module = Linux::moduleOf(inModule);
    if (!module || !table || count <= 0) return;
    std::lock_guard<std::mutex> lock(Linux::g_tablesMutex);
    Linux::tables().push_back({inModule, module, table, count});
}

// A module may hold several tables (one per registration); only the one registered under this
// address goes.
void unregisterEmbeddedResources(const void* inModule) {
    std::lock_guard<std::mutex> lock(Linux::g_tablesMutex);
    auto& list = Linux::tables();
    for (auto it = list.begin(); it != list.end();) it = it->key == inModule ? list.erase(it) : it + 1;
}

}  // namespace Verrin::WinApi::Detail
