/*
 * Decoded bytes are appended at output_pos. Outside memory mode, flush_output adds the buffered
 * count to the bytes written, may move the meter, folds the bytes into the CRC, writes them to the
 * output file, and then rewinds the buffer. In memory mode a flush only resets the count.
 */
#include "extract/output_sink.h"

#include <cstring>

#include "codec/crc32.h"
#include "extract/entry_output.h"
#include "startup/reports.h"
#include "startup/run_context.h"
#include "ui/front_end.h"

void write_output_bytes(RunContext& ctx, const uint8_t* bytes, uint32_t count) {
  uint32_t room = count;
  if (ctx.decode_to_memory) {
    // For example, with 10 bytes left before output_limit, a count of 16 copies 10 bytes. At or
    // past the limit, nothing is copied.
    room = ctx.output_pos >= ctx.output_limit ? 0 : static_cast<uint32_t>(ctx.output_limit - ctx.output_pos);
    if (room > count) room = count;
  }
  memcpy(ctx.output_pos, bytes, room);
  ctx.output_pos += count;
  ctx.output_count += count;
}

void flush_output(RunContext& ctx) {
  if (ctx.decode_to_memory) {
    ctx.output_count = 0;
    return;
  }
  ctx.bytes_written += ctx.output_count;
  // The meter moves at most once per METER_STEP bytes; the sum wraps as the
  // 32-bit counters do.
  if (ctx.bytes_written >= ctx.bytes_at_last_meter_update + METER_STEP) {
    ctx.bytes_at_last_meter_update = ctx.bytes_written;
    update_meter(ctx, meter_percentage(ctx));
  }
  crc32_update(ctx, ctx.output_buffer, ctx.output_count);
  check_write(ctx, file_write(ctx.output_file, ctx.output_buffer, ctx.output_count));
  ctx.output_pos = ctx.output_buffer;
  ctx.output_count = 0;
}
