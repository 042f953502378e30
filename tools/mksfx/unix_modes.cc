/*
 * Works out the Unix mode the stub should give each entry and writes it into an ASi Unix extra
 * field of the local header. For a Unix host, mode_of takes the mode from the external attributes'
 * upper half; otherwise it turns a DOS read-only file into 0444. unix_mode_of reads the field
 * back, checking its CRC, and falls back to mode_of when there is none.
 */
#include "unix_modes.h"

#include <cstdint>

#include "appended_numbers.h"
#include "extra_fields.h"
#include "format/little_endian.h"
#include "zip_crc.h"

namespace {

constexpr uint32_t READ_ONLY_FILE_MODE = UNIX_REGULAR | 0444;

// The mode the stub is to give the entry; 0 for none.
uint32_t mode_of(const ZipEntry& e) {
  // The upper byte of version_made_by is the host system.
  if ((e.version_made_by >> 8) == UNIX_HOST) return e.external_attributes >> 16;
  const bool folder = (e.external_attributes & DOS_DIRECTORY) || (!e.name.empty() && e.name.back() == '/');
  return (e.external_attributes & DOS_READ_ONLY) && !folder ? READ_ONLY_FILE_MODE : 0;
}

}  // namespace

uint32_t unix_mode_of(const ZipEntry& e) {
  const Bytes& extra = e.local_extra;
  const size_t at = find_extra_field(extra, ASI_UNIX_FIELD);
  if (at == extra.size()) return mode_of(e);
  const uint8_t* body = extra.data() + at + EXTRA_FIELD_HEAD;
  const uint32_t size = read_u16(extra.data() + at + EXTRA_FIELD_SIZE);
  // A field that is too short, or whose CRC over the mode onward does not match, gives 0.
  if (size < ASI_UNIX_MIN || zip_crc32(0, body + ASI_UNIX_MODE, size - ASI_UNIX_MODE) != read_u32(body)) return 0;
  return read_u16(body + ASI_UNIX_MODE);
}

void give_unix_modes(ZipArchive& archive) {
  for (KeptEntry& kept : archive.entries) {
    ZipEntry e = open(kept);
    const uint32_t mode = mode_of(e);
    // Entries that already carry the field are skipped, so a second pass adds nothing.
    if (mode == 0 || find_extra_field(e.local_extra, ASI_UNIX_FIELD) != e.local_extra.size()) continue;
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
    add_extra_field(e.local_extra, field, archive, e, "local", "its Unix mode");
    keep_changes(kept, e);
  }
}
