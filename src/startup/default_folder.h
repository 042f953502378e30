// The folder offered when none is configured, and the check that refuses a
// path in which a two-byte character carries a separator byte.
#pragma once

#include <cstdint>

struct RunContext;

// TMP, else TEMP, else the TEMP folder in the Windows folder (created when
// missing). False leaves `folder` as it was.
bool choose_default_folder(RunContext& ctx, char* folder);
bool folder_from_env(const char* name, char* candidate);
bool ensure_temp_subfolder(RunContext& ctx, char* path);
bool path_has_dbcs_separator(const char* path);
void strip_trailing_backslash(char* path);
