/*
 * Draws and measures text in a built-in font made of line segments. The first call of getFont
 * parses the glyph strings into points, strokes and glyphs that refer to each other by pointer,
 * and later calls return the same font. drawText and getTextBounds both go through walk, which
 * alone decides on line breaks, skipped characters and positions, so the measured size fits the
 * drawn text. Coordinates are in line heights with y pointing up, and the text hangs below y = 0.
 */
#include <cstdlib>
#include <vector>

#include "sources/VerrinLib/platform/font_renderer.h"

namespace Verrin::LineFontRenderer {

namespace {

// The built-in stroke font in 1/32 line heights: advance, then strokes separated by '|', each a
// run of "x,y" points. Baseline 0, capital height 21, lower case 14, ascenders 25, descenders -7.
constexpr const char* kGlyphs[96] = {
    /*   */ "22:",
    /* ! */ "10:5,21 5,7|5,1 5,0",
    /* " */ "12:4,21 4,15|8,21 8,15",
    /* # */ "20:8,21 6,0|14,21 12,0|3,14 17,14|3,7 17,7",
    /* $ */ "20:17,18 14,21 6,21 3,18 3,14 6,11 14,10 17,7 17,3 14,0 6,0 3,3|10,24 10,-3",
    /* % */ "22:3,0 19,21|4,21 8,21 8,16 4,16 4,21|14,5 18,5 18,0 14,0 14,5",
    /* & */ "22:19,0 6,15 6,19 8,21 11,21 13,19 13,16 3,7 3,3 6,0 11,0 17,7",
    /* ' */ "8:4,21 4,15",
    /* ( */ "12:9,25 5,18 5,3 9,-4",
    /* ) */ "12:3,25 7,18 7,3 3,-4",
    /* * */ "16:8,21 8,11|3,19 13,13|13,19 3,13",
    /* + */ "20:10,16 10,2|3,9 17,9",
    /* , */ "10:5,1 5,0 3,-4",
    /* - */ "18:3,9 15,9",
    /* . */ "10:5,1 5,0",
    /* / */ "16:13,25 3,-4",
    /* 0 */ "20:6,21 14,21 17,18 17,3 14,0 6,0 3,3 3,18 6,21|4,2 16,19",
    /* 1 */ "20:6,17 11,21 11,0|6,0 16,0",
    /* 2 */ "20:3,18 6,21 14,21 17,18 17,13 3,0 17,0",
    /* 3 */ "20:3,21 17,21 10,13 14,13 17,10 17,3 14,0 6,0 3,3",
    /* 4 */ "20:14,0 14,21 3,6 18,6",
    /* 5 */ "20:16,21 4,21 3,12 6,13 14,13 17,10 17,3 14,0 6,0 3,3",
    /* 6 */ "20:16,18 13,21 7,21 3,17 3,3 6,0 14,0 17,3 17,9 14,12 6,12 3,9",
    /* 7 */ "20:3,21 17,21 8,0",
    /* 8 */ "20:6,11 3,14 3,18 6,21 14,21 17,18 17,14 14,11 6,11 3,8 3,3 6,0 14,0 17,3 17,8 14,11",
    /* 9 */ "20:17,12 14,9 6,9 3,12 3,18 6,21 14,21 17,18 17,4 13,0 7,0 4,3",
    /* : */ "10:5,14 5,13|5,1 5,0",
    /* ; */ "10:5,14 5,13|5,1 5,0 3,-4",
    /* < */ "18:15,17 3,9 15,1",
    /* = */ "20:3,12 17,12|3,6 17,6",
    /* > */ "18:3,17 15,9 3,1",
    /* ? */ "18:3,18 6,21 12,21 15,18 15,14 9,10 9,7|9,1 9,0",
    /* @ */
    "26:18,8 16,5 12,5 10,8 10,11 12,14 16,14 18,11 18,5 21,5 23,8 23,15 19,20 9,20 4,15 4,5 9,0 19,0",
    /* A */ "20:3,0 10,21 17,0|5,7 15,7",
    /* B */ "20:3,0 3,21 13,21 16,18 16,14 13,11 3,11|13,11 17,8 17,3 14,0 3,0",
    /* C */ "20:17,17 14,21 7,21 3,17 3,4 7,0 14,0 17,4",
    /* D */ "20:3,0 3,21 11,21 17,15 17,6 11,0 3,0",
    /* E */ "19:16,21 3,21 3,0 16,0|3,11 12,11",
    /* F */ "18:16,21 3,21 3,0|3,11 12,11",
    /* G */ "21:17,17 14,21 7,21 3,17 3,4 7,0 14,0 18,4 18,9 11,9",
    /* H */ "21:3,0 3,21|18,0 18,21|3,11 18,11",
    /* I */ "10:5,0 5,21",
    /* J */ "16:13,21 13,4 10,0 6,0 3,4",
    /* K */ "20:3,0 3,21|17,21 3,8|8,13 17,0",
    /* L */ "17:3,21 3,0 15,0",
    /* M */ "24:3,0 3,21 12,7 21,21 21,0",
    /* N */ "21:3,0 3,21 18,0 18,21",
    /* O */ "22:7,21 15,21 19,17 19,4 15,0 7,0 3,4 3,17 7,21",
    /* P */ "20:3,0 3,21 14,21 17,18 17,13 14,10 3,10",
    /* Q */ "22:7,21 15,21 19,17 19,4 15,0 7,0 3,4 3,17 7,21|13,5 19,-2",
    /* R */ "20:3,0 3,21 14,21 17,18 17,13 14,10 3,10|10,10 17,0",
    /* S */ "20:17,18 14,21 6,21 3,18 3,14 6,11 14,10 17,7 17,3 14,0 6,0 3,3",
    /* T */ "18:2,21 16,21|9,21 9,0",
    /* U */ "21:3,21 3,4 7,0 14,0 18,4 18,21",
    /* V */ "20:3,21 10,0 17,21",
    /* W */ "26:3,21 8,0 13,16 18,0 23,21",
    /* X */ "20:3,21 17,0|17,21 3,0",
    /* Y */ "20:3,21 10,11 17,21|10,11 10,0",
    /* Z */ "20:3,21 17,21 3,0 17,0",
    /* [ */ "12:9,25 5,25 5,-4 9,-4",
    /* \ */ "16:3,25 13,-4",
    /* ] */ "12:3,25 7,25 7,-4 3,-4",
    /* ^ */ "18:3,14 9,21 15,14",
    /* _ */ "20:1,-7 19,-7",
    /* ` */ "10:4,21 7,17",
    /* a */ "18:14,14 14,0|14,11 11,14 6,14 3,11 3,3 6,0 11,0 14,3",
    /* b */ "18:3,25 3,0|3,11 6,14 12,14 15,11 15,3 12,0 6,0 3,3",
    /* c */ "17:14,11 11,14 6,14 3,11 3,3 6,0 11,0 14,3",
    /* d */ "18:15,25 15,0|15,11 12,14 6,14 3,11 3,3 6,0 12,0 15,3",
    /* e */ "18:3,7 15,7 15,11 12,14 6,14 3,11 3,3 6,0 12,0 15,2",
    /* f */ "12:11,25 8,25 6,23 6,0|3,14 10,14",
    /* g */ "18:15,14 15,-4 12,-7 6,-7 3,-5|15,11 12,14 6,14 3,11 3,3 6,0 12,0 15,3",
    /* h */ "18:3,25 3,0|3,10 7,14 12,14 15,11 15,0",
    /* i */ "8:4,14 4,0|4,19 4,18",
    /* j */ "10:6,14 6,-4 3,-7 1,-7|6,19 6,18",
    /* k */ "16:3,25 3,0|13,14 3,4|7,8 14,0",
    /* l */ "8:4,25 4,0",
    /* m */ "26:3,14 3,0|3,10 6,14 10,14 13,11 13,0|13,11 16,14 20,14 23,11 23,0",
    /* n */ "18:3,14 3,0|3,10 7,14 12,14 15,11 15,0",
    /* o */ "18:6,14 12,14 15,11 15,3 12,0 6,0 3,3 3,11 6,14",
    /* p */ "18:3,14 3,-7|3,11 6,14 12,14 15,11 15,3 12,0 6,0 3,3",
    /* q */ "18:15,14 15,-7|15,11 12,14 6,14 3,11 3,3 6,0 12,0 15,3",
    /* r */ "13:3,14 3,0|3,9 7,14 12,14",
    /* s */ "16:13,12 10,14 5,14 3,12 3,9 13,5 13,2 10,0 5,0 3,2",
    /* t */ "12:6,21 6,3 8,0 11,0|3,14 10,14",
    /* u */ "18:3,14 3,3 6,0 11,0 15,4|15,14 15,0",
    /* v */ "16:2,14 8,0 14,14",
    /* w */ "22:2,14 6,0 11,11 16,0 20,14",
    /* x */ "16:3,14 13,0|13,14 3,0",
    /* y */ "16:2,14 8,0|14,14 6,-7",
    /* z */ "16:3,14 13,14 3,0 13,0",
    /* { */ "12:9,25 7,24 6,22 6,13 4,11 6,9 6,-1 7,-3 9,-4",
    /* | */ "8:4,25 4,-7",
    /* } */ "12:3,25 5,24 6,22 6,13 8,11 6,9 6,-1 5,-3 3,-4",
    /* ~ */ "20:3,8 6,11 9,11 12,8 14,8 17,11",
    /* 127: a circle crossed by a slanted stroke */
    "22:11,21 15,20 18,17 19,13 18,9 15,6 11,5 7,6 4,9 3,13 4,17 7,20 11,21|4,3 18,23",
};

constexpr float kUnit = 1.0f / 32.0f;

// Parsed once; the points, strokes and glyphs stay where they are for the process's life.
struct BuiltFont {
    // The font points to glyphs, these to entries of strokes, and those to points, all inside this
    // object. A copy would still point into the original, so the object must stay in one place.
    std::vector<std::vector<Vector2>> points;  // per stroke
    std::vector<std::vector<Stroke>> strokes;  // per glyph
    Glyph glyphs[96];
    LineFont font{-7 * kUnit, {}};

    BuiltFont() {
        std::vector<int> strokesPerGlyph;
        for (const char* text : kGlyphs) {
            char* afterAdvance = nullptr;
            std::strtol(text, &afterAdvance, 10);
            // For the space, "22:", this is already the end of the string: the loop is skipped and
            // the glyph has an advance but no strokes.
            const char* p = afterAdvance + 1;  // past ':'
            int count = 0;
            while (*p) {
                // The reference holds only until the next emplace_back, which may move the outer
                // vector; each stroke is therefore finished before the next one is begun.
                std::vector<Vector2>& stroke = points.emplace_back();
                ++count;
                while (*p && *p != '|') {
                    char* end = nullptr;
                    const long x = std::strtol(p, &end, 10);
                    // Reading x stops at the comma, which the + 1 steps over. In "10:5,21 5,7|5,1
                    // 5,0" the first point is 5 / 32 = 0.15625 and 21 / 32 = 0.65625.
                    const long y = std::strtol(end + 1, &end, 10);
                    stroke.push_back({x * kUnit, y * kUnit});
                    p = end;
                    while (*p == ' ') ++p;
                }
                if (*p == '|') ++p;
            }
            strokesPerGlyph.push_back(count);
        }
        // Runs on across the glyphs, because points holds the strokes of all of them in table
        // order. The space takes none, '!' takes entries 0 and 1, and the next glyph starts at 2.
        // Pointers are taken only now that no list of points grows any more.
        size_t next = 0;
        for (int g = 0; g < 96; ++g) {
            std::vector<Stroke>& list = strokes.emplace_back();
            for (int s = 0; s < strokesPerGlyph[g]; ++s, ++next)
                list.push_back({static_cast<int32_t>(points[next].size()), points[next].data()});
        }
        // A separate pass, since each glyph needs the final address and size of its finished
        // stroke list.
        for (int g = 0; g < 96; ++g) {
            glyphs[g] = {std::strtol(kGlyphs[g], nullptr, 10) * kUnit,
                         static_cast<int32_t>(strokes[g].size()), strokes[g].data()};
            // The table begins at the space, code 32, so 'A' with code 65 is entry 33 and the last
            // entry is code 127. The slots below 32 stay null, and walk skips them.
            font.glyphs[32 + g] = &glyphs[g];
        }
    }
};

// Calls glyphAt(glyph, x, y) for each drawn glyph and lineEnd(width) after each line.
template <class GlyphAt, class LineEnd>
void walk(const String& text, const LineFont& font, GlyphAt&& glyphAt, LineEnd&& lineEnd) {
    float x = 0;
    // The first baseline lies one line height below the origin, and every newline moves it down by
    // one more.
    float y = -1;
    for (int32_t i = 0; i < text.length(); ++i) {
        const char16_t unit = text[i];
        // Characters beyond ASCII are dropped without an advance, so they leave no gap. The test
        // also keeps the index into the glyph table below 128.
        if (unit >= 128) continue;
        if (unit == u'\n') {
            lineEnd(x);
            x = 0;
            y -= 1;
            continue;
        }
        const Glyph* glyph = font.glyphs[unit];
        if (!glyph) continue;
        glyphAt(*glyph, x, y);
        x += glyph->advance;
    }
    // The last line has no newline to report it. A text ending in a newline therefore counts one
    // more line, of width 0.
    lineEnd(x);
}

}  // namespace

const LineFont& getFont() {
    // Built on the first call; the language makes other threads wait until it is complete. The
    // reference returned stays valid afterwards because the object is never replaced.
    static const BuiltFont built;
    return built.font;
}

// Calls drawLine once for each pair of neighbouring points, so a stroke of 5 points gives 4 lines
// and a stroke of one point would give none. The callback runs during the walk, in text order.
void drawText(const String& text, const LineFont& font, const Function<void(Vector2, Vector2)>& drawLine) {
    walk(
        text, font,
        [&](const Glyph& glyph, float x, float y) {
            for (int32_t s = 0; s < glyph.strokeCount; ++s) {
                const Stroke& stroke = glyph.strokes[s];
                for (int32_t k = 0; k + 1 < stroke.pointCount; ++k)
                    drawLine(Vector2{stroke.points[k].x + x, stroke.points[k].y + y},
                             Vector2{stroke.points[k + 1].x + x, stroke.points[k + 1].y + y});
            }
        },
        [](float) {});
}

// Returns the widest line as x and the lowest reach of the last line as y, which is negative. For
// "A" and "I" on two lines the advances are 20 and 10, so the result is 20 / 32 = 0.625 and -2 - 7
// / 32 = -2.21875. Widths are sums of advances, so trailing spaces count.
Vector2 getTextBounds(const String& text, const LineFont& font) {
    // walk reports one line even for an empty text, which would give a y of -1.21875.
    if (text.empty()) return {};
    float widest = 0;
    int32_t lines = 0;
    walk(
        text, font, [](const Glyph&, float, float) {},
        [&](float width) {
            widest = width > widest ? width : widest;
            ++lines;
        });
    return {widest, -float(lines) + font.descender};
}

}  // namespace Verrin::LineFontRenderer
