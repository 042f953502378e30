// The console build's own options, GNU style, taken off the command line
// before the words both stubs know (/AUTO [folder], /NOAUTO, -info) are read.
#pragma once

#include <cstddef>

struct RunContext;

// Takes the options out of argv and returns how many arguments are left.
// --help and --version are answered here, and an unknown option ends the
// program with its usage and exit code 2.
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
