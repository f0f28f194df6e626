#include "sources/Tintwork/maps/checker_map.h"

#include <cmath>

#include "sources/Tintwork/entity_registration.h"
#include "sources/Tintwork/maps/internal/map_data.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/VerrinLib/model/generic_data_object.h"

namespace Verrin {

namespace {

const EntityRegistration<CheckerMap> s_checkerMapClass;

// Outside the band [kLow, kHigh] one input alone is the result, and only it is evaluated.
constexpr float kLow = 1e-6f, kHigh = 0.999999f;

// Whether floor(2x) is odd, without converting a large or NaN coordinate to an integer.
bool oddHalf(float x) noexcept { return std::floor(2.0f * x) - 2.0f * std::floor(x) == 1.0f; }

// A triangle wave of period 1, falling on [0, 0.5) and rising on [0.5, 1): its slope, negated,
// is the square wave +1 on [0, 0.5), -1 on [0.5, 1).
float triangle(float x) noexcept { return std::fabs(x - std::floor(x) - 0.5f); }

// The mean of that square wave over [x - a/2, x + a/2]. A window inside one half period has that
// half's value: the difference of the waves would cancel to 0 there when the window is narrower
// than the coordinate's float step (a tiny width, or a large coordinate), an even mix instead.
float boxFiltered(float x, float a) noexcept {
    const float h = 0.5f * a;
    const float low = x - h, high = x + h;
    if (std::floor(2.0f * low) == std::floor(2.0f * high)) return oddHalf(low) ? -1.0f : 1.0f;
    return (triangle(low) - triangle(high)) / a;
}

// color1 where w is (about) 0, color2 where it is (about) 1, else both, color2 first.
template <class F1, class F2>
auto blended(float w, F1&& color1, F2&& color2) {
    if (!(w >= kLow)) return color1();
    if (w > kHigh) return color2();
    const auto b = color2();
    return lerp(color1(), b, w);
}

EntityHolder<UvMapper> newMapper() {
    return Entity::construct<UvMapper>(&Detail::makeDataObjectOf<UvMapper::Data>);
}

}  // namespace

CheckerMap::Data::Data() {
    registerEntityProperty(uvMapper, u"uvMapper");
    registerClampedFloatProperty(softenFactor, u"softenFactor", 0.0f, 0.0f, 1.0f);
    registerColorOrMapProperty(color1, u"color1", Rgb{0, 0, 0, 0});
    registerColorOrMapProperty(color2, u"color2", Rgb{1, 1, 1, 0});
}

CheckerMap::CheckerMap() {
    // An entity made without a data object has no mapper to hold; preparation supplies one.
    if (!getData()) return;
    writeProperty(*getData(), u"uvMapper", newMapper());
}
CheckerMap::~CheckerMap() = default;

KESTRIX_ENTITY_CLASS(CheckerMap, s_checkerMapClass)

float CheckerMap::color2Weight(float u, float v, float a) noexcept {
    if (!(a > 0)) return oddHalf(u) != oddHalf(v) ? 0.0f : 1.0f;
    const float w = 0.5f * boxFiltered(u, a) * boxFiltered(v, a) + 0.5f;
    return w < 0 ? 0.0f : w > 1 ? 1.0f : w;
}

void CheckerMap::prepareForRendering() const {
    const Data data = dataOf<Data>(*this);
    auto p = std::make_unique<Prepared>();
    p->uvMapper = *data.uvMapper.get();
    if (!p->uvMapper) p->uvMapper = newMapper();
    p->softenFactor = *data.softenFactor.get();
    p->color1 = ColorOrMap::Evaluator(*data.color1.get());
    p->color2 = ColorOrMap::Evaluator(*data.color2.get());
    // Once per mapper, however many maps share it.
    p->uvMapper->prepare();
    m_prepared = std::move(p);
}

float CheckerMap::weightAt(const IShadeContext& context) const {
    const Pos uvw = m_prepared->uvMapper->computeUvw(context);
    return color2Weight(uvw.x, uvw.y, m_prepared->softenFactor);
}

RgbAlpha CheckerMap::evalColorImpl(const IShadeContext& context, MapCache* cache) const {
    const Prepared& p = *m_prepared;
    return blended(
        weightAt(context), [&] { return p.color1.evalColor(context, cache); },
        [&] { return p.color2.evalColor(context, cache); });
}

MonoAlpha CheckerMap::evalMonoImpl(const IShadeContext& context, MapCache* cache) const {
    const Prepared& p = *m_prepared;
    return blended(
        weightAt(context), [&] { return p.color1.evalMono(context, cache); },
        [&] { return p.color2.evalMono(context, cache); });
}

Dir CheckerMap::evalBumpImpl(const IShadeContext& context, MapCache* cache) const {
    const Prepared& p = *m_prepared;
    return blended(
        weightAt(context), [&] { return p.color1.evalBump(context, cache); },
        [&] { return p.color2.evalBump(context, cache); });
}

}  // namespace Verrin
