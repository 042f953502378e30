/*
 * Builds a Windows version resource from --version-info options. take_version_field parses each
 * key=value into VersionInfo, checking the version text through read_numbers;
 * make_version_resource then encodes the texts as UTF-16 strings in one US-English Unicode table,
 * adds the translation and the fixed block holding the numeric version, and nests them all under
 * VS_VERSION_INFO. Every block goes through block(), which aligns its parts to 32 bits, refuses
 * more than 16 bits of length, and writes that length last.
 */
#include "face/version_info.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "archive/appended_numbers.h"
#include "archive/name_text.h"
#include "command/usage_error.h"
#include "face/pe_resources.h"

namespace {

constexpr uint32_t FIXED_SIGNATURE = 0xFEEF04BD;
constexpr uint32_t FIXED_STRUCTURE_VERSION = 0x00010000;
constexpr uint32_t FIXED_FLAGS_MASK = 0x3F;
constexpr uint32_t FIXED_OS_NT_WINDOWS32 = 0x00040004;
constexpr uint32_t FIXED_TYPE_APPLICATION = 1;
constexpr uint16_t FIXED_INFO_SIZE = 52;
constexpr uint16_t BINARY = 0, TEXT = 1;
// The same language and code page as the Translation value, written as eight hex digits.
constexpr char LANGUAGE_AND_CODE_PAGE[] = "040904B0";
constexpr uint16_t CODE_PAGE = 0x04B0;  // Unicode
constexpr size_t BLOCK_MAX = 0xFFFF;    // a block's length is 16 bits

struct Field {
  const char* key;
  std::string VersionInfo::*text;
};
// The keys take_version_field accepts, each with the member it fills.
constexpr Field FIELDS[] = {{"product", &VersionInfo::product},
                            {"version", &VersionInfo::version},
                            {"company", &VersionInfo::company},
                            {"description", &VersionInfo::description},
                            {"copyright", &VersionInfo::copyright}};

// The names Explorer looks up, and which field fills each.
struct Named {
  const char* name;
  std::string VersionInfo::*text;
};
// The version text fills both FileVersion and ProductVersion.
constexpr Named STRINGS[] = {{"CompanyName", &VersionInfo::company}, {"FileDescription", &VersionInfo::description},
                             {"FileVersion", &VersionInfo::version}, {"LegalCopyright", &VersionInfo::copyright},
                             {"ProductName", &VersionInfo::product}, {"ProductVersion", &VersionInfo::version}};

// "1.2" gives 1, 2, 0, 0: missing parts stay zero. "1..2", a fifth part, letters or 65536 throw;
// the five-digit cap keeps stoul in range. info changes only after the whole text has passed.
void read_numbers(VersionInfo& info, const std::string& version) {
  const UsageError wrong("--version-info version=" + version +
                         ": give one to four numbers from 0 to 65535 joined by dots, like 1.2.3.4");
  uint16_t numbers[4] = {};
  size_t count = 0, at = 0;
  for (;;) {
    size_t end = version.find('.', at);
    if (end == std::string::npos) end = version.size();
    const std::string part = version.substr(at, end - at);
    if (count == 4 || part.empty() || part.size() > 5 || part.find_first_not_of("0123456789") != std::string::npos)
      throw wrong;
    const unsigned long number = std::stoul(part);
    if (number > 0xFFFF) throw wrong;
    numbers[count++] = static_cast<uint16_t>(number);
    if (end == version.size()) break;
    at = end + 1;
  }
  std::copy(std::begin(numbers), std::end(numbers), info.numbers);
}

// UTF-8 into UTF-16 code units, with the terminating zero; refuses what is
// not UTF-8 (overlong forms, surrogates, past U+10FFFF).
Bytes utf16(const std::string& text, const char* key) {
  Bytes out;
  auto wrong = [key]() { return UsageError(std::string("--version-info ") + key + ": the text is not UTF-8"); };
  for (size_t i = 0; i < text.size();) {
    const uint8_t lead = static_cast<uint8_t>(text[i]);
    // The lead byte sets the sequence length; C0, C1, F5 and above, and continuation bytes used as
    // a lead all give 0 and are refused.
    const size_t length = lead < 0x80                   ? 1
                          : lead >= 0xC2 && lead < 0xE0 ? 2
                          : lead >= 0xE0 && lead < 0xF0 ? 3
                          : lead >= 0xF0 && lead < 0xF5 ? 4
                                                        : 0;
    if (length == 0 || text.size() - i < length) throw wrong();
    // The lead's payload bits: mask 0x1F for two bytes, 0x0F for three, 0x07 for four.
    uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      const uint8_t next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) throw wrong();
      code = code << 6 | (next & 0x3F);
    }
    // The smallest code each length may encode; below it, as with E0 80 80, the form is overlong.
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || (code >= 0xD800 && code < 0xE000) || code > 0x10FFFF) throw wrong();
    // U+1F600 becomes 0xF600 after subtracting 0x10000, giving the pair D83D (0xD800 + 0x3D) and
    // DE00 (0xDC00 + 0x200).
    if (code >= 0x10000) {
      append_u16(out, 0xD800 + ((code - 0x10000) >> 10));
      code = 0xDC00 + (code & 0x3FF);
    }
    append_u16(out, code);
    i += length;
  }
  // The terminating zero is part of the value and of its length in characters.
  append_u16(out, 0);
  return out;
}

void pad_to_four(Bytes& b) {
  while (b.size() % 4) b.push_back(0);
}

// One block of the version resource: its length, the value's length (in
// bytes, or in characters for a string), its type, its key, the value and
// the blocks within it, each of these on a 32-bit boundary. The length
// leaves out the padding behind the block.
Bytes block(const char* key, uint16_t type, const Bytes& value, uint16_t value_length,
            const std::vector<Bytes>& inner) {
  Bytes b;
  // The block's length, a placeholder until the block is whole.
  append_u16(b, 0);
  append_u16(b, value_length);
  append_u16(b, type);
  // Each key byte is widened to a UTF-16 unit, which holds for the ASCII keys used here.
  for (const char* c = key; *c; ++c) append_u16(b, static_cast<uint8_t>(*c));
  append_u16(b, 0);
  pad_to_four(b);
  b.insert(b.end(), value.begin(), value.end());
  for (const Bytes& child : inner) {
    pad_to_four(b);
    b.insert(b.end(), child.begin(), child.end());
  }
  // The length leaves out padding behind the block, as the parent pads before the next child.
  if (b.size() > BLOCK_MAX)
    throw UsageError("--version-info: the texts take " + std::to_string(b.size()) +
                     " bytes of version information; at most 65,535 fit");
  write_u16(b.data(), static_cast<uint32_t>(b.size()));
  return b;
}

}  // namespace

void take_version_field(VersionInfo& info, const std::string& key_and_value) {
  const size_t equals = key_and_value.find('=');
  const std::string key = key_and_value.substr(0, equals);
  for (const Field& field : FIELDS) {
    if (key != field.key) continue;
    // A key without '=' or with nothing after it is refused.
    if (equals == std::string::npos || equals + 1 == key_and_value.size())
      throw UsageError("--version-info " + key + "= needs a text after the =");
    const std::string value = key_and_value.substr(equals + 1);
    // Explorer shows the texts as they are.
    if (holds_control_character(value)) throw UsageError("--version-info " + key + "= holds a control character");
    // The version is kept both as numbers for the fixed block and as text for the strings.
    if (field.text == &VersionInfo::version) read_numbers(info, value);
    // A later option with the same key overwrites an earlier one.
    info.*field.text = value;
    return;
  }
  throw UsageError("--version-info takes product=, version=, company=, description= or copyright=, not " +
                   key_and_value);
}

Bytes make_version_resource(const VersionInfo& info) {
  std::vector<Bytes> strings;
  for (const Named& named : STRINGS) {
    const std::string& text = info.*named.text;
    if (text.empty()) continue;
    const Bytes value = utf16(text, named.name);
    // The value length counts UTF-16 units, the terminating zero included: bytes divided by two.
    strings.push_back(block(named.name, TEXT, value, static_cast<uint16_t>(value.size() / 2), {}));
  }
  // With every text empty the table holds no strings.
  const Bytes table = block(LANGUAGE_AND_CODE_PAGE, TEXT, {}, 0, strings);
  Bytes translation;
  append_u16(translation, LANGUAGE_US_ENGLISH);
  append_u16(translation, CODE_PAGE);
  const Bytes var = block("Translation", BINARY, translation, static_cast<uint16_t>(translation.size()), {});

  Bytes fixed;
  const uint32_t high = uint32_t{info.numbers[0]} << 16 | info.numbers[1];
  const uint32_t low = uint32_t{info.numbers[2]} << 16 | info.numbers[3];
  // Thirteen 32-bit words, 52 bytes: signature, structure version, file and product versions,
  // flags mask, flags, OS, type, then zero subtype and date.
  for (uint32_t v : {FIXED_SIGNATURE, FIXED_STRUCTURE_VERSION, high, low, high, low, FIXED_FLAGS_MASK, 0u,
                     FIXED_OS_NT_WINDOWS32, FIXED_TYPE_APPLICATION, 0u, 0u, 0u})
    append_u32(fixed, v);
  // The root block, whose value is the fixed information with string and variable information
  // inside it.
  return block("VS_VERSION_INFO", BINARY, fixed, FIXED_INFO_SIZE,
               {block("StringFileInfo", TEXT, {}, 0, {table}), block("VarFileInfo", TEXT, {}, 0, {var})});
}
