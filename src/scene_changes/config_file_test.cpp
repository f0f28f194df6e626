// The scene-changes file's frame: pretty format, version rule, root file, member accessors,
// safe saving and parse failures.
#include "src/scene_changes/config_file.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "platform/os/scratch_folder_for_tests.h"
#include "src/scene_changes/config_document.h"
#include "src/scene_changes/config_json.h"
#include "src/scene_types/transform.h"

namespace nebx {
namespace {

namespace fs = std::filesystem;

// Binary mode writes the bytes as given, so the byte order mark and the \r\n line ends a later
// test passes in reach the file unchanged. The stream closes on return, so the caller can open the
// file at once.
void writeAll(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A folder of this test's own under the process's scratch folder.
fs::path scratchFolder() {
    // The folder name joins suite, test and process id, as in ConfigFile.VersionRule.1234, so
    // tests run in parallel processes do not meet in one folder. It has to be called from inside a
    // running test: outside one, current_test_info() gives null.
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return kxos::freshScratchFolder(std::string(info->test_suite_name()) + "." + info->name() + "." +
                                    std::to_string(::getpid()));
}

// Lists everything in the folder, so comparing with the one expected name also shows that no
// temporary file is left. The order of a directory_iterator is unspecified; a comparison that
// expects several names would have to sort them first.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    return names;
}

// A document of the given size (about), to save.
void fillDocument(ConfigSaveImpl& save, int members) {
    // Writes straight into the shared document, past the sections. One member takes 46 to 49 bytes
    // in the pretty format for up to 2000 members, so 10 members give under 1 KiB and 2000 give
    // about 97,000 bytes.
    ConfigSaveContext& d = save.context();
    for (int i = 0; i < members; ++i)
        addStringMember(d.root, ("member_" + std::to_string(i)).c_str(), "some text to fill the file",
                        d.allocator());
}

// A null core is enough here, as no operation that needs a scene is called. "version" comes from
// save itself, and an empty "changes" is left out rather than written as {}.
TEST(ConfigFile, EmptyWriterSavesOnlyTheVersionAndNoChanges) {
    const fs::path folder = scratchFolder();
    ConfigSaveImpl save(nullptr);
    ASSERT_TRUE(save.save((folder / "a.kestrix").c_str()).isOk());
    // The exact text fixes the format: an indent of four spaces and no line end after the closing
    // brace.
    EXPECT_EQ(kxos::fileContent(folder / "a.kestrix"), "{\n    \"version\": 9\n}");
    EXPECT_EQ(entries(folder), std::vector<std::string>{"a.kestrix"});
}

TEST(ConfigFile, ChangesComeBeforeTheVersionWhenNotEmpty) {
    ConfigSaveImpl save(nullptr);
    ConfigSaveContext& d = save.context();
    // The array is empty on purpose: "changes" counts as not empty once it has a member, whatever
    // that member holds, so a section that writes an empty list still appears in the file.
    JsonValue lights(rapidjson::kArrayType);
    addValueMember(d.changes, "lights", lights, d.allocator());
    const fs::path folder = scratchFolder();
    ASSERT_TRUE(save.save((folder / "c.kestrix").c_str()).isOk());
    EXPECT_EQ(kxos::fileContent(folder / "c.kestrix"),
              "{\n    \"changes\": {\n        \"lights\": []\n    },\n    \"version\": 9\n}");
}

TEST(ConfigFile, PrettyFormatKeepsArraysOnOneLineAndFloatsAsTheirDouble) {
    ConfigSaveImpl save(nullptr);
    ConfigSaveContext& d = save.context();
    JsonAllocator& a = d.allocator();
    // 1.4 has no exact float. The nearest one, widened to double, prints as 1.399999976158142, and
    // narrowing that number on reading gives the same float back.
    addFloatMember(d.root, "f", 1.4f, a);
    addTransformMember(d.root, "t", Transform::identity(), a);
    addColorMember(d.root, "c", TsUtils::Color{1.0f, 0.5f, 0.0f}, a);
    // An empty string adds no member at all, and neither do the empty QString and the null type
    // below. The expected text therefore goes from "c" to "q" and from "q" to "type" without them.
    addStringMember(d.root, "empty", "", a);
    // The literal is split before the final e because a hex escape takes every hex digit that
    // follows: \x9fe would be read as one escape that is too large for a char.
    addQStringMember(d.root, "q",
                     QString::fromUtf8("Gr\xc3\xbc\xc3\x9f"
                                       "e"),
                     a);
    addQStringMember(d.root, "qempty", QString(), a);
    addTypeMember(d.root, nullptr, a);
    addTypeMember(d.root, "Light", a);
    JsonValue items(rapidjson::kArrayType);
    JsonValue item(rapidjson::kObjectType);
    addIntMember(item, "i", -7, a);
    addBoolMember(item, "b", true, a);
    // PushBack moves the value into the array and leaves item null, so a record must be complete
    // before it is pushed.
    items.PushBack(item, a);
    addValueMember(d.root, "items", items, a);
    // text() is taken without a save, so there is no "version" in it. An array of objects opens on
    // its key's line, but the members of each object still get their own lines, indented by twelve
    // spaces here.
    EXPECT_EQ(std::string(save.text().c_str()),
              "{\n"
              "    \"f\": 1.399999976158142,\n"
              "    \"t\": [1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0],\n"
              "    \"c\": [1.0, 0.5, 0.0],\n"
              "    \"q\": \"Gr\xc3\xbc\xc3\x9f"
              "e\",\n"
              "    \"type\": \"Light\",\n"
              "    \"items\": [{\n"
              "            \"i\": -7,\n"
              "            \"b\": true\n"
              "        }]\n"
              "}");
}

// A number JSON cannot hold (a float narrowed from a file's 1e300, a NaN) is written as
// null, which reads as absent; the members after it are still written, in the file as in the
// text.
TEST(ConfigFile, NumbersJsonCannotHoldAreWrittenAsNullAndTheFileStaysWhole) {
    const fs::path folder = scratchFolder();
    const fs::path path = folder / "n.kestrix";
    ConfigSaveImpl save(nullptr);
    ConfigSaveContext& d = save.context();
    JsonAllocator& a = d.allocator();
    addFloatMember(d.root, "inf", std::numeric_limits<float>::infinity(), a);
    addDoubleMember(d.root, "nan", std::nan(""), a);
    Transform t = Transform::identity();
    // One component that is not finite is enough to spoil the member: the other eleven numbers are
    // written, but the reader wants twelve numbers and treats the whole transform as absent.
    t.offs.x = -std::numeric_limits<float>::infinity();
    addTransformMember(d.root, "t", t, a);
    // This member stands after the bad numbers to show that writing went on. By default
    // RapidJSON's writer gives up at a NaN or an infinity, which would cut the document off at
    // that point.
    addStringMember(d.root, "after", "kept", a);
    ASSERT_TRUE(save.save(path.c_str()).isOk());
    const std::string text = kxos::fileContent(path);
    // After save, text() includes the "version" that save added, so the two can be compared byte
    // for byte.
    EXPECT_EQ(text, std::string(save.text().c_str()));
    EXPECT_NE(text.find("\"inf\": null,\n    \"nan\": null,"), std::string::npos) << text;
    ConfigLoadImpl load(nullptr);
    ASSERT_TRUE(load.load(path.c_str()).isOk()) << text;
    EXPECT_EQ(load.version(), kSceneChangesVersion);
    const JsonValue& r = load.context().root;
    float f = 7;
    double n = 7;
    Transform back = Transform::identity();
    EXPECT_FALSE(getFloatMember(r, "inf", f));
    EXPECT_FALSE(getDoubleMember(r, "nan", n));
    EXPECT_FALSE(getTransformMember(r, "t", back));
    TsUtils::CharString after;
    EXPECT_TRUE(getStringMember(r, "after", after));
    EXPECT_STREQ(after.c_str(), "kept");
}

// A string that is not UTF-8 (a name a host or a scene file gave in Latin-1) is written read as
// Latin-1: the reader would refuse the whole file for it. UTF-8 is written as it is.
TEST(ConfigFile, TextThatIsNotUtf8IsWrittenReadAsLatin1AndTheFileReadsBack) {
    const fs::path folder = scratchFolder();
    const fs::path path = folder / "names.kestrix";
    // A string is judged as a whole. In the mixed case the last byte, E9, is not valid UTF-8, so
    // the valid pair C3 A9 before it is converted too: C3 becomes C3 83, A9 becomes C2 A9 and E9
    // becomes C3 A9.
    const struct {
        const char *written, *read;
    } cases[] = {
        {"Bo\xEEte_0", "Bo\xC3\xAEte_0"},
        {"Caf\xC3\xA9", "Caf\xC3\xA9"},                                      // UTF-8 already
        {"\xE2\x82\xAC \xF0\x9F\x8E\xA8", "\xE2\x82\xAC \xF0\x9F\x8E\xA8"},  // three and four bytes
        {"Stahl \xC3\xA9 \xE9", "Stahl \xC3\x83\xC2\xA9 \xC3\xA9"},          // mixed: every byte as Latin-1
        {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                                    // overlong
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},                        // a surrogate
        {"cut \xE2\x82", "cut \xC3\xA2\xC2\x82"},                            // cut short
    };
    ConfigSaveImpl save(nullptr);
    ConfigSaveContext& d = save.context();
    JsonAllocator& a = d.allocator();
    JsonValue names(rapidjson::kArrayType);
    for (const auto& c : cases) {
        JsonValue record(rapidjson::kObjectType);
        addStringMember(record, "scene_name", c.written, a);
        names.PushBack(record, a);
    }
    addValueMember(d.root, "names", names, a);
    // A key too: the writer takes no string on trust.
    addStringMember(d.root, "Cl\xE9", "key", a);
    addStringMember(d.root, "after", "kept", a);
    ASSERT_TRUE(save.save(path.c_str()).isOk());

    ConfigLoadImpl load(nullptr);
    // The parser checks the encoding of strings, so one name written with its raw bytes would make
    // this load fail with "Invalid encoding in string."
    ASSERT_TRUE(load.load(path.c_str()).isOk()) << kxos::fileContent(path);
    const JsonValue& r = load.context().root;
    const JsonValue* read = findMember(r, "names");
    // The sizes must agree before the loop, which uses the same index for the records read and for
    // the cases.
    ASSERT_TRUE(read && read->IsArray() && read->Size() == std::size(cases));
    for (rapidjson::SizeType i = 0; i < read->Size(); ++i) {
        TsUtils::CharString name;
        EXPECT_TRUE(getStringMember((*read)[i], "scene_name", name)) << i;
        EXPECT_STREQ(name.c_str(), cases[i].read) << cases[i].written;
    }
    TsUtils::CharString text;
    // The key was written as Cl and the byte E9, so it has to be looked up in its converted form,
    // with C3 A9.
    EXPECT_TRUE(getStringMember(r, "Cl\xC3\xA9", text));
    EXPECT_STREQ(text.c_str(), "key");
    EXPECT_TRUE(getStringMember(r, "after", text));
    EXPECT_STREQ(text.c_str(), "kept");
}

TEST(ConfigFile, VersionRule) {
    // A version that is not a 32-bit integer counts as missing and gives 0, which is not newer.
    // 4294967305 is 2^32 + 9: cut to 32 bits it would pass for version 9, so the range has to be
    // checked before narrowing.
    struct Case {
        const char* text;
        int32_t version;
        bool newer;
    } cases[] = {
        {"{\"version\": 9}", 9, false},
        {"{\"version\": 10}", 10, true},
        {"{}", 0, false},
        {"{\"version\": \"9\"}", 0, false},
        {"{\"version\": 9.5}", 0, false},
        {"{\"version\": 4294967305}", 0, false},
    };
    for (const Case& c : cases) {
        ConfigLoadImpl load(nullptr);
        // Version 10 loads without an error as well. A caller learns that the file is newer from
        // isNewerVersion(), not from the result of the load.
        ASSERT_TRUE(load.loadFromMemory(c.text, std::strlen(c.text), "v.kestrix").isOk()) << c.text;
        EXPECT_EQ(load.version(), c.version) << c.text;
        EXPECT_EQ(load.isNewerVersion(), c.newer) << c.text;
    }
}

// JSON whose root is not an object is no scene-changes file: the load fails and says why,
// and nothing of it reads as present.
TEST(ConfigFile, ARootThatIsNoObjectIsRefused) {
    // Each text is valid JSON, so parsing succeeds and the refusal comes from the check of the
    // root that follows it.
    for (const char* text : {"[1, 2]", "\"text\"", "5", "null"}) {
        ConfigLoadImpl load(nullptr);
        const TsUtils::ErrorCode error = load.loadFromMemory(text, std::strlen(text), "v.kestrix");
        ASSERT_TRUE(error.isError()) << text;
        const std::string message = error.toString().c_str();
        EXPECT_NE(message.find("v.kestrix is not a scene-changes file: its root is not an object"),
                  std::string::npos)
            << message;
        EXPECT_EQ(load.version(), 0) << text;
        // After the refusal the root is an object again, so a member lookup on the failed reader
        // finds nothing instead of meeting an array or a number.
        EXPECT_TRUE(load.context().root.IsObject()) << text;
    }
}

TEST(ConfigFile, RootFileAndItsLoopFlag) {
    // Without "root_loop_animation" the extension decides: .abc in any case and .tsmesh loop,
    // .tsscene does not, and a stored flag overrides both. Only the last path component counts, so
    // dir.abc/a does not loop. A null name empties the caller's name, while a number or a missing
    // member keeps it.
    struct Case {
        const char* text;
        const char* name;
        bool loop;
    } cases[] = {
        {"{\"root_filename\": \"/scenes/Walk.ABC\"}", "/scenes/Walk.ABC", true},
        {"{\"root_filename\": \"c:\\\\x\\\\a.tsmesh\"}", "c:\\x\\a.tsmesh", true},
        {"{\"root_filename\": \"a.tsscene\"}", "a.tsscene", false},
        {"{\"root_filename\": \"a.abc\", \"root_loop_animation\": false}", "a.abc", false},
        {"{\"root_filename\": \"a.tsscene\", \"root_loop_animation\": true}", "a.tsscene", true},
        {"{\"root_filename\": \"dir.abc/a\"}", "dir.abc/a", false},
        {"{\"root_filename\": null}", "", false},
        {"{\"root_filename\": 7}", "kept.tsscene", false},
        {"{}", "kept.tsscene", false},
    };
    for (const Case& c : cases) {
        ConfigLoadImpl load(nullptr);
        ASSERT_TRUE(load.loadFromMemory(c.text, std::strlen(c.text), "r.kestrix").isOk()) << c.text;
        TsUtils::CharString name("kept.tsscene");
        // Starting from true shows that the reader sets the flag itself: the cases without a
        // usable name end with false, not with the caller's value.
        bool loop = true;
        load.loadRootFile(name, loop);
        EXPECT_STREQ(name.c_str(), c.name) << c.text;
        EXPECT_EQ(loop, c.loop) << c.text;
    }
    ConfigSaveImpl save(nullptr);
    // The flag is written even when it is false. Left out, a false flag on an .abc file would turn
    // into true on reading, as the extension would decide.
    save.addRootFile("/scenes/a.tsscene", false);
    EXPECT_NE(std::string(save.text().c_str())
                  .find("\"root_filename\": \"/scenes/a.tsscene\",\n    \"root_loop_animation\": false"),
              std::string::npos);
}

TEST(ConfigFile, ReadersTreatWrongTypesAndOutOfRangeIntegersAsAbsent) {
    // "big" and "small" lie one past either end of int32_t, while "min" is the lowest value that
    // still fits. "real" is a whole number but written as 3.0, which the parser stores as a
    // double, so it is not taken as an integer.
    const char* text = R"({
        "int": 5, "big": 2147483648, "small": -2147483649, "min": -2147483648, "real": 3.0, "istr": "5",
        "num": 2.5, "numint": 3, "nstr": "2.5", "bool": true, "bint": 1,
        "str": "text", "snum": 4, "snull": null,
        "t12": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12], "t11": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11],
        "tbad": [1, 2, 3, 4, 5, 6, 7, 8, "9", 10, 11, 12], "tobj": {"0": 1},
        "v": [1, 2, 3, 4], "v2": [1, 2], "vnull": [1, null, 3]
    })";
    ConfigLoadImpl load(nullptr);
    ASSERT_TRUE(load.loadFromMemory(text, std::strlen(text), "t.kestrix").isOk());
    const JsonValue& r = load.context().root;
    int32_t i = 99;
    EXPECT_TRUE(getIntMember(r, "int", i));
    EXPECT_EQ(i, 5);
    EXPECT_TRUE(getIntMember(r, "min", i));
    EXPECT_EQ(i, INT32_MIN);
    i = 99;
    for (const char* name : {"big", "small", "real", "istr", "missing"})
        EXPECT_FALSE(getIntMember(r, name, i)) << name;
    // A getter that returns false leaves its target alone, which lets callers put the default in
    // the variable first and ignore the result.
    EXPECT_EQ(i, 99);
    float f = 9.0f;
    EXPECT_TRUE(getFloatMember(r, "num", f));
    EXPECT_EQ(f, 2.5f);
    // The conversion works in one direction: an integer is accepted where a float is wanted, but
    // 3.0 was refused as an int above.
    EXPECT_TRUE(getFloatMember(r, "numint", f));
    EXPECT_EQ(f, 3.0f);
    EXPECT_FALSE(getFloatMember(r, "nstr", f));
    EXPECT_EQ(f, 3.0f);
    bool b = false;
    EXPECT_TRUE(getBoolMember(r, "bool", b));
    EXPECT_TRUE(b);
    EXPECT_FALSE(getBoolMember(r, "bint", b));
    TsUtils::CharString s("kept");
    EXPECT_FALSE(getStringMember(r, "snum", s));
    EXPECT_FALSE(getStringMember(r, "snull", s));
    EXPECT_STREQ(s.c_str(), "kept");
    EXPECT_TRUE(getStringMember(r, "str", s));
    EXPECT_STREQ(s.c_str(), "text");
    QByteArray bytes("kept");
    EXPECT_FALSE(getByteArrayMember(r, "snum", bytes));
    EXPECT_TRUE(getByteArrayMember(r, "str", bytes));
    EXPECT_EQ(bytes, QByteArray("text"));

    Transform t;
    EXPECT_TRUE(getTransformMember(r, "t12", t));
    // The twelve numbers are three columns followed by the offset: 4, 5, 6 are the second column,
    // so its y is 5, and 10, 11, 12 are the offset, so its z is 12.
    EXPECT_EQ(t.m.col[1].y, 5.0f);
    EXPECT_EQ(t.offs.z, 12.0f);
    Transform kept;
    // Eleven numbers, a string among twelve, an object and a plain number all fail, and the target
    // stays the identity.
    for (const char* name : {"t11", "tbad", "tobj", "int"})
        EXPECT_FALSE(getTransformMember(r, name, kept)) << name;
    EXPECT_TRUE(kept.isIdentity());
    TsUtils::Vector v;
    // Vectors and colours need at least three numbers and ignore the rest, unlike the transform's
    // exact twelve: from [1, 2, 3, 4] the fourth is dropped and z is 3.
    EXPECT_TRUE(getVectorMember(r, "v", v));
    EXPECT_EQ(v.z, 3.0f);
    TsUtils::Color c{0.5f, 0.5f, 0.5f};
    EXPECT_FALSE(getColorMember(r, "v2", c));
    EXPECT_FALSE(getColorMember(r, "vnull", c));
    EXPECT_EQ(c.g, 0.5f);
    EXPECT_TRUE(getColorMember(r, "v", c));
    // The colour arrives as 3.0; the reader does not limit components to the range 0 to 1.
    EXPECT_EQ(c.b, 3.0f);
    // Not an object at all: nothing is found.
    JsonValue number(5);
    EXPECT_FALSE(getIntMember(number, "int", i));
}

TEST(ConfigFile, TakingAMemberLeavesNullWhileCopyingKeepsIt) {
    const char* text = R"({"a": {"x": [1, 2]}, "b": 3})";
    ConfigLoadImpl load(nullptr);
    ASSERT_TRUE(load.loadFromMemory(text, std::strlen(text), "m.kestrix").isOk());
    JsonValue& r = load.context().root;
    JsonValue copy;
    // With an allocator the value is copied into it and the document stays as it was.
    getMemberValue(copy, r, "a", &load.context().allocator());
    EXPECT_TRUE(copy.IsObject());
    EXPECT_TRUE(r["a"].IsObject());
    JsonValue taken;
    // Without an allocator the value is moved out, which spares copying a large section. The key
    // stays with a null value, so a second take would find only null.
    getMemberValue(taken, r, "a");
    EXPECT_TRUE(taken.IsObject());
    EXPECT_TRUE(r.HasMember("a"));
    EXPECT_TRUE(r["a"].IsNull());
    JsonValue none(7);
    getMemberValue(none, r, "missing");
    // A missing member overwrites the target with null; the earlier 7 does not survive, unlike
    // with the typed getters.
    EXPECT_TRUE(none.IsNull());
}

// A file of the previous save, to check that a failed save leaves it alone.
const char kOldFile[] = "{\n    \"old\": true\n}";

TEST(ConfigFile, SavingIntoAMissingFolderFailsWithItsMessage) {
    // The parent folder does not exist and save does not create it, so the failure comes at
    // opening, with code -1; a failure at writing has code -3.
    const fs::path path = scratchFolder() / "missing" / "a.kestrix";
    ConfigSaveImpl save(nullptr);
    const TsUtils::ErrorCode e = save.save(path.c_str());
    ASSERT_TRUE(e.isError());
    EXPECT_EQ(e.getCode(), -1);
    EXPECT_STREQ(e.first()->location, "nebx::saveRapidJSONDocToFile");
    EXPECT_EQ(std::string(e.first()->message), "Failed to open file " + path.string() + " for writing");
}

TEST(ConfigFile, AFailedWriteKeepsThePreviousFileAndLeavesNoTemporary) {
    const fs::path folder = scratchFolder();
    const fs::path path = folder / "scene.kestrix";
    writeAll(path, kOldFile);
    // The file system refuses everything past 4 KiB, as a full disk does.
    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error, which is the path under test.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit goes down. The hard one stays, so the process may raise the limit again
    // without special rights.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    ConfigSaveImpl save(nullptr);
    fillDocument(save, 2000);
    // The limit holds for the whole process, so it and the signal handler are put back right after
    // the save, before an ASSERT can return from the test and leave them set for the next one.
    const TsUtils::ErrorCode e = save.save(path.c_str());
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(e.isError());
    EXPECT_EQ(e.getCode(), -3);
    EXPECT_EQ(std::string(e.first()->message), "Failed to write file " + path.string());
    EXPECT_EQ(kxos::fileContent(path), kOldFile);
    EXPECT_EQ(entries(folder), std::vector<std::string>{"scene.kestrix"});
}

TEST(ConfigFile, StoppingBeforeTheRenameKeepsThePreviousFile) {
    const fs::path folder = scratchFolder();
    const fs::path path = folder / "scene.kestrix";
    writeAll(path, kOldFile);
    ConfigSaveImpl save(nullptr);
    fillDocument(save, 10);
    // The switch outlives this writer, so it is turned off directly after the save and before the
    // checks. The stop reports -3, the same code as a failed write.
    setStopSaveBeforeRenameForTesting(true);
    const TsUtils::ErrorCode e = save.save(path.c_str());
    setStopSaveBeforeRenameForTesting(false);
    EXPECT_EQ(e.getCode(), -3);
    EXPECT_EQ(kxos::fileContent(path), kOldFile);
    EXPECT_EQ(entries(folder), std::vector<std::string>{"scene.kestrix"});
}

TEST(ConfigFile, SavingIntoAReadOnlyFolderKeepsThePreviousFile) {
    const fs::path folder = scratchFolder();
    const fs::path path = folder / "scene.kestrix";
    writeAll(path, kOldFile);
    ::chmod(path.c_str(), 0666);
    ::chmod(folder.c_str(), 0555);
    // The save runs in a child process; as root, the child gives up its rights first, as the
    // folder would not stop root.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child ends through _exit, so it runs no exit handlers and does not flush output buffers
    // copied from the parent. Its code carries the result: 0 for the expected error, 1 for another
    // outcome, 2 and 3 for a setup that cannot work here.
    if (child == 0) {
        if (::geteuid() == 0) {
            const struct passwd* nobody = ::getpwnam("nobody");
            const uid_t uid = nobody ? nobody->pw_uid : 65534;
            const gid_t gid = nobody ? nobody->pw_gid : 65534;
            // The group goes first: once the user id is given up, the process no longer has the
            // right to change its group.
            if (::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(2);
        }
        if (::access(folder.c_str(), W_OK) == 0) ::_exit(3);  // still writable: nothing to test
        ConfigSaveImpl save(nullptr);
        fillDocument(save, 10);
        const TsUtils::ErrorCode e = save.save(path.c_str());
        ::_exit(e.getCode() == -1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::chmod(folder.c_str(), 0755);
    // The folder is writable again before the status is judged, since a failed check or a skip
    // returns from the test and would leave a folder that cannot be cleared.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2 || WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "cannot make a folder read-only here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(kxos::fileContent(path), kOldFile);
    EXPECT_EQ(entries(folder), std::vector<std::string>{"scene.kestrix"});
}

TEST(ConfigFile, ASavedFileReplacesTheOldOneWhole) {
    const fs::path folder = scratchFolder();
    const fs::path path = folder / "scene.kestrix";
    // The old file is over 100,000 bytes, far longer than the new one, so writing over it without
    // cutting it would leave a tail of old text behind.
    writeAll(path, std::string(100000, ' ') + kOldFile);
    ConfigSaveImpl save(nullptr);
    save.addRootFile("x.tsscene", false);
    ASSERT_TRUE(save.save(path.c_str()).isOk());
    EXPECT_EQ(kxos::fileContent(path), std::string(save.text().c_str()));
    EXPECT_EQ(entries(folder), std::vector<std::string>{"scene.kestrix"});
}

TEST(ConfigFile, ParseFailuresReportTheOffsetAndRapidJsonsText) {
    // The offset counts from 0 and points at what stopped the parser: in {"a": 1,} that is the
    // closing brace at 8, and for text that ends too early it is the length, as in 17. In the last
    // case 256 is the index of the 257th bracket; the limit keeps a million levels from exhausting
    // the stack of a recursive parser.
    struct Case {
        std::string text;
        int offset;
        const char* message;
    } cases[] = {
        {"", 0, "The document is empty."},
        {"   \r\n", 5, "The document is empty."},
        {"{\"a\": 1,}", 8, "Missing a name for object member."},
        {"{\"a\": [1, 2,]}", 12, "Invalid value."},
        {"// note\n{}", 0, "Invalid value."},
        {"{\"a\": 1 /* c */}", 8, "Missing a comma or '}' after an object member."},
        {"{\"a\": {\"b\": [1, 2", 17, "Missing a comma or ']' after an array element."},
        {"{} {}", 3, "The document root must not be followed by other values."},
        {"{\"a\": \"\xff\xfe\"}", 7, "Invalid encoding in string."},
        {"{\"\xc3\x28\": 1}", 2, "Invalid encoding in string."},
        {std::string(1000000, '['), 256, "The document is nested too deeply."},
    };
    for (const Case& c : cases) {
        ConfigLoadImpl load(nullptr);
        const TsUtils::ErrorCode e = load.loadFromMemory(c.text.data(), c.text.size(), "/s/bad.kestrix");
        ASSERT_TRUE(e.isError()) << c.text.substr(0, 40);
        EXPECT_EQ(e.getCode(), -2);
        EXPECT_STREQ(e.first()->location, "nebx::loadRapidJSONDocFromFile");
        EXPECT_EQ(std::string(e.first()->message), "Failed to parse JSON file /s/bad.kestrix (at " +
                                                       std::to_string(c.offset) + " bytes): " + c.message)
            << c.text.substr(0, 40);
        EXPECT_TRUE(load.context().root.IsObject());
        // What was parsed before the error is dropped, so a failed load leaves no half-read
        // document.
        EXPECT_EQ(load.context().root.MemberCount(), 0u);
        EXPECT_EQ(load.version(), 0);
    }
}

TEST(ConfigFile, NestingUpToTheLimitReads) {
    // With the root object as one level, depth - 1 arrays reach the limit exactly. The second text
    // has one array more and fails with the parse error -2.
    const int depth = kMaxJsonNesting;
    // The root object is the first level.
    const std::string text = "{\"a\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
    ConfigLoadImpl load(nullptr);
    EXPECT_TRUE(load.loadFromMemory(text.data(), text.size(), "deep.kestrix").isOk());
    const std::string deeper = "{\"a\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
    EXPECT_EQ(load.loadFromMemory(deeper.data(), deeper.size(), "deep.kestrix").getCode(), -2);
}

TEST(ConfigFile, FilesReadTheSameWithWindowsLineEndsAndAByteOrderMark) {
    const fs::path folder = scratchFolder();
    writeAll(folder / "lf.kestrix", "{\n    \"root_filename\": \"a.abc\",\n    \"version\": 9\n}");
    // The three bytes before the brace are the UTF-8 byte order mark, and a line end follows the
    // root. Neither may count as content, although other text after the root is a parse error.
    writeAll(folder / "crlf.kestrix",
             "\xef\xbb\xbf{\r\n    \"root_filename\": \"a.abc\",\r\n    \"version\": 9\r\n}\r\n");
    for (const char* name : {"lf.kestrix", "crlf.kestrix"}) {
        ConfigLoadImpl load(nullptr);
        ASSERT_TRUE(load.load((folder / name).c_str()).isOk()) << name;
        EXPECT_EQ(load.version(), 9);
        TsUtils::CharString root;
        bool loop = false;
        load.loadRootFile(root, loop);
        EXPECT_STREQ(root.c_str(), "a.abc");
        EXPECT_TRUE(loop);
    }
}

TEST(ConfigFile, OpeningFailuresForReading) {
    const fs::path folder = scratchFolder();
    // Opening a pipe for reading normally waits until someone opens it for writing. Nobody does
    // here, so a reader that simply opened the path would hang instead of failing.
    const std::string fifo = (folder / "pipe.kestrix").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkdir((folder / "folder.kestrix").c_str(), 0700), 0);
    // A folder needs its own check because POSIX lets open succeed on one for reading; the error
    // would come only at the first read. The path that does not exist gets the plain message
    // without a reason.
    const std::pair<std::string, const char*> cases[] = {
        {(folder / "none.kestrix").string(), ""},
        {folder.string(), ": it is a folder"},
        {(folder / "folder.kestrix").string(), ": it is a folder"},
        {fifo, ": it is not a regular file"},
    };
    for (const auto& [path, why] : cases) {
        ConfigLoadImpl load(nullptr);
        const TsUtils::ErrorCode e = load.load(path.c_str());
        EXPECT_EQ(e.getCode(), -1) << path;
        EXPECT_EQ(std::string(e.first() ? e.first()->message : ""),
                  "Failed to open file " + path + " for reading" + why);
    }
}

TEST(ConfigFile, SaveAndLoadThroughFilesRoundTrip) {
    const fs::path folder = scratchFolder();
    const fs::path path = folder / "Sc\xc3\xa8ne.kestrix";
    ConfigSaveImpl save(nullptr);
    // The flag is true for a .tsscene, whose extension alone would give false, so reading true
    // back shows that the stored value was used. The accented letter is in both the path on disk
    // and the name inside the document.
    save.addRootFile("/scenes/Sc\xc3\xa8ne.tsscene", true);
    ASSERT_TRUE(save.save(path.c_str()).isOk());
    std::unique_ptr<ConfigLoad> load = createConfigLoad(nullptr);
    ASSERT_TRUE(load->load(path.c_str()).isOk());
    EXPECT_FALSE(load->isNewerVersion());
    TsUtils::CharString root;
    bool loop = false;
    load->loadRootFile(root, loop);
    EXPECT_STREQ(root.c_str(), "/scenes/Sc\xc3\xa8ne.tsscene");
    EXPECT_TRUE(loop);
}

}  // namespace
}  // namespace nebx
