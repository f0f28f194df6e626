#include "src/lights/sun_geometry.h"

#include <algorithm>
#include <cmath>

#include "sdkutils/base/civil_date.h"
#include "src/lights/sky_math.h"

namespace nebx {

namespace {

constexpr double kPiD = 3.14159265358979323846;
constexpr double kRad = kPiD / 180.0;

double wrap360(double x) {
    double r = std::fmod(x, 360.0);
    if (r < 0) r += 360.0;
    return r;
}

}  // namespace

double sunDiscSine(double radiusKm) { return std::min(1.0, radiusKm / kSunMeanDistanceKm); }

SunMatrix frameFromUpVector(const kxmath::float3& up) {
    SunMatrix f;
    const bool zUp = up.x == 0 && up.y == 0 && up.z == 1;
    const bool yUp = up.x == 0 && up.y == 1 && up.z == 0;
    const kxmath::float3 u = zUp || yUp ? kxmath::float3{1, 0, 0} : perpendicular(up);
    const kxmath::float3 w = normalizeSafe(cross(u, up));
    f.row[0] = u;
    f.row[1] = {-w.x, -w.y, -w.z};
    f.row[2] = up;
    return f;
}

void directionToAltitudeAzimuth(const SunMatrix& light, const kxmath::float3& up, float& altitude,
                                float& azimuth) {
    const SunMatrix f = frameFromUpVector(up);
    const kxmath::float3& d = light.row[2];
    // d = a U + b V + c up: solve with the inverse of the matrix whose columns are U, V, up.
    const double m[3][3] = {{f.row[0].x, f.row[1].x, f.row[2].x},
                            {f.row[0].y, f.row[1].y, f.row[2].y},
                            {f.row[0].z, f.row[1].z, f.row[2].z}};
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    const double inv = det != 0 ? 1.0 / det : 0.0;
    const double r[3] = {d.x, d.y, d.z};
    double abc[3];
    for (int k = 0; k < 3; ++k) {
        // Cramer's rule: replace column k by the direction.
        double c[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) c[i][j] = j == k ? r[i] : m[i][j];
        abc[k] = (c[0][0] * (c[1][1] * c[2][2] - c[1][2] * c[2][1]) -
                  c[0][1] * (c[1][0] * c[2][2] - c[1][2] * c[2][0]) +
                  c[0][2] * (c[1][0] * c[2][1] - c[1][1] * c[2][0])) *
                 inv;
    }
    double az = std::atan2(abc[1], abc[0]);
    if (az < 0) az += 2 * kPiD;
    const double len = std::sqrt(abc[0] * abc[0] + abc[1] * abc[1] + abc[2] * abc[2]);
    const double s = len > 0 ? std::clamp(abc[2] / len, -1.0, 1.0) : 0.0;
    azimuth = float(az / kRad);
    altitude = float(std::asin(s) / kRad);
}

SunMatrix sunMatrixFromAltitudeAzimuth(float altitude, float azimuth, const kxmath::float3& up) {
    const SunMatrix f = frameFromUpVector(up);
    const float ca = std::cos(altitude * float(kRad)), sa = std::sin(altitude * float(kRad));
    const float cz = std::cos(azimuth * float(kRad)), sz = std::sin(azimuth * float(kRad));
    kxmath::float3 d;
    d.x = ca * cz * f.row[0].x + ca * sz * f.row[1].x + sa * f.row[2].x;
    d.y = ca * cz * f.row[0].y + ca * sz * f.row[1].y + sa * f.row[2].y;
    d.z = ca * cz * f.row[0].z + ca * sz * f.row[1].z + sa * f.row[2].z;
    d = normalizeSafe(d);
    const kxmath::float3 t = perpendicular(d);
    SunMatrix m;
    m.row[0] = t;
    m.row[1] = cross(d, t);
    m.row[2] = d;
    return m;
}

double solarDayNumber(int32_t year, int32_t month, int32_t day, double dayFraction) {
    // The Gregorian correction starts on 15 October 1582, judged on the date as given.
    const bool gregorian = TsUtils::isGregorianDate(year, month, day);
    int64_t y = year;
    if (month <= 2) {
        y -= 1;
        month += 12;
    }
    const int64_t b = gregorian ? y / 400 - y / 100 + 2 : 0;
    // Floored, 365.25 y counts the leap days of the years before 0 too (0, -4, -8, ...): a further
    // correction for them moved their leap days a year.
    const double jd = std::floor(365.25 * double(y)) + std::floor(30.6001 * (month + 1)) + day + dayFraction +
                      1720994.5 + double(b);
    return jd - 2451545.0;
}

void computeSolarPosition(double longitude, double latitude, int32_t year, int32_t month, int32_t day,
                          double dayFraction, double& altitude, double& azimuth) {
    const double n = solarDayNumber(year, month, day, dayFraction);
    const double l = wrap360(280.461 + 0.9856474 * n);
    const double g = wrap360(357.528 + 0.9856003 * n) * kRad;
    const double lambda = (l + 1.915 * std::sin(g) + 0.020 * std::sin(2 * g)) * kRad;
    const double eps = (23.439 - 0.0000004 * n) * kRad;
    const double alpha = wrap360(std::atan2(std::cos(eps) * std::sin(lambda), std::cos(lambda)) / kRad);
    const double delta = std::asin(std::sin(eps) * std::sin(lambda));
    const double theta = wrap360(280.46061837 + 360.98564736629 * n + longitude);
    const double h = wrap360(theta - alpha) * kRad;
    const double phi = latitude * kRad;
    const double a =
        std::asin(std::cos(h) * std::cos(delta) * std::cos(phi) + std::sin(delta) * std::sin(phi));
    azimuth = wrap360(std::atan2(-std::sin(h) * std::cos(delta) * std::cos(phi),
                                 std::sin(delta) - std::sin(a) * std::sin(phi)) /
                      kRad);
    const double aDeg = a / kRad;
    // Saemundsson's refraction holds down to a little below the horizon; further down it has a
    // pole at -5.11 degrees, near which the sun of a dawn leapt high into the sky. Where it meets
    // the almanacs' lift below the horizon, 20.772 arc seconds by the cotangent of the depth, that
    // one takes over: the sun keeps sinking smoothly and is lifted as little as they say (faded
    // from Saemundsson's value at -1 degree, a sun of the dusk stood a fifth of a degree high).
    constexpr double kJoin = -0.5757;
    const double lift = aDeg >= kJoin ? 1.02 / std::tan((aDeg + 10.3 / (aDeg + 5.11)) * kRad) / 60.0
                                      : -20.772 / 3600.0 / std::tan(aDeg * kRad);
    altitude = aDeg + lift;
}

SunMatrix sunMatrixFromGeolocation(bool zUp, float northOffset, double longitude, double latitude,
                                   int32_t day, int32_t month, int32_t year, double dayFraction) {
    double alt = 0, az = 0;
    computeSolarPosition(longitude, latitude, year, month, day, dayFraction, alt, az);
    const float p = float((az + northOffset) * kRad), a = float(alt * kRad);
    const float cp = std::cos(p), sp = std::sin(p), ca = std::cos(a), sa = std::sin(a);
    SunMatrix m;
    if (zUp) {
        m.row[0] = {cp, -sp, 0};
        m.row[1] = {sa * sp, sa * cp, -ca};
        m.row[2] = {ca * sp, ca * cp, sa};
    } else {
        m.row[0] = {-cp, 0, -sp};
        m.row[1] = {-sa * sp, ca, sa * cp};
        m.row[2] = {ca * sp, sa, -ca * cp};
    }
    return m;
}

}  // namespace nebx
