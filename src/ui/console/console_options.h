// The console build's own options, GNU style, taken off the command line
// before the words both stubs know (/AUTO [folder], /NOAUTO, -info) are read.
#pragma once

struct RunContext;

// Takes the options out of argv and returns how many arguments are left.
// --help and --version are answered here, and an unknown option ends the
// program with its usage and exit code 2.
int take_console_options(int argc, char** argv);
// Puts the options into the session once its configuration is read.
void apply_console_options(RunContext& ctx);
// True with --quiet: no line for each file.
bool console_quiet();
// True when --overwrite or --keep answers whether to overwrite.
bool console_overwrite_chosen();
