// SharedArray: the reference-counted array handle of the SDK parameter model. Arrays cross
// the boundary to the SDK library in both directions, so the handle and both control
// blocks have a fixed layout:
//   handle (24 bytes): {data @0, control block @8, int32 count @16, int32 mode @20}
//   mode 1 block (24 bytes), made by the array itself: {allocate @0, free @8, use count @16};
//           the last release destroys owning elements (last to first), then frees the data
//           and the block through the block's free function.
//   mode 2 block, made by an external owner: {destroy(block) @0, use count @8,
//           deleter(data, bytes, user) @16 (may be null), user data @24}; the last release
//           calls the deleter with count x element size, then destroy(block). The elements
//           are not destroyed: they are the owner's.
//   mode 0: no block; nothing is freed.
// Use counts change atomically, so holders on several threads may share one block; a single
// handle is not guarded.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace TsUtils {

struct SharedArrayBlock {
    void* (*allocateFunction)(size_t);
    void (*freeFunction)(void*);
    std::atomic<int32_t> useCount;
};

struct SharedArrayExternalBlock {
    void (*destroyFunction)(SharedArrayExternalBlock* block);
    std::atomic<int32_t> useCount;
    void (*deleter)(void* data, size_t byteSize, void* userData);
    void* userData;
};

static_assert(sizeof(SharedArrayBlock) == 24 && offsetof(SharedArrayBlock, useCount) == 16,
              "mode-1 block layout");
static_assert(offsetof(SharedArrayExternalBlock, useCount) == 8 &&
                  offsetof(SharedArrayExternalBlock, deleter) == 16 &&
                  offsetof(SharedArrayExternalBlock, userData) == 24,
              "mode-2 block layout");

namespace shared_array_detail {
// One more reference to the block of the given mode.
void retain(void* block, int32_t mode);
// Drops one reference; true when it was the last and the elements must be destroyed.
bool dropReference(void* block, int32_t mode);
// Frees the data and the block after the last reference (mode 1 or 2).
void freeStorage(void* data, void* block, int32_t mode, size_t byteSize);
// A new mode-1 block with use count 1; null when the allocator gave nothing.
SharedArrayBlock* newOwnedBlock();
// byteSize zeroed bytes through the block's allocate function; null when it gave nothing.
void* allocateZeroed(SharedArrayBlock* block, size_t byteSize);
// A mode-2 block of our own making (use count 1) that frees itself when destroyed.
SharedArrayExternalBlock* newExternalBlock(void (*deleter)(void*, size_t, void*), void* userData);
}  // namespace shared_array_detail

// Tests only: the allocator that new mode-1 blocks are made with and record (null for
// either restores vmalloc/vfree).
void setSharedArrayAllocatorForTesting(void* (*allocateFunction)(size_t), void (*freeFunction)(void*));

template <class T>
class SharedArray {
public:
    static constexpr int32_t kOwned = 1;
    static constexpr int32_t kExternal = 2;

    SharedArray() = default;
    SharedArray(const SharedArray& other)
        : m_data(other.m_data), m_block(other.m_block), m_count(other.m_count), m_mode(other.m_mode) {
        shared_array_detail::retain(m_block, m_mode);
    }
    SharedArray(SharedArray&& other) noexcept
        : m_data(other.m_data), m_block(other.m_block), m_count(other.m_count), m_mode(other.m_mode) {
        other.clearFields();
    }
    ~SharedArray() { release(); }

    // Drops this handle's contents, then shares the other's. Self-assignment does nothing.
    SharedArray& operator=(const SharedArray& other) {
        if (this == &other) return *this;
        // The new reference is taken first, so that sharing the same array never frees it.
        shared_array_detail::retain(other.m_block, other.m_mode);
        release();
        m_data = other.m_data;
        m_block = other.m_block;
        m_count = other.m_count;
        m_mode = other.m_mode;
        return *this;
    }
    SharedArray& operator=(SharedArray&& other) noexcept {
        if (this == &other) return *this;
        release();
        m_data = other.m_data;
        m_block = other.m_block;
        m_count = other.m_count;
        m_mode = other.m_mode;
        other.clearFields();
        return *this;
    }

    // Replaces the contents by n elements whose bytes are all zero (the empty value of
    // CharString and of pointers), in a new mode-1 block. When the block cannot be made the
    // handle stays empty (mode 0); when the elements cannot, it keeps the block with count 0
    // and no data. True when n elements were obtained.
    bool allocate(int32_t n) {
        return allocateBy(n, [](SharedArrayBlock* block, size_t bytes) {
            return shared_array_detail::allocateZeroed(block, bytes);
        });
    }

    // As allocate, but the elements are left as the allocator gives them: for plain
    // elements that the caller overwrites at once.
    bool allocateUninitialized(int32_t n) requires std::is_trivially_copyable_v<T> {
        return allocateBy(
            n, [](SharedArrayBlock* block, size_t bytes) { return block->allocateFunction(bytes); });
    }

    // Shares external data; its owner's deleter gets it back after the last release.
    static SharedArray wrapExternal(T* data, int32_t count, void (*deleter)(void*, size_t, void*),
                                    void* userData) {
        SharedArray a;
        SharedArrayExternalBlock* block = shared_array_detail::newExternalBlock(deleter, userData);
        if (!block) return a;
        a.m_data = data;
        a.m_block = block;
        a.m_count = count;
        a.m_mode = kExternal;
        return a;
    }
    // A view of elements someone else keeps (mode 0, no block): releasing it frees nothing,
    // and it is valid as long as the elements are.
    static SharedArray view(T* data, int32_t count) {
        SharedArray a;
        a.m_data = count > 0 ? data : nullptr;
        a.m_count = count > 0 && data ? count : 0;
        return a;
    }
    // Shares data whose owner made the mode-2 block; takes one more use of the block.
    static SharedArray adoptExternal(T* data, int32_t count, SharedArrayExternalBlock* block) {
        SharedArray a;
        if (!block) return a;
        shared_array_detail::retain(block, kExternal);
        a.m_data = data;
        a.m_block = block;
        a.m_count = count;
        a.m_mode = kExternal;
        return a;
    }

    // Drops one reference (freeing at the last) and leaves the handle empty.
    void release() {
        if (m_block && (m_mode == kOwned || m_mode == kExternal) &&
            shared_array_detail::dropReference(m_block, m_mode)) {
            if constexpr (!std::is_trivially_destructible_v<T>) {
                if (m_mode == kOwned && m_data) {
                    for (int32_t i = m_count - 1; i >= 0; --i) m_data[i].~T();
                }
            }
            shared_array_detail::freeStorage(m_data, m_block, m_mode,
                                             sizeof(T) * static_cast<size_t>(m_count));
        }
        clearFields();
    }
    void reset() { release(); }

    // Adapts a per-face id array to n faces: unchanged when empty or when it holds n or 2n
    // ids; otherwise the first min(count, n) ids, followed by zeros up to n.
    void fitToCount(int32_t n) requires std::is_same_v<T, int32_t> {
        if (m_count == 0 || m_count == n || static_cast<int64_t>(m_count) == 2 * static_cast<int64_t>(n))
            return;
        SharedArray fitted;
        fitted.allocate(n);  // zero-filled
        int32_t keep = m_count < fitted.m_count ? m_count : fitted.m_count;
        for (int32_t i = 0; i < keep; ++i) fitted.m_data[i] = m_data[i];
        *this = static_cast<SharedArray&&>(fitted);
    }

    T* data() { return m_data; }
    const T* data() const { return m_data; }
    int32_t count() const { return m_count; }
    int32_t mode() const { return m_mode; }
    const void* controlBlock() const { return m_block; }
    T& operator[](int32_t i) { return m_data[i]; }
    const T& operator[](int32_t i) const { return m_data[i]; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_count; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_count; }
    // Handles sharing the array (0 for an empty handle).
    int32_t useCount() const {
        if (!m_block) return 0;
        return m_mode == kOwned ? static_cast<SharedArrayBlock*>(m_block)->useCount.load()
                                : static_cast<SharedArrayExternalBlock*>(m_block)->useCount.load();
    }

private:
    // allocate and allocateUninitialized, the elements' bytes obtained by data(block, bytes).
    template <class Data>
    bool allocateBy(int32_t n, Data&& data) {
        release();
        if (n < 0) return false;
        SharedArrayBlock* block = shared_array_detail::newOwnedBlock();
        if (!block) return false;
        m_block = block;
        m_mode = kOwned;
        if (n == 0) return true;
        void* bytes = data(block, sizeof(T) * static_cast<size_t>(n));
        if (!bytes) return false;
        m_data = static_cast<T*>(bytes);
        m_count = n;
        return true;
    }

    void clearFields() {
        m_data = nullptr;
        m_block = nullptr;
        m_count = 0;
        m_mode = 0;
    }

    T* m_data = nullptr;
    void* m_block = nullptr;
    int32_t m_count = 0;
    int32_t m_mode = 0;
};

static_assert(sizeof(SharedArray<int>) == 24, "the handle is 24 bytes");

// Releases one reference of the array's shared block.
template <class T>
void releaseSharedMemBlock(SharedArray<T>& array) {
    array.release();
}

}  // namespace TsUtils
