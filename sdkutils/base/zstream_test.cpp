/*
 * Drives ZMemStream from both of its ends and compares the results with zlib itself. The helpers
 * form the usual path: compress writes a byte vector through the ZStream and closes it,
 * compressedBytes copies the packed form out, load puts packed bytes into another object, and
 * decompress reads plain bytes back in chosen chunk sizes. Round trips run over several memory
 * blocks; other tests cover damaged input, seeks, reuse and failing allocations. The allocator
 * hook and its counters are shared by the whole process, so the test that sets them also resets
 * the allocator.
 */
#include "sdkutils/base/zstream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sdkutils/base/allocator.h"
#include "sdkutils/base/char_string.h"
#include "sdkutils/base/mem_streams.h"
#include "sdkutils/base/error_text_test.h"
#include "sdkutils/base/block_alloc_test.h"

using TsUtils::CharString;
using TsUtils::ErrorCode;
using TsUtils::MemoryStream;
using TsUtils::PBufStream;
using TsUtils::PVariableBufStream;
using TsUtils::ZMemStream;
using TsUtils::ZStream;

namespace {

using ByteVector = std::vector<unsigned char>;

using kxtest::str;

// 2 MiB, the size of one memory block. Tests use it to prove that the packed data really spans
// blocks and to place seeks on both sides of a block border.
constexpr int64_t kBlock = 2097152;

// Incompressible bytes, so that the compressed size follows the input size.
ByteVector noise(size_t n, unsigned seed = 1) {
    ByteVector v(n);
    // A xorshift generator would stay at 0 forever once its state is 0; the + 1 gives seed 0 the
    // state 1 instead. The same seed gives the same bytes on each run.
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (auto& b : v) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        b = static_cast<unsigned char>(x);
    }
    return v;
}

// Text-like bytes that compress well.
ByteVector words(size_t n) {
    static const char* const kWords[] = {"stream ", "block ", "zlib ", "inflate ", "deflate ", "buffer "};
    ByteVector v;
    v.reserve(n);
    for (size_t i = 0; v.size() < n; ++i) {
        // Mixes the word order so that it is not a plain cycle of six: i = 0..5 picks indexes 0,
        // 1, 2, 4, 5, 0, since i = 3 gives (21 + 1) % 6 = 4.
        const char* w = kWords[(i * 7 + i / 3) % 6];
        for (; *w && v.size() < n; ++w) v.push_back(static_cast<unsigned char>(*w));
    }
    return v;
}

// Writes data through the ZStream in chunks of the given sizes, repeated, then closes it.
void compress(ZMemStream& z, const ByteVector& data, std::vector<int32_t> chunks = {1 << 20}) {
    // A failing ASSERT in this helper returns from the helper only, so the calling test goes on
    // and fails at its own checks.
    ZStream& s = z.getZStream();
    ASSERT_TRUE(s.Open().isOk());
    size_t at = 0;
    for (size_t i = 0; at < data.size(); ++i) {
        // The last chunk is cut to what is left: 10 bytes with the default chunk size become a
        // single Write of 10.
        const auto k = static_cast<int32_t>(std::min<size_t>(chunks[i % chunks.size()], data.size() - at));
        int32_t written = 0;
        ASSERT_TRUE(s.Write(data.data() + at, k, written).isOk());
        ASSERT_EQ(written, k);
        at += k;
    }
    ASSERT_TRUE(s.Close().isOk());
}

// Reads n bytes back through the ZStream in chunks of the given sizes; stops at an error.
ErrorCode decompress(ZMemStream& z, size_t n, ByteVector& out, std::vector<int32_t> chunks = {1 << 20}) {
    ZStream& s = z.getZStream();
    out.assign(n, 0);
    ErrorCode err = s.Open();
    size_t at = 0;
    for (size_t i = 0; !err && at < n; ++i) {
        const auto k = static_cast<int32_t>(std::min<size_t>(chunks[i % chunks.size()], n - at));
        int32_t read = 0;
        err = s.Read(out.data() + at, k, read);
        // Counted before the loop looks at err, so bytes delivered by a read that also failed
        // still show up in out.
        at += read;
        // An empty read without an error means the end of the stream. Without this exit, asking
        // for more bytes than exist would loop forever.
        if (read == 0) break;
    }
    // The size of out tells the caller how many bytes arrived, which may be fewer than the n asked
    // for.
    out.resize(at);
    return err;
}

// The compressed bytes, copied out with writeToStream.
ByteVector compressedBytes(ZMemStream& z) {
    PVariableBufStream target(4096, 0.0f);
    // Copying starts at the memory position, so it has to be rewound first; otherwise the count
    // would not match the full size checked below.
    EXPECT_TRUE(z.getMemoryStream().Open().isOk());
    int32_t count = 0;
    EXPECT_TRUE(z.writeToStream(&target, INT32_MAX, count).isOk());
    EXPECT_EQ(count, z.getMemoryStream().GetSize());
    return ByteVector(target.GetBuffer(), target.GetBuffer() + target.GetSize());
}

// A fresh object holding the given compressed bytes, filled with readFromStream.
void load(ZMemStream& z, const ByteVector& compressed) {
    // Declared before source, so it is destroyed after it and the buffer handed over stays valid
    // for as long as source exists.
    ByteVector copy = compressed;
    PBufStream source;
    source.SetBuffer(copy.data(), static_cast<int64_t>(copy.size()));
    ASSERT_TRUE(z.getMemoryStream().Open().isOk());
    int32_t count = 0;
    ASSERT_TRUE(z.readFromStream(&source, INT32_MAX, count).isOk());
    ASSERT_EQ(count, static_cast<int32_t>(compressed.size()));
}

using kxtest::countingAlloc;
using kxtest::g_allocations;
using kxtest::g_failAt;

}  // namespace

TEST(ZMemStream, SmallDataRoundTripsAndEndsTheStream) {
    ZMemStream z;
    const ByteVector data = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    compress(z, data);
    EXPECT_EQ(z.getZStream().GetSize(), 10);
    ByteVector out;
    ASSERT_TRUE(decompress(z, 10, out).isOk());
    EXPECT_EQ(out, data);
    EXPECT_TRUE(z.getZStream().IsEOF());
    EXPECT_EQ(z.getZStream().Tell(), 10);
    // Starts at -1 so that the 0 expected below proves that Read set it. Reading at the end is no
    // error, just an empty result.
    int32_t n = -1;
    unsigned char more[4];
    ASSERT_TRUE(z.getZStream().Read(more, 4, n).isOk());
    EXPECT_EQ(n, 0);
}

TEST(ZMemStream, DataOverTwoMebibytesCrossesBlocksBothWays) {
    const ByteVector data = noise(5 * 1024 * 1024 + 333);
    ZMemStream z;
    // One round of these sizes is 1,057,779 bytes, so the 5,243,213 bytes take four full rounds
    // and a cut fifth one, and small and large writes meet the block borders at uneven offsets.
    compress(z, data, {1, 100, 2047, 2048, 5000, 1 << 20, 7});
    EXPECT_GT(z.getMemoryStream().GetSize(), 2 * kBlock);
    ByteVector out;
    // Asks for 10 bytes more than were written, so the loop ends on an empty read and the size
    // check shows that nothing was invented behind the data.
    ASSERT_TRUE(decompress(z, data.size() + 10, out, {3, 2047, 2048, 70000, 1}).isOk());
    EXPECT_EQ(out.size(), data.size());
    EXPECT_TRUE(out == data);
    EXPECT_TRUE(z.getZStream().IsEOF());
}

TEST(ZMemStream, OutputIsAPlainZlibStream) {
    const ByteVector data = noise(3 * 1024 * 1024);  // compressed, still more than one block
    ZMemStream z;
    compress(z, data, {4000, 3});
    const ByteVector packed = compressedBytes(z);
    ASSERT_GT(packed.size(), static_cast<size_t>(kBlock));
    EXPECT_EQ(packed[0], 0x78);  // zlib header of the default level
    EXPECT_EQ(packed[1], 0x9c);
    ByteVector plain(data.size());
    uLongf plainSize = plain.size();
    // uncompress gives Z_OK only for a complete stream with a matching checksum, so this also
    // proves that Close wrote the end of the stream.
    ASSERT_EQ(uncompress(plain.data(), &plainSize, packed.data(), packed.size()), Z_OK);
    EXPECT_EQ(plainSize, data.size());
    EXPECT_TRUE(plain == data);
}

TEST(ZMemStream, ReadsWhatZlibItselfWrote) {
    const ByteVector data = words(300000);
    ByteVector packed(compressBound(data.size()));
    uLongf packedSize = packed.size();
    // Level 9 differs from the default level of the writer; an inflating reader needs no knowledge
    // of the level used. compress2 lowers packedSize from the worst-case bound to the real size.
    ASSERT_EQ(compress2(packed.data(), &packedSize, data.data(), data.size(), 9), Z_OK);
    packed.resize(packedSize);
    ZMemStream z;
    load(z, packed);
    ByteVector out;
    ASSERT_TRUE(decompress(z, data.size(), out, {100, 5000}).isOk());
    EXPECT_TRUE(out == data);
}

TEST(ZMemStream, CopiedOutAndReadBackIntoAFreshObject) {
    const ByteVector data = noise(2 * 1024 * 1024 + 5000, 9);
    ZMemStream writer;
    compress(writer, data, {1500});
    const ByteVector packed = compressedBytes(writer);
    ZMemStream reader;
    load(reader, packed);
    EXPECT_EQ(reader.getMemoryStream().GetSize(), static_cast<int64_t>(packed.size()));
    ByteVector out;
    ASSERT_TRUE(decompress(reader, data.size(), out).isOk());
    EXPECT_TRUE(out == data);
}

TEST(ZMemStream, BrokenCompressedBytesGiveZlibsErrorText) {
    const ByteVector data = noise(100000, 3);
    ZMemStream z;
    compress(z, data);
    const ByteVector packed = compressedBytes(z);

    // The last 4 bytes of a zlib stream are its checksum, so cutting 10 also removes the end of
    // the deflate data and inflate runs out of input.
    ByteVector cut(packed.begin(), packed.end() - 10);
    ByteVector extra = packed;
    extra.insert(extra.end(), {'x', 'y', 'z'});
    ByteVector badHeader = packed;
    // Turns the first byte 0x78 into 0x87, which no longer passes zlib's header check.
    badHeader[0] ^= 0xff;
    struct Case {
        const ByteVector* bytes;
        const char* error;
    };
    const Case cases[] = {
        {&cut,
         "[ZMemStreamImpl::inflateData] -999: Corrupted zlib stream: inflate() failed with Z_BUF_ERROR"},
        {&extra, "[ZMemStreamImpl::inflateData] -999: Corrupted zlib stream: unexpected end of stream"},
        {&badHeader,
         "[ZMemStreamImpl::inflateData] -999: Corrupted zlib stream: inflate() failed with Z_DATA_ERROR"},
    };
    for (const Case& c : cases) {
        for (int32_t chunk : {100, 1 << 20}) {  // through the staging buffer and straight
            ZMemStream broken;
            load(broken, *c.bytes);
            ByteVector out;
            // One byte more than the data holds makes the reads go on to the end of the stream,
            // where the cut and the extra bytes come to light.
            EXPECT_EQ(str(decompress(broken, data.size() + 1, out, {chunk})), c.error) << chunk;
        }
    }
}

TEST(ZMemStream, BackwardSeekInflatesAgainFromTheStart) {
    const ByteVector data = noise(600000, 5);
    ZMemStream z;
    compress(z, data);
    ZStream& s = z.getZStream();
    MemoryStream& m = z.getMemoryStream();
    ASSERT_TRUE(s.Open().isOk());
    ByteVector out(5000);
    ASSERT_TRUE(s.Seek(500000).isOk());  // forward: decompressed and dropped
    EXPECT_EQ(s.Tell(), 500000);
    ASSERT_TRUE(s.ReadBuffer(out.data(), 5000).isOk());
    EXPECT_EQ(std::memcmp(out.data(), data.data() + 500000, 5000), 0);
    const int64_t farIn = m.Tell();

    ASSERT_TRUE(s.Seek(1000).isOk());
    EXPECT_EQ(s.Tell(), 1000);
    EXPECT_LT(m.Tell(), farIn);  // the compressed bytes were read again from the start
    ASSERT_TRUE(s.ReadBuffer(out.data(), 100).isOk());
    EXPECT_EQ(std::memcmp(out.data(), data.data() + 1000, 100), 0);
    // Relative to 1100: the seek went to 1000 and 100 bytes were read since, so -50 lands on 1050.
    ASSERT_TRUE(s.SeekOff(-50).isOk());
    EXPECT_EQ(s.Tell(), 1050);
    ASSERT_TRUE(s.ReadBuffer(out.data(), 10).isOk());
    EXPECT_EQ(std::memcmp(out.data(), data.data() + 1050, 10), 0);
}

TEST(ZMemStream, ReuseOverwritesAndReadingNeverAppends) {
    ZMemStream z;
    compress(z, noise(300000, 1));
    const ByteVector second = words(5000);
    compress(z, second, {10});
    // The first round left about 300 KB of packed noise. A size below 2000 shows that the second
    // Open dropped it and did not write over its front only.
    const int64_t packedSize = z.getMemoryStream().GetSize();
    EXPECT_LT(packedSize, 2000);  // the memory follows the last write sequence

    // Closing after reading must not finish a second zlib stream behind the first.
    for (int pass = 0; pass < 2; ++pass) {
        ByteVector out;
        ASSERT_TRUE(decompress(z, second.size(), out).isOk()) << pass;
        EXPECT_TRUE(out == second);
        ASSERT_TRUE(z.getZStream().Close().isOk());
        EXPECT_EQ(z.getMemoryStream().GetSize(), packedSize);
    }
}

TEST(ZMemStream, FailedBlockAllocationReleasesAllMemory) {
    ZMemStream::setBlockAllocatorForTesting(countingAlloc);
    g_allocations = 0;
    // Requests are counted from the reset above, so the first block is granted and the second
    // refused in the middle of one large Write.
    g_failAt = 2;  // the second block, once the first is full
    ZMemStream z;
    const ByteVector data = noise(3 * 1024 * 1024);
    ZStream& s = z.getZStream();
    ASSERT_TRUE(s.Open().isOk());
    int32_t written = -1;
    ErrorCode e = s.Write(data.data(), static_cast<int32_t>(data.size()), written);
    EXPECT_EQ(str(e), "[ZMemStreamImpl::deflateAll] -1000: Could not allocate 2097160 bytes");
    // Nothing counts as written although a whole block had been filled: the failure empties the
    // memory, and size and position go back to 0 with it.
    EXPECT_EQ(written, 0);
    EXPECT_EQ(z.getMemoryStream().GetSize(), 0);
    EXPECT_EQ(s.Tell(), 0);

    g_allocations = 0;
    g_failAt = 1;
    int32_t count = -1;
    EXPECT_EQ(str(z.getMemoryStream().Write("abc", 3, count)),
              "[ZMemStreamImpl::memWrite] -1000: Could not allocate 2097160 bytes");
    ZMemStream::setBlockAllocatorForTesting(nullptr);

    // Usable again once memory is back.
    compress(z, data);
    ByteVector out;
    ASSERT_TRUE(decompress(z, data.size(), out).isOk());
    EXPECT_TRUE(out == data);
}

TEST(ZMemStream, CharStringsAreCheckedByTheBytesThatArrive) {
    ZMemStream z;
    ZStream& s = z.getZStream();
    ASSERT_TRUE(s.Open().isOk());
    ASSERT_TRUE(s.WriteCharString(CharString("inside")).isOk());
    ASSERT_TRUE(s.WriteInt(INT32_MAX).isOk());  // a corrupt length in front of 5 bytes
    ASSERT_TRUE(s.WriteString("short").isOk());
    ASSERT_TRUE(s.Close().isOk());

    ASSERT_TRUE(s.Open().isOk());
    CharString text;
    ASSERT_TRUE(s.ReadCharString(text).isOk());
    EXPECT_EQ(text, "inside");
    // The bogus length claims 2 GiB. Memory in use may grow by less than 4 MiB, which shows that
    // the string is not allocated from the stored length.
    const int64_t before = vmallocBytesInUse();
    EXPECT_EQ(str(s.ReadCharString(text)), "[PStream::ReadCharString] -1: expected 2147483647 bytes, got 5");
    EXPECT_LT(vmallocBytesInUse() - before, 4 << 20);
}

TEST(ZMemStream, MemoryStreamSeeksInsideTheCompressedBytes) {
    ZMemStream z;
    compress(z, noise(2 * 1024 * 1024 + 100000, 4));
    const ByteVector packed = compressedBytes(z);
    MemoryStream& m = z.getMemoryStream();
    const int64_t size = m.GetSize();
    // Reading 4 bytes at kBlock - 3 takes 3 from the first block and 1 from the second; size - 4
    // ends exactly at the end, which the IsEOF check after the loop relies on.
    for (int64_t at : {int64_t(0), kBlock - 3, kBlock, kBlock + 1, size - 4}) {
        ASSERT_TRUE(m.Seek(at).isOk()) << at;
        unsigned char got[4];
        ASSERT_TRUE(m.ReadBuffer(got, 4).isOk()) << at;
        EXPECT_EQ(std::memcmp(got, packed.data() + at, 4), 0) << at;
    }
    EXPECT_TRUE(m.IsEOF());
    ASSERT_TRUE(m.SeekEnd(0).isOk());
    EXPECT_EQ(m.Tell(), size);
    // The position equal to the size is allowed, as SeekEnd(0) just showed; one further is
    // refused.
    EXPECT_EQ(str(m.Seek(size + 1)), "[MemoryStream::Seek] -1: Seek position = " + std::to_string(size + 1) +
                                         ", stream size = " + std::to_string(size));
}
