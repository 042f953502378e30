// An archive spread over several disks: each disk holds one segment file,
// and its volume label tells its place in the set.
#pragma once

#include <cstdint>

struct RunContext;

constexpr uint16_t NO_DISK = 0xFFFF;

void open_archive_file(RunContext& ctx);
// Returns only when the segment of disk `disk` is open at its start.
void request_disk(RunContext& ctx, uint16_t disk, bool exe_names);
// The number a label names, or NO_DISK: the prefix, a blank or a point, then
// decimal digits.
uint16_t disk_number_of_label(const char* label);
