// Copies into fixed buffers that refuse rather than cut: a cut path names
// some other place. Every caller decides what a refusal means.
#pragma once

#include <cstddef>

// Copies `text` with its terminator into `buffer` of `capacity` bytes. False,
// with the buffer unchanged, when it does not fit.
[[nodiscard]] bool copy_text(char* buffer, size_t capacity, const char* text);
// Appends `text` to the string in `buffer`; false, unchanged, when it does not fit.
[[nodiscard]] bool append_text(char* buffer, size_t capacity, const char* text);

// True when the text has bytes beyond ASCII and all of them form UTF-8.
bool is_utf8_beyond_ascii(const char* text);

// The columns UTF-8 text takes on a terminal: one a character, two for the
// wide characters of East Asian scripts.
size_t text_columns(const char* text);
// Copies `text` into `buffer`, or, when it takes more than `columns`
// columns, its start, "..." and its end in at most `columns`, cut between
// characters: a path keeps its first folders and its file name. False, with
// the buffer unchanged, when the result does not fit.
[[nodiscard]] bool shorten_middle(char* buffer, size_t capacity, const char* text, size_t columns);

template <size_t N>
[[nodiscard]] bool copy_text(char (&buffer)[N], const char* text) {
  return copy_text(buffer, N, text);
}
template <size_t N>
[[nodiscard]] bool append_text(char (&buffer)[N], const char* text) {
  return append_text(buffer, N, text);
}
