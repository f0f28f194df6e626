/*
 * Converts colours between RGB spaces and CIE XYZ, integrates spectra against the two standard
 * observers, and turns colour temperatures into RGB and back. The constant matrices are copied
 * once into a shared table set, which also receives values derived from them, and the public
 * conversions reach it through colorTables(). Black-body colours are balanced so that 6500 K is
 * neutral in sRGB and ACEScg, then scaled to a mean of 1. ColorTemperatureTable stores one such
 * colour per kelvin and finds a temperature by searching for the nearest.
 */
#include "sdkutils/base/colour_spaces.h"

#include <cmath>
#include <cstring>
#include <mutex>

namespace TsUtils {

// CIE tables at 5 nm from 380 nm to 780 nm (x, y, z).
const float kCieCmf1964[3][kCmfSampleCount] = {
    {
        0.000159952f, 0.00066244f,  0.0023616f,   0.0072423f,   0.0191097f,   0.0434f,     0.084736f,
        0.140638f,    0.204492f,    0.264737f,    0.314679f,    0.357719f,    0.383734f,   0.386726f,
        0.370702f,    0.342957f,    0.302273f,    0.254085f,    0.195618f,    0.132349f,   0.080507f,
        0.041072f,    0.016172f,    0.005132f,    0.003816f,    0.015444f,    0.037465f,   0.071358f,
        0.117749f,    0.172953f,    0.236491f,    0.304213f,    0.376772f,    0.451584f,   0.529826f,
        0.616053f,    0.705224f,    0.793832f,    0.878655f,    0.951162f,    1.01416f,    1.0743f,
        1.11852f,     1.1343f,      1.12399f,     1.0891f,      1.03048f,     0.95074f,    0.856297f,
        0.75493f,     0.647467f,    0.53511f,     0.431567f,    0.34369f,     0.268329f,   0.2043f,
        0.152568f,    0.11221f,     0.0812606f,   0.05793f,     0.0408508f,   0.028623f,   0.0199413f,
        0.013842f,    0.00957688f,  0.0066052f,   0.00455263f,  0.0031447f,   0.00217496f, 0.0015057f,
        0.00104476f,  0.00072745f,  0.000508258f, 0.00035638f,  0.000250969f, 0.00017773f, 0.00012639f,
        9.0151e-05f,  6.45258e-05f, 4.6339e-05f,  3.34117e-05f,
    },
    {
        1.7364e-05f,  7.156e-05f,   0.0002534f,   0.0007685f,  0.0020044f,  0.004509f,   0.008756f,
        0.014456f,    0.021391f,    0.029497f,    0.038676f,   0.049602f,   0.062077f,   0.074704f,
        0.089456f,    0.106256f,    0.128201f,    0.152761f,   0.18519f,    0.21994f,    0.253589f,
        0.297665f,    0.339133f,    0.395379f,    0.460777f,   0.53136f,    0.606741f,   0.68566f,
        0.761757f,    0.82333f,     0.875211f,    0.92381f,    0.961988f,   0.9822f,     0.991761f,
        0.99911f,     0.99734f,     0.98238f,     0.955552f,   0.915175f,   0.868934f,   0.825623f,
        0.777405f,    0.720353f,    0.658341f,    0.593878f,   0.527963f,   0.461834f,   0.398057f,
        0.339554f,    0.283493f,    0.228254f,    0.179828f,   0.140211f,   0.107633f,   0.081187f,
        0.060281f,    0.044096f,    0.0318004f,   0.0226017f,  0.0159051f,  0.0111303f,  0.0077488f,
        0.0053751f,   0.00371774f,  0.00256456f,  0.00176847f, 0.00122239f, 0.00084619f, 0.00058644f,
        0.00040741f,  0.000284041f, 0.00019873f,  0.00013955f, 9.8428e-05f, 6.9819e-05f, 4.9737e-05f,
        3.55405e-05f, 2.5486e-05f,  1.83384e-05f, 1.3249e-05f,
    },
    {
        0.000704776f, 0.0029278f, 0.0104822f, 0.032344f, 0.0860109f, 0.19712f, 0.389366f, 0.65676f,
        0.972542f,    1.2825f,    1.55348f,   1.7985f,   1.96728f,   2.0273f,  1.9948f,   1.9007f,
        1.74537f,     1.5549f,    1.31756f,   1.0302f,   0.772125f,  0.57006f, 0.415254f, 0.302356f,
        0.218502f,    0.159249f,  0.112044f,  0.082248f, 0.060709f,  0.04305f, 0.030451f, 0.020584f,
        0.013676f,    0.007918f,  0.003988f,  0.001091f, 0.0f,       0.0f,     0.0f,      0.0f,
        0.0f,         0.0f,       0.0f,       0.0f,      0.0f,       0.0f,     0.0f,      0.0f,
        0.0f,         0.0f,       0.0f,       0.0f,      0.0f,       0.0f,     0.0f,      0.0f,
        0.0f,         0.0f,       0.0f,       0.0f,      0.0f,       0.0f,     0.0f,      0.0f,
        0.0f,         0.0f,       0.0f,       0.0f,      0.0f,       0.0f,     0.0f,      0.0f,
        0.0f,         0.0f,       0.0f,       0.0f,      0.0f,       0.0f,     0.0f,      0.0f,
        0.0f,
    },
};
// The 2-degree observer, laid out like the table above: sample i belongs to 380 + 5 * i nm. The y
// curve, for example, peaks at 1.0 in sample 35, which is 555 nm.
const float kCieCmf1931[3][kCmfSampleCount] = {
    {
        0.001368f,     0.002236f,     0.004243f,     0.00765f,      0.01431f,      0.02319f,
        0.04351f,      0.07763f,      0.13438f,      0.21477f,      0.2839f,       0.3285f,
        0.34828f,      0.34806f,      0.3362f,       0.3187f,       0.2908f,       0.2511f,
        0.19536f,      0.1421f,       0.09564f,      0.05795001f,   0.03201f,      0.0147f,
        0.0049f,       0.0024f,       0.0093f,       0.0291f,       0.06327f,      0.1096f,
        0.1655f,       0.2257499f,    0.2904f,       0.3597f,       0.4334499f,    0.5120501f,
        0.5945f,       0.6784f,       0.7621f,       0.8425f,       0.9163f,       0.9786f,
        1.0263f,       1.0567f,       1.0622f,       1.0456f,       1.0026f,       0.9384f,
        0.8544499f,    0.7514f,       0.6424f,       0.5419f,       0.4479f,       0.3608f,
        0.2835f,       0.2187f,       0.1649f,       0.1212f,       0.0874f,       0.0636f,
        0.04677f,      0.0329f,       0.0227f,       0.01584f,      0.01135916f,   0.008110916f,
        0.005790346f,  0.004109457f,  0.002899327f,  0.00204919f,   0.001439971f,  0.0009999493f,
        0.0006900786f, 0.0004760213f, 0.0003323011f, 0.0002348261f, 0.0001661505f, 0.000117413f,
        8.307527e-05f, 5.870652e-05f, 4.150994e-05f,
    },
    {
        3.9e-05f,   6.4e-05f,   0.00012f,  0.000217f, 0.000396f,  0.00064f,  0.00121f, 0.00218f,   0.004f,
        0.0073f,    0.0116f,    0.01684f,  0.023f,    0.0298f,    0.038f,    0.048f,   0.06f,      0.0739f,
        0.09098f,   0.1126f,    0.13902f,  0.1693f,   0.20802f,   0.2586f,   0.323f,   0.4073f,    0.503f,
        0.6082f,    0.71f,      0.7932f,   0.862f,    0.9148501f, 0.954f,    0.9803f,  0.9949501f, 1.0f,
        0.995f,     0.9786f,    0.952f,    0.9154f,   0.87f,      0.8163f,   0.757f,   0.6949f,    0.631f,
        0.5668f,    0.503f,     0.4412f,   0.381f,    0.321f,     0.265f,    0.217f,   0.175f,     0.1382f,
        0.107f,     0.0816f,    0.061f,    0.04458f,  0.032f,     0.0232f,   0.017f,   0.01192f,   0.00821f,
        0.005723f,  0.004102f,  0.002929f, 0.002091f, 0.001484f,  0.001047f, 0.00074f, 0.00052f,   0.0003611f,
        0.0002492f, 0.0001719f, 0.00012f,  8.48e-05f, 6e-05f,     4.24e-05f, 3e-05f,   2.12e-05f,  1.499e-05f,
    },
    {
        0.006450001f, 0.01054999f, 0.02005001f,   0.03621f,     0.06785001f, 0.1102f,      0.2074f,  0.3713f,
        0.6456f,      1.0390501f,  1.3856f,       1.62296f,     1.74706f,    1.7826f,      1.77211f, 1.7441f,
        1.6692f,      1.5281f,     1.28764f,      1.0419f,      0.8129501f,  0.6162f,      0.46518f, 0.3533f,
        0.272f,       0.2123f,     0.1582f,       0.1117f,      0.07824999f, 0.05725001f,  0.04216f, 0.02984f,
        0.0203f,      0.0134f,     0.008749999f,  0.005749999f, 0.0039f,     0.002749999f, 0.0021f,  0.0018f,
        0.001650001f, 0.0014f,     0.0011f,       0.001f,       0.0008f,     0.0006f,      0.00034f, 0.00024f,
        0.00019f,     0.0001f,     4.999999e-05f, 3e-05f,       2e-05f,      1e-05f,       0.0f,     0.0f,
        0.0f,         0.0f,        0.0f,          0.0f,         0.0f,        0.0f,         0.0f,     0.0f,
        0.0f,         0.0f,        0.0f,          0.0f,         0.0f,        0.0f,         0.0f,     0.0f,
        0.0f,         0.0f,        0.0f,          0.0f,         0.0f,        0.0f,         0.0f,     0.0f,
        0.0f,
    },
};

namespace {

// Published RGB-to-XYZ matrices, column by column (the first column multiplies R).
const float kRgbToXyz[kColorSpaceCount][9] = {
    // CIE RGB, white E
    {0.4887180f, 0.1762040f, 0.0f, 0.3106803f, 0.8129847f, 0.0102048f, 0.2006017f, 0.0108109f, 0.9897952f},
    // sRGB / BT.709, D65
    {0.412424f, 0.212656f, 0.0193324f, 0.357579f, 0.715158f, 0.119193f, 0.180464f, 0.0721856f, 0.950444f},
    // ACEScg (AP1)
    {0.6624541811f, 0.2722287168f, -0.0055746495f, 0.1340042065f, 0.6740817658f, 0.0040607335f, 0.1561876870f,
     0.0536895174f, 1.0103391003f},
};

// Published XYZ-to-RGB matrices, column by column (the first column multiplies X).
const float kXyzToRgb[kColorSpaceCount][9] = {
    {2.3706743f, -0.5138850f, 0.0052982f, -0.9000405f, 1.4253036f, -0.0146949f, -0.4706338f, 0.0885814f,
     1.0093968f},
    {3.24071f, -0.969258f, 0.0556352f, -1.53726f, 1.87599f, -0.203996f, -0.498571f, 0.0415557f, 1.05707f},
    {1.6410233797f, -0.6636628587f, 0.0117218943f, -0.3248032942f, 1.6153315917f, -0.0082844420f,
     -0.2364246952f, 0.0167563477f, 0.9883948585f},
};

// XYZ of each space's white, scaled to Y = 1, in the same order of spaces as the matrices above.
const float kWhitePoints[kColorSpaceCount][3] = {
    {1.0f, 1.0f, 1.0f}, {0.9505f, 1.0f, 1.0891f}, {0.9526f, 1.0f, 1.0088f}};

// Stored column by column like the matrices above, as multiply() expects: the first row of the
// matrix is 0.8951, 0.2664, -0.1614, not the first three numbers here.
const float kBradford[9] = {0.8951f,  -0.7502f, 0.0389f, 0.2664f, 1.7135f,
                            -0.0685f, -0.1614f, 0.0367f, 1.0296f};
const float kBradfordInverse[9] = {0.9869929f, 0.4323053f, -0.0085287f, -0.1470543f, 0.5183603f,
                                   0.0400428f, 0.1599627f, 0.0492912f,  0.9684867f};
// Each row of this matrix and of its inverse below sums to 1 (here 1.45144 - 0.23651 - 0.21493),
// so equal AP0 components stay equal in AP1 and neutrals keep their value.
const float kAp0ToAp1[9] = {1.4514393161f,  -0.0765537734f, 0.0083161484f,  -0.2365107469f, 1.1762296998f,
                            -0.0060324498f, -0.2149285693f, -0.0996759264f, 0.9977163014f};
const float kAp1ToAp0[9] = {0.6954522414f, 0.0447945634f, -0.0055258826f, 0.1406786965f, 0.8596711185f,
                            0.0040252103f, 0.1638690622f, 0.0955343182f,  1.0015006723f};
const float kXyzToAp0[9] = {1.0498110175f, -0.4959030231f, 0.0f,          0.0f,         1.3733130458f,
                            0.0f,          -0.0000974845f, 0.0982400361f, 0.9912520182f};

// Written only inside the call_once of initColorTables() and handed out as const afterwards, so
// readers need no lock once colorTables() has returned.
ColorTables g_tables;
std::once_flag g_tablesOnce;

// Element (row, column) is m[3 * column + row]. The red result therefore takes m[0], m[3] and
// m[6]; a matrix stored by rows would be applied as its transpose.
Color multiply(const float* m, const Color& c) {
    return {m[0] * c.r + m[3] * c.g + m[6] * c.b, m[1] * c.r + m[4] * c.g + m[7] * c.b,
            m[2] * c.r + m[5] * c.g + m[8] * c.b};
}

// Planck's law against the 10-degree observer, then into the space with its balance.
Color blackBodyColorWith(const ColorTables& tables, double temperature, int32_t colorSpace) {
    // SI units throughout: hc in joule metres, k in joules per kelvin, and c1 is 2 * pi * h * c
    // squared, which gives radiant exitance.
    const double hc = 1.9864455003959036e-25;
    const double k = 1.3806504e-23;
    const double c1 = 3.7417712843186317e-16;
    double xyz[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < kCmfSampleCount; ++i) {
        // The wavelength is in metres to match the constants. Sample 34 is 550e-9 m, where the
        // exponent at 6500 K comes to about 4.02.
        double l = (380.0 + 5.0 * i) * 1e-9;
        double exitance = c1 / (std::pow(l, 5.0) * (std::exp(hc / (l * k * temperature)) - 1.0));
        for (int c = 0; c < 3; ++c) xyz[c] += exitance * kCieCmf1964[c][i];
    }
    // The factor 5 is the sample spacing in nm, which turns the sum into an integral. It cancels
    // again when the result is divided by its mean.
    Color x{static_cast<float>(5.0 * xyz[0]), static_cast<float>(5.0 * xyz[1]),
            static_cast<float>(5.0 * xyz[2])};
    Color rgb = multiply(tables.xyzToRgb[colorSpace], x);
    const float* wb = tables.whiteBalance[colorSpace];
    rgb.r *= wb[0];
    rgb.g *= wb[1];
    rgb.b *= wb[2];
    // The mean is taken after the balance, so the returned colour averages 1 whatever the factors
    // are; only the ratio of the channels carries the temperature. Nothing is clamped, so a
    // channel outside the space's gamut stays negative. At 0 K the exponential is infinite, the
    // sums are 0, and the test keeps the result black instead of dividing by zero.
    float mean = (rgb.r + rgb.g + rgb.b) / 3.0f;
    if (mean != 0.0f) {
        rgb.r /= mean;
        rgb.g /= mean;
        rgb.b /= mean;
    }
    return rgb;
}

// An index out of range becomes sRGB rather than the nearest valid one, so both -1 and
// kColorSpaceCount select sRGB. The callers index the tables with the result, which must therefore
// be in range.
int32_t clampSpace(int32_t colorSpace) {
    return colorSpace < 0 || colorSpace >= kColorSpaceCount ? kColorSpaceSrgb : colorSpace;
}

// Runs inside call_once, so it must work on t directly: going through colorTables() from here
// would enter the same call_once again and never return. The order matters too, because the
// balance at the end needs the matrices and the neutral factors already in place.
void fillTables(ColorTables& t) {
    std::memcpy(t.xyzToRgb, kXyzToRgb, sizeof(kXyzToRgb));
    std::memcpy(t.rgbToXyz, kRgbToXyz, sizeof(kRgbToXyz));
    for (int s = 0; s < kColorSpaceCount; ++s) {
        for (int row = 0; row < 3; ++row) {
            // Transposes the matrix into rows of four floats, the last repeating the third. Row 0
            // for sRGB becomes 3.24071, -1.53726, -0.498571, -0.498571.
            for (int col = 0; col < 3; ++col) t.xyzToRgbRows[s][4 * row + col] = kXyzToRgb[s][3 * col + row];
            t.xyzToRgbRows[s][4 * row + 3] = t.xyzToRgbRows[s][4 * row + 2];
        }
        for (int c = 0; c < 3; ++c) {
            t.whitePoint[s][c] = kWhitePoints[s][c];
            t.whiteBalance[s][c] = 1.0f;
        }
    }
    std::memcpy(t.bradford, kBradford, sizeof(kBradford));
    std::memcpy(t.bradfordInverse, kBradfordInverse, sizeof(kBradfordInverse));
    std::memcpy(t.acesAp0ToAp1, kAp0ToAp1, sizeof(kAp0ToAp1));
    std::memcpy(t.acesAp1ToAp0, kAp1ToAp0, sizeof(kAp1ToAp0));
    std::memcpy(t.xyzToAcesAp0, kXyzToAp0, sizeof(kXyzToAp0));

    // Sums the products of each pair of 10-degree curves over all samples. The matrix is
    // symmetric, so storing by rows or by columns gives the same result. Until the inversion
    // below, the field holds the products themselves.
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double sum = 0.0;
            for (int k = 0; k < kCmfSampleCount; ++k) sum += double(kCieCmf1964[i][k]) * kCieCmf1964[j][k];
            t.cmf10ProductsInverse[3 * j + i] = static_cast<float>(sum);
        }
    }
    invertMatrix3(t.cmf10ProductsInverse);

    // The factors are the reciprocals of the unbalanced 6500 K colour: a channel that came out as
    // 1.25 gets 0.8. Later calls multiply by them, which makes the three channels equal at 6500 K,
    // and the division by the mean then gives 1, 1, 1. Spaces before kColorSpaceSrgb are skipped
    // and keep factors of 1.
    for (int s = kColorSpaceSrgb; s < kColorSpaceCount; ++s) {
        // Still unbalanced here (factors 1).
        Color c = blackBodyColorWith(t, 6500.0, s);
        t.whiteBalance[s][0] = 1.0f / c.r;
        t.whiteBalance[s][1] = 1.0f / c.g;
        t.whiteBalance[s][2] = 1.0f / c.b;
    }
}

// Integrates over 380 to 780 nm with 1000 midpoint samples, 0.4 nm apart. The sum is not divided
// by the integral of the y curve, so a spectrum of constant value 1 gives a Y near 107 with the
// 2-degree observer, not 1.
Color spectrumToXyz(const Spectrum& spectrum, const float (&cmf)[3][kCmfSampleCount]) {
    double xyz[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < 1000; ++i) {
        float value = spectrum.getValue(380.2f + 0.4f * i);
        // The same wavelength as a fractional table index, (nm - 380) / 5. For i = 100 the
        // wavelength is 420.2 nm and the position 8.04, so samples 8 and 9 are blended with
        // weights 0.96 and 0.04. The cap on lower keeps lower + 1 inside the table.
        double position = 0.04 + 0.08 * i;
        int lower = static_cast<int>(position);
        if (lower > kCmfSampleCount - 2) lower = kCmfSampleCount - 2;
        double f = position - lower;
        for (int c = 0; c < 3; ++c) xyz[c] += value * (cmf[c][lower] * (1.0 - f) + cmf[c][lower + 1] * f);
    }
    return {static_cast<float>(xyz[0] * 0.4), static_cast<float>(xyz[1] * 0.4),
            static_cast<float>(xyz[2] * 0.4)};
}

}  // namespace

// Threads that arrive during the first fill wait until it is complete, so none sees half-built
// tables; later calls do no work.
void initColorTables() {
    std::call_once(g_tablesOnce, [] { fillTables(g_tables); });
}

const ColorTables& colorTables() {
    initColorTables();
    return g_tables;
}

// Applies the matrix alone, without the white balance that blackBodyColor adds. The components are
// neither clamped nor gamma-encoded.
Color xyzToRgb(const Color& xyz, int32_t colorSpace) {
    return multiply(colorTables().xyzToRgb[clampSpace(colorSpace)], xyz);
}

Color rgbToXyz(const Color& rgb, int32_t colorSpace) {
    return multiply(colorTables().rgbToXyz[clampSpace(colorSpace)], rgb);
}

Color blackBodyColor(float temperature, int32_t colorSpace) {
    return blackBodyColorWith(colorTables(), temperature, clampSpace(colorSpace));
}

// Inverts a column-by-column matrix in place from its cofactors, computed in double. When the
// determinant is 0 or not finite it returns false and leaves m as it was. A diagonal of 2, 4, 5
// has determinant 40 and becomes 0.5, 0.25, 0.2.
bool invertMatrix3(float* m) {
    double a = m[0], b = m[3], c = m[6];
    // The letters name the matrix row by row, a b c being the first row, while inv below is filled
    // by columns again; changing only one of the two would yield a transposed inverse.
    double d = m[1], e = m[4], f = m[7];
    double g = m[2], h = m[5], i = m[8];
    double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    if (det == 0.0 || !std::isfinite(det)) return false;
    double r = 1.0 / det;
    float inv[9] = {
        float((e * i - f * h) * r), float((f * g - d * i) * r), float((d * h - e * g) * r),
        float((c * h - b * i) * r), float((a * i - c * g) * r), float((b * g - a * h) * r),
        float((b * f - c * e) * r), float((c * d - a * f) * r), float((a * e - b * d) * r),
    };
    std::memcpy(m, inv, sizeof(inv));
    return true;
}

Color spectrumToXyz10(const Spectrum& spectrum) { return spectrumToXyz(spectrum, kCieCmf1964); }
Color spectrumToXyz2(const Spectrum& spectrum) { return spectrumToXyz(spectrum, kCieCmf1931); }

// Colour temperature table

ColorTemperatureTable::~ColorTemperatureTable() { delete[] m_colours; }

void ColorTemperatureTable::build(int32_t colorSpace) {
    // Clamping comes before the comparison, so an invalid index counts as sRGB and does not
    // rebuild a table that already holds sRGB.
    colorSpace = clampSpace(colorSpace);
    if (m_colours && m_colourSpace == colorSpace) return;
    if (!m_colours) m_colours = new Color[kEntryCount];
    m_colourSpace = colorSpace;
    // Entry i stands for kFirstKelvin + i kelvin. findTemperature turns an index back into a
    // temperature by the same rule, so the two must change together.
    for (int i = 0; i < kEntryCount; ++i) m_colours[i] = blackBodyColor(float(kFirstKelvin + i), colorSpace);
}

Color ColorTemperatureTable::findTemperature(const Color& color, int32_t& temperature) const {
    // Compare chromaticity only: scale the colour to a mean of 1.
    float mean = (color.r + color.g + color.b) / 3.0f;
    // Guards the division when the mean is zero or vanishingly small against the channel. Black
    // has a mean of 0 and becomes 0, 0, 0, for which the search picks the entry closest to
    // neutral; 4, 2, 0 has a mean of 2 and becomes 2, 1, 0.
    auto normalise = [mean](float c) { return std::fabs(c) >= 1e18f * std::fabs(mean) ? 0.0f : c / mean; };
    Color target{normalise(color.r), normalise(color.g), normalise(color.b)};

    // Every entry is compared: a narrowing search over bins missed the nearest one by tens of
    // kelvin, so a temperature did not come back from its own colour.
    int best = 0;
    double bestDistance = 0.0;
    for (int i = 0; i < kEntryCount; ++i) {
        // Without a built table the candidates are computed on the spot. The answer is the same,
        // but every entry then costs a full integration over the spectrum.
        const Color c = m_colours ? m_colours[i] : blackBodyColor(float(kFirstKelvin + i), m_colourSpace);
        const double dr = c.r - target.r, dg = c.g - target.g, db = c.b - target.b;
        const double distance = dr * dr + dg * dg + db * db;
        // The first entry seeds the search, and the strict comparison keeps the lower temperature
        // on a tie.
        if (i == 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    temperature = kFirstKelvin + best;
    // Returns the black-body colour of the temperature found, with its mean of 1, so the
    // brightness of the input is not carried over.
    return blackBodyColor(float(temperature), m_colourSpace);
}

}  // namespace TsUtils
