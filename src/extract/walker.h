// One extraction run: the archive's records read strictly in file order, each
// entry found through its local header.
#pragma once

#include <cstdint>

struct RunContext;

// Fills record_signatures; once, before the first walk or probe.
void compose_record_signatures(RunContext& ctx);
// 0 when the walk reached its end; ESCAPE_CANCEL or ESCAPE_ABORT when it was
// unwound. The caller has set the configuration (target_folder,
// overwrite_all, password); the run counts its bytes and files from zero.
int run_extraction(RunContext& ctx);
