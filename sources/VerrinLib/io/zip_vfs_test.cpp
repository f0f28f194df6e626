#include "sources/VerrinLib/io/zip_vfs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "sources/VerrinLib/io/scratch_tree_test.h"
#include "sources/VerrinLib/io/zip_vfs_test.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::byteView;
using kestrix::testing::messageOf;
using kestrix::testing::namesOf;
using kestrix::testing::pathOf;
using kestrix::testing::readToEnd;
using kestrix::testing::units;
using Verrin::String;
using Verrin::ZipArchiveBuilder;
using Verrin::ZipVfs;
using namespace Verrin::Io;

using ZipNames = std::vector<std::u16string>;

uint32_t zipField(const std::string& bytes, size_t at, int width) {
    uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

void setZipField(std::string& bytes, size_t at, uint32_t value, int width) {
    for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// The central directory record of the named entry.
size_t centralRecord(const std::string& bytes, const std::string& name) {
    for (size_t at = bytes.find("PK\x01\x02"); at != std::string::npos; at = bytes.find("PK\x01\x02", at + 4))
        if (bytes.compare(at + 46, zipField(bytes, at + 28, 2), name) == 0) return at;
    ADD_FAILURE() << "no record of " << name;
    return 0;
}

// Claims a larger content than the entry holds, in its central and local headers.
void claimSize(std::string& bytes, const std::string& name, uint32_t size) {
    const size_t central = centralRecord(bytes, name);
    setZipField(bytes, central + 24, size, 4);
    setZipField(bytes, zipField(bytes, central + 42, 4) + 22, size, 4);
}

// Archives made by the builder; names it refuses are patched in afterwards.
class ZipArchives : public kestrix::testing::ScratchTree {
protected:
    std::string build(const std::vector<std::pair<std::string, std::string>>& files,
                      const std::vector<std::string>& directories = {}) {
        {
            ZipArchiveBuilder builder(path("archive.zip"));
            for (const std::string& d : directories)
                builder.addDirectory(Path(String::fromUtf8(d.c_str(), '?')));
            for (const auto& [name, bytes] : files)
                builder.addFile(Path(String::fromUtf8(name.c_str(), '?')), byteView(bytes));
            builder.close();
        }
        return content("archive.zip");
    }
    std::string sample() {
        return build({{"a/b.txt", "bee"}, {"a/c/d.txt", std::string(5000, 'd')}, {"e.TXT", ""}}, {"a/c"});
    }
};

TEST_F(ZipArchives, LookUpExactly) {
    const std::string bytes = sample();
    ZipVfs zip(byteView(bytes));
    EXPECT_TRUE(zip.fileExists(pathOf(u"a/b.txt")));
    EXPECT_FALSE(zip.fileExists(pathOf(u"A/b.txt")));
    EXPECT_FALSE(zip.fileExists(pathOf(u"/a/b.txt")));
    EXPECT_EQ(*zip.fileSize(pathOf(u"a/c/d.txt")), 5000);
    EXPECT_FALSE(zip.fileSize(pathOf(u"a/x")));
    EXPECT_EQ(readToEnd(*zip.openForReading(pathOf(u"a/c/d.txt"))), std::string(5000, 'd'));
    EXPECT_EQ(messageOf([&] { zip.openForReading(pathOf(u"a/x")); }), u"Cannot open/read/write file \"a/x\"");

    // An empty entry is a stream at its end.
    auto empty = zip.openForReading(pathOf(u"e.TXT"));
    char byte = 0;
    EXPECT_EQ(empty->read(&byte, 1), 0);
    EXPECT_TRUE(empty->eof());

    // Entries differ in their index only; equal bytes give equal identities.
    const FileId first = *zip.fileId(pathOf(u"a/b.txt"));
    const FileId second = *zip.fileId(pathOf(u"a/c/d.txt"));
    EXPECT_EQ(first.volumeId, second.volumeId);
    EXPECT_NE(first.fileIndex, second.fileIndex);
    EXPECT_FALSE(zip.fileId(pathOf(u"a/x")));
    const std::string copy = bytes;
    EXPECT_EQ(zip.getVfsId(), ZipVfs(byteView(copy)).getVfsId());
    EXPECT_FALSE(zip.getFileTimeStamp(pathOf(u"a/b.txt"), TimeStampType::LastWrite));
}

TEST_F(ZipArchives, ListByPlaceAndExtension) {
    const std::string bytes = sample();
    ZipVfs zip(byteView(bytes));
    EXPECT_EQ(namesOf(zip.getFiles(pathOf(u"a"), {}, {})), (ZipNames{u"a/c", u"a/b.txt"}));
    EXPECT_EQ(namesOf(zip.getFiles(pathOf(u"a"), GetFiles::Recursive, {})),
              (ZipNames{u"a/c", u"a/b.txt", u"a/c/d.txt"}));
    const String txt[] = {String(u"TXT")};
    EXPECT_EQ(namesOf(zip.getFiles(pathOf(u"a"), GetFiles::Recursive, txt)),
              (ZipNames{u"a/b.txt", u"a/c/d.txt"}));
    EXPECT_EQ(namesOf(zip.getFiles(Path(), GetFiles::Recursive, {})),
              (ZipNames{u"a/c", u"a/b.txt", u"a/c/d.txt", u"e.TXT"}));
    EXPECT_TRUE(zip.getFiles(pathOf(u"A"), GetFiles::Recursive, {}).empty());
}

TEST_F(ZipArchives, FilesRoundTripWithUtf8NamesAndTheirTimes) {
    const std::string name = "textures/\xc3\xa4rger/na\xc3\xafve.png";
    build({{name, "pixels"}, {"plain.bin", std::string("\0\1\2", 3)}});
    ZipVfs zip(path("archive.zip"));
    const Path entry(String::fromUtf8(name.c_str(), '?'));
    EXPECT_EQ(namesOf(zip.getFiles(Path(), GetFiles::Recursive, {})),
              (ZipNames{units(entry.genericStr()), u"plain.bin"}));
    EXPECT_EQ(readToEnd(*zip.openForReading(entry)), "pixels");
    EXPECT_EQ(readToEnd(*zip.openForReading(pathOf(u"plain.bin"))), std::string("\0\1\2", 3));
    EXPECT_EQ(zip.getFileTimeStamp(entry, TimeStampType::LastWrite),
              getFileTimeStamp(path("archive.zip"), TimeStampType::LastWrite));
    EXPECT_EQ(zip.getVfsId().volumeId, FileId::createPseudoId(0, fileId(path("archive.zip"))).volumeId);
    EXPECT_TRUE(ZipVfs::isZipFile(path("archive.zip")));
    put("other", "not a zip");
    EXPECT_FALSE(ZipVfs::isZipFile(path("other")));
    EXPECT_FALSE(ZipVfs::isZipFile(path("missing")));
    EXPECT_EQ(messageOf([&] { ZipVfs missing(path("missing")); }),
              u"Cannot open/read/write file \"" + units(path("missing").nativeStr()) + u"\"");
}

TEST_F(ZipArchives, RefuseBytesThatAreNoArchive) {
    for (const std::string& bytes :
         {std::string("not a zip at all, but long enough to look"), std::string("PK\x05\x06")})
        EXPECT_EQ(messageOf([&] { ZipVfs zip(byteView(bytes)); }),
                  u"ZipVfs::ZipVfs() - error while opening zip archive from data in memory.");
}

TEST_F(ZipArchives, TheBuilderWritesToTheNameGivenAndReportsAFailedWrite) {
    const std::string bytes = "content";
    const std::string name = "na\xc3\xafve.zip";
    {
        ZipArchiveBuilder builder(path(name));
        builder.addFile(pathOf(u"x.txt"), byteView(bytes));
        builder.close();
    }
    EXPECT_TRUE(std::filesystem::exists(at(name)));
    EXPECT_EQ(readToEnd(*ZipVfs(path(name)).openForReading(pathOf(u"x.txt"))), bytes);

    ZipArchiveBuilder nowhere(path("missing/folder/a.zip"));
    nowhere.addFile(pathOf(u"x.txt"), byteView(bytes));
    EXPECT_EQ(messageOf([&] { nowhere.close(); }),
              u"Failed to create zip archive: " + units(path("missing/folder/a.zip").genericStr()));
    EXPECT_EQ(messageOf([&] { nowhere.addFile(pathOf(u"y.txt"), byteView(bytes)); }),
              u"Failed to add file to zip: y.txt");
}

// libzip removes the file of an archive without entries; the builder writes an empty archive.
TEST_F(ZipArchives, ABuilderWithoutEntriesWritesAnEmptyArchive) {
    {
        // The builder reads the bytes when it writes the archive: they must outlive close.
        const std::string old = "old";
        ZipArchiveBuilder first(path("empty.zip"));
        first.addFile(pathOf(u"old.txt"), byteView(old));
        first.close();
    }
    ZipArchiveBuilder builder(path("empty.zip"));
    builder.close();
    ASSERT_TRUE(std::filesystem::exists(at("empty.zip")));
    ZipVfs zip(path("empty.zip"));
    EXPECT_TRUE(zip.getFiles(Path(), GetFiles::Recursive, {}).empty());

    ZipArchiveBuilder nowhere(path("missing/folder/empty.zip"));
    EXPECT_EQ(messageOf([&] { nowhere.close(); }),
              u"Failed to create zip archive: " + units(path("missing/folder/empty.zip").genericStr()));
}

TEST_F(ZipArchives, TheBuilderRefusesNamesOutsideTheTarget) {
    const std::string bytes = "x";
    ZipArchiveBuilder builder(path("archive.zip"));
    for (const char16_t* name : {u"../x", u"a/../../x", u"..", u"/etc/x", u"C:/x", u"..\\x"})
        EXPECT_EQ(messageOf([&] { builder.addFile(pathOf(name), byteView(bytes)); }),
                  u"Failed to add file to zip: " + units(pathOf(name).genericStr()));
    EXPECT_EQ(messageOf([&] { builder.addDirectory(pathOf(u"a/..")); }), u"Failed to create directory: a/..");
    builder.addFile(pathOf(u"a/..b/x"), byteView(bytes));  // a name that merely starts with dots is inside
    builder.close();
    EXPECT_TRUE(ZipVfs(path("archive.zip")).fileExists(pathOf(u"a/..b/x")));
}

// Names that would reach outside a folder they were extracted to, and a link entry, are
// entries like any other: listed and read by their stored names, never followed.
TEST_F(ZipArchives, HostileNamesAndLinksStayEntries) {
    std::string bytes = build({{"up/evil.txt", "up"}, {"_abs.txt", "abs"}, {"link", "/etc/hostname"}});
    for (auto [from, to] : {std::pair{"up/evil.txt", "../evil.txt"}, std::pair{"_abs.txt", "/abs.txt"}})
        for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1))
            bytes.replace(at, std::strlen(from), to);
    const size_t link = centralRecord(bytes, "link");
    setZipField(bytes, link + 4, 0x0314, 2);           // made on Unix
    setZipField(bytes, link + 38, 0120777u << 16, 4);  // a symbolic link
    ZipVfs zip(byteView(bytes));
    EXPECT_EQ(namesOf(zip.getFiles(Path(), GetFiles::Recursive, {})),
              (ZipNames{u"../evil.txt", u"/abs.txt", u"link"}));
    EXPECT_EQ(readToEnd(*zip.openForReading(pathOf(u"../evil.txt"))), "up");
    EXPECT_EQ(readToEnd(*zip.openForReading(pathOf(u"/abs.txt"))), "abs");
    EXPECT_EQ(readToEnd(*zip.openForReading(pathOf(u"link"))), "/etc/hostname");
    EXPECT_FALSE(zip.fileExists(pathOf(u"evil.txt")));
    std::vector<std::string> onDisk;
    for (const auto& item : std::filesystem::directory_iterator(m_root))
        onDisk.push_back(item.path().filename());
    EXPECT_EQ(onDisk, std::vector<std::string>{"archive.zip"});
}

TEST_F(ZipArchives, AShortReadIsAFailure) {
    std::string bytes = build({{"short.txt", std::string(3000, 's')}, {"vast.txt", "v"}});
    claimSize(bytes, "short.txt", 3001);
    claimSize(bytes, "vast.txt", 0xfffffff0u);
    ZipVfs zip(byteView(bytes));
    EXPECT_EQ(*zip.fileSize(pathOf(u"short.txt")), 3001);
    for (const char16_t* name : {u"short.txt", u"vast.txt"})
        EXPECT_EQ(messageOf([&] { zip.openForReading(pathOf(name)); }),
                  u"Cannot open/read/write file \"" + std::u16string(name) + u"\"");
}

}  // namespace
