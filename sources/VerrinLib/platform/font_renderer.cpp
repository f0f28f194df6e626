/*
 * Turns text into a coverage mask and mixes the text colour through it into float, byte or
 * four-float pixels. HarfBuzz shapes the text into glyph ids and advances, these are measured to
 * size the block, and FreeType then draws them into it. The render methods read each destination
 * pixel into four SSE lanes, convert it to linear light unless plain mixing is set, mix by
 * coverage, convert back and store. Measuring and drawing share one face and its single glyph
 * slot, so each load replaces the glyph before it.
 */
#include "sources/VerrinLib/platform/font_renderer.h"

#include <emmintrin.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <vector>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/platform/windows/win_utils.h"

namespace Verrin {

// Data pointer, pixel count, width, height.
static_assert(sizeof(BitmapImpl<float>) == 24 && sizeof(BitmapImpl<Rgb>) == 24);

namespace {

// FreeType's own texts: this build of the library may leave FT_Error_String without them.
struct FreeTypeErrorText {
    int code;
    const char* text;
};
#undef FTERRORS_H_
// The FreeType error header is expanded a second time with these macros, each entry becoming one
// row of code and text; that is why its include guard is undefined first.
#define FT_ERRORDEF(e, v, s) {v, s},
#define FT_ERROR_START_LIST
#define FT_ERROR_END_LIST
// The row with a null text ends the search in throwFreeTypeError.
const FreeTypeErrorText kFreeTypeErrors[] = {
#include FT_ERRORS_H
    {0, nullptr}};

[[noreturn]] void throwFreeTypeError(FT_Error error) {
    const char* text = FT_Error_String(error);
    for (int i = 0; !text && kFreeTypeErrors[i].text; ++i)
        if (kFreeTypeErrors[i].code == error) text = kFreeTypeErrors[i].text;
    // A code found in neither source gives an exception with an empty text.
    throw Exception(text ? String::fromUtf8(text, '?') : String());
}

// The three embedded fonts, by weight; empty for any other weight.
ArrayView<const uint8_t> fontFile(FontWeight weight) {
    // Indexed by the value of FontWeight, so the order must follow the enum: Regular 0, Light 1,
    // Bold 2.
    static const char16_t* const kNames[] = {u"OpenSans-Regular.ttf", u"OpenSans-Light.ttf",
                                             u"OpenSans-Bold.ttf"};
    const int index = static_cast<int>(weight);
    // The empty view goes on to FT_New_Memory_Face in setFont, whose error becomes the exception
    // for an unknown weight.
    if (index < 0 || index > 2) return {};
    const WinApi::ModuleHandle library = WinApi::getModuleHandle(reinterpret_cast<const void*>(&fontFile));
    Optional<ArrayView<const uint8_t>> data = WinApi::getFileResourceData(library, String(kNames[index]));
    return data.hasValue() ? data.value() : ArrayView<const uint8_t>();
}

// 26.6 fixed point to whole pixels.
int64_t floor64(int64_t v) { return v >> 6; }
// Negating, flooring and negating back rounds up: 65 gives 2, 64 gives 1 and -65 gives -1. Relies
// on >> keeping the sign.
int64_t ceil64(int64_t v) { return -((-v) >> 6); }

__m128 floatBits(uint32_t bits) { return _mm_castsi128_ps(_mm_set1_epi32(static_cast<int32_t>(bits))); }

// The bits of t read as an integer, scaled, rounded (to nearest, ties to even) and read back
// as a float: a power of the input without a call to pow.
__m128 scaledBits(__m128 t, __m128 factor) {
    return _mm_castsi128_ps(_mm_cvtps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(_mm_castps_si128(t)), factor)));
}

// Zero (and what is not above it) stays zero.
__m128 keepPositive(__m128 x, __m128 value) { return _mm_and_ps(_mm_cmpgt_ps(x, _mm_setzero_ps()), value); }

// About x^2.2, per lane.
__m128 toLinear(__m128 x) {
    const __m128 one = _mm_set1_ps(1.0f);
    // y is close to a constant times x^0.8. Only powers of y that square roots and divisions can
    // reach are needed after this.
    const __m128 y = scaledBits(_mm_mul_ps(floatBits(0x505574CA), x), floatBits(0x3F4CCCCD));
    const __m128 r = _mm_div_ps(one, _mm_sqrt_ps(y));
    const __m128 x2 = _mm_mul_ps(x, x);
    const __m128 x3 = _mm_mul_ps(x2, x);
    // Both terms are near multiples of x^2.2: x^3 / y and x^2 times the fourth root of y. An error
    // in y moves them in opposite directions, so part of it cancels in the sum.
    const __m128 sum = _mm_add_ps(_mm_mul_ps(x3, _mm_mul_ps(r, r)), _mm_div_ps(x2, _mm_sqrt_ps(r)));
    // For x = 0, r is infinite and the sum is not a number; the mask turns that lane into 0.
    return keepPositive(x, _mm_mul_ps(floatBits(0x3F1B3162), sum));
}

// About x^(1/2.2), per lane.
__m128 toDisplay(__m128 x) {
    const __m128 one = _mm_set1_ps(1.0f);
    // Here y is close to a constant times x^(8/11).
    const __m128 y = scaledBits(_mm_mul_ps(floatBits(0x562F2B62), x), floatBits(0x3F3A2E8C));
    const __m128 rootY = _mm_sqrt_ps(y);
    const __m128 eighthRootY = _mm_sqrt_ps(_mm_sqrt_ps(rootY));
    const __m128 inverseFourthRootY = _mm_div_ps(one, _mm_sqrt_ps(rootY));
    // Both terms are near multiples of x^(20/11): x y^(9/8) and x^2 y^(-1/4), again with opposite
    // errors. The fourth root taken at the end brings this to x^(5/11), which is x^(1/2.2).
    const __m128 sum = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(x, y), eighthRootY),
                                  _mm_mul_ps(_mm_mul_ps(x, x), inverseFourthRootY));
    const __m128 z = _mm_mul_ps(floatBits(0x3F1F5B71), sum);
    return keepPositive(x, _mm_div_ps(one, _mm_sqrt_ps(_mm_div_ps(one, _mm_sqrt_ps(z)))));
}

// _mm_set_ps takes the highest lane first, so x lands in lane 0, where rgbOf expects it.
__m128 lanesOf(const Rgb& c) { return _mm_set_ps(c.w, c.z, c.y, c.x); }
Rgb rgbOf(__m128 v) {
    Rgb c;
    // Writes x, y, z and w in one go, so Rgb must remain four adjacent floats aligned to 16 bytes.
    _mm_store_ps(&c.x, v);
    return c;
}

// How each pixel type is read as colour and stored from it.
__m128 lanes(float p) { return _mm_set_ps(0, p, p, p); }
__m128 lanes(const RgbBytes& p) {
    return _mm_mul_ps(_mm_set_ps(0, p.b, p.g, p.r), _mm_set1_ps(1.0f / 255.0f));
}
__m128 lanes(const Rgb& p) { return lanesOf(p); }

// A single-channel pixel takes the mean of the three colours: pure red text at full coverage gives
// about 0.33.
void store(__m128 v, float& p) {
    const Rgb c = rgbOf(v);
    p = (c.x + c.y + c.z) * (1.0f / 3.0f);
}
void store(__m128 v, RgbBytes& p) {
    // Without the clamp the cast to a byte would wrap: 1.2 would become 306 and be stored as 50.
    const __m128 clamped = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
    alignas(16) int32_t bytes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes),
                    _mm_cvtps_epi32(_mm_mul_ps(clamped, _mm_set1_ps(255.0f))));
    p = RgbBytes{static_cast<uint8_t>(bytes[0]), static_cast<uint8_t>(bytes[1]),
                 static_cast<uint8_t>(bytes[2])};
}
// Nothing is clamped, and the w lane is mixed and stored like the colours.
void store(__m128 v, Rgb& p) { p = rgbOf(v); }

struct ShapedGlyph {
    uint32_t id;
    int32_t advance;  // 26.6
};

// Coverage of the padded text block, first row at the top.
struct Coverage {
    // Values run from 0 to 1, row after row; empty, with both sizes 0, when there is nothing to
    // draw.
    std::vector<float> values;
    int32_t width = 0;
    int32_t height = 0;
    // No bounds check: callers keep column and row inside the block.
    float at(int32_t column, int32_t row) const { return values[column + size_t(row) * size_t(width)]; }
};

// The colour conversions of one call, the identity with plain mixing.
struct Mixing {
    bool plain;
    // The text colour already converted for this call, so that over need not convert it for each
    // pixel.
    __m128 linearText;
    __m128 linear(__m128 v) const { return plain ? v : toLinear(v); }
    __m128 display(__m128 v) const { return plain ? v : toDisplay(v); }
    // (1 - c) under + c text, back to display.
    __m128 over(__m128 linearUnder, float c) const {
        // With c = 0.25 the result is three quarters of what lies under and one quarter text.
        // Outside plain mixing even c = 0 passes through the display approximation, so an
        // uncovered pixel may change slightly.
        const __m128 cover = _mm_set1_ps(c);
        return display(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_set1_ps(1.0f), cover), linearUnder),
                                  _mm_mul_ps(cover, linearText)));
    }
};

}  // namespace

struct FontRenderer::State : Object {
    // The size set on the present face; 0 after a new face is opened, until setFont gives it one.
    int32_t pointSize = 0;
    FontWeight weight = FontWeight::Regular;
    FontAntialiasing antialiasing = FontAntialiasing::Default;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    Rgb textColor{1, 1, 1, 1};
    Rgb background{0, 0, 0, 0};  // the opacity in w

    Mixing mixing(FontRendererSettings settings) const {
        const bool plain = settings.has(FontRendererSetting::PlainMixing);
        return Mixing{plain, plain ? lanesOf(textColor) : toLinear(lanesOf(textColor))};
    }

    int32_t loadFlags() const {
        // Measuring and drawing must both use these flags: other hinting could change the deltas
        // read by advanceOf, and the drawn line would no longer fit the measured width.
        return antialiasing == FontAntialiasing::Off ? FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME
                                                     : FT_LOAD_TARGET_LIGHT;
    }

    // Nothing for an empty text. Buffer and font live for one call only.
    std::vector<ShapedGlyph> shape(const String& text) const {
        std::vector<ShapedGlyph> glyphs;
        if (text.empty()) return glyphs;
        hb_buffer_t* buffer = hb_buffer_create();
        hb_buffer_set_content_type(buffer, HB_BUFFER_CONTENT_TYPE_UNICODE);
        hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
        hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.text()), text.length(), 0,
                            text.length());
        // hb-ft takes its scale from the face when the font is made, so a font kept across setFont
        // would shape at the old size. It holds a reference to the face until it is destroyed.
        hb_font_t* font = hb_ft_font_create_referenced(face);
        hb_shape(font, buffer, nullptr, 0);
        hb_buffer_normalize_glyphs(buffer);
        unsigned count = 0;
        const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, nullptr);
        glyphs.reserve(count);
        // After shaping, codepoint holds a glyph index in the face and no longer a character.
        for (unsigned i = 0; i < count; ++i) glyphs.push_back({infos[i].codepoint, positions[i].x_advance});
        // infos and positions point into the buffer, so they are copied out before it is
        // destroyed.
        hb_font_destroy(font);
        hb_buffer_destroy(buffer);
        return glyphs;
    }

    // Call only right after FT_Load_Glyph for the same glyph, since the deltas come from the
    // face's slot. They correct the advance for edges moved by hinting: 640 with deltas 3 and -2
    // gives 645.
    int64_t advanceOf(const ShapedGlyph& glyph) const {
        return int64_t(glyph.advance) + face->glyph->lsb_delta - face->glyph->rsb_delta;
    }

    // A face without a size gives 0 here and below, which makes the block's height 0 and the
    // rendering empty.
    int64_t ascender() const { return face->size ? face->size->metrics.ascender : 0; }
    int64_t descender() const { return face->size ? face->size->metrics.descender : 0; }

    Pixel extent(const std::vector<ShapedGlyph>& glyphs) const {
        if (glyphs.empty()) return {};
        int64_t pen = 0;
        for (const ShapedGlyph& glyph : glyphs) {
            // Loaded without rendering, only to fill the slot that advanceOf reads.
            FT_Load_Glyph(face, glyph.id, loadFlags());
            pen += advanceOf(glyph);
        }
        const int64_t width = ceil64(pen);
        // The descender is negative below the baseline, so subtracting it adds height: 700 and
        // -200 round to 11 and -4, giving 15 rows. Each side is rounded outwards on its own so
        // that the baseline falls on a whole row.
        const int64_t height = ceil64(ascender()) - floor64(descender());
        return {static_cast<int32_t>(width > 0 ? width : 0), static_cast<int32_t>(height > 0 ? height : 0)};
    }

    // Empty when the text block has no width or height, or the padding swallows it.
    Coverage rasterise(const String& text, Pixel padding) const {
        Coverage coverage;
        const std::vector<ShapedGlyph> glyphs = shape(text);
        const Pixel block = extent(glyphs);
        if (block.x <= 0 || block.y <= 0) return coverage;
        // The padding counts on both sides and may be negative; 64 bits keep the sum from
        // overflowing before the check.
        const int64_t width = int64_t(block.x) + 2 * int64_t(padding.x);
        const int64_t height = int64_t(block.y) + 2 * int64_t(padding.y);
        // A padding that swallows the block, or one no bitmap's 32-bit size can hold.
        if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return coverage;
        coverage.width = static_cast<int32_t>(width);
        coverage.height = static_cast<int32_t>(height);
        coverage.values.assign(size_t(width) * size_t(height), 0.0f);

        int64_t penX = int64_t(padding.x) * 64;
        // The baseline is a whole row: an ascender of 11 rows with padding 2 gives row 13. The
        // vertical part of delta below is therefore 0.
        const int64_t penY = (ceil64(ascender()) + padding.y) * 64;
        const bool antialiased = antialiasing != FontAntialiasing::Off;
        for (const ShapedGlyph& glyph : glyphs) {
            if (antialiased) {
                // Positioned to 1/64 pixel; the whole pixels go into the copy below.
                FT_Vector delta{static_cast<FT_Pos>(penX % 64), static_cast<FT_Pos>(penY % 64)};
                // The transform stays on the face and acts on the loads that follow, so it has to
                // be set before this glyph is loaded.
                FT_Set_Transform(face, nullptr, &delta);
            }
            FT_Load_Glyph(face, glyph.id, loadFlags() | FT_LOAD_RENDER);
            // A penX of 645 is 10 pixels and 5/64: delta has already moved the outline by the
            // 5/64, and the bitmap goes to column 10. Without antialiasing the fraction is dropped
            // and glyphs sit on whole pixels.
            copyGlyph(coverage, (penX >> 6), (penY >> 6));
            penX += advanceOf(glyph);
        }
        // Otherwise the last glyph's shift would still act on the loads of the next call.
        FT_Set_Transform(face, nullptr, nullptr);
        return coverage;
    }

    void copyGlyph(Coverage& coverage, int64_t penX, int64_t penY) const {
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        const bool grey = bitmap.pixel_mode == FT_PIXEL_MODE_GRAY;
        // A glyph without ink, such as a space, may have no buffer; it draws nothing, but the
        // caller still advances the pen.
        if (!bitmap.buffer || (!grey && bitmap.pixel_mode != FT_PIXEL_MODE_MONO)) return;
        for (unsigned r = 0; r < bitmap.rows; ++r) {
            // bitmap_top counts upwards from the baseline to the bitmap's first row: baseline 13
            // and top 9 start at row 4.
            const int64_t row = penY - slot->bitmap_top + r;
            // Glyphs may reach beyond the block, above all with negative padding. Rows and columns
            // ascend, so those before the block are skipped and the first one past it ends the
            // loop.
            if (row < 0) continue;
            if (row >= coverage.height) break;
            // The pitch is signed, hence the signed 64-bit product.
            const uint8_t* source = bitmap.buffer + int64_t(r) * bitmap.pitch;
            float* target = coverage.values.data() + size_t(row) * size_t(coverage.width);
            for (unsigned c = 0; c < bitmap.width; ++c) {
                const int64_t column = penX + slot->bitmap_left + c;
                if (column < 0) continue;
                if (column >= coverage.width) break;
                if (grey) {
                    const float m = source[c] * (1.0f / 255.0f);
                    // Overlapping glyphs combine without passing 1: 0.5 over 0.5 gives 0.75, where
                    // a plain sum could exceed full coverage.
                    target[column] = (1.0f - m) * target[column] + m;
                } else if (source[c >> 3] & (0x80 >> (c & 7))) {
                    // Monochrome rows pack eight pixels to a byte, highest bit first: column 10
                    // tests byte 1 with mask 0x20.
                    target[column] = 1.0f;
                }
            }
        }
    }
};

namespace {

template <class T>
void fillBackground(BitmapImpl<T>& bitmap, const Rgb& background) {
    T value;
    // The background is converted to the pixel type once and then copied; a float bitmap gets the
    // mean of its three colours.
    store(lanesOf(background), value);
    for (int64_t i = 0; i < bitmap.count(); ++i) bitmap.data()[i] = value;
}

}  // namespace

FontRenderer::FontRenderer(int32_t pointSize, FontWeight weight, const Rgb& textColor,
                           const Optional<Rgb>& background)
    : m_state(new State) {
    const FT_Error error = FT_Init_FreeType(&m_state->library);
    if (error) {
        // The destructor does not run when the constructor throws, so each failing path releases
        // what it has acquired.
        delete m_state;
        throwFreeTypeError(error);
    }
    try {
        setFont(pointSize, weight);
    } catch (...) {
        // Closing the library also closes a face that setFont may have left open in it.
        FT_Done_FreeType(m_state->library);
        delete m_state;
        throw;
    }
    setTextColor(textColor);
    if (background.hasValue()) setBackgroundColor(background.value(), 1.0f);
}

FontRenderer::~FontRenderer() {
    // The face belongs to the library and must be closed first; afterwards the pointer would refer
    // to freed memory.
    if (m_state->face) FT_Done_Face(m_state->face);
    FT_Done_FreeType(m_state->library);
    delete m_state;
}

void FontRenderer::setFont(int32_t pointSize, FontWeight weight) {
    State& s = *m_state;
    if (!s.face || weight != s.weight) {
        // FreeType does not copy these bytes but reads them as long as the face is open, so they
        // must outlive it.
        const ArrayView<const uint8_t> file = fontFile(weight);
        FT_Face face = nullptr;
        const FT_Error error =
            FT_New_Memory_Face(s.library, file.data(), static_cast<FT_Long>(file.size()), 0, &face);
        // Thrown before the state is touched: when the new face cannot be opened, the old face,
        // weight and size stay in use.
        if (error) throwFreeTypeError(error);
        if (s.face) FT_Done_Face(s.face);
        s.face = face;
        s.weight = weight;
        // The new face has no size yet; 0 makes the test below set one even if the requested size
        // equals the old one.
        s.pointSize = 0;
    }
    if (pointSize != s.pointSize) {
        // The size is in 1/64 points at 96 dots per inch, and the width 0 means the same as the
        // height: 12 points are passed as 768 and give 16 pixels.
        const FT_Error error = FT_Set_Char_Size(s.face, 0, FT_F26Dot6(pointSize) * 64, 96, 96);
        if (error) throwFreeTypeError(error);
        s.pointSize = pointSize;
    }
}

void FontRenderer::setPointSize(int32_t pointSize) { setFont(pointSize, m_state->weight); }
void FontRenderer::setFontWeight(FontWeight weight) { setFont(m_state->pointSize, weight); }
void FontRenderer::setTextColor(const Rgb& color) {
    // The caller's w is ignored, as text is opaque wherever it has full coverage.
    m_state->textColor = Rgb{color.x, color.y, color.z, 1.0f};
}
void FontRenderer::setBackgroundColor(const Rgb& color, float opacity) {
    // The opacity argument takes the place of the colour's own w.
    m_state->background = Rgb{color.x, color.y, color.z, opacity};
}
void FontRenderer::setAntialiasing(FontAntialiasing mode) { m_state->antialiasing = mode; }

int32_t FontRenderer::getPointSize() const { return m_state->pointSize; }
FontWeight FontRenderer::getFontWeight() const { return m_state->weight; }
FontAntialiasing FontRenderer::getAntialiasing() const { return m_state->antialiasing; }
Rgb FontRenderer::getTextColor() const { return m_state->textColor; }
Rgb FontRenderer::getBackgroundColor() const { return m_state->background; }
float FontRenderer::getBackgroundOpacity() const { return m_state->background.w; }

Pixel FontRenderer::getTextExtent(const String& text) { return m_state->extent(m_state->shape(text)); }

template <class T>
BitmapImpl<T> FontRenderer::renderBitmap(const String& text, Pixel padding, FontRendererSettings settings) {
    const Coverage coverage = m_state->rasterise(text, padding);
    BitmapImpl<T> bitmap(coverage.width, coverage.height);
    // Happens when the coverage is empty, whose sizes are both 0.
    if (bitmap.empty()) return bitmap;
    fillBackground(bitmap, m_state->background);
    const bool topFirst = settings.has(FontRendererSetting::TopRowFirst);
    const Mixing mixing = m_state->mixing(settings);
    for (int32_t i = 0; i < bitmap.height(); ++i) {
        // Coverage has its top row first, so the default order reads it backwards: with 15 rows,
        // bitmap row 0 takes coverage row 14.
        const int32_t row = topFirst ? i : bitmap.height() - 1 - i;
        for (int32_t j = 0; j < bitmap.width(); ++j) {
            T& pixel = bitmap.at(j, i);
            store(mixing.over(mixing.linear(lanes(pixel)), coverage.at(j, row)), pixel);
        }
    }
    return bitmap;
}

template <class T>
BitmapImpl<T> FontRenderer::renderTiledBitmap(const String& text, Pixel size, Pixel padding,
                                              FontRendererSettings settings) {
    BitmapImpl<T> bitmap(size.x, size.y);
    if (bitmap.empty()) return bitmap;
    fillBackground(bitmap, m_state->background);
    const Coverage coverage = m_state->rasterise(text, padding);
    // The bitmap keeps the requested size and shows the plain background; leaving here also avoids
    // dividing by a zero height or width below.
    if (coverage.values.empty()) return bitmap;
    const bool topFirst = settings.has(FontRendererSetting::TopRowFirst);
    const Mixing mixing = m_state->mixing(settings);
    for (int32_t i = 0; i < bitmap.height(); ++i) {
        const int32_t s = topFirst ? i : bitmap.height() - 1 - i;
        // With blocks 15 rows high, row 35 lies in copy row 2 at block row 5.
        const int32_t copyRow = s / coverage.height;
        const int32_t row = s % coverage.height;
        // Each row of copies is shifted by half a block, like bricks.
        const int64_t shift = int64_t(coverage.width) * copyRow / 2;
        for (int32_t j = 0; j < bitmap.width(); ++j) {
            T& pixel = bitmap.at(j, i);
            // With a block 41 wide, copy row 1 is shifted by 20, so j = 30 reads column 9; copy
            // row 2 is shifted by a full 41 and lines up with row 0 again.
            const int32_t column = static_cast<int32_t>((j + shift) % coverage.width);
            store(mixing.over(mixing.linear(lanes(pixel)), coverage.at(column, row)), pixel);
        }
    }
    return bitmap;
}

template <class T>
void FontRenderer::renderToBitmap(BitmapImpl<T>& target, const String& text, Pixel position, Pixel padding,
                                  FontRendererSettings settings) {
    const Coverage coverage = m_state->rasterise(text, padding);
    if (coverage.values.empty()) return;
    const bool topFirst = settings.has(FontRendererSetting::TopRowFirst);
    const Mixing mixing = m_state->mixing(settings);
    const float opacity = m_state->background.w;
    // Computed once, as it is the same for each pixel. The target shows through by 1 - opacity:
    // opacity 0.25 over a linear 0.8 with background 0.2 gives 0.65 before the text is mixed in.
    const __m128 background = _mm_mul_ps(_mm_set1_ps(opacity), mixing.linear(lanesOf(m_state->background)));
    const __m128 keep = _mm_set1_ps(1.0f - opacity);
    // Only the overlap changes; in 64 bits, so far-off positions cannot wrap round.
    const int64_t top = position.y > 0 ? position.y : 0;
    const int64_t left = position.x > 0 ? position.x : 0;
    // At position.y -5 a block of 15 rows ends at row 10, and its first five rows are cut off. A
    // block wholly outside the target gives an end not above the start, and the loops do not run.
    const int64_t bottom = std::min<int64_t>(int64_t(position.y) + coverage.height, target.height());
    const int64_t right = std::min<int64_t>(int64_t(position.x) + coverage.width, target.width());
    for (int64_t i = top; i < bottom; ++i) {
        const int64_t inBlock = i - position.y;
        // Only the block is flipped, not its place: position.y counts the target's rows from its
        // first one in both orders.
        const int32_t row = static_cast<int32_t>(topFirst ? inBlock : coverage.height - 1 - inBlock);
        for (int64_t j = left; j < right; ++j) {
            T& pixel = target.at(static_cast<int32_t>(j), static_cast<int32_t>(i));
            const __m128 under = _mm_add_ps(_mm_mul_ps(keep, mixing.linear(lanes(pixel))), background);
            store(mixing.over(under, coverage.at(static_cast<int32_t>(j - position.x), row)), pixel);
        }
    }
}

// The template bodies are visible only here, so callers link against these instantiations. Another
// pixel type needs its own lanes and store overloads as well as a line below.
#define VERRIN_FONT_RENDERER_PIXEL(T)                                                                     \
    template VERRIN_API BitmapImpl<T> FontRenderer::renderBitmap<T>(const String&, Pixel,                 \
                                                                    FontRendererSettings);                \
    template VERRIN_API BitmapImpl<T> FontRenderer::renderTiledBitmap<T>(const String&, Pixel, Pixel,     \
                                                                         FontRendererSettings);           \
    template VERRIN_API void FontRenderer::renderToBitmap<T>(BitmapImpl<T>&, const String&, Pixel, Pixel, \
                                                             FontRendererSettings);
VERRIN_FONT_RENDERER_PIXEL(float)
VERRIN_FONT_RENDERER_PIXEL(RgbBytes)
VERRIN_FONT_RENDERER_PIXEL(Rgb)
#undef VERRIN_FONT_RENDERER_PIXEL

namespace Detail {

// All four lanes are converted, w included, just as in the mixing above.
Rgb fontColorToLinear(const Rgb& c) { return rgbOf(toLinear(lanesOf(c))); }
Rgb fontColorToDisplay(const Rgb& c) { return rgbOf(toDisplay(lanesOf(c))); }

}  // namespace Detail

}  // namespace Verrin
