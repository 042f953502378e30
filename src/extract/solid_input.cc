#include "extract/solid_input.h"

#include <csetjmp>
#include <cstring>

#include "codec/lzma_decode.h"
#include "extract/lzma_block.h"
#include "extract/lzma_entry.h"
#include "format/little_endian.h"
#include "format/sfx_header.h"
#include "format/zip_records.h"
#include "resources/messages.h"
#include "session/escape.h"
#include "session/front_end.h"
#include "session/reports.h"
#include "session/run_context.h"

namespace {

// The decoded bytes between the decoder and the walk. The decoder runs ahead
// by up to this much while the walk writes a file; the walk hands room back
// a quarter at a time, so that neither waits for the other to empty or fill
// it whole. The walk, which is the faster, is woken when a quarter waits for
// it, not at every piece the decoder gives.
constexpr uint32_t RING_SIZE = 1u << 20;
constexpr uint32_t RELEASE_STEP = RING_SIZE / 4;
constexpr uint32_t WAKE_STEP = RING_SIZE / 4;
static_assert((RING_SIZE & (RING_SIZE - 1)) == 0, "positions wrap in the ring by a mask");
// One read of the outer entry's compressed data.
constexpr uint32_t SOLID_INPUT_BLOCK = 65536;
// The walk looks for an interrupt at least this often while it waits.
constexpr uint32_t WAIT_MS = 50;

enum { BYTES_READY = 0, ROOM_MADE = 1, CONDITIONS = 2 };

struct SolidSource : InflateSource {
  SolidInput* solid;
};
struct SolidSink : InflateSink {
  SolidInput* solid;
};

}  // namespace

// Made in one block with the ring and the input block behind it.
struct SolidInput {
  MonitorHandle monitor;
  ThreadHandle thread;
  uint8_t* ring;
  // Under the monitor: the bytes the decoder has put into the ring, those
  // the walk has handed back, and the decoder's end.
  FilePosition produced;
  FilePosition released;
  bool finished;
  bool stop;  // the walk is over: the decoder leaves at its next block
  UnlzmaResult result;

  // The walk's: the bytes taken, and of those put in the ring what it saw
  // (written under the monitor).
  FilePosition consumed;
  FilePosition seen;
  FilePosition size;  // the inner archive's, as the outer entry gives it
  uint32_t expected_crc;
  // The outer walk's own check of its directory, put aside meanwhile.
  bool outer_checked;
  DirectoryCursor outer_directory;
  // The survey's: the inner central records met, and where the first began.
  bool surveying;
  // The walk after the survey reads the decoder's window, which holds the
  // whole inner archive when it is no larger than the window: nothing is
  // decoded twice.
  bool rereading;
  uint8_t* directory;
  uint32_t directory_used;
  uint32_t directory_capacity;
  FilePosition directory_at;
  // Where the outer entry's data begins in the file, and its size.
  FilePosition data_start;
  FilePosition compressed_size;

  // The decoder's, on its thread once started.
  FileHandle file;
  FilePosition compressed_left;
  bool read_failed;
  uint32_t crc_register;
  const Crc32Table* crc;
  uint8_t* input;
  LzmaBlock lzma_block;  // the decoder and its window
  LzmaStream stream;
  SolidSource source;
  SolidSink sink;
  jmp_buf stop_jump;
};

namespace {

// -- on the decoder's thread (and for the header, the walk's) ----------------

bool refill_solid(InflateSource& base) {
  SolidInput& s = *static_cast<SolidSource&>(base).solid;
  if (s.compressed_left == 0 || s.read_failed) return false;
  const uint32_t wanted =
      s.compressed_left < SOLID_INPUT_BLOCK ? static_cast<uint32_t>(s.compressed_left) : SOLID_INPUT_BLOCK;
  const int32_t count = file_read(s.file, s.input, wanted);
  if (count <= 0) {
    s.read_failed = true;
    return false;
  }
  s.compressed_left -= static_cast<uint32_t>(count);
  base.next = s.input;
  base.avail = static_cast<uint32_t>(count);
  return true;
}

void take_decoded(InflateSink& base, const uint8_t* bytes, uint32_t count) {
  SolidInput& s = *static_cast<SolidSink&>(base).solid;
  s.crc_register = crc32_fold(*s.crc, s.crc_register, bytes, count);
  while (count > 0) {
    monitor_enter(s.monitor);
    while (!s.stop && s.produced - s.released == RING_SIZE) monitor_wait(s.monitor, ROOM_MADE, 0);
    const bool stop = s.stop;
    const FilePosition at = s.produced, room = RING_SIZE - (s.produced - s.released);
    monitor_leave(s.monitor);
    if (stop) longjmp(s.stop_jump, 1);
    const uint32_t offset = static_cast<uint32_t>(at & (RING_SIZE - 1));
    uint32_t piece = RING_SIZE - offset;
    if (piece > room) piece = static_cast<uint32_t>(room);
    if (piece > count) piece = count;
    memcpy(s.ring + offset, bytes, piece);
    bytes += piece;
    count -= piece;
    monitor_enter(s.monitor);
    s.produced += piece;
    if (s.produced - s.seen >= WAKE_STEP || s.produced - s.released == RING_SIZE)
      monitor_signal(s.monitor, BYTES_READY);
    monitor_leave(s.monitor);
  }
}

void finish_decoding(SolidInput& s, UnlzmaResult result) {
  monitor_enter(s.monitor);
  s.result = result;
  s.finished = true;
  monitor_signal(s.monitor, BYTES_READY);
  monitor_leave(s.monitor);
}

void decode_solid(void* argument) {
  SolidInput& s = *static_cast<SolidInput*>(argument);
  if (setjmp(s.stop_jump) != 0) {
    finish_decoding(s, UNLZMA_CUT_SHORT);
    return;
  }
  LzmaDecoder& decoder = *static_cast<LzmaDecoder*>(s.lzma_block.memory);
  finish_decoding(s, unlzma_stream(decoder, s.stream, s.source, s.sink));
}

// -- on the walk's thread -----------------------------------------------------

// The image is named, as other damage to it is: the user never saw the
// inner archive's name.
[[noreturn]] void report_solid(RunContext& ctx, MessageForLeading<const char*, unsigned long, unsigned long> message,
                               uint32_t number, uint32_t other) {
  report_lzma_stream(ctx, message, ctx.archive_path, number, other);
}

// The decoder stopped at damage, or its stream is not the entry's.
[[noreturn]] void report_stream_damaged(RunContext& ctx, const SolidInput& s) {
  if (s.read_failed) report_read_error(ctx, READ_ERROR_COMPRESSED_DATA);
  report_solid(ctx, MSG_BAD_CRC, ~s.crc_register, s.expected_crc);
}

// Hands back what the walk has taken, and waits, where `wait`, until the
// decoder has put more in the ring or has ended. Ctrl-C meanwhile asks
// whether to abort.
void exchange(RunContext& ctx, SolidInput& s, bool wait) {
  for (;;) {
    monitor_enter(s.monitor);
    if (s.released != s.consumed) {
      s.released = s.consumed;
      monitor_signal(s.monitor, ROOM_MADE);
    }
    if (wait && s.produced == s.consumed && !s.finished) monitor_wait(s.monitor, BYTES_READY, WAIT_MS);
    s.seen = s.produced;
    const bool ended = s.finished;
    monitor_leave(s.monitor);
    if (!wait || s.seen != s.consumed) return;
    if (ended) {
      if (s.result != UNLZMA_OK) report_stream_damaged(ctx, s);
      return;
    }
    if (poll_for_abort(ctx)) raise_escape(ctx, ESCAPE_ABORT);
  }
}

// Up to `most` of the bytes in the ring from the walk's position, in one
// piece; 0 once the decoder ended there.
uint32_t next_piece(RunContext& ctx, SolidInput& s, uint8_t** bytes, FilePosition most) {
  if (s.seen == s.consumed) {
    exchange(ctx, s, true);
  } else if (s.consumed - s.released >= RELEASE_STEP) {
    exchange(ctx, s, false);
  }
  FilePosition piece = s.seen - s.consumed;
  if (piece > most) piece = most;
  if (s.rereading) {
    *bytes = s.stream.window + s.consumed;
  } else {
    const uint32_t offset = static_cast<uint32_t>(s.consumed & (RING_SIZE - 1));
    if (piece > RING_SIZE - offset) piece = RING_SIZE - offset;
    *bytes = s.ring + offset;
  }
  s.consumed += piece;
  return static_cast<uint32_t>(piece);
}

void release_solid(RunContext& ctx, SolidInput& s) {
  ctx.input.checked = s.outer_checked;
  ctx.input.directory = s.outer_directory;
  monitor_destroy(s.monitor);
  let_go_of_lzma_block(s.lzma_block);
  release_memory(s.directory);
  release_memory(&s);
  ctx.input.solid = nullptr;
}

// Decodes the stream from its start, once more: the same bytes, which the
// walk takes from position 0 again.
void start_decoding(RunContext& ctx, SolidInput& s) {
  if (!file_seek_to(s.file, s.data_start)) fatal_report(ctx, message_text(ctx.messages, MSG_SEEK_ERROR));
  s.produced = s.released = s.consumed = s.seen = 0;
  s.finished = s.stop = s.read_failed = false;
  s.result = UNLZMA_OK;
  s.compressed_left = s.compressed_size;
  s.crc_register = CRC32_PRESET;
  s.source.avail = 0;
  // The second pass keeps the first one's block, grown should its header ask
  // for more.
  if (!open_lzma_stream(ctx, ctx.archive_path, s.source, s.stream, s.lzma_block)) report_stream_damaged(ctx, s);
  s.thread = thread_start(decode_solid, &s);
  if (!s.thread) report_solid(ctx, MSG_LZMA_NO_MEMORY, static_cast<uint32_t>(lzma_block_bytes(s.stream)), 0);
}

// Every byte of the stream was taken, the decoder ended clean and the
// stream's CRC is the entry's.
void check_stream_end(RunContext& ctx, SolidInput& s) {
  // Bytes behind the inner end record are no part of any archive.
  if (s.consumed != s.size) fatal_report(ctx, message_text(ctx.messages, MSG_DAMAGED));
  for (;;) {
    monitor_enter(s.monitor);
    if (!s.finished) monitor_wait(s.monitor, BYTES_READY, WAIT_MS);
    const bool ended = s.finished;
    monitor_leave(s.monitor);
    if (ended) break;
    if (poll_for_abort(ctx)) raise_escape(ctx, ESCAPE_ABORT);
  }
  if (s.result != UNLZMA_OK || s.produced != s.size || ~s.crc_register != s.expected_crc) report_stream_damaged(ctx, s);
  if (s.thread) thread_join(s.thread);
  s.thread = nullptr;
}

// Room for `count` more bytes of the held directory.
uint8_t* directory_room(RunContext& ctx, SolidInput& s, uint32_t count) {
  constexpr uint32_t FIRST_CAPACITY = 65536;
  if (count > UINT32_MAX / 2 - s.directory_used) report_solid(ctx, MSG_LZMA_NO_MEMORY, UINT32_MAX, 0);
  if (s.directory_used + count > s.directory_capacity) {
    uint32_t capacity = s.directory_capacity ? 2 * s.directory_capacity : FIRST_CAPACITY;
    if (capacity < s.directory_used + count) capacity = s.directory_used + count;
    uint8_t* const grown = static_cast<uint8_t*>(allocate_zeroed(capacity));
    if (!grown) report_solid(ctx, MSG_LZMA_NO_MEMORY, capacity, 0);
    if (s.directory) memcpy(grown, s.directory, s.directory_used);
    release_memory(s.directory);
    s.directory = grown;
    s.directory_capacity = capacity;
  }
  uint8_t* const room = s.directory + s.directory_used;
  s.directory_used += count;
  return room;
}

}  // namespace

void open_solid_input(RunContext& ctx) {
  constexpr uint32_t block = sizeof(SolidInput) + RING_SIZE + SOLID_INPUT_BLOCK;
  SolidInput* const made = static_cast<SolidInput*>(allocate_zeroed(block));
  if (!made) report_solid(ctx, MSG_LZMA_NO_MEMORY, block, 0);
  SolidInput& s = *made;
  s.outer_checked = ctx.input.checked;
  s.outer_directory = ctx.input.directory;
  ctx.input.solid = &s;
  s.size = ctx.entry.size;
  s.expected_crc = ctx.entry.header.crc;
  s.file = ctx.input.archive_file;
  s.data_start = file_position(s.file);
  s.compressed_size = ctx.input.compressed_remaining;
  ctx.input.compressed_remaining = 0;
  s.crc = &ctx.crc;
  s.ring = reinterpret_cast<uint8_t*>(made + 1);
  s.input = s.ring + RING_SIZE;
  s.monitor = monitor_create(CONDITIONS);
  if (!s.monitor) report_solid(ctx, MSG_LZMA_NO_MEMORY, block, 0);
  s.source.refill = refill_solid;
  s.source.solid = &s;
  s.sink.take = take_decoded;
  s.sink.solid = &s;
  s.stream.size = s.size;
  s.stream.end_marker = (ctx.entry.header.flags & FLAG_LZMA_END_MARKER) != 0;
  // The survey checks nothing against a directory it has not reached.
  ctx.input.checked = false;
  s.surveying = true;
  start_decoding(ctx, s);
}

bool solid_surveying(const RunContext& ctx) { return ctx.input.solid && ctx.input.solid->surveying; }

void hold_central_record(RunContext& ctx, uint8_t* record, FilePosition at) {
  SolidInput& s = *ctx.input.solid;
  if (s.directory_used == 0) s.directory_at = at;
  uint8_t* const h = directory_room(ctx, s, CENTRAL_HEADER_SIZE);
  memcpy(h, record, SIGNATURE_SIZE);
  if (!solid_read(ctx, h + SIGNATURE_SIZE, CENTRAL_HEADER_SIZE - SIGNATURE_SIZE))
    report_short_read(ctx, READ_ERROR_CENTRAL_HEADER);
  // The block may move as it grows: the lengths are read first.
  const uint32_t rest =
      read_u16(h + CENTRAL_NAME_LENGTH) + read_u16(h + CENTRAL_EXTRA_LENGTH) + read_u16(h + CENTRAL_COMMENT_LENGTH);
  if (!solid_read(ctx, directory_room(ctx, s, rest), rest)) report_short_read(ctx, READ_ERROR_CENTRAL_HEADER);
}

void rewind_solid_input(RunContext& ctx, FilePosition start, FilePosition size) {
  SolidInput& s = *ctx.input.solid;
  // What a reader lists: the directory the end record points to, which
  // must be the records the survey met, and all of them.
  if (size != s.directory_used || (size != 0 && start != s.directory_at))
    fatal_report(ctx, message_text(ctx.messages, MSG_INVALID_HEADER));
  check_stream_end(ctx, s);
  s.surveying = false;
  DirectoryCursor& cursor = ctx.input.directory;
  cursor.file = NO_FILE;
  cursor.buffer = s.directory;
  cursor.next = cursor.left = 0;
  cursor.at = 0;
  cursor.count = s.directory_used;
  ctx.input.checked = true;
  if (s.stream.window_size < s.size) {
    start_decoding(ctx, s);
    return;
  }
  // Every byte the survey checked is in the window, in order: the walk
  // reads them there, from the start, as decoded and ended.
  s.rereading = true;
  s.consumed = s.released = 0;
  s.produced = s.seen = s.size;
}

void close_solid_input(RunContext& ctx) {
  SolidInput& s = *ctx.input.solid;
  check_stream_end(ctx, s);
  release_solid(ctx, s);
}

void end_solid_input(RunContext& ctx) {
  if (!ctx.input.solid) return;
  SolidInput& s = *ctx.input.solid;
  if (s.thread) {
    monitor_enter(s.monitor);
    s.stop = true;
    monitor_signal(s.monitor, ROOM_MADE);
    monitor_leave(s.monitor);
    thread_join(s.thread);
  }
  release_solid(ctx, s);
}

void report_short_read(RunContext& ctx, ReadErrorCode code) {
  if (ctx.input.solid) fatal_report(ctx, message_text(ctx.messages, MSG_DAMAGED));
  report_read_error(ctx, code);
}

bool solid_read(RunContext& ctx, void* out, uint32_t count) {
  uint8_t* to = static_cast<uint8_t*>(out);
  while (count > 0) {
    uint8_t* bytes;
    const uint32_t piece = next_piece(ctx, *ctx.input.solid, &bytes, count);
    if (piece == 0) return false;
    memcpy(to, bytes, piece);
    to += piece;
    count -= piece;
  }
  return true;
}

bool solid_skip(RunContext& ctx, FilePosition count) {
  while (count > 0) {
    uint8_t* bytes;
    const uint32_t piece = next_piece(ctx, *ctx.input.solid, &bytes, count);
    if (piece == 0) return false;
    count -= piece;
  }
  return true;
}

uint32_t solid_take_in_place(RunContext& ctx, uint8_t** bytes, uint32_t most) {
  return next_piece(ctx, *ctx.input.solid, bytes, most);
}

FilePosition solid_position(const RunContext& ctx) { return ctx.input.solid->consumed; }
FilePosition solid_size(const RunContext& ctx) { return ctx.input.solid->size; }
