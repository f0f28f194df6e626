// MBVTable: equal-sized elements in chunks of equal size, so that a large image channel
// never needs one contiguous allocation and a chunk is filled from a stream or written to
// one with a single call. Tables sized for image rows (setup) keep every row inside one
// chunk: the readers, writers and the region data take a row's first element's address and
// use the whole row from there.
#pragma once

#include <cstdint>

#include "sdkutils/base/error_code.h"
#include "sdkutils/base/table.h"

namespace TsUtils {

class PStream;

class MBVTable {
public:
    MBVTable() = default;
    ~MBVTable();
    MBVTable(const MBVTable&) = delete;
    MBVTable& operator=(const MBVTable&) = delete;

    // Frees every chunk; chunkBytes is raised to at least 64 and, for elements above one
    // byte, rounded down to a multiple of elementSize (never below one element).
    void init(int32_t elementSize, int32_t chunkBytes);
    // Sizes the table for count elements in chunks of whole rows of rowLength elements, each
    // chunk at most maxChunkBytes (one chunk when everything fits). False when memory ran
    // out or a row alone is beyond what a chunk can hold.
    bool setup(int32_t count, int32_t elementSize, int32_t maxChunkBytes, int32_t rowLength);
    // Grows the table to count elements, allocating chunks as needed; it never shrinks.
    // False (size unchanged) when memory ran out.
    bool resize(int32_t count);

    // Elements start .. start + count - 1 from or to a stream, one raw call per chunk run;
    // done counts the elements moved.
    ErrorCode read(PStream* stream, int32_t start, int32_t count, int32_t* done);
    ErrorCode write(PStream* stream, int32_t start, int32_t count, int32_t* done) const;
    // The first n elements, or elements start .. start + count - 1, into contiguous memory.
    void copyOut(void* destination, int32_t n) const;
    void copyRange(void* destination, int32_t start, int32_t count) const;
    // Contiguous memory into elements start .. start + count - 1.
    void copyIn(const void* source, int32_t start, int32_t count);

    int32_t size() const { return m_size; }
    int32_t capacity() const { return m_capacity; }
    int32_t perChunk() const { return m_perChunk; }
    int32_t chunkBytes() const { return m_chunkBytes; }
    int32_t elementSize() const { return m_elementSize; }
    int32_t chunkCount() const { return m_chunks.count(); }
    uint8_t* chunk(int32_t i) const { return m_chunks[i]; }
    // Element i (below capacity).
    uint8_t* element(int32_t i) const {
        return m_chunks[i / m_perChunk] + int64_t(i % m_perChunk) * m_elementSize;
    }

private:
    void freeChunks();

    Table<uint8_t*> m_chunks{100};
    int32_t m_size = 0;
    int32_t m_capacity = 0;
    int32_t m_perChunk = 0x2000000;
    int32_t m_chunkBytes = 0x2000000;
    int32_t m_elementSize = 1;
};

}  // namespace TsUtils
