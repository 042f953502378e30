#include "platform/win32/wide_text.h"

bool has_wide_functions() { return !(GetVersion() & 0x80000000u); }

bool to_wide(const char* text, WCHAR (&out)[WIDE_TEXT_CAPACITY]) {
  if (!has_wide_functions()) return false;
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, out, WIDE_TEXT_CAPACITY) > 0 ||
         MultiByteToWideChar(CP_ACP, 0, text, -1, out, WIDE_TEXT_CAPACITY) > 0;
}
