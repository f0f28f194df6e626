#include "platform/zelk/tsscene_writer.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/os/scratch_folder_for_tests.h"
#include "platform/zelk/tsscene_document.h"
#include "platform/zelk/tsscene_parser.h"
#include "platform/zelk/value.h"
#include "platform/zelk/value_param.h"
#include "sdkutils/base/system_reason.h"

using namespace TsUtils;

namespace {

template <class T>
SharedArray<T> arrayOf(int n, T (*make)(int)) {
    SharedArray<T> a;
    a.allocate(n);
    for (int i = 0; i < n; ++i) a[i] = make(i);
    return a;
}

void add(TsScenePluginDef* def, const char* name, ZelkValue v) {
    def->setParam(std::make_unique<ZelkValueParam>(name, std::move(v)));
}

std::string writeText(const TsSceneDocument& doc) {
    std::string text;
    ErrorCode e = TsSceneWriter().write(doc, text);
    EXPECT_FALSE(e) << e.toString().c_str();
    return text;
}

void expectRoundTrip(const TsSceneDocument& doc) {
    std::string text = writeText(doc);
    TsSceneParser parser;
    TsSceneDocument back;
    ErrorCode e = parser.parseText(text.data(), text.size(), "written.tsscene", back);
    ASSERT_FALSE(e) << e.toString().c_str() << "\n" << text.substr(0, 2000);
    std::string why;
    EXPECT_TRUE(sameDocument(doc, back, &why)) << why << "\n" << text.substr(0, 4000);
    // And once more: the text is stable.
    EXPECT_EQ(writeText(back), text);
}

// A value of each kind the reader makes; kinds it only makes through typing (float, bool)
// are covered by their own test.
void fillEveryKind(TsSceneDocument& doc) {
    TsScenePluginDef* a = doc.addPlugin("SettingsUnitsInfo", "units");
    add(a, "i", ZelkValue::fromInt(-2147483647 - 1));
    add(a, "d", ZelkValue::fromDouble(0.1));
    add(a, "tiny", ZelkValue::fromDouble(5e-324));
    add(a, "big", ZelkValue::fromDouble(-1.7976931348623157e308));
    add(a, "whole", ZelkValue::fromDouble(3.0));
    add(a, "inf", ZelkValue::fromDouble(std::numeric_limits<double>::infinity()));
    add(a, "s", ZelkValue::fromString("tab\t\"quote\" back\\slash \x01\x7F caf\xC3\xA9 C:\\new"));
    add(a, "empty", ZelkValue::fromString(""));
    TsScenePluginDef* b = doc.addPlugin("Node", "node@1");
    add(b, "v", ZelkValue::fromVector({1.0f / 3.0f, -0.0f, 1e-38f}));
    add(b, "c", ZelkValue::fromColor({0.1f, 0.2f, 0.3f}));
    add(b, "ac", ZelkValue::fromAColor({0.1f, 0.2f, 0.3f, 0.4f}));
    add(b, "m", ZelkValue::fromMatrix({{{1, 2, 3}, {4, 5, 6}, {7, 8, 9.5f}}}));
    double offset[3] = {1e-17, 123456789.123456789, -0.3};
    add(b, "t", ZelkValue::fromTransform(Matrix::identity(), offset));
    add(b, "ref", ZelkValue::fromPlugin(nullptr, "units"));
    add(b, "out", ZelkValue::fromPlugin(nullptr, "units", "out_color"));
    ZelkValue list = ZelkValue::list();
    list.append(ZelkValue::fromDouble(1.5));
    ZelkValue inner = ZelkValue::list();
    inner.append(ZelkValue::fromInt(7));
    inner.append(ZelkValue::fromTransform(identityTransform()));
    inner.append(ZelkValue::list());
    list.append(inner);
    list.append(ZelkValue::fromPlugin(nullptr, "node@1"));
    list.append(ZelkValue::fromString("x"));
    add(b, "list", list);
    ZelkValue strings = ZelkValue::list();
    strings.append(ZelkValue::fromString("a"));
    strings.append(ZelkValue::fromString("b"));
    add(b, "strings", strings);
    SharedArray<CharString> texts;
    texts.allocate(3);
    texts[0] = "a \"b\"";
    texts[2] = "C:\\x";  // element 1: the empty text
    add(b, "texts", ZelkValue::fromStringArray(texts));
    add(b, "no_texts", ZelkValue::fromStringArray(SharedArray<CharString>()));
    TsScenePluginDef* m = doc.addPlugin("GeomStaticMesh", "mesh");
    for (int n : {0, 3, 16, 17, 1000}) {
        std::string suffix = std::to_string(n);
        add(m, ("ints" + suffix).c_str(),
            ZelkValue::fromIntArray(arrayOf<int32_t>(n, [](int i) { return i * 7919 - 5000; })));
        add(m, ("floats" + suffix).c_str(), ZelkValue::fromFloatArray(arrayOf<float>(n, [](int i) {
                return std::ldexp(1.0f + i / 7.0f, i % 60 - 30);
            })));
        add(m, ("vectors" + suffix).c_str(), ZelkValue::fromVectorArray(arrayOf<Vector>(n, [](int i) {
                return Vector{float(i), -float(i) / 3.0f, 0.1f};
            })));
        add(m, ("colors" + suffix).c_str(), ZelkValue::fromColorArray(arrayOf<Color>(n, [](int i) {
                return Color{float(i) / 9.0f, 1.0f, 0.0f};
            })));
    }
    TsScenePluginDef* k = doc.addPlugin("Node", "animated");
    auto keyed = [&](const char* name, std::vector<ZelkValue> values) {
        auto p = std::make_unique<ZelkValueParam>(name, ZelkValue());
        double t = -1.25;
        for (auto& v : values) {
            EXPECT_TRUE(p->addKey(t, std::move(v)));
            t += 1.0 / 3.0;
        }
        k->setParam(std::move(p));
    };
    keyed("d", {ZelkValue::fromDouble(1), ZelkValue::fromDouble(2.5)});
    keyed("i", {ZelkValue::fromInt(1), ZelkValue::fromInt(2), ZelkValue::fromInt(3)});
    keyed("s", {ZelkValue::fromString("a"), ZelkValue::fromString("b")});
    keyed("t", {ZelkValue::fromTransform(identityTransform()),
                ZelkValue::fromTransform(Matrix::identity(), offset)});
    keyed("f", {ZelkValue::fromFloatArray(arrayOf<float>(20, [](int i) { return float(i); })),
                ZelkValue::fromFloatArray(arrayOf<float>(2, [](int i) { return float(-i); }))});
    keyed("c", {ZelkValue::fromColor({1, 0, 0})});
    doc.addPlugin("MtlSingleBRDF", "with spaces { }");
}

// Values as the reader would make them, from a seeded generator.
ZelkValue randomValue(std::mt19937& rng, int depth) {
    std::uniform_int_distribution<int> kind(0, depth > 3 ? 11 : 13);
    auto f = [&] { return std::uniform_real_distribution<float>(-1e6f, 1e6f)(rng); };
    auto n = [&](int hi) { return std::uniform_int_distribution<int>(0, hi)(rng); };
    switch (kind(rng)) {
        case 0:
            return ZelkValue::fromInt(static_cast<int32_t>(rng()));
        case 1:
            return ZelkValue::fromDouble(std::uniform_real_distribution<double>(-1e300, 1e300)(rng));
        case 2: {
            std::string s;
            for (int i = n(20); i > 0; --i) s += static_cast<char>(1 + n(254));
            return ZelkValue::fromString(s.c_str());
        }
        case 3:
            return ZelkValue::fromVector({f(), f(), f()});
        case 4:
            return ZelkValue::fromColor({f(), f(), f()});
        case 5:
            return ZelkValue::fromAColor({f(), f(), f(), f()});
        case 6:
            return ZelkValue::fromMatrix({{{f(), f(), f()}, {f(), f(), f()}, {f(), f(), f()}}});
        case 7: {
            double o[3] = {double(f()) / 7.0, double(f()) * 1e-9, double(rng())};
            return ZelkValue::fromTransform({{{f(), f(), f()}, {f(), f(), f()}, {f(), f(), f()}}}, o);
        }
        case 8:
            return ZelkValue::fromPlugin(nullptr, ("p" + std::to_string(n(50))).c_str(),
                                         n(1) ? "out" : nullptr);
        case 9: {
            SharedArray<int32_t> a;
            a.allocate(n(40));
            for (auto& x : a) x = static_cast<int32_t>(rng());
            return ZelkValue::fromIntArray(std::move(a));
        }
        case 10: {
            SharedArray<float> a;
            a.allocate(n(40));
            for (auto& x : a) x = f();
            return ZelkValue::fromFloatArray(std::move(a));
        }
        case 11: {
            SharedArray<Vector> a;
            a.allocate(n(40));
            for (auto& x : a) x = {f(), f(), f()};
            return ZelkValue::fromVectorArray(std::move(a));
        }
        default: {
            ZelkValue list = ZelkValue::list();
            for (int i = n(5); i > 0; --i) list.append(randomValue(rng, depth + 1));
            return list;
        }
    }
}

}  // namespace

TEST(TsSceneWriter, RoundTripsEveryValueKindListFormAndInterpolate) {
    TsSceneDocument doc;
    fillEveryKind(doc);
    expectRoundTrip(doc);
}

TEST(TsSceneWriter, RoundTripsGeneratedScenes) {
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        std::mt19937 rng(seed);
        TsSceneDocument doc;
        for (int p = 0; p < 30; ++p) {
            TsScenePluginDef* def =
                doc.addPlugin("Type" + std::to_string(rng() % 5), "p" + std::to_string(p));
            for (int k = static_cast<int>(rng() % 8); k > 0; --k) {
                std::string name = "param" + std::to_string(k);
                if (rng() % 4 == 0) {
                    auto param = std::make_unique<ZelkValueParam>(name.c_str(), ZelkValue());
                    ZelkValue first = randomValue(rng, 1);
                    param->addKey(0.5 * (rng() % 5), first);
                    for (int j = 0; j < 3; ++j) {
                        // Keys of one kind: variations of the first value's kind.
                        ZelkValue v = randomValue(rng, 1);
                        if (v.kind() == first.kind()) param->addKey(3.0 + j * 0.75, std::move(v));
                    }
                    def->setParam(std::move(param));
                } else {
                    add(def, name.c_str(), randomValue(rng, 0));
                }
            }
        }
        SCOPED_TRACE(seed);
        expectRoundTrip(doc);
    }
}

TEST(TsSceneWriter, WritesTheDocumentedLayout) {
    TsSceneDocument doc;
    TsScenePluginDef* a = doc.addPlugin("GeomStaticMesh", "box_mesh");
    add(a, "short", ZelkValue::fromIntArray(arrayOf<int32_t>(16, [](int i) { return i; })));
    add(a, "long", ZelkValue::fromIntArray(arrayOf<int32_t>(17, [](int i) { return i; })));
    add(a, "f", ZelkValue::fromFloat(0.1f));
    add(a, "d", ZelkValue::fromDouble(0.1));
    add(a, "one", ZelkValue::fromFloat(1.0f));
    add(a, "b", ZelkValue::fromBool(true));
    doc.addPlugin("Node", "1e5");
    std::string text = writeText(doc);
    EXPECT_NE(text.find("GeomStaticMesh box_mesh {\n  short=ListInt(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, "
                        "12, 13, 14, 15);\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  long=ListIntHex(\"000000000100000002000000"), std::string::npos) << text;
    EXPECT_NE(text.find("  f=0.100000001;\n  d=0.10000000000000001;\n  one=1.0;\n  b=1;\n}\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\nNode \"1e5\" {\n}\n"), std::string::npos) << text;
}

TEST(TsSceneWriter, StringsEscapeNamedAndOtherControlBytes) {
    struct Case {
        const char* text;
        const char* written;
    };
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"", "\"\""},
        {nullptr, "\"\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"\n\r\t", "\"\\n\\r\\t\""},
        {"\x01\x1f\x7f", "\"\\x01\\x1F\\x7F\""},
        {"caf\xc3\xa9?", "\"caf\xc3\xa9?\""},
    };
    for (const Case& c : cases) {
        std::string out = "=";
        TsSceneWriter::writeString(c.text, out);
        EXPECT_EQ(out, std::string("=") + c.written) << (c.text ? c.text : "(null)");
    }
}

TEST(TsSceneWriter, BareNamesAreThoseTheReaderReadsAsNames) {
    struct Case {
        const char* name;
        bool bare;
    };
    const Case cases[] = {{"box@node", true}, {"a:b", true},  {"a::b", false}, {"a:", false},
                          {":a", false},      {"12", false},  {"1e5", false},  {"0x1F", false},
                          {"-3", false},      {"1abc", true}, {"-", true},     {"true", false},
                          {"Vector", true},   {"", false},    {"a b", false},  {"#hash", true},
                          {"x.y-z$w|v", true}};
    for (const Case& c : cases) {
        EXPECT_EQ(TsSceneWriter::isBareName(c.name), c.bare) << c.name;
        if (!c.bare || !*c.name) continue;
        // A bare name reads back as a reference to itself.
        std::string text = std::string("Node n { r=") + c.name + "; }";
        TsSceneParser p;
        TsSceneDocument doc;
        ASSERT_FALSE(p.parseText(text.data(), text.size(), "n", doc)) << c.name;
        EXPECT_STREQ(doc.findPlugin("n")->findParam("r")->value().pluginName(), c.name);
    }
    TsSceneDocument doc;
    add(doc.addPlugin("Node", "n"), "r", ZelkValue::fromPlugin(nullptr, "not bare"));
    std::string text;
    EXPECT_TRUE(TsSceneWriter().write(doc, text));
}

TEST(TsSceneWriter, RoundTripsTheSampleScenes) {
    for (const char* file : {"cube.tsscene", "cube_animated.tsscene"}) {
        std::string name = std::string(KESTRIX_SAMPLES_DIR) + "/" + file;
        SCOPED_TRACE(name);
        TsSceneParser parser;
        TsSceneDocument doc;
        ErrorCode e = parser.parseFile(name.c_str(), doc);
        ASSERT_FALSE(e) << e.toString().c_str();
        EXPECT_TRUE(doc.warnings().empty());
        EXPECT_NE(doc.findPlugin("cube@node"), nullptr);
        EXPECT_NE(doc.findPlugin("red_mtl"), nullptr);
        expectRoundTrip(doc);
    }
}

TEST(TsSceneWriter, NaNsTravelAsHexBits) {
    // Hex lists can carry NaNs, which no number text holds: they are written as hex again.
    std::string text =
        "Node n { f=ListFloatHex(\"0000C07F\"); v=ListVectorHex(\"0000803F0100C0FF00000000\");\n"
        "t=TransformHex(\"0000C07F" +
        std::string(64, '0') + std::string(48, '0') + "\"); }";
    TsSceneParser p;
    TsSceneDocument doc;
    ASSERT_FALSE(p.parseText(text.data(), text.size(), "n", doc));
    std::string written = writeText(doc);
    EXPECT_NE(written.find("f=ListFloatHex(\"0000C07F\")"), std::string::npos) << written;
    EXPECT_NE(written.find("v=ListVectorHex(\"0000803F0100C0FF00000000\")"), std::string::npos) << written;
    EXPECT_NE(written.find("t=TransformHex(\"0000C07F"), std::string::npos) << written;
    TsSceneDocument back;
    ASSERT_FALSE(p.parseText(written.data(), written.size(), "w", back));
    EXPECT_EQ(writeText(back), written);
}

// A file that cannot be written is said in the system's words: a missing folder, a path under a
// file, a /proc file that takes no writes and a disk that fills up (as root, chmod stops nothing).
TEST(TsSceneWriter, AFileThatCannotBeWrittenGivesThePathAndTheSystemsReason) {
    const std::filesystem::path dir = kxos::freshScratchFolder("tsscene_writer_test");
    std::filesystem::create_directories(dir / "full");
    std::ofstream(dir / "plain.txt") << "x";
    const bool mounted = ::mount("tmpfs", (dir / "full").c_str(), "tmpfs", 0, "size=16k") == 0;
    TsSceneDocument doc;
    TsScenePluginDef* def = doc.addPlugin("Node", "big");
    add(def, "s", ZelkValue::fromString(std::string(64 * 1024, 's').c_str()));
    struct Case {
        std::string path;
        const char* message;
        int32_t code;
        int err;
    };
    std::vector<Case> cases = {
        {(dir / "no_folder" / "a.tsscene").string(), "cannot create", 3, ENOENT},
        {(dir / "plain.txt" / "a.tsscene").string(), "cannot create", 3, ENOTDIR},
        {"/proc/version", "cannot write", 29, EIO},
    };
    if (mounted) cases.push_back({(dir / "full" / "a.tsscene").string(), "cannot write", 29, ENOSPC});
    for (const Case& c : cases) {
        ErrorCode e = TsSceneWriter().writeFile(doc, c.path.c_str());
        ASSERT_TRUE(e) << c.path;
        EXPECT_EQ(e.getCode(), c.code) << c.path;
        EXPECT_EQ(std::string(e.first()->message),
                  std::string(c.message) + " '" + c.path + "': " + std::strerror(c.err));
        EXPECT_STREQ(systemReasonOf(e).c_str(), std::strerror(c.err)) << c.path;
    }
    if (mounted) ::umount2((dir / "full").c_str(), MNT_DETACH);
    std::filesystem::remove_all(dir);
    if (!mounted) GTEST_SKIP() << "no tmpfs can be mounted here for the full disk";
}
