#include "session/text.h"

#include <cstring>

bool copy_text(char* buffer, size_t capacity, const char* text) {
  size_t length = strlen(text);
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
  return used < capacity && copy_text(buffer + used, capacity - used, text);
}

namespace {

// The byte offset after the first `characters` characters of UTF-8 text.
size_t skip_characters(const char* text, size_t characters) {
  size_t at = 0;
  for (; text[at]; ++at)
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && characters-- == 0) break;
  return at;
}

size_t count_characters(const char* text) {
  size_t count = 0;
  for (; *text; ++text)
    if ((static_cast<unsigned char>(*text) & 0xC0) != 0x80) ++count;
  return count;
}

}  // namespace

bool shorten_middle(char* buffer, size_t capacity, const char* text, size_t columns) {
  constexpr char ELLIPSIS[] = "...";
  constexpr size_t ELLIPSIS_COLUMNS = sizeof ELLIPSIS - 1;
  const size_t characters = count_characters(text);
  if (characters <= columns) return copy_text(buffer, capacity, text);
  if (columns <= ELLIPSIS_COLUMNS) return copy_text(buffer, capacity, ELLIPSIS + ELLIPSIS_COLUMNS - columns);
  const size_t kept = columns - ELLIPSIS_COLUMNS, head = kept / 2;
  const size_t head_bytes = skip_characters(text, head);
  const char* tail = text + skip_characters(text, characters - (kept - head));
  const size_t tail_bytes = strlen(tail);
  if (head_bytes + ELLIPSIS_COLUMNS + tail_bytes >= capacity) return false;
  memmove(buffer, text, head_bytes);
  memcpy(buffer + head_bytes, ELLIPSIS, ELLIPSIS_COLUMNS);
  memmove(buffer + head_bytes + ELLIPSIS_COLUMNS, tail, tail_bytes + 1);
  return true;
}
