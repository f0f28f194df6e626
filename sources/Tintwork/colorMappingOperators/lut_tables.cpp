/*
 * Samples colour tables: Lut1D bends each channel by its own curve, while Lut3D blends four
 * corners of a grid cell. Both scale the input to a cell position that stays below the last entry,
 * so the entry after it can be read too. When a channel lies above domainMax, lookup continues the
 * table along the slope measured over the last 0.2 of the domain.
 */
#include "sources/Tintwork/colorMappingOperators/lut_tables.h"

#include <algorithm>
#include <cmath>

#include "sources/VerrinLib/common/exception.h"

namespace Verrin {

namespace {

// The largest table position, 0x3F7FFFEF: the last cell is entered, never the entry past it.
constexpr float kLastPosition = 0.999999f;

// The position of v within [lo, hi] scaled to cells; NaN counts as the domain's start.
float cellPosition(float v, float lo, float hi, int32_t n) {
    // The argument order matters: given NaN, std::min returns its first argument, NaN, and
    // std::max then returns 0. With 17 points the top of the domain gives about 15.99998, so the
    // cell is 15 and entry 16 is its upper end.
    return std::max(0.0f, std::min((v - lo) / (hi - lo), kLastPosition)) * float(n - 1);
}

Rgb clampedBelow(const Rgb& c) {
    return Rgb{std::max(0.0f, c.x), std::max(0.0f, c.y), std::max(0.0f, c.z), 0};
}
Rgb grey(float v) { return Rgb{v, v, v, 0}; }
Rgb minWith(const Rgb& c, float hi) {
    return Rgb{std::min(c.x, hi), std::min(c.y, hi), std::min(c.z, hi), 0};
}
bool above(const Rgb& c, float hi) { return c.x > hi || c.y > hi || c.z > hi; }

}  // namespace

LutBase::LutBase(int32_t entryCount, int32_t points) : pointsPerSide(points) {
    // Lut3D multiplies its points before this test runs, so its caller must keep them at 1290 or
    // below for the product to fit 32 bits.
    if (points < 2) throw Exception(tooFewPointsMessage());
    entries.reserve(entryCount);
    for (int32_t i = 0; i < entryCount; ++i) entries.add(Rgb{});
}

LutBase::~LutBase() = default;

const String& LutBase::tooFewPointsMessage() {
    static const String s_message(u"A look-up table needs at least two points per side.");
    return s_message;
}

// ---- Lut1D

Lut1D::Lut1D(int32_t points) : LutBase(points, points) {}

Rgb Lut1D::lookupInDomain(const Rgb& x) const {
    Rgb result{};
    for (int c = 0; c < 3; ++c) {
        const float t = cellPosition(lane(x, c), domainMin, domainMax, pointsPerSide);
        const int32_t i = int32_t(t);
        const float a = lane(entries[i], c), b = lane(entries[i + 1], c);
        lane(result, c) = a + (b - a) * (t - float(i));
    }
    return result;
}

Rgb Lut1D::lookup(const Rgb& x) const {
    const float hi = domainMax;
    if (!above(x, hi)) return lookupInDomain(x);
    // slope is the rise over 0.2, so times 5 it is the rise per unit. On the curve y = x with a
    // maximum of 1, an input of 1.2 gives about 1 + 5 * 0.2 * 0.2 = 1.2.
    const Rgb slope = lookupInDomain(grey(hi)) - lookupInDomain(grey(hi - 0.2f));
    const Rgb m = minWith(x, hi);
    const Rgb v = lookupInDomain(m);
    Rgb result{};
    for (int c = 0; c < 3; ++c)
        lane(result, c) = lane(v, c) + 5.0f * (lane(x, c) - lane(m, c)) * lane(slope, c);
    return clampedBelow(result);
}

// ---- Lut3D

Lut3D::Lut3D(int32_t points) : LutBase(points * points * points, points) {}

Rgb Lut3D::lookupInDomain(const Rgb& x) const {
    const int32_t n = pointsPerSide;
    const float tr = cellPosition(x.x, domainMin, domainMax, n),
                tg = cellPosition(x.y, domainMin, domainMax, n),
                tb = cellPosition(x.z, domainMin, domainMax, n);
    const int32_t r0 = int32_t(tr), g0 = int32_t(tg), b0 = int32_t(tb);
    const float fr = tr - float(r0), fg = tg - float(g0), fb = tb - float(b0);
    const auto at = [&](int i, int j, int k) { return entries[indexOf(r0 + i, g0 + j, b0 + k)]; };
    const Rgb c000 = at(0, 0, 0), c111 = at(1, 1, 1);
    // The tetrahedron of the cube that holds the point, by the order of the fractions.
    if (fr > fg) {
        // The weights add up to 1: fractions of 0.75, 0.5 and 0.25 give 0.25 to each of the four
        // corners.
        if (fg > fb) return c000 * (1 - fr) + at(1, 0, 0) * (fr - fg) + at(1, 1, 0) * (fg - fb) + c111 * fb;
        if (fb < fr) return c000 * (1 - fr) + at(1, 0, 0) * (fr - fb) + at(1, 0, 1) * (fb - fg) + c111 * fg;
        return c000 * (1 - fb) + at(0, 0, 1) * (fb - fr) + at(1, 0, 1) * (fr - fg) + c111 * fg;
    }
    if (fb > fg) return c000 * (1 - fb) + at(0, 0, 1) * (fb - fg) + at(0, 1, 1) * (fg - fr) + c111 * fr;
    if (fb > fr) return c000 * (1 - fg) + at(0, 1, 0) * (fg - fb) + at(0, 1, 1) * (fb - fr) + c111 * fr;
    return c000 * (1 - fg) + at(0, 1, 0) * (fg - fr) + at(1, 1, 0) * (fr - fb) + c111 * fb;
}

Rgb Lut3D::lookup(const Rgb& x) const {
    const float hi = domainMax;
    if (!above(x, hi)) return lookupInDomain(x);
    const Rgb m = minWith(x, hi);
    const Rgb fm = lookupInDomain(m);
    Rgb v = fm;
    for (int c = 0; c < 3; ++c) {
        if (!(lane(x, c) > hi)) continue;
        Rgb lower = m;
        lane(lower, c) = hi - 0.2f;
        // Each channel above the maximum adds its own slope, measured from the clamped point m
        // with that one channel stepped back. The slope is a whole colour because one input
        // channel can move all three outputs.
        v = v + (fm - lookupInDomain(lower)) * (5.0f * (lane(x, c) - hi));
    }
    return clampedBelow(v);
}

}  // namespace Verrin
