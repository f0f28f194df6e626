/*
 * Keeps an array of equal-sized elements in separately allocated chunks, so growing adds chunks
 * and never moves elements. Element i lies in chunk i / m_perChunk at position i % m_perChunk,
 * which is why the chunk layout changes only in init, after all chunks are freed. Stream transfers
 * and memory copies share one walk that splits a range into contiguous runs. They check ranges
 * against the capacity, not the size, and leave the size alone, so a caller resizes first.
 */
#include "sdkutils/render_output/mbv_table.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "sdkutils/base/pstream.h"

namespace TsUtils {

namespace {

constexpr const char* kReadLocation = "TsUtils::MBVTable::read";
constexpr const char* kWriteLocation = "TsUtils::MBVTable::write";

bool validRange(int32_t start, int32_t count, int32_t capacity) {
    // Added in 64 bits, as start + count can exceed an int32_t. An empty range right at the end is
    // valid.
    return start >= 0 && count >= 0 && int64_t(start) + count <= capacity;
}

// Calls step(chunk pointer, elements) for the runs of elements start .. start + count - 1:
// the rest of start's chunk, whole chunks while more than one chunk remains, then the rest.
// A step returning false ends the walk.
template <class Step>
void forEachRun(const Table<uint8_t*>& chunks, int32_t perChunk, int32_t elementSize, int32_t start,
                int32_t count, Step step) {
    // With 4 elements per chunk, start 3 and count 9 give runs of 1, 4 and 4.
    int32_t index = start;
    int32_t remaining = count;
    if (remaining > 0 && index % perChunk != 0) {
        const int32_t n = std::min(perChunk - index % perChunk, remaining);
        if (!step(chunks[index / perChunk] + int64_t(index % perChunk) * elementSize, n)) return;
        index += n;
        remaining -= n;
    }
    // A last chunk that is exactly full is left to the final step, and an empty range reaches no
    // step, so no chunk past the end is looked up.
    while (remaining > perChunk) {
        if (!step(chunks[index / perChunk], perChunk)) return;
        index += perChunk;
        remaining -= perChunk;
    }
    if (remaining > 0) step(chunks[index / perChunk], remaining);
}

// Reads elements start .. start + count - 1 from the stream (or writes them to it) one run at
// a time; done counts the whole elements moved before an error or a short transfer.
template <bool Reading>
ErrorCode transfer(const Table<uint8_t*>& chunks, int32_t perChunk, int32_t elementSize, int32_t capacity,
                   PStream* stream, int32_t start, int32_t count, int32_t* done) {
    const char* location = Reading ? kReadLocation : kWriteLocation;
    if (done) *done = 0;
    if (!stream || !validRange(start, count, capacity))
        return makeError(location, -1, "Elements %i to %i are outside the table (%i)", start, start + count,
                         capacity);
    ErrorCode error;
    int32_t moved = 0;
    forEachRun(chunks, perChunk, elementSize, start, count, [&](uint8_t* at, int32_t n) {
        const int32_t asked = n * elementSize;
        int32_t got = 0;
        error = Reading ? stream->Read(at, asked, got) : stream->Write(at, asked, got);
        got = std::clamp(got, 0, asked);
        // Counted before the error check, so a failed run still adds its whole elements: 10 bytes
        // of 4-byte elements count as 2.
        moved += got / elementSize;
        if (error) return false;
        // A short transfer becomes an error even when the stream reports none.
        if (got < asked) {
            error = Reading ? makeError(location, -1, "Expected %i bytes, got only %i", asked, got)
                            : makeError(location, -1, "%i of %i bytes written", got, asked);
            return false;
        }
        return true;
    });
    if (done) *done = moved;
    return error;
}

}  // namespace

MBVTable::~MBVTable() { freeChunks(); }

void MBVTable::freeChunks() {
    for (uint8_t* c : m_chunks) std::free(c);
    m_chunks.freeMem();
    m_size = m_capacity = 0;
}

// Drops all content and sets the layout only; memory comes with resize.
void MBVTable::init(int32_t elementSize, int32_t chunkBytes) {
    freeChunks();
    if (elementSize < 1) elementSize = 1;
    chunkBytes = std::max(chunkBytes, 64);
    // Rounds down to whole elements so that none straddles two chunks: 100 bytes with 12-byte
    // elements become 96. An element larger than the chunk gets a chunk of its own size.
    if (elementSize > 1) chunkBytes = std::max(chunkBytes / elementSize, 1) * elementSize;
    m_chunkBytes = chunkBytes;
    m_elementSize = elementSize;
    m_perChunk = chunkBytes / elementSize;
}

bool MBVTable::setup(int32_t count, int32_t elementSize, int32_t maxChunkBytes, int32_t rowLength) {
    if (count < 0 || elementSize < 1) return false;
    int64_t c = maxChunkBytes;
    const int64_t total = int64_t(count) * elementSize;
    const int64_t row = int64_t(elementSize) * std::max(rowLength, 1);
    // Small tables get one chunk of just their size. Otherwise the chunk is cut to whole rows:
    // 4-byte elements, rows of 100 and a limit of 1000 bytes give 800. A row longer than the limit
    // still gets a full chunk, so the limit can be exceeded.
    if (total < c) {
        c = total;
    } else if (rowLength > 1 && c % row != 0) {
        c = std::max(c / row, int64_t(1)) * row;
    }
    if (c > INT32_MAX) return false;
    const int64_t b = m_chunkBytes;
    // Kept chunks must still hold whole rows of the new length.
    const bool rowsFit = rowLength <= 1 || b % row == 0;
    // Existing chunks are kept if their size is within a factor of four of the wanted one:
    // 800-byte chunks serve wishes from 200 to 3200. The old content then stays in place.
    if (m_capacity > 0 && m_elementSize == elementSize && 4 * b >= c && 4 * c >= b &&
        (rowLength <= 0 || c % rowLength == 0) && rowsFit)
        return resize(count);
    init(elementSize, int32_t(c));
    return resize(count);
}

bool MBVTable::resize(int32_t count) {
    if (count <= m_capacity) {
        // A smaller count never lowers m_size or frees memory.
        m_size = std::max(m_size, count);
        return true;
    }
    while (m_capacity < count) {
        // New chunks are not cleared.
        auto* c = static_cast<uint8_t*>(std::malloc(size_t(m_chunkBytes)));
        if (!c || m_chunks.add(c) < 0) {
            std::free(c);
            return false;
        }
        // Updated after each chunk, so after a failed allocation the capacity still matches the
        // chunks held, while m_size keeps its old value.
        m_capacity = int32_t(std::min<int64_t>(int64_t(m_chunks.count()) * m_perChunk, INT32_MAX));
    }
    m_size = count;
    return true;
}

ErrorCode MBVTable::read(PStream* stream, int32_t start, int32_t count, int32_t* done) {
    return transfer<true>(m_chunks, m_perChunk, m_elementSize, m_capacity, stream, start, count, done);
}

ErrorCode MBVTable::write(PStream* stream, int32_t start, int32_t count, int32_t* done) const {
    return transfer<false>(m_chunks, m_perChunk, m_elementSize, m_capacity, stream, start, count, done);
}

void MBVTable::copyRange(void* destination, int32_t start, int32_t count) const {
    // A bad range copies nothing and reports nothing; the destination keeps what it held.
    if (!destination || !validRange(start, count, m_capacity)) return;
    auto* out = static_cast<uint8_t*>(destination);
    forEachRun(m_chunks, m_perChunk, m_elementSize, start, count, [&](uint8_t* at, int32_t n) {
        const size_t bytes = size_t(n) * size_t(m_elementSize);
        std::memcpy(out, at, bytes);
        out += bytes;
        return true;
    });
}

void MBVTable::copyOut(void* destination, int32_t n) const { copyRange(destination, 0, n); }

void MBVTable::copyIn(const void* source, int32_t start, int32_t count) {
    // Writing past the capacity is ignored, not grown into.
    if (!source || !validRange(start, count, m_capacity)) return;
    const auto* in = static_cast<const uint8_t*>(source);
    forEachRun(m_chunks, m_perChunk, m_elementSize, start, count, [&](uint8_t* at, int32_t n) {
        const size_t bytes = size_t(n) * size_t(m_elementSize);
        std::memcpy(at, in, bytes);
        in += bytes;
        return true;
    });
}

}  // namespace TsUtils
