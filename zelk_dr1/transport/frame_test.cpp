/*
 * Pins the transport's wire format to literal bytes, so that a changed field order, width or byte
 * order fails here. Comparing with written-out bytes matters because reading back alone would miss
 * a writer and a reader that share the same mistake. The other tests cover the frame counter under
 * several threads, the reserved connection ids and the parsing of address text.
 */
#include "zelk_dr1/transport/frame.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace zdr {
namespace {

// The hello frame as it goes on the wire: time 0x5F000001, counter 7000.
const std::vector<uint8_t> kGoldenHello = {
    0x00, 0x09, 0x27, 0x63,  // start marker
    0x01, 0x00, 0x00, 0x5F,  // time
    0x23, 0x01, 0x00, 0x00,  // version 0x123
    0x58, 0x1B, 0x00, 0x00,  // counter 7000
    0x00, 0x00, 0x00, 0x00,  // flag
    0xF0, 0x03, 0x00, 0x00,  // type 1008
    0x00, 0x00, 0x00, 0x00,  // length 0
    0x00, 0x00, 0x00, 0x00,  // reserved
    0x01, 0x09, 0x27, 0x63,  // end marker
};

TEST(FrameTest, EmptyFrameIsThirtySixGoldenBytes) {
    FrameHeader h;
    h.time = 0x5F000001;
    h.counter = 7000;
    h.type = NT_HELLO;
    // Version, flag and reserved are not set above, so their bytes come from the defaults of
    // FrameHeader. The null payload goes with a length of 0, and the size is 32 bytes up to the
    // payload plus 4 for the end marker.
    EXPECT_EQ(buildFrame(h, nullptr), kGoldenHello);
    EXPECT_EQ(frameSize(0), 36u);
}

TEST(FrameTest, PayloadSitsBetweenHeaderAndEndMarker) {
    const uint8_t payload[] = {0xAA, 0xBB, 0xCC};
    FrameHeader h;
    h.counter = 7001;
    h.type = NT_HELLO_REPLY;
    h.length = 3;
    const std::vector<uint8_t> frame = buildFrame(h, payload);
    // This has to be an assert: the reads below go up to byte 38 and would run past a shorter
    // vector.
    ASSERT_EQ(frame.size(), 39u);
    EXPECT_EQ(frame[32], 0xAA);
    EXPECT_EQ(frame[34], 0xCC);
    // The payload fills bytes 32 to 34, so the end marker starts at 32 + 3 = 35, with no padding
    // to a multiple of four.
    EXPECT_EQ(readU32(frame.data() + 35), kFrameEndMarker);

    const FrameHeader back = readFrameHeader(frame.data());
    EXPECT_EQ(readU32(frame.data()), kFrameStartMarker);
    EXPECT_EQ(back.version, 0x123u);
    EXPECT_EQ(back.counter, 7001u);
    EXPECT_EQ(back.type, 1009u);
    EXPECT_EQ(back.length, 3u);
}

TEST(FrameTest, FrameSizeDoesNotOverflowForAnyLength) {
    // The sum needs 64 bits: in 32 bits 0xFFFFFFFF + 36 would wrap to 35 and a huge length would
    // look like a tiny frame.
    EXPECT_EQ(frameSize(0xFFFFFFFFu), 0xFFFFFFFFull + 36);
    // The largest payload is therefore 0x7FFFFFFF - 36 = 0x7FFFFFDB, which keeps the size of a
    // whole frame within a signed 32-bit integer.
    EXPECT_EQ(frameSize(kMaxFramePayload), 0x7FFFFFFFull);
}

TEST(FrameTest, TransportTypesKeepTheirNumbers) {
    // The type travels inside the frame (F0 03 in the hello is 1008), so renumbering an enumerator
    // would change what a peer reads.
    const std::vector<std::pair<uint32_t, uint32_t>> cases = {
        {NT_MESSAGE, 1002},     {NT_OPEN_STREAM, 1004}, {NT_STREAM_DONE, 1005}, {NT_STREAM_NEXT, 1006},
        {NT_STREAM_DATA, 1007}, {NT_HELLO, 1008},       {NT_HELLO_REPLY, 1009}, {NT_STREAM_ABORT, 1010},
    };
    for (const auto& [type, number] : cases) EXPECT_EQ(type, number);
}

TEST(FrameTest, CounterStartsAt7000AndNeverRepeatsAcrossThreads) {
    FrameCounter counter;
    EXPECT_EQ(counter.take(), 7000u);
    EXPECT_EQ(counter.take(), 7001u);

    constexpr int kThreads = 4;
    constexpr int kEach = 5000;
    std::vector<std::vector<uint32_t>> taken(kThreads);
    std::vector<std::thread> threads;
    // Each thread appends only to its own list, and the outer vector has its full size before the
    // first thread starts, so no lock is needed. The index is captured by value because the loop
    // goes on changing it.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) taken[t].push_back(counter.take());
        });
    for (auto& thread : threads) thread.join();
    std::set<uint32_t> all;
    for (const auto& list : taken) all.insert(list.begin(), list.end());
    // A number handed out twice would leave fewer than 4 * 5000 = 20000 in the set. With 7000 and
    // 7001 already gone, the lowest is 7002 and the next one due is 27002.
    EXPECT_EQ(all.size(), size_t(kThreads * kEach));
    EXPECT_EQ(*all.begin(), 7002u);
    EXPECT_EQ(counter.peek(), 7002u + kThreads * kEach);
}

TEST(FrameTest, AppMessageHeaderIsSevenWordsInOrder) {
    AppMessageHeader h;
    // Four different bytes make the byte order visible: 04 03 02 01 on the wire. The sixth word is
    // not set here and stays zero, which puts direct at byte 24.
    h.sessionId = 0x01020304;
    h.code = 0x11;
    h.param1 = 0x22;
    h.param2 = 0x33;
    h.param3 = 0xFFFFFFFF;
    h.direct = AppMessageHeader::kDirectBroadcast;
    uint8_t bytes[AppMessageHeader::kSize];
    h.write(bytes);
    const std::vector<uint8_t> golden = {
        0x04, 0x03, 0x02, 0x01, 0x11, 0x00, 0x00, 0x00, 0x22, 0x00, 0x00, 0x00, 0x33, 0x00,
        0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
    };
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + sizeof bytes), golden);

    const AppMessageHeader back = AppMessageHeader::read(bytes);
    EXPECT_EQ(back.sessionId, h.sessionId);
    EXPECT_EQ(back.param3, h.param3);
    EXPECT_EQ(back.direct, 2u);
}

TEST(FrameTest, StreamHeaderIsTwentyFourBytesWithSignedSlots) {
    StreamHeader h;
    h.sessionId = 9;
    h.kind = StreamHeader::kAssetStream;
    // Written as FF FF FF FF, this must come back as -1 and not as 4294967295, so the slots have
    // to be read as signed.
    h.sourceSlot = -1;
    h.sinkSlot = 3;
    h.position = 1000000;
    uint8_t bytes[StreamHeader::kSize];
    h.write(bytes);
    const std::vector<uint8_t> golden = {
        0x09, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,
        0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x42, 0x0F, 0x00,
    };
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + sizeof bytes), golden);

    const StreamHeader back = StreamHeader::read(bytes);
    EXPECT_EQ(back.sourceSlot, -1);
    EXPECT_EQ(back.sinkSlot, 3);
    EXPECT_EQ(back.kind, 8192u);
    EXPECT_EQ(back.position, 1000000u);
}

TEST(FrameTest, ReservedConnectionIds) {
    // The value holds the two 32-bit halves side by side, so the id (1, 1) is 0x0000000100000001.
    EXPECT_EQ(kUdpConnectionId.value(), 0x0000000100000001ull);
    EXPECT_EQ(kAllHostsId.value(), ~0ull);
    EXPECT_TRUE(ConnectionId{}.isNull());
    EXPECT_NE(kUdpConnectionId, kAllHostsId);
}

TEST(FrameTest, HostAddressTextBothWays) {
    struct Case {
        const char* text;
        const char* expected;  // dotted text after parsing into 1.2.3.4
    };
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1"},
        {"192.168.0.5", "192.168.0.5"},
        {"255.255.255.255", "255.255.255.255"},
        {"10.1", "10.0.0.1"},       // inet_addr's short form
        {"0x7f.1", "127.0.0.1"},    // and its hexadecimal parts
        {"render-box", "1.2.3.4"},  // not an address: unchanged
        {"300.1.1.1", "1.2.3.4"},
        {"", "1.2.3.4"},
    };
    for (const Case& c : cases) {
        HostAddress a = HostAddress::fromPacked(0x01020304);
        parseHostAddress(c.text, a);
        EXPECT_EQ(formatHostAddress(a), c.expected) << c.text;
    }
    HostAddress loopback;
    parseHostAddress("127.0.0.1", loopback);
    EXPECT_EQ(loopback.octets[0], 127);
    EXPECT_EQ(loopback.octets[3], 1);
    EXPECT_EQ(loopback.packed(), 0x7F000001u);
}

}  // namespace
}  // namespace zdr
