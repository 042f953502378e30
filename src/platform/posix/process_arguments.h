// The console stub's main() hands its arguments to the seam, which forms the
// command line a Windows program would get from them.
#pragma once

void set_process_arguments(int argc, char** argv);
