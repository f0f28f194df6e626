#include "sdkutils/base/allocator.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<int64_t> g_bytesInUse{0};
std::atomic<ZelkMemoryTracker*> g_tracker{nullptr};

// Usable size, not the requested one: it is what free returns to the heap.
int64_t blockBytes(void* p) { return p ? static_cast<int64_t>(malloc_usable_size(p)) : 0; }
}  // namespace

extern "C" {

__attribute__((visibility("default"))) void* vmalloc(size_t size) {
    void* p = std::malloc(size ? size : 1);
    g_bytesInUse.fetch_add(blockBytes(p), std::memory_order_relaxed);
    return p;
}

__attribute__((visibility("default"))) void* vrealloc(void* ptr, size_t size) {
    if (!ptr) return vmalloc(size);
    int64_t before = blockBytes(ptr);
    void* p = std::realloc(ptr, size ? size : 1);
    if (p) g_bytesInUse.fetch_add(blockBytes(p) - before, std::memory_order_relaxed);
    return p;
}

__attribute__((visibility("default"))) void vfree(void* ptr) {
    if (!ptr) return;
    g_bytesInUse.fetch_sub(blockBytes(ptr), std::memory_order_relaxed);
    std::free(ptr);
}

__attribute__((visibility("default"))) ZelkMemoryTracker* getGlobalMemoryTracker() {
    return g_tracker.load(std::memory_order_acquire);
}

__attribute__((visibility("default"))) void setGlobalMemoryTracker(ZelkMemoryTracker* tracker) {
    g_tracker.store(tracker, std::memory_order_release);
}

__attribute__((visibility("default"))) int64_t vmallocBytesInUse() {
    return g_bytesInUse.load(std::memory_order_relaxed);
}
}
