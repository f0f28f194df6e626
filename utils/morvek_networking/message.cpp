/*
 * Keeps a message's serialized bytes and its memory and file attachments, and implements the code
 * sets that filter which messages a receive accepts. Attachments live in one singly linked list of
 * records in MessagePrivate; the add methods append to it after a lookup by ID, and the getters
 * find a record there and copy or take its content. The payload and the MF_Deserialized flag go
 * together: deserialize consumes the bytes and sets the flag, while clone fills new messages with
 * bytes and clears it. Most methods return at once when the Err they are given already holds an
 * error, so a chain of calls keeps the first failure. MessageCodeSet hashes codes into eight
 * zero-terminated buckets, which ReceiveMessageOptions searches set by set.
 */
#include "utils/morvek_networking/include/morvek_networking/message.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "utils/morvek_networking/include/morvek_networking_private/message_private.h"
#include "utils/morvek_networking/include/morvek_networking_private/pump_private.h"

namespace Morvek {

// ---- Message

AttachmentRecord* MessagePrivate::find(AttachmentID wanted) const {
    for (AttachmentRecord* r = head; r; r = r->next)
        if (r->id == wanted) return r;
    // Null means the ID is free to the add methods and generateAttachmentId, and unknown to the
    // getters.
    return nullptr;
}

// Adds at the tail in constant time, which keeps the order of the adds. It neither looks for a
// duplicate ID nor writes record->next, so callers check with find first and pass a record whose
// next is null; the list walks stop on that null.
void MessagePrivate::append(AttachmentRecord* record) {
    if (tail)
        tail->next = record;
    else
        head = record;
    tail = record;
}

// Passes each file record's own block range to its file. A record whose file getFileAttachment has
// already handed over holds an empty reference and is skipped.
void MessagePrivate::markFileAttachmentsDelivered() {
    for (AttachmentRecord* r = head; r; r = r->next)
        if ((r->kind & 1) && r->file) r->file->markBlocksDelivered(r->startBlock, r->blockCount);
}

// Gives the records of a sent message the form of received ones without a trip over the wire, then
// takes over the wait list and special kind of the send options. Memory records need no change.
void MessagePrivate::adoptInProcessAttachments(SendOptionsExtension* extension) {
    for (AttachmentRecord* r = head; r; r = r->next) {
        if (!(r->kind & 1)) continue;
        // The descriptor's fields, as a received file attachment holds them.
        auto put = [r](int at, uint32_t v) {
            for (int i = 0; i < 4; ++i) r->descriptor[at + i] = uint8_t(v >> (8 * i));
        };
        put(16, r->startBlock);
        put(20, r->blockCount);
        put(24, r->hint1);
        // prepareForReuse reads bit 0 of this byte back into fileFlags when the message is sent
        // on.
        r->descriptor[32] = r->fileFlags;
    }
    // The descriptors above are filled in even when there is no extension.
    if (!extension) return;
    waitList.insert(waitList.end(), extension->waitList.begin(), extension->waitList.end());
    extension->waitList.clear();
    // Kind 1 sets the barrier flag alone; kind 2 sets it together with the end-of-session flag.
    // Other kinds leave the flags as they were.
    if (extension->specialKind == 1) owner->flags |= Message::MF_Barrier;
    if (extension->specialKind == 2) owner->flags |= Message::MF_Barrier | Message::MF_EndOfSession;
}

// The back pointer lets MessagePrivate set flags on the message that owns it, as
// adoptInProcessAttachments does.
Message::Message() : m_private(new MessagePrivate) { m_private->owner = this; }

// Owns the records and the private part. The next pointer is read before the delete because it
// lies in the record being freed, and m_private goes last because it holds the list head.
Message::~Message() {
    for (AttachmentRecord* r = m_private->head; r;) {
        AttachmentRecord* next = r->next;
        delete r;
        r = next;
    }
    delete m_private;
}

mvbool Message::validateBeforeSend(Err&, PumpSession*, SendMessageOptions&) { return true; }

// Takes the bytes out of data, leaving it empty, but only once all checks have passed; a refused
// add leaves the caller's buffer as it was. ID 0 is reserved, since generateAttachmentId returns
// it for "none free".
mvbool Message::addMemAttachment(Err& err, const AttachmentID& attachmentId, Buffer& data) {
    if (err.isError()) return false;
    if (attachmentId == 0) return MV_SET_ERROR(err, ErrCode::kInvalidArgument, nullptr);
    if (m_private->find(attachmentId)) return MV_SET_ERROR(err, ErrCode::kNotFound, nullptr);
    auto* record = new AttachmentRecord;
    record->id = attachmentId;
    record->data.moveAssign(&data);
    m_private->append(record);
    return true;
}

// Shares the file and records which of its blocks to send. The checks run from the arguments to
// the path, the open state, the block range, the hint size and last the duplicate ID, so the first
// that fails decides the error. hint2 is emptied only on success.
mvbool Message::addFileAttachment(Err& err, const AttachmentID& attachmentId, AssetFile::Ref& file, int hint1,
                                  Buffer* hint2, int startBlock, unsigned blockCount) {
    if (err.isError()) return false;
    if (attachmentId == 0 || !file) return MV_SET_ERROR(err, ErrCode::kInvalidArgument, nullptr);
    const char* path = file->getSpecificPath();
    if (!path || !*path) return MV_SET_ERROR(err, ErrCode::kNotAllowed, "dataFile must have a specific path");
    if (!(file->state() & (AssetFile::State_Readable | AssetFile::State_Writing)))
        return MV_SET_ERROR(err, ErrCode::kNotAllowed, "dataFile has not been open");
    const uint32_t blocks = file->blockCount();
    // A count of 0 stands for the file's full block count, not for the rest after startBlock: with
    // 10 blocks, startBlock 1 and count 0 become 1 + 10 = 11 and are refused below. The sum is
    // made in 64 bits so that a huge count cannot wrap round and pass.
    if (blockCount == 0) blockCount = blocks;
    // A file of no blocks would travel with a block count of 0, which every receiver refuses.
    if (blocks == 0 || startBlock < 0 || uint64_t(startBlock) + blockCount > blocks)
        return MV_SET_ERROR(err, ErrCode::kInvalidArgument,
                            "startBlock=%u and/or numBlocks %d is invalid for %s", unsigned(startBlock),
                            int(blockCount), path);
    if (hint2 && hint2->getLength() > 65535)
        return MV_SET_ERROR(err, ErrCode::kInvalidArgument, "hint2 is limited at 64KB");
    if (m_private->find(attachmentId)) return MV_SET_ERROR(err, ErrCode::kNotFound, nullptr);
    auto* record = new AttachmentRecord;
    record->id = attachmentId;
    record->kind = 1;
    record->file = file;
    record->hint1 = uint32_t(hint1);
    record->startBlock = uint32_t(startBlock);
    record->blockCount = blockCount;
    record->fileFlags = (file->state() & AssetFile::State_Ephemeral) ? 1 : 0;
    if (hint2) record->hint2.moveAssign(hint2);
    m_private->append(record);
    return true;
}

// Hands the file over rather than sharing it: the record stays in the list with an empty
// reference. A second call for the same ID therefore still fills info and returns an empty Ref
// without setting err, while the ID remains taken.
AssetFile::Ref Message::getFileAttachment(Err& err, const AttachmentID& attachmentId,
                                          TransmittedFileAttachmentInfo* info) {
    if (err.isError()) return AssetFile::Ref();
    // The caller's structSize must match this build's size exactly before any field is written.
    if (info && info->structSize != sizeof(TransmittedFileAttachmentInfo)) {
        MV_SET_ERROR(err, ErrCode::kSizeMismatch,
                     "TransmittedFileAttachmentInfo: received sizeof()=%d expected %d", int(info->structSize),
                     int(sizeof(TransmittedFileAttachmentInfo)));
        return AssetFile::Ref();
    }
    AttachmentRecord* r = m_private->find(attachmentId);
    if (!r) {
        MV_SET_ERROR(err, ErrCode::kNotFound, "No attachment with ID %u", attachmentId);
        return AssetFile::Ref();
    }
    if (!(r->kind & 1)) {
        MV_SET_ERROR(err, ErrCode::kInvalidArgument,
                     "Only file-based attachments can be retrieved with this method");
        return AssetFile::Ref();
    }
    if (info) {
        info->startBlock = r->startBlock;
        info->blockCount = r->blockCount;
        info->hint1 = r->hint1;
    }
    AssetFile::Ref out = r->file;
    r->file.reset();
    return out;
}

// Searches down from the highest ID, walking the list for each candidate, so the cost grows with
// the number of high IDs in use. The ID is not reserved: two calls with no add between them return
// the same value.
AttachmentID Message::generateAttachmentId() const {
    for (AttachmentID candidate = 0xFFFFFFFFu; candidate != 0; --candidate)
        if (!m_private->find(candidate)) return candidate;
    return 0;
}

// Sets no error; an unknown ID gives AT_None and leaves stat and path untouched. For a memory
// attachment path is not written either, and the time is given as 0.
Message::AttachmentType Message::getAttachmentInfo(const AttachmentID& attachmentId, FileStatInfo* stat,
                                                   const char** path) const {
    const AttachmentRecord* r = m_private->find(attachmentId);
    if (!r) return AT_None;
    if (r->kind & 1) {
        // A file already handed over reports no path and an unknown size and time.
        if (path) *path = r->file ? r->file->getSpecificPath() : nullptr;
        if (stat) *stat = r->file ? r->file->stat() : FileStatInfo();
        return AT_File;
    }
    if (stat) *stat = FileStatInfo{r->data.getLength(), 0};
    return AT_Memory;
}

// The lookup shared by both getMemAttachment overloads. Null means that err has been set, either
// for an unknown ID or for a file attachment.
static AttachmentRecord* memoryRecord(Err& err, MessagePrivate* p, AttachmentID attachmentId) {
    AttachmentRecord* r = p->find(attachmentId);
    if (!r) {
        MV_SET_ERROR(err, ErrCode::kNotFound, "No attachment with ID %u", attachmentId);
        return nullptr;
    }
    if (r->kind & 1) {
        MV_SET_ERROR(err, ErrCode::kInvalidArgument,
                     "File-based attachments cannot be retrieved as a memory buffer");
        return nullptr;
    }
    return r;
}

// With copy false the bytes move out but the record stays, so a later call for the same ID
// succeeds with an empty buffer.
mvbool Message::getMemAttachment(Err& err, const AttachmentID& attachmentId, Buffer& out, mvbool copy) {
    if (err.isError()) return false;
    AttachmentRecord* r = memoryRecord(err, m_private, attachmentId);
    if (!r) return false;
    if (copy)
        out.replaceWith(&r->data);
    else
        out.moveAssign(&r->data);
    return true;
}

// Lends a pointer into the record's own buffer, so the bytes must not be freed by the caller and
// last no longer than that buffer's content. A null data returns false without setting err; an
// empty attachment succeeds with a null pointer and size 0.
mvbool Message::getMemAttachment(Err& err, const AttachmentID& attachmentId, void** data, uint64_t* size) {
    if (err.isError() || !data) return false;
    AttachmentRecord* r = memoryRecord(err, m_private, attachmentId);
    if (!r) return false;
    const size_t length = r->data.getLength();
    if (size) *size = length;
    *data = length ? r->data.pullup(SIZE_MAX) : nullptr;
    return true;
}

// Does its work once: when the flag is set it returns true without touching the payload. On
// failure the flag stays clear and the bytes are kept, because the payload is freed only after
// success.
mvbool Message::deserialize(Err& err, DeserializeInfo& info) {
    if (err.isError()) return false;
    if (flags & MF_Deserialized) return true;
    Err result = deserializePayload(info, m_private->payload);
    if (result.isError()) {
        err = result;
        return false;
    }
    flags |= MF_Deserialized;
    m_private->payload.freeBuffer();
    return true;
}

// Makes a received message ready to be sent again, with its attachments kept. It drops the link to
// the old session, the wait list, the ID and every flag except MF_Deserialized, so a barrier does
// not carry over.
mvbool Message::prepareForReuse(Err& err, const ReuseOptions& options) {
    if (err.isError()) return false;
    if (options.faopt > FAOpt_Forward) return MV_SET_ERROR(err, ErrCode::kInvalidArgument, ".faopt");
    m_private->session = nullptr;
    m_private->waitList.clear();
    for (AttachmentRecord* r = m_private->head; r; r = r->next) {
        if ((r->kind & 1) && options.faopt == FAOpt_None)
            return MV_SET_ERROR(err, ErrCode::kNotAllowed,
                                "FAOpt_None does not allow messages to have any file attachments");
        r->receiving = false;
        // The flag has to be read before the memset clears the descriptor that holds it.
        if (r->kind & 1) {
            // The received range, hint and flags become what is sent on.
            r->fileFlags = r->descriptor[32] & 1;
            std::memset(r->descriptor, 0, sizeof r->descriptor);
            r->name.clear();
        }
    }
    id = 0;
    flags = MF_Deserialized;
    return true;
}

// Makes count new messages of the same code through the session and gives each its own copy of the
// payload. It is all or nothing: on a failure the messages already made are released and their
// slots set to null.
mvbool Message::clone(Err& err, const PumpSession* session, Message** out, int count, CloneOpt option) {
    if (err.isError()) return false;
    if (!session || !out || count <= 0) return MV_SET_ERROR(err, ErrCode::kInvalidArgument, nullptr);
    auto* s = static_cast<PumpSessionImpl*>(const_cast<PumpSession*>(session));
    auto dropAll = [out](int made) {
        for (int i = 0; i < made; ++i) {
            out[i]->release();
            out[i] = nullptr;
        }
    };
    for (int i = 0; i < count; ++i) {
        out[i] = s->makeMessage(MessageCode(code));
        if (!out[i]) {
            dropAll(i);
            return MV_SET_ERROR(err, ErrCode::kNotFound, nullptr);
        }
    }
    Buffer& first = out[0]->m_private->payload;
    // A deserialized message has freed its payload, so its fields are serialized again, once,
    // straight into the first clone. Otherwise the bytes still held are copied unread.
    if (flags & MF_Deserialized) {
        Err failure;
        serializePayload(failure, first);
        if (failure.isError()) {
            dropAll(count);
            err = failure;
            return false;
        }
    } else {
        first.replaceWith(&m_private->payload);
    }
    // The first clone serves as the source for the others, so the loop starts copying at 1. The
    // flag must be cleared, or deserialize would return early and leave the fields unfilled.
    for (int i = 0; i < count; ++i) {
        if (i) out[i]->m_private->payload.replaceWith(&first);
        out[i]->flags &= ~MF_Deserialized;
    }
    if (option != CloneOpt_Deserialize) return true;
    for (int i = 0; i < count; ++i) {
        DeserializeInfo info;
        info.session = s;
        Err failure;
        if (!out[i]->deserialize(failure, info)) {
            dropAll(count);
            err = failure;
            return false;
        }
    }
    return true;
}

// ---- MessageCodeSet

static size_t entryCount(const uint32_t* bucket) {
    size_t n = 0;
    if (bucket)
        while (bucket[n]) ++n;
    return n;
}

// Buckets without codes are null, which free accepts. Clearing m_buckets makes a second call do
// nothing and contains answer TR_Absent.
void MessageCodeSet::freeMem() {
    if (!m_buckets) return;
    for (int b = 0; b < 8; ++b) std::free(m_buckets[b]);
    std::free(m_buckets);
    m_buckets = nullptr;
}

// Deep copy. The self test comes first because freeMem would otherwise destroy the source. calloc
// leaves the buckets null that the source does not have, and n + 1 entries are copied to take the
// terminator along.
MessageCodeSet& MessageCodeSet::operator=(const MessageCodeSet& other) {
    if (this == &other) return *this;
    freeMem();
    m_flags = other.m_flags;
    if (!other.m_buckets) return *this;
    m_buckets = static_cast<uint32_t**>(std::calloc(8, sizeof(uint32_t*)));
    if (!m_buckets) throw std::bad_alloc();
    for (int b = 0; b < 8; ++b) {
        const size_t n = entryCount(other.m_buckets[b]);
        if (!other.m_buckets[b]) continue;
        m_buckets[b] = static_cast<uint32_t*>(std::malloc((n + 1) * sizeof(uint32_t)));
        if (!m_buckets[b]) throw std::bad_alloc();
        std::memcpy(m_buckets[b], other.m_buckets[b], (n + 1) * sizeof(uint32_t));
    }
    return *this;
}

// Merges codes into the set; an entry already present is not stored twice. The same code may be
// held both as included and as excluded, since the two are different entries.
void MessageCodeSet::addCodes(const MessageCode* codes, int count, mvbool excluded) {
    if (!codes || count <= 0) return;
    // One code below 1 voids the whole call before anything changes: 0 would end a bucket early,
    // and a negative value already has the top bit that marks an exclusion.
    for (int i = 0; i < count; ++i)
        if (codes[i].code < 1) return;
    if (!m_buckets) {
        m_buckets = static_cast<uint32_t**>(std::calloc(8, sizeof(uint32_t*)));
        if (!m_buckets) throw std::bad_alloc();
    }
    for (uint32_t b = 0; b < 8; ++b) {
        std::vector<uint32_t> entries(m_buckets[b], m_buckets[b] + entryCount(m_buckets[b]));
        const size_t before = entries.size();
        for (int i = 0; i < count; ++i) {
            const uint32_t c = static_cast<uint32_t>(codes[i].code);
            // The low three bits choose the bucket: 64 and 72 go to 0, 65 and 73 to 1.
            if ((c & 7) != b) continue;
            const uint32_t entry = excluded ? (c | 0x80000000u) : c;
            if (std::find(entries.begin(), entries.end(), entry) == entries.end()) entries.push_back(entry);
        }
        if (entries.size() == before) continue;
        // Unsigned order puts plain entries before those with the top bit, so contains meets an
        // inclusion ahead of an exclusion of the same code.
        std::sort(entries.begin(), entries.end());
        auto* bucket = static_cast<uint32_t*>(std::malloc((entries.size() + 1) * sizeof(uint32_t)));
        if (!bucket) throw std::bad_alloc();
        std::copy(entries.begin(), entries.end(), bucket);
        bucket[entries.size()] = 0;
        std::free(m_buckets[b]);
        m_buckets[b] = bucket;
    }
    // Bit 0 of m_flags is worked out from all buckets, not just the new codes, because one
    // included code from an earlier call is enough to clear it.
    bool onlyExcluded = true;
    for (int b = 0; b < 8; ++b)
        for (const uint32_t* e = m_buckets[b]; e && *e; ++e)
            if (!(*e & 0x80000000u)) onlyExcluded = false;
    m_flags = onlyExcluded ? (m_flags | 1) : (m_flags & ~1u);
}

// Scans only the code's own bucket. For a code stored both ways the sort order makes the included
// entry win.
MessageCodeSet::TestResult MessageCodeSet::contains(MessageCode c) const {
    if (c.code <= 0 || !m_buckets) return TR_Absent;
    const uint32_t code = static_cast<uint32_t>(c.code);
    for (const uint32_t* e = m_buckets[code & 7]; e && *e; ++e) {
        if (*e == code) return TR_Included;
        if (*e == (code | 0x80000000u)) return TR_Excluded;
    }
    return TR_Absent;
}

// Splits the entries into two arrays, with the marker bit removed, which the caller releases with
// freeCodesBuffer. Codes come bucket by bucket, so 73, 64, 65 return as 64, 65, 73. An empty list
// gives null and a count of 0; if any of the four pointers is null, nothing is written.
void MessageCodeSet::getCodes(MessageCode** included, int* includedCount, MessageCode** excluded,
                              int* excludedCount) const {
    if (!included || !includedCount || !excluded || !excludedCount) return;
    std::vector<MessageCode> in, out;
    if (m_buckets)
        for (int b = 0; b < 8; ++b)
            for (const uint32_t* e = m_buckets[b]; e && *e; ++e)
                (*e & 0x80000000u ? out : in).push_back(static_cast<int32_t>(*e & 0x7FFFFFFFu));
    auto give = [](const std::vector<MessageCode>& codes, MessageCode** array, int* n) {
        *n = static_cast<int>(codes.size());
        *array = nullptr;
        if (codes.empty()) return;
        *array = static_cast<MessageCode*>(std::malloc(codes.size() * sizeof(MessageCode)));
        if (!*array) throw std::bad_alloc();
        std::copy(codes.begin(), codes.end(), *array);
    };
    give(in, included, includedCount);
    give(out, excluded, excludedCount);
}

void MessageCodeSet::freeCodesBuffer(MessageCode* codes) { std::free(codes); }

// The first set in the chain that lists the code decides. When none does, the code passes only if
// every set is exclusions-only: such a filter names what to refuse, while one included code
// anywhere turns it into a list of what to accept. No filter accepts everything.
MessageCodeSet::TestResult ReceiveMessageOptions::messageCodeMatchesFreeMessagesFilter(MessageCode c) const {
    if (!freeMessagesFilter) return MessageCodeSet::TR_Included;
    bool allExclusionsOnly = true;
    for (const MessageCodeSetEntry* e = freeMessagesFilter; e; e = e->next) {
        const MessageCodeSet::TestResult r = e->set.contains(c);
        if (r != MessageCodeSet::TR_Absent) return r;
        if (!e->set.exclusionsOnly()) allExclusionsOnly = false;
    }
    return allExclusionsOnly ? MessageCodeSet::TR_Included : MessageCodeSet::TR_Absent;
}

}  // namespace Morvek
