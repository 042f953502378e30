// The Windows stub writes its entries on one thread (a solid image's decoder
// has one of its own): nothing is ever handed over.
#include "extract/entry_workers.h"
#include "platform/platform.h"
#include "session/reports.h"
#include "session/run_context.h"

bool keep_report(RunContext&, const char*) { return false; }

void start_entry_workers(RunContext&) {}
bool claim_worker(RunContext&, bool) { return false; }
void hand_over_entry(RunContext&) {}
void settle_entries(RunContext&) {}

void* hold_lzma_window(RunContext& ctx, uint32_t, size_t bytes) {
  WorkerState& held = ctx.workers;
  if (held.lzma_block && held.window_held >= bytes) return held.lzma_block;
  release_memory(held.lzma_block);
  held.lzma_block = allocate_zeroed(bytes);
  held.window_held = held.lzma_block ? static_cast<uint32_t>(bytes) : 0;
  return held.lzma_block;
}

void release_lzma_window(RunContext&) {}

void end_entry_workers(RunContext& ctx) {
  release_memory(ctx.workers.lzma_block);
  ctx.workers.lzma_block = nullptr;
  ctx.workers.window_held = 0;
}
