// The Unicode path field, which gives an entry's name in UTF-8 beside the
// header's in a code page. A field counts for the name it was made for only:
// its CRC-32 of that name must match, or the name was changed since.
#pragma once

#include <string>

#include "archive/archive_input.h"

// The name a Unicode path field in `extra` gives the entry named `name`
// (one made for that name: its CRC-32 matches), or `name` itself.
std::string unicode_path_name(const Bytes& extra, const std::string& name);

// Why the Unicode path fields in `extra` made for `name` cannot be taken,
// as the stub refuses them: two (readers differ over which counts), or an
// empty name; "" when they can.
std::string unicode_path_fault(const Bytes& extra, const std::string& name);

// The whole Unicode path field (head and body) in an extra field that was
// made for `name`, or nothing.
Bytes unicode_path_field(const Bytes& extra, const std::string& name);

// The Unicode path field made for `old_name`, if any, made for `new_name`
// instead, its own "\\" turned into "/" as well.
void move_unicode_path(Bytes& extra, const std::string& old_name, const std::string& new_name);

// A Unicode path field giving `utf8` for the header's `name`.
Bytes make_unicode_path_field(const std::string& name, const std::string& utf8);
