// Morvek::Message: the typed object a message pump carries, with memory and file attachments; and
// MessageCodeSet, the set of message codes that receive options filter free messages with.
#pragma once
#include <atomic>
#include <cstdint>

#include "utils/morvek_networking/include/morvek_networking/asset_file.h"
#include "utils/morvek_networking/include/morvek_networking/buffer.h"
#include "utils/morvek_networking/include/morvek_networking/err.h"
#include "utils/morvek_networking/include/morvek_networking/morvek_api.h"

namespace Morvek {

class PumpSession;
struct SendMessageOptions;
struct MessagePrivate;

// Bits 0-31 conversation (0 freestanding), 32-60 number, bit 61 always set, bit 62 conversation
// message, bit 63 the client's side.
using MessageFullID = uint64_t;
// 0 is invalid; unique within one message.
using AttachmentID = uint32_t;

class MessageCode {
public:
    constexpr MessageCode() = default;
    constexpr MessageCode(int32_t c) : code(c) {}  // NOLINT: codes are passed as plain numbers
    int32_t code = 0;
};

// Eight buckets (code & 7) of zero-terminated arrays kept in ascending unsigned order; an entry
// is the code (included) or the code with bit 31 (excluded), so included entries sort first.
class MORVEK_API MessageCodeSet {
public:
    enum TestResult { TR_Absent = 0, TR_Included = 1, TR_Excluded = 2 };

    MessageCodeSet() = default;
    MessageCodeSet(const MessageCodeSet& other) { *this = other; }
    MessageCodeSet& operator=(const MessageCodeSet& other);
    ~MessageCodeSet() { freeMem(); }

    void addCodes(const MessageCode* codes, int count, mvbool excluded);
    TestResult contains(MessageCode code) const;
    void getCodes(MessageCode** included, int* includedCount, MessageCode** excluded,
                  int* excludedCount) const;
    static void freeCodesBuffer(MessageCode* codes);
    // Frees the storage; the exclusions-only mark stays.
    void freeMem();
    bool exclusionsOnly() const { return (m_flags & 1) != 0; }

private:
    uint32_t** m_buckets = nullptr;
    uint32_t m_flags = 0;
};

// The free-message filter of receive options: a list of code sets tested in order.
struct MessageCodeSetEntry {
    MessageCodeSetEntry* next = nullptr;
    MessageCodeSet set;
};

// What the receiving side learns of a file attachment before its first block is written; the
// handler fills in the file to receive into, or marks the attachment complete.
struct IncomingFileAttachmentInfo {
    const char* name = nullptr;
    uint32_t hint1 = 0;
    Buffer* hint2 = nullptr;
    uint32_t ephemeral = 0;
    uint32_t messageCode = 0;
    uint32_t blockSize = 0;
    int64_t modTime = -1;
    uint64_t fileSize = 0;
    uint32_t attachmentId = 0;
    AssetFile::Ref file;
    uint32_t complete = 0;
};

class MORVEK_API Message {
public:
    enum Flags : uint32_t {
        MF_EndsTheConversation = 1,
        MF_Barrier = 2,
        MF_Deserialized = 4,
        MF_EndOfSession = 8,
    };
    enum AttachmentType { AT_None = 0, AT_Memory = 1, AT_File = 2 };
    enum FAOpt : uint32_t { FAOpt_None = 0, FAOpt_Forward = 1 };
    enum CloneOpt : int32_t { CloneOpt_Raw = 0, CloneOpt_Deserialize = 1 };
    struct DeserializeInfo {
        uint32_t failureIsFatal = 1;
        PumpSession* session = nullptr;
    };
    struct TransmittedFileAttachmentInfo {
        uint32_t structSize = 16;
        uint32_t startBlock = 0;
        uint32_t blockCount = 0;
        uint32_t hint1 = 0;
    };
    struct ReuseOptions {
        uint32_t reserved = 0;
        uint32_t faopt = FAOpt_None;
    };

    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;
    virtual ~Message();
    // The object deletes itself, so that the module whose allocator made it frees it.
    virtual void release() = 0;
    virtual void serializePayload(Err& err, Buffer& out) = 0;
    virtual Err deserializePayload(DeserializeInfo& info, Buffer& payload) = 0;
    virtual mvbool validateBeforeSend(Err& err, PumpSession* session, SendMessageOptions& options);

    // Takes over data's bytes (data is left empty).
    mvbool addMemAttachment(Err& err, const AttachmentID& id, Buffer& data);
    // Blocks [startBlock, startBlock + blockCount) of the file; a count of 0 means all of them.
    mvbool addFileAttachment(Err& err, const AttachmentID& id, AssetFile::Ref& file, int hint1, Buffer* hint2,
                             int startBlock, unsigned blockCount);
    AttachmentID generateAttachmentId() const;
    AttachmentType getAttachmentInfo(const AttachmentID& id, FileStatInfo* stat, const char** path) const;
    // Hands the file over: a second call for the same ID returns an empty reference.
    AssetFile::Ref getFileAttachment(Err& err, const AttachmentID& id, TransmittedFileAttachmentInfo* info);
    mvbool getMemAttachment(Err& err, const AttachmentID& id, Buffer& out, mvbool copy);
    // The bytes stay owned by the message; null for an empty attachment.
    mvbool getMemAttachment(Err& err, const AttachmentID& id, void** data, uint64_t* size);
    mvbool deserialize(Err& err, DeserializeInfo& info);
    mvbool prepareForReuse(Err& err, const ReuseOptions& options);
    // count new messages of this code from the session's factory, each with this payload's
    // bytes; nothing else is copied. A failure leaves no clone behind.
    mvbool clone(Err& err, const PumpSession* session, Message** out, int count, CloneOpt option);

    MessagePrivate* privatePart() const { return m_private; }

    Message* next = nullptr;
    Message* prev = nullptr;
    MessageFullID id = 0;

protected:
    Message();

private:
    MessagePrivate* m_private;

public:
    // Bit 0 fragments missing, bit 1 claimed through the received-message callback.
    std::atomic<uint32_t> deliveryState{0};
    uint32_t flags = MF_Deserialized;
    // 1 to 5, 5 served first; the application sets it.
    int32_t priority = 0;
    int32_t code = 0;
};

}  // namespace Morvek
