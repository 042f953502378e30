/*
 * Walks and extends the extra field of a ZIP entry header, a run of fields that each begin with a
 * head giving an id and a data size.
 */
#include "archive/extra_fields.h"

#include "archive/name_text.h"
#include "format/little_endian.h"
#include "format/zip_records.h"

size_t find_extra_field(const Bytes& extra, uint16_t id) {
  // The walk stops at a field whose size runs past the end, so later fields count as absent.
  for (size_t at = 0; at + EXTRA_FIELD_HEAD <= extra.size();) {
    const size_t end = at + EXTRA_FIELD_HEAD + read_u16(&extra[at + EXTRA_FIELD_SIZE]);
    if (end > extra.size()) break;
    if (read_u16(&extra[at + EXTRA_FIELD_ID]) == id) return at;
    at = end;
  }
  return extra.size();
}

void add_extra_field(Bytes& extra, const Bytes& field, const std::string& where, const ZipEntry& e, const char* header,
                     const std::string& purpose) {
  // A field that would overflow the 16-bit length is refused, never truncated.
  if (extra.size() + field.size() > MAX_FIELD_LENGTH)
    refuse_entry(where, e.name, std::string("no room in its ") + header + " extra field for " + purpose);
  extra.insert(extra.end(), field.begin(), field.end());
}
