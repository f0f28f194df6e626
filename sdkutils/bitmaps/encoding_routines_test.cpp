#include "sdkutils/bitmaps/encoding_routines.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "sdkutils/bitmaps/fake_pixel_source.h"

using namespace TsUtils;

TEST(Base64, MatchesTheStandardAlphabetWithPadding) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"", ""},
                 {"f", "Zg=="},
                 {"fo", "Zm8="},
                 {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="},
                 {"foobar", "Zm9vYmFy"}};
    for (const Case& c : cases) {
        const int64_t n = int64_t(std::strlen(c.in));
        std::string out(size_t(base64EncodedLength(n)), '#');
        base64Encode(reinterpret_cast<const uint8_t*>(c.in), n, out.data(), int64_t(out.size()), '+', '/',
                     '=');
        EXPECT_EQ(out, c.out) << c.in;
    }
    const uint8_t high[3] = {0xfb, 0xff, 0xfe};
    char out[5] = {};
    base64Encode(high, 3, out, 4, '-', '_', '.');
    EXPECT_STREQ(out, "-__-");
    char untouched[2] = {'x', 0};
    base64Encode(high, -1, untouched, 1, '+', '/', '=');
    EXPECT_STREQ(untouched, "x");
    EXPECT_EQ(base64EncodedLength(0), 0);
}

TEST(TextMask, SizesAndInk) {
    int w = 0, h = 0;
    uint8_t* space = renderTextMask(" ", &w, &h, 100);
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 8);
    for (int i = 0; i < w * h; ++i) EXPECT_EQ(space[i], 0);
    std::free(space);

    uint8_t* empty = renderTextMask("", &w, &h, 3);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 8);
    std::free(empty);

    // "1." : the digit is 5 wide, the dot starts one column after it.
    EXPECT_EQ(fontGlyphWidth(fontGlyphIndex('1')), 4);
    uint8_t* text = renderTextMask("1.", &w, &h, 100);
    EXPECT_EQ(w, 4 + 1 + fontGlyphWidth(fontGlyphIndex('.')));
    std::free(text);
    EXPECT_EQ(fontGlyphIndex('A'), 14);
    EXPECT_EQ(fontGlyphIndex('z'), 65);
    EXPECT_EQ(fontGlyphIndex('`'), 66);
    EXPECT_EQ(fontGlyphIndex('|'), 94);
    EXPECT_EQ(fontGlyphIndex(' '), -1);
    EXPECT_EQ(fontGlyphIndex('\t'), -1);
}

TEST(TextMask, BlanksWrapAsTheyAreSizedSoNoGlyphIsLost) {
    // Count the ink the glyphs would have on their own.
    auto inkOf = [](const char* s) {
        int w, h, n = 0;
        uint8_t* m = renderTextMask(s, &w, &h, 1000);
        for (int i = 0; i < w * h; ++i) n += m[i];
        std::free(m);
        return n;
    };
    const char* text = "AB CD  EF GH";
    const int expected = inkOf(text);
    for (int maxWidth = 7; maxWidth < 40; ++maxWidth) {
        int w, h, n = 0;
        uint8_t* m = renderTextMask(text, &w, &h, maxWidth);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(w, maxWidth);
        EXPECT_EQ((h - 8) % 10, 0);
        for (int i = 0; i < w * h; ++i) n += m[i];
        EXPECT_EQ(n, expected) << "max width " << maxWidth;
        std::free(m);
    }
    int w, h;
    uint8_t* m = renderTextMask("AAAA", &w, &h, 11);  // two glyphs of 5 per line
    EXPECT_EQ(h, 18);
    EXPECT_EQ(m[0], 0);
    EXPECT_EQ(m[1], 1);           // the top of the first A
    EXPECT_EQ(m[10 * w + 1], 1);  // the top of the third A, on the second line
    std::free(m);
}

TEST(PixelTypeSize, Table) {
    const int codes[] = {100, 101, 102, 103, 104, 200, 201, 202, 203, 300, 301, 302, 303, 105, 0, -1};
    const int sizes[] = {1, 2, 4, 2, 4, 3, 6, 6, 12, 4, 8, 8, 16, 0, 0, 0};
    for (size_t i = 0; i < std::size(codes); ++i) EXPECT_EQ(pixelTypeSize(codes[i]), sizes[i]) << codes[i];
    buildPermutationTables();
}

TEST(NonZeroWindow, AlphaBounds) {
    using kxtest::FakePixelSource;
    PixelRect w;
    FakePixelSource none(6, 5);
    findNonZeroWindow(&w, &none, 6, 5);
    EXPECT_EQ(w.x1, 6);
    EXPECT_EQ(w.height, 5);
    FakePixelSource zero(6, 5);
    zero.addChannel("Alpha", kChannelAlpha, [](int, int) { return AColor{0, 0, 0, 1}; });
    findNonZeroWindow(&w, &zero, 6, 5);
    EXPECT_EQ(w.x0 | w.y0 | w.x1 | w.y1 | w.width | w.height, 0);
    FakePixelSource one(6, 5);
    one.addChannel("Alpha", kChannelAlpha, [](int x, int y) {
        return AColor{x == 3 && y == 4 ? -0.5f : 0, 0, 0, 1};
    });
    findNonZeroWindow(&w, &one, 6, 5);
    EXPECT_EQ(w.x0, 3);
    EXPECT_EQ(w.y0, 4);
    EXPECT_EQ(w.x1, 4);
    EXPECT_EQ(w.y1, 5);
    EXPECT_EQ(w.width, 1);
    EXPECT_EQ(w.height, 1);
    one.failReads = true;
    findNonZeroWindow(&w, &one, 6, 5);
    EXPECT_EQ(w.width, 6);
}
