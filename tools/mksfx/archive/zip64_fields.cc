/*
 * Reads, strips and builds the ZIP64 extra field, whose 8-byte values stand in for header fields
 * too small to hold them. Fields are found through find_extra_field.
 */
#include "archive/zip64_fields.h"

#include "archive/appended_numbers.h"
#include "archive/extra_fields.h"
#include "format/zip_records.h"

bool read_zip64_field(const Bytes& extra, uint64_t* const* values, size_t count, uint32_t* disk) {
  const size_t at = find_extra_field(extra, ZIP64_EXTRA_FIELD);
  if (at == extra.size()) return false;
  const uint8_t* body = extra.data() + at + EXTRA_FIELD_HEAD;
  const size_t size = read_u16(extra.data() + at + EXTRA_FIELD_SIZE);
  // The caller passes only the values its header marked, so the needed size varies. For example,
  // two values and a disk need 2 × 8 + 4 = 20 bytes.
  if (size < count * ZIP64_EXTRA_VALUE_SIZE + (disk ? ZIP64_EXTRA_DISK_SIZE : 0)) return false;
  for (size_t i = 0; i < count; ++i) *values[i] = read_u64(body + i * ZIP64_EXTRA_VALUE_SIZE);
  if (disk) *disk = read_u32(body + count * ZIP64_EXTRA_VALUE_SIZE);
  return true;
}

void drop_zip64_field(Bytes& extra) {
  // The search repeats until none is left, so several ZIP64 fields are all removed.
  for (size_t at; (at = find_extra_field(extra, ZIP64_EXTRA_FIELD)) != extra.size();) {
    const size_t end = at + EXTRA_FIELD_HEAD + read_u16(&extra[at + EXTRA_FIELD_SIZE]);
    extra.erase(extra.begin() + static_cast<ptrdiff_t>(at), extra.begin() + static_cast<ptrdiff_t>(end));
  }
}

Bytes make_zip64_field(const uint64_t* values, size_t count) {
  Bytes field;
  append_u16(field, ZIP64_EXTRA_FIELD);
  append_u16(field, static_cast<uint32_t>(count * ZIP64_EXTRA_VALUE_SIZE));
  for (size_t i = 0; i < count; ++i) append_u64(field, values[i]);
  return field;
}
