/*
 * Checks the message builders against blocks written out word by word, and the readers against
 * blocks that are whole, too short or of an unknown kind. Comparing with literal words catches a
 * layout change that a builder and its reader share, which a round trip alone would pass. Lengths
 * one byte below a limit pin the exact bound of several readers. The tests share no state, only
 * the words() helper.
 */
#include "zelk_dr1/session/messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace zdr {
namespace {

// Bytes are made by shifting, low byte first, so the expected blocks depend neither on the
// machine's byte order nor on the writers being tested.
std::vector<uint8_t> words(std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> out;
    for (const uint32_t v : values)
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    return out;
}

TEST(MessagesTest, CodesAndReplyStatuses) {
    EXPECT_STREQ(messageName(TM_GET_FILE_LIST_IN_DIR_WILDCARD), "TM_GET_FILE_LIST_IN_DIR_WILDCARD");
    EXPECT_STREQ(messageName(-16), "TM_PROCESS_STREAM");
    // 4100 falls in a gap of the table, between TM_GET_SCENE at 4099 and TM_END_RENDER at 4101.
    EXPECT_EQ(messageName(4100), nullptr);
    // 4 and -7 stand for statuses without a code of their own. Both become 8196, which cannot tell
    // them apart again, so the way back is expected to give -1.
    const int32_t statuses[][2] = {{0, 8192}, {1, 8195}, {2, 8194}, {3, 8193}, {4, 8196}, {-7, 8196}};
    for (const auto& [status, code] : statuses) {
        EXPECT_EQ(replyCodeForStatus(status), code) << status;
        EXPECT_EQ(statusForReplyCode(code), status >= 0 && status <= 3 ? status : -1) << code;
    }
    // A code that is no reply at all also reads as a failure, not as status 0.
    EXPECT_EQ(statusForReplyCode(TM_PING), -1);
    EXPECT_EQ(serverStartedStamp(0) & 1, 1u);
    // An even tick moves up by one; 0 in the line before becomes 1, the case the low bit is there
    // for.
    EXPECT_EQ(serverStartedStamp(4000), 4001u);
}

TEST(MessagesTest, CapabilitiesAndCacheLimitsPack) {
    DRCapabilities c{true, true, 0x050100};
    EXPECT_EQ(c.pack(), 0x3u | uint64_t(0x050100) << 2);
    const uint64_t packed = c.pack();
    // The word is split into halves as it travels, param1 being the low one.
    const DRCapabilities back = DRCapabilities::unpack(uint32_t(packed), uint32_t(packed >> 32));
    EXPECT_TRUE(back.transferAssets);
    EXPECT_TRUE(back.cacheAssets);
    EXPECT_EQ(back.version, 0x050100u);
    // Without the 24-bit mask this version would reach bit 33; with it the highest bit set is 25.
    const DRCapabilities wide{false, false, 0xFFFFFFFFu};
    EXPECT_EQ(wide.pack() >> 26, 0u) << "bits 26 to 63 stay 0";

    CacheLimits limits{2, 0x123456, 7.5f};
    uint32_t p1 = 0, p2 = 0;
    limits.pack(p1, p2);
    EXPECT_EQ(p1, 0x12345602u);
    const CacheLimits read = CacheLimits::unpack(p1, p2);
    EXPECT_EQ(read.limitType, 2u);
    EXPECT_EQ(read.precedence, 0x123456u);
    // The fraction survives only if the bits are carried over; a conversion to an integer would
    // bring back 7.
    EXPECT_FLOAT_EQ(read.limitValue, 7.5f);
}

TEST(MessagesTest, DataRequestGoldenBytesAndBounds) {
    DataRequest frame;
    // A default request asks for a frame with none reached yet, so its last word is kNoFrameYet,
    // 0x80000000.
    EXPECT_EQ(frame.build(), words({16, 2, 2, 0x80000000u}));
    // The two halves of the value differ, so swapped words would show: 0x050100 must come before
    // 1.
    DataRequest sequence{DataRequest::kSequence, 0, 0x0000000100050100ull};
    EXPECT_EQ(sequence.build(), words({24, 2, 3, 0, 0x050100, 1}));
    DataRequest changes{DataRequest::kFrameChanges, 12, 34};
    EXPECT_EQ(changes.build(), words({24, 2, 5, 12, 34, 0}));

    // The refused blocks are one of 12 bytes, below the 16 that kind 2 needs, one of 20 bytes for
    // kind 3, which needs 24, and two with kinds 9 and 1, outside 2 to 5.
    const struct {
        std::vector<uint8_t> bytes;
        bool readable;
    } cases[] = {
        {words({16, 2, 2, 7}), true},       {words({16, 2, 2}), false},    {words({24, 2, 3, 0, 5}), false},
        {words({24, 2, 4, 0, 5, 0}), true}, {words({16, 2, 9, 0}), false}, {words({16, 2, 1, 0}), false},
    };
    for (const auto& c : cases) {
        DataRequest read;
        EXPECT_EQ(DataRequest::read(c.bytes.data(), c.bytes.size(), read), c.readable) << c.bytes.size();
    }
    DataRequest read;
    const auto bytes = changes.build();
    // The fields below mean something only after a successful read, so a failure ends the test
    // here.
    ASSERT_TRUE(DataRequest::read(bytes.data(), bytes.size(), read));
    EXPECT_EQ(read.kind, 5u);
    EXPECT_EQ(read.frame, 12);
    EXPECT_EQ(read.value, 34u);
}

TEST(MessagesTest, AnswersOfFramesAndChanges) {
    int32_t frame = 0;
    const auto eight = words({0, 42});
    EXPECT_TRUE(readAnsweredFrame(eight.data(), 8, frame));
    EXPECT_EQ(frame, 42);
    // The frame fills bytes 4 to 7, so 7 bytes miss its last one.
    EXPECT_FALSE(readAnsweredFrame(eight.data(), 7, frame));

    const auto answer = buildChangesAnswer(9, reinterpret_cast<const uint8_t*>("abc"), 3);
    // 16 bytes of head and the 3 of the body.
    ASSERT_EQ(answer.size(), 19u);
    uint64_t index = 0;
    EXPECT_TRUE(readChangesIndex(answer.data(), answer.size(), index));
    EXPECT_EQ(index, 9u);
    // The buffer holds all 19 bytes, yet the reader must go by the 15 it is told.
    EXPECT_FALSE(readChangesIndex(answer.data(), 15, index));
    auto other = answer;
    other[0] = 'X';
    EXPECT_FALSE(readChangesIndex(other.data(), other.size(), index));
}

TEST(MessagesTest, StatusRecordLayout) {
    ServerStatus idle;
    idle.threads = 8;
    idle.version = 0x1017;
    // Longer than the field, to force the cut to 49 characters.
    idle.buildText = std::string(60, 'b');
    const auto bytes = idle.build();
    ASSERT_EQ(bytes.size(), 102u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 16), words({102, 1, 8, 0x1017}));
    for (size_t i = 16; i < 52; ++i)
        EXPECT_EQ(bytes[i], 0) << "octets of an idle server and the reserved bytes, " << i;
    // The string is built up to the first NUL, so this also shows that the text ends inside the
    // record.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 52)), std::string(49, 'b'));
    EXPECT_EQ(bytes[101], 0);

    ServerStatus busy;
    busy.state = ServerStatus::kInSession;
    // Different values in the first and last octet show a reversed order; the two between stay 0.
    busy.clientOctets[0] = 192;
    busy.clientOctets[3] = 7;
    busy.buildText = buildText();
    const auto busyBytes = busy.build();
    ServerStatus read;
    ASSERT_TRUE(ServerStatus::read(busyBytes.data(), busyBytes.size(), read));
    EXPECT_EQ(read.state, 2u);
    EXPECT_EQ(read.clientOctets[0], 192);
    EXPECT_EQ(read.clientOctets[3], 7);
    // The length does not vary with the date, because the compiler pads a one-digit day with a
    // space.
    EXPECT_EQ(read.buildText.size(), 20u) << "Mmm dd yyyy hh:mm:ss";
    EXPECT_FALSE(ServerStatus::read(busyBytes.data(), 101, read));
}

TEST(MessagesTest, AssetRequestAndHashRecords) {
    const AssetRequest request{"C:/scenes/wood.png", "/tmp/wood.png"};
    const auto bytes = request.build();
    // The texts have 18 and 13 characters; each length is one more for the NUL.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 12), words({1, 19, 14}));
    ASSERT_EQ(bytes.size(), 12u + 19 + 14);
    AssetRequest read;
    ASSERT_TRUE(AssetRequest::read(bytes.data(), bytes.size(), read));
    EXPECT_EQ(read.source, request.source);
    EXPECT_EQ(read.destination, request.destination);
    // One byte less cuts off the destination's NUL: 12 + 19 + 14 is 45, and only 44 are offered.
    EXPECT_FALSE(AssetRequest::read(bytes.data(), bytes.size() - 1, read));

    const AssetHashRequest hashRequest{1, "wood.png"};
    const auto hashBytes = hashRequest.build();
    EXPECT_EQ(hashBytes.size(), 13u + 8);
    EXPECT_EQ(std::vector<uint8_t>(hashBytes.begin(), hashBytes.begin() + 12), words({21, 1, 9}));
    AssetHashRequest hashRead;
    ASSERT_TRUE(AssetHashRequest::read(hashBytes.data(), hashBytes.size(), hashRead));
    EXPECT_EQ(hashRead.name, "wood.png");
    // 11 bytes do not hold the three head words.
    EXPECT_FALSE(AssetHashRequest::read(hashBytes.data(), 11, hashRead));
    // Here the head is whole, but 12 + 9 is 21 and 20 bytes are given.
    EXPECT_FALSE(AssetHashRequest::read(hashBytes.data(), hashBytes.size() - 1, hashRead));
}

// An answer whose n reaches past its bytes carries no hash: taking the bytes behind it would
// read beyond the message, and a partial hash could match the wrong cached file.
TEST(MessagesTest, AHashAnswerIsUsedOnlyWhenItsBytesArrivedWhole) {
    const AssetHashAnswer answer{0, {1, 2, 3, 4, 5, 6, 7, 8}};
    const auto bytes = answer.build();
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 12), words({20, 0, 8}));
    // The answer takes 20 bytes. 19 lacks one byte of hash, 12 has the head with its count of 8
    // but no hash, 11 and 0 cut the head itself.
    const struct {
        size_t length;
        bool usable;
    } cases[] = {{20, true}, {19, false}, {12, false}, {11, false}, {0, false}};
    for (const auto& c : cases) {
        // Room behind the given length, so that a read past it would succeed unnoticed.
        std::vector<uint8_t> buffer = bytes;
        buffer.resize(64, 0xEE);
        // A new object for each length, so that a hash taken in an earlier round cannot hide or
        // cause a failure.
        AssetHashAnswer read;
        EXPECT_EQ(AssetHashAnswer::read(buffer.data(), c.length, read), c.usable) << c.length;
        if (!c.usable) {
            EXPECT_TRUE(read.hash.empty()) << c.length;
        }
    }
}

TEST(MessagesTest, TextsAreBoundedByTheirLength) {
    const char noNul[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
    // The array has no NUL at all, so the length alone must end the text.
    EXPECT_EQ(boundedText(noNul, 4), "abcd");
    // Here the NUL comes before the length runs out, and the bytes behind it are dropped.
    EXPECT_EQ(boundedText("ab\0cd", 5), "ab");
    EXPECT_EQ(boundedText(nullptr, 5), "");
    EXPECT_EQ(fileListAnswer({}), ";");
    // The last path has its ";" too, so the mark ends a path and does not merely separate two.
    EXPECT_EQ(fileListAnswer({"/a/x.png", "/a/y.png"}), "/a/x.png;/a/y.png;");
}

}  // namespace
}  // namespace zdr
