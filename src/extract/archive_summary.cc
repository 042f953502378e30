#include "extract/archive_summary.h"

#include <cstring>

#include "extract/entry_output.h"
#include "format/little_endian.h"
#include "format/zip_records.h"
#include "platform/platform.h"
#include "session/run_context.h"
#include "session/stub_header.h"

namespace {

// The central directory read front to back through the input buffer, which
// no run is using: a block at a time, not a read per record.
struct DirectoryReader {
  RunContext& ctx;
  uint32_t left;  // bytes of the directory not yet in the buffer
  uint32_t at = 0, count = 0;

  bool take(uint8_t* out, uint32_t n) {
    while (n > 0) {
      if (at == count && !refill()) return false;
      const uint32_t part = count - at < n ? count - at : n;
      memcpy(out, ctx.input.buffer + at, part);
      out += part;
      at += part;
      n -= part;
    }
    return true;
  }

  bool skip(uint32_t n) {
    const uint32_t buffered = count - at;
    if (n <= buffered) {
      at += n;
      return true;
    }
    n -= buffered;
    at = count = 0;
    if (n > left || !file_skip(ctx.input.archive_file, n)) return false;
    left -= n;
    return true;
  }

  bool refill() {
    const uint32_t wanted = left < IO_BLOCK ? left : IO_BLOCK;
    if (wanted == 0 || file_read(ctx.input.archive_file, ctx.input.buffer, wanted) != static_cast<int32_t>(wanted))
      return false;
    left -= wanted;
    at = 0;
    count = wanted;
    return true;
  }
};

}  // namespace

bool count_listed_files(RunContext& ctx, uint32_t& files) {
  const uint32_t end = sfx_header().end_record_offset;
  uint8_t record[END_RECORD_SIZE];
  if (ctx.input.spanned || end == 0 || !file_seek_to(ctx.input.archive_file, end) ||
      file_read(ctx.input.archive_file, record, sizeof record) != static_cast<int32_t>(sizeof record))
    return false;
  const uint32_t size = read_u32(record + END_DIRECTORY_SIZE), start = read_u32(record + END_DIRECTORY_OFFSET);
  if (start > end || end - start < size || !file_seek_to(ctx.input.archive_file, start)) return false;
  DirectoryReader reader{ctx, size};
  uint32_t found = 0;
  for (uint32_t done = 0; done < size;) {
    uint8_t h[CENTRAL_HEADER_SIZE];
    if (!reader.take(h, sizeof h) || memcmp(h, ctx.record_signatures[CENTRAL_HEADER], SIGNATURE_SIZE) != 0)
      return false;
    const uint32_t name_length = read_u16(h + CENTRAL_NAME_LENGTH);
    uint8_t last = 0;
    if (name_length == 0 || !reader.skip(name_length - 1) || !reader.take(&last, 1)) return false;
    const uint32_t rest = read_u16(h + CENTRAL_EXTRA_LENGTH) + uint32_t{read_u16(h + CENTRAL_COMMENT_LENGTH)};
    if (!reader.skip(rest)) return false;
    if (!separates_on_this_system(static_cast<char>(last))) ++found;
    done += sizeof h + name_length + rest;
  }
  files = found;
  return true;
}
