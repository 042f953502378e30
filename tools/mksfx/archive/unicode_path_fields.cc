/*
 * Finds, reads, makes and re-aims Unicode path extra fields within an entry's extra-field bytes.
 * Every lookup goes through unicode_path_at, which walks the fields head by head. It matches only
 * a field of the Unicode path ID whose version byte is UNICODE_PATH_VERSION and whose stored
 * CRC-32 equals that of the given header name, so a field left from an earlier name is passed
 * over. move_unicode_path keeps a field valid after the header name changes by writing the new
 * name's CRC into it.
 */
#include "archive/unicode_path_fields.h"

#include "archive/appended_numbers.h"
#include "archive/zip_crc.h"
#include "format/little_endian.h"
#include "format/zip_records.h"

namespace {

uint32_t crc_of(const std::string& name) { return zip_crc32(0, name.data(), name.size()); }

// Where the Unicode path field made for `name` is in an extra field: the
// offset of its head, or the extra field's size when there is none.
size_t unicode_path_at(const Bytes& extra, const std::string& name) {
  const uint32_t name_crc = crc_of(name);
  for (size_t at = 0; at + EXTRA_FIELD_HEAD <= extra.size();) {
    const uint8_t* field = extra.data() + at;
    const size_t size = read_u16(field + EXTRA_FIELD_SIZE);
    // A field whose stated size runs past the end stops the walk, and the result is "none" rather
    // than a read beyond the extra field.
    if (at + EXTRA_FIELD_HEAD + size > extra.size()) break;
    const uint8_t* body = field + EXTRA_FIELD_HEAD;
    if (read_u16(field + EXTRA_FIELD_ID) == UNICODE_PATH_FIELD && size >= UNICODE_PATH_HEAD &&
        body[0] == UNICODE_PATH_VERSION && read_u32(body + UNICODE_PATH_NAME_CRC) == name_crc)
      return at;
    at += EXTRA_FIELD_HEAD + size;
  }
  return extra.size();
}

}  // namespace

Bytes unicode_path_field(const Bytes& extra, const std::string& name) {
  const size_t at = unicode_path_at(extra, name);
  if (at == extra.size()) return {};
  return Bytes(extra.begin() + static_cast<ptrdiff_t>(at),
               extra.begin() + static_cast<ptrdiff_t>(at + EXTRA_FIELD_HEAD + read_u16(&extra[at + EXTRA_FIELD_SIZE])));
}

void move_unicode_path(Bytes& extra, const std::string& old_name, const std::string& new_name) {
  const size_t at = unicode_path_at(extra, old_name);
  if (at == extra.size()) return;
  write_u32(&extra[at + EXTRA_FIELD_HEAD + UNICODE_PATH_NAME_CRC], crc_of(new_name));
  const size_t end = at + EXTRA_FIELD_HEAD + read_u16(&extra[at + EXTRA_FIELD_SIZE]);
  // Only the name bytes after the version and CRC change. In UTF-8 a 0x5C byte never occurs inside
  // a multibyte sequence, so each one is a real backslash.
  for (size_t i = at + EXTRA_FIELD_HEAD + UNICODE_PATH_HEAD; i < end; ++i)
    if (extra[i] == '\\') extra[i] = '/';
}

Bytes make_unicode_path_field(const std::string& name, const std::string& utf8) {
  Bytes field;
  append_u16(field, UNICODE_PATH_FIELD);
  append_u16(field, static_cast<uint32_t>(UNICODE_PATH_HEAD + utf8.size()));
  field.push_back(UNICODE_PATH_VERSION);
  append_u32(field, crc_of(name));
  field.insert(field.end(), utf8.begin(), utf8.end());
  return field;
}

std::string unicode_path_name(const Bytes& extra, const std::string& name) {
  const size_t at = unicode_path_at(extra, name);
  if (at == extra.size()) return name;
  const uint8_t* body = extra.data() + at + EXTRA_FIELD_HEAD;
  return std::string(body + UNICODE_PATH_HEAD, body + read_u16(extra.data() + at + EXTRA_FIELD_SIZE));
}

std::string unicode_path_fault(const Bytes& extra, const std::string& name) {
  const size_t first = unicode_path_at(extra, name);
  if (first == extra.size()) return "";
  // A field whose size covers only its version and CRC holds no name.
  if (read_u16(&extra[first + EXTRA_FIELD_SIZE]) == UNICODE_PATH_HEAD) return "its Unicode path name is empty";
  const size_t next = first + EXTRA_FIELD_HEAD + read_u16(&extra[first + EXTRA_FIELD_SIZE]);
  // The second search covers only what follows the first match, so it finds another field made for
  // the same name wherever that field lies after it.
  const Bytes rest(extra.begin() + static_cast<ptrdiff_t>(next), extra.end());
  if (unicode_path_at(rest, name) != rest.size())
    return "it has two Unicode path names, which readers take differently";
  return "";
}
