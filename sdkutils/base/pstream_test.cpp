#include "sdkutils/base/pstream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sdkutils/base/allocator.h"
#include "sdkutils/base/char_string.h"
#include "sdkutils/base/mem_streams.h"
#include "sdkutils/base/error_text_test.h"

using TsUtils::CharString;
using TsUtils::ErrorCode;
using TsUtils::PBufStream;
using TsUtils::PMemStream;
using TsUtils::PStreamCloseGuard;

namespace {

using kxtest::str;

// A memory stream holding the given bytes, opened at 0.
struct Bytes {
    explicit Bytes(std::vector<unsigned char> data) : bytes(std::move(data)) {
        stream.SetBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        stream.Open();
    }
    std::vector<unsigned char> bytes;
    PBufStream stream;
};

}  // namespace

TEST(PStream, PascalStringRoundTripCountsPrefixAndBytes) {
    PMemStream s(7);  // small blocks: the helpers must not care where blocks end
    ASSERT_TRUE(s.Open().isOk());
    int32_t count = -1;
    ASSERT_TRUE(s.WritePascalStr("hello", 5, count).isOk());
    EXPECT_EQ(count, 7);
    ASSERT_TRUE(s.WritePascalStr(nullptr, 0, count).isOk());
    EXPECT_EQ(count, 2);
    EXPECT_EQ(s.GetSize(), 9);
    ASSERT_TRUE(s.Close().isOk());

    ASSERT_TRUE(s.Open().isOk());
    unsigned char prefix[2];
    int32_t read = 0;
    ASSERT_TRUE(s.Read(prefix, 2, read).isOk());
    EXPECT_EQ(prefix[0], 5);  // unsigned 16-bit, little-endian
    EXPECT_EQ(prefix[1], 0);
    ASSERT_TRUE(s.Seek(0).isOk());

    char buf[16];
    std::memset(buf, 'x', sizeof buf);
    uint16_t length = 99;
    ASSERT_TRUE(s.ReadPascalStr(buf, sizeof buf, length, count).isOk());
    EXPECT_EQ(length, 5);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(std::string(buf, 6), "hellox");  // no terminator
    ASSERT_TRUE(s.ReadPascalStr(buf, sizeof buf, length, count).isOk());
    EXPECT_EQ(length, 0);
    EXPECT_EQ(count, 2);
}

TEST(PStream, ReadPascalStrRefusesALengthBeyondTheDestination) {
    // A corrupt length of 65535 in front of 3 bytes, read into 8 bytes of room.
    Bytes in({0xff, 0xff, 'a', 'b', 'c'});
    char buf[8];
    uint16_t length = 1;
    int32_t count = 0;
    ErrorCode e = in.stream.ReadPascalStr(buf, sizeof buf, length, count);
    EXPECT_EQ(str(e), "[PStream::ReadPascalStr] -1: Buffer length = 8 too short for 65535 characters");
    EXPECT_EQ(length, 0);
    EXPECT_EQ(in.stream.Tell(), 2);  // the string's bytes stay unread

    Bytes exact({3, 0, 'a', 'b', 'c'});
    char three[3];
    ASSERT_TRUE(exact.stream.ReadPascalStr(three, 3, length, count).isOk());
    EXPECT_EQ(std::string(three, 3), "abc");
}

TEST(PStream, PascalStringShortInputs) {
    Bytes one({4});
    char buf[8];
    uint16_t length = 0;
    int32_t count = 0;
    EXPECT_EQ(str(one.stream.ReadPascalStr(buf, 8, length, count)),
              "[PStream::ReadPascalStr] -1: expected 2 bytes, got 1");
    Bytes cut({4, 0, 'a'});
    EXPECT_EQ(str(cut.stream.ReadPascalStr(buf, 8, length, count)),
              "[PStream::ReadBuffer] -1: Expected 4 bytes, got 1");
    EXPECT_EQ(length, 4);  // length and count are reported also after a short body
    EXPECT_EQ(count, 6);
}

TEST(PStream, ReadPascalStr1ChecksRoomForTheTerminator) {
    char buf[8];
    uint16_t capacity = 5;
    int32_t count = 0;
    Bytes five({5, 0, 'a', 'b', 'c', 'd', 'e'});
    EXPECT_EQ(str(five.stream.ReadPascalStr1(buf, capacity, count)),
              "[PStream::ReadPascalStr1] -1: Buffer length = 5 too short for 5 characters");

    Bytes four({4, 0, 'a', 'b', 'c', 'd'});
    std::memset(buf, 'x', sizeof buf);
    capacity = 5;
    ASSERT_TRUE(four.stream.ReadPascalStr1(buf, capacity, count).isOk());
    EXPECT_EQ(capacity, 4);
    EXPECT_EQ(count, 6);
    EXPECT_STREQ(buf, "abcd");

    Bytes empty({0, 0});
    std::memset(buf, 'x', sizeof buf);
    capacity = 5;
    ASSERT_TRUE(empty.stream.ReadPascalStr1(buf, capacity, count).isOk());
    EXPECT_EQ(capacity, 5);  // untouched, like the destination
    EXPECT_EQ(buf[0], 'x');
}

TEST(PStream, CharStringHasALittleEndianInt32Prefix) {
    unsigned char raw[16] = {};
    PBufStream s;
    s.SetBuffer(raw, sizeof raw);
    ASSERT_TRUE(s.WriteCharString(CharString("abc")).isOk());
    ASSERT_TRUE(s.WriteCharString(CharString()).isOk());
    EXPECT_EQ(s.Tell(), 7 + 4);
    const unsigned char expected[11] = {3, 0, 0, 0, 'a', 'b', 'c', 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(raw, expected, sizeof expected), 0);

    ASSERT_TRUE(s.Seek(0).isOk());
    CharString text("previous");
    ASSERT_TRUE(s.ReadCharString(text).isOk());
    EXPECT_EQ(text, "abc");
    ASSERT_TRUE(s.ReadCharString(text).isOk());
    EXPECT_TRUE(text.empty());
}

TEST(PStream, CharStringLargerThanOneReadChunkRoundTrips) {
    std::string big(3 * 1024 * 1024 + 17, 'q');
    for (size_t i = 0; i < big.size(); i += 4097) big[i] = static_cast<char>('a' + i % 26);
    PMemStream s(1000);
    ASSERT_TRUE(s.WriteCharString(CharString(big)).isOk());
    ASSERT_TRUE(s.Seek(0).isOk());
    CharString text;
    ASSERT_TRUE(s.ReadCharString(text).isOk());
    EXPECT_EQ(text.view(), big);
    EXPECT_TRUE(s.IsEOF());
}

TEST(PStream, ReadCharStringRejectsImpossibleLengths) {
    struct Case {
        std::vector<unsigned char> bytes;
        const char* error;
    };
    const Case cases[] = {
        {{0xfb, 0xff, 0xff, 0xff, 'a'}, "[PStream::ReadCharString] -1: expected -5 bytes, got 0"},
        {{0xff, 0xff, 0xff, 0x7f, 'a', 'b'},
         "[PStream::ReadCharString] -1: expected 2147483647 bytes, got 2"},
        {{3, 0, 0, 0, 'a', 'b'}, "[PStream::ReadCharString] -1: expected 3 bytes, got 2"},
        {{3, 0, 0}, "[PStream::ReadBuffer] -1: Expected 4 bytes, got 3"},
    };
    for (const Case& c : cases) {
        Bytes in(c.bytes);
        CharString text("keep");
        const int64_t before = vmallocBytesInUse();
        ErrorCode e = in.stream.ReadCharString(text);
        EXPECT_EQ(str(e), c.error);
        EXPECT_LT(vmallocBytesInUse() - before, 1 << 16) << c.error;
    }
}

TEST(PStream, ExactWriteAndReadReportShortCounts) {
    unsigned char raw[6];
    PBufStream s;
    s.SetBuffer(raw, sizeof raw);
    ASSERT_TRUE(s.WriteInt(0x04030201).isOk());
    EXPECT_EQ(raw[0], 1);
    EXPECT_EQ(raw[3], 4);
    EXPECT_EQ(str(s.WriteInt(7)), "[PStream::WriteBuffer] -1: 2 of 4 bytes written");
    EXPECT_EQ(str(s.WriteInt(7)), "[PStream::WriteBuffer] -1: 0 of 4 bytes written");
    int32_t written = 0;
    ASSERT_TRUE(s.Seek(5).isOk());
    EXPECT_EQ(str(s.WritePascalStr("ab", 2, written)), "[PStream::WritePascalStr] -1: 1 of 2 bytes written");

    ASSERT_TRUE(s.Seek(0).isOk());
    int32_t value = 0;
    ASSERT_TRUE(s.ReadInt(value).isOk());
    EXPECT_EQ(value, 0x04030201);
    EXPECT_EQ(str(s.ReadInt(value)), "[PStream::ReadBuffer] -1: Expected 4 bytes, got 2");
}

TEST(PStream, TruncateIsNotImplementedByDefault) {
    PBufStream s;
    EXPECT_EQ(str(s.Truncate()), "[PStream::Truncate] -1: Not implemented");
}

TEST(PStream, CloseGuardClosesOnScopeExit) {
    PMemStream s(16);
    ASSERT_TRUE(s.Open().isOk());
    {
        PStreamCloseGuard guard(&s);
        EXPECT_EQ(s.IsOpen(), 1);
    }
    EXPECT_EQ(s.IsOpen(), 0);
    { PStreamCloseGuard none(nullptr); }
}
