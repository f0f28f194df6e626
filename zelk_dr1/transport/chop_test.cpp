/*
 * Feeds hand-built byte streams to a PQueueChop and checks which frames come out, how many bytes
 * stay buffered and how often bad data is reported. The bytes go in through Fixture::feed and
 * leave through RecordingParser, which notes the call and forwards it to PQueueParser, and
 * RecordingSink, which keeps a copy. A chop remembers bytes and counts between feeds, so tests
 * with several cases build a new Fixture for each.
 */
#include "zelk_dr1/transport/chop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace zdr {
namespace {

struct Seen {
    uint32_t counter;
    uint32_t type;
    std::string payload;
};

class RecordingSink : public PMsgQueue {
public:
    // Copies the payload because the record's pointer is good only during this call. The tests
    // expect feed to return 1 for a frame that got here.
    int processMessage(FrameRecord& frame) override {
        seen.push_back({frame.counter, frame.type,
                        std::string(reinterpret_cast<const char*>(frame.payload), frame.payloadLength)});
        return 1;
    }
    std::vector<Seen> seen;
};

// Notes a call before forwarding it, so a frame that PQueueParser turns down still shows up in
// frameLengths but not in the sink.
class RecordingParser : public PQueueParser {
public:
    // The parser only checks that it has an owner; the manager's own parser uses it.
    explicit RecordingParser(PMsgQueue* sink)
        : PQueueParser(sink, reinterpret_cast<TsNetMan*>(&ownerStandIn_)) {}
    int onFrame(uint8_t* frame, uint32_t frameLength, ConnectionId id, PChop* chop,
                HostAddress peer) override {
        frameLengths.push_back(frameLength);
        return PQueueParser::onFrame(frame, frameLength, id, chop, peer);
    }
    int onBadData(const uint8_t* data, uint32_t length, ConnectionId id, PChop* chop) override {
        ++badDataCalls;
        return PQueueParser::onBadData(data, length, id, chop);
    }
    std::vector<uint32_t> frameLengths;
    int badDataCalls = 0;

private:
    int ownerStandIn_ = 0;
};

// Builds a whole frame of 36 bytes plus the payload, so "good" gives 40. Another version gives a
// frame that is well formed but unknown to the parser.
std::vector<uint8_t> frame(uint32_t counter, const std::string& payload, uint32_t version = kFrameVersion) {
    FrameHeader h;
    h.counter = counter;
    h.version = version;
    h.type = NT_HELLO_REPLY;
    h.length = uint32_t(payload.size());
    return buildFrame(h, reinterpret_cast<const uint8_t*>(payload.data()));
}

std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The order of the members matters: the parser takes the sink's address and the chop the parser's,
// and they are destroyed in reverse. The parser is not allocated with new, so its starting
// reference must not be dropped; decRefCount would delete it.
struct Fixture {
    RecordingSink sink;
    RecordingParser parser{&sink};
    PQueueChop chop{&parser};

    int feed(const std::vector<uint8_t>& bytes) { return feed(bytes.data(), bytes.size()); }
    int feed(const uint8_t* bytes, size_t n) {
        return chop.feed(bytes, uint32_t(n), ConnectionId{5, 6}, HostAddress{});
    }
    std::vector<uint32_t> counters() const {
        std::vector<uint32_t> out;
        for (const Seen& s : sink.seen) out.push_back(s.counter);
        return out;
    }
};

TEST(ChopTest, CasesInOneRead) {
    std::vector<uint8_t> badEnd = frame(1, "broken");
    // Turns the end marker's last byte from 0x63 into 0x9C. The case built on it expects the good
    // frame behind it to be lost as well: no delivery, one drop, nothing kept.
    badEnd.back() ^= 0xFF;
    const std::vector<uint8_t> good = frame(2, "good");
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::vector<uint32_t> delivered;
        int badData;
        size_t kept;
    };
    // In the last case the false start 00 09 27 is followed by another 00 instead of 63, so the 50
    // bytes of garbage and these 3 are expected to go in a single drop.
    const std::vector<Case> cases = {
        {"31 bytes", std::vector<uint8_t>(31, 0), {}, 0, 31},
        {"two frames", cat(frame(1, "a"), frame(2, "bc")), {1, 2}, 0, 0},
        {"frame and a half",
         cat(frame(1, "a"), std::vector<uint8_t>(good.begin(), good.begin() + 20)),
         {1},
         0,
         20},
        {"stray byte", cat({0x42}, good), {2}, 1, 0},
        {"wrong end then good", cat(badEnd, good), {}, 1, 0},
        {"version 0x124", cat(frame(1, "x", 0x124), good), {2}, 0, 0},
        // A run of garbage is one drop, however long: it is skipped to the next start marker.
        {"100000 bytes of garbage then good", cat(std::vector<uint8_t>(100000, 'A'), good), {2}, 1, 0},
        // Its last three bytes may begin a marker and wait for the next read.
        {"garbage only", std::vector<uint8_t>(1000, 'A'), {}, 1, 3},
        {"garbage holding a marker's first bytes then good",
         cat(cat(std::vector<uint8_t>(50, 'A'), std::vector<uint8_t>(good.begin(), good.begin() + 3)), good),
         {2},
         1,
         0},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.feed(c.bytes);
        EXPECT_EQ(f.counters(), c.delivered) << c.name;
        EXPECT_EQ(f.parser.badDataCalls, c.badData) << c.name;
        EXPECT_EQ(f.chop.badDataCount(), uint64_t(c.badData)) << c.name;
        EXPECT_EQ(f.chop.bufferedBytes(), c.kept) << c.name;
    }
}

TEST(ChopTest, FrameFedOneByteAtATimeArrivesOnceAtItsEndMarker) {
    Fixture f;
    const std::vector<uint8_t> bytes = frame(7000, "payload");
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The frame has 32 + 7 + 4 = 43 bytes. The check comes before the feed, so on the last
        // pass it shows that the first 42 delivered nothing.
        EXPECT_TRUE(f.sink.seen.empty()) << i;
        f.feed(&bytes[i], 1);
    }
    ASSERT_EQ(f.sink.seen.size(), 1u);
    EXPECT_EQ(f.sink.seen[0].payload, "payload");
    EXPECT_EQ(f.sink.seen[0].type, uint32_t(NT_HELLO_REPLY));
    // The first read reserved the growth, so the rest did not reallocate.
    EXPECT_EQ(f.chop.bufferCapacity(), 1u + PQueueChop::kGrowth);
}

TEST(ChopTest, GarbageSplitAcrossReadsStillFindsTheFrameAfterIt) {
    const std::vector<uint8_t> bytes = cat(std::vector<uint8_t>(70000, 'A'), frame(9, "after"));
    // In pieces of 1 the start marker is spread over four reads; in pieces of 31 no read can hold
    // a whole header; in pieces of 65000 the garbage ends 5000 bytes into the second read.
    for (const size_t piece : {size_t(1), size_t(31), size_t(4096), size_t(65000)}) {
        Fixture f;
        for (size_t at = 0; at < bytes.size(); at += piece)
            f.feed(bytes.data() + at, std::min(piece, bytes.size() - at));
        EXPECT_EQ(f.counters(), std::vector<uint32_t>{9}) << piece;
        EXPECT_EQ(f.chop.bufferedBytes(), 0u) << piece;
    }
}

// A large frame arriving read by read: the buffer grows in steps that keep pace with it, so
// its bytes are copied a few times, not once per fixed step, and it holds less than twice it.
TEST(ChopTest, LargeFrameGrowsTheBufferInFewSteps) {
    // 64 MiB of payload and 36 bytes of framing, 67108900 bytes, arrive in 1033 reads.
    const std::vector<uint8_t> bytes = frame(11, std::string(64u << 20, 'p'));
    Fixture f;
    int grown = 0;
    uint64_t capacity = 0;
    for (size_t at = 0; at < bytes.size(); at += 65000) {
        f.feed(bytes.data() + at, std::min<size_t>(65000, bytes.size() - at));
        if (f.chop.bufferCapacity() != capacity) ++grown;
        capacity = f.chop.bufferCapacity();
    }
    ASSERT_EQ(f.sink.seen.size(), 1u);
    EXPECT_EQ(f.sink.seen[0].payload.size(), size_t(64u << 20));
    // Growing by a fixed 2000000 bytes would take more than 30 steps for this frame.
    EXPECT_LE(grown, 12);
    EXPECT_LT(capacity, 2 * bytes.size());
}

TEST(ChopTest, EndOfStreamRemainderCountsOnlyWhenItLacksJustTheEndMarker) {
    const std::vector<uint8_t> whole = frame(3, "tail");
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        // Kept apart from delivered: with 34 of the 40 bytes, the header and half the payload,
        // onFrame is called but the sink gets nothing.
        size_t onFrameCalls;
        size_t delivered;
    };
    const std::vector<Case> cases = {
        {"frame without end marker", std::vector<uint8_t>(whole.begin(), whole.end() - 4), 1, 1},
        {"header and part of the payload", std::vector<uint8_t>(whole.begin(), whole.begin() + 34), 1, 0},
        // Less than a header is dropped without reading its version or length.
        {"ten bytes", std::vector<uint8_t>(whole.begin(), whole.begin() + 10), 0, 0},
        {"31 bytes", std::vector<uint8_t>(whole.begin(), whole.begin() + 31), 0, 0},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.feed(c.bytes);
        // The bytes wait in the buffer until this zero-length feed ends the stream.
        EXPECT_EQ(f.feed(nullptr, 0), c.delivered == 1 ? 1 : 0) << c.name;
        EXPECT_EQ(f.parser.frameLengths.size(), c.onFrameCalls) << c.name;
        EXPECT_EQ(f.sink.seen.size(), c.delivered) << c.name;
        EXPECT_EQ(f.chop.bufferedBytes(), 0u) << c.name;
    }
}

TEST(ChopTest, ImpossibleLengthDropsTheBufferAndAsksToClose) {
    // Sums done in 32 bits would make the first two look tiny: 0xFFFFFFFF + 36 wraps to 35 and
    // 0xFFFFFFE0 + 36 to 4. The third is one past the limit, where the frame size reaches
    // 2147483648 and no longer fits a signed 32-bit value.
    for (const uint32_t n : {0xFFFFFFFFu, 0xFFFFFFE0u, kMaxFramePayload + 1}) {
        Fixture f;
        std::vector<uint8_t> bytes = frame(1, "x");
        writeU32(bytes.data() + 24, n);
        EXPECT_EQ(f.feed(bytes), PChop::kCloseConnection) << n;
        EXPECT_EQ(f.chop.bufferedBytes(), 0u) << n;
        EXPECT_EQ(f.chop.badDataCount(), 1u) << n;
        // Nothing was reserved for the announced payload.
        EXPECT_LT(f.chop.bufferCapacity(), 3u * PQueueChop::kGrowth) << n;
        EXPECT_TRUE(f.sink.seen.empty()) << n;
    }
}

// A frame may announce the largest payload a sound sender sends (a result block or a scene
// change of the renderer): the buffer follows the bytes that came, never the announcement.
TEST(ChopTest, AnAnnouncedPayloadIsBufferedOnlyAsItArrives) {
    Fixture f;
    std::vector<uint8_t> head = frame(1, "");
    // Cuts the end marker off the 36-byte empty frame, leaving a header that waits for its
    // payload.
    head.resize(kFrameHeaderSize);
    writeU32(head.data() + 24, kMaxFramePayload);
    // The largest allowed length is accepted: 0 here, not kCloseConnection as for one byte more.
    EXPECT_EQ(f.feed(head), 0);
    const std::vector<uint8_t> piece(65000, 'p');
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(f.feed(piece.data(), piece.size()), 0);
        EXPECT_EQ(f.chop.bufferedBytes(), kFrameHeaderSize + (i + 1) * piece.size());
        EXPECT_LT(f.chop.bufferCapacity(), 2 * f.chop.bufferedBytes() + PQueueChop::kGrowth);
    }
    EXPECT_TRUE(f.sink.seen.empty());
}

TEST(ChopTest, CeilingBoundsWhatOnePeerCanMakeUsBuffer) {
    Fixture f;
    f.chop.setMaxPayload(1000);
    // The ceiling itself is allowed: 1000 bytes pass and 1001 close the connection.
    EXPECT_EQ(f.feed(frame(1, std::string(1000, 'a'))), 1);
    EXPECT_EQ(f.feed(frame(2, std::string(1001, 'b'))), PChop::kCloseConnection);
    EXPECT_EQ(f.counters(), std::vector<uint32_t>{1});
}

TEST(ChopTest, ParserWithoutSinkOrOwner) {
    PQueueParser parser(nullptr, nullptr);
    PChop* chop = parser.createChop();
    std::vector<uint8_t> bytes = frame(1, "x");
    // The length passed leaves out the end marker, as chop reports it: 33 of 37 bytes.
    EXPECT_EQ(parser.onFrame(bytes.data(), uint32_t(bytes.size() - 4), ConnectionId{}, chop, HostAddress{}),
              -3);
    // A version it does not know is ignored before anything else.
    writeU32(bytes.data() + 8, 0x124);
    EXPECT_EQ(parser.onFrame(bytes.data(), uint32_t(bytes.size() - 4), ConnectionId{}, chop, HostAddress{}),
              0);
    parser.deleteChop(chop);
}

TEST(ChopTest, LastReferenceDeletesTheParser) {
    RecordingSink sink;
    // Allocated with new because the last decRefCount deletes it. It starts with one reference, so
    // after one incRefCount it takes two decRefCount calls, and the pointer is dead after the
    // second.
    auto* parser = new RecordingParser(&sink);
    parser->incRefCount();
    EXPECT_EQ(parser->refCount(), 2);
    parser->decRefCount();
    EXPECT_EQ(parser->refCount(), 1);
    parser->decRefCount();  // deletes it; the leak checker of the sanitiser builds sees the rest
}

}  // namespace
}  // namespace zdr
