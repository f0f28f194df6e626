/*
 * Presents an optional head buffer, an asset file and an optional tail buffer as one continuous,
 * seekable byte stream. The position is kept as a region plus an offset inside it; seeking
 * translates an absolute position into that pair, and reading copies bytes and steps from one
 * region into the next. File data goes through a one-block cache. When a block has not arrived
 * yet, a read ends early, fails, or calls the caller's function and tries again, depending on the
 * threshold and on whether a function was given. The stream has to be initialized before it can be
 * read.
 */
#include "utils/morvek_networking/include/morvek_networking/asset_read_stream.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Morvek {

namespace {
constexpr char kReadLocation[] = "Morvek::Networking::ReadStreamOverAssetFile::read";
}

struct ReadStreamOverAssetFile::State {
    AssetFile::Ref file;
    // Borrowed, like tail: only the pointer is stored, so the caller's buffers must outlive the
    // reading.
    const uint8_t* head = nullptr;
    uint32_t headLength = 0;
    const uint8_t* tail = nullptr;
    uint32_t tailLength = 0;
    uint64_t fileSize = 0;
    FallsIn region = FallsIn_Nowhere;
    // Relative to the start of the region, not of the stream; UINT64_MAX at the end and before
    // positioning.
    uint64_t offset = UINT64_MAX;
    // Index of the file block held in the buffer below, -1 for none.
    int32_t cachedBlock = -1;
    std::vector<uint8_t> block;
    MissingBlockFunction missing = nullptr;
    void* user = nullptr;
    // Bytes one read must have gathered before a missing block may end it without error; -1 turns
    // such early returns off.
    int32_t threshold = -1;

    uint64_t total() const { return uint64_t(headLength) + fileSize + tailLength; }
};

ReadStreamOverAssetFile::ReadStreamOverAssetFile() : m_state(new State) {}

ReadStreamOverAssetFile::~ReadStreamOverAssetFile() { delete m_state; }

mvbool ReadStreamOverAssetFile::initialize(const void* head, int headLength, AssetFile::Ref& file,
                                           const void* tail, int tailLength, MissingBlockFunction missing,
                                           void* user) {
    State& s = *m_state;
    s.file = file;
    // The new file may differ from the previous one, so a block cached from that one must not be
    // served again.
    s.cachedBlock = -1;
    // An unknown size would leave no way to tell where the file ends and the tail begins.
    if (s.file && s.file->stat().size == UINT64_MAX) return false;
    if (head && headLength > 0) {
        s.head = static_cast<const uint8_t*>(head);
        s.headLength = uint32_t(headLength);
    }
    if (tail && tailLength > 0) {
        s.tail = static_cast<const uint8_t*>(tail);
        s.tailLength = uint32_t(tailLength);
    }
    s.fileSize = s.file ? s.file->stat().size : 0;
    s.missing = missing;
    s.user = user;
    // Position 0 lands in the first region that has bytes; with no head, file or tail it is
    // already the end.
    seek(0);
    return true;
}

ReadStreamOverAssetFile::FallsIn ReadStreamOverAssetFile::posFallsIn(uint64_t p, uint64_t& offset) const {
    const State& s = *m_state;
    // Each region includes its first position and excludes its last bound. With a head of 2, a
    // file of 5 and a tail of 3, position 6 is file offset 4, 7 is tail offset 0, 10 is the end
    // and 11 is nowhere.
    if (p < s.headLength) {
        offset = p;
        return FallsIn_Head;
    }
    if (p < s.headLength + s.fileSize) {
        offset = p - s.headLength;
        return FallsIn_File;
    }
    if (p < s.total()) {
        offset = p - s.headLength - s.fileSize;
        return FallsIn_Tail;
    }
    offset = UINT64_MAX;
    return p == s.total() ? FallsIn_End : FallsIn_Nowhere;
}

mvbool ReadStreamOverAssetFile::seek(uint64_t position) {
    uint64_t offset = 0;
    const FallsIn region = posFallsIn(position, offset);
    // A refused position leaves the current one untouched.
    if (region == FallsIn_Nowhere) return false;
    m_state->region = region;
    m_state->offset = offset;
    return true;
}

uint64_t ReadStreamOverAssetFile::getPos() const {
    const State& s = *m_state;
    switch (s.region) {
        case FallsIn_Head:
            return s.offset;
        case FallsIn_File:
            return s.headLength + s.offset;
        case FallsIn_Tail:
            return s.headLength + s.fileSize + s.offset;
        case FallsIn_End:
            return s.total();
        default:
            return UINT64_MAX;
    }
}

uint64_t ReadStreamOverAssetFile::getTotalSize() const { return m_state->total(); }

mvbool ReadStreamOverAssetFile::isEOF() const { return m_state->region == FallsIn_End; }

void ReadStreamOverAssetFile::enablePartialReadsMode(int threshold) { m_state->threshold = threshold; }

TsUtils::ErrorCode ReadStreamOverAssetFile::read(uint8_t* buffer, uint64_t count, uint64_t& got) {
    got = 0;
    State& s = *m_state;
    // Comes before the position check, so a read of zero bytes succeeds even on a stream that was
    // never positioned.
    if (count == 0) return {};
    if (s.region == FallsIn_Nowhere)
        return TsUtils::makeError(kReadLocation, -1, "Stream not positioned anywhere");
    // After the file, the tail, or the end when the tail is empty.
    auto afterFile = [&s] {
        s.offset = 0;
        s.region = s.tailLength ? FallsIn_Tail : FallsIn_End;
        if (!s.tailLength) s.offset = UINT64_MAX;
    };
    uint64_t readNow = 0;
    while (count > 0 && s.region != FallsIn_End) {
        uint64_t n = 0;
        if (s.region == FallsIn_Head) {
            n = std::min<uint64_t>(count, s.headLength - s.offset);
            std::memcpy(buffer + got, s.head + s.offset, size_t(n));
            s.offset += n;
            // The region changes as soon as its last byte is copied, not on the next read, so
            // isEOF is true right after the final byte.
            if (s.offset == s.headLength) {
                s.offset = 0;
                s.region = FallsIn_File;
                // An empty or absent file is skipped here; the file branch below dereferences the
                // file and must not be entered without one.
                if (s.fileSize == 0) afterFile();
            }
        } else if (s.region == FallsIn_Tail) {
            n = std::min<uint64_t>(count, s.tailLength - s.offset);
            std::memcpy(buffer + got, s.tail + s.offset, size_t(n));
            s.offset += n;
            if (s.offset == s.tailLength) {
                s.region = FallsIn_End;
                s.offset = UINT64_MAX;
            }
        } else {
            AssetFile& file = *s.file.get();
            const uint32_t blockSize = file.getBlockSize();
            const uint64_t index = s.offset / blockSize;
            // Small consecutive reads inside one block reuse the buffer and fetch nothing.
            if (int64_t(index) != s.cachedBlock) {
                // A closed file reports no block size to size the buffer by.
                if (!(file.state() & (AssetFile::State_Readable | AssetFile::State_Writing)))
                    return TsUtils::makeError(kReadLocation, -1, "Failed to read block %d:%u - code %d",
                                              int(index), blockSize, -2);
                if (s.block.size() != blockSize) s.block.resize(blockSize);
                // Asks for the same block again after the caller's function returns without error.
                // That function must therefore let data arrive or report an error, otherwise the
                // loop goes on.
                for (;;) {
                    const int result = file.readBlock(uint32_t(index), s.block.data());
                    if (result == -1) {
                        // The cast turns -1 into the largest 64-bit value, which is not reached.
                        // Threshold 0 returns at once, even with nothing read; with threshold 17
                        // and 16 bytes read, the code goes on to the function or the error.
                        if (readNow >= uint64_t(int64_t(s.threshold))) return {};
                        if (!s.missing)
                            return TsUtils::makeError(
                                kReadLocation, -1, "There are unreceived blocks and no callback was defined");
                        TsUtils::ErrorCode error;
                        s.missing(this, s.user, error);
                        if (error.isError()) return error;
                        continue;
                    }
                    if (result <= 0)
                        return TsUtils::makeError(kReadLocation, -1, "Failed to read block %d:%u - code %d",
                                                  int(index), blockSize, result);
                    // Only the last block may be short: 40 bytes in 16-byte blocks end with a
                    // block of 8. Any other length is an error, so missing bytes are not passed on
                    // as data.
                    const uint32_t expected =
                        index + 1 == file.blockCount() ? file.getLastBlockSize() : blockSize;
                    if (uint32_t(result) != expected)
                        return TsUtils::makeError(
                            kReadLocation, -1,
                            "Unexpected eof reading block %d:%u - got %d, expected %u bytes", int(index),
                            blockSize, result, expected);
                    s.cachedBlock = int32_t(index);
                    break;
                }
            }
            // With 16-byte blocks, offset 20 is block 1, byte 4, so at most 12 bytes are copied
            // before the next block is needed.
            const uint64_t inBlock = s.offset - index * blockSize;
            const uint64_t blockLength =
                index + 1 == file.blockCount() ? file.getLastBlockSize() : uint64_t(blockSize);
            n = std::min<uint64_t>(count, blockLength - inBlock);
            std::memcpy(buffer + got, s.block.data() + inBlock, size_t(n));
            s.offset += n;
            if (s.offset >= s.fileSize) afterFile();
        }
        got += n;
        readNow += n;
        count -= n;
    }
    return {};
}

}  // namespace Morvek
