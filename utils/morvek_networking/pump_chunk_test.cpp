// Chunks: their header, the outgoing queues and their promotion, the packing of fragments into
// chunks, the cancelled ring and the records of sent chunks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "utils/morvek_networking/include/morvek_networking_private/fragment_private.h"
#include "utils/morvek_networking/include/morvek_networking_private/pump_chunk_private.h"
#include "utils/morvek_networking/include/morvek_networking_private/pump_private.h"

namespace Morvek {
namespace {

// The number takes the bits from 32 up, beside the bit pattern every ID carries: number 1 gives
// kIdAlwaysSet | 0x100000000.
MessageFullID freestandingId(uint32_t number) { return kIdAlwaysSet | (uint64_t(number) << 32); }

// An application message's only fragment: code, priority, number and payload size.
OutgoingFragment0* appFragment(uint32_t number, uint32_t priority, size_t payloadBytes, uint32_t code = 100,
                               uint32_t lowLatency = 0) {
    auto* f = new OutgoingFragment0;
    f->code = code;
    f->priority = priority;
    f->id = freestandingId(number);
    f->lowLatency = lowLatency;
    const std::string payload(payloadBytes, 'p');
    f->payload.append(payload.data(), payload.size());
    // Comes last, when the payload is in, because the packing goes by this size.
    f->computeWireSize();
    return f;
}

// Copies the bytes and takes nothing out of the buffer, so a test can still read the same chunk
// with readChunkHeader afterwards.
std::vector<uint8_t> bytesOf(Buffer& b) {
    const size_t n = b.getLength();
    const auto* p = static_cast<const uint8_t*>(b.pullup(n));
    return std::vector<uint8_t>(p, p + n);
}

// The message numbers in one queue, front to back, as the sender would take them.
std::vector<uint32_t> drainNumbers(OutgoingQueues& queues) {
    // popHead goes on from the highest priority to the lower ones until all queues are empty. A
    // popped fragment belongs to the caller, hence the delete.
    std::vector<uint32_t> numbers;
    while (Fragment* f = queues.popHead()) {
        numbers.push_back(messageNumber(f->id));
        delete f;
    }
    return numbers;
}

TEST(PumpChunk, TheHeaderCarriesEachFieldOnlyWithItsFlag) {
    struct Case {
        uint64_t chunkId;
        uint64_t secretId;
        bool checksums;
        const char* payload;
        uint8_t flags;
        uint32_t headerBytes;
    };
    // The fixed part is 6 bytes; the chunk ID (flag 4) and the secret (flag 2) add 8 each and the
    // checksum (flag 1) adds 16. With all three that makes 6 + 8 + 8 + 16 = 38, and without the
    // checksum 22.
    const Case cases[] = {
        {0, 0, false, "abc", 0x00, 6},
        {7, 0, false, "abc", 0x04, 14},
        {0, 0x1122334455667788ull, false, "abc", 0x02, 14},
        {1, 0x1122334455667788ull, true, "abc", 0x07, 38},
        // An empty payload goes without checksum even when checksums are in use.
        {1, 9, true, "", 0x06, 22},
    };
    for (const Case& c : cases) {
        Buffer chunk;
        chunk.append(c.payload, std::strlen(c.payload));
        writeChunkHeader(chunk, c.chunkId, c.secretId, c.checksums);
        const std::vector<uint8_t> bytes = bytesOf(chunk);
        ASSERT_EQ(bytes.size(), c.headerBytes + std::strlen(c.payload)) << c.headerBytes;
        EXPECT_EQ(bytes[0], kChunkMagic);
        EXPECT_EQ(bytes[1], c.flags);
        // The length field takes bytes 2 to 5, lowest first, so for these short payloads the first
        // of them holds the whole value.
        EXPECT_EQ(bytes[2], std::strlen(c.payload));
        ChunkHeader header;
        ASSERT_EQ(parseChunkHeader(bytes.data(), bytes.size(), header), ChunkRead::Complete);
        EXPECT_EQ(header.chunkId, c.chunkId);
        EXPECT_EQ(header.secretId, c.secretId);
        EXPECT_EQ(header.headerBytes(), c.headerBytes);
        // Also expected to hold for the cases without a checksum: a header that carries none has
        // nothing to contradict.
        EXPECT_TRUE(header.checksumMatches(bytes.data() + c.headerBytes));
        // parseChunkHeader only looks at the bytes, while readChunkHeader also takes the header
        // off the buffer, which leaves just the payload.
        ASSERT_EQ(readChunkHeader(chunk, header), ChunkRead::Complete);
        EXPECT_EQ(chunk.getLength(), std::strlen(c.payload)) << "the payload stays";
        // Traces never show the secret.
        if (c.secretId) {
            EXPECT_EQ(header.describe().find(std::to_string(c.secretId)), std::string::npos);
        }
    }
    // Little-endian fields: the chunk ID 0x0102 is 02 01 00 ...
    Buffer chunk;
    writeChunkHeader(chunk, 0x0102, 0, false);
    const std::vector<uint8_t> bytes = bytesOf(chunk);
    // The first 6 bytes are the fixed part. With an empty payload and neither secret nor checksum,
    // exactly the 8 bytes of the ID follow.
    EXPECT_EQ((std::vector<uint8_t>(bytes.begin() + 6, bytes.end())),
              (std::vector<uint8_t>{0x02, 0x01, 0, 0, 0, 0, 0, 0}));
}

TEST(PumpChunk, AHeaderIsIncompleteUntilItsPayloadIsInAndMalformedWithoutItsMagic) {
    struct Case {
        std::vector<uint8_t> bytes;
        ChunkRead expected;
    };
    // Five bytes are one short of the fixed part. With flag 4 set, 8 more bytes must follow, so 13
    // bytes are still incomplete and 14 are complete, and a payload length of 3 with two bytes
    // present has to wait as well.
    const Case cases[] = {
        {{0xB4, 0, 0, 0, 0}, ChunkRead::Incomplete},
        {{0xB4, 0, 0, 0, 0, 0}, ChunkRead::Complete},
        {{0xB5, 0, 0, 0, 0, 0}, ChunkRead::Malformed},
        {{0xB4, 0, 3, 0, 0, 0, 'a', 'b'}, ChunkRead::Incomplete},
        {{0xB4, 0, 3, 0, 0, 0, 'a', 'b', 'c'}, ChunkRead::Complete},
        {{0xB4, 4, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}, ChunkRead::Incomplete},
        {{0xB4, 4, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, ChunkRead::Complete},
        // A length far past what came never reads beyond the bytes.
        {{0xB4, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'x'}, ChunkRead::Incomplete},
    };
    for (const Case& c : cases) {
        ChunkHeader header;
        EXPECT_EQ(parseChunkHeader(c.bytes.data(), c.bytes.size(), header), c.expected) << c.bytes.size();
        Buffer in;
        in.append(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(readChunkHeader(in, header), c.expected);
        if (c.expected != ChunkRead::Complete) {
            EXPECT_EQ(in.getLength(), c.bytes.size()) << "nothing is taken";
        }
    }
    // A wrong checksum is seen.
    Buffer chunk;
    chunk.append("abc", 3);
    writeChunkHeader(chunk, 0, 0, true);
    std::vector<uint8_t> bytes = bytesOf(chunk);
    // One bit of the payload's last byte is turned, which makes 'c' a 'b'. The header still parses
    // as Complete: comparing the checksum is a separate step that the caller must take.
    bytes.back() ^= 1;
    ChunkHeader header;
    ASSERT_EQ(parseChunkHeader(bytes.data(), bytes.size(), header), ChunkRead::Complete);
    EXPECT_FALSE(header.checksumMatches(bytes.data() + header.headerBytes()));
}

TEST(PumpChunk, ANewMessageLetsTheHeadOfTheHighestLowerQueueClimbOneLevel) {
    OutgoingQueues queues;
    queues.queue(appFragment(1, 2, 1), false);
    queues.queue(appFragment(2, 2, 1), false);
    queues.queue(appFragment(3, 3, 1), false);
    // Priority 4: message 3 (priority 3) is the highest lower head; it climbs to the tail of 4.
    queues.queue(appFragment(4, 4, 1), true);
    EXPECT_EQ(queues.count(4), 2u);
    EXPECT_EQ(queues.count(3), 0u);
    // Another priority 4: now message 1 climbs from 2 to the tail of 3.
    queues.queue(appFragment(5, 4, 1), true);
    EXPECT_EQ(queues.count(3), 1u);
    EXPECT_EQ(queues.count(2), 1u);
    // Without promotion nothing moves.
    queues.queue(makePingFragment(), false);
    EXPECT_EQ(queues.count(3), 1u);
    // By now queue 4 holds 4, 3, 5, queue 3 holds 1 and queue 2 holds 2. The ping has number 0 and
    // comes out ahead of them all.
    EXPECT_EQ(drainNumbers(queues), (std::vector<uint32_t>{0, 4, 3, 5, 1, 2}));
    EXPECT_TRUE(queues.empty());
}

TEST(PumpChunk, ChunksArePackedByPriorityUpToTheBound) {
    ChunkSettings settings;
    settings.maxChunkBytes = 400;
    settings.secretId = 42;
    SentChunkRecords sent;
    OutgoingQueues queues;
    Buffer chunk;
    bool more = true;
    EXPECT_FALSE(prepareOutgoingChunk(chunk, 1, queues, settings, sent, nullptr, &more)) << "nothing queued";
    EXPECT_FALSE(more);

    // A fragment beyond the bound goes alone.
    queues.queue(appFragment(1, 3, 1000), false);
    queues.queue(appFragment(2, 3, 10), false);
    ASSERT_TRUE(prepareOutgoingChunk(chunk, 1, queues, settings, sent, nullptr, &more));
    ChunkHeader header;
    ASSERT_EQ(readChunkHeader(chunk, header), ChunkRead::Complete);
    EXPECT_EQ(header.chunkId, 1u);
    EXPECT_EQ(header.secretId, 42u);
    // The bound is 400, yet the 1000 payload bytes went out: a fragment larger than the bound
    // could otherwise never leave the queue. Message 2 stays behind for the next chunk.
    EXPECT_GT(header.payloadLength, 1000u);
    EXPECT_EQ(queues.count(3), 1u);

    // Small ones fill a chunk until the next does not fit, which waits for the next chunk.
    for (uint32_t n = 3; n < 10; ++n) queues.queue(appFragment(n, 2, 80), false);
    Buffer second;
    ASSERT_TRUE(prepareOutgoingChunk(second, 2, queues, settings, sent, nullptr, &more));
    EXPECT_TRUE(more);
    // The bound is for the fragments; the chunk header may come on top of it.
    EXPECT_LE(second.getLength(), settings.maxChunkBytes + kChunkHeaderMaxBytes);
    ASSERT_EQ(readChunkHeader(second, header), ChunkRead::Complete);
    // The payload is whole fragments, highest priority first.
    std::vector<uint32_t> numbers;
    const auto* payload = static_cast<const uint8_t*>(second.pullup(header.payloadLength));
    IncomingChunk incoming(payload, header.payloadLength);
    while (incoming.remaining()) {
        FragmentHeader fragment;
        ASSERT_TRUE(fragment.parse(incoming)) << incoming.err.getErrMsg();
        // Fragment number 0 is the one that begins a message. Any later fragment would show up as
        // 0 in the list.
        numbers.push_back(fragment.number == 0 ? messageNumber(fragment.id) : 0);
        // Without the skip the next parse would start inside this fragment's payload.
        ASSERT_TRUE(skipFragment(fragment));
    }
    ASSERT_GE(numbers.size(), 2u);
    EXPECT_EQ(numbers[0], 2u);
    EXPECT_EQ(numbers[1], 3u);
    // Eight fragments were waiting, messages 2 to 9, so fewer than eight here means that at least
    // one was left for a later chunk.
    EXPECT_LT(numbers.size(), 8u);

    // Each chunk's record names the freestanding application messages it began.
    std::vector<uint32_t> recorded;
    sent.appendNumbers(recorded);
    EXPECT_EQ(recorded.front(), 1u);
    // One number from the first chunk and one for each message that the second chunk began.
    EXPECT_EQ(recorded.size(), 1 + numbers.size());
    EXPECT_TRUE(sent.acknowledge(1));
    // An acknowledgement uses the record up, so a second one for the same chunk finds nothing. The
    // record of chunk 2 is untouched.
    EXPECT_FALSE(sent.acknowledge(1));
    EXPECT_EQ(sent.count(), 1u);
}

TEST(PumpChunk, ALowLatencyFragmentCutsItsChunkShort) {
    ChunkSettings settings;
    SentChunkRecords sent;
    OutgoingQueues queues;
    queues.queue(appFragment(1, 4, 10, 100, 1), false);
    queues.queue(appFragment(2, 4, 10, 100, 1), false);
    queues.queue(appFragment(3, 3, 10), false);
    Buffer chunk;
    ASSERT_TRUE(prepareOutgoingChunk(chunk, 1, queues, settings, sent, nullptr));
    std::vector<uint32_t> numbers;
    sent.appendNumbers(numbers);
    // Both low-latency fragments share the chunk, while message 3, of lower priority and without
    // the mark, is left for the next one.
    EXPECT_EQ(numbers, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(queues.count(3), 1u);
    // System and conversation messages are not recorded.
    queues.clear();
    sent.clear();
    queues.queue(makePingFragment(), false);
    OutgoingFragment0* inConversation = appFragment(4, 3, 1);
    // This bit makes the ID a conversation's, which keeps the number out of the chunk's record.
    inConversation->id |= kIdConversation;
    queues.queue(inConversation, false);
    Buffer other;
    ASSERT_TRUE(prepareOutgoingChunk(other, 2, queues, settings, sent, nullptr));
    numbers.clear();
    sent.appendNumbers(numbers);
    EXPECT_TRUE(numbers.empty());
    // The chunk has a record all the same, only one without numbers, so its acknowledgement will
    // find something to take.
    EXPECT_EQ(sent.count(), 1u);
}

TEST(PumpChunk, RemovingFragmentsTellsEachMessagesHighestPriority) {
    OutgoingQueues queues;
    queues.queue(appFragment(1, 2, 1), false);
    // Message 1 now has fragments in queues 2 and 4. It must be told once, with the higher
    // priority 4.
    queues.queue(appFragment(1, 4, 1), false);
    queues.queue(appFragment(2, 3, 1, 200), false);
    queues.queue(appFragment(3, 1, 1), false);
    const auto removed = queues.removeIf([](const Fragment& f) { return f.code == 100; });
    ASSERT_EQ(removed.size(), 2u);
    for (const auto& [id, priority] : removed) EXPECT_EQ(priority, messageNumber(id) == 1 ? 4u : 1u);
    // Message 2 has code 200, does not match the condition and stays queued.
    EXPECT_EQ(drainNumbers(queues), (std::vector<uint32_t>{2}));
}

TEST(PumpChunk, TheCancelledRingKeepsTheNewest512SortedAndCountsOlderOnesAsCancelled) {
    CancelledRing ring;
    EXPECT_FALSE(ring.isCancelled(freestandingId(1))) << "an empty ring cancels nothing";
    ring.insert(freestandingId(20));
    ring.insert(freestandingId(10));
    ring.insert(freestandingId(30));
    // A duplicate: 20 is already in the ring, so the count stays at 3.
    ring.insert(freestandingId(20));
    ASSERT_EQ(ring.count(), 3u);
    EXPECT_EQ(ring.at(0), freestandingId(10));
    EXPECT_EQ(ring.at(2), freestandingId(30));
    // 5 was never inserted, but it lies below the oldest entry, 10. The ring cannot tell such an
    // ID from one that has dropped out, so it counts as cancelled, while 25, between two entries,
    // does not.
    EXPECT_TRUE(ring.isCancelled(freestandingId(5))) << "older than the oldest";
    EXPECT_TRUE(ring.isCancelled(freestandingId(20)));
    EXPECT_FALSE(ring.isCancelled(freestandingId(25)));
    // Three of the 512 places are taken, so the numbers 100 to 608 fill the rest.
    for (uint32_t n = 100; ring.count() < kCancelledRingSize; ++n) ring.insert(freestandingId(n));
    ring.insert(freestandingId(1));  // older than all of a full ring: ignored
    EXPECT_EQ(ring.at(0), freestandingId(10));
    ring.insert(freestandingId(15));  // the oldest drops out
    EXPECT_EQ(ring.count(), kCancelledRingSize);
    EXPECT_EQ(ring.at(0), freestandingId(15));
    EXPECT_FALSE(ring.contains(freestandingId(10)));
    // Strictly ascending order also shows that no ID is held twice.
    for (uint32_t i = 1; i < ring.count(); ++i) EXPECT_LT(ring.at(i - 1), ring.at(i));
}

}  // namespace
}  // namespace Morvek
