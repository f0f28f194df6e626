/*
 * Checks a data source that names its file by a path and a file system, first in a scratch folder
 * on the real disk, then on an in-memory file system that the tests fill by hand. Bytes, size,
 * time stamp and cache key are compared with what the backing file system gives, and the key of a
 * file without an identity is worked out again here from the path text. The later tests create a
 * source by class name, copy one, and save and load one so that path resolvers shorten its path
 * and rebase it elsewhere.
 */
#include "sources/VerrinLib/model/file_data_source.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/array_stream.h"
#include "sources/VerrinLib/io/path_serialization.h"
#include "sources/VerrinLib/io/scratch_tree_test.h"
#include "sources/VerrinLib/io/serialization_test.h"
#include "sources/VerrinLib/io/virtual_file_system.h"
#include "sources/VerrinLib/model/data_source_test.h"
#include "sources/VerrinLib/model/entities/entity_classes_test.h"
#include "sources/VerrinLib/utility/byte_hash.h"
#include "sources/VerrinLib/verrin_test.h"

namespace file_data_source_test {

using kestrix::testing::bytesReadFrom;
using Verrin::FileDataSource;
using Verrin::String;
using Verrin::Io::ContentType;
using Verrin::Io::FileId;
using Verrin::Io::Path;

// Files held in memory under their generic path text; an identity only for the listed ones.
class TestVfs final : public Verrin::Io::IVirtualFileSystem {
public:
    std::map<std::u16string, std::string> files;
    // Kept apart from files, so that a file can exist without an identity. This lets one test see
    // the cache key with and without one.
    std::map<std::u16string, FileId> ids;

    // Lookups compare exact text, so the maps have to be filled with paths in generic form, such
    // as u"maps/wood.png".
    static std::u16string key(const Path& p) {
        const Verrin::StringView v = p.genericStr();
        return std::u16string(v.data(), static_cast<std::size_t>(v.length()));
    }
    Verrin::AutoPtr<Verrin::Io::SeekableBinaryInputStream> openForReading(const Path& path) override {
        const auto found = files.find(key(path));
        if (found == files.end()) throw Verrin::Exception(u"no such test file");
        Verrin::Array<std::byte> bytes(static_cast<int32_t>(found->second.size()));
        // The map holds char and the stream takes std::byte, so the content is converted one unit
        // at a time into an array that then moves into the stream. A later change to files does
        // not reach a stream already open.
        for (std::size_t i = 0; i < found->second.size(); ++i)
            bytes[static_cast<int32_t>(i)] = std::byte(found->second[i]);
        // The stream is made under its own type, released, and taken at once by a pointer of the
        // base type that the interface returns.
        return Verrin::AutoPtr<Verrin::Io::SeekableBinaryInputStream>(
            Verrin::makeAutoPtr<Verrin::Io::ArrayInputStream>(std::move(bytes)).release());
    }
    bool fileExists(const Path& path) const override { return files.count(key(path)) > 0; }
    Verrin::Optional<FileId> fileId(const Path& path) override {
        const auto found = ids.find(key(path));
        // An empty result means that the file system has no identity for the path, which sends the
        // cache key to the path's hash.
        if (found == ids.end()) return {};
        return found->second;
    }
    Verrin::Optional<int64_t> fileSize(const Path& path) override {
        const auto found = files.find(key(path));
        if (found == files.end()) return {};
        return static_cast<int64_t>(found->second.size());
    }
    Verrin::Optional<Verrin::Io::TimeStamp> getFileTimeStamp(const Path&,
                                                             Verrin::Io::TimeStampType) override {
        // The path is ignored: a listed and an unlisted file get the same stamp, and 77 is the
        // number the test looks for.
        return Verrin::Io::TimeStamp{77};
    }
    Verrin::Stack<Path> getFiles(const Path&, Verrin::Flags<Verrin::Io::GetFiles>,
                                 Verrin::ArrayView<const String>) override {
        return {};
    }
    // Differs from the identity 3, 4 that a test gives to a file, so the two kinds of key cannot
    // be mistaken for each other.
    FileId getVfsId() override { return FileId::createSystemId(7, 9); }
};

// Computes the expected hash of a path, feeding the result for one character in as the start value
// for the next. Empty text returns the basis itself.
uint64_t pathTextHash(const char16_t* text) {
    uint64_t h = Verrin::byteHashBasis;
    for (; *text; ++text) {
        // Each UTF-16 unit gives two bytes, low byte first, whatever the machine's byte order:
        // u'm' is 0x006D and is hashed as 6D, 00.
        const char units[2] = {static_cast<char>(*text & 0xff), static_cast<char>(*text >> 8)};
        h = Verrin::hashBytes(units, 2, h);
    }
    return h;
}

class FileDataSourceOnDisk : public kestrix::testing::ScratchTree {
protected:
    // Runs once before the first test of the suite. The plain TEST cases have no fixture and call
    // testTypes themselves.
    static void SetUpTestSuite() { kestrix::testing::testTypes(); }
};

TEST_F(FileDataSourceOnDisk, WritesReadsAndDescribesARealFile) {
    const Path file = path("image.bin");
    const auto source = FileDataSource::create(file);
    EXPECT_EQ(source->getPhysicalPath(), Verrin::Optional<Path>(file));
    // Nothing has been written and no type was given to create, so the content type is empty;
    // openForWriting below supplies it.
    EXPECT_FALSE(source->getContentType());
    {
        // The inner block destroys the stream before the file is read back, so the checks that
        // follow see finished content.
        auto stream = source->openForWriting(ContentType(String(u"image/png")));
        stream->write("\x89PNG", 4);
    }
    // The escape ends at 89 because P is not a hexadecimal digit, so the text is four bytes, the
    // count passed to write and the size expected below.
    EXPECT_EQ(content("image.bin"), "\x89PNG");
    EXPECT_EQ(source->getContentType()->str().view(), u"image/png");
    EXPECT_EQ(bytesReadFrom(*source), "\x89PNG");
    EXPECT_EQ(source->getSize(), Verrin::Optional<int64_t>(4));
    EXPECT_TRUE(source->getTimeStamp());
    EXPECT_EQ(source->getName()->view(), u"image.bin");
    const String description = source->getDescription();
    // The description quotes the path in its native form, unlike the cache key, which hashes the
    // generic form.
    String expected(u"file \"");
    expected << file.nativeStr() << u"\"";
    EXPECT_EQ(description.view(), expected.view());
    // The real disk knows the file's identity.
    EXPECT_EQ(source->getCacheKey(), *Verrin::Io::getSystemVfs()->fileId(file));
}

TEST_F(FileDataSourceOnDisk, AMissingFileOnTheDiskIsKeyedByItsPathAlone) {
    const Path file = path("missing.bin");
    const auto source = FileDataSource::create(file);
    // A file that is not there gives an empty size, not zero and not an exception.
    EXPECT_FALSE(source->getSize());
    // With no identity to use, the key is made from the path's hash and an empty base identity, so
    // the real disk adds nothing of its own to it.
    EXPECT_EQ(source->getCacheKey(), FileId::createPseudoId(pathTextHash(file.genericStr().text()), {}));
}

TEST(FileDataSource, OnAnotherFileSystemItReadsButCannotBeWritten) {
    kestrix::testing::testTypes();
    auto vfs = Verrin::makeSharedPtr<TestVfs>();
    vfs->files[u"maps/wood.png"] = "grain";
    const auto source = FileDataSource::create(Path(String(u"maps/wood.png")),
                                               Verrin::SharedPtr<Verrin::Io::IVirtualFileSystem>(vfs));
    // The path is valid only inside the in-memory file system, so it must not be offered as a
    // place on the disk.
    EXPECT_FALSE(source->getPhysicalPath());
    EXPECT_EQ(bytesReadFrom(*source), "grain");
    EXPECT_EQ(source->getSize(), Verrin::Optional<int64_t>(5));
    EXPECT_EQ(source->getTimeStamp()->fileTime, 77u);
    // Reading works through the interface, but a request to write is refused with an exception
    // before any stream is returned.
    EXPECT_EQ(kestrix::testing::messageOf([&] { source->openForWriting({}); }),
              u"Writing to virtual file system is not supported.");
    // Without an identity of the file: the path's hash based on the file system's identity.
    EXPECT_EQ(source->getCacheKey(), FileId::createPseudoId(pathTextHash(u"maps/wood.png"), vfs->getVfsId()));
    // The identity is added after the key was first asked for, and the same source then returns
    // it. The key is therefore worked out at the call and not remembered from the first one.
    vfs->ids[u"maps/wood.png"] = FileId::createSystemId(3, 4);
    EXPECT_EQ(source->getCacheKey(), FileId::createSystemId(3, 4));
}

TEST(FileDataSource, IsRegisteredWithItsGroupAndCopiesTakeTheFileSystem) {
    kestrix::testing::testTypes();
    // Creation by name works only if the class has been registered, which is what this line
    // checks; the returned entity must also report the same name.
    const auto made = Verrin::Entity::makeEntityByClassName<Verrin::IDataSource>(u"Morvek.FileDataSource");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->getClassName(), u"Morvek.FileDataSource");
    EXPECT_TRUE(
        Verrin::DataObjects::TypeDatabase::lookupTypeDefinition(String(u"Morvek.FileDataSource.Data")));
    // The data object has to exist before its two property definitions can be looked up, hence the
    // assertion that stops the test.
    ASSERT_TRUE(made->getData());
    EXPECT_TRUE(made->getData()->getPropertyDefinition(Verrin::StringView(u"path")));
    EXPECT_TRUE(made->getData()->getPropertyDefinition(Verrin::StringView(u"contentType")));
    // A default source: empty path on the real disk, so no physical path.
    const auto empty = FileDataSource::create();
    EXPECT_FALSE(empty->getPhysicalPath());
    EXPECT_EQ(empty->getPath().second.get(), Verrin::Io::getSystemVfs().get());

    auto vfs = Verrin::makeSharedPtr<TestVfs>();
    const auto original = FileDataSource::create(Path(String(u"a/b.txt")),
                                                 Verrin::SharedPtr<Verrin::Io::IVirtualFileSystem>(vfs),
                                                 ContentType(String(u"text/plain")));
    struct Copier : FileDataSource {
        static void copy(FileDataSource& to, const FileDataSource& from) {
            static_cast<Copier&>(to).copyStateFrom(from);
        }
    };
    Copier::copy(*empty, *original);
    // The target began on the system file system, so this pointer shows that the copy replaces the
    // file system together with the path and content type.
    EXPECT_EQ(empty->getPath().second.get(), vfs.get());
    EXPECT_TRUE(empty->getPath().first == Path(String(u"a/b.txt")));
    EXPECT_EQ(empty->getContentType()->str().view(), u"text/plain");
}

// A model saved with paths relative to its folder and read back against another folder on
// another file system: the path is resolved there and the file is read through that system.
TEST(FileDataSource, ReadsThroughTheFileSystemOfThePathResolver) {
    kestrix::testing::testTypes();
    const auto saved = FileDataSource::create(Path(String(u"/models/maps/wood.png")));
    kestrix::testing::StructuredSerializer s;
    // The resolver's folder is the start of the saved path, so "/models/maps/wood.png" is written
    // as "maps/wood.png".
    s.addContext(Verrin::makeSharedPtr<Verrin::Io::RelativePathResolver>(Path(String(u"/models"))));
    s.serialize(nullptr, static_cast<Verrin::Entity&>(*saved));
    bool relativeOnTape = false;
    // The tape is searched for the relative text anywhere, so the test does not depend on the
    // order in which properties are written.
    for (const auto& entry : s.tape) relativeOnTape |= entry.text == u"maps/wood.png";
    EXPECT_TRUE(relativeOnTape);

    auto vfs = Verrin::makeSharedPtr<TestVfs>();
    // The file is listed under the new folder alone, so the read at the end succeeds only if both
    // the rebased path and this file system are used.
    vfs->files[u"/archive/maps/wood.png"] = "grain";
    const auto loaded = FileDataSource::create();
    kestrix::testing::StructuredDeserializer d(s.tape);
    d.addContext(Verrin::makeSharedPtr<Verrin::Io::AbsolutePathResolver>(
        Path(String(u"/archive")), Verrin::SharedPtr<Verrin::Io::IVirtualFileSystem>(vfs)));
    d.deserialize(nullptr, static_cast<Verrin::Entity&>(*loaded));
    EXPECT_EQ(TestVfs::key(loaded->getPath().first), u"/archive/maps/wood.png");
    EXPECT_EQ(loaded->getPath().second.get(), vfs.get());
    EXPECT_EQ(bytesReadFrom(*loaded), "grain");

    // Read without a resolver: the stored text as it is, on the file system it had.
    const auto plain = FileDataSource::create();
    // The same tape is read again with no context added, so there is no folder to put in front of
    // the relative path.
    kestrix::testing::StructuredDeserializer undecorated(s.tape);
    undecorated.deserialize(nullptr, static_cast<Verrin::Entity&>(*plain));
    EXPECT_EQ(TestVfs::key(plain->getPath().first), u"maps/wood.png");
    EXPECT_EQ(plain->getPath().second.get(), Verrin::Io::getSystemVfs().get());
}

}  // namespace file_data_source_test
