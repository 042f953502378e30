// What the engine asks of a front-end: the Windows dialogs, or the terminal
// in their place. The engine declares it; each front-end implements it.
#pragma once

#include <cstdint>

#include "platform/platform.h"

struct RunContext;

// Before the session: what the front-end needs of the system (the dialog
// font, the cursors, the shell's folder browser). After it: lets go of them.
void prepare_front_end(RunContext& ctx);
void release_front_end(RunContext& ctx);
// False, after saying so, when the system is too old for the front-end.
bool system_is_supported(RunContext& ctx);
// The busy cursor during a run, the arrow after it.
void show_busy(RunContext& ctx, bool busy);
// Registers the window classes the dialogs use.
void register_front_end_classes(RunContext& ctx);
// Runs the main dialog (or its console stand-in) until the user is done.
void run_main_dialog(RunContext& ctx);
// Shows the information text given when the program was made (-info).
void show_info(RunContext& ctx);
// The console's --help, answered once the configuration is read, since it
// names the command the program runs. True when it was asked for.
bool show_requested_help(RunContext& ctx);

// Shows config.license and asks whether it is accepted: ANSWER_YES to go on,
// ANSWER_NO when declined, ANSWER_NONE when nobody answered (the end of
// input, an interrupt).
int accept_license(RunContext& ctx);
// The user's "no" to the start-up question or the licence ended the program
// before anything was unpacked: says so where a script needs to know.
void report_declined(RunContext& ctx);
// After a complete unpack, runs config.run_command in the target folder and
// returns the program's exit code: the command's, or RESULT_FAILED after
// reporting why it could not be started.
int run_command(RunContext& ctx);

// A folder below the target that was there before the run, reached to write
// into it: false, with why in scratch_text, when a command is to follow and
// another user could change what the folder holds. The run ends there,
// before anything is written into it.
bool may_enter_folder(RunContext& ctx, FolderHandle folder, const char* path);
// What was at the entry's place is kept, the entry not written: the
// front-end looks at it for the command that follows.
void note_kept_file(RunContext& ctx, const Place& place);

// Progress during a run. update_meter comes every METER_STEP bytes of output
// and before an overwrite question, with the percentage written so far;
// show_status carries the progress text while the meter is not shown.
void update_meter(RunContext& ctx, uint16_t percent);
void show_status(RunContext& ctx, const char* text);
// In a listing run, the entry just read (entry.name, entry.header).
void list_entry(RunContext& ctx);

// Asks for the archive's password when archive_encrypted is set and keeps it
// (session/password.h); true to go on.
bool ask_password(RunContext& ctx);

// True when the user asked to stop the run and confirmed it. The dialog's
// drains the window messages; the console's looks for an interrupt.
bool poll_for_abort(RunContext& ctx);
