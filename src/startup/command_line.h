// The command line: the tail after the program's name, and its one switch.
#pragma once

#include <cstdint>

struct RunContext;

// The command line without the program's name. A quoted name ends at its
// closing quote, an unquoted one at its first blank; that one character is
// stepped over and further blanks are kept.
const char* command_line_tail(const char* line);
// The words after the first "--" word are for the command run after
// unpacking: the tail is cut in front of that word, and the returned text
// (or null, without one) is what follows it, as typed.
const char* split_command_arguments(char* tail);
// Reads the first switch ("-" or "/" anywhere in the tail, modified in place):
// NOAUTO clears config.auto_mode; AUTO sets it and may replace config.target_folder.
// A first switch ACCEPT accepts the licence unseen, and the switch after it
// is read as the first. Each word is compared as a prefix.
void parse_command_line(RunContext& ctx, char* tail);
// True when the tail holds the info request "-info" anywhere.
bool has_info_request(const char* tail);
