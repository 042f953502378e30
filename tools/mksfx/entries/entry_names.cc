/*
 * Rewrites entry names so the stub can read them from local headers alone. use_forward_slashes
 * turns backslashes into slashes in names from the hosts listed below, and carries any Unicode
 * path fields along to the new name. give_names_in_utf8 gives non-ASCII names that are not flagged
 * UTF-8 a Unicode path field in the local header. That field is copied from the central header, or
 * else built from the name read as code page 437. Both functions edit an opened copy of each entry
 * and store it back with keep_changes.
 */
#include "entries/entry_names.h"

#include <cstdint>

#include "archive/extra_fields.h"
#include "archive/name_text.h"
#include "archive/unicode_path_fields.h"

namespace {

// Hosts whose names are in an OEM code page: MS-DOS and FAT, OS/2 HPFS,
// Windows NTFS, and VFAT.
constexpr uint8_t OEM_HOSTS[] = {0, 6, 11, 14};

// The characters of bytes 0x80 to 0xFF in code page 437.
constexpr uint16_t CP437_HIGH[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

bool from_oem_host(const ZipEntry& e) {
  // The host is the high byte of version_made_by: 0x0B14, for example, gives host 11, which is in
  // the list.
  const uint8_t host = static_cast<uint8_t>(e.version_made_by >> 8);
  for (uint8_t h : OEM_HOSTS)
    if (h == host) return true;
  return false;
}

std::string utf8_from_cp437(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    // Bytes below 0x80 pass through unchanged; byte 0x80 reads index 0 of the table.
    const uint16_t cp = c < 0x80 ? c : CP437_HIGH[c - 0x80];
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      // Two-byte form: the top five bits after 0xC0, the low six after 0x80, so 0x100 becomes 0xC4
      // 0x80.
      out += static_cast<char>(0xC0 | cp >> 6);
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      // Table values fit 16 bits, so three bytes always suffice.
      out += static_cast<char>(0xE0 | cp >> 12);
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

}  // namespace

void use_forward_slashes(ZipArchive& archive) {
  for (KeptEntry& kept : archive.entries) {
    ZipEntry e = open(kept);
    if (!from_oem_host(e) || e.name.find('\\') == std::string::npos) continue;
    std::string name = e.name;
    for (char& c : name)
      if (c == '\\') c = '/';
    // Both headers' fields are moved while e.name still holds the old name they were made for.
    move_unicode_path(e.local_extra, e.name, name);
    move_unicode_path(e.central_extra, e.name, name);
    e.name = name;
    keep_changes(kept, e);
  }
}

void give_names_in_utf8(ZipArchive& archive) {
  for (KeptEntry& kept : archive.entries) {
    ZipEntry e = open(kept);
    if ((e.flags & FLAG_UTF8_NAME) || is_ascii(e.name) || !unicode_path_field(e.local_extra, e.name).empty()) continue;
    Bytes field = unicode_path_field(e.central_extra, e.name);
    if (field.empty()) {
      // With no central field to copy, only names from these hosts are converted; others are left
      // as they are.
      if (!from_oem_host(e)) continue;
      field = make_unicode_path_field(e.name, utf8_from_cp437(e.name));
      add_extra_field(e.central_extra, field, origin_of(archive, e), e, "central", "its name in UTF-8");
    }
    // The local header gets the same field, whether copied or just made.
    add_extra_field(e.local_extra, field, origin_of(archive, e), e, "local", "its name in UTF-8");
    keep_changes(kept, e);
  }
}
