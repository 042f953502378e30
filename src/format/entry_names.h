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

// The names Windows keeps for devices, three letters each; the last two
// (COM, LPT) name one only with a digit 1 to 9 after them.
inline constexpr char DEVICE_NAMES[] = "CONPRNAUXNULCOMLPT";
inline constexpr int NUMBERED_DEVICES_AT = 12;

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
      const auto length = base_end - component;
      for (int d = 0; (length == 3 || length == 4) && DEVICE_NAMES[d]; d += 3) {
        // Upper case for a letter; a byte that is no letter never matches one.
        int same = 0;
        while (same < 3 && (component[same] & ~0x20) == DEVICE_NAMES[d + same]) ++same;
        const bool numbered = d >= NUMBERED_DEVICES_AT;
        if (same == 3 && length == (numbered ? 4 : 3) && (!numbered || (component[3] >= '1' && component[3] <= '9')))
          return true;
      }
      if (*p == 0) return false;
      component = p + 1;
    }
  }
}
