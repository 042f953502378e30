// DOS dates and times, which are local, as Unix times.
#pragma once

#include <cstdint>
#include <ctime>

// The Unix time of a valid DOS date and time; -1 when the system cannot tell.
time_t unix_time_of(uint16_t dos_date, uint16_t dos_time);
