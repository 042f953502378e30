// The command line: the tail after the program's name, and its one switch.
#pragma once

struct RunContext;

// The command line without the program's name. A quoted name ends at its
// closing quote, an unquoted one at its first blank; that one character is
// stepped over and further blanks are kept.
const char* command_line_tail(const char* line);
// Reads the first switch ("-" or "/" anywhere in the tail, modified in place):
// NOAUTO clears config.auto_mode; AUTO sets it and may replace config.target_folder.
void parse_command_line(RunContext& ctx, char* tail);
// True when the tail holds the info request "-info" anywhere.
bool has_info_request(const char* tail);
