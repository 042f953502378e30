// Text on its way to a person at a terminal: entry names, messages holding
// them, the licence. Such text comes from the archive or its maker, and a
// control byte in it would reach the terminal as a command (a title, a
// cleared screen, the clipboard). Every byte that is no printable character
// is shown as \xNN instead: controls, DEL, the C1 controls (U+0080 to
// U+009F, which some terminals obey as ESC sequences), the characters that
// turn a line's direction or show nothing (U+202E and its kin), whose bytes
// are escaped each, and bytes that do not form UTF-8. Printable UTF-8 beyond
// ASCII stays as it is.
#pragma once

#include <cstddef>
#include <cstdio>

// With `lines`, as for a message or the licence, tabs and line ends stay
// too; a carriage return only where it ends a line before a line feed,
// since alone it would move back over what was shown.
void put_shown(FILE* out, const char* text, bool lines);
// The same, without lines, into `buffer`; false, cut, when it does not fit.
// SHOWN_PER_BYTE bytes of buffer for each byte of text always do.
constexpr size_t SHOWN_PER_BYTE = 4;  // "\xNN"
[[nodiscard]] bool copy_shown(char* buffer, size_t capacity, const char* text);
