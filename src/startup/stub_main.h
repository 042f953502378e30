// The start-up sequence: from the command line to the main dialog.
#pragma once

struct RunContext;

// What the executable's entry point does: cuts the program name off the
// command line, runs stub_main and ends the process with its result.
[[noreturn]] void start_from_command_line(RunContext& ctx);
// Returns the exit code: the command's after a complete unpack with one, else
// the session's result (session/process_result.h).
int stub_main(RunContext& ctx, char* tail);
// Ends the program from inside the main dialog when nothing is to follow it:
// releases what the session holds and ends the process with its exit code.
[[noreturn]] void end_program(RunContext& ctx);
