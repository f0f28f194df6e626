// Morvek::Buffer: the library's byte queue over one libevent event buffer (a chain of memory
// blocks), so that appending another Buffer, prepending and draining move blocks instead of
// copying bytes. RefCountedBuffer shares one Buffer between the holders of the same bytes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "utils/morvek_networking/include/morvek_networking/err.h"

struct evbuffer;

namespace TsUtils {
class PStream;
}

// Frees an event buffer inside the library, which made it: Buffers of other modules release
// theirs through this.
extern "C" MORVEK_API void internalEvbufferFree(evbuffer* buffer) noexcept;

namespace Morvek {

class MORVEK_API Buffer {
public:
    // Takes one slice of the contents; false ends the walk.
    using BlockCallback = mvbool (*)(const uint8_t* data, unsigned length, void* user);

    Buffer() = default;
    Buffer(Buffer&& other) noexcept : m_buffer(other.m_buffer) { other.m_buffer = nullptr; }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer() {
        if (m_buffer) internalEvbufferFree(m_buffer);
    }

    // Copies of the bytes, at the end or in front; nothing for null data or size 0.
    void append(const void* data, size_t size) { addData(true, data, size); }
    void prepend(const void* data, size_t size) { addData(false, data, size); }
    // Moves all of src's bytes here, at the end or in front; src is left without an event buffer.
    void appendBuf(Buffer& src) { addData(true, src); }
    void prependBuf(Buffer& src) { addData(false, src); }

    // Appends the printf text without its terminator and returns its length; -1 for a null fmt.
    int appendf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // Removes n bytes from the front; SIZE_MAX frees the event buffer.
    void drain(size_t n);
    void freeBuffer();
    size_t getLength() const;
    mvbool isEmpty() const;
    // Frees the own event buffer and takes src's.
    void moveAssign(Buffer* src);
    // A copy of src's bytes in a new event buffer; nothing when src is this Buffer, empty for null.
    void replaceWith(const Buffer* src);

    // The first n bytes (SIZE_MAX: all) made contiguous; null for n 0, without an event buffer
    // or with fewer than n bytes.
    void* pullup(size_t n);
    // Everything contiguous and ending in a 0 byte (appended, and counted, unless it is there).
    char* pullupNullTerminated();
    // Discards the contents and makes room for n bytes in one block for the caller to fill.
    void* expandToContiguousBlock(size_t n);

    // Hands the bytes out in order in slices of at most blockSize (0: 0x80000000). False only
    // when the blocks could not be had; a callback that stops the walk still gives true.
    mvbool readBlocks(BlockCallback callback, void* user, unsigned blockSize) const;
    // Writes all bytes to a stream in slices of at most 512 KiB; -803 on failure.
    mvbool saveTo(Err& err, TsUtils::PStream* stream) const;
    // Writes all bytes to a C file; 0, or an errno value.
    int saveTo(FILE* file) const;
    // Writes all bytes to a file descriptor; 0, or an errno value (EIO for a short write).
    int saveToNative(int fd) const;

    // The event buffer, for the library's own calls on it; null when empty and unallocated.
    evbuffer* eventBuffer() const { return m_buffer; }

private:
    void addData(mvbool atEnd, const void* data, size_t size);
    void addData(mvbool atEnd, Buffer& src);

    evbuffer* m_buffer = nullptr;
};

// A Buffer with a reference count, made by New with count 1. The count is atomic: holders on
// different threads (the parts of one attachment made on a sending thread and released on the
// session's thread) add and release without a lock of their own.
class MORVEK_API RefCountedBuffer {
public:
    static RefCountedBuffer* New();
    void addRefCount(int n);
    int32_t refCount() const { return m_refCount.load(std::memory_order_relaxed); }
    // Drops one reference (freeing the object with the last) and sets p to null.
    static void release(RefCountedBuffer*& p) { DoDeleteRef(p); }

private:
    RefCountedBuffer() = default;
    ~RefCountedBuffer() = default;
    static void DoDeleteRef(RefCountedBuffer*& p);

    std::atomic<int32_t> m_refCount{1};

public:
    Buffer buf;
};
static_assert(sizeof(std::atomic<int32_t>) == 4, "the count keeps its 32-bit layout");

}  // namespace Morvek
