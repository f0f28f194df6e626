/*
 * Exercises the compressing streams in memory, against zlib itself and through a file, and then
 * the buffered streams. The helpers compress into an array and decompress from any source, and
 * small stream classes count, record or refuse what reaches them. Forwarding wrappers let a
 * deflate stream own its partner while the test keeps the real one for inspection.
 */
#include "sources/VerrinLib/io/deflate_stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/os/scratch_folder_for_tests.h"
#include "sources/VerrinLib/io/array_stream.h"
#include "sources/VerrinLib/io/buffered_stream.h"
#include "sources/VerrinLib/io/simple_text.h"
#include "sources/VerrinLib/io/value_corpus_test.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::messageOf;
using kestrix::testing::units;
using Verrin::AutoPtr;
using Verrin::String;
using namespace Verrin::Io;

// Bytes that compress, but not to nothing.
std::vector<char> sampleBytes(size_t n) {
    std::vector<char> bytes(n);
    uint32_t state = 12345;
    for (size_t i = 0; i < n; ++i) {
        // Unsigned arithmetic wraps, so the bytes are the same on every run. The low three bits of
        // a repeating pattern are disturbed, which leaves something to compress.
        state = state * 1103515245u + 12345u;
        bytes[i] = static_cast<char>((i % 97) ^ ((state >> 24) & 7));
    }
    return bytes;
}

// Returns the complete zlib data and, if asked, the size that close() reported, so a test can
// compare the two.
std::string compressed(const void* data, int64_t size, int64_t* closeTotal = nullptr) {
    ArrayOutputStream array;
    {
        DeflateOutputStream out(AutoPtr<BinaryOutputStream>(new ForwardingBinaryOutputStream(array)));
        out.write(data, size);
        const int64_t total = out.close();
        if (closeTotal) *closeTotal = total;
    }
    return std::string(reinterpret_cast<const char*>(array.data().data()),
                       static_cast<size_t>(array.data().size()));
}

std::string inflated(BinaryInputStream& source) {
    // The stream is destroyed on return, and that is when unused input goes back to the source.
    DeflateInputStream in(AutoPtr<BinaryInputStream>(new ForwardingBinaryInputStream(source)));
    std::string out;
    // 7000 does not divide the block size of 131072, so long data has reads that cross a refill:
    // after 18 reads 5072 bytes are left in the block and the 19th takes 1928 from the next.
    char chunk[7000];
    while (!in.eof()) out.append(chunk, static_cast<size_t>(in.read(chunk, sizeof chunk)));
    return out;
}

// Counts what reaches it and what it is asked for.
class CountingInput : public MemoryInputStream {
public:
    using MemoryInputStream::MemoryInputStream;
    int64_t readImpl(void* destination, int64_t size) override {
        ++reads;
        return MemoryInputStream::readImpl(destination, size);
    }
    int reads = 0;
};

class CountingOutput : public BinaryOutputStream {
public:
    void writeImpl(const void*, int64_t size) override { writes.push_back(size); }
    void flush() override { ++flushes; }
    std::vector<int64_t> writes;
    int flushes = 0;
};

class FailingOutput : public BinaryOutputStream {
public:
    void writeImpl(const void*, int64_t) override { throw Verrin::Exception(u"disk full"); }
};

TEST(DeflateStreams, RoundTripAndCloseReportsTheCompressedSize) {
    // More than two blocks of 131072, so writing compresses twice on the way and close() handles
    // the rest.
    const std::vector<char> bytes = sampleBytes(300000);
    int64_t total = 0;
    const std::string packed = compressed(bytes.data(), static_cast<int64_t>(bytes.size()), &total);
    EXPECT_EQ(total, static_cast<int64_t>(packed.size()));
    EXPECT_LT(packed.size(), bytes.size());
    MemoryInputStream source(packed.data(), static_cast<int64_t>(packed.size()));
    EXPECT_EQ(inflated(source), std::string(bytes.begin(), bytes.end()));
    // zlib itself reads it: the zlib format with its header.
    std::vector<char> check(bytes.size());
    uLongf checkSize = static_cast<uLongf>(check.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(check.data()), &checkSize,
                         reinterpret_cast<const Bytef*>(packed.data()), static_cast<uLong>(packed.size())),
              Z_OK);
    EXPECT_EQ(checkSize, bytes.size());
}

// The source is asked for whole blocks, so "TAIL" is swallowed together with the compressed bytes
// and can be read afterwards only because the destructor puts it back. Both a plain forwarding
// stream and the memory stream itself are tried as the outer stream.
TEST(DeflateStreams, TheOuterStreamContinuesAfterTheCompressedData) {
    const std::vector<char> bytes = sampleBytes(1000);
    const std::string stream = compressed(bytes.data(), 1000) + "TAIL";
    for (bool seekable : {false, true}) {
        MemoryInputStream memory(stream.data(), static_cast<int64_t>(stream.size()));
        ForwardingBinaryInputStream plain(memory);
        BinaryInputStream& outer = seekable ? static_cast<BinaryInputStream&>(memory) : plain;
        EXPECT_EQ(inflated(outer), std::string(bytes.begin(), bytes.end()));
        char tail[4];
        ASSERT_EQ(outer.read(tail, 4), 4) << seekable;
        EXPECT_EQ(std::string(tail, 4), "TAIL");
    }
}

TEST(DeflateStreams, TruncatedDataAndUninitialisedStreamsThrow) {
    const std::vector<char> bytes = sampleBytes(5000);
    const std::string packed = compressed(bytes.data(), 5000);
    // A zlib stream ends with a four-byte checksum, so cutting six bytes also removes the end of
    // the compressed data.
    MemoryInputStream source(packed.data(), static_cast<int64_t>(packed.size()) - 6);
    EXPECT_EQ(messageOf([&] { inflated(source); }), u"Error while uncompressing data");
    MemoryInputStream garbage("not zlib data", 13);
    EXPECT_EQ(messageOf([&] { inflated(garbage); }), u"Error while uncompressing data");
    char c;
    EXPECT_EQ(messageOf([] { DeflateInputStream().eof(); }), u"Using uninitialized ZipInputStream");
    EXPECT_EQ(messageOf([&] { DeflateInputStream().read(&c, 1); }), u"Using uninitialized ZipInputStream");
    EXPECT_EQ(messageOf([] { DeflateOutputStream().close(); }), u"Using uninitialized ZipOutputStream");
    EXPECT_EQ(messageOf([] { DeflateOutputStream().write("a", 1); }), u"Using uninitialized ZipOutputStream");
}

TEST(DeflateStreams, ReadingNothingLeavesTheSourceAlone) {
    const std::string packed = compressed("abc", 3);
    CountingInput source(packed.data(), static_cast<int64_t>(packed.size()));
    DeflateInputStream in(AutoPtr<BinaryInputStream>(new ForwardingBinaryInputStream(source)));
    char c;
    EXPECT_EQ(in.read(&c, 0), 0);
    // Neither the constructor nor a read of zero bytes may touch the source; input is first
    // fetched when a byte is really wanted.
    EXPECT_EQ(source.reads, 0);
}

TEST(DeflateStreams, FlushPassesOnAndCloseFinishes) {
    // The stream owns the destination; the raw pointer stays usable because the stream outlives
    // the checks.
    CountingOutput* destination = new CountingOutput;
    DeflateOutputStream out{AutoPtr<BinaryOutputStream>(destination)};
    out.write("0123456789", 10);
    out.flush();
    // Ten bytes are far below a full block, so they are still held uncompressed and flush() passes
    // on only the flush itself.
    EXPECT_TRUE(destination->writes.empty());
    EXPECT_EQ(destination->flushes, 1);
}

TEST(DeflateStreams, CloseReportsTheDestinationsFailure) {
    DeflateOutputStream out{AutoPtr<BinaryOutputStream>(new FailingOutput)};
    // This write succeeds although the destination refuses everything, because the bytes are only
    // held. The failure appears when close() compresses them.
    out.write("0123456789", 10);
    EXPECT_EQ(messageOf([&] { out.close(); }), u"disk full");
    // Released all the same: the destructor has nothing left to do.
    EXPECT_EQ(messageOf([&] { out.close(); }), u"Using uninitialized ZipOutputStream");
    // A destructor that meets the failure swallows it.
    EXPECT_NO_THROW({
        DeflateOutputStream dropped{AutoPtr<BinaryOutputStream>(new FailingOutput)};
        dropped.write("x", 1);
    });
}

// Sends serialized text through a real file and reads it back in small pieces, then deserializes
// it to show that the values survive too. The output stream is closed before the input stream
// opens the same file.
TEST(DeflateStreams, CorpusRoundTripsThroughAFileAndDeflate) {
    Verrin::SimpleTextSerializer serializer;
    serializer.serialize(nullptr, kestrix::testing::corpus::sample());
    const auto text = serializer.getResult().toUtf8();
    const std::string folder = kxos::uniqueScratchFolder("verrin_deflate_");
    ASSERT_FALSE(folder.empty());
    const Path file = Path(String::fromUtf8(folder.c_str(), '?')) / String(u"corpus.z");
    {
        DeflateOutputStream out(file);
        out.write(text.text(), text.length());
        EXPECT_GT(out.close(), 0);
    }
    std::string back;
    {
        DeflateInputStream in(file);
        char chunk[64];
        while (!in.eof()) back.append(chunk, static_cast<size_t>(in.read(chunk, sizeof chunk)));
    }
    EXPECT_EQ(back, std::string(text.text()));
    Verrin::SimpleTextDeserializer deserializer(String::fromUtf8(back.c_str(), '?'));
    kestrix::testing::corpus::Everything read;
    deserializer.deserialize(nullptr, read);
    EXPECT_EQ(read.u64, UINT64_MAX);
    EXPECT_EQ(units(read.text), units(kestrix::testing::corpus::sample().text));
    // The file goes first, since a folder that still contains something cannot be removed.
    std::remove(file.platformStr().text());
    std::remove(folder.c_str());
}

// Records each block as it leaves the buffer, so a test sees where the boundaries fall and not
// just the joined bytes.
class RecordingBufferedOutput : public BufferedOutputStream {
public:
    using BufferedOutputStream::BufferedOutputStream;
    std::vector<std::string> blocks;
    int flushes = 0;

protected:
    void writeUnbuffered(const void* source, int64_t size) override {
        blocks.emplace_back(static_cast<const char*>(source), static_cast<size_t>(size));
    }
    void flushUnbuffered() override { ++flushes; }
};

TEST(BufferedStreams, SmallWritesGatherAndLargeOnesGoThrough) {
    RecordingBufferedOutput out(4);
    out.write("abc", 3);
    out.write("de", 2);
    // With room for four bytes, "abc" waits, "de" completes "abcd" and the "e" stays behind.
    EXPECT_EQ(out.blocks, (std::vector<std::string>{"abcd"}));
    out.write("123456", 6);
    // The six bytes exceed the buffer and go straight through, but the held "e" has to leave first
    // to keep the order.
    EXPECT_EQ(out.blocks, (std::vector<std::string>{"abcd", "e", "123456"}));
    out.write("x", 1);
    out.flush();
    EXPECT_EQ(out.blocks.back(), "x");
    EXPECT_EQ(out.flushes, 1);

    // A buffer size of zero turns gathering off: each write arrives as a block of its own.
    RecordingBufferedOutput direct(0);
    direct.write("a", 1);
    direct.write("bc", 2);
    EXPECT_EQ(direct.blocks, (std::vector<std::string>{"a", "bc"}));
}

TEST(BufferedStreams, ReadsRefillOrBypassTheBuffer) {
    const std::string bytes = "0123456789";
    CountingInput direct(bytes.data(), 10);
    ForwardingBufferedInputStream unbuffered(direct, 0);
    char got[10];
    EXPECT_EQ(unbuffered.read(got, 1), 1);
    EXPECT_EQ(unbuffered.read(got, 2), 2);
    EXPECT_EQ(direct.reads, 2);

    CountingInput source(bytes.data(), 10);
    ForwardingBufferedInputStream in(source, 4);
    EXPECT_EQ(in.read(got, 1), 1);
    EXPECT_EQ(in.read(got + 1, 3), 3);
    // The first read fetched four bytes, and the next three came out of the buffer without another
    // request.
    EXPECT_EQ(source.reads, 1);
    EXPECT_EQ(in.read(got + 4, 6), 6);
    // Six bytes are more than the buffer holds, so one request to the source delivers them all.
    EXPECT_EQ(source.reads, 2);
    EXPECT_EQ(std::string(got, 10), bytes);
    EXPECT_EQ(in.read(got, 1), 0);
    EXPECT_TRUE(in.eof());

    std::string written;
    {
        ArrayOutputStream target;
        {
            ForwardingBufferedOutputStream buffered(target, 8);
            buffered.write("held", 4);
            // Four bytes fit into the buffer of eight, so the target sees nothing until the inner
            // scope ends and the destructor writes them out. The target must outlive the buffered
            // stream for that.
            EXPECT_TRUE(target.data().empty());
        }
        written.assign(reinterpret_cast<const char*>(target.data().data()),
                       static_cast<size_t>(target.data().size()));
    }
    EXPECT_EQ(written, "held");
}

}  // namespace
