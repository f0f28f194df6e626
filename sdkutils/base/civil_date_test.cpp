/*
 * Checks which dates exist in a calendar that is Julian up to 4 October 1582 and Gregorian from
 * the 15th, along with its leap years and month lengths. The last test walks the real dates in
 * order and ties them to the day numbers of daysFromCivil.
 */
#include "sdkutils/base/civil_date.h"

#include <gtest/gtest.h>

namespace {

using TsUtils::daysInMonth;
using TsUtils::isCalendarDate;
using TsUtils::isLeapYear;

TEST(CivilDate, DatesOfTheCalendar) {
    // 1500 has a 29 February by the Julian rule, since the century exception starts in 1583, while
    // 1700 has none. Year -1 leaves a remainder of -1 when divided by 4 and so is common; -4
    // leaves 0 and is a leap year.
    struct Case {
        int64_t year;
        int32_t month, day;
        bool real;
    } cases[] = {
        {2024, 2, 29, true},        {2023, 2, 29, false}, {2000, 2, 29, true},   {1900, 2, 29, false},
        {2100, 2, 29, false},       {1900, 2, 28, true},  {2024, 4, 30, true},   {2024, 4, 31, false},
        {2024, 12, 31, true},       {2024, 1, 0, false},  {2024, 0, 1, false},   {2024, 13, 1, false},
        {1582, 10, 4, true},        {1582, 10, 5, false}, {1582, 10, 14, false}, {1582, 10, 15, true},
        {1582, 10, 31, true},       {1582, 9, 30, true},  {1582, 11, 1, true},   {1583, 10, 5, true},
        {1500, 2, 29, true},        {1600, 2, 29, true},  {1700, 2, 29, false},  {0, 2, 29, true},
        {-1, 2, 29, false},         {-4, 2, 29, true},    {-3000, 12, 31, true}, {-2147483648LL, 2, 29, true},
        {2147483647, 2, 29, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isCalendarDate(c.year, c.month, c.day), c.real) << c.day << "." << c.month << "." << c.year;
}

TEST(CivilDate, LeapYearsAndMonthLengths) {
    for (const int64_t year : {2024, 2000, 1600, 1500, 1200, 4, 0, -4}) EXPECT_TRUE(isLeapYear(year)) << year;
    for (const int64_t year : {2023, 1900, 2100, 1700, 1582, 1, -1}) EXPECT_FALSE(isLeapYear(year)) << year;
    const int32_t common[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int32_t month = 1; month <= 12; ++month) {
        EXPECT_EQ(daysInMonth(2023, month), common[month - 1]) << month;
        EXPECT_EQ(daysInMonth(2024, month), common[month - 1] + (month == 2)) << month;
    }
    EXPECT_EQ(daysInMonth(1582, 10), 31);
    EXPECT_EQ(daysInMonth(2024, 0), 0);
    EXPECT_EQ(daysInMonth(2024, 13), 0);
}

// From 15 October 1582 on, the dates of the calendar are the proleptic Gregorian days, one after
// the other.
TEST(CivilDate, FromTheGregorianStartTheDatesAreTheCivilDays) {
    // 14 October 1582 is missing from the calendar, but daysFromCivil counts it as a Gregorian
    // day, so it is the right predecessor for the 15th.
    int64_t previous = TsUtils::daysFromCivil(1582, 10, 14);
    // The range spans more than a full 400-year cycle, with 1600 and 2000 as leap centuries and
    // 1700 as a common one.
    for (int64_t year = 1582; year <= 2401; ++year)
        for (int32_t month = year == 1582 ? 10 : 1; month <= 12; ++month)
            for (int32_t day = year == 1582 && month == 10 ? 15 : 1; day <= 31; ++day) {
                if (!isCalendarDate(year, month, day)) continue;
                const int64_t days = TsUtils::daysFromCivil(year, month, day);
                ASSERT_EQ(days, previous + 1) << day << "." << month << "." << year;
                previous = days;
            }
}

}  // namespace
