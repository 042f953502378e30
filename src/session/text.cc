/*
 * Copies NUL-terminated text into fixed buffers, refusing rather than cutting, and counts the
 * terminal columns of UTF-8 text. Column counting walks one character at a time through
 * character_length and code_point, and shorten_middle uses the same helpers to cut a long text in
 * its middle, between characters.
 */
#include "session/text.h"

#include <cstdint>
#include <cstring>

bool copy_text(char* buffer, size_t capacity, const char* text) {
  size_t length = strlen(text);
  // The terminator needs room too: with capacity 4, "abc" fits and "abcd" is refused.
  if (length >= capacity) return false;
  memmove(buffer, text, length + 1);
  return true;
}

bool is_utf8_beyond_ascii(const char* text) {
  bool beyond = false;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p;) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    const int trailing = (*p & 0xE0) == 0xC0 ? 1 : (*p & 0xF0) == 0xE0 ? 2 : (*p & 0xF8) == 0xF0 ? 3 : -1;
    // Lead bytes 0x80 to 0xBF and 0xF8 and above give -1, and 0xC0 and 0xC1 could only begin
    // overlong two-byte forms.
    if (trailing < 0 || *p == 0xC0 || *p == 0xC1) return false;
    for (int i = 1; i <= trailing; ++i)
      if ((p[i] & 0xC0) != 0x80) return false;
    p += trailing + 1;
    beyond = true;
  }
  return beyond;
}

bool append_text(char* buffer, size_t capacity, const char* text) {
  size_t used = strlen(buffer);
  // The used check keeps capacity - used from wrapping when the buffer already holds capacity
  // bytes or more.
  return used < capacity && copy_text(buffer + used, capacity - used, text);
}

namespace {

bool continues(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The code point of the character at `p`, which spans `length` bytes; 0
// for bytes that are no UTF-8.
uint32_t code_point(const unsigned char* p, size_t length) {
  if (length == 1) return *p < 0x80 ? *p : 0;
  // 0x7F >> length keeps the lead's payload bits: for C3 A9, 0xC3 & 0x1F is 3, and 3 << 6 | 0x29
  // gives 0xE9.
  uint32_t value = *p & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) value = value << 6 | (p[i] & 0x3F);
  return value;
}

// The ranges East Asian scripts draw two columns wide on a terminal.
constexpr uint32_t WIDE_RANGES[][2] = {
    {0x1100, 0x115F}, {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF}, {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD},
};

size_t character_columns(const unsigned char* p, size_t length) {
  const uint32_t c = code_point(p, length);
  for (const auto& range : WIDE_RANGES)
    if (c >= range[0] && c <= range[1]) return 2;
  return 1;
}

// The length of the character at `p`: its lead byte and what continues it.
size_t character_length(const unsigned char* p) {
  size_t length = 1;
  while (p[length] && continues(p[length])) ++length;
  return length;
}

}  // namespace

size_t text_columns(const char* text) {
  size_t columns = 0;
  for (auto p = reinterpret_cast<const unsigned char*>(text); *p;) {
    const size_t length = character_length(p);
    columns += character_columns(p, length);
    p += length;
  }
  return columns;
}

bool shorten_middle(char* buffer, size_t capacity, const char* text, size_t columns) {
  constexpr char ELLIPSIS[] = "...";
  constexpr size_t ELLIPSIS_COLUMNS = sizeof ELLIPSIS - 1;
  if (text_columns(text) <= columns) return copy_text(buffer, capacity, text);
  // With no room for any text, only the ellipsis is kept, cut from its front: two columns give
  // "..".
  if (columns <= ELLIPSIS_COLUMNS) return copy_text(buffer, capacity, ELLIPSIS + ELLIPSIS_COLUMNS - columns);
  // The start takes whole characters up to half the room, the end the rest.
  const size_t kept = columns - ELLIPSIS_COLUMNS;
  const auto start = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* head_end = start;
  size_t used = 0;
  for (size_t length; *head_end; head_end += length) {
    length = character_length(head_end);
    const size_t width = character_columns(head_end, length);
    // A wide character that would pass the limit ends the head, so the result can take a column
    // fewer than allowed. For example, "abcdefghij" in 7 columns keeps 4: the head "ab" and the
    // tail "ij" give "ab...ij".
    if (used + width > kept / 2) break;
    used += width;
  }
  const unsigned char* tail = start + strlen(text);
  while (tail > head_end) {
    const unsigned char* previous = tail - 1;
    while (previous > head_end && continues(*previous)) --previous;
    const size_t width = character_columns(previous, static_cast<size_t>(tail - previous));
    if (used + width > kept) break;
    used += width;
    tail = previous;
  }
  const size_t head_bytes = static_cast<size_t>(head_end - start),
               tail_bytes = strlen(reinterpret_cast<const char*>(tail));
  // This is checked before anything is written, so a refusal leaves the buffer as it was, and the
  // terminator must still fit.
  if (head_bytes + ELLIPSIS_COLUMNS + tail_bytes >= capacity) return false;
  memmove(buffer, text, head_bytes);
  memcpy(buffer + head_bytes, ELLIPSIS, ELLIPSIS_COLUMNS);
  memmove(buffer + head_bytes + ELLIPSIS_COLUMNS, tail, tail_bytes + 1);
  return true;
}
