// The Windows stub writes its entries on one thread (a solid image's decoder
// has one of its own): nothing is ever handed over.
#include "extract/entry_workers.h"
#include "extract/lzma_block.h"
#include "session/reports.h"
#include "session/run_context.h"

bool keep_report(RunContext&, const char*) { return false; }

void start_entry_workers(RunContext&) {}
bool claim_worker(RunContext&, bool) { return false; }
void hand_over_entry(RunContext&) {}
void settle_entries(RunContext&) {}

void* hold_lzma_window(RunContext&, LzmaBlock& block, uint32_t, size_t bytes) {
  return keep_lzma_block(block, bytes, 0);
}

void release_lzma_window(RunContext&) {}

void end_entry_workers(RunContext& ctx) { let_go_of_lzma_block(ctx.workers.lzma_block); }
