#include "platform/win32/wide_text.h"

bool has_wide_functions() { return !(GetVersion() & 0x80000000u); }

int to_wide(const char* text, WCHAR (&out)[WIDE_TEXT_CAPACITY]) {
  if (!has_wide_functions()) return 0;
  const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, out, WIDE_TEXT_CAPACITY);
  return size > 0 ? size : MultiByteToWideChar(CP_ACP, 0, text, -1, out, WIDE_TEXT_CAPACITY);
}
