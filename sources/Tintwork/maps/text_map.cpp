/*
 * Renders a text once into a bitmap and answers each evaluation by mapping an image-plane position
 * to one pixel of it. prepareForRendering reads the parameters and stores an Impl in m_impl;
 * colorAt, behind the colour and mono evaluations, dereferences that record without a check, so
 * preparation has to come first. fillBitmap prepares on demand and shares tileLookup with colorAt,
 * so both tile alike. An empty bitmap stands for nothing to draw and yields the background.
 */
#include "sources/Tintwork/maps/text_map.h"

#include <cmath>

#include "sources/Tintwork/entity_registration.h"
#include "sources/Tintwork/float_to_int.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/VerrinLib/model/generic_data_object.h"

namespace Verrin {

namespace {

const EntityRegistration<TextMap> s_textMapClass;

constexpr float kOneNinth = 0.11111112f;
// The largest float below 1.
constexpr float kBelowOne = 0.99999994f;

// The fraction of t in [0, kBelowOne]; 0 where t has none (an infinity).
float tileFraction(float t) noexcept {
    // For a tiny negative t such as -1e-30 the difference rounds to 1, which fmin pulls back below
    // 1; an infinity gives NaN, which fails the comparison and becomes 0.
    const float f = t - std::floor(t);
    return f >= 0 ? std::fmin(f, kBelowOne) : 0.0f;
}

// trunc(f * n) held inside [0, n - 1]: at large n the product may round up to n.
int32_t indexIn(float f, int32_t n) noexcept {
    const int32_t i = saturatingFloatToInt(f * float(n));
    return i < 0 ? 0 : i >= n ? n - 1 : i;
}

}  // namespace

KESTRIX_ENTITY_CLASS(TextMap, s_textMapClass)

TextMap::Data::Data() {
    registerProperty(text, u"text", String(u"TextMap"));
    registerProperty(textColor, u"textColor", Rgb{1, 1, 1, 0});
    registerProperty(backgroundColor, u"backgroundColor", Rgb{});
    registerProperty(fontSize, u"fontSize", int32_t{12});
}

TextMap::TextMap() = default;
TextMap::~TextMap() = default;

void TextMap::prepareForRendering() const {
    const GenericDataObject& data = *getData();
    auto impl = std::make_unique<Impl>();
    // Stored ahead of the checks below, because a record with an empty bitmap still needs its
    // background.
    impl->background = readProperty<Rgb>(data, u"backgroundColor");
    const String text = readProperty<String>(data, u"text");
    const int32_t fontSize = readProperty<int32_t>(data, u"fontSize");
    // The range check comes before the multiplication by 3, so that product is at most 3000 and
    // cannot overflow.
    if (!text.empty() && fontSize >= 1 && fontSize <= kMaxFontSize) {
        FontRenderer renderer(fontSize * 3, FontWeight::Regular, Rgb{1, 1, 1, 0}, nullOptional);
        renderer.setBackgroundColor(impl->background, 1.0f);
        renderer.setTextColor(readProperty<Rgb>(data, u"textColor"));
        // The block's size before any pixel is allocated: a long text at a large size stays empty.
        const Pixel block = renderer.getTextExtent(text);
        // The margin counts twice per axis, and the 64-bit factors keep the product from wrapping.
        const int64_t pixels =
            (int64_t(block.x) + 2 * int64_t(kMargin.x)) * (int64_t(block.y) + 2 * int64_t(kMargin.y));
        if (pixels <= kMaxBitmapPixels)
            impl->bitmap = renderer.renderBitmap<Rgb>(text, kMargin, FontRendererSetting::PlainMixing);
    }
    m_impl = std::move(impl);
}

Rgb TextMap::tileLookup(const Impl& impl, float px, float py) noexcept {
    const int32_t width = impl.bitmap.width(), height = impl.bitmap.height();
    const float w = float(width), h = float(height);
    if (w * h == 0) return impl.background;
    const float y = py + 0.5f;
    // Each band of tiles, one tile high, starts its columns a third of a tile further on.
    const int32_t band = saturatingFloatToInt((3 / h) * y);
    // For a 300 x 60 bitmap at (0, 19.5), y is 20 and band is 1, so xs is (33.33 + 0.5) / 100 =
    // 0.338, which is column 101, while ys is 1, whose fraction 0 is row 0.
    const float xs = (float(band) * w * kOneNinth + (px + 0.5f)) / (w * kOneThird);
    const float ys = y / (h * kOneThird);
    return impl.bitmap.at(indexIn(tileFraction(xs), width), indexIn(tileFraction(ys), height));
}

Rgb TextMap::colorAt(const IShadeContext& context) const {
    Optional<PrecisePos> point;
    if (context.getHitKind() == HitKind::Environment) {
        // No surface: the point one unit along the ray.
        const Ray ray = context.getRay();
        point = PrecisePos{ray.origin.x + ray.direction.x, ray.origin.y + ray.direction.y,
                           ray.origin.z + ray.direction.z};
    }
    const Vector2 image = context.unprojectPoint(point, UnprojectPoint::ImagePlane);
    // tileLookup would turn an infinity into some pixel of the bitmap, so the background has to be
    // chosen here.
    if (!std::isfinite(image.x) || !std::isfinite(image.y)) return m_impl->background;
    return tileLookup(*m_impl, image.x, image.y);
}

RgbAlpha TextMap::evalColorImpl(const IShadeContext& context, MapCache*) const {
    const Rgb c = colorAt(context);
    return RgbAlpha{c.x, c.y, c.z, 1};
}
MonoAlpha TextMap::evalMonoImpl(const IShadeContext& context, MapCache*) const {
    const Rgb c = colorAt(context);
    return MonoAlpha{monoOf(c), 1};
}
Dir TextMap::evalBumpImpl(const IShadeContext&, MapCache*) const { return Dir{}; }

BitmapImpl<Rgb> TextMap::fillBitmap(Pixel size) const {
    if (!isPrepared()) callPrepareForRendering();
    const int64_t pixels = int64_t(size.x) * int64_t(size.y);
    // Both sides are checked as well as the product, since -3 x -5 would otherwise pass as 15
    // pixels.
    if (size.x < 1 || size.y < 1 || pixels > kMaxFillPixels) return {};
    BitmapImpl<Rgb> result(size.x, size.y);
    for (int32_t i = 0; i < size.y; ++i)
        for (int32_t j = 0; j < size.x; ++j) result.at(j, i) = tileLookup(*m_impl, float(j), float(i));
    return result;
}

}  // namespace Verrin
