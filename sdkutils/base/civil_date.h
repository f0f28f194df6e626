// Days of the proleptic Gregorian calendar counted from 1 January 1970, and back: era
// arithmetic over 400-year cycles, exact for every int32 year. The sun's date and time are
// stepped and blended through them, so an animation or a blend of dates before 15 October 1582
// counts Gregorian days where the calendar below is Julian (the date fields start at 1800).
//
// Below them, the calendar a date is written in, which the sun's position counts in, its
// reader takes and its date fields offer: Julian up to 4 October 1582, Gregorian from the next
// day, 15 October 1582, the ten days between never having been; years astronomical (year 0 is
// 1 BC, a leap year). From 1583 on it is the proleptic Gregorian calendar above.
#pragma once

#include <cstdint>

namespace TsUtils {

inline int64_t daysFromCivil(int64_t year, int64_t month, int64_t day) {
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

inline void civilFromDays(int64_t days, int32_t& year, int32_t& month, int32_t& day) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    day = int32_t(dayOfYear - (153 * mp + 2) / 5 + 1);
    month = int32_t(mp < 10 ? mp + 3 : mp - 9);
    year = int32_t(yearOfEra + era * 400 + (month <= 2));
}

// The first day of the Gregorian calendar.
inline bool isGregorianDate(int64_t year, int32_t month, int32_t day) {
    return year > 1582 || (year == 1582 && (month > 10 || (month == 10 && day >= 15)));
}

inline bool isLeapYear(int64_t year) {
    return year % 4 == 0 && (year < 1583 || year % 100 != 0 || year % 400 == 0);
}

// Days of a month (1 to 12) in a common year; 0 for any other month.
inline int32_t commonMonthLength(int32_t month) {
    constexpr int32_t kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month >= 1 && month <= 12 ? kLengths[month - 1] : 0;
}

// The last day of a month: October 1582 ends on the 31st too, without its 5th to 14th.
inline int32_t daysInMonth(int64_t year, int32_t month) {
    return commonMonthLength(month) + (month == 2 && isLeapYear(year) ? 1 : 0);
}

inline bool isCalendarDate(int64_t year, int32_t month, int32_t day) {
    if (day < 1 || day > daysInMonth(year, month)) return false;
    return !(year == 1582 && month == 10 && day > 4 && day < 15);
}

}  // namespace TsUtils
