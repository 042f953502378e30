#include "session/text.h"

#include <cstring>

bool copy_text(char* buffer, size_t capacity, const char* text) {
  size_t length = strlen(text);
  if (length >= capacity) return false;
  memmove(buffer, text, length + 1);
  return true;
}

bool append_text(char* buffer, size_t capacity, const char* text) {
  size_t used = strlen(buffer);
  return used < capacity && copy_text(buffer + used, capacity - used, text);
}
