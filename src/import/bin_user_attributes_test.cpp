#include "src/import/bin_user_attributes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sdkutils/base/farm_hash.h"

namespace TsUtils {
namespace {

// A block of the bytes, zero-padded to whole words.
SharedArray<int32_t> blockOf(const std::vector<uint8_t>& bytes) {
    SharedArray<int32_t> block;
    block.allocate(int32_t((bytes.size() + 3) / 4));
    if (!bytes.empty()) std::memcpy(block.data(), bytes.data(), bytes.size());
    return block;
}

void append(std::vector<uint8_t>& b, const char* text) {
    b.insert(b.end(), text, text + std::strlen(text) + 1);
}
void appendFloat(std::vector<uint8_t>& b, float f) {
    uint8_t raw[4];
    std::memcpy(raw, &f, 4);
    b.insert(b.end(), raw, raw + 4);
}
void appendInt(std::vector<uint8_t>& b, int32_t i) {
    uint8_t raw[4];
    std::memcpy(raw, &i, 4);
    b.insert(b.end(), raw, raw + 4);
}

class BinUserAttributesTest : public ::testing::Test {
protected:
    const UserAttributeValue* read(const std::vector<uint8_t>& bytes, const char* name) {
        error = reader.read(strings, blockOf(bytes));
        return reader.find(strings.find(name));
    }
    StringManager strings;
    BinUserAttributesReader reader;
    ErrorCode error;
};

TEST_F(BinUserAttributesTest, ScalarsAndVectorsByTheirSizeFlags) {
    const struct {
        uint8_t type;
        std::vector<uint8_t> value;
        float expected[4];
    } cases[] = {
        {0x00, {5, 0, 0, 0}, {5, 5, 5, 1}},
        {0x80, {0xFB}, {-5, -5, -5, 1}},
        {0x01, {0, 0, 0xC0, 0x3F}, {1.5f, 1.5f, 1.5f, 1}},
        {0x81, {0x7F}, {127, 127, 127, 1}},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> b;
        append(b, "a");
        b.push_back(c.type);
        b.insert(b.end(), c.value.begin(), c.value.end());
        const UserAttributeValue* v = read(b, "a");
        ASSERT_NE(v, nullptr) << int(c.type);
        EXPECT_TRUE(error.isOk());
        EXPECT_EQ(v->tag, UserAttributeValue::kScalar);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(v->v[k], c.expected[k]) << int(c.type) << " " << k;
    }
}

TEST_F(BinUserAttributesTest, Vectors) {
    std::vector<uint8_t> b;
    append(b, "v3");
    b.push_back(0x02);
    appendFloat(b, 0.5f);
    appendFloat(b, 1.0f);
    appendFloat(b, 2.0f);
    append(b, "mixed");
    b.push_back(0xA2);  // first and third components are bytes
    b.push_back(1);
    appendFloat(b, 2.0f);
    b.push_back(3);
    append(b, "v4");
    b.push_back(0x03);
    for (float f : {1.0f, 2.0f, 3.0f, 0.25f}) appendFloat(b, f);
    const UserAttributeValue* v3 = read(b, "v3");
    ASSERT_NE(v3, nullptr);
    EXPECT_EQ(v3->tag, UserAttributeValue::kVector);
    EXPECT_EQ(std::vector<float>(v3->v, v3->v + 4), (std::vector<float>{0.5f, 1, 2, 1}));
    const UserAttributeValue* mixed = reader.find(strings.find("mixed"));
    ASSERT_NE(mixed, nullptr);
    EXPECT_EQ(std::vector<float>(mixed->v, mixed->v + 4), (std::vector<float>{1, 2, 3, 1}));
    const UserAttributeValue* v4 = reader.find(strings.find("v4"));
    ASSERT_NE(v4, nullptr);
    EXPECT_EQ(v4->v[3], 0.25f);  // the fourth component stays as read
}

TEST_F(BinUserAttributesTest, StringsAreInternedWithTheirHash) {
    std::vector<uint8_t> b;
    append(b, "s");
    b.push_back(0x04);
    append(b, "abc");
    const UserAttributeValue* v = read(b, "s");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->tag, UserAttributeValue::kString);
    EXPECT_STREQ(v->text, "abc");
    EXPECT_EQ(v->stringId, strings.find("abc"));
    EXPECT_NE(v->stringId, 0);
    EXPECT_EQ(v->hash, int32_t(uint32_t(TsUtils::farmHash64("abc"))));
}

TEST_F(BinUserAttributesTest, UnknownTypeCodesAreErrorsAndKeepWhatCameBefore) {
    for (const auto& [type, code] : std::vector<std::pair<uint8_t, int>>{{0x05, 5}, {0x87, 7}, {0x0F, 15}}) {
        std::vector<uint8_t> b;
        append(b, "first");
        b.push_back(0x80);
        b.push_back(1);
        append(b, "bad");
        b.push_back(type);
        appendInt(b, 0);
        BinUserAttributesReader r;
        StringManager s;
        ErrorCode err = r.read(s, blockOf(b));
        ASSERT_TRUE(err.isError());
        const std::string text = err.toString().c_str();
        const std::string expected = "Unknown attribute type code: " + std::to_string(code) +
                                     " (raw=" + std::to_string(int(type)) + ")";
        EXPECT_NE(text.find(expected), std::string::npos) << text;
        EXPECT_NE(text.find("TsUtils::BinUserAttributesReader::read"), std::string::npos) << text;
        EXPECT_NE(r.find(s.find("first")), nullptr);
        EXPECT_EQ(r.find(s.find("bad")), nullptr);
    }
}

TEST_F(BinUserAttributesTest, TruncatedBlocksStopWithoutOverrun) {
    // Each cut of a two-entry block at a word keeps the complete entries and reads nothing past
    // the end.
    std::vector<uint8_t> full;
    append(full, "a");
    full.push_back(0x00);
    appendInt(full, 9);
    append(full, "b");
    full.push_back(0x02);
    for (float f : {1.0f, 2.0f, 3.0f}) appendFloat(full, f);
    while (full.size() % 4) full.push_back(0);
    const int32_t words = int32_t(full.size() / 4);
    for (int32_t w = 0; w <= words; ++w) {
        SharedArray<int32_t> block;
        block.allocate(w);
        if (w > 0) std::memcpy(block.data(), full.data(), size_t(w) * 4);
        BinUserAttributesReader r;
        StringManager s;
        EXPECT_TRUE(r.read(s, block).isOk()) << w;
        EXPECT_EQ(r.find(s.find("a")) != nullptr, w * 4 >= 7) << w;   // "a", 0, type, int32
        EXPECT_EQ(r.find(s.find("b")) != nullptr, w * 4 >= 22) << w;  // then "b", 0, type, 3 floats
    }
    // A null or empty block reads nothing and is no error.
    BinUserAttributesReader r;
    StringManager s;
    EXPECT_TRUE(r.read(s, SharedArray<int32_t>()).isOk());
    EXPECT_EQ(r.count(), 0u);
}

TEST_F(BinUserAttributesTest, TheLastDuplicateWinsAndZeroBytesEndTheBlock) {
    std::vector<uint8_t> b;
    append(b, "x");
    b.push_back(0x80);
    b.push_back(1);
    append(b, "x");
    b.push_back(0x80);
    b.push_back(2);
    b.push_back(0);  // the rest of the last word
    const UserAttributeValue* v = read(b, "x");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->v[0], 2.0f);
    EXPECT_TRUE(error.isOk());
    EXPECT_EQ(reader.count(), 1u);
}

TEST(StringManagerTest, IdsFromOne) {
    StringManager s;
    EXPECT_EQ(s.findOrAdd("").id, 0);
    EXPECT_EQ(s.findOrAdd(nullptr).id, 0);
    const StringManager::Handle a = s.findOrAdd("a");
    EXPECT_EQ(a.id, 1);
    EXPECT_EQ(s.findOrAdd("b").id, 2);
    EXPECT_EQ(s.findOrAdd("a").id, 1);
    EXPECT_EQ(s.findOrAdd("a").text, a.text);
    EXPECT_EQ(s.find("c"), 0);
}

}  // namespace
}  // namespace TsUtils
