// The console stub's main() hands its arguments to the seam, which forms the
// command line a Windows program would get from them.
#pragma once

void set_process_arguments(int argc, char** argv);
// Finds the program's own file, which module_path then gives, before the
// program moves to another folder: null, or why it cannot be found.
const char* locate_own_file();
