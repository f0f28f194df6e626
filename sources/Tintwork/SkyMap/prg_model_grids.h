// What the PRG sky and sun models share: the parameter grids of their data with the look-up
// into them, turbidity as visibility, the transmittance grid along a view ray, and the
// half-precision numbers of the sky data file.
#pragma once

#include <cstdint>

#include "sources/Tintwork/tintwork_api.h"

namespace Verrin {

// Planet radius, top of the atmosphere (m).
inline constexpr double kPrgPlanetRadius = 6378000.0;
inline constexpr double kPrgAtmosphereTop = 6478000.0;

// An interval of a grid: lower breakpoint index and the weight of the upper one.
struct PrgGridPosition {
    int32_t index = 0;
    float weight = 0;
};

// Ascending breakpoints and the reciprocal widths of their intervals (count + 1 entries: entry
// k is 1 / (b[k] - b[k - 1]), entries 0 and count are 0).
struct PrgGrid {
    const float* breaks;
    const float* reciprocals;
    int32_t count;

    // The interval holding the value: at or beyond the last breakpoint (or not a number) the
    // last entry with weight 0; below the first, interval 0 with a negative weight.
    TINTWORK_API PrgGridPosition locate(float value) const;
};

TINTWORK_API extern const PrgGrid kPrgVisibilityGrid;  // 6 (km)
TINTWORK_API extern const PrgGrid kPrgAltitudeGrid;    // 22 (m)
TINTWORK_API extern const PrgGrid kPrgElevationGrid;   // 30 solar elevations (rad)
TINTWORK_API extern const PrgGrid kPrgGammaGrid;       // 275 view-sun angles (rad)
TINTWORK_API extern const PrgGrid kPrgAlphaGrid;       // 205 view angles of the radiance model (rad)
TINTWORK_API extern const PrgGrid kPrgThetaGrid;       // 118 view zenith angles (rad)

// The visibility (km) of a turbidity, held to [20, 131.8].
TINTWORK_API float prgVisibilityOfTurbidity(float turbidity);

// An observer's altitude (m) held to the data's [0, 15000]; not a number is 0.
TINTWORK_API float prgHeldAltitude(float altitude);
// The zenith angle of the horizon seen from the altitude (m): beyond it the planet hides the sky.
TINTWORK_API float prgHorizonAngle(float altitude);

// IEEE 754 half precision widened to float32, exactly.
TINTWORK_API float halfToFloat(uint16_t bits);

// The distance along a ray to a sphere of the radius, from a point at centreDistance from its
// centre, the ray at zenith cosine cosZenith: -1 without a real crossing; the smaller root when
// both are positive, else the larger.
TINTWORK_API double raySphereDistance(double centreDistance, double radius, double cosZenith);

inline float prgLerp(float a, float b, float w) { return a + (b - a) * w; }

// Where a view ray ends in the transmittance tables: 172 cells over the cube root of the end
// altitude, 202 over the fourth root of the central angle it spans.
struct PrgTransmittanceGrid {
    static constexpr int kAltitudeCells = 172;
    static constexpr int kAngleCells = 202;

    int32_t altitudeCell = 0;
    float altitudeWeight = 0;
    int32_t angleCell = 0;
    float angleWeight = 0;
    // False for a zenith angle that is not finite or a limit that is not a number: no
    // transmittance.
    bool valid = false;

    // For a ray at zenith angle theta from altitude (m) up to limit (m).
    TINTWORK_API static PrgTransmittanceGrid at(float theta, float limit, float altitude);

    // At one (visibility, altitude) of the data: the four cells' factors (terms per cell, laid
    // out [angle cell][altitude cell][term] for one altitude) dotted with the coefficients,
    // interpolated over angle, held at 0 or above, then interpolated over altitude.
    TINTWORK_API float transmittance(const float* factors, const float* coefficients, int terms) const;

    // Of one entry (a colour channel, a wavelength bin) of data, whose two altitude and two
    // visibility slots straddle the model's configuration: interpolated over altitude, then
    // over visibility, each only where its weight is positive.
    template <class Data>
    float blended(const Data& data, int entry, int terms, PrgGridPosition altitude,
                  PrgGridPosition visibility) const {
        const auto atVisibility = [&](int slot) {
            float t = transmittance(data.factors(0), data.coefficients(slot, 0, entry), terms);
            if (altitude.weight > 0.0f)
                t = prgLerp(t, transmittance(data.factors(1), data.coefficients(slot, 1, entry), terms),
                            altitude.weight);
            return t;
        };
        const float t = atVisibility(0);
        return visibility.weight > 0.0f ? prgLerp(t, atVisibility(1), visibility.weight) : t;
    }
};

}  // namespace Verrin
