// The rule every entry name must pass to stay below the target folder,
// shared by the stub, which refuses such a name at run time, and mksfx,
// which refuses it at build time.
#pragma once

#include <cstring>

// Entry names may use either separator.
inline bool is_path_separator(char c) { return c == '/' || c == '\\'; }

// No UNC prefix, no component that climbs out, and where a colon names a
// drive or a stream (Windows), no colon. Windows drops trailing dots and
// blanks from a component, so "..." and ".. " climb as ".." does.
inline bool is_safe_entry_name(const char* name, bool colon_is_ordinary) {
  if (!colon_is_ordinary && strchr(name, ':')) return false;
  if (is_path_separator(name[0]) && is_path_separator(name[1])) return false;
  const char* component = name;
  for (const char* p = name;; ++p) {
    if (*p == 0 || is_path_separator(*p)) {
      int dots = 0;
      bool only_dots_and_blanks = p > component;
      for (const char* q = component; q < p; ++q) {
        if (*q == '.') ++dots;
        else if (*q != ' ') only_dots_and_blanks = false;
      }
      if (only_dots_and_blanks && dots >= 2) return false;
      if (*p == 0) return true;
      component = p + 1;
    }
  }
}

// Windows opens a device, not a file, for a component named CON, PRN, AUX,
// NUL, COM1 to COM9 or LPT1 to LPT9, in any case and whatever extension
// follows; blanks it drops before the extension count for nothing
// ("con .txt"). No copy of the name is made: the Windows stub is small.
inline bool names_a_device(const char* name) {
  // Upper case for a letter; a byte that is no letter never matches one.
  auto upper = [](char c) { return static_cast<char>(c & ~0x20); };
  const char* component = name;
  for (const char* p = name;; ++p) {
    if (*p == 0 || is_path_separator(*p)) {
      const char* base_end = component;
      while (base_end < p && *base_end != '.') ++base_end;
      while (base_end > component && base_end[-1] == ' ') --base_end;
      const auto length = base_end - component;
      if (length == 3 || length == 4) {
        const char a = upper(component[0]), b = upper(component[1]), c = upper(component[2]);
        const bool three = (a == 'C' && b == 'O' && c == 'N') || (a == 'P' && b == 'R' && c == 'N') ||
                           (a == 'A' && b == 'U' && c == 'X') || (a == 'N' && b == 'U' && c == 'L');
        const bool numbered = ((a == 'C' && b == 'O' && c == 'M') || (a == 'L' && b == 'P' && c == 'T'));
        if (length == 3 ? three : numbered && component[3] >= '1' && component[3] <= '9') return true;
      }
      if (*p == 0) return false;
      component = p + 1;
    }
  }
}
