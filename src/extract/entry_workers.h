// Entries decoded on threads of their own, in the console build. The main
// thread walks the archive as a run on one thread does: it makes the
// folders, asks the questions and creates each file; then it hands the open
// file to a worker, which decodes the entry's data into it, checks its CRC
// and gives it its time. What the run shows stays in archive order and is
// what one thread would show: an entry's line once every entry before it is
// done, and of the entries that failed, the first in archive order.
//
// The Windows stub's build takes entry_workers_none.cc instead, in which a
// run keeps to one thread and each of these does nothing.
#pragma once

#include <cstddef>
#include <cstdint>

struct LzmaBlock;
struct RunContext;

// Readies workers.count workers for an unzip run that can use them: not a
// spanned set, not an encrypted archive; their threads start with the first
// entry handed over. With fewer than two asked for, or none to be had, the
// run keeps to this thread.
void start_entry_workers(RunContext& ctx);
// True when a worker decodes the current entry once its file is made: there
// is room for it now. False when this thread decodes it, as it does an entry
// without data, a link and an encrypted entry, for which every entry handed
// over before is done first, and a small entry while every entry handed
// over is done and shown.
bool claim_worker(RunContext& ctx, bool link);
// Hands the current entry, its file just made, to a worker, and passes over
// its data.
void hand_over_entry(RunContext& ctx);
// Waits until every entry handed over is done. The first that failed, in
// archive order, ends the run with its report; Ctrl-C asks whether to abort.
void settle_entries(RunContext& ctx);
// An LZMA stream's decoder and window: `block`, kept or made anew with
// `bytes` (extract/lzma_block.h), of which `window` is the window; null
// without memory. On a worker the windows of all the workers keep within a
// budget: it waits until this one fits beside those held, or until none is
// held; an abort meanwhile ends the entry. The console keeps small blocks
// for the entries after and lets larger ones go with their entries; the
// Windows stub keeps what its entries needed. The run's end lets go of
// the thread's block.
void* hold_lzma_window(RunContext& ctx, LzmaBlock& block, uint32_t window, size_t bytes);
// Gives the window's share of the budget back, and frees the thread's block
// where it is too large to keep; nothing when none is held, nor in the
// Windows stub.
void release_lzma_window(RunContext& ctx);
// At the end of a run, however it ended, lets go of the workers. After an
// abort they leave their entries at once. A report of this thread's, kept
// back, is shown once the entries handed over before it are done, unless
// one of them failed: then that one's is.
void end_entry_workers(RunContext& ctx);
