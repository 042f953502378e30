// The console stub's front-end: the terminal in place of the dialogs.
#pragma once

// While a run is going on, Ctrl-C asks whether to abort instead of ending
// the program.
void console_catch_interrupts(bool during_run);
// A run's progress line starts empty; at its end it is left on the screen,
// at 100% when the run was complete.
void begin_progress();
void end_progress(bool complete);
