#include "entries/entry_checks.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "archive/name_text.h"
#include "archive/zip_crc.h"
#include "codec/lzma_decode.h"
#include "format/entry_names.h"
#include "format/little_endian.h"

namespace {

bool no_more_input(InflateSource&) { return false; }

// The header of an LZMA entry, as the stub's decoder reads it. An encrypted
// entry's header is encrypted too, and is left to the stub; an entry without
// data, or a folder's, has nothing the stub decodes.
void check_lzma_header(const ZipArchive& archive, const ZipEntry& e, const std::string& where) {
  if ((e.flags & FLAG_ENCRYPTED) || e.compressed_size == 0 ||
      (!e.name.empty() && separates_in_archive_names(e.name.back())))
    return;
  uint8_t header[LZMA_ZIP_HEADER_SIZE];
  const uint32_t length = static_cast<uint32_t>(std::min<uint64_t>(e.compressed_size, LZMA_ZIP_HEADER_SIZE));
  read_input(archive.input, e.data_offset, header, length);
  InflateSource source{header, length, no_more_input};
  LzmaProperties properties;
  switch (read_lzma_header(source, properties)) {
    case UNLZMA_OK:
      return;
    case UNLZMA_DICTIONARY_TOO_LARGE:
      refuse_entry(where, e.name,
                   "its LZMA dictionary of " + std::to_string(properties.dictionary_size) +
                       " bytes is over the stub's limit of " + std::to_string(LZMA_DICTIONARY_LIMIT));
    case UNLZMA_LITERAL_BITS_TOO_WIDE:
      refuse_entry(where, e.name, "its LZMA properties are not supported (lc + lp over 4)");
    default:
      refuse_entry(where, e.name, "its LZMA header is damaged");
  }
}

// The name the stub will use: the local header's name, replaced by each
// Unicode path field made for it. The stub reads it up to its first zero
// byte, so the whole of it is returned, for a zero byte to be refused as the
// other control characters are rather than hide what follows it. The stub
// holds every Unicode path field to the length limit, whether it was made for
// this name or not.
std::string name_for_stub(const std::string& where, const ZipEntry& e) {
  const std::string too_long = "the name is longer than " + std::to_string(MAX_ENTRY_NAME) + " bytes";
  if (e.name.size() > MAX_ENTRY_NAME) refuse_entry(where, e.name, too_long);
  const uint32_t name_crc = zip_crc32(0, e.name.data(), e.name.size());
  std::string name = e.name;
  const Bytes& extra = e.local_extra;
  for (size_t at = 0, left = extra.size(); left >= EXTRA_FIELD_HEAD;) {
    const uint8_t* field = extra.data() + at;
    const size_t size = std::min<size_t>(read_u16(field + EXTRA_FIELD_SIZE), left - EXTRA_FIELD_HEAD);
    left -= EXTRA_FIELD_HEAD + size;
    if (read_u16(field + EXTRA_FIELD_ID) == UNICODE_PATH_FIELD && size >= UNICODE_PATH_HEAD) {
      const uint8_t* body = field + EXTRA_FIELD_HEAD;
      const std::string field_name(body + UNICODE_PATH_HEAD, body + size);
      if (field_name.size() > MAX_ENTRY_NAME) refuse_entry(where, field_name, too_long);
      if (body[0] == UNICODE_PATH_VERSION && read_u32(body + UNICODE_PATH_NAME_CRC) == name_crc) name = field_name;
    }
    at += EXTRA_FIELD_HEAD + size;
  }
  return name;
}

// Whether a file's name ends in a component "." (on Windows, which drops
// trailing blanks, also ". "): that names the folder that holds it, which the
// stub cannot make a file of. A folder entry may: it names a folder there is.
bool file_named_dot(const std::string& name, bool linux_stub) {
  if (name.empty() || separates_in_archive_names(name.back())) return false;
  size_t start = name.size();
  while (start > 0 && !separates_in_archive_names(name[start - 1])) --start;
  size_t end = name.size();
  if (!linux_stub)
    while (end > start + 1 && name[end - 1] == ' ') --end;
  return end == start + 1 && name[start] == '.';
}

// A name that is not UTF-8 is read in the code page of the machine that
// unpacks it, unknown here: a byte past ASCII may begin a character of two
// bytes, whose second is then no character of its own. Such names the stub
// judges where it runs.
const char* next_code_page_character(const char* text) {
  return text + (static_cast<unsigned char>(text[0]) >= 0x81 && text[1] ? 2 : 1);
}

}  // namespace

void check_entries(const ZipArchive& archive, bool linux_stub, bool stub_decodes_lzma) {
  const std::string device =
      "the name holds a device name of Windows (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1 to COM9, LPT1 to LPT9, COM "
      "or LPT and a superscript 1 to 3)";
  const std::string traditional_only = " is not supported (only traditional ZIP encryption)";
  for (const KeptEntry& kept : archive.entries) {
    const ZipEntry e = open(kept);
    const std::string& where = origin_of(archive, e);
    if (e.flags & FLAG_STRONG_ENCRYPTION) refuse_entry(where, e.name, "strong encryption" + traditional_only);
    if (e.method == METHOD_AES) refuse_entry(where, e.name, "AES encryption" + traditional_only);
    if (e.method == METHOD_LZMA && stub_decodes_lzma) {
      check_lzma_header(archive, e, where);
    } else if (e.method != METHOD_STORED && e.method != METHOD_DEFLATED) {
      refuse_entry(where, e.name,
                   "compression method " + std::to_string(e.method) + " is not supported by the stub (only stored" +
                       (stub_decodes_lzma ? ", Deflate and LZMA)" : " and Deflate)"));
    }
    const std::string name = name_for_stub(where, e);
    // A name with no characters names nothing: the stub passes the entry over.
    if (name.empty()) continue;
    if (holds_control_character(name)) refuse_entry(where, name, "the name holds a control character");
    if (!is_safe_entry_name(name.c_str(), linux_stub))
      refuse_entry(where, name, "the name reaches outside the target folder");
    if (!linux_stub && names_a_device(name.c_str())) refuse_entry(where, name, device);
    if (!linux_stub && holds_reserved_character(name.c_str(), is_utf8(name) ? next_byte : next_code_page_character))
      refuse_entry(where, name, "the name holds a character that Windows takes in no file name (< > \" | ? *)");
    if (file_named_dot(name, linux_stub))
      refuse_entry(where, name, "the name ends in \".\", which names a folder, not a file");
    if ((e.flags & FLAG_ENCRYPTED) && !separates_in_archive_names(name.back()) &&
        e.compressed_size < ENCRYPTION_HEADER_SIZE)
      refuse_entry(where, name, "encrypted, but too short to hold its encryption header");
  }
}
