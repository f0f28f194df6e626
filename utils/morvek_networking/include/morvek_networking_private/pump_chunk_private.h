// What the HTTP sides of a pump session send and receive: chunks, a small header in front of
// whole fragments; the five outgoing fragment queues with their promotion rule; the ring of
// cancelled peer messages; and the records of sent chunks that wait for their acknowledgement.
#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "utils/morvek_networking/include/morvek_networking/buffer.h"
#include "utils/morvek_networking/include/morvek_networking/message.h"
#include "utils/morvek_networking/include/morvek_networking_private/fragment_private.h"
#include "utils/morvek_networking/include/morvek_networking_private/pump_private.h"

namespace Morvek {

constexpr uint8_t kChunkMagic = 0xB4;
constexpr uint8_t kChunkHasId = 4;
constexpr uint8_t kChunkHasSecret = 2;
constexpr uint8_t kChunkHasChecksum = 1;
constexpr uint32_t kChunkHeaderMinBytes = 6;
constexpr uint32_t kChunkHeaderMaxBytes = 38;
constexpr uint32_t kDefaultMaxChunkBytes = 262144;
constexpr uint32_t kCancelledRingSize = 512;

struct ChunkHeader {
    uint8_t flags = 0;
    uint32_t payloadLength = 0;
    uint64_t chunkId = 0;
    uint64_t secretId = 0;
    uint8_t checksum[16] = {};

    uint32_t headerBytes() const;
    // The payload matches the checksum, or the header carries none.
    bool checksumMatches(const uint8_t* payload) const;
    // For traces: the secret ID is a credential and shows only whether it is there.
    std::string describe() const;
};

enum class ChunkRead { Incomplete, Malformed, Complete };

// Reads a header at the start of bytes; complete only when the whole payload follows too.
ChunkRead parseChunkHeader(const uint8_t* bytes, size_t length, ChunkHeader& header);
// The same on a buffer; a complete header is removed from it, the payload stays.
ChunkRead readChunkHeader(Buffer& in, ChunkHeader& header);
// Puts the header in front of the payload: the chunk ID and secret ID when non-zero, the
// payload's MD5 when checksums are in use and the payload is not empty.
void writeChunkHeader(Buffer& payload, uint64_t chunkId, uint64_t secretId, bool checksums);

// Five FIFO queues by priority (1 to 5); the sender takes from the highest non-empty one. Owns
// what it holds.
class OutgoingQueues {
public:
    // With promotion, the head fragment of the highest non-empty queue below climbs one level,
    // to the tail of the queue just above it, so that lower priorities are not starved.
    void queue(Fragment* f, bool promote);
    Fragment* head() const;
    Fragment* popHead();
    bool empty() const { return head() == nullptr; }
    size_t count(uint32_t priority) const;
    // Removes and deletes every fragment pick accepts; for each message ID removed, the highest
    // priority its fragments had.
    std::vector<std::pair<MessageFullID, uint32_t>> removeIf(
        const std::function<bool(const Fragment&)>& pick);
    void clear();

private:
    static uint32_t slot(uint32_t priority);
    void unlink(uint32_t slot, Fragment* f);
    FragmentList m_lists[5];
};

// The newest IDs of the peer's freestanding messages that were cancelled or dropped, sorted
// from the oldest; anything older than the oldest entry counts as cancelled too.
class CancelledRing : public SortedRing<MessageFullID> {
public:
    CancelledRing() : SortedRing<MessageFullID>(kCancelledRingSize) {}
    bool isCancelled(MessageFullID id) const { return count() && (id < at(0) || contains(id)); }
};

// Sent chunks waiting for their acknowledgement, each with the numbers of the freestanding
// application messages whose first fragment it carried. Has its own lock.
class SentChunkRecords {
public:
    void add(uint64_t chunkId, std::vector<uint32_t> numbers);
    // The acknowledged chunk's record goes; false when there was none.
    bool acknowledge(uint64_t chunkId);
    // Every number still recorded, appended to out.
    void appendNumbers(std::vector<uint32_t>& out) const;
    size_t count() const;
    void clear();

private:
    struct Record {
        uint64_t chunkId;
        std::vector<uint32_t> numbers;
    };
    mutable std::mutex m_lock;
    std::vector<Record> m_records;
};

struct ChunkSettings {
    uint32_t maxChunkBytes = kDefaultMaxChunkBytes;
    uint64_t secretId = 0;
    bool checksums = false;
};

// Packs the next chunk from the queues into payload (header included) and records it; false
// when nothing is queued or a fragment could not be written. morePending tells whether a
// fragment was left for lack of room.
bool prepareOutgoingChunk(Buffer& payload, uint64_t chunkId, OutgoingQueues& queues,
                          const ChunkSettings& settings, SentChunkRecords& sent, PumpSession* session,
                          bool* morePending = nullptr);

}  // namespace Morvek
