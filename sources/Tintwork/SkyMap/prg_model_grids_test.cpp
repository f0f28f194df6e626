#include "sources/Tintwork/SkyMap/prg_model_grids.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace prg_grids_tests {

using namespace Verrin;

constexpr float kDegree = 0.017453292f;

TEST(PrgHalfPrecision, EverySpecialValueWidensExactly) {
    struct Case {
        uint16_t bits;
        float value;
    };
    const Case cases[] = {
        {0x0000, 0.0f},
        {0x3c00, 1.0f},
        {0xc000, -2.0f},
        {0x3555, 0.333251953125f},
        {0x0001, 5.9604644775390625e-08f},  // the smallest subnormal, 2^-24
        {0x03ff, 6.0975551605224609e-05f},  // the largest subnormal
        {0x0400, 6.103515625e-05f},         // the smallest normal
        {0x7bff, 65504.0f},
        {0xfbff, -65504.0f},
        {0x7c00, std::numeric_limits<float>::infinity()},
        {0xfc00, -std::numeric_limits<float>::infinity()},
    };
    for (const Case& c : cases) EXPECT_EQ(halfToFloat(c.bits), c.value) << std::hex << c.bits;
    EXPECT_TRUE(std::signbit(halfToFloat(0x8000)));
    EXPECT_EQ(halfToFloat(0x8000), 0.0f);
    EXPECT_FALSE(std::signbit(halfToFloat(0x0000)));
    for (uint16_t nan : {uint16_t(0x7e00), uint16_t(0x7c01), uint16_t(0xfe00)}) {
        EXPECT_TRUE(std::isnan(halfToFloat(nan))) << std::hex << nan;
        EXPECT_EQ(std::signbit(halfToFloat(nan)), (nan & 0x8000) != 0);
    }
}

TEST(PrgTurbidity, BecomesAVisibilityOnItsGrid) {
    EXPECT_EQ(prgVisibilityOfTurbidity(2.5f), 59.4f);
    EXPECT_EQ(prgVisibilityOfTurbidity(std::nanf("")), 59.4f);
    EXPECT_EQ(prgVisibilityOfTurbidity(0.0f), 131.8f);   // 7604 km, held
    EXPECT_EQ(prgVisibilityOfTurbidity(100.0f), 20.0f);  // nearly 0, held
    EXPECT_NEAR(prgVisibilityOfTurbidity(3.0f),
                7487.0f * std::exp(-7.73388f) + 117.1f * std::exp(-1.0813824f), 1e-3f);
    // 59.4 sits on the grid: the look-up lands on it with weight 0.
    const PrgGridPosition p = kPrgVisibilityGrid.locate(prgVisibilityOfTurbidity(2.5f));
    EXPECT_EQ(p.index, 3);
    EXPECT_EQ(p.weight, 0.0f);
}

TEST(PrgGrids, HoldTheirBreakpoints) {
    struct Case {
        const PrgGrid* grid;
        int count;
        int index;
        float value;
    };
    const Case cases[] = {
        {&kPrgVisibilityGrid, 6, 5, 131.8f},        {&kPrgAltitudeGrid, 22, 11, 2000.0f},
        {&kPrgElevationGrid, 30, 9, 0.0f},          {&kPrgGammaGrid, 275, 0, -1 * kDegree},
        {&kPrgGammaGrid, 275, 182, 90 * kDegree},   {&kPrgGammaGrid, 275, 183, 91 * kDegree},
        {&kPrgGammaGrid, 275, 274, 182 * kDegree},  {&kPrgAlphaGrid, 205, 0, -2 * kDegree},
        {&kPrgAlphaGrid, 205, 83, 80.5f * kDegree}, {&kPrgAlphaGrid, 205, 123, 101 * kDegree},
        {&kPrgAlphaGrid, 205, 204, 182 * kDegree},  {&kPrgThetaGrid, 118, 0, 0.0f},
        {&kPrgThetaGrid, 118, 1, 87.5f * kDegree},  {&kPrgThetaGrid, 118, 31, 95 * kDegree},
        {&kPrgThetaGrid, 118, 33, 96 * kDegree},    {&kPrgThetaGrid, 118, 117, 180 * kDegree},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.grid->count, c.count);
        EXPECT_NEAR(c.grid->breaks[c.index], c.value, 1e-6f) << c.count << " " << c.index;
        EXPECT_EQ(c.grid->reciprocals[0], 0.0f);
        EXPECT_EQ(c.grid->reciprocals[c.count], 0.0f);
        for (int k = 1; k < c.count; ++k)
            ASSERT_GT(c.grid->breaks[k], c.grid->breaks[k - 1]) << c.count << " " << k;
    }
}

TEST(PrgGrids, LocateFindsTheIntervalAndStaysInside) {
    const PrgGrid& g = kPrgVisibilityGrid;
    struct Case {
        float value;
        int index;
        float weight;
    };
    const Case cases[] = {
        {20.0f, 0, 0.0f},
        {33.8f, 1, 0.5f},
        {131.8f, 5, 0.0f},   // the last breakpoint: i = n - 1, w = 0
        {1000.0f, 5, 0.0f},  // beyond it
        {std::numeric_limits<float>::infinity(), 5, 0.0f},
        {std::nanf(""), 5, 0.0f},
        {12.4f, 0, -1.0f},  // below the first: extrapolated
    };
    for (const Case& c : cases) {
        const PrgGridPosition p = g.locate(c.value);
        EXPECT_EQ(p.index, c.index) << c.value;
        EXPECT_NEAR(p.weight, c.weight, 1e-5f) << c.value;
    }
}

TEST(PrgRaySphere, TakesTheNearerCrossingAhead) {
    // From 10 above a sphere of radius 100, straight down: 10; straight up, from inside a
    // larger sphere: its radius less the distance from the centre.
    EXPECT_DOUBLE_EQ(raySphereDistance(110, 100, -1), 10);
    EXPECT_DOUBLE_EQ(raySphereDistance(110, 200, 1), 90);
    EXPECT_DOUBLE_EQ(raySphereDistance(110, 100, 1), -10);  // both crossings behind: the larger
    EXPECT_EQ(raySphereDistance(110, 100, 0), -1);          // misses
}

// The sky and the sun models hold the observer alike and see the same horizon.
TEST(PrgObserver, AltitudeIsHeldAndTheHorizonSinksWithIt) {
    const struct {
        float given, held;
    } cases[] = {{-5.0f, 0.0f}, {std::nanf(""), 0.0f}, {0.0f, 0.0f}, {800.0f, 800.0f}, {20000.0f, 15000.0f}};
    for (const auto& c : cases) EXPECT_EQ(prgHeldAltitude(c.given), c.held) << c.given;
    // On the ground the horizon is level; 15 km up it lies some 3.9 degrees below it.
    EXPECT_NEAR(prgHorizonAngle(0.0f), 90.0f * kDegree, 1e-6f);
    EXPECT_NEAR(prgHorizonAngle(15000.0f), 90.0f * kDegree + std::acos(6378000.0 / 6393000.0), 1e-5f);
    EXPECT_GT(prgHorizonAngle(15000.0f), prgHorizonAngle(800.0f));
}
TEST(PrgTransmittanceGrid, CellsOfTypicalRays) {
    // Straight up from the ground: the ray ends at the top with no central angle.
    PrgTransmittanceGrid up = PrgTransmittanceGrid::at(0.0f, 3.4e38f, 0.0f);
    EXPECT_TRUE(up.valid);
    EXPECT_EQ(up.angleCell, 0);
    EXPECT_EQ(up.angleWeight, 0.0f);
    EXPECT_EQ(up.altitudeCell, 171);
    EXPECT_EQ(up.altitudeWeight, 0.0f);
    // Looking down from the ground: no path.
    PrgTransmittanceGrid down = PrgTransmittanceGrid::at(2.0f, 3.4e38f, 0.0f);
    EXPECT_EQ(down.angleCell, 0);
    EXPECT_EQ(down.altitudeCell, 0);
    EXPECT_EQ(down.altitudeWeight, 0.0f);
    // A limit of 1 km straight up from the ground: (0.01)^(1/3) of the altitude cells.
    PrgTransmittanceGrid short1 = PrgTransmittanceGrid::at(0.0f, 1000.0f, 0.0f);
    EXPECT_EQ(short1.altitudeCell, int(172 * std::cbrt(0.01f)));
    EXPECT_GT(short1.altitudeWeight, 0.0f);
    EXPECT_LT(short1.altitudeWeight, 1.0f);
    // Along the horizon from 1 km up: the ray meets the top far away, beyond the last angle cell.
    PrgTransmittanceGrid along = PrgTransmittanceGrid::at(1.5707964f, 3.4e38f, 1000.0f);
    EXPECT_GT(along.angleCell, 100);
    EXPECT_LE(along.angleCell, 201);
}

TEST(PrgTransmittanceGrid, AnAngleThatIsNotFiniteGivesNoCell) {
    for (float theta :
         {std::nanf(""), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()})
        EXPECT_FALSE(PrgTransmittanceGrid::at(theta, 1000.0f, 10.0f).valid);
    EXPECT_FALSE(PrgTransmittanceGrid::at(0.5f, std::nanf(""), 10.0f).valid);
}

TEST(PrgTransmittanceGrid, InterpolatesCellsAndReadsNoNeighbourPastTheEnd) {
    // One term: factor = 1000 k + j; the coefficient 1.
    const int cells = PrgTransmittanceGrid::kAngleCells * PrgTransmittanceGrid::kAltitudeCells;
    std::vector<float> factors(static_cast<size_t>(cells));
    for (int k = 0; k < 202; ++k)
        for (int j = 0; j < 172; ++j) factors[size_t(k * 172 + j)] = float(1000 * k + j);
    const float one = 1.0f;
    PrgTransmittanceGrid g;
    g.valid = true;
    g.angleCell = 3;
    g.angleWeight = 0.25f;
    g.altitudeCell = 7;
    g.altitudeWeight = 0.5f;
    EXPECT_FLOAT_EQ(g.transmittance(factors.data(), &one, 1), 3250.0f + 7.5f);
    // The last cells: the value there alone (a read past them would meet no data).
    g.angleCell = 201;
    g.angleWeight = 0.0f;
    g.altitudeCell = 171;
    g.altitudeWeight = 0.0f;
    EXPECT_EQ(g.transmittance(factors.data(), &one, 1), 201171.0f);
    // Negative rows are held at 0 before the altitude blend.
    std::vector<float> negative(static_cast<size_t>(cells), -5.0f);
    g.angleCell = 0;
    g.altitudeCell = 0;
    g.altitudeWeight = 0.5f;
    EXPECT_EQ(g.transmittance(negative.data(), &one, 1), 0.0f);
}

}  // namespace prg_grids_tests
