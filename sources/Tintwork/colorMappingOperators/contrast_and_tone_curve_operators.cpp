/*
 * Implements the tonal operators on one pattern. Preparation reads the properties, returns early
 * if they match the remembered ones, and otherwise rebuilds derived state and remembers the new
 * inputs; map and unmap then work from that state alone, so preparation must come first. An
 * operator that is switched off either gets neutral parameters or keeps a flag that makes it pass
 * colours through. Each unmap returns the colour unchanged when its exclusion bit is set, and
 * otherwise inverts by closed form, curve inverse, table or search.
 */
#include "sources/Tintwork/colorMappingOperators/contrast_and_tone_curve_operators.h"

#include <algorithm>
#include <cmath>

#include "sources/VerrinLib/math/vector_math.h"

namespace Verrin {

namespace {

using Category = ColorMappingCategory;
using Space = ColorMappingSpace;

// Inputs closer than this to the remembered ones do not rebuild (0x38D1B717).
constexpr float kUnchanged = 0.0001f;
// A NaN on either side compares false and so counts as a change.
bool within(float a, float b) { return std::fabs(a - b) <= kUnchanged; }

Float4 lanes(const Rgb& c) { return Float4{c.x, c.y, c.z, c.w}; }
Rgb colour(const Float4& f) { return Rgb{f.x, f.y, f.z, f.w}; }
// The fourth lane is not passed to f and comes out as 0, unlike lanes and colour, which carry it
// along.
template <class F>
Rgb perChannel(const Rgb& c, F f) {
    return Rgb{f(c.x), f(c.y), f(c.z), 0};
}
Float4 splat(float v) { return Float4{v, v, v, v}; }

// a + b x + c x^2 + d x^3 per lane.
Float4 cubic(const Float4& x, float a, float b, float c, float d) {
    return splat(a) + x * splat(b) + x * x * splat(c) + x * x * x * splat(d);
}

}  // namespace

// ---- ContrastCurve

Float4 ContrastCurve::encode(const Float4& x) {
    // Takes 0 to about 0.0001 and 1 to about 0.9996, so the sigmoid in apply works on roughly the
    // unit range.
    return cubic(x, 0.008176822f, 1.7777296f, 17.444134f, 13.855738f) /
               cubic(x, 0.009335504f, 1.7220032f, 11.960345f, 3.9500558f) -
           splat(0.8757956f);
}

// The cubic term of the denominator printed to nine digits (0.10437664 would round one float lower).
Float4 ContrastCurve::decode(const Float4& v) {
    // Undoes encode approximately: 0.18 encodes to about 0.459, which decodes to about 0.1803. The
    // two sets of constants belong together.
    return cubic(v, 0.18229988f, 0.51218796f, 0.6340534f, 3.8048322f) /
               cubic(v, 1.2790123f, 3.6338649f, -0.52414358f, 0.104376644f) -
           splat(0.14250813f);
}

void ContrastCurve::prepare(float c) {
    m_increase = c >= 1.0f;
    m_changed = c != 1.0f;
    // The slope is negative on both sides of 1. Contrast 2 and contrast 0.8 both give -2, the same
    // sigmoid, which apply runs forwards for the first and backwards for the second.
    m_k = m_increase ? -c : (c - 1.0f) * 10.0f;
    // m_a and m_b stretch the sigmoid so that 0, 0.5 and 1 stay fixed. For a slope of -2, m_a is
    // about 2.164 and m_b about -0.582: at 0 the result is 2.164 * 0.2689 - 0.582 = 0, at 1 it is
    // 2.164 * 0.7311 - 0.582 = 1.
    m_a = 0.5f / (0.5f - 1.0f / (1.0f + std::exp(-m_k / 2.0f)));
    m_b = 0.5f - m_a / 2.0f;
    m_lo = std::exp(m_k / 2.0f);
    m_hi = 1.0f / m_lo;
}

Float4 ContrastCurve::apply(const Float4& x, bool inverse) const {
    // Contrast 1 must skip the encoding altogether, as the approximate round trip would shift
    // colours slightly.
    if (!m_changed) return x;
    const Float4 e = encode(x);
    Float4 m;
    // Raising contrast and undoing a reduction both need the sigmoid; the other two cases need its
    // inverse.
    if (m_increase != inverse) {
        m = splat(m_a) / (splat(1.0f) + exp((e - splat(0.5f)) * splat(m_k))) + splat(m_b);
    } else {
        const Float4 z = splat(m_a) / (e - splat(m_b)) - splat(1.0f);
        // The limits are the exponential at encoded 1 and 0, so the result stays within [0, 1] and
        // the logarithm gets a positive argument.
        const Float4 clamped{std::min(m_hi, std::max(m_lo, z.x)), std::min(m_hi, std::max(m_lo, z.y)),
                             std::min(m_hi, std::max(m_lo, z.z)), std::min(m_hi, std::max(m_lo, z.w))};
        m = log(clamped) / splat(m_k) + splat(0.5f);
    }
    const Float4 y = decode(m);
    // Black, white, negative values and values above 1 pass through unchanged, since the encoding
    // does not hit the ends exactly and is not meant for what lies beyond them.
    const auto keep = [](float in, float out) { return in <= 0.000001f || in >= 0.999999f ? in : out; };
    return Float4{keep(x.x, y.x), keep(x.y, y.y), keep(x.z, y.z), keep(x.w, y.w)};
}

// ---- ContrastOperator

ContrastOperator::ContrastOperator()
    : ReshapingColorMappingOperator(Space::Linear, Space::Linear, Category::Basic) {}

void ContrastOperator::prepareForApplicationImpl(const ColorMappingContext& context) {
    const float c = isActive(context) ? readProperty<float>(*getData(), u"contrast") : 1.0f;
    // The remembered value is the one last built from, so small steps add up: after 1, a contrast
    // of 1.00006 is skipped, but 1.00012 rebuilds.
    if (m_contrast && within(c, *m_contrast)) return;
    m_contrast = c;
    m_curve.prepare(c);
    ++m_rebuilds;
}

Rgb ContrastOperator::mapImpl(const Rgb& color, Pixel) const {
    const Rgb y = colour(m_curve.apply(lanes(color), false));
    // Negative inputs come out of the curve unchanged, so they are cut to 0 here.
    return Rgb{std::max(0.0f, y.x), std::max(0.0f, y.y), std::max(0.0f, y.z), 0};
}

Rgb ContrastOperator::unmapImpl(const Rgb& color, Flags<ColorMappingExclude> exclude) const {
    if (exclude.has(ColorMappingExclude::Contrast)) return color;
    return colour(m_curve.apply(lanes(color), true));
}

// ---- ReinhardOperator

ReinhardOperator::ReinhardOperator()
    : ReshapingColorMappingOperator(Space::Linear, Space::Linear, Category::HighlightControl) {}

void ReinhardOperator::prepareForApplicationImpl(const ColorMappingContext& context) {
    // A white point of 1 makes the formula the identity: (x + 1) x / (x + 1) = x.
    const float c = isActive(context) ? readProperty<float>(*getData(), u"highlightCompression") : 1.0f;
    if (m_whitePoint && within(c, *m_whitePoint)) return;
    m_whitePoint = c;
    m_m = 1.0f / (c * c);
    ++m_rebuilds;
}

Rgb ReinhardOperator::mapImpl(const Rgb& color, Pixel) const {
    return perChannel(color, [&](float x) { return std::max(0.0f, (m_m * x + 1.0f) * x / (x + 1.0f)); });
}

Rgb ReinhardOperator::unmapImpl(const Rgb& color, Flags<ColorMappingExclude> exclude) const {
    if (exclude.has(ColorMappingExclude::Reinhard)) return color;
    // The positive root of m y^2 + (1 - x) y - x = 0.
    return perChannel(color, [&](float x) {
        // With white point 2, m is 0.25 and an output of 1 gives (sqrt(1 + 0) + 0) / 0.5 = 2, the
        // input that maps to 1.
        return (std::sqrt(4.0f * m_m * x + (x - 1.0f) * (x - 1.0f)) + (x - 1.0f)) / (2.0f * m_m);
    });
}

// ---- FilmicOperator

namespace {
float filmic(float x) {
    return (1.0003055f * x + 0.0021391737f) * x / ((0.43034402f + x) * x + 0.036029063f);
}
// The derivative of filmic in partial fractions. 0.316513 and 0.113831 come from factoring
// filmic's denominator, so the constants of both functions have to change together.
float filmicSlope(float x) {
    return 0.491085f / ((x + 0.316513f) * (x + 0.316513f)) - 0.0627489f / ((x + 0.113831f) * (x + 0.113831f));
}
constexpr float kFilmicUpper = 10000000.0f;
}  // namespace

FilmicOperator::FilmicOperator()
    : ReshapingColorMappingOperator(Space::Linear, Space::Linear, Category::CurveControl) {}

void FilmicOperator::prepareForApplicationImpl(const ColorMappingContext& context) {
    const bool active = isActive(context);
    // With both strengths at 0 the weight is 0 everywhere, so map returns its input and unmap
    // leaves early.
    const float hc = active ? readProperty<float>(*getData(), u"highlightCompression") : 0.0f;
    const float rs = active ? readProperty<float>(*getData(), u"richShadows") : 0.0f;
    if (m_prepared && within(hc, m_hc) && within(rs, m_rs)) return;
    m_prepared = true;
    m_hc = hc;
    m_rs = rs;
    // The search looks for inputs between 0 and this bound, and m_largest is the output there, the
    // highest target it can reach. With highlightCompression 1 that is 10000000 - 9999999 = 1,
    // with 0.5 it is 5000000.5.
    m_upper = kFilmicUpper;
    // The map of the upper bracket: F(U) - U is -9999999 in single precision.
    m_largest = kFilmicUpper - ((hc - rs) + rs) * 9999999.0f;
    ++m_rebuilds;
}

Rgb FilmicOperator::mapImpl(const Rgb& color, Pixel) const {
    return perChannel(color, [&](float x) { return x + weight(x) * (filmic(x) - x); });
}

Rgb FilmicOperator::unmapImpl(const Rgb& color, Flags<ColorMappingExclude> exclude) const {
    if (exclude.has(ColorMappingExclude::Filmic) || (m_hc == 0.0f && m_rs == 0.0f)) return color;
    // One channel at or below 0 returns the whole colour as it is, so (0, 0.5, 0.5) is not
    // inverted in green and blue either.
    if (!(std::min({color.x, color.y, color.z}) > 0.0f)) return color;
    float target[3], x[3], lo[3], hi[3];
    const float in[3] = {color.x, color.y, color.z};
    for (int c = 0; c < 3; ++c) {
        // A target above the reachable maximum would have no root inside the bracket.
        target[c] = std::min(in[c], m_largest);
        x[c] = target[c];
        lo[c] = 0.0f;
        hi[c] = m_upper;
    }
    for (int iteration = 0; iteration < 100; ++iteration) {
        float u[3];
        bool converged = true;
        for (int c = 0; c < 3; ++c) {
            // A Newton step that left the bracket is replaced by the midpoint, so a poor slope
            // costs iterations but cannot carry the search away.
            if (x[c] < lo[c] || x[c] > hi[c]) x[c] = (lo[c] + hi[c]) / 2.0f;
            u[c] = x[c] + weight(x[c]) * (filmic(x[c]) - x[c]) - target[c];
            // The error is relative to x, and all three channels must pass in the same iteration;
            // one that is already close keeps being refined until then.
            converged = converged && std::fabs(u[c]) < 0.000001f * x[c];
        }
        if (converged) return Rgb{x[0], x[1], x[2], 0};
        for (int c = 0; c < 3; ++c) {
            const float f = filmic(x[c]);
            // x times the weight's slope below 1, as the search has always used.
            const float v = x[c] < 1.0f ? x[c] * (m_hc - m_rs) : 0.0f;
            // The slope for the step, from the blend x + w (F - x): w (F' - 1) + 1, plus a term
            // for the change of the weight, which is constant from 1 up. The bracket is tightened
            // by the sign of the error before x moves.
            const float g = (filmicSlope(x[c]) - 1.0f) * weight(x[c]) + v * (f - x[c]) + 1.0f;
            (u[c] < 0.0f ? lo[c] : hi[c]) = x[c];
            x[c] = x[c] - u[c] / g;
        }
    }
    // After 100 iterations without agreement of all channels, the middle of each bracket is the
    // answer.
    return Rgb{(lo[0] + hi[0]) / 2.0f, (lo[1] + hi[1]) / 2.0f, (lo[2] + hi[2]) / 2.0f, 0};
}

// ---- AdvancedFilmicOperator

AdvancedFilmicOperator::AdvancedFilmicOperator()
    : ReshapingColorMappingOperator(Space::Linear, Space::Linear, Category::CurveControl) {}

void AdvancedFilmicOperator::prepareForApplicationImpl(const ColorMappingContext& context) {
    const bool active = isActive(context);
    const char16_t* names[5] = {u"toeStrength", u"toeLength", u"shoulderStrength", u"shoulderLength",
                                u"shoulderAngle"};
    float values[5];
    // The switch is compared along with the values because map and unmap test m_active; a change
    // of the switch alone therefore rebuilds too.
    bool same = m_prepared && active == m_active;
    for (int i = 0; i < 5; ++i) {
        values[i] = readProperty<float>(*getData(), names[i]);
        same = same && within(values[i], m_values[i]);
    }
    if (same) return;
    m_prepared = true;
    m_active = active;
    std::copy(values, values + 5, m_values);
    m_curve =
        createFilmicCurve(computeFilmicCurveParams(values[0], values[1], values[2], values[3], values[4]));
    ++m_rebuilds;
}

Rgb AdvancedFilmicOperator::mapImpl(const Rgb& color, Pixel) const {
    if (!m_active) return color;
    return perChannel(color, [&](float x) { return m_curve.eval(x); });
}

Rgb AdvancedFilmicOperator::unmapImpl(const Rgb& color, Flags<ColorMappingExclude> exclude) const {
    if (!m_active || exclude.has(ColorMappingExclude::AdvancedFilmic)) return color;
    return perChannel(color, [&](float y) { return m_curve.evalInverse(y); });
}

// ---- ToneCurveOperator

ToneCurveOperator::ToneCurveOperator()
    : ReshapingColorMappingOperator(Space::Linear, Space::Linear, Category::CurveControl) {}

void ToneCurveOperator::prepareForApplicationImpl(const ColorMappingContext& context) {
    const GenericDataObject& data = *getData();
    const ToneCurve::ParamsUser p{isActive(context), readProperty<float>(data, u"highlights"),
                                  readProperty<float>(data, u"lights"), readProperty<float>(data, u"darks"),
                                  readProperty<float>(data, u"shadows")};
    if (m_params) {
        const ToneCurve::ParamsUser& old = *m_params;
        // While it stays off, edits to the bands are ignored and not remembered. Switching on
        // later differs in enabled, so the current values are picked up then.
        if (!old.enabled && !p.enabled) return;
        if (old.enabled == p.enabled && within(old.highlights, p.highlights) &&
            within(old.lights, p.lights) && within(old.darks, p.darks) && within(old.shadows, p.shadows))
            return;
    }
    m_params = p;
    m_toneCurve.initialize(p);
    if (p.enabled) ++m_rebuilds;
}

Rgb ToneCurveOperator::mapImpl(const Rgb& color, Pixel) const { return m_toneCurve.map(color); }

Rgb ToneCurveOperator::unmapImpl(const Rgb& color, Flags<ColorMappingExclude> exclude) const {
    return exclude.has(ColorMappingExclude::ToneCurve) ? color : m_toneCurve.unmap(color);
}

// ---- CurvesOperator

CurvesOperator::CurvesOperator()
    : ReshapingColorMappingOperator(Space::Gamma, Space::Gamma, Category::CurveControl) {}

void CurvesOperator::prepareForApplicationImpl(const ColorMappingContext& context) {
    const bool active = isActive(context);
    // The curve is held locally because it must be compared with the one stored in m_curves before
    // being moved there.
    ColorCurve curve = readProperty<ColorCurve>(*getData(), u"curveData");
    const auto flag = readProperty<Curves::InitializeFlag>(*getData(), u"flag");
    if (m_prepared) {
        if (!m_active && !active) return;
        // ColorCurve's equality takes the channel switches in too.
        if (m_active == active && m_curves.curve() == curve && within(m_gamma, context.gamma) &&
            m_flag == flag)
            return;
    }
    m_prepared = true;
    m_active = active;
    m_gamma = context.gamma;
    m_flag = flag;
    // This runs when switching off as well, since m_curves holds the enabled state that map and
    // unmap go by.
    m_curves.initialize(active, std::move(curve), context.gamma, flag);
    if (active) ++m_rebuilds;
}

Rgb CurvesOperator::mapImpl(const Rgb& color, Pixel) const { return m_curves.map(color); }

Rgb CurvesOperator::unmapImpl(const Rgb& color, Flags<ColorMappingExclude> exclude) const {
    return exclude.has(ColorMappingExclude::Curves) ? color : m_curves.unmap(color);
}

}  // namespace Verrin
