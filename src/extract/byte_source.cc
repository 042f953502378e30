#include "extract/byte_source.h"

#include "codec/zip_crypto.h"
#include "extract/spanned.h"
#include "startup/reports.h"
#include "startup/run_context.h"

int32_t refill_input(RunContext& ctx) {
  // A block in memory ends where it ends; it never falls back to the file.
  if (ctx.compressed_remaining == 0 || ctx.decode_to_memory) {
    ctx.input_avail = 0;
    return 0;
  }
  uint32_t wanted = ctx.compressed_remaining < IO_BLOCK ? ctx.compressed_remaining : IO_BLOCK;
  int32_t count = file_read(ctx.archive_file, ctx.input_buffer, wanted);
  if (count == FILE_ERROR || (!ctx.spanned && count != static_cast<int32_t>(wanted)))
    report_read_error(ctx, READ_ERROR_COMPRESSED_DATA);
  if (count != static_cast<int32_t>(wanted)) {
    // The data goes on at the start of the next disk's segment. Bytes this
    // read did get are taken as they are; the next refill reads on there.
    request_disk(ctx, static_cast<uint16_t>(ctx.disk_number + 1), ctx.span_exe_names);
    if (count == 0) {
      count = file_read(ctx.archive_file, ctx.input_buffer, wanted);
      if (count == FILE_ERROR) report_read_error(ctx, READ_ERROR_COMPRESSED_DATA);
    }
  }
  ctx.compressed_remaining -= static_cast<uint32_t>(count);
  ctx.input_pos = ctx.input_buffer;
  if (ctx.entry_encrypted) crypt_decrypt_block(ctx, ctx.input_buffer, static_cast<uint32_t>(count));
  ctx.input_avail = count - 1;  // the caller takes the first byte at once
  return count;
}

int next_input_byte(RunContext& ctx, uint16_t& cell) {
  if (ctx.input_avail-- == 0 && refill_input(ctx) == 0) return 0;
  cell = *ctx.input_pos++;
  return 8;
}
