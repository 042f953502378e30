// Turning one entry into a file or folder below the target folder.
#pragma once

#include <cstddef>
#include <cstdint>

struct RunContext;

constexpr uint32_t METER_STEP = 65536;

// entry_name (the raw name) becomes the full target path. An entry whose name
// would reach outside the target folder (a ".." component, a drive, a UNC
// prefix) ends the run, and so does a path that does not fit.
void make_target_path(RunContext& ctx);
// Creates every missing folder of the entry's path.
void make_folders(RunContext& ctx);
bool drive_is_valid(const char* path);
bool path_exists(const char* path);
// 0 on success, 1 on failure.
int create_folder(const char* path);
// 1 to write the entry, 0 to skip it; Cancel ends the run.
int confirm_overwrite(RunContext& ctx);
void create_output_file(RunContext& ctx);
void extract_entry(RunContext& ctx);
void set_output_time(RunContext& ctx);
void format_progress_text(RunContext& ctx, char* buffer, size_t capacity);
void show_unzipping_status(RunContext& ctx);
// Entry names may use either separator.
inline bool is_path_separator(char c) { return c == '/' || c == '\\'; }
// The part of a path after its last separator (looking back to the second
// character); the whole path when there is none.
const char* file_name_part(const char* path);
// Appends "\" unless the path is non-empty and ends in "/" or "\". False,
// with the path unchanged, when it would not fit in `capacity` bytes.
bool append_separator(char* path, size_t capacity);
// The meter's percentage of total_uncompressed written so far.
uint16_t meter_percentage(const RunContext& ctx);
