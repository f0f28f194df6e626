/*
 * Turns four band weights into three cubic Bézier curves and runs each channel through highlights,
 * then shadows, then lights and darks. The inverse comes from sampling map itself, so initialize
 * must set the flag and all three curves before it samples.
 */
#include "sources/Tintwork/colorMappingOperators/tone_curve.h"

namespace Verrin {

namespace {

struct Handle {
    Vector2 point;
    Curve::PointData handles;
};

// A handle pair around p reaching (dx, dy) to either side.
Handle around(Vector2 p, float dx, float dy) {
    return Handle{p, {{p.x - dx, p.y - dy}, {p.x + dx, p.y + dy}}};
}

Curve bezier(std::initializer_list<Handle> points) {
    Stack<Vector2> positions;
    Stack<Curve::PointData> data;
    for (const Handle& h : points) {
        positions.add(h.point);
        data.add(h.handles);
    }
    return Curve(ArrayView<const Vector2>(positions.data(), positions.size()),
                 ArrayView<const Curve::PointData>(data.data(), data.size()),
                 CurveInterpolation::BezierCubic);
}

// The end handle of a band: weight 1 is flat, 0 steep; the run mixes 0.6 and 0.4 by the weight.
Handle bandEnd(Vector2 p, float weight, float scale) {
    // Weight 0.5 gives equal runs, 0.5 * scale each way, so the handle lies on the diagonal and a
    // band at 0 leaves the curve straight.
    const float dx = (0.6f * weight + 0.4f * (1.0f - weight)) * scale, dy = (1.0f - weight) * scale;
    return around(p, dx, dy);
}

}  // namespace

void ToneCurve::initialize(ParamsUser params) {
    m_enabled = params.enabled;
    if (!m_enabled) return;
    const Vector2 origin{0, 0}, middle{0.5f, 0.5f}, one{1, 1};
    const Handle midHandle{middle, {{0.25f, 0.25f}, {0.75f, 0.75f}}};
    m_highlights =
        bezier({around(origin, 0.1f, 0.1f), midHandle, bandEnd(one, (params.highlights + 1) * 0.5f, 0.5f)});
    // The sign turns at the black end: darks of 1 gives weight 0, a steep start, and lights of 1
    // gives weight 1, a flat arrival. Both lift their band.
    m_lightsAndDarks = bezier(
        {bandEnd(origin, 0.5f - 0.5f * params.darks, 1.0f), bandEnd(one, (params.lights + 1) * 0.5f, 1.0f)});
    m_shadows =
        bezier({bandEnd(origin, 0.5f - 0.5f * params.shadows, 0.5f), midHandle, around(one, 0.1f, 0.1f)});
    const Lut1D forward = sampleCurveTable([&](const Rgb& c) { return map(c); });
    m_inverse.reset();
    m_inverse.emplace(forward, true);
}

float ToneCurve::mapValue(float v) const { return m_lightsAndDarks(m_shadows(m_highlights(v))); }

Rgb ToneCurve::map(const Rgb& color) const {
    if (!m_enabled) return color;
    return Rgb{mapValue(color.x), mapValue(color.y), mapValue(color.z), 0};
}

Rgb ToneCurve::unmap(const Rgb& color) const {
    if (!m_enabled || !m_inverse) return color;
    return m_inverse->lookup(color);
}

}  // namespace Verrin
