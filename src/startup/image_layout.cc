#include "startup/image_layout.h"

#include <cstddef>
#include <cstring>

#include "codec/crc32.h"
#include "extract/spanned.h"
#include "format/elf_header.h"
#include "format/little_endian.h"
#include "platform/platform.h"
#include "session/reports.h"
#include "session/run_context.h"
#include "session/stub_header.h"

namespace {

// Far more than any stub and configuration block; a header that claims more
// is damaged.
constexpr uint32_t CHECKED_RANGE_MAX = 16u << 20;
constexpr uint32_t CRC_FIELD_OFFSET = offsetof(SfxHeader, image_crc);
// The archive behind the stub is checked a block at a time.
constexpr uint32_t ARCHIVE_CHECK_BLOCK = 65536;

// Where the checked range begins with SFX_CRC_AFTER_HEADERS: behind the PE
// signature, file header and optional header, or behind the ELF header of
// its class. An ELF header of neither class puts the start past any length.
uint32_t headers_end(const uint8_t* block, uint32_t length) {
  if (is_elf(block, length)) {
    const ElfHeader elf = read_elf_header(block, length);
    return elf.known ? elf.size : UINT32_MAX;
  }
  uint32_t lfanew = length >= DOS_HEADER_SIZE ? read_u32(block + DOS_LFANEW_OFFSET) : 0;
  return lfanew > UINT32_MAX - PE_HEADERS_SIZE ? UINT32_MAX : lfanew + PE_HEADERS_SIZE;
}

}  // namespace

void check_image_crc(RunContext& ctx, uint32_t length, FilePosition end, uint32_t expected, const uint8_t* marker) {
  uint8_t* block =
      length <= CHECKED_RANGE_MAX && end >= length ? static_cast<uint8_t*>(allocate_zeroed(length)) : nullptr;
  if (!block) report_header_corrupt(ctx);
  bool whole = length != 0 && file_seek_to(ctx.input.archive_file, 0) &&
               file_read(ctx.input.archive_file, block, length) == static_cast<int32_t>(length);
  uint32_t at = 0;
  while (whole && at + 8 <= length && (block[at] != marker[0] || memcmp(block + at, marker, 8) != 0)) ++at;
  if (!whole || at + 8 > length) {
    release_memory(block);
    report_header_corrupt(ctx);
  }
  // The image's own image_crc field was zero when the value was computed.
  memset(block + at + CRC_FIELD_OFFSET, 0, at + CRC_FIELD_OFFSET + 4 <= length ? 4 : length - at - CRC_FIELD_OFFSET);
  const uint32_t start = (sfx_header().flags & SFX_CRC_AFTER_HEADERS) ? headers_end(block, length) : 0;
  uint32_t crc = start <= length ? crc32_fold(ctx.crc, CRC32_PRESET, block + start, length - start) : 0;
  release_memory(block);
  if (start > length) report_header_corrupt(ctx);
  if (end > length) {
    block = static_cast<uint8_t*>(allocate_zeroed(ARCHIVE_CHECK_BLOCK));
    if (!block) report_header_corrupt(ctx);
    for (FilePosition left = end - length; left > 0;) {
      const uint32_t piece = left < ARCHIVE_CHECK_BLOCK ? static_cast<uint32_t>(left) : ARCHIVE_CHECK_BLOCK;
      if (file_read(ctx.input.archive_file, block, piece) != static_cast<int32_t>(piece)) {
        release_memory(block);
        report_header_corrupt(ctx);
      }
      crc = crc32_fold(ctx.crc, crc, block, piece);
      left -= piece;
    }
    release_memory(block);
  }
  if (~crc != expected) report_header_corrupt(ctx);
}

bool check_entry_point(RunContext& ctx) {
  const FileHandle file = ctx.input.archive_file;
  uint8_t head[PE_HEADERS_SIZE];
  const uint32_t expected = read_u32(sfx_header().entry_point_rva);
  if (file_read_at(file, head, DOS_HEADER_SIZE, 0) != static_cast<int32_t>(DOS_HEADER_SIZE)) return false;
  if (is_elf(head, DOS_HEADER_SIZE)) {
    const ElfHeader elf = read_elf_header(head, DOS_HEADER_SIZE);
    return elf.known && elf.entry == expected && elf.entry_high == 0;
  }
  return file_read_at(file, head, PE_HEADERS_SIZE, read_u32(head + DOS_LFANEW_OFFSET)) ==
             static_cast<int32_t>(PE_HEADERS_SIZE) &&
         read_u32(head + PE_ENTRY_POINT_OFFSET) == expected;
}

namespace {

// Copies the string at `*cursor` into a field of `capacity` bytes and moves
// the cursor past its terminator. False when it does not fit or runs off the
// block.
bool take_config_string(const char*& cursor, const char* end, char* field, size_t capacity) {
  const char* terminator = cursor;
  while (terminator < end && *terminator) ++terminator;
  if (terminator == end) return false;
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
// begins, fewer strings than its flags say, a string longer than its field)
// is refused like an unreadable one: nothing is written beyond a field. The
// strings behind the first five are used where they lie in the block, which
// lives as long as the program.
void read_config(RunContext& ctx) {
  const SfxHeader& header = sfx_header();
  if (header.config_offset == 0) return;
  const uint32_t flags = header.flags;
  const uint32_t limit = (flags & (SFX_RUN_COMMAND | SFX_LICENSE)) ? CONFIG_BLOCK_WITH_EXTRAS_MAX : CONFIG_BLOCK_MAX;
  if (header.archive_offset < header.config_offset || header.archive_offset - header.config_offset > limit)
    report_header_corrupt(ctx);
  const uint32_t length = header.archive_offset - header.config_offset;
  if (ctx.input.spanned) request_disk(ctx, 1, true);
  static char block[CONFIG_BLOCK_WITH_EXTRAS_MAX];
  if (!file_seek_to(ctx.input.archive_file, header.config_offset) ||
      file_read(ctx.input.archive_file, block, length) != static_cast<int32_t>(length))
    report_header_corrupt(ctx);

  const char* cursor = block;
  const char* end = block + length;
  char start_message[sizeof ctx.config.start_message];
  char title[sizeof ctx.config.title_text];
  bool whole = take_config_string(cursor, end, ctx.config.target_folder, sizeof ctx.config.target_folder) &&
               take_config_string(cursor, end, nullptr, 0) &&
               take_config_string(cursor, end, start_message, sizeof start_message) &&
               take_config_string(cursor, end, title, sizeof title) &&
               take_config_string(cursor, end, ctx.config.info_text, sizeof ctx.config.info_text);
  if (!whole) report_header_corrupt(ctx);
  if (flags & SFX_RUN_COMMAND) {
    ctx.config.run_command = cursor;
    if (!take_config_string(cursor, end, nullptr, 0)) report_header_corrupt(ctx);
  }
  if (flags & SFX_LICENSE) {
    ctx.config.license = cursor;
    if (!take_config_string(cursor, end, nullptr, 0)) report_header_corrupt(ctx);
  }
  ctx.config.has_start_message = start_message[0] != 0;
  if (ctx.config.has_start_message) memcpy(ctx.config.start_message, start_message, sizeof start_message);
  if (header.flags & SFX_TITLE) memcpy(ctx.config.title_text, title, sizeof title);
}
