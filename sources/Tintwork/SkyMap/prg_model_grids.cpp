/*
 * Builds the parameter grids at compile time and does the geometry that turns a view ray into
 * table cells. Breakpoints pass through withReciprocals into static tables, and gridOf exposes
 * these as the public grids that PrgGrid::locate searches. PrgTransmittanceGrid::at follows a ray
 * to its end point and stores cells and weights; transmittance then blends the factors found
 * there. A caller must check valid between the two, since transmittance does not.
 */
#include "sources/Tintwork/SkyMap/prg_model_grids.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace Verrin {

namespace {

constexpr double kDegree = 3.14159265358979323846 / 180.0;

template <size_t N>
struct GridTable {
    std::array<float, N> breaks{};
    std::array<float, N + 1> reciprocals{};
};

// Needs strictly ascending breakpoints, as equal neighbours would divide by zero. Entries 0 and N
// keep their initial 0; for visibility, entry 1 is 1 / (27.6 - 20).
template <size_t N>
constexpr GridTable<N> withReciprocals(const std::array<float, N>& breaks) {
    GridTable<N> t;
    t.breaks = breaks;
    for (size_t k = 1; k < N; ++k) t.reciprocals[k] = 1.0f / (breaks[k] - breaks[k - 1]);
    return t;
}

// Runs of degrees (first, last, step) as radians in float32.
struct DegreeRun {
    double first, last, step;
};
// N must equal the number of points the runs produce: for kGamma, 183 from the first run and 92
// from the second make 275.
template <size_t N>
constexpr GridTable<N> degrees(std::initializer_list<DegreeRun> runs) {
    std::array<float, N> b{};
    size_t n = 0;
    for (const DegreeRun& r : runs)
        for (int i = 0; r.first + i * r.step <= r.last + 1e-9; ++i)
            b[n++] = float((r.first + i * r.step) * kDegree);
    return withReciprocals(b);
}

constexpr auto kVisibility = withReciprocals<6>({20.0f, 27.6f, 40.0f, 59.4f, 90.0f, 131.8f});
constexpr auto kAltitude = withReciprocals<22>(
    {0.0f,    1.875f,  15.0f,   50.625f, 120.0f,  234.38f, 405.0f,  643.12f, 960.0f,   1366.9f,  1875.0f,
     2000.0f, 2495.6f, 3240.0f, 4119.4f, 5145.0f, 6328.1f, 7680.0f, 9211.9f, 10935.0f, 12861.0f, 15000.0f});
constexpr auto kElevation = withReciprocals<30>(
    {-0.073304f, -0.069813f, -0.061087f, -0.05236f, -0.043633f, -0.034907f, -0.02618f, -0.017453f,
     -0.008727f, 0.0f,       0.017453f,  0.049742f, 0.091281f,  0.140499f,  0.19635f,  0.258134f,
     0.325329f,  0.397411f,  0.474206f,  0.555364f, 0.64071f,   0.730071f,  0.823097f, 0.919963f,
     1.020319f,  1.123992f,  1.230981f,  1.341111f, 1.454557f,  1.570796f});
constexpr auto kGamma = degrees<275>({{-1, 90, 0.5}, {91, 182, 1}});
constexpr auto kAlpha = degrees<205>({{-2, 80, 1}, {80.5, 100, 0.5}, {101, 182, 1}});
// The first interval spans 0 to 87.5 degrees, so 43.75 degrees is located at index 0 with weight
// 0.5.
constexpr auto kTheta = degrees<118>({{0, 0, 1}, {87.5, 95, 0.25}, {95.5, 96, 0.5}, {97, 180, 1}});

// With too few points the tail of a grid would stay 0 and break the ascending order.
static_assert(kGamma.breaks[274] > kGamma.breaks[273] && kAlpha.breaks[204] > kAlpha.breaks[203] &&
                  kTheta.breaks[117] > kTheta.breaks[116],
              "every run of degrees fills its grid");

// The result points into t, so t must have static storage.
template <size_t N>
constexpr PrgGrid gridOf(const GridTable<N>& t) {
    return {t.breaks.data(), t.reciprocals.data(), int32_t(N)};
}

}  // namespace

const PrgGrid kPrgVisibilityGrid = gridOf(kVisibility);
const PrgGrid kPrgAltitudeGrid = gridOf(kAltitude);
const PrgGrid kPrgElevationGrid = gridOf(kElevation);
const PrgGrid kPrgGammaGrid = gridOf(kGamma);
const PrgGrid kPrgAlphaGrid = gridOf(kAlpha);
const PrgGrid kPrgThetaGrid = gridOf(kTheta);

PrgGridPosition PrgGrid::locate(float value) const {
    // Starting at the second breakpoint keeps the index at 0 or above. For visibility 33.8 the
    // search stops at 40, giving index 1 and weight (33.8 - 27.6) / 12.4 = 0.5. Comparisons with a
    // NaN are false, so it runs to the end.
    const float* p = std::upper_bound(breaks + 1, breaks + count, value);
    const int32_t i = int32_t(p - breaks) - 1;
    // Returning here keeps an infinite or NaN value out of the product below, which would yield
    // NaN.
    if (i == count - 1) return {i, 0.0f};
    return {i, (value - breaks[i]) * reciprocals[i + 1]};
}

float prgVisibilityOfTurbidity(float turbidity) {
    float v;
    // True for exactly 2.5 and for NaN. The formula gives about 59.45 at 2.5; the constant hits
    // the grid's breakpoint, so the weight is 0.
    if (!(turbidity < 2.5f) && !(turbidity > 2.5f))
        v = 59.4f;
    else
        v = 7487.0f * std::exp(-2.57796f * turbidity) + 117.1f * std::exp(-0.3604608f * turbidity);
    return std::clamp(v, 20.0f, 131.8f);
}

float prgHeldAltitude(float altitude) { return altitude > 0.0f ? std::min(altitude, 15000.0f) : 0.0f; }

// The horizon ray touches the planet at a right angle to the radius, hence the arcsine. The
// altitude must not be negative, or its argument exceeds 1 and the result is NaN.
float prgHorizonAngle(float altitude) {
    return float(3.14159265358979323846 -
                 std::asin(kPrgPlanetRadius / (kPrgPlanetRadius + double(altitude))));
}

float halfToFloat(uint16_t bits) {
    const uint32_t sign = uint32_t(bits & 0x8000u) << 16;
    const uint32_t exponent = (bits >> 10) & 0x1fu;
    uint32_t mantissa = bits & 0x3ffu;
    uint32_t out;
    if (exponent == 0x1f) {
        out = sign | 0x7f800000u | (mantissa << 13);  // infinities, and NaNs with their payload
    } else if (exponent != 0) {
        // Rebiases the exponent from 15 to 127: 0x3c00 has exponent 15, which becomes 127, the
        // float 1.
        out = sign | ((exponent + 112) << 23) | (mantissa << 13);
    } else if (mantissa == 0) {
        out = sign;
    } else {
        // A subnormal: normalise the mantissa.
        int e = 113;
        // Ends because the mantissa is not 0 here. For 0x0001 ten shifts bring e to 103, which is
        // 2^-24.
        while (!(mantissa & 0x400u)) {
            mantissa <<= 1;
            --e;
        }
        out = sign | (uint32_t(e) << 23) | ((mantissa & 0x3ffu) << 13);
    }
    float f;
    std::memcpy(&f, &out, 4);
    return f;
}

double raySphereDistance(double c, double d, double cosZenith) {
    const double b = c * cosZenith;
    const double discriminant = b * b - (c * c - d * d);
    // A grazing ray counts as a miss, and so does a NaN.
    if (!(discriminant > 0.0)) return -1.0;
    const double root = std::sqrt(discriminant);
    const double near = -b - root, far = -b + root;
    return near > 0.0 ? near : far;
}

PrgTransmittanceGrid PrgTransmittanceGrid::at(float theta, float limit, float altitude) {
    PrgTransmittanceGrid g;
    if (!std::isfinite(theta) || std::isnan(limit)) return g;
    const double h = altitude;
    const double c = kPrgPlanetRadius + h;
    const double cosTheta = std::cos(double(theta));
    double m;
    // From the ground itself a downward ray has its near root at 0, so raySphereDistance would
    // return the far side of the planet. Close to the ground the angle alone therefore decides.
    if (h >= 0.3) {
        m = raySphereDistance(c, kPrgPlanetRadius, cosTheta);
        // Negative means the planet is missed or lies behind, so the ray runs to the top of the
        // atmosphere.
        if (m < 0.0) m = raySphereDistance(c, kPrgAtmosphereTop, cosTheta);
    } else {
        m = theta > 1.5707963267948966 ? 0.0 : raySphereDistance(c, kPrgAtmosphereTop, cosTheta);
    }
    m = std::max(0.0, std::min(m, double(limit)));
    // The end point relative to the planet's centre: o along the observer's vertical, r across it.
    const double o = m * cosTheta + c, r = m * std::sin(double(theta));
    const double s = std::sqrt(o * o + r * r);
    // Rounding may push the ratio just past 1, where acos gives NaN.
    const double phi = std::acos(std::clamp(o / s, -1.0, 1.0));
    const double endAltitude = std::clamp(s - kPrgPlanetRadius, 0.0, 100000.0);

    const float t = std::cbrt(float(endAltitude * 1e-5));
    // An end altitude of 1000 m gives t = 0.2154 and 172 t = 37.06, so cell 37. The weight below
    // is linear in altitude, not in t, and comes to about 0.055.
    int32_t j = int32_t(float(kAltitudeCells) * t);
    if (j > kAltitudeCells - 1) j = kAltitudeCells - 1;
    g.altitudeCell = j;
    if (j < kAltitudeCells - 1) {
        const float lo = float(j) / kAltitudeCells, hi = float(j + 1) / kAltitudeCells;
        g.altitudeWeight = std::clamp((t * t * t - lo * lo * lo) / (hi * hi * hi - lo * lo * lo), 0.0f, 1.0f);
    }
    // Angles from about 0.2464 rad up are held at 1 and fall in the last cell; 0.01 rad gives q =
    // 0.449 and cell 90.
    const float q = std::min(std::sqrt(std::sqrt(float(phi * 4.058479843814068))), 1.0f);
    int32_t k = int32_t(float(kAngleCells) * q);
    if (k > kAngleCells - 1) k = kAngleCells - 1;
    g.angleCell = k;
    if (k < kAngleCells - 1) {
        const float lo = float(k) / kAngleCells, hi = float(k + 1) / kAngleCells;
        const float lo4 = lo * lo * lo * lo, hi4 = hi * hi * hi * hi;
        g.angleWeight = std::clamp((q * q * q * q - lo4) / (hi4 - lo4), 0.0f, 1.0f);
    }
    g.valid = true;
    return g;
}

float PrgTransmittanceGrid::transmittance(const float* factors, const float* coefficients, int terms) const {
    const auto cell = [&](int32_t j, int32_t k) {
        const float* f = factors + (size_t(k) * kAltitudeCells + size_t(j)) * size_t(terms);
        float sum = 0;
        for (int n = 0; n < terms; ++n) sum += f[n] * coefficients[n];
        return sum;
    };
    // A neighbour past the last cell is not read: its weight is 0 there.
    const auto row = [&](int32_t j) {
        float v = cell(j, angleCell);
        if (angleWeight > 0.0f && angleCell + 1 < kAngleCells)
            v = prgLerp(v, cell(j, angleCell + 1), angleWeight);
        // Held before the altitude blend, so a negative row cannot drag its neighbour down: rows
        // of -5 and 10 at weight 0.5 give 5, not 2.5.
        return std::max(v, 0.0f);
    };
    float v = row(altitudeCell);
    if (altitudeWeight > 0.0f && altitudeCell + 1 < kAltitudeCells)
        v = prgLerp(v, row(altitudeCell + 1), altitudeWeight);
    return v;
}

}  // namespace Verrin
