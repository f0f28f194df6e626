/*
 * Runs the pack reader on packs that writePack() builds, in memory for most tests and on disk for
 * the last. One sample pack with stored and deflated entries serves lookup, listing, reading and
 * seeking. The damage tests set single fields to false values and compare the exact message. A
 * pack in memory refers to the caller's bytes, so each test keeps its string in a variable that
 * outlives the pack and its streams.
 */
#include "sources/VerrinLib/io/pack_file_vfs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sources/VerrinLib/io/pack_file_writer_test.h"
#include "sources/VerrinLib/io/scratch_tree_test.h"
#include "sources/VerrinLib/io/zip_vfs_test.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::byteView;
using kestrix::testing::messageOf;
using kestrix::testing::namesOf;
using kestrix::testing::PackLayout;
using kestrix::testing::PackRecord;
using kestrix::testing::pathOf;
using kestrix::testing::readToEnd;
using kestrix::testing::units;
using kestrix::testing::writePack;
using Verrin::PackFileVfs;
using Verrin::String;
using namespace Verrin::Io;

std::string packPattern(int n) {
    std::string s;
    // 37 is odd, so the bytes repeat only after 256 steps: 11, 48, 85 and so on. A read displaced
    // by less than that gives different bytes.
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((i * 37 + 11) & 0xff));
    return s;
}

const std::string kPackStored = packPattern(300);
// The 222 characters deflate to far fewer, so mixing up stored and content size would show.
const std::string kPackText = "a text that deflates: " + std::string(200, 'z');

// a/b.bin stored, a/c/d.txt deflated, x.png and y.PNG at the top.
std::string samplePack() {
    return writePack(
        {{"a/b.bin", kPackStored}, {"a/c/d.txt", kPackText, true}, {"x.png", "png"}, {"y.PNG", "PNG"}});
}

// The keystream is part of the format: packs written before must still read.
TEST(PackFiles, TheKeystreamIsFixed) {
    using namespace Verrin::Io::Detail;
    EXPECT_EQ(initialPackState(0x2468ACE1u), 0x7f26a44ea51f3685ull);
    EXPECT_EQ(initialPackState(0), 0xe99eea58b6cdf0e0ull);
    uint64_t state = initialPackState(0x2468ACE1u);
    // Scrambling is an exclusive or, so a buffer of zeros turns into the key bytes themselves.
    unsigned char key[8] = {};
    scramblePackBytes(state, key, 8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(key), 8), "\xe1\x0b\xf5\xcc\x2c\x85\xae\x92");
    // No stored byte shows through.
    EXPECT_EQ(samplePack().find(kPackStored.substr(0, 16)), std::string::npos);
}

TEST(PackFiles, LookUpExactlyAndReportContentSizes) {
    const std::string bytes = samplePack();
    PackFileVfs pack(byteView(bytes));
    EXPECT_TRUE(pack.fileExists(pathOf(u"a/b.bin")));
    // Neither a change of case nor a leading slash is forgiven.
    EXPECT_FALSE(pack.fileExists(pathOf(u"A/b.bin")));
    EXPECT_FALSE(pack.fileExists(pathOf(u"/a/b.bin")));
    EXPECT_EQ(*pack.fileSize(pathOf(u"a/c/d.txt")), static_cast<int64_t>(kPackText.size()));
    EXPECT_FALSE(pack.fileSize(pathOf(u"a/missing")));
    EXPECT_EQ(readToEnd(*pack.openForReading(pathOf(u"a/c/d.txt"))), kPackText);
    EXPECT_EQ(readToEnd(*pack.openForReading(pathOf(u"a/b.bin"))), kPackStored);
    // The message carries the path as it was asked for.
    EXPECT_EQ(messageOf([&] { pack.openForReading(pathOf(u"A/b.bin")); }),
              u"Cannot open/read/write file \"A/b.bin\"");

    // Entries differ in their number only; equal bytes give equal identities.
    const FileId first = *pack.fileId(pathOf(u"a/b.bin"));
    const FileId second = *pack.fileId(pathOf(u"a/c/d.txt"));
    EXPECT_EQ(first.volumeId, second.volumeId);
    // Numbers follow the order of the records: 0 for a/b.bin, 1 for a/c/d.txt.
    EXPECT_EQ(first.fileIndex + 1, second.fileIndex);
    EXPECT_FALSE(pack.fileId(pathOf(u"nothing")));
    // The copy lies at another address, so equal ids must come from the content.
    const std::string copy = bytes;
    EXPECT_EQ(pack.getVfsId(), PackFileVfs(byteView(copy)).getVfsId());
    // A pack in memory has no file to take a time from; the test on disk covers the other case.
    EXPECT_FALSE(pack.getFileTimeStamp(pathOf(u"a/b.bin"), TimeStampType::LastWrite));

    // An opened stream outlives the file system.
    auto stream = PackFileVfs(byteView(bytes)).openForReading(pathOf(u"x.png"));
    // The temporary pack is already destroyed here. The stream has its own source, which still
    // reads from bytes.
    EXPECT_EQ(readToEnd(*stream), "png");
}

TEST(PackFiles, ListByPlaceAndStoredExtension) {
    const std::string bytes = samplePack();
    PackFileVfs pack(byteView(bytes));
    using List = std::vector<std::u16string>;
    // Without Recursive, a/c/d.txt is left out because it lies one directory deeper.
    EXPECT_EQ(namesOf(pack.getFiles(pathOf(u"a"), {}, {})), List{u"a/b.bin"});
    EXPECT_EQ(namesOf(pack.getFiles(pathOf(u"a"), GetFiles::Recursive, {})),
              (List{u"a/b.bin", u"a/c/d.txt"}));
    EXPECT_EQ(namesOf(pack.getFiles(Path(), GetFiles::Recursive, {})).size(), 4u);
    EXPECT_EQ(namesOf(pack.getFiles(Path(), {}, {})), (List{u"x.png", u"y.PNG"}));
    const String png[] = {String(u"PNG")};
    // The upper-case pattern finds x.png and not y.PNG: the extension keeps its stored case in the
    // comparison, while the pattern's case does not matter.
    EXPECT_EQ(namesOf(pack.getFiles(Path(), GetFiles::Recursive, png)), List{u"x.png"});
    // Directory names are compared with their case too.
    EXPECT_TRUE(pack.getFiles(pathOf(u"A"), GetFiles::Recursive, {}).empty());
}

TEST(PackFiles, PiecesAndSeeksGiveTheSameBytes) {
    const std::string bytes = samplePack();
    PackFileVfs pack(byteView(bytes));
    // The pieces surround the entry's 300 bytes: 299 leaves one byte over, 300 fits exactly, so
    // that the end shows only on a further read, and 1000 is cut short at once.
    for (int64_t piece : {1, 7, 64, 299, 300, 1000}) {
        auto in = pack.openForReading(pathOf(u"a/b.bin"));
        EXPECT_EQ(readToEnd(*in, piece), kPackStored) << piece;
    }
    auto in = pack.openForReading(pathOf(u"a/b.bin"));
    // The order jumps both back and forth, so each seek must set the keystream anew; 300 leaves
    // nothing to read.
    for (int64_t offset : {150, 0, 299, 1, 300}) {
        in->seekg(offset, SeekOrigin::Begin);
        EXPECT_EQ(in->tellg(), offset);
        EXPECT_EQ(readToEnd(*in, 13), kPackStored.substr(static_cast<size_t>(offset))) << offset;
    }
    in->seekg(-100, SeekOrigin::End);
    in->seekg(40, SeekOrigin::Current);
    // 300 - 100 + 40 = 240.
    EXPECT_EQ(readToEnd(*in), kPackStored.substr(240));

    in->seekg(300, SeekOrigin::Begin);
    char byte = 0;
    EXPECT_EQ(in->read(&byte, 1), 0);
    // Seeking to the end does not set the end flag; the read that came back empty did.
    EXPECT_TRUE(in->eof());
    // These are the nearest offsets outside the range on either side.
    for (int64_t outside : {301, -1})
        EXPECT_EQ(messageOf([&] { in->seekg(outside, SeekOrigin::Begin); }),
                  u"Error seeking packed file stream");
}

TEST(PackFiles, EmptyIndexAndRepeatedRecords) {
    // Such a pack is 16 bytes, header and trailer only, with an index length of 0 that just passes
    // the bounds check.
    const std::string empty = writePack({});
    PackFileVfs none(byteView(empty));
    EXPECT_FALSE(none.fileExists(pathOf(u"a")));
    EXPECT_TRUE(none.getFiles(Path(), GetFiles::Recursive, {}).empty());

    const std::string twice = writePack({{"d.bin", "first"}, {"d.bin", "the second"}});
    PackFileVfs pack(byteView(twice));
    EXPECT_EQ(pack.getFiles(Path(), GetFiles::Recursive, {}).size(), 1);
    EXPECT_EQ(*pack.fileSize(pathOf(u"d.bin")), 10);
    // This reads correctly only if the 5 bytes of the replaced record still moved the offset and
    // the keystream.
    EXPECT_EQ(readToEnd(*pack.openForReading(pathOf(u"d.bin"))), "the second");
    // The later record keeps its own place in the index, so the number is 1 although the map holds
    // one entry.
    EXPECT_EQ(pack.fileId(pathOf(u"d.bin"))->fileIndex, 1u);
}

TEST(PackFiles, RefuseDamagedHeadersAndIndexes) {
    const std::u16string loadFailed = u"Could not load object from the stream.";
    const int64_t huge = int64_t(1) << 62;
    const std::string sound = writePack({{"a.bin", "12345"}});
    std::string notDeflated = sound;
    // The header's 8 bytes and the 5 of content put the index at byte 13. Changing a scrambled
    // byte changes the same bits of the unscrambled one.
    notDeflated[13] ^= 0x5a;  // the index's zlib header
    struct Case {
        const char* what;
        std::string bytes;
        std::u16string message;
    };
    // The limits are hit closely where possible. The length claim of size - 15 is one above the
    // largest that is accepted, size - 16, and the second entry claims 4 bytes where 3 remain
    // before the index. The guard message states the expected value, 0x36548521 in decimal, not
    // the one found.
    const std::vector<Case> cases = {
        {"short header", sound.substr(0, 3), loadFailed},
        {"other guard", "PK" + sound.substr(2), u"checkGuard() failed. Guard: 911508769"},
        {"index length negative", writePack({{"a.bin", "12345"}}, PackLayout{7, -1}), loadFailed},
        {"index length past the header",
         writePack({{"a.bin", "12345"}}, PackLayout{7, int64_t(sound.size()) - 15}), loadFailed},
        {"index length huge", writePack({{"a.bin", "12345"}}, PackLayout{7, huge}), loadFailed},
        {"stored size negative", writePack({{"a.bin", "12345", false, -5}}), loadFailed},
        {"content size negative", writePack({{"a.bin", "12345", false, {}, -5}}), loadFailed},
        {"stored size past the index", writePack({{"a.bin", "12345", false, huge}}), loadFailed},
        {"second entry past the index", writePack({{"a.bin", "12345"}, {"b.bin", "678", false, 4}}),
         loadFailed},
        {"index not deflated", notDeflated, u"Error while uncompressing data"},
    };
    // The constructor alone must throw, before any entry is opened.
    for (const Case& c : cases)
        EXPECT_EQ(messageOf([&] { PackFileVfs pack(byteView(c.bytes)); }), c.message) << c.what;
}

TEST(PackFiles, ShortInflateIsAnError) {
    const std::string bytes = writePack({{"long.txt", kPackText, true, {}, int64_t(kPackText.size()) + 1},
                                         {"vast.txt", kPackText, true, {}, int64_t(1) << 40}});
    // Construction succeeds, because load() refuses a content size only when it is negative.
    PackFileVfs pack(byteView(bytes));
    EXPECT_EQ(*pack.fileSize(pathOf(u"long.txt")), static_cast<int64_t>(kPackText.size()) + 1);
    // One byte too many and 2^40 bytes must both end in the same error, so the claimed size may
    // not lead to some other failure first.
    for (const char16_t* name : {u"long.txt", u"vast.txt"})
        EXPECT_EQ(messageOf([&] { pack.openForReading(pathOf(name)); }), u"Error while uncompressing data");
}

class PackFilesOnDisk : public kestrix::testing::ScratchTree {};

TEST_F(PackFilesOnDisk, RecogniseAndReadFiles) {
    put("pack.bin", samplePack());
    // The first three guard bytes are right but the fourth is absent, so no value can be read to
    // compare.
    put("short", std::string("\x21\x85\x54", 3));
    put("other", "PK\x03\x04 and more");
    EXPECT_TRUE(PackFileVfs::isPackFile(path("pack.bin")));
    // "missing" is never created, which exercises the branch that catches the failed opening.
    for (const char* name : {"short", "other", "missing"})
        EXPECT_FALSE(PackFileVfs::isPackFile(path(name))) << name;

    PackFileVfs pack(path("pack.bin"));
    EXPECT_EQ(readToEnd(*pack.openForReading(pathOf(u"a/c/d.txt"))), kPackText);
    auto in = pack.openForReading(pathOf(u"a/b.bin"));
    in->seekg(100, SeekOrigin::Begin);
    EXPECT_EQ(readToEnd(*in, 33), kPackStored.substr(100));
    // An entry of a pack on disk reports the time of the pack file.
    EXPECT_EQ(pack.getFileTimeStamp(pathOf(u"x.png"), TimeStampType::LastWrite),
              getFileTimeStamp(path("pack.bin"), TimeStampType::LastWrite));
    EXPECT_EQ(pack.getVfsId().volumeId, FileId::createPseudoId(0, fileId(path("pack.bin"))).volumeId);
    // Unlike isPackFile(), the constructor lets the failed opening through, and the message names
    // the pack.
    EXPECT_EQ(messageOf([&] { PackFileVfs missing(path("missing")); }),
              u"Cannot open/read/write file \"" + units(path("missing").nativeStr()) + u"\"");
}

}  // namespace
