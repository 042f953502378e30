#include "unix_modes.h"

#include <zlib.h>

#include <cstdint>

#include "extra_fields.h"
#include "little_endian.h"

namespace {

bool has_field(const Bytes& extra, uint16_t id) {
  for (size_t at = 0; at + EXTRA_FIELD_HEAD <= extra.size();) {
    if ((extra[at] | extra[at + 1] << 8) == id) return true;
    at += EXTRA_FIELD_HEAD + (extra[at + 2] | extra[at + 3] << 8);
  }
  return false;
}

}  // namespace

void give_unix_modes(ZipArchive& archive) {
  for (ZipEntry& e : archive.entries) {
    const uint32_t mode = e.external_attributes >> 16;
    if ((e.version_made_by >> 8) != ZIP_UNIX_HOST || mode == 0 || has_field(e.local_extra, ASI_UNIX_FIELD)) continue;
    // Mode, then a link size, owner and group the stub does not use.
    Bytes body;
    put16(body, mode);
    put16(body, 0);
    put16(body, 0);
    put16(body, 0);
    put16(body, 0);
    const uint32_t crc = static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size())));
    Bytes field;
    put16(field, ASI_UNIX_FIELD);
    put16(field, 4 + static_cast<uint32_t>(body.size()));  // the CRC, then the body
    for (int shift = 0; shift < 32; shift += 8) field.push_back(static_cast<uint8_t>(crc >> shift));
    field.insert(field.end(), body.begin(), body.end());
    add_extra_field(e.local_extra, field, archive, e, "local", "its Unix mode");
  }
}
