#include "entries/unix_modes.h"

#include <algorithm>
#include <cstdint>

#include "archive/appended_numbers.h"
#include "archive/extra_fields.h"
#include "archive/name_text.h"
#include "archive/zip_crc.h"
#include "format/little_endian.h"

namespace {

// The mode the stub is to give the entry; 0 for none.
uint32_t mode_of(const ZipEntry& e) {
  return listed_unix_mode(e.version_made_by, e.external_attributes, !e.name.empty() && e.name.back() == '/');
}

}  // namespace

uint32_t unix_mode_of(const ZipEntry& e) {
  const Bytes& extra = e.local_extra;
  if (find_extra_field(extra, ASI_UNIX_FIELD) == extra.size()) return mode_of(e);
  // As the stub goes through the fields: the last one whose CRC-32 holds
  // counts, and a field that claims more than is left has what is left.
  uint32_t mode = 0;
  for (size_t at = 0, left = extra.size(); left >= EXTRA_FIELD_HEAD;) {
    const uint8_t* field = extra.data() + at;
    const size_t size = std::min<size_t>(read_u16(field + EXTRA_FIELD_SIZE), left - EXTRA_FIELD_HEAD);
    left -= EXTRA_FIELD_HEAD + size;
    const uint8_t* body = field + EXTRA_FIELD_HEAD;
    if (read_u16(field + EXTRA_FIELD_ID) == ASI_UNIX_FIELD && size >= ASI_UNIX_MIN &&
        zip_crc32(0, body + ASI_UNIX_MODE, size - ASI_UNIX_MODE) == read_u32(body))
      mode = read_u16(body + ASI_UNIX_MODE);
    at += EXTRA_FIELD_HEAD + size;
  }
  return mode;
}

void give_unix_modes(ZipArchive& archive) {
  for (KeptEntry& kept : archive.entries) {
    ZipEntry e = open(kept);
    const uint32_t mode = mode_of(e);
    // The stub takes the local field's mode, every other reader the
    // central one's: a link or an exec bit there alone is refused.
    if (find_extra_field(e.local_extra, ASI_UNIX_FIELD) != e.local_extra.size()) {
      const uint32_t local = unix_mode_of(e);
      if (local != 0 && local != mode)
        refuse_entry(origin_of(archive, e), e.name,
                     "its Unix mode in the local header's ASi field disagrees with the central directory");
      continue;
    }
    if (mode == 0) continue;
    // Mode, then a link size, owner and group the stub does not use.
    Bytes body;
    append_u16(body, mode);
    append_u16(body, 0);
    append_u16(body, 0);
    append_u16(body, 0);
    append_u16(body, 0);
    const uint32_t crc = zip_crc32(0, body.data(), body.size());
    Bytes field;
    append_u16(field, ASI_UNIX_FIELD);
    append_u16(field, ASI_UNIX_MODE + static_cast<uint32_t>(body.size()));  // the CRC, then the body
    append_u32(field, crc);
    field.insert(field.end(), body.begin(), body.end());
    add_extra_field(e.local_extra, field, origin_of(archive, e), e, "local", "its Unix mode");
    keep_changes(kept, e);
  }
}
