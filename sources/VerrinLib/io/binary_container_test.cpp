/*
 * Pins the byte layout of BinaryContainer, the messages it gives for damaged input, the rules of
 * its stream list and what a save does to the file it replaces. Most tests build a container in
 * memory through Written, take its bytes with finish(), and open them again with readContainer(),
 * sometimes after changing single bytes by offset. writeStream() and readStream() move a stream's
 * whole content as one string. oneStreamContainer() is the shared reference: the damage cases
 * patch fixed offsets in it and a saved file is compared with it, so a layout change means
 * reworking those numbers together.
 */
#include "sources/VerrinLib/io/binary_container.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/scratch_folder_for_tests.h"
#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/io/array_stream.h"
#include "sources/VerrinLib/io/binary_serialization.h"
#include "sources/VerrinLib/io/scratch_tree_test.h"
#include "sources/VerrinLib/platform/linux/detail/file_calls.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::messageOf;
using kestrix::testing::units;
using Verrin::Array;
using Verrin::AutoPtr;
using Verrin::BinaryContainer;
using Verrin::SharedPtr;
using Verrin::String;
using namespace Verrin::Io;
using Compression = BinaryContainer::Compression;

using Bytes = std::vector<uint8_t>;
// The same text that corrupted() throws in binary_serialization.cpp. Messages are compared whole,
// so a change of wording there has to be made here too.
const std::u16string kStreamCorrupted = u"The binary stream is corrupted.";
const std::u16string kContainerCorrupted = u"The container appears to be corrupted.";

Array<std::byte> arrayOf(const std::string& text) {
    Array<std::byte> a;
    for (char c : text) a.add(static_cast<std::byte>(c));
    return a;
}

std::string textOf(Verrin::ArrayView<const std::byte> v) {
    return std::string(reinterpret_cast<const char*>(v.data()), static_cast<size_t>(v.size()));
}

// A container written into memory; the bytes are there once it is finalized or destroyed.
struct Written {
    // Declared before container on purpose: members are destroyed in reverse order, so the
    // container, which may still write while it goes away, never outlives the stream that receives
    // its bytes.
    ArrayOutputStream bytes;
    AutoPtr<BinaryContainer> container =
        Verrin::makeAutoPtr<BinaryContainer>(AutoPtr<SeekableBinaryOutputStream>(
            Verrin::makeAutoPtr<ForwardingSeekableBinaryOutputStream>(bytes).release()));
    // Skips finalize() when a test has already dropped the container, which is how an abandoned
    // container's bytes are obtained. The container is released before the bytes are copied, so
    // nothing can be written after the copy.
    Bytes finish() {
        if (container) container->finalize();
        container.reset();
        const auto d = bytes.data();
        return Bytes(reinterpret_cast<const uint8_t*>(d.data()),
                     reinterpret_cast<const uint8_t*>(d.data()) + d.size());
    }
};

// Gives the container its own copy of the bytes, so callers may pass a temporary such as
// w.finish(). The release() calls hand the derived stream over to a pointer of the base type.
BinaryContainer readContainer(const Bytes& bytes) {
    Array<std::byte> copy;
    for (uint8_t b : bytes) copy.add(static_cast<std::byte>(b));
    return BinaryContainer(
        AutoPtr<SeekableBinaryInputStream>(Verrin::makeAutoPtr<ArrayInputStream>(std::move(copy)).release()));
}

// Without a compression argument the stream keeps the method it already has, which
// DeflateSizesAndRewrites relies on. The close() is needed because finalize() refuses a container
// with a stream still open for writing.
void writeStream(BinaryContainer::DataStream& stream, const std::string& content,
                 Verrin::Optional<Compression> compression = {}) {
    auto out = stream.openForWriting(compression);
    out->write(content.data(), static_cast<int64_t>(content.size()));
    out->close();
}

// Reads in pieces of at most 1000 bytes and appends only the count that read() returned, so the
// short last piece adds no stale bytes. Content longer than one chunk also exercises repeated
// reads.
std::string readStream(BinaryContainer::DataStream& stream) {
    auto in = stream.openForReading();
    std::string text;
    char chunk[1000];
    while (!in->eof()) text.append(chunk, static_cast<size_t>(in->read(chunk, sizeof chunk)));
    return text;
}

// Takes int so that literals such as 0xff need no cast; each value is narrowed to one byte.
Bytes hex(std::initializer_list<int> values) { return Bytes(values.begin(), values.end()); }

// Does no range check: from + n must not exceed the size. The golden tests therefore assert the
// total size first and stop there if it is wrong.
Bytes slice(const Bytes& b, size_t from, size_t n) { return Bytes(b.begin() + from, b.begin() + from + n); }

// Overwrites eight bytes in little-endian order without growing the vector. putInt64(b, 16, 307)
// stores 0x33, 0x01 and six zeros, since 307 is 0x133.
void putInt64(Bytes& b, size_t at, int64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
}

// The result has 319 bytes: a header of 256, the 10 content bytes at 256, the stream list of 33
// bytes at 266 and the 20-byte index at 299.
Bytes oneStreamContainer() {
    Written w;
    auto stream = w.container->getDataStreamList()->addStream(Path(String(u"a")));
    writeStream(*stream, "0123456789");
    return w.finish();
}

TEST(BinaryContainerFormat, EmptyContainerIsGolden) {
    Written w;
    const Bytes bytes = w.finish();
    ASSERT_EQ(bytes.size(), 285u);
    // Byte 8 is the format version, which the "version 2" damage case changes.
    EXPECT_EQ(slice(bytes, 0, 16), hex({0x7a, 0x61, 0x6e, 0x74, 0x6f, 0, 0xff, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
    // Index offset and index size, eight bytes each: 0x0109 is 265, and 265 + 20 gives the total
    // of 285.
    EXPECT_EQ(slice(bytes, 16, 16), hex({0x09, 0x01, 0, 0, 0, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(slice(bytes, 32, 16), Bytes(16, 0));
    // The rest of the 256-byte header is filled with 0xff, not zero: 48 + 208 = 256.
    EXPECT_EQ(slice(bytes, 48, 208), Bytes(208, 0xff));
    // The empty stream list: the first stream number, 1, in eight bytes, then a stream count of 0
    // in a single byte.
    EXPECT_EQ(slice(bytes, 256, 9), hex({1, 0, 0, 0, 0, 0, 0, 0, 0}));
    // The index points at the list in turn. From its byte 4 comes the offset 256 (0x00, 0x01), and
    // from its byte 12 the length 9.
    EXPECT_EQ(slice(bytes, 265, 20), hex({1, 1, 0, 0x10, 0, 1, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0}));
    BinaryContainer back = readContainer(bytes);
    EXPECT_EQ(back.getDataStreamList()->size(), 0);
    EXPECT_EQ(back.getDataStreamList()->getFirstStreamNumber(), 1);
}

TEST(BinaryContainerFormat, OneStreamContainerIsTheWorkedExample) {
    const Bytes bytes = oneStreamContainer();
    ASSERT_EQ(bytes.size(), 319u);
    // 0x012b is 299, where the index starts, and 0x14 is its size of 20.
    EXPECT_EQ(slice(bytes, 16, 16), hex({0x2b, 0x01, 0, 0, 0, 0, 0, 0, 0x14, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(slice(bytes, 256, 10), Bytes({'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}));
    // After the first stream number and the count comes a record with id 0x1000 holding offset 256
    // and size 10, then the name record 0x4001 with length 1 and the letter a. Ids are
    // little-endian, so 0x1000 appears as 0, 0x10.
    EXPECT_EQ(slice(bytes, 266, 33), hex({1, 0, 0, 0, 0,  0, 0, 0, 1, 2, 1, 0, 0x10, 0,    1,    0,   0,
                                          0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x40, 0x01, 0x61}));
    // The offset 0x010a is 266 and the length 0x21 is 33, the place and size of the stream list
    // checked above.
    EXPECT_EQ(slice(bytes, 299, 20),
              hex({1, 1, 0, 0x10, 0x0a, 1, 0, 0, 0, 0, 0, 0, 0x21, 0, 0, 0, 0, 0, 0, 0}));
    BinaryContainer back = readContainer(bytes);
    auto list = back.getDataStreamList();
    ASSERT_EQ(list->size(), 1);
    // Asks for "A" although the stream was added as "a": names are matched without regard to case.
    EXPECT_EQ(readStream(*list->getStream(Path(String(u"A")))), "0123456789");
    // Written again from what was read: the same bytes.
    Written again;
    auto copy = again.container->getDataStreamList()->addStream(Path(String(u"a")));
    writeStream(*copy, readStream(*list->at(0)));
    // Equality of all bytes also shows that nothing in the format depends on when or in which
    // container object it was written.
    EXPECT_EQ(again.finish(), bytes);
}

// Containers that differ from a good one in one place, and the message each gets.
TEST(BinaryContainerFormat, DamagedContainersGetTheirMessage) {
    const Bytes good = oneStreamContainer();
    // Starts from a fresh copy for each case, so changes never add up.
    auto with = [&](const std::function<void(Bytes&)>& change) {
        Bytes b = good;
        change(b);
        return b;
    };
    // A record list of stream 1 whose name record (0x4001) is replaced by the given id.
    auto recordId = [&](int id) {
        return with([id](Bytes& b) {
            // Bytes 295 and 296 hold the id of the name record, low byte first. The length and the
            // letter behind it stay, so the record can still be stepped over.
            b[295] = static_cast<uint8_t>(id & 0xff);
            b[296] = static_cast<uint8_t>(id >> 8);
        });
    };
    // Built in two passes: first a proper deflated stream, then a container that stores only half
    // of those bytes but still claims the full size.
    Bytes truncatedDeflate;
    {
        Written w;
        std::string content(5000, 'x');
        // 251 is prime, so the values repeat only after 251 bytes. The first stretch has no
        // repeats to squeeze out, which leaves enough compressed data for a cut in half to matter.
        for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7919 % 251);
        writeStream(*w.container->getDataStreamList()->addStream(), content, Compression::Deflate);
        truncatedDeflate = w.finish();
    }
    {
        BinaryContainer c = readContainer(truncatedDeflate);
        auto* block = static_cast<BinaryContainer::ContentBlockRecord*>(
            c.getDataStreamList()->at(0)->header().getRecord(BinaryContainer::ContentBlockRecord::kId));
        // The block's size counts the compressed bytes as stored, not the 5000 of content.
        const int64_t cut = block->size / 2;
        // The same stream again with only the first half of its compressed bytes.
        Written w;
        auto stream = w.container->getDataStreamList()->addStream();
        auto out = stream->openForWriting();
        const Bytes full = truncatedDeflate;
        // The first stream's content starts right behind the 256-byte header, so this copies the
        // first half of the deflated data.
        out->write(full.data() + 256, cut);
        out->close();
        // Added only after the raw bytes are written and closed. With the record already present,
        // openForWriting() would take Deflate from it and compress the data a second time.
        auto& copied = static_cast<BinaryContainer::CompressionRecord&>(*stream->header().addRecord(
            BinaryContainer::CompressionRecord::kId,
            AutoPtr<BinaryContainer::StreamRecord>(
                Verrin::makeAutoPtr<BinaryContainer::CompressionRecord>().release())));
        copied.method = Compression::Deflate;
        copied.uncompressedSize = 5000;
        truncatedDeflate = w.finish();
    }
    // One row per damage; what only labels the failure output.
    struct Case {
        const char* what;
        Bytes bytes;
        bool listing;  // the failure comes when the streams are read, not at opening
        std::u16string message;
    };
    // The offsets belong to the 319-byte container: 16 is the index offset, 24 the index size, 266
    // the first stream number, and 281 the third byte of the content offset, where 0x40 moves the
    // block to 4194560. An index size of 21 is one too many, as 299 + 21 = 320.
    const Case cases[] = {
        {"short header", slice(good, 0, 255), false, kStreamCorrupted},
        {"wrong magic", with([](Bytes& b) { b[1] = 'e'; }), false,
         u"This is not the container you are looking for."},
        {"version 2", with([](Bytes& b) { b[8] = 2; }), false, u"Unknown version of the container."},
        {"index size 0 at offset 5", with([](Bytes& b) { putInt64(b, 16, 5), putInt64(b, 24, 0); }), false,
         kContainerCorrupted},
        {"index inside the header", with([](Bytes& b) { putInt64(b, 16, 100); }), false, kContainerCorrupted},
        {"index beyond the end", with([](Bytes& b) { putInt64(b, 24, 21); }), false, kContainerCorrupted},
        {"never finalized", with([](Bytes& b) { putInt64(b, 16, 0), putInt64(b, 24, 0); }), true,
         kStreamCorrupted},
        {"first stream number 0", with([](Bytes& b) { b[266] = 0; }), true, kContainerCorrupted},
        {"content block outside", with([](Bytes& b) { b[281] = 0x40; }), true, kContainerCorrupted},
        {"unknown essential record", recordId(0x1234), true, u"Unable to read the stream \"#1\"."},
        {"unknown compression method", with([](Bytes& b) {
             // The name record becomes a compression record of method 7: 8 bytes more index data.
             b[295] = 0x02, b[296] = 0x00;
             // Drops the length and letter of the name, two bytes; the ten bytes put in their
             // place make the list grow by eight.
             b.erase(b.begin() + 297, b.begin() + 299);
             // Length 9, then method 7 in one byte and the uncompressed size 10 in eight.
             const uint8_t payload[] = {0x09, 0x07, 10, 0, 0, 0, 0, 0, 0, 0};
             b.insert(b.begin() + 297, std::begin(payload), std::end(payload));
             // Both references must follow the growth, or the case would fail at the index before
             // the method is looked at: the index moves from 299 to 307, and its length field, 12
             // bytes in, goes from 33 to 41.
             putInt64(b, 16, 307);
             putInt64(b, 307 + 12, 41);
         }),
         true, u"Unknown compression type for stream \"#1\"."},
        {"truncated deflate data", truncatedDeflate, true, u"Error while uncompressing data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::u16string message = messageOf([&] {
            BinaryContainer container = readContainer(c.bytes);
            // Reached only if opening succeeded. A case that should have failed at opening stops
            // here with a test failure.
            ASSERT_TRUE(c.listing);
            auto list = container.getDataStreamList();
            // Reads every stream to its end, because some damage, such as cut deflate data, shows
            // only while content is being unpacked.
            for (int32_t i = 0; i < list->size(); ++i) readStream(*list->at(i));
        });
        EXPECT_EQ(message, c.message);
    }
}

// A preview offset beyond the end must not make room for an index that is not there: the
// header is refused before anything is allocated for the index.
TEST(BinaryContainerFormat, IndexBeyondTheEndIsRefusedBeforeAllocating) {
    Bytes bytes = oneStreamContainer();
    // Claims an index of 200 MiB in a file of 319 bytes, together with a preview offset of 2^50
    // far behind it.
    putInt64(bytes, 24, int64_t{200} << 20);
    putInt64(bytes, 32, int64_t{1} << 50);
    // Resets the high-water mark first; otherwise a larger peak from earlier work would be counted
    // against this check.
    Verrin::resetPeakVerrinAllocatedMemory();
    const int64_t before = Verrin::getVerrinMemoryStats().allocatedMemory;
    EXPECT_EQ(messageOf([&] { readContainer(bytes); }), kContainerCorrupted);
    // The 8 MiB allowance leaves room for ordinary allocations while staying far below the 200 MiB
    // that the header claims.
    EXPECT_LT(Verrin::getVerrinMemoryStats().peakAllocatedMemory - before, int64_t{8} << 20);
}

TEST(BinaryContainerFormat, PreviewAndXmpRunToTheirEnds) {
    Written w;
    w.container->setPreviewImage(arrayOf("PNG.."));
    w.container->setXmpMetadata(arrayOf("<xmp/>!"));
    const Bytes bytes = w.finish();
    BinaryContainer back = readContainer(bytes);
    EXPECT_EQ(textOf(back.getPreviewImage()), "PNG..");
    EXPECT_EQ(textOf(back.getXmpMetadata()), "<xmp/>!");
    // A preview beyond the end is no preview.
    Bytes moved = bytes;
    // Byte 32 holds the preview offset, and 100000 is far past the end of this small container.
    // Unlike a bad index offset, this does not stop the container from opening.
    putInt64(moved, 32, 100000);
    putInt64(moved, 40, 0);
    BinaryContainer repaired = readContainer(moved);
    EXPECT_TRUE(repaired.getPreviewImage().empty());
    // A preview can be set on a container opened for reading, and the getter then returns the new
    // one.
    repaired.setPreviewImage(arrayOf("new"));
    EXPECT_EQ(textOf(repaired.getPreviewImage()), "new");
}

TEST(BinaryContainerFormat, AbandonedContainerOnAStreamHasAValidHeaderOnly) {
    Written w;
    writeStream(*w.container->getDataStreamList()->addStream(), "kept");
    // Dropped without finalize(), so finish() below only collects what was written.
    w.container.reset();
    const Bytes bytes = w.finish();
    // The 256-byte header and the four bytes of "kept"; no list or index follows.
    ASSERT_EQ(bytes.size(), 260u);
    BinaryContainer back = readContainer(bytes);
    EXPECT_EQ(back.getHeader().indexSize, 0);
    // Opening accepts an index size of 0; the missing index is reported only when the stream list
    // is asked for.
    EXPECT_EQ(messageOf([&] { back.getDataStreamList(); }), kStreamCorrupted);
}

TEST(BinaryContainerStreams, DescriptionsNamesAndNumbers) {
    Written w;
    auto list = w.container->getDataStreamList();
    auto a = list->addStream(Path(String(u"dir\\a.bin")));
    list->addStream();
    auto third = list->addStream();
    // A backslash in a name becomes a slash, and a stream without a name is described by its
    // number.
    EXPECT_EQ(units(a->getDescription()), u"dir/a.bin");
    EXPECT_EQ(units(third->getDescription()), u"#3");
    // Adding a name that exists, in whatever case, returns the existing stream and adds none. That
    // is why number 4 is still free below.
    EXPECT_EQ(list->addStream(Path(String(u"DIR/A.BIN"))), a);
    EXPECT_EQ(list->getStream(Path(String(u"Dir/A.bin"))), a);
    // Numbers start at 1, so 0 finds nothing. The explicit uint64_t selects the lookup by number
    // instead of the one by path.
    EXPECT_FALSE(list->getStream(uint64_t{0}));
    EXPECT_EQ(list->getStream(uint64_t{1}), a);
    EXPECT_FALSE(list->getStream(uint64_t{4}));
    EXPECT_EQ(third->getSize(), 0);
    EXPECT_FALSE(third->getContentType().hasValue());
    third->setContentType(ContentType(String(u"application/x-test")));
    third->setContentVersion(3);
    const Bytes bytes = w.finish();
    BinaryContainer back = readContainer(bytes);
    auto read = back.getDataStreamList()->getStream(uint64_t{3});
    // A stream that was never written survives finalize() and reads back as empty, with its
    // content type and version intact.
    EXPECT_EQ(readStream(*read), "");
    EXPECT_EQ(units(read->getContentType()->str()), u"application/x-test");
    EXPECT_EQ(*read->getContentVersion(), 3);
}

TEST(BinaryContainerStreams, WritersThatOverlapWaitInMemoryAndGoOutInOrder) {
    Written w;
    auto list = w.container->getDataStreamList();
    auto one = list->addStream();
    auto two = list->addStream();
    auto three = list->addStream();
    auto first = one->openForWriting();
    // The refused second writer must not disturb the first, which goes on to write below.
    EXPECT_EQ(messageOf([&] { one->openForWriting(); }), u"Stream \"#1\" is already open for writing.");
    auto third = three->openForWriting();
    auto second = two->openForWriting();
    first->write("first", 5);
    third->write("third", 5);
    second->write("second", 6);
    EXPECT_FALSE(messageOf([&] { w.container->finalize(); }).empty());  // still being written
    // Closed in the reverse of stream order, and opened as first, third, second, so neither order
    // could produce the expected bytes by accident.
    third->close();
    second->close();
    first->close();
    const Bytes bytes = w.finish();
    // 5 + 6 + 5 = 16 bytes from offset 256, in the order of the stream numbers.
    EXPECT_EQ(std::string(bytes.begin() + 256, bytes.begin() + 272), "firstsecondthird");
    BinaryContainer back = readContainer(bytes);
    auto l = back.getDataStreamList();
    EXPECT_EQ(readStream(*l->at(0)), "first");
    EXPECT_EQ(readStream(*l->at(1)), "second");
    EXPECT_EQ(readStream(*l->at(2)), "third");
}

TEST(BinaryContainerStreams, FinalizeRefusesAStreamStillBeingWritten) {
    Written w;
    auto stream = w.container->getDataStreamList()->addStream(Path(String(u"open")));
    auto out = stream->openForWriting();
    out->write("lost?", 5);
    // The refusal leaves the container usable: once the writer is closed, finish() finalizes it
    // and the content is complete.
    EXPECT_EQ(messageOf([&] { w.container->finalize(); }), u"Stream \"open\" is still open for writing.");
    out->close();
    EXPECT_EQ(readStream(*readContainer(w.finish()).getDataStreamList()->at(0)), "lost?");
}

TEST(BinaryContainerStreams, DeflateSizesAndRewrites) {
    std::string content;
    for (int i = 0; i < 20000; ++i) content += static_cast<char>('a' + i % 7);
    Written w;
    auto stream = w.container->getDataStreamList()->addStream();
    writeStream(*stream, content, Compression::Deflate);
    EXPECT_EQ(stream->getCompression(), Compression::Deflate);
    EXPECT_EQ(stream->getSize(), 20000);
    // The 20000 bytes repeat every 7, so deflate must shrink them a great deal; the bound of 1000
    // does not depend on an exact compressed size.
    EXPECT_LT(stream->getCompressedSize(), 1000);
    EXPECT_GT(stream->getCompressedSize(), 0);
    // No method is given, so Deflate stays in force, and the size must drop from 20000 to 100
    // instead of keeping the old value.
    writeStream(*stream, content.substr(0, 100));
    EXPECT_EQ(stream->getCompression(), Compression::Deflate);
    EXPECT_EQ(stream->getSize(), 100);
    const Bytes kept = w.finish();
    BinaryContainer back = readContainer(kept);
    EXPECT_EQ(readStream(*back.getDataStreamList()->at(0)), content.substr(0, 100));

    Written plain;
    auto s = plain.container->getDataStreamList()->addStream();
    writeStream(*s, content, Compression::Deflate);
    // Naming None explicitly is different from giving no method: it removes the compression record
    // altogether.
    writeStream(*s, "raw", Compression::None);
    EXPECT_EQ(s->getCompression(), Compression::None);
    EXPECT_FALSE(s->header().getRecord(BinaryContainer::CompressionRecord::kId));
    EXPECT_EQ(s->getSize(), 3);
}

TEST(BinaryContainerStreams, UnknownRecordsFollowTheirClass) {
    // What a record type unknown to the library permits: reading the stream, writing it anew, and
    // whether the record is still there afterwards.
    struct Case {
        int id;
        bool readable;
        bool rewritable;
        bool keptOnRewrite;
    };
    // The ids cover the four values of the top two bits: 00, 01, 10 and 11. For 0xC001 the record
    // is kept because rewriting is refused.
    const Case cases[] = {{0x1234, false, true, false},
                          {0x4321, true, true, true},
                          {0x9000, true, true, false},
                          {0xC001, true, false, true}};
    for (const Case& c : cases) {
        // Failure output shows the id in decimal, for example 4660 for 0x1234.
        SCOPED_TRACE(c.id);
        Written w;
        auto s = w.container->getDataStreamList()->addStream();
        writeStream(*s, "body");
        auto* unknown = static_cast<BinaryContainer::UnknownRecord*>(s->header().addRecord(
            static_cast<uint16_t>(c.id),
            AutoPtr<BinaryContainer::StreamRecord>(
                Verrin::makeAutoPtr<BinaryContainer::UnknownRecord>(static_cast<uint16_t>(c.id)).release())));
        // The first byte is the length of the two that follow, the same form as the 0x01, 0x61 of
        // the name record.
        unknown->bytes = arrayOf("\x02xy");
        const Bytes bytes = w.finish();
        // Over a file being rewritten in place, so that reading and writing meet.
        const std::string folder = kxos::uniqueScratchFolder("verrin_container_records_");
        const std::string file = folder + "/c.bin";
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        {
            BinaryContainer rw(Path(String::fromUtf8(file.c_str(), '?')), BinaryContainer::Open::ReadWrite);
            auto stream = rw.getDataStreamList()->at(0);
            ASSERT_TRUE(stream->header().getRecord(static_cast<uint16_t>(c.id)));
            if (c.readable)
                EXPECT_EQ(readStream(*stream), "body");
            else
                EXPECT_EQ(messageOf([&] { readStream(*stream); }), u"Unable to read the stream \"#1\".");
            if (c.rewritable) {
                writeStream(*stream, "again");
                // Checked right after the rewrite, before finalize(); the file opened further down
                // shows whether the record was also saved.
                EXPECT_EQ(stream->header().getRecord(static_cast<uint16_t>(c.id)) != nullptr,
                          c.keptOnRewrite);
            } else {
                EXPECT_EQ(messageOf([&] { stream->openForWriting(); }),
                          u"Unable to write the stream \"#1\".");
            }
            // The inner scope then ends, so this container is closed before the file is opened
            // again.
            rw.finalize();
        }
        BinaryContainer back(Path(String::fromUtf8(file.c_str(), '?')), BinaryContainer::Open::Read);
        auto stream = back.getDataStreamList()->at(0);
        if (c.keptOnRewrite) {
            auto* kept = static_cast<BinaryContainer::UnknownRecord*>(
                stream->header().getRecord(static_cast<uint16_t>(c.id)));
            ASSERT_TRUE(kept);
            EXPECT_EQ(textOf({kept->bytes.data(), kept->bytes.size()}), "\x02xy");
        }
        if (c.readable) {
            // When rewriting was refused, the old content must have come through finalize()
            // untouched.
            EXPECT_EQ(readStream(*stream), c.rewritable ? "again" : "body");
        }
        std::filesystem::remove_all(folder);
    }
}

TEST(BinaryContainerStreams, ParallelReadersSeeTheirOwnBytes) {
    Written w;
    std::vector<std::string> contents;
    for (int i = 0; i < 6; ++i) {
        // Lengths run from 30000 to 35000 with the letters A to F, so a reader that picked up
        // another stream's bytes would give a wrong length or letter. Odd indexes are deflated.
        contents.emplace_back(30000 + i * 1000, static_cast<char>('A' + i));
        writeStream(*w.container->getDataStreamList()->addStream(), contents.back(),
                    i % 2 ? Compression::Deflate : Compression::None);
    }
    BinaryContainer back = readContainer(w.finish());
    auto list = back.getDataStreamList();
    // Sized before the threads start: each one writes only its own element, and the vector never
    // reallocates under them.
    std::vector<std::string> read(contents.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < contents.size(); ++i)
        threads.emplace_back([&, i] { read[i] = readStream(*list->at(static_cast<int32_t>(i))); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(read, contents);
}

TEST(BinaryContainerStreams, FormatVersionGoesToTheStreamRecord) {
    Written w;
    auto stream = w.container->getDataStreamList()->addStream();
    ArrayOutputStream bytes;
    {
        // The inner scope destroys the serializer, which flushes, before the output is measured.
        Verrin::BinarySerializer s(bytes);
        s.addContext(Verrin::makeSharedPtr<Verrin::DecoratorWrapperContext<BinaryContainer::DataStream>>(
            stream.get()));
        Verrin::serializeFormatVersion(s, 7);
    }
    // With a DataStream in the context the version goes into the stream's content version, and not
    // one byte into the data.
    EXPECT_EQ(bytes.data().size(), 0);
    EXPECT_EQ(*stream->getContentVersion(), 7);
    auto plain = w.container->getDataStreamList()->addStream();
    MemoryInputStream in(nullptr, 0);
    // Empty input and a limit of 0: reading even one byte would throw, so the 0 below must come
    // from the stream having no version.
    Verrin::BinaryDeserializer d(in, 0);
    d.addContext(
        Verrin::makeSharedPtr<Verrin::DecoratorWrapperContext<BinaryContainer::DataStream>>(plain.get()));
    EXPECT_EQ(Verrin::deserializeFormatVersion(d), 0);
}

// Saving over a path never loses the previous file.
class BinaryContainerFiles : public kestrix::testing::ScratchTree {
protected:
    void SetUp() override {
        ScratchTree::SetUp();
        // A fatal failure in the base SetUp() only returns from that function, so it has to be
        // checked before a file is put into the folder.
        if (!HasFatalFailure()) put("model.bin", "previous");
    }
    std::string contents() const { return content("model.bin"); }
    // Counts what lies in the folder, so a temporary file left behind by a save shows up as a
    // second entry. The {} is the end iterator.
    size_t entries() const {
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(m_root), {}));
    }
    Path file() const { return path("model.bin"); }
};

TEST_F(BinaryContainerFiles, AbandonedSaveKeepsThePreviousFile) {
    {
        // Opened for writing but never finalized: leaving the scope must discard the new content,
        // and any helper file with it.
        BinaryContainer c(file(), BinaryContainer::Open::Write);
        writeStream(*c.getDataStreamList()->addStream(), std::string(10000, 'n'));
    }
    EXPECT_EQ(contents(), "previous");
    EXPECT_EQ(entries(), 1u);
    {
        BinaryContainer c(file(), BinaryContainer::Open::Write);
        writeStream(*c.getDataStreamList()->addStream(Path(String(u"a"))), "0123456789");
        c.finalize();
    }
    const std::string saved = contents();
    // Saving to a file gives the same bytes as writing into memory.
    EXPECT_EQ(Bytes(saved.begin(), saved.end()), oneStreamContainer());
    EXPECT_EQ(entries(), 1u);
}

TEST_F(BinaryContainerFiles, FailedWriteKeepsThePreviousFile) {
    BinaryContainer c(file(), BinaryContainer::Open::Write);
    writeStream(*c.getDataStreamList()->addStream(), std::string(100000, 'w'));
    // Set only after the content was handed over, so the failure falls into finalize(). Reporting
    // 0 items written is how fwrite signals an error.
    Verrin::Linux::fileCalls().write = [](const void*, size_t, size_t, FILE*) -> size_t { return 0; };
    EXPECT_FALSE(messageOf([&] { c.finalize(); }).empty());
    // The replacement is shared state; left in place, it would break later writes through these
    // calls.
    Verrin::Linux::resetFileCalls();
    // The container gives up on the save at once: the checks below hold while c still exists, not
    // only after its destructor.
    EXPECT_FALSE(c.isOpenForWriting());
    EXPECT_EQ(contents(), "previous");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(BinaryContainerFiles, ReadWriteWritesAtItsOffsets) {
    {
        BinaryContainer c(file(), BinaryContainer::Open::Write);
        writeStream(*c.getDataStreamList()->addStream(Path(String(u"a"))), "0123456789");
        c.finalize();
    }
    {
        BinaryContainer c(file(), BinaryContainer::Open::ReadWrite);
        auto list = c.getDataStreamList();
        writeStream(*list->addStream(Path(String(u"b"))), "second");
        // The new stream can be read back before finalize(), from the container that is still open
        // for writing.
        EXPECT_EQ(readStream(*list->getStream(Path(String(u"b")))), "second");
        c.finalize();
    }
    BinaryContainer back(file(), BinaryContainer::Open::Read);
    auto list = back.getDataStreamList();
    ASSERT_EQ(list->size(), 2);
    // The stream that was not touched must survive the addition of another.
    EXPECT_EQ(readStream(*list->at(0)), "0123456789");
    EXPECT_EQ(readStream(*list->at(1)), "second");
}

}  // namespace
