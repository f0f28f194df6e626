#include "platform/softgpu/shader_registry.h"

#include <cstring>
#include <deque>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "platform/softgpu/validation.h"

namespace softgpu {

namespace {

struct Registry {
    std::shared_mutex mutex;
    std::deque<ShaderEntry> entries;  // never shrinks: entries are handed out by pointer
    std::unordered_map<std::string, uint32_t> byName;
    std::vector<std::pair<std::string, std::string>> fallbacks;  // prefix, target
    std::vector<std::pair<ClosestHitKernel, HitPrefetch>> prefetches;
};

Registry& registry() {
    static Registry r;
    return r;
}

const ShaderEntry* findLocked(Registry& r, const std::string& name) {
    auto it = r.byName.find(name);
    if (it != r.byName.end()) return &r.entries[it->second];
    // The longest matching prefix wins, so that a narrower family can override a wider one.
    const std::string* target = nullptr;
    size_t best = 0;
    for (const auto& [prefix, to] : r.fallbacks)
        if (prefix.size() >= best && name.compare(0, prefix.size(), prefix) == 0) {
            best = prefix.size();
            target = &to;
        }
    if (!target) return nullptr;
    it = r.byName.find(*target);
    return it != r.byName.end() ? &r.entries[it->second] : nullptr;
}

}  // namespace

bool registerShader(const char* name, ShaderKind kind, AnyKernel function, uint3 threadGroupSize) {
    if (!name || !*name || !function) return false;
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    auto it = r.byName.find(name);
    if (it != r.byName.end()) {
        const ShaderEntry& e = r.entries[it->second];
        if (e.kind == kind && e.function == function && e.threadGroupSize == threadGroupSize) return true;
        lock.unlock();
        if (validationEnabled())
            reportValidationError("shader '%s' is already registered with another kernel", name);
        return false;
    }
    uint32_t index = static_cast<uint32_t>(r.entries.size());
    r.entries.push_back({name, kind, function, threadGroupSize, index});
    r.byName.emplace(name, index);
    return true;
}

void registerHitPrefetch(ClosestHitKernel kernel, HitPrefetchKernel first, HitPrefetchKernel second) {
    if (!kernel) return;
    // A second stage alone would start nothing a trace ahead: it is the first.
    const HitPrefetch prefetch = first ? HitPrefetch{first, second} : HitPrefetch{second, nullptr};
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    for (auto& [k, p] : r.prefetches)
        if (k == kernel) {
            p = prefetch;
            return;
        }
    r.prefetches.emplace_back(kernel, prefetch);
}

HitPrefetch hitPrefetchOf(ClosestHitKernel kernel) {
    Registry& r = registry();
    std::shared_lock lock(r.mutex);
    for (const auto& [k, p] : r.prefetches)
        if (k == kernel) return p;
    return {};
}

bool unregisterShader(const char* name) {
    if (!name) return false;
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    return r.byName.erase(name) != 0;
}

void addShaderFallback(const char* prefix, const char* target) {
    if (!prefix || !target) return;
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    for (auto& f : r.fallbacks)
        if (f.first == prefix) {
            f.second = target;
            return;
        }
    r.fallbacks.emplace_back(prefix, target);
}

void removeShaderFallback(const char* prefix) {
    if (!prefix) return;
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    for (size_t i = 0; i < r.fallbacks.size(); ++i)
        if (r.fallbacks[i].first == prefix) {
            r.fallbacks.erase(r.fallbacks.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
}

const ShaderEntry* findShader(const char* name) {
    if (!name) return nullptr;
    Registry& r = registry();
    std::shared_lock lock(r.mutex);
    return findLocked(r, name);
}

const ShaderEntry* findShader(const wchar_t* name) {
    if (!name) return nullptr;
    std::string narrow;
    for (const wchar_t* c = name; *c; ++c) {
        if (*c <= 0 || *c > 0x7F) return nullptr;
        narrow.push_back(static_cast<char>(*c));
    }
    Registry& r = registry();
    std::shared_lock lock(r.mutex);
    return findLocked(r, narrow);
}

const KernelBlob* readKernelBlob(const void* data, size_t size) {
    if (!data || size < sizeof(KernelBlob) || reinterpret_cast<uintptr_t>(data) % alignof(KernelBlob))
        return nullptr;
    const auto* b = static_cast<const KernelBlob*>(data);
    if (b->magic != kKernelBlobMagic || b->version != kKernelBlobVersion) return nullptr;
    if (b->kind != BlobKind::Compute && b->kind != BlobKind::Library && b->kind != BlobKind::Vertex &&
        b->kind != BlobKind::Pixel)
        return nullptr;
    if (!std::memchr(b->name, 0, sizeof b->name)) return nullptr;
    return b;
}

void emptyComputeKernel(const ComputeGroup&) {}
void emptyRayGenerationKernel(RayContext&, const LaunchTile&) {}

}  // namespace softgpu
