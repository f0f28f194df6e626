#include "sdkutils/base/mem_streams.h"
#include "sdkutils/base/error_text_test.h"
#include "sdkutils/base/block_alloc_test.h"
#include "sdkutils/base/byte_pattern_test.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using TsUtils::ErrorCode;
using TsUtils::PBufStream;
using TsUtils::PMemStream;
using TsUtils::PVariableBufStream;

namespace {

using kxtest::str;

using kxtest::bytePattern;

using kxtest::countingAlloc;
using kxtest::g_allocations;
using kxtest::g_failAt;

struct CountBlocks {
    explicit CountBlocks(int failAt = 0) {
        g_allocations = 0;
        g_failAt = failAt;
        PMemStream::setBlockAllocatorForTesting(countingAlloc);
    }
    ~CountBlocks() { PMemStream::setBlockAllocatorForTesting(nullptr); }
};

// The capacity of a PVariableBufStream: the largest position Seek accepts.
int64_t capacityOf(PVariableBufStream& s) {
    const int64_t used = s.Tell();
    int64_t lo = used, hi = int64_t(1) << 40;
    while (lo < hi) {
        const int64_t mid = lo + (hi - lo + 1) / 2;
        if (s.Seek(mid).isOk())
            lo = mid;
        else
            hi = mid - 1;
    }
    EXPECT_TRUE(s.Seek(used).isOk());
    return lo;
}

}  // namespace

TEST(PBufStream, SeekEndCountsBackFromTheLastByte) {
    struct Case {
        int64_t offset;
        int64_t position;  // -1: refused
    };
    const Case cases[] = {{0, 9}, {1, 8}, {9, 0}, {10, -1}, {11, -1}, {-1, -1}};
    unsigned char raw[10];
    for (const Case& c : cases) {
        PBufStream s;
        s.SetBuffer(raw, sizeof raw);
        ASSERT_TRUE(s.Seek(4).isOk());
        ErrorCode e = s.SeekEnd(c.offset);
        if (c.position >= 0) {
            EXPECT_TRUE(e.isOk()) << c.offset;
            EXPECT_EQ(s.Tell(), c.position);
        } else {
            EXPECT_EQ(str(e), "[PBufStream::SeekEnd] -1: Seek position=" + std::to_string(c.offset) +
                                  ", buffer size=10");
            EXPECT_EQ(s.Tell(), 4);
        }
    }
    PBufStream empty;
    EXPECT_TRUE(empty.SeekEnd(0).isError());
}

TEST(PBufStream, SeekReadAndWriteStayInsideTheBuffer) {
    PBufStream s;
    ASSERT_TRUE(s.AllocBuffer(10).isOk());
    EXPECT_TRUE(s.Seek(10).isOk());
    EXPECT_TRUE(s.IsEOF());
    EXPECT_EQ(str(s.Seek(11)), "[PBufStream::Seek] -1: Seek position=11, buffer size=10");
    EXPECT_TRUE(s.Seek(-1).isError());
    EXPECT_TRUE(s.SeekOff(-3).isOk());
    EXPECT_EQ(s.Tell(), 7);

    const auto data = bytePattern(10);
    int32_t n = 0;
    ASSERT_TRUE(s.Write(data.data(), 10, n).isOk());
    EXPECT_EQ(n, 3);  // clamped, still success
    ASSERT_TRUE(s.Write(data.data(), -4, n).isOk());
    EXPECT_EQ(n, 0);
    ASSERT_TRUE(s.Seek(5).isOk());
    unsigned char out[10];
    EXPECT_EQ(str(s.Read(out, -1, n)), "[PBufStream::Read] -1: Invalid read size (-1)");
    ASSERT_TRUE(s.Read(out, 10, n).isOk());
    EXPECT_EQ(n, 5);
    EXPECT_EQ(std::memcmp(out + 2, data.data(), 3), 0);
    ASSERT_TRUE(s.Read(out, 10, n).isOk());
    EXPECT_EQ(n, 0);
}

TEST(PBufStream, OpensNestAndAttachedBuffersAreNotOwned) {
    unsigned char raw[4] = {1, 2, 3, 4};
    PBufStream s;
    s.SetBuffer(raw, 4);
    ASSERT_TRUE(s.Open().isOk());
    ASSERT_TRUE(s.Open().isOk());
    EXPECT_EQ(s.IsOpen(), 2);
    ASSERT_TRUE(s.Close().isOk());
    EXPECT_EQ(s.IsOpen(), 1);
    EXPECT_EQ(s.GetBuffer(), raw);
    // A smaller buffer must not leave the position behind its end.
    ASSERT_TRUE(s.Seek(4).isOk());
    s.SetBuffer(raw, 2);
    EXPECT_EQ(s.Tell(), 0);
}

TEST(PMemStream, WriteOf2500BytesSpansThreeBlocksOfAThousand) {
    CountBlocks count;
    PMemStream s(1000);
    ASSERT_TRUE(s.Open().isOk());
    const auto data = bytePattern(3000);
    int32_t n = 0;
    ASSERT_TRUE(s.Write(data.data(), 2500, n).isOk());
    EXPECT_EQ(n, 2500);
    EXPECT_EQ(g_allocations, 3);
    // A write that ends on a block boundary allocates the next, still empty block.
    ASSERT_TRUE(s.Write(data.data() + 2500, 500, n).isOk());
    EXPECT_EQ(g_allocations, 4);
    EXPECT_EQ(s.GetSize(), 3000);

    EXPECT_EQ(str(s.Open()), "[PMemStream::Open] -1: Stream already opened");
    ASSERT_TRUE(s.Close().isOk());
    ASSERT_TRUE(s.Open().isOk());
    std::vector<unsigned char> out(4000);
    ASSERT_TRUE(s.Read(out.data(), 4000, n).isOk());
    EXPECT_EQ(n, 3000);
    EXPECT_EQ(std::memcmp(out.data(), data.data(), 3000), 0);
    EXPECT_TRUE(s.IsEOF());
    EXPECT_EQ(g_allocations, 4);
}

TEST(PMemStream, RoundTripsAcrossBlockBoundariesInAnyChunking) {
    for (int64_t size : {0, 1, 999, 1000, 1001, 2500, 3000, 7777}) {
        for (int32_t chunk : {1, 7, 999, 1000, 4096}) {
            PMemStream s(1000);
            ASSERT_TRUE(s.Open().isOk());
            const auto data = bytePattern(size, static_cast<unsigned>(size + chunk));
            for (int64_t at = 0; at < size; at += chunk) {
                const auto k = static_cast<int32_t>(std::min<int64_t>(chunk, size - at));
                ASSERT_TRUE(s.WriteBuffer(data.data() + at, k).isOk());
            }
            ASSERT_TRUE(s.Seek(0).isOk());
            std::vector<unsigned char> out(size);
            for (int64_t at = 0; at < size; at += chunk) {
                const auto k = static_cast<int32_t>(std::min<int64_t>(chunk, size - at));
                ASSERT_TRUE(s.ReadBuffer(out.data() + at, k).isOk()) << size << " " << chunk;
            }
            EXPECT_EQ(out, data) << size << " " << chunk;
            EXPECT_TRUE(s.IsEOF());
        }
    }
}

TEST(PMemStream, SeeksAndOverwritesInsideTheWrittenRange) {
    PMemStream s(1000);
    const auto data = bytePattern(2500);
    ASSERT_TRUE(s.WriteBuffer(data.data(), 2500).isOk());
    EXPECT_EQ(str(s.Seek(2501)), "[PMemStream::Seek] -1: Seek position = 2501, stream size = 2500");
    EXPECT_TRUE(s.Seek(-1).isError());
    EXPECT_TRUE(s.SeekEnd(1).isError());
    ASSERT_TRUE(s.SeekEnd(-1510).isOk());
    EXPECT_EQ(s.Tell(), 990);
    ASSERT_TRUE(s.WriteBuffer("ABCDEFGHIJKLMNOPQRST", 20).isOk());
    EXPECT_EQ(s.GetSize(), 2500);
    ASSERT_TRUE(s.SeekOff(-20).isOk());
    char out[20];
    ASSERT_TRUE(s.ReadBuffer(out, 20).isOk());
    EXPECT_EQ(std::string(out, 20), "ABCDEFGHIJKLMNOPQRST");
    int32_t n = 0;
    EXPECT_EQ(str(s.Read(out, -2, n)), "[PMemStream::Read] -1: Invalid read size (-2)");
    ASSERT_TRUE(s.Seek(2500).isOk());
    ASSERT_TRUE(s.Read(out, 20, n).isOk());
    EXPECT_EQ(n, 0);
}

TEST(PMemStream, FailedBlockAllocationIsAnErrorAndLosesNothing) {
    const auto data = bytePattern(2500);
    {
        CountBlocks failFirst(1);
        PMemStream s(1000);
        int32_t n = -1;
        EXPECT_EQ(str(s.Write(data.data(), 10, n)), "[PMemStream::Write] -1: Could not allocate 1016 bytes");
        EXPECT_EQ(n, 0);
        EXPECT_EQ(s.GetSize(), 0);
    }
    CountBlocks failThird(3);
    PMemStream s(1000);
    int32_t n = -1;
    ErrorCode e = s.Write(data.data(), 2500, n);
    EXPECT_EQ(e.getCode(), -1);
    EXPECT_EQ(n, 1000);  // the first block is full, the second could not be followed
    EXPECT_EQ(s.Tell(), 1000);
    EXPECT_EQ(s.GetSize(), 1000);
    // Once memory is back the write continues where it stopped.
    ASSERT_TRUE(s.Write(data.data() + n, 2500 - n, n).isOk());
    ASSERT_TRUE(s.Seek(0).isOk());
    std::vector<unsigned char> out(2500);
    ASSERT_TRUE(s.ReadBuffer(out.data(), 2500).isOk());
    EXPECT_EQ(out, data);
}

TEST(PVariableBufStream, GrowsInGranulesKeepingOneSpareByte) {
    PVariableBufStream s(1024, 0.0f);
    ASSERT_TRUE(s.Open().isOk());
    EXPECT_EQ(str(s.Open()), "[PVariableBufStream::Open] -1: Stream already opened");
    const auto data = bytePattern(4096);
    ASSERT_TRUE(s.WriteBuffer(data.data(), 1).isOk());
    EXPECT_EQ(capacityOf(s), 1024);
    ASSERT_TRUE(s.WriteBuffer(data.data() + 1, 1022).isOk());
    EXPECT_EQ(capacityOf(s), 1024);  // 1023 bytes and the spare byte fit
    ASSERT_TRUE(s.WriteBuffer(data.data() + 1023, 1).isOk());
    EXPECT_EQ(capacityOf(s), 2048);
    EXPECT_EQ(s.GetSize(), 1024);
    EXPECT_EQ(std::memcmp(s.GetBuffer(), data.data(), 1024), 0);
    EXPECT_EQ(str(s.Seek(2049)), "[PVariableBufStream::Seek] -1: Seek position = 2049, stream size = 2048");
}

TEST(PVariableBufStream, GranularityAndGrowthFactorLimits) {
    // A first write, then one that fills the capacity and so needs one granule more.
    struct Case {
        int64_t granularity;
        float factor;
        int32_t first;
        int64_t capacity;       // after the first write
        int64_t grownCapacity;  // after the second
    };
    const Case cases[] = {
        {1, 0.0f, 1, 32, 64},          // granularity raised to 32
        {32, 1.0f, 255, 256, 320},     // factor raised to 1.25: 256 * 1.25
        {32, 2.0f, 255, 256, 512},     // 256 * 2 beats 288
        {100, 0.0f, 1, 100, 200},      // exact granules
        {100, 1.25f, 799, 800, 1000},  // 800 * 1.25 beats 900
    };
    const auto data = bytePattern(1000);
    for (const Case& c : cases) {
        PVariableBufStream s(c.granularity, c.factor);
        ASSERT_TRUE(s.WriteBuffer(data.data(), c.first).isOk());
        EXPECT_EQ(capacityOf(s), c.capacity) << c.granularity << " " << c.factor;
        ASSERT_TRUE(s.WriteBuffer(data.data(), static_cast<int32_t>(c.capacity - c.first)).isOk());
        EXPECT_EQ(capacityOf(s), c.grownCapacity) << c.granularity << " " << c.factor;
    }
}

TEST(PVariableBufStream, SeekCutsTheDataAndFreeBufferEmpties) {
    PVariableBufStream s(32, 0.0f);
    ASSERT_TRUE(s.Open().isOk());
    ASSERT_TRUE(s.WriteString("hello world").isOk());
    ASSERT_TRUE(s.SeekEnd(6).isOk());
    EXPECT_EQ(s.GetSize(), 5);
    ASSERT_TRUE(s.WriteString("!").isOk());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s.GetBuffer()), s.GetSize()), "hello!");
    int32_t n = -1;
    ASSERT_TRUE(s.Write("x", -3, n).isOk());
    EXPECT_EQ(n, 0);
    char out[4];
    ASSERT_TRUE(s.Read(out, 4, n).isOk());
    EXPECT_EQ(n, 0);
    ASSERT_TRUE(s.FreeBuffer().isOk());
    EXPECT_EQ(s.GetBuffer(), nullptr);
    EXPECT_EQ(s.GetSize(), 0);
    EXPECT_EQ(s.IsOpen(), 0);
}
