// Turning one entry into a file or folder below the target folder. The
// walker takes an entry through these steps in the order they stand here.
#pragma once

#include <cstddef>
#include <cstdint>

struct EntrySink;
struct EntrySource;
struct RunContext;
struct RunFolders;

// A control character makes no file name on Windows, and shown on a terminal
// it could drive it: a name that holds one in its first `length` bytes (a
// zero byte too, which would cut it) ends the run, shown with each of those
// bytes as \xNN.
void refuse_control_characters(RunContext& ctx, size_t length);
// entry.path becomes the target, a separator and entry.name. An entry whose
// name would reach outside the target folder (a ".." component, a drive, a
// UNC prefix) ends the run, and so does a path that does not fit.
void make_target_path(RunContext& ctx);
// Creates every missing folder of the entry's path, and reaches the entry's
// folder through them (folders.entry). The first entry of a run opens the
// target folder (folders.target), unless the front-end gave it.
void make_folders(RunContext& ctx);
// 1 to write the entry, 0 to skip it; Cancel ends the run.
int confirm_overwrite(RunContext& ctx);
// Checks an encrypted entry's password, then writes the entry's data into
// its file (or only decodes it, in a test) and checks its CRC; or, in the
// console's run on several threads, makes its file and hands it to a worker.
void extract_entry(RunContext& ctx);
// The two halves of decoding, which the workers do too: the entry's data
// from `source` into `sink`, false when the stream stopped at bad data;
// then, with the sink finished, the CRC and the size checked (a damaged
// entry ends the run) and the file given the entry's time and closed, a
// failed close reported as a failed write.
bool decode_entry_data(RunContext& ctx, EntrySource& source, EntrySink& sink);
void close_checked_output(RunContext& ctx, bool decoded);
// "Unzipping NAME" for the entry, where the front-end shows it.
void show_unzipping_status(RunContext& ctx);
// Closes the folders a run opened, or was given.
void close_run_folders(RunFolders& folders);
// "Unzipping NAME" for the entry being written.
void format_progress_text(RunContext& ctx, char* buffer, size_t capacity);

// True where `c` separates a path's folders on this system: "/", and on
// Windows "\\" too. In an entry's name on Linux a "\\" is part of the name
// (the names from DOS hosts have theirs turned into "/" by mksfx), though the
// name rule holds against it as a separator (format/entry_names.h).
bool separates_on_this_system(char c);
// The part of a path after its last separator (looking back to the second
// character); the whole path when there is none.
const char* file_name_part(const char* path);
// Appends the system's separator unless the path is non-empty and ends in
// one. False, with the path unchanged, when it would not fit in `capacity`
// bytes.
bool append_separator(char* path, size_t capacity);
