// The console build's own options, GNU style, taken off the command line
// before the words both stubs know (/AUTO [folder], /NOAUTO, -info) are read.
#pragma once

#include <cstddef>

struct RunContext;

// Takes the options out of argv into ctx.config and returns how many
// arguments are left for the words both stubs know; the words after "--" are
// kept for the command. --version is answered here, and an unknown option
// ends the program with its usage and exit code 2.
int take_console_options(RunContext& ctx, int argc, char** argv);
// What the options decide over the configuration block, the header's flags
// and /AUTO, once those are read: the folder, and whether to overwrite.
void apply_console_options(RunContext& ctx);
// A relative folder (typed, or given on the command line) is taken from the
// directory the program was started in; an empty one is that directory.
// False, unchanged, when the result does not fit.
bool folder_from_start(char* folder, size_t capacity);
// The current directory the program was started in, or "" when unknown.
const char* user_start_folder();
// The temporary folder made for the run becomes its target, as with -d.
// `folder` must last as long as the program.
void take_temp_target(RunContext& ctx, const char* folder);
