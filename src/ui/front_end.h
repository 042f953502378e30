// What the start-up sequence asks of the front-end: the Windows dialogs, or
// the console in their place.
#pragma once

struct RunContext;

// Registers the window classes the dialogs use.
void register_front_end_classes(RunContext& ctx);
// Runs the main dialog (or its console stand-in) until the user is done.
void run_main_dialog(RunContext& ctx);
