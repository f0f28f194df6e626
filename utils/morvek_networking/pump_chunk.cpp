/*
 * Frames message fragments into chunks for the wire and reads chunk headers back. On the way out,
 * prepareOutgoingChunk pops fragments from the highest non-empty priority list, writes them into
 * one payload, notes in SentChunkRecords which messages started there, and puts the header in
 * front last, because length and MD5 depend on the finished payload. On the way in, the two header
 * readers share their steps but differ in whether they consume bytes. OutgoingQueues takes no
 * lock, so callers must serialize access to it, while SentChunkRecords has its own mutex.
 */
#include "utils/morvek_networking/include/morvek_networking_private/pump_chunk_private.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "utils/morvek_networking/include/morvek_networking/certificates.h"
#include "utils/morvek_networking/include/morvek_networking_private/pump_private.h"

namespace Morvek {

namespace {

// Starts at the last byte, the most significant one, so the bytes 0x34 0x12 give 0x1234 whatever
// the host's byte order.
uint64_t readLittleEndian(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

void writeLittleEndian(uint8_t* p, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i, v >>= 8) p[i] = uint8_t(v);
}

}  // namespace

// With id, secret and checksum all present the header is 8 + 8 + 16 = 32 bytes longer than the
// minimum.
uint32_t ChunkHeader::headerBytes() const {
    return kChunkHeaderMinBytes + ((flags & kChunkHasId) ? 8 : 0) + ((flags & kChunkHasSecret) ? 8 : 0) +
           ((flags & kChunkHasChecksum) ? 16 : 0);
}

// A chunk without a checksum passes, so a caller that requires one must test the flag itself. The
// payload must hold payloadLength readable bytes.
bool ChunkHeader::checksumMatches(const uint8_t* payload) const {
    if (!(flags & kChunkHasChecksum)) return true;
    uint8_t digest[OpenSSL::HashMD5::kDigestSize];
    OpenSSL::HashMD5::calculate(payload, payloadLength, digest);
    return std::memcmp(digest, checksum, sizeof digest) == 0;
}

std::string ChunkHeader::describe() const {
    char text[160];
    std::snprintf(text, sizeof text, "chunk flags=0x%02x length=%u id=%llu secret=%s%s", flags, payloadLength,
                  static_cast<unsigned long long>(chunkId), (flags & kChunkHasSecret) ? "****" : "none",
                  (flags & kChunkHasChecksum) ? " md5" : "");
    return text;
}

namespace {

// The magic, flags and length are at hand: reads the rest of the header's fields.
void readHeaderFields(const uint8_t* bytes, ChunkHeader& h) {
    // The optional fields have no fixed offsets: p moves past just those present, in the order
    // writeChunkHeader lays them down.
    const uint8_t* p = bytes + kChunkHeaderMinBytes;
    if (h.flags & kChunkHasId) h.chunkId = readLittleEndian(p, 8), p += 8;
    if (h.flags & kChunkHasSecret) h.secretId = readLittleEndian(p, 8), p += 8;
    if (h.flags & kChunkHasChecksum) std::memcpy(h.checksum, p, sizeof h.checksum);
}

// Incomplete or malformed, or complete with the header's size in size.
ChunkRead readHeaderStart(const uint8_t* start, size_t length, ChunkHeader& h, uint32_t& size) {
    if (start[0] != kChunkMagic) return ChunkRead::Malformed;
    h.flags = start[1];
    h.payloadLength = uint32_t(readLittleEndian(start + 2, 4));
    size = h.headerBytes();
    // Subtracting after length < size is ruled out cannot wrap, whereas size + payloadLength could
    // overflow 32 bits.
    if (length < size || length - size < h.payloadLength) return ChunkRead::Incomplete;
    return ChunkRead::Complete;
}

}  // namespace

// The caller's header is assigned on Complete alone and keeps its old value otherwise. No bytes
// are consumed.
ChunkRead parseChunkHeader(const uint8_t* bytes, size_t length, ChunkHeader& header) {
    if (length < kChunkHeaderMinBytes) return ChunkRead::Incomplete;
    ChunkHeader h;
    uint32_t size = 0;
    const ChunkRead read = readHeaderStart(bytes, length, h, size);
    if (read != ChunkRead::Complete) return read;
    readHeaderFields(bytes, h);
    header = h;
    return read;
}

// Once the whole chunk has arrived, removes the header from the buffer and leaves the payload at
// its front. Until then nothing is drained, so the call can be repeated when more data comes.
ChunkRead readChunkHeader(Buffer& in, ChunkHeader& header) {
    const size_t length = in.getLength();
    if (length < kChunkHeaderMinBytes) return ChunkRead::Incomplete;
    ChunkHeader h;
    uint32_t size = 0;
    const ChunkRead read =
        readHeaderStart(static_cast<const uint8_t*>(in.pullup(kChunkHeaderMinBytes)), length, h, size);
    if (read != ChunkRead::Complete) return read;
    // A second pullup is needed because the first one asked for the minimum bytes alone, and the
    // optional fields may lie in a later segment.
    readHeaderFields(static_cast<const uint8_t*>(in.pullup(size)), h);
    header = h;
    in.drain(size);
    return read;
}

void writeChunkHeader(Buffer& payload, uint64_t chunkId, uint64_t secretId, bool checksums) {
    const size_t length = payload.getLength();
    uint8_t header[kChunkHeaderMaxBytes];
    header[0] = kChunkMagic;
    uint8_t flags = 0;
    writeLittleEndian(header + 2, length, 4);
    uint8_t* p = header + kChunkHeaderMinBytes;
    // An id of zero means none: the field is left out and its flag stays clear.
    if (chunkId) flags |= kChunkHasId, writeLittleEndian(p, chunkId, 8), p += 8;
    if (secretId) flags |= kChunkHasSecret, writeLittleEndian(p, secretId, 8), p += 8;
    if (checksums && length) {
        flags |= kChunkHasChecksum;
        OpenSSL::HashMD5::calculate(static_cast<const unsigned char*>(payload.pullup(length)),
                                    unsigned(length), p);
        p += OpenSSL::HashMD5::kDigestSize;
    }
    header[1] = flags;
    payload.prepend(header, size_t(p - header));
}

// Outgoing queues.

uint32_t OutgoingQueues::slot(uint32_t priority) { return std::clamp<uint32_t>(priority, 1, 5) - 1; }

// The fragment must be on list s, since that list's head or tail may be rewritten. It is not freed
// here.
void OutgoingQueues::unlink(uint32_t s, Fragment* f) {
    FragmentList& list = m_lists[s];
    (f->prev ? f->prev->next : list.head) = f->next;
    (f->next ? f->next->prev : list.tail) = f->prev;
    f->next = f->prev = nullptr;
}

// With promote set, the nearest non-empty list below gives its oldest fragment to the list just
// above it, so low priorities are not starved. Queueing at priority 4 while list 3 is empty and
// list 2 is not moves one fragment from 2 to 3. Its own priority field stays as it was.
void OutgoingQueues::queue(Fragment* f, bool promote) {
    const uint32_t s = slot(f->priority);
    m_lists[s].pushBack(f);
    if (!promote) return;
    for (int below = int(s) - 1; below >= 0; --below) {
        if (Fragment* climber = m_lists[below].popFront()) {
            m_lists[below + 1].pushBack(climber);
            return;
        }
    }
}

// Scans in the same order as popHead, so prepareOutgoingChunk can inspect a fragment here and then
// pop that very one.
Fragment* OutgoingQueues::head() const {
    for (int s = 4; s >= 0; --s)
        if (m_lists[s].head) return m_lists[s].head;
    return nullptr;
}

Fragment* OutgoingQueues::popHead() {
    for (int s = 4; s >= 0; --s)
        if (m_lists[s].head) return m_lists[s].popFront();
    return nullptr;
}

size_t OutgoingQueues::count(uint32_t priority) const { return m_lists[slot(priority)].count(); }

// Returns one entry per message with the highest list a removed fragment was on, which after a
// climb can exceed the fragment's own priority. A pick that returns false throughout turns this
// into a plain walk over the queues.
std::vector<std::pair<MessageFullID, uint32_t>> OutgoingQueues::removeIf(
    const std::function<bool(const Fragment&)>& pick) {
    std::vector<std::pair<MessageFullID, uint32_t>> removed;
    for (uint32_t s = 0; s < 5; ++s) {
        for (Fragment* f = m_lists[s].head; f;) {
            Fragment* next = f->next;
            if (pick(*f)) {
                auto it = std::find_if(removed.begin(), removed.end(),
                                       [&](const auto& r) { return r.first == f->id; });
                if (it == removed.end())
                    removed.emplace_back(f->id, s + 1);
                else
                    it->second = std::max(it->second, s + 1);
                unlink(s, f);
                delete f;
            }
            f = next;
        }
    }
    return removed;
}

void OutgoingQueues::clear() {
    for (FragmentList& list : m_lists) list.clear();
}

// Sent chunks.

void SentChunkRecords::add(uint64_t chunkId, std::vector<uint32_t> numbers) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_records.push_back({chunkId, std::move(numbers)});
}

// Returns false for an id that is unknown or was already acknowledged.
bool SentChunkRecords::acknowledge(uint64_t chunkId) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = std::find_if(m_records.begin(), m_records.end(),
                           [&](const Record& r) { return r.chunkId == chunkId; });
    if (it == m_records.end()) return false;
    m_records.erase(it);
    return true;
}

void SentChunkRecords::appendNumbers(std::vector<uint32_t>& out) const {
    std::lock_guard<std::mutex> guard(m_lock);
    for (const Record& r : m_records) out.insert(out.end(), r.numbers.begin(), r.numbers.end());
}

size_t SentChunkRecords::count() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_records.size();
}

void SentChunkRecords::clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_records.clear();
}

// Packing.

namespace {

bool isFirstOfFreestandingApplicationMessage(const Fragment& f) {
    return f.number == 0 && f.code >= 64 && !isConversationMessage(f.id);
}

// Takes ownership of the fragment and deletes it on failure too, so the message number has to be
// read first.
bool writeOne(Fragment* f, Buffer& payload, PumpSession* session, std::vector<uint32_t>& numbers) {
    int failed = 0;
    f->writeTo(payload, session, &failed);
    if (!failed && isFirstOfFreestandingApplicationMessage(*f)) numbers.push_back(messageNumber(f->id));
    delete f;
    return failed == 0;
}

}  // namespace

// Returns false when nothing is queued or a fragment fails to write; in the latter case the
// payload may be partly filled, with no header and no record.
bool prepareOutgoingChunk(Buffer& payload, uint64_t chunkId, OutgoingQueues& queues,
                          const ChunkSettings& settings, SentChunkRecords& sent, PumpSession* session,
                          bool* morePending) {
    if (morePending) *morePending = false;
    Fragment* first = queues.popHead();
    if (!first) return false;
    bool lowLatency = first->lowLatency != 0;
    std::vector<uint32_t> numbers;
    // The first fragment goes whatever its size, so that a large one is never stuck.
    bool ok = writeOne(first, payload, session, numbers);
    while (ok && payload.getLength() < settings.maxChunkBytes) {
        Fragment* next = queues.head();
        if (!next) break;
        // The loop condition keeps this subtraction from wrapping. With a limit of 1000 and 900
        // bytes written, a fragment of 120 stays queued for a later chunk.
        if (next->wireSize > settings.maxChunkBytes - payload.getLength()) {
            if (morePending) *morePending = true;
            break;
        }
        // Once a low-latency fragment is aboard, an ordinary one no longer joins and delays it; a
        // low-latency one may still join ordinary ones.
        if (lowLatency && !next->lowLatency) break;
        lowLatency = lowLatency || next->lowLatency;
        ok = writeOne(queues.popHead(), payload, session, numbers);
    }
    if (!ok) return false;
    // Recorded even when numbers is empty, so that acknowledge still finds the chunk.
    sent.add(chunkId, std::move(numbers));
    writeChunkHeader(payload, chunkId, settings.secretId, settings.checksums);
    return true;
}

}  // namespace Morvek
