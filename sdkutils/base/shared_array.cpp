#include "sdkutils/base/shared_array.h"

#include <cstring>
#include <new>

#include "sdkutils/base/allocator.h"

namespace TsUtils {

namespace {
std::atomic<void* (*)(size_t)> g_allocate{nullptr};
std::atomic<void (*)(void*)> g_free{nullptr};

std::atomic<int32_t>& useCountOf(void* block, int32_t mode) {
    return mode == 1 ? static_cast<SharedArrayBlock*>(block)->useCount
                     : static_cast<SharedArrayExternalBlock*>(block)->useCount;
}

void destroyOwnExternalBlock(SharedArrayExternalBlock* block) {
    block->~SharedArrayExternalBlock();
    vfree(block);
}
}  // namespace

void setSharedArrayAllocatorForTesting(void* (*allocateFunction)(size_t), void (*freeFunction)(void*)) {
    bool restore = !allocateFunction || !freeFunction;
    g_allocate.store(restore ? nullptr : allocateFunction);
    g_free.store(restore ? nullptr : freeFunction);
}

namespace shared_array_detail {

void retain(void* block, int32_t mode) {
    if (block && (mode == 1 || mode == 2)) useCountOf(block, mode).fetch_add(1, std::memory_order_relaxed);
}

bool dropReference(void* block, int32_t mode) {
    return block && useCountOf(block, mode).fetch_sub(1, std::memory_order_acq_rel) == 1;
}

void freeStorage(void* data, void* block, int32_t mode, size_t byteSize) {
    if (mode == 1) {
        auto* owned = static_cast<SharedArrayBlock*>(block);
        void (*freeFn)(void*) = owned->freeFunction;
        if (data) freeFn(data);
        owned->~SharedArrayBlock();
        freeFn(owned);
    } else if (mode == 2) {
        auto* external = static_cast<SharedArrayExternalBlock*>(block);
        if (external->deleter) external->deleter(data, byteSize, external->userData);
        external->destroyFunction(external);
    }
}

SharedArrayBlock* newOwnedBlock() {
    // The SDK allocator, so that an array made here can be released in any module.
    void* (*allocateFn)(size_t) = g_allocate.load();
    void (*freeFn)(void*) = g_free.load();
    if (!allocateFn) {
        allocateFn = vmalloc;
        freeFn = vfree;
    }
    void* mem = allocateFn(sizeof(SharedArrayBlock));
    if (!mem) return nullptr;
    auto* b = new (mem) SharedArrayBlock;
    b->useCount.store(0, std::memory_order_relaxed);
    b->useCount.fetch_add(1, std::memory_order_relaxed);
    b->allocateFunction = allocateFn;
    b->freeFunction = freeFn;
    return b;
}

void* allocateZeroed(SharedArrayBlock* block, size_t byteSize) {
    void* bytes = block->allocateFunction(byteSize);
    if (bytes) std::memset(bytes, 0, byteSize);
    return bytes;
}

SharedArrayExternalBlock* newExternalBlock(void (*deleter)(void*, size_t, void*), void* userData) {
    void* mem = vmalloc(sizeof(SharedArrayExternalBlock));
    if (!mem) return nullptr;
    auto* block = new (mem) SharedArrayExternalBlock;
    block->destroyFunction = destroyOwnExternalBlock;
    block->useCount.store(1, std::memory_order_relaxed);
    block->deleter = deleter;
    block->userData = userData;
    return block;
}

}  // namespace shared_array_detail
}  // namespace TsUtils
