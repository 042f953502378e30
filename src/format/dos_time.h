// The MS-DOS date and time of a ZIP header: seconds / 2 in bits 0-4, minutes
// in 5-10, hours in 11-15 of the time; the day in bits 0-4, the month in 5-8
// and the years since 1980 in 9-15 of the date.
#pragma once

#include <cstdint>

// Makes a date and time that a header may hold into one that names a real
// moment: day 0 and month 0 become 1, the other fields are cut to their
// largest value, and a day past the month's end (30 February) becomes its
// last day.
// Inlined wherever it is used: the Windows stub, which makes no links, then
// keeps no copy of it for the link path it drops.
inline __attribute__((always_inline)) void clamp_dos_time(uint16_t& date, uint16_t& time) {
  unsigned seconds2 = time & 0x1F, minutes = (time >> 5) & 0x3F, hours = time >> 11;
  unsigned day = date & 0x1F, month = (date >> 5) & 0xF, year = date >> 9;
  if (seconds2 > 29) seconds2 = 29;
  if (minutes > 59) minutes = 59;
  if (hours > 23) hours = 23;
  if (day == 0) day = 1;
  if (month == 0) month = 1;
  if (month > 12) month = 12;
  static const uint8_t DAYS_IN_MONTH[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The years a date holds, 1980 to 2107, are leap years every fourth,
  // 2100 excepted.
  constexpr unsigned YEAR_2100 = 2100 - 1980;
  bool leap = year % 4 == 0 && year != YEAR_2100;
  unsigned last_day = month == 2 && !leap ? 28 : DAYS_IN_MONTH[month - 1];
  if (day > last_day) day = last_day;
  time = static_cast<uint16_t>(hours << 11 | minutes << 5 | seconds2);
  date = static_cast<uint16_t>(year << 9 | month << 5 | day);
}
