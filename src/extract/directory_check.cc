#include "extract/directory_check.h"

#include <cstring>

#include "extract/archive_summary.h"
#include "extract/directory_reader.h"
#include "format/little_endian.h"
#include "format/zip_records.h"
#include "resources/messages.h"
#include "session/reports.h"
#include "session/stub_header.h"

namespace {

// Of an extra field's parts, the most a record's is read for: a Unicode
// path field with the longest name taken; a ZIP64 field is shorter.
constexpr uint32_t FIELD_BODY_MOST = UNICODE_PATH_HEAD + MAX_ENTRY_NAME;
static_assert(3 * ZIP64_EXTRA_VALUE_SIZE <= FIELD_BODY_MOST, "a ZIP64 field's values fit");

[[noreturn]] void report_not_listed(RunContext& ctx) {
  memcpy(ctx.entry.display, ctx.entry.name, sizeof ctx.entry.display);
  report_with_path(ctx, MSG_NOT_IN_DIRECTORY, ctx.entry.display);
}

// The values a ZIP64 field holds, in its order, for the fields that hold
// the mark: a value missing from it leaves the mark, which no local header
// matches.
void take_zip64_values(const uint8_t* field, uint32_t size, FilePosition* const (&values)[3]) {
  for (FilePosition* value : values) {
    if (*value != ZIP64_MARK_32) continue;
    if (size < ZIP64_EXTRA_VALUE_SIZE) return;
    *value = read_u64(field);
    field += ZIP64_EXTRA_VALUE_SIZE;
    size -= ZIP64_EXTRA_VALUE_SIZE;
  }
}

// Goes through the record's extra field of `length` bytes as the walk goes
// through a local one: a field that claims more than is left has what is
// left.
bool read_central_extra(RunContext& ctx, uint32_t length, CentralView& view, FilePosition& offset) {
  DirectoryCursor& cursor = ctx.input.directory;
  const uint32_t name_crc =
      ~crc32_fold(ctx.crc, CRC32_PRESET, reinterpret_cast<const uint8_t*>(view.name), view.name_length);
  bool unicode_found = false;
  while (length >= EXTRA_FIELD_HEAD) {
    uint16_t id;
    uint32_t size;
    if (!directory_take_field_head(cursor, length, id, size)) return false;
    const bool unicode = id == UNICODE_PATH_FIELD && size >= UNICODE_PATH_HEAD;
    if (!unicode && !(READS_ZIP64 && id == ZIP64_EXTRA_FIELD)) {
      if (!directory_skip(cursor, size)) return false;
      continue;
    }
    uint8_t body[FIELD_BODY_MOST];
    const uint32_t held = size < FIELD_BODY_MOST ? size : FIELD_BODY_MOST;
    if (!directory_take(cursor, body, held) || !directory_skip(cursor, size - held)) return false;
    if (unicode) {
      take_unicode_path(ctx, body, size, name_crc, view.name, view.name_length, unicode_found);
    } else {
      take_zip64_values(body, held, {&view.size, &view.compressed_size, &offset});
    }
  }
  return directory_skip(cursor, length);
}

}  // namespace

void check_name_length(RunContext& ctx, uint32_t length) {
  if (length <= MAX_ENTRY_NAME) return;
  // Windows' own limit in the Windows stub; the console build's is the
  // archive's.
  if (RUNS_ON_WINDOWS) fatal_report(ctx, message_text(ctx.messages, MSG_NAME_TOO_LONG));
  format_message(ctx.scratch_text, sizeof ctx.scratch_text, ctx.messages, MSG_NAME_OVER_LIMIT,
                 static_cast<int>(MAX_ENTRY_NAME));
  fatal_report(ctx, ctx.scratch_text);
}

void take_unicode_path(RunContext& ctx, const uint8_t* field, uint32_t size, uint32_t name_crc, char* name,
                       uint32_t& taken, bool& found) {
  check_name_length(ctx, size - UNICODE_PATH_HEAD);
  if (field[0] != UNICODE_PATH_VERSION || read_u32(field + UNICODE_PATH_NAME_CRC) != name_crc) return;
  // Readers differ over which of two names counts, and an empty one names
  // nothing to write: either is damage.
  if (found || size == UNICODE_PATH_HEAD) {
    memcpy(ctx.entry.display, ctx.entry.name, sizeof ctx.entry.display);
    report_with_path(ctx, MSG_UNICODE_NAME_DAMAGED, ctx.entry.display);
  }
  found = true;
  taken = size - UNICODE_PATH_HEAD;
  memcpy(name, field + UNICODE_PATH_HEAD, taken);
  name[taken] = 0;
}

void start_directory_check(RunContext& ctx) {
  const SfxHeader& header = sfx_header();
  ctx.input.checked = false;
  if (ctx.input.spanned || header_value(header.end_record_offset, header.end_record_offset_high) == 0) return;
  ArchiveEnd end;
  if (!read_archive_end(ctx, end) || end.directory_start > end.behind_directory ||
      end.behind_directory - end.directory_start < end.directory_size)
    fatal_report(ctx, message_text(ctx.messages, MSG_DAMAGED));
  directory_open(ctx.input.directory, ctx.input.archive_file, end.directory_start, end.directory_size);
  ctx.input.checked = true;
}

void read_central_view(RunContext& ctx, const uint8_t* local, FilePosition at, CentralView& view) {
  DirectoryCursor& cursor = ctx.input.directory;
  uint8_t h[CENTRAL_HEADER_SIZE];
  const uint32_t name_length = read_u16(local + LOCAL_NAME_LENGTH);
  // The fields both headers hold alike, from the flags to the CRC, and the
  // name's length; the sizes may differ in their ZIP64 marks.
  if (!directory_take(cursor, h, CENTRAL_HEADER_SIZE) ||
      memcmp(h, ctx.record_signatures[CENTRAL_HEADER], SIGNATURE_SIZE) != 0 ||
      memcmp(h + CENTRAL_FLAGS, local + LOCAL_FLAGS, LOCAL_COMPRESSED_SIZE - LOCAL_FLAGS) != 0 ||
      read_u16(h + CENTRAL_NAME_LENGTH) != name_length || !directory_take(cursor, view.name, name_length) ||
      memcmp(view.name, ctx.entry.name, name_length) != 0)
    report_not_listed(ctx);
  view.name[name_length] = 0;
  view.name_length = name_length;
  view.mode = listed_unix_mode(read_u16(h + CENTRAL_VERSION_MADE_BY), read_u32(h + CENTRAL_EXTERNAL_ATTRIBUTES),
                               name_length > 0 && view.name[name_length - 1] == '/');
  view.compressed_size = read_u32(h + CENTRAL_COMPRESSED_SIZE);
  view.size = read_u32(h + CENTRAL_UNCOMPRESSED_SIZE);
  FilePosition offset = read_u32(h + CENTRAL_LOCAL_OFFSET);
  if (!read_central_extra(ctx, read_u16(h + CENTRAL_EXTRA_LENGTH), view, offset) ||
      !directory_skip(cursor, read_u16(h + CENTRAL_COMMENT_LENGTH)) || offset != at)
    report_not_listed(ctx);
}

void check_central_view(RunContext& ctx, const CentralView& view, uint32_t name_length) {
  if ((ctx.entry.mode != 0 && view.mode != ctx.entry.mode) || view.size != ctx.entry.size ||
      view.compressed_size != ctx.input.compressed_remaining || view.name_length != name_length ||
      memcmp(view.name, ctx.entry.name, name_length) != 0)
    report_not_listed(ctx);
  // A local header without the mode gets the one every reader gives it.
  ctx.entry.mode = view.mode;
}

bool directory_checked_whole(RunContext& ctx) { return !ctx.input.checked || directory_at_end(ctx.input.directory); }
