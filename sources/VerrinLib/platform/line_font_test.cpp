/*
 * Checks the line font against its metrics, its text bounds and the segments it draws. The tests
 * share the font from getFont and work in units of 1/32 of a line height, with y measured from the
 * baseline upwards. The first test settles the glyph table's shape, and the other two take
 * advances and stroke points from that table to work out what getTextBounds and drawText must
 * give.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sources/VerrinLib/platform/font_renderer.h"

namespace Verrin::LineFontRenderer {
namespace {

// A power of two, so whole multiples of it are exact in a float and can be compared with
// EXPECT_EQ.
constexpr float kUnit = 1.0f / 32.0f;

TEST(LineFont, GlyphsStayWithinTheFontsMetrics) {
    const LineFont& font = getFont();
    EXPECT_EQ(font.descender, -7 * kUnit);
    for (int code = 0; code < 128; ++code) {
        const Glyph* glyph = font.glyphs[code];
        // Control codes 0 to 31 have no glyph and 32 to 127 must have one. A mismatch stops the
        // test here, before a missing glyph is read further down.
        ASSERT_EQ(glyph != nullptr, code >= 32) << code;
        if (!glyph) continue;
        EXPECT_GT(glyph->advance, 0.0f) << code;
        EXPECT_EQ(glyph->strokeCount == 0, code == ' ') << code;
        for (int32_t s = 0; s < glyph->strokeCount; ++s) {
            const Stroke& stroke = glyph->strokes[s];
            // A single point would make no segment, so a stroke needs two at least.
            ASSERT_GE(stroke.pointCount, 2) << code;
            for (int32_t p = 0; p < stroke.pointCount; ++p) {
                const float y = stroke.points[p].y / kUnit;
                EXPECT_EQ(y, std::round(y)) << code;
                EXPECT_GE(y, -7.0f) << code;
                EXPECT_LE(y, 25.0f) << code;
                EXPECT_GE(stroke.points[p].x, 0.0f) << code;
                EXPECT_LE(stroke.points[p].x, glyph->advance) << code;
            }
        }
    }
    EXPECT_EQ(font.glyphs[' ']->advance, 22 * kUnit);
    EXPECT_LT(font.glyphs['i']->advance, font.glyphs['m']->advance);
    // Capitals reach 21, lower case 14.
    float capital = 0, lower = 0;
    for (int32_t s = 0; s < font.glyphs['E']->strokeCount; ++s)
        for (int32_t p = 0; p < font.glyphs['E']->strokes[s].pointCount; ++p)
            capital = std::fmax(capital, font.glyphs['E']->strokes[s].points[p].y);
    for (int32_t s = 0; s < font.glyphs['x']->strokeCount; ++s)
        for (int32_t p = 0; p < font.glyphs['x']->strokes[s].pointCount; ++p)
            lower = std::fmax(lower, font.glyphs['x']->strokes[s].points[p].y);
    EXPECT_EQ(capital, 21 * kUnit);
    EXPECT_EQ(lower, 14 * kUnit);
}

TEST(LineFont, BoundsCountLinesAndTheWidestOne) {
    const LineFont& font = getFont();
    const float a = font.glyphs['A']->advance, b = font.glyphs['B']->advance, w = font.glyphs['W']->advance;
    // The expected y is minus one per line, less the 7 units of the descender: two lines give -2 -
    // 7/32 = -2.21875. Empty text is 0 by 0, while a lone line break already counts two lines.
    const struct {
        const char16_t* text;
        float x, y;
    } cases[] = {
        {u"", 0, 0},
        {u"A", a, -1 - 7 * kUnit},
        {u"A\nB", std::fmax(a, b), -2 - 7 * kUnit},
        {u"AB\nW", std::fmax(a + b, w), -2 - 7 * kUnit},
        {u"A\u00e9\u4e2d", a, -1 - 7 * kUnit},
        {u"\n", 0, -2 - 7 * kUnit},
        {u"A\x01", a, -1 - 7 * kUnit},
    };
    for (const auto& c : cases) {
        const Vector2 bounds = getTextBounds(String(c.text), font);
        EXPECT_FLOAT_EQ(bounds.x, c.x) << int(c.text[0]);
        EXPECT_FLOAT_EQ(bounds.y, c.y) << int(c.text[0]);
    }
}

// Every segment of every stroke, moved to its place: lines go down one line height each.
TEST(LineFont, SegmentsArePlacedAlongTheText) {
    const LineFont& font = getFont();
    std::vector<std::pair<Vector2, Vector2>> lines;
    drawText(String(u"AA\nA\u00ff"), font, Function<void(Vector2, Vector2)>([&](Vector2 from, Vector2 to) {
                 lines.push_back({from, to});
             }));
    const Glyph& glyph = *font.glyphs['A'];
    std::vector<std::pair<Vector2, Vector2>> expected;
    // Two glyphs on the first line and one on the second. The character U+00FF has no glyph and
    // must add no segments, so it has no origin here.
    const Vector2 origins[] = {{0, -1}, {glyph.advance, -1}, {0, -2}};
    for (const Vector2 origin : origins)
        for (int32_t s = 0; s < glyph.strokeCount; ++s)
            for (int32_t k = 0; k + 1 < glyph.strokes[s].pointCount; ++k) {
                const Vector2 p = glyph.strokes[s].points[k], q = glyph.strokes[s].points[k + 1];
                expected.push_back({{p.x + origin.x, p.y + origin.y}, {q.x + origin.x, q.y + origin.y}});
            }
    // The loop below indexes both vectors by the same i, so a difference in size has to end the
    // test first.
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_FLOAT_EQ(lines[i].first.x, expected[i].first.x) << i;
        EXPECT_FLOAT_EQ(lines[i].first.y, expected[i].first.y) << i;
        EXPECT_FLOAT_EQ(lines[i].second.x, expected[i].second.x) << i;
        EXPECT_FLOAT_EQ(lines[i].second.y, expected[i].second.y) << i;
    }
}

}  // namespace
}  // namespace Verrin::LineFontRenderer
