#include "entry_checks.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "extract/entry_names.h"
#include "extract/walker.h"

namespace {

uint16_t u16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
uint32_t u32(const Bytes& b, size_t at) { return u16(b, at) | static_cast<uint32_t>(u16(b, at + 2)) << 16; }

// The name the stub will use: the local header's name, replaced by each
// Unicode path field made for it. The stub reads it up to its first zero
// byte, so the whole of it is returned, for a zero byte to be refused as the
// other control characters are rather than hide what follows it. The stub
// holds every Unicode path field to the length limit, whether it was made for
// this name or not.
std::string name_for_stub(const std::string& where, const ZipEntry& e) {
  const std::string too_long = "the name is longer than " + std::to_string(MAX_ENTRY_NAME) + " bytes";
  if (e.name.size() > MAX_ENTRY_NAME) refuse_entry(where, e.name, too_long);
  const uint32_t name_crc = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(e.name.data()), static_cast<uInt>(e.name.size())));
  std::string name = e.name;
  const Bytes& extra = e.local_extra;
  for (size_t at = 0, left = extra.size(); left >= EXTRA_FIELD_HEAD;) {
    const size_t size = std::min<size_t>(u16(extra, at + 2), left - EXTRA_FIELD_HEAD);
    left -= EXTRA_FIELD_HEAD + size;
    if (u16(extra, at) == UNICODE_PATH_FIELD && size >= UNICODE_PATH_HEAD) {
      const auto body = extra.begin() + static_cast<ptrdiff_t>(at + EXTRA_FIELD_HEAD);
      const std::string field_name(body + UNICODE_PATH_HEAD, body + static_cast<ptrdiff_t>(size));
      if (field_name.size() > MAX_ENTRY_NAME) refuse_entry(where, field_name, too_long);
      if (body[0] == UNICODE_PATH_VERSION && u32(extra, at + EXTRA_FIELD_HEAD + 1) == name_crc) name = field_name;
    }
    at += EXTRA_FIELD_HEAD + size;
  }
  return name;
}

}  // namespace

void check_entries(const ZipArchive& archive, bool linux_stub) {
  const std::string device = "the name holds a device name of Windows (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9)";
  const std::string traditional_only = " is not supported (only traditional ZIP encryption)";
  for (const ZipEntry& e : archive.entries) {
    const std::string& where = origin_of(archive, e);
    if (e.flags & ZIP_FLAG_STRONG_ENCRYPTION) refuse_entry(where, e.name, "strong encryption" + traditional_only);
    if (e.method == ZIP_METHOD_AES) refuse_entry(where, e.name, "AES encryption" + traditional_only);
    if (e.method != METHOD_STORED && e.method != METHOD_DEFLATED)
      refuse_entry(where, e.name,
                   "compression method " + std::to_string(e.method) + " is not supported (only stored and Deflate)");
    const std::string name = name_for_stub(where, e);
    // A name with no characters names nothing: the stub passes the entry over.
    if (name.empty()) continue;
    if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
      refuse_entry(where, name, "the name holds a control character");
    if (!is_safe_entry_name(name.c_str(), linux_stub))
      refuse_entry(where, name, "the name reaches outside the target folder");
    if (!linux_stub && names_a_device(name.c_str()))
      refuse_entry(where, name, device);
    if ((e.flags & FLAG_ENCRYPTED) && !is_path_separator(name.back()) && e.compressed_size < ENCRYPTION_HEADER_SIZE)
      refuse_entry(where, name, "encrypted, but too short to hold its encryption header");
  }
}
