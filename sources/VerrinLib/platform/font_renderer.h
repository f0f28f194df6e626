// Text into pixels: FontRenderer shapes a line with HarfBuzz and rasterises it with FreeType in
// one of the three fonts the library carries, mixing colours in linear light; LineFontRenderer
// hands the segments of a built-in stroke font to a callback that draws them.
#pragma once

#include <cstdint>
#include <new>
#include <utility>

#include "sources/VerrinLib/common/flags.h"
#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/math/value_types.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

// Pixels row after row, the first row at the start of the block; an empty bitmap holds no
// block.
template <class T>
class BitmapImpl {
public:
    BitmapImpl() = default;
    BitmapImpl(int32_t width, int32_t height) {
        if (width <= 0 || height <= 0) return;
        m_count = int64_t(width) * height;
        m_data = static_cast<T*>(verrinMalloc(uint64_t(m_count) * sizeof(T), alignof(T)));
        for (int64_t i = 0; i < m_count; ++i) new (m_data + i) T();
        m_width = width;
        m_height = height;
    }
    BitmapImpl(const BitmapImpl& o) : BitmapImpl(o.m_width, o.m_height) {
        for (int64_t i = 0; i < m_count; ++i) m_data[i] = o.m_data[i];
    }
    BitmapImpl(BitmapImpl&& o) noexcept
        : m_data(std::exchange(o.m_data, nullptr)),
          m_count(std::exchange(o.m_count, 0)),
          m_width(std::exchange(o.m_width, 0)),
          m_height(std::exchange(o.m_height, 0)) {}
    BitmapImpl& operator=(BitmapImpl o) noexcept {
        std::swap(m_data, o.m_data);
        std::swap(m_count, o.m_count);
        std::swap(m_width, o.m_width);
        std::swap(m_height, o.m_height);
        return *this;
    }
    ~BitmapImpl() {
        if (m_data) Detail::verrinFreeNonNull(m_data);
    }

    T* data() { return m_data; }
    const T* data() const { return m_data; }
    int64_t count() const { return m_count; }
    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    bool empty() const { return m_count == 0; }
    T& at(int32_t x, int32_t y) { return m_data[x + int64_t(y) * m_width]; }
    const T& at(int32_t x, int32_t y) const { return m_data[x + int64_t(y) * m_width]; }

private:
    T* m_data = nullptr;
    int64_t m_count = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
};

enum class FontWeight : int32_t { Regular = 0, Light = 1, Bold = 2 };
// Off renders monochrome glyphs; every other value antialiases.
enum class FontAntialiasing : int32_t { Default = 0, Off = 1, On = 2 };
enum class FontRendererSetting : uint32_t {
    // The first row is the top of the text; without it the block is written upside down, for
    // bitmaps whose first row is the bottom line.
    TopRowFirst = 1,
    // Colours mixed as given, not in linear light.
    PlainMixing = 2,
};
using FontRendererSettings = Flags<FontRendererSetting>;

// One renderer must not be used by two threads at once; separate renderers are independent.
class VERRIN_API FontRenderer {
public:
    // Without a background colour the background is black with opacity 0. Throws FreeType's
    // error text when the font cannot be loaded at that size.
    explicit FontRenderer(int32_t pointSize = 10, FontWeight weight = FontWeight::Regular,
                          const Rgb& textColor = Rgb{1, 1, 1, 1}, const Optional<Rgb>& background = {});
    ~FontRenderer();
    FontRenderer(const FontRenderer&) = delete;
    FontRenderer& operator=(const FontRenderer&) = delete;

    // Throws FreeType's error text (a weight outside the three fonts included); the previous
    // face and size then stay in use.
    void setFont(int32_t pointSize, FontWeight weight);
    void setPointSize(int32_t pointSize);
    void setFontWeight(FontWeight weight);
    void setTextColor(const Rgb& color);
    void setBackgroundColor(const Rgb& color, float opacity);
    void setAntialiasing(FontAntialiasing mode);

    int32_t getPointSize() const;
    FontWeight getFontWeight() const;
    FontAntialiasing getAntialiasing() const;
    Rgb getTextColor() const;
    Rgb getBackgroundColor() const;
    float getBackgroundOpacity() const;

    // Width and height of the text block; (0, 0) for an empty text.
    Pixel getTextExtent(const String& text);

    // T is float, RgbBytes or Rgb. The block with padding on the background; empty when the text
    // block has no width or height.
    template <class T>
    BitmapImpl<T> renderBitmap(const String& text, Pixel padding = {}, FontRendererSettings settings = {});
    // A bitmap of the size covered with copies of the padded block, each row of copies shifted
    // by half a block like bricks.
    template <class T>
    BitmapImpl<T> renderTiledBitmap(const String& text, Pixel size, Pixel padding = {},
                                    FontRendererSettings settings = {});
    // The padded block with its top-left corner at position; only the pixels it overlaps change.
    template <class T>
    void renderToBitmap(BitmapImpl<T>& target, const String& text, Pixel position, Pixel padding = {},
                        FontRendererSettings settings = {});

private:
    struct State;
    State* m_state;
};

namespace Detail {
// The renderer's colour conversions, about x^2.2 and x^(1/2.2) per channel (0 stays 0).
VERRIN_API Rgb fontColorToLinear(const Rgb& color);
VERRIN_API Rgb fontColorToDisplay(const Rgb& color);
}  // namespace Detail

namespace LineFontRenderer {

// Units are line heights, the baseline at 0 and y growing upwards.
struct Stroke {
    int32_t pointCount;
    const Vector2* points;
};
struct Glyph {
    float advance;
    int32_t strokeCount;
    const Stroke* strokes;
};
struct LineFont {
    float descender;           // the lowest point below the baseline
    const Glyph* glyphs[128];  // by character code; null where there is none
};

VERRIN_API const LineFont& getFont();
// drawLine(from, to) for every segment of every stroke of every glyph, in order; each line
// starts at x 0, the first baseline one line height below the top (y -1).
VERRIN_API void drawText(const String& text, const LineFont& font,
                         const Function<void(Vector2, Vector2)>& drawLine);
// (widest line, lowest point); (0, 0) for an empty text.
VERRIN_API Vector2 getTextBounds(const String& text, const LineFont& font);

}  // namespace LineFontRenderer

}  // namespace Verrin
