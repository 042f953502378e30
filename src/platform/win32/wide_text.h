// Texts and paths for the wide-character functions of the NT family. Names
// from an archive that carry the UTF-8 flag reach the system as UTF-8; every
// other text is in the ANSI code page. A text that is valid UTF-8 is taken
// as UTF-8 (ASCII reads alike both ways, and ANSI text with letters beyond
// ASCII is next to never valid UTF-8), any other as ANSI.
#pragma once

#include <windows.h>

constexpr int WIDE_TEXT_CAPACITY = 1024;

// True on the NT family, which has the wide-character functions.
bool has_wide_functions();
// The text in UTF-16 into `out`, giving its size in characters with the
// terminating zero; 0 when it does not fit or there are no wide functions,
// and the caller then uses the ANSI function.
int to_wide(const char* text, WCHAR* out, int capacity);
inline int to_wide(const char* text, WCHAR (&out)[WIDE_TEXT_CAPACITY]) {
  return to_wide(text, out, WIDE_TEXT_CAPACITY);
}
// A wide text in UTF-8, into `out` of `capacity` bytes; false, with `out`
// empty, when it does not fit.
bool from_wide(const WCHAR* text, char* out, int capacity);
