// The SDK allocator. Every module (kestrix, libzelk.so, the plug-ins, the networking library)
// links the one copy in libkx_alloc.so, because counted buffers carry their free function
// across modules.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Behave as malloc, realloc and free; safe from any thread.
void* vmalloc(size_t size);
void* vrealloc(void* ptr, size_t size);
void vfree(void* ptr);

// The process-wide memory tracker the SDK reports to; null while nobody installed one.
struct ZelkMemoryTracker;
ZelkMemoryTracker* getGlobalMemoryTracker();
void setGlobalMemoryTracker(ZelkMemoryTracker* tracker);

// Bytes currently handed out by vmalloc/vrealloc and not yet freed (diagnostics and tests).
int64_t vmallocBytesInUse();
}
