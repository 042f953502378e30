#include "extract/archive_summary.h"

#include <cstring>

#include "extract/directory_reader.h"
#include "extract/entry_output.h"
#include "format/little_endian.h"
#include "format/zip_records.h"
#include "platform/platform.h"
#include "session/run_context.h"
#include "session/stub_header.h"

namespace {

// Reads the fixed part of a record of `kind` at `at`; false when it cannot
// be read or is no such record.
bool read_record_at(RunContext& ctx, FilePosition at, uint8_t* record, uint32_t size, RecordKind kind) {
  return file_seek_to(ctx.input.archive_file, at) &&
         file_read(ctx.input.archive_file, record, size) == static_cast<int32_t>(size) &&
         memcmp(record, ctx.record_signatures[kind], SIGNATURE_SIZE) == 0;
}

// The signature and the size field in front of what the size counts.
constexpr uint32_t ZIP64_END_HEAD = ZIP64_END_RECORD_SIZE - ZIP64_END_REST_MIN;

enum Zip64End { ZIP64_NONE, ZIP64_FOUND, ZIP64_DAMAGED };

// The ZIP64 end record that the locator in front of the end record at `end`
// points to, where there is a locator: found when it ends where the locator
// begins.
Zip64End read_zip64_end(RunContext& ctx, FilePosition end, ArchiveEnd& found) {
  const SfxHeader& header = sfx_header();
  uint8_t record[ZIP64_END_RECORD_SIZE];
  if (end < header.archive_offset + FilePosition{ZIP64_LOCATOR_SIZE}) return ZIP64_NONE;
  const FilePosition locator_at = end - ZIP64_LOCATOR_SIZE;
  if (!read_record_at(ctx, locator_at, record, ZIP64_LOCATOR_SIZE, ZIP64_END_LOCATOR)) return ZIP64_NONE;
  const uint64_t at = read_u64(record + ZIP64_LOCATOR_END_OFFSET);
  if (at < header.archive_offset || at > locator_at || locator_at - at < ZIP64_END_RECORD_SIZE ||
      !read_record_at(ctx, at, record, ZIP64_END_RECORD_SIZE, ZIP64_END_RECORD) ||
      read_u64(record + ZIP64_END_REST_SIZE) != locator_at - at - ZIP64_END_HEAD)
    return ZIP64_DAMAGED;
  found.directory_start = read_u64(record + ZIP64_END_DIRECTORY_OFFSET);
  found.directory_size = read_u64(record + ZIP64_END_DIRECTORY_SIZE);
  found.behind_directory = at;
  return ZIP64_FOUND;
}

// The size an entry unpacks to: its central header's, or where that holds
// the mark, the first value of its ZIP64 field. Passes over the extra field
// of `length` bytes, a field that claims more than is left having what is.
bool take_listed_size(DirectoryCursor& reader, const uint8_t* header, uint32_t length, uint64_t& size) {
  size = read_u32(header + CENTRAL_UNCOMPRESSED_SIZE);
  const bool marked = READS_ZIP64 && size == ZIP64_MARK_32;
  while (length >= EXTRA_FIELD_HEAD) {
    uint16_t id;
    uint32_t field;
    if (!directory_take_field_head(reader, length, id, field)) return false;
    if (marked && id == ZIP64_EXTRA_FIELD && field >= ZIP64_EXTRA_VALUE_SIZE) {
      uint8_t value[ZIP64_EXTRA_VALUE_SIZE];
      if (!directory_take(reader, value, ZIP64_EXTRA_VALUE_SIZE)) return false;
      size = read_u64(value);
      field -= ZIP64_EXTRA_VALUE_SIZE;
    }
    if (!directory_skip(reader, field)) return false;
  }
  return directory_skip(reader, length);
}

}  // namespace

bool read_archive_end(RunContext& ctx, ArchiveEnd& found) {
  const SfxHeader& header = sfx_header();
  const FilePosition end = header_value(header.end_record_offset, header.end_record_offset_high);
  uint8_t record[END_RECORD_SIZE];
  if (!read_record_at(ctx, end, record, END_RECORD_SIZE, END_RECORD)) return false;
  found.directory_start = read_u32(record + END_DIRECTORY_OFFSET);
  found.directory_size = read_u32(record + END_DIRECTORY_SIZE);
  found.behind_directory = end;
  const bool marks_place = found.directory_start == ZIP64_MARK_32 || found.directory_size == ZIP64_MARK_32;
  const bool marks_count =
      read_u16(record + END_ENTRIES) == ZIP64_MARK_16 || read_u16(record + END_ENTRIES_ON_DISK) == ZIP64_MARK_16;
  switch (READS_ZIP64 ? read_zip64_end(ctx, end, found) : ZIP64_NONE) {
    case ZIP64_FOUND:
      return true;
    case ZIP64_DAMAGED:
      // In front of an end record that marks nothing, a locator's signature
      // is chance.
      return !marks_place && !marks_count;
    default:
      // 65,535 entries are counted and marked at once.
      return !marks_place;
  }
}

bool count_listed_files(RunContext& ctx, ListedFiles& listed) {
  const SfxHeader& header = sfx_header();
  ArchiveEnd end;
  if (ctx.input.spanned || header_value(header.end_record_offset, header.end_record_offset_high) == 0 ||
      !read_archive_end(ctx, end))
    return false;
  const FilePosition size = end.directory_size, start = end.directory_start;
  if (start > end.behind_directory || end.behind_directory - start < size) return false;
  DirectoryCursor& reader = ctx.input.directory;
  directory_open(reader, ctx.input.archive_file, start, size);
  ListedFiles found = {0, 0};
  while (!directory_at_end(reader)) {
    uint8_t h[CENTRAL_HEADER_SIZE];
    if (!directory_take(reader, h, sizeof h) || memcmp(h, ctx.record_signatures[CENTRAL_HEADER], SIGNATURE_SIZE) != 0)
      return false;
    const uint32_t name_length = read_u16(h + CENTRAL_NAME_LENGTH);
    uint8_t last = 0;
    uint64_t unpacked;
    if (name_length == 0 || !directory_skip(reader, name_length - 1) || !directory_take(reader, &last, 1) ||
        !take_listed_size(reader, h, read_u16(h + CENTRAL_EXTRA_LENGTH), unpacked) ||
        !directory_skip(reader, read_u16(h + CENTRAL_COMMENT_LENGTH)))
      return false;
    if (separates_on_this_system(static_cast<char>(last))) continue;
    ++found.count;
    found.bytes = unpacked > UINT64_MAX - found.bytes ? UINT64_MAX : found.bytes + unpacked;
  }
  listed = found;
  return true;
}
