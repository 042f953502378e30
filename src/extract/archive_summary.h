// What the archive holds, told before a run from its central directory.
#pragma once

#include <cstdint>

struct RunContext;

// The count of entries that are files (links too), not folders. False when
// it cannot be told without a walk: a spanned set, or a directory that does
// not read as one (the run then reports the damage).
bool count_listed_files(RunContext& ctx, uint32_t& files);
