/*
 * Holds a zlib stream in memory as a chain of fixed-size blocks with two faces: ZStream takes and
 * returns plain bytes, MemoryStream the compressed ones. Plain writes pass through a small staging
 * buffer into deflateAll, which fills the blocks; plain reads run the other way through
 * inflateData. Both faces move the same memoryPosition, and plain reads and writes share staging
 * and total, so order matters: write, Close to finish the stream, then Open a face before reading
 * it. Compressed bytes loaded through the memory side likewise need ZStream::Open before they are
 * inflated.
 */
#include "sdkutils/base/zstream.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace TsUtils {

namespace {

// A block is its data followed by the pointer to the next block, in one allocation.
constexpr int64_t kBlockData = 2097152;
// With 8-byte pointers this is 2097160. It is an int because allocFailed prints it with %i.
constexpr int kBlockAlloc = static_cast<int>(kBlockData + sizeof(unsigned char*));
constexpr uint32_t kStagingSize = 4096;
// Writes and reads below this size go through the staging buffer.
constexpr int64_t kSmall = 2048;
// zlib counts buffer space in uInt, so an int64_t length is capped before it is narrowed to
// avail_in or avail_out; the loops offer the rest in later calls.
constexpr int64_t kMaxZlibCall = 1000000000;
// zlib checks only the major digit of the version its caller was built for.
constexpr const char* kZlibVersion = "1.2.8";

// Shared by all streams. reset() releases blocks with std::free, so a replacement must return
// malloc-compatible memory, or null to simulate failure.
void* (*g_zmemBlockAlloc)(size_t) = std::malloc;

// The link sits right behind the data. kBlockData is a power of two far above a pointer's
// alignment, so the slot is aligned whenever the block is.
unsigned char*& nextOf(unsigned char* block) {
    return *reinterpret_cast<unsigned char**>(block + kBlockData);
}

// The link must be cleared because malloc leaves it undefined, and nextBlock() and reset() both
// take a null link as the end of the chain.
unsigned char* allocBlock() {
    auto* block = static_cast<unsigned char*>(g_zmemBlockAlloc(kBlockAlloc));
    if (block) nextOf(block) = nullptr;
    return block;
}

// deflateAll recognises a failed allocation by the code -1000 and then drops the whole stream, so
// the code must stay in step with the test there.
ErrorCode allocFailed(const char* location) {
    return makeError(location, -1000, "Could not allocate %i bytes", kBlockAlloc);
}

}  // namespace

// State behind both faces. Between calls memoryPosition equals kBlockData times the number of
// blocks before currentBlock, plus blockOffset, so whatever moves one must move the others.
class ZMemStreamImpl {
public:
    ZMemStreamImpl() : zstream(this), memoryStream(this) {
        std::memset(&deflateState, 0, sizeof deflateState);
        std::memset(&inflateState, 0, sizeof inflateState);
    }
    // Frees everything without finishing the stream: plain bytes still staged or held inside
    // deflate are lost unless Close ran first.
    ~ZMemStreamImpl() { reset(); }

    ErrorCode deflateAll(const unsigned char* data, int64_t n);  // null data finishes the stream
    ErrorCode inflateData(unsigned char* destination, int64_t n, int64_t& produced);
    ErrorCode memWrite(const unsigned char* bytes, PStream* source, int64_t n, int32_t& count);
    ErrorCode memRead(unsigned char* destination, PStream* target, int64_t n, int32_t& count);
    ErrorCode writeData(const unsigned char* data, int32_t n);
    ErrorCode readData(unsigned char* destination, int32_t n, int32_t& count);
    ErrorCode seekData(int64_t position);
    ErrorCode seekMemory(int64_t position);
    void rewind();
    void reset();

    // -1 is zlib's default compression level. It is read when deflateInit_ runs, so a change after
    // the first deflateAll has no effect until reset() has ended that state.
    int32_t level = -1;
    ZStream zstream;
    // Plain bytes read or written so far, which is also the plain position. Staged bytes count on
    // writing as soon as they are copied in, on reading once they are handed out.
    int64_t total = 0;
    // Copy of total from the last read or write. Rewinding in seekData clears total but not this,
    // so the earlier count can still be asked for after Open.
    int64_t size = 0;
    unsigned char staging[kStagingSize];
    // Reading consumes staging from stagingPosition up to stagingFill; writing appends at
    // stagingFill.
    uint32_t stagingPosition = 0;
    uint32_t stagingFill = 0;
    z_stream deflateState;
    z_stream inflateState;
    int32_t deflateReady = 0;
    int32_t inflateReady = 0;
    int32_t writing = 0;
    // Set when inflate meets the end of the stream, while staging may still hold bytes for the
    // caller. endOfData follows once those are handed out.
    int32_t streamEnd = 0;
    int32_t endOfData = 0;
    MemoryStream memoryStream;
    int64_t memoryPosition = 0;
    int64_t memorySize = 0;
    unsigned char* firstBlock = nullptr;
    unsigned char* currentBlock = nullptr;
    int32_t blockOffset = 0;  // 0..kBlockData; kBlockData means the end of the current block

private:
    // Moves to the next block, allocating it when absent.
    bool nextBlock();
    // Moves past a finished block when a next one exists.
    void stepToNextIfAtEnd() {
        if (currentBlock && blockOffset == kBlockData && nextOf(currentBlock)) {
            currentBlock = nextOf(currentBlock);
            blockOffset = 0;
        }
    }
};

bool ZMemStreamImpl::nextBlock() {
    // A reference into the current block, so a new block is linked by the assignment itself.
    // Blocks left over from longer, earlier contents are reused, and on failure the position stays
    // as it was.
    unsigned char*& next = nextOf(currentBlock);
    if (!next) next = allocBlock();
    if (!next) return false;
    currentBlock = next;
    blockOffset = 0;
    return true;
}

// Keeps memorySize and the blocks, so the contents can be read again or overwritten.
void ZMemStreamImpl::rewind() {
    currentBlock = firstBlock;
    blockOffset = 0;
    memoryPosition = 0;
}

// Returns to the empty state but keeps level. It also runs after a failed block allocation, which
// therefore costs all contents stored so far.
void ZMemStreamImpl::reset() {
    for (unsigned char* b = firstBlock; b;) {
        unsigned char* next = nextOf(b);
        std::free(b);
        b = next;
    }
    firstBlock = currentBlock = nullptr;
    memoryPosition = memorySize = 0;
    blockOffset = 0;
    stagingPosition = stagingFill = 0;
    if (deflateReady) deflateEnd(&deflateState);
    if (inflateReady) inflateEnd(&inflateState);
    deflateReady = inflateReady = 0;
    total = size = 0;
    writing = 0;
    streamEnd = endOfData = 0;
}

ErrorCode ZMemStreamImpl::deflateAll(const unsigned char* data, int64_t n) {
    static constexpr const char* kLocation = "ZMemStreamImpl::deflateAll";
    const bool finish = data == nullptr;
    if (!deflateReady) {
        // Zeroed zalloc, zfree and opaque fields make zlib use its own allocator.
        std::memset(&deflateState, 0, sizeof deflateState);
        const int r = deflateInit_(&deflateState, level, kZlibVersion, static_cast<int>(sizeof(z_stream)));
        if (r == Z_MEM_ERROR) return makeError(kLocation, -1000, "deflateInit() failed with Z_MEM_ERROR");
        if (r != Z_OK) return makeError(kLocation, -999, "deflateInit() failed with %i", r);
        deflateReady = 1;
    }
    ErrorCode err;
    if (!firstBlock) {
        firstBlock = allocBlock();
        currentBlock = firstBlock;
        blockOffset = 0;
        if (!firstBlock) err = allocFailed(kLocation);
    }
    int64_t left = finish ? 0 : n;
    while (!err && (finish || left > 0)) {
        // Advancing before the call guarantees avail_out is above zero, so deflate can make
        // progress and does not return Z_BUF_ERROR for lack of room.
        if (blockOffset == kBlockData && !nextBlock()) {
            err = allocFailed(kLocation);
            break;
        }
        const int64_t inChunk = std::min(left, kMaxZlibCall);
        const int64_t outSpace = kBlockData - blockOffset;
        deflateState.next_in = const_cast<Bytef*>(data);
        deflateState.avail_in = static_cast<uInt>(inChunk);
        deflateState.next_out = currentBlock + blockOffset;
        deflateState.avail_out = static_cast<uInt>(outSpace);
        const int r = deflate(&deflateState, finish ? Z_FINISH : Z_NO_FLUSH);
        if (r < 0) {
            err = makeError(kLocation, -999, "deflate() failed with %i", r);
            break;
        }
        const int64_t consumed = inChunk - deflateState.avail_in;
        if (data) data += consumed;
        left -= consumed;
        const int64_t produced = outSpace - deflateState.avail_out;
        blockOffset += static_cast<int32_t>(produced);
        memoryPosition += produced;
        // The only successful way out when finishing, as left is 0 from the start: Z_FINISH is
        // repeated with fresh blocks until the trailer is written.
        if (r == Z_STREAM_END) break;
    }
    if (err.getCode() == -1000) reset();
    // Output ends the contents here, so compressing after a rewind cuts off what was stored beyond
    // the new position.
    memorySize = memoryPosition;
    return err;
}

// Fills destination with n plain bytes unless the stream ends or fails first; produced is valid in
// each case. Input is taken from the blocks at memoryPosition.
ErrorCode ZMemStreamImpl::inflateData(unsigned char* destination, int64_t n, int64_t& produced) {
    static constexpr const char* kLocation = "ZMemStreamImpl::inflateData";
    produced = 0;
    if (!inflateReady) {
        std::memset(&inflateState, 0, sizeof inflateState);
        const int r = inflateInit_(&inflateState, kZlibVersion, static_cast<int>(sizeof(z_stream)));
        if (r == Z_MEM_ERROR) return makeError(kLocation, -1000, "inflateInit() failed with Z_MEM_ERROR");
        if (r != Z_OK) return makeError(kLocation, -999, "inflateInit() failed with %i", r);
        inflateReady = 1;
    }
    while (produced < n) {
        // A seek can leave the position at the end of a full block. Without this step available
        // would be 0 although data follows, and inflate would report Z_BUF_ERROR.
        stepToNextIfAtEnd();
        const int64_t available =
            currentBlock ? std::min(memorySize - memoryPosition, kBlockData - blockOffset) : 0;
        const int64_t outChunk = std::min(n - produced, kMaxZlibCall);
        // zlib wants a valid pointer even for an empty input.
        inflateState.next_in = currentBlock ? currentBlock + blockOffset : staging;
        inflateState.avail_in = static_cast<uInt>(std::max<int64_t>(available, 0));
        inflateState.next_out = destination + produced;
        inflateState.avail_out = static_cast<uInt>(outChunk);
        const int r = inflate(&inflateState, Z_SYNC_FLUSH);
        const int64_t consumed = std::max<int64_t>(available, 0) - inflateState.avail_in;
        memoryPosition += consumed;
        blockOffset += static_cast<int32_t>(consumed);
        stepToNextIfAtEnd();
        produced += outChunk - inflateState.avail_out;
        switch (r) {
            case Z_OK:
                continue;
            case Z_STREAM_END:
                streamEnd = 1;
                // The stream must end exactly where the stored bytes do; trailing bytes count as
                // corruption. Reading again after a proper end comes back here with produced at 0
                // and no error.
                if (memoryPosition == memorySize) return ErrorCode();
                return makeError(kLocation, -999, "Corrupted zlib stream: unexpected end of stream");
            // No progress was possible: the stored bytes ran out before the stream ended, as with
            // truncated or empty contents.
            case Z_BUF_ERROR:
                return makeError(kLocation, -999, "Corrupted zlib stream: inflate() failed with Z_BUF_ERROR");
            case Z_MEM_ERROR:
                return makeError(kLocation, -1000, "Inflate failed with Z_MEM_ERROR");
            case Z_DATA_ERROR:
                return makeError(kLocation, -999,
                                 "Corrupted zlib stream: inflate() failed with Z_DATA_ERROR");
            default:
                return makeError(kLocation, -999, "Internal error: inflate() failed with %i", r);
        }
    }
    return ErrorCode();
}

// Gathers small writes in staging and passes large ones straight to deflateAll. Null data flushes
// staging and finishes the stream. Even a write of 0 bytes sets writing, so Close then produces a
// valid empty stream.
ErrorCode ZMemStreamImpl::writeData(const unsigned char* data, int32_t n) {
    writing = 1;
    if (!data) n = 0;
    int64_t remaining = n;
    ErrorCode err;
    if (data && n < kSmall) {
        const uint32_t k =
            stagingFill + n <= kStagingSize ? static_cast<uint32_t>(n) : kStagingSize - stagingFill;
        std::memcpy(staging + stagingFill, data, k);
        stagingFill += k;
        total += k;
        data += k;
        remaining -= k;
    }
    if (remaining > 0 || !data) {
        // Staged bytes are older than data, so they must be compressed first to keep the order.
        if (stagingFill > 0) {
            err = deflateAll(staging, stagingFill);
            if (err) {
                total = 0;
            } else {
                stagingFill = 0;
                if (data && remaining < kSmall) {
                    std::memcpy(staging, data, static_cast<size_t>(remaining));
                    stagingFill = static_cast<uint32_t>(remaining);
                    total += remaining;
                    remaining = 0;
                }
            }
        }
        if (!err && (remaining > 0 || !data)) {
            err = deflateAll(data, remaining);
            if (err)
                total = 0;
            else
                total += remaining;
        }
    }
    size = total;
    return err;
}

// Serves staged bytes first, then inflates the rest. A negative n reads nothing, and count may
// fall short of n at the end of the stream or on an error.
ErrorCode ZMemStreamImpl::readData(unsigned char* destination, int32_t n, int32_t& count) {
    int64_t wanted = std::max(n, 0);
    ErrorCode err;
    while (!err && wanted > 0) {
        const uint32_t buffered = stagingFill - stagingPosition;
        if (buffered > 0) {
            const auto k = static_cast<uint32_t>(std::min<int64_t>(wanted, buffered));
            std::memcpy(destination + (n - wanted), staging + stagingPosition, k);
            stagingPosition += k;
            total += k;
            wanted -= k;
        }
        if (stagingPosition >= stagingFill) {
            stagingPosition = stagingFill = 0;
            endOfData = streamEnd;
        }
        if (wanted == 0) break;
        int64_t produced = 0;
        // Large remainders skip staging, which is empty by now. One call is enough, since
        // inflateData stops short only at the stream's end or on an error.
        if (wanted >= kSmall) {
            err = inflateData(destination + (n - wanted), wanted, produced);
            endOfData = streamEnd;
            total += produced;
            wanted -= produced;
            break;
        }
        err = inflateData(staging, kStagingSize, produced);
        stagingFill = static_cast<uint32_t>(produced);
        stagingPosition = 0;
        if (produced == 0) {
            endOfData = streamEnd;
            break;
        }
    }
    size = total;
    count = static_cast<int32_t>(std::max(n, 0) - wanted);
    return err;
}

// Plain data can only be reached by inflating from the start, so a target at or before total
// restarts and a later one reads on. From 10000 to 5000, it rewinds and discards 4096 and then 904
// bytes. Staged writes are dropped by the restart, so Close must come first.
ErrorCode ZMemStreamImpl::seekData(int64_t position) {
    if (position <= total) {
        rewind();
        total = 0;
        stagingPosition = stagingFill = 0;
        streamEnd = endOfData = 0;
        // After Close the deflate state is finished and takes no more data until it is reset.
        if (deflateReady) deflateReset(&deflateState);
        if (inflateReady) inflateReset(&inflateState);
    }
    ErrorCode err;
    unsigned char scratch[kStagingSize];
    while (!err && total < position) {
        int32_t got = 0;
        err = readData(scratch, static_cast<int32_t>(std::min<int64_t>(position - total, kStagingSize)), got);
        // A target past the end stops at the end without an error.
        if (got == 0 || endOfData) break;
    }
    return err;
}

// Stores n bytes at memoryPosition, from bytes if given, otherwise from source, which is read
// directly into the blocks.
ErrorCode ZMemStreamImpl::memWrite(const unsigned char* bytes, PStream* source, int64_t n, int32_t& count) {
    static constexpr const char* kLocation = "ZMemStreamImpl::memWrite";
    count = 0;
    if (n <= 0) return ErrorCode();
    if (!firstBlock) {
        firstBlock = allocBlock();
        if (!firstBlock) return allocFailed(kLocation);
        currentBlock = firstBlock;
        blockOffset = 0;
    }
    const int64_t start = memoryPosition;
    int64_t remaining = n;
    ErrorCode err;
    while (remaining > 0) {
        if (blockOffset == kBlockData && !nextBlock()) {
            reset();
            return allocFailed(kLocation);
        }
        const int64_t chunk = std::min(remaining, kBlockData - blockOffset);
        int32_t got = static_cast<int32_t>(chunk);
        if (bytes) {
            std::memcpy(currentBlock + blockOffset, bytes + (memoryPosition - start),
                        static_cast<size_t>(chunk));
        } else {
            int32_t read = 0;
            err = source->Read(currentBlock + blockOffset, got, read);
            got = std::clamp<int32_t>(read, 0, got);
        }
        memoryPosition += got;
        blockOffset += got;
        remaining -= got;
        // A short read from source is not the end; the loop asks again until it gets nothing or an
        // error.
        if (err || got == 0) break;
    }
    count = static_cast<int32_t>(memoryPosition - start);
    // As in deflateAll, writing in the middle drops the contents after the written part.
    memorySize = memoryPosition;
    return err;
}

ErrorCode ZMemStreamImpl::memRead(unsigned char* destination, PStream* target, int64_t n, int32_t& count) {
    count = 0;
    // Limits the read to the stored bytes; a negative n or a position at the end gives count 0 and
    // no error.
    int64_t left = std::min(n, memorySize - memoryPosition);
    const int64_t start = memoryPosition;
    ErrorCode err;
    while (left > 0) {
        stepToNextIfAtEnd();
        if (!currentBlock || blockOffset == kBlockData) break;
        const int64_t chunk = std::min(left, kBlockData - blockOffset);
        int64_t done = chunk;
        if (destination) {
            std::memcpy(destination + (memoryPosition - start), currentBlock + blockOffset,
                        static_cast<size_t>(chunk));
        } else {
            int32_t written = 0;
            err = target->Write(currentBlock + blockOffset, static_cast<int32_t>(chunk), written);
            done = std::clamp<int64_t>(written, 0, chunk);
            // Unlike a short read, a short write is an error; the position advances by what was
            // written.
            if (!err && done != chunk)
                err = makeError("PStream::WriteBuffer", -1, "%i of %i bytes written", written,
                                static_cast<int>(chunk));
        }
        memoryPosition += done;
        blockOffset += static_cast<int32_t>(done);
        left -= done;
        if (err) break;
    }
    count = static_cast<int32_t>(memoryPosition - start);
    return err;
}

ErrorCode ZMemStreamImpl::seekMemory(int64_t position) {
    if (position < 0 || position > memorySize)
        return makeError("MemoryStream::Seek", -1, "Seek position = %lli, stream size = %lli",
                         (long long)position, (long long)memorySize);
    // The end of a block is kept as offset kBlockData in it, as writing leaves it.
    int64_t index = position / kBlockData;
    int64_t offset = position % kBlockData;
    // Position 2097152 gives index 1, offset 0 and becomes index 0, offset 2097152, so it works
    // even if no second block was allocated.
    if (offset == 0 && index > 0) {
        --index;
        offset = kBlockData;
    }
    unsigned char* block = firstBlock;
    for (; index > 0 && block; --index) block = nextOf(block);
    // With no blocks at all, memorySize is 0 and position 0 is valid with a null currentBlock.
    if (!block && firstBlock) return makeError("MemoryStream::Seek", -2, "Block not found (internal error)");
    currentBlock = block;
    blockOffset = static_cast<int32_t>(offset);
    memoryPosition = position;
    return ErrorCode();
}

// ---- ZStream ----

ErrorCode ZStream::Open() { return m_impl->seekData(0); }

ErrorCode ZStream::Close() {
    if (!m_impl->writing) return ErrorCode();
    // Staged bytes go first, then deflate's trailer; until then the stored stream is incomplete.
    ErrorCode err = m_impl->writeData(nullptr, 0);
    // Finished once: a later Close (after reading, say) must not append a second stream.
    m_impl->writing = 0;
    return err;
}

ErrorCode ZStream::Write(const void* source, int32_t count, int32_t& written) {
    written = 0;
    // A null source would finish the stream, which only Close may do.
    if (!source || count < 0) return ErrorCode();
    ErrorCode err = m_impl->writeData(static_cast<const unsigned char*>(source), count);
    if (!err) written = count;
    return err;
}

ErrorCode ZStream::Read(void* destination, int32_t count, int32_t& read) {
    read = 0;
    if (count < 0) return makeError("ZStream::Read", -1, "Invalid read size (%d)", count);
    return m_impl->readData(static_cast<unsigned char*>(destination), count, read);
}

ErrorCode ZStream::ReadCharString(CharString& text) { return readCharString(text, false); }

ErrorCode ZStream::Seek(int64_t position) { return m_impl->seekData(position); }
ErrorCode ZStream::SeekEnd(int64_t offset) { return m_impl->seekData(m_impl->total - offset); }
int64_t ZStream::GetSize() { return m_impl->size; }
int64_t ZStream::Tell() { return m_impl->total; }
int ZStream::IsEOF() { return m_impl->endOfData; }

// ---- MemoryStream ----

ErrorCode MemoryStream::Open() {
    // The inflate state is left alone, so a partly read ZStream must be opened again before its
    // next read.
    m_impl->rewind();
    return ErrorCode();
}

ErrorCode MemoryStream::Close() { return ErrorCode(); }
ErrorCode MemoryStream::Write(const void* source, int32_t count, int32_t& written) {
    written = 0;
    if (!source) return ErrorCode();
    return m_impl->memWrite(static_cast<const unsigned char*>(source), nullptr, count, written);
}

ErrorCode MemoryStream::Read(void* destination, int32_t count, int32_t& read) {
    read = 0;
    if (count < 0) return makeError("MemoryStream::Read", -1, "Invalid read size (%d)", count);
    return m_impl->memRead(static_cast<unsigned char*>(destination), nullptr, count, read);
}

ErrorCode MemoryStream::Seek(int64_t position) { return m_impl->seekMemory(position); }
// The offset is added: 0 goes to the end, -4 to four bytes before it, and a positive one is
// rejected by seekMemory.
ErrorCode MemoryStream::SeekEnd(int64_t offset) { return m_impl->seekMemory(m_impl->memorySize + offset); }
int64_t MemoryStream::GetSize() { return m_impl->memorySize; }
int64_t MemoryStream::Tell() { return m_impl->memoryPosition; }
int MemoryStream::IsEOF() { return m_impl->memoryPosition == m_impl->memorySize; }

// ---- ZMemStream ----

ZMemStream::ZMemStream() : m_impl(new ZMemStreamImpl) {}

// Both faces are members of the implementation, so references from getZStream and getMemoryStream
// end here.
ZMemStream::~ZMemStream() { delete m_impl; }

ZStream& ZMemStream::getZStream() { return m_impl->zstream; }
MemoryStream& ZMemStream::getMemoryStream() { return m_impl->memoryStream; }

// Stores at the current memory position and leaves it behind the new bytes.
ErrorCode ZMemStream::readFromStream(PStream* source, int32_t n, int32_t& count) {
    count = 0;
    if (!source) return ErrorCode();
    return m_impl->memWrite(nullptr, source, n, count);
}

// Starts at the current memory position, so open the memory stream first to send everything.
ErrorCode ZMemStream::writeToStream(PStream* target, int32_t n, int32_t& count) {
    count = 0;
    if (!target) return ErrorCode();
    return m_impl->memRead(nullptr, target, n, count);
}

void ZMemStream::setBlockAllocatorForTesting(void* (*alloc)(size_t)) {
    g_zmemBlockAlloc = alloc ? alloc : std::malloc;
}

}  // namespace TsUtils
