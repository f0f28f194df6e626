/*
 * Turns a message into wire fragments and rebuilds messages from received chunks, with the same
 * little-endian layout on both sides. When sending, buildFragments cuts attachments into numbered
 * pieces, puts fragment 0 in front of them, and each fragment later serializes itself through
 * writeTo. When receiving, applyChunkToMessage parses one header after another and hands the body
 * to the fragment 0 or attachment code, which stores into the message's private part. Readers
 * share the chunk's position and its sticky error, so fields must be consumed exactly in the order
 * they were written.
 */
#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "utils/morvek_networking/include/morvek_networking_private/fragment_private.h"
#include "utils/morvek_networking/include/morvek_networking_private/message_private.h"
#include "utils/morvek_networking/include/morvek_networking_private/pump_private.h"
#include "utils/morvek_networking/include/morvek_networking_private/utils_private.h"

namespace Morvek {

namespace {

// One GiB (1073741824 bytes) by default. storeMemoryPiece compares it with the announced size of a
// memory attachment; file attachments are not measured against it. Being atomic, it can be changed
// while another thread is receiving.
std::atomic<uint64_t> g_maxReceivedAttachmentBytes{1ull << 30};

// Writes the lowest byte first whatever the machine's own byte order: 0x01020304 becomes 04 03 02
// 01.
void putU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void putU64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t getU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// The low word comes first, matching putU64.
uint64_t getU64(const uint8_t* p) { return uint64_t(getU32(p)) | uint64_t(getU32(p + 4)) << 32; }

void appendU32(Buffer& out, uint32_t v) {
    uint8_t b[4];
    putU32(b, v);
    out.append(b, 4);
}

// The narrowest payload-length field: its header0 bits and its width in bytes.
struct LengthWidth {
    uint32_t bits;
    uint32_t bytes;
};
// The reader rejects any wider form than the one chosen here, so both sides must keep these
// limits. A length of 200 gives one byte, 300 gives two, 70000 gives four, and 0 sends no length
// field at all.
LengthWidth lengthWidth(uint64_t length) {
    if (length == 0) return {0, 0};
    if (length <= 0xFF) return {0x80, 1};
    if (length <= 0xFFFF) return {0x100, 2};
    return {0x180, 4};
}

// Number of 32-bit ID words on the wire: none for ID 0, both words when the conversation bit is
// set, otherwise only the high word.
uint32_t idWords(MessageFullID id) { return id == 0 ? 0 : (id & kIdConversation) ? 2 : 1; }

// Counts the payload as well as the header. The fixed 2 stands for header0 and the code. With a
// conversation ID, fragment numbers and 300 payload bytes this is 4 * (2 + 2 + 2) + 2 + 300 = 326.
// It must stay in step with writeCommonHeader.
uint32_t commonHeaderBytes(const Fragment& f, bool numbers, uint64_t payloadLength) {
    return 4 * (2 + idWords(f.id) + (numbers ? 2 : 0)) + lengthWidth(payloadLength).bytes +
           uint32_t(payloadLength);
}

// Sets the chunk's -821 error with the diagnostic text the session's error callback gets.
mvbool reportFragmentError(IncomingChunk& chunk, int line, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
mvbool reportFragmentError(IncomingChunk& chunk, int line, const char* fmt, ...) {
    // The formatted message goes only into chunk.err; this text holds the place and the chunk's
    // state. snprintf returns the length it wanted to write, so n can pass the end of the array,
    // and each further append first checks n to keep the pointer and the size that is left in
    // range.
    char text[1024];
    int n = std::snprintf(text, sizeof text, "%s:%d", __FILE__, line);
    if (chunk.chunkId && n < int(sizeof text))
        n += std::snprintf(text + n, sizeof text - n, " chunkId=%llu",
                           static_cast<unsigned long long>(chunk.chunkId));
    if (n < int(sizeof text)) n += std::snprintf(text + n, sizeof text - n, " bytesToFetch=%u", chunk.size);
    if (n < int(sizeof text))
        std::snprintf(text + n, sizeof text - n, " remaining=%d", int(chunk.remaining()));
    chunk.diagnostic = text;
    va_list args;
    va_start(args, fmt);
    chunk.err.setErrorVA(ErrCode::kProtocolError, __FILE__, line, fmt, args);
    va_end(args);
    // The constant false lets a parser report and leave in one return statement.
    return false;
}

// A macro so that __LINE__ is the line of the failing check rather than one shared line.
#define FRAGMENT_ERROR(chunk, ...) reportFragmentError((chunk), __LINE__, __VA_ARGS__)

// Hands out the next n bytes of the chunk, or null with the end-of-chunk error.
const uint8_t* consume(IncomingChunk& chunk, uint64_t n) {
    // The count is 64 bits wide so that a product such as n * 4 arrives whole and is compared
    // before the position moves. On failure the position stays put. On success the pointer refers
    // into the chunk's own data, so it lasts only as long as that data does.
    if (n > chunk.remaining()) {
        FRAGMENT_ERROR(chunk, "Unexpected end of chunk (not enough bytes)");
        return nullptr;
    }
    const uint8_t* p = chunk.data + chunk.pos;
    chunk.pos += uint32_t(n);
    return p;
}

// Leaves *v untouched when the chunk is too short, so callers set a starting value or stop on
// false.
bool consumeU32(IncomingChunk& chunk, uint32_t* v) {
    const uint8_t* p = consume(chunk, 4);
    if (p) *v = getU32(p);
    return p != nullptr;
}

}  // namespace

uint64_t maxReceivedAttachmentBytes() { return g_maxReceivedAttachmentBytes.load(); }
void setMaxReceivedAttachmentBytes(uint64_t bytes) { g_maxReceivedAttachmentBytes.store(bytes); }

// ---- Outgoing fragments

void Fragment::writeCommonHeader(Buffer& out, uint32_t bits, uint32_t payloadLength) const {
    // FragmentHeader::parse reads these fields back in the same order: header0, ID words, code,
    // numbers, payload length. Any change here needs the matching change there.
    const LengthWidth width = lengthWidth(payloadLength);
    uint32_t header0 = (priority & Header0::kPriorityMask) | Header0::kAlwaysSet | bits | width.bits;
    if (id == 0) header0 |= Header0::kNoMessageId;
    appendU32(out, header0);
    if (id != 0) appendU32(out, uint32_t(id >> 32));
    // The low ID word travels only with a conversation ID; otherwise the reader takes it as 0.
    if (id & kIdConversation) appendU32(out, uint32_t(id));
    appendU32(out, code);
    if (bits & Header0::kHasFragmentNumbers) {
        appendU32(out, number);
        appendU32(out, total);
    }
    // The low byte is first, so cutting the four bytes to the chosen width keeps the value: 300 is
    // 2C 01 00 00 and only 2C 01 is sent.
    uint8_t length[4];
    putU32(length, payloadLength);
    out.append(length, width.bytes);
}

// The wait block costs one kind byte and a four-byte count, then four bytes per entry, so three
// entries add 17. It reads total, payload and the wait list, which must therefore be final before
// the call.
void OutgoingFragment0::computeWireSize() {
    wireSize = commonHeaderBytes(*this, total > 1, payload.getLength());
    if (hasWaitBlock) wireSize += 5 + 4 * uint32_t(waitList.size());
}

void OutgoingFragment0::writeTo(Buffer& out, PumpSession*, int*) {
    uint32_t bits = Header0::kFragment0;
    // A lone fragment goes out without numbers; the parser then assumes number 0 of 1.
    if (total > 1) bits |= Header0::kHasFragmentNumbers;
    if (endsConversation) bits |= Header0::kEndsConversation;
    if (hasWaitBlock) bits |= Header0::kWaitBlock;
    writeCommonHeader(out, bits, uint32_t(payload.getLength()));
    // The wait block sits between the common header and the payload and is not part of the payload
    // length, so a reader must consume it separately.
    if (hasWaitBlock) {
        const uint8_t kind = uint8_t(waitKind);
        out.append(&kind, 1);
        appendU32(out, uint32_t(waitList.size()));
        for (uint32_t n : waitList) appendU32(out, n);
    }
    Buffer copy;
    copy.replaceWith(&payload);
    out.appendBuf(copy);
}

OutgoingFragmentA::~OutgoingFragmentA() {
    // Each memory piece holds one reference to the shared attachment bytes, and the last holder to
    // let go frees them. File pieces have no such buffer.
    if (data) RefCountedBuffer::release(data);
}

// The bytes are fetched before anything is appended, so a failed read leaves out unchanged and is
// signalled through *failed.
void OutgoingFragmentA::writeTo(Buffer& out, PumpSession* session, int* failed) {
    const uint32_t index = getU32(attachmentHeader + 4);
    std::vector<uint8_t> block;
    const uint8_t* bytes = nullptr;
    if (file) {
        block.resize(pieceLength);
        // Bytes 16 to 19 of the descriptor hold the first block of the range, while index counts
        // from the start of that range. With first block 10, piece 3 reads block 13. A piece of
        // length 0 reads nothing.
        const int got =
            pieceLength ? file->readBlock(getU32(descriptor.data() + 16) + index, block.data()) : 0;
        if (got != int(pieceLength)) {
            if (failed) *failed = 1;
            if (session) {
                PumpErrorInfo info;
                info.reason = 7;
                info.file = file;
                info.value = got >= 0 ? -4 : got;  // a short read counts as a failed read
                impl(session)->reportFailure(info);
            }
            return;
        }
        bytes = block.data();
    } else if (pieceLength) {
        // The offset uses the nominal size because the last piece may be shorter. For 2500 bytes
        // in pieces of 1000, piece 2 has length 500 but starts at 2000, not at 1000.
        const uint64_t offset = uint64_t(index) * nominalPieceSize;
        bytes = data ? static_cast<const uint8_t*>(data->buf.pullup(SIZE_MAX)) : nullptr;
        if (!bytes || offset + pieceLength > data->buf.getLength()) {
            if (failed) *failed = 1;
            return;
        }
        bytes += offset;
    }
    // Pieces carry their numbers in every case, which is why buildFragments sizes them with
    // numbers set to true.
    writeCommonHeader(out, Header0::kHasFragmentNumbers, pieceLength);
    out.append(attachmentHeader, kAttachmentHeaderBytes);
    out.append(descriptor.data(), descriptor.size());
    if (pieceLength) out.append(bytes, pieceLength);
}

void FragmentList::pushBack(Fragment* f) { Networking::linkAtTail(head, tail, f, &Fragment::prev); }

// Detaches the first fragment and hands it to the caller, who must delete it or put it on another
// list. Returns null when the list is empty.
Fragment* FragmentList::popFront() {
    Fragment* f = head;
    if (!f) return nullptr;
    head = f->next;
    if (head)
        head->prev = nullptr;
    else
        tail = nullptr;
    // Both links are cleared so that the fragment carries no pointers into the old list when
    // buildFragments pushes it onto the next one.
    f->next = f->prev = nullptr;
    return f;
}

void FragmentList::clear() {
    while (Fragment* f = popFront()) delete f;
}

size_t FragmentList::count() const {
    size_t n = 0;
    for (Fragment* f = head; f; f = f->next) ++n;
    return n;
}

// A piece of attachment `id` numbered `number` in the message: header i of count, size bytes in all.
static OutgoingFragmentA* newPiece(const Message& message, uint32_t number, uint32_t id, uint32_t i,
                                   uint32_t count, uint64_t size) {
    // The attachment header holds the ID at byte 0, the piece index at 4, the piece count at 8,
    // the whole size at 12 and the flags at 20. The fragment total and the wire size are still
    // unknown here; buildFragments fills them in at the end.
    auto* piece = new OutgoingFragmentA;
    piece->id = message.id;
    piece->code = uint32_t(message.code);
    piece->priority = uint32_t(message.priority);
    piece->number = number;
    putU32(piece->attachmentHeader, id);
    putU32(piece->attachmentHeader + 4, i);
    putU32(piece->attachmentHeader + 8, count);
    putU64(piece->attachmentHeader + 12, size);
    return piece;
}

// One piece per block of the attachment's range, each with its own copy of the descriptor.
static bool planFilePieces(Message& message, AttachmentRecord& r, uint32_t& number, FragmentList& pieces) {
    AssetFile* file = r.file.get();
    // A missing file and a block size of 0xFFFFFFFF are both refused before any piece is made, and
    // buildFragments reports the file as not open.
    if (!file || file->getBlockSize() == 0xFFFFFFFFu) return false;
    const uint32_t b = file->getBlockSize(), n = file->blockCount();
    const uint32_t s = r.blockCount ? r.startBlock : 0, c = r.blockCount;
    // The last block of the file may be short, so it counts with its own size when the range
    // reaches the file's end. With 256-byte blocks, 5 blocks, a last block of 100 and the range 2
    // to 4, the size is 2 * 256 + 100 = 612.
    const uint64_t size = c ? uint64_t(c - 1) * b + (s + c == n ? file->getLastBlockSize() : b) : 0;
    const char* name = file->getSpecificPath() ? file->getSpecificPath() : "";
    // The name is cut to 255 bytes because its length is stored in a single byte.
    const size_t nameLength = std::min<size_t>(std::strlen(name), 255), hintLength = r.hint2.getLength();
    std::vector<uint8_t> descriptor(kFileDescriptorBytes + nameLength + hintLength);
    // Descriptor layout: file size at 0, modification time at 8, first block at 16, block count at
    // 20, hint1 at 24, block size at 28, flag at 32, name length at 33, hint length at 34 and 35,
    // then name and hint. The receiving functions read the same offsets.
    putU64(descriptor.data(), file->stat().size);
    putU64(descriptor.data() + 8, uint64_t(file->stat().modTime));
    putU32(descriptor.data() + 16, s);
    putU32(descriptor.data() + 20, c);
    putU32(descriptor.data() + 24, r.hint1);
    putU32(descriptor.data() + 28, b);
    descriptor[32] = r.fileFlags & 1;
    descriptor[33] = uint8_t(nameLength);
    descriptor[34] = uint8_t(hintLength);
    descriptor[35] = uint8_t(hintLength >> 8);
    std::memcpy(descriptor.data() + kFileDescriptorBytes, name, nameLength);
    if (hintLength)
        std::memcpy(descriptor.data() + kFileDescriptorBytes + nameLength, r.hint2.pullup(SIZE_MAX),
                    hintLength);
    const uint32_t count = c ? c : 1;
    for (uint32_t i = 0; i < count; ++i) {
        auto* piece = newPiece(message, number++, r.id, i, count, size);
        piece->attachmentHeader[20] = kAttachmentFlagFile;
        // Only the piece that holds the file's final block takes the last block size. For blocks 2
        // to 4 of 5, i = 2 gives 2 + 2 + 1 = 5 and so the short length.
        piece->pieceLength = c == 0 ? 0 : (s + i + 1 == n ? file->getLastBlockSize() : b);
        piece->nominalPieceSize = b;
        piece->file = r.file;
        piece->descriptor = descriptor;
        pieces.pushBack(piece);
    }
    return true;
}

// Takes the payload, the memory attachments' data and the extension's wait list out of their
// owners, so the message no longer holds them afterwards. On an error nothing has been added to
// out. An err that is already set makes the call return false at once.
mvbool buildFragments(Err& err, Message& message, uint32_t attachmentPieceBytes, FragmentList& out,
                      SendOptionsExtension* extension) {
    if (err.isError()) return false;
    MessagePrivate* p = message.privatePart();
    Buffer payload;
    // The flag decides where the payload comes from: serialized anew from the message when set,
    // otherwise the stored bytes.
    if (message.flags & Message::MF_Deserialized) {
        message.serializePayload(err, payload);
        if (err.isError()) return false;
        message.flags &= ~uint32_t(Message::MF_Deserialized);
    } else {
        payload.moveAssign(&p->payload);
    }
    const uint32_t pieceBytes = attachmentPieceBytes ? attachmentPieceBytes : kDefaultAttachmentPieceBytes;

    // Pieces first, numbered from 1 attachment after attachment; fragment 0 then learns the total.
    FragmentList pieces;
    uint32_t number = 1;
    for (AttachmentRecord* r = p->head; r; r = r->next) {
        if (r->kind & 1) {
            if (!planFilePieces(message, *r, number, pieces)) {
                MV_SET_ERROR(err, ErrCode::kInvalidArgument, "the file of attachment %u is not open", r->id);
                return false;
            }
            continue;
        }
        // The size must be read before the data is moved into the shared buffer below.
        const uint64_t size = r->data.getLength();
        // Rounds up, so 2500 bytes in pieces of 1000 give 3499 / 1000 = 3. An empty attachment
        // still gets one piece of length 0, the single zero-length form storeMemoryPiece accepts.
        const uint32_t count = size ? uint32_t((size + pieceBytes - 1) / pieceBytes) : 1;
        RefCountedBuffer* shared = RefCountedBuffer::New();
        shared->buf.moveAssign(&r->data);
        for (uint32_t i = 0; i < count; ++i) {
            auto* piece = newPiece(message, number++, r->id, i, count, size);
            // The last piece takes what is left: for 2500 bytes and pieces of 1000, piece 2 gets
            // 2500 - 2000 = 500.
            piece->pieceLength = uint32_t(i + 1 < count ? pieceBytes : size - uint64_t(i) * pieceBytes);
            piece->nominalPieceSize = pieceBytes;
            // The reference is added before the piece stores the pointer, since the piece's
            // destructor releases one.
            shared->addRefCount(1);
            piece->data = shared;
            pieces.pushBack(piece);
        }
        // Drops this function's own reference; from here on the pieces alone keep the buffer
        // alive.
        RefCountedBuffer::release(shared);
    }

    auto* f0 = new OutgoingFragment0;
    f0->id = message.id;
    f0->code = uint32_t(message.code);
    f0->priority = uint32_t(message.priority);
    // After the loop number is one past the last piece, which is also the count including fragment
    // 0. Attachments of three pieces and one piece use numbers 1 to 4, and the total is 5.
    f0->total = number;
    f0->payload.moveAssign(&payload);
    f0->endsConversation = (message.flags & Message::MF_EndsTheConversation) ? 1 : 0;
    // A nonzero kind needs the block even when the wait list is empty.
    if (extension && (!extension->waitList.empty() || extension->specialKind)) {
        f0->hasWaitBlock = true;
        f0->waitList.swap(extension->waitList);
        extension->waitList.clear();
        f0->waitKind = extension->specialKind;
    }
    f0->computeWireSize();
    const uint32_t lowLatency = extension ? extension->lowLatency : 0;
    f0->lowLatency = lowLatency;
    out.pushBack(f0);
    // Moves the pieces behind fragment 0 in number order, filling in what depended on the final
    // count.
    while (Fragment* f = pieces.popFront()) {
        auto* piece = static_cast<OutgoingFragmentA*>(f);
        piece->total = number;
        piece->lowLatency = lowLatency;
        // commonHeaderBytes already includes the piece's payload, so only the attachment header
        // and the descriptor are added.
        piece->wireSize = commonHeaderBytes(*piece, true, piece->pieceLength) + kAttachmentHeaderBytes +
                          uint32_t(piece->descriptor.size());
        out.pushBack(piece);
    }
    return true;
}

// The caller owns the returned fragment. The wire size is computed last because it depends on the
// payload.
static OutgoingFragment0* makeSystemFragment(uint32_t code, uint32_t priority, const void* payload,
                                             size_t length) {
    auto* f = new OutgoingFragment0;
    f->code = code;
    f->priority = priority;
    f->payload.append(payload, length);
    f->computeWireSize();
    return f;
}

OutgoingFragment0* makeConnectionAcceptedFragment(uint64_t sessionId, uint32_t flags) {
    uint8_t payload[12];
    putU64(payload, sessionId);
    putU32(payload + 8, flags);
    return makeSystemFragment(1, 5, payload, sizeof payload);
}

OutgoingFragment0* makePingFragment() { return makeSystemFragment(2, 5, nullptr, 0); }

OutgoingFragment0* makeCancelFragment(uint32_t priority, MessageFullID cancelled) {
    uint8_t payload[4];
    // Sends only the high ID word with its top three bits cleared, so a high word of 0xC0000005 is
    // sent as 5.
    putU32(payload, uint32_t(cancelled >> 32) & 0x1FFFFFFF);
    return makeSystemFragment(3, priority, payload, sizeof payload);
}

OutgoingFragment0* makeEndOfSessionAckFragment() { return makeSystemFragment(4, 5, nullptr, 0); }

// ---- Received fragments

mvbool FragmentHeader::parse(IncomingChunk& c) {
    chunk = &c;
    // Stays -1 until every check has passed. A consume call that gets it cast to 64 bits asks for
    // far more than a chunk can hold and fails.
    payloadLength = -1;
    if (c.err.isError()) return false;
    if (!consumeU32(c, &header0)) return false;
    if (!(header0 & Header0::kAlwaysSet)) return FRAGMENT_ERROR(c, "header0 high-order bit must always be 1");
    if (header0 & Header0::kReservedMask)
        return FRAGMENT_ERROR(c, "header0 contains unsupported/unrecognized flags");
    priority = header0 & Header0::kPriorityMask;
    id = 0;
    if (!(header0 & Header0::kNoMessageId)) {
        // The header and both ID words must fit, whether or not the low word is sent.
        if (c.remaining() < 8) return FRAGMENT_ERROR(c, "Unexpected end of chunk (not enough bytes)");
        uint32_t high = 0, low = 0;
        consumeU32(c, &high);
        // Bit 30 of the high word tells whether a low word follows.
        if (high & (1u << 30)) consumeU32(c, &low);
        id = uint64_t(high) << 32 | low;
        if (!(id & kIdAlwaysSet)) {
            // Steps over the unread low word so that the remaining count in the diagnostic is the
            // same for both ID forms.
            if (!(high & (1u << 30))) c.pos += 4;
            return FRAGMENT_ERROR(c, "Message ID was malformed");
        }
    }
    if (!consumeU32(c, &code)) return false;
    if (code == 0) return FRAGMENT_ERROR(c, "Unexpected message code 0");
    // Defaults for a header without numbers, the form a single-fragment message is sent in.
    number = 0;
    total = 1;
    if (header0 & Header0::kHasFragmentNumbers) {
        if (!consumeU32(c, &number) || !consumeU32(c, &total)) return false;
        // This also refuses a total of 0, since no number is below it.
        if (number >= total)
            return FRAGMENT_ERROR(c, "Unexpected fragNumber=%u out of fragTotalCount %u", number, total);
    }
    const uint32_t widthBits = header0 & Header0::kLengthWidthMask;
    const uint32_t widthBytes = widthBits == 0x80 ? 1 : widthBits == 0x100 ? 2 : widthBits ? 4 : 0;
    uint32_t length = 0;
    if (widthBytes) {
        const uint8_t* p = consume(c, widthBytes);
        if (!p) return false;
        for (uint32_t i = 0; i < widthBytes; ++i) length |= uint32_t(p[i]) << (8 * i);
        // Accepts only the narrowest width: a length of 200 sent in two bytes is refused, as is a
        // length of 0 sent in any field.
        if (lengthWidth(length).bytes != widthBytes) return FRAGMENT_ERROR(c, nullptr);
    }
    // Only fragment 0 of a message with a conversation ID may end the conversation.
    if ((header0 & Header0::kEndsConversation) &&
        (!(header0 & Header0::kFragment0) || !(id & kIdConversation)))
        return FRAGMENT_ERROR(c, "Conversation end flag was set on an incompatible fragment");
    payloadLength = length;
    return true;
}

void beginIncomingMessage(Message& message, const FragmentHeader& header) {
    // A nonzero state keeps applyChunkToMessage from starting the same message again.
    message.deliveryState.store(1);
    message.id = header.id;
    message.priority = int32_t(header.priority);
    message.code = int32_t(header.code);
    // The counter is signed. Without the limit a total of 0x80000000 would turn negative, and
    // applyAttachmentFragment would take it as too many fragments.
    message.privatePart()->fragmentsExpected = int32_t(std::min<uint32_t>(header.total, INT32_MAX));
}

// A bad wait block still returns kFragmentApplied; the error sits in the chunk, which ends the
// loop in applyChunkToMessage and makes that function return kFragmentFatal.
int applyHeaderFragment(FragmentHeader& header, Message& message, PumpSession*) {
    IncomingChunk& c = *header.chunk;
    MessagePrivate* p = message.privatePart();
    // With the flag clear, buildFragments would use the stored payload bytes rather than serialize
    // the message.
    message.flags &= ~uint32_t(Message::MF_Deserialized);
    if (header.header0 & Header0::kEndsConversation) message.flags |= Message::MF_EndsTheConversation;
    if (header.header0 & Header0::kWaitBlock) {
        const uint8_t* kind = consume(c, 1);
        uint32_t n = 0;
        if (!kind || !consumeU32(c, &n)) return kFragmentApplied;
        // The multiplication is done in 64 bits: a count of 0x40000001 asks for 4294967300 bytes
        // instead of wrapping to 4. The whole list must be present before the first entry is
        // added.
        const uint8_t* numbers = consume(c, uint64_t(n) * 4);
        if (!numbers) return kFragmentApplied;
        for (uint32_t i = 0; i < n; ++i) p->waitList.push_back(getU32(numbers + 4 * i));
        if (*kind == 1)
            message.flags |= Message::MF_Barrier;
        else if (*kind == 2)
            message.flags |= Message::MF_Barrier | Message::MF_EndOfSession;
        else if (*kind != 0) {
            FRAGMENT_ERROR(c, "Received invalid barrierType=%u", unsigned(*kind));
            return kFragmentApplied;
        }
    }
    const uint8_t* payload = consume(c, uint64_t(header.payloadLength));
    if (!payload) return kFragmentFatal;
    p->payload.append(payload, size_t(header.payloadLength));
    return kFragmentApplied;
}

namespace {

// Places one memory piece. A peer chooses every number here, so each piece must agree with the
// size, count and piece length the first pieces fixed, and must land inside the buffer.
bool storeMemoryPiece(IncomingChunk& c, AttachmentRecord& r, uint32_t index, uint32_t count, uint64_t size,
                      const uint8_t* bytes, uint32_t length) {
    // An empty attachment needs no buffer, so it returns before the record is marked as receiving.
    if (length == 0) {
        if (index == 0 && count == 1 && size == 0) return true;
        return FRAGMENT_ERROR(c, "Attachment payload of size 0 only acceptable for frag 0 of 1");
    }
    // The first piece to arrive, whichever index it has, fixes the size and count. The limit is
    // tested before the buffer is allocated, so an oversized announcement costs no memory.
    if (!r.receiving) {
        if (size > maxReceivedAttachmentBytes()) return FRAGMENT_ERROR(c, nullptr);
        r.announcedSize = size;
        r.pieceCount = count;
        r.receiving = true;
        if (!r.data.expandToContiguousBlock(size_t(size))) return FRAGMENT_ERROR(c, nullptr);
    }
    // Also ensures that size - length below cannot wrap under zero.
    if (size != r.announcedSize || count != r.pieceCount || length > size) return FRAGMENT_ERROR(c, nullptr);
    const bool last = index + 1 == count;
    uint64_t offset;
    // The last piece is placed from the end, so it can arrive before the common piece length is
    // known: size 2500 and length 500 give offset 2000.
    if (last) {
        if (r.lastPieceLength && r.lastPieceLength != length) return FRAGMENT_ERROR(c, nullptr);
        r.lastPieceLength = length;
        offset = size - length;
    } else {
        // Zero means that no such piece has arrived yet; zero-length pieces returned earlier, so
        // it cannot be a real length.
        if (r.pieceLength && r.pieceLength != length) return FRAGMENT_ERROR(c, nullptr);
        r.pieceLength = length;
        offset = uint64_t(index) * length;
        if (offset + length > size) return FRAGMENT_ERROR(c, nullptr);
    }
    // Once both lengths are known the pieces must tile the attachment exactly.
    if (r.pieceLength && r.lastPieceLength &&
        (uint64_t(count - 1) * r.pieceLength + r.lastPieceLength != size ||
         r.lastPieceLength > r.pieceLength))
        return FRAGMENT_ERROR(c, nullptr);
    // With a single piece pieceLength stays 0 and the tiling check above does not run, so the full
    // size is checked here.
    if (count == 1 && length != size) return FRAGMENT_ERROR(c, nullptr);
    auto* target = static_cast<uint8_t*>(r.data.pullup(SIZE_MAX));
    if (!target || offset + length > r.data.getLength()) return FRAGMENT_ERROR(c, nullptr);
    std::memcpy(target + offset, bytes, length);
    return true;
}

}  // namespace

// Finds the file record of a piece or makes one through the session's incoming-file callback.
static AttachmentRecord* findOrCreateFileRecord(FragmentHeader& header, Message& message,
                                                PumpSession* session, uint32_t attachmentId,
                                                const uint8_t* descriptor, const uint8_t* name,
                                                uint32_t nameLength, const uint8_t* hint,
                                                uint32_t hintLength) {
    IncomingChunk& c = *header.chunk;
    MessagePrivate* p = message.privatePart();
    // Each piece repeats the whole descriptor. The first one creates the record, and later ones
    // must match it byte for byte.
    if (AttachmentRecord* r = p->find(attachmentId)) {
        if (!(r->kind & 1)) {
            FRAGMENT_ERROR(c, "Attachment %u: previosly knew isFile=%d, this fragment says %d", attachmentId,
                           0, 1);
            return nullptr;
        }
        const bool same = std::memcmp(r->descriptor, descriptor, kFileDescriptorBytes) == 0 &&
                          r->name.size() == nameLength &&
                          std::memcmp(r->name.data(), name, nameLength) == 0 &&
                          r->hint2.getLength() == hintLength &&
                          (!hintLength || std::memcmp(r->hint2.pullup(SIZE_MAX), hint, hintLength) == 0);
        if (!same) {
            FRAGMENT_ERROR(
                c,
                "File attachment %u: mismatch between previously known descriptor and the one from this "
                "fragment",
                attachmentId);
            return nullptr;
        }
        return r;
    }
    auto incoming = session ? impl(session)->callbacks().incomingFileAttachmentCb : nullptr;
    if (!incoming) {
        // Replaces the general reason that applyAttachmentFragment set before the call.
        header.failureReason = 9;
        c.err.setError(
            ErrCode::kNotReady, __FILE__, __LINE__,
            "File-based attachment received but incomingFileAttachmentCb callback not implemented");
        return nullptr;
    }
    auto* r = new AttachmentRecord;
    r->id = attachmentId;
    r->kind = 1;
    std::memcpy(r->descriptor, descriptor, kFileDescriptorBytes);
    r->name.assign(reinterpret_cast<const char*>(name), nameLength);
    r->hint2.append(hint, hintLength);
    r->startBlock = getU32(descriptor + 16);
    r->blockCount = getU32(descriptor + 20);
    r->hint1 = getU32(descriptor + 24);
    r->fileFlags = descriptor[32] & 1;
    IncomingFileAttachmentInfo info;
    // The name and hint pointers lead into the new record, which is deleted if the callback
    // supplies no file, so the callback must not count on them after it returns.
    info.name = r->name.c_str();
    info.hint1 = r->hint1;
    info.hint2 = &r->hint2;
    info.ephemeral = r->fileFlags;
    info.messageCode = uint32_t(message.code);
    info.blockSize = getU32(descriptor + 28);
    info.modTime = int64_t(getU64(descriptor + 8));
    info.fileSize = getU64(descriptor);
    info.attachmentId = attachmentId;
    // The callback must set info.file before it returns. Setting info.complete says the content is
    // already there, so later pieces are accepted without being written.
    incoming(session, info, impl(session)->user());
    if (!info.file) {
        c.err.setError(ErrCode::kRemoteFailed, __FILE__, __LINE__,
                       "Failed to prepare for receiving attachment %s", r->name.c_str());
        delete r;
        return nullptr;
    }
    r->file = info.file;
    r->complete = info.complete;
    if (!r->complete) r->file->beginDeliveryTracking();
    // The record joins the message only now, so a refused attachment leaves nothing behind in the
    // list.
    p->append(r);
    return r;
}

// A piece range past the end of the file its receiver supplied: that transfer fails, while
// the session and its other transfers go on.
static void reportBlocksBeyondFile(PumpSession* session, AttachmentRecord& r) {
    if (!session) return;
    char detail[400];
    // The last block is start + count - 1, so blocks 4 to 6 for start 4 and count 3. The caller
    // has already refused a count of 0, which keeps the end from falling below the start.
    std::snprintf(detail, sizeof detail, "%s: blocks %u to %llu announced, the file has %u", r.name.c_str(),
                  r.startBlock, static_cast<unsigned long long>(uint64_t(r.startBlock) + r.blockCount - 1),
                  r.file->blockCount());
    PumpErrorInfo info;
    info.reason = 8;
    info.file = r.file;
    info.value = -3;
    info.text = "A file piece announces blocks the receiving file does not have";
    info.detail = detail;
    impl(session)->reportError(info);
}

// Writes one received block. Its payload must be exactly that block's size in the receiving
// file, since the block write copies the block's size from it.
static bool storeFilePiece(FragmentHeader& header, PumpSession* session, AttachmentRecord& r, uint32_t index,
                           const uint8_t* bytes, uint32_t length) {
    IncomingChunk& c = *header.chunk;
    if (r.complete) return true;
    AssetFile& file = *r.file.get();
    // Added in 64 bits so that a large start block cannot wrap round to a low, valid-looking block
    // number.
    const uint64_t block = uint64_t(r.startBlock) + index;
    if (index >= r.blockCount || block >= file.blockCount() || file.getBlockSize() == 0xFFFFFFFFu)
        return FRAGMENT_ERROR(c, nullptr);
    // Sizes come from the receiving file, not from the sender's descriptor. In a file of 5 blocks
    // of 256 bytes with a last block of 100, block 4 must bring exactly 100 bytes.
    const uint32_t expected = block + 1 == file.blockCount() ? file.getLastBlockSize() : file.getBlockSize();
    if (length != expected) return FRAGMENT_ERROR(c, nullptr);
    const int written = file.writeBlock(uint32_t(block), bytes);
    // Zero counts as a failed write too. The more specific reason replaces the general one set by
    // the caller.
    if (written <= 0) {
        header.failureReason = 8;
        if (session) {
            PumpErrorInfo info;
            info.reason = 8;
            info.file = r.file;
            info.value = written;
            impl(session)->reportFailure(info);
        }
        return FRAGMENT_ERROR(c, nullptr);
    }
    if (session) {
        PumpEventInfo info;
        info.kind = 4;
        info.code = header.code;
        info.blockNumber = uint32_t(block);
        info.file = r.file;
        impl(session)->reportEvent(info);
    }
    return true;
}

int applyAttachmentFragment(FragmentHeader& header, Message& message, PumpSession* session) {
    IncomingChunk& c = *header.chunk;
    MessagePrivate* p = message.privatePart();
    // applyChunkToMessage counts this down for every applied fragment, so zero or less means the
    // announced number has already arrived.
    if (p->fragmentsExpected <= 0) {
        FRAGMENT_ERROR(c, "Too many attachment fragments received");
        return kFragmentFatal;
    }
    const uint8_t* ah = consume(c, kAttachmentHeaderBytes);
    if (!ah) return kFragmentFatal;
    const uint32_t attachmentId = getU32(ah), index = getU32(ah + 4), count = getU32(ah + 8);
    const uint64_t size = getU64(ah + 12);
    const bool isFile = (ah[20] & kAttachmentFlagFile) != 0;
    if (attachmentId == 0 || count == 0 || index >= count) {
        FRAGMENT_ERROR(c, nullptr);
        return kFragmentFatal;
    }
    // General reason for failures from here on; the file code overwrites it when it knows a closer
    // cause.
    header.failureReason = 5;
    if (isFile) {
        if (c.remaining() < kFileDescriptorBytes) {
            FRAGMENT_ERROR(c, "Unexpected end of chunk (not enough bytes)");
            return kFragmentFatal;
        }
        const uint8_t* d = consume(c, kFileDescriptorBytes);
        const uint32_t nameLength = d[33], hintLength = uint32_t(d[34]) | uint32_t(d[35]) << 8;
        if (getU32(d + 20) == 0 || nameLength == 0) {
            FRAGMENT_ERROR(c, nullptr);
            return kFragmentFatal;
        }
        const uint8_t* name = consume(c, nameLength);
        // A hint of length 0 still yields a pointer, so null here means that the chunk ended too
        // early.
        const uint8_t* hint = name ? consume(c, hintLength) : nullptr;
        if (!hint) return kFragmentFatal;
        AttachmentRecord* r = findOrCreateFileRecord(header, message, session, attachmentId, d, name,
                                                     nameLength, hint, hintLength);
        if (!r) {
            if (c.err.isOk()) FRAGMENT_ERROR(c, nullptr);
            return kFragmentFatal;
        }
        // The payload is consumed before the range check, so a dropped piece leaves the position
        // at the start of the next fragment.
        const uint8_t* bytes = consume(c, uint64_t(header.payloadLength));
        if (!bytes) return kFragmentFatal;
        // The sum is 64 bits wide so it cannot wrap. The chunk's error stays clear on this path:
        // the piece is dropped, but the chunk itself is not at fault.
        if (!r->complete && uint64_t(r->startBlock) + r->blockCount > r->file->blockCount()) {
            reportBlocksBeyondFile(session, *r);
            return kFragmentDropped;
        }
        if (!storeFilePiece(header, session, *r, index, bytes, uint32_t(header.payloadLength)))
            return kFragmentFatal;
        return kFragmentApplied;
    }
    AttachmentRecord* r = p->find(attachmentId);
    if (r && (r->kind & 1)) {
        FRAGMENT_ERROR(c, "Attachment %u: previosly knew isFile=%d, this fragment says %d", attachmentId, 1,
                       0);
        return kFragmentFatal;
    }
    // Read before a record is created, so a truncated piece adds no empty attachment to the
    // message.
    const uint8_t* bytes = consume(c, uint64_t(header.payloadLength));
    if (!bytes) return kFragmentFatal;
    if (!r) {
        r = new AttachmentRecord;
        r->id = attachmentId;
        p->append(r);
    }
    // A first piece makes the whole attachment be allocated: it counts against the session's
    // bound on what incomplete messages hold until the message is complete.
    if (!r->receiving && session && size > 0) {
        if (!impl(session)->holdIncompleteBytes(c.err, int64_t(std::min<uint64_t>(size, INT64_MAX)))) {
            // This error did not come through FRAGMENT_ERROR, so the diagnostic is copied by hand.
            c.diagnostic = c.err.getErrMsg();
            return kFragmentFatal;
        }
        // Remembers what was charged so that endIncomingMessage can hand back the same amount.
        p->heldIncompleteBytes += size;
    }
    if (!storeMemoryPiece(c, *r, index, count, size, bytes, uint32_t(header.payloadLength)))
        return kFragmentFatal;
    return kFragmentApplied;
}

// Steps over a fragment without storing any of it, reading the same length fields as the apply
// functions so that the position lands on the next header.
mvbool skipFragment(FragmentHeader& header) {
    IncomingChunk& c = *header.chunk;
    if (header.number >= 1) {
        const uint8_t* ah = consume(c, kAttachmentHeaderBytes);
        if (!ah) return false;
        if (ah[20] & kAttachmentFlagFile) {
            const uint8_t* d = consume(c, kFileDescriptorBytes);
            if (!d) return false;
            if (d[33] == 0) return FRAGMENT_ERROR(c, nullptr);
            if (!consume(c, d[33]) || !consume(c, uint32_t(d[34]) | uint32_t(d[35]) << 8)) return false;
        }
    }
    if (header.header0 & Header0::kWaitBlock) {
        uint32_t n = 0;
        if (!consume(c, 1) || !consumeU32(c, &n)) return false;
        if (int32_t(n) >= 1 && !consume(c, uint64_t(n) * 4)) return false;
    }
    return consume(c, uint64_t(header.payloadLength)) != nullptr;
}

void endIncomingMessage(Message& message, PumpSession* session) {
    MessagePrivate* p = message.privatePart();
    // Nothing was charged, or it was already returned; resetting the amount below makes a second
    // call harmless to the session's count.
    if (!p->heldIncompleteBytes) return;
    if (session) {
        Err ignored;
        impl(session)->holdIncompleteBytes(ignored,
                                           -int64_t(std::min<uint64_t>(p->heldIncompleteBytes, INT64_MAX)));
    }
    p->heldIncompleteBytes = 0;
}

int applyChunkToMessage(IncomingChunk& chunk, Message& message, PumpSession* session) {
    MessagePrivate* p = message.privatePart();
    while (chunk.remaining() > 0 && chunk.err.isOk()) {
        FragmentHeader header;
        if (!header.parse(chunk)) return kFragmentFatal;
        // Must come before the ID comparison: the first fragment gives the message its ID, so it
        // matches by definition.
        if (message.deliveryState.load() == 0) beginIncomingMessage(message, header);
        if (header.id != message.id) {
            // Fragments of another message do not touch the expected count. The result can be
            // ignored because a failure sets the chunk's error, which ends the loop.
            skipFragment(header);
            continue;
        }
        const int status = header.number == 0 ? applyHeaderFragment(header, message, session)
                                              : applyAttachmentFragment(header, message, session);
        // A dropped or fatal fragment stops here, without being counted and with the rest of the
        // chunk left unread.
        if (status != kFragmentApplied) return status;
        // When the last expected fragment is in, the message is complete and its bytes stop
        // counting against the session's bound.
        if (--p->fragmentsExpected == 0) endIncomingMessage(message, session);
    }
    return chunk.err.isOk() ? kFragmentApplied : kFragmentFatal;
}

}  // namespace Morvek
