// One extraction run: the archive's records read strictly in file order, each
// entry found through its local header.
#pragma once

#include <cstdint>

struct RunContext;

constexpr uint16_t MAX_ENTRY_NAME = 200;

// 0 when the walk reached its end; ESCAPE_CANCEL or ESCAPE_ABORT when it was
// unwound. The caller has set target_folder, overwrite_all, password and the
// counters.
int run_extraction(RunContext& ctx);
void walk_records(RunContext& ctx);
void read_local_entry(RunContext& ctx);
void skip_central_header(RunContext& ctx);
void read_end_record(RunContext& ctx);
// Reads exactly `count` bytes and a terminator behind them.
void read_exact(RunContext& ctx, uint32_t count, char* buffer);
// Reads the entry's encryption header and tells whether the password fits;
// false at once, reading nothing, when no password was typed.
bool check_password(RunContext& ctx);
