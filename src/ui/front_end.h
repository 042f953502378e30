// What the start-up sequence asks of the front-end: the Windows dialogs, or
// the console in their place.
#pragma once

struct RunContext;

// Registers the window classes the dialogs use.
void register_front_end_classes(RunContext& ctx);
// Runs the main dialog (or its console stand-in) until the user is done.
void run_main_dialog(RunContext& ctx);

// Progress during a run. update_meter comes every METER_STEP bytes of output
// and before an overwrite question, with the percentage written so far;
// show_status carries the progress text while the meter is not shown.
void update_meter(RunContext& ctx, uint16_t percent);
void show_status(RunContext& ctx, const char* text);

// Asks for the archive's password when entry_encrypted is set; true to go on.
bool ask_password(RunContext& ctx);
// Wipes and frees the password.
void release_password(RunContext& ctx);
