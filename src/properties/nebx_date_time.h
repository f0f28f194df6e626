// The value types of date, time-of-day and place properties, over the payloads a Variant
// carries for them (three ints, three ints, two floats). Reading a Variant of another type
// gives the zero value.
#pragma once

#include <cstdint>

#include "src/properties/variant.h"

namespace nebx {

// The members stand in the order of the Variant's ints: day, month, year. Nothing checks their
// ranges, so a month of 0 or 13 passes through unchanged in both directions.
struct Date {
    int32_t day = 0;
    int32_t month = 0;
    int32_t year = 0;

    static Date fromVariant(const Variant& v) {
        // The type must match before the payload is read. A Time carries three ints as well, so
        // without this test 23:59:58 would read as day 23, month 59, year 58.
        if (v.type() != VariantType::Date) return {};
        return {v.ints()[0], v.ints()[1], v.ints()[2]};
    }
    Variant toVariant() const { return Variant::date(day, month, year); }
    friend bool operator==(const Date& a, const Date& b) {
        return a.day == b.day && a.month == b.month && a.year == b.year;
    }
    friend bool operator!=(const Date& a, const Date& b) { return !(a == b); }
};

struct Time {
    int32_t hours = 0;
    int32_t minutes = 0;
    int32_t seconds = 0;

    static Time fromVariant(const Variant& v) {
        if (v.type() != VariantType::Time) return {};
        return {v.ints()[0], v.ints()[1], v.ints()[2]};
    }
    Variant toVariant() const { return Variant::time(hours, minutes, seconds); }
    friend bool operator==(const Time& a, const Time& b) {
        return a.hours == b.hours && a.minutes == b.minutes && a.seconds == b.seconds;
    }
    friend bool operator!=(const Time& a, const Time& b) { return !(a == b); }
};

struct GeoCoordinates {
    float latitude = 0.0f;
    float longitude = 0.0f;

    static GeoCoordinates fromVariant(const Variant& v) {
        if (v.type() != VariantType::GeoLocation) return {};
        return {v.floats()[0], v.floats()[1]};
    }
    Variant toVariant() const { return Variant::geoLocation(latitude, longitude); }
    // Compares the floats exactly, with no tolerance. A coordinate that holds NaN is therefore
    // unequal even to itself, and 0.0 equals -0.0.
    friend bool operator==(const GeoCoordinates& a, const GeoCoordinates& b) {
        return a.latitude == b.latitude && a.longitude == b.longitude;
    }
    friend bool operator!=(const GeoCoordinates& a, const GeoCoordinates& b) { return !(a == b); }
};

}  // namespace nebx
