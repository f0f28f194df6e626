// The fragments a message travels in between processes: the outgoing fragment objects and
// their wire form, and the parser that applies received fragments to their message. All
// multi-byte wire fields are little-endian and unaligned.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "utils/morvek_networking/include/morvek_networking/buffer.h"
#include "utils/morvek_networking/include/morvek_networking/err.h"
#include "utils/morvek_networking/include/morvek_networking/message.h"

namespace Morvek {

struct AttachmentRecord;

namespace Header0 {
constexpr uint32_t kPriorityMask = 0xF;
constexpr uint32_t kHasFragmentNumbers = 0x10;
constexpr uint32_t kFragment0 = 0x20;
constexpr uint32_t kEndsConversation = 0x40;
constexpr uint32_t kLengthWidthMask = 0x180;
constexpr uint32_t kNoMessageId = 0x200;
constexpr uint32_t kWaitBlock = 0x400;
constexpr uint32_t kReservedMask = 0x7FFFF800;
constexpr uint32_t kAlwaysSet = 0x80000000;
}  // namespace Header0

constexpr uint64_t kIdAlwaysSet = 1ull << 61;
constexpr uint64_t kIdConversation = 1ull << 62;
constexpr uint32_t kAttachmentHeaderBytes = 24;
constexpr uint32_t kFileDescriptorBytes = 36;
constexpr uint32_t kDefaultAttachmentPieceBytes = 65536;
constexpr uint8_t kAttachmentFlagFile = 0x80;

// The largest attachment a peer may announce: a received memory attachment is allocated at its
// announced size, so this bounds what one peer can make the process allocate.
uint64_t maxReceivedAttachmentBytes();
void setMaxReceivedAttachmentBytes(uint64_t bytes);

class Fragment {
public:
    virtual ~Fragment() = default;
    // Appends the wire form; *failed becomes non-zero when the data could not be had, which
    // the session's errorCb also hears (reason 7 for a file piece).
    virtual void writeTo(Buffer& out, PumpSession* session, int* failed) = 0;

    Fragment* next = nullptr;
    Fragment* prev = nullptr;
    MessageFullID id = 0;
    uint32_t code = 0;
    uint32_t total = 1;
    uint32_t wireSize = 0;
    uint32_t lowLatency = 0;
    uint32_t number = 0;
    uint32_t priority = 0;

protected:
    void writeCommonHeader(Buffer& out, uint32_t bits, uint32_t payloadLength) const;
};

class OutgoingFragment0 : public Fragment {
public:
    void writeTo(Buffer& out, PumpSession* session, int* failed) override;
    void computeWireSize();

    uint32_t endsConversation = 0;
    uint32_t waitKind = 0;  // 0 plain wait list, 1 barrier, 2 end of session
    bool hasWaitBlock = false;
    std::vector<uint32_t> waitList;
    Buffer payload;
};

class OutgoingFragmentA : public Fragment {
public:
    ~OutgoingFragmentA() override;
    void writeTo(Buffer& out, PumpSession* session, int* failed) override;

    uint8_t attachmentHeader[kAttachmentHeaderBytes] = {};
    RefCountedBuffer* data = nullptr;  // shared by every piece of one memory attachment
    AssetFile::Ref file;               // file pieces read their block only when written
    std::vector<uint8_t> descriptor;   // file pieces: descriptor, name and hint
    uint32_t pieceLength = 0;
    uint64_t nominalPieceSize = 0;
};

// The intrusive list fragments are queued in; owns what it holds.
struct FragmentList {
    FragmentList() = default;
    FragmentList(const FragmentList&) = delete;
    FragmentList& operator=(const FragmentList&) = delete;
    ~FragmentList() { clear(); }
    void pushBack(Fragment* f);
    Fragment* popFront();
    void clear();
    size_t count() const;

    Fragment* head = nullptr;
    Fragment* tail = nullptr;
};

// What the send options add to fragment 0 (pump_private.h).
struct SendOptionsExtension;

// Appends the message's fragments, fragment 0 first; the message's ID must be assigned.
mvbool buildFragments(Err& err, Message& message, uint32_t attachmentPieceBytes, FragmentList& out,
                      SendOptionsExtension* extension);

OutgoingFragment0* makeConnectionAcceptedFragment(uint64_t sessionId, uint32_t flags);
OutgoingFragment0* makePingFragment();
OutgoingFragment0* makeCancelFragment(uint32_t priority, MessageFullID cancelled);
OutgoingFragment0* makeEndOfSessionAckFragment();

// The rest of a received chunk's payload, read in place; nothing is read past size.
struct IncomingChunk {
    IncomingChunk(const uint8_t* bytes, uint32_t length) : data(bytes), size(length) {}
    uint32_t remaining() const { return size - pos; }

    Err err;
    const uint8_t* data;
    uint32_t size;
    uint32_t pos = 0;
    uint64_t chunkId = 0;
    std::string diagnostic;
};

struct FragmentHeader {
    // Reads one fragment's header; false with the chunk's error set.
    mvbool parse(IncomingChunk& chunk);

    IncomingChunk* chunk = nullptr;
    int32_t failureReason = -1;  // for the session's error callback
    uint32_t header0 = 0;
    uint32_t priority = 0;
    uint32_t code = 0;
    MessageFullID id = 0;
    uint32_t number = 0;
    uint32_t total = 1;
    int64_t payloadLength = -1;
};

// Status words of the apply operations.
constexpr int kFragmentApplied = 0;
constexpr int kFragmentFatal = 5;
// The message is dropped and its transfer reported failed; the session goes on.
constexpr int kFragmentDropped = 6;

void beginIncomingMessage(Message& message, const FragmentHeader& header);
int applyHeaderFragment(FragmentHeader& header, Message& message, PumpSession* session);
// Received file attachments go where the session's incomingFileAttachmentCb says; each block
// written is announced through its eventCb (kind 4), a block that cannot be written through
// its errorCb (reason 8).
int applyAttachmentFragment(FragmentHeader& header, Message& message, PumpSession* session);
mvbool skipFragment(FragmentHeader& header);

// A received message is complete, or dropped: what it held against its session's bound on
// incomplete incoming bytes is given back.
void endIncomingMessage(Message& message, PumpSession* session);

// Applies every fragment of a chunk to one message (fragments of other IDs are skipped),
// counting the fragments still expected; the status of the first failure, else 0.
int applyChunkToMessage(IncomingChunk& chunk, Message& message, PumpSession* session);

}  // namespace Morvek
