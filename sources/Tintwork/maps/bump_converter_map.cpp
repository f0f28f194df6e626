/*
 * Turns the mono value of an input map into a bump vector by sampling the input on both sides of
 * the shaded point, along up to three axes. prepareForRendering copies the properties into members
 * that the evaluations read, so it has to run before them. Bump evaluation wraps the caller's
 * context in a BumpConverterShadeContext, changes its offsets between samples and hands it to the
 * input. Colour and mono requests go to the input with the caller's own context and cache.
 */
#include "sources/Tintwork/maps/bump_converter_map.h"

#include <algorithm>
#include <cmath>

#include "sources/Tintwork/entity_registration.h"
#include "sources/Tintwork/overridable_shade_context.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/model/generic_data_object.h"

namespace Verrin {

namespace {

const EntityRegistration<BumpConverterMap> s_bumpConverterMapClass;

// The bump base keeps its axes in columns while Matrix33 is stored by rows, so axis i is gathered
// from lane i of the three rows.
Dir column(const Matrix33& m, int i) {
    const auto lane = [&](const Dir& row) { return i == 0 ? row.x : i == 1 ? row.y : row.z; };
    return Dir{lane(m.rows[0]), lane(m.rows[1]), lane(m.rows[2]), 0};
}

}  // namespace

// ---- BumpConverterShadeContext

BumpConverterShadeContext::~BumpConverterShadeContext() = default;

Ray BumpConverterShadeContext::getRay() const {
    Ray ray = wrapped().getRay();
    ray.direction = normaliseByDivision(ray.direction + directionOffset);
    return ray;
}

PrecisePos BumpConverterShadeContext::getPosition(int space) const {
    if (space < 0 || space > 2) Detail::throwStopException("sources/Tintwork/maps/BumpConverterMap", 66);
    const PrecisePos p = wrapped().getPosition(space);
    Dir d = positionOffset;
    if (space == 1) {
        // The offset is in world axes, so object space needs it turned by the linear part of the
        // transform. The fourth lane, the translation, stays out because an offset is a difference
        // and not a point.
        const AffineTm tm = wrapped().getWorldToObjectTransform();
        const auto row = [&](const Float4& r) { return r.x * d.x + r.y * d.y + r.z * d.z; };
        d = Dir{row(tm.rows[0]), row(tm.rows[1]), row(tm.rows[2]), 0};
    }
    // Added in double, so that a small offset is not lost against a large coordinate.
    return PrecisePos{p.x + double(d.x), p.y + double(d.y), p.z + double(d.z)};
}

Pos BumpConverterShadeContext::getUvw(int channel) const {
    const Pos w = wrapped().getUvw(channel);
    return Pos{w.x + uvwOffset.x, w.y + uvwOffset.y, w.z + uvwOffset.z, w.w + uvwOffset.w};
}

// Answers with the size of the displacement for whatever channel is asked, not with the wrapped
// derivative, so an input that filters by it sees the step actually taken.
Dir BumpConverterShadeContext::getDUvw(int) const {
    return Dir{std::fabs(uvwOffset.x), std::fabs(uvwOffset.y), std::fabs(uvwOffset.z),
               std::fabs(uvwOffset.w)};
}

Vector2 BumpConverterShadeContext::unprojectPoint(const Optional<PrecisePos>& point,
                                                  UnprojectPoint mode) const {
    const Vector2 v = OverridableShadeContext::unprojectPoint(point, mode);
    return Vector2{v.x + imageOffset.x, v.y + imageOffset.y};
}

// ---- BumpConverterMap

KESTRIX_ENTITY_CLASS(BumpConverterMap, s_bumpConverterMapClass)

BumpConverterMap::Data::Data() {
    // prepareForRendering and getUsedMapChannel look the properties up by these names, so the
    // strings must stay the same in both places.
    registerProperty(map, u"map", ColorOrMap{});
    registerProperty(mapChannel, u"mapChannel", int32_t{0});
    registerProperty(multiplier, u"multiplier", 1.0f);
    registerProperty(blurring, u"blurring", 1.0f);
}

void BumpConverterMap::prepareForRendering() const {
    const GenericDataObject& data = *getData();
    m_input = ColorOrMap::Evaluator(readProperty<ColorOrMap>(data, u"map"));
    m_mapChannel = readProperty<int32_t>(data, u"mapChannel");
    m_multiplier = readProperty<float>(data, u"multiplier");
    m_blurring = readProperty<float>(data, u"blurring");
}

Optional<IMap::OptimizedResult> BumpConverterMap::tryToOptimize() const {
    // m_input is filled by preparation, so testing it for a map before that would tell nothing
    // about the property.
    if (!isPrepared()) callPrepareForRendering();
    if (m_input.map) return nullOptional;
    return OptimizedResult{m_input.color, m_input.mono, {}};
}

Optional<int> BumpConverterMap::getUsedMapChannel() const {
    return readProperty<int32_t>(*getData(), u"mapChannel");
}

RgbAlpha BumpConverterMap::evalColorImpl(const IShadeContext& context, MapCache* cache) const {
    return m_input.evalColor(context, cache);
}
MonoAlpha BumpConverterMap::evalMonoImpl(const IShadeContext& context, MapCache* cache) const {
    return m_input.evalMono(context, cache);
}

Dir BumpConverterMap::evalBumpImpl(const IShadeContext& context, MapCache*) const {
    const float a = context.getPixelFootprint(nullOptional, 1);
    const float scale = a * m_blurring;
    Dir s = context.getDUvw(m_mapChannel) * scale;
    // Without derivatives a fixed step stands in. Its minus sign swaps the two UVW samples, and
    // since the divisor changes sign as well, the slope along UVW comes out the same.
    if (s.x == 0 && s.y == 0 && s.z == 0)
        s = Dir{-0.02f * scale, -0.02f * scale, -0.02f * scale, -0.02f * scale};
    const Matrix33 base = context.getBumpBase(m_mapChannel);
    const Dir t[3] = {normaliseByDivision(column(base, 0)), normaliseByDivision(column(base, 1)),
                      column(base, 2)};
    const float steps[3] = {s.x, s.y, s.z};
    const float threshold = 0.001f * std::max(s.x, std::max(s.y, s.z));

    BumpConverterShadeContext displaced(context);
    Dir g;
    for (int i = 0; i < 3; ++i) {
        // Skips an axis whose step is tiny beside the largest. A zero step is skipped too, so the
        // division below never meets one; with blurring 0 nothing is sampled and g stays zero. The
        // negated form also drops a step that is not a number.
        if (!(std::fabs(steps[i]) > threshold)) continue;
        // Cleared because the previous axis left its negated step behind.
        displaced.uvwOffset = Float4{};
        (&displaced.uvwOffset.x)[i] = steps[i];
        displaced.positionOffset = t[i] * scale;
        displaced.directionOffset = Dir{};
        (&displaced.directionOffset.x)[i] = 0.001f * m_blurring;
        displaced.imageOffset = i == 0   ? Vector2{m_blurring, 0}
                                : i == 1 ? Vector2{0, m_blurring}
                                         : Vector2{0, 0};
        // The first sample caches nothing, the second gets its own empty cache: neither sees
        // results of the undisplaced point.
        const float forward = m_input.evalMono(displaced, nullptr).mono;
        // The four offsets are negated together, so that the second sample mirrors the first in
        // everything the input may read.
        displaced.uvwOffset = -displaced.uvwOffset;
        displaced.positionOffset = -displaced.positionOffset;
        displaced.directionOffset = -displaced.directionOffset;
        displaced.imageOffset = Vector2{-displaced.imageOffset.x, -displaced.imageOffset.y};
        MapCache fresh;
        const float backward = m_input.evalMono(displaced, &fresh).mono;
        // The samples lie two steps apart but are divided by one. With a slope of 3 and a step of
        // 0.01 they differ by -0.06, which gives -6 along the axis.
        g = g + t[i] * ((backward - forward) / steps[i]);
    }
    // A multiplier of 100 passes the sum on unchanged, and the default of 1 leaves a hundredth of
    // it.
    return g * (m_multiplier * 0.01f);
}

}  // namespace Verrin
