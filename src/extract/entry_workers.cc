#include "extract/entry_workers.h"

#include <cstring>

#include "codec/lzma_decode.h"
#include "extract/entry_output.h"
#include "extract/entry_stream.h"
#include "extract/lzma_block.h"
#include "format/zip_records.h"
#include "platform/platform.h"
#include "resources/literals.h"
#include "session/escape.h"
#include "session/front_end.h"
#include "session/reports.h"
#include "session/run_context.h"

namespace {

// Entries handed over and not yet done, each with its file open: so many
// for each worker, and never more than a process may keep open. The main
// thread hands over half of them at a time: the fewer times it and the
// workers sleep and are woken, the better, when entries take microseconds.
constexpr uint32_t PENDING_PER_WORKER = 16;
constexpr uint32_t MOST_PENDING = 128;
// Entries handed over, done or not, whose lines wait behind one still being
// written. While a large entry is written, the main thread and the other
// workers go on with this many after it (under 1 MiB of jobs), rather than
// wait for it. At least twice MOST_PENDING, so that a whole half of them can
// be handed over at once.
constexpr uint32_t RING_JOBS = 1024;
static_assert(RING_JOBS >= 2 * MOST_PENDING, "room to hand over half the pending entries at once");
static_assert((RING_JOBS & (RING_JOBS - 1)) == 0, "job numbers wrap at 2^32 in step with the ring");
// Workers asleep are woken for a batch of this many jobs, or for a job of
// this much data, rather than for each: a small file takes microseconds,
// less than a wake-up and the sleep after it. The main thread wakes them
// for whatever waits before it waits itself.
constexpr uint32_t WAKE_BATCH = 8;
constexpr FilePosition WAKE_DATA = 65536;
// The main thread redraws the progress line and looks for an interrupt at
// least this often while it waits.
constexpr uint32_t WAIT_MS = 50;
// What a worker reads of an entry's data at once. A run on one thread reads
// IO_BLOCK at a time; a short read keeps the whole ones of those, so that a
// damaged file keeps what it would keep there.
constexpr uint32_t WORKER_INPUT_BLOCK = 65536;
static_assert(WORKER_INPUT_BLOCK % IO_BLOCK == 0, "a worker's read is whole blocks of a run on one thread");

constexpr uint32_t NO_FAILURE = 0xFFFFFFFF;

// An entry of less data than this, both ways, is decoded on the main thread
// when no other is under way: handing it over would cost more than it. LZMA
// decodes some ten times slower than Deflate.
constexpr FilePosition SMALL_ENTRY = 4096;
constexpr FilePosition SMALL_LZMA_ENTRY = 512;

// The LZMA windows the workers hold at once: four of the largest. Past it an
// LZMA entry waits for windows to be let go, rather than every worker taking
// up to 64 MiB of its own.
constexpr uint32_t LZMA_WINDOWS_BUDGET = 256u << 20;
static_assert(LZMA_WINDOWS_BUDGET >= LZMA_DICTIONARY_LIMIT, "the largest window fits the budget");
// A thread's LZMA block is at least this large, and kept for the next
// entry: made anew for every entry, the static stub's C library would map,
// fault in and unmap it each time, on every thread. Only the pages an entry
// reaches are ever touched. A larger block goes with its entry, so that the
// blocks kept stay small beside the budget.
constexpr size_t KEPT_LZMA_BLOCK = (1u << 20) + sizeof(LzmaDecoder);

// The conditions of the crew's monitor: a job for the workers, a job done
// for the main thread, room in the LZMA windows' budget for a worker.
enum { JOB_HANDED = 0, JOB_ENDED = 1, WINDOW_FREED = 2, CONDITIONS = 3 };

enum JobState { JOB_QUEUED, JOB_RUNNING, JOB_DONE, JOB_FAILED, JOB_STOPPED };

// An entry handed over: its file, made and open, and what decoding it takes.
struct Job {
  JobState state;
  FileHandle file;
  FilePosition data_at;  // where its compressed data starts in the archive
  FilePosition compressed_size;
  FilePosition written;  // bytes written into its file so far
  EntryState entry;
};

struct Worker {
  EntryWorkers* crew;
  // Its own, copied from the main thread's: the configuration, the
  // messages and the CRC table; its own buffers, decoder and resume point.
  RunContext* ctx;
  ThreadHandle thread;
  char report[REPORT_CAPACITY];
};

}  // namespace

// What the main thread and the workers share, all of it under `monitor`
// but `line_shown`, which only the main thread uses. Jobs are numbered in
// archive order from 0; job n is ring[n % RING_JOBS].
struct EntryWorkers {
  MonitorHandle monitor;
  Job* ring;
  uint32_t pending_limit;
  uint32_t shown;    // the first job not yet shown done
  uint32_t taken;    // the next job a worker takes
  uint32_t handed;   // the next job the main thread hands over
  uint32_t pending;  // handed over and not yet ended
  uint32_t running;  // taken and not yet ended
  // The main thread, waiting, is woken when pending falls to this.
  uint32_t wake_at;
  uint32_t failed;                    // the first job in archive order that failed, or NO_FAILURE
  uint32_t windows_held;              // bytes of the LZMA windows' budget held by workers
  uint32_t window_waiters;            // workers waiting for room in it
  bool stop;                          // an abort: workers leave their entries at the next block
  bool quit;                          // the run is over
  bool line_shown;                    // job `shown`'s line
  char failure[REPORT_CAPACITY];      // job `failed`'s report
  char main_report[REPORT_CAPACITY];  // the main thread's, kept back
  int worker_count;                   // started, each with a thread
  bool threads_tried;                 // their start, once for the run
  Worker* workers;
};

namespace {

Job& job_at(EntryWorkers& crew, uint32_t number) { return crew.ring[number % RING_JOBS]; }

uint32_t pending_limit(uint32_t workers) {
  return workers < MOST_PENDING / PENDING_PER_WORKER ? PENDING_PER_WORKER * workers : MOST_PENDING;
}

// -- on a worker --------------------------------------------------------------

struct WorkerSource : EntrySource {
  FilePosition position;
};

struct WorkerSink : EntrySink {
  Worker* worker;
  Job* job;
};

bool refill_at_position(InflateSource& base) {
  WorkerSource& source = static_cast<WorkerSource&>(base);
  RunContext& ctx = *source.ctx;
  if (ctx.input.compressed_remaining == 0) return false;
  const uint32_t wanted = ctx.input.compressed_remaining < WORKER_INPUT_BLOCK
                              ? static_cast<uint32_t>(ctx.input.compressed_remaining)
                              : WORKER_INPUT_BLOCK;
  const int32_t count = file_read_at(ctx.input.archive_file, ctx.input.buffer, wanted, source.position);
  if (count == FILE_ERROR) report_read_error(ctx, READ_ERROR_COMPRESSED_DATA);
  uint32_t taken = static_cast<uint32_t>(count);
  if (taken != wanted) {
    taken -= taken % IO_BLOCK;
    if (taken == 0) report_read_error(ctx, READ_ERROR_COMPRESSED_DATA);
  }
  source.position += taken;
  ctx.input.compressed_remaining -= taken;
  source.next = ctx.input.buffer;
  source.avail = taken;
  return true;
}

// Writes a block, counts it where the main thread sees it, and leaves the
// entry when the run is aborted.
void flush_on_worker(WorkerSink& sink, const uint8_t* bytes, uint32_t count) {
  RunContext& ctx = *sink.ctx;
  ctx.output.bytes_written += count;
  write_block(ctx, bytes, count);
  EntryWorkers& crew = *sink.worker->crew;
  monitor_enter(crew.monitor);
  sink.job->written = ctx.output.bytes_written;
  const bool stop = crew.stop;
  monitor_leave(crew.monitor);
  if (stop) raise_escape(ctx, ESCAPE_ABORT);
}

void take_on_worker(InflateSink& base, const uint8_t* bytes, uint32_t count) {
  WorkerSink& sink = static_cast<WorkerSink&>(base);
  count_decoded(*sink.ctx, count);
  take_in_blocks(sink.ctx->output, bytes, count,
                 [&sink](const uint8_t* block, uint32_t size) { flush_on_worker(sink, block, size); });
}

// Decodes the job's entry into its file, as extract_entry does on one
// thread; a report is kept in worker.report.
JobState run_job(Worker& worker, Job& job) {
  RunContext& ctx = *worker.ctx;
  ctx.entry = job.entry;
  ctx.output.file = job.file;
  ctx.output.bytes_written = 0;
  ctx.input.compressed_remaining = job.compressed_size;
  worker.report[0] = 0;
  EscapePoint point;
  if (set_resume_point(ctx, point) != 0) {
    release_lzma_window(ctx);
    // What was written stays, without the entry's time.
    file_close(ctx.output.file);
    ctx.output.file = NO_FILE;
    return worker.report[0] ? JOB_FAILED : JOB_STOPPED;
  }
  WorkerSource source;
  open_entry_source(ctx, source);
  source.refill = refill_at_position;
  source.position = job.data_at;
  WorkerSink sink;
  open_entry_sink(ctx, sink);
  sink.take = take_on_worker;
  sink.worker = &worker;
  sink.job = &job;
  const bool decoded = decode_entry_data(ctx, source, sink);
  if (ctx.output.count > 0) flush_on_worker(sink, ctx.output.buffer, ctx.output.count);
  ctx.output.count = 0;
  close_checked_output(ctx, decoded);
  return JOB_DONE;
}

// After a failure or an abort no further entry is started. Under the
// monitor, as the two below.
bool job_waits(const EntryWorkers& crew) {
  return crew.taken != crew.handed && crew.failed == NO_FAILURE && !crew.stop;
}

// Takes the next job, in archive order: a job is taken only once every one
// before it is.
uint32_t take_job(EntryWorkers& crew) {
  ++crew.running;
  job_at(crew, crew.taken).state = JOB_RUNNING;
  return crew.taken++;
}

void end_job(EntryWorkers& crew, const Worker& worker, uint32_t number, JobState outcome) {
  job_at(crew, number).state = outcome;
  --crew.running;
  --crew.pending;
  if (outcome == JOB_FAILED && (crew.failed == NO_FAILURE || number < crew.failed)) {
    crew.failed = number;
    static_assert(sizeof crew.failure == sizeof worker.report, "a report is kept whole");
    memcpy(crew.failure, worker.report, sizeof crew.failure);
  }
  // The main thread waits for room, for every entry or after a failure;
  // or, with every entry it may hold unshown, for the first of them.
  const bool all_held = crew.handed - crew.shown == RING_JOBS && number == crew.shown;
  if (crew.failed != NO_FAILURE || crew.pending <= crew.wake_at || all_held) monitor_signal(crew.monitor, JOB_ENDED);
}

void work(void* argument) {
  Worker& worker = *static_cast<Worker*>(argument);
  EntryWorkers& crew = *worker.crew;
  monitor_enter(crew.monitor);
  for (;;) {
    while (!crew.quit && !job_waits(crew)) monitor_wait(crew.monitor, JOB_HANDED, 0);
    if (crew.quit) break;
    const uint32_t number = take_job(crew);
    monitor_leave(crew.monitor);
    const JobState outcome = run_job(worker, job_at(crew, number));
    monitor_enter(crew.monitor);
    end_job(crew, worker, number, outcome);
  }
  monitor_leave(crew.monitor);
}

// -- on the main thread ---------------------------------------------------------

// The front-end shows the current entry's line: for that moment, the job's
// entry is the current one.
void show_line(RunContext& ctx, const EntryState& entry) {
  const EntryState walked = ctx.entry;
  ctx.entry = entry;
  show_unzipping_status(ctx);
  ctx.entry = walked;
}

// Shows, in archive order, each job's line once every job before it is done,
// and counts the jobs done since the last look as one thread counts its
// entries. The meter shows what one thread would have written by now: the
// entries shown done, and what the last one shown has. The monitor is let go
// only to show a line.
void show_done_jobs(RunContext& ctx, EntryWorkers& crew) {
  monitor_enter(crew.monitor);
  while (crew.shown != crew.handed) {
    Job& job = job_at(crew, crew.shown);
    if (!crew.line_shown) {
      monitor_leave(crew.monitor);
      show_line(ctx, job.entry);
      crew.line_shown = true;
      monitor_enter(crew.monitor);
    }
    const FilePosition written = job.written;
    if (job.state != JOB_DONE) {
      monitor_leave(crew.monitor);
      const FilePosition so_far = ctx.output.bytes_written + written;
      if (so_far >= ctx.output.bytes_at_last_meter_update + METER_STEP) {
        ctx.output.bytes_at_last_meter_update = so_far;
        update_meter(ctx, percentage_written(so_far));
      }
      return;
    }
    ctx.output.bytes_written += written;
    ++ctx.output.files_written;
    crew.line_shown = false;
    ++crew.shown;
  }
  monitor_leave(crew.monitor);
}

// Wakes a worker for each job waiting to be taken, as many as there are
// workers. Under the monitor.
void wake_for_waiting_jobs(EntryWorkers& crew) {
  const uint32_t waiting = crew.handed - crew.taken;
  for (int i = 0; i < crew.worker_count && static_cast<uint32_t>(i) < waiting; ++i)
    monitor_signal(crew.monitor, JOB_HANDED);
}

// The first failure in archive order ends the run once the entries being
// written are done: their lines, its line, then its report.
[[noreturn]] void end_with_failure(RunContext& ctx, EntryWorkers& crew) {
  monitor_enter(crew.monitor);
  while (crew.running > 0) monitor_wait(crew.monitor, JOB_ENDED, WAIT_MS);
  monitor_leave(crew.monitor);
  show_done_jobs(ctx, crew);
  message_box(ctx.ui.main_window, crew.failure, PROGRAM_TITLE, BOX_ICON_ERROR);
  raise_escape(ctx, ESCAPE_ABORT);
}

// Waits, showing what is done, until ready(crew) holds: woken when pending
// falls to `wake_at`, or after WAIT_MS to redraw and to look for an
// interrupt, which asks whether to abort.
template <typename Ready>
void wait_for(RunContext& ctx, EntryWorkers& crew, uint32_t wake_at, Ready ready) {
  for (;;) {
    show_done_jobs(ctx, crew);
    if (poll_for_abort(ctx)) raise_escape(ctx, ESCAPE_ABORT);
    monitor_enter(crew.monitor);
    const bool failed = crew.failed != NO_FAILURE;
    const bool done = !failed && ready(crew);
    if (!failed && !done) {
      crew.wake_at = wake_at;
      wake_for_waiting_jobs(crew);
      monitor_wait(crew.monitor, JOB_ENDED, WAIT_MS);
    }
    monitor_leave(crew.monitor);
    if (failed) end_with_failure(ctx, crew);
    if (done) return;
  }
}

void release_worker(Worker& worker) {
  if (!worker.ctx) return;
  let_go_of_lzma_block(worker.ctx->workers.lzma_block);
  release_memory(worker.ctx->input.buffer);
  release_memory(worker.ctx->output.buffer);
  release_memory(worker.ctx);
  worker.ctx = nullptr;
}

void release_crew(EntryWorkers* crew) {
  if (crew->workers)
    for (int i = 0; i < crew->worker_count; ++i) release_worker(crew->workers[i]);
  release_memory(crew->workers);
  release_memory(crew->ring);
  monitor_destroy(crew->monitor);
  release_memory(crew);
}

// A context of its own for a worker, copied from the main thread's; false
// when there is no memory for it.
bool prepare_worker(const RunContext& ctx, EntryWorkers& crew, Worker& worker) {
  worker.crew = &crew;
  worker.ctx = static_cast<RunContext*>(allocate_zeroed(sizeof(RunContext)));
  if (!worker.ctx) return false;
  RunContext& own = *worker.ctx;
  own = ctx;
  own.input.buffer = static_cast<uint8_t*>(allocate_zeroed(WORKER_INPUT_BLOCK));
  own.output.buffer = static_cast<uint8_t*>(allocate_zeroed(own.output.block));
  own.workers = WorkerState{};
  own.workers.report_record = worker.report;
  own.workers.window_crew = &crew;
  return own.input.buffer && own.output.buffer;
}

// The workers' threads, started for the first entry handed over: a run of
// small files never has them, and in a process with threads every system
// call on a file costs more. With no thread to be had, the run keeps to this
// one.
bool start_threads(RunContext& ctx, EntryWorkers& crew) {
  if (crew.worker_count > 0) return true;
  if (crew.threads_tried) return false;
  crew.threads_tried = true;
  for (int i = 0; i < ctx.workers.count; ++i) {
    Worker& worker = crew.workers[i];
    if (prepare_worker(ctx, crew, worker)) worker.thread = thread_start(work, &worker);
    if (!worker.thread) {
      release_worker(worker);
      break;
    }
    ++crew.worker_count;
  }
  if (crew.worker_count == 0) return false;
  crew.pending_limit = pending_limit(static_cast<uint32_t>(crew.worker_count));
  ctx.workers.report_record = crew.main_report;
  return true;
}

// On a worker: waits until `window` fits beside the windows the crew's
// workers hold, then holds it. A window alone always runs; the dictionary's
// limit caps it. Those held are let go as their entries end, whatever this
// one waits for.
void wait_for_window_budget(RunContext& ctx, uint32_t window) {
  EntryWorkers* crew = ctx.workers.window_crew;
  if (!crew) return;
  monitor_enter(crew->monitor);
  while (crew->windows_held > 0 && crew->windows_held + window > LZMA_WINDOWS_BUDGET && !crew->stop) {
    ++crew->window_waiters;
    monitor_wait(crew->monitor, WINDOW_FREED, WAIT_MS);
    --crew->window_waiters;
  }
  const bool stop = crew->stop;
  if (!stop) crew->windows_held += window;
  monitor_leave(crew->monitor);
  if (stop) raise_escape(ctx, ESCAPE_ABORT);
  ctx.workers.budget_held = window;
}

void give_back_window_budget(RunContext& ctx) {
  EntryWorkers* crew = ctx.workers.window_crew;
  if (!crew || ctx.workers.budget_held == 0) return;
  monitor_enter(crew->monitor);
  crew->windows_held -= ctx.workers.budget_held;
  for (uint32_t i = 0; i < crew->window_waiters; ++i) monitor_signal(crew->monitor, WINDOW_FREED);
  monitor_leave(crew->monitor);
  ctx.workers.budget_held = 0;
}

}  // namespace

// Every report is formatted in scratch_text or is a message of the
// catalogue, shorter: a kept one fits whole.
bool keep_report(RunContext& ctx, const char* text) {
  if (!ctx.workers.report_record) return false;
  format_text(ctx.workers.report_record, REPORT_CAPACITY, "%s", text);
  return true;
}

void* hold_lzma_window(RunContext& ctx, LzmaBlock& block, uint32_t window, size_t bytes) {
  wait_for_window_budget(ctx, window);
  return keep_lzma_block(block, bytes, KEPT_LZMA_BLOCK);
}

void release_lzma_window(RunContext& ctx) {
  if (ctx.workers.lzma_block.size > KEPT_LZMA_BLOCK) let_go_of_lzma_block(ctx.workers.lzma_block);
  give_back_window_budget(ctx);
}

void start_entry_workers(RunContext& ctx) {
  const int count = ctx.workers.count;
  // A solid image's inner archive comes in one stream, read in order: its
  // decoder has a thread of its own.
  if (count < 2 || ctx.config.run_mode != RUN_UNZIP || ctx.input.spanned || ctx.config.archive_encrypted ||
      ctx.config.archive_solid)
    return;
  EntryWorkers* crew = static_cast<EntryWorkers*>(allocate_zeroed(sizeof(EntryWorkers)));
  if (!crew) return;
  crew->ring = static_cast<Job*>(allocate_zeroed(sizeof(Job) * RING_JOBS));
  crew->workers = static_cast<Worker*>(allocate_zeroed(sizeof(Worker) * static_cast<uint32_t>(count)));
  crew->monitor = monitor_create(CONDITIONS);
  crew->failed = NO_FAILURE;
  if (!crew->ring || !crew->workers || !crew->monitor) {
    release_crew(crew);
    return;
  }
  ctx.workers.crew = crew;
}

bool claim_worker(RunContext& ctx, bool link) {
  EntryWorkers* crew = ctx.workers.crew;
  if (!crew || ctx.input.compressed_remaining == 0) return false;
  if (link || (ctx.entry.header.flags & FLAG_ENCRYPTED)) {
    settle_entries(ctx);
    return false;
  }
  // A small entry is this thread's while none handed over is still to be
  // shown: its line and its report then come in archive order all the same.
  const FilePosition small = ctx.entry.header.method == METHOD_LZMA ? SMALL_LZMA_ENTRY : SMALL_ENTRY;
  if (ctx.entry.size < small && ctx.input.compressed_remaining < small) {
    show_done_jobs(ctx, *crew);
    if (crew->shown == crew->handed) return false;
  }
  if (!start_threads(ctx, *crew)) return false;
  // Woken once half of them are done, it hands over the next half at once.
  wait_for(ctx, *crew, crew->pending_limit / 2,
           [](const EntryWorkers& c) { return c.pending < c.pending_limit && c.handed - c.shown < RING_JOBS; });
  return true;
}

void hand_over_entry(RunContext& ctx) {
  EntryWorkers& crew = *ctx.workers.crew;
  // The slot's last job has been shown: no worker looks at it.
  Job& job = job_at(crew, crew.handed);
  job.state = JOB_QUEUED;
  job.file = ctx.output.file;
  job.data_at = file_position(ctx.input.archive_file);
  job.compressed_size = ctx.input.compressed_remaining;
  job.written = 0;
  job.entry = ctx.entry;
  ctx.output.file = NO_FILE;
  monitor_enter(crew.monitor);
  ++crew.handed;
  ++crew.pending;
  if (crew.handed - crew.taken >= WAKE_BATCH || job.compressed_size >= WAKE_DATA) wake_for_waiting_jobs(crew);
  monitor_leave(crew.monitor);
  // Its data is the worker's to read.
  file_skip(ctx.input.archive_file, ctx.input.compressed_remaining);
  ctx.input.compressed_remaining = 0;
}

void settle_entries(RunContext& ctx) {
  EntryWorkers* crew = ctx.workers.crew;
  if (!crew) return;
  wait_for(ctx, *crew, 0, [](const EntryWorkers& c) { return c.pending == 0; });
  show_done_jobs(ctx, *crew);
}

void end_entry_workers(RunContext& ctx) {
  let_go_of_lzma_block(ctx.workers.lzma_block);
  EntryWorkers* crew = ctx.workers.crew;
  if (!crew) return;
  ctx.workers.crew = nullptr;
  ctx.workers.report_record = nullptr;
  const bool kept_report = crew->main_report[0] != 0;
  monitor_enter(crew->monitor);
  crew->stop = !kept_report;
  crew->wake_at = 0;
  while (crew->running > 0 || (kept_report && crew->failed == NO_FAILURE && crew->pending > 0)) {
    wake_for_waiting_jobs(*crew);
    monitor_wait(crew->monitor, JOB_ENDED, WAIT_MS);
  }
  crew->quit = true;
  for (int i = 0; i < crew->worker_count; ++i) monitor_signal(crew->monitor, JOB_HANDED);
  monitor_leave(crew->monitor);
  for (int i = 0; i < crew->worker_count; ++i) thread_join(crew->workers[i].thread);
  if (kept_report) {
    show_done_jobs(ctx, *crew);
    const char* report = crew->failed != NO_FAILURE ? crew->failure : crew->main_report;
    message_box(ctx.ui.main_window, report, PROGRAM_TITLE, BOX_ICON_ERROR);
  }
  // Entries never started keep their files as made: empty, without their
  // times.
  for (uint32_t number = crew->taken; number != crew->handed; ++number) file_close(job_at(*crew, number).file);
  release_crew(crew);
}
