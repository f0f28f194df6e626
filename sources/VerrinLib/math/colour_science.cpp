// Built with -ffp-contract=off (CMakeLists.txt): the black-body sums give the same bits on
// every processor. The tables are the CIE's published 5 nm rows from 360 to 830 nm.

#include "sources/VerrinLib/math/colour_science.h"

#include <cmath>

namespace Verrin {
namespace {

// (830 - 360) / 5 + 1 = 95 rows. Both tables and the loops over them share this count, and row i
// stands for 360 + 5 i nm in each, so a row cannot be added to or dropped from one table alone.
constexpr int kRows = 95;  // 360 nm to 830 nm in steps of 5 nm

// CIE standard illuminant D65, relative spectral power.
constexpr float kD65[kRows] = {
    46.6383f, 49.3637f, 52.0891f, 51.0323f, 49.9755f, 52.3118f, 54.6482f, 68.7015f, 82.7549f, 87.1204f,
    91.486f,  92.4589f, 93.4318f, 90.057f,  86.6823f, 95.7736f, 104.865f, 110.936f, 117.008f, 117.41f,
    117.812f, 116.336f, 114.861f, 115.392f, 115.923f, 112.367f, 108.811f, 109.082f, 109.354f, 108.578f,
    107.802f, 106.296f, 104.79f,  106.239f, 107.689f, 106.047f, 104.405f, 104.225f, 104.046f, 102.023f,
    100.f,    98.1671f, 96.3342f, 96.0611f, 95.788f,  92.2368f, 88.6856f, 89.3459f, 90.0062f, 89.8026f,
    89.5991f, 88.6489f, 87.6987f, 85.4936f, 83.2886f, 83.4939f, 83.6992f, 81.863f,  80.0268f, 80.1207f,
    80.2146f, 81.2462f, 82.2778f, 80.281f,  78.2842f, 74.0027f, 69.7213f, 70.6652f, 71.6091f, 72.979f,
    74.349f,  67.9765f, 61.604f,  65.7448f, 69.8856f, 72.4863f, 75.087f,  69.3398f, 63.5927f, 55.0054f,
    46.4182f, 56.6118f, 66.8054f, 65.0941f, 63.3828f, 63.8434f, 64.304f,  61.8779f, 59.4519f, 55.7054f,
    51.959f,  54.6998f, 57.4406f, 58.8765f, 60.3125f};

// CIE 1931 2-degree standard observer: x-bar, y-bar, z-bar.
constexpr Float4 kColourMatching[kRows] = {{0.0001299f, 0.000003917f, 0.0006061f, 0},
                                           {0.0002321f, 0.000006965f, 0.001086f, 0},
                                           {0.0004149f, 0.00001239f, 0.001946f, 0},
                                           {0.0007416f, 0.00002202f, 0.003486f, 0},
                                           {0.001368f, 0.000039f, 0.006450001f, 0},
                                           {0.002236f, 0.000064f, 0.01054999f, 0},
                                           {0.004243f, 0.00012f, 0.02005001f, 0},
                                           {0.00765f, 0.000217f, 0.03621f, 0},
                                           {0.01431f, 0.000396f, 0.06785001f, 0},
                                           {0.02319f, 0.00064f, 0.1102f, 0},
                                           {0.04351f, 0.00121f, 0.2074f, 0},
                                           {0.07763f, 0.00218f, 0.3713f, 0},
                                           {0.13438f, 0.004f, 0.6456f, 0},
                                           {0.21477f, 0.0073f, 1.0390501f, 0},
                                           {0.2839f, 0.0116f, 1.3856f, 0},
                                           {0.3285f, 0.01684f, 1.62296f, 0},
                                           {0.34828f, 0.023f, 1.74706f, 0},
                                           {0.34806f, 0.0298f, 1.7826f, 0},
                                           {0.3362f, 0.038f, 1.77211f, 0},
                                           {0.3187f, 0.048f, 1.7441f, 0},
                                           {0.2908f, 0.06f, 1.6692f, 0},
                                           {0.2511f, 0.0739f, 1.5281f, 0},
                                           {0.19536f, 0.09098f, 1.28764f, 0},
                                           {0.1421f, 0.1126f, 1.0419f, 0},
                                           {0.09564f, 0.13902f, 0.8129501f, 0},
                                           {0.05795001f, 0.1693f, 0.6162f, 0},
                                           {0.03201f, 0.20802f, 0.46518f, 0},
                                           {0.0147f, 0.2586f, 0.3533f, 0},
                                           {0.0049f, 0.323f, 0.272f, 0},
                                           {0.0024f, 0.4073f, 0.2123f, 0},
                                           {0.0093f, 0.503f, 0.1582f, 0},
                                           {0.0291f, 0.6082f, 0.1117f, 0},
                                           {0.06327f, 0.71f, 0.07824999f, 0},
                                           {0.1096f, 0.7932f, 0.05725001f, 0},
                                           {0.1655f, 0.862f, 0.04216f, 0},
                                           {0.2257499f, 0.9148501f, 0.02984f, 0},
                                           {0.2904f, 0.954f, 0.0203f, 0},
                                           {0.3597f, 0.9803f, 0.0134f, 0},
                                           {0.4334499f, 0.9949501f, 0.008749999f, 0},
                                           {0.5120501f, 1.0f, 0.005749999f, 0},
                                           {0.5945f, 0.995f, 0.0039f, 0},
                                           {0.6784f, 0.9786f, 0.002749999f, 0},
                                           {0.7621f, 0.952f, 0.0021f, 0},
                                           {0.8425f, 0.9154f, 0.0018f, 0},
                                           {0.9163f, 0.87f, 0.001650001f, 0},
                                           {0.9786f, 0.8163f, 0.0014f, 0},
                                           {1.0263f, 0.757f, 0.0011f, 0},
                                           {1.0567f, 0.6949f, 0.001f, 0},
                                           {1.0622f, 0.631f, 0.0008f, 0},
                                           {1.0456f, 0.5668f, 0.0006f, 0},
                                           {1.0026f, 0.503f, 0.00034f, 0},
                                           {0.9384f, 0.4412f, 0.00024f, 0},
                                           {0.8544499f, 0.381f, 0.00019f, 0},
                                           {0.7514f, 0.321f, 0.0001f, 0},
                                           {0.6424f, 0.265f, 0.00004999999f, 0},
                                           {0.5419f, 0.217f, 0.00003f, 0},
                                           {0.4479f, 0.175f, 0.00002f, 0},
                                           {0.3608f, 0.1382f, 0.00001f, 0},
                                           {0.2835f, 0.107f, 0.0f, 0},
                                           {0.2187f, 0.0816f, 0.0f, 0},
                                           {0.1649f, 0.061f, 0.0f, 0},
                                           {0.1212f, 0.04458f, 0.0f, 0},
                                           {0.0874f, 0.032f, 0.0f, 0},
                                           {0.0636f, 0.0232f, 0.0f, 0},
                                           {0.04677f, 0.017f, 0.0f, 0},
                                           {0.0329f, 0.01192f, 0.0f, 0},
                                           {0.0227f, 0.00821f, 0.0f, 0},
                                           {0.01584f, 0.005723f, 0.0f, 0},
                                           {0.01135916f, 0.004102f, 0.0f, 0},
                                           {0.008110916f, 0.002929f, 0.0f, 0},
                                           {0.005790346f, 0.002091f, 0.0f, 0},
                                           {0.004109457f, 0.001484f, 0.0f, 0},
                                           {0.002899327f, 0.001047f, 0.0f, 0},
                                           {0.00204919f, 0.00074f, 0.0f, 0},
                                           {0.001439971f, 0.00052f, 0.0f, 0},
                                           {0.0009999493f, 0.0003611f, 0.0f, 0},
                                           {0.0006900786f, 0.0002492f, 0.0f, 0},
                                           {0.0004760213f, 0.0001719f, 0.0f, 0},
                                           {0.0003323011f, 0.00012f, 0.0f, 0},
                                           {0.0002348261f, 0.0000848f, 0.0f, 0},
                                           {0.0001661505f, 0.00006f, 0.0f, 0},
                                           {0.000117413f, 0.0000424f, 0.0f, 0},
                                           {0.00008307527f, 0.00003f, 0.0f, 0},
                                           {0.00005870652f, 0.0000212f, 0.0f, 0},
                                           {0.00004150994f, 0.00001499f, 0.0f, 0},
                                           {0.00002935326f, 0.0000106f, 0.0f, 0},
                                           {0.00002067383f, 0.0000074657f, 0.0f, 0},
                                           {0.00001455977f, 0.0000052578f, 0.0f, 0},
                                           {0.00001025398f, 0.0000037029f, 0.0f, 0},
                                           {0.000007221456f, 0.0000026078f, 0.0f, 0},
                                           {0.000005085868f, 0.0000018366f, 0.0f, 0},
                                           {0.000003581652f, 0.0000012934f, 0.0f, 0},
                                           {0.000002522525f, 0.00000091093f, 0.0f, 0},
                                           {0.000001776509f, 0.00000064153f, 0.0f, 0},
                                           {0.000001251141f, 0.00000045181f, 0.0f, 0}};

// IEC 61966-2-1, CIE XYZ to linear sRGB.
constexpr Float4 kXyzToSrgb[3] = {
    {3.2406f, -1.5372f, -0.4986f, 0}, {-0.9689f, 1.8758f, 0.0415f, 0}, {0.0557f, -0.2040f, 1.0570f, 0}};

// Filled while the library loads, before any function here can run.
Float4 g_colourMatching[kRows];
// toSrgb reads this copy and not the constant above, so the matrix must be filled before
// colorAdaptation is called; blackbodyColor needs only the colour-matching table.
Float4 g_xyzToSrgb[3];

// The float nearest to 1/3.
constexpr float kThird = 0.333333343f;

// Mean of the first three lanes, with w left out. Each lane is multiplied before the additions;
// adding first and dividing by 3 could change the last bit of the result.
float dotThirds(const Float4& v) { return v.x * kThird + v.y * kThird + v.z * kThird; }

// Sums Planck's law times the observer's three curves over the 95 rows, then divides by the mean
// of the three sums. That removes the brightness, which climbs steeply with temperature, and
// leaves only the tint. The sums must not all be 0, or the division gives NaN.
Float4 normalisedBlackBody(float kelvin) {
    Float4 sum;
    for (int i = 0; i < kRows; ++i) {
        const float nanometres = 5.f * static_cast<float>(i) + 360.f;
        // The inner 5 is the width of one step in nanometres. It scales the three sums alike, so
        // apart from rounding it cancels in the division by the mean.
        sum = sum + g_colourMatching[i] * (5.f * Spectral::getBlackBodySpectralPower(kelvin, nanometres));
    }
    // Dividing by the mean makes the three lanes add up to 3: sums of 2, 3 and 4 have the mean 3
    // and become 0.667, 1 and 1.333.
    const float mean = dotThirds(sum);
    return Float4{sum.x / mean, sum.y / mean, sum.z / mean, sum.w / mean};
}

// Matrix product, one row per channel. XYZ (1, 1, 1) gives about (1.205, 0.948, 0.909). Nothing is
// clamped and no transfer curve is applied, so the result stays linear and a colour outside the
// sRGB gamut has a negative channel.
Float4 toSrgb(const Float4& xyz) {
    return Float4{dot(g_xyzToSrgb[0], xyz), dot(g_xyzToSrgb[1], xyz), dot(g_xyzToSrgb[2], xyz), 0};
}

}  // namespace

namespace Detail {
// Writes the same constants on every call, so a repeated call changes nothing.
void fillXyzToSrgbMatrix() {
    for (int i = 0; i < 3; ++i) g_xyzToSrgb[i] = kXyzToSrgb[i];
}
// normalisedBlackBody sums over this copy, so both blackbodyColor and colorAdaptation depend on
// the fill having run.
void fillColourMatchingTable() {
    for (int i = 0; i < kRows; ++i) g_colourMatching[i] = kColourMatching[i];
}
// Gives a reference into the filled table, not a copy of the row. The index is not checked and
// must lie in 0 to 94.
const Float4& colourMatchingRow(int i) { return g_colourMatching[i]; }
}  // namespace Detail

namespace Spectral {

// For 5000 K at 500 nm the first quotient is 1.191e14 / 0.03125 = 3.81e15 and the exponent is
// 14387.77 / (0.5 * 5000) = 5.755, so the result is 3.81e15 / 314.8, about 1.21e13.
float getBlackBodySpectralPower(float kelvin, float nanometres) {
    const float micrometres = nanometres * 0.00100000005f;
    // The fifth power of the wavelength, with four factors in nanometres and one in micrometres.
    // The small factor goes in with the last one, which keeps the values in the middle of the
    // float range: 500 nm gives 6.25e10 * 5e-13 = 0.03125. The brackets set the order of rounding,
    // so regrouping can change the bits.
    const float denominator =
        (nanometres * nanometres) * (nanometres * nanometres) * (micrometres * 1.00000021e-12f);
    // Above an exponent of about 88.7 expf overflows to infinity and the quotient becomes 0. At
    // 400 K and 360 nm, for instance, the exponent is 99.9.
    return (1.19104283e+14f / denominator) / (expf(14387.7695f / (micrometres * kelvin)) - 1.f);
}

// Turns the wavelength into a fractional row number and blends the two rows around it. 562.5 nm
// gives x = 40.5, so i = 40, f = 0.5 and the result is 0.5 * 100 + 0.5 * 98.1671 = 99.08355.
float getStandardSpectralPower(float nanometres) {
    const float x = (nanometres - 360.f) * 0.200000003f;
    // Written as a negation so that NaN, which fails every comparison, also ends here and never
    // reaches the conversion to int.
    if (!(x > 0)) return kD65[0];
    if (x >= kRows - 1) return kD65[kRows - 1];
    // x now lies between 0 and 94, both excluded, so i is at most 93 and row i + 1 exists. The
    // cast rounds down because x is positive.
    const int i = static_cast<int>(x);
    const float f = x - static_cast<float>(i);
    return (1.f - f) * kD65[i] + f * kD65[i + 1];
}

}  // namespace Spectral

// Carries only the tint, so two temperatures cannot be compared for brightness through it. 6500 K
// gives about (0.941, 0.971, 1.089).
XYZ blackbodyColor(float kelvin) {
    const Float4 c = normalisedBlackBody(kelvin);
    return XYZ{c.x, c.y, c.z, c.w};
}

// Both whites are taken to linear sRGB first, because the gains are meant to multiply linear sRGB
// channels. From 6500 K to 3000 K they are about (1.807, 0.914, 0.280): red goes up and blue goes
// down.
Rgb colorAdaptation(float sourceKelvin, float targetKelvin) {
    const Float4 from = toSrgb(normalisedBlackBody(sourceKelvin));
    const Float4 to = toSrgb(normalisedBlackBody(targetKelvin));
    // A source channel of 0 would divide by zero here.
    const Float4 g{to.x / from.x, to.y / from.y, to.z / from.z, 0};
    // Dividing by the mean keeps only the ratios between the gains. With equal temperatures each
    // ratio is 1 and the gains stay 1.
    const float mean = dotThirds(g);
    return Rgb{g.x / mean, g.y / mean, g.z / mean, 0};
}

// Finds the segment that holds t and blends its two ends, going round the hue circle by the
// shorter arc. Outside the range of positions the nearest end point's colour is returned
// unchanged.
Hsv ColorGradient::getColorAt(float t) const {
    const int32_t n = m_points.size();
    if (n == 0) return Hsv{};
    // The negated test also catches NaN, which therefore gets the first colour. A single point is
    // fully handled by this line and the next.
    if (!(t > m_points[0].position)) return m_points[0].color;
    if (t >= m_points[n - 1].position) return m_points[n - 1].color;
    // Here t lies strictly between the first and last positions, so there are at least two points
    // and the search stops at n - 1 at the latest. It needs no bounds check as long as the
    // positions ascend.
    int32_t b = 1;
    while (m_points[b].position < t) ++b;
    // lower.position < t <= upper.position. When two points share a position, t exactly there
    // gives the colour of the first, and any larger t starts from the second.
    const ControlPoint& lower = m_points[b - 1];
    const ControlPoint& upper = m_points[b];
    const float length = upper.position - lower.position;
    // A segment shorter than about 1e-6 is treated as a step, which keeps the division below away
    // from tiny lengths.
    if (length < 9.99999997e-07f) return lower.color;
    const float f = (t - lower.position) / length;
    // The ends are ordered by hue so that a has the smaller one and only one direction of wrap has
    // to be handled. a is a copy because its hue may be raised.
    const bool rising = upper.color.x >= lower.color.x;
    Hsv a = rising ? lower.color : upper.color;
    const Hsv& c = rising ? upper.color : lower.color;
    // g is the weight of c, the end with the larger hue. When the ends were swapped, c is the
    // lower point and its weight is 1 - f.
    const float g = rising ? f : 1.f - f;
    // The short way round the hue circle.
    if (c.x - a.x > (a.x + 360.f) - c.x) a.x = a.x + 360.f;
    // With hues 10 and 300 the direct way is 290 and the way through 360 is 70, so 10 becomes 370.
    // A quarter of the way along, g = 0.25 and the hue is 370 * 0.75 + 300 * 0.25 = 352.5.
    // Saturation and value use the same weights.
    return a * (1.f - g) + c * g;
}

// The names and their order are part of the stored form; the round-trip test compares them
// literally.
void defineSerialization(SerializationVisitor v, ColorGradient::ControlPoint& value) {
    v.visit("color", value.color);
    v.visit("position", value.position);
}

void defineSerialization(SerializationVisitor v, ColorGradient& value) {
    v.visit("controlPoints", value.m_points);
    // Must follow the visit, since only then is the final number of points known. When writing,
    // the points keep their storage as it is.
    if (v.deserializer) value.m_points.shrinkToFit();
}

}  // namespace Verrin
