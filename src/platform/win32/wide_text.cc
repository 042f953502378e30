/*
 * Converts narrow texts to and from UTF-16 for the NT family's wide functions.
 */
#include "platform/win32/wide_text.h"

bool has_wide_functions() { return !(GetVersion() & 0x80000000u); }

int to_wide(const char* text, WCHAR* out, int capacity) {
  if (!has_wide_functions()) return 0;
  const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, out, capacity);
  // Invalid UTF-8 gives 0 here, so the text is read again as ANSI.
  return size > 0 ? size : MultiByteToWideChar(CP_ACP, 0, text, -1, out, capacity);
}

bool from_wide(const WCHAR* text, char* out, int capacity) {
  if (WideCharToMultiByte(CP_UTF8, 0, text, -1, out, capacity, nullptr, nullptr) > 0) return true;
  out[0] = 0;
  return false;
}
