/*
 * Runs the tsmat parser over fixture files and short inline documents, then checks what it left in
 * a DataContainer. The parse helpers return reading errors and parser errors through one
 * ErrorCode, so a test sees a single result for the whole path from text to container. The lookup
 * helpers then go from the container to a plugin id, from there to a parameter id, and finally to
 * its members or numbers. Record 0 is the document root throughout. Each test uses its own
 * container, since a parse adds to whatever is already there and keeps what it read before a
 * failure.
 */
#include "sdkutils/base/tsmat_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "sdkutils/base/file_stream.h"
#include "sdkutils/base/mem_streams.h"
#include "sdkutils/base/pxml.h"

using namespace TsUtils::TsMatParser;
using TsUtils::ErrorCode;
using TsUtils::PXML;

namespace {

// Tests run in their source folder.
std::string fixture(const char* name) { return std::string("../../tests/data/tsmat/") + name; }

// A file that can't be opened comes back as an error just like a failed parse, so ASSERT_FALSE on
// the result covers both. The option goes in and out: the parser may set it to 0 in the caller's
// variable.
ErrorCode parseFile(const char* name, DataContainer& c, int& option) {
    TsUtils::PFileStream file;
    ErrorCode e = file.OpenFile(fixture(name).c_str(), TsUtils::PFileStream::kGenericRead,
                                TsUtils::PFileStream::kFileShareRead, 0);
    if (e) return e;
    return parseXML(file, c, option);
}

// Starts with the option at 0, so component transforms are converted to matrices, and drops its
// final value.
ErrorCode parseFile(const char* name, DataContainer& c) {
    int option = 0;
    return parseFile(name, c, option);
}

// Takes the option by value, so a test that must see the parser switch it off has to go through
// the three-argument parseFile instead. XML errors return before parseXML is reached and leave the
// container as it was.
ErrorCode parseText(const char* text, DataContainer& c, int option = 0) {
    PXML doc;
    ErrorCode e = doc.parseText(text, -1, PXML::kAllChecks);
    if (e) return e;
    return parseXML(doc, c, option);
}

// Picks the plugin records out of all entries by their mask. Sorting by id makes the result
// independent of the walk's order, and the tests rely on that when they take ids[0] as the first
// plugin of the document and ids[1] as the second.
std::vector<int32_t> plugins(const DataContainer& c) {
    std::vector<int32_t> ids;
    DataContainer::EntryWalk walk(c);
    while (walk.next())
        if (walk.entry()->mask == kPluginMask) ids.push_back(walk.id());
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Keeps the order of the child walk, which gives the newest parameter first, so expected lists run
// backwards through the document. A parameter without a name still takes a place, as "<null>".
std::vector<std::string> paramNames(const DataContainer& c, int32_t plugin) {
    std::vector<std::string> names;
    DataContainer::ChildWalk walk(c, plugin);
    while (walk.next()) {
        const char* n = c.find(walk.id())->getMember(kParamName);
        names.push_back(n ? n : "<null>");
    }
    return names;
}

// Returns the id of the first match in walk order, which is the newest one if a name occurs twice.
// 0 means not found; that is unambiguous because 0 is the root's id. Nameless parameters are
// passed over before the string is built, as a std::string can't be made from null.
int32_t param(const DataContainer& c, int32_t plugin, const char* name) {
    DataContainer::ChildWalk walk(c, plugin);
    while (walk.next()) {
        const char* n = c.find(walk.id())->getMember(kParamName);
        if (n && std::string(n) == name) return walk.id();
    }
    return 0;
}

// Turns an unset member into "<null>" so that it stays distinct from one set to an empty string.
// The id must belong to an existing record. Members that hold a byte compare as one-character
// text: 1 reads as "\x01", and 0 reads as "" because it ends the string.
std::string member(const DataContainer& c, int32_t id, uint32_t bit) {
    const char* m = c.find(id)->getMember(bit);
    return m ? m : "<null>";
}

// The members of record id, each named by its bit.
void expectMembers(const DataContainer& c, int32_t id,
                   std::initializer_list<std::pair<uint32_t, std::string>> expected) {
    for (const auto& [bit, value] : expected)
        EXPECT_EQ(member(c, id, bit), value) << "record " << id << ", member " << bit;
}

// Gives all numbers of a value in one flat list, or an empty list when there is no value, no data
// or another kind than float. The count is in elements, not numbers: three matrices have count 3
// and nine components each, so 27 floats are copied.
std::vector<float> floats(const DataContainer& c, int32_t id) {
    DataContainer::ValueInfo info;
    if (!c.getValueInfo(id, info) || info.kind != kKindFloat || !info.data) return {};
    const float* f = static_cast<const float*>(info.data);
    return std::vector<float>(f, f + info.count * shapeComponents(info.shape));
}

// The size is asserted first so the loop can't index past the shorter list. A failed assertion
// leaves this helper only, and the calling test carries on with its next check.
void expectFloats(const std::vector<float>& got, const std::vector<float>& expected,
                  float tolerance = 1e-6f) {
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], tolerance) << "number " << i;
}

// Parses a fixture that must read, and its plugins, of which there must be count.
void parseFixture(const char* name, DataContainer& c, std::vector<int32_t>& ids, size_t count) {
    // Assertions here return from the helper, not from the test. Callers therefore wrap it in
    // ASSERT_NO_FATAL_FAILURE, which stops them before they index ids that were never filled.
    ASSERT_FALSE(parseFile(name, c));
    ids = plugins(c);
    ASSERT_EQ(ids.size(), count);
}

// A failed parse: its code, and the location and message of its first error (a null location
// for the errors the XML reader gives).
void expectFailure(const ErrorCode& e, int code, const char* location, const char* message) {
    // Has to come before the lines below, which dereference first(). Whether an ErrorCode holds an
    // error is separate from its code: the document without tags fails with code 0.
    ASSERT_TRUE(e);
    EXPECT_EQ(e.getCode(), code);
    EXPECT_STREQ(e.first()->location, location);
    EXPECT_STREQ(e.first()->message, message);
}

}  // namespace

// The version must read as a whole integer. Leading space and a differently cased attribute name
// are accepted, while "1.0" and "1x" count as version 0, as do negative numbers and a missing
// attribute.
TEST(TsMatParser, VersionAttribute) {
    struct Case {
        const char* root;
        const char* formatVersion;  // null: untouched
    } cases[] = {
        {"<m version='1'/>", "\x01"}, {"<m version=' 1'/>", "\x01"}, {"<m VERSION='1'/>", "\x01"},
        {"<m version='1.0'/>", ""},   {"<m version='-3'/>", ""},     {"<m/>", ""},
        {"<m version='1x'/>", ""},    {"<m version='2'/>", nullptr}, {"<m version='77'/>", nullptr},
    };
    for (const Case& k : cases) {
        DataContainer c;
        // A marker that the parser would overwrite. Without it, a version left unset could not be
        // told from one that was written.
        c.find(0)->setMember(kRootFormatVersion, "before");
        // Versions 2 and 77 also count as success here: the parser returns no error for them and
        // simply stores nothing, so a caller has to ask formatVersion to notice.
        ASSERT_FALSE(parseText(k.root, c)) << k.root;
        EXPECT_EQ(member(c, 0, kRootFormatVersion), k.formatVersion ? k.formatVersion : "before") << k.root;
        // "tsmat" is the name a new container starts with. A version that is read replaces it with
        // the root tag's name, here "m".
        EXPECT_EQ(member(c, 0, kRootFormatName), k.formatVersion ? "m" : "tsmat") << k.root;
    }
}

TEST(TsMatParser, HigherVersionsLeaveTheContainerUntouched) {
    DataContainer c;
    ASSERT_FALSE(parseFile("version2.tsmat", c));
    EXPECT_TRUE(plugins(c).empty());
    EXPECT_EQ(member(c, 0, kRootCategory), "<null>");
    EXPECT_EQ(member(c, 0, kRootPreview), "<null>");
    EXPECT_EQ(member(c, 0, kRootFormatName), "tsmat");
    // The first id handed out is still 1, which shows that no plugin was created and then removed
    // along the way.
    EXPECT_EQ(c.newPlugin(), 1);
}

TEST(TsMatParser, DocumentWithoutTags) {
    DataContainer c;
    // The code is 0 although the parse failed, so callers must test the ErrorCode itself and not
    // its number.
    expectFailure(parseText("  <!-- nothing --> ", c), 0, "TsUtils::TsMatParser::parseXML", "invalid TsMat");
}

TEST(TsMatParser, XmlErrorsComeBackUnchanged) {
    DataContainer c;
    ErrorCode e = parseFile("unclosed.tsmat", c);
    // The null location marks an error of the XML reader. Together with the null cause below, it
    // shows that parseXML passes the error on without wrapping it in one of its own.
    ASSERT_NO_FATAL_FAILURE(expectFailure(e, 1, nullptr, "Root tag (<Materials>) never closed"));
    EXPECT_EQ(e.first()->cause, nullptr);
    EXPECT_TRUE(plugins(c).empty());

    // The scene import hands the text over in a buffer stream, terminator included.
    char text[] = "<m version='1'><plugin name='p'/></m>";
    TsUtils::PBufStream buffer;
    // sizeof counts the terminating zero as part of the data, so the parser has to accept a stream
    // that ends in one.
    buffer.SetBuffer(text, sizeof text);
    int option = 0;
    ASSERT_FALSE(parseXML(buffer, c, option));
    EXPECT_EQ(plugins(c).size(), 1u);
    // The stream is not open once parseXML returns, so a caller can't go on reading from it.
    EXPECT_FALSE(buffer.IsOpen());
}

TEST(TsMatParser, AssetsRootKeepsTheFormatName) {
    DataContainer c;
    ASSERT_FALSE(parseFile("assets_root.tsmat", c));
    EXPECT_EQ(member(c, 0, kRootFormatName), "tsmat");
    EXPECT_EQ(member(c, 0, kRootPreview), "assets preview");
    ASSERT_EQ(plugins(c).size(), 1u);
    c.clear();
    // With this marker in place, a name that is left alone differs from one reset to the default
    // "tsmat".
    c.find(0)->setMember(kRootFormatName, "before");
    ASSERT_FALSE(parseText("<Assets version='1'/>", c));
    EXPECT_EQ(member(c, 0, kRootFormatName), "before");
    EXPECT_EQ(member(c, 0, kRootFormatVersion), "\x01");
    // Parsed into the same container without a clear, so the name goes from "before" to "assets".
    // The exception for the root tag is case-sensitive: "Assets" keeps the old name, "assets"
    // replaces it.
    ASSERT_FALSE(parseText("<assets/>", c));
    EXPECT_EQ(member(c, 0, kRootFormatName), "assets");
}

// What a walk of each version's sample file leaves in the root and in its first plugin.
struct WalkOpening {
    const char* name;
    const char* file;
    // Compared through member(), so version 0 is written as an empty string and version 1 as
    // "\x01". In the same way a category that must be unset is given as the text "<null>", not as
    // a null pointer.
    const char* formatVersion;
    const char* preview;
    const char* category;
    const char* firstPlugin;
    const char* firstType;
};

class TsMatWalk : public ::testing::TestWithParam<WalkOpening> {};

TEST_P(TsMatWalk, RootAndFirstPlugin) {
    const WalkOpening& w = GetParam();
    DataContainer c;
    ASSERT_FALSE(parseFile(w.file, c));
    expectMembers(c, 0,
                  {{kRootFormatVersion, w.formatVersion},
                   {kRootFormatName, "Materials"},
                   {kRootPreview, w.preview},
                   {kRootCategory, w.category}});
    std::vector<int32_t> ids = plugins(c);
    ASSERT_EQ(ids.size(), 2u);
    // The ids were asserted to be two just above, so this index is valid. The version is stored in
    // a single byte: 258 is 256 + 2, which leaves 2.
    expectMembers(c, ids[0],
                  {{kPluginInstanceName, w.firstPlugin},
                   {kPluginType, w.firstType},
                   {kPluginCategory, "BRDF"},
                   {kPluginVersion, "\x02"}});  // version 0 keeps the low 8 bits of 258
}

INSTANTIATE_TEST_SUITE_P(
    TsMatParser, TsMatWalk,
    ::testing::Values(WalkOpening{"Version0", "version0.tsmat", "", "last preview", "<null>", "/Mat/Wood",
                                  "BRDFDiffuse"},
                      WalkOpening{"Version1", "version1.tsmat", "\x01", "A small wood material", "Wood",
                                  "Mat1", "BRDFLayered"}),
    [](const ::testing::TestParamInfo<WalkOpening>& info) { return std::string(info.param.name); });

TEST(TsMatParser, Version0Walk) {
    DataContainer c;
    std::vector<int32_t> ids;
    ASSERT_NO_FATAL_FAILURE(parseFixture("version0.tsmat", c, ids, 2));
    int32_t wood = ids[0];
    EXPECT_EQ(member(c, ids[1], kPluginInstanceName), "NoParams");
    // The version member stays unset for this plugin, which differs from a stored 0, as that would
    // read as an empty string.
    EXPECT_EQ(member(c, ids[1], kPluginVersion), "<null>");
    EXPECT_TRUE(paramNames(c, ids[1]).empty());

    // Newest first; skipped and removed parameters are gone.
    EXPECT_EQ(paramNames(c, wood),
              (std::vector<std::string>{"<null>",   "ctlist",  "cmlist", "ym",       "zm",      "ct",
                                        "nameless", "d",       "b",      "i",        "t",       "m",
                                        "dir",      "col",     "anim",   "nostring", "strings", "floats",
                                        "file",     "texture", "tex",    "color"}));

    int32_t color = param(c, wood, "color");
    EXPECT_EQ(member(c, color, kParamValueType), "acolor");
    EXPECT_EQ(member(c, color, kParamUserData), "\x01");
    EXPECT_EQ(member(c, color, kParamFilePath), "<null>");
    EXPECT_EQ(c.getValueFlags(color), 0x121u);
    expectFloats(floats(c, color), {0.5f, 0.25f, 0.0f, 1.0f});

    // Both parameters must end up with the same type and flags, and differ only in the string they
    // hold.
    for (const char* name : {"tex", "texture"}) {
        int32_t tex = param(c, wood, name);
        EXPECT_EQ(member(c, tex, kParamValueType), "texture");
        EXPECT_EQ(c.getValueFlags(tex), 0x10Cu);
        DataContainer::ValueWalk walk(c, tex);
        ASSERT_TRUE(walk.next());
        EXPECT_STREQ(walk.string(), std::string(name) == "tex" ? "Bitmap1" : "Bitmap2");
    }

    int32_t file = param(c, wood, "file");
    EXPECT_EQ(member(c, file, kParamFilePath), "\x01");
    TsUtils::CharString paths[1];
    ASSERT_TRUE(c.resolveFilePaths(file, paths, 1));
    EXPECT_EQ(paths[0], "maps/a.png");

    int32_t list = param(c, wood, "floats");
    EXPECT_EQ(member(c, list, kParamValueType), "float");
    EXPECT_EQ(c.getValueFlags(list), 0x209u);
    expectFloats(floats(c, list), {1.5f, 2.0f});

    std::vector<std::string> strings;
    DataContainer::ValueWalk stringWalk(c, param(c, wood, "strings"));
    while (stringWalk.next()) strings.push_back(stringWalk.string());
    // The empty second string counts as an entry of its own, so list positions are not shifted by
    // dropping it.
    EXPECT_EQ(strings, (std::vector<std::string>{"a & b", ""}));

    // A parameter can exist without a value. getValueInfo still succeeds and reports the string
    // kind, but the data pointer is null, so readers must test the pointer and not just the return
    // value.
    int32_t noString = param(c, wood, "nostring");
    EXPECT_EQ(member(c, noString, kParamUserData), "<null>");
    EXPECT_EQ(member(c, noString, kParamValueType), "string");
    DataContainer::ValueInfo info;
    ASSERT_TRUE(c.getValueInfo(noString, info));
    EXPECT_EQ(info.kind, kKindString);
    EXPECT_EQ(info.data, nullptr);

    expectFloats(floats(c, param(c, wood, "anim")), {0.75f});
    expectFloats(floats(c, param(c, wood, "col")), {0.5f, 0.25f, 0.0f});
    expectFloats(floats(c, param(c, wood, "dir")), {1.0f, -2.0f, 300.0f});
    expectFloats(floats(c, param(c, wood, "m")), {2, 0, 0, 0, 1, 0, 0, 0, 1});
    // A transform is twelve numbers: the nine of the matrix, here the identity, followed by the
    // translation 5, 6, 7.
    expectFloats(floats(c, param(c, wood, "t")), {1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 6, 7});
    expectFloats(floats(c, param(c, wood, "d")), {0.125f});
    DataContainer::ValueWalk intWalk(c, param(c, wood, "i"));
    ASSERT_TRUE(intWalk.next());
    EXPECT_EQ(intWalk.integer(), 7);
    EXPECT_EQ(member(c, param(c, wood, "b"), kParamValueType), "Bool");
    EXPECT_EQ(c.getValueFlags(param(c, wood, "b")), 0x10Au);
    // "float texture" with an empty value tag tries only the second word.
    int32_t nameless = param(c, wood, "nameless");
    EXPECT_EQ(member(c, nameless, kParamValueType), "texture");
    EXPECT_EQ(c.getValueFlags(nameless), 0x10Cu);
}

TEST(TsMatParser, Version0PreviewNeedsParametersWhenThereIsAPlugin) {
    DataContainer c;
    ASSERT_FALSE(parseText(
        "<m><Asset url='a'><plugin><zelkplugin name='X'/></plugin><preview>p</preview></Asset></m>", c));
    EXPECT_EQ(plugins(c).size(), 1u);
    // The plugin has no parameters tag, so the preview that follows it in the same Asset is not
    // stored, although the plugin itself is kept.
    EXPECT_EQ(member(c, 0, kRootPreview), "<null>");
}

TEST(TsMatParser, ComponentTransforms) {
    DataContainer c;
    ASSERT_FALSE(parseFile("version0.tsmat", c));
    int32_t plugin = plugins(c)[0];
    // The expected zeros and ones are the exact results of quarter turns. Computed in float, they
    // can miss by a few hundred-millionths, so an exact comparison would fail.
    const float e = 2e-7f;

    int32_t ct = param(c, plugin, "ct");
    // The conversion also renames the type. What is stored is an ordinary transform, and its
    // numbers alone no longer show that it was given as components.
    EXPECT_EQ(member(c, ct, kParamValueType), "transform");
    EXPECT_EQ(c.getValueFlags(ct), 0x181u);
    expectFloats(floats(c, ct), {0, 0, 1, 0, 1, 0, -1, 0, 0, 4, 0, 0}, e);

    // Mirrors negate a column of the matrix.
    int32_t zm = param(c, plugin, "zm");
    EXPECT_EQ(member(c, zm, kParamValueType), "matrix");
    EXPECT_EQ(c.getValueFlags(zm), 0x141u);
    // In rows of three, this is the matrix of ct with its third column negated: the 1 that ends
    // the first row becomes -1, and the other two entries of that column are 0. For ym below it is
    // the second column, so the middle 1 changes sign.
    expectFloats(floats(c, zm), {0, 0, -1, 0, 1, 0, -1, 0, 0}, e);
    expectFloats(floats(c, param(c, plugin, "ym")), {0, 0, 1, 0, -1, 0, -1, 0, 0}, e);
    // Not exactly one component holder: no value, the parameter is gone.
    EXPECT_EQ(param(c, plugin, "two"), 0);

    // Every list element is stored as the nine numbers of its matrix, so each element
    // lines up with the nine-number shape of the flags.
    int32_t list = param(c, plugin, "cmlist");
    EXPECT_EQ(member(c, list, kParamValueType), "matrix");
    EXPECT_EQ(c.getValueFlags(list), 0x241u);
    DataContainer::ValueInfo info;
    ASSERT_TRUE(c.getValueInfo(list, info));
    EXPECT_EQ(info.count, 3);
    expectFloats(floats(c, list), {2, 0,  0, 0, 1,  0, 0, 0, 1,   //
                                   1, 0,  0, 0, -1, 0, 0, 0, 1,   //
                                   0, -1, 0, 1, 0,  0, 0, 0, 1},  //
                 e);
    // Index 4 is the centre of a three by three matrix. The walk has to advance nine numbers per
    // element to find the centres at 4, 13 and 22 of the flat list, which hold 1, -1 and 0; any
    // other stride gives different values.
    std::vector<float> middles;
    DataContainer::ValueWalk walk(c, list);
    while (walk.next()) middles.push_back(walk.floats()[4]);
    expectFloats(middles, {1, -1, 0}, e);

    int32_t tlist = param(c, plugin, "ctlist");
    EXPECT_EQ(member(c, tlist, kParamValueType), "transform");
    // Two elements of twelve numbers each, the matrix first and then the translation: 1, 0, 0 for
    // the first and 0, 0, 3 for the second.
    expectFloats(floats(c, tlist), {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 3},
                 e);
}

TEST(TsMatParser, ComponentOptionKeepsRawNumbers) {
    DataContainer c;
    int option = 1;
    ASSERT_FALSE(parseFile("version0_raw_components.tsmat", c, option));
    // The first value has every raw key; the second lacks some, which switches the option
    // off for it and everything after it.
    EXPECT_EQ(option, 0);
    // The option is not restored, so a caller that wants raw numbers from several files has to set
    // it again before each one.
    int32_t plugin = plugins(c)[0];
    int32_t full = param(c, plugin, "full");
    EXPECT_EQ(member(c, full, kParamValueType), "componentTransform");
    // Raw and converted transforms both hold twelve numbers, so the type name is what tells a
    // reader which of the two it has.
    expectFloats(floats(c, full), {10, 20, 30, 2, 3, 4, 0, 1, 0, 5, 6, 7});
    int32_t partial = param(c, plugin, "partial");
    EXPECT_EQ(member(c, partial, kParamValueType), "transform");
    expectFloats(floats(c, partial), {0, 0, 1, 0, 1, 0, -1, 0, 0, 1, 0, 0}, 2e-7f);

    // With the option off from the start, both are converted.
    DataContainer d;
    int off = 0;
    ASSERT_FALSE(parseFile("version0_raw_components.tsmat", d, off));
    int32_t converted = param(d, plugins(d)[0], "full");
    EXPECT_EQ(member(d, converted, kParamValueType), "transform");
    // Index 9 is the first number after the matrix. The conversion gives 100 there, where the raw
    // list above has 5, so this check would catch raw numbers stored under the converted type
    // name.
    EXPECT_EQ(floats(d, converted)[9], 100.0f);
}

TEST(TsMatParser, Version1Walk) {
    DataContainer c;
    std::vector<int32_t> ids;
    ASSERT_NO_FATAL_FAILURE(parseFixture("version1.tsmat", c, ids, 2));
    int32_t mat1 = ids[0];
    // Newest first, as in version 0: "diffuse" was the first to be added.
    EXPECT_EQ(paramNames(c, mat1),
              (std::vector<std::string>{"empty", "brdf", "scale", "tint", "dir", "on", "n", "t", "m", "names",
                                        "layers", "ior", "file", "diffuse"}));
    EXPECT_EQ(paramNames(c, ids[1]), (std::vector<std::string>{"ok"}));

    int32_t diffuse = param(c, mat1, "diffuse");
    EXPECT_EQ(member(c, diffuse, kParamValueType), "acolor");
    EXPECT_EQ(member(c, diffuse, kParamUserData), "\x01");
    expectFloats(floats(c, diffuse), {0.5f, 0.25f, 0, 1});
    int32_t file = param(c, mat1, "file");
    EXPECT_EQ(member(c, file, kParamFilePath), "\x01");
    EXPECT_EQ(c.getValueFlags(file), 0x10Cu);
    int32_t ior = param(c, mat1, "ior");
    EXPECT_EQ(member(c, ior, kParamValueType), "Float");
    EXPECT_EQ(member(c, ior, kParamUserData), "<null>");
    EXPECT_EQ(member(c, ior, kParamFilePath), "<null>");
    expectFloats(floats(c, ior), {1.5f});
    int32_t layers = param(c, mat1, "layers");
    // The same flags as the float list in version 0, so code that reads the container need not
    // know which layout a value came from.
    EXPECT_EQ(c.getValueFlags(layers), 0x209u);
    expectFloats(floats(c, layers), {1, 2, 3});
    std::vector<std::string> names;
    DataContainer::ValueWalk nameWalk(c, param(c, mat1, "names"));
    while (nameWalk.next()) names.push_back(nameWalk.string());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b <c>"}));
    expectFloats(floats(c, param(c, mat1, "m")), {2, 0, 0, 0, 1, 0, 0, 0, 1});
    expectFloats(floats(c, param(c, mat1, "t")), {1, 0, 0, 0, 1, 0, 0, 0, 1, 4, 5, 6});
    expectFloats(floats(c, param(c, mat1, "dir")), {0, 1, 0});
    expectFloats(floats(c, param(c, mat1, "tint")), {1, 0.5f, 0.25f});
    expectFloats(floats(c, param(c, mat1, "scale")), {2.5f});
    DataContainer::ValueWalk n(c, param(c, mat1, "n"));
    ASSERT_TRUE(n.next());
    EXPECT_EQ(n.integer(), -3);
    DataContainer::ValueWalk on(c, param(c, mat1, "on"));
    ASSERT_TRUE(on.next());
    // A boolean is read back through the integer accessor, as 1 for true.
    EXPECT_EQ(on.integer(), 1);
    DataContainer::ValueWalk brdf(c, param(c, mat1, "brdf"));
    ASSERT_TRUE(brdf.next());
    EXPECT_STREQ(brdf.string(), "Mat2");
    DataContainer::ValueInfo info;
    ASSERT_TRUE(c.getValueInfo(param(c, mat1, "empty"), info));
    // As with the string in version 0, an empty property keeps its parameter but has no data.
    EXPECT_EQ(info.data, nullptr);
}

// A failure ends the walk at once but undoes nothing before it: the root's preview, the first
// plugin and the plugin being read all stay in the container. Callers that want all or nothing
// have to clear it themselves.
TEST(TsMatParser, Version1StopsAtAnUnknownType) {
    DataContainer c;
    ASSERT_NO_FATAL_FAILURE(expectFailure(parseFile("version1_unknown_type.tsmat", c), 2,
                                          "TsUtils::TsMatParser::version1::parseXML_parse",
                                          "Cannot parse a <value> tag with type = colour"));
    EXPECT_EQ(member(c, 0, kRootPreview), "p");
    std::vector<int32_t> ids = plugins(c);
    ASSERT_EQ(ids.size(), 2u);  // Mat3 comes after the failure
    EXPECT_EQ(paramNames(c, ids[0]), (std::vector<std::string>{"kept"}));
    // The parameter that failed is taken out again, so no half-built entry is left beside "ok".
    EXPECT_EQ(paramNames(c, ids[1]), (std::vector<std::string>{"ok"}));
}

// Version 1 gives up on the whole document where version 0 would leave out one parameter. One bad
// list entry or one empty colour channel is enough. A missing type fails in the same way, and the
// message then ends with nothing after the equals sign.
TEST(TsMatParser, Version1ValuesThatCannotBeStored) {
    struct Case {
        const char* prop;
        const char* type;
    } cases[] = {
        {"<prop name='a' type='float'>x</prop>", "float"},
        {"<prop name='a' type='float'><li>1</li><li>y</li></prop>", "float"},
        {"<prop name='a'>1</prop>", ""},
        {"<prop name='a' type='color'><r>1</r><g/></prop>", "color"},
    };
    for (const Case& k : cases) {
        std::string doc =
            std::string("<m version='1'><plugin name='p'><prop name='before' type='float'>1</prop>") +
            k.prop + "</plugin></m>";
        DataContainer c;
        ErrorCode e = parseText(doc.c_str(), c);
        // This check doesn't stop the test, so the next one has to allow for first() being null.
        EXPECT_EQ(e.getCode(), 2) << k.prop;
        EXPECT_EQ(std::string(e.first() ? e.first()->message : ""),
                  std::string("Cannot parse a <value> tag with type = ") + k.type);
        // The property placed ahead of the bad one survives, which shows that only the failing
        // parameter is removed.
        EXPECT_EQ(paramNames(c, plugins(c)[0]), (std::vector<std::string>{"before"}));
    }
}

// A plugin that is the very first child of the root must not be skipped when the walk steps down
// from the root, so both the count and the first name are checked.
TEST(TsMatParser, Version1ReadsAPluginRightAfterTheRoot) {
    DataContainer c;
    std::vector<int32_t> ids;
    ASSERT_NO_FATAL_FAILURE(parseFixture("version1_plugin_first.tsmat", c, ids, 2));
    EXPECT_EQ(member(c, ids[0], kPluginInstanceName), "first");
    EXPECT_EQ(paramNames(c, ids[0]), (std::vector<std::string>{"a"}));
    EXPECT_EQ(member(c, ids[1], kPluginInstanceName), "second");
    EXPECT_EQ(member(c, 0, kRootPreview), "late preview");
}

// A version-0 number that does not read leaves its parameter out, and is named with its text,
// once; valid values are read as before and name nothing.
TEST(TsMatParser, Version0NumbersThatDoNotReadAreNamed) {
    struct Case {
        const char* parameter;
        // No text is named for the last three cases: spaces around a number are allowed, "float
        // texture" falls back to its second type and keeps the string, and colour channels that
        // are absent are not numbers that failed to read.
        const char* text;  // the text named, null for none
    } cases[] = {
        {"<parameter name='a' type='color'><value><r>abc</r><g>0</g><b>0</b></value></parameter>", "abc"},
        {"<parameter name='a' type='acolor texture'><value><r>1</r><g>x2</g></value></parameter>", "x2"},
        {"<parameter name='a' type='float'><value>1.5 m</value></parameter>", "1.5 m"},
        {"<parameter name='a' type='integer'><value>seven</value></parameter>", "seven"},
        {"<parameter name='a' type='list' listType='float'><value><list><entry>1</entry><entry>y</entry>"
         "</list></value></parameter>",
         "y"},
        {"<parameter name='a' type='float'><value> 0.25 </value></parameter>", nullptr},
        {"<parameter name='a' type='float texture'><value>Bitmap</value></parameter>", nullptr},
        {"<parameter name='a' type='color'><value><r>0.5</r></value></parameter>", nullptr},
    };
    for (const Case& k : cases) {
        const std::string doc =
            std::string("<m><Asset url='p'><plugin><zelkplugin name='BRDFDiffuse'><parameters>") +
            k.parameter + "</parameters></zelkplugin></plugin></Asset></m>";
        DataContainer c;
        std::vector<UnreadValue> unread;
        int option = 0;
        PXML xml;
        ASSERT_FALSE(xml.parseText(doc.c_str(), -1, PXML::kAllChecks)) << k.parameter;
        // Called directly because parseText has no way to pass the list on. An unreadable number
        // is not an error in version 0, so the parse must succeed in every case and the list is
        // the sole sign of what was dropped.
        ASSERT_FALSE(parseXML(xml, c, option, &unread)) << k.parameter;
        if (!k.text) {
            EXPECT_TRUE(unread.empty()) << k.parameter;
            EXPECT_EQ(paramNames(c, plugins(c)[0]), (std::vector<std::string>{"a"})) << k.parameter;
            continue;
        }
        // Exactly one report per parameter, even for "acolor texture", where a second type is
        // named after the one that fails.
        ASSERT_EQ(unread.size(), 1u) << k.parameter;
        EXPECT_EQ(unread[0].parameter, "a");
        EXPECT_EQ(unread[0].text, k.text);
        // Left out, or kept without a value: the plugin keeps its default.
        const int32_t a = param(c, plugins(c)[0], "a");
        DataContainer::ValueInfo info{};
        // Accepts three outcomes, tested in this order: the parameter is gone (id 0), it has no
        // value record, or its data is null. The id is tested first so that getValueInfo is not
        // asked about the root.
        EXPECT_TRUE(!a || !c.getValueInfo(a, info) || !info.data) << k.parameter;
    }
}
