/*
 * Checks that dates, times and coordinates survive the trip through a Variant with their members
 * in order, and that a Variant of another type reads as zero.
 */
#include "src/properties/nebx_date_time.h"

#include <gtest/gtest.h>

namespace nebx {
namespace {

TEST(DateTimeValues, RoundTripThroughVariantsInFieldOrder) {
    const Date d = Date::fromVariant(Variant::date(31, 12, 2023));
    EXPECT_EQ(d.day, 31);
    EXPECT_EQ(d.month, 12);
    EXPECT_EQ(d.year, 2023);
    EXPECT_EQ(Date::fromVariant(d.toVariant()), d);
    const Time t = Time::fromVariant(Variant::time(23, 59, 58));
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(t, (Time{23, 59, 58}));
    EXPECT_EQ(t.toVariant().type(), VariantType::Time);
    const GeoCoordinates g = GeoCoordinates::fromVariant(Variant::geoLocation(46.5f, -7.25f));
    EXPECT_FLOAT_EQ(g.latitude, 46.5f);
    EXPECT_FLOAT_EQ(g.longitude, -7.25f);
    EXPECT_EQ(GeoCoordinates::fromVariant(g.toVariant()), g);
}

TEST(DateTimeValues, OtherVariantTypesReadAsZero) {
    EXPECT_EQ(Date::fromVariant(Variant(int32_t{5})), Date{});
    // A date has the same three-int payload as a time, so only the type check can make this zero.
    EXPECT_EQ(Time::fromVariant(Variant::date(1, 2, 3)), Time{});
    EXPECT_EQ(GeoCoordinates::fromVariant(Variant()), GeoCoordinates{});
}

}  // namespace
}  // namespace nebx
