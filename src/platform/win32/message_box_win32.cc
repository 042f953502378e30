#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/wide_text.h"

// Wide where the system has it, so that a name in UTF-8 shows as it is.
int message_box(WindowHandle owner, const char* text, const char* caption, unsigned type) {
  WCHAR wide_text[WIDE_TEXT_CAPACITY], wide_caption[WIDE_TEXT_CAPACITY];
  if (to_wide(text, wide_text) && to_wide(caption, wide_caption))
    return MessageBoxW(static_cast<HWND>(owner), wide_text, wide_caption, type);
  return MessageBoxA(static_cast<HWND>(owner), text, caption, type);
}
