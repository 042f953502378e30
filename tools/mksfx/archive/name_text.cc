#include "archive/name_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace {

// Characters that show nothing themselves but change how the text around
// them is shown, escaped as controls are, as the console stub does: the
// marks and overrides that turn a line's direction ("rlo_\u202etxt.exe"
// shows as "rlo_exe.txt"), zero-width characters, the line and paragraph
// separators.
constexpr struct {
  uint32_t first, last;
} HIDDEN_CHARACTERS[] = {{0x061C, 0x061C}, {0x200B, 0x200F}, {0x2028, 0x202E}, {0x2066, 0x2069}, {0xFEFF, 0xFEFF}};

bool is_hidden(const std::string& text, size_t at, size_t length) {
  if (length != 2 && length != 3) return false;
  const auto bits = [&text, at](size_t i, unsigned mask) { return static_cast<unsigned char>(text[at + i]) & mask; };
  const uint32_t code =
      length == 2 ? bits(0, 0x1F) << 6 | bits(1, 0x3F) : bits(0, 0x0F) << 12 | bits(1, 0x3F) << 6 | bits(2, 0x3F);
  for (const auto& range : HIDDEN_CHARACTERS)
    if (code >= range.first && code <= range.last) return true;
  return false;
}

// The length of the printable character at `at`, or 0 when its first byte is
// to be escaped. UTF-8 is taken strictly: no overlong forms, surrogates or
// code points past U+10FFFF.
size_t printable_length(const std::string& text, size_t at) {
  const auto byte = [&text](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  const unsigned lead = byte(at);
  if (lead < 0x80) return lead >= 0x20 && lead != 0x7F ? 1 : 0;
  const size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                        : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                       : 0;
  const unsigned low = lead == 0xC2 || lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  const unsigned high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  if (length == 0 || byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  return is_hidden(text, at, length) ? 0 : length;
}

}  // namespace

std::string shown(const std::string& name) {
  std::string out;
  for (size_t at = 0; at < name.size();) {
    const size_t length = printable_length(name, at);
    if (length > 0) {
      out.append(name, at, length);
      at += length;
    } else {
      char escaped[5];
      snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(name[at++]));
      out += escaped;
    }
  }
  return out;
}

void refuse_entry(const std::string& where, const std::string& name, const std::string& why) {
  throw std::runtime_error(shown(where) + ": entry " + shown(name) + ": " + why);
}

bool is_ascii(const std::string& name) {
  for (unsigned char c : name)
    if (c >= 0x80) return false;
  return true;
}

bool is_utf8(const std::string& name) {
  const auto* s = reinterpret_cast<const unsigned char*>(name.data());
  const size_t n = name.size();
  for (size_t i = 0; i < n;) {
    const unsigned c = s[i];
    size_t length = 1;
    // The range of the second byte; every later one is 0x80 to 0xBF.
    unsigned low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;   // overlong
      if (c == 0xED) high = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;   // overlong
      if (c == 0xF4) high = 0x8F;  // past U+10FFFF
    } else if (c >= 0x80) {
      return false;
    }
    if (length > n - i) return false;
    for (size_t k = 1; k < length; ++k) {
      if (s[i + k] < low || s[i + k] > high) return false;
      low = 0x80;
      high = 0xBF;
    }
    i += length;
  }
  return true;
}

bool holds_control_character(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}
