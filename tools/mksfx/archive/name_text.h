// Names as text: what they hold, and how a message shows them.
#pragma once

#include <string>

// A name as messages show it: a control character could drive the terminal,
// so each byte that is no printable character is shown as \xNN: controls,
// DEL, C1 controls (C2 80 to C2 9F), the characters that turn a line's
// direction or show nothing (U+202E and its kin), and bytes that do not form
// UTF-8.
std::string shown(const std::string& name);

// Throws std::runtime_error "WHERE: entry NAME: WHY".
[[noreturn]] void refuse_entry(const std::string& where, const std::string& name, const std::string& why);

bool is_ascii(const std::string& name);

// Well-formed UTF-8: no overlong forms, surrogates or code points past U+10FFFF.
bool is_utf8(const std::string& name);

// Whether `text` holds a control character (below 0x20), which no name
// the stub writes, and no text of the image's own, may hold.
bool holds_control_character(const std::string& text);
