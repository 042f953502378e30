// Reads the readable source forms of the stub's stored resources.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "resources/store_layout.h"

// The messages of a catalogue file, in number order, escapes resolved.
// Throws std::runtime_error naming the line on a malformed file.
std::vector<std::string> read_message_catalogue(const std::string& path);

// A dialog description compiled to the binary in-memory dialog template of
// Windows (DLGTEMPLATE and DLGITEMTEMPLATE records, no extended fields);
// with `controls`, where each control stands, in template order.
std::vector<uint8_t> read_dialog_template(const std::string& path, std::vector<TemplateControl>* controls = nullptr);
