/*
 * Feeds scene texts to the parser from memory or from scratch files and compares the document,
 * error code and last error with expected values. Helpers build hex lists and zlib streams, some
 * with false headers, and run a throwaway parser whose outcome is kept in one struct. Tests of
 * includes, links and special files build them in a scratch folder, while tests of what survives
 * from one parse to the next hold on to one parser and document. The inflate limit comes from the
 * environment, which the whole process shares, so a test that sets it unsets it again or sets it
 * in a forked child.
 */
#include "platform/zelk/tsscene_parser.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/os/scratch_folder_for_tests.h"
#include "platform/os/watchdog_for_tests.h"
#include "platform/zelk/tsscene_document.h"
#include "platform/zelk/tsscene_hex.h"
#include "platform/zelk/value.h"
#include "sdkutils/base/system_reason.h"

using namespace TsUtils;

namespace {

// The string is sized first, two digits for a byte, and encodeHex fills it in place. With n of 0
// the result is an empty string.
std::string hexOf(const void* data, size_t n) {
    std::string s(2 * n, '0');
    encodeHex(data, n, s.data());
    return s;
}

// Takes the bytes as they lie in memory, so the digits are little-endian on a little-endian host:
// 16 gives "10000000", not "00000010".
std::string le32Hex(uint32_t v) { return hexOf(&v, 4); }

// Builds the compressed form of a hex list: the letters ZIPB, 8 digits of uncompressed size, 8
// digits of compressed size, then the zlib stream in hex. The stream thus starts at character 20
// and the compressed size at character 12, offsets that the tests below cut at.
std::string zipbHex(const void* data, size_t n) {
    // Goes in as the capacity of z and comes back from compress as the length written. The
    // compressed size and the stream digits below must use the value after the call.
    uLongf cap = compressBound(static_cast<uLong>(n));
    std::vector<Bytef> z(cap);
    EXPECT_EQ(compress(z.data(), &cap, static_cast<const Bytef*>(data), static_cast<uLong>(n)), Z_OK);
    return "ZIPB" + le32Hex(static_cast<uint32_t>(n)) + le32Hex(static_cast<uint32_t>(cap)) +
           hexOf(z.data(), cap);
}

// Holds what one parse leaves behind. A fresh one starts with an empty document, so a count of 0
// after an error shows that nothing was put into it.
struct Parsed {
    TsSceneDocument doc;
    ErrorCode error;
    TsSceneParseError last;
};

// The parser lives for this call alone, so its last error is copied out before it goes;
// lastError() returns a reference into the parser.
void parse(Parsed& r, const std::string& text, const char* name = "scene.tsscene") {
    TsSceneParser p;
    r.error = p.parseText(text.data(), text.size(), name, r.doc);
    r.last = p.lastError();
}

// A plugin or parameter that is not there yields a shared empty value, so a failed lookup shows up
// as a failed comparison and not as a null dereference. Other results refer into doc, which must
// outlive them.
const ZelkValue& valueOf(const TsSceneDocument& doc, const char* plugin, const char* param) {
    static const ZelkValue none;
    const TsScenePluginDef* def = doc.findPlugin(plugin);
    if (!def) return none;
    const ZelkValueParam* p = def->findParam(param);
    return p ? p->value() : none;
}

std::filesystem::path scratch(const char* name) {
    return kxos::freshScratchFolder(std::string("tsscene_parser_test/") + name);
}

// Makes the parent folders too, so a test can name a nested path at once. Binary mode keeps the
// bytes as given, which the tests of sizes and byte order marks need, and the temporary stream is
// closed before the function returns.
void writeText(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

}  // namespace

// Puts the value forms into one scene and reads them back by plugin and parameter name. The raw
// string is broken where hex made at run time is spliced in, and its backslashes reach the parser
// untouched.
TEST(TsSceneParser, ReadsEveryValueForm) {
    // Six floats make two vectors. The negative zero equals 0.0f under ==, so just the byte
    // comparison further down can tell whether its sign bit survived.
    float verts[6] = {1.0f, -2.5f, 3.0f, 0.5f, 0.25f, -0.0f};
    int32_t faces[3] = {0, 1, -7};
    std::string text = R"(// a comment
/* a block
   comment */
SettingsUnitsInfo settingsUnitsInfo {
  meters_scale=0.01;
  up=Vector(0, 0, 1);
  frames=24; hex=0x1F; neg=-3; on=true; off=false; exp=2e3; dot=.5;
}
GeomStaticMesh box_mesh {
  vertices=ListVectorHex(")" +
                       hexOf(verts, sizeof verts) + R"(");
  faces=ListIntHex(")" +
                       hexOf(faces, sizeof faces) + R"(");
  zipped=ListIntHex(")" +
                       zipbHex(faces, sizeof faces) + R"(");
  ints=ListInt(1, -2, 0x10);
  floats=ListFloat(1, 2.5);
  vectors=ListVector(Vector(1, 2, 3));
  colors=ListColor(Color(0.5, 0.25, 1));
  strings=ListString("a", "b");
  empty=ListInt();
}
Node box@node {
  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(0.1, 0, 1e10));
  geometry=box_mesh;
  material=red_mtl::out_color;
  col=Color(1, 0, 0); acol=AColor(1, 0.5, 0, 0.25);
  m=Matrix(Vector(1, 2, 3), Vector(4, 5, 6), Vector(7, 8, 9));
  text="line\n\t\"q\" \\ \x41 C:\dir";
  list=List(1, 2.5, "s", List(List()), box_mesh, Vector(1, 1, 1));
}
MtlSingleBRDF red_mtl {
  brdf=0
}
)";
    Parsed r;
    parse(r, text);
    ASSERT_FALSE(r.error) << r.error.toString().c_str();
    // Four plugins: the units, the mesh, the node and the material. The node refers to red_mtl,
    // which is defined after it, so the absence of warnings also shows that references may point
    // forward.
    EXPECT_EQ(r.doc.pluginCount(), 4);
    EXPECT_TRUE(r.doc.warnings().empty());

    const TsSceneDocument& d = r.doc;
    EXPECT_EQ(valueOf(d, "settingsUnitsInfo", "meters_scale"), ZelkValue::fromDouble(0.01));
    EXPECT_EQ(valueOf(d, "settingsUnitsInfo", "up"), ZelkValue::fromVector({0, 0, 1}));
    EXPECT_EQ(valueOf(d, "settingsUnitsInfo", "frames"), ZelkValue::fromInt(24));
    EXPECT_EQ(valueOf(d, "settingsUnitsInfo", "hex"), ZelkValue::fromInt(31));
    EXPECT_EQ(valueOf(d, "settingsUnitsInfo", "neg"), ZelkValue::fromInt(-3));
    // There is no boolean kind: true and false arrive as the integers 1 and 0.
    EXPECT_EQ(valueOf(d, "settingsUnitsInfo", "on"), ZelkValue::fromInt(1));
    EXPECT_EQ(valueOf(d, "settingsUnitsInfo", "off"), ZelkValue::fromInt(0));
    // An exponent makes the number a double even when its value is whole.
    EXPECT_EQ(valueOf(d, "settingsUnitsInfo", "exp"), ZelkValue::fromDouble(2000.0));
    EXPECT_EQ(valueOf(d, "settingsUnitsInfo", "dot"), ZelkValue::fromDouble(0.5));

    const ZelkValue& v = valueOf(d, "box_mesh", "vertices");
    // The kind must be asserted before vectorArray() is dereferenced, since a wrong kind would
    // otherwise take the test run down instead of failing this test.
    ASSERT_EQ(v.kind(), ZelkValue::Kind::VectorArray);
    ASSERT_EQ(v.size(), 2);
    EXPECT_EQ(std::memcmp(v.vectorArray()->data(), verts, sizeof verts), 0);
    // Both parameters were written from the same three ints, one as plain digits and one as a zlib
    // stream, and must decode to identical bytes.
    for (const char* name : {"faces", "zipped"}) {
        const ZelkValue& f = valueOf(d, "box_mesh", name);
        ASSERT_EQ(f.kind(), ZelkValue::Kind::IntArray) << name;
        ASSERT_EQ(f.size(), 3);
        EXPECT_EQ(std::memcmp(f.intArray()->data(), faces, sizeof faces), 0) << name;
    }
    EXPECT_EQ(valueOf(d, "box_mesh", "ints").element(2), ZelkValue::fromInt(16));
    // Items of ListFloat are single precision, unlike the lone number 2.5 in List(...) below,
    // which is compared as a double.
    EXPECT_EQ(valueOf(d, "box_mesh", "floats").element(1), ZelkValue::fromFloat(2.5f));
    EXPECT_EQ(valueOf(d, "box_mesh", "vectors").element(0), ZelkValue::fromVector({1, 2, 3}));
    EXPECT_EQ(valueOf(d, "box_mesh", "colors").element(0), ZelkValue::fromColor({0.5f, 0.25f, 1}));
    const ZelkValue& strings = valueOf(d, "box_mesh", "strings");
    ASSERT_EQ(strings.kind(), ZelkValue::Kind::StringArray);
    EXPECT_STREQ((*strings.stringArray())[1].c_str(), "b");
    // An empty typed list keeps its kind and does not turn into an empty value.
    EXPECT_EQ(valueOf(d, "box_mesh", "empty").kind(), ZelkValue::Kind::IntArray);
    EXPECT_EQ(valueOf(d, "box_mesh", "empty").size(), 0);

    const ZelkValue& t = valueOf(d, "box@node", "transform");
    ASSERT_EQ(t.kind(), ZelkValue::Kind::Transform);
    double offset[3];
    // The offset is compared exactly. Had it passed through a float, 0.1 would come back as about
    // 0.10000000149 and the check would fail.
    ASSERT_TRUE(t.getOffset(offset));
    EXPECT_EQ(offset[0], 0.1);  // kept as a double
    EXPECT_EQ(offset[2], 1e10);
    const ZelkValue& g = valueOf(d, "box@node", "geometry");
    ASSERT_EQ(g.kind(), ZelkValue::Kind::Plugin);
    EXPECT_STREQ(g.pluginName(), "box_mesh");
    // A reference without "::" has a null output name, not an empty one; the material reference
    // below shows the form with an output.
    EXPECT_EQ(g.pluginOutput(), nullptr);
    const ZelkValue& m = valueOf(d, "box@node", "material");
    EXPECT_STREQ(m.pluginName(), "red_mtl");
    EXPECT_STREQ(m.pluginOutput(), "out_color");
    EXPECT_EQ(valueOf(d, "box@node", "col"), ZelkValue::fromColor({1, 0, 0}));
    EXPECT_EQ(valueOf(d, "box@node", "acol"), ZelkValue::fromAColor({1, 0.5f, 0, 0.25f}));
    EXPECT_EQ(valueOf(d, "box@node", "m"), ZelkValue::fromMatrix({{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}}));
    // The known escapes are decoded, \x41 to the letter A among them, while the unknown \d keeps
    // its backslash. That is how a path such as C:\dir comes through with single backslashes.
    EXPECT_STREQ(valueOf(d, "box@node", "text").string(), "line\n\t\"q\" \\ A C:\\dir");
    const ZelkValue& list = valueOf(d, "box@node", "list");
    ASSERT_EQ(list.size(), 6);
    EXPECT_EQ(list.at(0), ZelkValue::fromInt(1));
    EXPECT_EQ(list.at(1), ZelkValue::fromDouble(2.5));
    // List(List()) holds one item, which is itself a list of none, so the outer size is 1 and the
    // inner size 0.
    EXPECT_EQ(list.at(3).size(), 1);
    EXPECT_EQ(list.at(3).at(0).size(), 0);
    EXPECT_STREQ(list.at(4).pluginName(), "box_mesh");
    // This value is followed by '}' without a ';', so the case also covers the last semicolon of a
    // block being optional.
    EXPECT_EQ(valueOf(d, "red_mtl", "brdf"), ZelkValue::fromInt(0));
}

// Covers keys of numbers, strings, transforms and lists, a negative time and a lone key. In the
// first parameter one key is written as an int and the other as a double, and both must come out
// as one kind.
TEST(TsSceneParser, ReadsInterpolateKeys) {
    Parsed r;
    parse(r, R"(Node n {
  a=interpolate((0, 1), (10, 2.5));
  s=interpolate((-1, "x"), (2, "y"));
  t=interpolate((0, Transform(Matrix(Vector(1,0,0),Vector(0,1,0),Vector(0,0,1)), Vector(0,0,0))),
                (5, Transform(Matrix(Vector(2,0,0),Vector(0,2,0),Vector(0,0,2)), Vector(1,2,3))));
  f=interpolate((1, ListFloat(1, 2)), (2, ListFloat(3, 4)));
  one=interpolate((3, 7));
})");
    ASSERT_FALSE(r.error) << r.error.toString().c_str();
    const TsScenePluginDef* n = r.doc.findPlugin("n");
    const ZelkValueParam* a = n->findParam("a");
    ASSERT_EQ(a->keyCount(), 2);
    EXPECT_EQ(a->keyTime(1), 10.0);
    EXPECT_EQ(a->keyValue(0), ZelkValue::fromDouble(1.0));  // ints join the doubles
    EXPECT_EQ(a->keyValue(1), ZelkValue::fromDouble(2.5));
    EXPECT_STREQ(n->findParam("s")->keyValue(1).string(), "y");
    EXPECT_EQ(n->findParam("s")->keyTime(0), -1.0);
    EXPECT_EQ(n->findParam("t")->keyCount(), 2);
    EXPECT_EQ(n->findParam("f")->keyValue(1).size(), 2);
    EXPECT_EQ(n->findParam("one")->keyCount(), 1);
}

// Words such as interpolate and Vector have their special meaning just when a '(' follows;
// otherwise they are plain names, both for an instance and in a reference. A single ':' belongs to
// a name while "::" parts the output from it, with or without blanks around it.
TEST(TsSceneParser, NamesAndReferenceForms) {
    Parsed r;
    parse(r, R"(Node a:b|c.d-e$f#g@h { x=1; }
Node "quoted name { }" { y=a:b|c.d-e$f#g@h; z=a:b|c.d-e$f#g@h :: out; w=interpolate; }
Node interpolate { v=Vector; }
Node Vector { })");
    ASSERT_FALSE(r.error) << r.error.toString().c_str();
    ASSERT_NE(r.doc.findPlugin("a:b|c.d-e$f#g@h"), nullptr);
    ASSERT_NE(r.doc.findPlugin("quoted name { }"), nullptr);
    EXPECT_STREQ(valueOf(r.doc, "quoted name { }", "y").pluginName(), "a:b|c.d-e$f#g@h");
    EXPECT_STREQ(valueOf(r.doc, "quoted name { }", "z").pluginOutput(), "out");
    EXPECT_STREQ(valueOf(r.doc, "quoted name { }", "w").pluginName(), "interpolate");
    EXPECT_STREQ(valueOf(r.doc, "interpolate", "v").pluginName(), "Vector");
    // The references to the instances called interpolate and Vector stand before their
    // definitions, so a warning here would mean that one was taken for something else or looked up
    // too early.
    EXPECT_TRUE(r.doc.warnings().empty());
}

// Every text in the table fails, and the error must carry the file name given, the right line and
// the expected words.
TEST(TsSceneParser, SyntaxErrorsNameFileLineAndWhatWasExpected) {
    struct Case {
        const char* text;
        int line;
        const char* message;
    };
    const Case cases[] = {
        {"GeomStaticMesh m {\n  faces ListInt(1)\n}", 2, "expected '=' after parameter name 'faces'"},
        {"Node n {\n a=1\n b=2 }", 3, "expected ';' or '}' after the value of 'a'"},
        {"Node {\n}", 1, "expected an instance name after plugin type 'Node'"},
        {"Node n\n\n x=1 }", 3, "expected '{' after instance name 'n'"},
        {"Node n { x=Vector(1, 2) }", 1, "expected ',' in Vector"},
        {"Node n { x=; }", 1, "expected a value"},
        {"Node n {\n x=\"abc\n}\n", 2, "unterminated string"},
        {"/* open\n\n", 1, "unterminated block comment"},
        {"12 n {}", 1, "expected a plugin type name"},
        {"Node n { x=2147483648; }", 1, "integer out of range"},
        {"Node n { x=-2147483649; }", 1, "integer out of range"},
        {"Node n { x=0x100000000; }", 1, "hexadecimal integer out of range"},
        {"Node n { x=ListIntHex(\"0000\"); }", 1,
         "ListIntHex: the hex digits are not a whole number of elements"},
        {"Node n { x=ListIntHex(\"0000000G\"); }", 1, "ListIntHex holds a character that is not a hex digit"},
        {"Node n { x=ListVectorHex(\"0000000000000000\"); }", 1,
         "ListVectorHex: the hex digits are not a whole number of elements"},
        {"Node n { x=TransformHex(\"00\"); }", 1, "TransformHex needs 120 hex digits"},
        {"Node n { x=ListInt(1, 2.5); }", 1, "expected an integer in ListInt"},
        {"Node n { x=ListColor(Vector(1,1,1)); }", 1, "expected Color(...) as an item of ListColor"},
        {"Node n { x=List(1, interpolate((0, 1))); }", 1, "interpolate(...) stands only as the whole value"},
        {"Node n { x=interpolate((1, 1), (1, 2)); }", 1, "interpolate key times must increase strictly"},
        {"Node n { x=interpolate((0, 1), (1, \"s\")); }", 1,
         "interpolate keys of 'x' must hold values of one kind"},
        {"Node n { x=a:: ; }", 1, "expected an output name after 'a::'"},
        {"#define X\n", 1, "expected '#include'"},
        {"Node n { x=1; }\n}\n", 2, "expected a plugin type name"},
        {"Node n {\n x=\"a\\x00b\"; }", 2, "a string holds a zero byte"},
        {"Node \"a\\x00\" { }", 1, "a string holds a zero byte"},
        {"\xEF\xBB\xBFNode n {\n a=1\n b=2 }", 3, "expected ';' or '}' after the value of 'a'"},
        {"Node n { x=1; }\n\xEF\xBB\xBFNode m { }", 2, "expected a plugin type name"},
    };
    for (const Case& c : cases) {
        Parsed r;
        parse(r, c.text, "dir/bad.tsscene");
        ASSERT_TRUE(r.error) << c.text;
        EXPECT_EQ(r.last.line, c.line) << c.text;
        EXPECT_STREQ(r.last.file.c_str(), "dir/bad.tsscene");
        // A substring is enough, so the full message may put more around the words in the table.
        EXPECT_NE(std::strstr(r.last.message.c_str(), c.message), nullptr)
            << c.text << "\n got: " << r.last.message.c_str();
        // The ErrorCode by itself must also tell the place, as "dir/bad.tsscene:3: ", for callers
        // that do not ask the parser for lastError().
        std::string rendered = r.error.toString().c_str();
        EXPECT_NE(rendered.find("dir/bad.tsscene:" + std::to_string(c.line) + ": "), std::string::npos)
            << rendered;
        // Some texts hold a complete plugin before the fault, such as "Node n { x=1; }" followed
        // by a stray '}'. That plugin must not reach the document either.
        EXPECT_EQ(r.doc.pluginCount(), 0);
    }
}

// Starts from one valid list of 64 ints, 256 bytes, and spoils one part of it at a time, so that a
// given check is the one that refuses it.
TEST(TsSceneParser, CompressedListsMustAgreeWithTheirCounts) {
    int32_t ids[64];
    for (int i = 0; i < 64; ++i) ids[i] = i * 3;
    std::string good = zipbHex(ids, sizeof ids);
    struct Case {
        std::string hex;
        const char* message;
    };
    // The stream digits without the 20-character header, for the case that writes both sizes anew.
    // The cases that cut at 12 keep the true compressed size and replace just the uncompressed
    // one.
    std::string body = good.substr(20);
    // The false sizes are multiples of 4 wherever another check is meant to answer: 252 and 260
    // instead of 256, and 0xFFFFFFF0. A size of 6 is no whole number of ints. DEADBEEF is four
    // bytes, as its header says, and 16 is four ints, so there the stream itself is what fails.
    const Case cases[] = {
        // Claims more compressed bytes than follow.
        {"ZIPB" + le32Hex(sizeof ids) + le32Hex(static_cast<uint32_t>(body.size() / 2 + 1)) + body,
         "compressed size does not match"},
        // Claims fewer uncompressed bytes than the stream holds.
        {"ZIPB" + le32Hex(sizeof ids - 4) + good.substr(12), "uncompressed size does not match"},
        // Claims more.
        {"ZIPB" + le32Hex(sizeof ids + 4) + good.substr(12), "uncompressed size does not match"},
        // Claims 4 GB from a few bytes: refused before anything is allocated.
        {"ZIPB" + le32Hex(0xFFFFFFF0u) + good.substr(12), "more than the compressed data can hold"},
        {"ZIPB" + le32Hex(6) + good.substr(12), "not a whole number of elements"},
        {"ZIPB00", "header too short"},
        {"ZIPB" + le32Hex(16) + le32Hex(4) + "DEADBEEF", "not a valid zlib stream"},
    };
    for (const Case& c : cases) {
        Parsed r;
        parse(r, "Node n { x=ListIntHex(\"" + c.hex + "\"); }");
        ASSERT_TRUE(r.error) << c.hex;
        EXPECT_NE(std::strstr(r.last.message.c_str(), c.message), nullptr) << r.last.message.c_str();
    }
    Parsed ok;
    parse(ok, "Node n { x=ListIntHex(\"" + good + "\"); }");
    ASSERT_FALSE(ok.error) << ok.error.toString().c_str();
    // The unspoiled list must load, or the refusals above would prove nothing. Its last item is 63
    // * 3 = 189.
    EXPECT_EQ(valueOf(ok.doc, "n", "x").element(63), ZelkValue::fromInt(189));
}

// Pins the limit from both sides: 64 levels load and 65 fail.
TEST(TsSceneParser, NestingBeyondTheLimitIsAnError) {
    // A depth of 2 gives "Node n { x=List(List()); }", so depth counts the lists themselves, the
    // outermost included.
    auto nested = [](int depth) {
        std::string s = "Node n { x=";
        for (int i = 0; i < depth; ++i) s += "List(";
        for (int i = 0; i < depth; ++i) s += ")";
        return s + "; }";
    };
    Parsed ok;
    parse(ok, nested(64));
    EXPECT_FALSE(ok.error) << ok.error.toString().c_str();
    Parsed deep;
    parse(deep, nested(65));
    ASSERT_TRUE(deep.error);
    EXPECT_NE(std::strstr(deep.last.message.c_str(), "nested deeper than 64"), nullptr);
    // At 100,000 levels a parser that recursed without a cap would run out of stack; here the
    // parse must come back with an error.
    Parsed hostile;
    parse(hostile, nested(100000));
    EXPECT_TRUE(hostile.error);
}

// One text raises five warnings and still loads: a parameter given twice, a plugin defined again
// with the same type, one defined again with another type, and two references to nothing.
TEST(TsSceneParser, WarningsKeepTheLoadGoing) {
    Parsed r;
    parse(r, "Node n {\n x=1;\n x=2;\n g=missing;\n l=List(other::o);\n}\nNode n { y=3; }\nMtl n { z=1; }\n");
    ASSERT_FALSE(r.error) << r.error.toString().c_str();
    // The later of two values wins. A second block of the same type adds to the first, so x and y
    // are both there, while the block of type Mtl is dropped whole and z never appears.
    EXPECT_EQ(valueOf(r.doc, "n", "x"), ZelkValue::fromInt(2));
    EXPECT_EQ(valueOf(r.doc, "n", "y"), ZelkValue::fromInt(3));
    EXPECT_TRUE(valueOf(r.doc, "n", "z").isNone());
    ASSERT_EQ(r.doc.pluginCount(), 1);
    std::vector<std::string> texts;
    for (const TsSceneMessage& m : r.doc.warnings()) texts.push_back(m.text.c_str());
    // The size is asserted first because the checks below index up to 4.
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_NE(texts[0].find("'x' of 'n' given twice"), std::string::npos);
    EXPECT_EQ(r.doc.warnings()[0].line, 3);
    EXPECT_NE(texts[1].find("defined again"), std::string::npos);
    EXPECT_NE(texts[2].find("skipped"), std::string::npos);
    EXPECT_NE(texts[3].find("unresolved reference 'missing'"), std::string::npos);
    EXPECT_NE(texts[4].find("unresolved reference 'other'"), std::string::npos);
}

// Uses one document for a good parse and then a bad one. The bad text has a complete plugin on its
// first line, so this also shows that plugins do not go into the caller's document as they are
// read.
TEST(TsSceneParser, AFailedParseLeavesTheDocumentAsItWas) {
    TsSceneParser p;
    TsSceneDocument doc;
    std::string first = "Node kept { x=1; }";
    ASSERT_FALSE(p.parseText(first.data(), first.size(), "a.tsscene", doc));
    std::string bad = "Node other { x=1; }\nNode broken { x= }";
    EXPECT_TRUE(p.parseText(bad.data(), bad.size(), "b.tsscene", doc));
    ASSERT_EQ(doc.pluginCount(), 1);
    EXPECT_EQ(doc.plugin(0)->name(), "kept");
    EXPECT_EQ(p.lastError().line, 2);
}

// An include's plugins take the place of its line, which the order first, mesh, mtl, last shows.
// The "../m" in the second file starts from parts, the folder of the file that holds it, and not
// from the main file's folder.
TEST(TsSceneParser, IncludesAreReadInPlaceRelativeToTheIncludingFile) {
    std::filesystem::path dir = scratch("includes");
    // The path is escaped twice, for C++ and for the scene, so the parser ends up with
    // parts\mesh.tsscene. A single backslash is taken as a folder separator.
    writeText(dir / "main.tsscene",
              "Node first { geometry=mesh; }\n#include \"parts\\\\mesh.tsscene\"\nNode last { m=mtl; }\n");
    writeText(dir / "parts" / "mesh.tsscene",
              "GeomStaticMesh mesh { faces=ListInt(1); }\n#include \"../m/mtl.tsscene\"\n");
    writeText(dir / "m" / "mtl.tsscene", "MtlSingleBRDF mtl { }\n");
    TsSceneParser p;
    TsSceneDocument doc;
    ErrorCode e = p.parseFile((dir / "main.tsscene").c_str(), doc);
    ASSERT_FALSE(e) << e.toString().c_str();
    ASSERT_EQ(doc.pluginCount(), 4);
    EXPECT_EQ(doc.plugin(1)->name(), "mesh");
    EXPECT_EQ(doc.plugin(2)->name(), "mtl");
    EXPECT_EQ(doc.plugin(3)->name(), "last");
    // The plugin records the file it came from, with the written backslash turned into a slash.
    EXPECT_NE(std::string(doc.plugin(1)->file.c_str()).find("parts/mesh.tsscene"), std::string::npos);
    EXPECT_TRUE(doc.warnings().empty());
}

// Scenes written on Windows name files by drive or share paths that do not exist here. The file is
// then looked for by the tail of that path beside the including file:
// C:\proj\materials\mtl.tsscene is found as materials/mtl.tsscene, as there is no proj folder
// here.
TEST(TsSceneParser, AnIncludeNamedByAWindowsPathIsFoundByItsFoldersAndNameBesideTheIncludingFile) {
    std::filesystem::path dir = scratch("windows_includes");
    writeText(dir / "main.tsscene",
              "#include \"C:\\\\proj\\\\materials\\\\mtl.tsscene\"\n"
              "#include \"\\\\\\\\srv\\\\share\\\\mesh.tsscene\"\n"
              "#include \"C:dir\\\\light.tsscene\"\n"
              "#include \"C:cam.tsscene\"\n");
    writeText(dir / "materials" / "mtl.tsscene", "MtlSingleBRDF mtl { }\n");
    writeText(dir / "mesh.tsscene", "GeomStaticMesh mesh { faces=ListInt(1); }\n");
    // Drive-relative: the ':' ends the drive, so the folder after it is looked for too.
    writeText(dir / "dir" / "light.tsscene", "LightOmni light { }\n");
    writeText(dir / "cam.tsscene", "CameraPhysical cam { }\n");
    writeText(dir / "missing.tsscene", "Node a {}\n#include \"D:\\\\old\\\\gone.tsscene\"\n");
    TsSceneParser p;
    TsSceneDocument doc;
    ErrorCode e = p.parseFile((dir / "main.tsscene").c_str(), doc);
    ASSERT_FALSE(e) << e.toString().c_str();
    ASSERT_EQ(doc.pluginCount(), 4);
    // Each file defines a plugin of its own name, so the order tells which file every include line
    // ended up at.
    EXPECT_EQ(doc.plugin(0)->name(), "mtl");
    EXPECT_EQ(doc.plugin(1)->name(), "mesh");
    EXPECT_EQ(doc.plugin(2)->name(), "light");
    EXPECT_EQ(doc.plugin(3)->name(), "cam");
    // Not there: the error names the path as the scene wrote it.
    ASSERT_TRUE(p.parseFile((dir / "missing.tsscene").c_str(), doc));
    EXPECT_EQ(p.lastError().line, 2);
    EXPECT_NE(std::strstr(p.lastError().message.c_str(), "cannot open included file 'D:/old/gone.tsscene'"),
              nullptr)
        << p.lastError().message.c_str();
}

// The scene is opened through work/current.tsscene, a link to proj/main.tsscene. Nothing lies
// beside the link at first, so both includes, the relative one and the Windows one, must be found
// beside the real file.
TEST(TsSceneParser, AFileReadThroughALinkIncludesFromBesideTheFileTheLinkNames) {
    std::filesystem::path dir = scratch("linked_includes");
    writeText(dir / "proj" / "main.tsscene",
              "#include \"parts/mtl.tsscene\"\n#include \"C:\\\\x\\\\mesh.tsscene\"\n");
    writeText(dir / "proj" / "parts" / "mtl.tsscene", "MtlSingleBRDF mtl { }\n");
    writeText(dir / "proj" / "mesh.tsscene", "GeomStaticMesh mesh { faces=ListInt(1); }\n");
    std::filesystem::create_directories(dir / "work");
    // create_symlink fails when the name is taken, while remove does not mind a name that is not
    // there.
    std::filesystem::remove(dir / "work" / "current.tsscene");
    // A relative target is resolved from the link's own folder, so "../proj" starts at work.
    std::filesystem::create_symlink("../proj/main.tsscene", dir / "work" / "current.tsscene");
    TsSceneParser p;
    TsSceneDocument doc;
    ErrorCode e = p.parseFile((dir / "work" / "current.tsscene").c_str(), doc);
    ASSERT_FALSE(e) << e.toString().c_str();
    ASSERT_EQ(doc.pluginCount(), 2);
    EXPECT_EQ(doc.plugin(0)->name(), "mtl");
    EXPECT_EQ(doc.plugin(1)->name(), "mesh");
    // Beside the link first.
    writeText(dir / "work" / "parts" / "mtl.tsscene", "MtlSingleBRDF near { }\n");
    ASSERT_FALSE(p.parseFile((dir / "work" / "current.tsscene").c_str(), doc));
    // The choice is made for each include by itself: near now comes from beside the link, while
    // mesh, absent there, still comes from proj. The count of 2 also shows that a new parse
    // replaces the document's content and does not add to it.
    ASSERT_EQ(doc.pluginCount(), 2);
    EXPECT_EQ(doc.plugin(0)->name(), "near");
}

// Both the main file and the include start with the three bytes EF BB BF, since the mark has to be
// skipped at the start of every file read and not just of the first.
TEST(TsSceneParser, AByteOrderMarkStartingAFileIsSkipped) {
    const std::string bom = "\xEF\xBB\xBF";
    std::filesystem::path dir = scratch("bom");
    writeText(dir / "main.tsscene", bom + "Node first { geometry=mesh; }\n#include \"mesh.tsscene\"\n");
    writeText(dir / "mesh.tsscene", bom + "GeomStaticMesh mesh { faces=ListInt(1); }\n");
    TsSceneParser p;
    TsSceneDocument doc;
    ErrorCode e = p.parseFile((dir / "main.tsscene").c_str(), doc);
    ASSERT_FALSE(e) << e.toString().c_str();
    ASSERT_EQ(doc.pluginCount(), 2);
    EXPECT_EQ(doc.plugin(0)->name(), "first");
    EXPECT_EQ(doc.plugin(1)->name(), "mesh");
    EXPECT_EQ(doc.plugin(1)->line, 1);
    EXPECT_TRUE(doc.warnings().empty());
}

TEST(TsSceneParser, IncludeCyclesAndMissingFilesAreErrorsOfTheIncludingLine) {
    std::filesystem::path dir = scratch("cycles");
    writeText(dir / "a.tsscene", "Node a {}\n#include \"b.tsscene\"\n");
    writeText(dir / "b.tsscene", "\n\n#include \"a.tsscene\"\n");
    writeText(dir / "c.tsscene", "Node c {}\n\n#include \"nothing.tsscene\"\n");
    TsSceneParser p;
    TsSceneDocument doc;
    ASSERT_TRUE(p.parseFile((dir / "a.tsscene").c_str(), doc));
    EXPECT_NE(std::string(p.lastError().file.c_str()).find("b.tsscene"), std::string::npos);
    EXPECT_EQ(p.lastError().line, 3);
    EXPECT_NE(std::strstr(p.lastError().message.c_str(), "include cycle"), nullptr);
    ASSERT_TRUE(p.parseFile((dir / "c.tsscene").c_str(), doc));
    EXPECT_EQ(p.lastError().line, 3);
    EXPECT_NE(std::strstr(p.lastError().message.c_str(), "cannot open included file"), nullptr);
    EXPECT_EQ(doc.pluginCount(), 0);
    // A main file that is missing has no including line to blame; callers tell this case by the
    // code.
    ErrorCode missing = p.parseFile((dir / "none.tsscene").c_str(), doc);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing.getCode(), 2);
}

namespace {

// A scene text of count plain nodes, large enough for the parser to tell its progress.
std::string nodeListText(int count) {
    // The names n0, n1 and so on must differ, because blocks with the same name and type would
    // merge and the plugin count would fall short. 30,000 nodes make about 1.3 MB and 60,000 about
    // 2.6 MB.
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "Node n" + std::to_string(i) + " { transform=List(1, 2, 3, 4); }\n";
    return text;
}

}  // namespace

TEST(TsSceneParser, ReportsProgressUpToTheFileSize) {
    // Keeps the positions in the order told. The parser holds a plain pointer to its progress, so
    // the recorder has to live as long as parses run.
    struct Recorder : TsSceneProgress {
        int64_t total = 0;
        std::vector<int64_t> steps;
        void setTotal(int64_t b) override { total = b; }
        void setProgress(int64_t b) override { steps.push_back(b); }
    } rec;
    const std::string text = nodeListText(30000);
    TsSceneParser p;
    p.setProgress(&rec);
    TsSceneDocument doc;
    ASSERT_FALSE(p.parseText(text.data(), text.size(), "big", doc));
    EXPECT_EQ(rec.total, static_cast<int64_t>(text.size()));
    // At least two positions show that progress is told on the way and not just at the end. The
    // last one must be the total, or a progress bar would stop short of full.
    ASSERT_GE(rec.steps.size(), 2u);
    for (size_t i = 1; i < rec.steps.size(); ++i) EXPECT_GE(rec.steps[i], rec.steps[i - 1]);
    EXPECT_EQ(rec.steps.back(), rec.total);
}

// A progress that asks to stop ends the parse at the next position it is told: an error of its
// own, the document as it was, and the parser fit for the next parse.
TEST(TsSceneParser, StopsWhenItsProgressAsks) {
    struct Stopper : TsSceneProgress {
        std::vector<int64_t> steps;
        int64_t stopAfter = 0;
        void setTotal(int64_t) override {}
        void setProgress(int64_t b) override { steps.push_back(b); }
        // The test of stopAfter comes first, so back() is not called while stopping is off. With
        // stopping on, it counts on a position having been told before the question is asked.
        bool stopRequested() override { return stopAfter > 0 && steps.back() >= stopAfter; }
    } progress;
    const std::string text = nodeListText(60000);
    TsSceneParser p;
    p.setProgress(&progress);
    TsSceneDocument doc;
    // Thirteen is the length of the text with its newline. This parse runs with stopping off and
    // gives the document something to keep.
    ASSERT_FALSE(p.parseText("Node kept {}\n", 13, "small", doc));
    ASSERT_EQ(doc.pluginCount(), 1);
    // Any position of at least one byte now asks for a stop. The steps are cleared as well, so
    // that they hold the second parse alone.
    progress.stopAfter = 1;
    progress.steps.clear();
    const ErrorCode stopped = p.parseText(text.data(), text.size(), "big", doc);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped.getCode(), TsSceneParser::kParseStopped);
    EXPECT_STREQ(p.lastError().message.c_str(), "stopped");
    // One step and no more: the parse ended at the first position it told, short of the text's
    // end.
    ASSERT_EQ(progress.steps.size(), 1u);
    EXPECT_LT(progress.steps[0], static_cast<int64_t>(text.size()));
    EXPECT_EQ(doc.pluginCount(), 1);
    progress.stopAfter = 0;
    EXPECT_FALSE(p.parseText(text.data(), text.size(), "big", doc));
    // 60,000 and not 60,001: the finished parse replaced the plugin kept from before.
    EXPECT_EQ(doc.pluginCount(), 60000);
}

// A large included file is stopped as a large main file is: the main file's position holds
// while it is read, and the parse tells that it still reads and asks whether to stop.
TEST(TsSceneParser, ALargeIncludeIsStoppedAsTheMainFileIs) {
    // Asks to stop only after stillReading() has been called, so the stop falls inside the include
    // and not at a position of the main file.
    struct Stopper : TsSceneProgress {
        std::vector<int64_t> steps;
        int reading = 0;
        bool stop = false;
        void setTotal(int64_t) override {}
        void setProgress(int64_t b) override { steps.push_back(b); }
        void stillReading() override { ++reading; }
        bool stopRequested() override { return stop && reading > 0; }
    } progress;
    std::filesystem::path dir = scratch("large_include");
    writeText(dir / "main.tsscene", "Node first {}\n#include \"big.tsscene\"\nNode last {}\n");
    writeText(dir / "big.tsscene", nodeListText(60000));
    TsSceneParser p;
    p.setProgress(&progress);
    TsSceneDocument doc;
    // Not stopped: the include's steps are told, the main file's positions alone are positions.
    ASSERT_FALSE(p.parseFile((dir / "main.tsscene").c_str(), doc));
    // The 60,000 nodes of the include plus first and last.
    EXPECT_EQ(doc.pluginCount(), 60002);
    EXPECT_GE(progress.reading, 2);
    // The last position is the size of the small main file, even though the include holds
    // megabytes. Bytes of included text must not count, or positions would run past the total.
    EXPECT_EQ(progress.steps.back(), static_cast<int64_t>(std::filesystem::file_size(dir / "main.tsscene")));
    progress.stop = true;
    // Without this reset the count left from the first parse would let the stop come before the
    // include is reached.
    progress.reading = 0;
    const ErrorCode stopped = p.parseFile((dir / "main.tsscene").c_str(), doc);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped.getCode(), TsSceneParser::kParseStopped);
    EXPECT_EQ(progress.reading, 1) << "stopped at the include's first step";
    EXPECT_EQ(doc.pluginCount(), 60002) << "the document as it was";
}

// For the prefixes the test just has to get through, as some of them are whole scenes and others
// are cut in the middle of a token.
TEST(TsSceneParser, HostileBytesNeverCrash) {
    // Every prefix of a valid scene and a few byte soups: an error or a document, nothing else.
    std::string text =
        R"(Node n { a=Transform(Matrix(Vector(1,0,0),Vector(0,1,0),Vector(0,0,1)), Vector(0,0,0));
 b=ListIntHex("ZIPB0800000010000000789C636060606440000012000207"); c=interpolate((0, "x"), (1, "y"));
 d=List(1, List("a", b::c)); e="\x4)";
    // Runs from the empty text up to and including the full one.
    for (size_t n = 0; n <= text.size(); ++n) {
        Parsed r;
        parse(r, text.substr(0, n));
    }
    std::string soup;
    // 7919 is odd, so any 256 steps in a row go through every byte value once; the 4096 bytes hold
    // each value 16 times, zero bytes included.
    for (int i = 0; i < 4096; ++i) soup += static_cast<char>((i * 7919) & 0xFF);
    Parsed r;
    parse(r, soup);
    EXPECT_TRUE(r.error);
}

namespace {

// deflate at the highest level: zeros shrink about a thousandfold.
std::string zipbHexDeclaring(const std::vector<uint8_t>& data, uint32_t declaredBytes) {
    uLongf cap = compressBound(static_cast<uLong>(data.size()));
    std::vector<Bytef> z(cap);
    EXPECT_EQ(compress2(z.data(), &cap, data.data(), static_cast<uLong>(data.size()), 9), Z_OK);
    // The uncompressed size is whatever the caller declares and may be false. The compressed size
    // and the stream are true, so a check of those two passes.
    return "ZIPB" + le32Hex(declaredBytes) + le32Hex(static_cast<uint32_t>(cap)) + hexOf(z.data(), cap);
}

std::string meshWithFaces(const std::string& hex) {
    return "// a mesh\nGeomStaticMesh mesh {\n  faces=ListIntHex(\"" + hex + "\");\n}\n";
}

// Sets the inflate limit for one scope.
class InflateLimit {
public:
    // Replaces a value that is already set. The destructor removes the variable and does not bring
    // an earlier value back, and it also runs when a failed ASSERT leaves the scope.
    explicit InflateLimit(const char* value) { setenv(TsSceneParser::kInflateLimitVariable, value, 1); }
    ~InflateLimit() { unsetenv(TsSceneParser::kInflateLimitVariable); }
};

}  // namespace

TEST(TsSceneParser, ACompressedListThatInflatesPastItsHeaderStopsThere) {
    // 8 MB of zeros in about 8 KB of stream, declared as three ints.
    const std::string bomb = zipbHexDeclaring(std::vector<uint8_t>(size_t(8) << 20, 0), 12);
    // The bound confirms that the text really is tiny beside the 8 MB it inflates to; at two
    // digits for a byte, 8 KB of stream is about 16,000 characters.
    ASSERT_LT(bomb.size(), 40000u);
    Parsed r;
    parse(r, meshWithFaces(bomb), "bomb.tsscene");
    // Twelve bytes are a whole number of ints and far below what the stream could hold, so the
    // header passes the checks made beforehand. The excess comes to light while inflating.
    ASSERT_TRUE(r.error);
    EXPECT_STREQ(r.last.file.c_str(), "bomb.tsscene");
    EXPECT_EQ(r.last.line, 3);
    EXPECT_NE(std::strstr(r.last.message.c_str(), "parameter 'faces': ListIntHex"), nullptr)
        << r.last.message.c_str();
    EXPECT_NE(std::strstr(r.last.message.c_str(), "inflates to more bytes than its header declares"), nullptr)
        << r.last.message.c_str();
    EXPECT_NE(std::string(r.error.toString().c_str()).find("bomb.tsscene:3: "), std::string::npos);
}

TEST(TsSceneParser, AHeaderThatClaimsMoreThanItsStreamCostsNoMemory) {
    // About 1.1 MB of noise may claim 1 GB by its size alone; the stream holds 1.1 MB.
    std::vector<uint8_t> noise(size_t(1100) << 10);
    // A fixed seed gives the same noise on every run. The unsigned arithmetic wraps by definition,
    // and the top byte is the one taken.
    uint32_t x = 12345;
    for (uint8_t& b : noise) b = static_cast<uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
    const std::string text = meshWithFaces(zipbHexDeclaring(noise, 1u << 30));
    // The text is built before the fork, so its memory is not counted as growth. The child has an
    // environment and a peak memory figure of its own, and setting the limit there leaves the
    // other tests alone.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // 4 GiB, above the 1 GiB the header claims, so that the limit does not refuse the list
        // first. zlib expands at most about 1032 times, and 1,126,400 bytes times 1032 is just
        // over 1 GiB, so the claim also passes as possible.
        setenv(TsSceneParser::kInflateLimitVariable, "4294967296", 1);
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        Parsed r;
        parse(r, text);
        getrusage(RUSAGE_SELF, &after);
        const bool refused = r.error && std::strstr(r.last.message.c_str(),
                                                    "inflates to fewer bytes than its header declares");
        // Linux gives ru_maxrss in kilobytes, and it is a peak that does not fall again, so memory
        // taken and freed within the parse still shows.
        const long grownMb = (after.ru_maxrss - before.ru_maxrss) / 1024;
        // _exit ends the child without running the parent's exit handlers or the remaining tests.
        // The status carries the verdict: 2 when the list was not refused, 3 when memory grew by
        // more than 128 MB, 0 when both went well.
        _exit(!refused ? 2 : grownMb > 128 ? 3 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit status, so a crash is caught here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 2) << "the lying header was not refused";
    EXPECT_NE(WEXITSTATUS(status), 3) << "the claimed size was made resident";
}

// Tries the limit at 1 MiB, at 4 MiB, with a value that is no number and without the variable.
TEST(TsSceneParser, CompressedListsBeyondTheInflateLimitAreRefusedBeforeInflating) {
    const std::vector<uint8_t> zeros(size_t(2) << 20, 0);
    std::string good = zipbHexDeclaring(zeros, static_cast<uint32_t>(zeros.size()));
    // The stream's body spoiled: inflating it would fail as "not a valid zlib stream".
    std::string spoiled = good;
    // Characters 40 to 79 lie past the 20-character header, so the declared sizes stay readable.
    // If the parser inflated before it compared the size with the limit, the message would be
    // about a bad stream.
    for (size_t i = 40; i < 80; ++i) spoiled[i] = 'F';
    // 600 KiB is 614,400 bytes: one such list fits in 1,048,576 and two, 1,228,800 bytes, do not.
    const std::string half = zipbHexDeclaring(std::vector<uint8_t>(size_t(600) << 10, 0), 600u << 10);
    {
        InflateLimit limit("1048576");
        EXPECT_EQ(TsSceneParser::inflateLimit(), 1048576u);
        Parsed r;
        parse(r, meshWithFaces(spoiled));
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.last.line, 3);
        const std::string m = r.last.message.c_str();
        EXPECT_NE(m.find("parameter 'faces': ListIntHex: the compressed list declares 2097152 bytes"),
                  std::string::npos)
            << m;
        EXPECT_NE(m.find("limit of 1048576 bytes (KESTRIX_TSSCENE_INFLATE_LIMIT)"), std::string::npos) << m;

        // The lists of one parse count together, includes and all.
        Parsed two;
        parse(two, "GeomStaticMesh a {\n  faces=ListIntHex(\"" + half + "\");\n  normals=ListIntHex(\"" +
                       half + "\");\n}\n");
        ASSERT_TRUE(two.error);
        EXPECT_EQ(two.last.line, 3);
        EXPECT_NE(std::strstr(two.last.message.c_str(), "parameter 'normals'"), nullptr)
            << two.last.message.c_str();
        Parsed one;
        // Loads although an earlier parse in this scope ran past the limit: the total starts again
        // with every parse.
        parse(one, meshWithFaces(half));
        EXPECT_FALSE(one.error) << one.error.toString().c_str();
    }
    {
        InflateLimit limit("4194304");
        Parsed r;
        parse(r, meshWithFaces(good));
        ASSERT_FALSE(r.error) << r.error.toString().c_str();
        // 2 MiB of zeros at four bytes for an int is 524,288 items, which is 1 << 19.
        EXPECT_EQ(valueOf(r.doc, "mesh", "faces").size(), 1 << 19);
    }
    {
        // A setting that is not a byte count leaves the default, and says so.
        InflateLimit limit("lots");
        EXPECT_EQ(TsSceneParser::inflateLimit(), TsSceneParser::defaultInflateLimit());
        Parsed r;
        parse(r, meshWithFaces(good));
        ASSERT_FALSE(r.error) << r.error.toString().c_str();
        // A bad setting must not stop the load, but it has to be told once in the document.
        ASSERT_EQ(r.doc.warnings().size(), 1u);
        EXPECT_NE(std::strstr(r.doc.warnings()[0].text.c_str(), "KESTRIX_TSSCENE_INFLATE_LIMIT='lots'"),
                  nullptr);
    }
    // Worked out here from the system's page figures, apart from the parser's own code. The scopes
    // above have removed the variable by now, so inflateLimit() must give the same bound as the
    // default.
    const uint64_t quarter = uint64_t(sysconf(_SC_PHYS_PAGES)) * uint64_t(sysconf(_SC_PAGESIZE)) / 4;
    const uint64_t memoryBound = std::min(quarter, TsSceneParser::kMaxInflateBytes);
    EXPECT_EQ(TsSceneParser::defaultInflateLimit(), memoryBound);
    EXPECT_EQ(TsSceneParser::inflateLimit(), memoryBound);
}

// Loads the same 72 MiB list beside different amounts of scene text and checks that the limit
// grows with the text, down to the numbers in the message.
TEST(TsSceneParser, TheDefaultInflateLimitFollowsTheSceneTextRead) {
    // 72 MiB of zeros in about 147 KB of text: past the 64 MiB that any text may inflate to.
    const std::string zeros = zipbHexDeclaring(std::vector<uint8_t>(size_t(72) << 20, 0), 72u << 20);
    const std::string constant = "GeomStaticMesh flat {\n  normals=ListVectorHex(\"" + zeros + "\");\n}\n";
    // Vertices of noise, which do not compress, to make the scene text about `bytes` long.
    auto mesh = [](size_t bytes) {
        // A byte takes two digits and a vector 12 bytes, so half the wanted length is rounded down
        // to whole vectors: 2 MiB of text gives 1,048,572 bytes of noise.
        std::vector<uint8_t> noise(bytes / 2 / 12 * 12);
        uint32_t x = 777;
        for (uint8_t& b : noise) b = static_cast<uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
        return "GeomStaticMesh rock {\n  vertices=ListVectorHex(\"" + hexOf(noise.data(), noise.size()) +
               "\");\n}\n";
    };
    const std::string sphere =
        std::string(KESTRIX_SAMPLES_DIR) + "/../src/ui/browser/material_thumbnail_scenes/sphere.tsscene";
    struct Case {
        const char* name;
        std::string main;   // written as main.tsscene unless it names a file of the source tree
        std::string part;   // part.tsscene, when main includes it
        const char* limit;  // KESTRIX_TSSCENE_INFLATE_LIMIT, or null
        bool loads;
        const char* reason;  // what the refusal says the limit is
    };
    // The list needs 75,497,472 bytes. Alone, its 147 KB of text times 64 is below the floor of
    // 67,108,864, so the floor applies and is still too small. With 1,126,400 bytes of text the
    // ratio gives about 72.1 million, above the floor but short of the list. With 2 MiB it gives
    // over 134 million and the list loads.
    const Case cases[] = {
        {"constant list in a small scene", constant, "", nullptr, false,
         "bytes of scene text read, but at least 67108864 bytes; KESTRIX_TSSCENE_INFLATE_LIMIT sets "
         "another)"},
        // 64 times 1.1 MB is less than 72 MiB.
        {"constant list beside 1.1 MB of mesh", mesh((1100u << 10) - constant.size()) + constant, "", nullptr,
         false, "bytes of scene text read; KESTRIX_TSSCENE_INFLATE_LIMIT sets another)"},
        {"constant list beside 2 MB of mesh", mesh(size_t(2) << 20) + constant, "", nullptr, true, nullptr},
        // The text of includes counts as it is read.
        {"constant list after an included mesh", "#include \"part.tsscene\"\n" + constant,
         mesh(size_t(2) << 20), nullptr, true, nullptr},
        {"constant list with the limit set", constant, "", "1073741824", true, nullptr},
        {"scene of the material previews", sphere, "", nullptr, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::path dir = scratch("ratio");
        std::string path = c.main;
        // The last case gives a path and not a text, so it is opened where it lies.
        if (c.main != sphere) {
            path = (dir / "main.tsscene").string();
            writeText(path, c.main);
            if (!c.part.empty()) writeText(dir / "part.tsscene", c.part);
        }
        const uint64_t textBytes = std::filesystem::file_size(path) + c.part.size();
        if (c.limit) setenv(TsSceneParser::kInflateLimitVariable, c.limit, 1);
        TsSceneParser p;
        TsSceneDocument doc;
        ErrorCode e = p.parseFile(path.c_str(), doc);
        // Unset straight after the parse, before the checks, since the continue statements below
        // would otherwise carry the limit into the next case.
        unsetenv(TsSceneParser::kInflateLimitVariable);
        if (c.loads) {
            EXPECT_FALSE(e) << e.toString().c_str();
            EXPECT_GT(doc.pluginCount(), 0);
            continue;
        }
        if (!e) {
            // Notes the failure and goes on to the next case, where an ASSERT would end the whole
            // test.
            ADD_FAILURE() << "loaded";
            continue;
        }
        EXPECT_EQ(doc.pluginCount(), 0);
        const std::string m = p.lastError().message.c_str();
        // The same rule worked out from the files' sizes: 64 times the text, with 64 MiB as the
        // floor. The bound by physical memory is left out, so the expected numbers hold where a
        // quarter of the memory is more than this.
        const uint64_t limit = std::max(64 * textBytes, uint64_t(64) << 20);
        EXPECT_NE(m.find("parameter 'normals': ListVectorHex: the compressed list declares 75497472 bytes"),
                  std::string::npos)
            << m;
        EXPECT_NE(m.find("more than the limit of " + std::to_string(limit) + " bytes (64 times the " +
                         std::to_string(textBytes) + " " + c.reason),
                  std::string::npos)
            << m;
    }
}

// Opening a pipe for reading normally waits for a writer, and none ever comes here. The pipe is
// tried as the main file and as an include, and a folder is tried as an include.
TEST(TsSceneParser, OnlyRegularFilesAreReadAndAFifoNeverBlocks) {
    std::filesystem::path dir = scratch("fifos");
    const std::string fifo = (dir / "pipe.tsscene").string();
    // mkfifo fails when the name exists, so the folder must not hold a pipe from an earlier run.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    writeText(dir / "main.tsscene", "Node a {}\n\n#include \"pipe.tsscene\"\n");
    // Writing a file below it makes folder.tsscene a folder despite its name.
    writeText(dir / "folder.tsscene" / "x", "");
    writeText(dir / "dir.tsscene", "Node a {}\n#include \"folder.tsscene\"\n");
    // A regression that blocks on a FIFO fails the run instead of hanging it.
    kxos::TestWatchdog watchdog(20, "a parse blocked on a FIFO");
    TsSceneParser p;
    TsSceneDocument doc;
    ErrorCode e = p.parseFile(fifo.c_str(), doc);
    ASSERT_TRUE(e);
    EXPECT_EQ(e.getCode(), 5);
    EXPECT_NE(std::strstr(p.lastError().message.c_str(), "not a regular file"), nullptr)
        << p.lastError().message.c_str();
    ASSERT_TRUE(p.parseFile((dir / "main.tsscene").c_str(), doc));
    // For an include the error lies with the including file and its line, while the message names
    // the pipe.
    EXPECT_EQ(p.lastError().line, 3);
    EXPECT_NE(std::string(p.lastError().file.c_str()).find("main.tsscene"), std::string::npos);
    EXPECT_NE(std::strstr(p.lastError().message.c_str(), "pipe.tsscene': not a regular file"), nullptr)
        << p.lastError().message.c_str();
    ASSERT_TRUE(p.parseFile((dir / "dir.tsscene").c_str(), doc));
    EXPECT_EQ(p.lastError().line, 2);
    EXPECT_NE(std::strstr(p.lastError().message.c_str(), "not a regular file"), nullptr)
        << p.lastError().message.c_str();
    EXPECT_EQ(doc.pluginCount(), 0);
}

// A file that cannot be opened is said in the system's words, its path whole however long; the
// error keeps the code callers compare and holds the reason as a record of its own.
TEST(TsSceneParser, AFileThatCannotBeOpenedGivesThePathAndTheSystemsReason) {
    std::filesystem::path dir = scratch("unopened");
    writeText(dir / "plain.txt", "x");
    writeText(dir / "includes.tsscene", "Node a {}\n#include \"gone.tsscene\"\n");
    // The path grows in parts of 200 characters, each short enough for a file name, so the system
    // objects to the whole length and not to one part.
    std::string longPath = dir.string();
    while (longPath.size() < 5000) longPath += "/" + std::string(200, 'n');
    longPath.resize(5000);
    struct Case {
        std::string path;
        int32_t code;
        int err;
    };
    // The first two cases fail with the same errno, yet the code tells a missing folder (3) from a
    // missing file (2). A plain file used as a folder counts with the missing folder.
    const Case cases[] = {
        {(dir / "no_folder" / "a.tsscene").string(), 3, ENOENT},
        {(dir / "none.tsscene").string(), 2, ENOENT},
        {(dir / "plain.txt" / "a.tsscene").string(), 3, ENOTDIR},
        {longPath, 206, ENAMETOOLONG},
    };
    for (const Case& c : cases) {
        TsSceneParser p;
        TsSceneDocument doc;
        ErrorCode e = p.parseFile(c.path.c_str(), doc);
        ASSERT_TRUE(e) << c.path.substr(0, 200);
        EXPECT_EQ(e.getCode(), c.code) << c.path.substr(0, 200);
        // The whole message is compared, so a path cut short would fail, the one of 5000
        // characters included.
        EXPECT_EQ(std::string(p.lastError().message.c_str()),
                  "cannot open '" + c.path + "': " + std::strerror(c.err));
        EXPECT_STREQ(systemReasonOf(e).c_str(), std::strerror(c.err)) << c.path.substr(0, 200);
        EXPECT_EQ(systemReasonNumber(e), c.err);
    }
    TsSceneParser p;
    TsSceneDocument doc;
    ASSERT_TRUE(p.parseFile((dir / "includes.tsscene").c_str(), doc));
    // For an include named by a relative path the message gives the full path that was tried, not
    // just the name in the scene.
    EXPECT_EQ(
        std::string(p.lastError().message.c_str()),
        "cannot open included file '" + (dir / "gone.tsscene").string() + "': No such file or directory");
}

// Sets off the two caps separately: the chain opens just 70 files and stays far below the file
// count, and the wide tree is 14 levels deep and stays far below the nesting limit.
TEST(TsSceneParser, IncludeDepthAndCountAreCapped) {
    struct Case {
        const char* name;
        int levels;
        int includesPerFile;
        const char* message;
    };
    // A chain 70 deep; and 14 levels of files that include the next one twice: 2^14 opens
    // from 14 two-line files.
    const Case cases[] = {
        {"deep", 70, 1, "includes nested deeper than 64 levels"},
        {"wide", 14, 2, "more than 10000 files included"},
    };
    for (const Case& c : cases) {
        std::filesystem::path dir = scratch(c.name);
        for (int i = 0; i < c.levels; ++i) {
            std::string text = "// level " + std::to_string(i) + "\n";
            for (int k = 0; k < c.includesPerFile; ++k)
                text += "#include \"f" + std::to_string(i + 1) + ".tsscene\"\n";
            writeText(dir / ("f" + std::to_string(i) + ".tsscene"), text);
        }
        // The last file includes nothing, so both trees end by themselves, and it is the caps that
        // make these parses fail.
        writeText(dir / ("f" + std::to_string(c.levels) + ".tsscene"), "Node leaf {}\n");
        TsSceneParser p;
        TsSceneDocument doc;
        ASSERT_TRUE(p.parseFile((dir / "f0.tsscene").c_str(), doc)) << c.name;
        EXPECT_NE(std::strstr(p.lastError().message.c_str(), c.message), nullptr)
            << c.name << ": " << p.lastError().message.c_str();
        EXPECT_GE(p.lastError().line, 2) << c.name;
        EXPECT_NE(std::string(p.lastError().file.c_str()).find(std::string(c.name) + "/f"), std::string::npos)
            << c.name;
    }
}

// The bytes C0 and FF cannot occur in valid UTF-8, so any conversion on the way would fail or
// change the names. The first include spells its byte as the scene escape \xFF, which the parser
// must decode to that byte, and the second holds the raw bytes.
TEST(TsSceneParser, PathsAreBytesNotUtf8) {
    // Neither the folder, the scene nor its includes have UTF-8 names.
    std::filesystem::path dir = scratch("bytes\xFF\xFE");
    writeText(dir / "sc\xE9ne\xFF.tsscene",
              "Node first {}\n#include \"inc\\xFF.tsscene\"\n#include \"raw\xC0\xFF.tsscene\"\n");
    writeText(dir / "inc\xFF.tsscene", "Node escaped {}\n");
    writeText(dir / "raw\xC0\xFF.tsscene", "Node raw {}\n");
    TsSceneParser p;
    TsSceneDocument doc;
    const std::string main = (dir / "sc\xE9ne\xFF.tsscene").string();
    ErrorCode e = p.parseFile(main.c_str(), doc);
    ASSERT_FALSE(e) << e.toString().c_str();
    ASSERT_EQ(doc.pluginCount(), 3);
    // The recorded file name must equal the path given byte for byte, so that it can be used to
    // open the file again.
    EXPECT_EQ(std::string(doc.plugin(0)->file.c_str()), main);
    EXPECT_NE(std::string(doc.plugin(1)->file.c_str()).find("inc\xFF.tsscene"), std::string::npos);
    EXPECT_NE(std::string(doc.plugin(2)->file.c_str()).find("raw\xC0\xFF.tsscene"), std::string::npos);
}
