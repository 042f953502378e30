#include "extract/output_sink.h"

#include <cstring>

#include "codec/crc32.h"
#include "startup/reports.h"
#include "startup/run_context.h"

void write_output_bytes(RunContext& ctx, const uint8_t* bytes, uint32_t count) {
  uint32_t room = count;
  if (ctx.decode_to_memory) {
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
  crc32_update(ctx, ctx.output_buffer, ctx.output_count);
  check_write(ctx, file_write(ctx.output_file, ctx.output_buffer, ctx.output_count));
  ctx.output_pos = ctx.output_buffer;
  ctx.output_count = 0;
}
