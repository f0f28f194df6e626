#include "sources/VerrinLib/crypto/hashes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <set>
#include <string>

#include "sources/VerrinLib/crypto/detail/md5.h"
#include "sources/VerrinLib/io/array_stream.h"
#include "sources/VerrinLib/io/path.h"

namespace Verrin {
namespace {

std::string ascii(const String& s) { return s.toUtf8().text(); }

ArrayView<const std::byte> bytes(const std::string& s) {
    return ArrayView<const std::byte>(reinterpret_cast<const std::byte*>(s.data()), int64_t(s.size()));
}

Io::Path tempFile(const char* name, const std::string& content) {
    const std::string path = ::testing::TempDir() + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    return Io::Path(String::fromUtf8(path.c_str(), '?'));
}

// Standard SHA-256 digests with each 4-byte group reversed.
TEST(Hash256, KnownDigestsWithReversedWords) {
    EXPECT_EQ(ascii(getBrevikHash256AsString("")),
              "42c4b0e3141cfc98c8f4fb9a24b96f99e441ae274c939b641b9995a455b85278");
    EXPECT_EQ(ascii(getBrevikHash256AsString("abc")),
              "bf1678baeacf018fde4041412322ae5da36103b09c7a179661ff10b4ad1500f2");
    const Array<std::byte> binary = getBrevikHash256AsBinary("abc");
    ASSERT_EQ(binary.size(), 32);
    EXPECT_EQ(binary[0], std::byte{0xbf});
    EXPECT_EQ(binary[31], std::byte{0xf2});
}

// Lengths around the one/two final padding block boundary, against standard SHA-256 of 'a' * n.
TEST(Hash256, PaddingBoundaries) {
    struct Case {
        int length;
        const char* standard;
    };
    const Case cases[] = {
        {55, "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {56, "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {63, "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {64, "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    };
    for (const Case& c : cases) {
        const std::string input(size_t(c.length), 'a');
        std::string expected;
        for (int word = 0; word < 8; ++word)
            for (int b = 3; b >= 0; --b) expected += std::string(c.standard + 8 * word + 2 * b, 2);
        EXPECT_EQ(ascii(getBrevikHash256AsString(input.data(), c.length)), expected) << c.length;
    }
}

TEST(Md5, EmptyInputsAndKnownDigests) {
    const std::string empty = "d41d8cd98f00b204e9800998ecf8427e";
    EXPECT_EQ(ascii(getMd5AsString(ArrayView<const std::byte>())), empty);
    EXPECT_EQ(ascii(getMd5AsString("")), empty);
    EXPECT_EQ(ascii(getMd5AsString(tempFile("md5_empty", ""))), empty);
    EXPECT_EQ(ascii(getMd5AsString("The quick brown fox jumps over the lazy dog")),
              "9e107d9d372bb6826bd81d3542a419d6");
    const std::string long80(80, '1');
    EXPECT_EQ(ascii(getMd5AsString(long80.c_str())), "7478ba1875f17511c12740431336a09e");
}

TEST(Md5, FileMatchesMemoryAcrossChunks) {
    std::string content(200000, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = char(i * 7 + (i >> 9));
    EXPECT_EQ(ascii(getMd5AsString(tempFile("md5_big", content))), ascii(getMd5AsString(bytes(content))));
}

TEST(Md5, MissingFileGivesEmpty) {
    EXPECT_EQ(ascii(getMd5AsString(Io::Path(String("/nonexistent/kx_md5_none")))), "");
}

// A file that shrinks while it is read ends the stream early: the result is "", not a hang.
TEST(Md5, StreamShorterThanItsSizeGivesEmpty) {
    Array<std::byte> data(1000, std::byte{1});
    Io::ArrayInputStream stream(std::move(data));
    EXPECT_EQ(ascii(Detail::md5OfStream(stream, 70000)), "");
}

TEST(HmacMd5, Rfc2104AndKeyLengths) {
    EXPECT_EQ(ascii(getHmacMd5AsString("key", "The quick brown fox jumps over the lazy dog")),
              "80070713463e7749b90c2dc24911e275");
    const std::string key65(65, 'k');
    Detail::Md5 md5;
    md5.update(key65.data(), key65.size());
    uint8_t digest[16];
    md5.finish(digest);
    const ArrayView<const std::byte> hashedKey(reinterpret_cast<const std::byte*>(digest), 16);
    EXPECT_EQ(ascii(getHmacMd5AsString(bytes(key65), bytes("msg"))),
              ascii(getHmacMd5AsString(hashedKey, bytes("msg"))));
    // A 64-byte key is used as it is, so it differs from its digest's result.
    const std::string key64(64, 'k');
    Detail::Md5 md5b;
    md5b.update(key64.data(), key64.size());
    md5b.finish(digest);
    EXPECT_NE(ascii(getHmacMd5AsString(bytes(key64), bytes("msg"))),
              ascii(getHmacMd5AsString(hashedKey, bytes("msg"))));
}

TEST(Uuid, FormatAndUniqueness) {
    std::set<std::string> seen;
    for (int i = 0; i < 4; ++i) {
        const std::string u = ascii(generateUuidAsString());
        ASSERT_EQ(u.size(), 36u);
        for (size_t p = 0; p < u.size(); ++p) {
            if (p == 8 || p == 13 || p == 18 || p == 23)
                EXPECT_EQ(u[p], '-');
            else
                EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(u[p])) &&
                            !std::isupper(static_cast<unsigned char>(u[p])));
        }
        seen.insert(u);
    }
    EXPECT_EQ(seen.size(), 4u);
}

}  // namespace
}  // namespace Verrin
