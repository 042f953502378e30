// Reads the readable source forms of the stub's stored resources.
#pragma once

#include <string>
#include <vector>

// The messages of a catalogue file, in number order, escapes resolved.
// Throws std::runtime_error naming the line on a malformed file.
std::vector<std::string> read_message_catalogue(const std::string& path);
