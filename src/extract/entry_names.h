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
