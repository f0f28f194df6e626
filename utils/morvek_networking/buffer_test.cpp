/*
 * Exercises a Buffer that keeps its bytes in a libevent evbuffer, together with the
 * reference-counted holder around it. The helpers build Buffers with a known text or a known split
 * into memory blocks, and read the bytes back through readBlocks so that checks don't depend on
 * the block layout. Many checks compare the evbuffer pointer as well as the bytes, because whether
 * one is allocated, handed over or released is part of the behaviour under test. CollectingStream
 * stands at the receiving end of stream saves, counting writes and cutting them short on demand.
 * The last tests cover reference counting across threads and the exported free function.
 */
#include "utils/morvek_networking/include/morvek_networking/buffer.h"

#include <gtest/gtest.h>

#include <event2/buffer.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "sdkutils/base/pstream.h"

using Morvek::Buffer;
using Morvek::Err;
using Morvek::mvbool;
using Morvek::RefCountedBuffer;

namespace {

// Appends whatever slices the walk delivers, so the result is the same however the bytes are
// split. The callback captures nothing and reaches the string through the user pointer.
std::string contents(const Buffer& buffer) {
    std::string out;
    buffer.readBlocks(
        [](const uint8_t* data, unsigned length, void* user) -> mvbool {
            static_cast<std::string*>(user)->append(reinterpret_cast<const char*>(data), length);
            return true;
        },
        &out, 0);
    return out;
}

// Takes the length from text.size(), so 0 bytes inside the text are stored too; the terminator
// test depends on that.
Buffer holding(const std::string& text) {
    Buffer buffer;
    buffer.append(text.data(), text.size());
    return buffer;
}

// A Buffer whose bytes lie in several memory blocks: each part moved in keeps its own block.
Buffer inBlocks(const std::vector<std::string>& parts) {
    Buffer buffer;
    for (const std::string& part : parts) {
        // A separate Buffer for each part is what creates the block boundary. Appending the texts
        // straight to buffer could pack them into the free space of one block, and the tests that
        // count blocks or writes would lose their setup.
        Buffer slice = holding(part);
        buffer.appendBuf(slice);
    }
    return buffer;
}

// With length -1 and no output vectors, evbuffer_peek copies nothing and returns how many extents
// hold the data. A Buffer without an event buffer counts as 0, since peek needs a real evbuffer.
int blockCount(const Buffer& buffer) {
    return buffer.eventBuffer() ? evbuffer_peek(buffer.eventBuffer(), -1, nullptr, nullptr, 0) : 0;
}

// A stream that keeps what it is given, and writes short once it holds limit bytes.
class CollectingStream : public TsUtils::PStream {
public:
    explicit CollectingStream(size_t limit = SIZE_MAX) : m_limit(limit) {}
    std::string bytes;
    int writes = 0;

    TsUtils::ErrorCode Open() override { return {}; }
    TsUtils::ErrorCode Close() override { return {}; }
    TsUtils::ErrorCode Flush() override { return {}; }
    // Reports success even when it takes less than count, so a caller learns of the short write
    // from written alone. With a limit of 6, two writes of 4 bytes give 4 and then 2.
    TsUtils::ErrorCode Write(const void* source, int32_t count, int32_t& written) override {
        ++writes;
        // Can't wrap below zero: at most room bytes are added per write, so bytes.size() stays
        // within m_limit.
        const size_t room = m_limit - bytes.size();
        written = int32_t(size_t(count) < room ? size_t(count) : room);
        bytes.append(static_cast<const char*>(source), size_t(written));
        return {};
    }
    TsUtils::ErrorCode Read(void*, int32_t, int32_t& read) override {
        read = 0;
        return {};
    }
    TsUtils::ErrorCode Seek(int64_t) override { return {}; }
    TsUtils::ErrorCode SeekOff(int64_t) override { return {}; }
    TsUtils::ErrorCode SeekEnd(int64_t) override { return {}; }
    int64_t GetSize() override { return int64_t(bytes.size()); }
    int64_t Tell() override { return int64_t(bytes.size()); }
    int IsEOF() override { return 1; }
    int IsOpen() override { return 1; }

private:
    size_t m_limit;
};

// The edge cases of a Buffer's life, one row each.
TEST(Buffer, EdgeCaseTable) {
    struct Row {
        const char* name;
        std::function<void()> check;
    };
    const Row rows[] = {
        {"a new buffer is empty and walks to nothing",
         [] {
             Buffer buffer;
             EXPECT_EQ(buffer.getLength(), 0u);
             EXPECT_TRUE(buffer.isEmpty());
             EXPECT_EQ(buffer.pullup(4), nullptr);
             EXPECT_EQ(buffer.pullupNullTerminated(), nullptr);
             int calls = 0;
             EXPECT_TRUE(buffer.readBlocks(
                 [](const uint8_t*, unsigned, void* user) -> mvbool {
                     ++*static_cast<int*>(user);
                     return true;
                 },
                 &calls, 0));
             EXPECT_EQ(calls, 0);
             FILE* file = std::tmpfile();
             ASSERT_NE(file, nullptr);
             EXPECT_EQ(buffer.saveTo(file), 0);
             EXPECT_EQ(std::ftell(file), 0);
             std::fclose(file);
             // Still null after the length, pullup, walk and save calls above, so none of them
             // allocates an event buffer on an empty Buffer.
             EXPECT_EQ(buffer.eventBuffer(), nullptr);
         }},
        {"appendf adds exactly the formatted bytes; an empty text allocates nothing",
         [] {
             Buffer buffer;
             EXPECT_EQ(buffer.appendf("%d-%c", 7, 'x'), 3);
             EXPECT_EQ(contents(buffer), "7-x");
             Buffer empty;
             EXPECT_EQ(empty.appendf("%s", ""), 0);
             EXPECT_TRUE(empty.isEmpty());
             EXPECT_EQ(empty.eventBuffer(), nullptr);
             // A null format is reported as -1, which sets it apart from the 0 of a valid format
             // that yields no text.
             EXPECT_EQ(empty.appendf(nullptr), -1);
             EXPECT_EQ(empty.eventBuffer(), nullptr);
         }},
        {"drain of the largest size frees the event buffer; more than held empties it",
         [] {
             Buffer buffer = holding("0123456789");
             // SIZE_MAX acts as a request to release the storage, not just as a large count. The
             // drain of 100 below also exceeds the 7 bytes left, yet it keeps the allocated event
             // buffer.
             buffer.drain(SIZE_MAX);
             EXPECT_EQ(buffer.eventBuffer(), nullptr);
             Buffer other = holding("0123456789");
             other.drain(3);
             EXPECT_EQ(contents(other), "3456789");
             other.drain(100);
             EXPECT_TRUE(other.isEmpty());
             EXPECT_NE(other.eventBuffer(), nullptr);
         }},
        {"prepending bytes and appending a Buffer move the contents in order",
         [] {
             Buffer buffer = holding("cd");
             buffer.prepend("ab", 2);
             EXPECT_EQ(contents(buffer), "abcd");
             Buffer other = holding("ef");
             buffer.appendBuf(other);
             EXPECT_EQ(contents(buffer), "abcdef");
             EXPECT_EQ(other.eventBuffer(), nullptr);
             Buffer front = holding("<");
             buffer.prependBuf(front);
             EXPECT_EQ(contents(buffer), "<abcdef");
             EXPECT_EQ(front.eventBuffer(), nullptr);
             // Into a Buffer without an event buffer, the source's own is taken over.
             Buffer target, source = holding("xy");
             // Noted before the call, because appendBuf leaves source without an event buffer.
             // Equal pointers afterwards show that the evbuffer itself changed hands and no bytes
             // were copied.
             evbuffer* sourceBuffer = source.eventBuffer();
             target.appendBuf(source);
             EXPECT_EQ(target.eventBuffer(), sourceBuffer);
             EXPECT_EQ(source.eventBuffer(), nullptr);
         }},
        {"pullupNullTerminated appends one 0 byte and then keeps the length",
         [] {
             Buffer buffer = holding("abc");
             const char* text = buffer.pullupNullTerminated();
             ASSERT_NE(text, nullptr);
             // The explicit length of 4 brings the terminator into the comparison; building from
             // the bare pointer would stop at it.
             EXPECT_EQ(std::string(text, 4), std::string("abc\0", 4));
             EXPECT_EQ(buffer.getLength(), 4u);
             // The first call left a 0 as the last stored byte. The second finds it there, so the
             // length stays 4 instead of growing to 5.
             EXPECT_NE(buffer.pullupNullTerminated(), nullptr);
             EXPECT_EQ(buffer.getLength(), 4u);
         }},
        {"expandToContiguousBlock of 0 discards the contents and gives null",
         [] {
             Buffer buffer = holding("abc");
             EXPECT_EQ(buffer.expandToContiguousBlock(0), nullptr);
             EXPECT_TRUE(buffer.isEmpty());
             EXPECT_EQ(buffer.eventBuffer(), nullptr);
         }},
        {"saving an allocated empty Buffer to a stream writes nothing",
         [] {
             Buffer buffer = holding("abc");
             // Draining exactly what is held leaves an event buffer of length 0, a different state
             // from a new Buffer, which has none. The assertion below confirms that state before
             // the save is tried.
             buffer.drain(3);
             ASSERT_NE(buffer.eventBuffer(), nullptr);
             CollectingStream stream;
             Err err;
             EXPECT_TRUE(buffer.saveTo(err, &stream));
             EXPECT_FALSE(err.isError());
             EXPECT_EQ(stream.writes, 0);
         }},
        {"readBlocks stops at a callback's false and still succeeds",
         [] {
             // Six bytes in slices of 1 would take six calls if the walk ran on, so a count of 1
             // shows that it stops both within a block and before the next one.
             Buffer buffer = inBlocks({"abc", "def"});
             int calls = 0;
             EXPECT_TRUE(buffer.readBlocks(
                 [](const uint8_t*, unsigned, void* user) -> mvbool {
                     ++*static_cast<int*>(user);
                     return false;
                 },
                 &calls, 1));
             EXPECT_EQ(calls, 1);
         }},
        {"replaceWith itself keeps the contents, with null empties",
         [] {
             Buffer buffer = holding("abc");
             // Source and destination are the same object here, so clearing the destination before
             // copying would lose the text.
             buffer.replaceWith(&buffer);
             EXPECT_EQ(contents(buffer), "abc");
             buffer.replaceWith(nullptr);
             EXPECT_TRUE(buffer.isEmpty());
             EXPECT_EQ(buffer.eventBuffer(), nullptr);
         }},
        {"a RefCountedBuffer lives until its last release, which nulls each pointer",
         [] {
             RefCountedBuffer* first = RefCountedBuffer::New();
             ASSERT_NE(first, nullptr);
             EXPECT_EQ(first->refCount(), 1);
             EXPECT_TRUE(first->buf.isEmpty());
             first->buf.append("z", 1);
             // Takes the count to 2, one for each of the two pointers. The first release then
             // lowers it to 1 and nulls the pointer passed in, while second still refers to a live
             // object; the next release drops the last reference.
             first->addRefCount(1);
             RefCountedBuffer* second = first;
             RefCountedBuffer::release(first);
             EXPECT_EQ(first, nullptr);
             EXPECT_EQ(second->refCount(), 1);
             EXPECT_EQ(contents(second->buf), "z");
             RefCountedBuffer::release(second);
             EXPECT_EQ(second, nullptr);
             RefCountedBuffer::release(second);  // a null pointer is left alone
         }},
    };
    // An ASSERT that fails inside a row returns from that row's lambda alone, so later rows still
    // run. The trace adds the row's name to its failures.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.check();
    }
}

TEST(Buffer, BlocksAreHandedOutInSlicesOfTheAskedSize) {
    Buffer buffer = inBlocks({"abcdefg", "hij"});
    ASSERT_EQ(blockCount(buffer), 2);
    std::vector<std::string> slices;
    EXPECT_TRUE(buffer.readBlocks(
        [](const uint8_t* data, unsigned length, void* user) -> mvbool {
            static_cast<std::vector<std::string>*>(user)->emplace_back(reinterpret_cast<const char*>(data),
                                                                       length);
            return true;
        },
        &slices, 3));
    // Slices don't cross a block boundary: the 7-byte block gives 3, 3 and 1 bytes, and the next
    // block starts a new slice instead of filling up "g".
    EXPECT_EQ(slices, (std::vector<std::string>{"abc", "def", "g", "hij"}));
    EXPECT_EQ(contents(buffer), "abcdefghij");  // the walk reads in place and leaves the bytes
}

TEST(Buffer, PullupJoinsBlocksAndRefusesMoreThanHeld) {
    Buffer buffer = inBlocks({"ab", "cd", "ef"});
    ASSERT_EQ(blockCount(buffer), 3);
    // One byte more than the 6 held is refused, whereas SIZE_MAX below means everything there is.
    EXPECT_EQ(buffer.pullup(7), nullptr);
    const char* front = static_cast<const char*>(buffer.pullup(3));
    ASSERT_NE(front, nullptr);
    // Compared before the next pullup, which may move the bytes and leave front dangling.
    EXPECT_EQ(std::string(front, 3), "abc");
    const char* all = static_cast<const char*>(buffer.pullup(SIZE_MAX));
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(std::string(all, 6), "abcdef");
    EXPECT_EQ(blockCount(buffer), 1);

    // Already ending in 0 within few blocks: no byte is added.
    Buffer terminated = inBlocks({"ab", std::string("c\0", 2)});
    ASSERT_NE(terminated.pullupNullTerminated(), nullptr);
    EXPECT_EQ(terminated.getLength(), 4u);
}

TEST(Buffer, ContiguousBlockIsOneWritableRegionOfTheAskedSize) {
    Buffer buffer = holding("old");
    char* block = static_cast<char*>(buffer.expandToContiguousBlock(5));
    ASSERT_NE(block, nullptr);
    // Writes through the raw pointer, unseen by the Buffer. The length of 5 checked next was
    // therefore set by expandToContiguousBlock, which also dropped "old".
    std::memcpy(block, "hello", 5);
    EXPECT_EQ(buffer.getLength(), 5u);
    EXPECT_EQ(contents(buffer), "hello");
    EXPECT_EQ(blockCount(buffer), 1);
}

TEST(Buffer, MovesAndCopiesBetweenBuffers) {
    Buffer source = inBlocks({"ab", "cd"});
    Buffer copy = holding("zz");
    // replaceWith copies: both Buffers hold "abcd" afterwards in separate event buffers.
    // moveAssign below hands over the source's event buffer and leaves the source with none.
    copy.replaceWith(&source);
    EXPECT_EQ(contents(copy), "abcd");
    EXPECT_EQ(contents(source), "abcd");
    EXPECT_NE(copy.eventBuffer(), source.eventBuffer());

    Buffer target = holding("old");
    evbuffer* moved = source.eventBuffer();
    target.moveAssign(&source);
    EXPECT_EQ(target.eventBuffer(), moved);
    EXPECT_EQ(source.eventBuffer(), nullptr);
    EXPECT_EQ(contents(target), "abcd");

    Buffer empty;
    // copy holds an event buffer at this point, and replacing from a Buffer that has none releases
    // it.
    copy.replaceWith(&empty);
    EXPECT_EQ(copy.eventBuffer(), nullptr);
}

TEST(Buffer, SavesEveryBlockToStreamsFilesAndDescriptors) {
    const Buffer buffer = inBlocks({"first ", "second ", "third"});
    const std::string all = "first second third";

    CollectingStream stream;
    Err err;
    EXPECT_TRUE(buffer.saveTo(err, &stream));
    EXPECT_EQ(stream.bytes, all);
    // One write per block, since these blocks are far below the slice limit for streams.
    EXPECT_EQ(stream.writes, 3);

    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(buffer.saveTo(file), 0);
    // The save leaves the file position at the end, so reading without this would return nothing.
    std::rewind(file);
    // Zero-filled and larger than the 18 bytes expected, so the text read is terminated for the
    // string comparison.
    char read[64] = {};
    EXPECT_EQ(std::fread(read, 1, sizeof read, file), all.size());
    EXPECT_EQ(std::string(read), all);
    std::fclose(file);

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // Writer and reader share this thread, so the text must fit in the pipe's own capacity or the
    // save would block with nobody reading. These 18 bytes do.
    EXPECT_EQ(buffer.saveToNative(ends[1]), 0);
    // The loop below ends when read returns 0, which happens once no write end is open. Left open,
    // it would wait forever after the last byte.
    close(ends[1]);
    std::string piped;
    char chunk[16];
    for (ssize_t n; (n = ::read(ends[0], chunk, sizeof chunk)) > 0;) piped.append(chunk, size_t(n));
    close(ends[0]);
    EXPECT_EQ(piped, all);
    EXPECT_NE(buffer.saveToNative(-1), 0);
}

TEST(Buffer, LargeBlocksReachTheStreamInSlicesOfAtMost512KiB) {
    // 1048676 bytes: two slices of 524288 and a last one of 100, hence the three writes expected
    // below.
    const size_t size = 0x80000 * 2 + 100;
    Buffer buffer;
    char* block = static_cast<char*>(buffer.expandToContiguousBlock(size));
    ASSERT_NE(block, nullptr);
    for (size_t i = 0; i < size; ++i) block[i] = char('a' + i % 26);
    CollectingStream stream;
    Err err;
    EXPECT_TRUE(buffer.saveTo(err, &stream));
    EXPECT_EQ(stream.writes, 3);
    EXPECT_EQ(stream.bytes.size(), size);
    // The last byte is 'r', as 1048675 % 26 is 17. A final slice taken from the front of the block
    // would end in 'v' instead.
    EXPECT_EQ(stream.bytes[size - 1], char('a' + (size - 1) % 26));
}

TEST(Buffer, AShortStreamWriteRaisesTheStreamsErrorAndStops) {
    const Buffer buffer = inBlocks({"abcd", "efgh"});
    // The first block takes 4 of the 6 bytes, leaving room for 2 of the second block's 4. The
    // error text counts within the failing write, not over the whole Buffer.
    CollectingStream stream(6);
    Err err;
    EXPECT_FALSE(buffer.saveTo(err, &stream));
    EXPECT_EQ(err.getCode(), Morvek::ErrCode::kSystemCallFailed);
    EXPECT_STREQ(err.getErrMsg(), "2 of 4 bytes written");
    ASSERT_NE(err.getErrorCode().first(), nullptr);
    EXPECT_STREQ(err.getErrorCode().first()->location, "PStream::WriteBuffer");
    EXPECT_EQ(stream.writes, 2);
    // An Err that already holds an error writes nothing.
    CollectingStream untouched;
    EXPECT_FALSE(buffer.saveTo(err, &untouched));
    EXPECT_EQ(untouched.writes, 0);
}

// Holders on several threads add and release references at once; the count must lose none,
// or an attachment shared by several messages is freed twice or never.
TEST(RefCountedBuffer, ConcurrentHoldersLoseNoReference) {
    RefCountedBuffer* shared = RefCountedBuffer::New();
    ASSERT_NE(shared, nullptr);
    constexpr int kThreads = 8, kRounds = 200000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([shared] {
            for (int i = 0; i < kRounds; ++i) shared->addRefCount(1);
        });
    // The count has its final value only after every thread has finished. Joining is also required
    // before threads.clear(), since destroying a joinable std::thread ends the program.
    for (std::thread& thread : threads) thread.join();
    // Stops the test on a lost reference, because the releases below would then free the object
    // while threads still use it. The expected value is 1600001: the creator's reference plus 8
    // times 200000.
    ASSERT_EQ(shared->refCount(), 1 + kThreads * kRounds);

    threads.clear();
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([shared] {
            for (int i = 0; i < kRounds; ++i) {
                // release nulls the pointer it is given, so each round passes a fresh local copy
                // and keeps shared for the next. The creator's reference isn't released here,
                // which keeps the object alive throughout.
                RefCountedBuffer* mine = shared;
                RefCountedBuffer::release(mine);
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(shared->refCount(), 1);
    RefCountedBuffer::release(shared);
    EXPECT_EQ(shared, nullptr);
}

TEST(Buffer, FreeingThroughTheExportIsSafeForNull) {
    internalEvbufferFree(nullptr);
    evbuffer* raw = evbuffer_new();
    evbuffer_add(raw, "x", 1);
    // Frees an evbuffer made directly with libevent, without a Buffer around it; raw is dangling
    // from here on.
    internalEvbufferFree(raw);
}

}  // namespace
