#include "sdkutils/base/mem_streams.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "sdkutils/base/allocator.h"

namespace TsUtils {

// ---- PBufStream ----

PBufStream::~PBufStream() { freeOwned(); }

void PBufStream::freeOwned() {
    if (m_ownsBuffer && m_buffer) std::free(m_buffer);
    m_buffer = nullptr;
}

void PBufStream::SetBuffer(void* buffer, int64_t size) {
    freeOwned();
    m_buffer = static_cast<unsigned char*>(buffer);
    m_size = buffer ? std::max<int64_t>(size, 0) : 0;
    m_position = 0;  // an old position may lie past the new buffer
    m_ownsBuffer = 0;
}

ErrorCode PBufStream::AllocBuffer(int64_t n) {
    freeOwned();
    m_size = 0;
    m_position = 0;
    m_ownsBuffer = 1;
    if (n == 0) return ErrorCode();
    if (n > 0) m_buffer = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(n)));
    if (!m_buffer)
        return makeError("PBufStream::AllocBuffer", -1, "Could not allocate %lli bytes", (long long)n);
    m_size = n;
    return ErrorCode();
}

ErrorCode PBufStream::Open() {
    m_position = 0;
    ++m_openCount;
    return ErrorCode();
}

ErrorCode PBufStream::Close() {
    --m_openCount;
    return ErrorCode();
}

ErrorCode PBufStream::Write(const void* source, int32_t count, int32_t& written) {
    written = 0;
    const int64_t n = std::min<int64_t>(count, m_size - m_position);
    if (n > 0) {
        std::memcpy(m_buffer + m_position, source, static_cast<size_t>(n));
        m_position += n;
        written = static_cast<int32_t>(n);
    }
    return ErrorCode();
}

ErrorCode PBufStream::Read(void* destination, int32_t count, int32_t& read) {
    read = 0;
    if (IsEOF()) return ErrorCode();
    if (count < 0) return makeError("PBufStream::Read", -1, "Invalid read size (%d)", count);
    const int64_t n = std::min<int64_t>(count, m_size - m_position);
    if (n > 0) std::memcpy(destination, m_buffer + m_position, static_cast<size_t>(n));
    m_position += n;
    read = static_cast<int32_t>(n);
    return ErrorCode();
}

ErrorCode PBufStream::Seek(int64_t position) {
    if (position < 0 || position > m_size)
        return makeError("PBufStream::Seek", -1, "Seek position=%lli, buffer size=%lli", (long long)position,
                         (long long)m_size);
    m_position = position;
    return ErrorCode();
}

ErrorCode PBufStream::SeekEnd(int64_t offset) {
    // An offset of size would land before the first byte.
    if (offset < 0 || offset >= m_size)
        return makeError("PBufStream::SeekEnd", -1, "Seek position=%lli, buffer size=%lli", (long long)offset,
                         (long long)m_size);
    m_position = m_size - 1 - offset;
    return ErrorCode();
}

// ---- PMemStream ----

namespace {
void* (*g_pmemBlockAlloc)(size_t) = std::malloc;
}

void PMemStream::setBlockAllocatorForTesting(void* (*alloc)(size_t)) {
    g_pmemBlockAlloc = alloc ? alloc : std::malloc;
}

PMemStream::PMemStream(int32_t blockSize) : m_blockSize(std::max<int32_t>(blockSize, 1)) {}

PMemStream::~PMemStream() {
    for (Block* b = m_first; b;) {
        Block* next = b->next;
        std::free(b);
        b = next;
    }
}

PMemStream::Block* PMemStream::newBlock() {
    // The node and its data in one allocation.
    void* mem = g_pmemBlockAlloc(sizeof(Block) + static_cast<size_t>(m_blockSize));
    if (!mem) return nullptr;
    auto* b = static_cast<Block*>(mem);
    b->data = static_cast<unsigned char*>(mem) + sizeof(Block);
    b->next = nullptr;
    return b;
}

ErrorCode PMemStream::Open() {
    if (m_open) return makeError("PMemStream::Open", -1, "Stream already opened");
    m_current = m_first;
    m_position = 0;
    m_open = 1;
    return ErrorCode();
}

ErrorCode PMemStream::Close() {
    m_open = 0;
    return ErrorCode();
}

ErrorCode PMemStream::Write(const void* source, int32_t count, int32_t& written) {
    written = 0;
    if (count <= 0) return ErrorCode();
    const auto allocFailed = [this] {
        return makeError("PMemStream::Write", -1, "Could not allocate %lli bytes",
                         static_cast<long long>(sizeof(Block) + m_blockSize));
    };
    if (!m_first) {
        m_first = newBlock();
        if (!m_first) return allocFailed();
        m_current = m_first;
    }
    const auto* src = static_cast<const unsigned char*>(source);
    int64_t remaining = count;
    while (remaining > 0) {
        const int64_t inBlock = m_position % m_blockSize;
        const int64_t chunk = std::min(remaining, m_blockSize - inBlock);
        const bool endsBlock = inBlock + chunk == m_blockSize;
        // The block that will hold the new position exists before any byte is copied, so
        // a failed allocation leaves position and data as the last chunk left them.
        if (endsBlock && !m_current->next) {
            m_current->next = newBlock();
            if (!m_current->next) return allocFailed();
        }
        std::memcpy(m_current->data + inBlock, src + written, static_cast<size_t>(chunk));
        if (endsBlock) m_current = m_current->next;
        m_position += chunk;
        written += static_cast<int32_t>(chunk);
        remaining -= chunk;
        m_size = std::max(m_size, m_position);
    }
    return ErrorCode();
}

ErrorCode PMemStream::Read(void* destination, int32_t count, int32_t& read) {
    read = 0;
    if (count == 0) return ErrorCode();
    if (count < 0) return makeError("PMemStream::Read", -1, "Invalid read size (%d)", count);
    int64_t remaining = std::min<int64_t>(count, m_size - m_position);
    auto* dst = static_cast<unsigned char*>(destination);
    while (remaining > 0) {
        if (!m_current) return makeError("PMemStream::Read", -1, "Block not found (internal error)");
        const int64_t inBlock = m_position % m_blockSize;
        const int64_t chunk = std::min(remaining, m_blockSize - inBlock);
        std::memcpy(dst + read, m_current->data + inBlock, static_cast<size_t>(chunk));
        if (inBlock + chunk == m_blockSize) m_current = m_current->next;
        m_position += chunk;
        read += static_cast<int32_t>(chunk);
        remaining -= chunk;
    }
    return ErrorCode();
}

ErrorCode PMemStream::Seek(int64_t position) {
    if (position < 0 || position > m_size)
        return makeError("PMemStream::Seek", -1, "Seek position = %lli, stream size = %lli",
                         (long long)position, (long long)m_size);
    Block* b = m_first;
    for (int64_t i = position / m_blockSize; i > 0 && b; --i) b = b->next;
    if (!b && m_first) return makeError("PMemStream::Seek", -2, "Block not found (internal error)");
    m_current = b;
    m_position = position;
    return ErrorCode();
}

ErrorCode PMemStream::SeekEnd(int64_t offset) { return Seek(m_size + offset); }

// ---- PVariableBufStream ----

PVariableBufStream::PVariableBufStream(int64_t granularity, float growthFactor)
    : m_granularity(std::max<int64_t>(granularity, 32)),
      m_growthFactor(growthFactor == 0.0f ? 0.0f : std::max(growthFactor, 1.25f)) {}

PVariableBufStream::~PVariableBufStream() {
    if (m_buffer) vfree(m_buffer);
}

ErrorCode PVariableBufStream::Open() {
    if (m_flags & 1) return makeError("PVariableBufStream::Open", -1, "Stream already opened");
    m_flags |= 1;
    return ErrorCode();
}

ErrorCode PVariableBufStream::Close() {
    m_flags &= ~1;
    return ErrorCode();
}

ErrorCode PVariableBufStream::reallocate(int64_t minimum) {
    const int64_t g = m_granularity;
    const auto roundUp = [g](int64_t v) { return (v + g - 1) / g * g; };
    int64_t capacity = roundUp(std::max<int64_t>(minimum, 1));
    if (m_growthFactor != 0.0f) {
        const auto grown = static_cast<int64_t>(std::ceil(static_cast<double>(m_capacity) * m_growthFactor));
        if (capacity < grown) capacity = roundUp(grown);
    }
    void* p = vrealloc(m_buffer, static_cast<size_t>(capacity));
    if (!p)
        return makeError("PVariableBufStream::reallocate", -1, "Could not reallocate sufficient memory: %lld",
                         (long long)capacity);
    m_buffer = static_cast<unsigned char*>(p);
    m_capacity = capacity;
    m_used = std::min(m_used, m_capacity);
    return ErrorCode();
}

ErrorCode PVariableBufStream::Write(const void* source, int32_t count, int32_t& written) {
    written = 0;
    if (count <= 0 || !source) return ErrorCode();
    // One spare byte after the data, so a caller may terminate text in place.
    const int64_t needed = m_used + count + 1;
    if (!m_buffer || m_capacity < needed) {
        ErrorCode err = reallocate(needed);
        if (err) return err;
    }
    std::memcpy(m_buffer + m_used, source, static_cast<size_t>(count));
    m_used += count;
    written = count;
    return ErrorCode();
}

ErrorCode PVariableBufStream::Read(void*, int32_t count, int32_t& read) {
    read = 0;
    if (count < 0) return makeError("PVariableBufStream::Read", -1, "Invalid read size (%d)", count);
    return ErrorCode();
}

ErrorCode PVariableBufStream::Seek(int64_t position) {
    if (position < 0 || position > m_capacity)
        return makeError("PVariableBufStream::Seek", -1, "Seek position = %lli, stream size = %lli",
                         (long long)position, (long long)m_capacity);
    m_used = position;
    return ErrorCode();
}

ErrorCode PVariableBufStream::SeekEnd(int64_t offset) { return Seek(m_used - offset); }

ErrorCode PVariableBufStream::FreeBuffer() {
    if (m_buffer) vfree(m_buffer);
    m_buffer = nullptr;
    m_capacity = 0;
    m_used = 0;
    m_flags = 0;
    return ErrorCode();
}

}  // namespace TsUtils
