#include "extract/entry_stream.h"

#include <cstring>

#include "extract/solid_input.h"
#include "extract/spanned.h"
#include "format/zip_records.h"
#include "resources/messages.h"
#include "session/escape.h"
#include "session/front_end.h"
#include "session/reports.h"
#include "session/run_context.h"
#include "session/stub_header.h"

namespace {

// A solid image's inner archive lends the entry's data in place, as much at
// once as lies in one piece.
bool refill_from_solid(EntrySource& source) {
  RunContext& ctx = *source.ctx;
  const uint32_t most =
      ctx.input.compressed_remaining < UINT32_MAX ? static_cast<uint32_t>(ctx.input.compressed_remaining) : UINT32_MAX;
  uint8_t* bytes;
  const uint32_t count = solid_take_in_place(ctx, &bytes, most);
  if (count == 0) report_short_read(ctx, READ_ERROR_COMPRESSED_DATA);
  ctx.input.compressed_remaining -= count;
  if (ctx.entry.header.flags & FLAG_ENCRYPTED) crypt_decrypt_block(ctx.entry.keys, bytes, count);
  source.next = bytes;
  source.avail = count;
  return true;
}

bool refill_from_archive(InflateSource& base) {
  EntrySource& source = static_cast<EntrySource&>(base);
  RunContext& ctx = *source.ctx;
  if (ctx.input.compressed_remaining == 0) return false;
  if (ctx.input.solid) return refill_from_solid(source);
  uint32_t wanted =
      ctx.input.compressed_remaining < IO_BLOCK ? static_cast<uint32_t>(ctx.input.compressed_remaining) : IO_BLOCK;
  int32_t count = file_read(ctx.input.archive_file, ctx.input.buffer, wanted);
  if (count == FILE_ERROR || (!ctx.input.spanned && count != static_cast<int32_t>(wanted)))
    report_read_error(ctx, READ_ERROR_COMPRESSED_DATA);
  if (count != static_cast<int32_t>(wanted)) {
    // The data goes on at the start of the next disk's segment. Bytes this
    // read did get are taken as they are; the next refill reads on there.
    request_disk(ctx, static_cast<uint16_t>(ctx.input.disk_number + 1), ctx.input.span_exe_names);
    if (count == 0) {
      count = file_read(ctx.input.archive_file, ctx.input.buffer, wanted);
      if (count == FILE_ERROR) report_read_error(ctx, READ_ERROR_COMPRESSED_DATA);
      if (count == 0) return false;
    }
  }
  ctx.input.compressed_remaining -= static_cast<uint32_t>(count);
  if (ctx.entry.header.flags & FLAG_ENCRYPTED)
    crypt_decrypt_block(ctx.entry.keys, ctx.input.buffer, static_cast<uint32_t>(count));
  source.next = ctx.input.buffer;
  source.avail = static_cast<uint32_t>(count);
  return true;
}

// Writes a block and polls for an abort.
void write_output(RunContext& ctx, const uint8_t* bytes, uint32_t count) {
  write_block(ctx, bytes, count);
  if (poll_for_abort(ctx)) raise_escape(ctx, ESCAPE_ABORT);
}

// Counts bytes written. The meter moves at most once per METER_STEP bytes,
// a file's tail counting as its blocks do: an archive of files smaller than
// a block moves it too. The sum wraps as the 32-bit counters do.
void count_output(RunContext& ctx, uint32_t count) {
  ctx.output.bytes_written += count;
  if (ctx.output.bytes_written >= ctx.output.bytes_at_last_meter_update + METER_STEP) {
    ctx.output.bytes_at_last_meter_update = ctx.output.bytes_written;
    update_meter(ctx, meter_percentage(ctx));
  }
}

void flush_output(RunContext& ctx, const uint8_t* bytes, uint32_t count) {
  count_output(ctx, count);
  write_output(ctx, bytes, count);
}

void take_into_file(InflateSink& base, const uint8_t* bytes, uint32_t count) {
  RunContext& ctx = *static_cast<EntrySink&>(base).ctx;
  count_decoded(ctx, count);
  take_in_blocks(ctx.output, bytes, count,
                 [&ctx](const uint8_t* block, uint32_t size) { flush_output(ctx, block, size); });
}

}  // namespace

void write_block(RunContext& ctx, const uint8_t* bytes, uint32_t count) {
  ctx.output.crc_register = crc32_fold(ctx.crc, ctx.output.crc_register, bytes, count);
  if (ctx.output.file != NO_FILE) {  // a test writes nothing
    int32_t written = file_write(ctx.output.file, bytes, count);
    if (written == FILE_ERROR || static_cast<uint32_t>(written) != count)
      report_file_failure(ctx, MSG_WRITE_ERROR, ctx.entry.display);
  }
}

void count_decoded(RunContext& ctx, uint32_t count) {
  if (count > ctx.output.size_left) report_with_path(ctx, MSG_WRONG_SIZE, ctx.entry.display);
  ctx.output.size_left -= count;
}

void check_decoded_size(RunContext& ctx) {
  if (ctx.output.size_left != 0) report_with_path(ctx, MSG_WRONG_SIZE, ctx.entry.display);
}

void open_entry_source(RunContext& ctx, EntrySource& source) {
  source.next = nullptr;
  source.avail = 0;
  source.refill = refill_from_archive;
  source.ctx = &ctx;
}

void open_entry_sink(RunContext& ctx, EntrySink& sink) {
  sink.take = take_into_file;
  sink.ctx = &ctx;
  sink.written_before = ctx.output.bytes_written;
  ctx.output.size_left = ctx.entry.size;
  ctx.output.count = 0;
  ctx.output.crc_register = CRC32_PRESET;
}

bool copy_unflushed_bytes(const RunContext& ctx, const EntrySink& sink, char* out, uint32_t capacity) {
  if (ctx.output.bytes_written != sink.written_before || ctx.output.count >= capacity) return false;
  memcpy(out, ctx.output.buffer, ctx.output.count);
  out[ctx.output.count] = 0;
  return true;
}

void finish_entry_sink(RunContext& ctx) {
  if (ctx.output.count > 0) flush_output(ctx, ctx.output.buffer, ctx.output.count);
  ctx.output.count = 0;
}

void copy_stored_data(EntrySource& source, EntrySink& sink) {
  while (source.avail > 0 || source.refill(source)) {
    sink.take(sink, source.next, source.avail);
    source.next += source.avail;
    source.avail = 0;
  }
}

uint16_t meter_percentage(const RunContext& ctx) { return percentage_written(ctx.output.bytes_written); }

// written * 100 / total_uncompressed, exactly. The division is done bit by
// bit: a 64-bit divide would pull a helper library into the Windows stub,
// and this runs once per METER_STEP bytes. A total of 48 bits and a count
// of bytes written keep the product within 64.
uint16_t percentage_written(FilePosition written) {
  const SfxHeader& header = sfx_header();
  const FilePosition total = header_value(header.total_uncompressed, header.total_uncompressed_high);
  if (total == 0) return 100;
  const uint64_t product = uint64_t{written} * 100;
  uint64_t remainder = 0;
  uint32_t quotient = 0;
  for (int bit = 63; bit >= 0; --bit) {
    remainder = remainder << 1 | ((product >> bit) & 1);
    quotient <<= 1;
    if (remainder >= total) {
      remainder -= total;
      quotient |= 1;
    }
  }
  return static_cast<uint16_t>(quotient);
}
