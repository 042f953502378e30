// The console build's own options, GNU style, taken off the command line
// before the words both stubs know (/AUTO [folder], /NOAUTO, -info) are read.
#pragma once

#include <cstddef>

struct RunContext;

// Takes the options out of argv and returns how many arguments are left for
// the words both stubs know; the words after "--" are kept for the command.
// --version is answered here, and an unknown option ends the program with
// its usage and exit code 2.
int take_console_options(int argc, char** argv);
// Puts the options into the session once its configuration is read.
void apply_console_options(RunContext& ctx);
// A relative folder (typed, or given on the command line) is taken from the
// directory the program was started in; an empty one is that directory.
// False, unchanged, when the result does not fit.
bool folder_from_start(char* folder, size_t capacity);
// True with --quiet: no line for each file.
bool console_quiet();
// True when --overwrite or --keep answers whether to overwrite.
bool console_overwrite_chosen();
bool console_accepts_license();    // --accept
bool console_runs_no_command();    // --noexec
bool console_keeps_temp_folder();  // --keep-temp
bool console_target_given();       // -d DIR
bool console_unzips();             // neither --list nor --test
bool console_help_requested();     // --help, answered once the configuration is read
// The program's name as it was called, for messages.
const char* console_program();
// The words after "--", for the command run after unpacking.
char** console_command_arguments(int& count);
// The temporary folder made for the run, open at `descriptor`, becomes its
// target, as with -d; the run reaches it through the descriptor alone.
void take_temp_target(const char* folder, int descriptor);
// The descriptor of the temporary folder, or -1 when the run has none.
int console_temp_folder();
