// Sun geometry: the frame of an up vector, sun direction <-> altitude and azimuth, the solar
// position of a place on Earth at a date and time, and the size of the sun's disc. Angles in
// degrees.
#pragma once

#include <cstdint>

#include "platform/math/vector_math.h"

namespace nebx {

// The sun's radius and its mean distance from the Earth: the disc the sky draws and the light
// the sun gives are both sized by their ratio, the radius times the light's size multiplier.
inline constexpr double kSunRadiusKm = 695000.0;
inline constexpr double kSunMeanDistanceKm = 149.6e6;
// The sine of the angular radius of a sun of this radius at the mean distance, at most 1.
double sunDiscSine(double radiusKm);

// Three rows.
struct SunMatrix {
    kxmath::float3 row[3];
};

// Rows U, V and the up vector itself (not normalised).
SunMatrix frameFromUpVector(const kxmath::float3& up);
// The sun direction is the third row of the light's matrix.
void directionToAltitudeAzimuth(const SunMatrix& light, const kxmath::float3& up, float& altitude,
                                float& azimuth);
SunMatrix sunMatrixFromAltitudeAzimuth(float altitude, float azimuth, const kxmath::float3& up);
// The day number n (days from 1 January 2000, 12:00) the solar position uses, of a date of the
// calendar of sdkutils/base/civil_date.h; a day that calendar lacks (31 April, 10 October 1582)
// counts as a day it has (1 May, 20 October).
double solarDayNumber(int32_t year, int32_t month, int32_t day, double dayFraction);
void computeSolarPosition(double longitude, double latitude, int32_t year, int32_t month, int32_t day,
                          double dayFraction, double& altitude, double& azimuth);
SunMatrix sunMatrixFromGeolocation(bool zUp, float northOffset, double longitude, double latitude,
                                   int32_t day, int32_t month, int32_t year, double dayFraction);

}  // namespace nebx
