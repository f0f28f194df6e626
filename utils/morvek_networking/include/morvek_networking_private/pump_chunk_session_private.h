// The session part both HTTP sides share: sending queues fragments by priority, chunks are
// packed from those queues, and received chunks are taken apart into messages.
#pragma once
#include <cstdint>

#include "utils/morvek_networking/include/morvek_networking_private/pump_chunk_private.h"
#include "utils/morvek_networking/include/morvek_networking_private/pump_private.h"

namespace Morvek {

// What the base session keeps by reference: it must exist before the base is built.
struct RegularSessionStorage {
    RegularSessionStorage() = default;
    RegularSessionStorage(const RegularSessionStorage&) = delete;
    RegularSessionStorage& operator=(const RegularSessionStorage&) = delete;
    ~RegularSessionStorage();
    SessionLock sessionLock;
    PriorityQueues received;
    ConversationTable conversationTable{10, 0.8f, 0.25f};
    uint32_t conversationCounter = kFirstConversationCounter;
};

// How long one second of an end-of-session delay lasts, in milliseconds (1000 unless a test
// shortens it).
void setEndOfSessionSecondMsForTesting(uint32_t ms);

class PumpRegularCommon : private RegularSessionStorage, public PumpSessionImpl {
public:
    PumpRegularCommon(uint32_t side, const PumpCallbacks* callbacks, void* user);
    ~PumpRegularCommon() override;

    mvbool sendImpl(Err& err, SendMessageOptions& options) override;
    mvbool cancelOne(Err& err, MessageFullID id) override;
    mvbool cancelByCode(Err& err, MessageCode code) override;
    void endOfSessionDelivered() override;
    Err handleSystemMessage(Message* m) override;

    // The side's: signals its event loop (bit 2 end of session, 0x200 send); false when the
    // loop is gone.
    virtual bool signalWork(uint32_t bits) = 0;
    virtual const char* shutdownText() const = 0;

    // Under the session lock: the next chunk, header included; false when nothing is queued.
    bool prepareChunk(Buffer& out, uint64_t chunkId, bool* morePending = nullptr);
    // A received chunk's payload (its header read and checked by the side). False when the
    // session failed on it; stop asks the side to abort after the peer acknowledged the end.
    bool processChunk(const uint8_t* payload, uint32_t length, bool& stop);

    OutgoingQueues& outgoing() { return m_outgoing; }
    CancelledRing& cancelledRing() { return m_cancelled; }
    SentChunkRecords& sentChunks() { return m_sent; }
    ChunkSettings chunkSettings;
    uint32_t attachmentPieceBytes = kDefaultAttachmentPieceBytes;
    uint32_t endOfSessionDelaySeconds = 0;
    // The end-of-session delay in milliseconds, each of its seconds as long as the setting below.
    uint64_t endOfSessionDelayMs() const;

private:
    template <class Match>
    void cancelQueued(Match match);
    // Applies one fragment; false when the chunk must end.
    bool processFragment(IncomingChunk& chunk, bool& stop);
    Message* findReceived(MessageFullID id);
    void receivedCancel(Message* m, Err& err);

    OutgoingQueues m_outgoing;
    CancelledRing m_cancelled;
    SentChunkRecords m_sent;
    bool m_stopMark = false;
};

}  // namespace Morvek
