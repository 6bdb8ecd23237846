// Calendar arithmetic in 32-bit unsigned seconds.
#include "shared/timeutils/timeutils.h"

namespace {

// Days before each month of a non-leap year.
constexpr uint16_t days_since_jan1[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

// Month lengths counted from March, so that the leap day comes last.
constexpr uint8_t days_from_march[12] = {31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 31, 29};

// Floor division and the matching remainder.
inline int32_t floor_div(int32_t a, int32_t b) {
    // C++ division rounds toward zero, so one is taken off when there is a remainder and the signs
    // differ. For -1 and 60 this gives 0 - 1 = -1, and floor_mod then gives -1 + 60 = 59.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}
inline int32_t floor_mod(int32_t a, int32_t b) {
    return a - floor_div(a, b) * b;
}

}  // namespace

bool timeutils_is_leap_year(uint32_t year) {
    return year % 4 == 0;
}

// month must be 1 to 12, since both month and month - 1 index the table.
uint32_t timeutils_days_in_month(uint32_t year, uint32_t month) {
    uint32_t d = days_since_jan1[month] - days_since_jan1[month - 1];
    if (month == 2 && timeutils_is_leap_year(year)) {
        d++;
    }
    return d;
}

uint32_t timeutils_year_day(uint32_t year, uint32_t month, uint32_t day) {
    uint32_t yday = day + days_since_jan1[month - 1];
    // The leap day counts only from March on: 1 March 2024 is 1 + 59 + 1 = day 61.
    if (timeutils_is_leap_year(year) && month > 2) {
        yday++;
    }
    return yday;
}

uint32_t timeutils_seconds_since_1970(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute,
                                      uint32_t second) {
    // (year - 1969) / 4 counts the leap days of finished years, so it first becomes 1 in 1973. For
    // 1970-01-01 the day term is 719050 + 0 + 1 - 719051 = 0.
    return second + minute * 60 + hour * 3600 +
           86400u * (365u * year + (year - 1969) / 4 + timeutils_year_day(year, month, day) - 719051u);
}

void timeutils_seconds_since_1970_to_struct_time(uint32_t secs, timeutils_struct_time_t *tm) {
    uint32_t days = secs / 86400;
    secs %= 86400;
    tm->tm_hour = (uint8_t)(secs / 3600);
    secs %= 3600;
    tm->tm_min = (uint8_t)(secs / 60);
    tm->tm_sec = (uint8_t)(secs % 60);
    tm->tm_wday = (uint8_t)((days + 3) % 7);  // 1970-01-01 was a Thursday
    // Four-year cycles from 1968-03-01, the day after a leap day.
    uint32_t q = (days + 671) / 1461;
    // From 1968-03-01 to 1970-01-01 is 671 days. Day 0 thus gives r = 671, one full year and 306
    // days, which the month loop below turns into month 10 with r = 0: January of the next year.
    uint32_t r = (days + 671) % 1461;
    uint32_t years = r / 365;
    if (years > 3) {
        // With r = 1460 the division gives 4. Holding it at 3 leaves 365 days, which end on 29
        // February.
        years = 3;  // the cycle's last day is the leap day
    }
    r -= 365 * years;
    uint32_t year = 1968 + 4 * q + years;
    uint32_t month = 0;
    while (month < 12 && r >= days_from_march[month]) {
        r -= days_from_march[month];
        month++;
    }
    if (month >= 10) {  // January and February belong to the next year
        year++;
        // This wraps below zero for an unsigned month, and adding 3 further down brings it back to
        // 1 or 2.
        month -= 12;
    }
    tm->tm_year = (uint16_t)year;
    tm->tm_mon = (uint8_t)(month + 3);
    tm->tm_mday = (uint8_t)(r + 1);
    tm->tm_yday = (uint16_t)timeutils_year_day(year, tm->tm_mon, tm->tm_mday);
}

uint32_t timeutils_mktime_1970(int32_t year, int32_t month, int32_t mday, int32_t hours, int32_t minutes,
                               int32_t seconds) {
    // The carries must go from seconds upward, because each one can push the next field out of
    // range.
    minutes += floor_div(seconds, 60);
    seconds = floor_mod(seconds, 60);
    hours += floor_div(minutes, 60);
    minutes = floor_mod(minutes, 60);
    mday += floor_div(hours, 24);
    hours = floor_mod(hours, 24);
    month -= 1;  // months from 0 for the carry
    year += floor_div(month, 12);
    month = floor_mod(month, 12) + 1;
    // Month lengths differ, so days are borrowed one month at a time: day 0 of March 2024 becomes
    // 29 February.
    while (mday < 1) {
        if (--month == 0) {
            month = 12;
            year--;
        }
        mday += (int32_t)timeutils_days_in_month((uint32_t)year, (uint32_t)month);
    }
    for (;;) {
        int32_t dim = (int32_t)timeutils_days_in_month((uint32_t)year, (uint32_t)month);
        if (mday <= dim) {
            break;
        }
        mday -= dim;
        if (++month == 13) {
            month = 1;
            year++;
        }
    }
    return timeutils_seconds_since_1970((uint32_t)year, (uint32_t)month, (uint32_t)mday, (uint32_t)hours,
                                        (uint32_t)minutes, (uint32_t)seconds);
}
