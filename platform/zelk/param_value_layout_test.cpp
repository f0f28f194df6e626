#include "platform/zelk/param_value_layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/zelk/value.h"

using namespace TsUtils;

namespace {

std::string bytesOf(std::initializer_list<std::string> parts) {
    std::string s;
    for (const std::string& p : parts) s += p;
    return s;
}
template <class T>
std::string le(T v) {
    return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

}  // namespace

// Every value kind goes out and comes back equal.
TEST(ParamValueLayout, EveryKindRoundTrips) {
    SharedArray<int32_t> ints;
    ASSERT_TRUE(ints.allocate(3));
    ints[0] = 1, ints[1] = -2, ints[2] = 3;
    SharedArray<Vector> vectors;
    ASSERT_TRUE(vectors.allocate(2));
    vectors[1] = Vector{1, 2, 3};
    SharedArray<CharString> texts;
    ASSERT_TRUE(texts.allocate(2));
    texts[0] = "a";
    texts[1] = "bc";
    ZelkValue nested = ZelkValue::list();
    nested.append(ZelkValue::fromInt(5));
    nested.append(ZelkValue::fromString("x"));
    ZelkValue inner = ZelkValue::list();
    inner.append(ZelkValue::fromFloat(0.5f));
    nested.append(inner);
    const double offset[3] = {7, 8, 9};
    const ZelkValue values[] = {
        ZelkValue::fromInt(-5),
        ZelkValue::fromFloat(1.5f),
        ZelkValue::fromDouble(2.25),
        ZelkValue::fromBool(true),
        ZelkValue::fromVector({1, 2, 3}),
        ZelkValue::fromColor({0.1f, 0.2f, 0.3f}),
        ZelkValue::fromAColor({0.1f, 0.2f, 0.3f, 0.4f}),
        ZelkValue::fromMatrix(Matrix::identity()),
        ZelkValue::fromTransform(Matrix::identity(), offset),
        ZelkValue::fromString("text"),
        ZelkValue::fromString(""),
        ZelkValue::fromIntArray(ints),
        ZelkValue::fromVectorArray(vectors),
        ZelkValue::fromStringArray(texts),
        nested,
    };
    for (const ZelkValue& v : values) {
        std::string bytes;
        ZelkParameterType type;
        ASSERT_TRUE(encodeParamValue(v, bytes, type));
        ZelkValue back;
        ASSERT_TRUE(decodeParamValue(bytes.data(), bytes.size(), type, back)) << int(type);
        EXPECT_TRUE(back.equals(v)) << int(type);
        // One byte short is no value, and leaves the output alone.
        ZelkValue untouched = ZelkValue::fromInt(42);
        EXPECT_FALSE(decodeParamValue(bytes.data(), bytes.size() - 1, type, untouched)) << int(type);
        EXPECT_TRUE(untouched.equals(ZelkValue::fromInt(42)));
    }
    std::string none;
    ZelkParameterType type;
    EXPECT_FALSE(encodeParamValue(ZelkValue(), none, type));
    EXPECT_TRUE(none.empty());
}

// Counts that claim more than the bytes hold are refused before anything is read or made.
TEST(ParamValueLayout, CountsPastTheBytesAreRefused) {
    struct Case {
        const char* what;
        ZelkParameterType type;
        std::string bytes;
    };
    const Case cases[] = {
        {"string count past the end", ZelkParameterType::String, bytesOf({le<uint32_t>(5), "abc"})},
        {"huge string count", ZelkParameterType::String, bytesOf({le<uint32_t>(0xFFFFFFFFu), "abc"})},
        {"plugin output past the end", ZelkParameterType::Plugin,
         bytesOf({le<uint64_t>(1), le<uint32_t>(9)})},
        {"int list past the end", ZelkParameterType::List,
         bytesOf({le<int32_t>(0), le<uint32_t>(3), le<int32_t>(1), le<int32_t>(2)})},
        {"huge vector list", ZelkParameterType::List, bytesOf({le<int32_t>(4), le<uint32_t>(0x40000000u)})},
        {"string list with a long text", ZelkParameterType::List,
         bytesOf({le<int32_t>(9), le<uint32_t>(1), le<uint32_t>(100)})},
        {"mixed list without element types", ZelkParameterType::List,
         bytesOf({le<int32_t>(-1), le<uint32_t>(2), le<int32_t>(0)})},
        {"unknown element type", ZelkParameterType::List,
         bytesOf({le<int32_t>(-1), le<uint32_t>(1), le<int32_t>(99), le<int32_t>(0)})},
        {"texture without its form", ZelkParameterType::Texture, ""},
        {"texture of an unknown form", ZelkParameterType::TextureFloat,
         bytesOf({std::string(1, '\x02'), le<float>(1)})},
        {"unknown type", ZelkParameterType(40), le<int32_t>(1)},
        {"trailing bytes", ZelkParameterType::Float, bytesOf({le<float>(1), "x"})},
    };
    for (const Case& c : cases) {
        ZelkValue out;
        EXPECT_FALSE(decodeParamValue(c.bytes.data(), c.bytes.size(), c.type, out)) << c.what;
        EXPECT_TRUE(out.isNone()) << c.what;
    }
    // Lists nested deeper than the limit.
    std::string deep;
    for (int i = 0; i <= ParamValueLayout::kMaxListDepth; ++i)
        deep += bytesOf({le<int32_t>(-1), le<uint32_t>(1), le<int32_t>(12)});
    deep += bytesOf({le<int32_t>(-1), le<uint32_t>(0)});
    ZelkValue out;
    EXPECT_FALSE(decodeParamValue(deep.data(), deep.size(), ZelkParameterType::List, out));
}

TEST(ParamValueLayout, TextureKindsCarryAConstantOrAPlugin) {
    ZelkValue out;
    const std::string constant = bytesOf({std::string(1, '\0'), le<float>(0.25f)});
    ASSERT_TRUE(decodeParamValue(constant.data(), constant.size(), ZelkParameterType::TextureFloat, out));
    EXPECT_TRUE(out.equals(ZelkValue::fromFloat(0.25f)));
    const std::string plugin = bytesOf({std::string(1, '\1'), le<uint64_t>(0), le<uint32_t>(0)});
    ASSERT_TRUE(decodeParamValue(plugin.data(), plugin.size(), ZelkParameterType::Texture, out));
    EXPECT_EQ(out.kind(), ZelkValue::Kind::Plugin);
}

// The machine-readable copy of the layout says what the header says.
TEST(ParamValueLayout, PublishedFileMatchesTheHeader) {
    std::ifstream in(KESTRIX_ZELK_LAYOUT_FILE);
    ASSERT_TRUE(in) << KESTRIX_ZELK_LAYOUT_FILE;
    std::stringstream text;
    text << in.rdbuf();
    const std::string json = text.str();
    const std::regex entry(R"re(\{"name": "(\w+)", "code": (\d+), "size": (\d+))re");
    int seen = 0;
    for (auto it = std::sregex_iterator(json.begin(), json.end(), entry); it != std::sregex_iterator();
         ++it) {
        const auto type = ZelkParameterType(std::stoi((*it)[2]));
        EXPECT_EQ(ParamValueLayout::fixedSize(type), size_t(std::stoi((*it)[3]))) << (*it)[1];
        EXPECT_EQ(seen, int(type)) << (*it)[1];
        ++seen;
    }
    EXPECT_EQ(seen, 18);
    EXPECT_NE(json.find("\"listMixed\": -1"), std::string::npos);
    EXPECT_NE(json.find("\"maxListDepth\": " + std::to_string(ParamValueLayout::kMaxListDepth)),
              std::string::npos);
}
