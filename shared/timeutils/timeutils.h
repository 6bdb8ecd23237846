// Calendar conversions on a 1970 epoch. Leap years are every fourth year,
// so the results are exact from 1970 to 2099.
#pragma once

#include <cstdint>

struct timeutils_struct_time_t {
    uint16_t tm_year;
    uint8_t tm_mon;   // 1..12
    uint8_t tm_mday;  // 1..31
    uint8_t tm_hour;
    uint8_t tm_min;
    uint8_t tm_sec;
    uint8_t tm_wday;   // 0 = Monday
    uint16_t tm_yday;  // 1..366
};

bool timeutils_is_leap_year(uint32_t year);
uint32_t timeutils_days_in_month(uint32_t year, uint32_t month);
uint32_t timeutils_year_day(uint32_t year, uint32_t month, uint32_t day);
uint32_t timeutils_seconds_since_1970(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute,
                                      uint32_t second);
void timeutils_seconds_since_1970_to_struct_time(uint32_t secs, timeutils_struct_time_t *tm);
// Fields out of range are carried into the next larger ones first (floor
// division, so negative values borrow).
uint32_t timeutils_mktime_1970(int32_t year, int32_t month, int32_t mday, int32_t hours, int32_t minutes,
                               int32_t seconds);
