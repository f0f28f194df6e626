/*
 * Computes the five colour-space records at compile time from one hand-entered XYZ matrix per
 * space. For each index, build() stores that matrix and its inverse, multiplies it by the
 * sRGB-to-XYZ matrix to go straight from linear sRGB, and inverts that product for the way back.
 * White and its reciprocal then follow from the sRGB product, so a changed matrix carries through
 * to its derived fields. Because the table is constinit, an entry that can't be evaluated by the
 * compiler stops the build.
 */
#include "sources/Tintwork/SkyMap/color_space_transform.h"

namespace Verrin {

namespace {

struct M3 {
    float m[3][3];
};

// Cofactor expansion along the first row. The inverse divides by this value, so a matrix put in
// the table must not be singular: a division by zero is no constant expression.
constexpr float det3(const M3& a) {
    return a.m[0][0] * (a.m[1][1] * a.m[2][2] - a.m[1][2] * a.m[2][1]) -
           a.m[0][1] * (a.m[1][0] * a.m[2][2] - a.m[1][2] * a.m[2][0]) +
           a.m[0][2] * (a.m[1][0] * a.m[2][1] - a.m[1][1] * a.m[2][0]);
}

// The transposed cofactors, with the minus signs folded into the order of the products, so that a
// times adjugate(a) is det3(a) times the identity.
constexpr M3 adjugate(const M3& a) {
    const auto& m = a.m;
    M3 r{};
    r.m[0][0] = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    r.m[0][1] = m[0][2] * m[2][1] - m[0][1] * m[2][2];
    r.m[0][2] = m[0][1] * m[1][2] - m[0][2] * m[1][1];
    r.m[1][0] = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    r.m[1][1] = m[0][0] * m[2][2] - m[0][2] * m[2][0];
    r.m[1][2] = m[0][2] * m[1][0] - m[0][0] * m[1][2];
    r.m[2][0] = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    r.m[2][1] = m[0][1] * m[2][0] - m[0][0] * m[2][1];
    r.m[2][2] = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    return r;
}

constexpr M3 scaled(const M3& a, float s) {
    M3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = a.m[i][j] * s;
    return r;
}

// Rounds once per entry, where scaled() with 1 / d would round twice, so swapping the two can
// change last bits.
constexpr M3 divided(const M3& a, float d) {
    M3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = a.m[i][j] / d;
    return r;
}

constexpr M3 inverse(const M3& a) { return divided(adjugate(a), det3(a)); }

constexpr M3 product(const M3& a, const M3& b) {
    M3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
    return r;
}

constexpr void storeRows(Float4 (&rows)[3], const M3& a) {
    for (int i = 0; i < 3; ++i) rows[i] = Float4{a.m[i][0], a.m[i][1], a.m[i][2], 0};
}

// XYZ into each space, and a per-space triple.
constexpr M3 kFromXyz[ColorSpaceTransform::kCount] = {
    {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
    {{{3.2406f, -1.5372f, -0.4986f}, {-0.9689f, 1.8758f, 0.0415f}, {0.0557f, -0.204f, 1.057f}}},
    {{{1.4630936f, -0.18485846f, -0.26377445f},
      {-0.52189583f, 1.447522f, 0.063946605f},
      {0.034941092f, -0.096912071f, 1.2886628f}}},
    {{{1.66058f, -0.315295f, -0.24151f},
      {-0.659926f, 1.60839f, 0.017298f},
      {0.0090035796f, -0.0035671301f, 0.91364402f}}},
    {{{1.0634904f, 0.0064089647f, -0.015806846f},
      {-0.49207169f, 1.3682257f, 0.091337211f},
      {-0.0028164543f, 0.0046441741f, 0.91641945f}}},
};
constexpr Float4 kConstants[ColorSpaceTransform::kCount] = {
    {0.0093592871f, 0.0088957334f, 0.0081712343f, 0},
    {0.0060007339f, 0.0079150274f, 0.0079891942f, 0},
    {1.0f / 110.3879f, 1.0f / 116.01048f, 1.0f / 154.87703f, 0},
    {0.0082857767f, 0.0083723245f, 0.0088989148f, 0},
    {0.008895576f, 0.0088940486f, 0.0088973418f, 0},
};

constexpr ColorSpaceTransform build(int id) {
    ColorSpaceTransform t{};
    t.id = id;
    const M3& m = kFromXyz[id];
    storeRows(t.fromXyz, m);
    storeRows(t.toXyz, inverse(m));
    // 0.20711048 is 1 / det of the sRGB matrix.
    const M3 srgbToXyz = scaled(adjugate(kFromXyz[1]), 0.20711048f);
    // The right-hand matrix acts first: sRGB to XYZ, then XYZ into this space.
    const M3 p = product(m, srgbToXyz);
    storeRows(t.fromSrgb, p);
    storeRows(t.toSrgb, inverse(p));
    // The row sums are p applied to (1, 1, 1). In the working space the first is 0.558985 +
    // 0.359535 + 0.000014 = 0.918534, which makes whiteScale.x 1.088691.
    const float w[3] = {p.m[0][0] + p.m[0][1] + p.m[0][2], p.m[1][0] + p.m[1][1] + p.m[1][2],
                        p.m[2][0] + p.m[2][1] + p.m[2][2]};
    t.white = Float4{w[0], w[1], w[2], 0};
    t.whiteScale = Float4{1.0f / w[0], 1.0f / w[1], 1.0f / w[2], 0};
    t.constants = kConstants[id];
    return t;
}

}  // namespace

// The argument of each build() must equal its position, since id doubles as the index.
constinit const ColorSpaceTransform ColorSpaceTransform::COLOR_SPACES[ColorSpaceTransform::kCount] = {
    build(0), build(1), build(2), build(3), build(4)};
constinit const int32_t ColorSpaceTransform::sCurrent = 2;

}  // namespace Verrin
