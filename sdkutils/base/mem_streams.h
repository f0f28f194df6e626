// The memory streams: PBufStream over one contiguous buffer, PMemStream over a chain of
// equal blocks, PVariableBufStream as a growable write buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sdkutils/base/pstream.h"

namespace TsUtils {

class PBufStream : public PStream {
public:
    PBufStream() = default;
    ~PBufStream() override;
    PBufStream(const PBufStream&) = delete;
    PBufStream& operator=(const PBufStream&) = delete;

    // Attaches a caller's buffer, which the stream does not free; the position returns to 0.
    void SetBuffer(void* buffer, int64_t size);
    // A buffer of n bytes that the stream owns.
    ErrorCode AllocBuffer(int64_t n);
    unsigned char* GetBuffer() const { return m_buffer; }

    ErrorCode Open() override;
    ErrorCode Close() override;
    ErrorCode Write(const void* source, int32_t count, int32_t& written) override;
    ErrorCode Read(void* destination, int32_t count, int32_t& read) override;
    ErrorCode Seek(int64_t position) override;
    // Offset back from the last byte: 0 is the last byte, size - 1 the first.
    ErrorCode SeekEnd(int64_t offset) override;
    int64_t GetSize() override { return m_size; }
    int64_t Tell() override { return m_position; }
    int IsEOF() override { return m_position >= m_size; }
    int IsOpen() override { return m_openCount; }

private:
    void freeOwned();

    int32_t m_openCount = 0;
    int64_t m_position = 0;
    unsigned char* m_buffer = nullptr;
    int64_t m_size = 0;
    int32_t m_ownsBuffer = 1;
};

class PMemStream : public PStream {
public:
    explicit PMemStream(int32_t blockSize);
    ~PMemStream() override;
    PMemStream(const PMemStream&) = delete;
    PMemStream& operator=(const PMemStream&) = delete;

    ErrorCode Open() override;
    ErrorCode Close() override;
    ErrorCode Write(const void* source, int32_t count, int32_t& written) override;
    ErrorCode Read(void* destination, int32_t count, int32_t& read) override;
    ErrorCode Seek(int64_t position) override;
    // Offsets from the end are 0 or negative.
    ErrorCode SeekEnd(int64_t offset) override;
    int64_t GetSize() override { return m_size; }
    int64_t Tell() override { return m_position; }
    int IsEOF() override { return m_position == m_size; }
    int IsOpen() override { return m_open; }

    // Tests only: the allocator of blocks (null restores malloc; blocks are freed with free).
    static void setBlockAllocatorForTesting(void* (*alloc)(size_t));

private:
    struct Block {
        unsigned char* data;
        Block* next;
    };
    Block* newBlock();

    Block* m_first = nullptr;
    int64_t m_size = 0;
    Block* m_current = nullptr;
    int64_t m_position = 0;
    int32_t m_open = 0;
    int64_t m_blockSize;
};

class PVariableBufStream : public PStream {
public:
    // Granularity below 32 becomes 32; a growth factor other than 0 is at least 1.25.
    PVariableBufStream(int64_t granularity, float growthFactor);
    ~PVariableBufStream() override;
    PVariableBufStream(const PVariableBufStream&) = delete;
    PVariableBufStream& operator=(const PVariableBufStream&) = delete;

    // The written bytes, GetSize() of them, handed over without copying.
    unsigned char* GetBuffer() const { return m_buffer; }

    ErrorCode Open() override;
    ErrorCode Close() override;
    ErrorCode Write(const void* source, int32_t count, int32_t& written) override;
    // The position is the end of the data, so there is never anything to read.
    ErrorCode Read(void* destination, int32_t count, int32_t& read) override;
    // Moves the end of the data anywhere inside the allocated capacity.
    ErrorCode Seek(int64_t position) override;
    // Offset back from the end of the data.
    ErrorCode SeekEnd(int64_t offset) override;
    int64_t GetSize() override { return m_used; }
    int64_t Tell() override { return m_used; }
    int IsEOF() override { return m_used == m_capacity; }
    int IsOpen() override { return m_flags & 1; }

    virtual ErrorCode FreeBuffer();
    // Capacity for at least minimum bytes, in multiples of the granularity.
    virtual ErrorCode reallocate(int64_t minimum);

private:
    unsigned char* m_buffer = nullptr;
    int64_t m_used = 0;
    int64_t m_capacity = 0;
    int64_t m_granularity;
    float m_growthFactor;
    int32_t m_flags = 0;
};

}  // namespace TsUtils
