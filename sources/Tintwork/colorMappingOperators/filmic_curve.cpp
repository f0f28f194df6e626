#include "sources/Tintwork/colorMappingOperators/filmic_curve.h"

#include <algorithm>
#include <cmath>

#include "sources/VerrinLib/math/value_types.h"
#include "sources/VerrinLib/math/vector_math.h"

namespace Verrin {

float FilmicCurveSegment::eval(float x) const {
    const float t = (x - offsetX) * scaleX;
    if (!(t > 0.0f)) return offsetY;
    return scaleY * std::exp(lnA + b * std::log(t)) + offsetY;
}

float FilmicCurveSegment::evalInverse(float y) const {
    const float t = (y - offsetY) / scaleY;
    const float p = t > 0.0f ? std::exp((std::log(t) - lnA) / b) : 0.0f;
    return p / scaleX + offsetX;
}

FilmicCurveParams computeFilmicCurveParams(float toeStrength, float toeLength, float shoulderStrength,
                                           float shoulderLength, float shoulderAngle) {
    FilmicCurveParams p;
    const float l = std::pow(toeLength, 2.2f);
    const float s = std::min(toeStrength, 0.99999f);
    const float h = std::max(1e-5f, std::min(0.99999f, shoulderLength));
    const float x0 = l * 0.5f, y0 = (1.0f - s) * x0;
    const float remaining = 1.0f - y0, d = (1.0f - h) * remaining;
    // The library's approximate power of two: 0.9999252 at 0, so the default white point is
    // just below 1.
    const float e =
        exp2Approx(Float4{shoulderStrength, shoulderStrength, shoulderStrength, shoulderStrength}).x;
    p.x0 = std::max(0.0f, x0);
    p.y0 = std::max(1e-5f, y0);
    p.x1 = std::max(0.0f, x0 + d);
    p.y1 = std::max(1e-5f, y0 + d);
    p.whitePoint = (remaining + x0) + (e - 1.0f);
    p.overshootX = (p.whitePoint + p.whitePoint) * shoulderAngle * shoulderStrength;
    p.overshootY = shoulderAngle * 0.5f * shoulderStrength;
    return p;
}

FilmicCurve createFilmicCurve(const FilmicCurveParams& p) {
    FilmicCurve c;
    c.whitePoint = p.whitePoint;
    c.invWhitePoint = 1.0f / p.whitePoint;
    const float x0 = p.x0 * c.invWhitePoint, x1 = p.x1 * c.invWhitePoint;
    c.x0 = x0;
    c.x1 = x1;
    c.y0 = p.y0;
    c.y1 = p.y1;
    const float m = (p.y1 - p.y0) / (x1 - x0);
    const float intercept = p.y0 - x0 * m;
    c.middle.offsetX = intercept * (-1.0f / m);
    c.middle.lnA = std::log(m);
    c.toe.b = x0 * m / p.y0;
    c.toe.lnA = std::log(p.y0) - c.toe.b * std::log(x0);
    // The toe's construction mirrored about the overshoot point.
    const float ox = 1.0f + p.overshootX * c.invWhitePoint, oy = 1.0f + p.overshootY;
    FilmicCurveSegment& sh = c.shoulder;
    sh.offsetX = ox;
    sh.offsetY = oy;
    sh.scaleX = -1.0f;
    sh.scaleY = -1.0f;
    const float sx = ox - x1, sy = oy - p.y1;
    sh.b = sx * m / sy;
    sh.lnA = std::log(sy) - sh.b * std::log(sx);
    const float r = ox - 1.0f > 0.0f ? std::exp(sh.lnA + sh.b * std::log(ox - 1.0f)) : 0.0f;
    const float k = 1.0f / (oy - r);
    for (FilmicCurveSegment* s : {&c.toe, &c.middle, &c.shoulder}) {
        s->offsetY *= k;
        s->scaleY *= k;
    }
    // The inverse picks its segment by these outputs: they are the scaled curve's break values,
    // else outputs near the breaks would go through the neighbouring segment.
    c.y0 = p.y0 * k;
    c.y1 = p.y1 * k;
    return c;
}

float FilmicCurve::eval(float x) const {
    const float xn = x * invWhitePoint;
    return (xn < x0 ? toe : xn < x1 ? middle : shoulder).eval(xn);
}

float FilmicCurve::evalInverse(float y) const {
    // A toe of no length has no logarithm to invert; forward it gives 0 at its end.
    if (y < y0 && !(x0 > 0.0f)) return 0.0f;
    return (y < y0 ? toe : y < y1 ? middle : shoulder).evalInverse(y) * whitePoint;
}

}  // namespace Verrin
