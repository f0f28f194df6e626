/*
 * Writes one small Ogawa file with OgawaWriter and checks what OgawaReader makes of it intact,
 * with header bytes or lengths overwritten, and cut short. Each test begins by calling
 * writeSmallFile, which reuses one scratch path, and the damaged cases are built from the file's
 * bytes in memory. Damage is expected to surface as an Exception, either from opening the reader
 * or from following a reference.
 */
#include "platform/alembic/ogawa.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/alembic/abc_error.h"
#include "platform/alembic/testdata/scratch_files.h"

namespace kxabc {
namespace {

// A root of [data "abc", empty data, group [data "xy"], empty group].
std::string writeSmallFile() {
    const std::string path = scratch("small.ogawa");
    OgawaWriter w(path);
    const OgawaRef abc = w.writeData("abc", 3);
    const OgawaRef none = w.writeData(nullptr, 0);
    // Children are written before the group that lists them, because writeGroup takes the
    // references the earlier calls returned; the root therefore comes last.
    const OgawaRef inner = w.writeGroup({w.writeData("xy", 2)});
    // OgawaRef{0} has neither the data bit nor an offset, which makes it an empty group that needs
    // no writeGroup call.
    w.close(w.writeGroup({abc, none, inner, OgawaRef{0}}));
    return path;
}

TEST(Ogawa, GroupsAndDataReadBackAsWritten) {
    OgawaReader r(openOgawaFile(writeSmallFile()));
    EXPECT_EQ(r.version(), 1);
    const std::vector<OgawaRef> root = r.group(r.root());
    ASSERT_EQ(root.size(), 4u);
    EXPECT_TRUE(root[0].isData());
    const std::vector<uint8_t> abc = r.data(root[0]);
    EXPECT_EQ(std::string(abc.begin(), abc.end()), "abc");
    EXPECT_TRUE(root[1].isData() && root[1].isEmpty());
    EXPECT_EQ(r.dataSize(root[1]), 0u);
    const std::vector<OgawaRef> inner = r.group(root[2]);
    ASSERT_EQ(inner.size(), 1u);
    char xy[2];
    r.readData(inner[0], 0, xy, 2);
    EXPECT_EQ(std::string(xy, 2), "xy");
    EXPECT_TRUE(r.group(root[3]).empty());
    // A group asked for as data and the other way round.
    EXPECT_THROW(r.data(root[2]), Exception);
    EXPECT_THROW(r.group(root[0]), Exception);
    // Two bytes from offset 2 would end at 4, past the three bytes of "abc".
    EXPECT_THROW(r.readData(root[0], 2, xy, 2), Exception);
}

TEST(Ogawa, TheHeaderIsFrozenByClose) {
    const std::vector<uint8_t> bytes = fileBytes(writeSmallFile());
    ASSERT_GE(bytes.size(), 16u);
    EXPECT_EQ(std::memcmp(bytes.data(), "Ogawa", 5), 0);
    EXPECT_EQ(bytes[5], 0xff);
    EXPECT_EQ(bytes[6], 0);
    EXPECT_EQ(bytes[7], 1);
}

TEST(Ogawa, BrokenHeadersAreRefused) {
    const std::vector<uint8_t> good = fileBytes(writeSmallFile());
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
    };
    // Byte 15 is the last of the 16-byte header, and 0x80 there marks the root reference as data.
    const Case cases[] = {
        {"magic", 0, 'X'}, {"not frozen", 5, 0}, {"version", 7, 2}, {"root is data", 15, 0x80}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        bytes[c.at] = c.value;
        EXPECT_THROW(OgawaReader(ogawaMemorySource(bytes.data(), bytes.size())), Exception) << c.what;
    }
    EXPECT_THROW(OgawaReader(ogawaMemorySource(good.data(), 10)), Exception);
    EXPECT_THROW(openOgawaFile(scratch("missing.ogawa")), Exception);
}

TEST(Ogawa, EveryCutOfAFileReadsAsAnErrorNeverPastItsEnd) {
    const std::vector<uint8_t> good = fileBytes(writeSmallFile());
    // Cuts start at 16 so that the header stays whole and the failure has to come from the
    // contents.
    for (size_t size = 16; size < good.size(); ++size) {
        try {
            OgawaReader r(ogawaMemorySource(good.data(), size));
            for (const OgawaRef& child : r.group(r.root()))
                child.isData() ? (void)r.data(child) : (void)r.group(child);
            // Reached only if nothing threw; ADD_FAILURE lets the loop go on to the remaining
            // sizes.
            ADD_FAILURE() << "a file cut to " << size << " bytes read whole";
        } catch (const Exception&) {
        }
    }
}

TEST(Ogawa, CountsAndSizesBeyondTheFileAreRefused) {
    std::vector<uint8_t> bytes = fileBytes(writeSmallFile());
    OgawaReader r(ogawaMemorySource(bytes.data(), bytes.size()));
    const uint64_t rootAt = r.root().offset();
    const uint64_t dataAt = r.group(r.root())[0].offset();
    const uint64_t huge = 0x1000000000000000ull;
    std::vector<uint8_t> forgedCount = bytes, forgedSize = bytes;
    // A group's offset leads to its child count and a data block's to its byte size, so these
    // writes change only the lengths.
    std::memcpy(forgedCount.data() + rootAt, &huge, 8);
    std::memcpy(forgedSize.data() + dataAt, &huge, 8);
    OgawaReader a(ogawaMemorySource(forgedCount.data(), forgedCount.size()));
    EXPECT_THROW(a.group(a.root()), Exception);
    OgawaReader b(ogawaMemorySource(forgedSize.data(), forgedSize.size()));
    EXPECT_THROW(b.data(b.group(b.root())[0]), Exception);
    // A reference into the header or past the end.
    EXPECT_THROW(r.group(OgawaRef{8}), Exception);
    // The data bit gives the reference the right kind, leaving the offset, 100 bytes past the end,
    // as what is wrong.
    EXPECT_THROW(r.dataSize(OgawaRef{OgawaRef::kDataBit | (bytes.size() + 100)}), Exception);
}

}  // namespace
}  // namespace kxabc
