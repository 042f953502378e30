#include <windows.h>

#include "platform/platform.h"

int message_box(WindowHandle owner, const char* text, const char* caption, unsigned type) {
  return MessageBoxA(static_cast<HWND>(owner), text, caption, type);
}
