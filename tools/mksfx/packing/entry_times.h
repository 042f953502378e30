// Modification times as an archive mksfx makes records them: Info-ZIP's
// extended timestamp and the MS-DOS time of the headers, both in UTC so that
// the archive does not depend on the time zone it was made in.
#pragma once

#include <cstdint>
#include <optional>

// SOURCE_DATE_EPOCH, when it is set: no time stored is later. Throws
// std::runtime_error naming the variable when it is not a count of seconds.
std::optional<int64_t> source_date_epoch();

struct EntryTime {
  uint32_t unix_time = 0;
  uint16_t dos_time = 0, dos_date = 0;
};

// Both forms agree: a time before 1980, which MS-DOS times cannot hold, is
// 1980-01-01 00:00 in both.
EntryTime entry_time(int64_t mtime, std::optional<int64_t> latest);
