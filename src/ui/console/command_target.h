// The folder a command runs in after unpacking. Whoever can change what a
// folder holds, or swap the folder itself, between the unpack and the
// command can have the user run a script of theirs: the folder is opened
// before the unpack, held until the command starts, and both go through
// that one descriptor, never the path again.
#pragma once

struct RunContext;

// Before an unpack: the temporary folder (checked as it was made) becomes
// the held target; else, when a command will follow, the target is opened
// (what is missing of it made below the deepest folder that exists) and
// held, once it and every folder above it, up to the root, are closed to
// other users: neither group- nor world-writable unless sticky, and owned by
// the user or root. False, after saying why on one line and with
// RESULT_FAILED in result, when it is not: nothing is unpacked and
// nothing runs.
bool hold_target_folder(RunContext& ctx);
// Before a temporary folder is made in `root` for a command: the same rule
// for `root`, its path and every folder above it, since the command is told
// the folder's path. False, after saying why on one line, when it fails.
bool temp_root_closed(RunContext& ctx, const char* root);
// Before the command: false, after saying which and why, when a file kept
// from before the run may be another user's doing (note_kept_file).
bool kept_files_allow_command(RunContext& ctx);
// The temporary folder made for the run, open at `folder`, checked as it was
// made: held from the start.
void hold_temp_folder(int folder);
// The folder held for the command, or -1 when none is.
int command_folder();
