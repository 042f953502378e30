#include "extract/directory_check.h"

#include <cstring>

#include "extract/archive_summary.h"
#include "extract/directory_reader.h"
#include "extract/solid_input.h"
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
      uint32_t taken;
      if (take_unicode_path(ctx, body, size, name_crc, view.name, taken)) view.name_length = taken;
    } else {
      take_zip64_values(body, held, {&view.size, &view.compressed_size, &offset});
    }
  }
  return directory_skip(cursor, length);
}

}  // namespace

void check_name_length(RunContext& ctx, uint32_t length) {
  if (length > MAX_ENTRY_NAME) fatal_report(ctx, message_text(ctx.messages, MSG_NAME_TOO_LONG));
}

bool take_unicode_path(RunContext& ctx, const uint8_t* field, uint32_t size, uint32_t name_crc, char* name,
                       uint32_t& taken) {
  check_name_length(ctx, size - UNICODE_PATH_HEAD);
  if (field[0] != UNICODE_PATH_VERSION || read_u32(field + UNICODE_PATH_NAME_CRC) != name_crc) return false;
  taken = size - UNICODE_PATH_HEAD;
  memcpy(name, field + UNICODE_PATH_HEAD, taken);
  name[taken] = 0;
  return true;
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
  view.compressed_size = read_u32(h + CENTRAL_COMPRESSED_SIZE);
  view.size = read_u32(h + CENTRAL_UNCOMPRESSED_SIZE);
  FilePosition offset = read_u32(h + CENTRAL_LOCAL_OFFSET);
  if (!read_central_extra(ctx, read_u16(h + CENTRAL_EXTRA_LENGTH), view, offset) ||
      !directory_skip(cursor, read_u16(h + CENTRAL_COMMENT_LENGTH)) || offset != at)
    report_not_listed(ctx);
}

void check_central_view(RunContext& ctx, const CentralView& view, uint32_t name_length) {
  if (view.size != ctx.entry.size || view.compressed_size != ctx.input.compressed_remaining ||
      view.name_length != name_length || memcmp(view.name, ctx.entry.name, name_length) != 0)
    report_not_listed(ctx);
}

bool directory_checked_whole(RunContext& ctx) {
  if (ctx.input.solid) {
    const SolidDigest &local = solid_local_digest(ctx), &central = solid_central_digest(ctx);
    return local.records == central.records && local.crc == central.crc;
  }
  return !ctx.input.checked || directory_at_end(ctx.input.directory);
}

namespace {

void fold(RunContext& ctx, SolidDigest& digest, const void* bytes, uint32_t count) {
  digest.crc = crc32_fold(ctx.crc, digest.crc, static_cast<const uint8_t*>(bytes), count);
}

void fold_value(RunContext& ctx, SolidDigest& digest, uint64_t value) {
  uint8_t bytes[8];
  for (uint8_t& byte : bytes) {
    byte = static_cast<uint8_t>(value);
    value >>= 8;
  }
  fold(ctx, digest, bytes, sizeof bytes);
}

// What both headers hold alike, from the flags to the CRC, and the name as
// stored.
void fold_head(RunContext& ctx, SolidDigest& digest, const uint8_t* flags_on, const char* name, uint32_t length) {
  fold(ctx, digest, flags_on, LOCAL_COMPRESSED_SIZE - LOCAL_FLAGS);
  fold_value(ctx, digest, length);
  fold(ctx, digest, name, length);
}

// What the extra fields may change, and where the local header began.
void fold_rest(RunContext& ctx, SolidDigest& digest, FilePosition size, FilePosition compressed_size, FilePosition at,
               const char* name, uint32_t length) {
  fold_value(ctx, digest, size);
  fold_value(ctx, digest, compressed_size);
  fold_value(ctx, digest, at);
  fold_value(ctx, digest, length);
  fold(ctx, digest, name, length);
  ++digest.records;
}

}  // namespace

void note_local_name(RunContext& ctx, const uint8_t* local) {
  fold_head(ctx, solid_local_digest(ctx), local + LOCAL_FLAGS, ctx.entry.name, read_u16(local + LOCAL_NAME_LENGTH));
}

void note_local_rest(RunContext& ctx, FilePosition at, uint32_t name_length) {
  fold_rest(ctx, solid_local_digest(ctx), ctx.entry.size, ctx.input.compressed_remaining, at, ctx.entry.name,
            name_length);
}

// The extra field is taken as the walk takes a local one: what lies past a
// buffer's worth is passed over.
void note_central_record(RunContext& ctx, uint8_t* h) {
  if (!solid_read(ctx, h + SIGNATURE_SIZE, CENTRAL_HEADER_SIZE - SIGNATURE_SIZE))
    report_read_error(ctx, READ_ERROR_CENTRAL_HEADER);
  CentralView view;
  const uint32_t name_length = read_u16(h + CENTRAL_NAME_LENGTH);
  check_name_length(ctx, name_length);
  if (!solid_read(ctx, view.name, name_length)) report_read_error(ctx, READ_ERROR_CENTRAL_HEADER);
  view.name[name_length] = 0;
  view.name_length = name_length;
  SolidDigest& digest = solid_central_digest(ctx);
  fold_head(ctx, digest, h + CENTRAL_FLAGS, view.name, name_length);
  const uint32_t length = read_u16(h + CENTRAL_EXTRA_LENGTH);
  const uint32_t held = length < IO_BLOCK ? length : IO_BLOCK;
  if (!solid_read(ctx, ctx.input.buffer, held) || !solid_skip(ctx, length - held) ||
      !solid_skip(ctx, read_u16(h + CENTRAL_COMMENT_LENGTH)))
    report_read_error(ctx, READ_ERROR_CENTRAL_HEADER);
  view.compressed_size = read_u32(h + CENTRAL_COMPRESSED_SIZE);
  view.size = read_u32(h + CENTRAL_UNCOMPRESSED_SIZE);
  FilePosition offset = read_u32(h + CENTRAL_LOCAL_OFFSET);
  // The held field read through a cursor over the buffer alone; the outer
  // directory's cursor is put aside while the inner archive is walked.
  DirectoryCursor& cursor = ctx.input.directory;
  cursor.buffer = ctx.input.buffer;
  cursor.at = 0;
  cursor.count = held;
  cursor.left = 0;
  read_central_extra(ctx, held, view, offset);
  fold_rest(ctx, digest, view.size, view.compressed_size, offset, view.name, view.name_length);
}
