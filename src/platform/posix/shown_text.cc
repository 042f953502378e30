#include "platform/posix/shown_text.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr size_t ESCAPED_SIZE = SHOWN_PER_BYTE;

// Characters that show nothing themselves but change how the text around
// them is shown: the marks and overrides that turn a line's direction
// ("rlo_\u202etxt.exe" shows as "rlo_exe.txt"), zero-width characters and
// the line and paragraph separators. A name holding one is not what it
// seems, so each is escaped as a control is.
constexpr struct {
  uint32_t first, last;
} HIDDEN_CHARACTERS[] = {{0x061C, 0x061C}, {0x200B, 0x200F}, {0x2028, 0x202E}, {0x2066, 0x2069}, {0xFEFF, 0xFEFF}};

bool is_hidden(const unsigned char* p, size_t length) {
  if (length != 2 && length != 3) return false;
  const uint32_t code =
      length == 2 ? (p[0] & 0x1Fu) << 6 | (p[1] & 0x3Fu) : (p[0] & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
  for (const auto& range : HIDDEN_CHARACTERS)
    if (code >= range.first && code <= range.last) return true;
  return false;
}

// The length of the printable character at `p`, or 0 when its first byte is
// to be escaped. UTF-8 is taken strictly: no overlong forms, surrogates or
// code points past U+10FFFF, whose bytes a terminal may take apart.
size_t printable_length(const unsigned char* p) {
  const unsigned lead = p[0];
  if (lead < 0x80) return lead >= 0x20 && lead != 0x7F ? 1 : 0;
  const size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                        : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                       : 0;
  unsigned low = 0x80, high = 0xBF;
  if (lead == 0xC2) low = 0xA0;  // C2 80 to C2 9F are the C1 controls
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  if (length == 0 || p[1] < low || p[1] > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if ((p[i] & 0xC0) != 0x80) return 0;
  return is_hidden(p, length) ? 0 : length;
}

bool keeps_line_byte(const unsigned char* p) { return *p == '\t' || *p == '\n' || (*p == '\r' && p[1] == '\n'); }

// Puts the character at `p` as it is shown into `out` (room for
// ESCAPED_SIZE bytes and a terminator), moves `p` past it and returns the
// bytes put.
size_t take_shown(const unsigned char*& p, bool lines, char* out) {
  size_t length = printable_length(p);
  if (length == 0 && lines && keeps_line_byte(p)) length = 1;
  if (length == 0) return static_cast<size_t>(snprintf(out, ESCAPED_SIZE + 1, "\\x%02x", *p++));
  memcpy(out, p, length);
  p += length;
  return length;
}

}  // namespace

void put_shown(FILE* out, const char* text, bool lines) {
  // Gathered and written a piece at a time: standard error writes each call
  // at once, and a name a byte at a time would take a call for each.
  char piece[512];
  size_t used = 0;
  for (auto p = reinterpret_cast<const unsigned char*>(text); *p;) {
    if (sizeof piece - used <= ESCAPED_SIZE) {
      fwrite(piece, 1, used, out);
      used = 0;
    }
    used += take_shown(p, lines, piece + used);
  }
  fwrite(piece, 1, used, out);
}

bool copy_shown(char* buffer, size_t capacity, const char* text) {
  if (capacity == 0) return false;
  size_t used = 0;
  for (auto p = reinterpret_cast<const unsigned char*>(text); *p;) {
    char shown[ESCAPED_SIZE + 1];
    const size_t length = take_shown(p, false, shown);
    if (used + length >= capacity) {
      buffer[used] = 0;
      return false;
    }
    memcpy(buffer + used, shown, length);
    used += length;
  }
  buffer[used] = 0;
  return true;
}
