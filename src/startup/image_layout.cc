#include "startup/image_layout.h"

#include <cstring>

#include "codec/crc32.h"
#include "extract/spanned.h"
#include "platform/platform.h"
#include "startup/little_endian.h"
#include "startup/reports.h"
#include "startup/run_context.h"

namespace {

constexpr uint32_t CHECK_CHUNK = 32768;
constexpr uint32_t CRC_FIELD_OFFSET = 8;  // image_crc within SfxHeader

bool is_elf(const uint8_t* start) { return memcmp(start, "\x7F" "ELF", 4) == 0; }

// Where the checked range begins with SFX_CRC_AFTER_HEADERS: behind the PE
// signature, file header and optional header, or behind the ELF header.
uint64_t headers_end(const uint8_t* start) {
  return is_elf(start) ? ELF_HEADER_SIZE : uint64_t{read_u32(start + DOS_LFANEW_OFFSET)} + PE_HEADERS_SIZE;
}

// Reads [0, length) of the archive file in chunks, handing each to `visit`.
template <typename Visit>
void read_checked_range(RunContext& ctx, uint8_t* chunk, uint32_t length, Visit visit) {
  if (file_seek(ctx.archive_file, 0, SEEK_FROM_START) != 0) {
    release_memory(chunk);
    report_header_corrupt(ctx);
  }
  for (uint32_t at = 0; at < length;) {
    uint32_t want = length - at < CHECK_CHUNK ? length - at : CHECK_CHUNK;
    if (file_read(ctx.archive_file, chunk, want) != static_cast<int32_t>(want)) {
      release_memory(chunk);
      report_header_corrupt(ctx);
    }
    visit(chunk, at, want);
    at += want;
  }
}

}  // namespace

// The image is read twice in chunks (once to find the marker, once for the
// CRC) rather than whole, so a damaged length cannot ask for a huge block.
void check_image_crc(RunContext& ctx, uint32_t length, uint32_t expected, const uint8_t* marker) {
  // Room for a chunk plus the 7 bytes a marker may reach into the next one.
  uint8_t* chunk = static_cast<uint8_t*>(allocate_zeroed(CHECK_CHUNK + 8));
  if (!chunk) report_header_corrupt(ctx);
  if (length == 0) {
    release_memory(chunk);
    report_header_corrupt(ctx);
  }

  uint8_t first_bytes[DOS_HEADER_SIZE] = {};
  uint8_t carry[8];
  uint32_t carried = 0;
  uint32_t found = UINT32_MAX;
  read_checked_range(ctx, chunk, length, [&](const uint8_t* data, uint32_t at, uint32_t count) {
    if (at < DOS_HEADER_SIZE) memcpy(first_bytes + at, data, count < DOS_HEADER_SIZE - at ? count : DOS_HEADER_SIZE - at);
    if (found != UINT32_MAX) return;
    // Look across the seam between the previous chunk and this one first.
    uint8_t seam[16];
    memcpy(seam, carry, carried);
    uint32_t take = count < 8 ? count : 8;
    memcpy(seam + carried, data, take);
    for (uint32_t i = 0; i + 8 <= carried + take && found == UINT32_MAX; ++i)
      if (i < carried && memcmp(seam + i, marker, 8) == 0) found = at - carried + i;
    for (uint32_t i = 0; i + 8 <= count && found == UINT32_MAX; ++i)
      if (data[i] == marker[0] && memcmp(data + i, marker, 8) == 0) found = at + i;
    carried = count < 7 ? count : 7;
    memcpy(carry, data + count - carried, carried);
  });
  if (found == UINT32_MAX) {
    release_memory(chunk);
    report_header_corrupt(ctx);
  }

  uint64_t start = (sfx_header().flags & SFX_CRC_AFTER_HEADERS) ? headers_end(first_bytes) : 0;
  if (start > length) {
    release_memory(chunk);
    report_header_corrupt(ctx);
  }
  // The image's own image_crc field was zero when the value was computed.
  const uint64_t zero_from = uint64_t{found} + CRC_FIELD_OFFSET, zero_to = zero_from + 4;
  uint32_t crc = 0xFFFFFFFFu;
  read_checked_range(ctx, chunk, length, [&](uint8_t* data, uint32_t at, uint32_t count) {
    for (uint64_t p = zero_from; p < zero_to; ++p)
      if (p >= at && p < uint64_t{at} + count) data[p - at] = 0;
    if (uint64_t{at} + count <= start) return;
    uint32_t skip = start > at ? static_cast<uint32_t>(start - at) : 0;
    crc = crc32_fold(ctx, crc, data + skip, count - skip);
  });
  release_memory(chunk);
  if (~crc != expected) report_header_corrupt(ctx);
}

bool check_entry_point(RunContext& ctx) {
  FileHandle file = file_open_read(ctx.self_path);
  if (file == NO_FILE) return false;
  uint8_t head[PE_HEADERS_SIZE];
  bool matches = false;
  uint32_t expected = read_u32(sfx_header().entry_point_rva);
  if (file_read(file, head, DOS_HEADER_SIZE) == static_cast<int32_t>(DOS_HEADER_SIZE)) {
    if (is_elf(head)) {
      // A 64-bit entry address whose upper half must be zero.
      matches = read_u32(head + ELF_ENTRY_OFFSET) == expected && read_u32(head + ELF_ENTRY_OFFSET + 4) == 0;
    } else {
      uint32_t lfanew = read_u32(head + DOS_LFANEW_OFFSET);
      matches = lfanew <= INT32_MAX && file_seek(file, static_cast<int32_t>(lfanew), SEEK_FROM_START) ==
                                           static_cast<int32_t>(lfanew) &&
                file_read(file, head, PE_HEADERS_SIZE) == static_cast<int32_t>(PE_HEADERS_SIZE) &&
                read_u32(head + PE_ENTRY_POINT_OFFSET) == expected;
    }
  }
  file_close(file);
  return matches;
}

namespace {

// Copies the string at `*cursor` into a field of `capacity` bytes and moves
// the cursor past its terminator. False when it does not fit or runs off the
// block.
bool take_config_string(const char*& cursor, const char* end, char* field, size_t capacity) {
  const char* terminator = static_cast<const char*>(memchr(cursor, 0, static_cast<size_t>(end - cursor)));
  if (!terminator) return false;
  size_t length = static_cast<size_t>(terminator - cursor);
  if (field) {
    if (length >= capacity) return false;
    memcpy(field, cursor, length + 1);
  }
  cursor = terminator + 1;
  return true;
}

}  // namespace

// A block that the building tool would not make (too long, ending before it
// begins, fewer than five strings, a string longer than its field) is
// refused like an unreadable one: nothing is written beyond a field.
void read_config(RunContext& ctx) {
  const SfxHeader& header = sfx_header();
  if (header.config_offset == 0) return;
  if (header.archive_offset < header.config_offset || header.archive_offset - header.config_offset > CONFIG_BLOCK_MAX)
    report_header_corrupt(ctx);
  const uint32_t length = header.archive_offset - header.config_offset;
  if (ctx.spanned) request_disk(ctx, 1, 1);
  char block[CONFIG_BLOCK_MAX];
  if (header.config_offset > INT32_MAX ||
      file_seek(ctx.archive_file, static_cast<int32_t>(header.config_offset), SEEK_FROM_START) !=
          static_cast<int32_t>(header.config_offset) ||
      file_read(ctx.archive_file, block, length) != static_cast<int32_t>(length))
    report_header_corrupt(ctx);

  const char* cursor = block;
  const char* end = block + length;
  char unused[CONFIG_BLOCK_MAX];
  char start_message[sizeof ctx.start_message];
  char title[sizeof ctx.title_text];
  bool whole = take_config_string(cursor, end, ctx.target_folder, sizeof ctx.target_folder) &&
               take_config_string(cursor, end, unused, sizeof unused) &&
               take_config_string(cursor, end, start_message, sizeof start_message) &&
               take_config_string(cursor, end, title, sizeof title) &&
               take_config_string(cursor, end, ctx.info_text, sizeof ctx.info_text);
  if (!whole) report_header_corrupt(ctx);
  ctx.has_start_message = start_message[0] != 0;
  if (ctx.has_start_message) memcpy(ctx.start_message, start_message, sizeof start_message);
  if (header.flags & SFX_TITLE) memcpy(ctx.title_text, title, sizeof title);
}
