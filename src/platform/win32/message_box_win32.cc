#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/wide_text.h"

namespace {

// A box breaks its text only between words and clips a longer word at its
// edge: a run of text without a break, as a deep path is, longer than this
// is shortened in its middle, as Explorer shortens paths, keeping the end
// that names the file.
constexpr int LONGEST_WORD = 64;
constexpr int KEPT_AT_END = 32;
constexpr WCHAR ELLIPSIS = 0x2026;

void shorten_long_words(WCHAR* text) {
  for (WCHAR* p = text; *p;) {
    WCHAR* word = p;
    while (*p > L' ') ++p;
    if (p - word > LONGEST_WORD) {
      WCHAR* to = word + (LONGEST_WORD - KEPT_AT_END - 1);
      *to++ = ELLIPSIS;
      const WCHAR* from = p - KEPT_AT_END;
      p = to + KEPT_AT_END;
      while ((*to++ = *from++) != 0) {
      }
    }
    if (*p) ++p;
  }
}

}  // namespace

// Wide where the system has it, so that a name in UTF-8 shows as it is.
int message_box(WindowHandle owner, const char* text, const char* caption, unsigned type) {
  WCHAR wide_text[WIDE_TEXT_CAPACITY], wide_caption[WIDE_TEXT_CAPACITY];
  if (to_wide(text, wide_text) && to_wide(caption, wide_caption)) {
    shorten_long_words(wide_text);
    return MessageBoxW(static_cast<HWND>(owner), wide_text, wide_caption, type);
  }
  return MessageBoxA(static_cast<HWND>(owner), text, caption, type);
}
