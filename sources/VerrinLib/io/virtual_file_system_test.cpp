/*
 * Exercises the three kinds of file system on a scratch tree with two roots, "first" and "second",
 * that hold different files in a folder of the same name. Lookups and listings are checked through
 * single roots and through unions of them. Identities are compared for equality, for difference,
 * and once against a value computed independently in the test.
 */
#include "sources/VerrinLib/io/virtual_file_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "sources/VerrinLib/io/scratch_tree_test.h"
#include "sources/VerrinLib/utility/byte_hash.h"
#include "sources/VerrinLib/utility/type_index.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::messageOf;
using kestrix::testing::units;
using Verrin::makeSharedPtr;
using Verrin::String;
using namespace Verrin::Io;

class VirtualFileSystems : public kestrix::testing::ScratchTree {
protected:
    // Only "second" has a.png, so a union that starts with "first" can find it only by falling
    // back, and a listing of tex over both roots gives two files.
    void SetUp() override {
        ScratchTree::SetUp();
        put("second/tex/a.png", "png!");
        put("first/tex/b.png", "b");
    }
};

TEST_F(VirtualFileSystems, TheSystemOneIsShared) {
    EXPECT_EQ(getSystemVfs().get(), getSystemVfs().get());
    EXPECT_TRUE(getSystemVfs()->fileExists(path("second/tex/a.png")));
    EXPECT_EQ(*getSystemVfs()->fileSize(path("second/tex/a.png")), 4);
    EXPECT_EQ(getSystemVfs()->getVfsId(), getSystemVfs()->getVfsId());
}

TEST_F(VirtualFileSystems, DirectoryRootsJoinAndIdentify) {
    DirectoryVfs second(path("second"));
    EXPECT_TRUE(second.fileExists(Path(String(u"tex/a.png"))));
    EXPECT_FALSE(second.fileExists(Path()));  // the root itself, a folder
    EXPECT_EQ(second.getFiles(Path(String(u"tex")), {}, {}).size(), 1);
    EXPECT_EQ(second.getVfsId(), DirectoryVfs(path("second")).getVfsId());
    // One capital letter is enough for a different identity, and no folder named "Second" has to
    // exist for it.
    EXPECT_FALSE(second.getVfsId() == DirectoryVfs(path("Second")).getVfsId());

    // The identity from the formula: the root's UTF-16 units, low byte first.
    const String root(u"C:/assets");
    // Feeds the hash two bytes at a time and passes the result back in as the next start value,
    // which must equal one pass over all the bytes.
    uint64_t h = Verrin::byteHashBasis;
    for (int32_t i = 0; i < root.length(); ++i) {
        // The low byte comes first, as a little-endian machine stores it: "C" gives 0x43, then
        // 0x00.
        const char unit[2] = {static_cast<char>(root[i] & 0xff), static_cast<char>(root[i] >> 8)};
        h = Verrin::hashBytes(unit, 2, h);
    }
    DirectoryVfs assets{Path(root)};
    const uint64_t type = Verrin::TypeIndex(typeid(assets)).getHash();
    EXPECT_EQ(assets.getVfsId(),
              FileId::createPseudoId(type, FileId::createPseudoId(h, Verrin::nullOptional)));
}

TEST_F(VirtualFileSystems, CombinedFallsBackInOrder) {
    CombinedVfs empty;
    EXPECT_FALSE(empty.fileExists(Path(String(u"tex/a.png"))));
    EXPECT_TRUE(empty.getFiles(Path(), {}, {}).empty());
    EXPECT_EQ(messageOf([&] { empty.openForReading(Path(String(u"x"))); }),
              u"Cannot open/read/write file \"x\"");

    CombinedVfs both;
    both.addFileSystem(makeSharedPtr<DirectoryVfs>(path("first")));
    both.addFileSystem(makeSharedPtr<DirectoryVfs>(path("second")));
    const Path png(String(u"tex/a.png"));
    EXPECT_TRUE(both.fileExists(png));
    EXPECT_EQ(*both.fileSize(png), 4);
    char bytes[4] = {};
    // The open in "first" throws and is swallowed; the four bytes come from "second".
    EXPECT_EQ(both.openForReading(png)->read(bytes, 4), 4);
    EXPECT_EQ(std::string(bytes, 4), "png!");
    EXPECT_EQ(both.getFiles(Path(String(u"tex")), {}, {}).size(), 2);

    CombinedVfs twice;
    twice.addFileSystem(makeSharedPtr<DirectoryVfs>(path("second")));
    twice.addFileSystem(makeSharedPtr<DirectoryVfs>(path("second")));
    // The single a.png is counted twice, since listings are joined without removing duplicates.
    EXPECT_EQ(twice.getFiles(Path(String(u"tex")), {}, {}).size(), 2);
    // Both unions list two files, yet their members differ, and so must their identities.
    EXPECT_FALSE(twice.getVfsId() == both.getVfsId());
}

}  // namespace
