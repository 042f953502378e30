// The rule every entry name must pass to stay below the target folder,
// shared by the stub, which refuses such a name at run time, and mksfx,
// which refuses it at build time.
#pragma once

#include <cstdint>
#include <cstring>

// The longest name the stub takes, from a header or a Unicode path field.
constexpr uint16_t MAX_ENTRY_NAME = 200;

// A name in an archive may use either separator, whatever system made it or
// unpacks it: the rule below holds against both. What separates the folders
// of a path on the system that unpacks it is another question
// (extract/entry_output.h).
inline bool separates_in_archive_names(char c) { return c == '/' || c == '\\'; }

// No UNC prefix, no component that climbs out, and where a colon names a
// drive or a stream (Windows), no colon. Windows drops trailing dots and
// blanks from a component, so "..." and ".. " climb as ".." does.
inline bool is_safe_entry_name(const char* name, bool colon_is_ordinary) {
  if (!colon_is_ordinary && strchr(name, ':')) return false;
  if (separates_in_archive_names(name[0]) && separates_in_archive_names(name[1])) return false;
  const char* component = name;
  for (const char* p = name;; ++p) {
    if (*p == 0 || separates_in_archive_names(*p)) {
      int dots = 0;
      bool only_dots_and_blanks = p > component;
      for (const char* q = component; q < p; ++q) {
        if (*q == '.')
          ++dots;
        else if (*q != ' ')
          only_dots_and_blanks = false;
      }
      if (only_dots_and_blanks && dots >= 2) return false;
      if (*p == 0) return true;
      component = p + 1;
    }
  }
}

// The names Windows keeps for devices, each ended by a blank. '#' stands
// for the digit a numbered one takes: 1 to 9, or a superscript 1, 2 or 3,
// which Windows counts too. A name that is not UTF-8 reaches Windows in the
// ANSI code page, where those are B9, B2 and B3.
inline constexpr char DEVICE_NAMES[] = "CON PRN AUX NUL COM# LPT# CONIN$ CONOUT$ ";

// Windows opens a device, not a file, for a component named after one, in
// any case and whatever extension follows; blanks it drops before the
// extension count for nothing ("con .txt"). No copy of the name is made: the
// Windows stub is small.
inline bool names_a_device(const char* name) {
  const char* component = name;
  for (const char* p = name;; ++p) {
    if (*p == 0 || separates_in_archive_names(*p)) {
      const char* base_end = component;
      while (base_end < p && *base_end != '.') ++base_end;
      while (base_end > component && base_end[-1] == ' ') --base_end;
      for (const char* d = DEVICE_NAMES; *d; ++d) {
        const char* q = component;
        for (; *d != ' ' && q < base_end; ++d) {
          unsigned c = static_cast<unsigned char>(*q++);
          if (*d == '#') {
            const bool in_utf8 = c == 0xC2 && q < base_end;
            if (in_utf8) c = static_cast<unsigned char>(*q++);
            if (!(c == 0xB9 || (c | 1) == 0xB3 || (!in_utf8 && c >= '1' && c <= '9'))) break;
          } else if ((c >= 'a' && c <= 'z' ? c - 0x20 : c) != static_cast<unsigned char>(*d)) {
            break;
          }
        }
        if (*d == ' ' && q == base_end) return true;
        while (*d != ' ') ++d;
      }
      if (*p == 0) return false;
      component = p + 1;
    }
  }
}

// The characters Windows takes in no file name, besides the colon and the
// controls: a file so named cannot be made at all.
inline constexpr char WINDOWS_RESERVED_CHARACTERS[] = "<>\"|?*";

// Whether `name` holds one, read a character at a time by `next`: in a code
// page of two-byte characters, the second byte of one may have the value of
// '|', and stands for no '|'. UTF-8 has no such bytes: `next_byte` reads it.
inline bool holds_reserved_character(const char* name, const char* (*next)(const char*)) {
  for (const char* p = name; *p; p = next(p))
    if (strchr(WINDOWS_RESERVED_CHARACTERS, *p)) return true;
  return false;
}
inline const char* next_byte(const char* text) { return text + 1; }
