/*
 * Saves models through ModelXmlContainer into a scratch folder, then checks both the raw XML on
 * disk and what a new container reads back. Most checks follow one path: save() opens a writer,
 * writes text streams and finalizes, and the test then compares file names, masked file contents
 * or a snapshot of the whole folder. Tests of failing saves take a snapshot of a good model, break
 * a second save by an exception or a replaced file call, and expect the same snapshot again. The
 * replaced calls live in a table shared by the process and lean on two globals, so a test sets the
 * globals before installing a call and resets the table before it goes on to ordinary saves or
 * reads.
 */
#include "sources/VerrinLib/model/io/model_xml_container.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/os/scratch_folder_for_tests.h"
#include "sources/VerrinLib/io/file_system.h"
#include "sources/VerrinLib/io/scratch_tree_test.h"
#include "sources/VerrinLib/io/serialization.h"
#include "sources/VerrinLib/model/entities/entity_graph_test.h"
#include "sources/VerrinLib/model/entities/entity_graph_utils.h"
#include "sources/VerrinLib/model/entities/entity_reference.h"
#include "sources/VerrinLib/model/io/model_container_features.h"
#include "sources/VerrinLib/model/io/model_stream_test.h"
#include "sources/VerrinLib/platform/linux/detail/file_calls.h"
#include "sources/VerrinLib/verrin_test.h"

namespace model_xml_container_test {

using Diamond = kestrix::testing::TestDiamond;
using kestrix::testing::messageOf;
using kestrix::testing::readEntityStream;
using kestrix::testing::readTextStream;
using kestrix::testing::units;
using kestrix::testing::writeEntityStream;
using kestrix::testing::writeTextStream;
using Verrin::Entity;
using Verrin::EntityHolder;
using Verrin::IDeserializer;
using Verrin::ISerializer;
using Verrin::ModelReader;
using Verrin::ModelWriter;
using Verrin::ModelXmlContainer;
using Verrin::String;
using Verrin::TaskProgress;
using Verrin::Io::ContentType;
using Verrin::Io::Path;
using Option = Verrin::XmlSerializer::Option;
using Entries = std::set<std::string>;

// Stands for the model as a whole, and doubles as the wrong type when a test asks for a stream
// under a type it was not written with.
const ContentType kModelType(String(u"application/x"));
const ContentType& kStreamType = kestrix::testing::testStreamType();

// Replaces the whole content of path. The temporary stream is destroyed at the end of the
// statement, so the bytes are flushed and the file closed before the caller goes on. A missing
// parent folder is not created.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Each stream id, a fresh UUID on every write, replaced by its order of first appearance.
std::string withMappedIds(std::string text, std::map<std::string, std::string>& ids) {
    // The caller owns the map, so labels carry over between texts: an id first met in the manifest
    // as ID1 becomes ID1 again in its stream file, and a differing id there would show up as a new
    // label. Passing an empty map restarts the numbering.
    for (size_t at = text.find("id=\""); at != std::string::npos; at = text.find("id=\"", at + 1)) {
        const size_t start = at + 4, end = text.find('"', start);
        if (end == std::string::npos) break;
        const std::string id = text.substr(start, end - start);
        // The size is read before the insertion, so the first id gets ID1. For an id already in
        // the map emplace inserts nothing and returns the older entry, which keeps its label.
        const std::string mapped = ids.emplace(id, "ID" + std::to_string(ids.size() + 1)).first->second;
        text.replace(start, end - start, mapped);
    }
    return text;
}

class ModelXmlContainerTest : public kestrix::testing::ScratchTree {
protected:
    // GoogleTest calls this once, before the first test of the suite, so the tests share one
    // registration.
    static void SetUpTestSuite() { kestrix::testing::registerTestEntities(); }
    Path manifest() const { return path("model.xml"); }
    Entries streamFiles() const { return kxos::folderEntries(at("streams")); }
    // Every file of the model folder with its bytes.
    std::map<std::string, std::string> snapshot() const {
        // Keys are full paths and folders get a marker value, so comparing two snapshots reveals a
        // leftover temporary, a removed file, changed bytes or even an empty folder. The root
        // itself is not listed, so an untouched scratch folder gives an empty map.
        std::map<std::string, std::string> files;
        for (const auto& e : std::filesystem::recursive_directory_iterator(m_root))
            files[e.path().string()] =
                e.is_regular_file() ? kxos::fileContent(e.path().string()) : "<folder>";
        return files;
    }
    // Writes the streams in the order given, and a name listed twice is rewritten within the same
    // writer. An exception from opening, writing or finalizing passes through to the caller, which
    // the failure tests rely on.
    void save(std::initializer_list<std::pair<const char16_t*, const char16_t*>> streams) {
        ModelXmlContainer model(manifest());
        ModelWriter w = model.openForWriting(kModelType, 2, TaskProgress());
        for (const auto& [path, value] : streams) writeTextStream(w, path, value);
        w.finalize();
    }
    // Uses a container of its own, so the text comes from the files and not from the state of the
    // container that wrote them.
    std::u16string storedText(const char16_t* stream) {
        ModelXmlContainer model(manifest());
        ModelReader r = model.openForReading(kModelType, 2, TaskProgress());
        return readTextStream(r, stream);
    }
};

// ---- Layout and bytes

TEST_F(ModelXmlContainerTest, AModelWithoutStreamsHasTheManifestAndTheFeatureStreams) {
    save({});
    EXPECT_EQ(kxos::folderEntries(m_root), (Entries{"model.xml", "streams"}));
    // The caller wrote no stream, so these two files come from the container's own features, and
    // tests that count streams or ids have to add two.
    EXPECT_EQ(streamFiles(), (Entries{".entity-data.xml", ".type-definitions.xml"}));
    std::map<std::string, std::string> ids;
    EXPECT_EQ(
        withMappedIds(kxos::fileContent(at("model.xml")), ids),
        "<model-manifest><model><content-type>application/x</content-type><version>2</version></model>"
        "<streams><stream name=\".entity-data\" id=\"ID1\" content-type=\"application/vnd.morvek.entity-data\" "
        "src=\"streams/.entity-data.xml\"/><stream name=\".type-definitions\" id=\"ID2\" "
        "content-type=\"application/vnd.morvek.type-definitions\" src=\"streams/.type-definitions.xml\"/>"
        "</streams></model-manifest>");
    // The stream root carries its manifest entry; the feature adds its format version.
    EXPECT_EQ(withMappedIds(kxos::fileContent(at("streams/.entity-data.xml")), ids),
              "<model-stream name=\".entity-data\" id=\"ID1\" "
              "content-type=\"application/vnd.morvek.entity-data\" version=\"20211214\"/>");
    // Both texts were masked with the same map, so a size of two shows that the stream file
    // brought no id beyond those in the manifest.
    EXPECT_EQ(ids.size(), 2u);
    // A UUID in text form has 32 hexadecimal digits and 4 hyphens, 36 characters together.
    for (const auto& [id, mapped] : ids) EXPECT_EQ(id.size(), 36u) << mapped;
}

TEST_F(ModelXmlContainerTest, OptionsApplyToWritersOpenedAfterwards) {
    ModelXmlContainer model(manifest());
    // Opened before the options change, so its output must still be unindented and without a
    // declaration.
    ModelWriter w = model.openForWriting(kModelType, 2, TaskProgress());
    model.setXmlOptions(Verrin::Flags<Option>(Option::WriteDeclaration) | Option::Indent);
    w.finalize();
    // The root's start tag is exactly 16 characters long, so a declaration or any other text
    // before it would fail the comparison.
    EXPECT_EQ(kxos::fileContent(at("model.xml")).substr(0, 16), "<model-manifest>");
    // The first writer is still in scope here, but it is finalized, so the container accepts
    // another one.
    model.openForWriting(kModelType, 2, TaskProgress()).finalize();
    const std::string indented = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<model-manifest>\n\t<model>\n";
    EXPECT_EQ(kxos::fileContent(at("model.xml")).substr(0, indented.size()), indented);
    // Reading back shows that the line breaks and tabs between the elements do not disturb the
    // manifest reader.
    ModelReader r = model.openForReading(kModelType, 2, TaskProgress());
    EXPECT_TRUE(r.hasStream(Path(String(u".type-definitions"))));
}

TEST_F(ModelXmlContainerTest, RewritingAStreamKeepsItsPlaceAndGivesItANewId) {
    save({{u"a", u"1"}, {u"b", u"2"}});
    const std::string first = kxos::fileContent(at("model.xml"));
    // The stream "a" is written twice by one writer, with "b" in between, to tell replacing an
    // entry in place from appending a new one.
    save({{u"a", u"1"}, {u"b", u"2"}, {u"a", u"3"}});
    const std::string second = kxos::fileContent(at("model.xml"));
    std::map<std::string, std::string> ids;
    withMappedIds(first, ids);
    const std::string mapped = withMappedIds(second, ids);
    // Four entries of the first writing, four new ones: no id is used twice.
    EXPECT_EQ(ids.size(), 8u);
    // The first manifest uses up ID1 to ID4. In the second, "a" comes first and gets ID5, then "b"
    // gets ID6. Had the rewrite moved "a" behind "b", the two labels would be swapped.
    EXPECT_LT(mapped.find("name=\"a\" id=\"ID5\""), mapped.find("name=\"b\" id=\"ID6\""));
    // Searching again from just past the first hit must find nothing, which shows that the rewrite
    // left a single entry for "a".
    EXPECT_EQ(mapped.find("name=\"a\"", mapped.find("name=\"a\"") + 1), std::string::npos);
    EXPECT_EQ(storedText(u"a"), u"3");
    EXPECT_EQ(streamFiles(), (Entries{".entity-data.xml", ".type-definitions.xml", "a.xml", "b.xml"}));
}

TEST_F(ModelXmlContainerTest, LookupsIgnoreCaseAndPreviewDataIsDiscarded) {
    {
        ModelXmlContainer model(manifest());
        ModelWriter w = model.openForWriting(kModelType, 2, TaskProgress());
        w.setPreviewData(Verrin::Array<std::byte>(4, std::byte{7}));
        writeTextStream(w, u"value", u"x");
        w.finalize();
    }
    ModelXmlContainer model(manifest());
    ModelReader r = model.openForReading(kModelType, 2, TaskProgress());
    const auto& names = Verrin::Detail::modelStreamNames();
    EXPECT_TRUE(r.hasStream(Path(String(u".ENTITY-DATA"))));
    // Stream names and content types are both matched without regard to case.
    EXPECT_TRUE(r.hasStream(Path(String(u".ENTITY-DATA")),
                            ContentType(String(u"Application/VND.morvek.Entity-Data"))));
    // A stream that exists under another content type is reported as absent, without an exception.
    EXPECT_FALSE(r.hasStream(Path(String(u".entity-data")), names.typeDefinitionsType));
    EXPECT_FALSE(r.hasStream(Path(String(u"absent"))));
    EXPECT_EQ(readTextStream(r, u"VALUE"), u"x");
    // Four bytes were set before saving, yet none come back, and setting them made neither the
    // writer nor the reader fail.
    EXPECT_EQ(r.getPreviewData().size(), 0);
    EXPECT_EQ(r.getVersion(), 2);
    EXPECT_EQ(units(r.getContentType().str().view()), u"application/x");
}

// The working folder is the model folder while a test runs; the previous one comes back after.
class WorkingFolder {
public:
    // The initializer records the old folder before the body changes it; the other way round there
    // would be nothing to return to. A failed change is reported but does not stop the test, as
    // GoogleTest's fatal assertions cannot be used in a constructor.
    explicit WorkingFolder(const std::string& folder) : m_previous(Verrin::Io::workingDirectory()) {
        EXPECT_TRUE(Verrin::Io::setWorkingDirectory(Path(String::fromUtf8(folder.c_str(), 0))));
    }
    // Runs however the test ends, so later tests do not inherit the scratch folder as their
    // working folder.
    ~WorkingFolder() { Verrin::Io::setWorkingDirectory(m_previous); }

private:
    Path m_previous;
};

TEST_F(ModelXmlContainerTest, RelativeManifestPathsGiveSourcesRelativeToTheirFolder) {
    const WorkingFolder working(m_root);
    // Nothing in the test creates "dir", so for the second path saving has to make that folder as
    // well.
    for (const char16_t* path : {u"model.xml", u"dir/model.xml"}) {
        SCOPED_TRACE(kestrix::testing::utf8(String(path)));
        // The braces matter: with parentheses this would declare a function instead of a
        // container.
        ModelXmlContainer model{Path(String(path))};
        {
            ModelWriter w = model.openForWriting(kModelType, 2, TaskProgress());
            writeTextStream(w, u"value", u"relative");
            w.finalize();
        }
        // The sources must begin with "streams/" for both manifests. For "dir/model.xml" a value
        // such as "dir/streams/value.xml" would be wrong, since it would be resolved against "dir"
        // a second time.
        const std::string text = kxos::fileContent(m_root + "/" + kestrix::testing::utf8(String(path)));
        for (const char* src : {"src=\"streams/value.xml\"", "src=\"streams/.entity-data.xml\"",
                                "src=\"streams/.type-definitions.xml\""})
            EXPECT_NE(text.find(src), std::string::npos) << src;
        ModelReader r = model.openForReading(kModelType, 2, TaskProgress());
        EXPECT_EQ(readTextStream(r, u"value"), u"relative");
    }
    EXPECT_EQ(kxos::folderEntries(at("dir/streams")), streamFiles());
}

TEST_F(ModelXmlContainerTest, AStreamsFolderThatCannotBeMadeFailsTheOpening) {
    // A regular file stands where the manifest's folder would have to be, so no folder can be
    // created below it.
    writeFile(at("blocker"), "a file");
    ModelXmlContainer model(path("blocker/model.xml"));
    // The opening itself must throw, before any stream is written, and must leave the container
    // closed and the blocking file alone.
    EXPECT_EQ(messageOf([&] { model.openForWriting(kModelType, 2, TaskProgress()); }),
              u"Cannot create directory \"" +
                  units(String::fromUtf8(at("blocker/streams").c_str(), 0).view()) + u"\".");
    EXPECT_FALSE(model.isOpenForWriting());
    EXPECT_EQ(kxos::folderEntries(m_root), Entries{"blocker"});
}

// ---- Damaged folders

TEST_F(ModelXmlContainerTest, DamagedFoldersGiveAClearErrorAndChangeNothing) {
    const std::string other = at("other");
    std::filesystem::create_directories(other);
    {
        // Yields a well-formed stream file with the same name and content type as the damaged
        // model's "value", so that only its id can give it away.
        ModelXmlContainer model(Path(String::fromUtf8((other + "/model.xml").c_str(), 0)));
        ModelWriter w = model.openForWriting(kModelType, 2, TaskProgress());
        writeTextStream(w, u"value", u"of another model");
        w.finalize();
    }
    // Replaces each occurrence, so start and end tags change together and the document stays
    // well-formed. The search resumes behind the inserted text, so a replacement that contains the
    // searched text is not replaced again.
    const auto replaceInFile = [](const std::string& path, const std::string& from, const std::string& to) {
        std::string text = kxos::fileContent(path);
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        writeFile(path, text);
    };
    // One way to damage a saved model, the stream and content type then asked for, and the exact
    // message expected.
    struct Case {
        const char* what;
        std::function<void()> damage;
        const char16_t* stream;
        ContentType type;
        std::u16string message;
    };
    const std::u16string valueFile = units(String::fromUtf8(at("streams/value.xml").c_str(), 0).view());
    // The damage functions only run in the loop below, after the model has been saved, so they may
    // name files that do not exist yet at this point.
    const Case cases[] = {
        {"a manifest with another root",
         [&] { replaceInFile(at("model.xml"), "model-manifest", "model-list"); }, u"value", kStreamType,
         u"Unexpected root element \"model-list\". Expected: \"model-manifest\"."},
        {"a stream file with another id",
         [&] {
             std::filesystem::copy_file(other + "/streams/value.xml", at("streams/value.xml"),
                                        std::filesystem::copy_options::overwrite_existing);
         },
         u"value", kStreamType, u"Mismatched contents of stream \"value\"."},
        {"a stream file of another stream",
         [&] {
             // The copied file is intact and belongs to this very model, but it carries the name
             // and id of "second".
             std::filesystem::copy_file(at("streams/second.xml"), at("streams/value.xml"),
                                        std::filesystem::copy_options::overwrite_existing);
         },
         u"value", kStreamType, u"Mismatched contents of stream \"value\"."},
        {"a stream file with another content type",
         [&] { replaceInFile(at("streams/value.xml"), "vnd.test.stream", "vnd.test.other"); }, u"value",
         kStreamType, u"Mismatched contents of stream \"value\"."},
        {"a missing stream file", [&] { std::filesystem::remove(at("streams/value.xml")); }, u"value",
         kStreamType, u"Cannot open/read/write file \"" + valueFile + u"\""},
        {"a stream file with another root",
         [&] { replaceInFile(at("streams/value.xml"), "model-stream", "model-manifest"); }, u"value",
         kStreamType, u"Unexpected root element \"model-manifest\". Expected: \"model-stream\"."},
        {"a missing manifest", [&] { std::filesystem::remove(at("model.xml")); }, u"value", kStreamType,
         u"Cannot open/read/write file \"" + units(manifest().nativeStr().view()) + u"\""},
        {"a truncated stream file",
         [&] {
             // The text up to the opening quote of the id takes 31 characters, so a cut at 40
             // falls inside the id and the root's start tag never ends. The parser reports the
             // place where that tag began, hence column 0.
             writeFile(at("streams/value.xml"), kxos::fileContent(at("streams/value.xml")).substr(0, 40));
         },
         u"value", kStreamType, u"XML parsing error: unclosed token, line 1, column 0."},
        {"a stream the manifest does not list", [] {}, u"absent", kStreamType,
         u"Stream \"absent\" does not exist."},
        {"a stream of another content type", [] {}, u"value", kModelType,
         u"Unexpected content type \"application/vnd.test.stream\" of stream \"value\". Expected: "
         u"\"application/x\"."},
    };
    save({{u"value", u"x"}, {u"second", u"y"}});
    const std::string pristine = at("pristine");
    std::filesystem::create_directories(pristine);
    std::filesystem::copy(at("model.xml"), pristine);
    std::filesystem::copy(at("streams"), pristine + "/streams");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the undamaged copy. The folder is removed first because a plain
        // copy fails on files that already exist.
        std::filesystem::remove_all(at("streams"));
        std::filesystem::copy(pristine + "/streams", at("streams"));
        std::filesystem::copy_file(pristine + "/model.xml", at("model.xml"),
                                   std::filesystem::copy_options::overwrite_existing);
        c.damage();
        // Taken after the damage, so the comparison below shows that the failed reading neither
        // repaired nor removed anything.
        const auto before = snapshot();
        // Declared outside the lambda so that it survives the exception and can still be asked
        // whether it is open. The lambda spans opening and reading, so the message is caught
        // whichever of them throws.
        ModelXmlContainer model(manifest());
        EXPECT_EQ(messageOf([&] {
                      ModelReader r = model.openForReading(kModelType, 2, TaskProgress());
                      String value;
                      r.deserializeFromStream(Path(String(c.stream)), c.type,
                                              [&](IDeserializer& d) { d.deserialize("text", value); });
                  }),
                  c.message);
        EXPECT_FALSE(model.isOpenForReading());
        EXPECT_EQ(snapshot(), before);
    }
}

// ---- Safe saving

TEST_F(ModelXmlContainerTest, AFailingStreamKeepsThePreviousEntryAndFile) {
    save({{u"value", u"first"}});
    {
        ModelXmlContainer model(manifest());
        ModelWriter w = model.openForWriting(kModelType, 2, TaskProgress());
        writeTextStream(w, u"value", u"second");
        // Writes part of the content before throwing, so there is half a stream to be discarded.
        const auto failing = [&](const char16_t* path) {
            w.serializeToStream(Path(String(path)), kStreamType, [](ISerializer& s) {
                s.serialize("text", String(u"half"));
                throw std::runtime_error("the stream failed");
            });
        };
        // "value" already has an entry from this writer and must fall back to it, while "fresh"
        // has none and must vanish altogether. The writer has to stay usable after both.
        EXPECT_THROW(failing(u"value"), std::runtime_error);
        EXPECT_THROW(failing(u"fresh"), std::runtime_error);
        w.finalize();
    }
    // The fallback is the last complete writing by the same writer, so "second" is expected,
    // neither "first" from the earlier save nor "half".
    EXPECT_EQ(storedText(u"value"), u"second");
    ModelXmlContainer model(manifest());
    ModelReader r = model.openForReading(kModelType, 2, TaskProgress());
    EXPECT_FALSE(r.hasStream(Path(String(u"fresh"))));
    const std::string text = kxos::fileContent(at("model.xml"));
    size_t entries = 0;
    // The blank after "stream" keeps the enclosing "<streams>" element out of the count. The three
    // entries are "value" and the two feature streams.
    for (size_t at = text.find("<stream "); at != std::string::npos; at = text.find("<stream ", at + 1))
        ++entries;
    EXPECT_EQ(entries, 3u);
    EXPECT_EQ(streamFiles(), (Entries{".entity-data.xml", ".type-definitions.xml", "value.xml"}));
}

TEST_F(ModelXmlContainerTest, AnAbandonedWriterLeavesThePreviousModel) {
    save({{u"value", u"first"}});
    const auto before = snapshot();
    // Leaving the lambda by the exception destroys the writer and then the container, so cleaning
    // up is finished before the folder is compared.
    const auto abandoned = [&] {
        ModelXmlContainer model(manifest());
        ModelWriter w = model.openForWriting(kModelType, 2, TaskProgress());
        writeTextStream(w, u"value", u"second");
        writeTextStream(w, u"extra", u"new");
        // Staged only: nothing reads a stream file before the writer finalizes.
        EXPECT_FALSE(std::filesystem::exists(at("streams/extra.xml")));
        EXPECT_EQ(kxos::fileContent(at("streams/value.xml")), before.at(at("streams/value.xml")));
        throw std::runtime_error("the caller gave up");
    };
    EXPECT_THROW(abandoned(), std::runtime_error);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(storedText(u"value"), u"first");
}

// Writes into files directly in this folder fail: the manifest's, not the stream files'.
std::string g_failingFolder;

// Stands in for fwrite. The path behind the file is found through its descriptor's link in /proc;
// if that cannot be read, the path is empty and the write goes through.
size_t failWritesInFolder(const void* source, size_t size, size_t count, FILE* file) {
    std::error_code ignored;
    const auto target =
        std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fileno(file)), ignored);
    // The comma expression sets errno and then returns 0, which is how fwrite reports that no item
    // was written. Only the immediate parent is compared, so files one level deeper, in "streams",
    // are still written.
    if (target.parent_path() == std::filesystem::path(g_failingFolder)) return errno = ENOSPC, 0;
    return std::fwrite(source, size, count, file);
}

TEST_F(ModelXmlContainerTest, AManifestThatCannotBeWrittenLeavesThePreviousModel) {
    save({{u"value", u"first"}});
    const auto before = snapshot();
    // The links in /proc hold resolved paths, so a scratch folder reached through a symbolic link
    // would not match unless it is resolved as well.
    g_failingFolder = std::filesystem::canonical(m_root).string();
    Verrin::Linux::fileCalls().write = failWritesInFolder;
    const std::u16string message = messageOf([&] { save({{u"value", u"second"}}); });
    // Has to come before the next ordinary file access, and before the test ends, because the
    // table outlives the test.
    Verrin::Linux::resetFileCalls();
    EXPECT_NE(message, u"");
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(storedText(u"value"), u"first");
}

// The second rename into the streams folder fails; the others pass.
int g_streamRenames = 0;

// Other renames do not advance the counter, as the folder is tested first. Only the count of
// exactly 2 fails, so one stream file is already in place by then, and later renames into the
// folder, such as those that put old files back, succeed.
int failTheSecondStreamRename(const char* from, const char* to) {
    if (std::filesystem::path(to).parent_path().filename() == "streams" && ++g_streamRenames == 2)
        return errno = EIO, -1;
    return std::rename(from, to);
}

// Syncs of files directly in the failing folder fail: the manifest's, not the stream files'.
int failSyncsInFolder(int fd) {
    std::error_code ignored;
    const auto target = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ignored);
    // Sets errno and returns -1, as a failing fdatasync does.
    if (target.parent_path() == std::filesystem::path(g_failingFolder)) return errno = EIO, -1;
    return ::fdatasync(fd);
}

TEST_F(ModelXmlContainerTest, AFileThatCannotBeCommittedLeavesThePreviousModel) {
    // Two moments of failure: halfway through moving the stream files into place, and while the
    // manifest is being synced.
    const std::function<void()> failures[] = {
        [] { Verrin::Linux::fileCalls().rename = failTheSecondStreamRename; },
        [] { Verrin::Linux::fileCalls().sync = failSyncsInFolder; },
    };
    for (const auto& fail : failures) {
        SCOPED_TRACE(&fail - failures);
        // Each round writes its own good model first. Its ids are new, so the snapshot has to be
        // taken again too.
        save({{u"value", u"first"}});
        const auto before = snapshot();
        // Must be zero before the replaced rename is installed, or another rename than the second
        // would fail, or none.
        g_streamRenames = 0;
        g_failingFolder = std::filesystem::canonical(m_root).string();
        fail();
        // Four stream files are due here, "value", "extra" and the two feature streams, so the
        // second rename falls in the middle of them. "value" replaces a file while "extra" has no
        // earlier one, so undoing has to cover both.
        const std::u16string message = messageOf([&] { save({{u"value", u"second"}, {u"extra", u"new"}}); });
        Verrin::Linux::resetFileCalls();
        EXPECT_NE(message, u"");
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(storedText(u"value"), u"first");
    }
}

TEST_F(ModelXmlContainerTest, StreamFilesTheNewManifestDropsAreRemovedAndNothingElse) {
    save({{u"value", u"first"}, {u"gone", u"old"}, {u"hop", u"old"}});
    writeFile(at("streams/notes.txt"), "mine");
    writeFile(at("streams/unlisted.xml"), "mine");
    writeFile(at("outside.xml"), "mine");
    // Entries whose files lie outside the streams folder are never removed: one pointing
    // elsewhere, and one whose name leads out of the folder.
    std::string text = kxos::fileContent(at("model.xml"));
    // Stops at a text that is not found, since an edit without effect would let the test pass
    // without testing anything.
    const auto edit = [&](const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    edit("src=\"streams/gone.xml\"", "src=\"outside.xml\"");
    edit("name=\"hop\"", "name=\"../outside\"");
    // This source starts with the streams folder but leads out of it through "..", so comparing
    // the beginning of the path would not be enough to tell that it lies outside.
    edit("src=\"streams/hop.xml\"", "src=\"streams/../outside.xml\"");
    writeFile(at("model.xml"), text);
    save({{u"value", u"second"}});
    // "gone.xml" and "hop.xml" stay because the edited manifest no longer pointed at them, which
    // makes them as unlisted as "notes.txt".
    EXPECT_EQ(streamFiles(), (Entries{".entity-data.xml", ".type-definitions.xml", "gone.xml", "hop.xml",
                                      "notes.txt", "unlisted.xml", "value.xml"}));
    EXPECT_EQ(kxos::fileContent(at("outside.xml")), "mine");
    // Writing both streams again lists their files under "streams" once more, so the following
    // save, which drops them, does remove them.
    save({{u"value", u"third"}, {u"gone", u"back"}, {u"hop", u"back"}});
    save({{u"value", u"fourth"}});
    EXPECT_EQ(streamFiles(), (Entries{".entity-data.xml", ".type-definitions.xml", "notes.txt",
                                      "unlisted.xml", "value.xml"}));
    EXPECT_EQ(storedText(u"value"), u"fourth");
}

TEST_F(ModelXmlContainerTest, AnAbandonedFirstSaveLeavesNoStreamsFolder) {
    const auto abandoned = [&] {
        ModelXmlContainer model(manifest());
        ModelWriter w = model.openForWriting(kModelType, 2, TaskProgress());
        writeTextStream(w, u"value", u"first");
        throw std::runtime_error("the caller gave up");
    };
    EXPECT_THROW(abandoned(), std::runtime_error);
    // The snapshot records folders too, so being empty means that the "streams" folder is gone
    // along with the temporaries.
    EXPECT_TRUE(snapshot().empty());
}

// ---- Round trips

void saveGraph(const Path& path, const EntityHolder<Entity>& root) {
    // The version must agree with the one loadGraph asks for, and the title is written before the
    // graph because the round-trip test checks that order in the manifest.
    ModelXmlContainer model(path);
    ModelWriter w = model.openForWriting(kModelType, 7, TaskProgress());
    writeTextStream(w, u"title", u"pipeline");
    writeEntityStream(w, u"graph", root);
    w.finalize();
}

// The graph is returned after the reader is finalized and outlives both reader and container.
EntityHolder<Entity> loadGraph(const Path& path) {
    ModelXmlContainer model(path);
    ModelReader r = model.openForReading(kModelType, 7, TaskProgress());
    EXPECT_EQ(readTextStream(r, u"title"), u"pipeline");
    EntityHolder<Entity> root = readEntityStream(r, u"graph");
    r.finalize();
    return root;
}

// Each entity's serial number, as a whole decimal number in the text, replaced by its order of
// first appearance: serial numbers are new after every load.
std::string withMappedSerials(std::string text, const EntityHolder<Entity>& root) {
    // Only numbers that belong to entities reachable from root are masked, so root must be the
    // graph the text was written from.
    std::set<std::string> serials;
    const EntityHolder<Entity> roots[] = {root};
    for (const auto& e : Verrin::getAllEntityReferences(roots))
        serials.insert(std::to_string(e->serialNumber));
    std::map<std::string, std::string> order;
    std::string out;
    // Takes each run of digits as one number. With serials 7 and 12, "a12 b120 c7 d12" becomes
    // "aS1 b120 cS2 dS1": 120 is left alone although it begins with 12, and the second 12 gets its
    // first label again.
    for (size_t i = 0; i < text.size();) {
        size_t end = i;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        if (end == i) {
            out += text[i++];
            continue;
        }
        const std::string number = text.substr(i, end - i);
        out += serials.count(number)
                   ? order.emplace(number, "S" + std::to_string(order.size() + 1)).first->second
                   : number;
        i = end;
    }
    return out;
}

TEST_F(ModelXmlContainerTest, ARoundTripIsEqualAfterMappingIdsAndSerials) {
    Diamond g;
    std::filesystem::create_directories(at("second"));
    const Path first = manifest(), second(String::fromUtf8(at("second/model.xml").c_str(), 0));
    saveGraph(first, g.a);
    const EntityHolder<Entity> loaded = loadGraph(first);
    ASSERT_TRUE(loaded);
    EXPECT_NE(loaded.get(), g.a.get());
    // Saves the loaded graph rather than the original, so anything lost or changed by loading
    // shows up as a difference between the two folders.
    saveGraph(second, loaded);
    EXPECT_EQ(loadGraph(second)->getData() != nullptr, true);
    const Entries names{".entity-data.xml", ".type-definitions.xml", "graph.xml", "title.xml"};
    EXPECT_EQ(streamFiles(), names);
    std::map<std::string, std::string> firstIds, secondIds;
    // Comparing the manifests first fills both maps in manifest order. The stream files below then
    // find their ids already labelled, and the order in which they are visited does not matter.
    EXPECT_EQ(withMappedIds(kxos::fileContent(at("second/model.xml")), secondIds),
              withMappedIds(kxos::fileContent(at("model.xml")), firstIds));
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // Each text is masked with the graph it was saved from: the loaded one for the second
        // folder and the original for the first.
        EXPECT_EQ(withMappedSerials(withMappedIds(kxos::fileContent(at("second/streams/" + name)), secondIds),
                                    loaded),
                  withMappedSerials(withMappedIds(kxos::fileContent(at("streams/" + name)), firstIds), g.a));
    }
    const std::string manifestText = kxos::fileContent(at("model.xml"));
    // Streams appear in the order the caller wrote them, followed by the two feature streams.
    EXPECT_LT(manifestText.find("name=\"title\""), manifestText.find("name=\"graph\""));
    EXPECT_LT(manifestText.find("name=\"graph\""), manifestText.find("name=\".entity-data\""));
    EXPECT_LT(manifestText.find("name=\".entity-data\""), manifestText.find("name=\".type-definitions\""));
}

}  // namespace model_xml_container_test
