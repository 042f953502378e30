// Reads the readable source forms of the stub's stored resources.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "resources/store_layout.h"

// The name a catalogue gives a message that no code names.
inline constexpr char UNNAMED_MESSAGE[] = "-";

// The messages of a catalogue file, in number order, escapes resolved; with
// `names`, the name of each (MSG_..., or UNNAMED_MESSAGE). Throws
// std::runtime_error naming the line on a malformed file.
std::vector<std::string> read_message_catalogue(const std::string& path, std::vector<std::string>* names = nullptr);

// The printf conversions of a message, one letter for each in order: d an
// int (%d, %i), u an unsigned int (%u, %x), l an unsigned long (%lu, %lx), s
// a text (%s); flags, a width and a precision may come between. Throws
// std::runtime_error on any other conversion, which no check of the callers
// would know.
std::string message_conversions(const std::string& text);

// A dialog description compiled to the binary in-memory dialog template of
// Windows (DLGTEMPLATE and DLGITEMTEMPLATE records, no extended fields);
// with `controls`, where each control stands, in template order.
std::vector<uint8_t> read_dialog_template(const std::string& path, std::vector<TemplateControl>* controls = nullptr);
