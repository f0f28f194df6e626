#include "sdkutils/base/buffered_stream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/scratch_folder_for_tests.h"
#include "sdkutils/base/file_stream.h"
#include "sdkutils/base/mem_streams.h"
#include "sdkutils/base/byte_pattern_test.h"
#include "sdkutils/base/error_text_test.h"

using TsUtils::ErrorCode;
using TsUtils::makeError;
using TsUtils::PBufferedStream;
using TsUtils::PFileStream;
using TsUtils::PMemStream;

namespace {

using kxtest::str;

constexpr int32_t kRead = PBufferedStream::kModeRead;
constexpr int32_t kWrite = PBufferedStream::kModeWrite;

using kxtest::bytePattern;

// A memory stream that logs the calls the buffered stream makes and can be told to fail.
class Recorder : public PMemStream {
public:
    Recorder() : PMemStream(64) {}
    explicit Recorder(const std::vector<unsigned char>& content) : PMemStream(64) {
        int32_t n = 0;
        PMemStream::Write(content.data(), static_cast<int32_t>(content.size()), n);
        PMemStream::Seek(0);
    }

    ErrorCode Write(const void* source, int32_t count, int32_t& written) override {
        log.push_back("write " + std::to_string(count));
        if (failWrite) {
            written = 0;
            return makeError("Recorder::Write", 1, "write failed");
        }
        return PMemStream::Write(source, count, written);
    }
    ErrorCode Read(void* destination, int32_t count, int32_t& read) override {
        log.push_back("read " + std::to_string(count));
        return PMemStream::Read(destination, count, read);
    }
    ErrorCode Seek(int64_t position) override {
        log.push_back("seek " + std::to_string(position));
        return PMemStream::Seek(position);
    }
    ErrorCode Close() override {
        log.push_back("close");
        if (failClose) return makeError("Recorder::Close", 2, "close failed");
        return PMemStream::Close();
    }
    std::vector<unsigned char> content() {
        std::vector<unsigned char> out(static_cast<size_t>(GetSize()));
        const int64_t at = Tell();
        PMemStream::Seek(0);
        int32_t n = 0;
        PMemStream::Read(out.data(), static_cast<int32_t>(out.size()), n);
        PMemStream::Seek(at);
        return out;
    }
    std::vector<std::string> takeLog() { return std::exchange(log, {}); }

    std::vector<std::string> log;
    bool failWrite = false;
    bool failClose = false;
};

using Log = std::vector<std::string>;

}  // namespace

TEST(PBufferedStream, ReadLoadsBufferAlignedBlocks) {
    const auto data = bytePattern(40);
    Recorder under(data);
    PBufferedStream b(kRead, &under, 16);
    ASSERT_TRUE(b.Seek(20).isOk());
    EXPECT_EQ(under.takeLog(), (Log{"seek 20"}));
    unsigned char out[8];
    ASSERT_TRUE(b.ReadBuffer(out, 8).isOk());
    EXPECT_EQ(under.takeLog(), (Log{"seek 16", "read 16"}));
    EXPECT_EQ(std::memcmp(out, data.data() + 20, 8), 0);
    EXPECT_EQ(b.Tell(), 28);
    // Inside the loaded block neither a read nor a seek reaches the underlying stream.
    ASSERT_TRUE(b.Seek(17).isOk());
    ASSERT_TRUE(b.ReadBuffer(out, 8).isOk());
    EXPECT_EQ(std::memcmp(out, data.data() + 17, 8), 0);
    EXPECT_TRUE(under.takeLog().empty());
    // Back to an earlier block: the same aligned block is loaded again.
    ASSERT_TRUE(b.Seek(3).isOk());
    ASSERT_TRUE(b.ReadBuffer(out, 2).isOk());
    EXPECT_EQ(under.takeLog(), (Log{"seek 3", "seek 0", "read 16"}));
    EXPECT_EQ(std::memcmp(out, data.data() + 3, 2), 0);
}

TEST(PBufferedStream, ReadPastTheEndReturnsWhatThereIs) {
    const auto data = bytePattern(40);
    Recorder under(data);
    PBufferedStream b(kRead, &under, 16);
    std::vector<unsigned char> out(100);
    int32_t n = 0;
    ASSERT_TRUE(b.Read(out.data(), 100, n).isOk());
    EXPECT_EQ(n, 40);
    EXPECT_EQ(std::memcmp(out.data(), data.data(), 40), 0);
    EXPECT_TRUE(b.IsEOF());
    EXPECT_EQ(str(b.Read(out.data(), -1, n)), "[PBufferedStream::Read] -1: Invalid read size (-1)");

    ASSERT_TRUE(b.SeekEnd(-8).isOk());
    EXPECT_EQ(b.Tell(), 32);
    EXPECT_FALSE(b.IsEOF());
    ASSERT_TRUE(b.ReadBuffer(out.data(), 8).isOk());
    EXPECT_EQ(std::memcmp(out.data(), data.data() + 32, 8), 0);
    EXPECT_TRUE(b.IsEOF());
}

TEST(PBufferedStream, WritesWholeBuffersAndKeepsTheRestUntilClose) {
    const auto data = bytePattern(40);
    Recorder under;
    PBufferedStream b(kWrite, &under, 16);
    ASSERT_TRUE(b.WriteBuffer(data.data(), 40).isOk());
    EXPECT_EQ(under.takeLog(), (Log{"write 16", "write 16"}));
    EXPECT_EQ(under.GetSize(), 32);
    EXPECT_EQ(b.Tell(), 40);
    ASSERT_TRUE(b.Close().isOk());
    EXPECT_EQ(under.takeLog(), (Log{"write 8", "close"}));
    EXPECT_EQ(under.content(), data);
}

TEST(PBufferedStream, SeekInsideTheWriteBufferOnlyMovesThePosition) {
    Recorder under;
    PBufferedStream b(kWrite, &under, 16);
    ASSERT_TRUE(b.WriteString("0123456789").isOk());
    ASSERT_TRUE(b.Seek(2).isOk());
    ASSERT_TRUE(b.WriteString("ab").isOk());
    EXPECT_EQ(b.Tell(), 4);
    EXPECT_TRUE(under.takeLog().empty());
    ASSERT_TRUE(b.Close().isOk());
    EXPECT_EQ(under.takeLog(), (Log{"write 10", "close"}));
    const auto content = under.content();
    EXPECT_EQ(std::string(content.begin(), content.end()), "01ab456789");
}

TEST(PBufferedStream, WriteSeeksOutsideTheBufferFlushFirst) {
    Recorder under;
    PBufferedStream b(kWrite, &under, 16);
    ASSERT_TRUE(b.WriteString("0123456789").isOk());
    EXPECT_EQ(b.GetSize(), 10);  // the size counts the pending bytes
    ASSERT_TRUE(b.WriteString("ABC").isOk());
    ASSERT_TRUE(b.Seek(1).isOk());
    ASSERT_TRUE(b.WriteString("x").isOk());
    ASSERT_TRUE(b.SeekEnd(0).isOk());
    ASSERT_TRUE(b.WriteString("!").isOk());
    ASSERT_TRUE(b.Flush().isOk());
    const auto content = under.content();
    EXPECT_EQ(std::string(content.begin(), content.end()), "0x23456789ABC!");
}

TEST(PBufferedStream, UnboundStreamIsNotInitialized) {
    PBufferedStream b;
    char buf[4];
    int32_t n = 0;
    const std::vector<std::pair<const char*, std::function<ErrorCode()>>> ops = {
        {"PBufferedStream::Open", [&] { return b.Open(); }},
        {"PBufferedStream::Close", [&] { return b.Close(); }},
        {"PBufferedStream::Flush", [&] { return b.Flush(); }},
        {"PBufferedStream::Read", [&] { return b.Read(buf, 4, n); }},
        {"PBufferedStream::Write", [&] { return b.Write(buf, 4, n); }},
        {"PBufferedStream::Seek", [&] { return b.Seek(0); }},
        {"PBufferedStream::Seek", [&] { return b.SeekOff(1); }},
        {"PBufferedStream::SeekEnd", [&] { return b.SeekEnd(0); }},
        {"PBufferedStream::Write", [&] { return b.WriteString("x"); }},
    };
    for (const auto& [location, op] : ops)
        EXPECT_EQ(str(op()), std::string("[") + location + "] -1: Not initialized");
    EXPECT_EQ(b.GetSize(), 0);
    EXPECT_EQ(b.IsOpen(), 0);
    EXPECT_TRUE(b.IsEOF());
    EXPECT_EQ(str(b.Truncate()), "[PStream::Truncate] -1: Not implemented");
    // A zero-sized buffer cannot hold anything: the stream stays unbound.
    Recorder under;
    PBufferedStream zero(kRead, &under, 0);
    EXPECT_EQ(str(zero.Open()), "[PBufferedStream::Open] -1: Not initialized");
}

TEST(PBufferedStream, TwoStepErrorsJoinInOneChain) {
    Recorder under;
    PBufferedStream b(kWrite, &under, 16);
    ASSERT_TRUE(under.Open().isOk());
    ASSERT_TRUE(b.WriteString("pending").isOk());
    under.failWrite = true;
    under.failClose = true;
    EXPECT_EQ(str(b.Close()), "[Recorder::Close] 2: close failed | [Recorder::Write] 1: write failed");
    // The failed flush dropped the buffer; the stream stays bound and usable.
    under.failWrite = under.failClose = false;
    EXPECT_TRUE(b.Close().isOk());
    EXPECT_EQ(b.IsOpen(), 0);
}

TEST(PBufferedStream, RoundTripsThroughAFileAcrossBufferBoundaries) {
    const std::string p = kxos::scratchBase() + "/buffered_round_trip.bin";
    for (int64_t size : {0, 1, 15, 16, 17, 40, 1000}) {
        for (int32_t chunk : {1, 5, 16, 100}) {
            const auto data = bytePattern(size, static_cast<unsigned>(size * 31 + chunk));
            PFileStream file;
            ASSERT_TRUE(file.Create(p.c_str(), 0).isOk());
            {
                PBufferedStream w(kWrite, &file, 16);
                for (int64_t at = 0; at < size; at += chunk)
                    ASSERT_TRUE(w.WriteBuffer(data.data() + at, std::min<int32_t>(chunk, size - at)).isOk());
            }  // the destructor writes what is pending
            EXPECT_EQ(file.GetSize(), size);
            PBufferedStream r(kRead, &file, 16);
            ASSERT_TRUE(r.Seek(0).isOk());
            std::vector<unsigned char> out(size);
            const int32_t readChunk = chunk + 2;
            for (int64_t at = 0; at < size; at += readChunk)
                ASSERT_TRUE(r.ReadBuffer(out.data() + at, std::min<int32_t>(readChunk, size - at)).isOk());
            EXPECT_EQ(out, data) << size << " " << chunk;
            EXPECT_TRUE(r.IsEOF());
            // Backward seeks land on the right byte.
            for (int64_t at = size - 1; at >= 0; at -= 7) {
                unsigned char c = 0;
                ASSERT_TRUE(r.Seek(at).isOk());
                ASSERT_TRUE(r.ReadBuffer(&c, 1).isOk());
                EXPECT_EQ(c, data[at]) << at;
            }
            ASSERT_TRUE(r.Close().isOk());
        }
    }
    std::filesystem::remove(p);
}
