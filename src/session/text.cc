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
