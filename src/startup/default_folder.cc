/*
 * Picks the temporary folder offered by default. Any candidate in which a multibyte character
 * carries a separator byte is refused. Under the Windows folder, its TEMP subfolder is built and
 * created when missing.
 */
#include "startup/default_folder.h"

#include <cstring>

#include "extract/entry_output.h"
#include "platform/platform.h"
#include "resources/literals.h"
#include "resources/messages.h"
#include "session/run_context.h"
#include "session/text.h"

namespace {

// Three bytes beyond PATH_CAPACITY give room while the subfolder is appended, and the final copy
// into the caller's folder still refuses more than 260 characters.
constexpr uint32_t CANDIDATE_SIZE = 264;
constexpr uint32_t WINDOWS_FOLDER_LIMIT = 250;  // room for "\TEMP"

}  // namespace

bool path_has_dbcs_separator(const char* path) {
  if (!path) return false;
  for (const char* p = path; *p;) {
    const char* next = next_character(p);
    // Only characters of more than one byte are searched, since a separator standing alone is
    // wanted.
    if (next - p > 1)
      for (const char* b = p; b < next; ++b)
        if (*b == '/' || *b == '\\') return true;
    p = next;
  }
  return false;
}

void strip_trailing_backslash(char* path) {
  size_t length = strlen(path);
  // A root such as "C:\" and a doubled "\\" stay whole, while "C:\Temp\" becomes "C:\Temp".
  if (length > 2 && path[length - 1] == '\\' && path[length - 2] != '\\' && path[length - 2] != ':')
    path[length - 1] = 0;
}

bool folder_from_env(const char* name, char* candidate) {
  return environment_value(name, candidate, PATH_CAPACITY) != 0 && candidate[0] && !path_has_dbcs_separator(candidate);
}

bool ensure_temp_subfolder(RunContext& ctx, char* path) {
  if (!append_separator(path, CANDIDATE_SIZE)) return false;
  if (!append_text(path, CANDIDATE_SIZE, message_text(ctx.messages, MSG_TEMP_FOLDER))) return false;
  bool is_folder = false;
  // A missing path is created, and one already there must be a folder, not a file.
  if (!probe_path(path, &is_folder)) return create_folder_at(path);
  return is_folder;
}

namespace {

bool windows_temp_folder(RunContext& ctx, char* candidate) {
  return windows_folder(candidate, WINDOWS_FOLDER_LIMIT) != 0 && ensure_temp_subfolder(ctx, candidate) &&
         !path_has_dbcs_separator(candidate);
}

}  // namespace

bool choose_default_folder(RunContext& ctx, char* folder) {
  char candidate[CANDIDATE_SIZE] = {};
  if (!folder_from_env(ENV_TMP, candidate) && !folder_from_env(ENV_TEMP, candidate) &&
      !windows_temp_folder(ctx, candidate))
    return false;
  strip_trailing_backslash(candidate);
  return copy_text(folder, PATH_CAPACITY, candidate);
}
