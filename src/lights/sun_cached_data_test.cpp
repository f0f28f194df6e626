/*
 * Bakes skies from synthetic tables and checks the texture, the texel directions and the placing
 * of the sun. The fixture makes a light with sun data that reads those tables, and lends a texture
 * manager, threads and a colour correction to the bake. The texture tests go through getSkyTexture
 * and read texels back from the manager; the geolocation tests stop at update and read the sun's
 * direction. Expected sun positions come from a second solar computation in the test code, which
 * must stay independent of the code it checks.
 */
#include "src/lights/sun_cached_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "sdkutils/base/shared_array.h"
#include "sdkutils/base/thread_manager.h"
#include "src/gpu/test_devices_test.h"
#include "src/lights/light_scene_fixture_test.h"
#include "src/lights/sky_color_correction.h"
#include "src/lights/sky_data_test.h"
#include "src/lights/sky_math.h"
#include "src/lights/sun_geometry.h"
#include "src/properties/property.h"
#include "src/textures/math_constants_test.h"
#include "src/textures/texture_manager.h"

namespace nebx {
namespace {

using testing::kPi;
using testing::syntheticSkyTables;

// The lights are locals of the tests, so they go before these members do and release their
// textures while the manager is still there. none is declared ahead of textures, which is built
// from it.
class SkyBake : public ::testing::Test {
protected:
    void SetUp() override { testing::lightRegistry(); }

    // A sun at the altitude and azimuth (degrees) about the up vector.
    std::unique_ptr<LightEx> sun(float altitude, float azimuth, bool yUp = false, int32_t model = 4) {
        auto light = std::make_unique<LightEx>(nullptr, true);
        light->prop(kLightType)->setValue(Variant(int32_t(10)));
        // The up vector turns the altitude and azimuth placement, while the upAxis passed to bake
        // turns the texels; a Y-up test has to set both.
        if (yUp) light->upVector[0] = 0, light->upVector[1] = 1, light->upVector[2] = 0;
        light->prop(kLightSunPositionMode)->setValue(Variant(int32_t(1)));
        light->prop(kLightAltitude)->setValue(Variant(altitude));
        light->prop(kLightAzimuth)->setValue(Variant(azimuth));
        light->prop(kLightSkyModel)->setValue(Variant(model));
        // Sun data put in here reads the given tables, so the model does not use the process's
        // skyData(). It starts dirty, so properties a test sets later still count in the first
        // update.
        light->sunData = std::make_unique<SunCachedData>(&syntheticSkyTables());
        return light;
    }
    int32_t bake(LightEx& light, int32_t upAxis = 1) {
        return sunDataOf(light)->getSkyTexture(*textures, threads.get(), light, correction, 0.001f, 1,
                                               upAxis);
    }
    const float* texel(int32_t index, int32_t row, int32_t column) {
        // A row is 2304 floats, so row 600, column 100 starts at float 1,382,700. The pointer goes
        // into the texture's own pixels: copy values out before a new bake may release them.
        return textures->entry(index).data.pixels32.data() + size_t(row) * kSkyTextureSize * 3 + 3 * column;
    }

    TsUtils::Table<Device*> none{-1};
    std::unique_ptr<TextureManager> textures = std::make_unique<TextureManager>(none, nullptr);
    std::unique_ptr<TsUtils::WinThreadManager> threads{TsUtils::newThreadManager()};
    PhysicalSkyColorCorrection correction;
    testing::LogLines log;
};

TEST_F(SkyBake, OneFloatTextureOfTheBakeSizeBakedOnce) {
    auto light = sun(30, 45);
    const int32_t index = bake(*light);
    ASSERT_GE(index, 0);
    const TextureData& d = textures->entry(index).data;
    EXPECT_EQ(d.width[0], 768u);
    EXPECT_EQ(d.height[0], 768u);
    EXPECT_EQ(d.depth, 1u);
    EXPECT_EQ(d.channels, 3u);
    EXPECT_EQ(d.bitsPerChannel, 32u);
    EXPECT_EQ(d.format, uint32_t(softgpu::Format::R32G32B32Float));
    EXPECT_EQ(d.rowPitch[0], 9216u);
    EXPECT_EQ(d.pixels32.count(), 768 * 768 * 3);
    EXPECT_EQ(textures->entry(index).pinCount.load(), 1);
    // The light is unchanged, so the second call finds it clean, returns the held index and starts
    // no timer; hence one bake and one timer line.
    EXPECT_EQ(bake(*light), index);
    EXPECT_EQ(sunDataOf(*light)->bakeCount, 1);
    EXPECT_EQ(log.count("Baking sky texture took"), 1);
}

TEST_F(SkyBake, ASkyPropertyChangeBakesAgainAndDropsTheOldTexture) {
    auto light = sun(30, 45);
    const int32_t first = bake(*light);
    ASSERT_GE(first, 0);
    // Kept as a value, since the new bake releases the texture it was read from.
    const float before = texel(first, 600, 100)[1];
    // Shadow bias must leave the sun clean; the ground albedo below must mark it dirty, as it is
    // one of the model's parameters.
    light->prop(kLightShadowBias)->setValue(Variant(0.01f));
    EXPECT_EQ(bake(*light), first);
    light->prop(kLightGroundAlbedo)->setValue(Variant::color(0.6f, 0.6f, 0.6f));
    const int32_t second = bake(*light);
    ASSERT_GE(second, 0);
    EXPECT_EQ(sunDataOf(*light)->bakeCount, 2);
    EXPECT_NE(texel(second, 600, 100)[1], before);
    // Only the new texture is held: one reference and one pin.
    EXPECT_EQ(textures->entry(second).refCount.load(), 1);
    EXPECT_EQ(textures->entry(second).pinCount.load(), 1);
    // The manager may hand the freed slot out again; then both indices are one and the count just
    // checked is the new texture's.
    if (second != first) {
        EXPECT_EQ(textures->entry(first).refCount.load(), 0);
    }
    // The light's reset takes the sun data and its texture with it.
    light->reset();
    EXPECT_EQ(light->sunData, nullptr);
    EXPECT_EQ(textures->entry(second).refCount.load(), 0);
}

TEST_F(SkyBake, RowZeroIsTheCorrectedGroundColour) {
    correction.brightness = 0.25f;
    correction.hueShift = 30;
    auto light = sun(20, 10);
    const int32_t index = bake(*light);
    ASSERT_GE(index, 0);
    const SkyModel& model = *sunDataOf(*light)->model;
    // Row 0 looks straight down whatever the column, so it shows one colour, the model's ground
    // colour. The correction is rebuilt from the same settings, which is why exact equality can be
    // asked.
    const SkyColor ground = SkyColorCorrection(correction).apply(model.groundColor);
    EXPECT_GT(ground.g, 0.25f);
    for (int32_t c = 0; c < kSkyTextureSize; c += 17) {
        const float* t = texel(index, 0, c);
        EXPECT_EQ(t[0], ground.r) << c;
        EXPECT_EQ(t[1], ground.g) << c;
        EXPECT_EQ(t[2], ground.b) << c;
    }
    // The sun's colour passes through the same correction.
    const SkyColor sunColor = SkyColorCorrection(correction).apply(model.sunRadiance);
    EXPECT_EQ(sunDataOf(*light)->sunColor.g, sunColor.g);
}

TEST_F(SkyBake, TexelDirectionsFollowTheUpAxis) {
    // The polar angle of row 767 is pi / 768, so its up component is the cosine, about 1 - 8.4e-6;
    // the cases write 1, which the tolerance of 1e-5 covers.
    const float e = std::sin(kPi / 768);
    struct Case {
        int32_t row, column, upAxis;
        kxmath::float3 direction;
    };
    // Row 576 is three quarters up: (1 - 0.75) pi is 45 degrees from the up axis, which puts
    // 0.7071 on X and on Y. Column 384 is half a turn, hence -X.
    const Case cases[] = {
        {767, 0, 0, {e, 1, 0}},    {767, 0, 1, {e, 0, 1}},
        {0, 0, 1, {0, 0, -1}},     {384, 0, 1, {1, 0, 0}},
        {384, 192, 1, {0, -1, 0}}, {384, 192, 0, {0, 0, 1}},
        {384, 384, 0, {-1, 0, 0}}, {576, 0, 0, {0.70710678f, 0.70710678f, 0}},
    };
    for (const Case& c : cases) {
        const kxmath::float3 d = skyTexelDirection(c.row, c.column, c.upAxis);
        EXPECT_NEAR(d.x, c.direction.x, 1e-5f) << c.row << ", " << c.column << ", " << c.upAxis;
        EXPECT_NEAR(d.y, c.direction.y, 1e-5f) << c.row << ", " << c.column << ", " << c.upAxis;
        EXPECT_NEAR(d.z, c.direction.z, 1e-5f) << c.row << ", " << c.column << ", " << c.upAxis;
    }
}

// The brightest texel of the sky lies toward the sun, whichever the up axis.
TEST_F(SkyBake, TheBrightestTexelIsTowardTheSun) {
    for (bool yUp : {false, true}) {
        auto light = sun(35, 120, yUp, 0);
        const int32_t upAxis = yUp ? 0 : 1;
        const int32_t index = bake(*light, upAxis);
        ASSERT_GE(index, 0);
        int32_t bestRow = 0, bestColumn = 0;
        float best = -1;
        // Row 384 is the horizon and a row is 180 / 768 = 0.234 degrees, so the search starts 3.75
        // degrees up and leaves the ground out. A sun at 35 degrees lies near row 533.
        for (int32_t r = 400; r < kSkyTextureSize; ++r)
            for (int32_t c = 0; c < kSkyTextureSize; ++c) {
                const float* t = texel(index, r, c);
                if (t[0] + t[1] + t[2] > best) best = t[0] + t[1] + t[2], bestRow = r, bestColumn = c;
            }
        const kxmath::float3 toSun = sunDataOf(*light)->direction;
        EXPECT_GT(dot(skyTexelDirection(bestRow, bestColumn, upAxis), toSun), std::cos(4.0f * kPi / 180))
            << (yUp ? "Y up" : "Z up");
        EXPECT_NEAR(dot(toSun, yUp ? kxmath::float3{0, 1, 0} : kxmath::float3{0, 0, 1}),
                    std::sin(35 * kPi / 180), 1e-5f);
        // The sun's frame is orthonormal about its direction.
        const SunCachedData& data = *sunDataOf(*light);
        EXPECT_NEAR(dot(data.tangent, data.direction), 0, 1e-6f);
        EXPECT_NEAR(dot(data.bitangent, data.tangent), 0, 1e-6f);
        EXPECT_NEAR(dot(data.bitangent, data.bitangent), 1, 1e-5f);
    }
}

TEST_F(SkyBake, GeolocatedSunsTakeDaylightSavingAcrossMidnight) {
    auto placed = [&](int32_t day, int32_t month, int32_t hour, int32_t minute, bool dst) {
        auto light = sun(0, 0);
        light->prop(kLightSunPositionMode)->setValue(Variant(int32_t(2)));
        light->prop(kLightDate)->setValue(Variant::date(day, month, 2024));
        Variant time;
        time.setTime(hour, minute, 0);
        light->prop(kLightTime)->setValue(time);
        light->prop(kLightDaylightSavingTime)->setValue(Variant(dst));
        sunDataOf(*light)->update(*light, correction, 0.001f, 1, 1);
        return sunDataOf(*light)->direction;
    };
    // Half past midnight in summer time is half past eleven of the day before in winter time,
    // across a month's end too.
    struct Case {
        // For 21 March 00:30 the hour becomes -1, and -1 + 0.5 gives a day fraction of -0.0208
        // before the zone's shift; 20 March 23:30 gives 0.9792 with a date one day lower. The
        // second pair makes the date step back over a month's end.
        int32_t day, month, dayBefore, monthBefore;
    } cases[] = {{21, 3, 20, 3}, {1, 4, 31, 3}};
    for (const Case& k : cases) {
        const kxmath::float3 a = placed(k.day, k.month, 0, 30, true);
        const kxmath::float3 b = placed(k.dayBefore, k.monthBefore, 23, 30, false);
        EXPECT_NEAR(a.x, b.x, 1e-6f) << k.day << "/" << k.month;
        EXPECT_NEAR(a.y, b.y, 1e-6f) << k.day << "/" << k.month;
        EXPECT_NEAR(a.z, b.z, 1e-6f) << k.day << "/" << k.month;
    }
    // The loop would accept two directions that are equal but wrong, so this asks for a noon sun
    // above asin(0.3), about 17.5 degrees.
    EXPECT_GT(placed(21, 3, 12, 0, false).z, 0.3f);  // noon at the default place is daytime
}

constexpr double kPiD = 3.14159265358979323846;

// An independent solar position: the fractional-century route of the almanac (mean longitude
// and anomaly, the equation of centre, the equation of time, the true solar time and its hour
// angle), with its own day count and refraction. Altitude and azimuth (from north, through
// east) in degrees, for a UTC instant.
struct AlmanacSun {
    double altitude, azimuth;
};

// Counts days from 1 January 1970 in the Gregorian calendar, negative before it. January and
// February belong to the year before, which puts the leap day at the end of the counted year: 29
// February 2000 becomes year 1999, day 365, and the result is 11016.
double daysFromCivil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return double(era * 146097 + doe - 719468);
}

AlmanacSun almanacSun(double latitude, double longitude, int32_t year, int32_t month, int32_t day,
                      double utcHours) {
    const double rad = kPiD / 180.0;
    // utcHours may lie outside 0 to 24 and then moves the instant to a neighbouring day: midnight
    // in Tromso in summer time is -2, 22:00 UTC of the day before.
    const double jd = daysFromCivil(year, month, day) + 2440587.5 + utcHours / 24.0;
    const double t = (jd - 2451545.0) / 36525.0;
    // For dates before the epoch of t, such as the 1800 case with t near -2, fmod leaves a
    // negative angle; it ends up in sines and cosines, where whole turns drop out.
    const double l0 = std::fmod(280.46646 + t * (36000.76983 + t * 0.0003032), 360.0);
    const double m = 357.52911 + t * (35999.05029 - 0.0001537 * t);
    const double e = 0.016708634 - t * (0.000042037 + 0.0000001267 * t);
    const double c = std::sin(m * rad) * (1.914602 - t * (0.004817 + 0.000014 * t)) +
                     std::sin(2 * m * rad) * (0.019993 - 0.000101 * t) + std::sin(3 * m * rad) * 0.000289;
    const double omega = 125.04 - 1934.136 * t;
    const double lambda = l0 + c - 0.00569 - 0.00478 * std::sin(omega * rad);
    const double eps0 = 23 + (26 + (21.448 - t * (46.815 + t * (0.00059 - t * 0.001813))) / 60) / 60;
    const double eps = eps0 + 0.00256 * std::cos(omega * rad);
    const double decl = std::asin(std::sin(eps * rad) * std::sin(lambda * rad));
    const double y = std::pow(std::tan(eps * rad / 2), 2);
    // A degree of turning is four minutes of time (1440 / 360), so 4 / rad takes the bracket from
    // radians to minutes.
    const double eotMinutes = 4 / rad *
                              (y * std::sin(2 * l0 * rad) - 2 * e * std::sin(m * rad) +
                               4 * e * y * std::sin(m * rad) * std::cos(2 * l0 * rad) -
                               0.5 * y * y * std::sin(4 * l0 * rad) - 1.25 * e * e * std::sin(2 * m * rad));
    // Minutes after midnight by the true sun, with east longitude counted ahead. Tromso at -2
    // hours gives -120 + 75.8 = -44.2 before the equation of time; fmod keeps the sign, so a day
    // is added.
    double trueSolarMinutes = std::fmod(utcHours * 60 + eotMinutes + 4 * longitude, 1440.0);
    if (trueSolarMinutes < 0) trueSolarMinutes += 1440;
    const double hourAngle = trueSolarMinutes / 4 - 180;
    const double phi = latitude * rad;
    // Rounding can push the sum just past 1, where acos would return NaN.
    const double cosZenith = std::clamp(
        std::sin(phi) * std::sin(decl) + std::cos(phi) * std::cos(decl) * std::cos(hourAngle * rad), -1.0,
        1.0);
    const double zenith = std::acos(cosZenith);
    const double elevation = 90 - zenith / rad;
    // From the south through the west, turned to the north through the east.
    double azimuth = std::atan2(std::sin(hourAngle * rad),
                                std::cos(hourAngle * rad) * std::sin(phi) - std::tan(decl) * std::cos(phi)) /
                         rad +
                     180;
    azimuth = std::fmod(azimuth + 360, 360.0);
    // The almanac's refraction, in arc seconds; none near the zenith.
    double r = 0;
    const double te = std::tan(elevation * rad);
    if (elevation > 85)
        r = 0;
    else if (elevation > 5)
        r = 58.1 / te - 0.07 / (te * te * te) + 0.000086 / std::pow(te, 5);
    else if (elevation > -0.575)
        r = 1735 + elevation * (-518.2 + elevation * (103.4 + elevation * (-12.79 + elevation * 0.711)));
    else
        r = -20.772 / te;
    // At an elevation of 0 the lift is 1735 / 3600, about 0.48 degrees, far above the 0.02 the
    // test allows, so the checked code must apply refraction too.
    return {elevation + r / 3600, azimuth};
}

kxmath::float3 zUpDirection(double altitude, double azimuth) {
    const double rad = kPiD / 180.0;
    // North along +Y, east along +X.
    return {float(std::cos(altitude * rad) * std::sin(azimuth * rad)),
            float(std::cos(altitude * rad) * std::cos(azimuth * rad)), float(std::sin(altitude * rad))};
}

// Where a user places the sun: a place, a date, a clock time in a zone of the table, with or
// without summer time; the sun stands where the almanac puts it.
TEST_F(SkyBake, GeolocatedSunsStandWhereTheAlmanacPutsThem) {
    struct Case {
        const char* what;
        double latitude, longitude;
        int32_t day, month, year, hour, minute;
        int32_t zone;
        double zoneHours;  // the zone's offset from UTC, as its label says
        bool summer;
    };
    // The clock shows local time and zone is an index into kTimeZones. The rows cover leap days,
    // the polar day and night, a sun at the horizon, longitudes of 180 and -180, half-hour zones,
    // both hemispheres and a date before 1970.
    const Case cases[] = {
        {"London, March equinox noon", 51.5074, -0.1278, 20, 3, 2024, 12, 0, 15, 0, false},
        {"London, June solstice noon (BST)", 51.5074, -0.1278, 20, 6, 2024, 13, 0, 15, 0, true},
        {"London, September equinox noon (BST)", 51.5074, -0.1278, 22, 9, 2024, 13, 0, 15, 0, true},
        {"London, December solstice noon", 51.5074, -0.1278, 21, 12, 2024, 12, 0, 15, 0, false},
        {"London, leap day", 51.5074, -0.1278, 29, 2, 2024, 12, 0, 15, 0, false},
        {"London, leap day of 2000 at dusk", 51.5074, -0.1278, 29, 2, 2000, 17, 30, 15, 0, false},
        {"Sydney, June noon", -33.8688, 151.2093, 21, 6, 2024, 12, 0, 30, 10, false},
        {"Sydney, December afternoon (AEDT)", -33.8688, 151.2093, 21, 12, 2024, 16, 0, 30, 10, true},
        {"Quito, equinox noon", -0.1807, -78.4678, 20, 3, 2024, 12, 0, 8, -5, false},
        {"Quito, morning", -0.1807, -78.4678, 5, 11, 2023, 8, 15, 8, -5, false},
        {"Tromso, June midnight (CEST)", 69.6492, 18.9553, 21, 6, 2024, 0, 0, 16, 1, true},
        {"Tromso, December noon", 69.6492, 18.9553, 21, 12, 2024, 12, 0, 16, 1, false},
        {"London, December midnight", 51.5074, -0.1278, 21, 12, 2024, 0, 0, 15, 0, false},
        {"Sofia, sunset", 42.65, 23.395, 21, 3, 2024, 18, 39, 17, 2, false},
        {"Sofia, dusk", 42.65, 23.395, 21, 3, 2024, 18, 45, 17, 2, false},
        {"Fiji side of 180", -16.5, 180, 2, 1, 2024, 9, 0, 32, 12, false},
        {"Samoa side of -180", -16.5, -180, 1, 1, 2024, 9, 0, 0, -12, false},
        {"Marquesas", -9.78, -139.0, 10, 8, 2024, 10, 0, 3, -9.5, false},
        {"Caracas", 10.49, -66.88, 10, 8, 2024, 10, 0, 9, -4.5, false},
        {"St. John's", 47.56, -52.71, 10, 8, 2024, 10, 0, 11, -3.5, false},
        {"Tehran", 35.69, 51.39, 10, 8, 2024, 10, 0, 19, 3.5, false},
        {"Kabul", 34.53, 69.17, 10, 8, 2024, 10, 0, 21, 4.5, false},
        {"New Delhi", 28.61, 77.21, 10, 8, 2024, 10, 0, 23, 5.5, false},
        {"Yangon", 16.87, 96.2, 10, 8, 2024, 10, 0, 25, 6.5, false},
        {"Adelaide", -34.93, 138.6, 10, 8, 2024, 10, 0, 29, 9.5, false},
        {"Sofia in 1800", 42.65, 23.395, 1, 1, 1800, 12, 0, 17, 2, false},
    };
    for (const Case& k : cases) {
        // A reordered zone table would otherwise show up as suns standing wrong by hours. ASSERT
        // ends the test at the first such row.
        ASSERT_DOUBLE_EQ(kTimeZones[k.zone].utcOffsetHours, k.zoneHours) << k.what;
        auto light = sun(0, 0);
        light->prop(kLightSunPositionMode)->setValue(Variant(int32_t(2)));
        light->prop(kLightGeoCoordinates)
            ->setValue(Variant::geoLocation(float(k.latitude), float(k.longitude)));
        light->prop(kLightDate)->setValue(Variant::date(k.day, k.month, k.year));
        Variant time;
        time.setTime(k.hour, k.minute, 0);
        light->prop(kLightTime)->setValue(time);
        light->prop(kLightTimeZone)->setValue(Variant(k.zone));
        light->prop(kLightDaylightSavingTime)->setValue(Variant(k.summer));
        sunDataOf(*light)->update(*light, correction, 0.001f, 1, 1);
        const kxmath::float3 d = sunDataOf(*light)->direction;

        // The same steps as in placeSun, in hours: London at 13:00 in summer time is 13 - 0 - 1 =
        // 12, Sydney at 16:00 is 16 - 10 - 1 = 5.
        const double utc = k.hour + k.minute / 60.0 - k.zoneHours - (k.summer ? 1 : 0);
        const AlmanacSun expected = almanacSun(k.latitude, k.longitude, k.year, k.month, k.day, utc);
        const double altitude = std::asin(std::clamp(double(d.z), -1.0, 1.0)) * 180 / kPiD;
        // About a hundredth of a degree, the air's lift included, above the horizon and below it.
        EXPECT_NEAR(altitude, expected.altitude, 0.02) << k.what;
        const kxmath::float3 e = zUpDirection(expected.altitude, expected.azimuth);
        // The cosine of 0.02 degrees is 1 - 6.1e-8, about one float step below 1, so acos of the
        // dot product could not tell such angles apart. The cross product grows in step with a
        // small angle and keeps them visible.
        const double apart = std::atan2(double(length(cross(d, e))), double(dot(d, e))) * 180 / kPiD;
        EXPECT_LT(apart, 0.02) << k.what << ": almanac altitude " << expected.altitude << ", azimuth "
                               << expected.azimuth;
    }
}

TEST_F(SkyBake, GeolocatedSunsStandInTheRightQuarterOfTheSky) {
    auto placed = [&](double latitude, double longitude, int32_t day, int32_t month, int32_t hour,
                      int32_t zone, bool summer, float northOffset, int32_t upAxis) {
        auto light = sun(0, 0);
        light->prop(kLightSunPositionMode)->setValue(Variant(int32_t(2)));
        light->prop(kLightGeoCoordinates)->setValue(Variant::geoLocation(float(latitude), float(longitude)));
        light->prop(kLightDate)->setValue(Variant::date(day, month, 2024));
        Variant time;
        time.setTime(hour, 0, 0);
        light->prop(kLightTime)->setValue(time);
        light->prop(kLightTimeZone)->setValue(Variant(zone));
        light->prop(kLightDaylightSavingTime)->setValue(Variant(summer));
        light->prop(kLightNorthOffset)->setValue(Variant(northOffset));
        // The light's up vector stays Z up even for upAxis 0: placement by place and time goes by
        // upAxis and does not read the vector.
        sunDataOf(*light)->update(*light, correction, 0.001f, 1, upAxis);
        return sunDataOf(*light)->direction;
    };
    // North is +Y with Z up and -Z with Y up; east is +X in both.
    const kxmath::float3 london = placed(51.5, 0, 21, 6, 12, 15, false, 0, 1);
    EXPECT_LT(london.y, -0.4f);  // the noon sun is in the south
    const kxmath::float3 sydney = placed(-33.87, 151.21, 21, 6, 12, 30, false, 0, 1);
    EXPECT_GT(sydney.y, 0.5f);  // and in the north below the equator
    const kxmath::float3 morning = placed(51.5, 0, 21, 6, 7, 15, false, 0, 1);
    EXPECT_GT(morning.x, 0.5f);  // in the east in the morning
    const kxmath::float3 yUp = placed(51.5, 0, 21, 6, 12, 15, false, 0, 0);
    EXPECT_GT(yUp.z, 0.4f);  // south is +Z with Y up
    EXPECT_GT(yUp.y, 0.5f);
    // Summer time: the clock an hour ahead shows the same sun.
    const kxmath::float3 winterClock = placed(51.5, 0, 21, 6, 14, 15, false, 0, 1);
    const kxmath::float3 summerClock = placed(51.5, 0, 21, 6, 15, 15, true, 0, 1);
    EXPECT_NEAR(dot(winterClock, summerClock), 1.0f, 1e-6f);
    // A north offset of 90 turns north to +X, clockwise seen from above, in both: the noon sun
    // of London, in the south, goes to -X.
    const kxmath::float3 turned = placed(51.5, 0, 21, 6, 12, 15, false, 90, 1);
    EXPECT_NEAR(turned.z, london.z, 1e-5f);
    // A quarter turn takes (x, y) to (y, -x), so north (0, 1) lands on (1, 0). With Y up the
    // ground plane is X and Z, and (x, z) goes to (-z, x), so north (0, -1) lands there too.
    EXPECT_NEAR(turned.x, london.y, 1e-3f);
    EXPECT_NEAR(turned.y, -london.x, 1e-3f);
    const kxmath::float3 yUpTurned = placed(51.5, 0, 21, 6, 12, 15, false, 90, 0);
    EXPECT_NEAR(yUpTurned.y, yUp.y, 1e-5f);
    EXPECT_NEAR(yUpTurned.x, -yUp.z, 1e-3f);
    EXPECT_NEAR(yUpTurned.z, yUp.x, 1e-3f);
}

TEST_F(SkyBake, AFailedAllocationLeavesTheTextureWithoutPixels) {
    // The limit is 1,048,576 bytes: the bake's 7,077,888 are refused while small arrays still come
    // from malloc, which std::free matches.
    static auto refuseLarge = [](size_t n) -> void* { return n > (1u << 20) ? nullptr : std::malloc(n); };
    TsUtils::setSharedArrayAllocatorForTesting(+refuseLarge, std::free);
    auto light = sun(30, 45);
    const int32_t index = bake(*light);
    // Put back before the assertions, because a failing ASSERT leaves the test at once and later
    // tests would run with the refusing allocator.
    TsUtils::setSharedArrayAllocatorForTesting(nullptr, nullptr);
    ASSERT_GE(index, 0);
    EXPECT_FALSE(textures->entry(index).data.hasPixels());
    EXPECT_EQ(log.count("Baking sky texture: cannot allocate 7077888 bytes"), 1);
    EXPECT_EQ(sunDataOf(*light)->bakeCount, 0);
    // Not tried every frame: the next bake waits for a change of the sun.
    EXPECT_EQ(bake(*light), index);
    EXPECT_EQ(log.count("cannot allocate"), 1);
    light->prop(kLightTurbidity)->setValue(Variant(4.0f));
    const int32_t again = bake(*light);
    ASSERT_GE(again, 0);
    EXPECT_TRUE(textures->entry(again).data.hasPixels());
}

}  // namespace
}  // namespace nebx
