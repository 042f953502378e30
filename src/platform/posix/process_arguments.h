// The console stub's main() hands its arguments to the seam, which forms the
// command line a Windows program would get from them.
#pragma once

void set_process_arguments(int argc, char** argv);
// Finds the program's own file, which module_path then gives, before the
// program moves to another folder: null, or why it cannot be found.
const char* locate_own_file();
// What the console's messages begin with, as Unix tools begin theirs: the
// program's own name as it was called, never the product's (the program is
// someone else's installer).
void set_message_name(const char* name);
