/*
 * Checks how resolvers judge and rewrite paths, how decorators on a serializer shape the stored
 * text, and how collected assets are named and copied. The table tests work on text with invented
 * folders such as «C:/scene», while the fixtures derived from ScratchTree put real files in place.
 * P builds a Path from a literal and G returns its generic text, so expectations compare the exact
 * spelling; Path's own == ignores case and would hide a difference. The collector fixture also
 * records each copy call, which reveals a copy made twice.
 */
#include "sources/VerrinLib/io/path_serialization.h"

#include <gtest/gtest.h>

#include <string>

#include "sources/VerrinLib/io/file_system.h"
#include "sources/VerrinLib/io/scratch_tree_test.h"
#include "sources/VerrinLib/io/simple_text.h"
#include "sources/VerrinLib/io/virtual_file_system.h"
#include "sources/VerrinLib/verrin_test.h"

namespace path_serialization_test {

using kestrix::testing::messageOf;
using kestrix::testing::units;
using Verrin::makeSharedPtr;
using Verrin::SharedPtr;
using Verrin::String;
using namespace Verrin::Io;

Path P(const char16_t* text) { return Path(String(text)); }
std::u16string G(const Path& p) { return units(p.genericStr()); }

// The protected helpers are the same for every resolver; the absolute one is the plainest.
struct Probe : AbsolutePathResolver {
    // The folder is given without a trailing '/', which the base constructor adds. The expected
    // texts need that nothing named C:/scene exists below the working directory, because
    // normalized asks the file system first.
    Probe() : AbsolutePathResolver(P(u"C:/scene")) {}
};

TEST(PathResolvers, ReferenceFormAndPathKinds) {
    EXPECT_EQ(G(BasicPathResolver::makeReferencePath(P(u"C:/out"))), u"C:/out/");
    EXPECT_EQ(G(BasicPathResolver::makeReferencePath(P(u"C:/out/"))), u"C:/out/");
    EXPECT_EQ(G(BasicPathResolver::makeReferencePath(P(u"C:\\out"))), u"C:/out/");
    EXPECT_EQ(G(BasicPathResolver::makeReferencePath(Path())), u"/");

    const Probe probe;
    EXPECT_EQ(G(probe.referencePath()), u"C:/scene/");
    // file depends on the last component alone, so the rows with '*' and '?' are still files
    // though neither absolute nor relative. «C:/maps/..» names no file, yet it is a valid absolute
    // path. «/srv//wood.png» fails through its empty component.
    const struct {
        const char16_t* path;
        bool file, absolute, relative;
    } rows[] = {
        {u"C:/maps/wood.png", true, true, false},
        {u"tex/a.png", true, false, true},
        {u"C:/maps/", false, true, false},
        {u"C:/maps/..", false, true, false},
        {u"tex/.", false, false, true},
        {u"", false, false, false},
        {u"C:/ma*ps/wood.png", true, false, false},
        {u"tex/a?.png", true, false, false},
        // The root of this platform begins absolute paths like a drive.
        {u"/srv/maps/wood.png", true, true, false},
        {u"/", false, true, false},
        {u"/srv//wood.png", true, false, false},
        {u"//server/share/wood.png", true, true, false},
    };
    for (const auto& r : rows) {
        // Narrowing unit by unit works because the paths in the rows are ASCII.
        SCOPED_TRACE(std::string(r.path, r.path + std::char_traits<char16_t>::length(r.path)));
        EXPECT_EQ(probe.isFilePath(P(r.path)), r.file);
        EXPECT_EQ(probe.isValidAbsolutePath(P(r.path)), r.absolute);
        EXPECT_EQ(probe.isValidRelativePath(P(r.path)), r.relative);
    }
}

TEST(PathResolvers, ResolutionTable) {
    // One base lacks the trailing '/' and the other has it; both come to the reference
    // «C:/scene/».
    const RelativePathResolver relative(P(u"C:/scene"));
    const AbsolutePathResolver absolute(P(u"C:/scene/"));
    // «C:/other/b.png» shares only the drive with the base, so one ".." leads out of scene. Paths
    // with '*' or '?' are invalid and come back unchanged, as do the empty path and those that
    // already have the wanted form.
    const struct {
        const IPathResolver& resolver;
        const char16_t* given;
        const char16_t* resolved;
    } rows[] = {
        {relative, u"C:/scene/tex/a.png", u"tex/a.png"},
        {relative, u"C:\\scene\\tex\\a.png", u"tex/a.png"},
        {relative, u"C:/other/b.png", u"../other/b.png"},
        {relative, u"tex/a.png", u"tex/a.png"},
        {relative, u"", u""},
        {relative, u"C:/sc*ne/a.png", u"C:/sc*ne/a.png"},
        {absolute, u"tex/a.png", u"C:/scene/tex/a.png"},
        {absolute, u"C:/elsewhere/a.png", u"C:/elsewhere/a.png"},
        {absolute, u"", u""},
        {absolute, u"t?x/a.png", u"t?x/a.png"},
    };
    for (const auto& r : rows) EXPECT_EQ(G(r.resolver.resolvePath(P(r.given))), r.resolved);
}

class PathResolverFiles : public kestrix::testing::ScratchTree {};

TEST_F(PathResolverFiles, FileSystemsReadWhereThePathsPoint) {
    put("scene/tex/a.png", "png!");
    const RelativePathResolver relative(path("scene"));
    const SharedPtr<IVirtualFileSystem> below = relative.getFileSystem();
    ASSERT_TRUE(below);
    // The resolved path is relative, so it has to be looked up through a file system rooted at the
    // same scene folder.
    EXPECT_TRUE(below->fileExists(relative.resolvePath(path("scene/tex/a.png"))));

    // Comparing pointers shows that the very object is passed on, here the system's and below the
    // one given to the constructor.
    EXPECT_EQ(AbsolutePathResolver(path("scene")).getFileSystem().get(), getSystemVfs().get());
    const SharedPtr<IVirtualFileSystem> given = makeSharedPtr<DirectoryVfs>(path("scene"));
    EXPECT_EQ(AbsolutePathResolver(path("scene"), given).getFileSystem().get(), given.get());
    EXPECT_EQ(RelativePathResolver(path("scene"), given).getFileSystem().get(), given.get());
}

// The decorations are found by their interface on a serializer, and a path value consults them.
TEST(PathDecorations, PathValuesGoThroughResolverAndFormat) {
    const auto relative = makeSharedPtr<RelativePathResolver>(P(u"C:/scene"));
    const auto native = makeSharedPtr<PathSerializationFormat>(PathFormat::Native);
    // No decorator is installed, so the drive and folders stay and only the backslashes change.
    Verrin::SimpleTextSerializer plain;
    savePathValue(plain, P(u"C:\\scene\\tex\\a.png"));
    EXPECT_EQ(units(plain.getResult()), u"C:/scene/tex/a.png");

    Verrin::SimpleTextSerializer writer;
    writer.addContext(relative);
    writer.addContext(native);
    // The comparison is made on interface pointers, since the interface is a base subobject whose
    // address can differ from that of the whole resolver.
    EXPECT_EQ(writer.getDecorator<IPathResolver>(), static_cast<IPathResolver*>(relative.get()));
    EXPECT_EQ(writer.getDecorator<IPathSaver>(), static_cast<IPathSaver*>(native.get()));
    EXPECT_EQ(writer.getDecorator<IPathLoader>(), static_cast<IPathLoader*>(native.get()));
    savePathValue(writer, P(u"C:/scene/tex/a.png"));
    EXPECT_EQ(units(writer.getResult()), u"tex/a.png");

    // The loader produces «tex/a.png» from the backslash form, and the resolver then joins it onto
    // the scene folder. The loader is the same object that served the writer as saver.
    Verrin::SimpleTextDeserializer reader(String(u"tex\\a.png"));
    reader.addContext(makeSharedPtr<AbsolutePathResolver>(P(u"C:/scene")));
    reader.addContext(native);
    EXPECT_EQ(G(loadPathValue(reader)), u"C:/scene/tex/a.png");
    Verrin::SimpleTextDeserializer undecorated(String(u"C:\\a\\b.png"));
    EXPECT_EQ(G(loadPathValue(undecorated)), u"C:/a/b.png");
}

TEST(PathDecorations, FormatsWriteTheirFormAndReadEitherBack) {
    const struct {
        PathFormat format;
        const char16_t* written;
    } rows[] = {
        // The native form keeps '/' on this platform.
        {PathFormat::Native, u"C:/a/b.png"},
        {PathFormat::Generic, u"C:/a/b.png"},
    };
    for (const auto& r : rows) {
        PathSerializationFormat format(r.format);
        Verrin::SimpleTextSerializer s;
        format.savePath(s, P(u"C:/a/b.png"));
        EXPECT_EQ(units(s.getResult()), r.written);
        // Each format meets both separators, so reading cannot depend on which format wrote the
        // text.
        for (const char16_t* stored : {u"C:\\a\\b.png", u"C:/a/b.png"}) {
            Verrin::SimpleTextDeserializer d{String(stored)};
            EXPECT_EQ(G(format.loadPath(d)), u"C:/a/b.png");
        }
    }
}

TEST(PathDecorations, AnUnknownFormatStopsBeforeReading) {
    // PathFormat has int32_t as its underlying type, so 7 is a representable value that matches
    // neither enumerator.
    PathSerializationFormat odd(static_cast<PathFormat>(7));
    Verrin::SimpleTextSerializer s;
    EXPECT_EQ(messageOf([&] { odd.savePath(s, P(u"C:/a.png")); }),
              u"VERRIN_STOP @ sources/VerrinLib/io/PathSerialization(34)");
    // The empty result shows that savePath stopped before it wrote anything.
    EXPECT_EQ(units(s.getResult()), u"");
    Verrin::SimpleTextDeserializer d{String(u"C:/a.png")};
    EXPECT_EQ(messageOf([&] { odd.loadPath(d); }),
              u"VERRIN_STOP @ sources/VerrinLib/io/PathSerialization(48)");
    // The whole text is still there, so the format was checked before any input was consumed.
    EXPECT_EQ(units(d.getRemainingData()), u"C:/a.png");
}

// Collection into a real folder with the library's own copy, which makes the destination's
// folders first and replaces what is there, as an exporter would.
class AssetCollection : public kestrix::testing::ScratchTree {
protected:
    // With copies set to false the callback reports failure without touching the disk. The
    // callback captures this, so a collector must not resolve paths after its fixture is gone.
    SharedPtr<AssetCollector> collector(Verrin::Optional<Path> subfolder = {}, bool copies = true) {
        return makeSharedPtr<AssetCollector>(
            path("export"),
            [this, copies](const Path& source, const Path& destination) {
                // Recorded before the copy is tried, so failed attempts count as well.
                calls.push_back(G(source) + u" -> " + G(destination));
                return copies && createDirs(destination.parentDirectory()) &&
                       copyFile(source, destination, CopyFile::ReplaceExisting);
            },
            std::move(subfolder));
    }
    std::u16string G(const Path& p) const { return units(p.genericStr()); }
    std::vector<std::u16string> calls;
};

TEST_F(AssetCollection, CopiesEachSourceOnceUnderAUniqueName) {
    put("maps/wood.png", "oak");
    put("other/Wood.png", "pine");
    const auto c = collector();
    EXPECT_EQ(G(c->resolvePath(path("maps/wood.png"))), u"wood.png");
    // The names differ only in case and still collide; the suffix goes onto the second source's
    // own spelling.
    EXPECT_EQ(G(c->resolvePath(path("other/Wood.png"))), u"Wood_001.png");
    // This spelling normalises to the first source, so the recorded name comes back and the number
    // of calls stays at 2.
    EXPECT_EQ(G(c->resolvePath(path("maps/../maps/wood.png"))), u"wood.png");
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_EQ(content("export/wood.png"), "oak");
    EXPECT_EQ(content("export/Wood_001.png"), "pine");
}

TEST_F(AssetCollection, SubfolderSourcesInsideAndPathsThatNameNoFile) {
    put("maps/wood.png", "oak");
    put("export/tex/own.png", "own");
    const auto c = collector(P(u"textures"));
    EXPECT_EQ(G(c->resolvePath(path("maps/wood.png"))), u"textures/wood.png");
    EXPECT_EQ(content("export/textures/wood.png"), "oak");
    // The file already lies in the target folder, so it is named where it is, neither moved to the
    // subfolder nor copied.
    EXPECT_EQ(G(c->resolvePath(path("export/tex/own.png"))), u"tex/own.png");
    // Relative and empty paths fail the test for a valid absolute path and come back as given.
    EXPECT_EQ(G(c->resolvePath(P(u"tex/a.png"))), u"tex/a.png");
    EXPECT_EQ(G(c->resolvePath(Path())), u"");
    EXPECT_EQ(calls.size(), 1u);
    // The collector's file system is rooted at the target folder, so the written relative path
    // finds the copy.
    EXPECT_TRUE(c->getFileSystem()->fileExists(P(u"textures/wood.png")));
}

TEST_F(AssetCollection, AFailedCopyKeepsTheGivenPathAndIsNotRetried) {
    put("maps/wood.png", "oak");
    const auto c = collector({}, false);
    // The "." makes the given text differ from its normalised form, so the expectations below can
    // tell which of the two is returned.
    const Path given = path("maps/./wood.png");
    EXPECT_EQ(G(c->resolvePath(given)), G(given));
    // The failure is recorded under the normalised source, so another spelling of it gets the text
    // of the first request and the callback is not called again.
    EXPECT_EQ(G(c->resolvePath(path("maps/wood.png"))), G(given));
    EXPECT_EQ(calls.size(), 1u);
}

// Regression: a suffixed name handed out was not recorded as taken, so a later source of that
// very name was copied over the earlier asset.
TEST_F(AssetCollection, ASuffixedNameIsNeverHandedOutTwice) {
    // The third source already bears the name that the second one is about to receive.
    put("a/wood.png", "oak");
    put("b/wood.png", "pine");
    put("c/wood_001.png", "ash");
    put("d/wood.png", "elm");
    const auto c = collector();
    EXPECT_EQ(G(c->resolvePath(path("a/wood.png"))), u"wood.png");
    EXPECT_EQ(G(c->resolvePath(path("b/wood.png"))), u"wood_001.png");
    // «wood_001.png» was stored with a count of 1 when it was handed out, so this request gets 1
    // and puts a suffix on that stem.
    EXPECT_EQ(G(c->resolvePath(path("c/wood_001.png"))), u"wood_001_001.png");
    // The counter of «wood.png» stands at 2 after the requests from a and b; the one from c raised
    // a different counter.
    EXPECT_EQ(G(c->resolvePath(path("d/wood.png"))), u"wood_002.png");
    // The contents show that no copy replaced an earlier one.
    EXPECT_EQ(content("export/wood.png"), "oak");
    EXPECT_EQ(content("export/wood_001.png"), "pine");
    EXPECT_EQ(content("export/wood_001_001.png"), "ash");
    EXPECT_EQ(content("export/wood_002.png"), "elm");
}

TEST(AssetNames, RepeatedRequestsCountUp) {
    // ensureUniqueTargetPath only counts names and does not call the copy callback, so this test
    // needs no real folder.
    const AssetCollector c(P(u"D:/export"), [](const Path&, const Path&) { return true; }, {});
    EXPECT_EQ(G(c.ensureUniqueTargetPath(P(u"tex/wood.png"))), u"tex/wood.png");
    // The folder is part of the lower-cased key too, so this counts as the second request for the
    // same target, while the result keeps the capitals.
    EXPECT_EQ(G(c.ensureUniqueTargetPath(P(u"TEX/Wood.png"))), u"TEX/Wood_001.png");
    EXPECT_EQ(G(c.ensureUniqueTargetPath(P(u"tex/wood.png"))), u"tex/wood_002.png");
    EXPECT_EQ(G(c.ensureUniqueTargetPath(P(u"README"))), u"README");
    EXPECT_EQ(G(c.ensureUniqueTargetPath(P(u"README"))), u"README_001");
    // Asking for a handed-out name skips to that name's own next suffix.
    EXPECT_EQ(G(c.ensureUniqueTargetPath(P(u"tex/wood_001.png"))), u"tex/wood_001_001.png");
    // The name has been asked for three times, so these 997 requests take _003 to _999. The next
    // one gets 1000, which shows that three digits are a minimum and longer numbers are not cut.
    for (int i = 3; i < 1000; ++i) c.ensureUniqueTargetPath(P(u"tex/wood.png"));
    EXPECT_EQ(G(c.ensureUniqueTargetPath(P(u"tex/wood.png"))), u"tex/wood_1000.png");
}

}  // namespace path_serialization_test
