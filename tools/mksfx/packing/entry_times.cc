/*
 * Reads SOURCE_DATE_EPOCH and turns a modification time into the 32-bit Unix time and the MS-DOS
 * date and time, capped by that variable and clamped to what MS-DOS times can hold.
 */
#include "packing/entry_times.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

constexpr int64_t DOS_EPOCH = 315532800;  // 1980-01-01 00:00 UTC
constexpr int DOS_LAST_YEAR = 2107;
// 2107-12-31 23:59:58: MS-DOS times count seconds in twos.
constexpr uint16_t DOS_LAST_DATE = (DOS_LAST_YEAR - 1980) << 9 | 12 << 5 | 31;
constexpr uint16_t DOS_LAST_TIME = 23 << 11 | 59 << 5 | 29;

}  // namespace

std::optional<int64_t> source_date_epoch() {
  const char* text = getenv("SOURCE_DATE_EPOCH");
  if (!text || !*text) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long long value = strtoll(text, &end, 10);
  // Checking the first character refuses a sign or leading space that strtoll would accept.
  if (*text < '0' || *text > '9' || *end || errno == ERANGE)
    throw std::runtime_error(std::string("SOURCE_DATE_EPOCH is not a number of seconds since 1970: ") + text);
  return value;
}

EntryTime entry_time(int64_t mtime, std::optional<int64_t> latest) {
  const int64_t time = std::max(latest ? std::min(mtime, *latest) : mtime, DOS_EPOCH);
  EntryTime t;
  // A time past what 32 bits hold is stored as its largest value.
  t.unix_time = static_cast<uint32_t>(std::min<int64_t>(time, std::numeric_limits<uint32_t>::max()));
  const time_t seconds = static_cast<time_t>(time);
  struct tm utc;
  // Past 2107 the MS-DOS fields saturate at their last second.
  if (!gmtime_r(&seconds, &utc) || utc.tm_year + 1900 > DOS_LAST_YEAR) {
    t.dos_date = DOS_LAST_DATE;
    t.dos_time = DOS_LAST_TIME;
  } else {
    t.dos_date = static_cast<uint16_t>((utc.tm_year - 80) << 9 | (utc.tm_mon + 1) << 5 | utc.tm_mday);
    // Seconds are halved, so 59 is stored as 29 and reads back as 58.
    t.dos_time = static_cast<uint16_t>(utc.tm_hour << 11 | utc.tm_min << 5 | utc.tm_sec / 2);
  }
  return t;
}
